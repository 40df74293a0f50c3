/*
 * Turns a picked object into the macro object to select by walking up the first-parent chain.
 * FirstWithFlag does each search for one info bit, and the climb and the rubber-band collection
 * combine such searches. The answers depend on the Selected bits at the time of the call.
 */
#include "interaction/selection/SelectionLookups.h"

#include "interaction/macro/MacroObjectInfo.h"
#include "scene/objects/Object.h"

#include <algorithm>

namespace {

// Deeper chains than this are taken as cycles left by a broken stream.
constexpr int32_t kMaxChainDepth = 100000;

CZObject* FirstParent(const CZObject* object) {
    return object->GetParentCount() > 0 ? object->GetParentAt(0) : nullptr;
}

// An object without an info reads as having no bits, so the searches pass over it.
uint8_t MacroFlags(const CZObject* object) {
    if (!object->HasMacroObjectInfoFlag()) return 0;
    const IZMacroObjectInfo* info = object->GetMacroObjectInfoServices();
    return info ? info->GetFlags() : 0;
}

CZObject* FirstWithFlag(CZObject* object, uint8_t flag) {
    for (int32_t depth = 0; object && depth < kMaxChainDepth; ++depth) {
        if (MacroFlags(object) & flag) return object;
        object = FirstParent(object);
    }
    return nullptr;
}

// True when composite lies on the object's first-parent chain.
bool LiesBelow(const CZObject* object, const CZObject* composite) {
    if (!composite->IsCompositeObject() || object == composite) return false;
    const CZObject* parent = FirstParent(object);
    for (int32_t depth = 0; parent && depth < kMaxChainDepth; ++depth) {
        if (parent == composite) return true;
        parent = FirstParent(parent);
    }
    return false;
}

}  // namespace

bool ZFindSelectedMacroAncestor(CZObject* object, CZObject*& ancestor) {
    ancestor = FirstWithFlag(object, CZMacroObjectInfo::kFlagSelected);
    return ancestor != nullptr;
}

CZObject* ZFindSelectableMacroAncestor(CZObject* object) {
    return FirstWithFlag(object, CZMacroObjectInfo::kFlagSelectable);
}

// Take a part P in a group G in a group H, all selectable, with each result replacing the
// selection. Calls on P give P, then G, then H; with H selected there is no parent left, so the
// loop breaks and P comes back.
CZObject* ZFindNextSelectable(CZObject* object) {
    CZObject* m = ZFindSelectableMacroAncestor(object);
    if (!m) return nullptr;
    CZObject* s = nullptr;
    if (!ZFindSelectedMacroAncestor(m, s)) return m;
    for (int32_t depth = 0; s && depth < kMaxChainDepth; ++depth) {
        CZObject* parent = FirstParent(s);
        if (!parent) break;
        CZObject* candidate = ZFindSelectableMacroAncestor(parent);
        if (!candidate) break;
        CZObject* selected = nullptr;
        if (!ZFindSelectedMacroAncestor(candidate, selected)) return candidate;
        s = selected;
    }
    return m;
}

void ZCollectSelectables(std::span<CZEntity* const> entities, bool climb, std::vector<CZObject*>& out) {
    out.clear();
    for (CZEntity* entity : entities) {
        CZObject* object = entity ? entity->AsObject() : nullptr;
        if (!object) continue;
        CZObject* candidate = climb ? ZFindNextSelectable(object) : ZFindSelectableMacroAncestor(object);
        if (!candidate || std::find(out.begin(), out.end(), candidate) != out.end()) continue;
        // Both this test and the removal below are needed, since a band may list a part before or
        // after its composite.
        if (std::any_of(out.begin(), out.end(),
                        [candidate](const CZObject* e) { return LiesBelow(candidate, e); }))
            continue;
        std::erase_if(out, [candidate](const CZObject* e) { return LiesBelow(e, candidate); });
        out.push_back(candidate);
    }
}
