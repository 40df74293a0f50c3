// Links read from old streams to parameters of particle systems that have
// since moved: the colour now lives in the material of the shape that shows
// the particle system.
#include "scene/entity/EntityAddr.h"
#include "scene/materials/Material.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace entity_addr_upgrade_test {

// Both the fake framework's table and the records built in Read use this address, so the link
// resolves to the particle system.
constexpr int32_t kParticleAddress = 0x00030000;
constexpr CZParamID kOldColor = 40301003;

// Plain copies of what the link held, since the link itself is destroyed when Read returns.
struct ReadLink {
    CZEntity* target;
    CZParamID id;
    int32_t element;
};

// Builds a record for the particle system with the given id and element 2, and reads it as version
// 1.minor.build. The address count has to be taken here through registered, because the link
// leaves its target's list when it goes out of scope.
ReadLink Read(ZFakeRoleFramework<ZFakeEntityServices>& fw, CZParamID id, int16_t build, int16_t minor = 0,
              int32_t* registered = nullptr) {
    const Bytes bytes = ZBytes().I32(kParticleAddress).I32(id).I32(2).b;
    ZVersionedInput input(bytes, 1, minor, build);
    CZEntityAddr link;
    EXPECT_EQ(link.Read(input.in, fw), 7);
    if (registered && link.GetEntity()) *registered = link.GetEntity()->GetAddressCount();
    return {link.GetEntity(), link.GetParamID(), link.GetElement()};
}

TEST(ParticleParamUpgrade, TheOldColourGoesToTheMaterialOfTheFirstOwnerShape) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestParticleSystem particles;
    CZMaterial material;
    CZTestShape shape;
    shape.SetMaterial(&material);
    particles.AddOwner(&shape);
    fw.fake.entities[kParticleAddress] = &particles;

    int32_t registered = 0;
    const ReadLink link = Read(fw, kOldColor, 835, 0, &registered);
    EXPECT_EQ(link.target, &material);
    EXPECT_EQ(link.id, CZMaterial::kMainColor);
    // Only the target and the id change in the move; the element passes through as read.
    EXPECT_EQ(link.element, 2);
    EXPECT_EQ(registered, 1) << "the link is registered with the material";
    EXPECT_EQ(particles.GetAddressCount(), 0);
    shape.SetMaterial(nullptr);
}

// Each row breaks one condition of the move: there must be an owner, the first owner must be a
// shape, that shape must have a material, and the stream must be no newer than build 835. In the
// third row a shape with a material comes second, and it must not be used in place of the first
// owner.
TEST(ParticleParamUpgrade, TheOldColourStaysWhenTheFirstOwnerCannotTakeIt) {
    struct Case {
        const char* what;
        bool firstIsShape;
        bool shapeHasMaterial;
        bool hasOwner;
        int16_t build;
    };
    const Case cases[] = {
        {"no owner", true, true, false, 835},
        {"shape without material", true, false, true, 835},
        {"first owner not a shape", false, true, true, 835},
        {"newer stream", true, true, true, 836},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZFakeRoleFramework<ZFakeEntityServices> fw;
        CZTestParticleSystem particles;
        CZMaterial material;
        CZTestShape shape;
        CZTestObject other;
        if (c.shapeHasMaterial) shape.SetMaterial(&material);
        if (c.hasOwner) {
            if (!c.firstIsShape) particles.AddOwner(&other);
            particles.AddOwner(&shape);
        }
        fw.fake.entities[kParticleAddress] = &particles;
        const ReadLink link = Read(fw, kOldColor, c.build);
        EXPECT_EQ(link.target, &particles);
        EXPECT_EQ(link.id, kOldColor);
        // Takes the material off the shape while both still exist.
        shape.SetMaterial(nullptr);
    }
}

TEST(ParticleParamUpgrade, TheOldEnableFlagStillMovesToItsNewId) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestParticleSystem particles;
    fw.fake.entities[kParticleAddress] = &particles;
    // Changing this id needs no owner or material: the particle system here has neither, unlike in
    // the colour tests.
    EXPECT_EQ(Read(fw, 40000001, 835).id, 40301015);
    EXPECT_EQ(Read(fw, 40000001, 900, 5).id, 40000001) << "1.5.900 is newer than 1.0.835";
}

}  // namespace entity_addr_upgrade_test
