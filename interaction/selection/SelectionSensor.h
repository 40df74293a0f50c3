#pragma once
// CZSelectionSensor (class id 216, records 40512 / 40513): turns mouse
// presses and rubber-band drags into changes of the selection info it
// serves and fires "OnSelectionChanged" (port 0) or "OnSelectionCleared"
// (port 1). Every operation first empties the info's change lists, so the
// lists a behaviour reads hold exactly that operation's changes.
//
// CZSelectionBBoxUpdater (class id 116, records 10414 / 10415): keeps the
// selection box current while the selected objects move. Its inputs are
// the selected composites' sizes and the poses and geometries of the
// selected shapes; its outputs the info's box parameters.
#include "behaviours/sensors/Sensor.h"
#include "foundation/math/Color.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/hub/FrameworkLinks.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/InteractionClassIds.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <vector>

class CZCompositeObject;
class CZFullKS;
class CZObject;
class CZSelectionInfo;

class CZSelectionSensor : public CZSensor, public IZSelectionSensorLink {
public:
    Z_DECLARE_CLASS_ID(zcid::kSelectionSensor, CZSensor)
    Z_DECLARE_PARAMS(CZSelectionSensor, CZSensor)

    static constexpr CZParamID kRubberBandParam = 60009000;
    static constexpr CZParamID kModeParam = 60009001;
    static constexpr CZParamID kCursorParam = 60009002;
    static constexpr CZParamID kBandColorParam = 60009003;
    static constexpr int32_t kChangedPort = 0;
    static constexpr int32_t kClearedPort = 1;
    static constexpr const char* kChangedName = "OnSelectionChanged";
    static constexpr const char* kClearedName = "OnSelectionCleared";

    uint16_t GetRecordTag() const override { return zcode::kSelectionSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kSelectionSensor + 1; }

    int32_t GetLinkCount() const override { return GetInfoEntity() ? 1 : 0; }
    CZEntity* GetLink(int32_t i) const override { return i == 0 ? GetInfoEntity() : nullptr; }
    bool IsActive() const override { return CZSensor::IsActive(); }

    // Marks it loaded, sets the defaults, links the info and adds the two
    // ports; the sensor is left inactive.
    void AttachSelectionInfo(CZObject* selectionInfo) override;
    CZSelectionInfo* GetSelectionInfo() const;

    // ---- Input ---------------------------------------------------------------
    bool BeginRubberBand(int32_t button, CZEntity* picked) override;
    bool GetRubberBandRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const override;
    bool EndRubberBand(int32_t button, const CZEntityPtrFArray* picked) override;
    bool IsRubberBandActive() const override;
    // The band's line loop in screen space; nothing on a port without size.
    void DrawRubberBand(CZDrawContext* options, IZGraphPort3D* port) override;

    // Each empties the change lists, changes the selection and fires.
    void SelectObject(CZObject* object);
    void SelectList(const std::vector<CZObject*>& objects);
    void ClearSelection();
    void FireSelectionEvent() override;

    // ---- Fields ---------------------------------------------------------------
    int32_t GetMode() const { return m_mode; }
    // Values outside 0 ... 2 are ignored.
    void SetMode(int32_t mode);
    int32_t GetCursorKind() const override { return m_cursor; }
    // Values outside 1 ... 19 are ignored.
    void SetCursorKind(int32_t kind);
    bool IsRubberBandAllowed() const { return m_rubberBand; }
    void SetRubberBandAllowed(bool on) { m_rubberBand = on; }
    const CZColor& GetBandColor() const { return m_bandColor; }
    void SetBandColor(const CZColor& c) { m_bandColor = c; }
    int16_t GetPressX() const { return m_pressX; }
    int16_t GetPressY() const { return m_pressY; }

    // ---- Record ---------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    CZEntity* GetInfoEntity() const;
    bool GetPointer(int16_t& x, int16_t& y) const;
    void LinkInfo(CZIOEntity* info);

    ZEntityLink<CZIOEntity> m_info;
    int32_t m_mode = 0;
    int32_t m_cursor = 7;
    bool m_rubberBand = true;
    CZColor m_bandColor{1.0f, 1.0f, 0.0f, 1.0f};
    bool m_bandActive = false;
    int16_t m_pressX = 0;
    int16_t m_pressY = 0;
};

class CZSelectionBBoxUpdater : public CZProcessor, public IZSelectionBoxLink {
public:
    Z_DECLARE_CLASS_ID(zcid::kSelectionBBoxUpdater, CZProcessor)

    static constexpr int32_t kPriority = 11000;

    CZSelectionBBoxUpdater() = default;
    ~CZSelectionBBoxUpdater() override;

    uint16_t GetRecordTag() const override { return zcode::kSelectionBBoxUpdater; }
    uint16_t GetRecordEndTag() const override { return zcode::kSelectionBBoxUpdater + 1; }

    // Marks it loaded, stores the info, rebuilds the input lists and links
    // itself to the info as an input and an output processor.
    void SetSelectionInfo(CZObject* selectionInfo) override;
    CZSelectionInfo* GetSelectionInfo() const;

    int32_t GetCompositeInputCount() const { return static_cast<int32_t>(m_composites.size()); }
    int32_t GetShapeInputCount() const { return static_cast<int32_t>(m_poses.size()); }
    // Unlinks and empties the lists, then lists the info's entries again.
    void RebuildInputs();
    // Rebuilds when the entries no longer match the lists; answers whether
    // it did.
    bool RefreshIfChanged();

    // ---- Processor ---------------------------------------------------------------
    int32_t GetPriority() const override { return kPriority; }
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 3; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    void OnInputEntityRemoved(CZEntity* entity, bool whole) override;
    // Always 7.
    [[nodiscard]] int32_t Evaluate() override;

    // ---- Record --------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void RemoveAllInputs();
    void LinkInfo();
    void UnlinkInfo();
    void AskForRebind();

    ZEntityLink<CZIOEntity> m_info;
    std::vector<ZEntityLink<CZIOEntity>> m_composites;
    std::vector<ZEntityLink<CZIOEntity>> m_poses;
    std::vector<ZEntityLink<CZIOEntity>> m_geometries;
};
