/*
 * Answers who holds whom by walking from an object to its first parent and on upwards, so further
 * parents of an object play no part. The two list functions build on these walks and empty their
 * output list before filling it. Both walks end at a null parent or at the depth limit, so a
 * cyclic chain gives null or false instead of an endless loop.
 */
#include "interaction/macro/MacroObjectLookups.h"

#include "scene/objects/Object.h"
#include "scene/objects/ObjectServices.h"

#include <algorithm>

namespace {

// Deeper chains than this are taken as cycles left by a broken stream.
constexpr int32_t kMaxChainDepth = 100000;

bool IsMacroObject(const CZObject* object) {
    return object && object->HasMacroObjectInfoFlag();
}

CZObject* FirstParent(const CZObject* object) {
    return object->GetParentCount() > 0 ? object->GetParentAt(0) : nullptr;
}

}  // namespace

CZObject* ZFindMacroAncestor(const CZObject* object) {
    if (!object) return nullptr;
    CZObject* parent = FirstParent(object);
    for (int32_t depth = 0; parent && depth < kMaxChainDepth; ++depth) {
        if (IsMacroObject(parent)) return parent;
        parent = FirstParent(parent);
    }
    return nullptr;
}

bool ZIsMacroAncestorOf(const CZObject* a, const CZObject* b) {
    // Only a composite can hold others, so a non-composite is refused before the walk.
    if (!IsMacroObject(a) || !a->IsCompositeObject() || !b || a == b) return false;
    const CZObject* parent = FirstParent(b);
    for (int32_t depth = 0; parent && depth < kMaxChainDepth; ++depth) {
        if (parent == a) return true;
        parent = FirstParent(parent);
    }
    return false;
}

void ZCollectTopLevelMacroObjects(std::span<CZObject* const> objects, std::vector<CZObject*>& out) {
    out.clear();
    for (CZObject* object : objects)
        if (IsMacroObject(object) && !ZFindMacroAncestor(object)) out.push_back(object);
}

void ZCollectObstacleCandidates(std::span<CZObject* const> objects, std::span<CZObject* const> moved,
                                std::vector<CZObject*>& out) {
    out.clear();
    for (CZObject* object : objects) {
        if (!object) continue;
        const IZMacroObjectInfo* info = object->GetMacroObjectInfoServices();
        if (!info || !info->IsObstacle()) continue;
        if (std::find(moved.begin(), moved.end(), object) != moved.end()) continue;
        // A room marked as obstacle that holds the moved chair is left out, since the chair would
        // otherwise collide with its own container.
        const bool holdsMoved = std::any_of(moved.begin(), moved.end(), [object](const CZObject* m) {
            return ZIsMacroAncestorOf(object, m);
        });
        if (!holdsMoved) out.push_back(object);
    }
}
