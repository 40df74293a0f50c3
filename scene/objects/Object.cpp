/*
 * Holds the shared behaviour of scene objects: who owns whom, optional macro-object info, free
 * space, camera distance, label, copying, parameters and the stream record. An object keeps a list
 * of its parents and enters itself in the owner lists of its pose and its info, so both are
 * exchanged through the Adopt methods, which keep pointer and list in step. The macro-object flag
 * in m_flags goes with the info: the record stores the flag first, and the reference pass uses it
 * to decide whether an info follows. Label and distance cache live in a Display that is allocated
 * on first use.
 */
#include "scene/objects/Object.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/EntityCast.h"
#include "scene/entity/Property.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ObjectServices.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <unordered_set>
#include <vector>

namespace {

// GetFreeSpace leaves this in both outputs whenever it returns false, so the two free-space
// parameters, which ignore its result, then read -1 on each axis.
constexpr CZVector3 kNoFreeSpace{-1.0f, -1.0f, -1.0f};

}  // namespace

CZObject::CZObject() = default;

// Objects leave the owner lists of their pose and info in Reset, which the
// framework runs before it deletes an object; the destructor touches no other
// entity, since the order in which a world's entities are destroyed is not
// known here.
CZObject::~CZObject() {
    m_parents.Free();
}

// ---------------------------------------------------------------------------
// Owner bookkeeping

void CZObject::AttachAsOwner(CZEntity* owner, CZEntity* target) {
    if (IZObjectSupraList* list = ZGetOwnerList(target)) list->AddOwner(owner);
}

// Where the list is an object's parent list, the entry at index 0 matters most: HasMarkedAncestor
// climbs through that one alone.
void CZObject::JoinOwnerList(CZEntity* entity, bool first) {
    IZObjectSupraList* list = ZGetOwnerList(entity);
    if (!list) return;
    if (first)
        list->InsertOwnerAt(this, 0);
    else
        list->AddOwner(this);
}

void CZObject::AdoptPose(CZFullKS* pose) {
    // Adopting the pose already held must change nothing, or this object would be entered in its
    // owner list a second time. Null is allowed and just lets go of the old pose.
    if (pose == m_pose) return;
    if (m_pose) ZDetachOwner(this, m_pose);
    m_pose = pose;
    if (pose) pose->AddOwner(this);  // a pose is a property: its own owner list
}

// Unlike a bare AdoptPose, as used by InitFromTemplate and ReadRefs, this also marks the object as
// loaded, even when the pose is unchanged or null.
void CZObject::SetKS(CZFullKS* pose) {
    AdoptPose(pose);
    SetLoaded();
}

void CZObject::AdoptMacroObjectInfo(CZProperty* info) {
    if (info == m_macroInfo) return;
    if (m_macroInfo) ZDetachOwner(this, m_macroInfo);
    m_macroInfo = info;
    if (!info) return;
    info->AddOwner(this);
    // The services are looked up through m_macroInfo, so the member has to be assigned before this
    // call. An info that does not implement the interface is still held, but gets no link back to
    // its object.
    if (IZMacroObjectInfo* services = GetMacroObjectInfoServices()) services->SetOwnerObject(this);
}

IZMacroObjectInfo* CZObject::GetMacroObjectInfoServices() const {
    return m_macroInfo ? dynamic_cast<IZMacroObjectInfo*>(m_macroInfo) : nullptr;
}

// ---------------------------------------------------------------------------
// Parent list

void CZObject::AddOwner(CZEntity* owner, int32_t* outIndex) {
    // Only objects can be parents; for null or another kind of entity nothing is added and
    // outIndex keeps the caller's value. After a successful append the index is the new count less
    // one, so a third parent reports 2.
    CZObject* parent = owner ? owner->AsObject() : nullptr;
    if (!parent) return;
    if (m_parents.InsertAt(m_parents.GetCount(), parent) && outIndex) *outIndex = m_parents.GetCount() - 1;
}

void CZObject::InsertOwnerAt(CZEntity* owner, int32_t index) {
    if (CZObject* parent = owner ? owner->AsObject() : nullptr) m_parents.InsertAt(index, parent);
}

void CZObject::SetOwnerAt(int32_t index, CZEntity* owner) {
    if (CZObject* parent = owner ? owner->AsObject() : nullptr) m_parents.SetAt(index, parent);
}

void CZObject::RemoveOwnerAt(int32_t index) {
    if (index >= 0 && index < m_parents.GetCount()) m_parents.RemoveAt(index);
}

CZEntity* CZObject::GetOwnerAt(int32_t index) const {
    return m_parents.GetAt(index);
}

// Searches upwards through all parents, not just the first. The seen set lets an ancestor reached
// by two routes be expanded once and makes the search end even if the parent links form a loop. An
// object does not count as its own ancestor unless such a loop leads back to it.
bool CZObject::HasAncestor(const CZObject* object) const {
    if (!object) return false;
    std::vector<const CZObject*> pending{this};
    std::unordered_set<const CZObject*> seen{this};
    while (!pending.empty()) {
        const CZObject* current = pending.back();
        pending.pop_back();
        for (CZObject* parent : current->m_parents) {
            if (parent == object) return true;
            if (parent && seen.insert(parent).second) pending.push_back(parent);
        }
    }
    return false;
}

// Follows the first parent at each level and ignores further ones, unlike HasAncestor. The
// object's own mark is not considered, and a repeated object ends the climb.
bool CZObject::HasMarkedAncestor() const {
    std::unordered_set<const CZObject*> seen{this};
    for (const CZObject* parent = GetParentAt(0); parent && seen.insert(parent).second;
         parent = parent->GetParentAt(0)) {
        if (parent->HasCollisionMark()) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Base behaviour of the object operations

void CZObject::InitFromTemplate(const CZObject& tmpl, CZFullKS* pose) {
    CZEntity::CopyFrom(tmpl);
    CopyObjectFlagsFrom(tmpl);
    // The pose comes from the caller, not from the template; passing null leaves the object
    // without one.
    AdoptPose(pose);
}

// The box is in the object's own frame, and the integer argument has no influence. An object
// without a local box reports an empty one.
void CZObject::GetBoundingBox(int32_t, CZBox3D& out) {
    if (const CZBox3D* box = GetLocalBBox())
        box->CopyTo(out);
    else
        out.SetEmpty();
}

bool CZObject::IsSelected() const {
    const IZMacroObjectInfo* info = GetMacroObjectInfoServices();
    return info && info->IsSelected();
}

void CZObject::SetCollisionMark(bool on) {
    SetStateBits(kStateCollisionMark, on);
}

void CZObject::SetCastsShadows(bool on) {
    SetFlagBits(kFlagCastsShadows, on);
}

void CZObject::SetFade(float value, int32_t level) {
    m_fadeValue = value;
    m_fadeLevel = level;
}

void CZObject::ClearFade() {
    m_fadeValue = 0.0f;
    m_fadeLevel = 0;
}

void CZObject::SetTransparency(float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    if (t == m_transparency) return;
    m_transparency = t;
    // A non-zero level means another fade is in force, so the new transparency is stored but the
    // fade is left alone. At level 0 the fade follows it: 0.4 gives SetFade(0.4, 0), 1.5 is first
    // clamped to 1, and 0 clears the fade.
    if (m_fadeLevel != 0) return;
    if (t > 0.0f)
        SetFade(t, 0);
    else
        ClearFade();
}

// ---------------------------------------------------------------------------
// Macro-object info

void CZObject::SetHasMacroObjectInfo(bool on) {
    if (((m_flags & kFlagMacroObject) != 0) == on) return;
    IZFramework* framework = GetFramework();
    // The object is unregistered before its info changes and registered again at the end, whether
    // the info was added, removed or could not be created.
    if (framework) framework->Interaction().UnregisterMacroObject(this);
    if (on) {
        CZProperty* info =
            framework ? framework->Entities().CreateProperty(kMacroObjectInfoClassID) : nullptr;
        if (info) {
            if (auto* services = dynamic_cast<IZMacroObjectInfo*>(info)) services->ClearSelectableObstacle();
            AdoptMacroObjectInfo(info);
            // An info made for an object that is in no world yet joins no world list here.
            if (GetWorldIndex() != kNoWorld)
                framework->WorldLists().AddPropertyToWorld(info, GetWorldIndex());
            // Set only once an info is held. If creation fails the flag stays off, so WriteRefs
            // does not write a reference to an info that does not exist.
            SetFlagBits(kFlagMacroObject, true);
        }
    } else {
        if (CZProperty* info = m_macroInfo) {
            ZDetachOwner(this, info);
            // The pointer is cleared before the property is deleted, so nothing that runs during
            // the deletion can reach the dying info through this object. Without a framework the
            // info is only detached.
            m_macroInfo = nullptr;
            if (framework) framework->Entities().DeleteProperty(info);
        }
        SetFlagBits(kFlagMacroObject, false);
    }
    if (framework) framework->Interaction().RegisterMacroObject(this);
}

// ---------------------------------------------------------------------------
// Free space and camera distance

bool CZObject::GetFreeSpace(CZVector3& negative, CZVector3& positive) {
    negative = kNoFreeSpace;
    positive = kNoFreeSpace;
    if (!IsVisible()) return false;
    IZFramework* framework = GetFramework();
    IZRoomPlanningServices* planning =
        framework ? framework->Interaction().GetRoomPlanningServices() : nullptr;
    if (!planning) return false;
    if (m_pose) {
        // A curve constraint on the pose is asked first, but only if its multi-object settings are
        // on and it constrains something other than this very pose.
        IZCurveCnsFreeSpace* cns = planning->FindCurveCns(m_pose);
        if (cns && cns->AreMultiObjectSettingsOn() && cns->GetConstrainedObject() != m_pose &&
            cns->GetFreeSpace(this, negative, positive))
            return true;
    }
    // The fallback measures along the axes and applies only to objects marked as obstacles. The
    // framework needs no check here, since planning could not be non-null without it.
    const IZMacroObjectInfo* info = GetMacroObjectInfoServices();
    if (info && info->IsObstacle() &&
        planning->FreeSpaceAlongAxes(this, framework->Interaction().GetSnapDistance(), negative, positive))
        return true;
    // A query that failed may already have written to the outputs, so both are set back before
    // reporting failure.
    negative = kNoFreeSpace;
    positive = kNoFreeSpace;
    return false;
}

// Distance between the two pose positions, or 0 when either pose is missing. The last result is
// reused while the camera is the same object and neither pose's change counter has moved; a
// negative cached value is never accepted.
float CZObject::GetCameraDistance(const CZObject* camera) {
    const CZFullKS* cameraPose = camera ? camera->GetKS() : nullptr;
    if (!cameraPose || !m_pose) return 0.0f;
    Display& d = EnsureDisplay();
    if (camera == d.distanceCamera && d.cachedCameraDistance >= 0.0f &&
        m_pose->GetChangeCounter() == d.distancePoseCounter &&
        cameraPose->GetChangeCounter() == d.distanceCameraCounter)
        return d.cachedCameraDistance;
    d.cachedCameraDistance = ZDistance(cameraPose->GetPosition(), m_pose->GetPosition());
    d.distancePoseCounter = m_pose->GetChangeCounter();
    d.distanceCameraCounter = cameraPose->GetChangeCounter();
    d.distanceCamera = camera;
    return d.cachedCameraDistance;
}

// ---------------------------------------------------------------------------
// Label

const CZObject::Display& CZObject::NoDisplay() {
    // One default-built Display shared by all objects and handed out as const, so reading defaults
    // allocates nothing.
    static const Display none{};
    return none;
}

CZObject::Display& CZObject::EnsureDisplay() {
    if (!m_display) m_display = std::make_unique<Display>();
    return *m_display;
}

void CZObject::SetLabel(const char* text) {
    Display& d = EnsureDisplay();
    d.label.AssignCStr(text ? text : "");
    // The old bitmap goes before the new text is rendered. If the text is empty or rendering
    // fails, none is left and DrawLabel draws nothing, rather than showing the previous label.
    d.labelBitmap.reset();
    if (d.label.GetLength() == 0) return;
    auto bitmap = std::make_unique<ZTextBitmap>();
    if (ZRenderTextBitmap(kLabelFontFace, zfont::kNormal, ZPointsToPixels(kLabelFontPoints),
                          d.label.GetText(), *bitmap) == zr::kOk)
        d.labelBitmap = std::move(bitmap);
}

void CZObject::DrawLabel(CZDrawContext* drawContext, IZGraphPort& port) {
    if (!m_display || !m_display->labelBitmap) return;
    const CZString& label = m_display->label;
    const int32_t portWidth = port.GetWidth(), portHeight = port.GetHeight();
    const float hw = static_cast<float>(portWidth) / 2.0f, hh = static_cast<float>(portHeight) / 2.0f;
    // Both half sizes are divisors below, so a port without width or height is left alone.
    if (!(hw > 0.0f) || !(hh > 0.0f)) return;

    float x = 0.0f, y = 0.0f;
    if (Is3DCursor()) {
        IZFramework* framework = GetFramework();
        int16_t px = 0, py = 0;
        if (!framework || !framework->Interaction().GetPointerState(px, py)) return;
        // Pixels become port coordinates from -1 to 1, with the label 5 pixels right of and 5
        // above the pointer. On a port 800 wide, px = 395 gives 2 * 400 / 800 - 1 = 0, the middle.
        x = 2.0f * (static_cast<float>(px) + 5.0f) / static_cast<float>(portWidth) - 1.0f;
        // Pixel rows count downwards while y grows upwards, hence the negation: py = 5 gives -(0 -
        // 1) = 1, the top edge.
        y = -(2.0f * (static_cast<float>(py) - 5.0f) / static_cast<float>(portHeight) - 1.0f);
    } else {
        if (!drawContext || !drawContext->camera || !m_pose) return;
        CZVector3 image;
        drawContext->camera->WorldToImagePlane(m_pose->GetPosition(), image);
        x = image.x;
        y = image.y;
    }

    const ZTextBitmap& bitmap = *m_display->labelBitmap;
    const float w = static_cast<float>(bitmap.width), h = static_cast<float>(bitmap.height);
    const float d = static_cast<float>(bitmap.yOrigin);
    const float n = static_cast<float>(label.GetLength());
    if (bitmap.width == 0 || bitmap.height == 0) return;
    // Half the average character width, used as side margin. For 10 characters in a bitmap 80
    // pixels wide and hw = 400, m = 40 / 4000 = 0.01, and the text itself spans 80 / 400 = 0.2.
    // The length is not zero here, because SetLabel makes a bitmap only for non-empty text.
    const float m = (w / 2.0f) / (n * hw);
    // The height is split at the bitmap's origin row: with h = 16, d = 4 and hh = 300 the
    // background reaches 6 pixels (0.02) below y and 12 pixels (0.04) above it.
    port.DrawScreenRect(x - m, y - (d + 2.0f) / hh, x + m + w / hw, y + (h - d) / hh, 1, true, true,
                        m_display->labelTextColor, m_display->labelBackgroundColor);
    port.SetColorV(m_display->labelTextColor);
    port.DrawTextBitmapOnLayer(bitmap, x, y, 2);
}

// ---------------------------------------------------------------------------
// Copying and reset

void CZObject::CopyObjectFlagsFrom(const CZObject& other) {
    m_kindCode = other.m_kindCode;
    // Only these bits are taken over. The macro-object bit is left out because it must agree with
    // this object's own info, and the shadow flag goes through its virtual setter so that a
    // subclass such as CZLight can react.
    constexpr uint8_t kCopied = kFlagVisible | kFlagPickable | kFlagSmoothing | kFlagRayTracedLight;
    m_flags = static_cast<uint8_t>((m_flags & ~kCopied) | (other.m_flags & kCopied));
    SetCastsShadows(other.CastsShadows());
    // The info is not shared: this object gets one of its own, which is then updated from the
    // source's. A source without info leaves an existing one here in place.
    if (other.m_macroInfo) {
        SetHasMacroObjectInfo(true);
        // Creation can fail, for example without a framework, so the pointer is tested again.
        if (m_macroInfo) m_macroInfo->UpdateFrom(*other.m_macroInfo);
    }
}

void CZObject::CopyObjectFrom(const CZObject& other) {
    CZEntity::CopyFrom(other);
    CopyObjectFlagsFrom(other);
}

// Removes the info as well, so a caller that also copies must reset first, as
// CZNullObject::UpdateFrom does; the other way round, the info just copied would be lost.
void CZObject::ResetCustomParams() {
    SetHasMacroObjectInfo(false);
    CZIOEntity::ResetCustomParams();
}

// Lets go of the given pose or info without deleting it, in contrast to
// SetHasMacroObjectInfo(false), which deletes the info. Other entities are ignored.
void CZObject::ReleaseSharedEntity(CZEntity* shared) {
    if (!shared) return;
    if (shared == m_pose) {
        ZDetachOwner(this, m_pose);
        m_pose = nullptr;
    }
    if (shared == m_macroInfo) {
        IZFramework* framework = GetFramework();
        if (framework) framework->Interaction().UnregisterMacroObject(this);
        ZDetachOwner(this, m_macroInfo);
        m_macroInfo = nullptr;
        SetFlagBits(kFlagMacroObject, false);
    }
}

void CZObject::Reset() {
    // Out of every parent, last first; a parent that does not take this
    // object out of its list (it does not hold it) loses its entry here.
    while (m_parents.GetCount() > 0) {
        const int32_t last = m_parents.GetCount() - 1;
        CZObject* parent = m_parents.GetAt(last);
        const int32_t index = parent ? parent->GetChildIndex(this) : -1;
        if (index >= 0) parent->RemoveChildAt(index);
        // With three parents, last is 2. If the list still has three entries after the attempt
        // above, entry 2 is removed here; otherwise the loop would meet the same parent again and
        // not end.
        if (m_parents.GetCount() == last + 1) RemoveOwnerAt(last);
    }
    if (m_pose) {
        // The pose is only detached, whereas the info below is deleted when there is a framework.
        ZDetachOwner(this, m_pose);
        m_pose = nullptr;
    }
    SetHasMacroObjectInfo(false);
    if (m_display) {
        if (m_display->label.HasBuffer()) m_display->label.AssignCStr("");  // nothing to clear when empty
        m_display->labelBitmap.reset();
    }
    CZIOEntity::Reset();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZObject::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable;
    // The table is static, so the returned span stays valid after the call. Bit rows name a bit in
    // a member directly; shadows, transparency and the macro-object switch name setters instead,
    // because their changes involve more than one bit.
    static constexpr CZParamRow kRows[] = {
        ZParamBit<&CZObject::m_flags, kFlagVisible>(kVisible, kWritableAnimatable),
        ZParamBit<&CZObject::m_flags, kFlagSmoothing>(kSmoothing, kWritableAnimatable),
        ZParamBit<&CZObject::m_stateBits, kStateDrawn>(kDrawn, kReadOnly),
        ZParamBit<&CZObject::m_flags, kFlagPickable>(kPickable, kWritableAnimatable),
        ZParamAccess<&CZObject::GetSizeParam>(kSize, kReadOnly, 8),
        ZParamBit<&CZObject::m_flags, kFlagRayTracedLight>(kRayTracedLight, kWritableAnimatable),
        ZParamAccess<&CZObject::CastsShadows, &CZObject::SetCastsShadows>(kCastsShadows, kWritableAnimatable),
        ZParamAccess<&CZObject::GetCentreOffsetParam>(kCentreOffset, kReadOnly, 1),
        ZParamAccess<&CZObject::GetCentreParam>(kCentre, kReadOnly, 1),
        ZParamAccess<&CZObject::GetFreeSpacePositiveParam>(kFreeSpacePositive, kReadOnly),
        ZParamAccess<&CZObject::GetFreeSpaceNegativeParam>(kFreeSpaceNegative, kReadOnly),
        ZParamAccess<&CZObject::HasMacroObjectInfoFlag, &CZObject::SetMacroObjectParam>(kMacroObject,
                                                                                        kWritable),
        ZParamAccess<&CZObject::GetTransparency, &CZObject::SetTransparency>(kTransparency,
                                                                             kWritableAnimatable),
        ZParamAccess<&CZObject::GetEffectiveTransparency>(kEffectiveTransparency, kReadOnly),
    };
    return kRows;
}

// Switching the info off needs the host's input handler (the room planning
// that owns the info); switching it on needs nothing.
void CZObject::SetMacroObjectParam(bool on) {
    IZFramework* framework = GetFramework();
    // A refused switch-off is silent. Internal callers such as Reset use SetHasMacroObjectInfo
    // directly and are not held to this condition.
    if (on || (framework && framework->Interaction().HasHostInputHandler())) SetHasMacroObjectInfo(on);
}

void CZObject::GetSizeParam(CZVector3& out) {
    const CZBox3D* box = GetLocalBBox();
    if (!box || !m_pose) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    out = box->max - box->min;
    out.ScaleBy(m_pose->GetScale());
    // A mirroring scale is negative, but a size is not: a box from -1 to 1 scaled by -3 gives -6,
    // reported as 6. Rotation plays no part, so the extents are along the object's own axes.
    out.Abs();
}

void CZObject::GetCentreParam(CZVector3& out) {
    const CZBox3D* box = GetLocalBBox();
    if (!box || !m_pose) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    m_pose->TransformPoint(box->GetCenter(), out);
}

void CZObject::GetCentreOffsetParam(CZVector3& out) {
    GetCentreParam(out);
    // Without a box or pose the centre is already zero and has to stay so; subtracting anyway
    // would report the negated position for an object that has a pose but no box.
    if (GetLocalBBox() && m_pose) out.Subtract(m_pose->GetPosition());
}

void CZObject::GetFreeSpacePositiveParam(CZVector3& out) {
    CZVector3 negative;
    GetFreeSpace(negative, out);
}

void CZObject::GetFreeSpaceNegativeParam(CZVector3& out) {
    CZVector3 positive;
    GetFreeSpace(out, positive);
}

// ---------------------------------------------------------------------------
// Record

int32_t CZObject::WriteData(CZOStream& stream) {
    // The order of fields is the format: base data, kind code, flag byte, transparency, as the
    // newest path of ReadData expects. Pose and info are written separately by WriteRefs.
    int32_t r = CZIOEntity::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(4, m_kindCode);
    if (r < 0) return r;
    r = stream.WriteByte(m_flags);
    if (r < 0) return r;
    return stream.WriteFloat(m_transparency);
}

int32_t CZObject::ReadData(CZIStream& stream) {
    int32_t r = CZIOEntity::ReadData(stream);
    if (r < 0) return r;
    r = stream.ReadCompactLong(4, m_kindCode);
    if (r < 0) return r;
    // The flags have three layouts: three bools up to 3.0.14, five up to 3.0.35, one byte after
    // that. Flags that an older layout does not carry keep their present values.
    if (stream.IsVersionAtMost(3, 0, 14)) {
        bool visible = false, smoothing = false, notPickable = false;
        r = stream.ReadBools3(visible, smoothing, notPickable);
        if (r < 0) return r;
        SetFlagBits(kFlagVisible, visible);
        SetFlagBits(kFlagSmoothing, smoothing);
        // The older layouts store the opposite sense, so the value is inverted here and in the
        // next branch.
        SetFlagBits(kFlagPickable, !notPickable);
    } else if (stream.IsVersionAtMost(3, 0, 35)) {
        bool visible = false, smoothing = false, notPickable = false, rayTracedLight = false,
             castsShadows = false;
        r = stream.ReadBools5(visible, smoothing, notPickable, rayTracedLight, castsShadows);
        if (r < 0) return r;
        SetFlagBits(kFlagVisible, visible);
        SetFlagBits(kFlagSmoothing, smoothing);
        SetFlagBits(kFlagPickable, !notPickable);
        SetFlagBits(kFlagRayTracedLight, rayTracedLight);
        SetCastsShadows(castsShadows);
    } else {
        // Replaces all flags at once, including the macro-object bit, which can therefore be on
        // before any info is held; ReadRefs then supplies it.
        r = stream.ReadByte(m_flags);
        if (r < 0) return r;
    }
    // Tested apart from the flag layout: a 3.0.40 stream has the flag byte but no transparency,
    // and the present value is kept.
    if (stream.IsVersionAtLeast(3, 0, 43)) {
        r = stream.ReadFloat(m_transparency);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZObject::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = framework->Entities().WriteReference(stream, m_pose);
    if (r < 0) return r;
    // The pose reference is written even when there is no pose, but the info only with its flag.
    // The reader makes the same test, so both sides agree on the number of references.
    if (m_flags & kFlagMacroObject) r = framework->Entities().WriteReference(stream, m_macroInfo);
    return r < 0 ? r : zr::kOk;
}

// Has to run after ReadData, since the flags read there decide whether a second reference is
// expected.
int32_t CZObject::ReadRefs(CZIStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    CZEntity* entity = nullptr;
    int32_t r = framework->Entities().ReadReference(stream, kPoseClassID, entity);
    if (r < 0) return r;
    AdoptPose(entity ? entity->AsPose() : nullptr);
    if (m_flags & kFlagMacroObject) {
        // Cleared so that the pose from the first read cannot be mistaken for the info.
        entity = nullptr;
        r = framework->Entities().ReadReference(stream, kMacroObjectInfoClassID, entity);
        if (r < 0) return r;
        // An entity that is not a property casts to null, which drops any info held so far.
        AdoptMacroObjectInfo(dynamic_cast<CZProperty*>(entity));
    }
    return zr::kOk;
}
