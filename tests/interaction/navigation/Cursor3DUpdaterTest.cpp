// The 3D cursor updater on a camera looking at the origin: pointer moves put
// the cursor on the near plane under the pointer, turned like the camera,
// and each item on the view ray through the pointer at its reference's eye
// depth scaled by the item's factor (GLM's projection and unprojection);
// a second camera in the view stops it until it is handed that camera;
// removing references keeps items paired; fewer items than references;
// no pointer or port writes nothing; hand-built records.
#include "interaction/navigation/Cursor3DUpdater.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/interaction/PointerViewTestSupport.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace cursor3d_updater_test {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty result instead of an error, so callers have to check.
// The record tests assert that their input isn't empty, and one of them relies on emptiness to
// show that no expected output exists.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/cursor_updater_" + name + ext, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Packs the values as four bytes each, lowest byte first: kCursor (10) becomes 0A 00 00 00. The
// cast to unsigned before the shift keeps negative values well defined, so -1 gives four FF bytes.
Bytes Refs(std::initializer_list<int32_t> values) {
    Bytes out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

// Reference poses take kPose0 + i, that is 30, 31, 32 and so on, so a new address must stay below
// 30 to avoid colliding with them.
enum Address : int32_t { kCursor = 10, kCamera = 20, kPose0 = 30 };

// The view, a cursor with items of the given factors and reference poses
// at the given world points, and the updater read from references (on a
// framework of their own whose entity role resolves them from its table;
// the updater then runs on the scene's).
struct ZCursorScene : ZPointerViewScene {
    // The number of factors and the number of references are independent, which lets tests build
    // unequal lists. Entities must be registered before ReadRefs, because the record names them
    // only by address. Its layout is cursor, camera, count, then the reference poses: two
    // references give 10, 20, 2, 30, 31.
    ZCursorScene(std::vector<float> factors, std::vector<glm::dvec3> references) {
        cursor.SetFramework(&fw);
        cursor.SetKS(&cursorPose);
        for (float f : factors) cursor.AddItem(new CZFullKS, f);
        reference.resize(references.size());
        for (size_t i = 0; i < references.size(); ++i) {
            reference[i] = std::make_unique<CZFullKS>();
            reference[i]->SetPosition(V(references[i]));
            Register(reference[i].get(), kPose0 + static_cast<int32_t>(i));
        }
        Register(&cursor, kCursor);
        Register(&camera, kCamera);
        updater.SetFramework(&reader);
        std::vector<int32_t> refs = {kCursor, kCamera, static_cast<int32_t>(references.size())};
        for (size_t i = 0; i < references.size(); ++i) refs.push_back(kPose0 + static_cast<int32_t>(i));
        Bytes bytes;
        for (int32_t v : refs) {
            const Bytes one = Refs({v});
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        CZIMemoryStream r;
        ZOpenStream(r, bytes);
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor doesn't allow. A failed read is therefore reported, but the scene is still
        // built and the test goes on.
        EXPECT_EQ(updater.ReadRefs(r), 7);
        updater.SetFramework(&fw);
    }
    ~ZCursorScene() {
        // Reset takes the updater out of the processor lists of the entities it is linked to, so
        // it runs first, while cursor, camera and poses all still exist.
        updater.Reset();
        cursor.Reset();
    }
    // Both sides need the address: the entity carries it as its own, and the reader's table maps
    // it back to the entity when a record is read.
    void Register(CZEntity* entity, int32_t address) {
        entity->SetStreamAddress(address);
        reader.fake.entities[address] = entity;
    }
    CZFullKS* Item(int32_t i) const { return cursor.GetPoseAt(i); }

    // Members are destroyed in reverse order, so the updater goes first and this framework, the
    // poses and the cursor outlive it. Keep the updater last.
    ZFakeRoleFramework<ZFakeEntityServices> reader;
    CZFullKS cursorPose;
    CZ3DCursor cursor;
    std::vector<std::unique_ptr<CZFullKS>> reference;
    CZ3DCursorUpdater updater;
};

void ExpectTurnedLikeCamera(const CZFullKS& pose, const CZFullKS& cameraPose, const char* what) {
    EXPECT_TRUE(pose.GetOrientation().GetQuat().IsNear(cameraPose.GetOrientation().GetQuat(), 1e-6f)) << what;
}

// Three factors pin down the depth rule near + factor * (reference depth - near). With a near
// distance of 1 and a reference depth of 7, factors 1, 0 and 0.5 give 7, 1 and 4.
TEST(Cursor3DUpdater, TheCursorAndItsItemsFollowThePointer) {
    // Items of factor 1, 0 and 0.5 with references at different depths.
    ZCursorScene s({1.0f, 0.0f, 0.5f}, {{0.5, -0.3, 0.2}, {-1.0, 0.4, -0.5}, {0.2, 0.8, -1.5}});
    const double near = s.camera.GetNear();
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {48, 36}, {80, 60}}) {
        SCOPED_TRACE(testing::Message() << "pointer " << x << ", " << y);
        s.PointAt(x, y);
        ASSERT_EQ(s.updater.Evaluate(), 7);
        const glm::dvec3 c = s.NearPoint(x, y);
        EXPECT_LT(glm::length(ZPointerViewScene::G(s.cursorPose.GetPosition()) - c), 1e-4)
            << "the cursor lies on the near plane under the pointer";
        ExpectTurnedLikeCamera(s.cursorPose, s.cameraPose, "cursor");
        for (int32_t i = 0; i < 3; ++i) {
            const glm::dvec3 item = ZPointerViewScene::G(s.Item(i)->GetPosition());
            const glm::dvec3 w = s.Project(item);
            EXPECT_NEAR(w.x, x, 1e-3) << "item " << i << " projects to the pointer pixel";
            // Pointer rows count from the top and projected window rows from the bottom, hence the
            // flip: pointer row 20 is expected at kHeight - 21.
            EXPECT_NEAR(w.y, ZPointerViewScene::kHeight - 1 - y, 1e-3) << "item " << i;
            ExpectTurnedLikeCamera(*s.Item(i), s.cameraPose, "item");
        }
        const double depth0 = s.EyeDepth(ZPointerViewScene::G(s.reference[0]->GetPosition()));
        const double depth2 = s.EyeDepth(ZPointerViewScene::G(s.reference[2]->GetPosition()));
        EXPECT_NEAR(s.EyeDepth(ZPointerViewScene::G(s.Item(0)->GetPosition())), depth0, 1e-4)
            << "factor 1 keeps the reference's depth";
        EXPECT_LT(glm::length(ZPointerViewScene::G(s.Item(1)->GetPosition()) - c), 1e-4)
            << "factor 0 puts the item on the near plane at the pointer";
        EXPECT_NEAR(s.EyeDepth(ZPointerViewScene::G(s.Item(2)->GetPosition())), (near + depth2) / 2.0, 1e-4)
            << "factor 0.5 halfway";
    }
    // Nothing moved: nothing changes, not even the change counters.
    const int32_t before = s.Item(0)->GetChangeCounter();
    // Brings the cached matrix up to date, so that a stale matrix after the next Evaluate could
    // only come from a new write to the item.
    s.Item(0)->GetMatrix();
    ASSERT_EQ(s.updater.Evaluate(), 7);
    EXPECT_EQ(s.Item(0)->GetChangeCounter(), before);
    EXPECT_FALSE(s.Item(0)->IsMatrixStale());
}

TEST(Cursor3DUpdater, ASecondCameraInTheViewStopsItUntilItIsHandedOver) {
    ZCursorScene s({1.0f}, {{0.0, 0.0, 0.0}});
    s.PointAt(30, 30);
    ASSERT_EQ(s.updater.Evaluate(), 7);
    CZFullKS otherPose;
    otherPose.SetPosition({0.0f, 0.0f, 6.0f});
    CZCamera other;
    other.SetFramework(&s.fw);
    other.SetKS(&otherPose);
    // Only the view's camera changes here; the updater still holds the first one, and that
    // mismatch is what makes Evaluate return 5555.
    s.fw.fake.viewCamera = &other;
    const CZVector3 at = s.cursorPose.GetPosition();
    const int32_t counter = s.Item(0)->GetChangeCounter();
    // The pointer has to move as well, otherwise an unchanged cursor would prove nothing: a run at
    // the old pixel would leave it where it was.
    s.PointAt(60, 20);
    EXPECT_EQ(s.updater.Evaluate(), 5555) << "the view shows another camera";
    EXPECT_EQ(s.cursorPose.GetPosition(), at);
    EXPECT_EQ(s.Item(0)->GetChangeCounter(), counter);

    // The view manager's retargeting hands it the camera the view shows.
    IZ3DCursorUpdater& retarget = s.updater;
    retarget.SetCamera(&other);
    EXPECT_EQ(retarget.GetCursorCamera(), &other);
    // Input port 0 is the camera and port 1 its pose; the references follow from port 2. Handing
    // over a camera must replace both leading ports and move the updater from the old camera's
    // processor list to the new one's.
    EXPECT_EQ(ZGetInputPort(s.updater, 0).entity, &other);
    EXPECT_EQ(ZGetInputPort(s.updater, 1).entity, &otherPose);
    EXPECT_EQ(s.camera.GetInputProcessors().Find(&s.updater), -1) << "the old camera is left";
    EXPECT_GE(other.GetInputProcessors().Find(&s.updater), 0);
    ASSERT_EQ(s.updater.Evaluate(), 7);
    CZVector3 expected;
    ASSERT_TRUE(other.UnprojectPixelOnPort(60.0f, 20.0f, s.port, expected));
    EXPECT_TRUE(s.cursorPose.GetPosition().IsNear(expected, 1e-5f)) << "under the pointer on the new camera";
    ExpectTurnedLikeCamera(s.cursorPose, otherPose, "new camera");
    // The second camera and its pose are locals declared after the scene, so they die before its
    // destructor runs. Unlinking here keeps the updater from holding on to destroyed objects.
    s.updater.Reset();
}

TEST(Cursor3DUpdater, RemovingAReferenceRemovesItsItemAndKeepsTheRestPaired) {
    ZCursorScene s({1.0f, 1.0f, 1.0f}, {{0.5, 0.0, 0.0}, {0.0, 0.5, -1.0}, {0.0, 0.0, -2.0}});
    // References and camera are input ports, yet ReadsParam answers false for them. It answers
    // true for the cursor, and there for kAny but not for a single parameter such as kPosition.
    EXPECT_FALSE(s.updater.ReadsParam(s.reference[1].get(), zparam::kAny));
    EXPECT_FALSE(s.updater.ReadsParam(&s.camera, zparam::kAny));
    EXPECT_TRUE(s.updater.ReadsParam(&s.cursor, zparam::kAny));
    EXPECT_FALSE(s.updater.ReadsParam(&s.cursor, CZFullKS::kPosition));
    // Five inputs are the camera, its pose and three references; four outputs are the cursor's
    // pose and three items.
    ASSERT_EQ(s.updater.GetInputCount(), 5);
    ASSERT_EQ(s.updater.GetOutputCount(), 4);

    // Removal shifts the indices, so the surviving item poses are remembered by pointer: old index
    // 2 must turn up at index 1.
    CZFullKS* kept[2] = {s.Item(0), s.Item(2)};
    s.updater.OnInputEntityRemoved(s.reference[1].get(), true);
    EXPECT_EQ(s.updater.GetReferenceCount(), 2);
    ASSERT_EQ(s.cursor.GetItemCount(), 2);
    EXPECT_EQ(s.Item(0), kept[0]);
    EXPECT_EQ(s.Item(1), kept[1]) << "the last item moves up beside its reference";
    EXPECT_EQ(s.reference[1]->GetInputProcessors().Find(&s.updater), -1);
    // With reference 1 gone, the third reference moves from port 4 to port 3, matching its item's
    // move from index 2 to 1.
    EXPECT_EQ(ZGetInputPort(s.updater, 3).entity, s.reference[2].get());
    s.PointAt(40, 40);
    ASSERT_EQ(s.updater.Evaluate(), 7);
    EXPECT_NEAR(s.EyeDepth(ZPointerViewScene::G(s.Item(1)->GetPosition())),
                s.EyeDepth(ZPointerViewScene::G(s.reference[2]->GetPosition())), 1e-4);

    // A part of the pose only, or an entity it does not know: nothing.
    s.updater.OnInputEntityRemoved(s.reference[0].get(), false);
    CZFullKS stranger;
    s.updater.OnInputEntityRemoved(&stranger, true);
    EXPECT_EQ(s.updater.GetReferenceCount(), 2);

    // The camera: the updater forgets it and stops.
    s.updater.OnInputEntityRemoved(&s.camera, true);
    // Losing the camera drops all ports, including those of the references that still exist, so
    // Evaluate has nothing to work on.
    EXPECT_EQ(s.updater.GetCursorCamera(), nullptr);
    EXPECT_EQ(s.updater.GetInputCount(), 0);
    EXPECT_EQ(s.updater.GetOutputCount(), 0);
    EXPECT_EQ(s.updater.Evaluate(), 5555);
}

TEST(Cursor3DUpdater, ItemsAndReferencesArePairedOnlyWhileBothExist) {
    // Fewer items than references: the extra references move nothing.
    {
        ZCursorScene s({1.0f}, {{0.0, 0.0, 0.0}, {0.5, 0.5, 0.5}, {1.0, 0.0, -1.0}});
        // One output is the cursor's pose and the other the single paired item; the two references
        // without an item add none.
        EXPECT_EQ(s.updater.GetOutputCount(), 2);
        EXPECT_GE(s.Item(0)->GetOutputProcessors().Find(&s.updater), 0);
        s.PointAt(20, 50);
        ASSERT_EQ(s.updater.Evaluate(), 7);
        EXPECT_NEAR(s.EyeDepth(ZPointerViewScene::G(s.Item(0)->GetPosition())), s.EyeDepth(glm::dvec3(0.0)),
                    1e-4);
        // This reference has index 2 while the cursor holds one item, so there is no item at that
        // index to remove.
        s.updater.OnInputEntityRemoved(s.reference[2].get(), true);
        EXPECT_EQ(s.updater.GetReferenceCount(), 2);
        EXPECT_EQ(s.cursor.GetItemCount(), 1) << "a reference without an item takes no item with it";
        EXPECT_EQ(s.updater.Evaluate(), 7);
    }
    // More items than references: the extra items stay where they are.
    {
        ZCursorScene s({1.0f, 1.0f}, {{0.0, 0.0, 0.0}});
        s.Item(1)->SetPosition({9.0f, 9.0f, 9.0f});
        // An item without a reference isn't an output of the updater, so the updater isn't listed
        // among its writers.
        EXPECT_EQ(s.Item(1)->GetOutputProcessors().Find(&s.updater), -1);
        s.PointAt(20, 50);
        ASSERT_EQ(s.updater.Evaluate(), 7);
        EXPECT_EQ(s.Item(1)->GetPosition(), (CZVector3{9.0f, 9.0f, 9.0f}));
    }
}

TEST(Cursor3DUpdater, WithoutPointerPortOrViewItWritesNothing) {
    // Each case gets a fresh scene that is ready to run, with spoil then taking away one
    // condition. The lambdas capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*spoil)(ZCursorScene&);
    };
    const Case cases[] = {
        {"no pointer", [](ZCursorScene& s) { s.DropPointer(); }},
        {"no port", [](ZCursorScene& s) { s.fw.fake.viewPort = nullptr; }},
        {"a port of zero size", [](ZCursorScene& s) { s.port.width = 0; }},
        {"no view camera", [](ZCursorScene& s) { s.fw.fake.viewCamera = nullptr; }},
        {"no framework", [](ZCursorScene& s) { s.updater.SetFramework(nullptr); }},
    };
    for (const Case& c : cases) {
        ZCursorScene s({0.5f}, {{0.0, 0.0, 0.0}});
        s.PointAt(30, 30);
        c.spoil(s);
        // Evaluate hasn't run yet in this scene, so a wrongly permitted run would move the poses
        // for the first time and show up in these counters.
        const int32_t counters[] = {s.cursorPose.GetChangeCounter(), s.Item(0)->GetChangeCounter()};
        EXPECT_EQ(s.updater.Evaluate(), 5555) << c.what;
        EXPECT_EQ(s.cursorPose.GetChangeCounter(), counters[0]) << c.what;
        EXPECT_EQ(s.Item(0)->GetChangeCounter(), counters[1]) << c.what;
        // Needed after the case that clears the framework, so that the scene's destructor resets
        // the updater with one in place; for the other cases it changes nothing.
        s.updater.SetFramework(&s.fw);
    }
}

// ---------------------------------------------------------------------------
// Records from tools/fixtures/cursor_updater_records.py.

TEST(Cursor3DUpdaterRecords, HandBuiltRecordsReadAndWriteBackByteForByte) {
    // The camera flag says whether the read ends with a camera. Where it is false, ReadRefs still
    // returns 7, keeps the references and links the cursor: a missing camera isn't a read error.
    struct Row {
        const char* name;
        bool camera;
        int32_t references;
    };
    const Row rows[] = {
        {"current", true, 2},    {"three", true, 3}, {"none", true, 0}, {"unresolved_camera", false, 1},
        {"no_camera", false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Three poses are registered because the largest record refers to three; records with
        // fewer simply leave the rest unused.
        ZCursorScene s({1.0f, 1.0f, 1.0f}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        EXPECT_EQ(s.updater.GetRecordTag(), 10270);
        EXPECT_EQ(s.updater.GetRecordEndTag(), 10271);
        EXPECT_TRUE(s.updater.IsPersistent());
        CZ3DCursorUpdater u;
        u.SetFramework(&s.reader);  // its references resolve there
        const Bytes data = Fixture(row.name, ".data"), refs = Fixture(row.name, ".refs");
        ASSERT_FALSE(data.empty());
        CZIMemoryStream d, r;
        ZOpenStream(d, data);
        ZOpenStream(r, refs);
        ASSERT_EQ(u.ReadData(d), 7);
        EXPECT_EQ(d.BytesRemaining(), 0);
        ASSERT_EQ(u.ReadRefs(r), 7);
        EXPECT_EQ(r.BytesRemaining(), 0);
        EXPECT_EQ(u.GetCursor(), &s.cursor);
        EXPECT_EQ(u.GetCursorCamera(), row.camera ? &s.camera : nullptr);
        ASSERT_EQ(u.GetReferenceCount(), row.references);
        for (int32_t i = 0; i < row.references; ++i) EXPECT_EQ(u.GetReferenceAt(i), s.reference[i].get());
        EXPECT_GE(s.cursor.GetInputProcessors().Find(&u), 0) << "linked on success";
        CZOMemoryStream out, outRefs;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(u.WriteData(out), 7);
        // The output is compared with a file of its own, not with the input, so the bytes written
        // may differ from those read.
        EXPECT_EQ(out.Bytes(), Fixture(row.name, ".data_out"));
        ASSERT_EQ(u.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), Fixture(row.name, ".refs_out"));
        u.Reset();
        EXPECT_EQ(s.cursor.GetInputProcessors().Find(&u), -1) << "reset unlinks";
    }
}

TEST(Cursor3DUpdaterRecords, HostileReferencesFailWithoutLinking) {
    for (const char* name :
         {"negative_count", "count_past_end", "huge_count", "camera_as_pose", "pose_as_cursor"}) {
        SCOPED_TRACE(name);
        ZCursorScene s({1.0f}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        CZ3DCursorUpdater u;
        u.SetFramework(&s.reader);
        const Bytes refs = Fixture(name, ".refs");
        ASSERT_FALSE(refs.empty());
        // A refused record has no expected output; Fixture returns empty for the absent file.
        EXPECT_TRUE(Fixture(name, ".refs_out").empty());
        CZIMemoryStream r;
        ZOpenStream(r, refs);
        EXPECT_EQ(u.ReadRefs(r), -4);
        // Failure must leave nothing behind, even when some addresses resolved before the bad
        // value: no references kept and no link on the cursor.
        EXPECT_EQ(u.GetReferenceCount(), 0);
        EXPECT_EQ(s.cursor.GetInputProcessors().Find(&u), -1);
    }
    // Every cut of a good reference part fails as a short read.
    ZCursorScene s({1.0f}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const Bytes refs = Fixture("three", ".refs");
    // Laid out as in ZCursorScene, a record with three references is six values or 24 bytes, so
    // the cuts run from 0 to 23 bytes and also fall inside a value. The full length is left out
    // because it reads successfully.
    for (size_t n = 0; n < refs.size(); ++n) {
        CZ3DCursorUpdater u;
        u.SetFramework(&s.reader);
        CZIMemoryStream r;
        const Bytes cut(refs.begin(), refs.begin() + static_cast<long>(n));
        ZOpenStream(r, cut);
        // Any negative code counts, since cuts at different places need not fail with the same
        // one.
        EXPECT_LT(u.ReadRefs(r), 0) << n;
        EXPECT_EQ(s.cursor.GetInputProcessors().Find(&u), -1) << n;
    }
}

}  // namespace cursor3d_updater_test
