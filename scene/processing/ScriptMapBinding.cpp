/*
 * Pairs an entity address with the user's owner-list entry, making and dropping the two together.
 */
#include "scene/processing/ScriptMapBinding.h"

#include "scene/entity/OwnerLists.h"

bool CZScriptMapBinding::Bind(CZEntity* scriptMap) {
    if (!ZAsScriptMap(scriptMap)) return false;
    m_script.SetEntity(scriptMap);
    if (IZObjectSupraList* owners = ZGetOwnerList(scriptMap)) owners->AddOwner(&m_user);
    return true;
}

void CZScriptMapBinding::Release() {
    // Goes before Detach, because the entity to leave is still read from the address here.
    ZDetachOwner(&m_user, m_script.GetEntity());
    m_script.Detach();
}
