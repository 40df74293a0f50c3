/*
 * Stores edits at the moment they are made and sends them out later, when the driver is evaluated.
 * The pose driver keeps four parallel lists with one slot per target, and a slot must exist before
 * a target or value can go into it. The parameter driver keeps two parallel lists, links and
 * values, and marks a value as applied by turning its kind to None. In both, one index addresses
 * the same entry in each list, so the lists have to grow and shrink together.
 */
#include "animation/drivers/EditDrivers.h"

#include "foundation/runtime/Result.h"

// ---------------------------------------------------------------------------
// CZKSEditDriver

CZKSEditDriver::~CZKSEditDriver() = default;

// Lowers the flags but leaves the values in their slots, so a flag raised later sends a slot's old
// value again unless that slot was set anew.
void CZKSEditDriver::ClearEdits() {
    SetLoaded();
    m_positionsPending = false;
    m_orientationsPending = false;
    m_scalesPending = false;
}

void CZKSEditDriver::SetTargetCount(int32_t n) {
    // The lists grow here but never shrink. A negative count ends here too, before the cast to
    // size_t could turn it into a huge size.
    if (n <= GetTargetCount()) return;
    const auto size = static_cast<size_t>(n);
    m_targets.resize(size);
    m_positions.resize(size, CZVector3{});
    // A new orientation reads as the identity.
    m_orientations.resize(size, CZOrientation{});
    m_scales.resize(size, CZVector3{1.0f, 1.0f, 1.0f});
}

CZPoseMixer* CZKSEditDriver::GetTarget(int32_t i) const {
    return i >= 0 && i < GetTargetCount() ? m_targets[static_cast<size_t>(i)].Get() : nullptr;
}

void CZKSEditDriver::SetTarget(int32_t i, CZProcessor* poseMixer) {
    if (i < 0 || i >= GetTargetCount()) return;
    auto* mixer =
        poseMixer && poseMixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(poseMixer) : nullptr;
    const auto k = static_cast<size_t>(i);
    // Detaches from the old mixer only when no other slot holds it. With slots 0 and 1 both on
    // mixer A, moving slot 0 to B keeps A attached; moving slot 1 as well then detaches it.
    if (CZPoseMixer* old = m_targets[k].Get(); old && old != mixer) {
        // The same mixer may still be another target's.
        bool shared = false;
        for (size_t j = 0; j < m_targets.size(); ++j) shared |= j != k && m_targets[j].Get() == old;
        if (!shared) DetachFromOutputEntity(old);
    }
    m_targets[k].Set(mixer);
    // An emptied slot stays in place with its old values, so the indices of the slots after it
    // still hold.
    if (!mixer) return;
    AttachToOutputEntity(mixer);
    // Until its user sets them, the slot holds the pose as it is: the
    // pending flags are shared, so a kind another target sets must not move
    // this one (a fresh orientation slot would turn it to the identity).
    if (const CZFullKS* pose = mixer->GetTarget()) {
        m_positions[k] = pose->GetPosition();
        m_orientations[k].Assign(pose->GetOrientationRef());
        m_scales[k] = pose->GetScale();
    }
}

int32_t CZKSEditDriver::AddTarget(CZProcessor* poseMixer) {
    const int32_t i = GetTargetCount();
    SetTargetCount(i + 1);
    SetTarget(i, poseMixer);
    return i;
}

void CZKSEditDriver::SetPosition(int32_t i, const CZVector3& position) {
    if (i < 0 || i >= GetTargetCount()) return;
    m_positions[static_cast<size_t>(i)] = position;
    // One flag serves all slots: after a position is set for slot 0 of three, Evaluate also sends
    // the positions stored in slots 1 and 2.
    m_positionsPending = true;
}

void CZKSEditDriver::SetOrientation(int32_t i, const CZOrientation& orientation) {
    if (i < 0 || i >= GetTargetCount()) return;
    m_orientations[static_cast<size_t>(i)].Assign(orientation);
    m_orientationsPending = true;
}

void CZKSEditDriver::SetEulerOrientation(int32_t i, const CZVector3& euler) {
    CZOrientation o;
    o.SetEuler(euler);
    SetOrientation(i, o);
}

void CZKSEditDriver::SetScale(int32_t i, const CZVector3& scale) {
    if (i < 0 || i >= GetTargetCount()) return;
    m_scales[static_cast<size_t>(i)] = scale;
    m_scalesPending = true;
}

// Folds the three flags into the single channel id that GetOutput reports for each target:
// position and scale pending, for instance, give kPosScale.
CZParamID CZKSEditDriver::PendingChannel() const {
    const bool p = m_positionsPending, o = m_orientationsPending, s = m_scalesPending;
    if (p && !o && !s) return zmixer::kPosition;
    if (!p && o && !s) return zmixer::kOrientation;
    if (!p && !o && s) return zmixer::kScale;
    if (p && o && !s) return zmixer::kPosOri;
    if (p && !o && s) return zmixer::kPosScale;
    if (!p && o && s) return zmixer::kOriScale;
    return zmixer::kAll;  // all three, or none
}

void CZKSEditDriver::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // An index out of range leaves both references as the caller set them.
    if (i < 0 || i >= GetTargetCount()) return;
    entity = m_targets[static_cast<size_t>(i)].Get();
    id = PendingChannel();
}

int32_t CZKSEditDriver::Evaluate() {
    const float w = GetMixWeight();
    for (size_t i = 0; i < m_targets.size(); ++i) {
        CZPoseMixer* mixer = m_targets[i].Get();
        if (!mixer) continue;  // never set, or the mixer went
        if (m_positionsPending) mixer->AddPosition(m_positions[i], w);
        if (m_orientationsPending) mixer->AddOrientation(m_orientations[i], w);
        if (m_scalesPending) mixer->AddScale(m_scales[i], w);
    }
    return zr::kOk;
}

void CZKSEditDriver::Reset() {
    ClearEdits();
    // Detaching needs the links, so it comes before the lists are cleared.
    for (auto& target : m_targets)
        if (CZPoseMixer* mixer = target.Get()) DetachFromOutputEntity(mixer);
    m_targets.clear();
    m_positions.clear();
    m_orientations.clear();
    m_scales.clear();
    CZMixableProcessor::Reset();
}

// ---------------------------------------------------------------------------
// CZParamEditDriver

CZParamEditDriver::~CZParamEditDriver() = default;

void CZParamEditDriver::QueueValue(CZEntity* entity, CZParamID id, int32_t element,
                                   const CZTypedValue& value) {
    if (!entity) return;
    auto link = std::make_unique<CZEntityAddr>();
    link->SetParamElement(entity, id, element);
    // Other entities are queued as well, just without this registration; Reset makes the same kind
    // test before it detaches.
    if (entity->IsKindOf(CZIOEntity::kClassID)) AttachToOutputEntity(static_cast<CZIOEntity*>(entity));
    m_targets.push_back(std::move(link));
    m_values.push_back(value);
}

void CZParamEditDriver::DropDeadEntries() const {
    // Runs from the back so that an erase moves only entries already checked: with 1 and 3 dead
    // out of four, 3 goes first and 1 keeps its index. The test comes before the decrement, so an
    // empty queue never enters the loop.
    for (size_t i = m_targets.size(); i-- > 0;) {
        if (m_targets[i]->GetEntity()) continue;
        m_targets.erase(m_targets.begin() + static_cast<std::ptrdiff_t>(i));
        m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

int32_t CZParamEditDriver::GetOutputCount() const {
    DropDeadEntries();
    // The first link can be followed without a null test because the dead entries were dropped
    // just above.
    if (m_targets.empty() || !m_targets.front()->GetEntity()->IsKindOf(CZIOEntity::kClassID)) return 0;
    return static_cast<int32_t>(m_targets.size());
}

void CZParamEditDriver::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // Drops nothing itself, so the indices stay those of the last GetOutputCount call.
    if (i < 0 || i >= static_cast<int32_t>(m_targets.size())) return;
    entity = m_targets[static_cast<size_t>(i)]->GetEntity();
    id = m_targets[static_cast<size_t>(i)]->GetParamID();
}

int32_t CZParamEditDriver::Evaluate() {
    DropDeadEntries();
    bool applied = false;
    // SetValueAt may delete entities and so empty later links: each entry is
    // checked when its turn comes.
    for (size_t i = 0; i < m_targets.size(); ++i) {
        CZEntity* entity = m_targets[i]->GetEntity();
        // None marks a value already applied, so a value queued with that kind is never written.
        if (!entity || m_values[i].GetKind() == CZValueKind::None) continue;
        entity->SetValueAt(m_targets[i]->GetParamID(), m_targets[i]->GetElement(), m_values[i]);
        // The entry stays in the queue and still counts as an output; only its value is used up.
        m_values[i].ClearAndSetKind(CZValueKind::None);
        applied = true;
    }
    return applied ? zr::kOk : zr::kNotHandled;
}

void CZParamEditDriver::Reset() {
    for (auto& link : m_targets) {
        CZEntity* entity = link->GetEntity();
        if (!entity) continue;
        if (entity->IsKindOf(CZIOEntity::kClassID)) DetachFromOutputEntity(static_cast<CZIOEntity*>(entity));
        link->Detach();
    }
    m_targets.clear();
    m_values.clear();
    CZProcessor::Reset();
}
