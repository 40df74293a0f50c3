/*
 * Keeps a sensor's list of event ports and routes trigger changes, events, marks and streaming to
 * them by port index. GetPort does the bounds check for the methods built on it and turns a bad
 * index into null. A new trigger passes the behaviour checks in AddTrigger before the port creates
 * it, and an event goes from FirePort to the port, which hands it to its triggers. Edits that
 * shift or drop ports change the list first and then notify the entity base about kPortsParam. The
 * active flag is streamed as data, the ports as links.
 */
#include "behaviours/sensors/Sensor.h"

#include "behaviours/Behavior.h"
#include "behaviours/BehaviorStream.h"
#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTrigger.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/FrameworkInterface.h"

namespace {
// A port record's least: its trigger count and the name's NUL.
constexpr int32_t kMinPortRecordBytes = 4 + 1;
}  // namespace

// The behaviour lets go of the sensor first, while its ports are still there. The ports are then
// deleted without the parameter notice that ClearPorts sends.
CZSensor::~CZSensor() {
    if (m_behavior) m_behavior->RemoveSensor(this);
    for (auto& port : m_ports) DeletePort(port);
    m_ports.clear();
}

// The triggers go before the port is detached, so a port in the list still has its owner while
// they are reset. The slot is left null; HasTriggers and WriteRefs dereference the slots
// unchecked, so the caller must erase it from the list straight afterwards.
void CZSensor::DeletePort(std::unique_ptr<CZSensorEventPort>& port) {
    if (!port) return;
    port->RemoveAllTriggers();
    port->Detach();
    port.reset();
}

CZSensorEventPort* CZSensor::GetPort(int32_t i) const {
    return i >= 0 && i < GetPortCount() ? m_ports[static_cast<size_t>(i)].get() : nullptr;
}

int32_t CZSensor::RemoveActionTrigger(const CZAction* action, int32_t port) {
    CZSensorEventPort* p = GetPort(port);
    if (!p) return 0;
    p->RemoveTriggerForAction(action);
    return GetTriggerCount(port);
}

int32_t CZSensor::ClearPortTriggers(int32_t port) {
    CZSensorEventPort* p = GetPort(port);
    if (!p) return 0;
    p->RemoveAllTriggers();
    return GetTriggerCount(port);
}

int32_t CZSensor::AddPort(const char* name) {
    auto port = std::make_unique<CZSensorEventPort>();
    port->Init(this, name);
    m_ports.push_back(std::move(port));
    return GetPortCount() - 1;
}

int32_t CZSensor::InsertPort(const char* name, int32_t index) {
    if (index < 0 || index > GetPortCount()) return -1;
    auto port = std::make_unique<CZSensorEventPort>();
    port->Init(this, name);
    m_ports.insert(m_ports.begin() + index, std::move(port));
    // Sent after the insertion, so a receiver that looks at the ports already finds the new one at
    // index and the later ones moved up by one.
    OnParamElementInserted(kPortsParam, index);
    return index;
}

// The target is the port's index in the finished list, because the port is taken out before it is
// put back. With ports A B C D, moving 0 to 2 leaves B C D and then gives B C A D; moving 0 to 3
// inserts at the end of the shortened list, which is still a valid position.
void CZSensor::MovePort(int32_t from, int32_t to) {
    if (!GetPort(from) || !GetPort(to) || from == to) return;
    auto port = std::move(m_ports[static_cast<size_t>(from)]);
    m_ports.erase(m_ports.begin() + from);
    m_ports.insert(m_ports.begin() + to, std::move(port));
    OnParamElementMoved(kPortsParam, from, to);
}

void CZSensor::RemovePort(int32_t index) {
    if (!GetPort(index)) return;
    DeletePort(m_ports[static_cast<size_t>(index)]);
    m_ports.erase(m_ports.begin() + index);
    OnArrayElementRemoved(kPortsParam, index);
}

void CZSensor::ClearPorts() {
    // With no ports there is nothing to report, so a repeated clear or the Reset of a portless
    // sensor sends no notice.
    if (m_ports.empty()) return;
    for (auto& port : m_ports) DeletePort(port);
    m_ports.clear();
    OnParamRemoved(kPortsParam);
}

int32_t CZSensor::GetTriggerCount(int32_t port) const {
    const CZSensorEventPort* p = GetPort(port);
    return p ? p->GetTriggerCount() : 0;
}

IZActionTrigger* CZSensor::GetTrigger(int32_t trigger, int32_t port) const {
    return GetPortTrigger(port, trigger);
}

const char* CZSensor::GetPortName(int32_t port) const {
    const CZSensorEventPort* p = GetPort(port);
    return p ? p->GetName() : kInvalidEventName;
}

IZActionTrigger* CZSensor::AddTrigger(CZEntity* action, int32_t port) {
    // An entity that is no action casts to null, which the other overload refuses.
    return AddTrigger(dynamic_cast<CZAction*>(action), port);
}

CZEntity* CZSensor::GetBehavior() const {
    return m_behavior;
}

// The duplicate test is per port, so one action may have a trigger on port 0 and another on port
// 1. Triggers read from a stream do not come through here; the port builds those itself.
CZActionTrigger* CZSensor::AddTrigger(CZAction* action, int32_t port) {
    CZSensorEventPort* p = GetPort(port);
    if (!action || !p || !m_behavior || !action->HasBehavior(m_behavior)) return nullptr;
    if (action->GetCompositeOwnerCount() > 0 || p->HasTriggerForAction(action)) return nullptr;
    return p->CreateTrigger(action);
}

CZActionTrigger* CZSensor::GetPortTrigger(int32_t port, int32_t j) const {
    const CZSensorEventPort* p = GetPort(port);
    return p ? p->GetTrigger(j) : nullptr;
}

CZAction* CZSensor::GetTriggerAction(int32_t port, int32_t j) const {
    const CZSensorEventPort* p = GetPort(port);
    return p ? p->GetTriggerAction(j) : nullptr;
}

CZActionTrigger* CZSensor::FindTriggerForAction(const CZAction* action, int32_t port) const {
    const CZSensorEventPort* p = GetPort(port);
    return p ? p->FindTriggerForAction(action) : nullptr;
}

bool CZSensor::HasTriggers() const {
    for (const auto& port : m_ports)
        if (port->GetTriggerCount() > 0) return true;
    return false;
}

bool CZSensor::FirePort(int32_t port, bool activation, float lateness) {
    CZSensorEventPort* p = GetPort(port);
    return p && p->Fire(activation, lateness);
}

bool CZSensor::FirePortMasked(int32_t port, bool activation, int32_t modifiers, float lateness) {
    CZSensorEventPort* p = GetPort(port);
    return p && p->FireMasked(activation, modifiers, lateness);
}

void CZSensor::LinkToObject(CZIOEntity* object) {
    if (object) object->AddSensor(this);
}

void CZSensor::UnlinkFromObject(CZIOEntity* object) {
    if (object) object->RemoveSensor(this);
}

std::span<const CZParamRow> CZSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSensor::IsActive, &CZSensor::SetActive>(kActiveParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

int32_t CZSensor::GetParamCount(CZParamID id) const {
    return id == kPortsParam ? GetPortCount() : CZIOEntity::GetParamCount(id);
}

bool CZSensor::IsParamAnimatable(CZParamID id) const {
    return id != kPortsParam && CZIOEntity::IsParamAnimatable(id);
}

int32_t CZSensor::MarkParam(CZParamID id, int32_t element) {
    if (id != kPortsParam) return CZIOEntity::MarkParam(id, element);
    // The mark is kept in the port object, so it travels with the port when an insertion or a move
    // changes its index. A bad element marks nothing but is still returned.
    if (CZSensorEventPort* p = GetPort(element)) p->SetMarked(true);
    return element;
}

void CZSensor::UnmarkParam(CZParamID id, int32_t element) {
    if (id != kPortsParam) {
        CZIOEntity::UnmarkParam(id, element);
        return;
    }
    if (CZSensorEventPort* p = GetPort(element)) p->SetMarked(false);
}

bool CZSensor::IsParamMarked(CZParamID id, int32_t element) const {
    if (id != kPortsParam) return CZIOEntity::IsParamMarked(id, element);
    const CZSensorEventPort* p = GetPort(element);
    return p && p->IsMarked();
}

// The ports go first, so their removal notice is sent before the base entity is reset.
void CZSensor::Reset() {
    ClearPorts();
    CZIOEntity::Reset();
}

int32_t CZSensor::WriteData(CZOStream& stream) {
    const int32_t r = CZIOEntity::WriteData(stream);
    return r < 0 ? r : stream.WriteBool(m_active);
}

int32_t CZSensor::ReadData(CZIStream& stream) {
    int32_t r = CZIOEntity::ReadData(stream);
    // An older stream holds no flag here: nothing more is read and the sensor keeps the active
    // state it has.
    if (r < 0 || !stream.IsVersionAtLeast(1, 5, 111)) return r;
    bool active = true;
    r = stream.ReadBool(active);
    if (r < 0) return r;
    m_active = active;
    return r;
}

int32_t CZSensor::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    // The ports need the framework by reference, so its absence fails the write before the port
    // count goes out.
    if (!fw) return zr::kWriteFail;
    int32_t r = stream.WriteLong(GetPortCount());
    if (r < 0) return r;
    for (const auto& port : m_ports) {
        r = port->Write(stream, *fw);
        if (r < 0) return r;
    }
    return r;
}

// The ports read are appended to those already in the list. On a failure the ports completed
// before it stay in the sensor, and the error is returned.
int32_t CZSensor::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    int32_t n = 0;
    int32_t r = ZReadItemCount(stream, kMinPortRecordBytes, n);
    if (r < 0) return r;
    for (int32_t i = 0; i < n; ++i) {
        auto port = std::make_unique<CZSensorEventPort>();
        r = port->Read(stream, *fw);
        if (r < 0) {
            // This port is not in the list yet, so the triggers it managed to read are dropped
            // with it here.
            DeletePort(port);
            return r;
        }
        // The owner is set once the whole record is read; until then the port works with the
        // framework passed to Read.
        port->SetOwner(this);
        m_ports.push_back(std::move(port));
    }
    return r;
}
