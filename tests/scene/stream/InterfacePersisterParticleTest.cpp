// Streams up to 1.0.835 drew particles with the simulator itself; reading
// one gives each simulator a particle system shown by a new shape, and a
// pose constraint holding that shape. The particle system is the geometry
// layer's own and the simulator the animation layer's; the pose constraint
// is stood in for by a small test class registered under its class id.
#include "animation/simulators/ParticleSimulator.h"
#include "foundation/math/Box3D.h"
#include "geometry/GeometryClasses.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/model/DataMap.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Processor.h"
#include "tests/scene/stream/PersisterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace interface_persister_particle_test {

using namespace zpersist_test;

using TestSimulator = CZParticleSimulator;

// Writes a simulator's record as streams up to 1.0.835 held it: the
// processor data, then the particle system's fields in their old layout
// (rate, lifetimes, a colour, speeds, inherited factor, cone byte, cone
// angle, group size, size, spin, acceleration, template shape); the
// references: the emitter's pose and no obstacles.
class OldSimulatorRecord : public CZParticleSimulator {
public:
    int32_t WriteData(CZOStream& stream) override {
        int32_t r = CZProcessor::WriteData(stream);
        for (float f : {50.0f, 1.0f, 2.0f, 0.2f, 0.4f, 0.6f, 1.0f, 1.0f, 2.0f, 0.5f})
            if (r >= 0) r = stream.WriteFloat(f);
        if (r >= 0) r = stream.WriteBool(true);
        if (r >= 0) r = stream.WriteFloat(0.5f);
        if (r >= 0) r = stream.WriteLong(1);
        for (float f : {1.0f, 360.0f, 0.0f, -1.0f, 0.0f})
            if (r >= 0) r = stream.WriteFloat(f);
        if (r >= 0) r = stream.WriteByte(2);
        return r;
    }
    int32_t WriteRefs(CZOStream& stream) override {
        int32_t r = stream.WriteLong(static_cast<int32_t>(P::MakeAddress(0, P::kCatProperty, 0)));
        if (r >= 0) r = stream.WriteBool(false);
        return r;
    }
};

class TestPoseCns : public CZProcessor, public IZPoseCnsSetup {
public:
    Z_DECLARE_CLASS_ID(71, CZProcessor)
    int32_t Evaluate() override { return 5555; }
    void Setup(CZEntity* r, CZProcessor* m, int32_t f) override {
        reference = r;
        mixer = m;
        flag = f;
        ++setups;
    }
    void SetPositionEnabled(bool on) override { position = on; }
    void SetOrientationEnabled(bool on) override { orientation = on; }
    void SetScaleEnabled(bool on) override { scale = on; }
    void RecaptureOffsets(CZParamID id) override { recaptured.push_back(id); }
    void RecaptureAllOffsets() override { recaptured.push_back(-1); }
    std::vector<CZParamID> recaptured;
    CZEntity* reference = nullptr;
    CZProcessor* mixer = nullptr;
    int32_t flag = -1, setups = 0;
    bool position = false, orientation = false, scale = true;
};

void RegisterAll(CZEntityFactory& f) {
    ZRegisterGeometryClasses(f);
    f.RegisterClass(CZEntityFactory::Family::Processor, 10302, 118,
                    [](uint16_t) -> CZEntity* { return new CZParticleSimulator; });
    f.RegisterClass(CZEntityFactory::Family::Processor, 10208, 71,
                    [](uint16_t) -> CZEntity* { return new TestPoseCns; });
}

struct ParticleFramework : ZStreamFramework {
    ParticleFramework() : ZStreamFramework(RegisterAll) {}
};

// A world of the oldest layout holding its pose, its composite geometry and
// one particle simulator; the world's record in the layout of those
// versions (one name bit, flags as three bits, no transparency).
Bytes SimulatorBody(ParticleFramework& source) {
    CZEntity* geometry = source.CreateDataMap(CZCompositeGeom::kClassID);
    auto* pose = dynamic_cast<CZFullKS*>(source.CreateProperty(49));
    source.extraOwned = {geometry, pose};
    OldSimulatorRecord simulator;
    simulator.SetFramework(&source);
    Bytes body = ClockChunk(source);
    ZByteBuilder b;
    I32(b, 1);  // one world
    I32(b, 0);  // its index
    I32(b, 1);  // data maps
    Append(body, b);
    Append(body, Record(*geometry, 1));
    ZByteBuilder properties;
    I32(properties, 1);
    Append(body, properties);
    Append(body, Record(*pose, 3));
    ZByteBuilder world;
    I32(world, 0);  // objects
    world.U16(106).U8(2).U8(0).U8(0).U8(1);
    I32(world, static_cast<int32_t>(P::MakeAddress(0, 1, 0)));
    I32(world, static_cast<int32_t>(P::MakeAddress(0, 3, 0)));
    I32(world, 0);
    world.U16(107);
    I32(world, 1);  // processors
    Append(body, world);
    Append(body, Record(simulator, 1));
    Append(body, Record(simulator, 2));
    ZByteBuilder tail;
    tail.U8(1);    // active
    I32(tail, 0);  // actions
    I32(tail, 0);  // sensors
    tail.U8(0);    // the data-map link pass
    I32(tail, 0);  // current world
    I32(tail, 0);  // view block
    I32(tail, 0);  // web parameters
    Append(body, tail);
    return body;
}

TEST(InterfacePersisterParticles, AnOldSimulatorGetsAParticleSystemShapeAndAPoseConstraint) {
    ParticleFramework source;
    const Bytes body = SimulatorBody(source);
    ParticleFramework fw;
    Reading r(body, 1, 0, 835);
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(r.stream.BytesRemaining(), 0);
    EXPECT_EQ(fw.universeBytesLeft, 0);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);

    TestSimulator* simulator = nullptr;
    TestPoseCns* cns = nullptr;
    for (int32_t i = 0; i < world->GetProcessors().GetCount(); ++i) {
        if (!simulator) simulator = dynamic_cast<TestSimulator*>(world->GetProcessors()[i]);
        if (!cns) cns = dynamic_cast<TestPoseCns*>(world->GetProcessors()[i]);
    }
    ASSERT_NE(simulator, nullptr);
    auto* system = dynamic_cast<CZParticleSystem*>(simulator->GetParticleSystem());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetSimulator(), simulator) << "linked both ways";
    EXPECT_EQ(system->GetRate(), 50.0f) << "the system read its fields from the simulator's record";
    EXPECT_EQ(system->GetMaxSpeed(), 2.0f);
    EXPECT_EQ(system->GetTemplateShape(), 2);
    EXPECT_EQ(system->GetWorldIndex(), 0) << "the conversion lists are installed";
    ASSERT_EQ(world->GetObjects().GetCount(), 1);
    auto* shape = dynamic_cast<CZShape*>(world->GetObjects()[0]);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetGeometry(), system);
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_FALSE(shape->GetMaterial()->IsAnonymous());
    ASSERT_NE(shape->GetKS(), nullptr);
    EXPECT_EQ(world->GetProperties().GetCount(), 3) << "the world's pose, the shape's pose and material";
    EXPECT_EQ(world->GetChildIndex(shape), 0) << "the shape hangs from the world";

    ASSERT_NE(cns, nullptr);
    EXPECT_EQ(cns->setups, 1);
    ASSERT_NE(cns->reference, nullptr);
    EXPECT_EQ(cns->reference, simulator->GetReference());
    EXPECT_TRUE(cns->reference->IsKindOf(49)) << "the old simulator's pose";
    EXPECT_TRUE(cns->position);
    EXPECT_TRUE(cns->orientation);
    EXPECT_FALSE(cns->scale);
    EXPECT_TRUE(cns->IsActive()) << "added enabled";
    EXPECT_TRUE(simulator->IsActive()) << "the simulator keeps its stream's active flag";

    // A reference to the simulator reads back as its particle system in an
    // old stream, and as the simulator (not a particle system) in a newer one.
    ZByteBuilder ref;
    I32(ref, static_cast<int32_t>(P::MakeAddress(0, 2, 0)));
    CZEntity* out = nullptr;
    Reading old(ref.Bytes(), 1, 0, 835);
    EXPECT_EQ(fw.ReadReference(old.stream, 41, out), 7);
    EXPECT_EQ(out, system);
    Reading newer(ref.Bytes(), 1, 0, 836);
    EXPECT_EQ(fw.ReadReference(newer.stream, 41, out), -4);
}

TEST(InterfacePersisterParticles, WithoutTheParticleClassesAnOldSimulatorFailsTheRead) {
    // The simulator is known but the particle system cannot be made (its
    // maker makes nothing): nothing is kept.
    ParticleFramework source;
    const Bytes body = SimulatorBody(source);
    ZStreamFramework fw([](CZEntityFactory& f) {
        f.RegisterClass(CZEntityFactory::Family::Processor, 10302, 118,
                        [](uint16_t) -> CZEntity* { return new CZParticleSimulator; });
        f.RegisterClass(CZParticleSystem::kClassID, [](uint16_t) -> CZEntity* { return nullptr; });
    });
    Reading r(body, 1, 0, 835);
    EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -81);
    EXPECT_EQ(fw.universe.GetWorldCount(), 0);
}

// Only a replacing read installs what the conversion made; merging or
// attaching frees it (left over, it leaked) and the simulator lets go of it.
TEST(InterfacePersisterParticles, MergingOrAttachingAnOldSimulatorFreesWhatItsConversionMade) {
    for (const bool attach : {false, true}) {
        SCOPED_TRACE(attach ? "attach" : "merge");
        ParticleFramework source;
        const Bytes body = SimulatorBody(source);
        ParticleFramework fw;
        Reading first(body, 1, 0, 835);
        ASSERT_EQ(fw.persister.ReadUniverseReplace(first.stream), 7);
        fw.persister.ClearAll();  // as the section reader does after a replacing read
        CZWorld* world = fw.universe.GetCurrentWorld();
        ASSERT_NE(world, nullptr);
        const int32_t objects = world->GetObjects().GetCount();
        const int32_t properties = world->GetProperties().GetCount();
        const auto systems = [world] {
            int32_t n = 0;
            for (int32_t i = 0; i < world->GetDataMaps().GetCount(); ++i)
                n += dynamic_cast<CZParticleSystem*>(world->GetDataMaps()[i]) ? 1 : 0;
            return n;
        };
        ASSERT_EQ(systems(), 1);
        const int32_t processors = world->GetProcessors().GetCount();

        struct Requester : IZDownloadRequester {
            void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(nullptr); }
            void SetTarget(CZObject*) override {}
        } requester;
        std::vector<int32_t> indexMap;
        Reading r(body, 1, 0, 835);
        if (attach)
            ASSERT_EQ(fw.persister.ReadUniverseAttach(r.stream, &requester, indexMap), 7);
        else
            ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
        EXPECT_EQ(world->GetObjects().GetCount(), objects) << "no particle shape is added";
        EXPECT_EQ(world->GetProperties().GetCount(), properties) << "no pose or material is added";
        EXPECT_EQ(systems(), 1) << "no particle system is added";
        ASSERT_EQ(world->GetProcessors().GetCount(), processors + 1) << "the incoming simulator";
        auto* merged = dynamic_cast<TestSimulator*>(world->GetProcessors()[processors]);
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->GetParticleSystem(), nullptr) << "the freed particle system is not held";
    }
}

}  // namespace interface_persister_particle_test
