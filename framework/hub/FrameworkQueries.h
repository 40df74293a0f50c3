#pragma once
// The framework's world queries and the defaults of its missing managers:
// the current world's settings and macro-object lists, the universe-level
// entities, the processor lookup, and the sensor and interaction roles,
// which answer what a framework without a sensor manager or input manager
// answers (no sensors, no pointer, no host input handler).
#include "foundation/containers/PtrArray.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/MediaServices.h"
#include "scene/services/SensorServices.h"

#include <cstdint>

class CZFilePath;
class CZKeyModifiers;
class CZFramework;
class CZObject;
class CZProcessor;
class IZCollisionPass;
class IZSnapServices;

class CZFrameworkQueries : public IZSensorServices, public IZInteractionServices, public IZMediaServices {
public:
    explicit CZFrameworkQueries(CZFramework& framework) : m_fw(framework) {}

    // The last processor of that class in the current world; null without one.
    CZProcessor* FindProcessor(int32_t classId) const;
    // The universe-level list (world index 4094 while listed, 4095 after).
    void AddUniverseEntity(CZEntity* entity);
    CZEntity* FindUniverseEntity(int32_t classId) const;
    void RemoveUniverseEntity(CZEntity* entity);
    // The current world's macro objects; null without a current world.
    const CZTypedFArray<CZObject*>* GetMacroObjectList() const override;

    // ---- The embedding host: the plug-in builds its framework without one -----
    bool HostQuery(CZEntity*, CZEntity*, CZEntity*, CZParamID, int32_t) override { return false; }
    bool QueryHostOption1() const override { return true; }
    // The framework's Ctrl/Shift/Alt state.
    CZKeyModifiers* GetKeyboardState() override;
    bool QueryHostOption2() const override { return true; }

    // ---- Media: media names open beside a local stream only; URLs are
    // resolved by the web integration's owner (-1 without one); downloads,
    // page script and hyperlinks go to the web integration (its download
    // queue and script filter) ------------------------------------------------
    CZSoundDevice* GetSoundDevice() override;
    [[nodiscard]] int32_t ResolveURL(const char* url, CZString& out) override;
    // Only inside the folder of the stream's local source (MediaURLResolver.h).
    [[nodiscard]] int32_t ResolveMediaURL(const char* name, CZFilePath& out) override;
    bool IsStreamURLAllowed(const char* url) override;
    [[nodiscard]] int32_t EvaluateScript(const char* text, CZTypedValue* value,
                                         EZScriptOrigin origin) override;
    void OpenHyperlink(const char* url, const char* target, int32_t action) override;
    [[nodiscard]] int32_t StartDownload(const char* url, int32_t mode, bool exclusive,
                                        IZDownloadRequester* requester) override;
    [[nodiscard]] int32_t StartNamedDownload(const char* url, int32_t mediaKind, bool exclusive,
                                             IZDownloadRequester* requester) override;
    [[nodiscard]] int32_t CancelDownloadsOf(IZDownloadRequester* requester) override;
    [[nodiscard]] int32_t DetachRequester(IZDownloadRequester* requester) override;

    // ---- Sensors: the sensor manager's (none before the build) ------------------------
    CZEntity* GetTimeSensor() override;
    CZEntity* GetBrowserSensor() override;
    CZEntity* GetSelectionSensor() override;
    void EnsureSelectionInfo() override;
    // Queued with the sensor manager; dropped without one.
    void ScheduleTrigger(CZEntity* trigger, bool activation, float delay) override;
    // Whether a navigation or manipulation processor drives the object's
    // pose.
    bool IsBeingManipulated(const CZObject* object) override;
    // Whether a pose such a processor drives moved (cameraMoved: one of a
    // camera).
    bool HasManipulatedKSChanged(bool* cameraMoved) override;
    CZObject* Get3DCursor();

    // ---- Interaction ---------------------------------------------------------------
    bool HasHostInputHandler() override;
    // The pointer state's position; false without one.
    bool GetPointerState(int16_t& x, int16_t& y) override;
    // The current world's snap distance (0.01 without a world).
    float GetSnapDistance() override;
    void RegisterMacroObject(CZObject* object) override;
    void UnregisterMacroObject(CZObject* object) override;
    IZRoomPlanningServices* GetRoomPlanningServices() override { return m_roomPlanning; }
    // Set by the interaction layer's registration hook.
    void SetRoomPlanningServices(IZRoomPlanningServices* services) { m_roomPlanning = services; }
    // The collision pass and the snap engine's services of the page's
    // macro-object commands, set the same way; null until registered.
    IZCollisionPass* GetCollisionPass() const { return m_collisionPass; }
    void SetCollisionPass(IZCollisionPass* pass) { m_collisionPass = pass; }
    IZSnapServices* GetSnapServices() const { return m_snapServices; }
    void SetSnapServices(IZSnapServices* services) { m_snapServices = services; }
    // Queued as a universe event in the input manager, which hands it to the
    // registered event handlers on the next tick; nothing without an input
    // manager (before the build, after the teardown).
    void PostFinishedEvent(CZIOEntity* entity) override;
    int32_t RegisterEventHandler(IZUniverseEventHandler* handler) override;
    void UnregisterEventHandler(IZUniverseEventHandler* handler) override;

private:
    CZFramework& m_fw;
    IZRoomPlanningServices* m_roomPlanning = nullptr;
    IZCollisionPass* m_collisionPass = nullptr;
    IZSnapServices* m_snapServices = nullptr;
};
