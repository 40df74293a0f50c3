#include "scene/entity/OwnerLists.h"

#include "scene/entity/Entity.h"
#include "scene/entity/EntityCast.h"
#include "scene/entity/Property.h"

IZObjectSupraList* ZGetOwnerList(CZEntity* target) {
    if (!target) return nullptr;
    // One cast, chosen by the entity's category: a cast that fails walks the
    // whole class tree, and owner lists are asked for on every link.
    if (target->IsDataMap()) return ZEntityCast<IZDataMapOwners>(target);
    // Properties are all CZProperty (the one class that answers IsProperty),
    // so theirs needs no cast that searches the class tree.
    if (target->IsProperty()) return static_cast<CZProperty*>(target);
    return nullptr;
}

void ZDetachOwner(CZEntity* owner, CZEntity* target) {
    IZObjectSupraList* list = ZGetOwnerList(target);
    if (!list) return;
    const int32_t at = list->FindOwner(owner);
    if (at >= 0) list->RemoveOwnerAt(at);
}

void ZDetachOwnersOf(CZEntity* shared) {
    IZObjectSupraList* list = ZGetOwnerList(shared);
    if (!list) return;
    while (list->GetOwnerCount() > 0) {
        const int32_t last = list->GetOwnerCount() - 1;
        CZEntity* owner = list->GetOwnerAt(last);
        if (auto* user = ZEntityCast<IZSharedEntityUser>(owner)) user->ReleaseSharedEntity(shared);
        // An owner that did not leave the list itself loses its entry here.
        if (list->GetOwnerCount() == last + 1 && list->GetOwnerAt(last) == owner) list->RemoveOwnerAt(last);
    }
}
