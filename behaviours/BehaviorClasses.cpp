/*
 * Connects the concrete classes of the behaviour layer to an entity factory, so that a class code
 * from a stream or a class id can be turned into a new object. The data sits in one constant table
 * whose rows name a family, a code, an id and a maker function. The registering function hands
 * that table to the factory and then gives it the maker of CZBehavior, which has no row. No entity
 * is created here; a maker runs when it is called through its pointer.
 */
#include "behaviours/BehaviorClasses.h"

#include "behaviours/Behavior.h"
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/actions/CustomAction.h"
#include "behaviours/actions/DeformActions.h"
#include "behaviours/actions/DeleteAction.h"
#include "behaviours/actions/ManipCameraAction.h"
#include "behaviours/actions/MediaActions.h"
#include "behaviours/actions/PageActions.h"
#include "behaviours/actions/ParamActions.h"
#include "behaviours/actions/PlayAnimAction.h"
#include "behaviours/actions/SwitchActions.h"
#include "behaviours/actions/TimeActions.h"
#include "behaviours/scripts/ScriptMap.h"
#include "behaviours/sensors/InputSensors.h"
#include "behaviours/sensors/ParamSensors.h"
#include "behaviours/sensors/SpatialSensors.h"
#include "behaviours/sensors/TimeSensors.h"
#include "scene/stream/EntityFactory.h"

namespace {

using Family = CZEntityFactory::Family;

// The columns of a row belong together: the maker alone decides the class of the new object, so a
// code or id set beside the wrong maker would yield an object of another class. The play sound
// row, for example, leads to CZPlaySoundAction both from zcode::kPlaySoundAction and from
// zcid::kPlaySoundAction. Naming a maker instantiates ZMakeEntity for that class, hence the
// includes of the concrete classes' headers. CZAction has no row because its Execute is pure
// virtual, and CZActionTrigger has none because a trigger is read inside the record of its source.
constexpr ZClassRow kBehaviorClasses[] = {
    // Script maps, the expressions of custom relations, sensors and actions.
    {Family::DataMap, zcode::kScriptMap, zcid::kScriptMap, &ZMakeEntity<CZScriptMap>},
    // Actions.
    {Family::Action, zcode::kPlaySoundAction, zcid::kPlaySoundAction, &ZMakeEntity<CZPlaySoundAction>},
    {Family::Action, zcode::kPlayAnimAction, zcid::kPlayAnimAction, &ZMakeEntity<CZPlayAnimAction>},
    {Family::Action, zcode::kPushSurfaceAction, zcid::kPushSurfaceAction, &ZMakeEntity<CZPushSurfaceAction>},
    {Family::Action, zcode::kHyperlinkAction, zcid::kHyperlinkAction, &ZMakeEntity<CZHyperlinkAction>},
    {Family::Action, zcode::kToggleParamAction, zcid::kToggleParamAction, &ZMakeEntity<CZToggleParamAction>},
    {Family::Action, zcode::kManipCameraAction, zcid::kManipCameraAction, &ZMakeEntity<CZManipCameraAction>},
    {Family::Action, zcode::kGeomSwitchAction, zcid::kGeomSwitchAction, &ZMakeEntity<CZGeomSwitchAction>},
    {Family::Action, zcode::kMaterialSwitchAction, zcid::kMaterialSwitchAction,
     &ZMakeEntity<CZMaterialSwitchAction>},
    {Family::Action, zcode::kPoseSwitchAction, zcid::kPoseSwitchAction, &ZMakeEntity<CZPoseSwitchAction>},
    {Family::Action, zcode::kBendDeformAction, zcid::kBendDeformAction, &ZMakeEntity<CZBendDeformAction>},
    {Family::Action, zcode::kTooltipTextAction, zcid::kTooltipTextAction, &ZMakeEntity<CZTooltipTextAction>},
    {Family::Action, zcode::kSetParamValAction, zcid::kSetParamValAction, &ZMakeEntity<CZSetParamValAction>},
    {Family::Action, zcode::kCameraSwitchAction, zcid::kCameraSwitchAction,
     &ZMakeEntity<CZCameraSwitchAction>},
    {Family::Action, zcode::kGotoTimeAction, zcid::kGotoTimeAction, &ZMakeEntity<CZGotoTimeAction>},
    {Family::Action, zcode::kCompositeAction, zcid::kCompositeAction, &ZMakeEntity<CZCompositeAction>},
    {Family::Action, zcode::kDownloadZWSAction, zcid::kDownloadZWSAction, &ZMakeEntity<CZDownloadZWSAction>},
    {Family::Action, zcode::kControlTimeAction, zcid::kControlTimeAction, &ZMakeEntity<CZControlTimeAction>},
    {Family::Action, zcode::kPlayMovieAction, zcid::kPlayMovieAction, &ZMakeEntity<CZPlayMovieAction>},
    {Family::Action, zcode::kCustomAction, zcid::kCustomAction, &ZMakeEntity<CZCustomAction>},
    {Family::Action, zcode::kDeleteAction, zcid::kDeleteAction, &ZMakeEntity<CZDeleteAction>},
    // Made by class id only (never written).
    {Family::Action, kZMadeByIdOnly, zcid::kColorShiftAction, &ZMakeEntity<CZColorShiftAction>},
    // Sensors.
    {Family::Sensor, zcode::kProximitySensor, zcid::kProximitySensor, &ZMakeEntity<CZProximitySensor>},
    {Family::Sensor, zcode::kPositionSensor, zcid::kPositionSensor, &ZMakeEntity<CZPositionSensor>},
    {Family::Sensor, zcode::kOrientationSensor, zcid::kOrientationSensor, &ZMakeEntity<CZOrientationSensor>},
    {Family::Sensor, zcode::kDownloadSensor, zcid::kDownloadSensor, &ZMakeEntity<CZDownloadSensor>},
    {Family::Sensor, zcode::kParamChangeSensor, zcid::kParamChangeSensor, &ZMakeEntity<CZParamChangeSensor>},
    {Family::Sensor, zcode::kParamRangeSensor, zcid::kParamRangeSensor, &ZMakeEntity<CZParamRangeSensor>},
    {Family::Sensor, zcode::kCustomSensor, zcid::kCustomSensor, &ZMakeEntity<CZCustomSensor>},
    {Family::Sensor, zcode::kMouseSensor, zcid::kMouseSensor, &ZMakeEntity<CZMouseSensor>},
    {Family::Sensor, zcode::kKeyboardSensor, zcid::kKeyboardSensor, &ZMakeEntity<CZKeyboardSensor>},
    {Family::Sensor, zcode::kTimeSensor, zcid::kTimeSensor, &ZMakeEntity<CZTimeSensor>},
    {Family::Sensor, zcode::kBrowserSensor, zcid::kBrowserSensor, &ZMakeEntity<CZBrowserSensor>},
    {Family::Sensor, zcode::kTimePulseSensor, zcid::kTimePulseSensor, &ZMakeEntity<CZTimePulseSensor>},
    {Family::Sensor, zcode::kFrameRateSensor, zcid::kFrameRateSensor, &ZMakeEntity<CZFrameRateSensor>},
};

}  // namespace

// Keeps no state between calls and changes nothing but the factory passed in, so several factories
// can be filled from the same table.
void ZRegisterBehaviorClasses(CZEntityFactory& factory) {
    // The array has static storage, so its rows stay valid after this call returns.
    factory.RegisterClasses(kBehaviorClasses);
    // The behaviour is made without a code or an id of its own.
    factory.RegisterBehaviorMaker(&ZMakeEntity<CZBehavior>);
}
