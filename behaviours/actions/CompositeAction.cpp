/*
 * Runs other actions through the triggers this action owns, all of them or one per run, as the
 * sequence mode says. Run picks the children and FireChild hands the activation to each trigger's
 * Deliver, while m_current carries the last pick over to the next run. Adding or reading a child
 * also enters the composite in the target action's owner list, and RemoveChildAt takes it out
 * again before the trigger is deleted. In the stream, the mode and index travel as data and the
 * triggers as references.
 */
#include "behaviours/actions/CompositeAction.h"

#include "behaviours/BehaviorStream.h"
#include "behaviours/actions/ActionTrigger.h"
#include "foundation/math/Random.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// A trigger record's fixed part: four compact modes, mask, limit, two
// floats and the target reference.
constexpr int32_t kMinTriggerRecordBytes = 4 + 4 * 5;

// Sets a flag for the lifetime of the guard.
class ZFlagGuard {
public:
    explicit ZFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    // Clears the flag rather than restoring its earlier value, so callers test the flag before
    // they make a guard; a nested guard would clear it too early.
    ~ZFlagGuard() { m_flag = false; }
    ZFlagGuard(const ZFlagGuard&) = delete;
    ZFlagGuard& operator=(const ZFlagGuard&) = delete;

private:
    bool& m_flag;
};
}  // namespace

CZCompositeAction::~CZCompositeAction() {
    RemoveAllChildren();
}

// Children count as started together, each after its own delay: one of 2.0 with delay 1.0 and one
// of 2.5 with no delay give 3.0. A composite reached again answers 0, so only its trigger's delay
// counts there.
float CZCompositeAction::GetDuration() const {
    if (m_visiting) return 0.0f;
    ZFlagGuard guard(m_visiting);
    float longest = 0.0f;
    for (const CZActionTrigger* child : m_children) {
        const CZAction* action = child->GetTarget();
        if (!action) continue;
        longest = std::max(longest, action->GetDuration() + child->GetDelay());
    }
    return longest;
}

bool CZCompositeAction::IsRunning() const {
    if (m_visiting) return false;
    ZFlagGuard guard(m_visiting);
    for (const CZActionTrigger* child : m_children)
        if (const CZAction* action = child->GetTarget(); action && action->IsRunning()) return true;
    return false;
}

int32_t CZCompositeAction::FindTrigger(const CZActionTrigger* trigger) const {
    const auto it = std::find(m_children.begin(), m_children.end(), trigger);
    return it == m_children.end() ? -1 : static_cast<int32_t>(it - m_children.begin());
}

// A trigger that is not in the list gives index -1, which RemoveChildAt ignores.
void CZCompositeAction::RemoveTrigger(CZActionTrigger* trigger) {
    RemoveChildAt(FindTrigger(trigger));
}

CZActionTrigger* CZCompositeAction::GetChildTrigger(int32_t i) const {
    return i >= 0 && i < GetChildCount() ? m_children[static_cast<size_t>(i)] : nullptr;
}

CZActionTrigger* CZCompositeAction::AddChild(CZAction* action) {
    if (!action || action == this || IndexOfChild(action) >= 0) return nullptr;
    auto* trigger = new CZActionTrigger;
    trigger->SetFramework(GetFramework());
    trigger->Attach(action, this);
    m_children.push_back(trigger);
    action->AddCompositeOwner(this);
    return trigger;
}

void CZCompositeAction::SetSequenceMode(int32_t mode) {
    if (mode >= 1 && mode <= 4) m_sequenceMode = mode;
}

void CZCompositeAction::Run(bool activation, float lateness) {
    // Reached again through its own children: the sequence already runs.
    if (m_running) return;
    ZFlagGuard guard(m_running);
    const int64_t n = GetChildCount();
    // Also keeps the cyclic step below from taking a remainder by zero.
    if (n == 0) return;
    // A stored index below -1 counts as -1; stepping is done in 64 bits so
    // that a stored maximum does not wrap round.
    const int64_t current = std::max<int64_t>(m_current, -1);
    switch (m_sequenceMode) {
        case 1:
            // Children may go while they run: walk by index over what is left.
            for (int32_t i = 0; i < GetChildCount(); ++i) FireChild(i, activation, lateness);
            break;
        case kSequenceRandom: {
            const double r = ZRandom();
            // Scales r to 0..n-1 and rounds to the nearest index: with three children and r at
            // half of kRandomMax, 0.5 * 2 + 0.5 is 1.5, so child 1 runs.
            m_current = static_cast<int32_t>(std::floor(r / kRandomMax * static_cast<double>(n - 1) + 0.5));
            FireChild(m_current, activation, lateness);
            break;
        }
        // With three children and index 1, child 2 runs; the run after that finds next at 3, fires
        // nothing and leaves the index at 2. A stored index past the end is pulled back to the
        // last child in the same way. A deactivation steps the index just as an activation does.
        case kSequenceNext: {
            const int64_t next = current + 1;
            if (next < n) {
                m_current = static_cast<int32_t>(next);
                FireChild(m_current, activation, lateness);
            } else {
                m_current = static_cast<int32_t>(n - 1);
            }
            break;
        }
        case kSequenceCyclic:
            // With three children, index 2 wraps to 0, and -1 starts at child 0. A stored index of
            // 7 gives 8 % 3, child 2.
            m_current = static_cast<int32_t>((current + 1) % n);
            FireChild(m_current, activation, lateness);
            break;
        default:
            break;
    }
}

void CZCompositeAction::FireChild(int32_t i, bool activation, float lateness) {
    CZActionTrigger* child = GetChildTrigger(i);
    if (child) child->Deliver(activation, lateness);
}

int32_t CZCompositeAction::IndexOfChild(const CZAction* action) const {
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->GetTarget() == action) return static_cast<int32_t>(i);
    return -1;
}

void CZCompositeAction::RemoveChildAt(int32_t i) {
    // The target is fetched while the trigger still holds it, since the owner entry must go before
    // Reset and delete. Taking the trigger out of the list first means FindTrigger no longer finds
    // it during its reset.
    CZActionTrigger* child = GetChildTrigger(i);
    if (!child) return;
    if (CZAction* action = child->GetTarget()) action->RemoveCompositeOwner(this);
    m_children.erase(m_children.begin() + i);
    child->Reset();
    delete child;
}

void CZCompositeAction::RemoveAllChildren() {
    while (!m_children.empty()) RemoveChildAt(0);
}

std::span<const CZParamRow> CZCompositeAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZCompositeAction::GetSequenceMode, &CZCompositeAction::SetSequenceMode>(
            kSequenceModeParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZCompositeAction::Reset() {
    // Only the children go here; the sequence mode and current index keep their values.
    RemoveAllChildren();
    CZAction::Reset();
}

int32_t CZCompositeAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(6, m_sequenceMode);
    // The current child counted among the children written (one left out
    // is not in the stream): a sequence goes on where it stood, and a child
    // left out while current hands on to the next written one.
    // An index outside the children is kept as it was read.
    int32_t current = m_current;
    if (m_current >= 0 && m_current < GetChildCount()) {
        // Starting at -1 turns a count into an index. With children A, B and C where B is not
        // written, a current index of 2 is stored as 1, C's place in the stream; a current index
        // of 1 is stored as 0, so C comes next.
        current = -1;
        for (int32_t i = 0; i <= m_current; ++i)
            current += m_children[static_cast<size_t>(i)]->IsWrittenTo(stream) ? 1 : 0;
    }
    if (r < 0) return r;
    r = stream.WriteLong(current);
    return r;
}

int32_t CZCompositeAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    int32_t mode = 0, current = -1;
    if (r < 0) return r;
    r = stream.ReadCompactLong(6, mode);
    if (r < 0) return r;
    r = stream.ReadLong(current);
    if (r < 0) return r;
    // Both values are stored only once both reads succeeded, and without a range check. Run copes
    // with them: a mode outside 1 to 4 runs nothing, and an index past either end is brought into
    // range.
    m_sequenceMode = mode;
    m_current = current;
    return r;
}

int32_t CZCompositeAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    return CZActionTrigger::WriteList(stream, *fw, m_children);
}

int32_t CZCompositeAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    int32_t n = 0;
    int32_t r = ZReadItemCount(stream, kMinTriggerRecordBytes, n);
    if (r < 0) return r;
    for (int32_t i = 0; i < n; ++i) {
        auto* child = new CZActionTrigger;
        child->SetFramework(fw);
        r = child->Read(stream, *fw, this);
        // The failed trigger is not yet in the list, so it is reset and deleted here. Children
        // read before it stay, owner entries included, until RemoveAllChildren takes them out.
        if (r < 0) {
            child->Reset();
            delete child;
            return r;
        }
        m_children.push_back(child);
        if (CZAction* action = child->GetTarget()) action->AddCompositeOwner(this);
    }
    return r;
}
