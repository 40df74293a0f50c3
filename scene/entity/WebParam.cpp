/*
 * Binds a name to one parameter element of an entity, moves its value to and from page script, and
 * gathers the entities around an object's pose. The value kind comes from the target when the
 * binding is made or read back, and it decides how later text is parsed. Values are converted to
 * display units on reading and back before they are stored. Status codes below zero mean failure,
 * and stream steps stop at the first one.
 */
#include "scene/entity/WebParam.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValueText.h"
#include "scene/entity/Entity.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/world/FrameworkInterface.h"

namespace {
constexpr int32_t kPoseClassId = zcid::kFullKS;
constexpr CZParamID kPosePosition = 20002000;
constexpr CZParamID kPoseOrientation = 20002004;
constexpr CZParamID kPoseScale = 20002005;
constexpr CZParamID kAlwaysChangeable = 50000001;
constexpr int32_t kGeometryKind = 22;
constexpr int32_t kObjectKind = 6;
constexpr int32_t kPoseMixerClassId = zcid::kPoseMixer;
constexpr int32_t kRigidBodySimulatorClassId = zcid::kRigidBodySimulator;
}  // namespace

int32_t CZWebParam::Bind(CZEntity* entity, CZParamID id, int32_t element, int32_t unit) {
    // The kind is taken first: a refused binding leaves the old one in place
    // but unbound in kind (0), so no text is parsed for it.
    m_kind = entity ? entity->GetParamType(id) : CZValueKind::None;
    if (m_kind == CZValueKind::None) return zr::kFail;
    m_binding.SetParamElement(entity, id, element);
    m_unit = unit;
    return zr::kOk;
}

void CZWebParam::Clear() {
    if (m_name.HasBuffer()) m_name.AssignCStr("");
    m_binding.Detach();
}

// When unbound, out is left untouched.
int32_t CZWebParam::GetValue(CZTypedValue& out) const {
    CZEntity* target = m_binding.GetEntity();
    if (!target) return zr::kFail;
    target->GetValueAt(m_binding.GetParamID(), m_binding.GetElement(), out);
    if (m_unit != 0) ZValueToDisplayUnits(out, m_unit);
    return zr::kOk;
}

bool CZWebParam::IsChangeable() const {
    CZEntity* target = m_binding.GetEntity();
    if (!target) return false;
    return m_binding.GetParamID() == kAlwaysChangeable || target->IsParamWritable(m_binding.GetParamID());
}

int32_t CZWebParam::SetValueFromString(const char* text, IZFramework& framework) {
    CZEntity* target = m_binding.GetEntity();
    if (!target) return zr::kFail;
    if (!IsChangeable()) return zr::kWriteFail;
    CZTypedValue value;
    // The kind must be set before parsing, since ParseText gets only the text. Null text is parsed
    // as an empty string.
    value.ClearAndSetKind(m_kind);
    if (!value.ParseText(text ? text : "")) return zr::kReadFail;
    // Conversion comes before the store, so the entity and the pose edit below both get the value
    // in the entity's own units.
    if (m_unit != 0) ZValueFromDisplayUnits(value, m_unit);
    const CZParamID id = m_binding.GetParamID();
    target->SetValueAt(id, m_binding.GetElement(), value);
    if (target->IsKindOf(kPoseClassId)) {
        if (id == kPosePosition || id == kPoseOrientation || id == kPoseScale)
            framework.Animation().StartPoseEdit(target, id, value);
        // Runs for a change to any parameter of a pose, not just position, orientation and scale.
        framework.Scheduler().ForceImmediateUpdate(false);
    }
    return zr::kOk;
}

// The order of name, unit and binding must match Read. The kind is not written.
int32_t CZWebParam::Write(CZOStream& stream, IZFramework& framework) const {
    int32_t result = stream.WriteString(m_name.GetText());
    if (result < 0) return result;
    result = stream.WriteCompactLong(10, m_unit);
    if (result < 0) return result;
    return m_binding.Write(stream, framework);
}

// A failing step returns at once: the name may already be replaced while m_kind still holds its
// earlier value.
int32_t CZWebParam::Read(CZIStream& stream, IZFramework& framework) {
    const char* name = nullptr;
    int32_t length = 0;
    int32_t result = stream.ReadString(name, length);
    if (result < 0) return result;
    m_name.AssignCStr(name ? name : "");
    result = stream.ReadCompactLong(10, m_unit);
    if (result < 0) return result;
    result = m_binding.Read(stream, framework);
    if (result < 0) return result;
    CZEntity* target = m_binding.GetEntity();
    // The stream carries no kind, so it is asked of the target. Without a target it becomes None
    // and the read still succeeds.
    m_kind = target ? target->GetParamType(m_binding.GetParamID()) : CZValueKind::None;
    return zr::kOk;
}

void ZCollectObjectPoseChain(CZEntity* entity, CZEntityPtrFArray& out) {
    out.RemoveAll();
    if (!entity) return;
    const int32_t classId = entity->GetClassID();
    if (!entity->IsKindOf(kGeometryKind) && classId != kPoseClassId && classId != kPoseMixerClassId &&
        classId != kRigidBodySimulatorClassId)
        out.Append(entity);
    // The cast below relies on this check. A pose passed in directly ends here with an empty list.
    if (!entity->IsKindOf(kObjectKind)) return;
    auto* object = static_cast<CZObject*>(entity);
    if (object->IsShape()) {
        if (CZEntity* geometry = static_cast<CZShape*>(object)->GetGeometry()) out.Append(geometry);
    }
    CZFullKS* pose = object->GetKS();
    if (!pose) return;
    out.Append(pose);
    const CZIOEntityPtrFArray& writers = pose->GetOutputProcessors();
    // Two passes put mixers ahead of the simulator whatever the list order: writers simulator A,
    // mixer B, simulator C, mixer D are appended as B, D, A.
    for (CZIOEntity* writer : writers)
        if (writer && writer->GetClassID() == kPoseMixerClassId) out.Append(writer);
    for (CZIOEntity* writer : writers) {
        if (writer && writer->GetClassID() == kRigidBodySimulatorClassId) {
            out.Append(writer);
            break;
        }
    }
}
