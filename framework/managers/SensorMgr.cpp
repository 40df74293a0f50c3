/*
 * Routes button, wheel, pointer-over, key and page events to the scene's sensors and remembers who
 * took a press, an enter or a key, so that the matching release or leave finds them again. Mouse
 * input goes through the first-chance sensor, camera sensors with precedence, the picked object
 * and its owners, the selection, the remaining camera sensors and last the fallback. Start must
 * run before input is accepted. UpdateSensors ends interactions of sensors that became inactive,
 * and FireDueTriggers runs delayed triggers. Firing a sensor can change these lists, so the walks
 * use indexes and often drop a record before calling out.
 */
#include "framework/managers/SensorMgr.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/CursorState.h"
#include "framework/hub/Framework.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/ViewMgr.h"
#include "render/viewers/Viewer3D.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"

#include <algorithm>

namespace {
// An entity without the managed-sensor interface counts as inactive.
bool IsActive(CZEntity* sensor) {
    const IZManagedSensor* s = ZAsManagedSensor(sensor);
    return s && s->IsActive();
}
bool HasLinks(CZEntity* sensor) {
    const IZManagedSensor* s = ZAsManagedSensor(sensor);
    return s && s->GetLinkCount() > 0;
}
// Zero means that the sensor asks for no cursor; callers skip it when they choose one.
int32_t CursorKindOf(CZEntity* sensor) {
    const IZMouseInputSensor* m = ZAsMouseInputSensor(sensor);
    return m ? m->GetCursorKind() : 0;
}
bool HasPrecedence(CZEntity* sensor) {
    const IZMouseInputSensor* m = ZAsMouseInputSensor(sensor);
    return m && m->HasPrecedence();
}
// Modes 2 and 3 have a meaning in AddSensor: first chance and fallback.
int32_t AttachMode(CZEntity* sensor) {
    const IZMouseSensor* m = ZAsMouseSensor(sensor);
    return m ? m->GetTargetMode() : 0;
}
bool Contains(const std::vector<CZEntity*>& list, const CZEntity* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
// A candidate is replaced while there is none or it shows the arrow.
void ConsiderCandidate(CZEntity* sensor, CZEntity** candidate) {
    // A null candidate pointer means the caller does not want a cursor. For sensors showing the
    // arrow, kind A and kind B in that order, A wins: it replaces the arrow, and B comes too late.
    if (!candidate || CursorKindOf(sensor) == 0) return;
    if (!*candidate || CursorKindOf(*candidate) == CZSensorMgr::kArrowCursor) *candidate = sensor;
}
// The first owner of an object (its composite) or of a property.
CZEntity* FirstOwner(CZEntity* entity) {
    // Null ends the walks that climb from a picked object to its composites.
    const auto* owners = dynamic_cast<const IZObjectSupraList*>(entity);
    return owners && owners->GetOwnerCount() > 0 ? owners->GetOwnerAt(0) : nullptr;
}
// Calls visit for each active mouse sensor of an object, by index with the
// count re-read, since a sensor's actions may add or remove sensors.
template <typename Visit>
void ForEachActiveMouseSensor(CZEntity* object, Visit visit) {
    // Entities that cannot carry mouse sensors are passed over without a visit.
    auto* io = dynamic_cast<CZIOEntity*>(object);
    if (!io) return;
    const CZIOEntityPtrFArray& list = io->GetMouseSensors();
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (CZEntity* s = list[i]; IsActive(s)) visit(s);
}
bool IsNavigationProcessor(const CZEntity* processor) {
    const int32_t id = processor->GetClassID();
    return id == zcid::kKSManipulator || id == zcid::kPanCamera || id == zcid::kZoomCamera ||
           id == zcid::kOrbitCamera;
}
}  // namespace

// The counter is the one read when the record was made, and it is not refreshed here. Once the
// pose has changed, the answer stays true until the record is rebuilt. A deleted pose counts as
// unchanged.
bool CZKSManipRecord::HasChanged() const {
    const auto* ks = dynamic_cast<const CZFullKS*>(pose.GetEntity());
    return ks && ks->GetChangeCounter() != counter;
}

// Only connects; input stays refused until Start.
void CZSensorMgr::Attach(CZFramework* framework) {
    m_fw = framework;
    m_cursorState = framework ? framework->GetPointerState() : nullptr;
}

void CZSensorMgr::Detach() {
    m_fw = nullptr;
    m_cursorState = nullptr;
}

// Removes every occurrence, because Offer and the pointer-over code append without looking for
// duplicates.
void CZSensorMgr::Drop(std::vector<CZEntity*>& list, CZEntity* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// ---------------------------------------------------------------------------
// Registration

void CZSensorMgr::AddSensor(CZEntity* sensor) {
    if (!sensor) return;
    if (sensor->IsKindOf(zcid::kMouseSensor)) {
        m_mouse.push_back(sensor);
        // Only a sensor without links can take one of the two special roles. It is listed in
        // m_mouse as well, and the one added last holds the role.
        if (!HasLinks(sensor)) {
            if (AttachMode(sensor) == 3) m_fallback = sensor;
            if (AttachMode(sensor) == 2) m_firstChance = sensor;
        }
    } else if (sensor->IsKindOf(zcid::kUniverseSensor)) {
        // A time sensor is also a universe sensor, so it is told apart inside this branch. It is
        // held alone because UpdateSensors evaluates it before the others.
        if (sensor->IsKindOf(zcid::kTimeSensor))
            m_timeSensor = sensor;
        else
            m_universe.push_back(sensor);
    } else if (sensor->IsKindOf(zcid::kBrowserSensor)) {
        m_browserSensor = sensor;
    } else if (sensor->IsKindOf(zcid::kSelectionSensor)) {
        m_selectionSensor = sensor;
    } else if (sensor->IsKindOf(zcid::kKeyboardSensor)) {
        m_keyboard.push_back(sensor);
    }
}

// Ends whatever the sensor is engaged in before forgetting it: its delayed triggers are cancelled,
// and while it is active it hears a release for each button or key and a leave for the pointer.
// Otherwise its actions would stay in the pressed state and the lists would keep a pointer to an
// entity that is going away.
void CZSensorMgr::RemoveSensor(CZEntity* sensor) {
    if (!sensor) return;
    CancelDelayedTriggers(sensor);
    if (sensor->IsKindOf(zcid::kMouseSensor)) {
        IZMouseInputSensor* mouse = ZAsMouseInputSensor(sensor);
        for (int32_t b = 0; b < 3; ++b) {
            if (!Contains(m_pressed[b], sensor)) continue;
            if (mouse && IsActive(sensor)) mouse->FireButton(b, false);
            Drop(m_pressed[b], sensor);
        }
        if (Contains(m_over, sensor)) {
            if (mouse && IsActive(sensor)) mouse->FirePointerOver(false);
            Drop(m_over, sensor);
        }
        // The owner of the cursor need not be in the pointer-over list (a
        // pressed sensor may have taken it): it goes with its sensor.
        if (m_cursorOwner == sensor) {
            m_cursorOwner = nullptr;
            ShowCursor(ChooseIdleCursor());
        }
        Drop(m_mouse, sensor);
        // Only the sensor held: a merge destroys incoming mouse sensors of
        // the two special modes while the scene keeps its own.
        if (m_firstChance == sensor) m_firstChance = nullptr;
        if (m_fallback == sensor) m_fallback = nullptr;
    } else if (sensor->IsKindOf(zcid::kUniverseSensor)) {
        if (m_timeSensor == sensor)
            m_timeSensor = nullptr;
        else
            Drop(m_universe, sensor);
    } else if (sensor->IsKindOf(zcid::kBrowserSensor)) {
        if (m_browserSensor == sensor) m_browserSensor = nullptr;
    } else if (sensor->IsKindOf(zcid::kSelectionSensor)) {
        if (m_selectionSensor == sensor) m_selectionSensor = nullptr;
    } else if (sensor->IsKindOf(zcid::kKeyboardSensor)) {
        IZKeyboardSensor* keys = ZAsKeyboardSensor(sensor);
        for (size_t i = 0; i < m_keysDown.size();) {
            if (m_keysDown[i].sensor != sensor) {
                ++i;
                continue;
            }
            const int32_t key = m_keysDown[i].key;
            // Erased before the call, so code run by the release no longer finds the record. The
            // index stays, as the next record has moved into its place.
            m_keysDown.erase(m_keysDown.begin() + static_cast<std::ptrdiff_t>(i));
            if (keys && IsActive(sensor)) keys->FireKey(key, false);
        }
        Drop(m_keyboard, sensor);
    }
}

// A hidden behaviour becomes the default, replacing an earlier one.
void CZSensorMgr::OnBehaviorAdded(CZEntity* behavior) {
    const IZBehavior* b = ZAsBehavior(behavior);
    if (b && b->IsHidden()) m_defaultBehavior = behavior;
}

void CZSensorMgr::OnBehaviorRemoved(CZEntity* behavior) {
    // Only the default itself: a merged stream's hidden behaviour is folded
    // into it and destroyed, and the default must outlive that.
    if (behavior && behavior == m_defaultBehavior) m_defaultBehavior = nullptr;
}

void CZSensorMgr::OnObjectAdded(CZEntity* object) {
    if (object && object->IsObject() && static_cast<CZObject*>(object)->Is3DCursor())
        m_cursor3D = static_cast<CZObject*>(object);
}

void CZSensorMgr::OnObjectRemoved(CZEntity* object) {
    // Only the cursor held: another 3D cursor (a merged stream's) going
    // away leaves the scene's own in place.
    if (object && object == m_cursor3D) m_cursor3D = nullptr;
}

// ---------------------------------------------------------------------------
// State

void CZSensorMgr::Start() {
    if (m_started) return;
    m_started = true;
    m_inputEnabled = true;
}

void CZSensorMgr::EnableInput() {
    // Has no effect before Start or after Reset, so input cannot be switched on for a stopped
    // manager.
    if (m_started) m_inputEnabled = true;
}

void CZSensorMgr::DisableInput() {
    if (!m_started || !m_inputEnabled) return;
    // Cleared first, so that input events caused by the releases below are already refused.
    m_inputEnabled = false;
    ReleaseAllButtons();
    LeaveAll();
    ReleaseAllKeys();
}

// Goes further than DisableInput by also dropping delayed triggers and pose records. The
// registered sensors stay, so Start can resume with them.
void CZSensorMgr::Reset() {
    if (!m_started) return;
    m_started = false;
    m_inputEnabled = false;
    ReleaseAllButtons();
    LeaveAll();
    ReleaseAllKeys();
    ClearDelayedTriggers();
    ClearKSManipRecords();
}

// The size is read again on each step, as a release can remove sensors. Inactive ones are dropped
// without an event.
void CZSensorMgr::ReleaseAllButtons() {
    for (int32_t b = 0; b < 3; ++b) {
        for (size_t i = 0; i < m_pressed[b].size(); ++i) {
            CZEntity* s = m_pressed[b][i];
            if (IsActive(s))
                if (IZMouseInputSensor* m = ZAsMouseInputSensor(s)) m->FireButton(b, false);
        }
        m_pressed[b].clear();
    }
}

void CZSensorMgr::LeaveAll() {
    for (size_t i = 0; i < m_over.size(); ++i) {
        CZEntity* s = m_over[i];
        if (IsActive(s))
            if (IZMouseInputSensor* m = ZAsMouseInputSensor(s)) m->FirePointerOver(false);
    }
    m_over.clear();
    if (m_cursorOwner) {
        // Cleared before the idle cursor is shown, so the sensor no longer counts as the owner.
        m_cursorOwner = nullptr;
        ShowCursor(ChooseIdleCursor());
    }
}

void CZSensorMgr::ReleaseAllKeys() {
    for (size_t i = 0; i < m_keysDown.size(); ++i) {
        // A copy, since the call below may change m_keysDown and leave a reference dangling.
        const CZKeyDownInfo info = m_keysDown[i];
        if (IsActive(info.sensor))
            if (IZKeyboardSensor* k = ZAsKeyboardSensor(info.sensor)) k->FireKey(info.key, false);
    }
    m_keysDown.clear();
}

// ---------------------------------------------------------------------------
// Tick

void CZSensorMgr::FireDueTriggers() {
    if (!m_started) return;
    const CZClock* clock = m_fw ? m_fw->GetClock() : nullptr;
    const float now = clock ? clock->GetTime() : 0.0f;
    // Records appended during the walk are reached too: a trigger scheduled with no delay fires in
    // this same pass if the clock still reads the same.
    for (size_t i = 0; i < m_delayed.size(); ++i) {
        CZTriggerInfo* info = m_delayed[i].get();
        if (info->done || info->due > now) continue;
        // Tells the trigger how far past its time it runs: due at 2.0 and reached at 2.5 gives
        // 0.5.
        const float lateness = now - info->due;
        // Marked and detached before the call, so a nested walk cannot fire it a second time.
        info->done = true;
        CZEntity* entity = info->trigger.GetEntity();
        info->trigger.Detach();
        if (IZDelayedTrigger* t = ZAsDelayedTrigger(entity)) {
            // The walk may append records: the vector may move, not the records.
            if (info->activation)
                t->Activate(lateness);
            else
                t->Deactivate(lateness);
        }
    }
    // Fired records are erased only after the walk, to keep its indexes valid, and from the back
    // so that the ones still to be checked do not move.
    for (size_t i = m_delayed.size(); i-- > 0;)
        if (m_delayed[i]->done) m_delayed.erase(m_delayed.begin() + static_cast<std::ptrdiff_t>(i));
}

// Here the inactive sensors do get their release, unlike in ReleaseAllButtons: a sensor switched
// off in mid-press must still return to its released state.
void CZSensorMgr::ReleaseInactiveButtons() {
    for (int32_t b = 0; b < 3; ++b) {
        for (size_t i = 0; i < m_pressed[b].size();) {
            CZEntity* s = m_pressed[b][i];
            if (IsActive(s)) {
                ++i;
                continue;
            }
            // Off the list before the release is fired, so a nested call does not release it
            // again.
            m_pressed[b].erase(m_pressed[b].begin() + static_cast<std::ptrdiff_t>(i));
            if (IZMouseInputSensor* m = ZAsMouseInputSensor(s)) m->FireButton(b, false);
        }
    }
}

void CZSensorMgr::LeaveInactive() {
    for (size_t i = 0; i < m_over.size();) {
        CZEntity* s = m_over[i];
        if (IsActive(s)) {
            ++i;
            continue;
        }
        m_over.erase(m_over.begin() + static_cast<std::ptrdiff_t>(i));
        if (IZMouseInputSensor* m = ZAsMouseInputSensor(s)) m->FirePointerOver(false);
    }
    // Checked apart from m_over, because a sensor can own the cursor through a press without being
    // in that list.
    if (m_cursorOwner && !IsActive(m_cursorOwner)) {
        m_cursorOwner = nullptr;
        ShowCursor(ChooseIdleCursor());
    }
}

void CZSensorMgr::ReleaseInactiveKeys() {
    for (size_t i = 0; i < m_keysDown.size();) {
        const CZKeyDownInfo info = m_keysDown[i];
        if (IsActive(info.sensor)) {
            ++i;
            continue;
        }
        m_keysDown.erase(m_keysDown.begin() + static_cast<std::ptrdiff_t>(i));
        if (IZKeyboardSensor* k = ZAsKeyboardSensor(info.sensor)) k->FireKey(info.key, false);
    }
}

// Sensors that went inactive since the last call are released first. Then the time sensor is
// evaluated, and after it the universe sensors in the order they were added.
void CZSensorMgr::UpdateSensors() {
    if (!m_started) return;
    ReleaseInactiveButtons();
    LeaveInactive();
    ReleaseInactiveKeys();
    if (IsActive(m_timeSensor))
        if (IZManagedSensor* t = ZAsManagedSensor(m_timeSensor)) t->EvaluateFrame();
    for (size_t i = 0; i < m_universe.size(); ++i) {
        CZEntity* s = m_universe[i];
        if (IsActive(s))
            if (IZManagedSensor* u = ZAsManagedSensor(s)) u->EvaluateFrame();
    }
}

// ---------------------------------------------------------------------------
// Delayed triggers

void CZSensorMgr::ScheduleTrigger(CZEntity* trigger, bool activation, float delay) {
    const CZClock* clock = m_fw ? m_fw->GetClock() : nullptr;
    auto info = std::make_unique<CZTriggerInfo>();
    info->trigger.SetEntity(trigger);
    // Stored as an absolute time: at clock time 10.0 with a delay of 0.5 the trigger is due at
    // 10.5 and fires in the first pass at or after that. Without a clock the time counts as 0 here
    // and in FireDueTriggers.
    info->due = (clock ? clock->GetTime() : 0.0f) + delay;
    info->activation = activation;
    m_delayed.push_back(std::move(info));
}

void CZSensorMgr::CancelDelayedTriggers(CZEntity* sensor) {
    for (size_t i = m_delayed.size(); i-- > 0;) {
        const IZDelayedTrigger* t = ZAsDelayedTrigger(m_delayed[i]->trigger.GetEntity());
        // Compares the sensor that set the trigger off, not the trigger itself, so several records
        // may go at once.
        if (t && t->GetSourceSensorEntity() == sensor)
            m_delayed.erase(m_delayed.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// ---------------------------------------------------------------------------
// Picking and cursors

CZViewer3D* CZSensorMgr::CurrentViewer() const {
    // A viewer in hand therefore implies that m_fw is set, and the picking code uses m_fw without
    // testing it again.
    CZViewMgr* view = m_fw ? m_fw->GetViewMgr() : nullptr;
    return view ? view->GetCurrentViewer() : nullptr;
}

CZEntity* CZSensorMgr::CameraSensor(int32_t i) const {
    const CZViewer3D* viewer = CurrentViewer();
    const CZCamera* camera = viewer ? viewer->GetCamera() : nullptr;
    // Null past the end is what stops the loops over the camera's sensors.
    if (!camera || i >= camera->GetMouseSensors().GetCount()) return nullptr;
    return camera->GetMouseSensors()[i];
}

bool CZSensorMgr::OfferCamera(bool precedence, const std::function<bool(CZEntity*)>& offer) {
    // The viewer, its camera and the camera's list are looked up again at
    // each step: a sensor's action may remove sensors, or the camera.
    bool taken = false;
    // Does not stop at the first taker: each active sensor with the wanted precedence gets the
    // event, and the result tells whether at least one took it.
    for (int32_t i = 0; CZEntity* s = CameraSensor(i); ++i)
        if (HasPrecedence(s) == precedence && IsActive(s) && offer(s)) taken = true;
    return taken;
}

CZEntity* CZSensorMgr::Pick() {
    CZViewer3D* viewer = CurrentViewer();
    if (!viewer || !m_cursorState) return nullptr;
    const CZInputMgr* input = m_fw->GetInputMgr();
    // Picks a 4 x 4 region at the pointer position last stored by the input manager, so events are
    // aimed by that position and not by the hover target.
    viewer->Pick(m_fw->IsPoolListed(), input && input->IsHostHandlerActive(), 1, m_cursorState->GetX(),
                 m_cursorState->GetY(), 4, 4);
    return viewer->GetNearestPickHit();
}

void CZSensorMgr::ShowCursor(int32_t kind) {
    if (m_cursorState) m_cursorState->SetCursorKind(kind);
}

// Null without a selection sensor or when it lacks this interface; callers then leave out the
// selection steps.
IZSelectionSensorLink* CZSensorMgr::SelectionLink() const {
    return dynamic_cast<IZSelectionSensorLink*>(m_selectionSensor);
}

void CZSensorMgr::NoteSelectionChanged() {
    // A changed selection alters what is drawn, so the graph is marked and a redraw is forced.
    if (CZUpdateScheduler* s = m_fw ? m_fw->GetScheduler() : nullptr) {
        s->MarkGraphChanged();
        s->SetForceRedraw();
    }
}

// The cursor for a pointer that is over no sensor's object. An active selection sensor with
// something other than the arrow comes first, then the first active camera sensor with a real
// cursor of its own, then the fallback, and finally the arrow.
int32_t CZSensorMgr::ChooseIdleCursor() const {
    if (const IZSelectionSensorLink* sel = SelectionLink(); sel && sel->IsActive())
        if (sel->GetCursorKind() != kArrowCursor) return sel->GetCursorKind();
    for (int32_t i = 0; CZEntity* s = CameraSensor(i); ++i) {
        const int32_t kind = CursorKindOf(s);
        if (IsActive(s) && kind != 0 && kind != kArrowCursor) return kind;
    }
    if (m_fallback && IsActive(m_fallback) && CursorKindOf(m_fallback) != 0) return CursorKindOf(m_fallback);
    return kArrowCursor;
}

// Used when the pointer leaves the viewer, while RestoreCursor is used when it comes in. Neither
// changes the owner of the cursor.
void CZSensorMgr::ResetCursor() {
    if (m_inputEnabled) ShowCursor(kArrowCursor);
}

void CZSensorMgr::RestoreCursor() {
    if (m_inputEnabled) ShowCursor(ChooseIdleCursor());
}

bool CZSensorMgr::InPressed(int32_t button, CZEntity* sensor) const {
    return Contains(m_pressed[button], sensor);
}

// ---------------------------------------------------------------------------
// Buttons

bool CZSensorMgr::OnButton(int32_t button, bool down) {
    // The range check protects m_pressed, which has one list for each of the three buttons.
    if (!m_inputEnabled || button < 0 || button > 2) return false;
    return down ? OnButtonDown(button) : OnButtonUp(button);
}

// A sensor enters the pressed list only if it is active and took the press. A release does not
// take it out; OnButtonUp still needs the list to see who has already been served.
bool CZSensorMgr::Offer(CZEntity* sensor, int32_t button, bool down) {
    IZMouseInputSensor* m = ZAsMouseInputSensor(sensor);
    if (!m || !IsActive(sensor) || !m->FireButton(button, down)) return false;
    if (down) m_pressed[button].push_back(sensor);
    return true;
}

bool CZSensorMgr::OnButtonDown(int32_t b) {
    const auto press = [this, b](CZEntity* s) { return Offer(s, b, true); };
    // The first-chance sensor and the camera sensors with precedence do not block the others.
    // Their answer only counts in the result when nobody further on takes the press.
    bool early = m_firstChance && Offer(m_firstChance, b, true);
    if (OfferCamera(true, press)) early = true;
    // A taker among the picked objects or the selection keeps the press from the ordinary camera
    // sensors and the fallback.
    if (PickAndFireButton(b, true)) return true;
    if (OfferCamera(false, press)) return true;
    const bool fallback = m_fallback && Offer(m_fallback, b, true);
    return fallback || early;
}

bool CZSensorMgr::OnButtonUp(int32_t b) {
    bool taken = false;
    // Sensors that took the press hear the release first, wherever the pointer is now.
    for (size_t i = 0; i < m_pressed[b].size(); ++i) {
        CZEntity* s = m_pressed[b][i];
        if (IsActive(s) && Offer(s, b, false)) taken = true;
    }
    if (b == 0)
        if (const IZSelectionSensorLink* sel = SelectionLink(); sel && sel->IsRubberBandActive())
            taken = EndRubberBand(b) || taken;
    // Leaves out sensors in the pressed list, which would otherwise hear the same release twice.
    const auto release = [this, b](CZEntity* s) { return !InPressed(b, s) && Offer(s, b, false); };
    bool firstChance = false;
    // Kept apart from taken, so that an early taker does not prevent the pick below.
    if (m_firstChance && !InPressed(b, m_firstChance)) firstChance = Offer(m_firstChance, b, false);
    if (OfferCamera(true, release)) firstChance = true;
    if (!taken) {
        taken = PickAndFireButton(b, false);
        if (!taken) {
            taken = OfferCamera(false, release);
            if (!taken && m_fallback && !InPressed(b, m_fallback)) taken = Offer(m_fallback, b, false);
        }
    }
    // Cleared last, because the InPressed tests above depend on it.
    m_pressed[b].clear();
    return taken || firstChance;
}

bool CZSensorMgr::FireButtonOnObject(CZEntity* object, int32_t b, bool down, CZEntity** candidate) {
    bool taken = false;
    ForEachActiveMouseSensor(object, [&](CZEntity* s) {
        // On a release, sensors in the pressed list are skipped, as OnButtonUp has served them
        // already. They can still become the cursor candidate.
        if (down || !InPressed(b, s))
            if (Offer(s, b, down)) taken = true;
        ConsiderCandidate(s, candidate);
    });
    return taken;
}

bool CZSensorMgr::PickAndFireButton(int32_t b, bool down) {
    IZSelectionSensorLink* sel = SelectionLink();
    // While a rubber band is being drawn, objects under the pointer get no button events.
    if (!CurrentViewer() || (sel && sel->IsRubberBandActive())) return false;
    CZEntity* hit = Pick();
    if (hit && hit->IsKindOf(zcid::kIOEntity)) {
        // Climbs from the hit object through its first owners. At each level all active sensors
        // are offered the event, and the climb ends at the first level where one takes it.
        for (CZEntity* e = hit; e; e = FirstOwner(e))
            if (FireButtonOnObject(e, b, down, nullptr)) return true;
    }
    bool changed = false;
    // Reached only when no object took the press. It then goes to the selection, which may change
    // at once or start a rubber band; only a band that really started marks an interaction as in
    // progress.
    if (down && sel && sel->IsActive()) {
        changed = sel->BeginRubberBand(b, hit);
        if (changed) NoteSelectionChanged();
        if (sel->IsRubberBandActive())
            if (CZUpdateScheduler* s = m_fw->GetScheduler()) s->SetInteractionInProgress(true);
    }
    bool taken = false;
    auto* info = dynamic_cast<IZSelectionInfoLink*>(m_fw->GetSelectionInfo());
    // A hit inside a selected macro is also offered to the sensors of the selection itself, unless
    // a rubber band has just begun.
    if (hit && sel && !sel->IsRubberBandActive() && info && hit->IsObject() &&
        info->FindSelectedMacroAncestor(static_cast<CZObject*>(hit))) {
        CZEntity* candidate = nullptr;
        taken = FireButtonOnObject(m_fw->GetSelectionInfo(), b, down, &candidate);
        // On a release changed is always false, so the cursor is touched only by a press that
        // changed the selection.
        if (!changed) return taken;
        if (taken && candidate) {
            ShowCursor(CursorKindOf(candidate));
            // The sensor owns the cursor from here without being in m_over, which is why removal
            // and LeaveInactive check the owner separately.
            m_cursorOwner = candidate;
        }
    }
    return changed || taken;
}

bool CZSensorMgr::EndRubberBand(int32_t b) {
    IZSelectionSensorLink* sel = SelectionLink();
    if (!sel) return false;
    int32_t x = 0, y = 0, w = 0, h = 0;
    // Stays null without a rectangle or a viewer. The selection sensor is called all the same, so
    // it can finish the band with nothing picked.
    const CZEntityPtrFArray* picked = nullptr;
    if (sel->GetRubberBandRect(x, y, w, h))
        if (CZViewer3D* viewer = CurrentViewer()) {
            const CZInputMgr* input = m_fw->GetInputMgr();
            // Picks the whole rectangle of the band instead of the small region at the pointer.
            viewer->Pick(m_fw->IsPoolListed(), input && input->IsHostHandlerActive(), 1, x, y, w, h);
            picked = viewer->GetPickedEntities();
        }
    const bool changed = sel->EndRubberBand(b, picked);
    if (changed) NoteSelectionChanged();
    // The interaction mark is taken back only if the sensor really ended the band, which another
    // button may leave running.
    if (!sel->IsRubberBandActive())
        if (CZUpdateScheduler* s = m_fw->GetScheduler()) s->SetInteractionInProgress(false);
    return changed;
}

// ---------------------------------------------------------------------------
// Wheel

bool CZSensorMgr::OnWheel(float delta) {
    // The order is that of OnButtonDown, but nothing is recorded, as a wheel step has no release.
    auto offer = [delta](CZEntity* s) {
        IZMouseInputSensor* m = ZAsMouseInputSensor(s);
        return m && IsActive(s) && m->FireWheel(delta);
    };
    bool early = m_firstChance && offer(m_firstChance);
    if (OfferCamera(true, offer)) early = true;
    if (PickAndFireWheel(delta)) return true;
    if (OfferCamera(false, offer)) return true;
    const bool fallback = m_fallback && offer(m_fallback);
    return fallback || early;
}

bool CZSensorMgr::FireWheelOnObject(CZEntity* object, float delta) {
    bool last = false;
    ForEachActiveMouseSensor(object, [&](CZEntity* s) {
        IZMouseInputSensor* m = ZAsMouseInputSensor(s);
        // Each active sensor gets the step, and the last one's answer counts. If the first says
        // true and the second false, the result is false and the caller goes on to the owner.
        last = m && m->FireWheel(delta);
    });
    return last;
}

bool CZSensorMgr::PickAndFireWheel(float delta) {
    IZSelectionSensorLink* sel = SelectionLink();
    if (!CurrentViewer() || (sel && sel->IsRubberBandActive())) return false;
    CZEntity* hit = Pick();
    if (hit && hit->IsKindOf(zcid::kIOEntity))
        for (CZEntity* e = hit; e; e = FirstOwner(e))
            if (FireWheelOnObject(e, delta)) return true;
    // Only when no object on the way up took the step may the sensors of a selected macro have it.
    auto* info = dynamic_cast<IZSelectionInfoLink*>(m_fw->GetSelectionInfo());
    if (hit && sel && info && hit->IsObject() && info->FindSelectedMacroAncestor(static_cast<CZObject*>(hit)))
        return FireWheelOnObject(m_fw->GetSelectionInfo(), delta);
    return false;
}

// ---------------------------------------------------------------------------
// Pointer over

bool CZSensorMgr::FirePointerOverOnObject(CZEntity* object, bool entering, CZEntity** candidate) {
    bool taken = false;
    ForEachActiveMouseSensor(object, [&](CZEntity* s) {
        IZMouseInputSensor* m = ZAsMouseInputSensor(s);
        if (m && m->FirePointerOver(entering)) {
            taken = true;
            // Remembered only when it took the enter event, so the later leave goes to the same
            // sensors.
            if (entering) m_over.push_back(s);
        }
        // Taking the event is not required: a sensor that refuses it can still supply the cursor.
        if (entering) ConsiderCandidate(s, candidate);
    });
    return taken;
}

bool CZSensorMgr::OnPointerOver(CZEntity* object, bool entering) {
    if (!m_inputEnabled) return false;
    // Other entities count as no object, but a leave must still reach the sensors in m_over.
    if (object && !object->IsKindOf(zcid::kIOEntity)) object = nullptr;
    bool taken = false;
    if (!entering) {
        // A leave goes to the sensors that took the enter, whatever object is named now; the
        // owners may have changed in between.
        for (size_t i = 0; i < m_over.size(); ++i) {
            CZEntity* s = m_over[i];
            IZMouseInputSensor* m = ZAsMouseInputSensor(s);
            if (m && IsActive(s) && m->FirePointerOver(false)) taken = true;
        }
        m_over.clear();
    }
    CZEntity* candidate = nullptr;
    // On a leave, the object's own sensors are asked only when none of the remembered ones took
    // it.
    if (!taken && object) {
        for (CZEntity* e = object; e && !taken; e = FirstOwner(e))
            taken = FirePointerOverOnObject(e, entering, &candidate);
        const IZSelectionSensorLink* sel = SelectionLink();
        auto* info = m_fw ? dynamic_cast<IZSelectionInfoLink*>(m_fw->GetSelectionInfo()) : nullptr;
        // Here a selectable macro is enough, while buttons and wheel need a selected one, so the
        // pointer can react before anything is selected.
        if (!taken && sel && !sel->IsRubberBandActive() && info && object->IsObject() &&
            info->FindSelectableMacroAncestor(static_cast<CZObject*>(object)))
            taken = FirePointerOverOnObject(m_fw->GetSelectionInfo(), entering, &candidate);
        if (entering && candidate) {
            ShowCursor(CursorKindOf(candidate));
            m_cursorOwner = candidate;
            // Returns before the code below, which would take the cursor away from its new owner.
            return taken;
        }
    }
    // Reached on a leave, or when the new object offers no cursor: the previous owner gives it up
    // and the idle cursor returns.
    if (m_cursorOwner) {
        m_cursorOwner = nullptr;
        ShowCursor(ChooseIdleCursor());
    }
    return taken;
}

// ---------------------------------------------------------------------------
// Keys and page events

bool CZSensorMgr::OnKey(int32_t key, bool down) {
    if (!m_inputEnabled) return false;
    if (!down) {
        // Each record leaves the list before its sensor hears the release;
        // the walk starts over after each, since a release may remove
        // sensors (and their records) anywhere in the list.
        bool taken = false;
        for (size_t i = 0; i < m_keysDown.size();) {
            if (m_keysDown[i].key != key) {
                ++i;
                continue;
            }
            CZEntity* s = m_keysDown[i].sensor;
            m_keysDown.erase(m_keysDown.begin() + static_cast<std::ptrdiff_t>(i));
            if (IsActive(s))
                if (IZKeyboardSensor* k = ZAsKeyboardSensor(s); k && k->FireKey(key, false)) taken = true;
            i = 0;
        }
        // A release taken by a sensor that held the key ends here. Otherwise it is offered below
        // to all active keyboard sensors, including those that never took the press.
        if (taken) return true;
    }
    bool taken = false;
    for (size_t i = 0; i < m_keyboard.size(); ++i) {
        CZEntity* s = m_keyboard[i];
        IZKeyboardSensor* k = ZAsKeyboardSensor(s);
        if (!k || !IsActive(s) || !k->FireKey(key, down)) continue;
        taken = true;
        // Only sensors that took the press are recorded, together with the key, since one sensor
        // may hold several keys.
        if (down) m_keysDown.push_back({s, key});
    }
    return taken;
}

bool CZSensorMgr::FireBrowserEvent(int32_t port) {
    // Depends on Start alone, so page events still pass while user input is disabled.
    if (!m_started || !IsActive(m_browserSensor)) return false;
    IZBrowserSensor* b = ZAsBrowserSensor(m_browserSensor);
    return b && b->FireEvent(port);
}

// ---------------------------------------------------------------------------
// Poses moved by navigation and manipulation

void CZSensorMgr::AddKSManipRecords(CZEntity* processor) {
    // Follows the route from a navigation processor to the poses it moves: each output that leads
    // to a pose mixer, then that mixer's first output. A route that ends in anything but a pose
    // gives no record.
    if (!m_started || !processor || !processor->IsProcessor() || !IsNavigationProcessor(processor)) return;
    const auto* p = static_cast<const CZProcessor*>(processor);
    for (int32_t i = 0; i < p->GetOutputCount(); ++i) {
        CZEntity* mixer = nullptr;
        CZParamID id = 0;
        p->GetOutput(i, mixer, id);
        if (!mixer || !mixer->IsProcessor() || mixer->GetClassID() != zcid::kPoseMixer) continue;
        const auto* m = static_cast<const CZProcessor*>(mixer);
        CZEntity* pose = nullptr;
        if (m->GetOutputCount() > 0) m->GetOutput(0, pose, id);
        auto* ks = dynamic_cast<CZFullKS*>(pose);
        if (!ks) continue;
        auto record = std::make_unique<CZKSManipRecord>();
        record->processor.SetEntity(processor);
        record->pose.SetEntity(ks);
        // The starting value for HasChanged; later changes are measured against it.
        record->counter = ks->GetChangeCounter();
        m_manip.push_back(std::move(record));
    }
}

void CZSensorMgr::RemoveKSManipRecords(CZEntity* processor) {
    if (!m_started || !processor || !IsNavigationProcessor(processor)) return;
    for (size_t i = m_manip.size(); i-- > 0;) {
        const CZKSManipRecord& r = *m_manip[i];
        // Records whose processor or pose has been deleted are cleared out along the way.
        if (!r.processor.GetEntity() || !r.pose.GetEntity() || r.processor.GetEntity() == processor)
            m_manip.erase(m_manip.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Rebuilding follows outputs that have been rewired and also takes fresh counters, so changes made
// before the call no longer show.
void CZSensorMgr::RebindKSManipRecords(CZEntity* processor) {
    RemoveKSManipRecords(processor);
    AddKSManipRecords(processor);
}

void CZSensorMgr::PurgeKSManipRecords() {
    // Entity addresses become unset when their entity is deleted, so a record missing either end
    // can no longer be used.
    for (size_t i = m_manip.size(); i-- > 0;)
        if (!m_manip[i]->processor.GetEntity() || !m_manip[i]->pose.GetEntity())
            m_manip.erase(m_manip.begin() + static_cast<std::ptrdiff_t>(i));
}

bool CZSensorMgr::HasManipulatedKSChanged(bool* cameraMoved) {
    // Purged first, so the loop below always has a live pose to look up an owner for.
    PurgeKSManipRecords();
    bool changed = false;
    for (const auto& r : m_manip) {
        if (!r->HasChanged()) continue;
        changed = true;
        CZEntity* owner = FirstOwner(r->pose.GetEntity());
        // Only ever set to true, so the caller must initialise the flag; null is allowed. The loop
        // goes on after the first change because a later record may belong to the camera.
        if (cameraMoved && owner && owner->IsObject() && static_cast<CZObject*>(owner)->IsCamera())
            *cameraMoved = true;
    }
    return changed;
}

bool CZSensorMgr::IsBeingManipulated(const CZObject* object) {
    PurgeKSManipRecords();
    const CZEntity* pose = object ? object->GetKS() : nullptr;
    if (!pose) return false;
    // A record is enough: the object counts as manipulated while a navigation processor is bound
    // to its pose, even if the pose has not moved.
    for (const auto& r : m_manip)
        if (r->pose.GetEntity() == pose) return true;
    return false;
}
