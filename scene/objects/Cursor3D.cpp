/*
 * Keeps a list of poses and, at the same index, a float value and a mark byte for each. Adding,
 * removing and resetting change the three lists together, and a pose released from outside leaves
 * an empty slot so that later indexes still match. The values are exposed as the elements of one
 * array parameter, which the mark calls also address. Reading from a stream takes two steps in a
 * fixed order: the data step fills values and marks, then the reference step appends the poses and
 * fits the other two lists to their number.
 */
#include "scene/objects/Cursor3D.h"

#include "foundation/math/Vector2.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/world/FrameworkInterface.h"

CZFullKS* CZ3DCursor::GetPoseAt(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(m_poses.size()) ? m_poses[static_cast<size_t>(i)] : nullptr;
}

// Returns the index shared by the new pose, value and mark. The cursor joins the pose's owners
// here; RemoveItemAt, Reset and ReleaseSharedEntity each undo that.
int32_t CZ3DCursor::AddItem(CZFullKS* pose, float value) {
    m_poses.push_back(pose);
    m_values.push_back(value);
    m_marks.push_back(0);
    AttachAsOwner(this, pose);
    return static_cast<int32_t>(m_values.size()) - 1;
}

void CZ3DCursor::RemoveItemAt(int32_t i) {
    if (!InRange(i)) return;
    const auto at = static_cast<size_t>(i);
    // The pose list can be shorter than the value list, as it is between ReadData and ReadRefs, so
    // it is checked separately here and at the erase.
    CZFullKS* pose = at < m_poses.size() ? m_poses[at] : nullptr;
    if (pose) {
        ZDetachOwner(this, pose);
        // Deletion is requested only after the cursor has left the owners. Without a framework the
        // pose is just detached.
        if (IZFramework* framework = GetFramework()) framework->Entities().DeleteProperty(pose);
    }
    if (at < m_poses.size()) m_poses.erase(m_poses.begin() + i);
    m_values.erase(m_values.begin() + i);
    m_marks.erase(m_marks.begin() + i);
    // Called once the lists have closed up, so the element that was at i + 1 is already at i.
    OnArrayElementRemoved(kValues, i);
}

CZVector2 CZ3DCursor::GetPointerPosition() const {
    IZFramework* framework = GetFramework();
    int16_t x = 0, y = 0;
    int32_t w = 0, h = 0;
    // The zero vector stands for no framework, no pointer state or an empty viewport, but a
    // pointer at x = 0, y = h gives it too.
    if (!framework || !framework->Interaction().GetPointerState(x, y)) return CZVector2{0.0f, 0.0f};
    framework->View().GetViewportSize(w, h);
    if (w == 0 || h == 0) return CZVector2{0.0f, 0.0f};
    // Scales to fractions of the viewport and turns y to point upwards: in 800 by 600, the pointer
    // (200, 150) gives (0.25, 0.75). Nothing is clamped, so a pointer outside the viewport gives
    // values outside 0 to 1.
    return CZVector2{static_cast<float>(x) / static_cast<float>(w),
                     static_cast<float>(h - y) / static_cast<float>(h)};
}

void CZ3DCursor::ReleaseSharedEntity(CZEntity* shared) {
    for (CZFullKS*& pose : m_poses)
        if (shared && pose == shared) {
            ZDetachOwner(this, pose);
            // The slot is emptied, not erased, which keeps each later pose beside its value. The
            // loop goes on, since the same pose may fill several slots.
            pose = nullptr;
        }
    CZNullObject::ReleaseSharedEntity(shared);
}

void CZ3DCursor::Reset() {
    IZFramework* framework = GetFramework();
    for (CZFullKS* pose : m_poses) {
        if (!pose) continue;
        ZDetachOwner(this, pose);
        if (framework) framework->Entities().DeleteProperty(pose);
    }
    m_poses.clear();
    m_values.clear();
    m_marks.clear();
    CZNullObject::Reset();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZ3DCursor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZ3DCursor::GetFirstValue, &CZ3DCursor::SetFirstValue>(kValues,
                                                                             zpf::kWritableAnimatable),
        ZParamAccess<&CZ3DCursor::GetPointerPosition>(kPointerPosition, zpf::kReadOnly),
    };
    return kRows;
}

int32_t CZ3DCursor::GetParamCount(CZParamID id) const {
    if (id == kValues) return static_cast<int32_t>(m_values.size());
    return CZNullObject::GetParamCount(id);
}

// Element indexes outside the lists read 0 and write nothing.
float CZ3DCursor::GetFloatAt(CZParamID id, int32_t element, int32_t space) {
    if (id == kValues) return GetItemValue(element);
    return CZNullObject::GetFloatAt(id, element, space);
}

void CZ3DCursor::SetFloatAt(CZParamID id, int32_t element, int32_t space, float v) {
    if (id == kValues)
        SetItemValue(element, v);
    else
        CZNullObject::SetFloatAt(id, element, space, v);
}

// An index out of range is reported as a failure here, while UnmarkParam ignores it and
// IsParamMarked answers false.
int32_t CZ3DCursor::MarkParam(CZParamID id, int32_t element) {
    if (id != kValues) return CZNullObject::MarkParam(id, element);
    if (!InRange(element)) return zr::kFail;
    m_marks[static_cast<size_t>(element)] = 1;
    return zr::kOk;
}

void CZ3DCursor::UnmarkParam(CZParamID id, int32_t element) {
    if (id != kValues) return CZNullObject::UnmarkParam(id, element);
    if (InRange(element)) m_marks[static_cast<size_t>(element)] = 0;
}

bool CZ3DCursor::IsParamMarked(CZParamID id, int32_t element) const {
    if (id != kValues) return CZNullObject::IsParamMarked(id, element);
    return InRange(element) && m_marks[static_cast<size_t>(element)] != 0;
}

// ---------------------------------------------------------------------------
// Records

int32_t CZ3DCursor::WriteData(CZOStream& stream) {
    int32_t r = CZNullObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteLong(static_cast<int32_t>(m_values.size()));
    if (r < 0) return r;
    for (float value : m_values) {
        r = stream.WriteFloat(value);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZ3DCursor::ReadData(CZIStream& stream) {
    int32_t r = CZNullObject::ReadData(stream);
    if (r < 0) return r;
    int32_t count = 0;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    if (count < 0) return zr::kReadFail;
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        r = stream.ReadFloat(value);
        if (r < 0) return r;
        // Values are appended to those already held, so the lists should be empty before reading.
        // A failure midway keeps the values read so far.
        m_values.push_back(value);
        m_marks.push_back(0);
    }
    // The cursor is shown whatever the stream says.
    SetFlagBits(kFlagVisible, true);
    return zr::kOk;
}

int32_t CZ3DCursor::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZNullObject::WriteRefs(stream);
    if (r < 0) return r;
    r = stream.WriteLong(static_cast<int32_t>(m_poses.size()));
    if (r < 0) return r;
    for (CZFullKS* pose : m_poses) {
        r = framework->Entities().WriteReference(stream, pose);
        if (r < 0) return r;
    }
    return zr::kOk;
}

// The pose count decides the final length: with 3 poses, 5 values read earlier are cut to 3, while
// 2 are filled up with 0.0.
int32_t CZ3DCursor::ReadRefs(CZIStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZNullObject::ReadRefs(stream);
    if (r < 0) return r;
    int32_t count = 0;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    if (count < 0) return zr::kReadFail;
    for (int32_t i = 0; i < count; ++i) {
        CZEntity* entity = nullptr;
        r = framework->Entities().ReadReference(stream, kPoseClassID, entity);
        if (r < 0) return r;
        auto* pose = dynamic_cast<CZFullKS*>(entity);
        // A null reference fails as well as one of another type, because casting null yields null.
        if (!pose) return zr::kReadFail;
        m_poses.push_back(pose);
        AttachAsOwner(this, pose);
    }
    // Values and marks follow the poses one for one.
    m_values.resize(m_poses.size(), 0.0f);
    m_marks.resize(m_poses.size(), 0);
    return zr::kOk;
}
