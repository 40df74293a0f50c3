#pragma once
// The sensors that turn user and page input into events. The sensor manager
// decides which sensor an input event reaches; these only map the event to
// a port and fire it. Nothing evaluates them per tick.
//
// CZMouseSensor ports: 0 left, 1 middle, 2 right button (press activates,
// release deactivates), 3 pointer over (entering activates, leaving
// deactivates), 4 wheel forward, 5 wheel backward (activations only).
// CZKeyboardSensor: one key set maps Windows virtual-key codes to ports.
// CZBrowserSensor: 0 a host download ended without a file, 1 the first
// chunk of the universe stream arrived.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/sensors/Sensor.h"
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

class CZMouseSensor : public CZSensor, public IZMouseInputSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kMouseSensor, CZSensor)
    Z_DECLARE_PARAMS(CZMouseSensor, CZSensor)

    // Long: the cursor shown over the sensor's object; writes of 1 ... 19.
    static constexpr CZParamID kCursorKindParam = 60004000;
    // Bool: a camera's sensor takes buttons and the wheel first.
    static constexpr CZParamID kPrecedenceParam = 60004001;
    static constexpr int32_t kArrowCursor = 7;
    // Attach modes.
    static constexpr int32_t kLinked = 1, kFirstChance = 2, kFallback = 3;

    uint16_t GetRecordTag() const override { return zcode::kMouseSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kMouseSensor + 1; }

    int32_t GetLinkCount() const override { return m_linked ? 1 : 0; }
    CZEntity* GetLink(int32_t i) const override { return i == 0 ? m_linked : nullptr; }
    CZIOEntity* GetLinkedObject() const { return m_linked; }
    // Links the sensor to the object (attach mode 1); null unlinks.
    void SetLinkedObject(CZIOEntity* object);

    // IZMouseSensor: the attach mode.
    int32_t GetTargetMode() const override { return m_attachMode; }
    void SetAttachMode(int32_t mode) { m_attachMode = mode; }

    // IZMouseInputSensor
    bool FireButton(int32_t button, bool down) override;
    bool FirePointerOver(bool entering) override;
    bool FireWheel(float delta) override;
    int32_t GetCursorKind() const override { return m_cursorKind; }
    bool HasPrecedence() const override { return m_precedence; }
    // Ignored outside 1 ... 19.
    void SetCursorKind(int32_t kind);
    void SetPrecedence(bool on) { m_precedence = on; }

    // The base work; when no port keeps a trigger the cursor goes back to
    // the arrow. Answers 1 while any port keeps a trigger, else 0.
    int32_t RemoveActionTrigger(const CZAction* action, int32_t port) override;
    int32_t ClearPortTriggers(int32_t port) override;

    // Arrow cursor, unlinked, attach mode 0, then the sensor reset.
    void Reset() override;
    // Data: cursor kind, attach mode, precedence flag (from 1.5.115).
    // Links: the ports (older than 4.5.3: the two wheel ports appended),
    // then the linked object in attach mode 1.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    // The Ctrl/Shift/Alt bits now (0 without a keyboard state).
    int32_t ModifierBits() const;

    CZIOEntity* m_linked = nullptr;  // not owned
    int32_t m_attachMode = 0;
    int32_t m_cursorKind = kArrowCursor;
    bool m_precedence = false;
};

class CZKeyboardSensor : public CZSensor, public IZKeyboardSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kKeyboardSensor, CZSensor)

    uint16_t GetRecordTag() const override { return zcode::kKeyboardSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kKeyboardSensor + 1; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }

    int32_t GetKeySet() const { return m_keySet; }
    void SetKeySet(int32_t set) { m_keySet = set; }
    // The port of a virtual-key code in a key set (only its low byte
    // counts); -1 for none.
    static int32_t MapKey(int32_t keySet, int32_t virtualKey);
    // The number of keys of a key set (0 for an unknown set).
    static int32_t GetKeyCount(int32_t keySet);

    bool FireKey(int32_t virtualKey, bool down) override;

    // The sensor reset, then key set 0.
    void Reset() override;
    // Data: the key set (streams after 1.0.829). Links: the ports; for
    // older streams the key set follows from their number (26: letters,
    // 4: arrows; anything else fails the reading).
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    int32_t m_keySet = 0;
};

class CZBrowserSensor : public CZSensor, public IZBrowserSensor {
public:
    Z_DECLARE_CLASS_ID(zcid::kBrowserSensor, CZSensor)

    uint16_t GetRecordTag() const override { return zcode::kBrowserSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kBrowserSensor + 1; }
    bool IsExposedByName() const override { return false; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }

    // Port i's activation to every trigger; false for a bad port.
    bool FireEvent(int32_t port) override;
};
