#include "behaviours/BehaviorClasses.h"

#include "behaviours/Behavior.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/actions/CustomAction.h"
#include "behaviours/actions/DeformActions.h"
#include "behaviours/actions/DeleteAction.h"
#include "behaviours/sensors/InputSensors.h"
#include "behaviours/actions/ManipCameraAction.h"
#include "behaviours/actions/MediaActions.h"
#include "behaviours/actions/PageActions.h"
#include "behaviours/actions/ParamActions.h"
#include "behaviours/actions/PlayAnimAction.h"
#include "behaviours/sensors/ParamSensors.h"
#include "behaviours/scripts/ScriptMap.h"
#include "behaviours/sensors/SpatialSensors.h"
#include "behaviours/actions/SwitchActions.h"
#include "behaviours/actions/TimeActions.h"
#include "behaviours/sensors/TimeSensors.h"
#include "scene/stream/EntityFactory.h"

void ZRegisterBehaviorClasses(CZEntityFactory& factory) {
    factory.RegisterClass(CZScriptMap::kClassID, [](uint16_t) -> CZEntity* { return new CZScriptMap; });
    factory.RegisterBehaviorMaker([](uint16_t) -> CZEntity* { return new CZBehavior; });
    factory.RegisterClass(CZCompositeAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZCompositeAction; });
    // The actions that play media and animations, and set parameters.
    factory.RegisterClass(CZPlayAnimAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPlayAnimAction; });
    factory.RegisterClass(CZPlaySoundAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPlaySoundAction; });
    factory.RegisterClass(CZPlayMovieAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPlayMovieAction; });
    factory.RegisterClass(CZSetParamValAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZSetParamValAction; });
    factory.RegisterClass(CZToggleParamAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZToggleParamAction; });
    factory.RegisterClass(CZColorShiftAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZColorShiftAction; });
    // The switch, clock and page actions.
    factory.RegisterClass(CZCameraSwitchAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZCameraSwitchAction; });
    factory.RegisterClass(CZPoseSwitchAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPoseSwitchAction; });
    factory.RegisterClass(CZMaterialSwitchAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZMaterialSwitchAction; });
    factory.RegisterClass(CZGeomSwitchAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZGeomSwitchAction; });
    factory.RegisterClass(CZGotoTimeAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZGotoTimeAction; });
    factory.RegisterClass(CZControlTimeAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZControlTimeAction; });
    factory.RegisterClass(CZHyperlinkAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZHyperlinkAction; });
    factory.RegisterClass(CZTooltipTextAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZTooltipTextAction; });
    factory.RegisterClass(CZDownloadZWSAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZDownloadZWSAction; });
    // The actions that deform a shape, drag the view's camera, delete an
    // entity and write an expression's value.
    factory.RegisterClass(CZBendDeformAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZBendDeformAction; });
    factory.RegisterClass(CZPushSurfaceAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPushSurfaceAction; });
    factory.RegisterClass(CZManipCameraAction::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZManipCameraAction; });
    factory.RegisterClass(CZDeleteAction::kClassID, [](uint16_t) -> CZEntity* { return new CZDeleteAction; });
    factory.RegisterClass(CZCustomAction::kClassID, [](uint16_t) -> CZEntity* { return new CZCustomAction; });
    factory.RegisterClass(CZMouseSensor::kClassID, [](uint16_t) -> CZEntity* { return new CZMouseSensor; });
    factory.RegisterClass(CZKeyboardSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZKeyboardSensor; });
    factory.RegisterClass(CZBrowserSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZBrowserSensor; });
    // The sensors evaluated once per tick.
    factory.RegisterClass(CZTimeSensor::kClassID, [](uint16_t) -> CZEntity* { return new CZTimeSensor; });
    factory.RegisterClass(CZTimePulseSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZTimePulseSensor; });
    factory.RegisterClass(CZFrameRateSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZFrameRateSensor; });
    factory.RegisterClass(CZDownloadSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZDownloadSensor; });
    factory.RegisterClass(CZParamRangeSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZParamRangeSensor; });
    factory.RegisterClass(CZParamChangeSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZParamChangeSensor; });
    factory.RegisterClass(CZCustomSensor::kClassID, [](uint16_t) -> CZEntity* { return new CZCustomSensor; });
    factory.RegisterClass(CZProximitySensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZProximitySensor; });
    factory.RegisterClass(CZPositionSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZPositionSensor; });
    factory.RegisterClass(CZOrientationSensor::kClassID,
                          [](uint16_t) -> CZEntity* { return new CZOrientationSensor; });
}
