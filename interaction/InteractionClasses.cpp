#include "interaction/InteractionClasses.h"

#include "framework/Framework.h"
#include "interaction/CollisionContext.h"
#include "interaction/InteractionClassIds.h"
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

using Family = CZEntityFactory::Family;

constexpr ZClassRow kInteractionClasses[] = {
    {Family::Object, zcode::kSelectionInfo, zcid::kSelectionInfo, &ZMakeEntity<CZSelectionInfo>},
    {Family::Property, zcode::kMacroObjectInfo, zcid::kMacroObjectInfo, &ZMakeEntity<CZMacroObjectInfo>},
    {Family::Processor, zcode::k3DCursorUpdater, zcid::k3DCursorUpdater, &ZMakeEntity<CZ3DCursorUpdater>},
    {Family::Processor, zcode::kSelectionBBoxUpdater, zcid::kSelectionBBoxUpdater,
     &ZMakeEntity<CZSelectionBBoxUpdater>},
    {Family::Action, zcode::kManipObjectAction, zcid::kManipObjectAction, &ZMakeEntity<CZManipObjectAction>},
    {Family::Action, zcode::kManipSelectionAction, zcid::kManipSelectionAction,
     &ZMakeEntity<CZManipSelectionAction>},
    {Family::Sensor, zcode::kSelectionSensor, zcid::kSelectionSensor, &ZMakeEntity<CZSelectionSensor>},
    // Made by class id only (never written): the object mover, the
    // navigation cameras, the manipulators and the sketching processor.
    {Family::Processor, kZMadeByIdOnly, zcid::kKSManipulator, &ZMakeEntity<CZKSManipulator>},
    {Family::Processor, kZMadeByIdOnly, zcid::kPanCamera, &ZMakeEntity<CZPanCamera>},
    {Family::Processor, kZMadeByIdOnly, zcid::kZoomCamera, &ZMakeEntity<CZZoomCamera>},
    {Family::Processor, kZMadeByIdOnly, zcid::kOrbitCamera, &ZMakeEntity<CZOrbitCamera>},
    {Family::Processor, kZMadeByIdOnly, zcid::kPosParamManipulator, &ZMakeEntity<CZPosParamManipulator>},
    {Family::Processor, kZMadeByIdOnly, zcid::kOriParamManipulator, &ZMakeEntity<CZOriParamManipulator>},
    {Family::Processor, kZMadeByIdOnly, zcid::kTranslateCtrlPnt, &ZMakeEntity<CZTranslateCtrlPnt>},
    {Family::Processor, kZMadeByIdOnly, zcid::kRotateCtrlPnt, &ZMakeEntity<CZRotateCtrlPnt>},
    {Family::Processor, kZMadeByIdOnly, zcid::kScaleCtrlPnt, &ZMakeEntity<CZScaleCtrlPnt>},
    {Family::Processor, kZMadeByIdOnly, zcid::kSketching, &ZMakeEntity<CZSketching>},
};

}  // namespace

void ZRegisterInteractionClasses(CZEntityFactory& factory) {
    factory.RegisterClasses(kInteractionClasses);
}

void ZRegisterInteractionServices(CZFramework& framework) {
    framework.Queries().SetCollisionPass(&g_collisionPass);
    framework.Queries().SetRoomPlanningServices(&g_roomPlanning);
    framework.Queries().SetSnapServices(&g_snapServices);
}
