/*
 * Follows one web parameter along its path: Bind ties it to a parameter of an entity, GetValue and
 * SetValueFromString carry values across that binding, and Write and Read turn it into a stream
 * record and back. The entity holds the value itself, so the tests set or check e.own and
 * pose.scale directly. The framework double resolves stream addresses through its entities map and
 * counts pose edits and immediate updates. Results tell the outcomes apart: 7 for success, -1
 * without a binding, -4 for text that does not parse, -5 for a parameter that is not writable.
 */
#include "scene/WebParam.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/IMemoryStream.h"
#include "scene/CustomParamSet.h"
#include "tests/scene/SceneTestSupport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A pose stand-in: class 49 with a float parameter of its own.
class CZPoseDouble : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(49, CZTestEntity)
    CZValueKind GetParamType(CZParamID id) const override {
        return id == 20002005 ? CZValueKind::Float : CZTestEntity::GetParamType(id);
    }
    float GetFloat(CZParamID id, int32_t s) override { return id == 20002005 ? scale : CZTestEntity::GetFloat(id, s); }
    void SetFloat(CZParamID id, int32_t s, float v) override {
        if (id == 20002005) scale = v;
        else CZTestEntity::SetFloat(id, s, v);
    }
    bool IsParamWritable(CZParamID id) const override { return id != 20002006 && CZTestEntity::IsParamWritable(id); }
    float scale = 1.0f;
};

}  // namespace

TEST(WebParam, BindingNeedsAParameterTheEntityAnswers) {
    CZTestEntity e;
    CZWebParam p;
    EXPECT_EQ(p.Bind(&e, 30999999, 0, 0), -1);
    EXPECT_FALSE(p.IsBound());
    CZTypedValue v;
    EXPECT_EQ(p.GetValue(v), -1);
    CZTestFramework fw;
    EXPECT_EQ(p.SetValueFromString("1", fw), -1);
    EXPECT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 0), 7);
    EXPECT_EQ(p.GetKind(), CZValueKind::Float);
    p.SetName("height");
    p.Clear();
    EXPECT_STREQ(p.GetName(), "");
    EXPECT_FALSE(p.IsBound());
}

TEST(WebParam, AnglesTravelInDegreesAndTextIsParsedByKind) {
    CZTestEntity e;
    CZTestFramework fw;
    CZWebParam p;
    // The last argument is the display unit. Under unit 2 the entity keeps radians while the
    // parameter speaks degrees: pi/2 in e.own reads as 90, and the text "45" is stored as pi/4.
    ASSERT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 2), 7);
    e.own = 3.14159265f / 2;
    CZTypedValue v;
    ASSERT_EQ(p.GetValue(v), 7);
    EXPECT_NEAR(v.GetFloat(), 90.0f, 1e-3f);
    ASSERT_EQ(p.SetValueFromString("45", fw), 7);
    EXPECT_NEAR(e.own, 3.14159265f / 4, 1e-6f);
    EXPECT_EQ(p.SetValueFromString("not a number", fw), -4);
    EXPECT_EQ(fw.immediateUpdates, 0) << "only poses ask for an update";
}

TEST(WebParam, PosesGetAnEditDriverAndAnImmediateUpdate) {
    CZPoseDouble pose;
    CZTestFramework fw;
    CZWebParam p;
    ASSERT_EQ(p.Bind(&pose, 20002005, 0, 0), 7);
    ASSERT_EQ(p.SetValueFromString("2.5", fw), 7);
    EXPECT_EQ(pose.scale, 2.5f);
    ASSERT_EQ(fw.poseEdits.size(), 1u);
    EXPECT_EQ(fw.poseEdits[0].id, 20002005);
    EXPECT_EQ(fw.immediateUpdates, 1);

    CZTypedValue custom;
    custom.SetFloat(0);
    pose.EnsureCustomParams().Add(10500001, "c", custom);
    CZWebParam q;
    ASSERT_EQ(q.Bind(&pose, 10500001, 0, 0), 7);
    ASSERT_EQ(q.SetValueFromString("1", fw), 7);
    EXPECT_EQ(fw.poseEdits.size(), 1u) << "other pose parameters make no driver";
    EXPECT_EQ(fw.immediateUpdates, 2);
}

TEST(WebParam, ParametersThatAreNotWritableRefuseText) {
    CZTestFramework fw;
    class CZReadOnly : public CZTestEntity {
    public:
        bool IsParamWritable(CZParamID) const override { return false; }
    };
    CZReadOnly e;
    CZWebParam p;
    // Binding does not need write access, so it succeeds here and the refusal comes only when text
    // is set.
    ASSERT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 0), 7);
    EXPECT_FALSE(p.IsChangeable());
    EXPECT_EQ(p.SetValueFromString("3", fw), -5);
}

TEST(WebParam, RecordRoundTripsAndAMissingTargetLeavesItUnbound) {
    CZTestFramework fw;
    CZTestEntity e;
    e.SetStreamAddress(0x00000002);
    // The map key must equal the stream address set above, because the record stores only that
    // address and Read has to get the entity back from it.
    fw.entities[2] = &e;
    CZWebParam p;
    p.SetName("width");
    ASSERT_EQ(p.Bind(&e, CZTestEntity::kOwnFloat, 0, 1), 7);
    CZOMemoryStream out;
    ASSERT_EQ(p.Write(out, fw), 7);
    // Name and NUL, unit 1 in one byte, then three little-endian longs: address 2, parameter id
    // 0x01D77F21 (30900001) and element 0, 19 bytes in all.
    const Bytes expected = {'w', 'i', 'd', 't', 'h', 0, 1, 2, 0, 0, 0, 0x21, 0x7F, 0xD7, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(out.Bytes(), expected);
    CZWebParam r;
    CZIMemoryStream in(expected.data(), expected.size());
    ASSERT_EQ(r.Read(in, fw), 7);
    EXPECT_STREQ(r.GetName(), "width");
    EXPECT_EQ(r.GetUnit(), 1);
    EXPECT_EQ(r.GetBinding().GetEntity(), &e);
    EXPECT_EQ(r.GetKind(), CZValueKind::Float);

    fw.entities.clear();
    Bytes more = expected;
    more.push_back(0);  // more data follows: the missing target is kept unbound
    CZIMemoryStream in2(more.data(), more.size());
    CZWebParam u;
    ASSERT_EQ(u.Read(in2, fw), 7);
    EXPECT_FALSE(u.IsBound());
    EXPECT_EQ(u.GetKind(), CZValueKind::None);
}
