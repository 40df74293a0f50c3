/*
 * Exercises the base behaviour of an entity: names, marks, typed and generic parameter access,
 * custom parameters, stream records and the list of links to it. The record tests fill an entity,
 * turn it into bytes with WriteRecord, and feed the bytes to a fresh entity through
 * ReadRecordBytes. Both helpers must agree on version, phase, parts mask and length framing, or
 * the bytes are read under other rules. Results follow one scheme: 7 is success, -4 a failed read
 * and 5555 a part the entity does not have.
 */
#include "scene/entity/Entity.h"

#include "foundation/streams/IMemoryStream.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/IOEntity.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace entity_test {

using Bytes = std::vector<uint8_t>;

// These ids lie in the range the custom set accepts when it reads a stream; an id outside it, such
// as 42, is dropped there.
constexpr CZParamID kCustomBool = 10500001;
constexpr CZParamID kCustomFloat = 10500002;
constexpr CZParamID kCustomLong = 10500003;
constexpr CZParamID kCustomVct2 = 10500004;
constexpr CZParamID kCustomVct3 = 10500005;
constexpr CZParamID kCustomVct4 = 10500006;
constexpr CZParamID kCustomOri = 10500007;
constexpr CZParamID kCustomColor = 10500008;
constexpr CZParamID kCustomString = 10500009;
constexpr CZParamID kCustomGeom = 10500010;
// Belongs neither to the test entity's own parameters nor to the custom ones, so it shows how
// access to a missing parameter behaves.
constexpr CZParamID kUnknown = 30999999;

// One custom parameter of every kind the typed access carries.
void AddCustomOfEveryKind(CZEntity& e) {
    CZCustomParamSet& set = e.EnsureCustomParams();
    // One value is reused for all the kinds, so each Add has to keep its own copy before the next
    // setter replaces the content.
    CZTypedValue v;
    v.SetBool(true);
    set.Add(kCustomBool, "flag", v);
    v.SetFloat(1.5f);
    set.Add(kCustomFloat, "f", v);
    v.SetLong(-7);
    set.Add(kCustomLong, "n", v);
    v.SetVct2({1, 2});
    set.Add(kCustomVct2, "v2", v);
    v.SetVct3({1, 2, 3});
    set.Add(kCustomVct3, "v3", v);
    v.SetVct4({1, 2, 3, 4});
    set.Add(kCustomVct4, "v4", v);
    v.SetOriEuler({0.5f, 0, 0});
    set.Add(kCustomOri, "o", v);
    v.SetColor(CZColor(0.25f, 0.5f, 0.75f, 1));
    set.Add(kCustomColor, "c", v);
    v.SetString("text");
    set.Add(kCustomString, "s", v);
    CZPtrArray pts;
    pts.Append(new CZVector3{1, 2, 3});
    v.SetVct3List(pts);
    // SetVct3List has copied the point, so the original can go before v is added. The array holds
    // bare pointers, and deleting what they point to is left to the caller.
    delete static_cast<CZVector3*>(pts.GetAt(0));
    set.Add(kCustomGeom, "g", v);
}

// Writes a full record as version 5.0.7. The mask chooses which parts are carried, and lengths
// switches the length framing on, which a reader must be told as well.
Bytes WriteRecord(CZEntity& e, uint16_t mask, bool lengths) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    out.SetPartsMask(mask);
    out.SetLengthsOn(lengths);
    EXPECT_EQ(e.WriteRecord(out), 7);
    return out.Bytes();
}

// Reads a record the way the persister does: the begin tag first.
int32_t ReadRecordBytes(CZEntity& e, const Bytes& bytes, uint16_t mask, bool lengths, int16_t major = 5,
                        int16_t minor = 0, int16_t build = 7) {
    // The default version is the one WriteRecord uses; tests of older layouts pass their own.
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(major, minor, build, 0);
    in.SetPhase(2);
    in.SetPartsMask(mask);
    in.SetLengthsOn(lengths);
    uint16_t tag = 0;
    const int32_t r = in.ReadTag(tag);
    if (r < 0) return r;
    // ReadRecordAndMarkLoaded starts after the begin tag, so the tag is consumed and compared
    // here. A foreign tag gives the same -4 as a failed read.
    if (tag != e.GetRecordTag()) return -4;
    return e.ReadRecordAndMarkLoaded(in);
}

TEST(Entity, AFreshEntityHasNoWorldAMainRecordAndNoName) {
    CZTestEntity e;
    EXPECT_EQ(e.GetWorldIndex(), 4095);
    // The argument is a bit number and not a mask: a fresh entity's flag byte is 2, so bit 1 is
    // set while bits 2 and 3 are clear.
    EXPECT_TRUE(e.TestDataFlag(1));
    EXPECT_FALSE(e.TestDataFlag(2));
    EXPECT_FALSE(e.TestDataFlag(3));
    // A bit outside the flag byte (a corrupt section kind) is never set.
    EXPECT_FALSE(e.TestDataFlag(93));
    EXPECT_FALSE(e.TestDataFlag(-1));
    EXPECT_EQ(e.GetStreamAddress(), -1);
    EXPECT_TRUE(e.GetWriteFlag());
    EXPECT_FALSE(e.IsLoaded());
    EXPECT_STREQ(e.GetNameText(), "");
    EXPECT_TRUE(e.IsKindOf(1) && e.IsKindOf(4) && e.IsKindOf(5) && e.IsKindOf(9001));
    EXPECT_FALSE(e.IsKindOf(6));
}

TEST(Entity, SetNameKeepsAnEqualNameAndNullEmptiesIt) {
    CZTestEntity e;
    e.SetName("box");
    const char* buffer = e.GetNameText();
    // The same text in another buffer, so SetName has to compare the characters and not the
    // pointers.
    const std::string same = "box";
    e.SetName(same.c_str());
    EXPECT_EQ(e.GetNameText(), buffer) << "an equal name is not copied again";
    e.SetName(nullptr);
    EXPECT_STREQ(e.GetNameText(), "");
    e.SetName("");  // an unset name equals the empty text
    EXPECT_STREQ(e.GetNameText(), "");
}

TEST(Entity, ParamsRelatedAndMarksFollowTheWildcard) {
    CZTestEntity e;
    // -2 is the wildcard and relates to an id from either side; two ordinary ids relate only when
    // equal.
    EXPECT_TRUE(e.ParamsRelated(-2, 123));
    EXPECT_TRUE(e.ParamsRelated(123, -2));
    EXPECT_TRUE(e.ParamsRelated(5, 5));
    EXPECT_FALSE(e.ParamsRelated(5, 6));
    EXPECT_FALSE(e.HasMarkedParams());
    // Marking the wildcard stores one mark of its own. It does not make id 7 count as marked.
    EXPECT_EQ(e.MarkParam(-2, 0), 0);
    EXPECT_TRUE(e.IsParamMarked(-2, 0));
    EXPECT_TRUE(e.HasMarkedParams());
    EXPECT_FALSE(e.IsParamMarked(7, 0));
    e.UnmarkParam(-2, 0);
    EXPECT_FALSE(e.HasMarkedParams());
    EXPECT_EQ(e.MarkParam(7, 0), 0);
    // A new mark answers 0 and a repeated one its index, so 8, marked after 7, first gives 0 and
    // then 1. An answer of 0 therefore does not prove that the mark is new.
    EXPECT_EQ(e.MarkParam(8, 0), 0);
    EXPECT_EQ(e.MarkParam(8, 0), 1) << "a marked id answers its index";
    e.UnmarkParam(9, 0);  // not marked: nothing changes
    EXPECT_TRUE(e.IsParamMarked(7, 0) && e.IsParamMarked(8, 0));
    // Dropping the references to a parameter also takes its mark away, as UnmarkParam would.
    e.DropParamReferences(7);
    EXPECT_FALSE(e.IsParamMarked(7, 0));
    EXPECT_FALSE(e.IsParamWritable(-2));
    EXPECT_TRUE(e.IsParamAnimatable(1));
}

TEST(Entity, UnknownIdsAnswerNothingAndIgnoreWrites) {
    CZTestEntity e;
    EXPECT_FALSE(e.GetBool(kUnknown));
    EXPECT_EQ(e.GetLong(kUnknown, 0), 0);
    EXPECT_EQ(e.GetFloat(kUnknown, 0), 0.0f);
    EXPECT_STREQ(e.GetString(kUnknown, 0), "");
    EXPECT_EQ(e.GetParamType(kUnknown), CZValueKind::None);
    // Filled with 9 beforehand, so a getter that cleared its output for an unknown id would be
    // noticed.
    CZVector3 v{9, 9, 9};
    e.GetVct3(kUnknown, 0, v);
    EXPECT_EQ(v.x, 9.0f) << "compound outputs stay as they were";
    // Writing to an unknown id must not create the parameter, so the read below still gives 0.
    e.SetFloat(kUnknown, 0, 4.0f);
    e.SetString(kUnknown, 0, "x");
    EXPECT_EQ(e.GetFloat(kUnknown, 0), 0.0f);
    CZTypedValue none;
    e.GetValue(kUnknown, none);
    EXPECT_EQ(none.GetKind(), CZValueKind::None);
    CZQuat q{0.5f, 0.5f, 0.5f, 0.5f};
    e.GetRotation(kCustomOri, 0, q);
    EXPECT_EQ(q.w, 0.5f) << "the base has no rotation parameters";
}

TEST(Entity, CustomParametersOfEveryKindReadAndWriteThroughTypedAccess) {
    CZTestEntity e;
    AddCustomOfEveryKind(e);
    EXPECT_TRUE(e.GetBool(kCustomBool));
    EXPECT_TRUE(e.GetBoolAt(kCustomBool, 5)) << "element forms drop the element";
    EXPECT_EQ(e.GetFloat(kCustomFloat, 0), 1.5f);
    EXPECT_EQ(e.GetLongAt(kCustomLong, 3, 0), -7);
    CZVector2 v2;
    e.GetVct2AtSub(kCustomVct2, 1, 2, 0, v2);
    EXPECT_EQ(v2.y, 2.0f);
    CZVector4 v4;
    e.GetVct4(kCustomVct4, 0, v4);
    EXPECT_EQ(v4.w, 4.0f);
    CZOrientation o;
    // Starts from no rotation, so the 0.5 checked below can only come from the stored parameter.
    o.SetIdentity();
    e.GetOri(kCustomOri, 0, o);
    EXPECT_FLOAT_EQ(o.GetEuler().x, 0.5f);
    CZColor c;
    e.GetColor(kCustomColor, 0, c);
    EXPECT_EQ(c.g, 0.5f);
    CZColor fromVct4;
    e.GetColor(kCustomVct4, 0, fromVct4);
    EXPECT_EQ(fromVct4.r, 1.0f) << "the base colour getter reads four floats";
    EXPECT_STREQ(e.GetString(kCustomString, 0), "text");
    CZPtrArray pts;
    // The getter allocates new points for the array, and the caller has to delete them, as is done
    // after the check.
    e.GetVct3List(kCustomGeom, 0, pts);
    ASSERT_EQ(pts.GetCount(), 1);
    EXPECT_EQ(static_cast<CZVector3*>(pts.GetAt(0))->z, 3.0f);
    delete static_cast<CZVector3*>(pts.GetAt(0));

    // Writes of the right kind store; writes of another kind are ignored.
    e.SetLong(kCustomLong, 0, 11);
    // The parameter is a Long, so the float 99 is ignored: neither the 11 just stored nor the kind
    // changes.
    e.SetFloat(kCustomLong, 0, 99.0f);
    EXPECT_EQ(e.GetLong(kCustomLong, 0), 11);
    EXPECT_EQ(e.GetParamType(kCustomLong), CZValueKind::Long);
    e.SetVct3At(kCustomVct3, 4, 0, {7, 8, 9});
    CZVector3 v3;
    e.GetVct3(kCustomVct3, 0, v3);
    EXPECT_EQ(v3.y, 8.0f);
    e.SetString(kCustomString, 0, "other");
    EXPECT_STREQ(e.GetStringAt(kCustomString, 2, 0), "other");
    e.SetBoolAt(kCustomBool, 1, false);
    EXPECT_FALSE(e.GetBool(kCustomBool));
}

TEST(Entity, GenericAccessFollowsTheKindOrAsksTheEntity) {
    CZTestEntity e;
    AddCustomOfEveryKind(e);
    e.points = {{1, 1, 1}, {2, 2, 2}};
    CZTypedValue v;
    e.GetValue(CZTestEntity::kOwnFloat, v);  // kind 0: the entity names it
    EXPECT_EQ(v.GetKind(), CZValueKind::Float);
    // The kind already in the value acts as a request. v still holds Float from the read before,
    // so asking for a point leaves it as it was.
    e.GetValueAt(CZTestEntity::kOwnPoints, 1, v);  // kind Float is kept: nothing for a Vct3 array
    EXPECT_EQ(v.GetKind(), CZValueKind::Float);
    // A fresh value has no kind, which lets the entity choose Vct3; reusing v would have asked for
    // a Float again.
    CZTypedValue p;
    e.GetValueAt(CZTestEntity::kOwnPoints, 1, p);
    ASSERT_EQ(p.GetKind(), CZValueKind::Vct3);
    EXPECT_EQ(p.GetVct3()->x, 2.0f);
    p.SetVct3({5, 6, 7});
    e.SetValueAt(CZTestEntity::kOwnPoints, 0, p);
    EXPECT_EQ(e.points[0].y, 6.0f);

    CZTypedValue s;
    s.SetString("via value");
    e.SetValue(kCustomString, s);
    CZTypedValue back;
    e.GetValue(kCustomString, back);
    EXPECT_STREQ(back.GetText(), "via value");

    CZTypedValue add;
    add.SetFloat(2.0f);
    e.own = 1.0f;
    // Adds to the current value instead of replacing it: 1 plus 2 gives 3.
    e.AddToParamValue(CZTestEntity::kOwnFloat, 0, add);
    EXPECT_EQ(e.own, 3.0f);
}

TEST(EntityRecord, AnEmptyNameWritesTheDataByteAndOneNul) {
    CZTestEntity e;
    // Between the two-byte begin and end tags stand the data flags (2), a byte saying that a name
    // follows (1), and the name, here just its closing NUL. An entity that does not expose its
    // name writes 0 for that byte and no text, which makes the record one byte shorter.
    EXPECT_EQ(WriteRecord(e, 1, false), (Bytes{0x84, 0x03, 2, 1, 0, 0x85, 0x03}));
    e.exposed = false;
    EXPECT_EQ(WriteRecord(e, 1, false), (Bytes{0x84, 0x03, 2, 0, 0x85, 0x03}));
    CZCustomParamSet empty;
    CZOMemoryStream out;
    // An empty set is only its item count, four zero bytes.
    EXPECT_EQ(empty.Write(out), 7);
    EXPECT_EQ(out.Bytes(), (Bytes{0, 0, 0, 0}));
}

TEST(EntityRecord, RecordsReadBackAndRewriteByteIdenticallyInEveryPassAndFraming) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestEntity target;
    target.SetStreamAddress(0x00020005);
    fw.fake.entities[0x00020005] = &target;
    // Bit 0 of the mask carries the name and the custom parameters, bit 1 the link, so 3 writes
    // both.
    for (uint16_t mask : {1, 2, 3}) {
        for (bool lengths : {false, true}) {
            CZTestEntity e;
            // Writing and reading the link both go through the framework, which maps the stream
            // address to the target.
            e.framework = &fw;
            e.SetName("Chair 1");
            AddCustomOfEveryKind(e);
            e.link.SetParamElement(&target, 20002000, 3);
            const Bytes bytes = WriteRecord(e, mask, lengths);

            CZTestEntity r;
            r.framework = &fw;
            ASSERT_EQ(ReadRecordBytes(r, bytes, mask, lengths), 7) << mask << lengths;
            EXPECT_TRUE(r.IsLoaded());
            if (mask & 1) {
                EXPECT_STREQ(r.GetNameText(), "Chair 1");
                EXPECT_STREQ(r.GetString(kCustomString, 0), "text");
            }
            if (mask & 2) {
                EXPECT_EQ(r.link.GetEntity(), &target);
                EXPECT_EQ(r.link.GetElement(), 3);
            }
            // Writing the read entity again and comparing all bytes also covers the values that
            // the checks above do not look at, such as the remaining custom kinds.
            EXPECT_EQ(WriteRecord(r, mask, lengths), bytes) << mask << lengths;
        }
    }
}

TEST(EntityRecord, AStreamBefore1_5_123CarriesOneNameFlagAndNoCustomSet) {
    // Begin tag, data flags, has-name bool, the name, end tag.
    const Bytes bytes = {0x84, 0x03, 2, 1, 'o', 'l', 'd', 0, 0x85, 0x03};
    CZTestEntity e;
    ASSERT_EQ(ReadRecordBytes(e, bytes, 1, false, 1, 5, 122), 7);
    EXPECT_STREQ(e.GetNameText(), "old");
    EXPECT_EQ(e.GetCustomParams(), nullptr);
    // The same bytes in a current stream read bit 1 of that byte as "no custom set".
    const Bytes flagged = {0x84, 0x03, 2, 3, 'x', 0, 0, 0, 0, 0, 0x85, 0x03};
    CZTestEntity f;
    // The 3 after the data flags has bit 0 set for the name and bit 1 set for a custom set. After
    // "x" and its NUL come four zero bytes, a count of 0, so the set exists but is empty.
    ASSERT_EQ(ReadRecordBytes(f, flagged, 1, false), 7);
    ASSERT_NE(f.GetCustomParams(), nullptr);
    EXPECT_EQ(f.GetCustomParams()->GetCount(), 0);
    // A name is skipped when the class does not take it from the stream.
    CZTestEntity hidden;
    hidden.exposed = false;
    // The unwanted name must still be consumed, because otherwise its bytes would be taken for the
    // end tag and the read would fail.
    ASSERT_EQ(ReadRecordBytes(hidden, bytes, 1, false, 1, 5, 122), 7);
    EXPECT_STREQ(hidden.GetNameText(), "");
}

TEST(EntityRecord, PartRecordsAnswerNotHandledForPartsTheEntityLacks) {
    CZTestEntity e;
    e.points = {{1, 2, 3}};
    CZOMemoryStream out;
    out.SetPartsMask(3);
    uint8_t flag = 0;
    // A fresh entity has only data flag bit 1 set, so part 2 is answered with 5555 for both
    // writing and reading.
    EXPECT_EQ(e.WriteRecordPart(out, 2, 0, 1, flag), 5555);
    CZIMemoryStream nothing(nullptr, 0);
    EXPECT_EQ(e.ReadRecordPart(nothing, 2, 0, 1), 5555);
    // Sets bits 1 and 2 of the flag byte, which tells the entity that it has part 2 as well.
    e.SetDataFlags(2 | 4);
    EXPECT_EQ(e.WriteRecordPart(out, 2, 0, 1, flag), 7);
    EXPECT_EQ(flag, 1);
    const Bytes part = out.Bytes();
    // Begin tag, a four-byte count of 1, the floats 1, 2 and 3 in little-endian order (1.0 is 0,
    // 0, 0x80, 0x3F), then the end tag.
    EXPECT_EQ(part,
              (Bytes{0x84, 0x03, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0x85, 0x03}));

    // Part 1 of an entity with part 2 to come leaves it not loaded.
    CZTestEntity r;
    r.SetDataFlags(2 | 4);
    const Bytes main = WriteRecord(e, 1, false);
    // Skips the two-byte begin tag, since part 1 is read with its tag already consumed. Part 2
    // below is handed over with its tag still in front.
    CZIMemoryStream in(main.data() + 2, main.size() - 2);
    in.SetPartsMask(1);
    in.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(r.ReadRecordPart(in, 1, 0, 1), 7);
    // The flags announce a second part, so the entity counts as loaded only after that part has
    // been read too.
    EXPECT_FALSE(r.IsLoaded());
    CZIMemoryStream in2(part.data(), part.size());
    ASSERT_EQ(r.ReadRecordPart(in2, 2, 0, 1), 7);
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_EQ(r.points.size(), 1u);
}

TEST(EntityRecord, EveryTruncationAndAWrongEndTagFailWithReadFailure) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestEntity e;
    e.framework = &fw;
    e.SetName("truncate me");
    AddCustomOfEveryKind(e);
    for (bool lengths : {false, true}) {
        const Bytes bytes = WriteRecord(e, 3, lengths);
        // Starts at 2 so that the begin tag is whole and the failure has to come from the record
        // itself. Each shorter prefix must give -4 and leave the entity unloaded.
        for (size_t cut = 2; cut < bytes.size(); ++cut) {
            CZTestEntity r;
            r.framework = &fw;
            EXPECT_EQ(ReadRecordBytes(r, Bytes(bytes.begin(), bytes.begin() + cut), 3, lengths), -4) << cut;
            EXPECT_FALSE(r.IsLoaded());
        }
        Bytes wrongEnd = bytes;
        // Flips one bit in the last byte, so the record has its full length but no longer ends in
        // the right tag.
        wrongEnd.back() ^= 1;
        CZTestEntity r;
        r.framework = &fw;
        EXPECT_EQ(ReadRecordBytes(r, wrongEnd, 3, lengths), -4);
    }
}

TEST(CustomParamSet, ItemsOutsideTheCustomRangeAreDroppedAndHostileCountsRefused) {
    // count 2: id 10500000 Long 5, id 42 Long 6.
    const Bytes bytes = {2, 0, 0,  0, 0xA0, 0x37, 0xA0, 0, 3, 0, 0, 0, 5, 0,
                         0, 0, 42, 0, 0,    0,    3,    0, 0, 0, 6, 0, 0, 0};
    CZCustomParamSet set;
    CZIMemoryStream in(bytes.data(), bytes.size());
    ASSERT_EQ(set.Read(in), 7);
    // The item with id 42 is read and left out, and the read as a whole still succeeds.
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.GetAt(0)->id, 10500000);
    EXPECT_EQ(set.GetAt(0)->value.GetLong(), 5);

    // The count is 0x7FFFFFFF with only four bytes behind it. Read must refuse it, and the item
    // left from the first read is gone as well.
    const Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    CZIMemoryStream in2(huge.data(), huge.size());
    EXPECT_EQ(set.Read(in2), -4);
    EXPECT_EQ(set.GetCount(), 0);
    const Bytes badKind = {1, 0, 0, 0, 0xA0, 0x37, 0xA0, 0, 99, 0, 0, 0, 1, 2, 3, 4};
    CZIMemoryStream in3(badKind.data(), badKind.size());
    // Kind 99 is not a known value kind, which is told apart from data that ends too early: -1
    // here, -4 there.
    EXPECT_EQ(set.Read(in3), -1);
}

TEST(CustomParamSet, NamesGetAnIdentifierFormAndCopiesAreDeep) {
    CZString id;
    // Bytes that do not fit an identifier each become an underscore. The "ö" takes two bytes in
    // UTF-8 and so gives two, and the space and the opening bracket give the pair before "cm".
    ZSanitizeIdentifier("Höhe (cm)", id);
    EXPECT_STREQ(id.GetText(), "H__he__cm_");
    CZTestEntity a, b;
    CZTypedValue v;
    v.SetString("deep");
    a.EnsureCustomParams().Add(10500042, "my param", v);
    EXPECT_STREQ(a.GetCustomParams()->GetAt(0)->identifier.GetText(), "my_param");
    // The copied set must belong to b and hold its own text: a later change in a does not reach
    // it, and its owner is b.
    b.CopyFrom(a);
    a.SetString(10500042, 0, "changed");
    EXPECT_STREQ(b.GetString(10500042, 0), "deep");
    EXPECT_EQ(b.GetCustomParams()->GetOwner(), &b);
}

TEST(Entity, TheLinkListKeepsRegistrationOrderWhileItGrowsAndShrinks) {
    // The first two links live in the list itself, longer lists in a block
    // of their own that grows. Through every size, the list must hold
    // exactly the registered links in registration order, with removals
    // from the front, the middle and the end, and detach them all at the end.
    CZTestEntity target;
    std::vector<std::unique_ptr<CZEntityAddr>> links;
    std::vector<CZEntityAddr*> model;
    // Compares the target's list with model entry by entry, and checks that the places just
    // outside it answer null. A failed ASSERT leaves only this lambda, so the test goes on with
    // its next step.
    auto expectModel = [&](const char* step) {
        ASSERT_EQ(target.GetAddressCount(), static_cast<int32_t>(model.size())) << step;
        for (size_t i = 0; i < model.size(); ++i)
            EXPECT_EQ(target.GetAddressAt(static_cast<int32_t>(i)), model[i]) << step << ", entry " << i;
        EXPECT_EQ(target.GetAddressAt(static_cast<int32_t>(model.size())), nullptr) << step;
        EXPECT_EQ(target.GetAddressAt(-1), nullptr) << step;
    };
    for (int32_t i = 0; i < 19; ++i) {
        links.push_back(std::make_unique<CZEntityAddr>());
        links.back()->SetParamElement(&target, 10500001, i);
        model.push_back(links.back().get());
        expectModel("registering");
    }
    // The places refer to the list as it shrinks: 0 is the front of 19, 7 lies inside 18, 16 is
    // the last of 17, and 3 lies inside 16.
    for (size_t at : {size_t{0}, size_t{7}, size_t{16}, size_t{3}}) {
        model[at]->Detach();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        expectModel("detaching");
    }
    // Always takes the oldest link, bringing the list from 15 entries down to one, back to a size
    // that fits in the list itself.
    while (model.size() > 1) {
        model.front()->Detach();
        model.erase(model.begin());
        expectModel("shrinking to one");
    }
    links.push_back(std::make_unique<CZEntityAddr>());
    // A link to the entity as a whole, with no parameter, goes into the same list as the others.
    links.back()->SetEntity(&target);
    model.push_back(links.back().get());
    expectModel("one more after shrinking");
    target.DetachAllAddresses();
    model.clear();
    expectModel("detaching all");
    for (const auto& link : links) EXPECT_TRUE(link->IsEmpty());
    // A link emptied by its target can be used again, and the list starts over with it as the
    // first entry.
    links.front()->SetEntity(&target);
    model.push_back(links.front().get());
    expectModel("registering again after all were detached");
}

TEST(Entity, MarksCustomParametersAndScratchTextAppearOnFirstUse) {
    // Marks, custom parameters and the text GetString hands out are kept
    // only once used; before and after, an entity answers as one that
    // always had them.
    CZTestEntity e;
    EXPECT_FALSE(e.HasMarkedParams());
    EXPECT_FALSE(e.IsParamMarked(zparam::kAny, 0));
    EXPECT_FALSE(e.IsParamMarked(kCustomLong, 0));
    // Removing marks before any exist must do nothing, and must not make the entity report marks
    // afterwards.
    e.UnmarkParam(kCustomLong, 0);
    e.UnmarkParam(zparam::kAny, 0);
    e.DropParamReferences(kCustomLong);
    EXPECT_FALSE(e.HasMarkedParams());
    EXPECT_STREQ(e.GetString(kCustomString, 0), "");
    EXPECT_EQ(e.GetCustomParams(), nullptr);
    EXPECT_EQ(e.GetParamType(kCustomString), CZValueKind::None);
    // Resetting custom parameters that were never created must not create a set, so the pointer is
    // still null below.
    e.ResetCustomParams();
    e.Reset();
    EXPECT_EQ(e.GetCustomParams(), nullptr);

    EXPECT_EQ(e.MarkParam(kCustomLong, 0), 0);
    EXPECT_TRUE(e.HasMarkedParams());
    EXPECT_TRUE(e.IsParamMarked(kCustomLong, 0));
    EXPECT_FALSE(e.IsParamMarked(zparam::kAny, 0));
    // This was the only mark, so the entity must again answer as one that never had any.
    e.DropParamReferences(kCustomLong);
    EXPECT_FALSE(e.HasMarkedParams());
    AddCustomOfEveryKind(e);
    EXPECT_STREQ(e.GetString(kCustomString, 0), "text");
    // The text handed out for the parameter before must not show up in the answer for an unknown
    // id.
    EXPECT_STREQ(e.GetString(kUnknown, 0), "");
    e.Reset();
    EXPECT_EQ(e.GetCustomParams(), nullptr) << "Reset deletes the custom set";
    // With the set deleted the id is unknown again, and the text read earlier must not be returned
    // for it.
    EXPECT_STREQ(e.GetString(kCustomString, 0), "");
}

}  // namespace entity_test
