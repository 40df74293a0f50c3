/*
 * Turns mouse, keyboard and browser events into port activations of the sensor that receives them.
 * Each Fire method works out a port number, refuses input that has no port and hands the rest to
 * the base sensor; presses and pointer entry also carry the current modifier keys. The mouse
 * sensor can be linked to one object, and its attach mode decides whether a reference to that
 * object is in the stream. Reading needs ReadData before ReadRefs, because the links part depends
 * on the attach mode. For old keyboard streams it is the other way round: the key set is found
 * from the ports that ReadRefs restores.
 */
#include "behaviours/sensors/InputSensors.h"

#include "foundation/runtime/CursorState.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

namespace {
constexpr int32_t kPointerOverPort = 3;
constexpr int32_t kWheelForwardPort = 4;
constexpr int32_t kWheelBackwardPort = 5;
constexpr const char* kWheelForwardName = "OnWheelForward";
constexpr const char* kWheelBackwardName = "OnWheelBackward";
}  // namespace

// ---------------------------------------------------------------------------
// Mouse sensor

int32_t CZMouseSensor::ModifierBits() const {
    IZFramework* fw = GetFramework();
    CZKeyModifiers* keys = fw ? fw->Interaction().GetKeyboardState() : nullptr;
    return keys ? static_cast<int32_t>(keys->Update()) : 0;
}

// The old object is unlinked before the pointer changes, since UnlinkFromObject needs it. Setting
// the same object again does nothing, so it is not linked twice.
void CZMouseSensor::SetLinkedObject(CZIOEntity* object) {
    if (m_linked == object) return;
    if (m_linked) UnlinkFromObject(m_linked);
    m_linked = object;
    if (m_linked) {
        LinkToObject(m_linked);
        m_attachMode = kLinked;
    }
}

bool CZMouseSensor::FireButton(int32_t button, bool down) {
    if (button < 0 || button > 2) return false;
    // Modifiers matter for the press alone. A release goes out unmasked, so letting go of Ctrl
    // before the button cannot keep the port active.
    return down ? FirePortMasked(button, true, ModifierBits(), 0.0f) : FirePort(button, false, 0.0f);
}

bool CZMouseSensor::FirePointerOver(bool entering) {
    return entering ? FirePortMasked(kPointerOverPort, true, ModifierBits(), 0.0f)
                    : FirePort(kPointerOverPort, false, 0.0f);
}

// Only the sign of delta counts: 120.0 and 1.0 both fire port 4 once, -1.0 fires port 5, and 0
// fires nothing.
bool CZMouseSensor::FireWheel(float delta) {
    if (delta > 0.0f) return FirePort(kWheelForwardPort, true, 0.0f);
    if (delta < 0.0f) return FirePort(kWheelBackwardPort, true, 0.0f);
    return false;
}

void CZMouseSensor::SetCursorKind(int32_t kind) {
    if (kind >= 1 && kind <= 19) m_cursorKind = kind;
}

int32_t CZMouseSensor::RemoveActionTrigger(const CZAction* action, int32_t port) {
    CZSensor::RemoveActionTrigger(action, port);
    // Asked after the base call, so that the trigger just removed no longer counts. The arrow
    // comes back only when the last trigger of all ports is gone.
    if (HasTriggers()) return 1;
    m_cursorKind = kArrowCursor;
    return 0;
}

int32_t CZMouseSensor::ClearPortTriggers(int32_t port) {
    CZSensor::ClearPortTriggers(port);
    if (HasTriggers()) return 1;
    m_cursorKind = kArrowCursor;
    return 0;
}

std::span<const CZParamRow> CZMouseSensor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMouseSensor::GetCursorKind, &CZMouseSensor::SetCursorKind>(kCursorKindParam,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZMouseSensor::HasPrecedence, &CZMouseSensor::SetPrecedence>(kPrecedenceParam,
                                                                                   zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZMouseSensor::Reset() {
    m_cursorKind = kArrowCursor;
    if (m_linked) UnlinkFromObject(m_linked);
    m_linked = nullptr;
    m_attachMode = 0;
    CZSensor::Reset();
}

int32_t CZMouseSensor::WriteData(CZOStream& stream) {
    int32_t r = CZSensor::WriteData(stream);
    if (r < 0) return r;
    // Fields, their order and the first arguments 20 and 4 must stay the same as in ReadData.
    r = stream.WriteCompactLong(20, m_cursorKind);
    if (r < 0) return r;
    r = stream.WriteCompactLong(4, m_attachMode);
    if (r < 0) return r;
    r = stream.WriteBool(m_precedence);
    return r;
}

int32_t CZMouseSensor::ReadData(CZIStream& stream) {
    int32_t r = CZSensor::ReadData(stream);
    if (r < 0) return r;
    // Kind and mode are read into locals and stored together, so a failure in either leaves both
    // members as they were.
    int32_t kind = kArrowCursor, mode = 0;
    r = stream.ReadCompactLong(20, kind);
    if (r < 0) return r;
    r = stream.ReadCompactLong(4, mode);
    if (r < 0) return r;
    m_cursorKind = kind;
    m_attachMode = mode;
    // Streams before 1.5.115 have no such flag, and the sensor then has no precedence.
    m_precedence = false;
    if (stream.IsVersionAtLeast(1, 5, 115)) {
        bool flag = false;
        r = stream.ReadBool(flag);
        if (r < 0) return r;
        m_precedence = flag;
    }
    return r;
}

int32_t CZMouseSensor::WriteRefs(CZOStream& stream) {
    int32_t r = CZSensor::WriteRefs(stream);
    // ReadRefs expects a reference in mode kLinked and in no other, so writing one in another mode
    // would shift all that follows in the stream.
    if (r < 0 || m_attachMode != kLinked) return r;
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, m_linked) : zr::kWriteFail;
}

int32_t CZMouseSensor::ReadRefs(CZIStream& stream) {
    int32_t r = CZSensor::ReadRefs(stream);
    if (r < 0) return r;
    if (!stream.IsVersionAtLeast(4, 5, 3)) {
        // These must be added after the base class has read the saved ports. FireWheel uses the
        // fixed numbers 4 and 5, which fit when four ports come before them.
        AddPort(kWheelForwardName);
        AddPort(kWheelBackwardName);
    }
    if (m_attachMode != kLinked) {
        if (m_linked) UnlinkFromObject(m_linked);
        m_linked = nullptr;
        return r;
    }
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* target = nullptr;
    r = fw->Entities().ReadReference(stream, zcid::kIOEntity, target);
    if (r < 0) return r;
    // The cast gives null for a missing target or one of another class, and the present link then
    // stays. An object already linked is skipped, so that it is not linked a second time.
    if (auto* object = dynamic_cast<CZIOEntity*>(target); object && object != m_linked) {
        if (m_linked) UnlinkFromObject(m_linked);
        m_linked = object;
        LinkToObject(object);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Keyboard sensor

int32_t CZKeyboardSensor::MapKey(int32_t keySet, int32_t virtualKey) {
    // Higher bits are dropped: 0x141 becomes 0x41, the letter A, which is port 0 in key set 1.
    const int32_t key = virtualKey & 0xFF;
    switch (keySet) {
        case 1:
            return key >= 'A' && key <= 'Z' ? key - 'A' : -1;
        case 2:
            // The arrow keys come out as up 0, down 1, right 2, left 3, not in the order of their
            // codes. Saved triggers belong to port numbers, so this order must not change.
            switch (key) {
                case 37:
                    return 3;
                case 38:
                    return 0;
                case 39:
                    return 2;
                case 40:
                    return 1;
                default:
                    return -1;
            }
        case 3:
            return key >= '0' && key <= '9' ? key - '0' : -1;
        case 4:
            // The numeric keypad: digits 0 to 9 take ports 0 to 9, then decimal point, plus,
            // minus, multiply and divide take 10 to 14.
            if (key >= 96 && key <= 105) return key - 96;
            switch (key) {
                case 110:
                    return 10;
                case 107:
                    return 11;
                case 109:
                    return 12;
                case 106:
                    return 13;
                case 111:
                    return 14;
                default:
                    return -1;
            }
        case 5:
            // F1 to F12 become ports 0 to 11; F5 is code 116, so port 4.
            return key >= 112 && key <= 123 ? key - 112 : -1;
        case 6:
            // Escape, Tab, Backspace, Enter, Space, Delete, Home, End, Page Up and Page Down, as
            // ports 0 to 9.
            switch (key) {
                case 27:
                    return 0;
                case 9:
                    return 1;
                case 8:
                    return 2;
                case 13:
                    return 3;
                case 32:
                    return 4;
                case 46:
                    return 5;
                case 36:
                    return 6;
                case 35:
                    return 7;
                case 33:
                    return 8;
                case 34:
                    return 9;
                default:
                    return -1;
            }
        default:
            return -1;
    }
}

int32_t CZKeyboardSensor::GetKeyCount(int32_t keySet) {
    // Indexed by key set, and each number is one more than the highest port MapKey gives for that
    // set. Set 4, for example, has 10 digits and 5 operator keys, so 15. A key added there needs
    // its count raised here.
    constexpr int32_t kCounts[] = {0, 26, 4, 10, 15, 12, 10};
    return keySet >= 0 && keySet <= 6 ? kCounts[keySet] : 0;
}

bool CZKeyboardSensor::FireKey(int32_t virtualKey, bool down) {
    const int32_t port = MapKey(m_keySet, virtualKey);
    // The port count is checked as well, because a sensor may have fewer ports than its key set
    // has keys.
    if (port < 0 || port >= GetPortCount()) return false;
    if (!down) return FirePort(port, false, 0.0f);
    IZFramework* fw = GetFramework();
    CZKeyModifiers* keys = fw ? fw->Interaction().GetKeyboardState() : nullptr;
    return FirePortMasked(port, true, keys ? static_cast<int32_t>(keys->Update()) : 0, 0.0f);
}

void CZKeyboardSensor::Reset() {
    CZSensor::Reset();
    m_keySet = 0;
}

int32_t CZKeyboardSensor::WriteData(CZOStream& stream) {
    const int32_t r = CZSensor::WriteData(stream);
    return r < 0 ? r : stream.WriteCompactLong(7, m_keySet);
}

int32_t CZKeyboardSensor::ReadData(CZIStream& stream) {
    int32_t r = CZSensor::ReadData(stream);
    // Streams up to 1.0.829 hold no key set; ReadRefs finds it later from the number of ports.
    if (r < 0 || stream.IsVersionAtMost(1, 0, 829)) return r;
    int32_t set = 0;
    r = stream.ReadCompactLong(7, set);
    if (r < 0) return r;
    m_keySet = set;
    return r;
}

int32_t CZKeyboardSensor::ReadRefs(CZIStream& stream) {
    const int32_t r = CZSensor::ReadRefs(stream);
    if (r < 0 || !stream.IsVersionAtMost(1, 0, 829)) return r;
    // The base reading must come first, as it restores the ports counted here. 26 and 4 are the
    // key counts of sets 1 and 2.
    switch (GetPortCount()) {
        case 26:
            m_keySet = 1;
            break;
        case 4:
            m_keySet = 2;
            break;
        default:
            return zr::kFail;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Browser sensor

bool CZBrowserSensor::FireEvent(int32_t port) {
    // Browser events are activations without a release, so a port is never deactivated from here.
    if (port < 0 || port >= GetPortCount()) return false;
    return FirePort(port, true, 0.0f);
}
