/*
 * Answers scene-side requests by fetching the responsible manager from the framework at the moment
 * of the call and passing the request on. Universe, input manager, sensor manager and pointer
 * state are looked up anew each time and not kept here, so they may come or go between calls.
 * Where one of them is absent, the answer is null, false, -1 or a default distance, and a request
 * that returns nothing is dropped. The lifecycle, the web integration and its download queue are
 * reached by reference, without a null test.
 */
#include "framework/hub/FrameworkQueries.h"

#include "foundation/runtime/CursorState.h"
#include "foundation/streams/FilePath.h"
#include "framework/downloads/DownloadQueue.h"
#include "framework/downloads/MediaURLResolver.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "scene/entity/IOEntity.h"
#include "scene/objects/Object.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

namespace {
constexpr float kDefaultSnapDistance = 0.01f;
}

// The universe searches by world index, not by world pointer. The current world is tested first so
// that the search does not run with an index that stands for no world.
CZProcessor* CZFrameworkQueries::FindProcessor(int32_t classId) const {
    const CZUniverse* universe = m_fw.GetUniverse();
    if (!universe || !universe->GetCurrentWorld()) return nullptr;
    return universe->FindProcessorByClassId(classId, universe->GetCurrentWorldIndex());
}

// Without a universe the entity is not listed and the caller gets no sign of it.
void CZFrameworkQueries::AddUniverseEntity(CZEntity* entity) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->RegisterEntity(entity);
}

CZEntity* CZFrameworkQueries::FindUniverseEntity(int32_t classId) const {
    const CZUniverse* universe = m_fw.GetUniverse();
    return universe ? universe->FindRegisteredByClassId(classId) : nullptr;
}

void CZFrameworkQueries::RemoveUniverseEntity(CZEntity* entity) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->UnregisterEntity(entity);
}

// The list is that of the world current at the time of the call; after a change of world the
// caller has to ask again instead of keeping the pointer.
const CZTypedFArray<CZObject*>* CZFrameworkQueries::GetMacroObjectList() const {
    const CZUniverse* universe = m_fw.GetUniverse();
    if (!universe || !universe->GetCurrentWorld()) return nullptr;
    return universe->GetMacroObjectList(universe->GetCurrentWorldIndex());
}

void CZFrameworkQueries::EnsureSelectionInfo() {
    m_fw.Lifecycle().EnsureSelectionInfo();
}

bool CZFrameworkQueries::HasHostInputHandler() {
    const IZFrameworkInput* input = m_fw.GetInput();
    // Both conditions count: an input role that exists but whose host handler is inactive still
    // gives false.
    return input && input->IsHostHandlerActive();
}

bool CZFrameworkQueries::GetPointerState(int16_t& x, int16_t& y) {
    const CZCursorState* pointer = m_fw.GetPointerState();
    // On false, x and y keep what the caller had in them, so the result must be tested before they
    // are used.
    if (!pointer) return false;
    x = pointer->GetX();
    y = pointer->GetY();
    return true;
}

float CZFrameworkQueries::GetSnapDistance() {
    const CZUniverse* universe = m_fw.GetUniverse();
    // A missing universe is turned into a null world, so one test below covers both cases and both
    // end in the default.
    const CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    return world ? world->GetSnapDistance() : kDefaultSnapDistance;
}

// The object's own world index picks the list, not the current world, so an object in another
// world is listed there. The macro flag must already be set, otherwise the call does nothing; the
// same goes for an index for which the universe has no world.
void CZFrameworkQueries::RegisterMacroObject(CZObject* object) {
    CZUniverse* universe = m_fw.GetUniverse();
    if (!object || !universe || !(object->GetFlags() & CZObject::kFlagMacroObject)) return;
    if (CZWorld* world = universe->GetWorld(object->GetWorldIndex())) world->AddMacroObject(object);
}

// Makes the same tests as RegisterMacroObject, so the object must still carry the macro flag and
// the world index it was registered with. If the flag is cleared first, the call returns early and
// the entry stays in the world's list.
void CZFrameworkQueries::UnregisterMacroObject(CZObject* object) {
    CZUniverse* universe = m_fw.GetUniverse();
    if (!object || !universe || !(object->GetFlags() & CZObject::kFlagMacroObject)) return;
    if (CZWorld* world = universe->GetWorld(object->GetWorldIndex())) world->RemoveMacroObject(object);
}

int32_t CZFrameworkQueries::ResolveURL(const char* url, CZString& out) {
    return m_fw.WebIntegration().ResolveURL(url, out);
}

int32_t CZFrameworkQueries::EvaluateScript(const char* text, CZTypedValue* value, EZScriptOrigin origin) {
    return m_fw.WebIntegration().EvaluateScript(text, value, origin);
}

void CZFrameworkQueries::OpenHyperlink(const char* url, const char* target, int32_t action) {
    m_fw.WebIntegration().OpenHyperlink(url, target, action);
}

// The queue is handed the framework with each call, as the last argument; mode and exclusive pass
// through uninterpreted.
int32_t CZFrameworkQueries::StartDownload(const char* url, int32_t mode, bool exclusive,
                                          IZDownloadRequester* requester) {
    return m_fw.WebIntegration().Downloads().StartDownload(url, mode, exclusive, requester, m_fw);
}

int32_t CZFrameworkQueries::StartNamedDownload(const char* url, int32_t mediaKind, bool exclusive,
                                               IZDownloadRequester* requester) {
    return m_fw.WebIntegration().Downloads().StartNamedDownload(url, mediaKind, exclusive, requester, m_fw);
}

int32_t CZFrameworkQueries::CancelDownloadsOf(IZDownloadRequester* requester) {
    return m_fw.WebIntegration().Downloads().CancelDownloadsOf(requester);
}

int32_t CZFrameworkQueries::DetachRequester(IZDownloadRequester* requester) {
    return m_fw.WebIntegration().Downloads().RemoveRequesterFromAll(requester);
}

CZSoundDevice* CZFrameworkQueries::GetSoundDevice() {
    return m_fw.GetSoundDevice();
}

// The base is the stream source URL as it stands now, so the same name can resolve differently
// once that URL has changed.
int32_t CZFrameworkQueries::ResolveMediaURL(const char* name, CZFilePath& out) {
    return ZResolveMediaName(m_fw.GetStreamSourceURL().GetText(), name, out);
}

bool CZFrameworkQueries::IsStreamURLAllowed(const char* url) {
    // The stream's source comes first and the URL in question second. Both are plain text, so
    // swapping them would compile without a warning.
    return ZIsStreamDownloadURLAllowed(m_fw.GetStreamSourceURL().GetText(), url);
}

void CZFrameworkQueries::PostFinishedEvent(CZIOEntity* entity) {
    // A null entity is stopped here, so no empty event reaches the input manager's queue.
    if (!entity) return;
    if (CZInputMgr* input = m_fw.GetInputMgr()) input->PostUniverseEvent(entity);
}

int32_t CZFrameworkQueries::RegisterEventHandler(IZUniverseEventHandler* handler) {
    CZInputMgr* input = m_fw.GetInputMgr();
    // -1 means that the handler was not registered. It is not remembered either, so the caller has
    // to register again once an input manager exists.
    return input ? input->RegisterEventHandler(handler) : -1;
}

void CZFrameworkQueries::UnregisterEventHandler(IZUniverseEventHandler* handler) {
    if (CZInputMgr* input = m_fw.GetInputMgr()) input->UnregisterEventHandler(handler);
}

// ---------------------------------------------------------------------------
// Sensors

CZEntity* CZFrameworkQueries::GetTimeSensor() {
    const CZSensorMgr* s = m_fw.GetSensorMgr();
    return s ? s->GetTimeSensor() : nullptr;
}

CZEntity* CZFrameworkQueries::GetBrowserSensor() {
    const CZSensorMgr* s = m_fw.GetSensorMgr();
    return s ? s->GetBrowserSensor() : nullptr;
}

CZEntity* CZFrameworkQueries::GetSelectionSensor() {
    const CZSensorMgr* s = m_fw.GetSensorMgr();
    return s ? s->GetSelectionSensor() : nullptr;
}

void CZFrameworkQueries::ScheduleTrigger(CZEntity* trigger, bool activation, float delay) {
    if (CZSensorMgr* s = m_fw.GetSensorMgr()) s->ScheduleTrigger(trigger, activation, delay);
}

bool CZFrameworkQueries::IsBeingManipulated(const CZObject* object) {
    CZSensorMgr* s = m_fw.GetSensorMgr();
    return s && s->IsBeingManipulated(object);
}

// Without a sensor manager cameraMoved is not written, so a caller that reads it should set it
// beforehand.
bool CZFrameworkQueries::HasManipulatedKSChanged(bool* cameraMoved) {
    CZSensorMgr* s = m_fw.GetSensorMgr();
    return s && s->HasManipulatedKSChanged(cameraMoved);
}

CZObject* CZFrameworkQueries::Get3DCursor() {
    const CZSensorMgr* s = m_fw.GetSensorMgr();
    return s ? s->Get3DCursor() : nullptr;
}

CZKeyModifiers* CZFrameworkQueries::GetKeyboardState() {
    return m_fw.GetKeyboardState();
}
