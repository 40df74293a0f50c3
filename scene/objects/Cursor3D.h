#pragma once
// CZ3DCursor: see scene/objects/NullObject.h.
#include "scene/objects/NullObject.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <vector>

class CZ3DCursor : public CZNullObject {
public:
    Z_DECLARE_CLASS_ID(zcid::k3DCursor, CZNullObject)
    Z_DECLARE_PARAMS(CZ3DCursor, CZNullObject)

    static constexpr CZParamID kValues = 30300000;
    static constexpr CZParamID kPointerPosition = 30300001;

    CZ3DCursor() = default;
    ~CZ3DCursor() override = default;

    uint16_t GetRecordTag() const override { return zcode::k3DCursor; }
    uint16_t GetRecordEndTag() const override { return zcode::k3DCursor + 1; }
    bool Is3DCursor() const override { return true; }
    bool CanMove() const override { return false; }
    bool CanRotate() const override { return false; }
    bool CanScale() const override { return false; }
    bool IsExposedByName() const override { return false; }
    // The renderer skips the cursor; it draws nothing of its own.
    void Draw(CZDrawContext*, IZGraphPort*) override {}

    // Items: a pose (the cursor is one of its owners), a value and a mark.
    int32_t GetItemCount() const { return static_cast<int32_t>(m_poses.size()); }
    CZFullKS* GetPoseAt(int32_t i) const;
    // Appends an item for the pose (joining its owner list); answers its index.
    int32_t AddItem(CZFullKS* pose, float value);
    // The cursor leaves pose i's owner list, the framework deletes the
    // pose, the item leaves the lists and links into element i are told.
    void RemoveItemAt(int32_t i);
    // (x / w, (h - y) / h) of the framework's pointer in the view; (0, 0)
    // without a pointer or with a zero view size.
    CZVector2 GetPointerPosition() const;

    // CZEntity overrides.
    void Reset() override;
    // An item's pose about to be deleted: the item keeps no pose.
    void ReleaseSharedEntity(CZEntity* shared) override;
    // The values parameter is an array, one element per item: its plain
    // form reaches the first item; the element forms, the count and the
    // marks are the cursor's own.
    int32_t GetParamCount(CZParamID id) const override;
    float GetFloatAt(CZParamID id, int32_t element, int32_t space) override;
    void SetFloatAt(CZParamID id, int32_t element, int32_t space, float v) override;
    // Item i's value: 0 outside the list, where a write does nothing.
    float GetItemValue(int32_t i) const { return InRange(i) ? m_values[static_cast<size_t>(i)] : 0.0f; }
    void SetItemValue(int32_t i, float v) {
        if (InRange(i)) m_values[static_cast<size_t>(i)] = v;
    }
    float GetFirstValue() const { return GetItemValue(0); }
    void SetFirstValue(float v) { SetItemValue(0, v); }
    int32_t MarkParam(CZParamID id, int32_t element) override;
    void UnmarkParam(CZParamID id, int32_t element) override;
    bool IsParamMarked(CZParamID id, int32_t element) const override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    bool InRange(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(m_values.size()); }

    // Three parallel lists. The pose list may lag the values between the
    // data and the reference pass of a stream.
    std::vector<CZFullKS*> m_poses;
    std::vector<float> m_values;
    std::vector<uint8_t> m_marks;
};
