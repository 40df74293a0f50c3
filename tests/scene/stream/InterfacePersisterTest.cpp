#include "scene/stream/InterfacePersister.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"
#include "scene/Camera.h"
#include "scene/FullKS.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Shape.h"
#include "scene/services/NullServices.h"
#include "tests/scene/stream/PersisterTestSupport.h"

namespace {
using namespace zpersist_test;
}  // namespace

TEST(InterfacePersister, WritesTheUniverseBodyFieldByField) {
    CZStreamTestFramework fw;
    const Scene s = BuildScene(fw);
    const Bytes expected = HandBuiltBody(fw, s);
    CZOMemoryStream out;
    SetContext(out);
    ASSERT_EQ(fw.persister.WriteUniverse(out), 7);
    EXPECT_EQ(out.Bytes(), expected);
    EXPECT_EQ(s.lightPose->GetStreamAddress(), static_cast<int32_t>(P::MakeAddress(0, 1, 3)));
    EXPECT_EQ(s.world->GetStreamAddress(), static_cast<int32_t>(0x000EFFFEu));
}

TEST(InterfacePersister, AFailedReplaceDeletesWhatItMadeAndAddsNoWorld) {
    // Without the geometry layer the world's record cannot be read (its
    // composite geometry is unknown): the read fails after every list was
    // declared, and everything made from the stream goes.
    CZStreamTestFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source));
    CZStreamTestFramework fw;
    Reading r(body);
    EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4);
    EXPECT_EQ(fw.universe.GetWorldCount(), 0);
    EXPECT_EQ(fw.persister.GetMode(), 0);
    EXPECT_EQ(fw.persister.GetWorldBeingRead(), nullptr);
    for (int l = 0; l < P::kListCount; ++l) EXPECT_EQ(fw.persister.GetCount(static_cast<P::List>(l)), 0);
    // One world, four properties and two objects were made and deleted.
    EXPECT_EQ(fw.deleted.size(), 7u);
}

TEST(InterfacePersister, TruncatedBodiesFailWithoutLeavingAnything) {
    CZStreamTestFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source));
    for (size_t cut = 0; cut < body.size(); cut += 7) {
        CZStreamTestFramework fw;
        const Bytes part(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        Reading r(part);
        EXPECT_LT(fw.persister.ReadUniverseReplace(r.stream), 0) << cut;
        EXPECT_EQ(fw.universe.GetWorldCount(), 0) << cut;
    }
}

TEST(InterfacePersister, CountsTheStreamCannotHoldFailBeforeAnythingIsReserved) {
    CZStreamTestFramework fw;
    for (int32_t count : {-1, 0x7FFFFFFF, 1000}) {
        Bytes body = ClockChunk(fw);
        ZByteBuilder b;
        I32(b, 1);
        I32(b, 0);
        I32(b, count);  // data maps
        Append(body, b);
        Reading r(body);
        EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4) << count;
        EXPECT_EQ(fw.deleted.size(), 1u) << "only the world was made";
        fw.deleted.clear();
    }
    // The world count is checked the same way.
    Bytes body = ClockChunk(fw);
    ZByteBuilder b;
    I32(b, -5);
    Append(body, b);
    Reading r(body);
    EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4);
    EXPECT_TRUE(fw.deleted.empty());
}

TEST(InterfacePersister, AFailedRecordIsDeletedAtOnceAndEndsTheWorld) {
    // Three properties declared; the second's record ends with a wrong tag.
    CZStreamTestFramework source;
    const Scene s = BuildScene(source);
    Bytes body = ClockChunk(source);
    ZByteBuilder head;
    I32(head, 1);
    I32(head, 0);
    for (int list = 0; list < 5; ++list) I32(head, 0);
    I32(head, 3);
    Append(body, head);
    Append(body, Record(*s.material, 3));
    Bytes broken = Record(*s.worldPose, 3);
    broken[broken.size() - 2] ^= 0x40;
    Append(body, broken);
    Append(body, Record(*s.cameraPose, 3));

    CZStreamTestFramework fw;
    Reading r(body);
    EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4);
    // The world, the first property (by the undo) and the second (at once);
    // the third was never made.
    EXPECT_EQ(fw.deleted.size(), 3u);
    EXPECT_EQ(fw.universe.GetWorldCount(), 0);
}

TEST(InterfacePersister, ManagersRegisterTheirBlocksAndNullPutsTheDefaultBack) {
    CZStreamTestFramework fw;
    BuildScene(fw);
    struct ZCountingView : IZStreamBlockHandler {
        int32_t ReadBlock(CZIStream& stream, int32_t) override {
            int32_t flag = 0;
            return stream.ReadLong(flag);
        }
        int32_t WriteBlock(CZOStream& stream) override {
            ++writes;
            return stream.WriteLong(0);
        }
        int writes = 0;
    } view;
    fw.persister.SetBlockHandler(P::kViewBlock, &view);
    CZOMemoryStream out;
    SetContext(out);
    ASSERT_EQ(fw.persister.WriteUniverse(out), 7);
    EXPECT_EQ(view.writes, 1);

    fw.persister.SetBlockHandler(P::kViewBlock, nullptr);
    EXPECT_NE(dynamic_cast<CZNullViewBlock*>(&fw.persister.GetBlockHandler(P::kViewBlock)), nullptr);
    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    EXPECT_EQ(view.writes, 1) << "the handler is no longer asked";
    EXPECT_EQ(again.Bytes(), out.Bytes()) << "the default writes the same empty view block";
}
