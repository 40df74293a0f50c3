#pragma once
// The class ids and stream record codes of the behaviour layer's classes
// (behaviours, sensors, triggers, actions, script maps and the nodes of their
// expression trees).
//
// Each layer names its own classes' ids and codes in a header like this one,
// beside its registration with the entity factory
// (behaviours/BehaviorClasses.cpp), and its product files include it. An id or
// code that a layer which cannot include this header asks about (a lower layer,
// or a side layer of the fan above render) lives in
// foundation/runtime/ClassIds.h instead, which this header includes, so that it
// names every id of the layer.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

namespace zcid {
inline constexpr int32_t kBehavior = 11;
inline constexpr int32_t kJSNode = 157;
inline constexpr int32_t kJSNode_SrcElements = 158;
inline constexpr int32_t kJSNode_UnaryExpr = 159;
inline constexpr int32_t kJSNode_MulExpr = 160;
inline constexpr int32_t kJSNode_AddExpr = 161;
inline constexpr int32_t kJSNode_RelExpr = 162;
inline constexpr int32_t kJSNode_EquExpr = 163;
inline constexpr int32_t kJSNode_LogExpr = 164;
inline constexpr int32_t kJSNode_CondExpr = 165;
inline constexpr int32_t kJSNode_Identifier = 166;
inline constexpr int32_t kJSNode_Literal = 167;
inline constexpr int32_t kJSNode_WorldIdentifier = 168;
inline constexpr int32_t kJSNode_ValueCache = 169;
inline constexpr int32_t kJSNode_PredefFunc = 170;
inline constexpr int32_t kJSNode_ArgumentList = 171;
inline constexpr int32_t kActionTrigger = 174;
inline constexpr int32_t kPushSurfaceAction = 177;
inline constexpr int32_t kBendDeformAction = 178;
inline constexpr int32_t kToggleParamAction = 180;
inline constexpr int32_t kSetParamValAction = 181;
inline constexpr int32_t kPlayAnimAction = 182;
inline constexpr int32_t kManipCameraAction = 186;
inline constexpr int32_t kColorShiftAction = 187;
inline constexpr int32_t kHyperlinkAction = 188;
inline constexpr int32_t kGeomSwitchAction = 189;
inline constexpr int32_t kMaterialSwitchAction = 190;
inline constexpr int32_t kPoseSwitchAction = 191;
inline constexpr int32_t kTooltipTextAction = 192;
inline constexpr int32_t kCameraSwitchAction = 193;
inline constexpr int32_t kGotoTimeAction = 194;
inline constexpr int32_t kDownloadZWSAction = 195;
inline constexpr int32_t kControlTimeAction = 196;
inline constexpr int32_t kDeleteAction = 198;
inline constexpr int32_t kProximitySensor = 205;
inline constexpr int32_t kPositionSensor = 207;
inline constexpr int32_t kOrientationSensor = 208;
inline constexpr int32_t kDownloadSensor = 209;
inline constexpr int32_t kSensorEventPort = 210;
inline constexpr int32_t kTimePulseSensor = 211;
inline constexpr int32_t kFrameRateSensor = 212;
inline constexpr int32_t kParamChangeSensor = 213;
inline constexpr int32_t kParamRangeSensor = 214;
}  // namespace zcid

namespace zcode {
inline constexpr uint16_t kBehavior = 41000;
inline constexpr uint16_t kScriptMap = 20400;
// Script-tree nodes, read and written inside their script map's record.
inline constexpr uint16_t kJSNode_SrcElements = 20402;
inline constexpr uint16_t kJSNode_ArgumentList = 20404;
inline constexpr uint16_t kJSNode_AddExpr = 20440;
inline constexpr uint16_t kJSNode_MulExpr = 20442;
inline constexpr uint16_t kJSNode_UnaryExpr = 20444;
inline constexpr uint16_t kJSNode_RelExpr = 20446;
inline constexpr uint16_t kJSNode_EquExpr = 20448;
inline constexpr uint16_t kJSNode_LogExpr = 20450;
inline constexpr uint16_t kJSNode_CondExpr = 20452;
inline constexpr uint16_t kJSNode_Identifier = 20480;
inline constexpr uint16_t kJSNode_Literal = 20482;
inline constexpr uint16_t kJSNode_WorldIdentifier = 20484;
inline constexpr uint16_t kJSNode_ValueCache = 20490;
inline constexpr uint16_t kJSNode_PredefFunc = 20492;
inline constexpr uint16_t kPlaySoundAction = 40100;
inline constexpr uint16_t kPlayAnimAction = 40102;
inline constexpr uint16_t kPushSurfaceAction = 40106;
inline constexpr uint16_t kHyperlinkAction = 40110;
inline constexpr uint16_t kToggleParamAction = 40112;
inline constexpr uint16_t kManipCameraAction = 40114;
inline constexpr uint16_t kGeomSwitchAction = 40116;
inline constexpr uint16_t kMaterialSwitchAction = 40118;
inline constexpr uint16_t kPoseSwitchAction = 40120;
inline constexpr uint16_t kBendDeformAction = 40122;
inline constexpr uint16_t kTooltipTextAction = 40126;
inline constexpr uint16_t kSetParamValAction = 40128;
inline constexpr uint16_t kCameraSwitchAction = 40130;
inline constexpr uint16_t kGotoTimeAction = 40132;
inline constexpr uint16_t kCompositeAction = 40134;
inline constexpr uint16_t kDownloadZWSAction = 40136;
inline constexpr uint16_t kControlTimeAction = 40138;
inline constexpr uint16_t kPlayMovieAction = 40142;
inline constexpr uint16_t kCustomAction = 40144;
inline constexpr uint16_t kDeleteAction = 40146;
inline constexpr uint16_t kProximitySensor = 40400;
inline constexpr uint16_t kPositionSensor = 40402;
inline constexpr uint16_t kOrientationSensor = 40404;
inline constexpr uint16_t kDownloadSensor = 40406;
inline constexpr uint16_t kParamChangeSensor = 40408;
inline constexpr uint16_t kParamRangeSensor = 40410;
inline constexpr uint16_t kCustomSensor = 40412;
inline constexpr uint16_t kMouseSensor = 40500;
inline constexpr uint16_t kKeyboardSensor = 40502;
inline constexpr uint16_t kTimeSensor = 40504;
inline constexpr uint16_t kBrowserSensor = 40506;
inline constexpr uint16_t kTimePulseSensor = 40508;
inline constexpr uint16_t kFrameRateSensor = 40510;
}  // namespace zcode
