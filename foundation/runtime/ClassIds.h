#pragma once
// The vocabulary of classes, written once: every class id (the numbers that
// CZIdentifiedClass::IsKindOf and GetClassID answer, abstract bases
// included) and every stream record code (a record opens with its even code
// and ends with code + 1), and the entity factory's tables that tie codes
// to class ids family by family. Every layer names ids and codes from here;
// no other product file writes one as a number.
#include <cstdint>

// Class ids.
namespace zcid {
inline constexpr int32_t kIdentifiedClass = 1;
inline constexpr int32_t kUniverse = 3;
inline constexpr int32_t kEntity = 4;
inline constexpr int32_t kIOEntity = 5;
inline constexpr int32_t kObject = 6;
inline constexpr int32_t kUnitObject = 7;
inline constexpr int32_t kNullObject = 8;
inline constexpr int32_t kCompositeObject = 9;
inline constexpr int32_t kWorld = 10;
inline constexpr int32_t kBehavior = 11;
inline constexpr int32_t kShape = 12;
inline constexpr int32_t kKineChainBone = 14;
inline constexpr int32_t kKineChain = 15;
inline constexpr int32_t kKineChain_B = 16;
inline constexpr int32_t kKineChain_BP = 17;
inline constexpr int32_t k3DCursor = 18;
inline constexpr int32_t kImageObject = 19;
inline constexpr int32_t kSelectionInfo = 20;
inline constexpr int32_t kGeometry = 22;
inline constexpr int32_t kCompositeGeom = 23;
inline constexpr int32_t kSurface = 24;
inline constexpr int32_t kMeshSurface = 25;
inline constexpr int32_t kMeshCube = 26;
inline constexpr int32_t kMeshGrid = 27;
inline constexpr int32_t kClipBox = 28;
inline constexpr int32_t kMeshCylinder = 29;
inline constexpr int32_t kMeshCone = 30;
inline constexpr int32_t kMeshSphere = 31;
inline constexpr int32_t kMeshRevolution = 32;
inline constexpr int32_t kMeshExtrusion = 33;
inline constexpr int32_t kMeshLowRes = 34;
inline constexpr int32_t kSubdivCurve = 36;
inline constexpr int32_t kCircleCurve = 37;
inline constexpr int32_t kRectangleCurve = 38;
inline constexpr int32_t kTextGeom = 40;
inline constexpr int32_t kParticleSystem = 41;
inline constexpr int32_t kLight = 42;
inline constexpr int32_t kSpotLight = 43;
inline constexpr int32_t kPointLight = 45;
inline constexpr int32_t kDirectionalLight = 46;
inline constexpr int32_t kCamera = 47;
inline constexpr int32_t kProperty = 48;
inline constexpr int32_t kFullKS = 49;
inline constexpr int32_t kMaterial = 50;
inline constexpr int32_t kShader = 52;
inline constexpr int32_t kGouraudShader_HW = 54;
inline constexpr int32_t kWireframeShader = 56;
inline constexpr int32_t kToonShader = 57;
inline constexpr int32_t kFlatToonShader = 58;
inline constexpr int32_t kMacroObjectInfo = 51;
inline constexpr int32_t kClock = 59;
inline constexpr int32_t kProcessor = 60;
inline constexpr int32_t kMixableProcessor = 61;
inline constexpr int32_t kCustomRelation = 62;
inline constexpr int32_t kConstraint = 63;
// The joint base (pin, ball and slider joints); never made itself.
inline constexpr int32_t kJointCns = 65;
inline constexpr int32_t kGroupCns = 66;
inline constexpr int32_t kDistCns = 67;
inline constexpr int32_t kPinJointCns = 68;
inline constexpr int32_t kBallJointCns = 69;
inline constexpr int32_t kSliderJointCns = 70;
inline constexpr int32_t kPoseCns = 71;
inline constexpr int32_t kCurveCns = 72;
inline constexpr int32_t kSurfaceCns = 73;
inline constexpr int32_t kContourCns = 74;
inline constexpr int32_t kDirectionCns = 75;
inline constexpr int32_t kSnapToPointCns = 76;
inline constexpr int32_t kBoundingSphereCns = 77;
inline constexpr int32_t kBoundingBoxCns = 78;
inline constexpr int32_t kKineChainUpdater_B = 79;
inline constexpr int32_t kKineChainUpdater_BP = 80;
inline constexpr int32_t k3DCursorUpdater = 81;
inline constexpr int32_t kAnimDriver = 82;
inline constexpr int32_t kOriAnimDriver = 83;
inline constexpr int32_t kFloatAnimDriver = 84;
inline constexpr int32_t kVct2AnimDriver = 85;
inline constexpr int32_t kVct3AnimDriver = 86;
inline constexpr int32_t kBoolAnimDriver = 87;
inline constexpr int32_t kColorAnimDriver = 88;
inline constexpr int32_t kLongAnimDriver = 89;
inline constexpr int32_t kGeomAnimDriver = 90;
inline constexpr int32_t kBaseKSAnimDriver = 91;
inline constexpr int32_t kKSPosAnimDriver = 92;
inline constexpr int32_t kKSOriAnimDriver = 93;
inline constexpr int32_t kKSSclAnimDriver = 94;
inline constexpr int32_t kParamEditDriver = 95;
inline constexpr int32_t kKSManipulator = 96;
inline constexpr int32_t kKSEditDriver = 97;
inline constexpr int32_t kPanCamera = 98;
inline constexpr int32_t kZoomCamera = 99;
inline constexpr int32_t kOrbitCamera = 101;
inline constexpr int32_t kPushSurfaceDeform = 102;
inline constexpr int32_t kPosParamManipulator = 103;
inline constexpr int32_t kOriParamManipulator = 104;
inline constexpr int32_t kBaseCtrlPntManipulator = 105;
inline constexpr int32_t kTranslateCtrlPnt = 106;
inline constexpr int32_t kRotateCtrlPnt = 107;
inline constexpr int32_t kScaleCtrlPnt = 108;
inline constexpr int32_t kGeomModifier = 109;
inline constexpr int32_t kWaveDeform = 110;
inline constexpr int32_t kBendDeform = 111;
inline constexpr int32_t kSkinDeform = 112;
inline constexpr int32_t kCopyGeometry = 113;
inline constexpr int32_t kGeometryGenerator = 114;
inline constexpr int32_t kBBoxUpdater = 115;
inline constexpr int32_t kSelectionBBoxUpdater = 116;
inline constexpr int32_t kRigidBodySimulator = 117;
inline constexpr int32_t kParticleSimulator = 118;
inline constexpr int32_t kSpringDamper = 119;
inline constexpr int32_t kPoseMixer = 120;
inline constexpr int32_t kShapeMixer = 121;
inline constexpr int32_t kTextureProjector = 122;
inline constexpr int32_t kMovieRenderer = 123;
inline constexpr int32_t kSketching = 124;
inline constexpr int32_t kDataMap = 125;
inline constexpr int32_t kImageMap = 126;
inline constexpr int32_t kImage = 127;
inline constexpr int32_t kMovie = 128;
inline constexpr int32_t k2DText = 129;
inline constexpr int32_t kSound = 130;
// The animation map base (CZAnimMap): the framework registers every map by it.
inline constexpr int32_t kKeyedAnimMap = 131;
// CZKeyedAnimMap itself, the base of the eight keyed maps.
inline constexpr int32_t kKeyedAnimMapKeyed = 133;
inline constexpr int32_t kKeyedAnimMap_Float = 134;
inline constexpr int32_t kKeyedAnimMap_Bool = 135;
inline constexpr int32_t kKeyedAnimMap_Long = 136;
inline constexpr int32_t kKeyedAnimMap_Vct2 = 137;
inline constexpr int32_t kKeyedAnimMap_Vct3 = 138;
inline constexpr int32_t kKeyedAnimMap_Ori = 139;
inline constexpr int32_t kKeyedAnimMap_Geom = 140;
inline constexpr int32_t kKeyedAnimMap_Color = 141;
inline constexpr int32_t kAnimKey = 142;
inline constexpr int32_t kAnimKey_Float = 143;
inline constexpr int32_t kAnimKey_Bool = 144;
inline constexpr int32_t kAnimKey_Long = 145;
inline constexpr int32_t kAnimKey_Ori = 146;
inline constexpr int32_t kAnimKey_Vct2 = 147;
inline constexpr int32_t kAnimKey_Vct3 = 148;
inline constexpr int32_t kAnimKey_Geom = 149;
inline constexpr int32_t kAnimKey_Color = 150;
inline constexpr int32_t kScriptMap = 156;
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
inline constexpr int32_t kCustomParamSet = 172;
inline constexpr int32_t kAction = 173;
inline constexpr int32_t kActionTrigger = 174;
inline constexpr int32_t kCompositeAction = 175;
inline constexpr int32_t kPlaySoundAction = 176;
inline constexpr int32_t kPushSurfaceAction = 177;
inline constexpr int32_t kBendDeformAction = 178;
inline constexpr int32_t kToggleParamAction = 180;
inline constexpr int32_t kSetParamValAction = 181;
inline constexpr int32_t kPlayAnimAction = 182;
inline constexpr int32_t kPlayMovieAction = 183;
inline constexpr int32_t kManipObjectAction = 184;
inline constexpr int32_t kManipSelectionAction = 185;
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
inline constexpr int32_t kCustomAction = 197;
inline constexpr int32_t kDeleteAction = 198;
inline constexpr int32_t kSensor = 199;
inline constexpr int32_t kUniverseSensor = 200;
inline constexpr int32_t kMouseSensor = 201;
inline constexpr int32_t kKeyboardSensor = 202;
inline constexpr int32_t kTimeSensor = 203;
inline constexpr int32_t kBrowserSensor = 204;
inline constexpr int32_t kProximitySensor = 205;
inline constexpr int32_t kPositionSensor = 207;
inline constexpr int32_t kOrientationSensor = 208;
inline constexpr int32_t kDownloadSensor = 209;
inline constexpr int32_t kSensorEventPort = 210;
inline constexpr int32_t kTimePulseSensor = 211;
inline constexpr int32_t kFrameRateSensor = 212;
inline constexpr int32_t kParamChangeSensor = 213;
inline constexpr int32_t kParamRangeSensor = 214;
inline constexpr int32_t kCustomSensor = 215;
inline constexpr int32_t kSelectionSensor = 216;
inline constexpr int32_t kWebParam = 217;
inline constexpr int32_t kViewer = 218;
inline constexpr int32_t kViewer3D = 219;
inline constexpr int32_t kOffscreenViewer = 220;
inline constexpr int32_t kMeasurementViewer = 221;
}  // namespace zcid

// Stream record codes of the classes, and the codes that stand for no
// class of their own: the universe's clock chunk, the composite object's
// second mode, the world (made by class id, never by code) and the
// behaviour (made without a code).
namespace zcode {
inline constexpr uint16_t kClockChunk = 100;
inline constexpr uint16_t kCompositeObject = 102;       // composite mode 1
inline constexpr uint16_t kCompositeObjectMode2 = 104;  // composite mode 2
inline constexpr uint16_t kWorld = 106;
inline constexpr uint16_t kBehavior = 41000;
inline constexpr uint16_t kNullObject = 108;
inline constexpr uint16_t kSelectionInfo = 110;
inline constexpr uint16_t kSpotLight = 3000;
inline constexpr uint16_t kPointLight = 3004;
inline constexpr uint16_t kDirectionalLight = 3006;
inline constexpr uint16_t kCamera = 3100;
inline constexpr uint16_t kKineChain_B = 3150;
inline constexpr uint16_t kKineChain_BP = 3152;
inline constexpr uint16_t kKineChainBone = 3154;
inline constexpr uint16_t kShape = 3200;
inline constexpr uint16_t k3DCursor = 3250;
inline constexpr uint16_t kImageObject = 3300;
inline constexpr uint16_t kFullKS = 4002;
inline constexpr uint16_t kMaterial = 4100;
inline constexpr uint16_t kMacroObjectInfo = 4200;
inline constexpr uint16_t kClock = 10000;
inline constexpr uint16_t kCustomRelation = 10102;
inline constexpr uint16_t kDistCns = 10200;
inline constexpr uint16_t kPinJointCns = 10202;
inline constexpr uint16_t kBallJointCns = 10204;
inline constexpr uint16_t kSliderJointCns = 10206;
inline constexpr uint16_t kPoseCns = 10208;
inline constexpr uint16_t kCurveCns = 10210;
inline constexpr uint16_t kDirectionCns = 10212;
inline constexpr uint16_t kSnapToPointCns = 10214;
inline constexpr uint16_t kBoundingSphereCns = 10216;
inline constexpr uint16_t kBoundingBoxCns = 10218;
inline constexpr uint16_t kGroupCns = 10220;
inline constexpr uint16_t kContourCns = 10222;
inline constexpr uint16_t kSurfaceCns = 10224;
inline constexpr uint16_t k3DCursorUpdater = 10270;
inline constexpr uint16_t kKineChainUpdater_B = 10280;
inline constexpr uint16_t kKineChainUpdater_BP = 10282;
inline constexpr uint16_t kRigidBodySimulator = 10300;
inline constexpr uint16_t kParticleSimulator = 10302;
inline constexpr uint16_t kSpringDamper = 10304;
inline constexpr uint16_t kPushSurfaceDeform = 10400;
inline constexpr uint16_t kWaveDeform = 10402;
inline constexpr uint16_t kBendDeform = 10404;
inline constexpr uint16_t kCopyGeometry = 10406;
inline constexpr uint16_t kGeometryGenerator = 10408;
inline constexpr uint16_t kSkinDeform = 10410;
inline constexpr uint16_t kBBoxUpdater = 10412;
inline constexpr uint16_t kSelectionBBoxUpdater = 10414;
inline constexpr uint16_t kPoseMixer = 10500;
inline constexpr uint16_t kShapeMixer = 10502;
inline constexpr uint16_t kFloatAnimDriver = 10604;
inline constexpr uint16_t kOriAnimDriver = 10606;
inline constexpr uint16_t kVct3AnimDriver = 10608;
inline constexpr uint16_t kBoolAnimDriver = 10610;
inline constexpr uint16_t kLongAnimDriver = 10612;
inline constexpr uint16_t kColorAnimDriver = 10614;
inline constexpr uint16_t kGeomAnimDriver = 10616;
inline constexpr uint16_t kKSPosAnimDriver = 10618;
inline constexpr uint16_t kKSOriAnimDriver = 10620;
inline constexpr uint16_t kKSSclAnimDriver = 10622;
inline constexpr uint16_t kVct2AnimDriver = 10624;
inline constexpr uint16_t kTextureProjector = 10700;
inline constexpr uint16_t kKeyedAnimMap_Float = 20100;
inline constexpr uint16_t kKeyedAnimMap_Geom = 20102;
inline constexpr uint16_t kKeyedAnimMap_Ori = 20104;
inline constexpr uint16_t kKeyedAnimMap_Vct3 = 20106;
inline constexpr uint16_t kKeyedAnimMap_Bool = 20108;
inline constexpr uint16_t kKeyedAnimMap_Color = 20110;
inline constexpr uint16_t kKeyedAnimMap_Long = 20112;
inline constexpr uint16_t kKeyedAnimMap_Vct2 = 20114;
inline constexpr uint16_t kMeshSurface = 20210;
inline constexpr uint16_t kMeshCube = 20212;
inline constexpr uint16_t kMeshGrid = 20214;
inline constexpr uint16_t kClipBox = 20216;
inline constexpr uint16_t kCompositeGeom = 20218;
inline constexpr uint16_t kMeshCylinder = 20220;
inline constexpr uint16_t kMeshCone = 20222;
inline constexpr uint16_t kMeshSphere = 20224;
inline constexpr uint16_t kMeshRevolution = 20226;
inline constexpr uint16_t kMeshExtrusion = 20228;
inline constexpr uint16_t kSubdivCurve = 20276;
inline constexpr uint16_t kCircleCurve = 20278;
inline constexpr uint16_t kRectangleCurve = 20280;
inline constexpr uint16_t kTextGeom = 20282;
inline constexpr uint16_t kParticleSystem = 20284;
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
inline constexpr uint16_t kImage = 20900;
inline constexpr uint16_t kMovie = 20902;
inline constexpr uint16_t k2DText = 20904;
inline constexpr uint16_t kSound = 20950;
inline constexpr uint16_t kPlaySoundAction = 40100;
inline constexpr uint16_t kPlayAnimAction = 40102;
inline constexpr uint16_t kManipObjectAction = 40104;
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
inline constexpr uint16_t kManipSelectionAction = 40148;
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
inline constexpr uint16_t kSelectionSensor = 40512;
// Codes that are accepted (7) without making an entity.
inline constexpr uint16_t kNoEntityObject = 100;
inline constexpr uint16_t kNoEntityDataMap = 0x4EEA;
// Refused (-81) although they look like object codes.
inline constexpr uint16_t kRefusedObject = 3002;
// The lowest code of an entity record.
inline constexpr uint16_t kLowestEntity = 100;
}  // namespace zcode

// The entity factory's code tables, one per family. classId
// kZCodeMakesNothing: the code answers 7 and makes nothing; kZCodeRefused:
// the code answers -81 and leaves the output as it was.
struct ZClassCode {
    uint16_t code;
    int32_t classId;
};
inline constexpr int32_t kZCodeMakesNothing = 0;
inline constexpr int32_t kZCodeRefused = -1;

inline constexpr ZClassCode kZObjectCodes[] = {
    {zcode::kNoEntityObject, kZCodeMakesNothing},
    {zcode::kCompositeObject, zcid::kCompositeObject},
    {zcode::kCompositeObjectMode2, zcid::kCompositeObject},
    {zcode::kWorld, kZCodeRefused},
    {zcode::kNullObject, zcid::kNullObject},
    {zcode::kSelectionInfo, zcid::kSelectionInfo},
    {zcode::kSpotLight, zcid::kSpotLight},
    {zcode::kRefusedObject, kZCodeRefused},
    {zcode::kPointLight, zcid::kPointLight},
    {zcode::kDirectionalLight, zcid::kDirectionalLight},
    {zcode::kCamera, zcid::kCamera},
    {zcode::kKineChain_B, zcid::kKineChain_B},
    {zcode::kKineChain_BP, zcid::kKineChain_BP},
    {zcode::kKineChainBone, zcid::kKineChainBone},
    {zcode::kShape, zcid::kShape},
    {zcode::k3DCursor, zcid::k3DCursor},
    {zcode::kImageObject, zcid::kImageObject},
};
inline constexpr ZClassCode kZPropertyCodes[] = {
    {zcode::kFullKS, zcid::kFullKS},
    {zcode::kMaterial, zcid::kMaterial},
    {zcode::kMacroObjectInfo, zcid::kMacroObjectInfo},
};
inline constexpr ZClassCode kZProcessorCodes[] = {
    {zcode::kClock, zcid::kClock},
    {zcode::kCustomRelation, zcid::kCustomRelation},
    {zcode::kDistCns, zcid::kDistCns},
    {zcode::kPinJointCns, zcid::kPinJointCns},
    {zcode::kBallJointCns, zcid::kBallJointCns},
    {zcode::kSliderJointCns, zcid::kSliderJointCns},
    {zcode::kPoseCns, zcid::kPoseCns},
    {zcode::kCurveCns, zcid::kCurveCns},
    {zcode::kDirectionCns, zcid::kDirectionCns},
    {zcode::kSnapToPointCns, zcid::kSnapToPointCns},
    {zcode::kBoundingSphereCns, zcid::kBoundingSphereCns},
    {zcode::kBoundingBoxCns, zcid::kBoundingBoxCns},
    {zcode::kGroupCns, zcid::kGroupCns},
    {zcode::kContourCns, zcid::kContourCns},
    {zcode::kSurfaceCns, zcid::kSurfaceCns},
    {zcode::k3DCursorUpdater, zcid::k3DCursorUpdater},
    {zcode::kKineChainUpdater_B, zcid::kKineChainUpdater_B},
    {zcode::kKineChainUpdater_BP, zcid::kKineChainUpdater_BP},
    {zcode::kRigidBodySimulator, zcid::kRigidBodySimulator},
    {zcode::kParticleSimulator, zcid::kParticleSimulator},
    {zcode::kSpringDamper, zcid::kSpringDamper},
    {zcode::kPushSurfaceDeform, zcid::kPushSurfaceDeform},
    {zcode::kWaveDeform, zcid::kWaveDeform},
    {zcode::kBendDeform, zcid::kBendDeform},
    {zcode::kCopyGeometry, zcid::kCopyGeometry},
    {zcode::kGeometryGenerator, zcid::kGeometryGenerator},
    {zcode::kSkinDeform, zcid::kSkinDeform},
    {zcode::kBBoxUpdater, zcid::kBBoxUpdater},
    {zcode::kSelectionBBoxUpdater, zcid::kSelectionBBoxUpdater},
    {zcode::kPoseMixer, zcid::kPoseMixer},
    {zcode::kShapeMixer, zcid::kShapeMixer},
    {zcode::kFloatAnimDriver, zcid::kFloatAnimDriver},
    {zcode::kOriAnimDriver, zcid::kOriAnimDriver},
    {zcode::kVct3AnimDriver, zcid::kVct3AnimDriver},
    {zcode::kBoolAnimDriver, zcid::kBoolAnimDriver},
    {zcode::kLongAnimDriver, zcid::kLongAnimDriver},
    {zcode::kColorAnimDriver, zcid::kColorAnimDriver},
    {zcode::kGeomAnimDriver, zcid::kGeomAnimDriver},
    {zcode::kKSPosAnimDriver, zcid::kKSPosAnimDriver},
    {zcode::kKSOriAnimDriver, zcid::kKSOriAnimDriver},
    {zcode::kKSSclAnimDriver, zcid::kKSSclAnimDriver},
    {zcode::kVct2AnimDriver, zcid::kVct2AnimDriver},
    {zcode::kTextureProjector, zcid::kTextureProjector},
};
inline constexpr ZClassCode kZDataMapCodes[] = {
    {zcode::kKeyedAnimMap_Float, zcid::kKeyedAnimMap_Float},
    {zcode::kKeyedAnimMap_Geom, zcid::kKeyedAnimMap_Geom},
    {zcode::kKeyedAnimMap_Ori, zcid::kKeyedAnimMap_Ori},
    {zcode::kKeyedAnimMap_Vct3, zcid::kKeyedAnimMap_Vct3},
    {zcode::kKeyedAnimMap_Bool, zcid::kKeyedAnimMap_Bool},
    {zcode::kKeyedAnimMap_Color, zcid::kKeyedAnimMap_Color},
    {zcode::kKeyedAnimMap_Long, zcid::kKeyedAnimMap_Long},
    {zcode::kKeyedAnimMap_Vct2, zcid::kKeyedAnimMap_Vct2},
    {zcode::kNoEntityDataMap, kZCodeMakesNothing},
    {zcode::kMeshSurface, zcid::kMeshSurface},
    {zcode::kMeshCube, zcid::kMeshCube},
    {zcode::kMeshGrid, zcid::kMeshGrid},
    {zcode::kClipBox, zcid::kClipBox},
    {zcode::kCompositeGeom, zcid::kCompositeGeom},
    {zcode::kMeshCylinder, zcid::kMeshCylinder},
    {zcode::kMeshCone, zcid::kMeshCone},
    {zcode::kMeshSphere, zcid::kMeshSphere},
    {zcode::kMeshRevolution, zcid::kMeshRevolution},
    {zcode::kMeshExtrusion, zcid::kMeshExtrusion},
    {zcode::kSubdivCurve, zcid::kSubdivCurve},
    {zcode::kCircleCurve, zcid::kCircleCurve},
    {zcode::kRectangleCurve, zcid::kRectangleCurve},
    {zcode::kTextGeom, zcid::kTextGeom},
    {zcode::kParticleSystem, zcid::kParticleSystem},
    {zcode::kScriptMap, zcid::kScriptMap},
    {zcode::kImage, zcid::kImage},
    {zcode::kMovie, zcid::kMovie},
    {zcode::k2DText, zcid::k2DText},
    {zcode::kSound, zcid::kSound},
};
inline constexpr ZClassCode kZActionCodes[] = {
    {zcode::kPlaySoundAction, zcid::kPlaySoundAction},
    {zcode::kPlayAnimAction, zcid::kPlayAnimAction},
    {zcode::kManipObjectAction, zcid::kManipObjectAction},
    {zcode::kPushSurfaceAction, zcid::kPushSurfaceAction},
    {zcode::kHyperlinkAction, zcid::kHyperlinkAction},
    {zcode::kToggleParamAction, zcid::kToggleParamAction},
    {zcode::kManipCameraAction, zcid::kManipCameraAction},
    {zcode::kGeomSwitchAction, zcid::kGeomSwitchAction},
    {zcode::kMaterialSwitchAction, zcid::kMaterialSwitchAction},
    {zcode::kPoseSwitchAction, zcid::kPoseSwitchAction},
    {zcode::kBendDeformAction, zcid::kBendDeformAction},
    {zcode::kTooltipTextAction, zcid::kTooltipTextAction},
    {zcode::kSetParamValAction, zcid::kSetParamValAction},
    {zcode::kCameraSwitchAction, zcid::kCameraSwitchAction},
    {zcode::kGotoTimeAction, zcid::kGotoTimeAction},
    {zcode::kCompositeAction, zcid::kCompositeAction},
    {zcode::kDownloadZWSAction, zcid::kDownloadZWSAction},
    {zcode::kControlTimeAction, zcid::kControlTimeAction},
    {zcode::kPlayMovieAction, zcid::kPlayMovieAction},
    {zcode::kCustomAction, zcid::kCustomAction},
    {zcode::kDeleteAction, zcid::kDeleteAction},
    {zcode::kManipSelectionAction, zcid::kManipSelectionAction},
};
inline constexpr ZClassCode kZSensorCodes[] = {
    {zcode::kProximitySensor, zcid::kProximitySensor},
    {zcode::kPositionSensor, zcid::kPositionSensor},
    {zcode::kOrientationSensor, zcid::kOrientationSensor},
    {zcode::kDownloadSensor, zcid::kDownloadSensor},
    {zcode::kParamChangeSensor, zcid::kParamChangeSensor},
    {zcode::kParamRangeSensor, zcid::kParamRangeSensor},
    {zcode::kCustomSensor, zcid::kCustomSensor},
    {zcode::kMouseSensor, zcid::kMouseSensor},
    {zcode::kKeyboardSensor, zcid::kKeyboardSensor},
    {zcode::kTimeSensor, zcid::kTimeSensor},
    {zcode::kBrowserSensor, zcid::kBrowserSensor},
    {zcode::kTimePulseSensor, zcid::kTimePulseSensor},
    {zcode::kFrameRateSensor, zcid::kFrameRateSensor},
    {zcode::kSelectionSensor, zcid::kSelectionSensor},
};

// Classes that each family makes by class id but never reads from a stream.
inline constexpr int32_t kZObjectIdsMadeById[] = {
    zcid::kNullObject,       zcid::kCompositeObject, zcid::kWorld,        zcid::kShape,
    zcid::kKineChainBone,    zcid::kKineChain_B,     zcid::kKineChain_BP, zcid::k3DCursor,
    zcid::kImageObject,      zcid::kSelectionInfo,   zcid::kSpotLight,    zcid::kPointLight,
    zcid::kDirectionalLight, zcid::kCamera,
};
inline constexpr int32_t kZPropertyIdsMadeById[] = {zcid::kFullKS, zcid::kMaterial, zcid::kMacroObjectInfo};
inline constexpr int32_t kZProcessorIdsMadeById[] = {
    zcid::kParamEditDriver,  zcid::kKSManipulator, zcid::kKSEditDriver,        zcid::kPanCamera,
    zcid::kZoomCamera,       zcid::kOrbitCamera,   zcid::kPosParamManipulator, zcid::kOriParamManipulator,
    zcid::kTranslateCtrlPnt, zcid::kRotateCtrlPnt, zcid::kScaleCtrlPnt,        zcid::kMovieRenderer,
    zcid::kSketching,
};
inline constexpr int32_t kZDataMapIdsMadeById[] = {zcid::kMeshLowRes};
inline constexpr int32_t kZActionIdsMadeById[] = {zcid::kColorShiftAction};
