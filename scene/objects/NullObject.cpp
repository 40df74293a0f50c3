/*
 * Gives the null object a box emptied once, an axis cross, and a copy that resets custom
 * parameters whatever the source is.
 */
#include "scene/objects/NullObject.h"

#include "scene/world/GraphPort.h"

CZNullObject::CZNullObject() {
    m_localBox.SetEmpty();
}

void CZNullObject::Draw(CZDrawContext*, IZGraphPort* port) {
    if (port) port->DrawAxisCross();
}

void CZNullObject::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    if (const auto* object = dynamic_cast<const CZObject*>(&other)) CopyObjectFrom(*object);
}
