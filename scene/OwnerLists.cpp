/*
 * Finds the owner list of a shared entity by trying its property interface, then its data-map
 * interface, and removes an owner's first entry.
 */
#include "scene/OwnerLists.h"

#include "scene/Entity.h"

IZObjectSupraList* ZGetOwnerList(CZEntity* target) {
    if (!target) return nullptr;
    if (auto* owners = dynamic_cast<IZPropertyOwners*>(target)) return owners;
    return dynamic_cast<IZDataMapOwners*>(target);
}

void ZDetachOwner(CZEntity* owner, CZEntity* target) {
    IZObjectSupraList* list = ZGetOwnerList(target);
    if (!list) return;
    const int32_t at = list->FindOwner(owner);
    if (at >= 0) list->RemoveOwnerAt(at);
}
