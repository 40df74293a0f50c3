// The entity factory's whole vocabulary, as the plug-in's frameworks
// assemble it from every layer's registration: one row per stream class code
// and one per class id of the factory's tables. A row says what the running
// build makes (the class id the entity answers and the exact set of ids its
// is-kind-of test accepts), or the table's own answer for the codes that
// stand for no class, or -81 / none for a class whose layer has not built it
// yet. When a class joins, its row here fails until it is given the class id
// and tags it must answer. The rows are written from the class-code tables,
// never from the ids headers, and the assembled tables the factory exposes
// must equal them.
#include "host/PluginClasses.h"

#include "framework/hub/Framework.h"
#include "scene/entity/Entity.h"
#include "scene/objects/NullObject.h"
#include "scene/stream/EntityFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace entity_factory_table_test {

using Family = CZEntityFactory::Family;

constexpr int32_t kUnknown = -81;     // the answer for a code no class is made for
constexpr int32_t kNoEntity = 0;      // no entity is made (the output is none)
constexpr int32_t kLeftAsItWas = -1;  // the output keeps what the caller put in it

struct ZCodeRow {
    Family family;
    uint16_t code;
    int32_t result;
    int32_t classId = kNoEntity;
    std::set<int32_t> kinds = {};
};

struct ZIdRow {
    Family family;
    int32_t id;
    int32_t classId;
    std::set<int32_t> kinds = {};
};

// clang-format off
const ZCodeRow kCodeRows[] = {
    // The codes that stand for no class.
    {Family::Object, 100, 7, kNoEntity},
    {Family::Object, 106, -81, kLeftAsItWas},  // the world's own record code
    {Family::Object, 3002, -81, kLeftAsItWas},
    {Family::DataMap, 0x4EEA, 7, kNoEntity},
    // Codes no table lists, codes of another family and end codes.
    {Family::Action, 40108, kUnknown},
    {Family::Action, 40124, kUnknown},
    {Family::Action, 40140, kUnknown},
    {Family::Object, 4002, kUnknown},
    {Family::Sensor, 40100, kUnknown},
    {Family::Object, 3201, kUnknown},
    {Family::DataMap, 20211, kUnknown},
    // Every class of the tables.
    {Family::Object, 102, 7, 9, {1, 4, 5, 6, 9}},  // CZCompositeObject
    {Family::Object, 104, 7, 9, {1, 4, 5, 6, 9}},  // CZCompositeObject
    {Family::Object, 108, 7, 8, {1, 4, 5, 6, 7, 8}},  // CZNullObject
    {Family::Object, 110, 7, 20, {1, 4, 5, 6, 7, 20}},  // CZSelectionInfo
    {Family::Object, 3000, 7, 43, {1, 4, 5, 6, 7, 42, 43, 45}},  // CZSpotLight
    {Family::Object, 3004, 7, 45, {1, 4, 5, 6, 7, 42, 45}},  // CZPointLight
    {Family::Object, 3006, 7, 46, {1, 4, 5, 6, 7, 42, 46}},  // CZDirectionalLight
    {Family::Object, 3100, 7, 47, {1, 4, 5, 6, 7, 47}},  // CZCamera
    {Family::Object, 3150, 7, 16, {1, 4, 5, 6, 9, 15, 16}},  // CZKineChain_B
    {Family::Object, 3152, 7, 17, {1, 4, 5, 6, 9, 15, 17}},  // CZKineChain_BP
    {Family::Object, 3154, 7, 14, {1, 4, 5, 6, 7, 14}},  // CZKineChainBone
    {Family::Object, 3200, 7, 12, {1, 4, 5, 6, 7, 12}},  // CZShape
    {Family::Object, 3250, 7, 18, {1, 4, 5, 6, 7, 8, 18}},  // CZ3DCursor
    {Family::Object, 3300, 7, 19, {1, 4, 5, 6, 7, 19}},  // CZImageObject
    {Family::Property, 4002, 7, 49, {1, 4, 5, 48, 49}},  // CZFullKS
    {Family::Property, 4100, 7, 50, {1, 4, 5, 48, 50}},  // CZMaterial
    {Family::Property, 4200, 7, 51, {1, 4, 5, 48, 51}},  // CZMacroObjectInfo
    {Family::Processor, 10000, 7, 59, {1, 4, 5, 59, 60}},  // CZClock
    {Family::Processor, 10102, 7, 62, {1, 4, 5, 60, 61, 62}},  // CZCustomRelation
    {Family::Processor, 10200, 7, 67, {1, 4, 5, 60, 61, 63, 67}},  // CZDistCns
    {Family::Processor, 10202, 7, 68, {1, 4, 5, 60, 61, 63, 65, 68}},  // CZPinJointCns
    {Family::Processor, 10204, 7, 69, {1, 4, 5, 60, 61, 63, 65, 69}},  // CZBallJointCns
    {Family::Processor, 10206, 7, 70, {1, 4, 5, 60, 61, 63, 65, 70}},  // CZSliderJointCns
    {Family::Processor, 10208, 7, 71, {1, 4, 5, 60, 61, 63, 64, 71}},  // CZPoseCns
    {Family::Processor, 10210, 7, 72, {1, 4, 5, 60, 61, 63, 72}},  // CZCurveCns
    {Family::Processor, 10212, 7, 75, {1, 4, 5, 60, 61, 63, 75}},  // CZDirectionCns
    {Family::Processor, 10214, 7, 76, {1, 4, 5, 60, 61, 63, 76}},  // CZSnapToPointCns
    {Family::Processor, 10216, 7, 77, {1, 4, 5, 60, 61, 63, 77}},  // CZBoundingSphereCns
    {Family::Processor, 10218, 7, 78, {1, 4, 5, 60, 61, 63, 78}},  // CZBoundingBoxCns
    {Family::Processor, 10220, 7, 66, {1, 4, 5, 60, 61, 63, 64, 66}},  // CZGroupCns
    {Family::Processor, 10222, 7, 74, {1, 4, 5, 60, 61, 63, 74}},  // CZContourCns
    {Family::Processor, 10224, 7, 73, {1, 4, 5, 60, 61, 63, 73}},  // CZSurfaceCns
    {Family::Processor, 10270, 7, 81, {1, 4, 5, 60, 81}},  // CZ3DCursorUpdater
    {Family::Processor, 10280, 7, 79, {1, 4, 5, 60, 79}},  // CZKineChainUpdater_B
    {Family::Processor, 10282, 7, 80, {1, 4, 5, 60, 80}},  // CZKineChainUpdater_BP
    {Family::Processor, 10300, 7, 117, {1, 4, 5, 60, 117}},  // CZRigidBodySimulator
    {Family::Processor, 10302, 7, 118, {1, 4, 5, 60, 118}},  // CZParticleSimulator
    {Family::Processor, 10304, 7, 119, {1, 4, 5, 60, 61, 63, 119}},  // CZSpringDamper
    {Family::Processor, 10400, 7, 102, {1, 4, 5, 60, 109, 102}},  // CZPushSurfaceDeform
    {Family::Processor, 10402, 7, 110, {1, 4, 5, 60, 109, 110}},  // CZWaveDeform
    {Family::Processor, 10404, 7, 111, {1, 4, 5, 60, 109, 111}},  // CZBendDeform
    {Family::Processor, 10406, 7, 113, {1, 4, 5, 60, 109, 113}},  // CZCopyGeometry
    {Family::Processor, 10408, 7, 114, {1, 4, 5, 60, 109, 114}},  // CZGeometryGenerator
    {Family::Processor, 10410, 7, 112, {1, 4, 5, 60, 109, 112}},  // CZSkinDeform
    {Family::Processor, 10412, 7, 115, {1, 4, 5, 60, 115}},  // CZBBoxUpdater
    {Family::Processor, 10414, 7, 116, {1, 4, 5, 60, 116}},  // CZSelectionBBoxUpdater
    {Family::Processor, 10500, 7, 120, {1, 4, 5, 60, 120}},  // CZPoseMixer
    {Family::Processor, 10502, 7, 121, {1, 4, 5, 60, 109, 121}},  // CZShapeMixer
    {Family::Processor, 10604, 7, 84, {1, 4, 5, 60, 61, 82, 84}},  // CZFloatAnimDriver
    {Family::Processor, 10606, 7, 83, {1, 4, 5, 60, 61, 82, 83}},  // CZOriAnimDriver
    {Family::Processor, 10608, 7, 86, {1, 4, 5, 60, 61, 82, 86}},  // CZVct3AnimDriver
    {Family::Processor, 10610, 7, 87, {1, 4, 5, 60, 61, 82, 87}},  // CZBoolAnimDriver
    {Family::Processor, 10612, 7, 89, {1, 4, 5, 60, 61, 82, 89}},  // CZLongAnimDriver
    {Family::Processor, 10614, 7, 88, {1, 4, 5, 60, 61, 82, 88}},  // CZColorAnimDriver
    {Family::Processor, 10616, 7, 90, {1, 4, 5, 60, 61, 82, 90}},  // CZGeomAnimDriver
    {Family::Processor, 10618, 7, 92, {1, 4, 5, 60, 61, 82, 91, 92}},  // CZKSPosAnimDriver
    {Family::Processor, 10620, 7, 93, {1, 4, 5, 60, 61, 82, 91, 93}},  // CZKSOriAnimDriver
    {Family::Processor, 10622, 7, 94, {1, 4, 5, 60, 61, 82, 91, 94}},  // CZKSSclAnimDriver
    {Family::Processor, 10624, 7, 85, {1, 4, 5, 60, 61, 82, 85}},  // CZVct2AnimDriver
    {Family::Processor, 10700, 7, 122, {1, 4, 5, 60, 109, 122}},  // CZTextureProjector
    {Family::DataMap, 20100, 7, 134, {1, 4, 5, 125, 131, 133, 134}},  // CZKeyedAnimMap_Float
    {Family::DataMap, 20102, 7, 140, {1, 4, 5, 125, 131, 133, 140}},  // CZKeyedAnimMap_Geom
    {Family::DataMap, 20104, 7, 139, {1, 4, 5, 125, 131, 133, 139}},  // CZKeyedAnimMap_Ori
    {Family::DataMap, 20106, 7, 138, {1, 4, 5, 125, 131, 133, 138}},  // CZKeyedAnimMap_Vct3
    {Family::DataMap, 20108, 7, 135, {1, 4, 5, 125, 131, 133, 135}},  // CZKeyedAnimMap_Bool
    {Family::DataMap, 20110, 7, 141, {1, 4, 5, 125, 131, 133, 141}},  // CZKeyedAnimMap_Color
    {Family::DataMap, 20112, 7, 136, {1, 4, 5, 125, 131, 133, 136}},  // CZKeyedAnimMap_Long
    {Family::DataMap, 20114, 7, 137, {1, 4, 5, 125, 131, 133, 137}},  // CZKeyedAnimMap_Vct2
    {Family::DataMap, 20210, 7, 25, {1, 4, 5, 22, 24, 25, 125}},  // CZMeshSurface
    {Family::DataMap, 20212, 7, 26, {1, 4, 5, 22, 24, 25, 26, 125}},  // CZMeshCube
    {Family::DataMap, 20214, 7, 27, {1, 4, 5, 22, 24, 25, 27, 125}},  // CZMeshGrid
    {Family::DataMap, 20216, 7, 28, {1, 4, 5, 22, 24, 25, 26, 28, 125}},  // CZClipBox
    {Family::DataMap, 20218, 7, 23, {1, 4, 5, 23, 125}},  // CZCompositeGeom
    {Family::DataMap, 20220, 7, 29, {1, 4, 5, 22, 24, 25, 29, 125}},  // CZMeshCylinder
    {Family::DataMap, 20222, 7, 30, {1, 4, 5, 22, 24, 25, 30, 125}},  // CZMeshCone
    {Family::DataMap, 20224, 7, 31, {1, 4, 5, 22, 24, 25, 31, 125}},  // CZMeshSphere
    {Family::DataMap, 20226, 7, 32, {1, 4, 5, 22, 24, 25, 32, 125}},  // CZMeshRevolution
    {Family::DataMap, 20228, 7, 33, {1, 4, 5, 22, 24, 25, 33, 125}},  // CZMeshExtrusion
    {Family::DataMap, 20276, 7, 36, {1, 4, 5, 22, 35, 36, 125}},  // CZSubdivCurve
    {Family::DataMap, 20278, 7, 37, {1, 4, 5, 22, 35, 36, 37, 125}},  // CZCircleCurve
    {Family::DataMap, 20280, 7, 38, {1, 4, 5, 22, 35, 36, 38, 125}},  // CZRectangleCurve
    {Family::DataMap, 20282, 7, 40, {1, 4, 5, 22, 24, 25, 40, 125}},  // CZTextGeom
    {Family::DataMap, 20284, 7, 41, {1, 4, 5, 22, 41, 125}},  // CZParticleSystem
    {Family::DataMap, 20400, 7, 156, {1, 4, 5, 125, 156}},  // CZScriptMap
    {Family::DataMap, 20900, 7, 127, {1, 4, 5, 125, 126, 127}},  // CZImage
    {Family::DataMap, 20902, 7, 128, {1, 4, 5, 125, 126, 128}},  // CZMovie
    {Family::DataMap, 20904, 7, 129, {1, 4, 5, 125, 126, 129}},  // CZ2DText
    {Family::DataMap, 20950, 7, 130, {1, 4, 5, 125, 130}},  // CZSound
    {Family::Action, 40100, 7, 176, {1, 4, 5, 173, 176}},  // CZPlaySoundAction
    {Family::Action, 40102, 7, 182, {1, 4, 5, 173, 182}},  // CZPlayAnimAction
    {Family::Action, 40104, 7, 184, {1, 4, 5, 173, 184}},  // CZManipObjectAction
    {Family::Action, 40106, 7, 177, {1, 4, 5, 173, 177}},  // CZPushSurfaceAction
    {Family::Action, 40110, 7, 188, {1, 4, 5, 173, 188}},  // CZHyperlinkAction
    {Family::Action, 40112, 7, 180, {1, 4, 5, 173, 180}},  // CZToggleParamAction
    {Family::Action, 40114, 7, 186, {1, 4, 5, 173, 186}},  // CZManipCameraAction
    {Family::Action, 40116, 7, 189, {1, 4, 5, 173, 189}},  // CZGeomSwitchAction
    {Family::Action, 40118, 7, 190, {1, 4, 5, 173, 190}},  // CZMaterialSwitchAction
    {Family::Action, 40120, 7, 191, {1, 4, 5, 173, 191}},  // CZPoseSwitchAction
    {Family::Action, 40122, 7, 178, {1, 4, 5, 173, 178}},  // CZBendDeformAction
    {Family::Action, 40126, 7, 192, {1, 4, 5, 173, 192}},  // CZTooltipTextAction
    {Family::Action, 40128, 7, 181, {1, 4, 5, 173, 181}},  // CZSetParamValAction
    {Family::Action, 40130, 7, 193, {1, 4, 5, 173, 193}},  // CZCameraSwitchAction
    {Family::Action, 40132, 7, 194, {1, 4, 5, 173, 194}},  // CZGotoTimeAction
    {Family::Action, 40134, 7, 175, {1, 4, 5, 173, 175}},  // CZCompositeAction
    {Family::Action, 40136, 7, 195, {1, 4, 5, 173, 195}},  // CZDownloadZWSAction
    {Family::Action, 40138, 7, 196, {1, 4, 5, 173, 196}},  // CZControlTimeAction
    {Family::Action, 40142, 7, 183, {1, 4, 5, 173, 183}},  // CZPlayMovieAction
    {Family::Action, 40144, 7, 197, {1, 4, 5, 173, 197}},  // CZCustomAction
    {Family::Action, 40146, 7, 198, {1, 4, 5, 173, 198}},  // CZDeleteAction
    {Family::Action, 40148, 7, 185, {1, 4, 5, 173, 184, 185}},  // CZManipSelectionAction
    {Family::Sensor, 40400, 7, 205, {1, 4, 5, 199, 200, 205}},  // CZProximitySensor
    {Family::Sensor, 40402, 7, 207, {1, 4, 5, 199, 200, 207}},  // CZPositionSensor
    {Family::Sensor, 40404, 7, 208, {1, 4, 5, 199, 200, 208}},  // CZOrientationSensor
    {Family::Sensor, 40406, 7, 209, {1, 4, 5, 199, 200, 209}},  // CZDownloadSensor
    {Family::Sensor, 40408, 7, 213, {1, 4, 5, 199, 200, 213}},  // CZParamChangeSensor
    {Family::Sensor, 40410, 7, 214, {1, 4, 5, 199, 200, 214}},  // CZParamRangeSensor
    {Family::Sensor, 40412, 7, 215, {1, 4, 5, 199, 200, 215}},  // CZCustomSensor
    {Family::Sensor, 40500, 7, 201, {1, 4, 5, 199, 201}},  // CZMouseSensor
    {Family::Sensor, 40502, 7, 202, {1, 4, 5, 199, 202}},  // CZKeyboardSensor
    {Family::Sensor, 40504, 7, 203, {1, 4, 5, 199, 200, 203}},  // CZTimeSensor
    {Family::Sensor, 40506, 7, 204, {1, 4, 5, 199, 204}},  // CZBrowserSensor
    {Family::Sensor, 40508, 7, 211, {1, 4, 5, 199, 200, 211}},  // CZTimePulseSensor
    {Family::Sensor, 40510, 7, 212, {1, 4, 5, 199, 200, 212}},  // CZFrameRateSensor
    {Family::Sensor, 40512, 7, 216, {1, 4, 5, 199, 216}},  // CZSelectionSensor
};
const ZIdRow kIdRows[] = {
    // Ids a family does not make.
    {Family::Object, 49, kNoEntity},
    {Family::Object, 34, kNoEntity},
    {Family::Property, 10, kNoEntity},
    {Family::DataMap, 12, kNoEntity},
    {Family::Sensor, 59, kNoEntity},
    {Family::Action, 201, kNoEntity},
    {Family::Processor, 0, kNoEntity},
    // Every class each family makes.
    {Family::Object, 8, 8, {1, 4, 5, 6, 7, 8}},  // CZNullObject
    {Family::Object, 9, 9, {1, 4, 5, 6, 9}},  // CZCompositeObject
    {Family::Object, 10, 10, {1, 4, 5, 6, 9, 10}},  // CZWorld
    {Family::Object, 12, 12, {1, 4, 5, 6, 7, 12}},  // CZShape
    {Family::Object, 14, 14, {1, 4, 5, 6, 7, 14}},  // CZKineChainBone
    {Family::Object, 16, 16, {1, 4, 5, 6, 9, 15, 16}},  // CZKineChain_B
    {Family::Object, 17, 17, {1, 4, 5, 6, 9, 15, 17}},  // CZKineChain_BP
    {Family::Object, 18, 18, {1, 4, 5, 6, 7, 8, 18}},  // CZ3DCursor
    {Family::Object, 19, 19, {1, 4, 5, 6, 7, 19}},  // CZImageObject
    {Family::Object, 20, 20, {1, 4, 5, 6, 7, 20}},  // CZSelectionInfo
    {Family::Object, 43, 43, {1, 4, 5, 6, 7, 42, 43, 45}},  // CZSpotLight
    {Family::Object, 45, 45, {1, 4, 5, 6, 7, 42, 45}},  // CZPointLight
    {Family::Object, 46, 46, {1, 4, 5, 6, 7, 42, 46}},  // CZDirectionalLight
    {Family::Object, 47, 47, {1, 4, 5, 6, 7, 47}},  // CZCamera
    {Family::Property, 49, 49, {1, 4, 5, 48, 49}},  // CZFullKS
    {Family::Property, 50, 50, {1, 4, 5, 48, 50}},  // CZMaterial
    {Family::Property, 51, 51, {1, 4, 5, 48, 51}},  // CZMacroObjectInfo
    {Family::Processor, 59, 59, {1, 4, 5, 59, 60}},  // CZClock
    {Family::Processor, 62, 62, {1, 4, 5, 60, 61, 62}},  // CZCustomRelation
    {Family::Processor, 66, 66, {1, 4, 5, 60, 61, 63, 64, 66}},  // CZGroupCns
    {Family::Processor, 67, 67, {1, 4, 5, 60, 61, 63, 67}},  // CZDistCns
    {Family::Processor, 68, 68, {1, 4, 5, 60, 61, 63, 65, 68}},  // CZPinJointCns
    {Family::Processor, 69, 69, {1, 4, 5, 60, 61, 63, 65, 69}},  // CZBallJointCns
    {Family::Processor, 70, 70, {1, 4, 5, 60, 61, 63, 65, 70}},  // CZSliderJointCns
    {Family::Processor, 71, 71, {1, 4, 5, 60, 61, 63, 64, 71}},  // CZPoseCns
    {Family::Processor, 72, 72, {1, 4, 5, 60, 61, 63, 72}},  // CZCurveCns
    {Family::Processor, 73, 73, {1, 4, 5, 60, 61, 63, 73}},  // CZSurfaceCns
    {Family::Processor, 74, 74, {1, 4, 5, 60, 61, 63, 74}},  // CZContourCns
    {Family::Processor, 75, 75, {1, 4, 5, 60, 61, 63, 75}},  // CZDirectionCns
    {Family::Processor, 76, 76, {1, 4, 5, 60, 61, 63, 76}},  // CZSnapToPointCns
    {Family::Processor, 77, 77, {1, 4, 5, 60, 61, 63, 77}},  // CZBoundingSphereCns
    {Family::Processor, 78, 78, {1, 4, 5, 60, 61, 63, 78}},  // CZBoundingBoxCns
    {Family::Processor, 79, 79, {1, 4, 5, 60, 79}},  // CZKineChainUpdater_B
    {Family::Processor, 80, 80, {1, 4, 5, 60, 80}},  // CZKineChainUpdater_BP
    {Family::Processor, 81, 81, {1, 4, 5, 60, 81}},  // CZ3DCursorUpdater
    {Family::Processor, 83, 83, {1, 4, 5, 60, 61, 82, 83}},  // CZOriAnimDriver
    {Family::Processor, 84, 84, {1, 4, 5, 60, 61, 82, 84}},  // CZFloatAnimDriver
    {Family::Processor, 85, 85, {1, 4, 5, 60, 61, 82, 85}},  // CZVct2AnimDriver
    {Family::Processor, 86, 86, {1, 4, 5, 60, 61, 82, 86}},  // CZVct3AnimDriver
    {Family::Processor, 87, 87, {1, 4, 5, 60, 61, 82, 87}},  // CZBoolAnimDriver
    {Family::Processor, 88, 88, {1, 4, 5, 60, 61, 82, 88}},  // CZColorAnimDriver
    {Family::Processor, 89, 89, {1, 4, 5, 60, 61, 82, 89}},  // CZLongAnimDriver
    {Family::Processor, 90, 90, {1, 4, 5, 60, 61, 82, 90}},  // CZGeomAnimDriver
    {Family::Processor, 92, 92, {1, 4, 5, 60, 61, 82, 91, 92}},  // CZKSPosAnimDriver
    {Family::Processor, 93, 93, {1, 4, 5, 60, 61, 82, 91, 93}},  // CZKSOriAnimDriver
    {Family::Processor, 94, 94, {1, 4, 5, 60, 61, 82, 91, 94}},  // CZKSSclAnimDriver
    {Family::Processor, 95, 95, {1, 4, 5, 60, 95}},  // CZParamEditDriver
    {Family::Processor, 96, 96, {1, 4, 5, 60, 61, 96}},  // CZKSManipulator
    {Family::Processor, 97, 97, {1, 4, 5, 60, 61, 97}},  // CZKSEditDriver
    {Family::Processor, 98, 98, {1, 4, 5, 60, 61, 98}},  // CZPanCamera
    {Family::Processor, 99, 99, {1, 4, 5, 60, 61, 99}},  // CZZoomCamera
    {Family::Processor, 101, 101, {1, 4, 5, 60, 61, 101}},  // CZOrbitCamera
    {Family::Processor, 102, 102, {1, 4, 5, 60, 109, 102}},  // CZPushSurfaceDeform
    {Family::Processor, 103, 103, {1, 4, 5, 60, 103}},  // CZPosParamManipulator
    {Family::Processor, 104, 104, {1, 4, 5, 60, 104}},  // CZOriParamManipulator
    {Family::Processor, 106, 106, {1, 4, 5, 60, 105, 106}},  // CZTranslateCtrlPnt
    {Family::Processor, 107, 107, {1, 4, 5, 60, 105, 107}},  // CZRotateCtrlPnt
    {Family::Processor, 108, 108, {1, 4, 5, 60, 105, 108}},  // CZScaleCtrlPnt
    {Family::Processor, 110, 110, {1, 4, 5, 60, 109, 110}},  // CZWaveDeform
    {Family::Processor, 111, 111, {1, 4, 5, 60, 109, 111}},  // CZBendDeform
    {Family::Processor, 112, 112, {1, 4, 5, 60, 109, 112}},  // CZSkinDeform
    {Family::Processor, 113, 113, {1, 4, 5, 60, 109, 113}},  // CZCopyGeometry
    {Family::Processor, 114, 114, {1, 4, 5, 60, 109, 114}},  // CZGeometryGenerator
    {Family::Processor, 115, 115, {1, 4, 5, 60, 115}},  // CZBBoxUpdater
    {Family::Processor, 116, 116, {1, 4, 5, 60, 116}},  // CZSelectionBBoxUpdater
    {Family::Processor, 117, 117, {1, 4, 5, 60, 117}},  // CZRigidBodySimulator
    {Family::Processor, 118, 118, {1, 4, 5, 60, 118}},  // CZParticleSimulator
    {Family::Processor, 119, 119, {1, 4, 5, 60, 61, 63, 119}},  // CZSpringDamper
    {Family::Processor, 120, 120, {1, 4, 5, 60, 120}},  // CZPoseMixer
    {Family::Processor, 121, 121, {1, 4, 5, 60, 109, 121}},  // CZShapeMixer
    {Family::Processor, 122, 122, {1, 4, 5, 60, 109, 122}},  // CZTextureProjector
    {Family::Processor, 123, 123, {1, 4, 5, 60, 123}},  // CZMovieRenderer
    {Family::Processor, 124, 124, {1, 4, 5, 60, 124}},  // CZSketching
    {Family::DataMap, 23, 23, {1, 4, 5, 23, 125}},  // CZCompositeGeom
    {Family::DataMap, 25, 25, {1, 4, 5, 22, 24, 25, 125}},  // CZMeshSurface
    {Family::DataMap, 26, 26, {1, 4, 5, 22, 24, 25, 26, 125}},  // CZMeshCube
    {Family::DataMap, 27, 27, {1, 4, 5, 22, 24, 25, 27, 125}},  // CZMeshGrid
    {Family::DataMap, 28, 28, {1, 4, 5, 22, 24, 25, 26, 28, 125}},  // CZClipBox
    {Family::DataMap, 29, 29, {1, 4, 5, 22, 24, 25, 29, 125}},  // CZMeshCylinder
    {Family::DataMap, 30, 30, {1, 4, 5, 22, 24, 25, 30, 125}},  // CZMeshCone
    {Family::DataMap, 31, 31, {1, 4, 5, 22, 24, 25, 31, 125}},  // CZMeshSphere
    {Family::DataMap, 32, 32, {1, 4, 5, 22, 24, 25, 32, 125}},  // CZMeshRevolution
    {Family::DataMap, 33, 33, {1, 4, 5, 22, 24, 25, 33, 125}},  // CZMeshExtrusion
    {Family::DataMap, 34, 25, {1, 4, 5, 22, 24, 25, 125}},  // CZMeshLowRes
    {Family::DataMap, 36, 36, {1, 4, 5, 22, 35, 36, 125}},  // CZSubdivCurve
    {Family::DataMap, 37, 37, {1, 4, 5, 22, 35, 36, 37, 125}},  // CZCircleCurve
    {Family::DataMap, 38, 38, {1, 4, 5, 22, 35, 36, 38, 125}},  // CZRectangleCurve
    {Family::DataMap, 40, 40, {1, 4, 5, 22, 24, 25, 40, 125}},  // CZTextGeom
    {Family::DataMap, 41, 41, {1, 4, 5, 22, 41, 125}},  // CZParticleSystem
    {Family::DataMap, 127, 127, {1, 4, 5, 125, 126, 127}},  // CZImage
    {Family::DataMap, 128, 128, {1, 4, 5, 125, 126, 128}},  // CZMovie
    {Family::DataMap, 129, 129, {1, 4, 5, 125, 126, 129}},  // CZ2DText
    {Family::DataMap, 130, 130, {1, 4, 5, 125, 130}},  // CZSound
    {Family::DataMap, 134, 134, {1, 4, 5, 125, 131, 133, 134}},  // CZKeyedAnimMap_Float
    {Family::DataMap, 135, 135, {1, 4, 5, 125, 131, 133, 135}},  // CZKeyedAnimMap_Bool
    {Family::DataMap, 136, 136, {1, 4, 5, 125, 131, 133, 136}},  // CZKeyedAnimMap_Long
    {Family::DataMap, 137, 137, {1, 4, 5, 125, 131, 133, 137}},  // CZKeyedAnimMap_Vct2
    {Family::DataMap, 138, 138, {1, 4, 5, 125, 131, 133, 138}},  // CZKeyedAnimMap_Vct3
    {Family::DataMap, 139, 139, {1, 4, 5, 125, 131, 133, 139}},  // CZKeyedAnimMap_Ori
    {Family::DataMap, 140, 140, {1, 4, 5, 125, 131, 133, 140}},  // CZKeyedAnimMap_Geom
    {Family::DataMap, 141, 141, {1, 4, 5, 125, 131, 133, 141}},  // CZKeyedAnimMap_Color
    {Family::DataMap, 156, 156, {1, 4, 5, 125, 156}},  // CZScriptMap
    {Family::Action, 175, 175, {1, 4, 5, 173, 175}},  // CZCompositeAction
    {Family::Action, 176, 176, {1, 4, 5, 173, 176}},  // CZPlaySoundAction
    {Family::Action, 177, 177, {1, 4, 5, 173, 177}},  // CZPushSurfaceAction
    {Family::Action, 178, 178, {1, 4, 5, 173, 178}},  // CZBendDeformAction
    {Family::Action, 180, 180, {1, 4, 5, 173, 180}},  // CZToggleParamAction
    {Family::Action, 181, 181, {1, 4, 5, 173, 181}},  // CZSetParamValAction
    {Family::Action, 182, 182, {1, 4, 5, 173, 182}},  // CZPlayAnimAction
    {Family::Action, 183, 183, {1, 4, 5, 173, 183}},  // CZPlayMovieAction
    {Family::Action, 184, 184, {1, 4, 5, 173, 184}},  // CZManipObjectAction
    {Family::Action, 185, 185, {1, 4, 5, 173, 184, 185}},  // CZManipSelectionAction
    {Family::Action, 186, 186, {1, 4, 5, 173, 186}},  // CZManipCameraAction
    {Family::Action, 187, 187, {1, 4, 5, 173, 187}},  // CZColorShiftAction
    {Family::Action, 188, 188, {1, 4, 5, 173, 188}},  // CZHyperlinkAction
    {Family::Action, 189, 189, {1, 4, 5, 173, 189}},  // CZGeomSwitchAction
    {Family::Action, 190, 190, {1, 4, 5, 173, 190}},  // CZMaterialSwitchAction
    {Family::Action, 191, 191, {1, 4, 5, 173, 191}},  // CZPoseSwitchAction
    {Family::Action, 192, 192, {1, 4, 5, 173, 192}},  // CZTooltipTextAction
    {Family::Action, 193, 193, {1, 4, 5, 173, 193}},  // CZCameraSwitchAction
    {Family::Action, 194, 194, {1, 4, 5, 173, 194}},  // CZGotoTimeAction
    {Family::Action, 195, 195, {1, 4, 5, 173, 195}},  // CZDownloadZWSAction
    {Family::Action, 196, 196, {1, 4, 5, 173, 196}},  // CZControlTimeAction
    {Family::Action, 197, 197, {1, 4, 5, 173, 197}},  // CZCustomAction
    {Family::Action, 198, 198, {1, 4, 5, 173, 198}},  // CZDeleteAction
    {Family::Sensor, 201, 201, {1, 4, 5, 199, 201}},  // CZMouseSensor
    {Family::Sensor, 202, 202, {1, 4, 5, 199, 202}},  // CZKeyboardSensor
    {Family::Sensor, 203, 203, {1, 4, 5, 199, 200, 203}},  // CZTimeSensor
    {Family::Sensor, 204, 204, {1, 4, 5, 199, 204}},  // CZBrowserSensor
    {Family::Sensor, 205, 205, {1, 4, 5, 199, 200, 205}},  // CZProximitySensor
    {Family::Sensor, 207, 207, {1, 4, 5, 199, 200, 207}},  // CZPositionSensor
    {Family::Sensor, 208, 208, {1, 4, 5, 199, 200, 208}},  // CZOrientationSensor
    {Family::Sensor, 209, 209, {1, 4, 5, 199, 200, 209}},  // CZDownloadSensor
    {Family::Sensor, 211, 211, {1, 4, 5, 199, 200, 211}},  // CZTimePulseSensor
    {Family::Sensor, 212, 212, {1, 4, 5, 199, 200, 212}},  // CZFrameRateSensor
    {Family::Sensor, 213, 213, {1, 4, 5, 199, 200, 213}},  // CZParamChangeSensor
    {Family::Sensor, 214, 214, {1, 4, 5, 199, 200, 214}},  // CZParamRangeSensor
    {Family::Sensor, 215, 215, {1, 4, 5, 199, 200, 215}},  // CZCustomSensor
    {Family::Sensor, 216, 216, {1, 4, 5, 199, 216}},  // CZSelectionSensor
};
// clang-format on

// Every id (below 512) the entity's is-kind-of test accepts.
std::set<int32_t> KindsOf(const CZEntity& e) {
    std::set<int32_t> kinds;
    for (int32_t id = 0; id < 512; ++id)
        if (e.IsKindOf(id)) kinds.insert(id);
    return kinds;
}

bool InItsFamily(const CZEntity& e, Family family) {
    switch (family) {
        case Family::Object:
            return e.IsObject();
        case Family::Property:
            return e.IsProperty();
        case Family::Processor:
            return e.IsProcessor();
        case Family::DataMap:
            return e.IsDataMap();
        case Family::Action:
            return e.IsAction();
        case Family::Sensor:
            return e.IsSensor();
    }
    return false;
}

const char* NameOf(Family family) {
    constexpr const char* kNames[] = {"object", "property", "processor", "data map", "action", "sensor"};
    return kNames[static_cast<int>(family)];
}

constexpr Family kFamilies[] = {Family::Object,  Family::Property, Family::Processor,
                                Family::DataMap, Family::Action,   Family::Sensor};

// A framework built as the plug-in builds every framework: its own layers'
// classes and, through the class hook, those of the layers above it.
CZFramework* BuildPluginFramework(CZFramework& fw) {
    ZSetFrameworkClassHook(&ZRegisterPluginClasses);
    fw.Build();
    ZSetFrameworkClassHook(nullptr);
    return &fw;
}

class EntityFactoryTable : public ::testing::Test {
protected:
    CZFramework fw{false, false};
    const CZEntityFactory& factory = *BuildPluginFramework(fw)->GetFactory();
};

TEST_F(EntityFactoryTable, EveryClassCodeMakesItsClassOrAnswersTheTablesResult) {
    CZNullObject sentinel;
    for (const ZCodeRow& row : kCodeRows) {
        SCOPED_TRACE(std::string(NameOf(row.family)) + " code " + std::to_string(row.code));
        CZEntity* out = &sentinel;
        EXPECT_EQ(factory.CreateFromTag(row.family, row.code, out), row.result);
        if (row.classId == kLeftAsItWas) {
            EXPECT_EQ(out, &sentinel);
            continue;
        }
        if (row.classId == kNoEntity) {
            EXPECT_EQ(out, nullptr) << "an entity is made: give the row its class id and tags";
            if (out != &sentinel) CZEntityFactory::DeleteEntity(out);
            continue;
        }
        ASSERT_NE(out, nullptr);
        ASSERT_NE(out, &sentinel);
        EXPECT_EQ(out->GetClassID(), row.classId);
        EXPECT_EQ(KindsOf(*out), row.kinds);
        EXPECT_TRUE(InItsFamily(*out, row.family));
        // Written back, the entity's record carries the code it was made from.
        EXPECT_EQ(out->GetRecordTag(), row.code);
        EXPECT_EQ(out->GetRecordEndTag(), row.code + 1);
        CZEntityFactory::DeleteEntity(out);
    }
}

TEST_F(EntityFactoryTable, EveryClassIdIsMadeByItsFamilyOrAnswersNone) {
    for (const ZIdRow& row : kIdRows) {
        SCOPED_TRACE(std::string(NameOf(row.family)) + " class id " + std::to_string(row.id));
        CZEntity* e = factory.Create(row.family, row.id);
        if (row.classId == kNoEntity) {
            EXPECT_EQ(e, nullptr) << "an entity is made: give the row its class id and tags";
            CZEntityFactory::DeleteEntity(e);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetClassID(), row.classId);
        EXPECT_EQ(KindsOf(*e), row.kinds);
        EXPECT_TRUE(InItsFamily(*e, row.family));
        CZEntityFactory::DeleteEntity(e);
    }
    // The behaviour is made without a code or an id of its own.
    CZEntity* behavior = factory.CreateBehavior();
    ASSERT_NE(behavior, nullptr);
    EXPECT_TRUE(behavior->IsBehavior());
    EXPECT_EQ(KindsOf(*behavior), (std::set<int32_t>{1, 4, 5, 11}));
    EXPECT_EQ(behavior->GetRecordTag(), 41000);
    EXPECT_EQ(behavior->GetRecordEndTag(), 41001);
    CZEntityFactory::DeleteEntity(behavior);

    // No id outside the rows is made by any family.
    std::set<std::pair<int, int32_t>> inTable;
    for (const ZIdRow& row : kIdRows) inTable.insert({static_cast<int>(row.family), row.id});
    for (Family family : kFamilies) {
        for (int32_t id = -1; id < 1024; ++id) {
            if (inTable.count({static_cast<int>(family), id})) continue;
            EXPECT_FALSE(factory.FamilyMakes(family, id)) << NameOf(family) << " id " << id << " has no row";
            CZEntity* e = factory.Create(family, id);
            EXPECT_EQ(e, nullptr) << NameOf(family) << " id " << id;
            CZEntityFactory::DeleteEntity(e);
        }
    }
}

TEST_F(EntityFactoryTable, EveryOtherCodeOfEveryFamilyAnswersUnknown) {
    std::set<std::pair<int, uint16_t>> inTable;
    for (const ZCodeRow& row : kCodeRows) inTable.insert({static_cast<int>(row.family), row.code});
    for (Family family : kFamilies) {
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            const auto c = static_cast<uint16_t>(code);
            if (inTable.count({static_cast<int>(family), c})) continue;
            EXPECT_EQ(factory.ClassIdForCode(family, c), -1)
                << NameOf(family) << " code " << code << " is listed by the factory but has no row";
            CZEntity* out = nullptr;
            const int32_t result = factory.CreateFromTag(family, c, out);
            if (result != kUnknown || out != nullptr) {
                ADD_FAILURE() << NameOf(family) << " code " << code << " answers " << result;
                CZEntityFactory::DeleteEntity(out);
            }
        }
    }
}

// The factory's assembled tables are the class-code tables themselves: every
// listed code with the class id it makes, 0 for a code that makes nothing and
// -1 for a refused code, and no other code.
TEST_F(EntityFactoryTable, TheAssembledCodeTablesAreTheClassCodeTables) {
    std::map<int, std::map<uint16_t, int32_t>> expected;
    for (const ZCodeRow& row : kCodeRows) {
        const int family = static_cast<int>(row.family);
        if (row.result == 7)
            expected[family][row.code] = row.classId > 0 ? row.classId : 0;
        else if (row.classId == kLeftAsItWas)
            expected[family][row.code] = -1;
    }
    for (Family family : kFamilies) {
        SCOPED_TRACE(NameOf(family));
        std::map<uint16_t, int32_t> assembled;
        uint16_t previous = 0;
        for (const ZClassCode& c : factory.GetCodeTable(family)) {
            EXPECT_TRUE(assembled.emplace(c.code, c.classId).second) << "code " << c.code << " twice";
            EXPECT_GE(c.code, previous) << "the table is in ascending order of code";
            previous = c.code;
        }
        EXPECT_EQ(assembled, expected[static_cast<int>(family)]);
    }
}

// Codes open records and code + 1 closes them, so every code is even and no
// two families share one; a class has one code, except the composite object
// whose two codes carry its two modes. The world's own code is listed (and
// refused), the behaviour's is not (behaviours are made without a code).
TEST_F(EntityFactoryTable, CodesAreEvenUniqueAndNameOneClassEach) {
    std::set<uint16_t> codes;
    std::map<int32_t, int> codesOfClass;
    for (Family family : kFamilies) {
        for (const ZClassCode& c : factory.GetCodeTable(family)) {
            EXPECT_EQ(c.code % 2, 0) << c.code;
            EXPECT_TRUE(codes.insert(c.code).second) << "code " << c.code << " twice";
            if (c.classId > 0) ++codesOfClass[c.classId];
        }
    }
    for (const auto& [id, n] : codesOfClass) EXPECT_EQ(n, id == 9 ? 2 : 1) << "class " << id;
    EXPECT_EQ(codes.count(106), 1u) << "the world's code is refused by code";
    EXPECT_EQ(codes.count(41000), 0u) << "behaviours are made without a code";
}

// The classes never written are made by class id alone, and no family lists
// a code for them.
TEST_F(EntityFactoryTable, ClassesMadeOnlyByIdAreTheNeverWrittenOnesAndHaveNoCode) {
    const std::map<int, std::vector<int32_t>> neverWritten = {
        {static_cast<int>(Family::Object), {10}},  // CZWorld
        {static_cast<int>(Family::Processor), {95, 96, 97, 98, 99, 101, 103, 104, 106, 107, 108, 123, 124}},
        {static_cast<int>(Family::DataMap), {34}},  // CZMeshLowRes
        {static_cast<int>(Family::Action), {187}},  // CZColorShiftAction
    };
    std::set<int32_t> withCode;
    for (Family family : kFamilies)
        for (const ZClassCode& c : factory.GetCodeTable(family)) withCode.insert(c.classId);
    for (Family family : kFamilies) {
        SCOPED_TRACE(NameOf(family));
        const auto ids = factory.GetIdsMadeOnlyById(family);
        const auto it = neverWritten.find(static_cast<int>(family));
        EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()),
                  it == neverWritten.end() ? std::vector<int32_t>{} : it->second);
        for (int32_t id : ids) {
            EXPECT_EQ(withCode.count(id), 0u) << id;
            EXPECT_TRUE(factory.FamilyMakes(family, id)) << id;
        }
    }
}

}  // namespace entity_factory_table_test
