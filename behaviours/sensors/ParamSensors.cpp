/*
 * Sensors evaluated per frame that watch a parameter value or a script result and fire when it
 * changes state. CZParamWatchSensor holds the watched address and the link to its entity; the
 * range and change sensors fetch the value through ReadWatched and compare it with what they
 * remember. CZCustomSensor evaluates a shared script map and links itself to the entities the
 * script refers to. In all of them m_first marks that nothing has been remembered yet, and
 * whatever changes the watched target or script sets it again. Links are removed before the target
 * they belong to is replaced.
 */
#include "behaviours/sensors/ParamSensors.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// A bound in its stream form. A bound never set has no kind: its kind word
// alone stands for it, so that a sensor whose bounds were not given still
// saves and reads back.
[[nodiscard]] int32_t WriteBound(CZOStream& stream, const CZTypedValue& bound) {
    if (bound.GetKind() == CZValueKind::None) return stream.WriteLong(0);
    return bound.WriteToStream(stream);
}

[[nodiscard]] int32_t ReadBound(CZIStream& stream, CZTypedValue& bound) {
    // The kind word is read ahead to recognise an unset bound. For a set bound the stream goes
    // back to this position, because ReadFromStream reads the value from its kind word on.
    const int64_t at = stream.Tell();
    int32_t word = 0;
    int32_t r = stream.ReadLong(word);
    if (r < 0) return r;
    // Only the low byte tells the kind, so a word such as 0x300 also means an unset bound.
    if ((static_cast<uint32_t>(word) & 0xFF) == 0) {
        bound.ClearAndSetKindWord(CZValueKind::None);
        return zr::kOk;
    }
    r = stream.Seek(at);
    if (r < 0) return r;
    r = bound.ReadFromStream(stream);
    // A bound read halfway is made unset again, so no partial value is compared later.
    if (r < 0) bound.ClearAndSetKindWord(CZValueKind::None);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// The watched parameter

CZParamWatchSensor::~CZParamWatchSensor() {
    m_links.UnlinkAll(*this);
}

// A null entity leaves the sensor watching nothing. With m_first set, the next frame takes the new
// value as its starting point and does not compare it with one from the old target.
void CZParamWatchSensor::SetWatched(CZEntity* entity, CZParamID id, int32_t element) {
    m_links.UnlinkAll(*this);
    m_watched.Detach();
    if (entity) {
        m_watched.SetParamElement(entity, id, element);
        m_links.Link(*this, entity);
    }
    m_first = true;
}

bool CZParamWatchSensor::DependsOnParam(CZEntity* target, CZParamID id) const {
    CZEntity* watched = m_watched.GetEntity();
    // ParamsRelated is asked instead of comparing ids, so a change to a different but related
    // parameter counts too.
    return watched && target == watched && watched->ParamsRelated(id, m_watched.GetParamID());
}

void CZParamWatchSensor::OnTargetAddressRemoved(const CZEntityAddr& link, bool whole) {
    CZEntity* watched = m_watched.GetEntity();
    if (!watched || link.GetEntity() != watched || link.GetParamID() != m_watched.GetParamID()) return;
    // The element matters only when a single one was removed. A sensor on element 2 ignores the
    // removal of element 3, but with whole set it unlinks whatever its element.
    if (!whole && link.GetElement() != m_watched.GetElement()) return;
    m_links.Unlink(*this, watched);
}

// True says that an entity is watched, not that it delivered a value, since the answer of
// GetValueAt is not looked at.
bool CZParamWatchSensor::ReadWatched(CZTypedValue& value) {
    value.ClearAndSetKindWord(CZValueKind::None);
    CZEntity* watched = m_watched.GetEntity();
    if (!watched) return false;
    watched->GetValueAt(m_watched.GetParamID(), m_watched.GetElement(), value);
    return true;
}

void CZParamWatchSensor::Reset() {
    m_links.UnlinkAll(*this);
    m_watched.Detach();
    m_first = true;
    CZUniverseSensor::Reset();
}

int32_t CZParamWatchSensor::WriteRefs(CZOStream& stream) {
    int32_t r = CZUniverseSensor::WriteRefs(stream);
    IZFramework* fw = GetFramework();
    if (r < 0) return r;
    r = fw ? m_watched.Write(stream, *fw) : zr::kWriteFail;
    return r;
}

int32_t CZParamWatchSensor::ReadRefs(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    // Must come before m_watched.Read puts another target in place. If that reading fails, the
    // sensor stays unlinked.
    m_links.UnlinkAll(*this);
    r = m_watched.Read(stream, *fw);
    if (r < 0) return r;
    m_links.Link(*this, m_watched.GetEntity());
    m_first = true;
    return r;
}

// ---------------------------------------------------------------------------
// Range

void CZParamRangeSensor::EvaluateFrame() {
    CZTypedValue value;
    if (!ReadWatched(value)) return;
    const bool inside = value.IsInRange(m_low, m_high);
    // The first value only sets the starting side and fires nothing. With bounds 0 and 10, the
    // values 5, 12, 12, 7 give: start inside, left, nothing, entered.
    if (m_first) {
        m_first = false;
        m_inside = inside;
        return;
    }
    if (inside && !m_inside) {
        m_inside = true;
        FirePort(kEnteredPort, true, 0.0f);
    } else if (!inside && m_inside) {
        m_inside = false;
        FirePort(kLeftPort, true, 0.0f);
    }
}

CZValueKind CZParamRangeSensor::GetParamType(CZParamID id) const {
    // Both bounds report the kind of the low one, so the two should be set with values of the same
    // kind.
    if (id == kLowParam || id == kHighParam) return m_low.GetKind();
    return CZParamWatchSensor::GetParamType(id);
}

bool CZParamRangeSensor::GetCustomParam(CZParamID id, CZTypedValue& value) const {
    if (id == kLowParam || id == kHighParam) {
        value.Assign(id == kLowParam ? m_low : m_high);
        return true;
    }
    return CZParamWatchSensor::GetCustomParam(id, value);
}

bool CZParamRangeSensor::SetCustomParam(CZParamID id, const CZTypedValue& value) {
    if (id == kLowParam || id == kHighParam) {
        (id == kLowParam ? m_low : m_high).Assign(value);
        return true;
    }
    return CZParamWatchSensor::SetCustomParam(id, value);
}

int32_t CZParamRangeSensor::WriteData(CZOStream& stream) {
    int32_t r = CZParamWatchSensor::WriteData(stream);
    if (r < 0) return r;
    r = WriteBound(stream, m_low);
    if (r < 0) return r;
    r = WriteBound(stream, m_high);
    return r;
}

int32_t CZParamRangeSensor::ReadData(CZIStream& stream) {
    int32_t r = CZParamWatchSensor::ReadData(stream);
    m_first = true;  // even when the record is short
    if (r < 0) return r;
    // Low before high, as WriteData wrote them. Each bound has its own length in the stream, so
    // the second can be found only by reading the first.
    r = ReadBound(stream, m_low);
    if (r < 0) return r;
    r = ReadBound(stream, m_high);
    return r;
}

// ---------------------------------------------------------------------------
// Change

std::span<const CZParamRow> CZParamChangeSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZParamChangeSensor::GetTolerance, &CZParamChangeSensor::SetTolerance>(
            kToleranceParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZParamChangeSensor::EvaluateFrame() {
    CZTypedValue value;
    if (!ReadWatched(value)) return;
    if (m_first) {
        m_first = false;
        m_last.Assign(value);
        return;
    }
    if (!value.EqualsWithin(m_last, m_tolerance)) {
        FirePort(kChangedPort, true, 0.0f);
        // The remembered value moves only when the port fires, so slow drift adds up. Taking the
        // tolerance as a plain difference of 0.5 and a start of 1.0, the value 1.3 fires nothing,
        // and 1.6 then fires because it is compared with 1.0, not 1.3.
        m_last.Assign(value);
    }
}

int32_t CZParamChangeSensor::WriteData(CZOStream& stream) {
    const int32_t r = CZParamWatchSensor::WriteData(stream);
    return r < 0 ? r : stream.WriteFloat(m_tolerance);
}

int32_t CZParamChangeSensor::ReadData(CZIStream& stream) {
    int32_t r = CZParamWatchSensor::ReadData(stream);
    m_first = true;  // even when the record is short
    if (r < 0) return r;
    float tolerance = 0.0f;
    r = stream.ReadFloat(tolerance);
    if (r < 0) return r;
    SetTolerance(tolerance);
    return r;
}

// ---------------------------------------------------------------------------
// Script

CZCustomSensor::~CZCustomSensor() {
    ForgetScript();
}

// The common way out for the destructor, Reset, a new script and a released one. The input count
// goes to 0 too, as it describes the script being let go.
void CZCustomSensor::ForgetScript() {
    m_links.UnlinkAll(*this);
    m_script.Release();
    m_inputCount = 0;
    m_valid = false;
    m_first = true;
}

void CZCustomSensor::SetScript(CZEntity* scriptMap) {
    // The same script is left alone, with its links and remembered result. A caller that needs a
    // fresh start must call ForgetScript first, as ReadRefs does.
    if (scriptMap == m_script.GetEntity()) return;
    ForgetScript();
    if (m_script.Bind(scriptMap)) LinkToScriptEntities();
}

void CZCustomSensor::LinkToScriptEntities() {
    IZScriptMap* script = Script();
    if (script) {
        CZEntity* entity = nullptr;
        CZParamID id = zparam::kNone;
        // The count calls are needed even apart from the loop limit: the script map refuses
        // indexes until its references have been counted.
        for (int32_t i = 0, n = script->GetInputCount(); i < n; ++i)
            if (script->GetInput(i, entity, id)) m_links.Link(*this, entity);
        for (int32_t i = 0, n = script->GetOutputCount(); i < n; ++i)
            if (script->GetOutput(i, entity, id)) m_links.Link(*this, entity);
    }
    m_valid = false;
    m_first = true;
}

void CZCustomSensor::EvaluateFrame() {
    IZScriptMap* script = Script();
    if (!script || !script->HasCompiledTree()) {
        // Without a usable result m_last and m_first stay as they are. The results true, none,
        // true therefore fire nothing the second time, because the last valid result still stands.
        m_valid = false;
        return;
    }
    CZTypedValue value;
    const int32_t r = script->Evaluate(value);
    // A text is no truth value here, although an assignment may turn one
    // into a bool: the sensor reports it as no result.
    if ((r != 1 && r != 3 && r != 5 && r != 7) || value.GetKind() == CZValueKind::String ||
        !ZIsConvertible(value.GetKind(), CZValueKind::Bool)) {
        m_valid = false;
        return;
    }
    ZConvertValue(value, CZValueKind::Bool);
    const bool b = value.GetBool();
    // The first result fires its own port, true or false, but not the changed port. After that a
    // turn from false to true fires the true port and then the changed port, and an equal result
    // fires nothing.
    if (!b && (m_first || m_last)) FirePort(kFalsePort, true, 0.0f);
    if (b && (m_first || !m_last)) FirePort(kTruePort, true, 0.0f);
    if (!m_first && b != m_last) FirePort(kChangedPort, true, 0.0f);
    m_last = b;
    m_valid = true;
    m_first = false;
}

int32_t CZCustomSensor::GetLinkCount() const {
    IZScriptMap* script = Script();
    if (!script) {
        m_inputCount = 0;
        return 0;
    }
    // Kept as the border between inputs and outputs for GetLink, so GetLinkCount must be called
    // before links are fetched by index.
    m_inputCount = script->GetInputCount();
    return m_inputCount + script->GetOutputCount();
}

CZEntity* CZCustomSensor::GetLink(int32_t i) const {
    IZScriptMap* script = Script();
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
    if (!script || i < 0) return nullptr;
    // Outputs are numbered after the inputs: with 2 inputs and 1 output, link 2 is output 0.
    // Asking for the output count also prepares the script map for GetOutput.
    if (i < m_inputCount)
        script->GetInput(i, entity, id);
    else if (script->GetOutputCount() > i - m_inputCount)
        script->GetOutput(i - m_inputCount, entity, id);
    return entity;
}

bool CZCustomSensor::AreLinksComplete() const {
    IZScriptMap* script = Script();
    // A sensor without a script counts as incomplete.
    return script && script->AreLinksComplete();
}

void CZCustomSensor::DropDependency(CZEntity* target, CZParamID id) {
    IZScriptMap* script = Script();
    // One lost dependency costs the whole tree, as an expression cannot run with a reference
    // missing. The script map tells its clients of the drop, which brings this sensor to
    // OnScriptChanging and OnScriptChanged.
    if (script && script->HasCompiledTree() && script->DependsOnParam(target, id)) script->DropCompiledTree();
}

void CZCustomSensor::OnTargetAddressRemoved(const CZEntityAddr&, bool) {
    // Neither the address nor the flag is examined: the sensor links only to entities its script
    // refers to, so any removal among them concerns the script.
    if (IZScriptMap* script = Script()) script->DropCompiledTree();
}

bool CZCustomSensor::IsParamWritable(CZParamID id) const {
    if (id == zparam::kAny) return false;
    IZFramework* fw = GetFramework();
    // Without a framework there is no host to ask, and the parameter counts as writable.
    return !fw || fw->Interaction().QueryHostOption2();
}

void CZCustomSensor::OnScriptChanging(IZScriptMap&) {
    // Comes while the old tree is still in place; OnScriptChanged then links to the references of
    // the new one.
    m_links.UnlinkAll(*this);
}

void CZCustomSensor::OnScriptChanged(IZScriptMap&) {
    LinkToScriptEntities();
}

void CZCustomSensor::ReleaseSharedEntity(CZEntity* shared) {
    // Another shared entity is no concern of this sensor, so only its own script is let go.
    if (shared && shared == m_script.GetEntity()) ForgetScript();
}

void CZCustomSensor::Reset() {
    ForgetScript();
    m_last = false;
    CZUniverseSensor::Reset();
}

int32_t CZCustomSensor::WriteRefs(CZOStream& stream) {
    int32_t r = CZUniverseSensor::WriteRefs(stream);
    IZFramework* fw = GetFramework();
    if (r < 0) return r;
    r = fw ? fw->Entities().WriteReference(stream, m_script.GetEntity()) : zr::kWriteFail;
    return r;
}

int32_t CZCustomSensor::ReadRefs(CZIStream& stream) {
    int32_t r = CZUniverseSensor::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* script = nullptr;
    r = ZReadOptionalReference(stream, *fw, zcid::kScriptMap, script);
    if (r < 0) return r;
    // The reference has been read by now, so a failure above leaves the old script bound.
    // Forgetting first makes SetScript bind and link anew even when the stream names the script
    // already held.
    ForgetScript();
    SetScript(script);
    return r;
}
