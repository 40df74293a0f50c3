#include "interaction/InteractionClasses.h"

#include "framework/Framework.h"
#include "interaction/CollisionContext.h"
#include "interaction/CtrlPntManipulators.h"
#include "interaction/Cursor3DUpdater.h"
#include "interaction/KSManipulator.h"
#include "interaction/MacroObjectInfo.h"
#include "interaction/ManipObjectAction.h"
#include "interaction/MacroObjectOperations.h"
#include "interaction/NavigationCameras.h"
#include "interaction/ParamManipulators.h"
#include "interaction/SelectionInfo.h"
#include "interaction/SelectionSensor.h"
#include "interaction/Sketching.h"
#include "scene/stream/EntityFactory.h"

namespace {

// Stateless: one serves every framework.
class CZPageCollisionPass final : public IZCollisionPass {
public:
    int32_t UpdateCollisionStates(IZFramework& framework, const CZTypedFArray<CZObject*>& idTable,
                                  const char* ids, bool full) override {
        return ZUpdateCollisionStatesForIds(framework, idTable, ids, full);
    }
};

CZPageCollisionPass g_collisionPass;
CZRoomPlanningServices g_roomPlanning;
CZSnapServices g_snapServices;

}  // namespace

void ZRegisterInteractionClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZMacroObjectInfo::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZMacroObjectInfo; });
    // The navigation cameras are made by class id only (never streamed).
    factory.RegisterClass(CZPanCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZPanCamera; });
    factory.RegisterClass(CZZoomCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZZoomCamera; });
    factory.RegisterClass(CZOrbitCamera::kClassID, [](uint16_t) -> CZEntity* { return new CZOrbitCamera; });
    // The object mover is made by class id only (never streamed).
    factory.RegisterClass(CZKSManipulator::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZKSManipulator; });
    factory.RegisterClass(CZ3DCursorUpdater::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZ3DCursorUpdater; });
    // The manipulators and the sketching processor, by class id only.
    factory.RegisterClass(CZTranslateCtrlPnt::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZTranslateCtrlPnt; });
    factory.RegisterClass(CZRotateCtrlPnt::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZRotateCtrlPnt; });
    factory.RegisterClass(CZScaleCtrlPnt::kClassID, [](uint16_t) -> CZEntity* { return new CZScaleCtrlPnt; });
    factory.RegisterClass(CZPosParamManipulator::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPosParamManipulator; });
    factory.RegisterClass(CZOriParamManipulator::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZOriParamManipulator; });
    factory.RegisterClass(CZSketching::kClassID, [](uint16_t) -> CZEntity* { return new CZSketching; });
    factory.RegisterClass(CZSelectionInfo::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZSelectionInfo; });
    factory.RegisterClass(CZSelectionSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZSelectionSensor; });
    factory.RegisterClass(CZSelectionBBoxUpdater::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZSelectionBBoxUpdater; });
    factory.RegisterClass(CZManipObjectAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZManipObjectAction; });
    factory.RegisterClass(CZManipSelectionAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZManipSelectionAction; });
}

void ZRegisterInteractionServices(CZFramework& framework) {
    framework.Queries().SetCollisionPass(&g_collisionPass);
    framework.Queries().SetRoomPlanningServices(&g_roomPlanning);
    framework.Queries().SetSnapServices(&g_snapServices);
}
