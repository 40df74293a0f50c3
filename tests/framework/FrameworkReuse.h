#pragma once
// One built framework reused for one stream after another, as an instance
// reuses its own when a page loads a new universe: everything a stream left
// is unloaded, and the framework is checked to hold nothing of it before
// the next one is read (fuzz targets and benchmarks that would otherwise
// build and tear down a framework, with its OpenGL picking port, per input).
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "scene/managers/AnimationMgr.h"
#include "scene/managers/GeomModelingMgr.h"
#include "scene/managers/MediaMgr.h"
#include "scene/processing/PDG.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"

#include <cstdint>
#include <cstdio>

// Unloads every world (last first, as the teardown does), drops the deletion
// queue, the persister's lists, the web parameters and the queued events, and
// gives the clock the state of a new clock through its own record. A stream
// whose read failed leaves no world but keeps the web parameters it had read
// (they go with the next world unloaded, or the framework's teardown).
inline void ZUnloadEverything(CZFramework& fw) {
    fw.Lifecycle().DropDeletionQueue();
    if (CZInterfacePersister* persister = fw.GetPersister()) persister->ClearAll();
    if (fw.GetUniverse() && fw.GetUniverse()->GetWorldCount() > 0) fw.UnloadWorld(0);
    while (CZUniverse* universe = fw.GetUniverse()) {
        const int32_t count = universe->GetWorldCount();
        if (count == 0) break;
        fw.UnloadWorld(count - 1);
        if (universe->GetWorldCount() >= count) break;
    }
    fw.WebIntegration().DeleteWebParams();
    if (CZInputMgr* input = fw.GetInputMgr()) input->ClearEvents();
    if (CZClock* clock = fw.GetClock()) {
        CZClock fresh;
        CZOMemoryStream out;
        if (fresh.WriteData(out) >= 0) {
            CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
            (void)clock->ReadData(in);
        }
    }
}

// What the framework still holds of a stream, or null when it holds
// nothing: no world or universe-level entity, nothing queued or half read,
// no web parameter or group, no geometry, animation, media or graph entry,
// no selection or default behaviour, nothing the view or sensor manager
// tracks, and a clock like a new one.
inline const char* ZWhatIsHeld(CZFramework& fw) {
    const CZUniverse* universe = fw.GetUniverse();
    if (!universe) return "no universe";
    if (universe->GetWorldCount() != 0) return "a world";
    if (universe->GetRegisteredEntities().GetCount() != 0) return "a universe-level entity";
    if (fw.Lifecycle().GetQueuedCount() != 0) return "a queued deletion";
    if (fw.GetSelectionInfo()) return "a selection";
    if (fw.Lifecycle().GetHiddenBehavior()) return "a default behaviour";
    if (const CZInterfacePersister* persister = fw.GetPersister()) {
        if (persister->GetWorldBeingRead()) return "a world being read";
        for (int32_t l = 0; l < CZInterfacePersister::kListCount; ++l)
            if (persister->GetCount(static_cast<CZInterfacePersister::List>(l)) != 0)
                return "a persister list entry";
    }
    if (const CZSensorMgr* sensors = fw.GetSensorMgr()) {
        if (!sensors->GetMouseSensors().empty() || !sensors->GetKeyboardSensors().empty() ||
            !sensors->GetUniverseSensors().empty() || sensors->GetTimeSensor() ||
            sensors->GetBrowserSensor() || sensors->GetSelectionSensor() || sensors->GetFirstChanceSensor() ||
            sensors->GetFallbackSensor())
            return "a sensor the sensor manager knows";
        if (sensors->GetDefaultBehavior()) return "the sensor manager's default behaviour";
        if (sensors->Get3DCursor()) return "the sensor manager's 3D cursor";
        if (sensors->GetCursorOwner()) return "the sensor manager's cursor owner";
    }
    if (fw.WebIntegration().GetWebParamCount() != 0) return "a web parameter";
    if (fw.WebIntegration().GetGroupCount() != 0) return "a web parameter group";
    if (fw.GetModelingMgr() && fw.GetModelingMgr()->GetGeometries().GetCount() != 0)
        return "a modelled geometry";
    if (CZAnimationMgr* animation = fw.GetAnimationMgr()) {
        if (animation->GetAnimMaps().GetCount() != 0) return "an animation map";
        if (animation->GetAnimDrivers().GetCount() != 0) return "an animation driver";
    }
    if (const CZMediaMgr* media = fw.GetMediaMgr())
        if (media->GetMovieCount() != 0 || media->GetSoundCount() != 0) return "a movie or sound";
    if (const CZPDG* graph = fw.GetGraph(); graph && graph->GetFirstNode()) return "a graph node";
    if (CZViewMgr* view = fw.GetViewMgr()) {
        if (view->GetTrackedCount() != 0) return "a tracked view entity";
        if (view->GetLightCount() != 0) return "a light";
        if (view->GetMaterialCount() != 0) return "a material";
        if (view->GetImageCount() != 0) return "an image";
        if (view->Get2DTextCount() != 0) return "a 2D text";
    }
    const CZClock* clock = fw.GetClock();
    const CZClock fresh;
    if (!clock) return "no clock";
    const bool freshClock =
        clock->GetTime() == fresh.GetTime() && clock->GetSpeed() == fresh.GetSpeed() &&
        clock->IsPlaying() == fresh.IsPlaying() && clock->IsForward() == fresh.IsForward() &&
        clock->IsLooping() == fresh.IsLooping() && clock->GetStartTime() == fresh.GetStartTime() &&
        clock->GetEndTime() == fresh.GetEndTime() && clock->GetPendingDelta() == 0.0f;
    return freshClock ? nullptr : "a clock state";
}

// Stops the process, saying what is held, when the framework holds anything
// (the fuzz targets' check before and after each input).
inline void ZTrapIfAnythingHeld(CZFramework& fw) {
    if (const char* what = ZWhatIsHeld(fw)) {
        std::fprintf(stderr, "the framework still holds %s\n", what);
        __builtin_trap();
    }
}
