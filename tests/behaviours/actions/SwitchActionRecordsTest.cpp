// The records of the switch, clock and page actions, from hand-built bytes
// (tools/fixtures/switch_page_records.py): one table drives reading (old
// and current layouts, saved states and stream files) and byte-exact
// writing of the current layout; every truncation fails with -4 and leaves
// no link behind.
#include "behaviours/actions/PageActions.h"
#include "behaviours/actions/SwitchActions.h"
#include "behaviours/actions/TimeActions.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/primitives/MeshSphere.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/actions/SwitchActionTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace switch_action_records_test {

using Bytes = std::vector<uint8_t>;

// Opens in binary mode so that no byte is translated on the way in: "goto_time" with ".read" loads
// switch_goto_time.read from the fixture directory. A file that can't be opened records a failure
// but doesn't end the test, and the caller goes on with an empty vector.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/switch_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Selects the class that Make builds. A new kind needs both a value here and a case there.
enum class Kind { Camera, Material, Geom, Pose, GotoTime, ControlTime, Hyperlink, Tooltip, Download };

struct Row {
    const char* name;
    Kind kind;
    int16_t major, minor, build;
    // Read passes this to the stream's SetPhase, and the writing test passes the same value to the
    // output stream. The saved states use 1 and the stream files 2, so a saved state is also
    // written back as a saved state.
    int32_t purpose;  // the persist context's purpose code (phase)
    int32_t result;
};

// clang-format off
const Row kRows[] = {
    {"camera_file",             Kind::Camera,      1, 0, 838, 2,  7},
    {"camera_saved",            Kind::Camera,      1, 0, 838, 1,  7},
    {"camera_saved_none",       Kind::Camera,      3, 0,  27, 1,  7},
    {"camera_1_0_837",          Kind::Camera,      1, 0, 837, 1,  7},
    {"camera_wrong_class",      Kind::Camera,      3, 0,  27, 2,  7},
    {"material_file",           Kind::Material,    3, 0,  27, 2,  7},
    {"material_had_none",       Kind::Material,    1, 0, 838, 1,  7},
    {"material_saved",          Kind::Material,    3, 0,  27, 1,  7},
    {"geom_saved",              Kind::Geom,        1, 0, 838, 1,  7},
    {"geom_file",               Kind::Geom,        1, 0, 838, 2,  7},
    {"pose_1_0_826",            Kind::Pose,        1, 0, 826, 2,  7},
    {"pose_1_0_827",            Kind::Pose,        1, 0, 827, 2,  7},
    {"pose_3_0_26",             Kind::Pose,        3, 0,  26, 2,  7},
    {"pose_3_0_27",             Kind::Pose,        3, 0,  27, 2,  7},
    {"pose_other_channel",      Kind::Pose,        3, 0,  27, 2,  7},
    {"pose_saved",              Kind::Pose,        3, 0,  27, 1,  7},
    {"pose_not_saved",          Kind::Pose,        3, 0,  27, 1,  7},
    {"pose_bad_orientation",    Kind::Pose,        3, 0,  27, 2, -4},
    {"goto_time",               Kind::GotoTime,    3, 0,  27, 2,  7},
    {"control_time",            Kind::ControlTime, 3, 0,  27, 2,  7},
    {"hyperlink",               Kind::Hyperlink,   3, 0,  27, 2,  7},
    {"tooltip",                 Kind::Tooltip,     3, 0,  27, 2,  7},
    {"download_1_5_109",        Kind::Download,    1, 5, 109, 2,  7},
    {"download_1_5_110",        Kind::Download,    1, 5, 110, 2,  7},
    {"download_1_5_110_attach", Kind::Download,    1, 5, 110, 2,  7},
    {"download_1_5_119",        Kind::Download,    1, 5, 119, 2,  7},
    {"download_1_5_120",        Kind::Download,    1, 5, 120, 2,  7},
    {"download_3_0_10",         Kind::Download,    3, 0,  10, 2,  7},
    {"download_3_0_11",         Kind::Download,    3, 0,  11, 2,  7},
    {"download_attach",         Kind::Download,    3, 0,  27, 2,  7},
    {"download_mode_too_large", Kind::Download,    3, 0,  27, 2, -4},
};
// clang-format on

// The entities the references name (see the fixture script).
struct World {
    // The addresses 40 to 50 are the numbers the fixture bytes use as references, so changing one
    // here means changing the fixtures too. The map has no address because it is reached through
    // the driver, and it has to be attached before a pose record is read: a driver without a
    // two-key map is dropped.
    World() {
        driver.map = &map;
        map.SetFramework(&fw);
        graph.AddProcessor(&driver);
        Register(camera, 40);
        Register(camera2, 41);
        Register(shape, 42);
        Register(material, 43);
        Register(material2, 44);
        Register(geom, 45);
        Register(geom2, 46);
        Register(pose, 47);
        Register(driver, 48);
        Register(object, 49);
        Register(parent, 50);
    }
    // Runs before the members are destroyed. The driver is destroyed before fw, so without this
    // call the graph inside fw would still list a driver that no longer exists.
    ~World() { graph.RemoveProcessor(&driver); }
    // Puts the same address on the entity and in the table: reading goes from number to entity
    // through the table, while ExpectNoLinks prints the entity's own number to tell which one
    // failed.
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        fw.fake.entities[address] = &e;
    }
    // No action is left among the entities' readers or writers.
    void ExpectNoLinks() {
        for (CZIOEntity* e : std::initializer_list<CZIOEntity*>{&camera, &camera2, &shape, &material, &pose,
                                                                &driver, &object, &parent}) {
            // Both directions are checked because an action registers differently by role: a
            // material switch, for example, appears among the material's input actions and the
            // shape's output actions.
            EXPECT_EQ(e->GetInputActions().GetCount(), 0) << e->GetStreamAddress();
            EXPECT_EQ(e->GetOutputActions().GetCount(), 0) << e->GetStreamAddress();
        }
    }
    // Declared first and so destroyed last, since the entities below are all given a pointer to
    // it. The graph reference binds to a member of it and has to come after it.
    ZFakeRoleFramework<ZFakeEntityServices> fw;  // resolves the references from its table
    CZPDG& graph = fw.pdg;
    CZCamera camera, camera2;
    CZMaterial material, material2;
    CZMeshSphere geom, geom2;
    CZShape shape;
    CZFullKS pose;
    ZPoseKeyMap map;
    ZPoseTestDriver driver{"pose driver"};
    CZNullObject object, parent;
};

// Returns an action that already has its framework, which it needs before ReadRefs can turn
// addresses into entities. The switch has no default: a kind without a case would leave the
// pointer null at the SetFramework call.
std::unique_ptr<CZAction> Make(Kind kind, IZFramework& fw) {
    std::unique_ptr<CZAction> a;
    switch (kind) {
        case Kind::Camera:
            a = std::make_unique<CZCameraSwitchAction>();
            break;
        case Kind::Material:
            a = std::make_unique<CZMaterialSwitchAction>();
            break;
        case Kind::Geom:
            a = std::make_unique<CZGeomSwitchAction>();
            break;
        case Kind::Pose:
            a = std::make_unique<CZPoseSwitchAction>();
            break;
        case Kind::GotoTime:
            a = std::make_unique<CZGotoTimeAction>();
            break;
        case Kind::ControlTime:
            a = std::make_unique<CZControlTimeAction>();
            break;
        case Kind::Hyperlink:
            a = std::make_unique<CZHyperlinkAction>();
            break;
        case Kind::Tooltip:
            a = std::make_unique<CZTooltipTextAction>();
            break;
        case Kind::Download:
            a = std::make_unique<CZDownloadZWSAction>();
            break;
    }
    a->SetFramework(&fw);
    return a;
}

const Row& RowNamed(const char* name) {
    for (const Row& row : kRows)
        if (std::string(row.name) == name) return row;
    // A misspelt name is recorded as a failure. The first row is returned because the function has
    // to hand back a reference to something.
    ADD_FAILURE() << name;
    return kRows[0];
}

// Data then references; a reference pass with nothing of its own (5555) is
// a success.
int32_t Read(CZAction& a, const Bytes& in, size_t n, const Row& row, int64_t* left = nullptr) {
    // The stream ends after n bytes, whatever the size of the buffer, which is how the truncation
    // test cuts a record short without building a new one.
    CZIMemoryStream s(in.data(), n);
    // Version and phase are set before the first read, because the layout the action expects
    // depends on them.
    s.SetVersion(row.major, row.minor, row.build, 0);
    s.SetPhase(row.purpose);
    int32_t r = a.ReadData(s);
    // The references follow the data in the same stream, so this call starts where ReadData
    // stopped. It is skipped after a failure, and the data's error code is then what the caller
    // gets.
    if (r >= 0) r = a.ReadRefs(s);
    // Stored on failure as well as on success. A record read completely leaves 0.
    if (left) *left = s.BytesRemaining();
    return r == 5555 ? 7 : r;
}

int32_t ReadNamed(CZAction& a, const char* name) {
    const Bytes in = Fixture(name, ".read");
    return Read(a, in, in.size(), RowNamed(name));
}

// Each row gets a new World, so a link left by one record can't be blamed on the next. The inner
// block destroys the action before the links are counted.
TEST(SwitchActionRecords, EachRecordReadsAndWritesBackInTheCurrentLayoutOrFailsWithMinus4) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        {
            std::unique_ptr<CZAction> action = Make(row.kind, world.fw);
            // Starts at -1, a value no complete read gives, so the check for 0 below passes only
            // if Read really stored a count.
            int64_t left = -1;
            // An ASSERT ends the whole test, so the rows after a failing one are not run.
            ASSERT_EQ(Read(*action, in, in.size(), row, &left), row.result);
            if (row.result >= 0) {
                EXPECT_EQ(left, 0);
                CZOMemoryStream out;
                // The written version is the same for every row, whatever version was read. A
                // 1.0.826 pose therefore comes out in the same layout as a 3.0.27 one, and its
                // .write fixture holds that upgraded form.
                out.SetVersion(5, 0, 7, 0);
                out.SetPhase(row.purpose);
                int32_t r = action->WriteData(out);
                if (r >= 0) r = action->WriteRefs(out);
                // WriteRefs may answer 5555 when there are no references of its own. Read folds
                // that code into 7, but here the raw result is seen, so both count as success.
                ASSERT_TRUE(r == 7 || r == 5555) << r;
                EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
            }
            // Gives up the links while the World's entities still exist; ExpectNoLinks then
            // verifies it.
            action->Reset();
        }
        world.ExpectNoLinks();
    }
}

TEST(SwitchActionRecords, EveryTruncationFailsWithMinus4AndLeavesNoLinkBehind) {
    for (const Row& row : kRows) {
        // Rows that fail at full length are left out, as their -4 would say nothing about the cut.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        // Tries each length from 0 to one byte short, so a 10-byte record is read with 0 to 9
        // bytes and the cut falls in the data as well as in the references. One World serves all
        // lengths: it has to be free of links after each, so a leftover shows up at the length
        // that caused it.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            std::unique_ptr<CZAction> action = Make(row.kind, world.fw);
            EXPECT_EQ(Read(*action, in, n, row), -4);
            action->Reset();
            world.ExpectNoLinks();
        }
    }
}

TEST(SwitchActionRecords, ReadRecordsCarryTheirFieldsAndLinks) {
    {
        // Declared before the actions in its block, so it outlives them and the entities they
        // point to.
        World w;
        CZCameraSwitchAction camera;
        camera.SetFramework(&w.fw);
        ASSERT_EQ(ReadNamed(camera, "camera_saved"), 7);
        EXPECT_EQ(camera.GetCamera(), &w.camera);
        EXPECT_EQ(camera.GetSavedCamera(), &w.camera2);
        EXPECT_EQ(w.camera.GetOutputActions().GetCount(), 1);
        camera.Reset();
    }
    {
        World w;
        CZMaterialSwitchAction material;
        material.SetFramework(&w.fw);
        ASSERT_EQ(ReadNamed(material, "material_had_none"), 7);
        EXPECT_TRUE(material.HadNone());
        EXPECT_EQ(material.GetShape(), &w.shape);
        EXPECT_EQ(w.material.GetInputActions().GetCount(), 1);
        material.Reset();
        // The same World can be used again because the material switch was reset first; both
        // records work on shapes and would otherwise mix their links.
        CZGeomSwitchAction geom;
        geom.SetFramework(&w.fw);
        ASSERT_EQ(ReadNamed(geom, "geom_saved"), 7);
        EXPECT_EQ(geom.GetGeometry(), &w.geom);
        EXPECT_EQ(geom.GetSavedGeometry(), &w.geom2);
        geom.Reset();
    }
    {
        World w;
        CZPoseSwitchAction pose;
        pose.SetFramework(&w.fw);
        ASSERT_EQ(ReadNamed(pose, "pose_1_0_826"), 7);
        // Channel -2 stands for all channels at once.
        EXPECT_EQ(pose.GetChannel(), -2);
        EXPECT_EQ(pose.GetTargetScale(), (CZVector3{2, 2, 2}));
        EXPECT_EQ(pose.GetSourceCount(), 0) << "no driver before 1.0.827";
        pose.Reset();
        // The same action object is read again, which works because Reset cleared the earlier
        // record.
        ASSERT_EQ(ReadNamed(pose, "pose_3_0_27"), 7);
        EXPECT_EQ(pose.GetSource(0), &w.driver);
        EXPECT_FALSE(w.driver.IsActive()) << "a kept driver is disabled";
        EXPECT_EQ(pose.GetInterpolation(), 1);
        EXPECT_TRUE(pose.GetLocal());
        EXPECT_FLOAT_EQ(pose.GetDuration(), 2.0f);
        pose.Reset();
        // The bytes are the same as in the previous read, but the driver's map now reports three
        // keys. The change stays in this World, so the checks that need a kept driver come before
        // it.
        w.map.keyCount = 3;
        ASSERT_EQ(ReadNamed(pose, "pose_3_0_27"), 7);
        EXPECT_EQ(pose.GetSourceCount(), 0) << "a driver without a two-key map is dropped";
        pose.Reset();
        ASSERT_EQ(ReadNamed(pose, "pose_saved"), 7);
        EXPECT_TRUE(pose.IsSaved());
        EXPECT_EQ(pose.GetSavedPosition(), (CZVector3{7, 8, 9}));
        pose.Reset();
    }
    {
        World w;
        CZGotoTimeAction go;
        go.SetFramework(&w.fw);
        ASSERT_EQ(ReadNamed(go, "goto_time"), 7);
        // Compared exactly, since reading must not round. The duration parameter of the pose
        // switch does round, turning 1.26 into 1.3; the same rule here would give 5.3.
        EXPECT_EQ(go.GetTime(), 5.26f) << "read back as stored";
        EXPECT_EQ(go.GetClock(), w.fw.clock);
        go.Reset();
        CZTooltipTextAction tip;
        tip.SetFramework(&w.fw);
        ASSERT_EQ(ReadNamed(tip, "tooltip"), 7);
        EXPECT_STREQ(tip.GetText().GetText(), "Lamp");
        EXPECT_FLOAT_EQ(tip.GetBackgroundColor().a, 0.5f);
        EXPECT_EQ(tip.GetObject(), &w.object);
        tip.Reset();
    }
    {
        // All the download records share this World, so each action is reset before the next one
        // is read.
        World w;
        struct Case {
            const char* name;
            int32_t mode;
            bool exclusive;
        };
        const Case cases[] = {
            {"download_1_5_109", 1, true},        {"download_1_5_110", 3, true},
            {"download_1_5_110_attach", 4, true}, {"download_1_5_119", 4, true},
            {"download_1_5_120", 1, true},        {"download_3_0_10", 2, true},
            {"download_3_0_11", 0, false},        {"download_attach", 4, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CZDownloadZWSAction dl;
            dl.SetFramework(&w.fw);
            ASSERT_EQ(ReadNamed(dl, c.name), 7);
            EXPECT_EQ(dl.GetMode(), c.mode);
            EXPECT_EQ(dl.GetExclusive(), c.exclusive);
            // A parent is expected for mode 4 alone; in every other mode the action has to report
            // null.
            EXPECT_EQ(dl.GetParent(), c.mode == 4 ? &w.parent : nullptr);
            dl.Reset();
        }
    }
}

}  // namespace switch_action_records_test
