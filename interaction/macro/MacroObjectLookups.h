#pragma once
// Lookups of macro objects along the first-parent chain: the macro object
// that holds an object, whether one holds another, the macro objects no
// other macro object holds, and the obstacle macro objects a set of moved
// objects may collide with. An object is a macro object when its flag byte
// has bit 3 set (it carries a macro-object info).
#include <span>
#include <vector>

class CZObject;

// The first macro object met walking up the first-parent chain from the
// object's first parent; null when there is none (or for a null object).
CZObject* ZFindMacroAncestor(const CZObject* object);

// True when a is a composite macro object other than b that lies on b's
// first-parent chain.
bool ZIsMacroAncestorOf(const CZObject* a, const CZObject* b);

// The macro objects of the list (in list order) without a macro ancestor.
void ZCollectTopLevelMacroObjects(std::span<CZObject* const> objects, std::vector<CZObject*>& out);

// The objects of the list (in list order) whose macro-object info has the
// Obstacle bit and that are neither one of the moved objects nor a macro
// ancestor of one.
void ZCollectObstacleCandidates(std::span<CZObject* const> objects, std::span<CZObject* const> moved,
                                std::vector<CZObject*>& out);
