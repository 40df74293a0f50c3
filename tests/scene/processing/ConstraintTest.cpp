/*
 * Checks the mixable processor and the constraint base through small concrete subclasses, first by
 * their answers in memory and then by the bytes of their records. WriteRecord writes at version
 * 5.0.7, while ReadRecord takes the version from its caller, so older layouts can be read but what
 * is written has the current form. RecordHead supplies the bytes that precede the thresholds; the
 * record tests append threshold bytes and, for a complete record, the end tag 903. A result of 7
 * means success, and -4 means data that could not be read.
 */
#include "scene/processing/Constraint.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ObjectServices.h"
#include "tests/scene/ByteBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace constraint_test {

using Bytes = std::vector<uint8_t>;

// A concrete constraint with a record of its own; counts the gizmo rebuilds.
class CZTestConstraint : public CZConstraint {
public:
    Z_DECLARE_CLASS_ID(9063, CZConstraint)
    uint16_t GetRecordTag() const override { return 902; }
    uint16_t GetRecordEndTag() const override { return 903; }
    int32_t Evaluate() override { return 7; }
    CZFullKS* GetConstrainedObject() const override { return nullptr; }
    CZEntity* GetReferenceObject() const override { return nullptr; }
    // GetCachedBox comes here while the box is stale. The counter goes up before the branch, so a
    // rebuild counts whether it stores a box or leaves the empty one of the base.
    void ClearCachedGizmo() override {
        ++gizmoRebuilds;
        if (box)
            SetCachedBox(*box);
        else
            CZConstraint::ClearCachedGizmo();
    }
    int gizmoRebuilds = 0;
    // Borrowed, not owned: the box has to outlive the last rebuild that uses it. Null selects the
    // base behaviour.
    const CZBox3D* box = nullptr;
};

// A curve constraint answers the objects' free-space query as well: one
// override names the constrained pose for both.
class CZTestCurveCns : public CZTestConstraint, public IZCurveCnsFreeSpace {
public:
    // Both bases have this virtual with the same signature, so this one function overrides it in
    // each, and a call through either base reaches it.
    CZFullKS* GetConstrainedObject() const override { return pose; }
    bool AreMultiObjectSettingsOn() const override { return true; }
    bool GetFreeSpace(const CZObject*, CZVector3&, CZVector3&) override { return false; }
    CZFullKS* pose = nullptr;
};

class CZTestMixable : public CZMixableProcessor {
public:
    Z_DECLARE_CLASS_ID(9061, CZMixableProcessor)
    int32_t Evaluate() override { return 7; }
};

struct ZVersion {
    int16_t major, minor, build;
};

// A failed write is reported by the EXPECT, but the bytes are still returned, so the caller's
// comparison runs too.
Bytes WriteRecord(CZEntity& e) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    out.SetPartsMask(1);
    out.SetLengthsOn(false);
    EXPECT_EQ(e.WriteRecord(out), 7);
    return out.Bytes();
}

// Reads a record as the persister does: the begin tag first.
int32_t ReadRecord(CZEntity& e, const Bytes& bytes, ZVersion v) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(v.major, v.minor, v.build, 0);
    in.SetPhase(2);
    in.SetPartsMask(1);
    uint16_t tag = 0;
    const int32_t r = in.ReadTag(tag);
    if (r < 0) return r;
    // A foreign tag gives the same -4 as cut data, so a test that wants -4 from the body has to
    // leave the first two bytes intact.
    if (tag != e.GetRecordTag()) return -4;
    return e.ReadRecord(in);
}

// Tag, data flags, entity data (name "C"), processor flags, mix weight; the
// caller appends the constraint's own bytes and the end tag.
ZByteBuilder RecordHead(float weight) {
    // Eleven bytes: 2 for the tag, 1 for the data flags, 3 for the entity data, 1 for the
    // processor flags and 4 for the weight. The threshold flag therefore sits at offset 11.
    ZByteBuilder b;
    b.U16(902).U8(0x02).U8(0x01).U8('C').U8(0).U8(0x00).F32(weight);
    return b;
}

TEST(MixableProcessor, StoresTheMixWeightAsGivenAndWritesItAfterTheProcessorData) {
    CZTestMixable m;
    for (int32_t id : {1, 4, 5, 60, 61}) EXPECT_TRUE(m.IsKindOf(id)) << id;
    // Constraints answer to 63, as the next test shows; a plain mixable processor must not.
    EXPECT_FALSE(m.IsKindOf(63));
    EXPECT_FALSE(m.IsConstraint());
    EXPECT_EQ(m.GetMixWeight(), 1.0f);
    EXPECT_TRUE(m.IsMixerFlagSet());
    EXPECT_FALSE(m.SetOutputMixer(nullptr, true));
    EXPECT_EQ(m.GetParamType(CZMixableProcessor::kMixWeightParam), CZValueKind::Float);
    EXPECT_EQ(m.GetParamType(CZProcessor::kActiveParam), CZValueKind::Bool);

    for (float w : {2.5f, -3.0f, 0.0f}) {
        m.SetFloat(CZMixableProcessor::kMixWeightParam, 0, w);
        EXPECT_EQ(m.GetFloat(CZMixableProcessor::kMixWeightParam, 0), w) << "no clamping";
    }
    m.SetFloat(CZMixableProcessor::kMixWeightParam, 0, 0.75f);
    m.SetName("M");
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(m.WriteData(out), 7);
    EXPECT_EQ(out.Bytes(), ZByteBuilder().U8(0x01).U8('M').U8(0).U8(0x00).F32(0.75f).Bytes());

    CZTestMixable back;
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    in.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(back.ReadData(in), 7);
    EXPECT_EQ(back.GetMixWeight(), 0.75f);

    // The data is 8 bytes long and the weight takes the last 4, so the cut leaves 6 and ends in
    // the middle of the weight. The failed read must leave the default weight of 1 in place.
    const Bytes cut(out.Bytes().begin(), out.Bytes().end() - 2);
    CZIMemoryStream short_(cut.data(), cut.size());
    short_.SetVersion(5, 0, 7, 0);
    CZTestMixable failed;
    EXPECT_EQ(failed.ReadData(short_), -4);
    EXPECT_EQ(failed.GetMixWeight(), 1.0f);
}

TEST(Constraint, BaseAnswersAreFreeSatisfiedAndAtRest) {
    CZTestConstraint c;
    for (int32_t id : {1, 4, 5, 60, 61, 63}) EXPECT_TRUE(c.IsKindOf(id)) << id;
    EXPECT_TRUE(c.IsConstraint());
    EXPECT_EQ(c.CloneForObject(&c), nullptr);

    // The outputs start with values other than the expected ones, here and below, so a call that
    // wrote nothing would be noticed.
    CZVector3 p{1, 2, 3};
    c.GetRestPosition(p);
    EXPECT_EQ(p, (CZVector3{0, 0, 0}));
    CZOrientation o;
    o.SetEulerXYZ(0.1f, 0.2f, 0.3f);
    c.GetRestOrientation(o);
    EXPECT_TRUE(o.IsIdentity());
    EXPECT_EQ(o.GetQuat(), CZQuat{});

    CZTypedValue v;
    v.SetFloat(4.0f);
    v.SetElementIndex(3);
    EXPECT_EQ(c.GetOrientationFreedom(v), CZConstraint::kFreedomFree);
    EXPECT_EQ(v.GetKindWord(), 0u) << "emptied";
    v.SetVct3({1, 0, 0});
    EXPECT_EQ(c.GetPositionFreedom(v), 3);
    EXPECT_EQ(v.GetKind(), CZValueKind::None);

    EXPECT_TRUE(c.IsSatisfied());
    bool offsets = true;
    c.HasOffsets(offsets);
    EXPECT_FALSE(offsets);
    // These return nothing to check; they must simply work on a constraint whose constrained and
    // reference objects are null.
    c.RecaptureAll();
    c.ResetSolver();
    EXPECT_FALSE(c.HasThresholds());
    EXPECT_EQ(c.GetThreshold1(), 0.0f);
    EXPECT_EQ(c.GetThreshold2(), 0.0f);
}

TEST(Constraint, NamesOneConstrainedPoseToTheGraphAndToObjects) {
    CZFullKS pose;
    CZTestCurveCns c;
    c.pose = &pose;
    const CZConstraint& asConstraint = c;
    const IZCurveCnsFreeSpace& asQuery = c;
    EXPECT_EQ(asConstraint.GetConstrainedObject(), &pose);
    EXPECT_EQ(asQuery.GetConstrainedObject(), &pose);
}

TEST(Constraint, CachedBoxIsRebuiltOnlyWhileStale) {
    CZTestConstraint c;
    EXPECT_TRUE(c.IsGizmoBoxStale());
    EXPECT_TRUE(c.GetCachedBox().IsEmpty()) << "the base leaves an empty box";
    EXPECT_EQ(c.gizmoRebuilds, 1);
    EXPECT_FALSE(c.IsGizmoBoxStale());
    c.GetCachedBox();
    EXPECT_EQ(c.gizmoRebuilds, 1);

    CZBox3D box;
    box.AddPoint(-1, -2, -3);
    box.AddPoint(1, 2, 3);
    c.box = &box;
    // Assigning c.box tells the constraint nothing, so the mark is needed for the new box to show
    // up. The rebuild count goes from 1 to 2 on the next read and stays there on the one after.
    c.MarkGizmoBoxStale();
    EXPECT_EQ(c.GetCachedBox(), box);
    EXPECT_EQ(c.gizmoRebuilds, 2);
    EXPECT_EQ(c.GetCachedBox(), box);
    EXPECT_EQ(c.gizmoRebuilds, 2);
}

TEST(Constraint, RecordsInTheCurrentFormatRoundTripByteForByte) {
    struct Case {
        bool thresholds;
        float t1, t2;
    };
    // The third case has equal, negative thresholds: both floats are still stored, and neither is
    // clamped.
    for (const Case k : {Case{false, 0, 0}, Case{true, 0.25f, 1.5f}, Case{true, -2, -2}}) {
        ZByteBuilder b = RecordHead(0.5f);
        // The whole record comes to 14 bytes without thresholds (11 + flag + end tag) and to 22
        // with them.
        b.U8(k.thresholds);
        if (k.thresholds) b.F32s({k.t1, k.t2});
        b.U16(903);
        const Bytes bytes = b.Bytes();

        CZTestConstraint c;
        ASSERT_EQ(ReadRecord(c, bytes, {5, 0, 7}), 7);
        EXPECT_STREQ(c.GetNameText(), "C");
        EXPECT_EQ(c.GetMixWeight(), 0.5f);
        EXPECT_EQ(c.HasThresholds(), k.thresholds);
        EXPECT_EQ(c.GetThreshold1(), k.t1);
        EXPECT_EQ(c.GetThreshold2(), k.t2);
        EXPECT_EQ(WriteRecord(c), bytes);
    }
    // Values set in code take the same form.
    CZTestConstraint c;
    c.SetName("C");
    c.SetMixWeight(0.5f);
    c.SetThresholds(0.25f, 1.5f);
    EXPECT_EQ(WriteRecord(c), RecordHead(0.5f).U8(1).F32s({0.25f, 1.5f}).U16(903).Bytes());
    // With the flag at 0 the two floats are left out of the record, not written as zeros.
    c.RemoveThresholds();
    EXPECT_EQ(WriteRecord(c), RecordHead(0.5f).U8(0).U16(903).Bytes());
}

TEST(Constraint, OlderRecordsReadTheThresholdsTheirVersionCarries) {
    struct Case {
        const char* what;
        ZVersion version;
        Bytes tail;  // after the mix weight, before the end tag
        bool has;
        float t1, t2;
    };
    // The version has to be compared as a whole, major number first. 1.5.200 has a build above 38
    // and yet carries no thresholds, and 4.0.1 has a build below 46 and yet carries both; a test
    // of the build alone would get these two wrong.
    const Case cases[] = {
        {"3.0.37 carries none", {3, 0, 37}, {}, false, 0, 0},
        {"1.5.200 carries none", {1, 5, 200}, {}, false, 0, 0},
        {"3.0.38 without thresholds", {3, 0, 38}, ZByteBuilder().U8(0), false, 0, 0},
        {"3.0.38: threshold 2 takes threshold 1",
         {3, 0, 38},
         ZByteBuilder().U8(1).F32(0.3f),
         true,
         0.3f,
         0.3f},
        {"3.0.40: threshold 2 takes threshold 1",
         {3, 0, 40},
         ZByteBuilder().U8(1).F32(0.7f),
         true,
         0.7f,
         0.7f},
        {"3.0.45: still one threshold", {3, 0, 45}, ZByteBuilder().U8(1).F32(2), true, 2, 2},
        {"3.0.46: both thresholds", {3, 0, 46}, ZByteBuilder().U8(1).F32s({0.3f, 0.9f}), true, 0.3f, 0.9f},
        {"4.0.1: both thresholds", {4, 0, 1}, ZByteBuilder().U8(1).F32s({1, 4}), true, 1, 4},
    };
    for (const Case& k : cases) {
        ZByteBuilder b = RecordHead(2.0f);
        for (uint8_t byte : k.tail) b.U8(byte);
        // The end tag also exposes a reader that wants too much: at 3.0.45 just these 2 bytes
        // follow the single threshold, too few for a second float.
        b.U16(903);
        CZTestConstraint c;
        c.SetThresholds(9, 9);  // whatever was there, the record decides
        ASSERT_EQ(ReadRecord(c, b, k.version), 7) << k.what;
        EXPECT_EQ(c.GetMixWeight(), 2.0f) << k.what;
        EXPECT_EQ(c.HasThresholds(), k.has) << k.what;
        if (k.has) {
            EXPECT_EQ(c.GetThreshold1(), k.t1) << k.what;
            EXPECT_EQ(c.GetThreshold2(), k.t2) << k.what;
        }
    }
}

TEST(Constraint, TruncatedThresholdsFailWithoutChangingThem) {
    // No end tag is appended, so cuts of 1 to 8 bytes fall within the two floats and the flag byte
    // survives.
    const Bytes whole = RecordHead(1.0f).U8(1).F32s({0.3f, 0.9f}).Bytes();
    for (size_t cut = 1; cut <= 8; ++cut) {
        const Bytes bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
        CZTestConstraint c;
        EXPECT_EQ(ReadRecord(c, bytes, {5, 0, 7}), -4) << cut;
        // With cuts of 1 to 4 the first float is complete and the second is not. The flag must
        // stay off even then, so the thresholds may be taken over only after both reads have
        // succeeded.
        EXPECT_FALSE(c.HasThresholds()) << cut;
    }
}

}  // namespace constraint_test
