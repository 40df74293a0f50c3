// The records of the bend, push, camera-drag, custom and delete actions,
// from hand-built bytes (tools/fixtures/shape_camera_script_action_records.py):
// one table drives reading (old and current layouts, values out of range
// kept as they are) and byte-exact writing of the current layout; every
// truncation fails with -4 and leaves no link behind.
#include "behaviours/actions/CustomAction.h"
#include "behaviours/actions/DeformActions.h"
#include "behaviours/actions/DeleteAction.h"
#include "behaviours/actions/ManipCameraAction.h"
#include "behaviours/scripts/ScriptMap.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/OwnerLists.h"
#include "scene/objects/Shape.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace shape_camera_script_action_records_test {

using Bytes = std::vector<uint8_t>;

// Feeds hand-built records to five kinds of action and checks their fields, the bytes they write
// back and the links they make to other entities. Each table row names a pair of files, the bytes
// to read and the bytes expected from writing, with the stream version to read under. Make builds
// the action, World supplies the entities its references name by address, and Read runs the data
// pass and then the reference pass. Once an action has been reset, the entities must be free of
// links again.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/action_" + name + ext, std::ios::binary);
    // ASSERT_TRUE cannot be used in a function that returns a value. A missing file is therefore
    // reported here and gives empty bytes, and the caller goes on.
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

enum class Kind { Bend, Push, Camera, Custom, Delete };

// The version applies to reading only; writing uses 5.0.7 for each row. An old record such as
// bend_1_0_803 is thus expected to come out in the current layout.
struct Row {
    const char* name;
    Kind kind;
    int16_t major, minor, build;
};

// clang-format off
const Row kRows[] = {
    {"bend_current",   Kind::Bend,   1, 0, 804},
    {"bend_1_0_803",   Kind::Bend,   1, 0, 803},
    {"bend_clamped",   Kind::Bend,   5, 0,   7},
    {"bend_no_shape",  Kind::Bend,   5, 0,   7},
    {"push_current",   Kind::Push,   5, 0,   7},
    {"push_clamped",   Kind::Push,   5, 0,   7},
    {"camera_orbit",   Kind::Camera, 5, 0,   7},
    {"camera_pan",     Kind::Camera, 5, 0,   7},
    {"custom_current", Kind::Custom, 5, 0,   7},
    {"custom_unbound", Kind::Custom, 5, 0,   7},
    {"delete_current", Kind::Delete, 5, 0,   7},
    {"delete_unbound", Kind::Delete, 5, 0,   7},
};
// clang-format on

// The entities the references name: shape 40, target 41, script map 42.
struct World {
    // The addresses must match those inside the fixture bytes, since a reference in a record is
    // found by its address in the fake framework's table.
    World() {
        Register(shape, 40);
        Register(target, 41);
        Register(script, 42);
    }
    ~World() { script.Reset(); }
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        fw.fake.entities[address] = &e;
    }
    // Looks at both directions for all three entities, and also at the script map's owner list,
    // because a custom action is held there as an owner and not as an input or output action.
    void ExpectNoLinks() {
        for (CZIOEntity* e : std::initializer_list<CZIOEntity*>{&shape, &target, &script}) {
            EXPECT_EQ(e->GetInputActions().GetCount(), 0) << e->GetStreamAddress();
            EXPECT_EQ(e->GetOutputActions().GetCount(), 0) << e->GetStreamAddress();
        }
        EXPECT_EQ(ZGetOwnerList(&script)->GetOwnerCount(), 0);
    }
    // Declared first so that it is destroyed last, after the entities that point to it.
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZShape shape;
    CZTestEntity target;
    CZScriptMap script;
};

// A new Kind needs its own case here: the pointer stays null until a case fills it, and the
// framework is set through it right after the switch.
std::unique_ptr<CZAction> Make(Kind kind, IZFramework& fw) {
    std::unique_ptr<CZAction> a;
    switch (kind) {
        case Kind::Bend:
            a = std::make_unique<CZBendDeformAction>();
            break;
        case Kind::Push:
            a = std::make_unique<CZPushSurfaceAction>();
            break;
        case Kind::Camera:
            a = std::make_unique<CZManipCameraAction>();
            break;
        case Kind::Custom:
            a = std::make_unique<CZCustomAction>();
            break;
        case Kind::Delete:
            a = std::make_unique<CZDeleteAction>();
            break;
    }
    a->SetFramework(&fw);
    return a;
}

// The camera action has no references: its passes answer 5555, as the
// record layer expects of an entity without them.
int32_t NoRefsIsOk(int32_t r) {
    // Other answers pass through unchanged, so a failure such as -4 still reaches the caller.
    return r == 5555 ? 7 : r;
}

// Shows the stream only the first n bytes, which is how a truncated record is made. The reference
// pass runs only if the data pass did not fail, so the result is the first failure met. The count
// of unread bytes is given after a failure too.
int32_t Read(CZAction& a, const Bytes& in, size_t n, const Row& row, int64_t* left = nullptr) {
    CZIMemoryStream s(in.data(), n);
    s.SetVersion(row.major, row.minor, row.build, 0);
    s.SetPhase(2);
    int32_t r = a.ReadData(s);
    // A record without references answers that it had none to read (5555).
    if (r >= 0) r = NoRefsIsOk(a.ReadRefs(s));
    if (left) *left = s.BytesRemaining();
    return r;
}

const Row& RowNamed(const char* name) {
    for (const Row& row : kRows)
        if (std::string(row.name) == name) return row;
    // An unknown name falls back to the first row, and with it to version 1.0.804, so a name
    // passed in has to match the table exactly.
    return kRows[0];
}

TEST(ShapeCameraScriptActionRecords, EachRecordReadsAndWritesBackInTheCurrentLayout) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        {
            std::unique_ptr<CZAction> action = Make(row.kind, world.fw);
            // Starts at -1 so that a count that was never filled in cannot pass for 0, the sign
            // that the whole record was consumed.
            int64_t left = -1;
            ASSERT_EQ(Read(*action, in, in.size(), row, &left), 7);
            EXPECT_EQ(left, 0);
            CZOMemoryStream out;
            out.SetVersion(5, 0, 7, 0);
            out.SetPhase(2);
            int32_t r = action->WriteData(out);
            if (r >= 0) r = NoRefsIsOk(action->WriteRefs(out));
            ASSERT_EQ(r, 7);
            EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
            // The links are checked after the inner block, when the action has been both reset and
            // destroyed; the entities outlive it in World.
            action->Reset();
        }
        world.ExpectNoLinks();
    }
}

TEST(ShapeCameraScriptActionRecords, EveryTruncationFailsWithMinus4AndLeavesNoLinkBehind) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        // Runs over each shorter length, from the empty record to one byte less than the whole.
        // All lengths of a row share one World, while the action is new each time, so a link left
        // by one length would be seen at once.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            std::unique_ptr<CZAction> action = Make(row.kind, world.fw);
            // The same -4 is required whether the cut falls in the data or in the references.
            EXPECT_EQ(Read(*action, in, n, row), -4);
            action->Reset();
            world.ExpectNoLinks();
        }
    }
}

TEST(ShapeCameraScriptActionRecords, ReadRecordsCarryTheirFieldsAndLinks) {
    // Takes the version from the table row of the same name, so old layouts are read as old ones
    // here too.
    const auto read = [](const char* name, CZAction& a) {
        const Bytes in = Fixture(name, ".read");
        return Read(a, in, in.size(), RowNamed(name));
    };
    World w;
    CZBendDeformAction bend;
    bend.SetFramework(&w.fw);
    ASSERT_EQ(read("bend_1_0_803", bend), 7);
    EXPECT_EQ(bend.GetCentre(), (CZVector3{0.0f, -1.0f, 0.5f}));
    EXPECT_EQ(bend.GetAxisIndex(), 0);
    EXPECT_EQ(bend.GetMinAngle(), -1.0f);
    EXPECT_EQ(bend.GetMaxAngle(), 2.0f);
    EXPECT_EQ(bend.GetLength(), 3.0f) << "the dropped float is not the length";
    EXPECT_EQ(bend.GetBendRate(), 0.25f);
    EXPECT_EQ(bend.GetReleaseRate(), 0.75f);
    EXPECT_EQ(bend.GetShape(), &w.shape);
    // Reading made the bend action an output action of the shape; the Reset below has to take it
    // out again for the last check to hold.
    EXPECT_EQ(w.shape.GetOutputActions().GetCount(), 1);
    bend.Reset();
    // Values outside the parameters' ranges are kept as the record holds
    // them.
    CZBendDeformAction wild;
    wild.SetFramework(&w.fw);
    ASSERT_EQ(read("bend_clamped", wild), 7);
    EXPECT_EQ(wild.GetAxis(), (CZVector3{0.0f, 0.0f, 0.0f}));
    // The minimum of 3 lies above the maximum of 1 and stays there: reading neither swaps nor
    // clamps the pair.
    EXPECT_EQ(wild.GetMinAngle(), 3.0f);
    EXPECT_EQ(wild.GetMaxAngle(), 1.0f);
    EXPECT_EQ(wild.GetLength(), -1.0f);
    EXPECT_EQ(wild.GetBendRate(), 1.5f);
    EXPECT_EQ(wild.GetReleaseRate(), -2.0f);
    wild.Reset();
    CZPushSurfaceAction dent;
    dent.SetFramework(&w.fw);
    ASSERT_EQ(read("push_clamped", dent), 7);
    EXPECT_EQ(dent.GetValueC(), -1.0f);
    EXPECT_EQ(dent.GetValueB(), 0.01f);
    EXPECT_EQ(dent.GetValueA(), 0.05f);
    EXPECT_EQ(dent.GetPushRate(), 2.0f);
    EXPECT_EQ(dent.GetReleaseRate(), -1.0f);
    dent.Reset();

    // Its record names no entities, so it makes no link and needs no Reset before the final check.
    CZManipCameraAction camera;
    camera.SetFramework(&w.fw);
    ASSERT_EQ(read("camera_orbit", camera), 7);
    EXPECT_EQ(camera.GetKind(), 4);
    EXPECT_EQ(camera.GetPanMode(), 3);
    EXPECT_EQ(camera.GetOrbitMode(), 12);
    EXPECT_TRUE(camera.GetRadiusOption());
    EXPECT_FALSE(camera.GetDragFlag());
    EXPECT_TRUE(camera.GetLookAroundFlag());
    EXPECT_EQ(camera.GetWeight(), 0.5f);

    CZCustomAction custom;
    custom.SetFramework(&w.fw);
    ASSERT_EQ(read("custom_current", custom), 7);
    EXPECT_EQ(custom.GetScriptMap(), &w.script);
    EXPECT_EQ(ZGetOwnerList(&w.script)->GetOwnerAt(0), &custom) << "an owner of the script map";
    EXPECT_EQ(custom.GetTargetEntity(), &w.target);
    EXPECT_EQ(custom.GetParamID(), CZTestEntity::kOwnFloat);
    EXPECT_EQ(custom.GetUnitCode(), 2);
    // The target counts one output action now, because the earlier actions linked to the shape or
    // to nothing.
    EXPECT_EQ(w.target.GetOutputActions().GetCount(), 1);
    custom.Reset();

    CZDeleteAction del;
    del.SetFramework(&w.fw);
    ASSERT_EQ(read("delete_current", del), 7);
    EXPECT_EQ(del.GetTargetEntity(), &w.target);
    // Execute hands the target to the framework's deletion queue. The fake only lists it, which
    // matters because the target is a member of World and is still used below.
    del.Execute(0.0f);
    EXPECT_EQ(w.fw.fake.queuedDeletions, std::vector<CZEntity*>{&w.target});
    del.Reset();
    // All the actions are still alive here, so the links must have been removed by Reset and not
    // by their destructors.
    w.ExpectNoLinks();
}

}  // namespace shape_camera_script_action_records_test
