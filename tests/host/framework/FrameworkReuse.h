#pragma once
// One built framework reused for one stream after another, as an instance
// reuses its own when a page loads a new universe: everything a stream left
// is unloaded, and the framework is checked to hold nothing of it before
// the next one is read (fuzz targets and benchmarks that would otherwise
// build and tear down a framework, with its OpenGL picking port, per input).
#include <cstdint>

#include "foundation/IMemoryStream.h"
#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "host/framework/Framework.h"
#include "host/framework/InputMgr.h"
#include "host/framework/ViewMgr.h"
#include "scene/AnimationMgr.h"
#include "scene/Clock.h"
#include "scene/GeomModelingMgr.h"
#include "scene/MediaMgr.h"
#include "scene/PDG.h"
#include "scene/Universe.h"
#include "scene/stream/InterfacePersister.h"

// Unloads every world (last first, as the teardown does), drops the deletion
// queue, the persister's lists and the queued events, and gives the clock
// the state of a new clock through its own record.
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

// True when the framework holds nothing a stream made: no world or
// universe-level entity, nothing queued or half read, no web parameter or
// group, no geometry, animation, media or graph entry, no selection or
// default behaviour, nothing the view manager tracks, and a clock like a
// new one.
inline bool ZHoldsNothing(CZFramework& fw) {
    const CZUniverse* universe = fw.GetUniverse();
    if (!universe || universe->GetWorldCount() != 0 || universe->GetRegisteredEntities().GetCount() != 0)
        return false;
    if (fw.Lifecycle().GetQueuedCount() != 0 || fw.GetSelectionInfo() || fw.Lifecycle().GetHiddenBehavior())
        return false;
    if (const CZInterfacePersister* persister = fw.GetPersister()) {
        if (persister->GetWorldBeingRead()) return false;
        for (int32_t l = 0; l < CZInterfacePersister::kListCount; ++l)
            if (persister->GetCount(static_cast<CZInterfacePersister::List>(l)) != 0) return false;
    }
    if (fw.Blocks().GetWebParamCount() != 0 || fw.Blocks().GetGroupCount() != 0) return false;
    if (fw.GetModelingMgr() && fw.GetModelingMgr()->GetGeometries().GetCount() != 0) return false;
    if (CZAnimationMgr* animation = fw.GetAnimationMgr())
        if (animation->GetAnimMaps().GetCount() != 0 || animation->GetAnimDrivers().GetCount() != 0)
            return false;
    if (const CZMediaMgr* media = fw.GetMediaMgr())
        if (media->GetMovieCount() != 0 || media->GetSoundCount() != 0) return false;
    if (const CZPDG* graph = fw.GetGraph(); graph && graph->GetFirstNode()) return false;
    if (CZViewMgr* view = fw.GetViewMgr()) {
        if (view->GetTrackedCount() != 0 || view->GetLightCount() != 0 || view->GetMaterialCount() != 0 ||
            view->GetImageCount() != 0 || view->Get2DTextCount() != 0)
            return false;
    }
    const CZClock* clock = fw.GetClock();
    const CZClock fresh;
    return clock && clock->GetTime() == fresh.GetTime() && clock->GetSpeed() == fresh.GetSpeed() &&
           clock->IsPlaying() == fresh.IsPlaying() && clock->IsForward() == fresh.IsForward() &&
           clock->IsLooping() == fresh.IsLooping() && clock->GetStartTime() == fresh.GetStartTime() &&
           clock->GetEndTime() == fresh.GetEndTime() && clock->GetPendingDelta() == 0.0f;
}
