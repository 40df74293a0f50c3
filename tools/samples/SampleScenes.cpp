/*
 * Builds the sample scenes in memory and saves one of them as a stream file. ZWriteSample picks a
 * build function by file name, runs it on a fresh framework and hands the result to the browser
 * writer; for the media sample the linked picture and clip are written first. The build functions
 * work through ZSceneBuilder, which makes one world and registers the poses, materials, data maps,
 * objects, sensors and actions it creates there. Order matters: a behaviour comes before its
 * sensors and actions, and pose mixers come before the processors that write through them.
 */
#include "tools/samples/SampleScenes.h"

#include "animation/AnimationClasses.h"
#include "animation/constraints/BoundsCns.h"
#include "animation/drivers/AnimDrivers.h"
#include "animation/drivers/CustomRelation.h"
#include "animation/joints/BallJointCns.h"
#include "animation/joints/KineChain.h"
#include "animation/joints/KineChainUpdater.h"
#include "animation/joints/PinJointCns.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "animation/simulators/SpringDamper.h"
#include "behaviours/Behavior.h"
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/actions/ManipCameraAction.h"
#include "behaviours/actions/MediaActions.h"
#include "behaviours/actions/PageActions.h"
#include "behaviours/actions/ParamActions.h"
#include "behaviours/actions/PlayAnimAction.h"
#include "behaviours/scripts/JSNode.h"
#include "behaviours/scripts/ScriptMap.h"
#include "behaviours/sensors/InputSensors.h"
#include "behaviours/sensors/TimeSensors.h"
#include "foundation/math/Orientation.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "geometry/GeometryClasses.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/RectangleCurve.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/particles/ParticleSystem.h"
#include "geometry/primitives/ClipBox.h"
#include "geometry/primitives/MeshCone.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshExtrusion.h"
#include "geometry/primitives/MeshGrid.h"
#include "geometry/primitives/MeshRevolution.h"
#include "geometry/primitives/MeshSphere.h"
#include "geometry/text/TextGeom.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/manipulators/ManipObjectAction.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "render/media/2DText.h"
#include "render/media/Image.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/WebParam.h"
#include "scene/materials/Material.h"
#include "scene/materials/TextureLayerParams.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Light.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tools/samples/MediaFiles.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zsamples {

// The base gets a callback rather than a filled factory, so it decides when these three class
// families are registered. Later code creates their classes by class id alone.
ZSampleFramework::ZSampleFramework()
    : ZStreamFramework([](CZEntityFactory& f) {
          ZRegisterAnimationClasses(f);
          ZRegisterBehaviorClasses(f);
          ZRegisterInteractionClasses(f);
      }) {}

// The bits of a corner's index choose its signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
// (binary 101) is (0.5, -0.5, 0.5). The quads in kQuads index this numbering, and FillBox and
// BoxMesh reuse those quads, so changing the order here breaks their boxes too.
std::array<CZVector3, 8> ZCubeSample::Vertices() {
    std::array<CZVector3, 8> out;
    for (int32_t i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f,
                                       (i & 4) ? 0.5f : -0.5f};
    return out;
}

// Shifting a corner by 0.5 turns its coordinates into 0 or 1, which serve directly as red, green
// and blue. Corner 5 becomes (1, 0, 1), magenta, and corner 0 black, so the eight corners all
// differ in colour.
std::array<CZColor, 8> ZCubeSample::VertexColors() {
    std::array<CZColor, 8> out;
    const std::array<CZVector3, 8> v = Vertices();
    for (size_t i = 0; i < 8; ++i) out[i] = CZColor(v[i].x + 0.5f, v[i].y + 0.5f, v[i].z + 0.5f, 1.0f);
    return out;
}

// After the name and part section come the vertex, triangle and quad counts, which must agree with
// what ZBuildObjects fills in: the wedge there has 6 vertices, 2 triangles and 3 quads.
// ZBuildObjects also picks the entries by position, 0 to 3, so their order is fixed.
std::vector<ZObjectsSample::PartMesh> ZObjectsSample::PartMeshes() {
    // A box, a coloured tile, a wedge and a slab: one mesh for each of part
    // sections 0 to 3.
    return {{"Crate", 0, 8, 0, 6}, {"Tile", 1, 4, 0, 1}, {"Wedge", 2, 6, 2, 3}, {"Slab", 3, 8, 12, 0}};
}

// The second field is the name of a pose or material, which ZBuildObjects looks up among the
// world's properties. Renaming "CrateAPose" or "Brick" there without changing it here drops the
// binding.
std::vector<ZObjectsSample::WebBinding> ZObjectsSample::WebParams() {
    return {{"CratePosition", "CrateAPose", CZFullKS::kPosition},
            {"BrickColor", "Brick", CZMaterial::kMainColor}};
}

namespace {

// The framework's web-parameter table is filled only from a universe
// section, so the sample's web parameters reach it the way a stream brings
// them: their records are written with the targets' stream addresses, and
// the web-integration manager reads the block back while the persister
// resolves those addresses (its lists are cleared again afterwards).
void AddWebParams(ZSampleFramework& fw,
                  const std::vector<std::pair<CZEntity*, ZObjectsSample::WebBinding>>& bindings) {
    CZOMemoryStream block;
    // The writing and the reading stream must carry the same version, or the records could be read
    // in another layout than they were written in.
    block.SetVersion(5, 0, 7, 0);
    (void)block.WriteLong(static_cast<int32_t>(bindings.size()));
    // Data maps and properties are numbered separately, because an address holds a category and an
    // index within it. Two data maps get 0 and 1, and a property after them starts at 0 again.
    int32_t properties = 0, dataMaps = 0;
    for (size_t i = 0; i < bindings.size(); ++i) {
        CZEntity* target = bindings[i].first;
        const bool isMap = target->IsKindOf(zcid::kDataMap);
        using P = CZInterfacePersister;
        target->SetStreamAddress(static_cast<int32_t>(P::MakeAddress(
            P::kNoWorld, isMap ? P::kCatDataMap : P::kCatProperty, isMap ? dataMaps++ : properties++)));
        // The list is chosen by the same test as the address, and entries are added in the order
        // they are numbered, so index n of an address and entry n of its list are the same entity.
        // Adding in another order would bind a web parameter to the wrong target.
        fw.persister.Add(isMap ? P::kDataMaps : P::kProperties, target);
        CZWebParam param;
        param.SetName(bindings[i].second.name);
        (void)param.Bind(target, bindings[i].second.param, 0, 0);
        (void)param.Write(block, fw);
    }
    (void)block.WriteLong(4);  // the group block: its length, then no group
    (void)block.WriteLong(0);
    CZIMemoryStream in(block.Bytes().data(), block.Bytes().size());
    in.SetVersion(5, 0, 7, 0);
    in.SetPhase(2);
    (void)fw.WebIntegration().ReadWebParams(in, CZWebIntegrationMgr::kModeWhole);
    fw.persister.ClearAll();
}

// Builds into one world of a framework.
class ZSceneBuilder {
public:
    explicit ZSceneBuilder(ZSampleFramework& fw) : m_fw(fw) {
        // The world and its index come first, since Pose and DataMap below register what they make
        // under m_index.
        m_world = fw.AddEmptyWorld();
        m_index = m_world->GetWorldIndex();
        // The new world also becomes the current one; ZBuildAnimatedCube relies on this when it
        // asks the universe for the world that ZBuildCube has just filled.
        fw.universe.SetCurrentWorldIndex(m_index);
        // A world as a stream makes it: with its pose and composite geometry.
        CZFullKS* pose = Pose("WorldPose", {0.0f, 0.0f, 0.0f});
        m_world->SetKS(pose);
        CZEntity* composite = DataMap(CZCompositeGeom::kClassID, "WorldGeometry");
        m_world->SetCompositeGeom(composite);
    }

    CZWorld* World() const { return m_world; }

    // A pose at a place, turned by Euler angles.
    CZFullKS* Pose(const char* name, const CZVector3& at, const CZVector3& euler = {0.0f, 0.0f, 0.0f}) {
        auto* pose = dynamic_cast<CZFullKS*>(m_fw.CreateProperty(CZFullKS::kClassID));
        pose->SetName(name);
        pose->SetPosition(at);
        // With all three angles zero the pose keeps the orientation it was created with, and
        // SetOrientation is not called.
        if (euler.x != 0.0f || euler.y != 0.0f || euler.z != 0.0f) {
            CZOrientation o;
            o.SetEulerXYZ(euler.x, euler.y, euler.z);
            pose->SetOrientation(o);
        }
        m_fw.AddPropertyToWorld(pose, m_index);
        return pose;
    }

    // A pose at the eye whose -z axis looks at the target, +y towards up.
    CZFullKS* LookAtPose(const char* name, const CZVector3& eye, const CZVector3& target,
                         const CZVector3& up) {
        // The pose is made unturned and its axes are then built from the view. For an eye at (0,
        // 0, 5), a target at the origin and up +y, z is (0, 0, 1), x = up cross z is (1, 0, 0) and
        // y = z cross x is (0, 1, 0).
        CZFullKS* pose = Pose(name, eye);
        const CZVector3 z = Normalized(Sub(eye, target));
        // Up need not be square to the view, as only its part across the view counts. It must not
        // be parallel to it: the cross product would be zero and leave no x axis.
        const CZVector3 x = Normalized(Cross(up, z));
        // No normalizing is needed here: z and x are unit vectors at right angles, so their cross
        // product already has length 1.
        const CZVector3 y = Cross(z, x);
        CZOrientation o;
        o.SetFromAxes(x, y, z);
        pose->SetOrientation(o);
        return pose;
    }

    CZMaterial* Material(const char* name, const CZColor& color) {
        auto* material = dynamic_cast<CZMaterial*>(m_fw.CreateProperty(CZMaterial::kClassID));
        material->SetName(name);
        material->SetLong(CZMaterial::kLightingModel, 0, 0);  // lighting model 2
        material->SetColor(CZMaterial::kMainColor, 0, color);
        m_fw.AddPropertyToWorld(material, m_index);
        return material;
    }

    CZEntity* DataMap(int32_t classId, const char* name) {
        // The map is named and joins the world's data maps here, but it shows nothing by itself;
        // Shape or another user has to refer to it.
        CZEntity* map = m_fw.CreateDataMap(classId);
        map->SetName(name);
        m_fw.AddDataMapToWorld(map, m_index);
        return map;
    }
    template <typename T>
    T* Geometry(const char* name) {
        // T supplies both the class id and the cast, so T has to be the class its own kClassID
        // creates.
        return dynamic_cast<T*>(DataMap(T::kClassID, name));
    }

    // An object on its pose, a child of the parent (the world by default).
    template <typename T>
    T* Object(const char* name, CZFullKS* pose, CZCompositeObject* parent = nullptr) {
        auto* object = dynamic_cast<T*>(m_fw.CreateObject(T::kClassID));
        object->SetName(name);
        object->SetKS(pose);
        // Joining the world's list of objects and joining the tree are two steps. The parent
        // defaults to the world, which is itself a composite object; a given parent takes the
        // child instead of the world, not in addition to it.
        m_fw.AddObject(object, m_index);
        // The builder's own tree: a new object, never null, never an ancestor.
        (void)(parent ? parent : m_world)->AppendChild(object);
        return object;
    }

    CZShape* Shape(const char* name, CZEntity* geometry, CZMaterial* material, CZFullKS* pose,
                   CZCompositeObject* parent = nullptr) {
        auto* shape = Object<CZShape>(name, pose, parent);
        shape->SetGeometry(geometry);
        // A null material means that none is set. The floor and the curve shapes of ZBuildObjects
        // are made that way.
        if (material) shape->SetMaterial(material, false);
        return shape;
    }

    // A composite of that mode with its own composite geometry.
    CZCompositeObject* Composite(const char* name, int32_t mode, CZFullKS* pose) {
        // The composite is placed directly under the world. Its geometry is named after it, so
        // "Stack" gets a data map called "StackGeometry".
        auto* composite = Object<CZCompositeObject>(name, pose);
        composite->SetCompositeMode(mode);
        composite->SetCompositeGeom(
            DataMap(CZCompositeGeom::kClassID, (std::string(name) + "Geometry").c_str()));
        return composite;
    }

    int32_t Index() const { return m_index; }

    // A behaviour of the world, holding the sensors and actions made below.
    CZBehavior* Behavior(const char* name) {
        // The new behaviour becomes the one that later Action and Sensor calls add to, until the
        // next call replaces it. Call this before making the sensors and actions that belong to
        // it.
        m_behavior = dynamic_cast<CZBehavior*>(m_fw.CreateBehavior());
        m_behavior->SetFramework(&m_fw);
        m_behavior->SetName(name);
        m_fw.AddBehavior(m_behavior, m_index);
        return m_behavior;
    }
    template <typename T>
    T* Action(const char* name) {
        auto* action = dynamic_cast<T*>(m_fw.factory.CreateAction(T::kClassID));
        action->SetFramework(&m_fw);
        action->SetName(name);
        // Without a current behaviour the action still joins the world, but no behaviour holds it.
        // Sensor does the same.
        if (m_behavior) m_behavior->AddAction(action);
        m_fw.AddAction(action, m_index);
        return action;
    }
    template <typename T>
    T* Sensor(const char* name, std::initializer_list<const char*> ports) {
        auto* sensor = dynamic_cast<T*>(m_fw.factory.CreateSensor(T::kClassID));
        sensor->SetFramework(&m_fw);
        sensor->SetName(name);
        // Triggers address ports by number, and the number is the position in this list, counted
        // from 0. Reordering the names would silently move triggers to other events.
        for (const char* port : ports) sensor->AddPort(port);
        if (m_behavior) m_behavior->AddSensor(sensor);
        m_fw.AddSensor(sensor, m_index);
        return sensor;
    }
    // A mouse sensor with its six ports, on the object or, without one, in
    // the given attach mode.
    CZMouseSensor* Mouse(const char* name, CZIOEntity* object, int32_t mode = CZMouseSensor::kLinked) {
        // The order gives the port numbers used throughout: 0 left, 1 middle and 2 right button, 3
        // pointer over, 4 wheel forward, 5 wheel backward.
        auto* mouse = Sensor<CZMouseSensor>(name, {"OnLeftButton", "OnMiddleButton", "OnRightButton",
                                                   "OnPointerOver", "OnWheelForward", "OnWheelBackward"});
        // The mode counts only when there is no object; a mouse sensor on an object ignores the
        // argument.
        if (object)
            mouse->SetLinkedObject(object);
        else
            mouse->SetAttachMode(mode);
        return mouse;
    }

private:
    static CZVector3 Sub(const CZVector3& a, const CZVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    // The order of the operands sets the sign: x cross y gives +z, while y cross x gives -z.
    // LookAtPose depends on this for a right-handed set of axes.
    static CZVector3 Cross(const CZVector3& a, const CZVector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static CZVector3 Normalized(const CZVector3& v) {
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A zero vector comes back unchanged, which avoids a division by zero but means the result
        // is not always of length 1.
        return n > 0.0f ? CZVector3{v.x / n, v.y / n, v.z / n} : v;
    }

    // Held by reference, so the framework must outlive the builder.
    ZSampleFramework& m_fw;
    // The behaviour made last, or null before the first Behavior call.
    CZBehavior* m_behavior = nullptr;
    CZWorld* m_world = nullptr;
    int32_t m_index = 0;
};

// Fills a mesh: vertices, triangles, quads, optional vertex colours; its data
// travels in a part 2 record of that part section.
void FillMesh(CZMeshSurface& mesh, const std::vector<CZVector3>& vertices,
              const std::vector<std::array<int32_t, 3>>& triangles,
              const std::vector<std::array<int32_t, 4>>& quads, const std::vector<CZColor>& colors,
              int32_t partSection) {
    {
        // The lock covers the vertices and faces only. The inner braces end it before the colours
        // and parameters are set.
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // The vertices go in first because the faces below refer to them by index.
        mesh.InsertVertices(static_cast<int32_t>(vertices.size()), 0);
        for (size_t i = 0; i < vertices.size(); ++i)
            mesh.SetVertexPosition(static_cast<int32_t>(i), vertices[i]);
        // The faces are added as a count and then written from index 0, so the mesh has to be new
        // and empty: on a filled mesh the loop would overwrite its first triangles. The quads
        // follow the same scheme in their own numbering.
        mesh.AddTriangles(static_cast<int32_t>(triangles.size()));
        for (size_t t = 0; t < triangles.size(); ++t)
            mesh.SetTriangle(static_cast<int32_t>(t), triangles[t][0], triangles[t][1], triangles[t][2],
                             false);
        mesh.AddQuads(static_cast<int32_t>(quads.size()));
        for (size_t q = 0; q < quads.size(); ++q)
            mesh.SetQuad(static_cast<int32_t>(q), quads[q][0], quads[q][1], quads[q][2], quads[q][3], false);
    }
    // The colours run parallel to the vertices, one for each, so the list is either empty or as
    // long as the vertex list. An empty list leaves the mesh's colour mode as it was.
    if (!colors.empty()) {
        mesh.SetColourMode(CZMeshSurface::kColorsPerVertex);
        for (size_t i = 0; i < colors.size(); ++i)
            mesh.SetColorAt(zgeomparam::kColor, static_cast<int32_t>(i), 0, colors[i]);
    }
    mesh.SetBool(zgeomparam::kDataInPart2, true);
    mesh.SetLong(zgeomparam::kPartSection, 0, partSection);
}

// A box of half sizes (a, b, c): the cube's corners and faces scaled.
void FillBox(CZMeshSurface& mesh, float a, float b, float c, int32_t partSection) {
    // The cube's corners lie at plus or minus 0.5, so the factor 2 makes them plus or minus 1
    // before the half size is applied. With a = 0.4 a corner goes from 0.5 to 0.4, and the box is
    // 0.8 wide.
    std::vector<CZVector3> v;
    for (const CZVector3& p : ZCubeSample::Vertices())
        v.push_back({p.x * 2.0f * a, p.y * 2.0f * b, p.z * 2.0f * c});
    std::vector<std::array<int32_t, 4>> quads;
    for (const auto& q : ZCubeSample::kQuads) quads.push_back({q[0], q[1], q[2], q[3]});
    FillMesh(mesh, v, {}, quads, {}, partSection);
}

void AddCustom(CZEntity& entity, CZParamID id, const char* name, const CZTypedValue& value) {
    // The id is how later code reaches the parameter. The click counter of ZBuildBehaviours is
    // added under kClicksParam, and the counting action and the marker's script use that same id.
    CZCustomParamSet& set = entity.EnsureCustomParams();
    set.Add(id, name, value);
}

}  // namespace

// Also the first step of ZBuildAnimatedCube, which afterwards finds the cube by its shape name in
// the current world. Keep the shape a direct child of the world and its name equal to kShape.
void ZBuildCube(ZSampleFramework& fw) {
    using S = ZCubeSample;
    ZSceneBuilder b(fw);
    fw.clock->SetFloat(CZClock::kEndParam, 0, S::kClockEnd);

    auto* mesh = b.Geometry<CZMeshSurface>(S::kMesh);
    std::vector<CZVector3> vertices;
    for (const CZVector3& p : S::Vertices()) vertices.push_back(p);
    std::vector<std::array<int32_t, 4>> quads;
    for (const auto& q : S::kQuads) quads.push_back({q[0], q[1], q[2], q[3]});
    const std::array<CZColor, 8> colors = S::VertexColors();
    FillMesh(*mesh, vertices, {}, quads, std::vector<CZColor>(colors.begin(), colors.end()), 0);

    CZMaterial* material = b.Material(S::kMaterial, S::kBaseColor);
    CZFullKS* cubePose =
        b.Pose("CubePose", {0.0f, 0.0f, 0.0f}, {S::kCubeEuler[0], S::kCubeEuler[1], S::kCubeEuler[2]});
    b.Shape(S::kShape, mesh, material, cubePose);

    CZFullKS* eye = b.LookAtPose("CameraPose", S::kEye, S::kTarget, S::kUp);
    auto* camera = b.Object<CZCamera>(S::kCamera, eye);
    camera->SetOrthographic(false);
    camera->SetNear(S::kNear);
    camera->SetFar(S::kFar);
    camera->SetFieldOfView(S::kFieldOfView);
    // The target distance is the length from the eye to the target, so the point that far along
    // the view axis is the target itself. Set by hand, it would no longer follow changes of kEye
    // or kTarget.
    const CZVector3 d{S::kEye.x - S::kTarget.x, S::kEye.y - S::kTarget.y, S::kEye.z - S::kTarget.z};
    camera->SetTargetDistance(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    camera->SetViewKind(3);
    camera->SetRenderStyle(2);  // smooth shading
    camera->SetBackgroundColor(S::kBackground);

    auto* bulb = b.Object<CZPointLight>(S::kPointLight, b.Pose("BulbPose", S::kPointLightAt));
    bulb->SetColor(CZLight::kDiffuseColor, 0, S::kPointLightColor);
    bulb->SetFloat(CZPointLight::kRadius, 0, 6.0f);
    // The sun shines along its -z axis: down and away from the camera.
    auto* sun = b.Object<CZDirectionalLight>(S::kDirectionalLight,
                                             b.Pose("SunPose", {0.0f, 5.0f, 0.0f}, {-1.1f, 0.5f, 0.0f}));
    sun->SetColor(CZLight::kDiffuseColor, 0, S::kDirectionalLightColor);
    sun->SetFloat(CZLight::kIntensity, 0, 0.6f);
}

// Puts many kinds of entity into one world. Things are made before what refers to them: materials
// and meshes before shapes, the profile shapes before the vase and pipe built from them, crate A
// before the script that reads its pose, and the web parameters last, when their targets can be
// found by name.
void ZBuildObjects(ZSampleFramework& fw) {
    ZSceneBuilder b(fw);
    fw.clock->SetFloat(CZClock::kEndParam, 0, 20.0f);

    // Two materials with texture-layer settings.
    CZMaterial* brick = b.Material("Brick", {0.7f, 0.3f, 0.2f, 1.0f});
    brick->SetLong(CZTextureLayerParams::kApplyMode, 0, 2);
    brick->SetBool(CZTextureLayerParams::kWrapS, false);
    brick->SetVct2(CZTextureLayerParams::kOffset, 0, {0.25f, 0.5f});
    brick->SetFloat(CZTextureLayerParams::kRotation, 0, 0.5f);
    brick->SetVct2(CZTextureLayerParams::kScale, 0, {2.0f, 4.0f});
    CZMaterial* glass = b.Material("Glass", {0.6f, 0.8f, 0.9f, 1.0f});
    glass->SetFloat(CZMaterial::kTransparency, 0, 0.4f);
    glass->SetFloat(CZMaterial::kHighlightSize, 0, 0.2f);
    glass->SetLong(CZTextureLayerParams::kApplyMode, 0, 1);
    glass->SetBool(CZTextureLayerParams::kLinearFilter, false);
    glass->SetLong(CZTextureLayerParams::kMappingMode, 0, 2);
    glass->SetVct2(CZTextureLayerParams::kScale, 0, {0.5f, 0.5f});
    AddCustom(*glass, 10500001, "Supplier", [] {
        CZTypedValue v;
        v.SetString("Glassworks");
        return v;
    }());

    // Meshes whose data travels in part sections 0 to 3.
    const std::vector<ZObjectsSample::PartMesh> parts = ZObjectsSample::PartMeshes();
    auto* crate = b.Geometry<CZMeshSurface>(parts[0].name);
    // Half sizes of 0.5 make a cube of edge 1, which the heights of the stacked crates below count
    // on.
    FillBox(*crate, 0.5f, 0.5f, 0.5f, parts[0].partSection);
    auto* tile = b.Geometry<CZMeshSurface>(parts[1].name);
    // A square in the plane y = 0 from -1 to 1 in x and z. The four colours belong to the corners
    // in the order listed: red, green, blue and white.
    FillMesh(*tile, {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}}, {},
             {{0, 3, 2, 1}},
             {{1.0f, 0.0f, 0.0f, 1.0f},
              {0.0f, 1.0f, 0.0f, 1.0f},
              {0.0f, 0.0f, 1.0f, 1.0f},
              {1.0f, 1.0f, 1.0f, 1.0f}},
             parts[1].partSection);
    auto* wedge = b.Geometry<CZMeshSurface>(parts[2].name);
    // Vertices 0 to 3 are the base at y = 0, and 4 and 5 lie one unit above 0 and 1. The side at z
    // = -0.5 therefore stands upright, and the top slopes from there down to the edge at z = 0.5.
    // The two triangles are the ends; the quads are the upright side, the base and the slope.
    FillMesh(*wedge,
             {{-0.5f, 0.0f, -0.5f},
              {0.5f, 0.0f, -0.5f},
              {0.5f, 0.0f, 0.5f},
              {-0.5f, 0.0f, 0.5f},
              {-0.5f, 1.0f, -0.5f},
              {0.5f, 1.0f, -0.5f}},
             {{0, 4, 3}, {1, 2, 5}}, {{0, 1, 5, 4}, {3, 2, 1, 0}, {3, 4, 5, 2}}, {}, parts[2].partSection);
    auto* slab = b.Geometry<CZMeshSurface>(parts[3].name);
    {
        // The box's six quads split into twelve triangles.
        std::vector<CZVector3> v;
        // Corners at plus or minus 0.5 are multiplied by the full sizes here, not by half sizes as
        // in FillBox: the slab measures 3 by 0.2 by 2.
        for (const CZVector3& p : ZCubeSample::Vertices()) v.push_back({p.x * 3.0f, p.y * 0.2f, p.z * 2.0f});
        std::vector<std::array<int32_t, 3>> triangles;
        for (const auto& q : ZCubeSample::kQuads) {
            // Both triangles share the diagonal from the quad's first to its third corner and keep
            // its winding. Six quads give the twelve triangles promised in PartMeshes.
            triangles.push_back({q[0], q[1], q[2]});
            triangles.push_back({q[0], q[2], q[3]});
        }
        FillMesh(*slab, v, triangles, {}, {}, parts[3].partSection);
    }

    // Composite objects of both modes: the stack is its crates' first
    // parent, the group one more parent of crate B; all crates share one mesh
    // and one material.
    CZCompositeObject* stack = b.Composite("Stack", 1, b.Pose("StackPose", {-3.0f, 0.0f, 0.0f}));
    // The poses are relative to the stack. With crates of edge 1, the centre at 0.5 rests crate A
    // on the stack's base, and crate B at 1.5 sits exactly on top of it.
    CZShape* crateA = b.Shape("CrateA", crate, brick, b.Pose("CrateAPose", {0.0f, 0.5f, 0.0f}), stack);
    CZShape* crateB =
        b.Shape("CrateB", crate, brick, b.Pose("CrateBPose", {0.0f, 1.5f, 0.0f}, {0.0f, 0.4f, 0.0f}), stack);
    CZCompositeObject* group = b.Composite("Group", 2, b.Pose("GroupPose", {0.0f, 0.0f, 0.0f}));
    (void)group->AppendChild(crateB);  // the builder's own tree: a new object, never null, never an ancestor
    // Crate C hangs under the group alone, while crate B has two parents and one pose. That pose
    // is read relative to each parent: under the stack crate B stands at x = -3, under the group
    // at x = 0.
    b.Shape("CrateC", crate, brick, b.Pose("CrateCPose", {-1.5f, 0.5f, 0.0f}), group);
    // The setter called on the typed value decides the parameter's type: a float for the price, a
    // whole number for the stock and a text for the glass's supplier.
    AddCustom(*crateA, 10500000, "Price", [] {
        CZTypedValue v;
        v.SetFloat(12.5f);
        return v;
    }());
    AddCustom(*crateA, 10500002, "Stock", [] {
        CZTypedValue v;
        v.SetLong(40);
        return v;
    }());

    b.Shape("Floor", tile, nullptr, b.Pose("FloorPose", {0.0f, -0.01f, 0.0f}, {0.0f, 0.0f, 0.0f}));
    b.Shape("Ramp", wedge, glass, b.Pose("RampPose", {3.0f, 0.0f, 0.0f}));
    b.Shape("Bench", slab, brick, b.Pose("BenchPose", {0.0f, 0.2f, 3.0f}));

    // A null object and the 3D cursor with two poses.
    b.Object<CZNullObject>("Marker", b.Pose("MarkerPose", {1.0f, 2.0f, -1.0f}));
    auto* cursor = b.Object<CZ3DCursor>("Cursor", b.Pose("CursorPose", {0.0f, 0.0f, 0.0f}));
    cursor->AddItem(b.Pose("CursorItem0", {0.5f, 0.0f, 0.0f}), 0.25f);
    cursor->AddItem(b.Pose("CursorItem1", {0.0f, 0.5f, 0.0f}), 0.75f);

    // Lights of the three kinds.
    auto* spot =
        b.Object<CZSpotLight>("Spot", b.Pose("SpotPose", {0.0f, 6.0f, 0.0f}, {-1.5707964f, 0.0f, 0.0f}));
    // The pose's turn of -1.5707964 about x is a quarter turn that carries its -z axis to -y, so
    // the spot points straight down from its height of 6.
    spot->SetFloat(CZSpotLight::kConeAngle, 0, 0.9f);
    spot->SetFloat(CZSpotLight::kSoftness, 0, 0.5f);
    spot->SetColor(CZLight::kDiffuseColor, 0, {1.0f, 0.9f, 0.7f, 1.0f});
    auto* lamp = b.Object<CZPointLight>("Lamp", b.Pose("LampPose", {-4.0f, 3.0f, 2.0f}));
    lamp->SetLong(CZPointLight::kAttenuationMode, 0, 1);
    lamp->SetFloat(CZPointLight::kRadius, 0, 5.0f);
    lamp->SetColor(CZLight::kDiffuseColor, 0, {0.9f, 0.6f, 0.4f, 1.0f});
    auto* sun =
        b.Object<CZDirectionalLight>("Sun", b.Pose("SunPose", {0.0f, 8.0f, 0.0f}, {-1.0f, 0.3f, 0.0f}));
    sun->SetColor(CZLight::kDiffuseColor, 0, {0.7f, 0.75f, 0.9f, 1.0f});
    sun->SetFloat(CZLight::kIntensity, 0, 0.5f);

    // One shape for each generated geometry: primitives, curves, text and
    // particles.
    float x = -6.0f;
    // Each call first moves x on by 2, so the row starts at -4 and not at -6. The five primitives
    // take -4 to 4, the curves 6, 8 and 10, the vase 12 and the pipe 14. A call added in between
    // shifts all the shapes after it.
    const auto next = [&](const char* pose) { return b.Pose(pose, {x += 2.0f, 0.0f, -4.0f}); };
    // The primitives, each with one setting away from its default.
    struct Primitive {
        int32_t classId;
        const char* geometry;
        const char* shape;
        const char* pose;
        CZMaterial* material;
        // Whether this parameter is a whole number or a float is not stored here; the loop below
        // asks the geometry that owns it.
        CZParamID param;
        float value;  // a long parameter takes it as a whole number
    };
    const Primitive primitives[] = {
        {CZMeshCube::kClassID, "BoxPrimitive", "BoxShape", "BoxShapePose", brick, zcubeparam::kSizeX, 1.2f},
        {CZMeshGrid::kClassID, "GridPrimitive", "GridShape", "GridShapePose", glass, zprimparam::kGridColumns,
         4},
        {CZMeshCylinder::kClassID, "CylinderPrimitive", "CylinderShape", "CylinderShapePose", brick,
         zprimparam::kCylinderSegments, 12},
        {CZMeshCone::kClassID, "ConePrimitive", "ConeShape", "ConeShapePose", glass, zprimparam::kConeHeight,
         1.5f},
        {CZMeshSphere::kClassID, "SpherePrimitive", "SphereShape", "SphereShapePose", brick,
         zprimparam::kSphereSegments, 16},
    };
    for (const Primitive& p : primitives) {
        CZEntity* geometry = b.DataMap(p.classId, p.geometry);
        // The table keeps its values as floats, so the geometry decides which setter is right.
        // Four grid columns are stored as the whole number 4, while the box's width stays 1.2. The
        // cast cuts off fractions, so the value for a whole-number parameter must have none.
        if (geometry->GetParamType(p.param) == CZValueKind::Long)
            geometry->SetLong(p.param, 0, static_cast<int32_t>(p.value));
        else
            geometry->SetFloat(p.param, 0, p.value);
        b.Shape(p.shape, geometry, p.material, next(p.pose));
    }

    // Curves: a free profile, a circle and a rectangle.
    auto* profile = b.Geometry<CZSubdivCurve>("ProfileCurve");
    {
        // As in FillMesh, the braces end the lock as soon as the control points are in and before
        // the level is set.
        CZGeometryLock lock(*profile, zgeom::kRebuild);
        for (const CZVector3& p : {CZVector3{0.3f, 0.0f, 0.0f}, CZVector3{0.6f, 0.4f, 0.0f},
                                   CZVector3{0.4f, 0.9f, 0.0f}, CZVector3{0.5f, 1.2f, 0.0f}})
            profile->AppendControlPoint(p);
    }
    profile->SetLong(zcurve::kLevel, 0, 2);
    // The shape is kept, not just the curve, because the revolution below is built from a profile
    // shape. The circle's shape is kept for the pipe for the same reason.
    CZShape* profileShape = b.Shape("ProfileShape", profile, nullptr, next("ProfileShapePose"));
    auto* circle = b.Geometry<CZCircleCurve>("CircleCurve");
    circle->SetFloat(zcurve::kCircleRadius, 0, 0.6f);
    CZShape* circleShape = b.Shape("CircleShape", circle, nullptr, next("CircleShapePose"));
    auto* rectangle = b.Geometry<CZRectangleCurve>("RectangleCurve");
    rectangle->SetFloat(zcurve::kRectangleWidth, 0, 1.5f);
    b.Shape("RectangleShape", rectangle, nullptr, next("RectangleShapePose"));

    // A revolution of the profile and an extrusion of the circle, built
    // once (no generator keeps them in step: they are stored frozen).
    auto* revolution = b.Geometry<CZMeshRevolution>("Vase");
    // The segment count is in place before the build, since the build runs only this once.
    revolution->SetLong(zprimparam::kRevolutionSegments, 0, 16);
    revolution->BuildFromProfile(profileShape, nullptr);
    b.Shape("VaseShape", revolution, glass, next("VaseShapePose"));
    auto* extrusion = b.Geometry<CZMeshExtrusion>("Pipe");
    // As with the vase, the depth has to be set ahead of the single build.
    extrusion->SetFloat(zprimparam::kExtrusionDepth, 0, 2.0f);
    extrusion->BuildFromProfile(circleShape, nullptr);
    b.Shape("PipeShape", extrusion, brick, next("PipeShapePose"));

    auto* text = b.Geometry<CZTextGeom>("Title");
    text->SetString(ztextparam::kText, 0, "Varnel");
    text->SetLong(ztextparam::kPointSize, 0, 24);
    text->SetFloat(ztextparam::kExtrusionDepth, 0, 0.2f);
    // In front of the row of shapes, out of the grid's plane: the text's faces
    // are ear-clipped from a time-seeded start, so where two surfaces lie in
    // one plane the frame would differ from run to run.
    b.Shape("TitleShape", text, brick, b.Pose("TitleShapePose", {-2.0f, 3.0f, -2.5f}));
    auto* particles = b.Geometry<CZParticleSystem>("Sparks");
    particles->SetFloat(zparticle::kRate, 0, 20.0f);
    particles->SetVct3(zparticle::kAcceleration, 0, {0.0f, -2.0f, 0.0f});
    b.Shape("SparksShape", particles, glass, b.Pose("SparksShapePose", {2.0f, 3.0f, -4.0f}));

    // The camera, with a clip box it does not switch on.
    auto* clip = b.Geometry<CZClipBox>("ClipBox");
    clip->SetFloat(zcubeparam::kSizeX, 0, 20.0f);
    auto* camera =
        b.Object<CZCamera>("Overview", b.Pose("OverviewPose", {0.0f, 6.0f, 14.0f}, {-0.4f, 0.0f, 0.0f}));
    camera->SetOrthographic(false);
    camera->SetNear(0.5f);
    camera->SetFar(100.0f);
    camera->SetFieldOfView(0.9f);
    // The camera stands at (0, 6, 14) and is tilted down by 0.4 radians. Following its view for 15
    // units leads to about (0, 0.16, 0.18), so the target point lies almost at the world's origin.
    camera->SetTargetDistance(15.0f);
    camera->SetViewKind(3);
    camera->SetRenderStyle(2);
    camera->SetClipBox(clip);

    // A script map whose expression reads a pose: twice crate A's height.
    auto* script = dynamic_cast<CZScriptMap*>(b.DataMap(CZScriptMap::kClassID, "TwiceCrateHeight"));
    auto* height = new CZJSNode_WorldIdentifier;
    // The node refers to the pose's position parameter and does not hold a copied number; the read
    // mode below narrows the vector to its height.
    height->m_target.SetParam(crateA->GetKS(), CZFullKS::kPosition);
    height->m_readMode = 3;  // the y component
    auto* two = new CZJSNode_Literal;
    CZTypedValue value;
    value.SetFloat(2.0f);
    two->SetValue(value);
    // The tree is put together from the leaves up: the two operands, then the product, then the
    // map that holds it. With operator 0 the product multiplies, so crate A's height of 0.5 gives
    // 1.
    auto* product = new CZJSNode_MulExpr;
    product->SetOperator(0);
    product->AppendChild(height);
    product->AppendChild(two);
    script->SetCompiledTree(product);

    // Web parameters bound to a pose and a material.
    std::vector<std::pair<CZEntity*, ZObjectsSample::WebBinding>> bindings;
    for (const ZObjectsSample::WebBinding& w : ZObjectsSample::WebParams()) {
        CZEntity* target = nullptr;
        // Goes through the world's whole property list without stopping, so with two properties of
        // the same name the later one wins. Only properties are searched, which is enough for
        // poses and materials; a data map's name would not be found.
        for (int32_t i = 0; i < b.World()->GetProperties().GetCount(); ++i)
            if (CZEntity* p = b.World()->GetProperties()[i]; p && p->GetName().View() == w.entity) target = p;
        // A binding whose name matches nothing is left out, and the others are still written.
        if (target) bindings.emplace_back(target, w);
    }
    AddWebParams(fw, bindings);
}

namespace {

// A keyed map given its keys the way a stream gives them: its record (no
// name, linear, each key's value its own) read into the map.
template <typename Map>
Map* KeyedMap(ZSampleFramework& fw, int32_t worldIndex, const char* name, const float (&times)[2],
              const std::function<void(CZOStream&, size_t)>& writeValue) {
    // The fields have to follow the order in which the map reads its record: the two flags, the
    // mode, a float, the key count, and then for each key its time, a -1 and its value. There is
    // no length or tag to recover by, so one field too many or too few shifts everything after it.
    CZOMemoryStream record;
    record.SetVersion(5, 0, 7, 0);
    (void)record.WriteBools2(false, false);
    (void)record.WriteCompactLong(10, zanim::kModeLinear);
    (void)record.WriteFloat(0.25f);
    (void)record.WriteLong(2);
    for (size_t k = 0; k < 2; ++k) {
        (void)record.WriteFloat(times[k]);
        (void)record.WriteLong(-1);
        // The callback must write exactly the value form of the Map type: three floats for a
        // position, or a byte and four floats for an orientation. Writing the wrong amount would
        // spoil the key after it.
        writeValue(record, k);
    }
    auto* map = dynamic_cast<Map*>(fw.CreateDataMap(Map::kClassID));
    CZIMemoryStream in(record.Bytes().data(), record.Bytes().size());
    in.SetVersion(5, 0, 7, 0);
    (void)map->ReadData(in);
    // The record carries no name, so the map gets its own here, after the read.
    map->SetName(name);
    fw.AddDataMapToWorld(map, worldIndex);
    return map;
}

// A pose driver playing the map on the universe clock, holding the map's
// ends (not yet in the world).
template <typename Driver, typename Map>
Driver* PoseDriver(ZSampleFramework& fw, Map* map) {
    // The caller still has work to do, in this order: set the output mixer, link inputs and
    // outputs, and add the driver to a world. Until then the driver has no place to write to.
    auto* d = dynamic_cast<Driver*>(fw.CreateProcessor(Driver::kClassID));
    d->SetTimeSource(fw.clock, CZClock::kTimeParam);
    d->SetAnimMap(map);
    d->SetBeforeMode(zanim::kEndHold);
    d->SetAfterMode(zanim::kEndHold);
    return d;
}

}  // namespace

// Adds movement to the finished cube scene instead of building its own. No second ZSceneBuilder is
// made, since that would add another world; the maps and drivers go straight into the current one.
void ZBuildAnimatedCube(ZSampleFramework& fw) {
    using A = ZAnimatedCubeSample;
    ZBuildCube(fw);
    fw.clock->SetPlaying(true);
    CZWorld* world = fw.universe.GetCurrentWorld();
    const int32_t index = world->GetWorldIndex();
    CZFullKS* pose = nullptr;
    // The cube is recognised by the name ZBuildCube gave its shape, and only direct children of
    // the world are looked at. The drivers need this pose for their mixers.
    for (int32_t i = 0; i < world->GetChildCount(); ++i)
        if (CZObject* child = world->GetChildAt(i); child && child->GetName().View() == ZCubeSample::kShape)
            pose = child->GetKS();
    auto* path =
        KeyedMap<CZKeyedAnimMap_Vct3>(fw, index, A::kPositionMap, A::kKeyTimes, [](CZOStream& s, size_t k) {
            const CZVector3& p = A::kPositions[k];
            for (float f : {p.x, p.y, p.z}) (void)s.WriteFloat(f);
        });
    // Quaternion form (w, x, y, z) of each turn about +y.
    auto* turn =
        KeyedMap<CZKeyedAnimMap_Ori>(fw, index, A::kOrientationMap, A::kKeyTimes, [](CZOStream& s, size_t k) {
            // A quaternion holds half the angle. A quarter turn about +y, 1.5708, gives half =
            // 0.7854 and the components (0.707, 0, 0.707, 0).
            const float half = 0.5f * A::kTurns[k];
            (void)s.WriteByte(2);
            for (float f : {std::cos(half), 0.0f, std::sin(half), 0.0f}) (void)s.WriteFloat(f);
        });
    CZBaseKSAnimDriver* drivers[] = {PoseDriver<CZKSPosAnimDriver>(fw, path),
                                     PoseDriver<CZKSOriAnimDriver>(fw, turn)};
    // Each writes through the pose's mixer of its priority; the mixers come
    // first in the world's list, as a stream read installs them.
    CZProcessor* mixers[2];
    // Both mixers are fetched in a loop of their own before any driver is added. Merged with the
    // loop below, the second mixer could land behind the first driver in the world's list.
    for (size_t i = 0; i < 2; ++i)
        mixers[i] = fw.Animation().GetPoseMixer(pose, drivers[i]->GetPriority(), true);
    for (size_t i = 0; i < 2; ++i) {
        // The mixer is set before linking because linking works on the outputs the driver has by
        // then; only a linked driver joins the world.
        drivers[i]->SetOutputMixer(mixers[i], true);
        drivers[i]->LinkInputsOutputs();
        fw.AddProcessorToWorld(drivers[i], index, true);
    }
}

namespace {

CZVector3 Scaled(const CZVector3& v, float k) {
    return {v.x * k, v.y * k, v.z * k};
}

// A perspective camera at the eye looking at the target with the up
// direction, its target distance reaching the target.
CZCamera* LookAtCameraUp(ZSceneBuilder& b, const char* name, const CZVector3& eye, const CZVector3& target,
                         const CZVector3& up) {
    // Leaves the near and far distances, field of view and background to the caller: LookAtCamera
    // fills them in from its arguments and ZBuildRoom sets its own. The pose is named after the
    // camera with "Pose" added.
    auto* camera =
        b.Object<CZCamera>(name, b.LookAtPose((std::string(name) + "Pose").c_str(), eye, target, up));
    camera->SetOrthographic(false);
    const CZVector3 d{eye.x - target.x, eye.y - target.y, eye.z - target.z};
    camera->SetTargetDistance(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    camera->SetViewKind(3);
    camera->SetRenderStyle(2);
    return camera;
}

CZCamera* LookAtCamera(ZSceneBuilder& b, const char* name, const CZVector3& eye, const CZVector3& target,
                       float fieldOfView, float nearDistance, float farDistance, const CZColor& background) {
    // Up is fixed at +y, so this suits scenes where y is the height and the view is not straight
    // up or down. A scene with another up axis has to use LookAtCameraUp.
    CZCamera* camera = LookAtCameraUp(b, name, eye, target, {0.0f, 1.0f, 0.0f});
    camera->SetNear(nearDistance);
    camera->SetFar(farDistance);
    camera->SetFieldOfView(fieldOfView);
    camera->SetBackgroundColor(background);
    return camera;
}

// The cube sample's lights: a warm bulb and a cool sun.
void TwoLights(ZSceneBuilder& b) {
    auto* bulb = b.Object<CZPointLight>("Bulb", b.Pose("BulbPose", {2.0f, 4.0f, 3.0f}));
    bulb->SetColor(CZLight::kDiffuseColor, 0, ZCubeSample::kPointLightColor);
    // The colours and the sun match the cube sample, but the bulb does not: it stands at (2, 4, 3)
    // whatever kPointLightAt says, and its radius is 12 instead of 6.
    bulb->SetFloat(CZPointLight::kRadius, 0, 12.0f);
    auto* sun =
        b.Object<CZDirectionalLight>("Sun", b.Pose("SunPose", {0.0f, 5.0f, 0.0f}, {-1.1f, 0.5f, 0.0f}));
    sun->SetColor(CZLight::kDiffuseColor, 0, ZCubeSample::kDirectionalLightColor);
    sun->SetFloat(CZLight::kIntensity, 0, 0.6f);
}

// A trigger from the sensor's port to the action, pressed with exactly
// these modifier keys.
CZActionTrigger* Trigger(CZSensor* sensor, int32_t port, CZAction* action, int32_t modifiers = 0) {
    CZActionTrigger* t = sensor->AddTrigger(action, port);
    // The sensor can give back null, in which case there is nothing to set and the caller gets the
    // null; callers that adjust the trigger test for it. The mask 0 asks for no modifier key, so a
    // plain press and a shift press on the same port can start different actions.
    if (t) t->SetModifierMask(modifiers);
    return t;
}

// A trigger that starts the action at the press and stops it at the
// release (the button's deactivation passes the edge filter).
void PressToRelease(CZSensor* sensor, int32_t port, CZAction* action) {
    if (CZActionTrigger* t = Trigger(sensor, port, action)) {
        // The three settings depend on one another: the filter has to let the release through
        // before the stop mode can act on it.
        t->SetEdgeFilter(2);
        t->SetTriggerMode(1);
        t->SetStopMode(2);
    }
}

}  // namespace

// The cube sample's mesh: its corners, quads and vertex colours.
CZMeshSurface* CubeSampleMesh(ZSceneBuilder& b) {
    // Fills the mesh just as ZBuildCube does, with its data in part section 0. The navigation,
    // behaviours and media samples share it; each call makes a new mesh in the builder's world.
    auto* mesh = b.Geometry<CZMeshSurface>(ZCubeSample::kMesh);
    std::vector<CZVector3> vertices;
    for (const CZVector3& p : ZCubeSample::Vertices()) vertices.push_back(p);
    std::vector<std::array<int32_t, 4>> quads;
    for (const auto& q : ZCubeSample::kQuads) quads.push_back({q[0], q[1], q[2], q[3]});
    const std::array<CZColor, 8> colors = ZCubeSample::VertexColors();
    FillMesh(*mesh, vertices, {}, quads, std::vector<CZColor>(colors.begin(), colors.end()), 0);
    return mesh;
}

// One mouse sensor drives everything in this scene: the buttons start the camera actions, and each
// wheel direction starts a pair of parameter steps that must stay matched.
void ZBuildNavigate(ZSampleFramework& fw) {
    using N = ZNavigateSample;
    ZSceneBuilder b(fw);
    fw.clock->SetFloat(CZClock::kEndParam, 0, N::kClockEnd);
    fw.clock->SetBool(CZClock::kLoopParam, false);

    // The cube of the cube sample at the target: its faces' colours show
    // which way it is seen from.
    CZMeshSurface* mesh = CubeSampleMesh(b);
    b.Shape(ZCubeSample::kShape, mesh, b.Material(ZCubeSample::kMaterial, ZCubeSample::kBaseColor),
            b.Pose("CubePose", N::kTarget));
    TwoLights(b);
    CZCamera* camera =
        LookAtCamera(b, N::kCamera, N::kEye, N::kTarget, N::kFieldOfView, N::kNear, N::kFar, N::kBackground);

    // One fallback mouse sensor takes every press nothing else takes.
    b.Behavior("Navigation");
    // No object is passed, so the builder sets the fallback attach mode instead of linking the
    // sensor.
    CZMouseSensor* mouse = b.Mouse(N::kMouse, nullptr, CZMouseSensor::kFallback);
    auto* orbit = b.Action<CZManipCameraAction>("Orbit");
    orbit->SetKind(CZManipCameraAction::kOrbit);
    orbit->SetOrbitMode(N::kOrbitMode);
    auto* pan = b.Action<CZManipCameraAction>("Pan");
    pan->SetKind(CZManipCameraAction::kPan);
    pan->SetPanMode(1);
    auto* zoom = b.Action<CZManipCameraAction>("Zoom");
    zoom->SetKind(CZManipCameraAction::kZoom);
    // Left orbits, shift with left pans, middle pans and right zooms. Port 0 has two triggers that
    // differ only in their modifier mask, so one press starts one of them. The pan action is a
    // single one that two triggers share.
    Trigger(mouse, 0, orbit);
    Trigger(mouse, 0, pan, CZActionTrigger::kShift);
    Trigger(mouse, 1, pan);
    Trigger(mouse, 2, zoom);

    // The wheel: a relative step of the camera's position along the view
    // axis and the same change of its target distance.
    const CZVector3 d{N::kTarget.x - N::kEye.x, N::kTarget.y - N::kEye.y, N::kTarget.z - N::kEye.z};
    // The length is divided by just below, so kEye and kTarget must not be the same point.
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // This is d shortened to one wheel step. With the eye 10 units from the target and a step of
    // 0.5, d is scaled by 0.05.
    const CZVector3 toward = Scaled(d, N::kWheelStep / length);
    // One wheel direction: the names of its two actions, the mouse port it listens to and its
    // sign, 1 toward the target and -1 away from it.
    struct Step {
        const char* move;
        const char* reach;
        int32_t port;
        float sign;
    };
    for (const Step& s :
         {Step{"WheelIn", "WheelInReach", 4, 1.0f}, Step{"WheelOut", "WheelOutReach", 5, -1.0f}}) {
        auto* move = b.Action<CZSetParamValAction>(s.move);
        move->SetTarget(camera->GetKS(), CZFullKS::kPosition, 0);
        CZTypedValue by;
        by.SetVct3(Scaled(toward, s.sign));
        move->SetValue(by);
        // Relative means that the value is added to what the parameter holds, so repeated wheel
        // steps add up.
        move->SetRelative(true);
        auto* reach = b.Action<CZSetParamValAction>(s.reach);
        reach->SetTarget(camera, CZCamera::kTargetDistance, 0);
        CZTypedValue shorter;
        // The sign is opposite to the move's. One step in with a wheel step of 0.5 brings the eye
        // from 10 to 9.5 units away and the target distance from 10 to 9.5, so the target point
        // stays where it was. Without this the orbit centre would be pushed ahead of the camera.
        shorter.SetFloat(-s.sign * N::kWheelStep);
        reach->SetValue(shorter);
        reach->SetRelative(true);
        // Both actions hang on the same port, so one wheel event moves the eye and corrects the
        // distance together.
        Trigger(mouse, s.port, move);
        Trigger(mouse, s.port, reach);
    }
}

namespace {

// A box mesh spanning lo to hi, shaded with its face normals: its eight
// corners are shared by three faces each, and smooth normals there would
// tilt every flat side by up to 55 degrees toward its edges.
CZMeshSurface* BoxMesh(ZSceneBuilder& b, const char* name, const CZVector3& lo, const CZVector3& hi) {
    auto* mesh = b.Geometry<CZMeshSurface>(name);
    // The corners are numbered as in ZCubeSample::Vertices, with a set bit choosing hi over lo,
    // which is why the cube's quads fit. Corner 5 is (hi.x, lo.y, hi.z). Keep lo below hi on the
    // three axes: swapping one of them mirrors the box and turns its faces inside out.
    std::vector<CZVector3> v;
    for (int32_t i = 0; i < 8; ++i)
        v.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    std::vector<std::array<int32_t, 4>> quads;
    for (const auto& q : ZCubeSample::kQuads) quads.push_back({q[0], q[1], q[2], q[3]});
    FillMesh(*mesh, v, {}, quads, {}, 0);
    mesh->SetNormalMode(CZMeshSurface::kNormalsFlat);
    return mesh;
}

// Makes the shape a macro object of its world and gives its info the
// settings.
CZMacroObjectInfo* MakeMacroObject(CZShape* shape, bool selectable, const char* translationModes) {
    // The flag comes first, because the info object fetched on the next line belongs to a shape
    // that is already marked as a macro object.
    shape->SetHasMacroObjectInfo(true);
    auto* info = dynamic_cast<CZMacroObjectInfo*>(shape->GetMacroObjectInfo());
    info->SetName((std::string(shape->GetName().View()) + "Info").c_str());
    // The same snap types go onto the info and onto its descriptors, for furniture and walls
    // alike, so that the two sides can match.
    info->SetSnapTypes(ZRoomSample::kSnapType);
    info->SetSelectable(selectable);
    info->SetObstacle(true);
    info->SetTranslationModes(translationModes);
    return info;
}

// A single-face snap descriptor on the box face (0 +x ... 5 -z).
CZSnapDescriptor* FaceDescriptor(CZMacroObjectInfo& info, bool target, int32_t face) {
    CZSnapDescriptor* d = info.AddSnapDescriptor(target);
    d->SetSnapTypes(ZRoomSample::kSnapType);
    d->SetNature(zsnap::kFaceSingleFace);
    d->SetLong(zsnap::kBBoxFace, face);
    // The two sides of a snap are set up differently. A target, here a wall, is made sticky; the
    // moving side, a piece of furniture, carries the distance within which it snaps.
    if (target)
        d->SetBool(zsnap::kSticky, true);
    else
        d->SetFloat(zsnap::kSnapDist, ZRoomSample::kSnapDist);
    return d;
}

}  // namespace

// In this room z points up and the floor lies in the x-y plane, with y growing toward the back
// wall. The furniture and both walls become macro objects with one snap face each; the floor stays
// a plain shape.
void ZBuildRoom(ZSampleFramework& fw) {
    using R = ZRoomSample;
    ZSceneBuilder b(fw);
    fw.clock->SetFloat(CZClock::kEndParam, 0, R::kClockEnd);
    fw.clock->SetBool(CZClock::kLoopParam, false);
    // Numbers of box faces as FaceDescriptor takes them: the three positive sides are 0 to 2 and
    // the negative ones 3 to 5, so -y is 4.
    constexpr int32_t kPlusX = 0, kPlusY = 1, kMinusY = 4;

    // The floor's thickness goes downward from z = 0, so its top is exactly the height on which
    // the furniture stands.
    const float t = R::kWallThickness;
    b.Shape("Floor", BoxMesh(b, "FloorMesh", {R::kLeftX, R::kFrontY, -t}, {R::kRightX, R::kBackY, 0.0f}),
            b.Material("FloorMaterial", {0.62f, 0.58f, 0.52f, 1.0f}),
            b.Pose("FloorPose", {0.0f, 0.0f, 0.0f}));
    // The furniture first, so that its macro-object ids are 0 to 3; then
    // the walls, 4 and 5.
    b.Behavior("Planning");
    for (const R::Piece& piece : R::kPieces) {
        const std::string name = piece.name;
        // The mesh is centred on the pose in x and y but starts at z = 0, so the pose marks the
        // middle of the piece's footprint and turning it keeps it on the floor. A width of 80
        // spans x from -40 to 40.
        CZShape* shape = b.Shape(piece.name,
                                 BoxMesh(b, (name + "Mesh").c_str(), {-piece.w / 2, -piece.d / 2, 0.0f},
                                         {piece.w / 2, piece.d / 2, piece.h}),
                                 b.Material((name + "Material").c_str(), piece.color),
                                 b.Pose((name + "Pose").c_str(), piece.at, {0.0f, 0.0f, piece.turn}));
        shape->SetCastsShadows(true);
        CZMacroObjectInfo* info = MakeMacroObject(shape, true, "Front/Back");
        // The moving snap face is the piece's +y side, its back. It meets the wall faces chosen
        // below, which look into the room.
        FaceDescriptor(*info, false, kPlusY);
        // The left button on the piece drags it in the ground plane.
        CZMouseSensor* mouse = b.Mouse((name + "Mouse").c_str(), shape);
        auto* drag = b.Action<CZManipObjectAction>((name + "Drag").c_str());
        // The action is tied to its own piece, so each pass of the loop makes a separate sensor
        // and drag action. Collision testing works against the macro objects, which
        // MakeMacroObject marks as obstacles.
        drag->SetTarget(shape);
        drag->SetManipulatedParam(CZManipObjectAction::kPosition);
        drag->SetTranslationMode(11);
        drag->SetCollisionTesting(true);
        drag->SetSnapping(true);
        PressToRelease(mouse, 0, drag);
    }
    CZMaterial* plaster = b.Material("WallMaterial", {0.92f, 0.92f, 0.88f, 1.0f});
    // The wall's inner face lies exactly at kBackY and its thickness goes outward, so the room
    // keeps its size when the thickness changes.
    CZShape* back = b.Shape(
        "BackWall",
        BoxMesh(b, "BackWallMesh", {R::kLeftX, R::kBackY, 0.0f}, {R::kRightX, R::kBackY + t, R::kWallHeight}),
        plaster, b.Pose("BackWallPose", {0.0f, 0.0f, 0.0f}));
    // Like the back wall, this one grows outward, from kLeftX to kLeftX - t. It also runs on to
    // kBackY + t, which closes the corner behind the back wall's end without the two boxes
    // overlapping.
    CZShape* left = b.Shape("LeftWall",
                            BoxMesh(b, "LeftWallMesh", {R::kLeftX - t, R::kFrontY, 0.0f},
                                    {R::kLeftX, R::kBackY + t, R::kWallHeight}),
                            plaster, b.Pose("LeftWallPose", {0.0f, 0.0f, 0.0f}));
    // The walls are snap targets on the faces that look into the room: -y for the back wall and +x
    // for the left one. They are not selectable and get no translation modes. The back wall is
    // made first, which keeps the ids 4 and 5 in that order.
    FaceDescriptor(*MakeMacroObject(back, false, ""), true, kMinusY);
    FaceDescriptor(*MakeMacroObject(left, false, ""), true, kPlusX);

    // The bulb hangs above the back of the room and casts the shadows the
    // ray tracer draws (toward the camera, in front of the furniture).
    auto* bulb = b.Object<CZPointLight>("Bulb", b.Pose("BulbPose", R::kBulbAt));
    bulb->SetColor(CZLight::kDiffuseColor, 0, {1.0f, 0.97f, 0.9f, 1.0f});
    bulb->SetFloat(CZPointLight::kRadius, 0, 3000.0f);
    bulb->SetFloat(CZLight::kIntensity, 0, 1.5f);
    bulb->SetCastsShadows(true);
    // Traced without the light-tracing pass: its indirect light would fill
    // the shadows of a room this bright.
    b.World()->GetLightTracing().enabled = false;
    auto* sun =
        b.Object<CZDirectionalLight>("Sun", b.Pose("SunPose", {0.0f, 0.0f, 500.0f}, {0.6f, 0.0f, 0.5f}));
    sun->SetColor(CZLight::kDiffuseColor, 0, {0.6f, 0.65f, 0.75f, 1.0f});
    sun->SetFloat(CZLight::kIntensity, 0, 0.1f);
    // Up is +z here, so LookAtCamera with its fixed +y would lay the view on its side. The near
    // and far distances, field of view and background are therefore set by hand below.
    auto* camera =
        dynamic_cast<CZCamera*>(LookAtCameraUp(b, R::kCamera, R::kEye, R::kTarget, {0.0f, 0.0f, 1.0f}));
    camera->SetNear(10.0f);
    camera->SetFar(3000.0f);
    camera->SetFieldOfView(R::kFieldOfView);
    camera->SetBackgroundColor(R::kBackground);
}

// Three things react in this scene: the button turns and counts its clicks, the lamp blinks on a
// time pulse, and the marker's height is worked out from the click counter. The counter on the
// button is the state that links the mouse action to the marker's script.
void ZBuildBehaviours(ZSampleFramework& fw) {
    using B = ZBehavioursSample;
    ZSceneBuilder b(fw);
    fw.clock->SetFloat(CZClock::kEndParam, 0, 1000.0f);
    fw.clock->SetPlaying(true);

    // The button: the cube sample's cube, with its click counter.
    CZMeshSurface* mesh = CubeSampleMesh(b);
    CZShape* button = b.Shape(B::kButton, mesh, b.Material(ZCubeSample::kMaterial, ZCubeSample::kBaseColor),
                              b.Pose("ButtonPose", B::kButtonAt));
    // The counter is a float starting at 0, the same type as the 1 that the click action adds and
    // the factor the script multiplies it by.
    AddCustom(*button, B::kClicksParam, "Clicks", [] {
        CZTypedValue v;
        v.SetFloat(0.0f);
        return v;
    }());
    // The material is kept in a variable because the blinking action below switches its main
    // colour. It starts in the off colour.
    CZMaterial* lampMaterial = b.Material("LampMaterial", B::kLampOff);
    auto* lampMesh = b.Geometry<CZMeshSurface>("LampMesh");
    FillBox(*lampMesh, 0.4f, 0.4f, 0.4f, 0);
    b.Shape(B::kLamp, lampMesh, lampMaterial, b.Pose("LampPose", B::kLampAt));
    auto* markerMesh = b.Geometry<CZMeshSurface>("MarkerMesh");
    FillBox(*markerMesh, 0.15f, 0.15f, 0.15f, 0);
    CZShape* marker = b.Shape(B::kMarker, markerMesh, b.Material("MarkerMaterial", {0.3f, 0.8f, 0.4f, 1.0f}),
                              b.Pose("MarkerPose", B::kMarkerAt));
    TwoLights(b);
    LookAtCamera(b, B::kCamera, B::kEye, {0.0f, 0.0f, 0.0f}, B::kFieldOfView, 0.5f, 50.0f, B::kBackground);

    // The button's turn: an orientation driver that waits for its action.
    const int32_t index = b.Index();
    auto* turn =
        KeyedMap<CZKeyedAnimMap_Ori>(fw, index, "ButtonTurn", B::kTurnTimes, [](CZOStream& s, size_t k) {
            // Half the turn, as the quaternion about +y needs it; a half turn of 3.1416 gives
            // about (0, 0, 1, 0).
            const float half = 0.5f * B::kTurns[k];
            (void)s.WriteByte(2);
            for (float f : {std::cos(half), 0.0f, std::sin(half), 0.0f}) (void)s.WriteFloat(f);
        });
    auto* driver = PoseDriver<CZKSOriAnimDriver>(fw, turn);
    driver->SetName("ButtonTurner");
    // The mixer is fetched before the driver joins the world, so it stands ahead of the driver in
    // the list.
    CZProcessor* mixer = fw.Animation().GetPoseMixer(button->GetKS(), driver->GetPriority(), true);
    driver->SetOutputMixer(mixer, true);
    driver->LinkInputsOutputs();
    // The last argument is false, unlike for the drivers that run from the start: this one stays
    // idle until the PlayTurn action starts it.
    fw.AddProcessorToWorld(driver, index, false);

    b.Behavior("Interaction");
    CZMouseSensor* mouse = b.Mouse("ButtonMouse", button);
    auto* play = b.Action<CZPlayAnimAction>("PlayTurn");
    play->SetDriver(driver);
    // Activations only: the release neither stops the turn nor takes the
    // count back.
    if (CZActionTrigger* t = Trigger(mouse, 0, play)) t->SetEdgeFilter(1);
    auto* count = b.Action<CZSetParamValAction>("CountClick");
    // Target and value work as a counter step: the action adds 1 to the button's own parameter, so
    // three clicks leave 3.
    count->SetTarget(button, B::kClicksParam, 0);
    CZTypedValue one;
    one.SetFloat(1.0f);
    count->SetValue(one);
    count->SetRelative(true);
    if (CZActionTrigger* t = Trigger(mouse, 0, count)) t->SetEdgeFilter(1);
    auto* tip = b.Action<CZTooltipTextAction>("ButtonTip");
    tip->SetObject(button);
    tip->SetText(B::kTooltip);
    // Shown while the pointer is over the button: entering starts, leaving stops.
    if (CZActionTrigger* t = Trigger(mouse, 3, tip)) {
        t->SetEdgeFilter(0);
        t->SetTriggerMode(1);
    }

    // The lamp blinks: every pulse alternately switches its colour on and off.
    auto* pulse = b.Sensor<CZTimePulseSensor>("Blink", {"OnEvent", "OnStart", "OnPulse", "OnEnd"});
    pulse->SetEnd(1000.0f);
    pulse->SetPeriod(B::kPulsePeriod);
    auto* toggle = b.Action<CZToggleParamAction>("LampSwitch");
    // The action switches between two stored colours and needs no second action for the off state.
    // As the lamp starts with kLampOff, the first switch to the on colour is visible.
    toggle->SetTarget(lampMaterial, CZMaterial::kMainColor, 0);
    CZTypedValue on, off;
    on.SetColor(B::kLampOn);
    off.SetColor(B::kLampOff);
    toggle->SetOnValue(on);
    toggle->SetOffValue(off);
    // The trigger names its port by number, so OnPulse must keep its place in the sensor's port
    // list above.
    Trigger(pulse, CZTimePulseSensor::kPulsePort, toggle);

    // The marker's height: 0.25 for each click above its place, by an
    // expression over the button's counter.
    auto* script = dynamic_cast<CZScriptMap*>(b.DataMap(CZScriptMap::kClassID, "MarkerHeight"));
    auto* clicks = new CZJSNode_WorldIdentifier;
    // Reads the counter by reference to the button and its parameter id, so the expression follows
    // the clicks.
    clicks->m_target.SetParam(button, B::kClicksParam);
    auto* lift = new CZJSNode_Literal;
    CZTypedValue step;
    step.SetFloat(B::kLiftPerClick);
    lift->SetValue(step);
    auto* product = new CZJSNode_MulExpr;
    product->SetOperator(0);
    product->AppendChild(clicks);
    product->AppendChild(lift);
    auto* base = new CZJSNode_Literal;
    CZTypedValue start;
    start.SetFloat(B::kMarkerAt.y);
    base->SetValue(start);
    // The finished tree is base + clicks * lift. With no clicks it gives the marker's own starting
    // height, and with 0.25 a click, three clicks raise it by 0.75. It works from the total and
    // not from the last height, so errors cannot add up.
    auto* sum = new CZJSNode_AddExpr;
    sum->SetOperator(0);
    sum->AppendChild(base);
    sum->AppendChild(product);
    script->SetCompiledTree(sum);
    auto* relation = dynamic_cast<CZCustomRelation*>(fw.CreateProcessor(CZCustomRelation::kClassID));
    relation->SetName("MarkerLift");
    relation->SetScript(script);
    // Only the y component is written, so the marker keeps its place in x and z.
    relation->SetOutputTarget(marker->GetKS(), CZFullKS::kPositionY, 0);
    fw.AddProcessorToWorld(relation, index, true);
}

namespace {

// A picture of two colours, split into halves across (top and bottom) or
// along (left and right).
std::vector<uint8_t> TwoColourPng(const int32_t size[2], bool leftRight, const uint8_t* first,
                                  const uint8_t* second) {
    // The pixels are pushed row by row from the top, the order ZPngBytes expects, so the rows with
    // y below h / 2 are the upper half of the picture.
    const int32_t w = size[0], h = size[1];
    std::vector<ZRgb> pixels;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The division drops a remainder, so with an odd size the second colour gets the extra
            // row or column: a width of 5 gives 2 columns of the first and 3 of the second.
            const bool firstHalf = leftRight ? x < w / 2 : y < h / 2;
            const uint8_t* c = firstHalf ? first : second;
            pixels.push_back({c[0], c[1], c[2]});
        }
    return ZPngBytes(w, h, pixels);
}

std::vector<uint8_t> BadgePng() {
    using M = ZMediaSample;
    return TwoColourPng(M::kBadgeSize, false, M::kBadgeTop, M::kBadgeBottom);
}

std::vector<uint8_t> TilesPng() {
    using M = ZMediaSample;
    return TwoColourPng(M::kTilesSize, true, M::kTilesLeft, M::kTilesRight);
}

std::vector<uint8_t> ClipGif() {
    using M = ZMediaSample;
    const int32_t w = M::kClipSize[0], h = M::kClipSize[1];
    std::vector<ZRgb> palette;
    for (const auto& c : M::kClipColors) palette.push_back({c[0], c[1], c[2]});
    std::vector<std::vector<uint8_t>> frames(2);
    // The index is 2 * f for the upper half and one more for the lower. Frame 0 uses colours 0 and
    // 1, frame 1 uses 2 and 3, which are all four colours that ZGifBytes allows.
    for (uint8_t f = 0; f < 2; ++f)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                frames[f].push_back(static_cast<uint8_t>(2 * f + (y < h / 2 ? 0 : 1)));
    // ZGifBytes takes hundredths of a second. Rounding matters, as a float product can end just
    // below a whole number: 28.9999 must give 29, where a plain cast would give 28.
    return ZGifBytes(w, h, palette, frames, static_cast<int32_t>(std::lround(M::kClipFrameSeconds * 100.0f)));
}

std::vector<uint8_t> ToneWav() {
    using M = ZMediaSample;
    // As many samples as the rate make exactly one second of sound. With a whole number of hertz
    // that second holds whole periods, so the tone loops without a jump at the seam.
    std::vector<float> samples(static_cast<size_t>(M::kToneRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = M::kToneAmplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * M::kToneHz *
                                                                     static_cast<double>(i) / M::kToneRate));
    return ZWavBytes(M::kToneRate, samples);
}

// Gives a sound its file bytes the way a stream brings them: its record, as
// the sound writes it without bytes, with the bytes' size and deflated
// bytes in place of the empty ones, read back by the sound.
void FillSound(CZSound& sound, int32_t kind, const std::vector<uint8_t>& bytes) {
    // The kind is set before the record is written, so the record already carries it.
    sound.SetKind(kind);
    CZOMemoryStream empty;
    empty.SetVersion(5, 0, 7, 0);
    (void)sound.WriteData(empty);
    std::vector<uint8_t> record = empty.Bytes();
    // A record too short to hold the two sizes is left alone, since cutting 8 bytes from it would
    // run past its start. The sound then keeps only its kind.
    if (record.size() < 8) return;
    // This works only on a sound that has no bytes yet, as only then does its record end with the
    // two zero sizes of four bytes each.
    record.erase(record.end() - 8, record.end());  // the size 0 and the deflated size 0
    // compressBound gives the largest size the deflated bytes can reach, so the buffer cannot be
    // too small. compress2 takes packedSize as the room available and replaces it by the size it
    // used; the code below must use that value and not packed.size().
    uLongf packedSize = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK)
        return;
    // The new tail is the plain size, the deflated size and then the deflated bytes. For 100 bytes
    // that deflate to 60 it holds 100, 60 and 60 bytes of data.
    CZOMemoryStream tail;
    tail.SetVersion(5, 0, 7, 0);
    (void)tail.WriteLong(static_cast<int32_t>(bytes.size()));
    (void)tail.WriteLong(static_cast<int32_t>(packedSize));
    (void)tail.WriteBytes(packed.data(), static_cast<int32_t>(packedSize));
    record.insert(record.end(), tail.Bytes().begin(), tail.Bytes().end());
    CZIMemoryStream in(record.data(), record.size());
    in.SetVersion(5, 0, 7, 0);
    (void)sound.ReadData(in);
}

// An image object pinned to a place on the screen, its picture's lower-left
// corner on the place.
CZImageObject* Picture(ZSceneBuilder& b, const char* name, CZEntity* image, const float at[2]) {
    // The pose stays at the origin, because the picture's place comes from the screen position set
    // below.
    auto* object =
        b.Object<CZImageObject>(name, b.Pose((std::string(name) + "Pose").c_str(), {0.0f, 0.0f, 0.0f}));
    object->SetImage(image);
    object->SetAnchored(false);
    object->SetDepth(0.0001f);
    object->SetVct2(CZImageObject::kScreenPosition, 0, CZVector2{at[0], at[1]});
    object->SetHorizontalAlignment(0);
    object->SetVerticalAlignment(2);
    return object;
}

}  // namespace

int32_t ZWriteMediaFiles(const std::string& folder) {
    using M = ZMediaSample;
    // The second file is tried only if the first was written. The badge and the tone are not here,
    // since they travel inside the stream.
    const bool ok = ZWriteFileBytes(folder + "/" + M::kTilesFile, TilesPng()) &&
                    ZWriteFileBytes(folder + "/" + M::kClipFile, ClipGif());
    // 7 is the success value that ZWriteSample compares with; -1 says that one of the files could
    // not be written.
    return ok ? 7 : -1;
}

// Shows both ways for media to reach a stream: the badge and the tone are embedded with their
// data, while the tiles and the clip are links to files that ZWriteMediaFiles puts beside the
// stream. The pictures are pinned to the screen in front of the cube.
void ZBuildMedia(ZSampleFramework& fw) {
    using M = ZMediaSample;
    ZSceneBuilder b(fw);
    fw.clock->SetFloat(CZClock::kEndParam, 0, 1000.0f);
    fw.clock->SetPlaying(true);

    // The cube of the cube sample behind the pictures.
    CZMeshSurface* mesh = CubeSampleMesh(b);
    b.Shape(ZCubeSample::kShape, mesh, b.Material(ZCubeSample::kMaterial, ZCubeSample::kBaseColor),
            b.Pose("CubePose", {0.0f, 0.0f, 0.0f},
                   {ZCubeSample::kCubeEuler[0], ZCubeSample::kCubeEuler[1], ZCubeSample::kCubeEuler[2]}));
    TwoLights(b);
    LookAtCamera(b, M::kCamera, ZCubeSample::kEye, ZCubeSample::kTarget, ZCubeSample::kFieldOfView,
                 ZCubeSample::kNear, ZCubeSample::kFar, M::kBackground);

    // The embedded image: its pixels are decoded from a file the builder
    // writes beside a stream address of its own, then travel in the stream.
    auto* badge = dynamic_cast<CZImage*>(b.DataMap(CZImage::kClassID, M::kBadge));
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal. What it returns is this same array, or null when it fails.
        char folderTemplate[] = "/tmp/varnel-media-XXXXXX";
        const char* folder = mkdtemp(folderTemplate);
        // If the folder or the file cannot be made, the badge stays in the scene without decoded
        // pixels and the build goes on.
        if (folder && ZWriteFileBytes(std::string(folder) + "/media-badge.png", BadgePng())) {
            // Only the folder part of this address matters. No media.ivx is written there; it
            // gives the image's relative file name something to be resolved against.
            fw.SetStreamSourceURL((std::string("file://") + folder + "/media.ivx").c_str());
            badge->SetFileNameAndReload("media-badge.png");
            // Loading must happen here, while the file still exists and the source address still
            // points at its folder. Both are gone a few lines further on.
            badge->EnsureLoaded();
            fw.SetStreamSourceURL("");
        }
        // Stands outside the test above, so the folder is removed as well when writing the picture
        // failed.
        if (folder) std::filesystem::remove_all(folder);
    }
    Picture(b, "BadgePicture", badge, M::kBadgeAt);

    // The linked image and movie: relative URLs, fetched beside the stream.
    auto* tiles = dynamic_cast<CZImage*>(b.DataMap(CZImage::kClassID, M::kTiles));
    tiles->SetLinked(true);
    tiles->SetURL(M::kTilesFile);
    Picture(b, "TilesPicture", tiles, M::kTilesAt);
    auto* clip = dynamic_cast<CZMovie*>(b.DataMap(CZMovie::kClassID, M::kClip));
    (void)clip->SetMediaKindFromName(M::kClipFile);
    clip->SetLinked(true);
    clip->SetURL(M::kClipFile);
    Picture(b, "ClipPicture", clip, M::kClipAt);

    auto* caption = dynamic_cast<CZ2DText*>(b.DataMap(CZ2DText::kClassID, M::kCaption));
    (void)caption->SetText(M::kCaptionText);
    (void)caption->SetSize(14);
    caption->SetColor({1.0f, 1.0f, 1.0f, 1.0f});
    Picture(b, "CaptionPicture", caption, M::kCaptionAt);

    // A page that does not sit beside the stream points the links at the
    // files through these (a browser resolves them against the page).
    AddWebParams(fw, {{tiles, {M::kTilesURLParam, M::kTiles, CZImage::kURLParam}},
                      {clip, {M::kClipURLParam, M::kClip, CZMovie::kURLParam}}});

    auto* tone = dynamic_cast<CZSound*>(b.DataMap(CZSound::kClassID, M::kSound));
    // The bytes are generated in memory and go straight into the sound, so no WAV file is written.
    FillSound(*tone, CZSound::kKindWav, ToneWav());

    // Half a second into the clock the movie and the sound start, looping.
    b.Behavior("Media");
    auto* at = b.Sensor<CZTimeSensor>("PlayTime", {});
    // AddTimePort returns the number of the new port, and the triggers below use it. Both ports
    // carry the same time, one for the movie and one for the sound.
    const int32_t moviePort = at->AddTimePort(M::kPlayAt, false);
    const int32_t soundPort = at->AddTimePort(M::kPlayAt, false);
    auto* playClip = b.Action<CZPlayMovieAction>("PlayClip");
    playClip->SetMovie(clip);
    playClip->SetLoop(true);
    auto* playTone = b.Action<CZPlaySoundAction>("PlayTone");
    playTone->SetSound(tone);
    playTone->SetLoop(true);
    Trigger(at, moviePort, playClip);
    Trigger(at, soundPort, playTone);
}

// Three independent mechanisms share one world: a weight on a spring, a ball that is driven along
// a path but held by a rail, and an arm of three bones with two joints and a solver.
void ZBuildMotion(ZSampleFramework& fw) {
    using M = ZMotionSample;
    ZSceneBuilder b(fw);
    const int32_t index = b.Index();
    // Added to the world at the end, after the pose mixers their set-up
    // makes, as a stream read lists them.
    std::vector<CZProcessor*> processors;
    fw.clock->SetFloat(CZClock::kEndParam, 0, 1000.0f);
    fw.clock->SetPlaying(true);
    TwoLights(b);
    LookAtCamera(b, M::kCamera, M::kEye, {0.0f, 0.0f, 0.0f}, M::kFieldOfView, 0.5f, 60.0f, M::kBackground);
    // The three numbers are half sizes, as FillBox takes them. Mesh, material and pose are named
    // after the shape, so each name may be used once in the scene.
    auto box = [&](const char* name, float a, float c2, float c3, const CZColor& color, const CZVector3& at) {
        auto* mesh = b.Geometry<CZMeshSurface>((std::string(name) + "Mesh").c_str());
        FillBox(*mesh, a, c2, c3, 0);
        return b.Shape(name, mesh, b.Material((std::string(name) + "Material").c_str(), color),
                       b.Pose((std::string(name) + "Pose").c_str(), at));
    };

    // The weight on its spring.
    CZShape* anchor = box(M::kAnchor, 0.15f, 0.15f, 0.15f, {0.7f, 0.7f, 0.75f, 1.0f}, M::kAnchorAt);
    // The weight starts kReleaseLength below the anchor. By Hooke's law it is in balance at the
    // rest length plus mass * gravity / stiffness; with 2, 10 and 40 that is 0.5 beyond the rest
    // length. Released anywhere else, it swings.
    CZShape* weight = box(M::kWeight, 0.25f, 0.25f, 0.25f, {0.85f, 0.45f, 0.2f, 1.0f},
                          {M::kAnchorAt.x, M::kAnchorAt.y - M::kReleaseLength, M::kAnchorAt.z});
    auto* sim = dynamic_cast<CZRigidBodySimulator*>(fw.CreateProcessor(CZRigidBodySimulator::kClassID));
    sim->SetName("WeightMotion");
    sim->SetObject(weight);
    // kGravity is a positive amount, and the minus sign here points it down.
    sim->SetGravity({0.0f, -M::kGravity, 0.0f});
    sim->SetMass(M::kMass);
    auto* spring = dynamic_cast<CZSpringDamper*>(fw.CreateProcessor(CZSpringDamper::kClassID));
    spring->SetName("Spring");
    // The spring acts between the two poses and gets a simulator only for the weight. The null in
    // the anchor's place leaves the anchor without one.
    spring->Setup(weight->GetKS(), anchor->GetKS(), sim, nullptr, fw.clock);
    spring->SetStiffness(M::kStiffness);
    spring->SetDamping(M::kDamping);
    spring->SetRestLength(M::kRestLength);
    processors.push_back(spring);
    processors.push_back(sim);

    // The ball on the rail.
    CZShape* rail = box(M::kRail, M::kRailHalf[0], M::kRailHalf[1], M::kRailHalf[2],
                        {0.5f, 0.5f, 0.55f, 1.0f}, M::kRailAt);
    CZShape* ball = box(M::kBall, 0.15f, 0.15f, 0.15f, {0.3f, 0.75f, 0.4f, 1.0f}, M::kBallFrom);
    auto* path =
        KeyedMap<CZKeyedAnimMap_Vct3>(fw, index, "BallPath", M::kBallTimes, [](CZOStream& s, size_t k) {
            // KeyedMap writes exactly two keys, so k is 0 for the start of the path and 1 for its
            // end.
            const CZVector3& p = k == 0 ? M::kBallFrom : M::kBallTo;
            for (float f : {p.x, p.y, p.z}) (void)s.WriteFloat(f);
        });
    auto* driver = PoseDriver<CZKSPosAnimDriver>(fw, path);
    driver->SetName("BallDriver");
    driver->SetOutputMixer(fw.Animation().GetPoseMixer(ball->GetKS(), driver->GetPriority(), true), true);
    driver->LinkInputsOutputs();
    processors.push_back(driver);
    auto* bound = dynamic_cast<CZBoundingBoxCns*>(fw.CreateProcessor(CZBoundingBoxCns::kClassID));
    bound->SetName("RailBound");
    // The ball's pose now has two mixers: the driver writes through the one of its own priority,
    // the bound through the one of 4000. Sharing a single mixer would leave no order between
    // moving the ball and confining it.
    bound->Setup(ball->GetKS(), rail->GetKS(), fw.Animation().GetPoseMixer(ball->GetKS(), 4000, true));
    bound->SetKeepInside(true);
    bound->SetUseOwnBounds(false);
    processors.push_back(bound);

    // The arm.
    auto* arm = b.Object<CZKineChain_BP>(M::kArm, b.Pose("ArmPose", M::kArmAt));
    arm->SetCompositeGeom(b.DataMap(CZCompositeGeom::kClassID, "ArmGeometry"));
    // This array and the two below run in parallel: entry i is the name, joint kind and starting
    // place of bone i. The joints further down also pick the poses by this order: 0 root, 1 upper,
    // 2 hand.
    const char* names[3] = {M::kRoot, M::kUpper, M::kHand};
    const int32_t kinds[3] = {zchain::kRootBone, zchain::kInnerBone, zchain::kEndBoneUnderPin};
    const CZVector3 starts[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, M::kHandStart};
    CZFullKS* poses[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        poses[i] = b.Pose((std::string(names[i]) + "Pose").c_str(), starts[i]);
        // The three bones are siblings, direct children of the arm, so their starting places are
        // given in the arm's space. The joints hold them together, not the tree.
        auto* bone = b.Object<CZKineChainBone>(names[i], poses[i], arm);
        bone->SetJointKind(kinds[i]);
    }
    auto* ballJoint = dynamic_cast<CZBallJointCns*>(fw.CreateProcessor(CZBallJointCns::kClassID));
    ballJoint->SetName("ShoulderJoint");
    ballJoint->Setup(poses[1], poses[0], fw.Animation().GetPoseMixer(poses[1], zjoint::kPriority, true));
    // Both pivots are the bones' own origins, so the upper bone turns about the point where the
    // root sits.
    ballJoint->SetReferencePivot(0, {0.0f, 0.0f, 0.0f});
    ballJoint->SetConstrainedPivot(0, {0.0f, 0.0f, 0.0f});
    processors.push_back(ballJoint);
    auto* pin = dynamic_cast<CZPinJointCns*>(fw.CreateProcessor(CZPinJointCns::kClassID));
    pin->SetName("ElbowJoint");
    pin->Setup(poses[2], poses[1], fw.Animation().GetPoseMixer(poses[2], zjoint::kPriority, true), false);
    CZOrientation xOntoZ;
    // Minus a quarter turn about y carries (1, 0, 0) to (0, 0, 1), hence the name. Both sides of
    // the joint get this same turn, so it adds no twist between the two bones.
    xOntoZ.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, -1.5707964f);
    // The elbow is given twice: at kUpperLength along the upper bone's x axis, and at
    // -kLowerLength as seen from the hand. The joint brings the two points together, so with
    // lengths 1 and 0.8 a straight arm has its hand at x = 1.8.
    pin->SetReferenceAnchor(0, {M::kUpperLength, 0.0f, 0.0f});
    pin->SetReferenceOrientation(0, xOntoZ);
    pin->SetConstrainedAnchor(0, {-M::kLowerLength, 0.0f, 0.0f});
    pin->SetConstrainedOrientation(0, xOntoZ);
    processors.push_back(pin);
    auto* updater = dynamic_cast<CZKineChainUpdater_BP*>(fw.CreateProcessor(CZKineChainUpdater_BP::kClassID));
    updater->SetName("ArmSolver");
    updater->SetChain(arm);
    processors.push_back(updater);
    arm->SetStoredAngle(-0.5f);
    arm->SetLong(zchain::kMode, 0, zchain::kModeInverse);
    // They are added in the order collected: the spring and its simulator, the ball's driver and
    // its bound, and then the two joints and the arm's solver. The mixers were requested during
    // the set-up above, so they precede all of these.
    for (CZProcessor* p : processors) fw.AddProcessorToWorld(p, index, true);
}

// The names must be the ones ZWriteSample compares with. A new sample needs an entry here and a
// branch there, otherwise writing it returns -1.
std::vector<std::string> ZSampleFileNames() {
    return {ZCubeSample::kFileName,     ZObjectsSample::kFileName, ZAnimatedCubeSample::kFileName,
            ZNavigateSample::kFileName, ZRoomSample::kFileName,    ZBehavioursSample::kFileName,
            ZMediaSample::kFileName,    ZMotionSample::kFileName};
}

// Only the media sample refers to files beside its stream; other names, unknown ones included,
// give an empty list.
std::vector<std::string> ZSampleLinkedFiles(const std::string& fileName) {
    if (fileName == ZMediaSample::kFileName) return ZMediaSample::LinkedFiles();
    return {};
}

int32_t ZWriteSample(const std::string& fileName, const std::string& folder) {
    // A fresh framework for each call keeps scenes apart, as a build function adds its world to
    // whatever the framework already holds.
    ZSampleFramework fw;
    if (fileName == ZCubeSample::kFileName)
        ZBuildCube(fw);
    else if (fileName == ZObjectsSample::kFileName)
        ZBuildObjects(fw);
    else if (fileName == ZAnimatedCubeSample::kFileName)
        ZBuildAnimatedCube(fw);
    else if (fileName == ZNavigateSample::kFileName)
        ZBuildNavigate(fw);
    else if (fileName == ZRoomSample::kFileName)
        ZBuildRoom(fw);
    else if (fileName == ZBehavioursSample::kFileName)
        ZBuildBehaviours(fw);
    else if (fileName == ZMediaSample::kFileName)
        ZBuildMedia(fw);
    else if (fileName == ZMotionSample::kFileName)
        ZBuildMotion(fw);
    else
        return -1;
    // The linked files go first, and the stream is not written if they fail. An unknown file name
    // has already returned -1 above, before anything reached the folder.
    if (fileName == ZMediaSample::kFileName)
        if (const int32_t written = ZWriteMediaFiles(folder); written != 7) return written;
    CZWriterZWS_Browser writer(folder);
    writer.SetFramework(&fw);
    const int32_t result = writer.SaveToFile(fileName.c_str(), 1, true, 0, 0);
    // The writer lets go of the framework before the two locals are destroyed.
    writer.ClearFramework();
    return result;
}

}  // namespace zsamples
