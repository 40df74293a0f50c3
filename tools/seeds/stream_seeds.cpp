// Writes seeds for the fuzz targets that take whole streams, and checks
// which record kinds a seed folder reaches.
//
//   varnel-stream-seeds write <samples folder> <seeds folder>
//     For each of reader_zws, downloader, stream_play, stream_raytrace and
//     writer_round_trip under <seeds folder>: the samples and a few small
//     streams that together hold one entity of every record kind the
//     plug-in registers (each made with the shapes, poses, mixers, chains or
//     maps it links to), the scenes of tools/seeds/scene_streams.h (keyed
//     animation in every mode, meshes of quads with corner texture
//     coordinates), each written by the product's writer with compressed
//     sections and again with raw ones (the sections inflated in place),
//     and the streams of the older versions laid out by hand
//     (tools/seeds/old_streams.h), behind the target's own leading bytes.
//     The reader's and the downloader's seeds also deliver streams in the
//     merging, substituting and attaching modes over the small scene those
//     targets load first, and the reader's over a scene of the seeds (the
//     "LOAD" form of fuzz/scene/reader_zws.cpp).
//   varnel-stream-seeds check <folder> <leading bytes>
//     Reads every file of the folder (after its leading bytes) into a
//     framework with the plug-in's classes, lists the registered record
//     kinds no file declared and the world-body versions (the spans of
//     stream versions between the reader's world-body gates) no file was
//     read in, and fails when there is one.
#include "animation/AnimationClassIds.h"
#include "animation/constraints/BBoxUpdater.h"
#include "animation/constraints/BoundsCns.h"
#include "animation/constraints/ContourCns.h"
#include "animation/constraints/CurveCns.h"
#include "animation/constraints/DirectionCns.h"
#include "animation/constraints/DistCns.h"
#include "animation/constraints/PoseCns.h"
#include "animation/constraints/SnapToPointCns.h"
#include "animation/constraints/SurfaceCns.h"
#include "animation/drivers/AnimDrivers.h"
#include "animation/joints/BallJointCns.h"
#include "animation/joints/KineChain.h"
#include "animation/joints/KineChainUpdater.h"
#include "animation/joints/PinJointCns.h"
#include "animation/joints/SliderJointCns.h"
#include "animation/simulators/ParticleSimulator.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "animation/simulators/SpringDamper.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/hub/Framework.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/deformers/SkinDeform.h"
#include "geometry/deformers/WaveDeform.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/modifiers/GeometryGenerator.h"
#include "geometry/modifiers/TextureProjector.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/entity/Entity.h"
#include "scene/entity/Property.h"
#include "scene/materials/Material.h"
#include "scene/materials/TextureLayerParams.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Processor.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/seeds/old_streams.h"
#include "tools/seeds/scene_streams.h"
#include "tools/seeds/seed_world.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using Family = CZEntityFactory::Family;
using zseeds::ZClassHookScope;
using zseeds::ZWorldBuilder;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const fs::path& path, const Bytes& lead, const Bytes& stream) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(lead.data()), static_cast<std::streamsize>(lead.size()));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return static_cast<bool>(out);
}

uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Which world body a stream of the version has: the number of the reader's
// world-body gates the version lies above (0: up to the first).
size_t WorldBodyVersion(int16_t major, int16_t minor, int16_t build) {
    size_t above = 0;
    for (const auto& gate : CZInterfacePersister::kWorldBodyGates) {
        const bool over = major != gate.major   ? major > gate.major
                          : minor != gate.minor ? minor > gate.minor
                                                : build > gate.build;
        if (over) ++above;
    }
    return above;
}

// The same stream with every compressed section stored inflated: the table
// entries' flags and stored sizes follow. Empty when the layout is not the
// current one.
Bytes RawSections(const Bytes& s) {
    if (s.size() < 69 || Get32(s, 24) != 41) return {};
    const uint32_t count = Get32(s, 28);
    const size_t table = 28 + 41;
    if (count == 0 || count > 10000 || s.size() < table + size_t{count} * 18) return {};
    Bytes head(s.begin(), s.begin() + static_cast<ptrdiff_t>(table + size_t{count} * 18));
    Bytes body;
    size_t at = table + size_t{count} * 18;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = table + size_t{i} * 18;
        const uint32_t rawSize = Get32(s, e);
        const bool compressed = s[e + 4] & 1;
        const uint32_t stored = Get32(s, e + 5);
        if (at + stored > s.size()) return {};
        if (compressed) {
            Bytes raw(rawSize);
            uLongf n = rawSize;
            if (uncompress(raw.data(), &n, s.data() + at, stored) != Z_OK || n != rawSize) return {};
            body.insert(body.end(), raw.begin(), raw.end());
            head[e + 4] &= static_cast<uint8_t>(~1u);
            Put32(head, e + 5, rawSize);
        } else {
            body.insert(body.end(), s.begin() + static_cast<ptrdiff_t>(at),
                        s.begin() + static_cast<ptrdiff_t>(at + stored));
        }
        at += stored;
    }
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

// The record kinds the plug-in's frameworks register: class id and the
// family that makes it, for classes whose entities open a record.
std::map<int32_t, Family> RecordKinds(CZFramework& fw) {
    std::map<int32_t, Family> kinds;
    CZEntityFactory& factory = *fw.Lifecycle().GetFactory();
    for (const int32_t id : factory.GetClassIds()) {
        for (const Family family : {Family::Object, Family::Property, Family::Processor, Family::DataMap,
                                    Family::Action, Family::Sensor}) {
            if (!factory.FamilyMakes(family, id)) continue;
            CZEntity* e = factory.Create(family, id);
            if (!e) continue;
            const uint16_t tag = e->GetRecordTag();
            // A class made under an internal id that writes itself as
            // another (the low-resolution mesh) has no record kind of its own.
            const bool own = e->GetClassID() == id;
            CZEntityFactory::DeleteEntity(e);
            if (tag > 1 && own && id != zcid::kWorld) kinds.emplace(id, family);
            break;
        }
    }
    return kinds;
}

// Entities of the kinds that are written only with their links (a shape, a
// pose and its mixer, a chain, a particle system): each is made with the
// small world it needs, as a scene that uses it makes it.
class ZLinkedKinds : public ZWorldBuilder {
public:
    explicit ZLinkedKinds(CZFramework& fw) : ZWorldBuilder(fw) {}

    // Makes an entity of the class with its links into the world; false
    // for a class that needs none.
    bool Add(int32_t id) {
        const std::string tag = std::to_string(id);
        auto processor = [&]() -> CZProcessor* {
            CZProcessor* p = m_fw.Entities().CreateProcessor(id);
            if (p) p->SetName(("Kind" + tag).c_str());
            return p;
        };
        // A pose constrained by the processor and its mixer.
        auto constrained = [&](CZFullKS*& pose) {
            pose = Shape("Constrained" + tag, SharedMesh())->GetKS();
            return m_fw.Animation().GetPoseMixer(pose, 2000, true);
        };
        CZFullKS* pose = nullptr;
        switch (id) {
            case zcid::kGroupCns:
            case zcid::kPoseCns: {
                auto* cns = dynamic_cast<CZBasePoseCns*>(processor());
                CZProcessor* mixer = constrained(pose);
                cns->Setup(Shape("Leader" + tag, SharedMesh())->GetKS(), mixer, 0);
                return Done(cns);
            }
            case zcid::kDistCns:
            case zcid::kDirectionCns:
            case zcid::kBoundingSphereCns: {
                CZProcessor* p = processor();
                CZProcessor* mixer = constrained(pose);
                CZFullKS* reference = Shape("Reference" + tag, SharedMesh())->GetKS();
                if (auto* dist = dynamic_cast<CZDistCns*>(p)) dist->Setup(pose, reference, mixer);
                if (auto* direction = dynamic_cast<CZDirectionCns*>(p))
                    direction->Setup(pose, reference, mixer);
                if (auto* sphere = dynamic_cast<CZBoundingSphereCns*>(p))
                    sphere->Setup(pose, reference, mixer);
                return Done(p);
            }
            case zcid::kSliderJointCns: {
                auto* slider = dynamic_cast<CZSliderJointCns*>(processor());
                CZProcessor* mixer = constrained(pose);
                slider->Setup(pose, Shape("Rail" + tag, SharedMesh())->GetKS(), mixer, false);
                return Done(slider);
            }
            case zcid::kCurveCns: {
                auto* cns = dynamic_cast<CZCurveCns*>(processor());
                CZProcessor* mixer = constrained(pose);
                cns->Setup(pose, Shape("Curve" + tag, Curve("CurveGeometry" + tag)), mixer);
                return Done(cns);
            }
            case zcid::kSurfaceCns:
            case zcid::kContourCns: {
                CZProcessor* p = processor();
                CZProcessor* mixer = constrained(pose);
                CZShape* surface = Shape("Surface" + tag, Tetra("SurfaceMesh" + tag));
                if (auto* cns = dynamic_cast<CZSurfaceCns*>(p)) cns->Setup(pose, surface, mixer);
                if (auto* cns = dynamic_cast<CZContourCns*>(p)) cns->Setup(pose, surface, mixer);
                return Done(p);
            }
            case zcid::kSnapToPointCns: {
                auto* snap = dynamic_cast<CZSnapToPointCns*>(processor());
                CZProcessor* mixer = constrained(pose);
                snap->Setup(pose, mixer);
                return Done(snap);
            }
            case zcid::kKineChainUpdater_B: {
                auto* updater = dynamic_cast<CZKineChainUpdater_B*>(processor());
                updater->SetChain(Chain("Chain" + tag));
                return Done(updater);
            }
            case zcid::kKineChain_B:
                Chain("Kind" + tag);
                return true;
            case zcid::kBBoxUpdater: {
                auto* updater = dynamic_cast<CZBBoxUpdater*>(processor());
                auto* owner = static_cast<CZCompositeObject*>(Object(zcid::kCompositeObject, "Boxed" + tag));
                owner->SetCompositeGeom(DataMap(zcid::kCompositeGeom, "BoxedGeometry" + tag));
                Shape("BoxedPart" + tag, SharedMesh(), owner);
                updater->SetBoxOwner(owner);
                return Done(updater);
            }
            case zcid::kParticleSimulator: {
                auto* simulator = dynamic_cast<CZParticleSimulator*>(processor());
                auto* system =
                    static_cast<CZParticleSystem*>(DataMap(zcid::kParticleSystem, "Particles" + tag));
                Shape("Emitter" + tag, system);
                simulator->SetParticleSystem(system);
                simulator->SetClock(m_fw.GetClock());
                return Done(simulator);
            }
            case zcid::kPushSurfaceDeform:
            case zcid::kWaveDeform:
            case zcid::kBendDeform:
            case zcid::kCopyGeometry: {
                CZProcessor* p = processor();
                CZShape* target = Shape("Deformed" + tag, Tetra("DeformedMesh" + tag));
                if (auto* d = dynamic_cast<CZPushSurfaceDeform*>(p)) d->SetTargetFromShape(target);
                if (auto* d = dynamic_cast<CZWaveDeform*>(p)) d->SetTargetFromShape(target, m_fw.GetClock());
                if (auto* d = dynamic_cast<CZBendDeform*>(p)) d->SetTargetFromShape(target);
                if (auto* d = dynamic_cast<CZCopyGeometry*>(p)) d->SetTargetFromShape(target);
                return Done(p);
            }
            case zcid::kSkinDeform: {
                auto* skin = dynamic_cast<CZSkinDeform*>(processor());
                CZShape* target = Shape("Skinned" + tag, Tetra("SkinnedMesh" + tag));
                CZFullKS* bones[2] = {Pose("BoneA" + tag, {0.0f, 0.0f, 0.0f}),
                                      Pose("BoneB" + tag, {0.0f, 1.0f, 0.0f})};
                skin->SetTargetFromShape(target, bones);
                return Done(skin);
            }
            case zcid::kGeometryGenerator: {
                auto* generator = dynamic_cast<CZGeometryGenerator*>(processor());
                generator->SetShapes(Shape("Generated" + tag, Tetra("GeneratedMesh" + tag)),
                                     Shape("Profile" + tag, Curve("ProfileCurve" + tag)),
                                     Shape("Path" + tag, Curve("PathCurve" + tag)));
                return Done(generator);
            }
            case zcid::kShapeMixer: {
                auto* mixer = dynamic_cast<CZShapeMixer*>(processor());
                mixer->SetShapes(Shape("MixA" + tag, Tetra("MixAMesh" + tag)),
                                 Shape("MixB" + tag, Tetra("MixBMesh" + tag)),
                                 Shape("Mixed" + tag, Tetra("MixedMesh" + tag)));
                return Done(mixer);
            }
            case zcid::kTextureProjector: {
                auto* projector = dynamic_cast<CZTextureProjector*>(processor());
                CZEntity* mesh = Tetra("ProjectedMesh" + tag);
                Shape("Projected" + tag, mesh);
                projector->SetProjectionPose(Pose("Projector" + tag, {0.0f, 0.0f, 2.0f}));
                projector->SetTarget(static_cast<CZGeometry*>(mesh));
                return Done(projector);
            }
            case zcid::kFloatAnimDriver:
                return ParamDriver<CZFloatAnimDriver>(tag, zcid::kKeyedAnimMap_Float,
                                                      CZMaterial::kTransparency);
            case zcid::kLongAnimDriver:
                return ParamDriver<CZLongAnimDriver>(tag, zcid::kKeyedAnimMap_Long,
                                                     CZMaterial::kLightingModel);
            case zcid::kBoolAnimDriver:
                return ParamDriver<CZBoolAnimDriver>(tag, zcid::kKeyedAnimMap_Bool,
                                                     CZMaterial::kExplicitColors);
            case zcid::kVct2AnimDriver:
                return ParamDriver<CZVct2AnimDriver>(tag, zcid::kKeyedAnimMap_Vct2,
                                                     CZTextureLayerParams::kOffset);
            case zcid::kVct3AnimDriver:
                return ParamDriver<CZVct3AnimDriver>(tag, zcid::kKeyedAnimMap_Vct3, CZFullKS::kPosition);
            case zcid::kColorAnimDriver:
                return ParamDriver<CZColorAnimDriver>(tag, zcid::kKeyedAnimMap_Color, CZMaterial::kMainColor);
            case zcid::kOriAnimDriver:
                return ParamDriver<CZOriAnimDriver>(tag, zcid::kKeyedAnimMap_Ori, CZFullKS::kOrientation);
            case zcid::kGeomAnimDriver: {
                auto* driver = dynamic_cast<CZGeomAnimDriver*>(processor());
                CZEntity* mesh = Tetra("AnimatedMesh" + tag);
                Shape("Animated" + tag, mesh);
                driver->SetTimeSource(m_fw.GetClock(), CZClock::kTimeParam);
                driver->SetAnimMap(
                    static_cast<CZKeyedAnimMap_Geom*>(DataMap(zcid::kKeyedAnimMap_Geom, "Map" + tag)));
                driver->SetTarget(static_cast<CZGeometry*>(mesh));
                driver->LinkInputsOutputs();
                return Done(driver);
            }
            case zcid::kKSPosAnimDriver:
            case zcid::kKSOriAnimDriver:
            case zcid::kKSSclAnimDriver: {
                auto* driver = dynamic_cast<CZBaseKSAnimDriver*>(processor());
                CZProcessor* mixer = constrained(pose);
                driver->SetTimeSource(m_fw.GetClock(), CZClock::kTimeParam);
                CZEntity* map =
                    DataMap(id == zcid::kKSOriAnimDriver ? zcid::kKeyedAnimMap_Ori : zcid::kKeyedAnimMap_Vct3,
                            "Map" + tag);
                if (auto* d = dynamic_cast<CZKSPosAnimDriver*>(driver))
                    d->SetAnimMap(static_cast<CZKeyedAnimMap_Vct3*>(map));
                if (auto* d = dynamic_cast<CZKSSclAnimDriver*>(driver))
                    d->SetAnimMap(static_cast<CZKeyedAnimMap_Vct3*>(map));
                if (auto* d = dynamic_cast<CZKSOriAnimDriver*>(driver))
                    d->SetAnimMap(static_cast<CZKeyedAnimMap_Ori*>(map));
                driver->SetOutputMixer(mixer, true);
                driver->LinkInputsOutputs();
                return Done(driver);
            }
            case zcid::kPinJointCns:
            case zcid::kBallJointCns:
            case zcid::kBoundingBoxCns: {
                CZProcessor* p = processor();
                CZProcessor* mixer = constrained(pose);
                CZFullKS* reference = Shape("Reference" + tag, SharedMesh())->GetKS();
                if (auto* pin = dynamic_cast<CZPinJointCns*>(p)) pin->Setup(pose, reference, mixer, false);
                if (auto* ball = dynamic_cast<CZBallJointCns*>(p)) ball->Setup(pose, reference, mixer);
                if (auto* box = dynamic_cast<CZBoundingBoxCns*>(p)) box->Setup(pose, reference, mixer);
                return Done(p);
            }
            case zcid::kRigidBodySimulator:
            case zcid::kSpringDamper: {
                auto* simulator = dynamic_cast<CZRigidBodySimulator*>(
                    m_fw.Entities().CreateProcessor(zcid::kRigidBodySimulator));
                simulator->SetName(("Falling" + tag).c_str());
                CZShape* body = Shape("Body" + tag, SharedMesh());
                simulator->SetObject(body);
                if (id == zcid::kSpringDamper) {
                    auto* spring = dynamic_cast<CZSpringDamper*>(processor());
                    spring->Setup(body->GetKS(), Pose("Anchor" + tag, {0.0f, 2.0f, 0.0f}), simulator, nullptr,
                                  m_fw.GetClock());
                    Done(spring);
                }
                return Done(simulator);
            }
            case zcid::kKineChain_BP:
                Chain("Kind" + tag, zcid::kKineChain_BP);
                return true;
            case zcid::kKineChainUpdater_BP: {
                auto* updater = dynamic_cast<CZKineChainUpdater*>(processor());
                updater->SetChain(Chain("Chain" + tag, zcid::kKineChain_BP));
                return Done(updater);
            }
            case zcid::kShape:
                Shape("Kind" + tag, Tetra("KindMesh" + tag));
                return true;
            case zcid::kCompositeObject: {
                auto* composite =
                    static_cast<CZCompositeObject*>(Object(zcid::kCompositeObject, "Kind" + tag));
                composite->SetCompositeGeom(DataMap(zcid::kCompositeGeom, "KindGeometry" + tag));
                Shape("Part" + tag, SharedMesh(), composite);
                return true;
            }
            default:
                return false;
        }
    }

private:
    // A parameter driver on the universe clock, playing a map of its kind
    // into a parameter of a shape's material or pose.
    template <typename Driver>
    bool ParamDriver(const std::string& tag, int32_t mapClass, CZParamID param) {
        auto* driver = dynamic_cast<Driver*>(m_fw.Entities().CreateProcessor(Driver::kClassID));
        driver->SetName(("Kind" + tag).c_str());
        CZShape* shape = Shape("Driven" + tag, SharedMesh());
        auto* material = static_cast<CZMaterial*>(m_fw.Entities().CreateProperty(zcid::kMaterial));
        material->SetName(("DrivenMaterial" + tag).c_str());
        m_fw.Lifecycle().AddPropertyToWorld(material, m_index);
        shape->SetMaterial(material, false);
        CZIOEntity* target = param / 1000 == CZFullKS::kPosition / 1000
                                 ? static_cast<CZIOEntity*>(shape->GetKS())
                                 : static_cast<CZIOEntity*>(material);
        driver->SetTimeSource(m_fw.GetClock(), CZClock::kTimeParam);
        driver->SetAnimMap(static_cast<CZKeyedAnimMap*>(DataMap(mapClass, "Map" + tag)));
        driver->SetTarget(target, param);
        driver->LinkInputsOutputs();
        return Done(driver);
    }
    bool Done(CZProcessor* p) {
        m_fw.Lifecycle().AddProcessorToWorld(p, m_index, true);
        return true;
    }
    // One mesh for every shape that only stands somewhere (the modifiers'
    // shapes have their own).
    CZEntity* SharedMesh() {
        if (!m_sharedMesh) m_sharedMesh = Tetra("SharedMesh");
        return m_sharedMesh;
    }
    CZEntity* Curve(const std::string& name) { return DataMap(zcid::kCircleCurve, name); }
    CZObject* Object(int32_t id, const std::string& name, CZCompositeObject* parent = nullptr) {
        CZObject* object = m_fw.Entities().CreateObject(id);
        object->SetName(name.c_str());
        object->SetKS(Pose(name + "Pose", {0.0f, 0.0f, 0.0f}));
        m_fw.Lifecycle().AddObject(object, m_index);
        // The builder's own tree: a new object, never null, never an ancestor.
        (void)(parent ? parent : static_cast<CZCompositeObject*>(&m_world))->AppendChild(object);
        return object;
    }
    CZShape* Shape(const std::string& name, CZEntity* geometry, CZCompositeObject* parent = nullptr) {
        auto* shape = static_cast<CZShape*>(Object(zcid::kShape, name, parent));
        shape->SetGeometry(geometry);
        return shape;
    }
    // A chain of a root bone and an end bone under a ball joint, or (ball
    // and pin) of a root, an inner bone and an end bone under a pin.
    CZKineChain* Chain(const std::string& name, int32_t id = zcid::kKineChain_B) {
        auto* chain = static_cast<CZKineChain*>(Object(id, name));
        chain->SetCompositeGeom(DataMap(zcid::kCompositeGeom, name + "Geometry"));
        const std::vector<int32_t> kinds =
            id == zcid::kKineChain_B
                ? std::vector<int32_t>{zchain::kRootBone, zchain::kEndBoneUnderBall}
                : std::vector<int32_t>{zchain::kRootBone, zchain::kInnerBone, zchain::kEndBoneUnderPin};
        for (size_t i = 0; i < kinds.size(); ++i) {
            auto* bone = static_cast<CZKineChainBone*>(
                Object(zcid::kKineChainBone, name + "Bone" + std::to_string(i), chain));
            bone->SetJointKind(kinds[i]);
        }
        return chain;
    }

    CZEntity* m_sharedMesh = nullptr;
};

// One entity of each record kind in one world (of every kind, or of the one
// kind given), written by the product's writer into folder/name.
int32_t WriteKinds(const fs::path& folder, const char* name, const std::set<int32_t>& only) {
    ZClassHookScope hook;
    CZFramework fw(false, false);
    fw.Build();
    ZLinkedKinds linked(fw);
    CZWorld* world = &linked.World();
    const int32_t index = linked.Index();
    CZEntityFactory& factory = *fw.Lifecycle().GetFactory();
    int32_t n = 0;
    for (const auto& [id, family] : RecordKinds(fw)) {
        if ((!only.empty() && !only.count(id)) || id == zcid::kCompositeGeom) continue;
        if (linked.Add(id)) continue;
        CZEntity* e = factory.Create(family, id);
        if (!e) continue;
        e->SetFramework(&fw);
        e->SetName(("Kind" + std::to_string(id)).c_str());
        switch (family) {
            case Family::Object: {
                auto* object = static_cast<CZObject*>(e);
                auto* pose = static_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
                pose->SetName(("Pose" + std::to_string(n++)).c_str());
                fw.Lifecycle().AddPropertyToWorld(pose, index);
                object->SetKS(pose);
                fw.Lifecycle().AddObject(object, index);
                // The builder's own tree: a new object, never null, never an ancestor.
                (void)world->AppendChild(object);
                break;
            }
            case Family::Property:
                fw.Lifecycle().AddPropertyToWorld(static_cast<CZProperty*>(e), index);
                break;
            case Family::Processor:
                fw.Lifecycle().AddProcessorToWorld(static_cast<CZProcessor*>(e), index, false);
                break;
            case Family::DataMap:
                fw.Lifecycle().AddDataMapToWorld(e, index);
                break;
            case Family::Action:
                fw.Lifecycle().AddAction(e, index);
                break;
            case Family::Sensor:
                fw.Lifecycle().AddSensor(e, index);
                break;
        }
    }
    const int32_t result = zseeds::ZSaveUniverse(fw, folder, name);
    fw.Teardown();
    return result;
}

// The class ids of every entity a stream declared, read as the plug-in
// reads it.
std::set<int32_t> DeclaredKinds(const uint8_t* data, size_t size, int32_t* code = nullptr) {
    ZClassHookScope hook;
    CZFramework fw(false, false);
    fw.Build();
    CZReaderZWS reader;
    const int32_t read = zfixture::ZPlayDownload(data, size, reader, &fw).code;
    if (code) *code = read;
    std::set<int32_t> ids;
    CZUniverse* universe = fw.GetUniverse();
    for (int32_t w = 0; universe && w < universe->GetWorldCount(); ++w) {
        const CZWorld* world = universe->GetWorld(w);
        if (!world) continue;
        ids.insert(world->GetClassID());
        auto add = [&](const auto& list) {
            for (int32_t i = 0; i < list.GetCount(); ++i)
                if (list[i]) ids.insert(list[i]->GetClassID());
        };
        add(world->GetObjects());
        add(world->GetProperties());
        add(world->GetDataMaps());
        add(world->GetProcessors());
        add(world->GetBehaviors());
        add(world->GetSensors());
        add(world->GetActions());
    }
    fw.Teardown();
    return ids;
}

// The stream a kind's seed goes into: constraints, animation drivers and
// geometry modifiers each in their own; other processors with the chains and
// simulators; actions and sensors; every other entity.
std::string GroupOf(int32_t id, Family family) {
    if (id >= zcid::kGroupCns && id <= zcid::kBoundingBoxCns) return "constraints";
    if (id >= zcid::kOriAnimDriver && id <= zcid::kKSSclAnimDriver) return "drivers";
    if ((id >= zcid::kPushSurfaceDeform && id <= zcid::kGeometryGenerator) || id == zcid::kShapeMixer ||
        id == zcid::kTextureProjector)
        return "modifiers";
    if (family == Family::Processor || id == zcid::kKineChain_B || id == zcid::kKineChain_BP) return "motion";
    if (family == Family::Action || family == Family::Sensor) return "behaviours";
    return "entities";
}

// Headers the reader refuses or reads past, each made from a stream by
// changing its header: the magic and text in mixed case, the bytes after
// the text's NUL filled, the I form (refused by a reader that reads the
// plain one), versions just too old and too new, an info block longer than
// its 41 bytes and one shorter.
std::vector<std::pair<std::string, Bytes>> HeaderVariants(const Bytes& s) {
    std::vector<std::pair<std::string, Bytes>> out;
    if (s.size() < 69 || Get32(s, 24) != 41) return out;
    const auto version = [&](const char* name, uint16_t major, uint16_t minor, uint16_t build) {
        Bytes v = s;
        const uint16_t fields[3] = {major, minor, build};
        for (size_t i = 0; i < 3; ++i) {
            v[16 + 2 * i] = static_cast<uint8_t>(fields[i]);
            v[17 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
        }
        out.emplace_back(name, v);
    };
    Bytes mixed = s;
    std::memcpy(mixed.data(), "iLvO sTrEaM", 11);
    std::memcpy(mixed.data() + 12, "\x01\x02\x03\x04", 4);
    mixed[22] = 0xEE;  // the revision plays no part
    out.emplace_back("header_mixed_case", mixed);
    Bytes iForm = s;
    iForm[11] = 'I';
    out.emplace_back("header_i_form", iForm);
    version("header_1_0_799", 1, 0, 799);
    version("header_5_0_8", 5, 0, 8);
    version("header_5_1_0", 5, 1, 0);
    version("header_6_0_0", 6, 0, 0);
    Bytes longer = s;
    Put32(longer, 24, 45);
    longer.insert(longer.begin() + 69, {0xAB, 0xCD, 0xEF, 0x01});
    out.emplace_back("header_info_45", longer);
    Bytes shorter = s;
    Put32(shorter, 24, 40);
    out.emplace_back("header_info_40", shorter);
    return out;
}

// The download modes' first byte in the reader's target (the target of an
// attach is picked by the byte divided by 5: an object of the scene loaded
// first, by position, or the world after the last).
constexpr uint8_t kMerge = 1, kSubstitution = 2, kConnect = 3;
constexpr uint8_t Attach(uint8_t target) {
    return static_cast<uint8_t>(4 + 5 * target);
}

// Streams delivered in the merging, substituting and attaching modes: into
// the small scene the reader's and the downloader's targets load first, and
// (the reader's "LOAD" form) into a scene of the seeds.
bool WriteModeSeeds(const fs::path& seeds, const std::map<std::string, Bytes>& streams) {
    const auto stream = [&](const std::string& name) -> const Bytes& {
        static const Bytes none;
        const auto found = streams.find(name);
        if (found == streams.end()) std::printf("no stream %s for the mode seeds\n", name.c_str());
        return found == streams.end() ? none : found->second;
    };
    const auto modeName = [](uint8_t mode) {
        switch (mode % 5) {
            case 0:
                return std::string("replace");
            case 1:
                return std::string("merge");
            case 2:
                return std::string("substitute");
            case 3:
                return std::string("connect");
            default:
                return "attach" + std::to_string(mode / 5);
        }
    };
    bool ok = true;
    // Over the small scene (a shape, a camera, a light).
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> overScene = {
        {"kinds_entities", {kMerge, kConnect, kSubstitution, Attach(0), Attach(3)}},
        {"kinds_behaviours", {kMerge, kConnect}},
        {"kinds_drivers", {kMerge, Attach(0)}},
        {"kinds_constraints", {kConnect, Attach(1)}},
        {"kinds_motion", {kMerge}},
        {"kinds_modifiers", {kMerge, kSubstitution}},
        {"keyed_poses", {kConnect, Attach(0)}},
        {"quad_meshes", {kMerge, Attach(0), Attach(2)}},
        {"sample_objects", {kConnect, Attach(0)}},
        {"sample_behaviours", {kMerge}},
        // Streams whose particle simulators are converted.
        {"old_v1_0_811", {kConnect}},
        {"old_v1_0_835", {kMerge, Attach(0)}},
        {"old_v1_5_101", {kMerge, Attach(0)}},
        {"old_v1_5_109", {kConnect}},
    };
    const fs::path reader = seeds / "reader_zws", downloader = seeds / "downloader";
    for (const auto& [name, modes] : overScene) {
        for (const uint8_t mode : modes) {
            const std::string file = modeName(mode) + "_" + name + ".ivx";
            ok = WriteFile(reader / file, {mode}, stream(name)) && ok;
            // The downloader in writes of 4096 bytes.
            ok = WriteFile(downloader / file, {mode, 0, 0x00, 0x10}, stream(name)) && ok;
        }
    }
    // Into a scene of the seeds: "LOAD", its length, the scene, then the
    // stream (the mode in the first byte).
    struct Pair {
        const char* loaded;
        uint8_t mode;
        const char* stream;
    };
    const Pair pairs[] = {
        {"kinds_behaviours", kMerge, "kinds_behaviours"},
        {"kinds_behaviours", kConnect, "kinds_behaviours"},
        {"sample_behaviours", kMerge, "kinds_behaviours"},
        {"sample_behaviours", kMerge, "sample_behaviours"},
        {"kinds_entities", kMerge, "kinds_entities"},
        {"kinds_entities", kSubstitution, "kinds_entities"},
        {"kinds_entities", kSubstitution, "subst_names"},
        {"kinds_entities", kSubstitution, "subst_unknown"},
        {"kinds_modifiers", kSubstitution, "kinds_modifiers"},
        {"kinds_drivers", kSubstitution, "kinds_drivers"},
        {"kinds_drivers", kMerge, "kinds_drivers"},
        {"kinds_drivers", Attach(0), "keyed_poses"},
        {"kinds_constraints", kConnect, "kinds_constraints"},
        {"kinds_motion", kConnect, "kinds_motion"},
        {"keyed_params", kSubstitution, "keyed_params"},
        {"keyed_params", kMerge, "keyed_params"},
        {"quad_meshes", kSubstitution, "quad_meshes"},
        {"sample_media", kMerge, "sample_media"},
        {"sample_media", kSubstitution, "sample_media"},
        {"sample_motion", kConnect, "sample_motion"},
        {"sample_room", kMerge, "sample_room"},
        {"sample_objects", kConnect, "sample_objects"},
        {"sample_objects", kSubstitution, "sample_objects"},
        {"sample_objects", Attach(0), "sample_cube"},
        {"sample_objects", Attach(1), "sample_cube"},
        {"sample_objects", Attach(2), "quad_meshes"},
        {"sample_objects", Attach(4), "sample_animated-cube"},
        {"sample_objects", Attach(7), "sample_cube"},
        {"sample_objects", Attach(12), "kinds_entities"},
        {"sample_animated-cube", Attach(0), "sample_animated-cube"},
        {"sample_room", Attach(3), "sample_cube"},
        {"sample_motion", Attach(2), "keyed_poses"},
        {"sample_cube", 0, "sample_room"},
        {"old_v1_0_800", kMerge, "old_v1_5_101"},
        {"sample_objects", kMerge, "old_v1_0_835"},
        {"old_v3_0_50", Attach(0), "old_v1_5_110"},
    };
    for (const Pair& p : pairs) {
        const Bytes& first = stream(p.loaded);
        const Bytes& second = stream(p.stream);
        Bytes lead = {p.mode, 'L', 'O', 'A', 'D', 0, 0, 0, 0};
        Put32(lead, 5, static_cast<uint32_t>(first.size()));
        lead.insert(lead.end(), first.begin(), first.end());
        const std::string file =
            std::string("loaded_") + p.loaded + "_" + modeName(p.mode) + "_" + p.stream + ".ivx";
        ok = WriteFile(reader / file, lead, second) && ok;
    }
    return ok;
}

int Write(const fs::path& samples, const fs::path& seeds) {
    const fs::path work = fs::temp_directory_path() / ("varnel-stream-seeds-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::vector<std::pair<std::string, Bytes>> streams;
    // Every registered record kind, made with the links it needs, in one of
    // a few small streams by what it is; a kind the writer refuses, or whose
    // stream does not read back, is named and left out (and the check names
    // it again when no other seed reaches it).
    std::map<std::string, std::set<int32_t>> groups;
    {
        std::map<int32_t, Family> kinds;
        {
            ZClassHookScope hook;
            CZFramework fw(false, false);
            fw.Build();
            kinds = RecordKinds(fw);
            fw.Teardown();
        }
        for (const auto& [id, family] : kinds) {
            const int32_t written = WriteKinds(work, "one_kind.ivx", {id});
            const Bytes one = ReadFile(work / "one_kind.ivx");
            int32_t code = 0;
            const std::set<int32_t> back =
                written == 7 ? DeclaredKinds(one.data(), one.size(), &code) : std::set<int32_t>{};
            if (written != 7 || code != 7) {
                std::printf("class %d left out: written %d, read back %d\n", id, written, code);
                continue;
            }
            if (!back.count(id)) std::printf("class %d is read back but not kept by the reader\n", id);
            groups[GroupOf(id, family)].insert(id);
        }
    }
    for (const auto& [group, ids] : groups) {
        const std::string name = "kinds_" + group;
        if (const int32_t written = WriteKinds(work, (name + ".ivx").c_str(), ids); written != 7) {
            std::fprintf(stderr, "the stream of the %s could not be written (%d)\n", group.c_str(), written);
            fs::remove_all(work);
            return 1;
        }
        streams.emplace_back(name, ReadFile(work / (name + ".ivx")));
    }
    for (auto& [name, stream] : zseeds::ZSceneStreams(work)) streams.emplace_back(name, std::move(stream));
    fs::remove_all(work);
    for (const auto& entry : fs::directory_iterator(samples))
        if (entry.path().extension() == ".ivx")
            streams.emplace_back("sample_" + entry.path().stem().string(), ReadFile(entry.path()));
    // The older versions: their tables may lack the flags byte, so they
    // have no raw twin; each is as laid out (some sections raw already).
    std::vector<std::pair<std::string, Bytes>> old;
    for (auto& [name, stream] : zseeds::ZOldVersionStreams())
        old.emplace_back("old_" + name, std::move(stream));
    // The writer's round trip takes them without the particle simulator that
    // the reader converts (a converted scene saved, read and saved again does
    // not give the same bytes yet: a finding of that target).
    std::vector<std::pair<std::string, Bytes>> oldPlain;
    const auto plain = zseeds::ZOldVersionStreams(false);
    for (size_t i = 0; i < plain.size() && i < old.size(); ++i)
        oldPlain.emplace_back(plain[i].second == old[i].second ? old[i].first : old[i].first + "_plain",
                              plain[i].second);
    // Each target's leading bytes: the reader's mode (Replace); the
    // downloader's mode and two chunk sizes (4096 and 700); the player's
    // tick count and eight events (moves, presses and releases over the
    // view); the ray tracer and the writer's round trip take the stream
    // alone.
    const std::vector<std::pair<std::string, Bytes>> targets = {
        {"reader_zws", {0}},
        {"downloader", {0, 1, 0x00, 0x10, 0xBC, 0x02}},
        {"stream_play", {40, 0x70, 0x71, 0x72, 0xA1, 0xA8, 0x02, 0x55, 0x37}},
        {"stream_raytrace", {}},
        {"writer_round_trip", {}},
    };
    bool ok = true;
    for (const auto& [target, lead] : targets) {
        const fs::path dir = seeds / target;
        fs::create_directories(dir);
        for (const auto& [name, stream] : streams) {
            const Bytes raw = RawSections(stream);
            ok = WriteFile(dir / (name + ".ivx"), lead, stream) && ok;
            if (!raw.empty() && raw != stream) ok = WriteFile(dir / (name + "_raw.ivx"), lead, raw) && ok;
        }
        for (const auto& [name, stream] : target == "writer_round_trip" ? oldPlain : old)
            ok = WriteFile(dir / (name + ".ivx"), lead, stream) && ok;
    }
    // Headers, on the reader's, the downloader's and the player's targets.
    const auto sample = std::find_if(streams.begin(), streams.end(),
                                     [](const auto& named) { return named.first == "sample_cube"; });
    if (sample != streams.end()) {
        for (const auto& [name, stream] : HeaderVariants(sample->second)) {
            for (const auto& [target, lead] : targets) {
                if (target != "reader_zws" && target != "downloader" && target != "stream_play") continue;
                ok = WriteFile(seeds / target / (name + ".ivx"), lead, stream) && ok;
            }
        }
    }
    std::map<std::string, Bytes> byName(streams.begin(), streams.end());
    byName.insert(old.begin(), old.end());
    return WriteModeSeeds(seeds, byName) && ok ? 0 : 1;
}

int Check(const fs::path& folder, size_t lead) {
    std::map<int32_t, Family> kinds;
    {
        ZClassHookScope hook;
        CZFramework fw(false, false);
        fw.Build();
        kinds = RecordKinds(fw);
        fw.Teardown();
    }
    std::set<int32_t> reached;
    std::set<size_t> bodies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const Bytes bytes = ReadFile(entry.path());
        if (bytes.size() <= lead) continue;
        int32_t code = 0;
        const std::set<int32_t> ids = DeclaredKinds(bytes.data() + lead, bytes.size() - lead, &code);
        reached.insert(ids.begin(), ids.end());
        if (code == 7 && bytes.size() >= lead + 22)
            bodies.insert(WorldBodyVersion(static_cast<int16_t>(Get16(bytes, lead + 16)),
                                           static_cast<int16_t>(Get16(bytes, lead + 18)),
                                           static_cast<int16_t>(Get16(bytes, lead + 20))));
    }
    int missing = 0;
    for (const auto& [id, family] : kinds) {
        if (reached.count(id)) continue;
        std::printf("not reached: class %d (family %d)\n", id, static_cast<int>(family));
        ++missing;
    }
    std::printf("%zu of %zu registered record kinds reached\n", kinds.size() - missing, kinds.size());
    const auto& gates = CZInterfacePersister::kWorldBodyGates;
    int missingBodies = 0;
    for (size_t b = 0; b <= gates.size(); ++b) {
        if (bodies.count(b)) continue;
        if (b < gates.size())
            std::printf("not read: a world body of a version up to %d.%d.%d%s\n", gates[b].major,
                        gates[b].minor, gates[b].build, b == 0 ? "" : " above the gate before");
        else
            std::printf("not read: a world body of a version above %d.%d.%d\n", gates.back().major,
                        gates.back().minor, gates.back().build);
        ++missingBodies;
    }
    std::printf("%zu of %zu world-body versions read\n", gates.size() + 1 - missingBodies, gates.size() + 1);
    return missing == 0 && missingBodies == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "check") == 0) return Check(argv[2], std::stoul(argv[3]));
    std::fprintf(
        stderr, "usage: %s write <samples folder> <seeds folder>\n       %s check <folder> <leading bytes>\n",
        argv[0], argv[0]);
    return 2;
}
