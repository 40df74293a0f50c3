/*
 * Drives a parameter of an entity, or a channel of a pose mixer, with the value of a script map's
 * expression. Evaluate runs the compiled expression and WriteValue converts the result to the
 * output's type, then writes it directly or hands it to the mixer with the mix weight. The
 * relation also attaches to the entities the script reads and writes, and it remembers what it
 * attached to, so that a relink detaches exactly those. A script change arrives as
 * OnScriptChanging followed by OnScriptChanged, which carry links and time dependence across it.
 * WriteRefs and ReadRefs must keep to the same field order.
 */
#include "animation/drivers/CustomRelation.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "foundation/values/TypedValueText.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

namespace {

// The result codes after which Evaluate goes on to write the value; any other code, a negative one
// included, leaves the output untouched.
bool IsValueCode(int32_t r) {
    return r == 1 || r == 3 || r == 5 || r == 7;
}

// Converts the value to the kind in place; false when it cannot become it.
// A text must read as a value of the kind: the kind table lets every text
// become a number, which would write 0 for a text that is none.
bool ConvertTo(CZTypedValue& value, CZValueKind kind) {
    if (!ZIsConvertible(value.GetKind(), kind)) return false;
    if (value.GetKind() == kind) return true;
    if (value.GetKind() == CZValueKind::String) {
        // The parse works on a copy already turned to the wanted kind, so a text that does not
        // parse leaves the caller's value as it was.
        CZTypedValue parsed(value);
        ZConvertValue(parsed, kind);
        if (!parsed.ParseText(value.GetText())) return false;
        value.Assign(parsed);
        return true;
    }
    ZConvertValue(value, kind);
    return true;
}

// The pose parameter a mixer channel drives; -1 for the channels the
// relation does not write.
CZParamID PoseParamOf(CZParamID channel) {
    // The absolute and the additive channel of a pair end in the same pose parameter, so both map
    // to it.
    switch (channel) {
        case zmixer::kPosition:
        case zmixer::kPositionAdd:
            return CZFullKS::kPosition;
        case zmixer::kOrientation:
        case zmixer::kOrientationAdd:
            return CZFullKS::kOrientation;
        case zmixer::kScale:
        case zmixer::kScaleAdd:
            return CZFullKS::kScale;
        default:
            return zparam::kNone;
    }
}

bool Holds(const std::vector<ZEntityLink<CZIOEntity>>& list, const CZIOEntity* entity) {
    return std::any_of(list.begin(), list.end(), [entity](const auto& l) { return l.Get() == entity; });
}

CZIOEntity* AsIOEntity(CZEntity* entity) {
    return entity && entity->IsKindOf(zcid::kIOEntity) ? static_cast<CZIOEntity*>(entity) : nullptr;
}

}  // namespace

CZCustomRelation::~CZCustomRelation() {
    ForgetScript();
}

// ---------------------------------------------------------------------------
// Set-up

void CZCustomRelation::ForgetScript() {
    UnlinkScriptEntities();
    m_script.Release();
}

// Setting the map already bound changes nothing and keeps its links; the entities of a new map are
// linked only when the bind succeeds.
void CZCustomRelation::SetScript(CZEntity* scriptMap) {
    if (scriptMap == m_script.GetEntity()) return;
    ForgetScript();
    if (m_script.Bind(scriptMap)) LinkScriptEntities();
}

// A relation has either a mixer or a plain target, so setting one clears the other. The element
// has no use on a mixer channel and goes back to 0.
void CZCustomRelation::SetOutputChannel(CZPoseMixer* mixer, CZParamID channel) {
    UnlinkOutput();
    m_target.Clear();
    m_mixer.Set(mixer);
    m_param = channel;
    m_element = 0;
    LinkOutput();
}

void CZCustomRelation::SetOutputTarget(CZIOEntity* target, CZParamID id, int32_t element) {
    UnlinkOutput();
    m_mixer.Clear();
    m_target.Set(target);
    m_param = id;
    m_element = element;
    LinkOutput();
}

CZIOEntity* CZCustomRelation::GetOutputEntity() const {
    if (CZPoseMixer* mixer = m_mixer.Get()) return mixer;
    return m_target.Get();
}

// ---------------------------------------------------------------------------
// Links

void CZCustomRelation::LinkOutput() {
    UnlinkOutput();
    CZIOEntity* output = GetOutputEntity();
    AttachToOutputEntity(output);
    // Remembers the entity attached to, because m_mixer and m_target may already name another one
    // when UnlinkOutput runs.
    m_linkedOutput.Set(output);
}

void CZCustomRelation::UnlinkOutput() {
    if (CZIOEntity* output = m_linkedOutput.Get()) DetachFromOutputEntity(output);
    m_linkedOutput.Clear();
}

void CZCustomRelation::LinkScriptEntities() {
    UnlinkScriptEntities();
    IZScriptMap* script = Script();
    if (!script) return;
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
    for (int32_t i = 0, n = script->GetInputCount(); i < n; ++i) {
        CZIOEntity* io = script->GetInput(i, entity, id) ? AsIOEntity(entity) : nullptr;
        // One attachment per entity, however many of its parameters the expression reads: inputs
        // (A, x), (A, y), (B, z) attach to A once and to B once.
        if (!io || Holds(m_linkedInputs, io)) continue;
        AttachToInputEntity(io);
        m_linkedInputs.emplace_back().Set(io);
    }
    for (int32_t i = 0, n = script->GetOutputCount(); i < n; ++i) {
        CZIOEntity* io = script->GetOutput(i, entity, id) ? AsIOEntity(entity) : nullptr;
        // The output entity's list holds the relation once.
        if (!io || io == m_linkedOutput.Get() || Holds(m_linkedOutputs, io)) continue;
        AttachToOutputEntity(io);
        m_linkedOutputs.emplace_back().Set(io);
    }
}

void CZCustomRelation::UnlinkScriptEntities() {
    for (const auto& link : m_linkedInputs)
        if (CZIOEntity* io = link.Get()) DetachFromInputEntity(io);
    for (const auto& link : m_linkedOutputs)
        if (CZIOEntity* io = link.Get()) DetachFromOutputEntity(io);
    m_linkedInputs.clear();
    m_linkedOutputs.clear();
}

// The output goes first, since LinkScriptEntities compares the script's outputs with
// m_linkedOutput to avoid attaching to the same entity twice.
void CZCustomRelation::LinkAll() {
    LinkOutput();
    LinkScriptEntities();
}

void CZCustomRelation::UnlinkAll() {
    UnlinkScriptEntities();
    UnlinkOutput();
}

// ---------------------------------------------------------------------------
// Script map client

void CZCustomRelation::OnScriptChanging(IZScriptMap&) {
    // Has to be taken while the old expression is still in place; OnScriptChanged compares the new
    // state with it.
    m_wasTimeDependent = IsTimeDependent();
    UnlinkScriptEntities();
}

void CZCustomRelation::OnScriptChanged(IZScriptMap&) {
    LinkScriptEntities();
    IZFramework* fw = GetFramework();
    if (!fw) return;
    fw->Animation().RebindProcessorMixers(this);
    const bool now = IsTimeDependent();
    // The scheduler hears only of a switch between time dependent and not. An edit that leaves the
    // state alone must not count the relation a second time.
    if (now != m_wasTimeDependent) fw->Scheduler().CountActiveProcessor(this, now);
}

void CZCustomRelation::ReleaseSharedEntity(CZEntity* shared) {
    if (shared && shared == m_script.GetEntity()) ForgetScript();
}

// ---------------------------------------------------------------------------
// Entity

bool CZCustomRelation::IsParamWritable(CZParamID id) const {
    IZFramework* fw = GetFramework();
    if (fw && !fw->Interaction().QueryHostOption2()) return false;
    return CZMixableProcessor::IsParamWritable(id);
}

void CZCustomRelation::Reset() {
    UnlinkAll();
    ForgetScript();
    m_mixer.Clear();
    m_target.Clear();
    CZMixableProcessor::Reset();
}

// ---------------------------------------------------------------------------
// Processor

bool CZCustomRelation::HasValidLinks() const {
    // Three things are needed: a script, all of its links complete, and an output to write to.
    IZScriptMap* script = Script();
    return script && script->AreLinksComplete() && GetOutputEntity() != nullptr;
}

int32_t CZCustomRelation::GetInputCount() const {
    IZScriptMap* script = Script();
    return script ? script->GetInputCount() : 0;
}

void CZCustomRelation::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (IZScriptMap* script = Script()) script->GetInput(i, entity, id);
}

// Looks through the mixer to the pose it drives, since that is where a channel's value ends up.
// For a plain target it is the target's own parameter.
void CZCustomRelation::GetWrittenParam(CZEntity*& entity, CZParamID& id) const {
    if (CZPoseMixer* mixer = m_mixer.Get()) {
        entity = mixer->GetTarget();
        id = PoseParamOf(m_param);
        return;
    }
    entity = m_target.Get();
    id = m_param;
}

// An input that reads what the relation itself writes is bounded just below the relation's own
// priority: with priority 5000 the bound is 4999. Other inputs get the default bound.
int32_t CZCustomRelation::GetInputBound(int32_t i) const {
    CZEntity* written = nullptr;
    CZParamID writtenId = zparam::kNone;
    GetWrittenParam(written, writtenId);
    const ZProcessorPort input = ZGetInputPort(*this, i);
    // A mixer channel the relation does not write names no pose parameter.
    if (written && input.entity == written && (!m_mixer.Get() || writtenId != zparam::kNone) &&
        written->ParamsRelated(input.id, writtenId))
        return GetPriority() - 1;
    return kDefaultInputBound;
}

// Output 0 is the relation's own and the script's follow it, so a script with 2 outputs gives 3,
// and index 2 is the script's output 1. Without an output entity the count is 0, whatever the
// script writes.
int32_t CZCustomRelation::GetOutputCount() const {
    if (!GetOutputEntity()) return 0;
    IZScriptMap* script = Script();
    return 1 + (script ? script->GetOutputCount() : 0);
}

void CZCustomRelation::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        if (CZIOEntity* output = GetOutputEntity()) {
            entity = output;
            id = m_param;
        }
        return;
    }
    if (IZScriptMap* script = Script(); script && GetOutputEntity()) script->GetOutput(i - 1, entity, id);
}

// Answers for the relation's own output only, not for the script's further outputs. With a mixer
// it is the mixer and its channel that match, not the pose behind it.
bool CZCustomRelation::WritesParam(const CZEntity* entity, CZParamID id) const {
    const CZIOEntity* output = GetOutputEntity();
    return entity && entity == output && output->ParamsRelated(id, m_param);
}

void CZCustomRelation::OnOutputEntityRemoved(CZEntity* entity, bool whole) {
    OnInputEntityRemoved(entity, whole);
}

void CZCustomRelation::OnInputEntityRemoved(CZEntity* entity, bool whole) {
    // Only the removal of a whole entity reaches here with its parameter
    // (every one); a single parameter that goes empties the addresses of
    // the expression that name it, which leaves the links incomplete.
    if (!whole) return;
    IZScriptMap* script = Script();
    // The compiled tree goes only if it depends on the removed entity; Evaluate and Start do
    // nothing for a script without a tree.
    if (script && script->HasCompiledTree() && script->DependsOnParam(entity, zparam::kAny))
        script->DropCompiledTree();
}

bool CZCustomRelation::IsTimeDependent() const {
    IZScriptMap* script = Script();
    if (!script) return false;
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
    for (int32_t i = 0, n = script->GetInputCount(); i < n; ++i) {
        if (!script->GetInput(i, entity, id)) continue;
        // An expression depends on time when it names the clock's time parameter, or the clock as
        // a whole through kAny.
        if (id == CZClock::kTimeParam) return true;
        if (id == zparam::kAny && entity->IsKindOf(zcid::kClock)) return true;
    }
    return false;
}

void CZCustomRelation::Start() {
    IZScriptMap* script = Script();
    if (script && script->HasCompiledTree() && GetFramework()) script->ResetEvaluation();
}

int32_t CZCustomRelation::Evaluate() {
    IZScriptMap* script = Script();
    if (!script || !script->HasCompiledTree()) return zr::kNotHandled;
    CZTypedValue value;
    if (!IsValueCode(script->Evaluate(value))) return zr::kNotHandled;
    return WriteValue(value) ? zr::kOk : zr::kNotHandled;
}

bool CZCustomRelation::WriteValue(CZTypedValue& value) {
    CZIOEntity* output = GetOutputEntity();
    if (!output) return false;
    // The conversion to the output parameter's type comes before the unit step, so a value that
    // cannot become that type is given up before anything is written.
    if (!ConvertTo(value, output->GetParamType(m_param))) return false;
    // Unit code 0 means no unit conversion; otherwise the script map's own flag decides whether
    // its result is in display units. The script entity is there, as Evaluate has checked for a
    // script before calling.
    if (m_unitCode != 0 && m_script.GetEntity()->GetBool(zscript::kDisplayUnitsParam))
        ZValueFromDisplayUnits(value, m_unitCode);
    CZPoseMixer* mixer = m_mixer.Get();
    if (!mixer) {
        output->SetValueAt(m_param, m_element, value);
        return true;
    }
    // The mixer takes the value with the relation's weight, whereas a plain target above is set
    // without one. A value without the vector or orientation its channel needs adds nothing and
    // returns false.
    const float w = GetMixWeight();
    const CZVector3* v = value.GetVct3();
    const CZOrientation* o = value.GetOri();
    switch (m_param) {
        case zmixer::kPosition:
            if (v) mixer->AddPosition(*v, w);
            return v != nullptr;
        case zmixer::kPositionAdd:
            if (v) mixer->AddPositionDelta(*v, w);
            return v != nullptr;
        case zmixer::kOrientation:
            if (o) mixer->AddOrientation(*o, w);
            return o != nullptr;
        case zmixer::kOrientationAdd:
            if (o) mixer->AddOrientationDelta(*o, w);
            return o != nullptr;
        case zmixer::kScale:
            if (v) mixer->AddScale(*v, w);
            return v != nullptr;
        case zmixer::kScaleAdd:
            if (v) mixer->AddScaleDelta(*v, w);
            return v != nullptr;
        default:
            return false;
    }
}

// Moves only a relation that already outputs to a mixer; one with a plain target refuses. The
// channel in m_param stays the same.
bool CZCustomRelation::SetOutputMixer(CZProcessor* mixer, bool /*flag*/) {
    if (!m_mixer.Get() || !mixer || !mixer->IsKindOf(zcid::kPoseMixer)) return false;
    auto* next = static_cast<CZPoseMixer*>(mixer);
    if (next == m_mixer.Get()) return false;
    UnlinkOutput();
    m_mixer.Set(next);
    LinkOutput();
    return true;
}

// ---------------------------------------------------------------------------
// Record

int32_t CZCustomRelation::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    CZPoseMixer* mixer = m_mixer.Get();
    CZIOEntity* target = m_target.Get();
    int32_t r = fw->Entities().WriteReference(stream, m_script.GetEntity());
    if (r < 0) return r;
    // The two flags tell ReadRefs which blocks follow. A block left out keeps r at its last
    // non-negative result, so the checks after it pass.
    r = stream.WriteBools2(mixer != nullptr, target != nullptr);
    if (r < 0) return r;
    if (mixer) r = fw->Entities().WriteReference(stream, mixer);
    if (r < 0) return r;
    if (mixer) r = stream.WriteLong(m_param);
    if (r < 0) return r;
    if (target) r = fw->Entities().WriteReference(stream, target);
    if (r < 0) return r;
    if (target) r = stream.WriteLong(m_param);
    if (r < 0) return r;
    if (target) r = stream.WriteLong(m_element);
    if (r < 0) return r;
    r = stream.WriteCompactLong(kMaxUnitCode, m_unitCode);
    return r;
}

int32_t CZCustomRelation::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    UnlinkAll();
    ForgetScript();
    m_mixer.Clear();
    m_target.Clear();
    // The script: a reference that names no script map (-1, as written for
    // a relation whose script map went away) is a relation without one;
    // only a stream that ends inside the reference fails.
    const int64_t before = stream.Tell();
    CZEntity* script = nullptr;
    int32_t r = fw->Entities().ReadReference(stream, zcid::kScriptMap, script);
    if (r < 0) {
        // A reference takes 4 bytes. If reading began at 100 and the stream now stands at 104, the
        // reference was read whole but named no script map, and loading goes on; at any other
        // position the failure is returned.
        if (r != zr::kReadFail || before < 0 || stream.Tell() != before + 4) return r;
        script = nullptr;
    }
    // A client of its script map from here on, so that a failure further
    // on leaves it through the reset like any other link.
    m_script.Bind(script);
    bool hasMixer = false, hasTarget = false;
    // Streams up to 1.5.113 hold one flag, where no mixer means a target; later ones hold a flag
    // for each, so both can be false.
    if (stream.IsVersionAtMost(1, 5, 113)) {
        r = stream.ReadBool(hasMixer);
        hasTarget = !hasMixer;
    } else {
        r = stream.ReadBools2(hasMixer, hasTarget);
    }
    if (r < 0) return r;
    CZEntity* mixer = nullptr;
    CZEntity* target = nullptr;
    // The output's values are gathered in locals and reach the members only after the last read,
    // so a failure on the way leaves the relation without an output.
    int32_t channel = zparam::kNone, id = zparam::kNone, element = 0, unit = 0;
    if (hasMixer) {
        r = fw->Entities().ReadReference(stream, zcid::kPoseMixer, mixer);
        if (r < 0) return r;
        r = stream.ReadLong(channel);
        if (r < 0) return r;
    }
    if (hasTarget) {
        r = fw->Entities().ReadReference(stream, zcid::kIOEntity, target);
        if (r < 0) return r;
        r = stream.ReadLong(id);
        if (r < 0) return r;
        r = stream.ReadLong(element);
        if (r < 0) return r;
    }
    // Older streams have no unit code; it stays 0 and WriteValue then skips the unit conversion.
    if (stream.IsVersionAbove(1, 0, 812)) {
        r = stream.ReadCompactLong(kMaxUnitCode, unit);
        if (r < 0) return r;
    }
    m_mixer.Set(static_cast<CZPoseMixer*>(mixer));
    m_target.Set(AsIOEntity(target));
    m_param = hasTarget ? id : channel;
    m_element = hasTarget ? element : 0;
    m_unitCode = unit;
    // Linking comes last because it reads the mixer, target and script set above.
    LinkAll();
    return zr::kOk;
}
