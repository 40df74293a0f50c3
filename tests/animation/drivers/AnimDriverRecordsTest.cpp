// The stream records of the pose mixer and of every animation driver class,
// from bytes built here field by field: each is read (data, then the
// references resolved by address) and written back byte for byte; every
// truncation and every reference of the wrong class fails; orientation
// drivers read interpolation mode 2 as 1; at stream version 1.0.834 the
// bool and colour drivers' targets pass the particle-parameter upgrade.
#include "animation/AnimationClassIds.h"
#include "animation/drivers/AnimDrivers.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/particles/ParticleSystem.h"
#include "tests/animation/AnimMapTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace anim_driver_records_test {

// Stream addresses given to the test's entities. They need to be distinct, non-zero and clear of
// the eight numbers from kMapFloat up that the maps take.
enum Address : int32_t {
    kSource = 11,
    kTarget = 12,
    kReference = 13,
    kMixer = 14,
    kGeometry = 15,
    kMapFloat = 20,  // + the map's index below
};

// Map classes in address order (kMapFloat + i).
constexpr int32_t kMapClasses[] = {
    zcid::kKeyedAnimMap_Float, zcid::kKeyedAnimMap_Long,  zcid::kKeyedAnimMap_Bool, zcid::kKeyedAnimMap_Vct2,
    zcid::kKeyedAnimMap_Vct3,  zcid::kKeyedAnimMap_Color, zcid::kKeyedAnimMap_Ori,  zcid::kKeyedAnimMap_Geom};

// The address follows from the class's position in the list: the bool map is at index 2, so it
// gets 22. A class not in the list gives -1.
int32_t MapAddress(int32_t mapClass) {
    for (int32_t i = 0; i < 8; ++i)
        if (kMapClasses[i] == mapClass) return kMapFloat + i;
    return -1;
}

// The entities the references name, each stamped with its address.
struct ZWorld {
    // Puts one entity of each needed kind into the fake framework, so a record's references can be
    // resolved without building a real world.
    ZWorld() {
        Add(kSource, &source);
        Add(kTarget, &target);
        Add(kReference, &reference);
        Add(kMixer, &mixer);
        Add(kGeometry, &geometry);
        // The maps are created in the order of kMapClasses, since the loop below gives out
        // addresses by index. A change to one list needs the same change to the other.
        maps.push_back(std::make_unique<CZKeyedAnimMap_Float>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Long>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Bool>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Vct2>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Vct3>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Color>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Ori>());
        maps.push_back(std::make_unique<CZKeyedAnimMap_Geom>());
        for (int32_t i = 0; i < 8; ++i) Add(kMapFloat + i, maps[static_cast<size_t>(i)].get());
        // The mixer gets a real pose to write, as a pose driver's mixer would have.
        mixer.SetTarget(&reference, 2000);
    }
    ~ZWorld() { mixer.Reset(); }
    // Records the address on both sides: on the entity for writing references, and in the table
    // for reading them. Adding at an address already in use replaces the entity found there, which
    // the upgrade test relies on.
    void Add(int32_t address, CZEntity* e) {
        e->SetStreamAddress(address);
        fw.fake.entities[address] = e;
    }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestEntity source, target;
    CZFullKS reference;
    CZPoseMixer mixer;
    CZTestGeometry geometry;
    std::vector<std::unique_ptr<CZKeyedAnimMap>> maps;
};

// Sorts the driver classes by what they append to the common part of the record. Pose drivers
// refer to a mixer, the two parameter kinds to a target entity and parameter, and the geometry
// driver to a geometry.
enum class Tail { Pose, Param, ParamElement, Geom };

struct Row {
    const char* name;
    int32_t classId;
    int32_t mapClass;
    Tail tail;
    // A factory rather than an instance, because each read needs a fresh driver with nothing left
    // over from the one before.
    std::function<CZAnimDriver*()> make;
};

// Adding a driver class here puts it through all the tests that loop over the table. Its map class
// must be one of kMapClasses, or MapAddress gives -1.
const Row kRows[] = {
    {"ori", zcid::kOriAnimDriver, zcid::kKeyedAnimMap_Ori, Tail::ParamElement,
     [] { return new CZOriAnimDriver; }},
    {"float", zcid::kFloatAnimDriver, zcid::kKeyedAnimMap_Float, Tail::Param,
     [] { return new CZFloatAnimDriver; }},
    {"vct2", zcid::kVct2AnimDriver, zcid::kKeyedAnimMap_Vct2, Tail::ParamElement,
     [] { return new CZVct2AnimDriver; }},
    {"vct3", zcid::kVct3AnimDriver, zcid::kKeyedAnimMap_Vct3, Tail::ParamElement,
     [] { return new CZVct3AnimDriver; }},
    {"bool", zcid::kBoolAnimDriver, zcid::kKeyedAnimMap_Bool, Tail::Param,
     [] { return new CZBoolAnimDriver; }},
    {"color", zcid::kColorAnimDriver, zcid::kKeyedAnimMap_Color, Tail::ParamElement,
     [] { return new CZColorAnimDriver; }},
    {"long", zcid::kLongAnimDriver, zcid::kKeyedAnimMap_Long, Tail::Param,
     [] { return new CZLongAnimDriver; }},
    {"geom", zcid::kGeomAnimDriver, zcid::kKeyedAnimMap_Geom, Tail::Geom,
     [] { return new CZGeomAnimDriver; }},
    {"ks pos", zcid::kKSPosAnimDriver, zcid::kKeyedAnimMap_Vct3, Tail::Pose,
     [] { return new CZKSPosAnimDriver; }},
    {"ks ori", zcid::kKSOriAnimDriver, zcid::kKeyedAnimMap_Ori, Tail::Pose,
     [] { return new CZKSOriAnimDriver; }},
    {"ks scl", zcid::kKSSclAnimDriver, zcid::kKeyedAnimMap_Vct3, Tail::Pose,
     [] { return new CZKSSclAnimDriver; }},
};

// The data record: entity (named "d"), processor flags (gizmo visible), mix
// weight, speed, offset, bools (forward, additive, ignores edits), time
// parameter, interpolation, after and before modes, then the class's own.
ZBytes Data(const Row& row, int32_t mode, int32_t timeParam = CZTestEntity::kOwnFloat,
            CZParamID target = CZTestEntity::kOwnFloat) {
    // Each field gets a value that can be told from its neighbours, such as 0.75, 1.5 and 0.25 for
    // the three floats and 5 against 0 for the two modes, so swapped fields show up.
    ZBytes b;
    b.bits({true, false}).u8('d').u8(0).bits({false, true}).f32(0.75f);
    b.f32(1.5f)
        .f32(0.25f)
        .bits({true, false, true})
        .i32(timeParam)
        .u8(static_cast<uint32_t>(mode))
        .u8(5)
        .u8(0);
    switch (row.tail) {
        case Tail::Pose:
            b.u8(1);
            break;
        case Tail::Param:
            b.i32(target);
            break;
        case Tail::ParamElement:
            // These classes store one more byte after the parameter id, for the element.
            b.i32(target).u8(3);
            break;
        case Tail::Geom:
            break;
    }
    return b;
}

// The references: time source, then the class's own.
ZBytes Refs(const Row& row, int32_t mapAddress, int32_t other = 0) {
    ZBytes b;
    b.i32(kSource);
    switch (row.tail) {
        case Tail::Pose:
            // Pose drivers store the mixer and reference ahead of the map, while the other kinds
            // put the map first. A non-zero value in other takes the place of the mixer, target or
            // geometry, and 0 keeps the right one.
            b.i32(other ? other : kMixer).u8(1).i32(kReference).i32(mapAddress);
            break;
        case Tail::Param:
        case Tail::ParamElement:
            b.i32(mapAddress).i32(other ? other : kTarget);
            break;
        case Tail::Geom:
            b.i32(mapAddress).i32(other ? other : kGeometry);
            break;
    }
    return b;
}

// Reads data and then references, as a stream load does, and gives the first failure. Unread bytes
// count as failures too, with -100 for the data and -101 for the references, so a result of 7
// means both records were used up exactly.
int32_t Read(CZEntity& e, const ZBytes& data, const ZBytes& refs, int16_t major = 5, int16_t minor = 0,
             int16_t build = 7) {
    CZIMemoryStream d, r;
    ZOpenStream(d, data.bytes, major, minor, build);
    ZOpenStream(r, refs.bytes, major, minor, build);
    int32_t result = e.ReadData(d);
    if (result < 0) return result;
    if (d.BytesRemaining() != 0) return -100;
    result = e.ReadRefs(r);
    // Leftover bytes are checked just after a success, so that a real error code is not hidden by
    // -101.
    if (result >= 0 && r.BytesRemaining() != 0) return -101;
    return result;
}

// Resets the driver before deleting it, to undo its links to map, mixer and target. The tests
// declare the driver after its ZWorld, so this runs while those entities still exist.
struct ZDriverDeleter {
    void operator()(CZAnimDriver* d) const {
        d->Reset();
        delete d;
    }
};
using ZDriverPtr = std::unique_ptr<CZAnimDriver, ZDriverDeleter>;

TEST(AnimDriverRecords, EveryDriverClassReadsItsRecordAndWritesItBackByteForByte) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ZWorld w;
        ZDriverPtr driver(row.make());
        driver->SetFramework(&w.fw);
        EXPECT_EQ(driver->GetClassID(), row.classId);
        // Mode 3 rather than 2, because orientation drivers change a 2 while reading and could not
        // write the same bytes back.
        const ZBytes data = Data(row, 3), refs = Refs(row, MapAddress(row.mapClass));
        ASSERT_EQ(Read(*driver, data, refs), 7);
        EXPECT_FLOAT_EQ(driver->GetMixWeight(), 0.75f);
        EXPECT_FLOAT_EQ(driver->GetSpeed(), 1.5f);
        EXPECT_FLOAT_EQ(driver->GetStartOffset(), 0.25f);
        EXPECT_TRUE(driver->IsForward());
        EXPECT_FALSE(driver->IsAdditive());
        EXPECT_TRUE(driver->IgnoresEdits());
        // The same flag asked the other way round: a driver that ignores edits does not listen to
        // them.
        EXPECT_FALSE(driver->ListensToEdits());
        EXPECT_EQ(driver->GetInterpolationMode(), 3);
        EXPECT_EQ(driver->GetAfterMode(), 5);
        EXPECT_EQ(driver->GetBeforeMode(), 0);
        EXPECT_EQ(driver->GetTimeSource(), &w.source);
        EXPECT_EQ(driver->GetAnimMap(), w.fw.fake.entities[MapAddress(row.mapClass)]);
        // Index 0 means the driver is the map's first owner, so reading the references registered
        // it with the map and did not just store a pointer.
        EXPECT_EQ(w.maps[static_cast<size_t>(MapAddress(row.mapClass) - kMapFloat)]->FindOwner(driver.get()),
                  0)
            << "the driver owns its map";
        if (row.tail == Tail::Pose) {
            auto* pose = static_cast<CZBaseKSAnimDriver*>(driver.get());
            EXPECT_EQ(pose->GetOutputMixer(), &w.mixer);
            EXPECT_EQ(pose->GetReference(), &w.reference);
            EXPECT_TRUE(pose->IsRelative());
            // The driver added itself to the mixer while reading its references, without a
            // separate linking call.
            EXPECT_EQ(w.mixer.GetContributorCount(), 1);
        } else {
            // The casts bring both branches to the common base class, which the conditional
            // expression needs.
            EXPECT_EQ(driver->GetTargetEntity(), row.tail == Tail::Geom ? static_cast<CZEntity*>(&w.geometry)
                                                                        : static_cast<CZEntity*>(&w.target));
        }
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(driver->WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), data.bytes);
        // Checked as not negative rather than as exactly 7. The comparison of the bytes below is
        // the stricter test.
        ASSERT_GE(driver->WriteRefs(outRefs), 0);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
    }
}

TEST(AnimDriverRecords, ThePoseMixerRecordsItsPoseAndPriority) {
    ZWorld w;
    CZPoseMixer mixer;
    mixer.SetFramework(&w.fw);
    // The mixer's data is just the entity and processor part, with none of the fields that drivers
    // add. Its pose and priority both travel in the reference record.
    const ZBytes data = ZBytes().bits({true, false}).u8('m').u8(0).bits({false, false});
    const ZBytes refs = ZBytes().i32(kReference).i32(5000);
    ASSERT_EQ(Read(mixer, data, refs), 7);
    EXPECT_EQ(mixer.GetTarget(), &w.reference);
    EXPECT_EQ(mixer.GetPriority(), 5000);
    EXPECT_GE(w.reference.GetOutputProcessors().Find(&mixer), 0) << "attached to the pose it writes";
    CZOMemoryStream out, outRefs;
    ASSERT_EQ(mixer.WriteData(out), 7);
    EXPECT_EQ(out.Bytes(), data.bytes);
    ASSERT_EQ(mixer.WriteRefs(outRefs), 7);
    EXPECT_EQ(outRefs.Bytes(), refs.bytes);

    // A reference of another class, or a truncated priority, leaves the mixer as it was.
    for (const ZBytes& bad : {ZBytes().i32(kSource).i32(2000), ZBytes().i32(kReference).u8(1).u8(2)}) {
        CZIMemoryStream r;
        ZOpenStream(r, bad.bytes);
        EXPECT_LT(mixer.ReadRefs(r), 0);
        // The second bad record has a good pose and two of the priority's four bytes, so it fails
        // late. Finding the old values shows that nothing is stored before the whole record has
        // been read.
        EXPECT_EQ(mixer.GetPriority(), 5000);
        EXPECT_EQ(mixer.GetTarget(), &w.reference);
    }
    mixer.Reset();
}

TEST(AnimDriverRecords, TruncationsAndReferencesOfTheWrongClassFail) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ZWorld w;
        const ZBytes data = Data(row, 1), refs = Refs(row, MapAddress(row.mapClass));
        // The full length is left out, since that one is valid. Length 0 is included, so an empty
        // stream must fail as well.
        for (size_t n = 0; n < data.bytes.size(); ++n) {
            ZDriverPtr driver(row.make());
            driver->SetFramework(&w.fw);
            ZBytes cut;
            cut.bytes.assign(data.bytes.begin(), data.bytes.begin() + static_cast<ptrdiff_t>(n));
            CZIMemoryStream d;
            ZOpenStream(d, cut.bytes);
            EXPECT_LT(driver->ReadData(d), 0) << n;
        }
        for (size_t n = 0; n < refs.bytes.size(); ++n) {
            ZDriverPtr driver(row.make());
            driver->SetFramework(&w.fw);
            ZBytes cut;
            cut.bytes.assign(refs.bytes.begin(), refs.bytes.begin() + static_cast<ptrdiff_t>(n));
            // The data is complete here, so the failure has to come from the shortened references.
            EXPECT_LT(Read(*driver, data, cut), 0) << n;
        }
        // Each map of another class, and a target or mixer of the wrong class.
        for (int32_t mapClass : kMapClasses) {
            if (mapClass == row.mapClass) continue;
            ZDriverPtr driver(row.make());
            driver->SetFramework(&w.fw);
            // The address resolves to a real map, but of another value type, and the driver must
            // refuse it with -4.
            EXPECT_EQ(Read(*driver, data, Refs(row, MapAddress(mapClass))), -4) << mapClass;
        }
        ZDriverPtr driver(row.make());
        driver->SetFramework(&w.fw);
        // Parameter drivers take any kind of entity as a target, so their bad reference is an
        // address that nothing holds, 20 + 99 = 119. For a mixer or geometry, the plain test
        // entity at kTarget is enough, being of the wrong class.
        const int32_t wrong =
            row.tail == Tail::Param || row.tail == Tail::ParamElement ? kMapFloat + 99 : kTarget;
        EXPECT_EQ(Read(*driver, data, Refs(row, MapAddress(row.mapClass), wrong)), -4);
    }
}

TEST(AnimDriverRecords, OrientationDriversReadBezierAsLinear) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ZWorld w;
        ZDriverPtr driver(row.make());
        driver->SetFramework(&w.fw);
        ASSERT_EQ(Read(*driver, Data(row, 2), Refs(row, MapAddress(row.mapClass))), 7);
        const bool ori = row.classId == zcid::kOriAnimDriver || row.classId == zcid::kKSOriAnimDriver;
        // The other drivers keep the 2, so the change belongs to the two orientation classes and
        // not to the shared reading code as a whole.
        EXPECT_EQ(driver->GetInterpolationMode(), ori ? 1 : 2);
        // Set by other code, a mode plays as given.
        driver->SetInterpolationMode(2);
        // The change is made while reading the record. The setter stores 2 for the orientation
        // drivers too.
        EXPECT_EQ(driver->GetInterpolationMode(), 2);
    }
}

TEST(AnimDriverRecords, OldBoolAndColourTargetsPassTheParticleParameterUpgrade) {
    for (const Row& row : kRows) {
        // These two kinds store no parameter id, so there is nothing to upgrade.
        if (row.tail == Tail::Pose || row.tail == Tail::Geom) continue;
        SCOPED_TRACE(row.name);
        // The remaining parameter drivers go through the same reads and must keep the id as
        // stored, even from the old version.
        const bool upgraded = row.classId == zcid::kBoolAnimDriver || row.classId == zcid::kColorAnimDriver;
        for (bool old : {true, false}) {
            ZWorld w;
            CZParticleSystem particles;
            // Replaces the plain test entity at the target's address, so that the reference
            // resolves to a particle system.
            w.Add(kTarget, &particles);
            ZDriverPtr driver(row.make());
            driver->SetFramework(&w.fw);
            const ZBytes data = Data(row, 1, CZTestEntity::kOwnFloat, CZProcessor::kActiveParam);
            ASSERT_EQ(Read(*driver, data, Refs(row, MapAddress(row.mapClass)), old ? 1 : 5, 0, old ? 834 : 7),
                      7);
            EXPECT_EQ(driver->GetTargetEntity(), &particles);
            // The id changes when both conditions hold, an old stream and a bool or colour driver.
            // In the other combinations the stored id must come through untouched.
            EXPECT_EQ(driver->GetTargetParam(), upgraded && old ? 40301015 : CZProcessor::kActiveParam);
        }
    }
}

}  // namespace anim_driver_records_test
