/*
 * Drives a chain's joints from its mode, its stored pose and the position of its end bone.
 * Evaluate first brings the links up to date with the chain's current joints, then copies the
 * stored pose or calls Solve. Solve starts from the chain's forward pose, works in the chain's
 * frame and ends with a ball orientation relative to the root. The one-bone and two-bone classes
 * share the linking, ports and references, and differ in joint count, child parameters and solver.
 */
#include "animation/joints/KineChainUpdater.h"

#include "foundation/math/Quat.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr int32_t kBoneBound = CZKineChainUpdater::kPriority;
}  // namespace

CZKineChainUpdater::~CZKineChainUpdater() = default;

// ---------------------------------------------------------------------------
// Links

void CZKineChainUpdater::SetChain(CZKineChain* chain) {
    SetLoaded();
    // Unlink has to run while m_chain still holds the old chain, because it detaches from whatever
    // m_chain points to.
    Unlink();
    m_chain.Set(chain && chain->IsKindOf(ExpectedChainClass()) ? chain : nullptr);
    Link();
}

void CZKineChainUpdater::Link() {
    CZKineChain* chain = m_chain.Get();
    if (!chain) return;
    AttachToInputEntity(chain);
    for (int32_t k = 0; k < JointCount(); ++k) {
        CZJointCns* joint = chain->GetJoint(k);
        // A missing joint is recorded as an empty slot, so FollowJoints sees a difference once the
        // joint turns up.
        m_linked[k].Set(joint);
        if (!joint) continue;
        AttachToInputEntity(joint);
        AttachToOutputEntity(joint);
    }
}

// m_chain itself is kept, which lets FollowJoints call Link straight afterwards; callers that
// change the chain set or clear it themselves.
void CZKineChainUpdater::Unlink() {
    if (CZKineChain* chain = m_chain.Get()) DetachFromInputEntity(chain);
    for (ZEntityLink<CZJointCns>& link : m_linked) {
        if (CZJointCns* joint = link.Get()) {
            DetachFromInputEntity(joint);
            DetachFromOutputEntity(joint);
        }
        link.Clear();
    }
}

void CZKineChainUpdater::FollowJoints() {
    CZKineChain* chain = m_chain.Get();
    if (!chain) return;
    bool same = true;
    // Two nulls compare equal, so a joint that stays missing does not cause a relink and a rebind
    // at each evaluation.
    for (int32_t k = 0; k < JointCount(); ++k) same = same && m_linked[k].Get() == chain->GetJoint(k);
    if (same) return;
    Unlink();
    Link();
    // The ports now answer with different joints, so the graph must bind this processor again.
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

bool CZKineChainUpdater::HasJoints() {
    FollowJoints();
    for (int32_t k = 0; k < JointCount(); ++k)
        if (!m_linked[k].Get()) return false;
    return m_chain.Get() != nullptr;
}

CZFullKS* CZKineChainUpdater::ChildPose(int32_t i) const {
    const CZKineChain* chain = m_chain.Get();
    const CZObject* child = chain ? chain->GetChildAt(i) : nullptr;
    return child ? child->GetKS() : nullptr;
}

// ---------------------------------------------------------------------------
// Ports

void CZKineChainUpdater::JointPort(int32_t k, CZEntity*& entity, CZParamID& id) const {
    CZKineChain* chain = m_chain.Get();
    CZJointCns* joint = chain ? chain->GetJoint(k) : nullptr;
    entity = joint;
    id = joint ? zparam::kAny : zparam::kNone;
}

int32_t CZKineChainUpdater::GetInputBound(int32_t i) const {
    // With two bones FirstJointInput() is 1 + 3 = 4: inputs 0 and 1 keep the default bound, 2 and
    // 3 get 9000, and 4 and 5 get 8999.
    if (i >= FirstJointInput() && i < FirstJointInput() + JointCount()) return GetPriority() - 1;
    if (i >= 2 && i < FirstJointInput()) return kBoneBound;
    return kDefaultInputBound;
}

void CZKineChainUpdater::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i < 0 || i >= JointCount()) return;
    JointPort(i, entity, id);
}

void CZKineChainUpdater::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    const std::span<const CZParamID> childParams = ChildInputParams();
    if (i == 0) {
        entity = GetChain();
        id = zparam::kAny;
    } else if (i >= 1 && i < FirstJointInput()) {
        entity = ChildPose(i - 1);
        // Input i reads child i - 1 with table entry i - 1, so the ChildInputParams tables must
        // keep the order of the chain's children. An index out of range leaves both arguments
        // unchanged.
        id = childParams[static_cast<size_t>(i - 1)];
    } else if (i >= FirstJointInput() && i < FirstJointInput() + JointCount()) {
        JointPort(i - FirstJointInput(), entity, id);
    }
}

std::span<const CZParamID> CZKineChainUpdater_B::ChildInputParams() const {
    static constexpr CZParamID kParams[] = {zparam::kAny, CZFullKS::kRelPositionScale};
    return kParams;
}

std::span<const CZParamID> CZKineChainUpdater_BP::ChildInputParams() const {
    static constexpr CZParamID kParams[] = {zparam::kAny, CZFullKS::kScale, CZFullKS::kRelPositionScale};
    return kParams;
}

// ---------------------------------------------------------------------------
// Evaluation

int32_t CZKineChainUpdater::Evaluate() {
    CZKineChain* chain = m_chain.Get();
    if (!chain || !HasJoints()) return zr::kNotHandled;
    switch (chain->GetMode()) {
        case zchain::kModeInverse:
            return Solve();
        case zchain::kModeForward:
            // The stored orientation is already relative to the root, so it goes in as it is,
            // without the inverse root rotation Solve needs.
            chain->SetBallOrientation(chain->GetStoredOrientation());
            if (chain->GetChainKind() == 1) chain->SetPinAngle(chain->GetStoredPinAngle());
            return zr::kOk;
        default:
            return zr::kNotHandled;
    }
}

int32_t CZKineChainUpdater_B::Solve() {
    CZKineChain* chain = GetChain();
    ZChainForwardPose pose;
    CZVector3 target;
    if (!chain || !chain->ComputeForwardPoseB(pose) || !chain->GetEndPosition(target)) return zr::kOk;
    const CZVector3 d = target - pose.shoulder;
    const float h = d.Length();
    // Also stops a distance that is not a number.
    if (!(h > 0.0f)) return zr::kOk;
    const CZVector3 f = pose.endOrigin - pose.shoulder;
    CZOrientation turn;
    // Only the direction is matched. The bone keeps its length, so its origin lands on the line to
    // the target, not necessarily on the target.
    turn.SetRotationBetween(f, d);
    CZOrientation a;
    a.SetProduct(turn, pose.upperOrientation);
    CZOrientation n;
    // The result a is in the chain's frame; the inverse root orientation in front makes it
    // relative to the root, as the ball joint takes it.
    n.SetInverse(chain->GetRootOrientation());
    n.Multiply(a);
    chain->SetBallOrientation(n);
    return zr::kOk;
}

void ZKineChainSolveAngles(double l1, double l2, double h, float w, double& alpha, double& beta) {
    alpha = 0.0;
    beta = 0.0;
    // A bone of no length (or of a length that is not a number) gives no
    // triangle to solve: the arm stays straight towards the target.
    if (!(l1 > 0.0) || !(l2 > 0.0) || !std::isfinite(l1) || !std::isfinite(l2)) return;
    // Written as a negated "less than" so that an h that is not a number also leaves the arm
    // straight. The caller must have ruled out h = 0, which is a divisor below.
    if (!(h < l1 + l2)) return;
    // Law of cosines. For l1 = 3, l2 = 4, h = 5: c1 = 18 / 30 = 0.6, alpha about 0.927; c2 = 0,
    // beta = -pi/2. The clamp handles targets nearer than the bones can fold: l1 = 3, l2 = 1, h =
    // 1 gives 1.5 for both, cut to 1, so alpha = 0 and beta = -pi.
    const double c1 = std::clamp((l1 * l1 + h * h - l2 * l2) / (2.0 * l1 * h), -1.0, 1.0);
    const double c2 = std::clamp((l1 * l1 + l2 * l2 - h * h) / (2.0 * l1 * l2), -1.0, 1.0);
    alpha = std::acos(c1);
    beta = std::acos(c2) - std::numbers::pi;
    constexpr float kPi = std::numbers::pi_v<float>;
    // Both ranges describe a positive bend, as -4 is the same turn as about 2.28. Both signs must
    // flip together, or the triangle no longer closes on the target line. At w = 0 beta stays
    // negative.
    if ((w > 0.0f && w < kPi) || (w > -2.0f * kPi && w < -kPi)) {
        alpha = -alpha;
        beta = -beta;
    }
}

int32_t CZKineChainUpdater_BP::Solve() {
    CZKineChain* chain = GetChain();
    ZChainForwardPose pose;
    CZVector3 target;
    if (!chain || !chain->ComputeForwardPose(pose) || !chain->GetEndPosition(target)) return zr::kOk;
    const CZVector3 se = pose.elbow - pose.shoulder, eb = pose.endOrigin - pose.elbow;
    const double l1 = std::sqrt(double(se.x) * se.x + double(se.y) * se.y + double(se.z) * se.z);
    const double l2 = std::sqrt(double(eb.x) * eb.x + double(eb.y) * eb.y + double(eb.z) * eb.z);
    const CZVector3 d = target - pose.shoulder;
    const float h = d.Length();
    if (!(h > 0.0f)) return zr::kOk;
    double alpha = 0.0, beta = 0.0;
    ZKineChainSolveAngles(l1, l2, h, chain->GetStoredPinAngle(), alpha, beta);

    const CZVector3 f = pose.endOrigin - pose.shoulder;
    // The upper bone's z axis is the pin axis, so swinging f about it by alpha gives the upper
    // bone's new x axis within the plane of the elbow.
    const CZVector3 t = pose.upperOrientation.GetZAxis();
    CZOrientation swing;
    swing.SetQuat(ZAxisVectorAngleToQuat(t, static_cast<float>(alpha)));
    CZVector3 x;
    x.SetRotatedByMatrix3(swing.GetMatrix(), f);
    x.Normalize();
    CZVector3 y;
    y.SetCross(t, x);
    CZOrientation a;
    a.SetFromAxes(x, y, t);
    CZOrientation turn;
    // The bend was built around the forward pose's line f; this rotation then carries the whole
    // arm onto the line to the target.
    turn.SetRotationBetween(f, d);
    a.PreMultiply(turn);
    CZOrientation n;
    n.SetInverse(chain->GetRootOrientation());
    n.Multiply(a);
    chain->SetBallOrientation(n);
    // The pin joint applies its own limits to beta, so the end bone can miss a target that the
    // triangle reaches.
    chain->SetPinAngle(static_cast<float>(beta));
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Record

void CZKineChainUpdater::Reset() {
    Unlink();
    m_chain.Clear();
    CZProcessor::Reset();
}

int32_t CZKineChainUpdater::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, m_chain.Get());
}

int32_t CZKineChainUpdater::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* chain = nullptr;
    const int32_t r = fw->Entities().ReadReference(stream, ExpectedChainClass(), chain);
    if (r < 0) return r;
    // The checks come before Unlink, so a failed read, a null reference included, leaves the
    // present chain and links untouched.
    if (!chain || !chain->IsKindOf(ExpectedChainClass())) return zr::kReadFail;
    Unlink();
    m_chain.Set(static_cast<CZKineChain*>(chain));
    // Joints not yet available here are picked up by FollowJoints at a later evaluation.
    Link();
    return r;
}
