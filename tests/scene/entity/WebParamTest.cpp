/*
 * Checks how a web parameter ties a name and a display unit to one parameter of an entity:
 * binding, reading, setting from text, and the stream record. Reading and setting need a
 * successful binding first; after that the tests set text and look at the entity itself for what
 * was stored. Results are compared as numbers: 7 for success, and -1, -4 or -5 according to what
 * was refused. One test stands apart and checks which entities are collected as the pose chain of
 * an object. Components and Value translate between typed values and plain float lists for the
 * table of display units.
 */
#include "scene/entity/WebParam.h"

#include "foundation/streams/IMemoryStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace web_param_test {

using Bytes = std::vector<uint8_t>;

// A pose stand-in: class 49 with a float parameter of its own.
class CZPoseDouble : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(49, CZTestEntity)
    CZValueKind GetParamType(CZParamID id) const override {
        // Binding needs a parameter that the entity answers, so 20002005 reports a kind here. Any
        // other id falls through to the base, which lets the custom parameter 10500001 be bound on
        // the same pose.
        return id == 20002005 ? CZValueKind::Float : CZTestEntity::GetParamType(id);
    }
    float GetFloat(CZParamID id, int32_t s) override {
        return id == 20002005 ? scale : CZTestEntity::GetFloat(id, s);
    }
    // The value lands in scale, where the test reads it without going through the web parameter.
    // The element index s plays no part for this id.
    void SetFloat(CZParamID id, int32_t s, float v) override {
        if (id == 20002005)
            scale = v;
        else
            CZTestEntity::SetFloat(id, s, v);
    }
    bool IsParamWritable(CZParamID id) const override {
        return id != 20002006 && CZTestEntity::IsParamWritable(id);
    }
    float scale = 1.0f;
};

TEST(WebParam, BindingNeedsAParameterTheEntityAnswers) {
    CZTestEntity e;
    CZWebParam p;
    // The arguments are entity, parameter id, element and display unit. CZTestEntity does not
    // answer 30999999, so nothing is bound, and the reads and writes below fail with -1 as well.
    EXPECT_EQ(p.Bind(&e, 30999999, 0, 0), -1);
    EXPECT_FALSE(p.IsBound());
    CZTypedValue v;
    EXPECT_EQ(p.GetValue(v), -1);
    ZStreamFramework fw;
    EXPECT_EQ(p.SetValueFromString("1", fw), -1);
    EXPECT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 0), 7);
    EXPECT_EQ(p.GetKind(), CZValueKind::Float);
    // A refused binding sets the kind to 0 and keeps the binding it had.
    CZTestEntity other;
    // The element 3 and unit 2 passed here differ from the bound 0 and 0, so the unit check below
    // would show a refused call that had stored part of its arguments.
    EXPECT_EQ(p.Bind(&other, 30999999, 3, 2), -1);
    EXPECT_EQ(p.GetKind(), CZValueKind::None);
    EXPECT_EQ(p.GetBinding().GetEntity(), &e);
    EXPECT_EQ(p.GetBinding().GetParamID(), CZTestEntity::kOwnFloat);
    EXPECT_EQ(p.GetUnit(), 0);
    EXPECT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 0), 7);
    // A null entity is refused in the same way as an unknown parameter: the kind is dropped while
    // the earlier entity stays in the binding.
    EXPECT_EQ(p.Bind(nullptr, CZTestEntity::kOwnFloat, 0, 0), -1);
    EXPECT_EQ(p.GetKind(), CZValueKind::None);
    EXPECT_EQ(p.GetBinding().GetEntity(), &e);
    p.SetName("height");
    // Clear goes further than a refused Bind: it drops the binding and the name too. The name must
    // then read as an empty string, since EXPECT_STREQ tells a null pointer from "".
    p.Clear();
    EXPECT_STREQ(p.GetName(), "");
    EXPECT_FALSE(p.IsBound());
}

TEST(WebParam, AnglesTravelInDegreesAndTextIsParsedByKind) {
    CZTestEntity e;
    ZFakeRoleFramework<ZFakeSchedulerServices> fw;
    CZWebParam p;
    ASSERT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 2), 7);
    // Unit 2 shows radians as degrees. The entity keeps pi/2 and the page reads 90; the text "45"
    // set below is stored as pi/4.
    e.own = 3.14159265f / 2;
    CZTypedValue v;
    ASSERT_EQ(p.GetValue(v), 7);
    EXPECT_NEAR(v.GetFloat(), 90.0f, 1e-3f);
    ASSERT_EQ(p.SetValueFromString("45", fw), 7);
    EXPECT_NEAR(e.own, 3.14159265f / 4, 1e-6f);
    // Text that does not parse gives -4, which sets it apart from the -1 of an unbound parameter
    // and the -5 of one that cannot be written.
    EXPECT_EQ(p.SetValueFromString("not a number", fw), -4);
    EXPECT_EQ(fw.fake.immediateUpdates, 0) << "only poses ask for an update";
}

TEST(WebParam, PosesGetAnEditDriverAndAnImmediateUpdate) {
    CZPoseDouble pose;
    ZFakeRoleFramework<ZFakeAnimationServices> fw;
    CZWebParam p;
    ASSERT_EQ(p.Bind(&pose, 20002005, 0, 0), 7);
    ASSERT_EQ(p.SetValueFromString("2.5", fw), 7);
    EXPECT_EQ(pose.scale, 2.5f);
    // Setting 20002005 on a pose does three things: it stores 2.5, records one pose edit under
    // that id, and asks for one immediate update.
    ASSERT_EQ(fw.fake.poseEdits.size(), 1u);
    EXPECT_EQ(fw.fake.poseEdits[0].id, 20002005);
    EXPECT_EQ(fw.immediateUpdates, 1);

    CZTypedValue custom;
    // The initial value also fixes the kind of the custom parameter: a float here, so that the
    // text "1" is parsed as a float.
    custom.SetFloat(0);
    pose.EnsureCustomParams().Add(10500001, "c", custom);
    CZWebParam q;
    ASSERT_EQ(q.Bind(&pose, 10500001, 0, 0), 7);
    ASSERT_EQ(q.SetValueFromString("1", fw), 7);
    // The count stays at the 1 left by the first half, while the update count rises from 1 to 2. A
    // pose parameter without an edit driver still needs the update.
    EXPECT_EQ(fw.fake.poseEdits.size(), 1u) << "other pose parameters make no driver";
    EXPECT_EQ(fw.immediateUpdates, 2);
}

TEST(WebParam, ParametersThatAreNotWritableRefuseText) {
    ZStreamFramework fw;
    class CZReadOnly : public CZTestEntity {
    public:
        bool IsParamWritable(CZParamID) const override { return false; }
    };
    CZReadOnly e;
    CZWebParam p;
    // Binding succeeds even though the entity refuses writes. Writability matters when a change is
    // attempted, so a read-only parameter can still be shown on a page.
    ASSERT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 0), 7);
    EXPECT_FALSE(p.IsChangeable());
    EXPECT_EQ(p.SetValueFromString("3", fw), -5);
}

TEST(WebParam, RecordRoundTripsAndAMissingTargetLeavesItUnbound) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestEntity e;
    // A record names its entity by stream address, not by pointer. The address set here and the
    // key in the fake's table must both be 2, or reading the record back would not find e.
    e.SetStreamAddress(0x00000002);
    fw.fake.entities[2] = &e;
    CZWebParam p;
    p.SetName("width");
    ASSERT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 1), 7);
    CZOMemoryStream out;
    ASSERT_EQ(p.Write(out, fw), 7);
    // The record is 19 bytes: the name with its NUL (6), the unit (1), then three little-endian
    // 32-bit numbers for entity address, parameter id and element. The bytes 21 7F D7 01 are
    // 0x01D77F21, or 30900001, the id of kOwnFloat.
    const Bytes expected = {'w', 'i', 'd', 't', 'h', 0, 1, 2, 0, 0, 0, 0x21, 0x7F, 0xD7, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(out.Bytes(), expected);
    CZWebParam r;
    CZIMemoryStream in(expected.data(), expected.size());
    ASSERT_EQ(r.Read(in, fw), 7);
    EXPECT_STREQ(r.GetName(), "width");
    EXPECT_EQ(r.GetUnit(), 1);
    EXPECT_EQ(r.GetBinding().GetEntity(), &e);
    EXPECT_EQ(r.GetKind(), CZValueKind::Float);

    // With the table empty, address 2 resolves to nothing. Read still returns 7, so one lost
    // entity does not fail the reading; the parameter just comes back without a binding or kind.
    fw.fake.entities.clear();
    Bytes more = expected;
    more.push_back(0);  // more data follows: the missing target is kept unbound
    CZIMemoryStream in2(more.data(), more.size());
    CZWebParam u;
    ASSERT_EQ(u.Read(in2, fw), 7);
    EXPECT_FALSE(u.IsBound());
    EXPECT_EQ(u.GetKind(), CZValueKind::None);
}

TEST(WebParam, ThePoseChainOfAnObjectHoldsWhatMovesIt) {
    CZFullKS pose;
    CZMeshSurface mesh;
    CZShape shape;
    shape.SetKS(&pose);
    shape.SetGeometry(&mesh);
    ASSERT_EQ(shape.GetGeometry(), &mesh);
    // Writers of the pose in list order: only the mixers, and the first
    // simulator, belong to the chain.
    CZTestProcessorOf<120> mixer1, mixer2;
    CZTestProcessorOf<117> simulator1, simulator2;
    CZTestProcessorOf<84> driver;
    // The element type is spelled out because the pointers have different types, from which a
    // braced list cannot deduce a common one. The loop order is the order of the pose's writers,
    // which the expected chains depend on.
    for (CZTestProcessor* p :
         std::initializer_list<CZTestProcessor*>{&simulator1, &mixer1, &driver, &simulator2, &mixer2})
        p->Writes(&pose, 20002000);
    CZNullObject bare;  // no pose, no geometry
    CZFullKS lonePose;
    CZNullObject posed;
    posed.SetKS(&lonePose);

    struct Case {
        const char* what;
        CZEntity* entity;
        std::vector<CZEntity*> chain;
    } cases[] = {
        {"shape", &shape, {&shape, &mesh, &pose, &mixer1, &mixer2, &simulator1}},
        {"null object with a pose", &posed, {&posed, &lonePose}},
        {"object without a pose", &bare, {&bare}},
        {"pose", &pose, {}},
        {"geometry", &mesh, {}},
        {"pose mixer", &mixer1, {}},
        {"rigid-body simulator", &simulator2, {}},
        {"other processor", &driver, {&driver}},
        {"nothing", nullptr, {}},
    };
    for (const Case& c : cases) {
        CZEntityPtrFArray out;
        out.Append(&driver);  // emptied first
        ZCollectObjectPoseChain(c.entity, out);
        EXPECT_EQ(std::vector<CZEntity*>(out.begin(), out.end()), c.chain) << c.what;
    }
}

// The numbers a value holds, component by component (an orientation by its
// Euler angles).
std::vector<float> Components(const CZTypedValue& v) {
    switch (v.GetKind()) {
        case CZValueKind::Float:
            return {v.GetFloat()};
        case CZValueKind::Long:
            return {static_cast<float>(v.GetLong())};
        case CZValueKind::Vct2:
            return {v.GetVct2()->x, v.GetVct2()->y};
        case CZValueKind::Vct3:
            return {v.GetVct3()->x, v.GetVct3()->y, v.GetVct3()->z};
        case CZValueKind::Vct4:
            return {v.GetVct4()->x, v.GetVct4()->y, v.GetVct4()->z, v.GetVct4()->w};
        case CZValueKind::Ori: {
            // Takes a copy, so asking for the Euler angles works on o and leaves the orientation
            // inside v alone.
            CZOrientation o = *v.GetOri();
            const CZVector3& e = o.GetEuler();
            return {e.x, e.y, e.z};
        }
        default:
            // The failure is recorded without stopping the test. The empty list returned next then
            // fails the size check in the display unit test, because each row there expects at
            // least one number.
            ADD_FAILURE() << "kind not in the table";
            return {};
    }
}

// The inverse of Components, with orientations given as Euler angles in radians. The list must
// hold as many numbers as the kind has components, four for Vct4 for example, since the indexing
// is unchecked.
CZTypedValue Value(CZValueKind kind, std::vector<float> c) {
    CZTypedValue v;
    switch (kind) {
        case CZValueKind::Float:
            v.SetFloat(c[0]);
            break;
        case CZValueKind::Long:
            v.SetLong(static_cast<int32_t>(c[0]));
            break;
        case CZValueKind::Vct2:
            v.SetVct2(c[0], c[1]);
            break;
        case CZValueKind::Vct3:
            v.SetVct3(c[0], c[1], c[2]);
            break;
        case CZValueKind::Vct4:
            v.SetVct4(CZVector4{c[0], c[1], c[2], c[3]});
            break;
        case CZValueKind::Ori:
            v.SetOriEuler(CZVector3{c[0], c[1], c[2]});
            break;
        default:
            ADD_FAILURE() << "kind not in the table";
    }
    return v;
}

// One row per display unit (and the pairs of unit and kind that leave a
// value alone): the internal value, the page text it reads as, the text the
// page sets and the internal value that text stores.
TEST(WebParam, DisplayUnitsConvertBothWaysByText) {
    constexpr float kPi = 3.14159265f;
    // Units 0, 1 and 5 leave a float alone, 2 converts to degrees and 3 to percent. Unit 4 shows
    // the cube root as a percentage: 0.125 reads as 50, and "20" stores 0.2 cubed, 0.008. Units 6
    // to 9 treat components differently: the first stays plain, and unit 9 scales the other three
    // by 255 and rounds, so 0.5 gives 127.5 and reads 128.00.
    struct Row {
        int32_t unit;
        CZValueKind kind;
        std::vector<float> internal;
        const char* pageText;
        const char* setText;
        std::vector<float> stored;
    } rows[] = {
        {0, CZValueKind::Float, {1.5f}, "1.50", "2.25", {2.25f}},
        {1, CZValueKind::Float, {1.5f}, "1.50", "2.25", {2.25f}},
        {2, CZValueKind::Float, {kPi / 2}, "90.00", "45", {kPi / 4}},
        {3, CZValueKind::Float, {0.5f}, "50.00", "25", {0.25f}},
        {4, CZValueKind::Float, {0.125f}, "50.00", "20", {0.008f}},
        {5, CZValueKind::Float, {1.5f}, "1.50", "2.25", {2.25f}},
        {2, CZValueKind::Vct3, {kPi, 0, kPi / 2}, "180.00 0.00 90.00", "90 0 45", {kPi / 2, 0, kPi / 4}},
        {3, CZValueKind::Vct2, {0.5f, 2}, "50.00 200.00", "10 1", {0.1f, 0.01f}},
        {6, CZValueKind::Vct3, {2, kPi, kPi / 2}, "2.00 180.00 90.00", "3 90 45", {3, kPi / 2, kPi / 4}},
        {7, CZValueKind::Vct2, {2, 0.5f}, "2.00 50.00", "1 10", {1, 0.1f}},
        {8, CZValueKind::Vct4, {1, 0.125f, 1, 0}, "1.00 50.00 100.00 0.00", "2 20 100 0", {2, 0.008f, 1, 0}},
        {9,
         CZValueKind::Vct4,
         {1, 0.5f, 0.25f, 1},
         "1.00 128.00 64.00 255.00",
         "1 255 0 51",
         {1, 1, 0, 0.2f}},
        {2, CZValueKind::Ori, {0, 0, kPi / 2}, "0.00 0.00 90.00", "0 45 0", {0, kPi / 4, 0}},
        {3, CZValueKind::Long, {7}, "7", "12", {12}},
        {9, CZValueKind::Vct3, {0.5f, 0.5f, 0.5f}, "0.50 0.50 0.50", "1 2 3", {1, 2, 3}},
    };
    ZStreamFramework fw;
    for (const Row& r : rows) {
        // Names the row in any failure below. The ASSERT checks leave the whole test, so rows
        // after a failing one are not run.
        SCOPED_TRACE("unit " + std::to_string(r.unit) + " page text " + r.pageText);
        CZTestEntity e;
        // A custom parameter can take the kind of whatever value it is given, so one entity class
        // serves every row. Both entity and web parameter are new for each row, and no stored
        // value carries over.
        e.EnsureCustomParams().Add(10500001, "p", Value(r.kind, r.internal));
        CZWebParam p;
        ASSERT_EQ(p.Bind(&e, 10500001, 0, r.unit), 7);
        ASSERT_EQ(p.GetKind(), r.kind);
        CZTypedValue shown;
        ASSERT_EQ(p.GetValue(shown), 7);
        CZString text;
        shown.FormatForDisplay(text, false);
        EXPECT_STREQ(text.GetText(), r.pageText);
        ASSERT_EQ(p.SetValueFromString(r.setText, fw), 7);
        CZTypedValue stored;
        // Reads from the entity rather than through p, which would convert the number back to page
        // units and hide a mistake made equally in both directions.
        e.GetValueAt(10500001, 0, stored);
        const std::vector<float> got = Components(stored);
        ASSERT_EQ(got.size(), r.stored.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.stored[i], 1e-5f) << "component " << i;
    }
}

}  // namespace web_param_test
