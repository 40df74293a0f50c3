#pragma once
// Lookups of the selection along the first-parent chain: the selected and
// the selectable macro object that holds an object, the next one a repeated
// click climbs to, and the selectable macro objects a rubber band picked,
// ancestors winning over their descendants.
#include <span>
#include <vector>

class CZEntity;
class CZObject;

// Starting at the object itself, the first macro object on the chain whose
// info has the Selected bit; false (ancestor null) when there is none.
bool ZFindSelectedMacroAncestor(CZObject* object, CZObject*& ancestor);

// Starting at the object itself, the first macro object on the chain whose
// info has the Selectable bit; null for a null object or when none has it.
CZObject* ZFindSelectableMacroAncestor(CZObject* object);

// The selectable ancestor; when it already lies in a selected macro object,
// the first selectable macro object further up that is not selected yet,
// or the selectable ancestor itself when the climb finds none. Repeated
// clicks thus walk up an object's hierarchy of macro objects.
CZObject* ZFindNextSelectable(CZObject* object);

// For each entity that is an object, its selectable ancestor (with climb:
// ZFindNextSelectable); nulls and duplicates are skipped, a candidate below
// a composite already listed is dropped, and listed entries below a
// composite candidate are removed before the candidate is appended.
void ZCollectSelectables(std::span<CZEntity* const> entities, bool climb, std::vector<CZObject*>& out);
