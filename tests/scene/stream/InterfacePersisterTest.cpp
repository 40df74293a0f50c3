#include "scene/stream/InterfacePersister.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/services/NullServices.h"
#include "tests/scene/stream/PersisterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace interface_persister_test {

using namespace zpersist_test;

TEST(InterfacePersister, WritesTheUniverseBodyFieldByField) {
    ZStreamFramework fw;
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
    ZStreamFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source));
    ZStreamFramework fw;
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
    ZStreamFramework source;
    const Bytes body = HandBuiltBody(source, BuildScene(source));
    for (size_t cut = 0; cut < body.size(); cut += 7) {
        ZStreamFramework fw;
        const Bytes part(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        Reading r(part);
        EXPECT_LT(fw.persister.ReadUniverseReplace(r.stream), 0) << cut;
        EXPECT_EQ(fw.universe.GetWorldCount(), 0) << cut;
    }
}

TEST(InterfacePersister, CountsTheStreamCannotHoldFailBeforeAnythingIsReserved) {
    ZStreamFramework fw;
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
    ZStreamFramework source;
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

    ZStreamFramework fw;
    Reading r(body);
    EXPECT_EQ(fw.persister.ReadUniverseReplace(r.stream), -4);
    // The world, the first property (by the undo) and the second (at once);
    // the third was never made.
    EXPECT_EQ(fw.deleted.size(), 3u);
    EXPECT_EQ(fw.universe.GetWorldCount(), 0);
}

TEST(InterfacePersister, ManagersRegisterTheirBlocksAndNullPutsTheDefaultBack) {
    ZStreamFramework fw;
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

TEST(InterfacePersister, ListsForgetAnEntityDeletedAfterTheyGrew) {
    // A list takes its entries side by side and moves them when it grows:
    // an entity deleted after a move must still read back as gone, and the
    // list registers no link with its entities (nothing to leave when it
    // clears).
    ZStreamFramework fw;
    constexpr int32_t kCount = 300;  // several moves from an empty list
    std::vector<CZNullObject*> objects;
    for (int32_t i = 0; i < kCount; ++i) {
        objects.push_back(new CZNullObject);
        fw.persister.Add(P::kObjects, i % 7 == 3 ? nullptr : objects.back());
    }
    ASSERT_EQ(fw.persister.GetCount(P::kObjects), kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        const bool kept = i % 7 != 3;
        EXPECT_EQ(fw.persister.Get(P::kObjects, i), kept ? objects[i] : nullptr) << i;
        EXPECT_EQ(objects[i]->GetAddressCount(), 0) << i;
    }
    EXPECT_EQ(fw.persister.Get(P::kObjects, -1), nullptr);
    EXPECT_EQ(fw.persister.Get(P::kObjects, kCount), nullptr);

    for (int32_t i = 0; i < kCount; i += 5) {
        delete objects[i];
        objects[i] = nullptr;
    }
    int32_t visited = 0;
    fw.persister.ForEachIn(P::kObjects, [&](CZEntity* e, int32_t i) {
        EXPECT_EQ(e, objects[i]) << i;
        ++visited;
    });
    for (int32_t i = 0; i < kCount; ++i) {
        const bool present = objects[i] && i % 7 != 3;
        EXPECT_EQ(fw.persister.Get(P::kObjects, i), present ? objects[i] : nullptr) << i;
        visited -= present ? 1 : 0;
    }
    EXPECT_EQ(visited, 0);

    fw.persister.ClearAll();
    EXPECT_EQ(fw.persister.GetCount(P::kObjects), 0);
    for (CZNullObject* o : objects) {
        if (!o) continue;
        EXPECT_EQ(o->GetAddressCount(), 0);
        delete o;
    }
}

TEST(InterfacePersister, ClearingLeavesOtherLinksOfAnEntityWhereverTheListsAddressSits) {
    // Links registered with an entity the lists hold, before or after it was
    // listed, or with an entity in two lists, stay in their order, still
    // pointing at their entity, when the lists clear.
    ZStreamFramework fw;
    auto* later = new CZNullObject;    // the list's address, then another link
    auto* earlier = new CZNullObject;  // another link, then the list's address
    auto* twice = new CZNullObject;    // in two lists, between two other links
    CZEntityAddr laterLink, earlierLink, twiceFirst, twiceLast;
    fw.persister.Add(P::kObjects, later);
    laterLink.SetParam(later, 7);
    earlierLink.SetParam(earlier, 8);
    fw.persister.Add(P::kObjects, earlier);
    twiceFirst.SetParam(twice, 9);
    fw.persister.Add(P::kObjects, twice);
    fw.persister.Add(P::kConvObjects, twice);
    twiceLast.SetParam(twice, 10);
    ASSERT_EQ(later->GetAddressCount(), 1);
    ASSERT_EQ(earlier->GetAddressCount(), 1);
    ASSERT_EQ(twice->GetAddressCount(), 2);

    fw.persister.ClearAll();
    ASSERT_EQ(later->GetAddressCount(), 1);
    EXPECT_EQ(later->GetAddressAt(0), &laterLink);
    ASSERT_EQ(earlier->GetAddressCount(), 1);
    EXPECT_EQ(earlier->GetAddressAt(0), &earlierLink);
    ASSERT_EQ(twice->GetAddressCount(), 2);
    EXPECT_EQ(twice->GetAddressAt(0), &twiceFirst);
    EXPECT_EQ(twice->GetAddressAt(1), &twiceLast);
    EXPECT_EQ(laterLink.GetEntity(), later);
    EXPECT_EQ(earlierLink.GetParamID(), 8);
    EXPECT_EQ(twiceLast.GetParamID(), 10);

    // The links left are still registered: they empty when their entity goes.
    delete later;
    delete earlier;
    delete twice;
    for (const CZEntityAddr* link : {&laterLink, &earlierLink, &twiceFirst, &twiceLast}) {
        EXPECT_TRUE(link->IsEmpty());
        EXPECT_EQ(link->GetParamID(), zparam::kNone);
    }
}

TEST(InterfacePersister, EveryAddressResolvesAsItsPartsDo) {
    // ResolveAddress goes straight to the list for an entity of the world
    // being read; ResolveAddressParts is the whole rule. Both must agree on
    // every category, on the clock's address and on other worlds' entries.
    ZStreamFramework fw;
    std::vector<CZNullObject> entities(P::kListCount * 3);
    for (int32_t l = 0; l < P::kListCount; ++l)
        for (int32_t i = 0; i < 3; ++i) fw.persister.Add(static_cast<P::List>(l), &entities[l * 3 + i]);
    int32_t resolved = 0;
    for (const int32_t world : {P::kNoWorld, P::kUniverseWorld, 0, 7})
        for (int32_t category = 0; category < 16; ++category)
            for (const int32_t index : {0, 1, 2, 3, 0xFFFF}) {
                const uint32_t address = P::MakeAddress(world, category, index);
                CZEntity* whole = fw.persister.ResolveAddressParts(world, category, index);
                EXPECT_EQ(fw.persister.ResolveAddress(address), whole)
                    << world << " " << category << " " << index;
                resolved += whole ? 1 : 0;
            }
    // The world being read is none (4095) here: its seven lists answer
    // three entries each, and the clock's address answers the clock.
    EXPECT_EQ(resolved, 7 * 3 + 1);
    EXPECT_EQ(fw.persister.ResolveAddress(P::MakeAddress(P::kUniverseWorld, P::kCatProcessor, 0)),
              static_cast<CZEntity*>(fw.clock));
    fw.persister.ClearAll();
}

}  // namespace interface_persister_test
