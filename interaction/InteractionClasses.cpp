/*
 * Ties the interaction layer to a framework in two steps: a table of rows lets the entity factory
 * make the layer's classes by id, and some of them by stream code as well, and three service
 * objects are handed to the framework's queries. The table and the services have static storage
 * and are shared by every factory and framework registered here, so none of them may hold state
 * that belongs to one framework.
 */
#include "interaction/InteractionClasses.h"

#include "framework/hub/Framework.h"
#include "interaction/InteractionClassIds.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/macro/MacroObjectOperations.h"
#include "interaction/manipulators/CtrlPntManipulators.h"
#include "interaction/manipulators/KSManipulator.h"
#include "interaction/manipulators/ManipObjectAction.h"
#include "interaction/manipulators/ParamManipulators.h"
#include "interaction/manipulators/Sketching.h"
#include "interaction/navigation/Cursor3DUpdater.h"
#include "interaction/navigation/NavigationCameras.h"
#include "interaction/selection/SelectionInfo.h"
#include "interaction/selection/SelectionSensor.h"
#include "interaction/snapping/CollisionContext.h"
#include "scene/stream/EntityFactory.h"

namespace {

// Stateless: one serves every framework.
class CZPageCollisionPass final : public IZCollisionPass {
public:
    [[nodiscard]] int32_t UpdateCollisionStates(IZFramework& framework,
                                                const CZTypedFArray<CZObject*>& idTable, const char* ids,
                                                bool full) override {
        // The pass adds nothing of its own; the result of the macro-object operation goes back to
        // the caller unchanged.
        return ZUpdateCollisionStatesForIds(framework, idTable, ids, full);
    }
};

// The addresses of these three go out in ZRegisterInteractionServices, so they need to live as
// long as any framework that uses them.
CZPageCollisionPass g_collisionPass;
CZRoomPlanningServices g_roomPlanning;
CZSnapServices g_snapServices;

using Family = CZEntityFactory::Family;

// Each row gives the family, the stream code, the class id and the function that makes the entity.
// A class that is written to streams needs its own code here; the others carry kZMadeByIdOnly in
// its place. An id without a row, such as kBaseCtrlPntManipulator, is not registered by this
// table.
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

// The framework gets plain pointers to static objects and must not delete them.
void ZRegisterInteractionServices(CZFramework& framework) {
    framework.Queries().SetCollisionPass(&g_collisionPass);
    framework.Queries().SetRoomPlanningServices(&g_roomPlanning);
    framework.Queries().SetSnapServices(&g_snapServices);
}
