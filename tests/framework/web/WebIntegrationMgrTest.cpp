// The web-integration manager: page names resolved to web parameters on a
// universe built in code, entity paths through every step of the search
// order, the read-only queries and the status rule, hostile page texts, and
// the web-parameter block with its groups laid out field by field.
#include "framework/web/WebIntegrationMgr.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkInputHost.h"
#include "framework/hub/FrameworkSchedulerHost.h"
#include "framework/web/WebBrowser.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/WebParam.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/ByteBuilder.h"
#include "tests/scene/entity/WebParamGroupRows.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace web_integration_mgr_test {

// Turns the page's degrees into the radians that AngleAxisd takes, so 90 degrees becomes kPi / 2.
constexpr double kPi = 3.14159265358979323846;

// A world holding Room (a composite object) with two children called Chair
// (the second a shape with a material called Oak and a mesh called Seat) and
// a null object called Lamp; every object has its own pose.
struct ZWebWorld : ZBuiltFramework {
    ZWebWorld() {
        // Entity paths start in the current world, so it must be set before a test resolves one.
        // With no current world, even "Room.Visible" answers -12345.
        fw.GetUniverse()->SetCurrentWorldIndex(Index());
        room = static_cast<CZCompositeObject*>(Make(zcid::kCompositeObject, "Room", world));
        // This is a shape too, but it gets neither material nor mesh, so the same path can be
        // tried on a shape with a material (Chair[1]) and on one without (Chair[0]).
        chair0 = Make(zcid::kShape, "Chair", room);
        chair1 = static_cast<CZShape*>(Make(zcid::kShape, "Chair", room));
        lamp = Make(zcid::kNullObject, "Lamp", room);
        oak = static_cast<CZMaterial*>(fw.Entities().CreateProperty(zcid::kMaterial));
        oak->SetName("Oak");
        fw.Lifecycle().AddPropertyToWorld(oak, Index());
        chair1->SetMaterial(oak, false);
        seat = fw.Entities().CreateDataMap(zcid::kMeshSurface);
        seat->SetName("Seat");
        fw.Lifecycle().AddDataMapToWorld(seat, Index());
        chair1->SetGeometry(seat);
    }
    // Each new object goes in behind its parent's last child, so the order of the Make calls is
    // the sibling order. The tests rely on it: Room.Chair is the chair made first and
    // Room.Chair[1] the second.
    CZObject* Make(int32_t classId, const char* name, CZCompositeObject* parent) {
        CZObject* o = fw.Entities().CreateObject(classId);
        o->SetName(name);
        // A pose for each object lets a test tell by pointer whose pose a path reached, and keeps
        // a write to one chair from moving the others.
        auto* pose = static_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
        fw.Lifecycle().AddPropertyToWorld(pose, Index());
        o->SetKS(pose);
        fw.Lifecycle().AddObject(o, Index());
        // EXPECT rather than ASSERT, because the fatal macros return without a value and this
        // function has to return the object.
        EXPECT_EQ(zr::kOk, parent->InsertChild(o, parent->GetChildCount()));
        return o;
    }
    // Reads through the CZString overload and hands the status out only when asked. The length
    // starts at -1, so a call that leaves it unset is caught. The check also runs for failed
    // reads, which must report 0 for their empty text.
    std::string Get(const char* name, int32_t* result = nullptr) {
        CZString text;
        int32_t length = -1;
        const int32_t r = web().GetWebParam(name, text, length);
        if (result) *result = r;
        EXPECT_EQ(length, text.GetLength()) << name;
        return text.GetText();
    }
    CZWebIntegrationMgr& web() { return fw.WebIntegration(); }
    // Reads a block of the given records into the manager in mode 2 (a merge).
    void Merge(const std::vector<zwebparam_test::RecordSpec>& records) {
        // Lays the block out as the reader takes it: the record count, the records, then a group
        // block that names no groups. Each call still adds a group of its own to the manager,
        // which the ZWPG test depends on. The final ASSERT leaves only this helper, so the calling
        // test goes on after a failure.
        ZByteBuilder b;
        b.U32(static_cast<uint32_t>(records.size()));
        for (const auto& r : records) zwebparam_test::AppendRecord(b, r);
        zwebparam_test::AppendGroupBlock(b, {});
        const auto bytes = b.Bytes();
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(5, 0, 7, 0);
        in.SetPhase(2);
        ASSERT_EQ(web().ReadWebParams(in, CZWebIntegrationMgr::kModeMerge), 7);
    }
    // Gives the entity the next free stream address and registers it with the persister under the
    // object list. A record names its target by this address, so call this first and put the
    // result into the records passed to Merge.
    int32_t Address(CZEntity* e) {
        const int32_t a = static_cast<int32_t>(CZInterfacePersister::MakeAddress(
            CZInterfacePersister::kNoWorld, CZInterfacePersister::kCatObject, next++));
        e->SetStreamAddress(a);
        fw.GetPersister()->Add(CZInterfacePersister::kObjects, e);
        return a;
    }
    // This body runs before the ZBuiltFramework base is torn down, so the persister drops its
    // entries while the framework still exists.
    ~ZWebWorld() { fw.GetPersister()->ClearAll(); }

    CZCompositeObject* room = nullptr;
    CZObject* chair0 = nullptr;
    CZShape* chair1 = nullptr;
    CZObject* lamp = nullptr;
    CZMaterial* oak = nullptr;
    CZEntity* seat = nullptr;
    // Running index for Address, so no two entities of one world share a stream address.
    int32_t next = 0;
};

// Both records bear the same name and are told apart only by their order in the block: index 0 is
// chair0's, index 1 is the lamp's. A result of 7 is success and -12345 means that the name matched
// no parameter.
TEST(WebIntegrationMgr, WidthNamesAddressTheFirstTheNthOrEveryParameterOfThatName) {
    ZWebWorld t;
    const int32_t a = t.Address(t.chair0), b = t.Address(t.lamp);
    t.Merge({{"Width", a}, {"Width", b}});
    auto visible = [&](CZObject* o) { return (o->GetFlags() & CZObject::kFlagVisible) != 0; };
    // The rows run in order on one world, so each expected state builds on the row before.
    // Width[-1] hides both, Width shows chair0, Width[0] hides it again, and Width[1] shows the
    // lamp. Width[2] finds nothing and leaves the lamp visible.
    struct Row {
        const char* name;
        int32_t result;
        bool chair0, lamp;  // visible afterwards
    } rows[] = {
        {"Width[-1]", 7, false, false},                                   // sets both
        {"Width", 7, true, false},                                        // the first
        {"Width[0]", 7, false, false},     {"Width[1]", 7, false, true},  // the second
        {"Width[2]", -12345, false, true},
    };
    // Parallel to the rows: values[i] is the text written by rows[i], so the two lists must keep
    // the same length and order.
    const char* values[] = {"No", "Yes", "No", "Yes", "No"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(t.web().SetWebParam(rows[i].name, values[i]), rows[i].result) << rows[i].name;
        EXPECT_EQ(visible(t.chair0), rows[i].chair0) << rows[i].name;
        EXPECT_EQ(visible(t.lamp), rows[i].lamp) << rows[i].name;
    }
    // Only the first answers a read of them all.
    ASSERT_EQ(zr::kOk, t.web().SetWebParam("Width[1]", "Yes"));
    // The two parameters now hold different texts, so the answer to Width[-1] shows which of them
    // was read.
    ASSERT_EQ(zr::kOk, t.web().SetWebParam("Width[0]", "No"));
    EXPECT_EQ(t.Get("Width[-1]"), "No");
    EXPECT_EQ(t.Get("Width[1]"), "Yes");
}

TEST(WebIntegrationMgr, AGroupNamesTheParameterOfItsOwnMerge) {
    ZWebWorld t;
    // Two separate merges make two groups, each with a Width at its first place. Group 0 reaches
    // chair0 and group 1 the lamp, although the plain name Width would find chair0's first.
    const int32_t a = t.Address(t.chair0), b = t.Address(t.lamp);
    t.Merge({{"Width", a}});
    t.Merge({{"Width", b}});
    EXPECT_EQ(t.Get("ZWPG.length"), "2");
    ASSERT_EQ(t.web().SetWebParam("ZWPG[1].Width", "No"), 7);
    EXPECT_TRUE(t.chair0->GetFlags() & CZObject::kFlagVisible);
    EXPECT_FALSE(t.lamp->GetFlags() & CZObject::kFlagVisible) << "the second stream's Width";
    ASSERT_EQ(t.web().SetWebParam("ZWPG.Width", "No"), 7);
    EXPECT_FALSE(t.chair0->GetFlags() & CZObject::kFlagVisible) << "no index is group 0";
    // A group index past the end and a name the group does not hold give the same code; neither
    // falls back to another group.
    EXPECT_EQ(t.web().SetWebParam("ZWPG[2].Width", "No"), -12345);
    EXPECT_EQ(t.web().SetWebParam("ZWPG[1].Height", "No"), -12345);
}

TEST(WebIntegrationMgr, PathsWalkTheSearchOrderAndCountMatchesAcrossIt) {
    ZWebWorld t;
    // Processors take part in the name search beside children, material and mesh. This one shares
    // its name with the two chairs, which makes it the third match for "Chair" below the room.
    CZTestProcessorOf<84> driver("Chair");  // writes the room's pose: after its children
    driver.Writes(t.room->GetKS(), 20002000);
    CZTestProcessorOf<84> spinner("Spin");
    spinner.Writes(t.chair1->GetKS(), 20002004);
    bool made = false;
    // Resolves a path to the entity and parameter number of its first match, or to null and -1 for
    // an empty list. Both are copied out while the list is alive, and whether the list holds a
    // parameter made for the path is left in the variable above.
    auto resolves = [&](const char* name) {
        const CZWebParamList list = t.web().ResolveWebParams(name);
        CZEntity* e = list.IsEmpty() ? nullptr : list.Get()[0]->GetBinding().GetEntity();
        const int32_t id = list.IsEmpty() ? -1 : list.Get()[0]->GetBinding().GetParamID();
        made = list.HoldsMade();
        return std::make_pair(e, id);
    };
    // ZPID_ takes a parameter number on the entity reached so far, while Material_ZPID_ first
    // steps from a shape to its material, so two different paths end at Oak's 20001007. The
    // failing index is Chair[3] and not Chair[2], because index 2 is the processor called Chair.
    struct Row {
        const char* path;
        CZEntity* entity;
        int32_t id;
    } rows[] = {
        {"Room.Visible", t.room, 30000002},
        {"Room.Chair.Visible", t.chair0, 30000002},
        {"Room.Chair[1].Visible", t.chair1, 30000002},
        {"Room.Chair[3].Visible", nullptr, -1},
        {"Room.Chair[1].Oak.ZPID_20001007", t.oak, 20001007},  // a shape's material
        {"Room.Chair[1].Seat.ZPID_30000002", nullptr, -1},     // the mesh has no visibility
        {"Room.Chair[1].Position", t.chair1->GetKS(), 20002000},
        {"Room.Chair[1].Pos", t.chair1->GetKS(), 20002000},
        {"Room.Chair[1].Orientation", t.chair1->GetKS(), 20002004},
        {"Room.Chair[1].Ori", t.chair1->GetKS(), 20002004},
        {"Room.Chair[1].Scale", t.chair1->GetKS(), 20002005},
        {"Room.Chair[1].Scaling", t.chair1->GetKS(), 20002005},
        {"Room.Chair[1].Scl", t.chair1->GetKS(), 20002005},
        {"Room.Chair[1].Material_ZPID_20001007", t.oak, 20001007},
        {"Room.Chair.Material_ZPID_20001007", nullptr, -1},  // no material
        {"Room.Chair.Texture_ZPID_1", nullptr, -1},          // no material, no map
        {"Room.Lamp.Material_ZPID_20001007", nullptr, -1},   // not a shape
        {"Room.Chair[1].Geometry_ZPID_0", nullptr, -1},      // no parameter 0
        {"Room.Chair[1].Colour", nullptr, -1},
        {"Room.Lamp.ZPID_", nullptr, -1},
        {"Room.Lamp.ZPID_-2", nullptr, -1},
        {"room.Visible", nullptr, -1},  // exact case
    };
    for (const Row& row : rows) {
        const auto [entity, id] = resolves(row.path);
        EXPECT_EQ(entity, row.entity) << row.path;
        EXPECT_EQ(id, row.id) << row.path;
        // No web parameters were merged in this test, so a path that resolves must have had its
        // parameter made for it, and a failed one must hold none.
        EXPECT_EQ(made, row.entity != nullptr) << row.path;
    }
    // Matches are counted across the search order: the third Chair below the
    // room is the processor that writes its pose, after its two children.
    EXPECT_EQ(t.web().FindNamedChild(t.room, "Chair", 2), &driver);
    // Indices 0 and 1 are the two chairs and 2 is the driver, so 3 is the first index past the
    // matches.
    EXPECT_EQ(t.web().FindNamedChild(t.room, "Chair", 3), nullptr);
    EXPECT_EQ(t.web().FindNamedChild(t.chair1, "Spin", 0), &spinner) << "a processor of the pose chain";
    EXPECT_EQ(t.web().FindNamedChild(t.chair1, "Oak", 0), t.oak);
    EXPECT_EQ(t.web().FindNamedChild(t.chair1, "Seat", 0), t.seat);
    // Orientations are bound in degrees; everything else without a unit.
    const CZWebParamList ori = t.web().ResolveWebParams("Room.Chair[1].Ori");
    // Fatal, because the next line takes the first element of the list.
    ASSERT_EQ(ori.Get().size(), 1u);
    EXPECT_EQ(ori.Get()[0]->GetUnit(), 2);
    const CZWebParamList pos = t.web().ResolveWebParams("Room.Chair[1].Pos");
    ASSERT_EQ(pos.Get().size(), 1u);
    EXPECT_EQ(pos.Get()[0]->GetUnit(), 0);

    // Comes last because paths no longer resolve once the world is gone: the write answers -12345
    // and the read leaves an empty text.
    t.fw.GetUniverse()->SetCurrentWorldIndex(CZUniverse::kNoWorld);
    EXPECT_EQ(t.web().SetWebParam("Room.Visible", "No"), -12345) << "no current world";
    EXPECT_EQ(t.Get("Room.Visible").size(), 0u);
}

TEST(WebIntegrationMgr, OrientationsReadAndWriteEulerDegreesAndPositionsThePoseUnits) {
    ZWebWorld t;
    // The rotation is set in radians on the pose and read in degrees from the page. The two are
    // compared as matrices, since different Euler triples can describe the same rotation.
    auto* pose = t.chair1->GetKS();
    const CZVector3 euler{0.3f, -0.5f, 1.1f};  // radians, M = Rz * Ry * Rx
    CZOrientation o;
    o.SetEuler(euler);
    pose->SetOrientation(o);
    // These numbers are exact in binary floating point, so the later comparison of the page's text
    // can ask for equality.
    pose->SetPosition({1.5f, -2.25f, 3.0f});
    const auto read = ZPageNumbers(t.Get("Room.Chair[1].Orientation"));
    ASSERT_EQ(read.size(), 3u);
    // Eigen's rotation from the read degrees matches the pose's matrix.
    const Eigen::Matrix3d fromPage = (Eigen::AngleAxisd(read[2] * kPi / 180, Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(read[1] * kPi / 180, Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(read[0] * kPi / 180, Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    const Eigen::Matrix3d fromAngles = (Eigen::AngleAxisd(euler.z, Eigen::Vector3d::UnitZ()) *
                                        Eigen::AngleAxisd(euler.y, Eigen::Vector3d::UnitY()) *
                                        Eigen::AngleAxisd(euler.x, Eigen::Vector3d::UnitX()))
                                           .toRotationMatrix();
    // The norm sums the error of all nine matrix elements, so the bound leaves room for float
    // precision and for the trip through text.
    EXPECT_LT((fromPage - fromAngles).norm(), 2e-3) << t.Get("Room.Chair[1].Orientation");

    // The text is x, y, z in degrees: 90 about X gives kPi / 2, 30 about Z gives kPi / 6, and the
    // zero about Y drops out of the expected product.
    ASSERT_EQ(t.web().SetWebParam("Room.Chair[1].Ori", "90 0 30"), 7);
    const Eigen::Matrix3d wanted = (Eigen::AngleAxisd(kPi / 6, Eigen::Vector3d::UnitZ()) *
                                    Eigen::AngleAxisd(kPi / 2, Eigen::Vector3d::UnitX()))
                                       .toRotationMatrix();
    const CZOrientation now = pose->GetOrientation();
    for (int c = 0; c < 3; ++c) {
        // Axis c of the orientation is column c of the matrix, so its x, y and z are checked
        // against rows 0, 1 and 2.
        const CZVector3 axis = now.GetAxis(c);
        EXPECT_NEAR(axis.x, wanted(0, c), 1e-4) << "column " << c;
        EXPECT_NEAR(axis.y, wanted(1, c), 1e-4) << "column " << c;
        EXPECT_NEAR(axis.z, wanted(2, c), 1e-4) << "column " << c;
    }
    // Still the position set at the start: writing the orientation of the same pose must not
    // disturb it.
    EXPECT_EQ(ZPageNumbers(t.Get("Room.Chair[1].Pos")), (std::vector<double>{1.5, -2.25, 3.0}));
    ASSERT_EQ(t.web().SetWebParam("Room.Chair[1].Position", "4 5 -6"), 7);
    EXPECT_EQ(pose->GetPosition().x, 4.0f);
    EXPECT_EQ(pose->GetPosition().z, -6.0f);
}

TEST(WebIntegrationMgr, StatusRuleAndTheReadOnlyQueries) {
    ZWebWorld t;
    CZWebIntegrationMgr& web = t.web();
    // With reporting off a failed call answers 0 to the page, and the real code is kept for
    // ZLastError.
    web.SetErrorReport(false);
    EXPECT_EQ(web.SetWebParam("Nobody", "1"), 0);
    EXPECT_EQ(t.Get("ZLastError"), "-12345");
    // The first read of ZLastError succeeded and became the latest status itself, so the second
    // read answers 7. A page gets to see a failure code only once this way.
    EXPECT_EQ(t.Get("ZLastError"), "7");
    web.SetErrorReport(true);
    EXPECT_EQ(web.SetWebParam("Nobody", "1"), -12345);

    int32_t r = 0;
    const std::string date = t.Get("ZBuildDate", &r);
    EXPECT_EQ(r, 7);
    // Eleven characters of date, a comma and a space, and eight of time make 21. A day below 10
    // must therefore be padded, which %e in the next check accepts.
    ASSERT_EQ(date.size(), 21u) << date;
    struct tm parsed = {};
    EXPECT_NE(strptime(date.c_str(), "%b %e %Y, %H:%M:%S", &parsed), nullptr) << date;

    const std::string box = t.Get("ZGetCurRenderBox", &r);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(ZPageNumbers(box), (std::vector<double>{0.01, 0, 0, -0.01, 0, 0})) << box;
    EXPECT_EQ(web.SetWebParam("ZFunctionSetMinRenderBox", "0 0 0 1 1 1"), -9999)
        << "answers -9999 even when stored";
    // Setting the minimum box leaves the text of the current box as it was.
    EXPECT_EQ(t.Get("ZGetCurRenderBox"), box);

    t.Get("ZMO_Select", &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(web.SetWebParam("ZFunction", "NoSuchCommand"), -9999);
    // A known prefix with an unknown ending is claimed by its family and answers -1. A name
    // outside the families, such as Nobody, answers -12345.
    for (const char* family :
         {"ZDownload_Unknown", "ZDownloadIVX_Unknown", "ZMeasurements_Unknown", "ZMO_Unknown"})
        EXPECT_EQ(web.SetWebParam(family, "1"), -1) << family;
    EXPECT_EQ(t.Get("ZPerformanceStats"), "none");
    EXPECT_EQ(t.Get("ZIsDownloadInProgress"), "No");
    // With no requests, both headings are still written and nothing follows either of them.
    EXPECT_EQ(t.Get("ZGetDownloadRequests"), "[StartedRequests][NonStartedRequests]");
    t.Get("ZHardwareAccel", &r);
    EXPECT_EQ(r, -1) << "no current viewer";
    t.Get("ZLastGeneratedImage_JPEG", &r);
    EXPECT_EQ(r, -1);

    // Codes 0 to 3 have their own names; one above or below that range, here 7 and -1, reads as
    // Medium.
    const std::pair<int32_t, const char*> qualities[] = {{0, "Highest"}, {1, "High"},   {2, "Medium"},
                                                         {3, "Low"},     {7, "Medium"}, {-1, "Medium"}};
    for (const auto& [code, text] : qualities) {
        web.SetImageQuality(code);
        EXPECT_EQ(t.Get("ZImageQuality"), text) << code;
    }
    // A failing query leaves the answer empty; the status keeps the code.
    web.SetErrorReport(false);
    CZString text;
    int32_t length = 0;
    EXPECT_EQ(web.GetWebParam("Nobody", text, length), 0);
    EXPECT_EQ(length, 0);
    // The call itself answered 0, so this is where the caller learns why the text is empty.
    EXPECT_EQ(web.GetLastStatus(), -12345);
}

// Tries odd names and values in both directions. In the table -12345 means no such parameter, -4 a
// text that cannot be read as the parameter's type, -1 a value that was read but refused, and 7
// success.
TEST(WebIntegrationMgr, HostilePageTextsGetTheirCodes) {
    ZWebWorld t;
    const int32_t a = t.Address(t.chair0);
    t.Merge({{"Name", a}});
    std::string deep;
    // Gives 100,001 parts in 500,007 characters. Nothing below the room is called Room, so the
    // path cannot resolve.
    for (int i = 0; i < 100000; ++i) deep += "Room.";
    deep += "Visible";
    // 1 << 20 is 1,048,576 characters, with no dot or bracket to split the name.
    const std::string longName(1 << 20, 'N');
    std::string highBytes;
    // The counter is an int because a char could not count past 0xFF to end the loop. The result
    // is the 128 bytes from 0x80 to 0xFF, with no zero among them that would cut the C string
    // short.
    for (int c = 0x80; c <= 0xFF; ++c) highBytes += static_cast<char>(c);
    // Name[99999999999] is an index beyond the 32-bit limit of 2,147,483,647; it must fail and not
    // wrap round to a valid one. Name[abc] has no digits and so writes the first Name.
    struct Row {
        std::string name;
        std::string value;
        int32_t result;
    } rows[] = {
        {"", "Yes", -12345},
        {".", "Yes", -12345},
        {"..", "Yes", -12345},
        {"a.", "Yes", -12345},
        {"ZWPG[", "Yes", -12345},
        {"ZWPG[-1].Name", "Yes", -12345},
        {"Name[99999999999]", "Yes", -12345},
        {"Name[abc]", "Yes", 7},  // no digits: index 0
        {deep, "Yes", -12345},
        {longName, "Yes", -12345},
        {highBytes, "Yes", -12345},
        {highBytes + "." + highBytes, "Yes", -12345},
        {"Room.Lamp.ZPID_", "Yes", -12345},
        {"Room.Lamp.ZPID_-2", "Yes", -12345},
        {"Room.Chair.Texture_ZPID_1", "Yes", -12345},
        {"Name", "%s%n%s", -4},
        {"Room.Chair[1].Oak.ZPID_20001007", "", -4},
        // Numbers "%f" reads but no parameter can hold: a bad value.
        {"Room.Chair[1].Oak.ZPID_20001007", "nan", -1},
        {"Room.Chair[1].Oak.ZPID_20001007", "1e999", -1},
        {"Room.Chair[1].Oak.ZPID_20001007", "-inf", -1},
        {"Room.Chair[1].Pos", "1 nan 2", -1},
        {"Room.Chair[1].Oak.ZPID_20001007", "0.25", 7},
    };
    for (const Row& row : rows) {
        // Only 40 characters of the name go into the message, since some names here are half a
        // megabyte or more.
        EXPECT_EQ(t.web().SetWebParam(row.name.c_str(), row.value.c_str()), row.result)
            << row.name.substr(0, 40) << " = " << row.value;
        int32_t r = 0;
        t.Get(row.name.c_str(), &r);
        // Reads are checked only for names that do not resolve. Where just the value was refused,
        // the parameter exists and reading it may succeed.
        if (row.result == -12345) {
            EXPECT_EQ(r, -12345) << row.name.substr(0, 40);
        }
    }
    EXPECT_FLOAT_EQ(t.oak->GetFloat(20001007, 0), 0.25f) << "no failed text changed the value";
    // "%f" reads the first number and leaves the rest.
    EXPECT_EQ(t.web().SetWebParam("Room.Chair[1].Oak.ZPID_20001007", "1 2"), 7);
    EXPECT_FLOAT_EQ(t.oak->GetFloat(20001007, 0), 1.0f);
    // Names and values of any length and bytes are copied, never used as a format.
    EXPECT_EQ(t.web().SetWebParam(longName.c_str(), longName.c_str()), -12345);
    // A null name passes no prefix and names no parameter.
    EXPECT_EQ(t.web().SetWebParam(nullptr, "x"), -12345);
    const char* answer = nullptr;
    int32_t length = 0;
    // This overload hands out a pointer in place of filling a CZString; on failure the pointer
    // stays null.
    EXPECT_EQ(t.web().GetWebParam(nullptr, answer, length), -12345);
    EXPECT_EQ(answer, nullptr);
    // A missing value is refused with -1, while the empty text in the table gives -4.
    EXPECT_EQ(t.web().SetWebParam("Name", nullptr), -1);
}

// Each row brings its own bytes, stream version, read mode and expected groups. Three objects take
// the addresses that the row's records name, the block is read, and rows marked for it are written
// back and compared byte by byte.
TEST(WebIntegrationMgrBlock, EveryRowOfTheWebParameterBlockTableReadsAndWritesAsLaidOut) {
    using zwebparam_test::GroupRow;
    constexpr int32_t kWorld = CZInterfacePersister::kNoWorld;
    auto address = [](int32_t i) {
        return static_cast<int32_t>(
            CZInterfacePersister::MakeAddress(kWorld, CZInterfacePersister::kCatObject, i));
    };
    for (const GroupRow& row : zwebparam_test::GroupRows(address(0), address(1), address(2))) {
        // A new framework for each row, so that parameters and groups of one row cannot add to the
        // counts of the next.
        ZBuiltFramework t(row.interactive);
        CZNullObject objects[3];
        for (int32_t i = 0; i < 3; ++i) {
            objects[i].SetStreamAddress(address(i));
            t.fw.GetPersister()->Add(CZInterfacePersister::kObjects, &objects[i]);
        }
        CZIMemoryStream in(row.bytes.data(), row.bytes.size());
        in.SetVersion(row.major, row.minor, row.build, 0);
        in.SetPhase(2);
        CZWebIntegrationMgr& blocks = t.fw.WebIntegration();
        EXPECT_EQ(blocks.ReadWebParams(in, row.mode), row.result) << row.what;
        if (row.result == 7) {
            // The whole block must be consumed; bytes left over would be taken for the start of
            // whatever follows it in a stream.
            EXPECT_EQ(in.BytesRemaining(), 0) << row.what;
            ASSERT_EQ(blocks.GetWebParamCount(), 3) << row.what;
            std::vector<std::vector<int32_t>> groups;
            for (int32_t g = 0; g < blocks.GetGroupCount(); ++g)
                groups.push_back(blocks.GetGroupPositions(g));
            EXPECT_EQ(groups, row.groups) << row.what;
            if (row.writesBack) {
                CZOMemoryStream out;
                // The layout depends on the stream version, so the output needs the version of the
                // input for the bytes to match.
                out.SetVersion(row.major, row.minor, row.build, 0);
                ASSERT_EQ(blocks.WriteWebParams(out), 7) << row.what;
                EXPECT_EQ(out.Bytes(), row.bytes) << row.what;
            }
        }
        // The objects are locals declared after the framework and so are destroyed before it. The
        // persister and the manager let go of them here, while they still exist.
        t.fw.GetPersister()->ClearAll();
        blocks.DeleteWebParams();
    }
}

TEST(WebIntegrationMgrBlock, MembersAreWrittenAtTheirOwnPlaceAfterThePurge) {
    ZBuiltFramework t;
    using zwebparam_test::GroupRows;
    constexpr int32_t kWorld = CZInterfacePersister::kNoWorld;
    auto address = [](int32_t i) {
        return static_cast<int32_t>(
            CZInterfacePersister::MakeAddress(kWorld, CZInterfacePersister::kCatObject, i));
    };
    // On the heap because the test deletes it halfway; the two kept objects stay on the stack
    // until the end.
    auto* gone = new CZNullObject;
    CZNullObject kept[2];
    // The deleted object sits at index 1, the middle record, so that the third record has to move
    // up when the list is written.
    CZEntity* targets[3] = {&kept[0], gone, &kept[1]};
    for (int32_t i = 0; i < 3; ++i) {
        targets[i]->SetStreamAddress(address(i));
        t.fw.GetPersister()->Add(CZInterfacePersister::kObjects, targets[i]);
    }
    const auto row = GroupRows(address(0), address(1), address(2))[0];  // groups {0, 1} and {2}
    CZIMemoryStream in(row.bytes.data(), row.bytes.size());
    in.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(t.fw.WebIntegration().ReadWebParams(in, 1), 7);
    // The records were {0, 1} and {2}. Without record 1 the list holds two, the old record 2 is
    // now at position 1, and the groups must be written as {0} and {1}.
    delete gone;  // the second record loses its entity
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(t.fw.WebIntegration().WriteWebParams(out), 7);
    const std::vector<uint8_t> bytes = out.Bytes();
    // The comparison below steps back 24 bytes from the end, which is only valid if there are that
    // many.
    ASSERT_GE(bytes.size(), 24u);
    // The tail: length 20, two groups, {0} and {1}: the third record is now
    // second in the list.
    ZByteBuilder tail;
    // Read as words: length 20 (the five words that follow), two groups, then one member at 0 and
    // one member at 1. With the length word itself that makes 24 bytes.
    for (int32_t w : {20, 2, 1, 0, 1, 1}) tail.U32(static_cast<uint32_t>(w));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 24, bytes.end()), tail.Bytes());
    t.fw.GetPersister()->ClearAll();
}

TEST(WebIntegrationMgrBlock, AWholeUniverseReadsOnAtTheEndOfAGroupBlockWithMoreBytes) {
    ZBuiltFramework t;
    ZByteBuilder b;
    b.U32(0);  // no records
    for (int32_t w : {16, 1, 0, 0xABCD, 0x1234})
        b.U32(static_cast<uint32_t>(w));  // one empty group, 8 bytes more
    b.U32(0x5EC0DE);                      // the next block
    const auto bytes = b.Bytes();
    // The length of 16 covers the group count, the empty group's size and two extra words: 4 + 4 +
    // 8. In each mode the reader must skip the extra words by that length, so that the next word
    // read is the marker after the block.
    for (int32_t mode : {1, 2, 3}) {
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(t.fw.WebIntegration().ReadWebParams(in, mode), 7) << mode;
        int32_t next = 0;
        ASSERT_GE(in.ReadLong(next), 0) << mode;
        EXPECT_EQ(next, 0x5EC0DE) << mode;
        // Empties the manager so that the next mode starts without the group just read.
        t.fw.WebIntegration().DeleteWebParams();
    }
    // Groups that run past their block's length are malformed.
    ZByteBuilder c;
    // The length of 4 covers only the group count of 1, so the group's own size word already lies
    // outside the block.
    c.U32(0);
    for (int32_t w : {4, 1, 0}) c.U32(static_cast<uint32_t>(w));
    // One more word keeps the stream itself long enough, so the -4 comes from the block's length
    // and not from running out of bytes.
    c.U32(0);
    const auto short_ = c.Bytes();
    CZIMemoryStream in(short_.data(), short_.size());
    in.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(t.fw.WebIntegration().ReadWebParams(in, 1), -4);
}

TEST(WebIntegrationMgr, AStringParameterTakesAMegabyteOfTextAndGivesItBack) {
    ZWebWorld t;
    CZTypedValue note;
    note.SetString("");
    // The number given here is the one the path below asks for as ZPID_10500001.
    ASSERT_NE(t.lamp->EnsureCustomParams().Add(10500001, "note", note), nullptr);
    std::string big(1 << 20, 'x');
    // A format directive and a byte above 0x7F are placed inside the text; both must come back
    // unchanged, as must the full length of 1,048,576 characters.
    big[1000] = '%';
    big[1001] = 's';
    big[5000] = static_cast<char>(0xE9);
    ASSERT_EQ(t.web().SetWebParam("Room.Lamp.ZPID_10500001", big.c_str()), 7);
    EXPECT_EQ(t.Get("Room.Lamp.ZPID_10500001"), big);
}

// The plug-in instance as the manager's forwarders reach it.
class ZOwnerDouble final : public IZWebBrowser {
public:
    void OnFirstChunk() override {}
    void OnRequestProgress(CZDownloadRequest*, float) override {}
    void OnFileDelivered(CZDownloadRequest*, const CZFilePath&) override {}
    void OnRequestFinished(CZDownloadRequest*, int32_t) override {}
    int32_t CreateViewerAndStart() override { return 7; }
    void StartUniverseClock() override {}
    void SetSensorStartFlags() override {}
    void UnloadUniverse() override {}
    void StopUniverseClock() override {}
    void ResetSensors() override {}
    void PrepareForNewUniverse() override {}
    void SetRunning(bool) override {}
    int32_t EvaluateScript(const char*) override { return -1; }
    void OpenURL(const char*, bool) override {}
    int32_t StartRequest(CZDownloadRequest*) override { return -1; }
    int32_t CancelRequest(CZDownloadRequest*) override { return -1; }
    // Counted, so the test can tell a call that arrived from one that was dropped for want of an
    // owner.
    void ReloadUniverse() override { ++reloads; }
    void OpenPlayerDownloadPage() override {}
    bool IsDownloadRunning() override { return running; }
    // Puts a fixed base before the name, so the resolved text proves that the request went through
    // this object.
    int32_t ResolveURL(const char* url, CZString& out) override {
        out.AssignCStr("http://example.test/");
        out.AppendCStr(url);
        return 7;
    }
    // Counts only calls that take the focus; giving it up adds nothing.
    void Focus(bool take) override { focus += take ? 1 : 0; }
    IZFramework* GetFramework() override { return nullptr; }
    void CancelAllRequests(bool) override {}
    void Stop() override {}
    int32_t LoadUniverseURL() override { return 0; }
    int32_t AttachGraphPort() override { return 7; }
    void DetachGraphPort() override {}
    bool IsAutoUpgradeDue() override { return false; }

    int32_t reloads = 0;
    int32_t focus = 0;
    // Set directly by the test to choose the answer to ZIsDownloadInProgress.
    bool running = false;
};

TEST(WebIntegrationMgr, TheFrameworkServicesReachTheOwnerWhileThereIsOne) {
    ZWebWorld t;
    // Declared after the world and so destroyed before it, which is why the owner is cleared again
    // before the test ends.
    ZOwnerDouble owner;
    CZString url;
    EXPECT_EQ(t.fw.Media().ResolveURL("a.ivx", url), -1) << "no owner";
    t.fw.WebIntegration().SetOwner(&owner);
    ASSERT_EQ(t.fw.Media().ResolveURL("a.ivx", url), 7);
    EXPECT_STREQ(url.GetText(), "http://example.test/a.ivx");
    // Both hosts are built while an owner is set and used again after it is cleared. The counters
    // staying at 1 show that they look the owner up at each call and do not hold on to it.
    CZFrameworkSchedulerHost scheduling(t.fw);
    CZFrameworkInputHost input(t.fw);
    scheduling.RequestReload();
    EXPECT_EQ(owner.reloads, 1);
    input.FocusOwner();
    EXPECT_EQ(owner.focus, 1);
    owner.running = true;
    EXPECT_EQ(t.Get("ZIsDownloadInProgress"), "Yes");
    t.fw.WebIntegration().ClearOwner();
    EXPECT_EQ(t.fw.Media().ResolveURL("a.ivx", url), -1);
    // Without an owner these two calls do nothing and report nothing, whereas ResolveURL answers
    // -1 and the download query falls back to No.
    scheduling.RequestReload();
    input.FocusOwner();
    EXPECT_EQ(owner.reloads, 1);
    EXPECT_EQ(owner.focus, 1);
    EXPECT_EQ(t.Get("ZIsDownloadInProgress"), "No");
}

}  // namespace web_integration_mgr_test
