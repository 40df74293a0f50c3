/*
 * Evaluates a script map's expression and writes the result into one parameter element of a target
 * entity. Execute does the work: it evaluates, converts to the parameter's kind, converts units if
 * asked, then writes. The rest keeps the action in the reader and writer lists of the entities
 * involved. Link and Unlink handle the target and the script's entities together, while the script
 * callbacks renew only the script's part. What was joined is remembered in m_linkedTarget,
 * m_inputs and m_outputs, so leaving the lists does not depend on what the script or target is by
 * then.
 */
#include "behaviours/actions/CustomAction.h"

#include "behaviours/actions/TimedAction.h"
#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValueText.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// The unit code's stream form: a compact integer of at most 10.
constexpr uint32_t kMaxUnitCode = 10;

// The results of Evaluate with which Execute goes on. Any other result, negative ones included,
// leaves the target unwritten.
bool IsValueCode(int32_t r) {
    return r == 1 || r == 3 || r == 5 || r == 7;
}

// Converts the value to the kind in place; false when it cannot become it.
// A text must read as a value of the kind: the kind table lets every text
// become a number, which would write 0 for a text that is none. A text
// becomes a bool by the conversion rule: true when it is not empty.
bool ConvertTo(CZTypedValue& value, CZValueKind kind) {
    if (value.GetKind() == kind) return true;
    if (!ZIsConvertible(value.GetKind(), kind)) return false;
    if (value.GetKind() == CZValueKind::String && kind != CZValueKind::Bool) {
        // The converted copy holds the kind's storage; the text then fills it.
        CZTypedValue parsed(value);
        ZConvertValue(parsed, kind);
        // Parsing works on the copy, so a text that does not parse leaves the caller's value as it
        // was.
        if (!parsed.ParseText(value.GetText())) return false;
        value.Assign(parsed);
        return true;
    }
    ZConvertValue(value, kind);
    return true;
}

// Joins the entity once: nothing when one of the addresses holds it.
bool Holds(const std::vector<std::unique_ptr<CZEntityAddr>>& list, const CZEntity* entity) {
    for (const auto& a : list)
        if (a->GetEntity() == entity) return true;
    return false;
}

}  // namespace

CZCustomAction::~CZCustomAction() {
    Unlink();
    ForgetScript();
}

void CZCustomAction::LinkScriptEntities() {
    IZScriptMap* script = Script();
    if (!script) return;
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
    for (int32_t i = 0, n = script->GetInputCount(); i < n; ++i) {
        if (!script->GetInput(i, entity, id)) continue;
        auto* io = dynamic_cast<CZIOEntity*>(entity);
        // An expression that reads two parameters of one entity lists it twice but joins it once.
        // The check also keeps a repeated call from joining again. Inputs and outputs are checked
        // apart, so an entity both read and written joins both kinds of list.
        if (!io || Holds(m_inputs, io)) continue;
        LinkInputEntity(io);
        m_inputs.push_back(std::make_unique<CZEntityAddr>(io));
    }
    for (int32_t i = 0, n = script->GetOutputCount(); i < n; ++i) {
        if (!script->GetOutput(i, entity, id)) continue;
        auto* io = dynamic_cast<CZIOEntity*>(entity);
        if (!io || Holds(m_outputs, io)) continue;
        LinkToEntity(io);
        m_outputs.push_back(std::make_unique<CZEntityAddr>(io));
    }
}

void CZCustomAction::UnlinkScriptEntities() {
    // An entity that has gone leaves its address empty; the cast then gives null and the entry is
    // skipped. Clearing the lists afterwards matters, because Holds would otherwise stop the next
    // link from joining the same entities.
    for (const auto& a : m_inputs)
        if (auto* io = dynamic_cast<CZIOEntity*>(a->GetEntity())) UnlinkInputEntity(io);
    for (const auto& a : m_outputs)
        if (auto* io = dynamic_cast<CZIOEntity*>(a->GetEntity())) UnlinkFromEntity(io);
    m_inputs.clear();
    m_outputs.clear();
}

void CZCustomAction::Link() {
    if (auto* io = dynamic_cast<CZIOEntity*>(m_target.GetEntity())) {
        LinkToEntity(io);
        // Kept apart from m_target so that Unlink leaves exactly the entity that was joined, even
        // after m_target has been detached or changed.
        m_linkedTarget.SetEntity(io);
    }
    LinkScriptEntities();
}

void CZCustomAction::Unlink() {
    if (auto* io = dynamic_cast<CZIOEntity*>(m_linkedTarget.GetEntity())) UnlinkFromEntity(io);
    m_linkedTarget.Detach();
    UnlinkScriptEntities();
}

void CZCustomAction::ForgetScript() {
    UnlinkScriptEntities();
    m_script.Release();
}

void CZCustomAction::SetScript(CZEntity* scriptMap) {
    // Setting the same script map again keeps the binding and its links. Null with a script bound
    // goes on to ForgetScript.
    if (scriptMap == m_script.GetEntity()) return;
    ForgetScript();
    if (m_script.Bind(scriptMap)) LinkScriptEntities();
}

void CZCustomAction::SetTarget(CZEntity* entity, CZParamID id, int32_t element, int32_t unitCode) {
    if (auto* io = dynamic_cast<CZIOEntity*>(m_linkedTarget.GetEntity())) UnlinkFromEntity(io);
    m_linkedTarget.Detach();
    m_target.Detach();
    // The parameter, element and unit are stored even when the entity is null or not a CZIOEntity.
    // The action then has no target, and Execute returns early.
    m_paramId = id;
    m_element = element;
    m_unitCode = unitCode;
    auto* io = dynamic_cast<CZIOEntity*>(entity);
    if (!io) return;
    m_target.SetEntity(io);
    LinkToEntity(io);
    m_linkedTarget.SetEntity(io);
}

void CZCustomAction::Execute(float) {
    IZScriptMap* script = Script();
    CZEntity* target = m_target.GetEntity();
    if (!script || !script->HasCompiledTree() || !target) return;
    CZTypedValue value;
    if (!IsValueCode(script->Evaluate(value))) return;
    // The kind comes first, so the unit step works on a value already in the parameter's own kind.
    // A failed conversion returns before anything is written.
    if (!ConvertTo(value, target->GetParamType(m_paramId))) return;
    // The script map's display-units option (its bool parameter).
    if (m_unitCode != 0 && m_script.GetEntity()->GetBool(zscript::kDisplayUnitsParam))
        ZValueFromDisplayUnits(value, m_unitCode);
    target->SetValueAt(m_paramId, m_element, value);
    // Must follow the write, since the offsets are to be captured from the new value.
    ZRecaptureGroupOffsets(target, m_paramId);
}

bool CZCustomAction::AreLinksComplete() const {
    IZScriptMap* script = Script();
    return script && script->AreLinksComplete() && m_target.GetEntity();
}

// The null test keeps a null entity from matching an action without a target. Related parameters
// count as well as the written one itself.
bool CZCustomAction::DependsOnParam(CZEntity* entity, CZParamID id) const {
    CZEntity* target = m_target.GetEntity();
    return entity && entity == target && target->ParamsRelated(id, m_paramId);
}

void CZCustomAction::DropDependency(CZEntity* entity, CZParamID id) {
    IZScriptMap* script = Script();
    // Without its compiled tree the script no longer passes the test at the top of Execute, so the
    // action writes nothing until there is a tree again. The target and its link stay.
    if (script && script->HasCompiledTree() && script->DependsOnParam(entity, id)) script->DropCompiledTree();
}

bool CZCustomAction::IsParamWritable(CZParamID id) const {
    IZFramework* fw = GetFramework();
    if (fw && !fw->Interaction().QueryHostOption2()) return false;
    return id != zparam::kAny;
}

void CZCustomAction::OnScriptChanging(IZScriptMap&) {
    // Only the expression's entities are left; the target's link does not depend on the expression
    // and stays.
    UnlinkScriptEntities();
}

void CZCustomAction::OnScriptChanged(IZScriptMap&) {
    LinkScriptEntities();
}

void CZCustomAction::ReleaseSharedEntity(CZEntity* shared) {
    // Without the null test, a null argument would match an empty binding.
    if (shared && shared == m_script.GetEntity()) ForgetScript();
}

void CZCustomAction::Reset() {
    Unlink();
    ForgetScript();
    m_target.Detach();
    CZAction::Reset();
}

// ReadRefs takes these five items in the same order and with the same compact maximum, so the two
// must change together.
int32_t CZCustomAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    int32_t r = fw->Entities().WriteReference(stream, m_script.GetEntity());
    if (r < 0) return r;
    r = fw->Entities().WriteReference(stream, m_target.GetEntity());
    if (r < 0) return r;
    r = stream.WriteLong(m_paramId);
    if (r < 0) return r;
    r = stream.WriteLong(m_element);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxUnitCode, m_unitCode);
    return r;
}

int32_t CZCustomAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    // Old links go first, so that reading into an action already in use leaves no entry behind in
    // the lists of its former entities.
    Unlink();
    ForgetScript();
    m_target.Detach();
    CZEntity* script = nullptr;
    int32_t r = ZReadOptionalReference(stream, *fw, zcid::kScriptMap, script);
    if (r < 0) return r;
    // Owner of the script map as soon as it is read, so a failure further
    // on leaves through the reset like any other link.
    m_script.Bind(script);
    CZEntity* target = nullptr;
    r = ZReadOptionalReference(stream, *fw, zcid::kIOEntity, target);
    int32_t id = zparam::kNone, element = 0, unit = 0;
    if (r < 0) return zr::kReadFail;
    r = stream.ReadLong(id);
    if (r < 0) return zr::kReadFail;
    r = stream.ReadLong(element);
    if (r < 0) return zr::kReadFail;
    r = stream.ReadCompactLong(kMaxUnitCode, unit);
    if (r < 0) return zr::kReadFail;
    // The target and its settings are stored only after the last read has succeeded; a failure
    // before this point leaves the action without a target. Link then joins the lists for target
    // and script together.
    if (auto* io = dynamic_cast<CZIOEntity*>(target)) m_target.SetEntity(io);
    m_paramId = id;
    m_element = element;
    m_unitCode = unit;
    Link();
    return zr::kOk;
}
