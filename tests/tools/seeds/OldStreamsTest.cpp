// The streams of the older versions that the fuzz seed writer lays out by
// hand: each reads whole (every byte of its universe section taken) into the
// scene it describes, under its version's rules for the world body, the
// face records, the world's settings and the fixes applied after reading.
#include "animation/AnimationClassIds.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "host/PluginClasses.h"
#include "scene/objects/Shape.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/seeds/old_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace old_streams_test {

using zseeds::ZStreamVersion;

struct ZPluginHook {
    ZPluginHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZPluginHook() { ZSetFrameworkClassHook(nullptr); }
};

bool Above(const ZStreamVersion& v, int16_t major, int16_t minor, int16_t build) {
    if (v.major != major) return v.major > major;
    if (v.minor != minor) return v.minor > minor;
    return v.build > build;
}

CZObject* Named(const CZWorld& world, const char* name) {
    for (int32_t i = 0; i < world.GetObjects().GetCount(); ++i)
        if (CZObject* o = world.GetObjects()[i]; o && std::strcmp(o->GetNameText(), name) == 0) return o;
    return nullptr;
}

int32_t CountOfClass(const auto& list, int32_t classId) {
    int32_t n = 0;
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] && list[i]->IsKindOf(classId)) ++n;
    return n;
}

TEST(OldStreams, EveryVersionReadsWholeIntoTheHouseWithItsVersionsRules) {
    for (const ZStreamVersion& v : zseeds::ZOldStreamVersions()) {
        for (const bool part2 : {false, true}) {
            const std::string label = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                      std::to_string(v.build) + (part2 ? " (mesh in part 2)" : "");
            ZPluginHook hook;
            ZRealStreamFramework fw;
            CZReaderZWS reader;
            const zfixture::Bytes stream = zseeds::ZOldVersionStream(v, part2);
            ASSERT_EQ(zfixture::ZPlayDownload(stream, reader, &fw).code, 7) << label;
            EXPECT_EQ(fw.universeBytesLeft, 0) << label;
            CZWorld* world = fw.Universe().GetCurrentWorld();
            ASSERT_NE(world, nullptr) << label;

            for (const char* name : {"OldEye", "OldLamp", "OldSpot"})
                EXPECT_NE(Named(*world, name), nullptr) << label << ": " << name;
            auto* house = dynamic_cast<CZShape*>(Named(*world, "HouseShape"));
            ASSERT_NE(house, nullptr) << label;
            auto* mesh = dynamic_cast<CZMeshSurface*>(house->GetGeometry());
            ASSERT_NE(mesh, nullptr) << label;
            EXPECT_EQ(mesh->GetVertexCount(), 9) << label;
            ASSERT_EQ(mesh->GetTriangleCount(), 4) << label;
            ASSERT_EQ(mesh->GetQuadCount(), 5) << label;
            // Face colours always; corner texture coordinates only from 1.0.809,
            // on every quad and on the even roof triangles.
            const CZColor floor = mesh->GetFaceColor(mesh->GetTriangleCount());
            EXPECT_FLOAT_EQ(floor.b, 0.9f) << label;
            const bool uvs = Above(v, 1, 0, 808);
            const auto& quads = mesh->GetQuadRecords();
            const auto& triangles = mesh->GetTriangleRecords();
            for (size_t q = 0; q < 5; ++q) EXPECT_EQ(quads[q].HasCornerUVs(), uvs) << label << ": quad " << q;
            EXPECT_EQ(triangles[0].HasCornerUVs(), uvs) << label;
            EXPECT_FALSE(triangles[1].HasCornerUVs()) << label;
            if (uvs) {
                const auto* corner = quads.GetCornerUVs(2);
                ASSERT_NE(corner, nullptr) << label;
                EXPECT_FLOAT_EQ((*corner)[1].y, 1.0f) << label;
                EXPECT_FLOAT_EQ((*corner)[2].x, 1.0f) << label;
            }

            // Up to 1.5.109 a hidden behaviour is added; up to 1.0.835 the
            // particle simulator gets a particle system of its own, shown by
            // a shape held by a pose constraint.
            EXPECT_EQ(world->GetBehaviors().GetCount(), Above(v, 1, 5, 109) ? 0 : 1) << label;
            const bool converted = !Above(v, 1, 0, 835);
            EXPECT_EQ(CountOfClass(world->GetDataMaps(), zcid::kParticleSystem), converted ? 1 : 0) << label;
            EXPECT_EQ(CountOfClass(world->GetProcessors(), zcid::kParticleSimulator), converted ? 1 : 0)
                << label;
            EXPECT_EQ(CountOfClass(world->GetProcessors(), zcid::kPoseCns), converted ? 1 : 0) << label;

            // The snap distance from 3.0.47; the ray-trace record from
            // 3.0.51, its reset values before.
            EXPECT_FLOAT_EQ(world->GetSnapDistance(), Above(v, 3, 0, 46) ? 0.02f : 0.01f) << label;
            EXPECT_EQ(world->GetLong(CZRayTraceQuality::kIntervalParam, 0), Above(v, 3, 0, 50) ? 500 : 250)
                << label;
        }
    }
}

}  // namespace old_streams_test
