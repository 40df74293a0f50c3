// CZInterfacePersister, what older streams need: the conversion of an old
// particle simulator into a particle system shown by a shape, and the fixes
// applied to the current world after a replacing read by the stream's
// version.
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/Processor.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>
#include <vector>

namespace {

// Brings the content of older streams into present form in two stages. First an old particle
// simulator gains a particle system, which a new shape shows as its geometry; later the current
// world is adjusted by the stream's version. The stages meet in the simulator's link: the
// conversion stores the system there, and the fixes find the shape by comparing its geometry with
// that system. A simulator whose system no shape shows gets no constraint.
constexpr int32_t kShapeClassID = zcid::kShape;
constexpr int32_t kParticleSystemClassID = zcid::kParticleSystem;
constexpr int32_t kPoseClassID = zcid::kFullKS;
constexpr int32_t kMaterialClassID = zcid::kMaterial;

}  // namespace

// Returns kOk only when all four new entities exist with the expected types and are linked; on
// either kUnknownClass return the simulator's link has not been changed.
int32_t CZInterfacePersister::ConvertParticleSimulator(CZEntity* simulator) {
    // An old simulator drew its particles itself; now a particle system data
    // map does, shown by a shape with its own pose and material.
    auto* link = dynamic_cast<IZParticleSimulatorLink*>(simulator);
    if (!link) return zr::kUnknownClass;
    CZEntity* system = m_framework->Entities().CreateDataMap(kParticleSystemClassID);
    CZProperty* pose = m_framework->Entities().CreateProperty(kPoseClassID);
    CZProperty* material = m_framework->Entities().CreateProperty(kMaterialClassID);
    CZObject* made = m_framework->Entities().CreateObject(kShapeClassID);
    auto* shape = dynamic_cast<CZShape*>(made);
    auto* fullKS = dynamic_cast<CZFullKS*>(pose);
    auto* mat = dynamic_cast<CZMaterial*>(material);
    // The casts are tested, but deletion goes through the pointers as created, so an entity that
    // came back with an unexpected class is deleted too. With only the system null, the pose,
    // material and shape are removed.
    if (!system || !fullKS || !mat || !shape) {
        // The particle system's class is not in this build: nothing is kept.
        for (CZEntity* e : {system, static_cast<CZEntity*>(pose), static_cast<CZEntity*>(material),
                            static_cast<CZEntity*>(made)})
            if (e) m_framework->Entities().DeleteEntity(e);
        return zr::kUnknownClass;
    }
    mat->SetAnonymous(false);
    shape->SetKS(fullKS);
    shape->SetMaterial(mat, false);
    shape->SetGeometry(system);
    link->SetParticleSystem(system);
    // Registration comes last, so the conversion lists never receive an entity that the failure
    // branch deletes.
    Add(kConvDataMaps, system);
    Add(kConvProperties, pose);
    Add(kConvProperties, material);
    Add(kConvObjects, shape);
    return zr::kOk;
}

// Without a current world both world fixes are skipped, yet the closing scheduler calls still run.
// The version tests overlap: a 1.0.800 stream passes all three, while 2.0.0 passes just the last
// one.
void CZInterfacePersister::ApplyVersionFixes(const CZIStream& stream) {
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    if (world && stream.IsVersionAtMost(1, 0, 835)) {
        // An old particle simulator's shape hangs from an object that a pose
        // constraint now holds where the simulator's reference is.
        std::vector<CZProcessor*> simulators;
        // The simulators are gathered first because the next loop registers new processors, which
        // could change a list still being walked.
        for (int32_t i = 0; i < world->GetProcessors().GetCount(); ++i)
            if (CZProcessor* p = world->GetProcessors()[i];
                p && p->IsKindOf(zanim::kParticleSimulatorClassID))
                simulators.push_back(p);
        for (CZProcessor* simulator : simulators) {
            auto* link = dynamic_cast<IZParticleSimulatorLink*>(simulator);
            CZEntity* system = link ? link->GetParticleSystem() : nullptr;
            CZShape* shape = nullptr;
            // The search stops at the first shape showing the system. A missing link or system
            // leaves shape null, and the simulator is skipped.
            for (int32_t i = 0; i < world->GetObjects().GetCount() && !shape; ++i)
                if (auto* s = dynamic_cast<CZShape*>(world->GetObjects()[i]);
                    s && system && s->GetGeometry() == system)
                    shape = s;
            if (!shape) continue;
            // Only the first parent counts: a shape under a group yields the group, while one
            // directly under the world or without parents yields itself.
            CZObject* object = shape->GetParentCount() > 0 && !shape->GetParentAt(0)->IsWorld()
                                   ? shape->GetParentAt(0)
                                   : shape;
            // A shape or its parent never holds the world.
            if (world->GetChildIndex(object) < 0) (void)world->AppendChild(object);
            CZProcessor* cns = m_framework->Entities().CreateProcessor(zanim::kPoseCnsClassID);
            auto* setup = dynamic_cast<IZPoseCnsSetup*>(cns);
            if (!setup) {
                if (cns) m_framework->Entities().DeleteEntity(cns);
                continue;
            }
            // link can't be null here: a shape is found only when there is a system, and the
            // system comes from link.
            setup->Setup(link->GetReference(),
                         m_framework->Animation().GetPoseMixer(object->GetKS(), 2000, true), 0);
            // Position and orientation are constrained only where the object itself may move or
            // rotate; scale is left out.
            setup->SetPositionEnabled(object->CanMove());
            setup->SetOrientationEnabled(object->CanRotate());
            setup->SetScaleEnabled(false);
            m_framework->WorldLists().AddProcessor(cns, true);
        }
    }
    if (world && stream.IsVersionAtMost(1, 5, 109)) {
        // Streams before behaviours: a hidden behaviour adopts every sensor
        // without a behaviour and every action that nothing else starts.
        CZEntity* hidden = m_framework->Entities().CreateBehavior();
        if (IZBehavior* behavior = ZAsBehavior(hidden)) {
            behavior->SetHidden(true);
            universe->AddBehavior(hidden, universe->GetCurrentWorldIndex());
            std::vector<CZEntity*> started;
            for (int32_t i = 0; i < world->GetSensors().GetCount(); ++i) {
                const IZSensor* sensor = ZAsSensor(world->GetSensors()[i]);
                if (!sensor) continue;
                // Sensors that already have a behaviour count here as well, so an action they
                // start is not adopted. GetTrigger takes the trigger index before the port.
                for (int32_t port = 0; port < sensor->GetPortCount(); ++port)
                    for (int32_t t = 0; t < sensor->GetTriggerCount(port); ++t)
                        if (const IZActionTrigger* trigger = sensor->GetTrigger(t, port))
                            started.push_back(trigger->GetAction());
            }
            for (int32_t i = 0; i < world->GetActions().GetCount(); ++i) {
                const IZCompositeAction* composite = ZAsCompositeAction(world->GetActions()[i]);
                if (!composite) continue;
                for (int32_t c = 0; c < composite->GetChildCount(); ++c)
                    if (const IZActionTrigger* trigger = composite->GetChild(c))
                        started.push_back(trigger->GetAction());
            }
            for (int32_t i = 0; i < world->GetSensors().GetCount(); ++i) {
                CZEntity* s = world->GetSensors()[i];
                const IZSensor* sensor = ZAsSensor(s);
                if (sensor && !sensor->GetBehavior()) behavior->AddSensor(s);
            }
            for (int32_t i = 0; i < world->GetActions().GetCount(); ++i) {
                CZEntity* a = world->GetActions()[i];
                // With actions A, B, C and D, a sensor starting A and composite C holding B,
                // started is A and B, so C and D are adopted. Duplicates in started do no harm,
                // since it is only searched.
                if (a && std::find(started.begin(), started.end(), a) == started.end())
                    behavior->AddAction(a);
            }
        } else if (hidden) {
            m_framework->Entities().DeleteEntity(hidden);
        }
    }
    if (stream.IsVersionAtMost(3, 0, 38)) m_framework->Sensors().EnsureSelectionInfo();
    m_framework->Scheduler().RegenerateEditableGeometry();
    m_framework->Scheduler().ForceImmediateUpdate(false);
}
