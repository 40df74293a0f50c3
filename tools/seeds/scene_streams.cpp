/*
 * Builds five small animated or meshed worlds in memory, saves each through the universe writer
 * and returns the bytes of the written files, named, as seeds. Each scene function makes its own
 * ZSeedWorld, which holds a fresh framework for as long as the function runs. Keyed maps do not go
 * through setters: their records are written byte by byte and read back by the map's own ReadData,
 * then handed to a driver. Drivers are configured from one table indexed by interpolation mode,
 * linked, and added to the world before Save. A scene that fails yields no bytes and is dropped at
 * the end.
 */
#include "tools/seeds/scene_streams.h"

#include "animation/drivers/AnimDrivers.h"
#include "animation/keyed/KeyedAnimMaps.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/streams/IMemoryStream.h"
#include "framework/hub/Framework.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/Geometry.h"
#include "scene/materials/Material.h"
#include "scene/materials/TextureLayerParams.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/seeds/seed_world.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

namespace zseeds {

namespace {

namespace fs = std::filesystem;
using zfixture::ZRecordBytes;

// A framework of the plug-in's classes, built for one seed and torn down
// with it.
struct ZBuiltFramework {
    // Build runs in the constructor, so a class that derives from this one finds the framework
    // ready before its later bases and members are made.
    ZBuiltFramework() : fw(false, false) { fw.Build(); }
    // Teardown runs here, before fw's own destructor, since members are destroyed after the
    // destructor body.
    ~ZBuiltFramework() { fw.Teardown(); }
    CZFramework fw;
};

// One world in a framework of the plug-in's classes, with helpers that add
// entities to it.
class ZSeedWorld : private ZBuiltFramework, public ZWorldBuilder {
public:
    // ZBuiltFramework must stay the first base: bases are constructed in the order of declaration,
    // so fw is already built when ZWorldBuilder receives it, and it is torn down after the builder
    // is gone.
    ZSeedWorld() : ZWorldBuilder(fw) {
        // The clock loops over the keys' span and a little more.
        if (CZClock* clock = m_fw.GetClock()) {
            // The last key time is 2.0, so the clock spends a further 1.0 past it before looping,
            // which gives the drivers' end modes something to act on.
            clock->SetFloat(CZClock::kEndParam, 0, 3.0f);
            clock->SetBool(CZClock::kLoopParam, true);
        }
    }

    CZFramework& Fw() { return m_fw; }

    // The cast is unchecked and relies on kMaterial creating a CZMaterial. The material joins the
    // world here on its own, whether or not a shape uses it later.
    CZMaterial* Material(const std::string& name, const CZColor& color) {
        auto* material = static_cast<CZMaterial*>(m_fw.Entities().CreateProperty(zcid::kMaterial));
        material->SetName(name.c_str());
        material->SetColor(CZMaterial::kMainColor, 0, color);
        m_fw.Lifecycle().AddPropertyToWorld(material, m_index);
        return material;
    }
    // The tetrahedron is made on the first call and then shared by the shapes of this world. A
    // driver that changes a mesh needs one of its own, as the geometry driver in KeyedPoses has.
    CZMeshSurface* SharedTetra() {
        if (!m_shared) m_shared = Tetra("SharedTetra");
        return m_shared;
    }
    // The shape gets a new pose named after it, so a driver that moves one shape leaves the others
    // in place. Without a material the shape keeps whatever it was created with.
    CZShape* Shape(const std::string& name, CZEntity* geometry, const CZVector3& at,
                   CZMaterial* material = nullptr) {
        auto* shape = static_cast<CZShape*>(m_fw.Entities().CreateObject(zcid::kShape));
        shape->SetName(name.c_str());
        shape->SetKS(Pose(name + "Pose", at));
        m_fw.Lifecycle().AddObject(shape, m_index);
        // The builder's own tree: a new object, never null, never an ancestor.
        (void)m_world.AppendChild(shape);
        shape->SetGeometry(geometry);
        if (material) shape->SetMaterial(material, false);
        return shape;
    }
    void AddProcessor(CZProcessor* p) { m_fw.Lifecycle().AddProcessorToWorld(p, m_index, true); }

    // Saves the universe into folder/name.ivx and reads the file back.
    std::vector<uint8_t> Save(const fs::path& folder, const std::string& name) {
        const std::string file = name + ".ivx";
        const int32_t r = ZSaveUniverse(m_fw, folder, file);
        // Any result other than 7 counts as failure. The empty vector returned then is the signal
        // on which ZSceneStreams leaves the scene out.
        if (r != 7) {
            std::fprintf(stderr, "the scene %s could not be written (%d)\n", name.c_str(), r);
            return {};
        }
        // Binary mode and the unformatted stream iterators keep every byte as written, whitespace
        // included. If the file cannot be opened, the result is empty too and is treated like a
        // failed save.
        std::ifstream in(folder / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    // Null until SharedTetra is first called.
    CZMeshSurface* m_shared = nullptr;
};

// The key times every map shares.
constexpr std::array<float, 4> kTimes = {0.0f, 0.6f, 1.3f, 2.0f};

// A keyed map read from its record (entity data, stored mode, tension, the
// keys, each written by key(r, k): time, value source and value), as a
// stream brings it.
template <typename Map>
Map* Keyed(ZSeedWorld& w, const std::string& name, int32_t storedMode, float tension, int32_t keys,
           const std::function<void(ZRecordBytes&, int32_t)>& key) {
    // The key count is written ahead of the keys, so key must write exactly one key per call. With
    // the key writers here, keys may be at most 4, the size of kTimes.
    ZRecordBytes r;
    r.U8(0).U8(static_cast<uint32_t>(storedMode)).F32(tension).I32(keys);
    for (int32_t k = 0; k < keys; ++k) key(r, k);
    // The map is created under Map::kClassID, which is what makes the cast to the template's type
    // hold.
    auto* map = static_cast<Map*>(w.DataMap(Map::kClassID, name));
    CZIMemoryStream in(r.b.data(), r.b.size());
    // The version is set before ReadData, so that the record is read as one of 5.0.7.
    in.SetVersion(5, 0, 7, 0);
    (void)map->ReadData(in);
    return map;
}

// The driver settings of each interpolation mode m = 0..4: end modes
// (hold, loop, stop, none then none at the end, none then loop), direction,
// speed, start offset, additive.
struct ZModeSettings {
    // Raw codes, passed unchanged to SetBeforeMode and SetAfterMode.
    int32_t before, after;
    bool forward;
    float speed, offset;
    // Configure does not apply this flag; ParamDriver and PoseDriver do so themselves, and the
    // geometry driver goes by a rule of its own.
    bool additive;
    // Belongs to the map, not the driver: the scene functions pass it to Keyed, which writes it
    // into the record.
    float tension;
};
// The index is the interpolation mode, so the order of the rows matters. Mode 3, for example,
// plays backwards at speed 2.0 with a start offset of -0.3 and a tension of 0.
constexpr std::array<ZModeSettings, 5> kModes = {{{0, 0, true, 1.0f, 0.0f, false, 0.25f},
                                                  {2, 2, true, 1.5f, 0.2f, false, 1.0f},
                                                  {5, 5, true, 0.8f, 0.0f, false, 0.5f},
                                                  {1, 3, false, 2.0f, -0.3f, false, 0.0f},
                                                  {4, 2, true, 1.0f, 0.4f, true, 0.25f}}};

// Sets what all driver kinds have in common; the map, the output and the additive flag are left to
// the caller. The mode must lie in 0 to 4, as the table lookup is unchecked.
void Configure(CZAnimDriver& d, CZFramework& fw, int32_t mode) {
    const ZModeSettings& s = kModes[static_cast<size_t>(mode)];
    d.SetTimeSource(fw.GetClock(), CZClock::kTimeParam);
    d.SetInterpolationMode(mode);
    d.SetBeforeMode(s.before);
    d.SetAfterMode(s.after);
    d.SetForward(s.forward);
    d.SetSpeed(s.speed);
    d.SetStartOffset(s.offset);
}

// One parameter driver of the kind in mode m on its own shape's material or
// pose, playing the map.
template <typename Driver>
void ParamDriver(ZSeedWorld& w, const std::string& tag, int32_t mode, CZKeyedAnimMap* map, CZParamID param) {
    auto* driver = static_cast<Driver*>(w.Fw().Entities().CreateProcessor(Driver::kClassID));
    driver->SetName((tag + "Driver").c_str());
    CZMaterial* material = w.Material(tag + "Material", {0.5f, 0.5f, 0.5f, 1.0f});
    CZShape* shape = w.Shape(tag, w.SharedTetra(), {static_cast<float>(mode), 0.0f, 0.0f}, material);
    // Parameter ids are compared by their thousands: an id in the same thousand as kPosition is
    // sent to the shape's pose, any other to its material. Both branches are cast so that the
    // conditional has one type.
    CZIOEntity* target = param / 1000 == CZFullKS::kPosition / 1000 ? static_cast<CZIOEntity*>(shape->GetKS())
                                                                    : static_cast<CZIOEntity*>(material);
    Configure(*driver, w.Fw(), mode);
    driver->SetAnimMap(map);
    driver->SetTarget(target, param);
    if (kModes[static_cast<size_t>(mode)].additive) driver->SetAdditive(true);
    // Linking comes after the time source, map, target and additive flag are set, and the driver
    // enters the world last.
    driver->LinkInputsOutputs();
    w.AddProcessor(driver);
}

// A value source of -1 means that the value itself follows in the record. A float key carries two
// more floats between the source and the value, both zero here.
void FloatKey(ZRecordBytes& r, int32_t k, float value) {
    r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).F32(0.0f).F32(0.0f).F32(value);
}
// Even keys are stored as Euler angles and odd ones as quaternions, so one map mixes both forms;
// the leading byte tells them apart. Key 2 gives the angles 0.2, 1.6, 0.
void OriKey(ZRecordBytes& r, int32_t k) {
    r.F32(kTimes[static_cast<size_t>(k)]).I32(-1);
    const float turn = 0.8f * static_cast<float>(k);
    if (k % 2 == 0) {
        r.U8(1).F32s({0.1f * static_cast<float>(k), turn, 0.0f});  // Euler angles
    } else {
        // A quaternion holds the half angle: key 1 turns by 0.8, so it stores cos 0.4 and sin 0.4,
        // about 0.921 and 0.389, which keeps it at unit length.
        r.U8(2).F32s({std::cos(turn / 2.0f), 0.0f, std::sin(turn / 2.0f), 0.0f});  // quaternion, w first
    }
}
// Scale affects the first two components and not the third. Key 2 at scale 1.5 gives 3.0, -1.5,
// 1.2.
void Vct3Key(ZRecordBytes& r, int32_t k, float scale) {
    const auto f = static_cast<float>(k);
    r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).F32s({scale * f, scale * (1.0f - f), 0.5f * f + 0.2f});
}

// Seven driver kinds in five modes make 35 drivers, and the four special maps after the loop bring
// the total to 39. Each has its own shape, pose and material, so no two write to the same target.
std::vector<uint8_t> KeyedParams(const fs::path& work) {
    ZSeedWorld w;
    for (int32_t m = 0; m < 5; ++m) {
        const std::string n = std::to_string(m);
        const float tension = kModes[static_cast<size_t>(m)].tension;
        // The stored modes run 0, 2, 4, 6, 8, so from m = 1 on the mode in the map's record
        // differs from the one Configure sets on the driver.
        const int32_t stored = 2 * m;
        // With three keys the maps of mode 2 end at 1.3 instead of 2.0.
        const int32_t keys = m == 2 ? 3 : 4;
        ParamDriver<CZFloatAnimDriver>(w, "Float" + n, m,
                                       Keyed<CZKeyedAnimMap_Float>(w, "FloatMap" + n, stored, tension, keys,
                                                                   [](ZRecordBytes& r, int32_t k) {
                                                                       // The values alternate 0.1, 0.9, 0.1, 0.9, so every
                                                                       // interval between keys has a change to interpolate.
                                                                       FloatKey(r, k, k % 2 ? 0.9f : 0.1f);
                                                                   }),
                                       CZMaterial::kTransparency);
        ParamDriver<CZLongAnimDriver>(
            w, "Long" + n, m,
            Keyed<CZKeyedAnimMap_Long>(w, "LongMap" + n, stored, tension, keys,
                                       [](ZRecordBytes& r, int32_t k) {
                                           // Here the value follows the source directly, without
                                           // the two floats of a float key. It alternates between
                                           // -2 and 3, so interpolation crosses zero.
                                           r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).I32(k % 2 ? 3 : -2);
                                       }),
            CZMaterial::kLightingModel);
        ParamDriver<CZBoolAnimDriver>(
            w, "Bool" + n, m,
            Keyed<CZKeyedAnimMap_Bool>(w, "BoolMap" + n, stored, tension, keys,
                                       [](ZRecordBytes& r, int32_t k) {
                                           // The value of a bool key is a single byte.
                                           r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).U8(k % 2 ? 1 : 0);
                                       }),
            CZMaterial::kExplicitColors);
        ParamDriver<CZVct2AnimDriver>(
            w, "Vct2" + n, m,
            Keyed<CZKeyedAnimMap_Vct2>(
                w, "Vct2Map" + n, stored, tension, keys,
                [](ZRecordBytes& r, int32_t k) {
                    const auto f = static_cast<float>(k);
                    // The second component runs from 0 down to -3 at key 3, while the first
                    // reaches 0.75.
                    r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).F32s({0.25f * f, -f});
                }),
            CZTextureLayerParams::kOffset);
        ParamDriver<CZVct3AnimDriver>(
            w, "Vct3" + n, m,
            Keyed<CZKeyedAnimMap_Vct3>(w, "Vct3Map" + n, stored, tension, keys,
                                       [](ZRecordBytes& r, int32_t k) { Vct3Key(r, k, 1.5f); }),
            CZFullKS::kPosition);
        ParamDriver<CZColorAnimDriver>(
            w, "Color" + n, m,
            Keyed<CZKeyedAnimMap_Color>(
                w, "ColorMap" + n, stored, tension, keys,
                [](ZRecordBytes& r, int32_t k) {
                    // Red and green swap at each key, while blue and alpha stay at 0.5 and 0.2.
                    const float f = k % 2 ? 1.0f : 0.0f;
                    r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).F32s({f, 1.0f - f, 0.5f, 0.2f});
                }),
            CZMaterial::kMainColor);
        ParamDriver<CZOriAnimDriver>(
            w, "Ori" + n, m,
            Keyed<CZKeyedAnimMap_Ori>(w, "OriMap" + n, stored, tension, keys,
                                      [](ZRecordBytes& r, int32_t k) { OriKey(r, k); }),
            CZFullKS::kOrientation);
    }
    // A map of one key, a map of none, and keys whose value lies in a
    // shared table the stream does not bring.
    ParamDriver<CZFloatAnimDriver>(
        w, "FloatOneKey", 1,
        Keyed<CZKeyedAnimMap_Float>(w, "FloatOneKeyMap", 1, 0.25f, 1,
                                    [](ZRecordBytes& r, int32_t k) { FloatKey(r, k, 0.5f); }),
        CZMaterial::kTransparency);
    // With a count of zero the key function is not called, so its empty body is enough and the
    // record ends right after the count.
    ParamDriver<CZFloatAnimDriver>(
        w, "FloatNoKey", 2,
        Keyed<CZKeyedAnimMap_Float>(w, "FloatNoKeyMap", 0, 0.25f, 0, [](ZRecordBytes&, int32_t) {}),
        CZMaterial::kTransparency);
    ParamDriver<CZFloatAnimDriver>(
        w, "FloatShared", 1,
        Keyed<CZKeyedAnimMap_Float>(w, "FloatSharedMap", 1, 0.25f, 3,
                                    [](ZRecordBytes& r, int32_t k) {
                                        r.F32(kTimes[static_cast<size_t>(k)]);
                                        // The key in the middle is the shared one, so it has an
                                        // inline key on either side.
                                        if (k == 1) {
                                            // Source 0 in place of -1 points to the shared table,
                                            // so no value is written and the key is one float
                                            // shorter. A value written here would be taken for the
                                            // start of the next key.
                                            r.I32(0).F32(0.0f).F32(0.0f);
                                        } else {
                                            r.I32(-1).F32(0.0f).F32(0.0f).F32(0.3f);
                                        }
                                    }),
        CZMaterial::kTransparency);
    ParamDriver<CZColorAnimDriver>(
        w, "ColorShared", 3,
        Keyed<CZKeyedAnimMap_Color>(w, "ColorSharedMap", 3, 0.25f, 2,
                                    [](ZRecordBytes& r, int32_t k) {
                                        r.F32(kTimes[static_cast<size_t>(k)]);
                                        // A colour key has no extra floats, so a shared one ends
                                        // right after its source. Here it is the first of two
                                        // keys.
                                        if (k == 0)
                                            r.I32(0);
                                        else
                                            r.I32(-1).F32s({1.0f, 0.0f, 0.0f, 1.0f});
                                    }),
        CZMaterial::kMainColor);
    return w.Save(work, "keyed_params");
}

// A pose driver of the kind in mode m through its shape's pose mixer;
// relative to a reference pose in modes 1 and 3.
template <typename Driver, typename Map>
void PoseDriver(ZSeedWorld& w, const std::string& tag, int32_t mode, Map* map) {
    // Unlike ParamDriver, this sets no target: the driver's output goes to the mixer of the
    // shape's pose, and the shape takes no material.
    auto* driver = static_cast<Driver*>(w.Fw().Entities().CreateProcessor(Driver::kClassID));
    driver->SetName((tag + "Driver").c_str());
    CZShape* shape = w.Shape(tag, w.SharedTetra(), {0.0f, static_cast<float>(mode), 0.0f});
    Configure(*driver, w.Fw(), mode);
    driver->SetAnimMap(map);
    if (kModes[static_cast<size_t>(mode)].additive) driver->SetAdditive(true);
    // The mixer is asked for with the driver's own priority, so the driver has to exist and be
    // configured first.
    CZProcessor* mixer = w.Fw().Animation().GetPoseMixer(shape->GetKS(), driver->GetPriority(), true);
    driver->SetOutputMixer(mixer, true);
    // Each relative driver gets a reference pose of its own, set before the relative flag is
    // turned on.
    if (mode == 1 || mode == 3) {
        driver->SetReference(w.Pose(tag + "Reference", {0.5f, 0.0f, -1.0f}));
        driver->SetRelative(true);
    }
    driver->LinkInputsOutputs();
    w.AddProcessor(driver);
}

// Key k of a geometry map: the tetrahedron's corners moved by k, the last
// key one position short.
void GeomKey(ZRecordBytes& r, int32_t k, int32_t keys) {
    const auto f = static_cast<float>(k);
    // The count written must match the number of positions in the loop below. With three keys, key
    // 2 writes 3 positions for a mesh of four corners.
    const int32_t n = k == keys - 1 ? 3 : 4;
    r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).I32(n);
    const float corners[4][3] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // The x coordinate is stretched while y and z are shifted: at key 2 the corner (1, 0, 0)
    // becomes (2.0, 0.4, -0.2).
    for (int32_t i = 0; i < n; ++i)
        r.F32s({corners[i][0] * (1.0f + 0.5f * f), corners[i][1] + 0.2f * f, corners[i][2] - 0.1f * f});
}

// Three pose drivers in five modes and the geometry driver in four make 19 drivers. Here the
// stored mode in each map equals the driver's mode, unlike in KeyedParams.
std::vector<uint8_t> KeyedPoses(const fs::path& work) {
    ZSeedWorld w;
    for (int32_t m = 0; m < 5; ++m) {
        const std::string n = std::to_string(m);
        const float tension = kModes[static_cast<size_t>(m)].tension;
        PoseDriver<CZKSPosAnimDriver>(
            w, "Pos" + n, m,
            Keyed<CZKeyedAnimMap_Vct3>(w, "PosMap" + n, m, tension, 4,
                                       [](ZRecordBytes& r, int32_t k) { Vct3Key(r, k, 2.0f); }));
        PoseDriver<CZKSOriAnimDriver>(
            w, "Turn" + n, m,
            Keyed<CZKeyedAnimMap_Ori>(w, "TurnMap" + n, m, tension, 4,
                                      [](ZRecordBytes& r, int32_t k) { OriKey(r, k); }));
        PoseDriver<CZKSSclAnimDriver>(
            w, "Scale" + n, m,
            Keyed<CZKeyedAnimMap_Vct3>(w, "ScaleMap" + n, m, tension, 3, [](ZRecordBytes& r, int32_t k) {
                const auto f = static_cast<float>(k);
                // The scales pass through zero, tiny and negative values: key 0 gives 1, 0, 0 and
                // key 2 gives 3, 0.008, -1.
                r.F32(kTimes[static_cast<size_t>(k)]).I32(-1).F32s({1.0f + f, 0.004f * f, -0.5f * f});
            }));
        // The geometry driver plays step, linear and eased; Bezier steps.
        if (m == 4) continue;
        auto* driver =
            static_cast<CZGeomAnimDriver*>(w.Fw().Entities().CreateProcessor(CZGeomAnimDriver::kClassID));
        driver->SetName(("Morph" + n).c_str());
        // Each geometry driver has its own mesh, because it targets the mesh itself; on the shared
        // tetrahedron it would alter the other shapes as well.
        CZMeshSurface* mesh = w.Tetra("MorphMesh" + n);
        w.Shape("Morph" + n, mesh, {0.0f, 0.0f, static_cast<float>(m)});
        Configure(*driver, w.Fw(), m);
        // The 3 given to GeomKey must equal the key count given to Keyed, since GeomKey finds the
        // short last key by it.
        driver->SetAnimMap(Keyed<CZKeyedAnimMap_Geom>(w, "MorphMap" + n, m, tension, 3,
                                                      [](ZRecordBytes& r, int32_t k) { GeomKey(r, k, 3); }));
        driver->SetTarget(mesh);
        // The table's additive row is mode 4, which is skipped above, so mode 1 is made additive
        // here to cover that case for geometry.
        if (m == 1) driver->SetAdditive(true);
        driver->LinkInputsOutputs();
        w.AddProcessor(driver);
    }
    return w.Save(work, "keyed_poses");
}

// The house: cube walls and floor (quads) under a roof of four triangles.
void FillHouse(CZMeshSurface& mesh, bool everyTriangle) {
    // The lock is held until the function returns, so vertices, faces and texture coordinates are
    // all filled in under it.
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    // Vertices 0 to 3 are the floor corners, 4 to 7 stand right above them at the top of the
    // walls, and 8 is the tip of the roof.
    const CZVector3 v[9] = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f},  {1.0f, 0.0f, 1.0f},
                            {-1.0f, 0.0f, 1.0f},  {-1.0f, 1.5f, -1.0f}, {1.0f, 1.5f, -1.0f},
                            {1.0f, 1.5f, 1.0f},   {-1.0f, 1.5f, 1.0f},  {0.0f, 2.5f, 0.0f}};
    mesh.InsertVertices(9, 0);
    for (int32_t i = 0; i < 9; ++i) mesh.SetVertexPosition(i, v[i]);
    // The first quad is the floor and the other four are walls. There is no quad across the top,
    // where the roof sits.
    const int32_t quads[5][4] = {{0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    mesh.AddQuads(5);
    for (int32_t q = 0; q < 5; ++q) {
        mesh.SetQuad(q, quads[q][0], quads[q][1], quads[q][2], quads[q][3], q == 4);
        // The second texture coordinate runs up to 1 + q, so quad 3 reaches 4.0 and each quad has
        // a different set.
        auto& uvs = mesh.GetQuadRecords().EnsureCornerUVs(static_cast<size_t>(q));
        const auto f = static_cast<float>(q);
        uvs = {CZVector2{0.0f, 0.0f}, CZVector2{0.0f, 1.0f + f}, CZVector2{1.0f, 1.0f + f},
               CZVector2{1.0f, 0.0f}};
    }
    // Each triangle joins one top edge of the walls to vertex 8.
    const int32_t roof[4][3] = {{4, 8, 5}, {5, 8, 6}, {6, 8, 7}, {7, 8, 4}};
    mesh.AddTriangles(4);
    for (int32_t t = 0; t < 4; ++t) {
        mesh.SetTriangle(t, roof[t][0], roof[t][1], roof[t][2], false);
        // When everyTriangle is false, triangles 1 and 3 are left without corner coordinates, so
        // the mesh has both kinds.
        if (everyTriangle || t % 2 == 0)
            mesh.SetTriangleCornerUVs(t, {0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}, t == 3);
    }
}

// All three houses have the same shape and differ in their colour, texture coordinate and normal
// modes and in where their data is stored.
std::vector<uint8_t> QuadMeshes(const fs::path& work) {
    ZSeedWorld w;
    CZMaterial* brick = w.Material("Brick", {0.7f, 0.3f, 0.2f, 1.0f});
    brick->SetLong(CZTextureLayerParams::kApplyMode, 0, 2);
    brick->SetVct2(CZTextureLayerParams::kScale, 0, {2.0f, 4.0f});
    const struct {
        const char* name;
        bool part2;
        int32_t colours, texCoords, normals;
    } meshes[] = {
        {"QuadHouse", false, CZMeshSurface::kColorsPerFace, CZMeshSurface::kTexCoordsPerCorner, 1},
        {"QuadHouseLater", true, CZMeshSurface::kColorsPerFace, CZMeshSurface::kTexCoordsPerCornerOrVertex,
         2},
        {"QuadHousePlain", false, CZMeshSurface::kColorsNone, CZMeshSurface::kTexCoordsPerCorner, 0}};
    // A house is 2 wide and the step is 3, so the houses stand at -3, 0 and 3 with a gap of 1
    // between them.
    float x = -3.0f;
    for (const auto& m : meshes) {
        auto* mesh = static_cast<CZMeshSurface*>(w.DataMap(zcid::kMeshSurface, m.name));
        mesh->SetColourMode(m.colours);
        mesh->SetTexCoordMode(m.texCoords);
        mesh->SetNormalMode(m.normals);
        // The part2 flag also serves as everyTriangle: the house with its data in the progressive
        // section has texture coordinates on all of its triangles, the other two on half of them.
        FillHouse(*mesh, m.part2);
        // Colours are set after FillHouse because the face count depends on the faces it adds.
        // Face 3 gets 0.3, 0.5, 0.7.
        if (m.colours == CZMeshSurface::kColorsPerFace)
            for (int32_t f = 0; f < mesh->GetFaceCount(); ++f)
                mesh->SetFaceColor(
                    f, {0.1f * static_cast<float>(f), 0.5f, 1.0f - 0.1f * static_cast<float>(f), 1.0f});
        if (m.part2) mesh->SetBool(zgeomparam::kDataInPart2, true);
        // A nonzero colour mode passes no material; a mode of zero takes the brick.
        w.Shape(std::string(m.name) + "Shape", mesh, {x, 0.0f, 0.0f}, m.colours ? nullptr : brick);
        x += 3.0f;
    }
    return w.Save(work, "quad_meshes");
}

// Data maps named as kinds_entities names its own ("Kind" and the class
// id): a float map where a mesh is, meshes where a cube and a sphere mesh
// are, a mesh where a float map is, a position map where one is.
std::vector<uint8_t> SubstitutionNames(const fs::path& work, bool matching) {
    ZSeedWorld w;
    if (matching) {
        // The name is built from the mesh surface's class id while the map holds floats, so a
        // match by name meets a different class.
        Keyed<CZKeyedAnimMap_Float>(w, "Kind" + std::to_string(zcid::kMeshSurface), 1, 0.25f, 2,
                                    [](ZRecordBytes& r, int32_t k) { FloatKey(r, k, 1.0f); });
        w.Tetra("Kind" + std::to_string(zcid::kMeshCube));
        w.Tetra("Kind" + std::to_string(zcid::kMeshSphere));
        w.Tetra("Kind" + std::to_string(CZKeyedAnimMap_Float::kClassID));
        Keyed<CZKeyedAnimMap_Vct3>(w, "Kind" + std::to_string(CZKeyedAnimMap_Vct3::kClassID), 1, 0.25f, 3,
                                   [](ZRecordBytes& r, int32_t k) { Vct3Key(r, k, 1.0f); });
        // The suffix keeps this name apart from the cube entry above, which uses the same id; here
        // the class id is also given explicitly.
        w.Tetra("Kind" + std::to_string(zcid::kMeshCube) + "Again", zcid::kMeshCube);
    } else {
        // These names lack the "Kind" prefix, so they cannot equal a name made from it and a class
        // id.
        w.Tetra("NoSuchMesh");
        Keyed<CZKeyedAnimMap_Float>(w, "NoSuchMap", 1, 0.25f, 2,
                                    [](ZRecordBytes& r, int32_t k) { FloatKey(r, k, 1.0f); });
    }
    return w.Save(work, matching ? "subst_names" : "subst_unknown");
}

}  // namespace

ZNamedStreams ZSceneStreams(const fs::path& work) {
    // The scope opens before the first framework is built and closes after the last is torn down,
    // as each scene's world lives inside its own function.
    ZClassHookScope hook;
    ZNamedStreams out;
    const auto add = [&](const char* name, std::vector<uint8_t> bytes) {
        // An empty vector marks a scene that could not be written or read back, so the result may
        // hold fewer than five entries; the rest keep their order.
        if (!bytes.empty()) out.emplace_back(name, std::move(bytes));
    };
    add("keyed_params", KeyedParams(work));
    add("keyed_poses", KeyedPoses(work));
    add("quad_meshes", QuadMeshes(work));
    add("subst_names", SubstitutionNames(work, true));
    add("subst_unknown", SubstitutionNames(work, false));
    return out;
}

}  // namespace zseeds
