/*
 * Makes one pose follow another: position, orientation and scale are derived from the reference
 * pose plus a stored offset, and Evaluate hands the enabled ones to the output mixer with the mix
 * weight. The GetTarget methods turn offsets into wanted values; PositionOffsetFor and the Capture
 * methods go the other way, so both directions have to agree on the ignore bits in m_flags. Those
 * same flags choose the parameter ids reported by GetInput and GetOutput, which is why switches
 * that alter them ask the framework to rebind. The constrained pose is not stored but taken from
 * the mixer's target. The second class reuses all this, but captures on every set-up and keeps its
 * constraint parameters read-only.
 */
#include "animation/constraints/PoseCns.h"

#include "animation/constraints/GeometricCns.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <cmath>

namespace {

using namespace zposecns;

CZVector3 ZTimes(const CZVector3& a, const CZVector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// Reads a reference of the expected class (null allowed).
[[nodiscard]] int32_t ZReadRef(CZEntity& self, CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    // Cleared first, so that a missing framework leaves the caller with null and not an old
    // pointer.
    out = nullptr;
    IZFramework* fw = self.GetFramework();
    if (!fw) return zr::kFail;
    const int32_t r = fw->Entities().ReadReference(stream, expectedClassId, out);
    if (r < 0) return r;
    // The callers cast the result with static_cast, so an entity of another class has to be turned
    // into a failure here.
    if (out && !out->IsKindOf(expectedClassId)) return zr::kReadFail;
    return r;
}

[[nodiscard]] int32_t ZWriteRef(CZEntity& self, CZOStream& stream, const CZEntity* entity) {
    IZFramework* fw = self.GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, entity);
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZBasePoseCns::OwnParamRows() {
    // Static storage is needed because the returned span only points at the rows.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZBasePoseCns::GetPositionParam, &CZBasePoseCns::SetPositionParam>(
            kPositionOffset, zpf::kWritable | zpf::kConditional, 1),
        ZParamAccess<&CZBasePoseCns::GetOrientationParam, &CZBasePoseCns::SetOrientationParam>(
            kOrientationOffset, zpf::kWritable | zpf::kConditional, 9),
        ZParamAccess<&CZBasePoseCns::GetScaleFactors, &CZBasePoseCns::SetScaleFactors>(
            kScaleFactors, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZBasePoseCns::IsPositionEnabled, &CZBasePoseCns::SetPositionEnabled>(
            kPositionEnabled, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZBasePoseCns::IsOrientationEnabled, &CZBasePoseCns::SetOrientationEnabled>(
            kOrientationEnabled, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZBasePoseCns::IsScaleEnabled, &CZBasePoseCns::SetScaleEnabled>(
            kScaleEnabled, zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZBasePoseCns::FollowsReferenceOrientation,
                     &CZBasePoseCns::SetFollowReferenceOrientation>(kFollowOrientation,
                                                                    zpf::kWritable | zpf::kConditional),
        ZParamAccess<&CZBasePoseCns::FollowsReferenceScale, &CZBasePoseCns::SetFollowReferenceScale>(
            kFollowScale, zpf::kWritable | zpf::kConditional),
    };
    return kRows;
}

// In parent space the parameter reads as the computed target position; in other spaces it is the
// raw offset. SetPositionParam mirrors this, so a value read in one space can be written back in
// the same space.
void CZBasePoseCns::GetPositionParam(int32_t space, CZVector3& out) const {
    out = space == kParentSpace ? GetTargetPosition() : m_positionOffset;
}

void CZBasePoseCns::SetPositionParam(int32_t space, const CZVector3& v) {
    m_positionOffset = space == kParentSpace ? PositionOffsetFor(v) : v;
}

void CZBasePoseCns::GetOrientationParam(int32_t space, CZOrientation& out) const {
    if (space == kParentSpace)
        out.Assign(GetTargetOrientation());
    else
        out.Assign(m_orientationOffset);
}

void CZBasePoseCns::SetOrientationParam(int32_t space, const CZOrientation& v) {
    // A parent-space value v is stored as inverse(reference) * v, since GetTargetOrientation later
    // forms reference * offset and so arrives at v again. The order of the factors matters because
    // rotations do not commute. Without a reference the value is stored as it is, which matches
    // what the getter then returns.
    const CZFullKS* reference = m_reference.Get();
    if (space == kParentSpace && reference) {
        CZOrientation offset;
        offset.SetInverse(reference->GetOrientationRef());
        offset.Multiply(v);
        m_orientationOffset.Assign(offset);
    } else {
        m_orientationOffset.Assign(v);
    }
}

void CZBasePoseCns::SetScaleFactors(const CZVector3& factors) {
    m_scaleFactors = factors;
    // Keeps the factors from shrinking below kMinFactor in magnitude, so an edit cannot collapse
    // the target scale to zero by way of a zero factor.
    m_scaleFactors.ClampMinMagnitude(kMinFactor);
}

// ---------------------------------------------------------------------------
// Targets and captures

CZVector3 CZBasePoseCns::GetTargetPosition() const {
    // Without a reference the offset itself is the position. Otherwise the two ignore bits select
    // how much of the reference's transform acts on the offset; each case here has its exact
    // inverse in PositionOffsetFor, and the two switches must be changed together.
    const CZFullKS* r = m_reference.Get();
    if (!r) return m_positionOffset;
    const CZVector3 p = r->GetPosition();
    switch (m_flags & (kIgnoreOrientation | kIgnoreScale)) {
        case 0: {
            CZVector3 out;
            r->TransformPoint(m_positionOffset, out);
            return out;
        }
        case kIgnoreOrientation:
            // Scale acts per axis and the offset stays unrotated: reference at (10, 0, 0), scale
            // (2, 2, 2) and offset (1, 2, 3) give (12, 4, 6).
            return p + ZTimes(m_positionOffset, r->GetScale());
        case kIgnoreScale: {
            CZVector3 turned;
            r->GetOrientationRef().GetRotatedByMatrix(m_positionOffset, turned);
            return p + turned;
        }
        default:
            // Both bits are set, so the offset is a plain world-axis displacement from the
            // reference position.
            return p + m_positionOffset;
    }
}

CZVector3 CZBasePoseCns::PositionOffsetFor(const CZVector3& position) const {
    const CZFullKS* r = m_reference.Get();
    if (!r) return position;
    // Used by the three cases that ignore something. The full transform starts from the position
    // itself, because InverseTransformPoint already accounts for the reference's translation.
    const CZVector3 d = position - r->GetPosition();
    switch (m_flags & (kIgnoreOrientation | kIgnoreScale)) {
        case 0: {
            CZVector3 out;
            r->InverseTransformPoint(position, out);
            return out;
        }
        case kIgnoreOrientation: {
            CZVector3 out;
            // Undoes the per-axis scaling: position (12, 4, 6) with the reference at (10, 0, 0)
            // and scale (2, 2, 2) gives d = (2, 4, 6) and the offset (1, 2, 3).
            out.SetComponentQuotient(d, r->GetScale());
            return out;
        }
        case kIgnoreScale: {
            CZVector3 out;
            r->GetOrientationRef().GetInverseRotated(d, out);
            return out;
        }
        default:
            return d;
    }
}

// The offset is applied in the reference's own frame, on the right of the product. The ignore bits
// play no part here: they only affect how the position offset is carried.
CZOrientation CZBasePoseCns::GetTargetOrientation() const {
    CZOrientation out;
    if (const CZFullKS* r = m_reference.Get())
        out.SetProduct(r->GetOrientationRef(), m_orientationOffset);
    else
        out.Assign(m_orientationOffset);
    return out;
}

CZVector3 CZBasePoseCns::GetTargetScale() const {
    const CZFullKS* r = m_reference.Get();
    // The factors multiply per axis: a reference scale of (2, 2, 2) with factors (1.5, 1, 1) gives
    // (3, 2, 2). CaptureScale divides the same way, so (3, 2, 2) over (2, 2, 2) yields (1.5, 1, 1)
    // again.
    return r ? ZTimes(r->GetScale(), m_scaleFactors) : m_scaleFactors;
}

// Chooses the offset that makes the target equal the pose's present position, so the object stays
// where it is. With either pose missing the old offset is kept.
void CZBasePoseCns::CapturePosition() {
    const CZFullKS* pose = GetConstrainedObject();
    if (pose && m_reference.Get()) m_positionOffset = PositionOffsetFor(pose->GetPosition());
}

void CZBasePoseCns::CaptureOrientation() {
    const CZFullKS* pose = GetConstrainedObject();
    const CZFullKS* r = m_reference.Get();
    if (!pose || !r) return;
    // Euler angles brought up to date so the offset reads back as the pose's.
    const CZOrientation& own = pose->GetOrientationRef();
    own.SyncEuler();
    CZOrientation offset;
    // Same derivation as in SetOrientationParam, with the constrained pose's present orientation
    // as the wanted value.
    offset.SetInverse(r->GetOrientationRef());
    offset.Multiply(own);
    m_orientationOffset.Assign(offset);
}

void CZBasePoseCns::CaptureScale() {
    const CZFullKS* pose = GetConstrainedObject();
    const CZFullKS* r = m_reference.Get();
    if (pose && r) m_scaleFactors.SetComponentQuotient(pose->GetScale(), r->GetScale());
}

// ---------------------------------------------------------------------------
// Set-up and switches

void CZBasePoseCns::Setup(CZEntity* reference, CZProcessor* poseMixer, int32_t capture) {
    // Unlink has to run while the old links are still stored, since it finds the entities to
    // detach from through them.
    SetLoaded();
    Unlink();
    // A processor of another class counts as no mixer; the constraint then has no constrained
    // object and Evaluate does nothing.
    m_mixer.Set(poseMixer && poseMixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(poseMixer)
                                                                   : nullptr);
    m_reference.Set(CZGeometricCns::PoseOf(reference));
    Link();
    // Replaces the whole flag byte: all three channels are on and both ignore bits are off,
    // whatever was set before. Callers that want other flags must set them after Setup.
    m_flags = kChannels;
    // Has to follow the flags and the mixer, because the capture skips disabled channels and gives
    // up without a mixer.
    if (capture) OnWatchedParamEdited(2, zparam::kAny);
}

// Ignores the caller's capture argument and always asks for a capture, so the object keeps its
// place relative to the reference when it is attached.
void CZGroupCns::Setup(CZEntity* reference, CZProcessor* poseMixer, int32_t /*capture*/) {
    CZBasePoseCns::Setup(reference, poseMixer, 1);
}

void CZBasePoseCns::Link() {
    AttachToInputEntity(m_reference.Get());
    AttachToOutputEntity(m_mixer.Get());
}

void CZBasePoseCns::Unlink() {
    if (CZFullKS* reference = m_reference.Get()) DetachFromInputEntity(reference);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

// Needed after a change that alters the ids GetInput or GetOutput report; otherwise the framework
// would go on using the ports of the earlier flags. Without a framework this does nothing.
void CZBasePoseCns::Rebind() {
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

void CZBasePoseCns::SetPositionEnabled(bool on) {
    // An unchanged value returns early, so setting the switch to on again does not overwrite the
    // stored offset.
    if (on == IsPositionEnabled()) return;
    if (on) {
        // Capturing when the channel is turned on makes its target match the current pose, so
        // enabling it does not make the object jump. Turning it off leaves the offset stored, but
        // turning it on again captures a new one if both poses exist.
        CapturePosition();
        m_flags |= kPosition;
    } else {
        m_flags &= static_cast<uint8_t>(~kPosition);
    }
    Rebind();
}

void CZBasePoseCns::SetOrientationEnabled(bool on) {
    if (on == IsOrientationEnabled()) return;
    if (on) {
        CaptureOrientation();
        m_flags |= kOrientation;
    } else {
        m_flags &= static_cast<uint8_t>(~kOrientation);
    }
    Rebind();
}

void CZBasePoseCns::SetScaleEnabled(bool on) {
    if (on == IsScaleEnabled()) return;
    if (on) {
        CaptureScale();
        m_flags |= kScale;
    } else {
        m_flags &= static_cast<uint8_t>(~kScale);
    }
    Rebind();
}

// The flag is stored inverted: following means the ignore bit is clear.
void CZBasePoseCns::SetFollowReferenceOrientation(bool follow) {
    if (follow == FollowsReferenceOrientation()) return;
    if (follow)
        m_flags &= static_cast<uint8_t>(~kIgnoreOrientation);
    else
        m_flags |= kIgnoreOrientation;
    // The bit must already be changed here, because PositionOffsetFor picks its formula from it;
    // capturing earlier would give an offset for the old mode. Only the position target and the
    // input ids of position channels depend on this bit, so with position off there is nothing to
    // capture or rebind.
    if (IsPositionEnabled()) {
        CapturePosition();
        Rebind();
    }
}

void CZBasePoseCns::SetFollowReferenceScale(bool follow) {
    if (follow == FollowsReferenceScale()) return;
    if (follow)
        m_flags &= static_cast<uint8_t>(~kIgnoreScale);
    else
        m_flags |= kIgnoreScale;
    // As with orientation, the capture has to see the new bit, so that the same position is
    // expressed in the new mode's terms.
    if (IsPositionEnabled()) {
        CapturePosition();
        Rebind();
    }
}

void CZBasePoseCns::RecaptureOffsets(CZParamID poseParam) {
    // Maps a pose parameter to the offsets it affects. Position and scale are ranges that take in
    // their component ids, and the combined ids select two offsets. An id outside these cases
    // captures nothing. Unlike OnWatchedParamEdited, this does not look at which channels are
    // enabled.
    bool position = false, orientation = false, scale = false;
    if (poseParam >= CZFullKS::kPosition && poseParam <= CZFullKS::kPositionZ)
        position = true;
    else if (poseParam == CZFullKS::kOrientation)
        orientation = true;
    else if (poseParam >= CZFullKS::kScale && poseParam <= CZFullKS::kScaleZ)
        scale = true;
    else if (poseParam == CZFullKS::kRelPose)
        position = orientation = true;
    else if (poseParam == CZFullKS::kRelPositionScale)
        position = scale = true;
    else if (poseParam == CZFullKS::kRelOrientationScale)
        orientation = scale = true;
    else if (poseParam == zparam::kAny)
        position = orientation = scale = true;
    if (position) CapturePosition();
    if (orientation) CaptureOrientation();
    if (scale) CaptureScale();
}

void CZBasePoseCns::RecaptureAllOffsets() {
    RecaptureOffsets(zparam::kAny);
}

// Here the id is compared with the mixer's channels, and only enabled ones are captured, so the
// offset of a disabled channel survives an edit. Returns true when at least one channel was
// related to the edit, and false without a mixer or an enabled channel.
bool CZBasePoseCns::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID id) {
    const CZPoseMixer* mixer = m_mixer.Get();
    if (!(m_flags & kChannels) || !mixer) return false;
    bool captured = false;
    if (IsPositionEnabled() && mixer->ParamsRelated(id, zmixer::kPosition)) {
        CapturePosition();
        captured = true;
    }
    if (IsOrientationEnabled() && mixer->ParamsRelated(id, zmixer::kOrientation)) {
        CaptureOrientation();
        captured = true;
    }
    if (IsScaleEnabled() && mixer->ParamsRelated(id, zmixer::kScale)) {
        CaptureScale();
        captured = true;
    }
    return captured;
}

bool CZBasePoseCns::SetOutputMixer(CZProcessor* mixer, bool /*flag*/) {
    // Checked before anything is detached, so a rejected mixer leaves the present link and
    // registration as they were.
    if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) return false;
    auto* next = static_cast<CZPoseMixer*>(mixer);
    // Only the output registration moves; the reference stays attached. As the constrained object
    // is the mixer's target, it changes along with the mixer, while the offsets are kept.
    if (CZPoseMixer* old = m_mixer.Get()) DetachFromOutputEntity(old);
    m_mixer.Set(next);
    AttachToOutputEntity(next);
    return true;
}

// ---------------------------------------------------------------------------
// Constraint and processor

CZFullKS* CZBasePoseCns::GetConstrainedObject() const {
    const CZPoseMixer* mixer = m_mixer.Get();
    return mixer ? mixer->GetTarget() : nullptr;
}

// Position is either wholly free or wholly fixed: when the channel is on, the value carries the
// target position, otherwise it is emptied.
int32_t CZBasePoseCns::GetPositionFreedom(CZTypedValue& value) const {
    if (!IsPositionEnabled()) {
        value.ClearAndSetKindWord(CZValueKind::None);
        return kFreedomFree;
    }
    value.SetVct3(GetTargetPosition());
    return kFreedomFixed;
}

// Input 0 is the constraint itself, so changes to its own parameters count as input; input 1 is
// the reference. For other indices the out-parameters are left untouched. The id for the reference
// is narrowed to what the GetTarget methods read under the current flags, so a new dependency
// there has to be added here too.
void CZBasePoseCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        entity = const_cast<CZBasePoseCns*>(this);
        id = zparam::kAny;
        return;
    }
    if (i != 1) return;
    entity = m_reference.Get();
    const bool ignoreOri = (m_flags & kIgnoreOrientation) != 0;
    const bool ignoreScale = (m_flags & kIgnoreScale) != 0;
    switch (m_flags & kChannels) {
        case kPosition:
            // For position alone both ignore bits matter. For example, ignoring orientation but
            // following scale reads the reference's position and scale, hence kRelPositionScale;
            // following both needs the whole pose, hence kAny.
            id = ignoreOri ? (ignoreScale ? CZFullKS::kPosition : CZFullKS::kRelPositionScale)
                           : (ignoreScale ? CZFullKS::kRelPose : zparam::kAny);
            break;
        case kOrientation:
            id = CZFullKS::kOrientation;
            break;
        case kPosition | kOrientation:
            // Orientation is read anyway for its own channel, so only the scale bit can narrow the
            // id.
            id = ignoreScale ? CZFullKS::kRelPose : zparam::kAny;
            break;
        case kScale:
            id = CZFullKS::kScale;
            break;
        case kPosition | kScale:
            // Scale is read anyway for its own channel, so here only the orientation bit can
            // narrow the id.
            id = ignoreOri ? CZFullKS::kRelPositionScale : zparam::kAny;
            break;
        case kOrientation | kScale:
            // Without the position channel the ignore bits have no influence, so they are not
            // consulted.
            id = CZFullKS::kRelOrientationScale;
            break;
        default:
            // Reached with all three channels on, and also with none.
            id = zparam::kAny;
            break;
    }
}

// Names the mixer channels that Evaluate adds to under the current flags, so the two have to stay
// in step. With no channel on, the id is kNone.
void CZBasePoseCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    switch (m_flags & kChannels) {
        case kPosition:
            id = zmixer::kPosition;
            break;
        case kOrientation:
            id = zmixer::kOrientation;
            break;
        case kPosition | kOrientation:
            id = zmixer::kPosOri;
            break;
        case kScale:
            id = zmixer::kScale;
            break;
        case kPosition | kScale:
            id = zmixer::kPosScale;
            break;
        case kOrientation | kScale:
            id = zmixer::kOriScale;
            break;
        case kChannels:
            id = zmixer::kAll;
            break;
        default:
            id = zparam::kNone;
            break;
    }
}

int32_t CZBasePoseCns::Evaluate() {
    CZPoseMixer* mixer = m_mixer.Get();
    // Without a reference there is nothing to follow.
    if (!(m_flags & kChannels) || !mixer || !m_reference.Get()) return zr::kNotHandled;
    // The same weight goes to each enabled channel. The targets are computed afresh from the
    // reference on each call, so nothing is carried over from one evaluation to the next.
    const float w = GetMixWeight();
    if (IsPositionEnabled()) mixer->AddPosition(GetTargetPosition(), w);
    if (IsOrientationEnabled()) mixer->AddOrientation(GetTargetOrientation(), w);
    if (IsScaleEnabled()) mixer->AddScale(GetTargetScale(), w);
    return zr::kOk;
}

CZObject* CZBasePoseCns::OwnerOf(CZEntity* pose) {
    return CZGeometricCns::OwnerOf(pose);
}

// ---------------------------------------------------------------------------
// Record

void CZBasePoseCns::Reset() {
    // Must come before the links are cleared, or the registrations on the reference and the mixer
    // could no longer be found and removed.
    Unlink();
    m_reference.Clear();
    m_mixer.Clear();
    CZConstraint::Reset();
}

// ReadData reads the same fields in the same order: position offset, orientation offset, scale
// factors, then the flag byte. Both stop at the first failure.
int32_t CZBasePoseCns::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    r = m_positionOffset.WriteToStream(stream);
    if (r < 0) return r;
    r = m_orientationOffset.WriteToStream(stream);
    if (r < 0) return r;
    r = m_scaleFactors.WriteToStream(stream);
    if (r < 0) return r;
    return stream.WriteByte(m_flags);
}

int32_t CZBasePoseCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    r = m_positionOffset.ReadFromStream(stream);
    if (r < 0) return r;
    r = m_orientationOffset.ReadFromStream(stream);
    if (r < 0) return r;
    r = m_scaleFactors.ReadFromStream(stream);
    if (r < 0) return r;
    // Read into a local, so a failing read leaves m_flags unchanged. The offsets read before it
    // are already overwritten by then.
    uint8_t flags = 0;
    r = stream.ReadByte(flags);
    if (r < 0) return r;
    m_flags = flags;
    return zr::kOk;
}

int32_t CZBasePoseCns::WriteRefs(CZOStream& stream) {
    int32_t r = CZConstraint::WriteRefs(stream);
    if (r < 0) return r;
    r = ZWriteRef(*this, stream, m_reference.Get());
    if (r < 0) return r;
    return ZWriteRef(*this, stream, m_mixer.Get());
}

// The reference comes first and the mixer second, as WriteRefs wrote them. A null reference is
// accepted for either one.
int32_t CZBasePoseCns::ReadRefs(CZIStream& stream) {
    int32_t r = CZConstraint::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity* reference = nullptr;
    r = ZReadRef(*this, stream, zcid::kFullKS, reference);
    if (r < 0) return r;
    CZEntity* mixer = nullptr;
    r = ZReadRef(*this, stream, zcid::kPoseMixer, mixer);
    if (r < 0) return r;
    // Reached only when both reads succeeded, so a failure leaves the former links and
    // registrations in place. The old entities are detached before their links are replaced.
    Unlink();
    m_reference.Set(static_cast<CZFullKS*>(reference));
    m_mixer.Set(static_cast<CZPoseMixer*>(mixer));
    Link();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// CZPoseCns

bool CZPoseCns::IsParamWritable(CZParamID id) const {
    switch (id) {
        case kPositionOffset:
        case kOrientationOffset:
        case kScaleFactors: {
            // Whether an offset may be edited depends on the constrained object: one that cannot
            // be moved, rotated or scaled locks the matching offset. Without an owner object there
            // is nothing to forbid it.
            const CZObject* object = OwnerOf(GetConstrainedObject());
            if (!object) return true;
            return id == kPositionOffset
                       ? object->CanMove()
                       : (id == kOrientationOffset ? object->CanRotate() : object->CanScale());
        }
        case kPositionEnabled:
        case kOrientationEnabled:
        case kScaleEnabled:
        case kFollowOrientation:
        case kFollowScale:
            return true;
        default:
            return CZBasePoseCns::IsParamWritable(id);
    }
}

// The orientation offset carries the position as its companion value, in the same space, so a tool
// that works on the orientation can also read and place its origin. Other ids leave out unchanged.
void CZPoseCns::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    if (id == kOrientationOffset) GetPositionParam(space, out);
}

void CZPoseCns::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    if (id == kOrientationOffset) SetPositionParam(space, v);
}

CZConstraint* CZPoseCns::CloneForObject(CZEntity* object) {
    IZFramework* fw = GetFramework();
    CZFullKS* pose = CZGeometricCns::PoseOf(object);
    if (!fw || !pose) return nullptr;
    // The mixer is looked up for the new object's pose; since the constrained object comes from
    // the mixer, this is what ties the clone to that object.
    CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, kPriority, true);
    auto* clone = dynamic_cast<CZPoseCns*>(fw->Entities().CreateProcessor(kClassID));
    if (!clone) return nullptr;
    // Captures against the new object's own pose instead of copying this constraint's offsets, so
    // the new object stays in place.
    clone->Setup(GetReferencePose(), mixer, 1);
    // Setup has turned all channels on, so these calls return at once for channels that are on
    // here and only switch off the others.
    clone->SetPositionEnabled(IsPositionEnabled());
    clone->SetOrientationEnabled(IsOrientationEnabled());
    clone->SetScaleEnabled(IsScaleEnabled());
    fw->WorldLists().AddProcessor(clone, true);
    return clone;
}

// Midpoint between the two poses, where the box from ClearCachedGizmo is centred; the origin when
// either pose is missing.
void CZPoseCns::GetRestPosition(CZVector3& out) const {
    const CZFullKS* r = GetReferencePose();
    const CZFullKS* c = GetConstrainedObject();
    if (!r || !c) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    out = (r->GetPosition() + c->GetPosition()) * 0.5f;
}

void CZPoseCns::GetRestOrientation(CZOrientation& out) const {
    const CZFullKS* r = GetReferencePose();
    const CZFullKS* c = GetConstrainedObject();
    out.SetIdentity();
    if (!r || !c) return;
    const CZVector3 d = r->GetPosition() - c->GetPosition();
    // Coinciding positions give no direction to turn towards, so the identity set above stays.
    if (d.IsZero()) return;
    // Turns +y onto the line between the poses, because the cached box has its long side along y.
    out.SetRotationBetween({0.0f, 1.0f, 0.0f}, d);
}

void CZPoseCns::ClearCachedGizmo() {
    const CZFullKS* r = GetReferencePose();
    const CZFullKS* c = GetConstrainedObject();
    // Half the distance, as the box extends both ways from the midpoint. Poses 10 apart give a = 5
    // and b = 0.25, so the box runs from (-0.25, -5, -0.25) to (0.25, 5, 0.25). With a pose
    // missing it shrinks to a point.
    const float a = r && c ? 0.5f * (r->GetPosition() - c->GetPosition()).Length() : 0.0f;
    const float b = 0.05f * a;
    CZBox3D box;
    box.SetEmpty();
    box.AddPoint({b, a, b});
    box.AddPoint({-b, -a, -b});
    SetCachedBox(box);
}

float CZPoseCns::GetGizmoSize() const {
    // With summed box lengths of 4 the size is 0.6, from which DrawGizmo makes a cube size of 0.12
    // and a tripod size of 0.48.
    return CZGeometricCns::PosesGizmoRadius(GetConstrainedObject(), GetReferencePose(), 0.15f);
}

void CZPoseCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    const CZFullKS* r = GetReferencePose();
    const CZFullKS* c = GetConstrainedObject();
    if (!port || !r || !c) return;
    const float g = GetGizmoSize();
    const bool positionMarked = IsPositionEnabled() && IsParamMarked(kPositionOffset, 0);
    CZColor color = positionMarked ? CZColor{1.0f, 0.5f, 0.0f, 1.0f} : CZColor{0.5f, 1.0f, 1.0f, 1.0f};
    color.Clamp();
    port->SetColorV(color);
    const CZVector3 from = r->GetPosition();
    const CZVector3 to = c->GetPosition();
    port->BeginLines();
    port->Vertex3f(from.x, from.y, from.z);
    port->Vertex3f(to.x, to.y, to.z);
    port->End();
    // The target orientation placed at the constrained position.
    CZMatrix4 frame;
    // Unit scale keeps the cube and the tripod at the size computed above, whatever the scale of
    // either pose.
    frame.SetFromPose(to, GetTargetOrientation(), {1.0f, 1.0f, 1.0f});
    port->PushMatrix();
    port->MultMatrix(frame.Data());
    if (positionMarked)
        if (auto* port3d = dynamic_cast<IZGraphPort3D*>(port)) ZDrawWireCube(*port3d, 0.2f * g);
    if (IsOrientationEnabled()) port->DrawAxisTripod(0.8f * g, 0.0f, IsParamMarked(kOrientationOffset, 0));
    // Balances the PushMatrix above, so the port's matrix is restored for whatever is drawn next.
    port->PopMatrix();
}

// ---------------------------------------------------------------------------
// CZGroupCns

bool CZGroupCns::IsParamWritable(CZParamID id) const {
    // The test takes in every id from kPositionOffset to kFollowScale, so it relies on the numeric
    // order of these ids; a parameter added between them becomes read-only here as well.
    if (id >= kPositionOffset && id <= kFollowScale) return false;
    return CZBasePoseCns::IsParamWritable(id);
}

int32_t CZGroupCns::GetParamUnit(CZParamID id) const {
    if (id >= kPositionOffset && id <= kFollowScale) return 0;
    return CZBasePoseCns::GetParamUnit(id);
}

CZConstraint* CZGroupCns::CloneForObject(CZEntity* object) {
    IZFramework* fw = GetFramework();
    CZFullKS* pose = CZGeometricCns::PoseOf(object);
    if (!fw || !pose) return nullptr;
    CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, kPriority, true);
    auto* clone = dynamic_cast<CZGroupCns*>(fw->Entities().CreateProcessor(kClassID));
    if (!clone) return nullptr;
    clone->Setup(GetReferencePose(), mixer, 1);
    // Has to come after Setup, which overwrites the flags. It copies the channel switches and the
    // ignore bits in one step, without the captures and rebinds of the single setters, and is done
    // before the clone is added to the world.
    clone->SetFlags(GetFlags());
    fw->WorldLists().AddProcessor(clone, true);
    return clone;
}
