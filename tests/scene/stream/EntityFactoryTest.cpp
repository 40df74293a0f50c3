/*
 * Checks how the factory turns a family and a stream code, or a family and a class id, into a new
 * entity. Rows registered in any order fill tables kept apart by family, and both ways of creating
 * take their maker from what was registered. Most tests use CZMade, whose class id and remembered
 * code show which maker ran and what it was given; the others load the scene layer's own classes.
 * Entities that come out belong to the test and go back through DeleteEntity.
 */
#include "scene/stream/EntityFactory.h"

#include "scene/stream/SceneClasses.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace entity_factory_test {

using Family = CZEntityFactory::Family;

// A stand-in for any registered class: remembers the id it was made for and
// the code it was made from.
template <int32_t Id>
class CZMade : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(Id, CZTestEntity)
    uint16_t madeFromCode = 0;
    // Has the signature a ZClassRow expects of a maker. The object is allocated with new and
    // passes to the caller.
    static CZEntity* Make(uint16_t code) {
        auto* e = new CZMade<Id>;
        e->madeFromCode = code;
        return e;
    }
};

// Maps null to -1, so a table row can state "no entity" in the same column as a class id.
int32_t IdOf(CZEntity* e) {
    return e ? e->GetClassID() : -1;
}

TEST(EntityFactory, CodesMakeTheirClassesAndTheCompositeKeepsItsCode) {
    CZEntityFactory f;
    // Rows as two layers would hand them over, each in its own call.
    const ZClassRow lower[] = {
        {Family::Object, 100, kZCodeMakesNothing, nullptr},
        {Family::Object, 102, 9, &CZMade<9>::Make},
        {Family::Object, 104, 9, &CZMade<9>::Make},
        {Family::Object, 3200, 12, nullptr},  // listed, but no maker
        {Family::DataMap, 0x4EEA, kZCodeMakesNothing, nullptr},
        {Family::DataMap, 20224, 31, &CZMade<31>::Make},
        {Family::DataMap, 20210, 25, &CZMade<25>::Make},
    };
    const ZClassRow upper[] = {
        {Family::Sensor, 40512, 216, &CZMade<216>::Make},
        {Family::Action, 40136, 195, &CZMade<195>::Make},
    };
    // The upper rows go in first to show that the order of the calls does not matter to the
    // lookups below.
    f.RegisterClasses(upper);
    f.RegisterClasses(lower);
    // There are three outcomes. A code with a maker gives 7 and an entity; a code marked
    // kZCodeMakesNothing, such as 100, gives 7 and null; anything else gives -81 and null. The
    // last group holds unknown codes, codes asked for in the wrong family, such as 20224 under
    // Object, and 3200, whose row has no maker.
    struct Case {
        Family family;
        uint16_t code;
        int32_t result;
        int32_t classId;
    } cases[] = {
        {Family::Object, 102, 7, 9},         {Family::Object, 104, 7, 9},
        {Family::DataMap, 20224, 7, 31},     {Family::DataMap, 20210, 7, 25},
        {Family::Action, 40136, 7, 195},     {Family::Sensor, 40512, 7, 216},
        {Family::Action, 40108, -81, -1},    {Family::Action, 40124, -81, -1},
        {Family::Action, 40140, -81, -1},    {Family::Object, 20224, -81, -1},
        {Family::Sensor, 40136, -81, -1},    {Family::Object, 3200, -81, -1},
        {Family::Object, 100, 7, -1},        {Family::DataMap, 0x4EEA, 7, -1},
        {Family::Processor, 65535, -81, -1},
    };
    for (const Case& c : cases) {
        // A non-null value that is never dereferenced: it shows that the factory stores null even
        // when it returns -81.
        CZEntity* out = reinterpret_cast<CZEntity*>(&f);  // must be overwritten
        EXPECT_EQ(f.CreateFromTag(c.family, c.code, out), c.result) << c.code;
        EXPECT_EQ(IdOf(out), c.classId) << c.code;
        // Both codes make class 9, so the class id cannot tell them apart; the code handed to the
        // maker is the one trace of which was asked for.
        if (c.code == 102 || c.code == 104) {
            EXPECT_EQ(static_cast<CZMade<9>*>(out)->madeFromCode, c.code);
        }
        CZEntityFactory::DeleteEntity(out);
    }
}

TEST(EntityFactory, TheWorldAndRetiredLightCodesLeaveTheOutputAsItWas) {
    CZEntityFactory f;
    ZRegisterSceneClasses(f);
    CZTestEntity sentinel;
    // These two are refused with -81 like an unknown code, but with out left untouched, whereas
    // the refusals in the test above set it to null. Callers therefore cannot rely on null after
    // every failure.
    for (uint16_t code : {106, 3002}) {
        CZEntity* out = &sentinel;
        EXPECT_EQ(f.CreateObjectFromTag(code, out), -81);
        EXPECT_EQ(out, &sentinel);
    }
    CZEntityFactory::DeleteEntity(nullptr);
}

TEST(EntityFactory, ClassIdsAreMadeOnlyByTheirFamily) {
    CZEntityFactory f;
    // Rows with kZMadeByIdOnly have no stream code and can be reached through Create alone. The
    // Property row is the reverse: it has a code but no maker, so creating class 49 gives null.
    const ZClassRow rows[] = {
        {Family::Object, kZMadeByIdOnly, 10, &CZMade<10>::Make},
        {Family::Processor, kZMadeByIdOnly, 97, &CZMade<97>::Make},
        {Family::DataMap, kZMadeByIdOnly, 34, &CZMade<34>::Make},
        {Family::Action, kZMadeByIdOnly, 187, &CZMade<187>::Make},
        {Family::Property, 4002, 49, nullptr},
    };
    f.RegisterClasses(rows);
    struct Case {
        Family family;
        int32_t classId;
        bool made;
    } cases[] = {
        {Family::Object, 10, true},    {Family::Processor, 10, false},
        {Family::Processor, 97, true}, {Family::DataMap, 34, true},
        {Family::Action, 187, true},   {Family::Sensor, 187, false},
        {Family::Object, 11, false},   {Family::Property, 49, false} /* no maker registered */,
    };
    for (const Case& c : cases) {
        // Family and id must both match: 10 is made as an Object and refused as a Processor,
        // although the same factory knows the id.
        CZEntity* e = f.Create(c.family, c.classId);
        EXPECT_EQ(e != nullptr, c.made) << c.classId;
        if (e) {
            EXPECT_EQ(e->GetClassID(), c.classId);
        }
        CZEntityFactory::DeleteEntity(e);
    }
    EXPECT_EQ(f.CreateBehavior(), nullptr);
    // A second factory, so that the scene's registrations do not mix with the rows above.
    // ClassIdForCode answers from the table without making an entity.
    CZEntityFactory scene;
    ZRegisterSceneClasses(scene);
    EXPECT_EQ(scene.ClassIdForCode(Family::Object, 3100), 47);
    EXPECT_EQ(scene.ClassIdForCode(Family::Processor, 10000), 59);
}

// A test or a later layer may give a registered class another maker: every
// code that makes the class makes it so, also right after the code was
// looked up (the factory remembers the maker of the last code).
TEST(EntityFactory, ALaterMakerForAClassReachesEveryCodeThatMakesIt) {
    CZEntityFactory f;
    const ZClassRow rows[] = {
        {Family::Object, 102, 9, &CZMade<9>::Make},
        {Family::Object, 104, 9, &CZMade<9>::Make},
    };
    f.RegisterClasses(rows);
    CZEntity* first = nullptr;
    // Creating from 102 first makes the factory remember that code's maker, which the replacement
    // below then has to displace.
    ASSERT_EQ(f.CreateObjectFromTag(102, first), 7);
    EXPECT_NE(dynamic_cast<CZMade<9>*>(first), nullptr);
    CZEntityFactory::DeleteEntity(first);

    // This overload takes a class id without family or code. The new maker returns a plain
    // CZTestEntity, so a failed cast to CZMade<9> proves that the old one no longer runs.
    f.RegisterClass(9, [](uint16_t) -> CZEntity* { return new CZTestEntity; });
    // 102 covers the remembered maker and 104 a code not yet looked up; creation by id, after the
    // loop, covers the route without a code.
    for (uint16_t code : {102, 104}) {
        CZEntity* out = nullptr;
        ASSERT_EQ(f.CreateObjectFromTag(code, out), 7) << code;
        EXPECT_EQ(dynamic_cast<CZMade<9>*>(out), nullptr) << code << " still makes the first class";
        CZEntityFactory::DeleteEntity(out);
    }
    CZEntity* byId = f.CreateObject(9);
    EXPECT_EQ(dynamic_cast<CZMade<9>*>(byId), nullptr);
    CZEntityFactory::DeleteEntity(byId);
}

// Rows handed over in any order give one table per family in ascending
// order of code, and a later row for a code replaces the earlier one.
TEST(EntityFactory, RowsAssembleIntoOneSortedTablePerFamily) {
    CZEntityFactory f;
    f.RegisterClass(Family::Sensor, 40504, 203, &CZMade<203>::Make);
    f.RegisterClass(Family::Sensor, 40400, 205, &CZMade<205>::Make);
    f.RegisterClass(Family::Action, 40100, 176, &CZMade<176>::Make);
    // The same code is registered twice in a row, first for class 99 and then for 201; the table
    // must end up with one entry, holding 201.
    f.RegisterClass(Family::Sensor, 40500, 99, &CZMade<99>::Make);
    f.RegisterClass(Family::Sensor, 40500, 201, &CZMade<201>::Make);
    // Has no code to sort by, so it appears in GetIdsMadeOnlyById and not in the code table. The
    // five Sensor rows thus become three table entries and one id.
    f.RegisterClass(Family::Sensor, kZMadeByIdOnly, 210, &CZMade<210>::Make);
    const auto sensors = f.GetCodeTable(Family::Sensor);
    ASSERT_EQ(sensors.size(), 3u);
    const uint16_t codes[] = {40400, 40500, 40504};
    const int32_t ids[] = {205, 201, 203};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sensors[i].code, codes[i]);
        EXPECT_EQ(sensors[i].classId, ids[i]);
    }
    EXPECT_EQ(f.GetCodeTable(Family::Action).size(), 1u);
    EXPECT_TRUE(f.GetCodeTable(Family::Object).empty());
    ASSERT_EQ(f.GetIdsMadeOnlyById(Family::Sensor).size(), 1u);
    EXPECT_EQ(f.GetIdsMadeOnlyById(Family::Sensor)[0], 210);
    EXPECT_EQ(f.ClassIdForCode(Family::Sensor, 40500), 201);
    // The code is known to Sensor, but lookups stay within the family asked for, so Action gives
    // -1.
    EXPECT_EQ(f.ClassIdForCode(Family::Action, 40500), -1);
    CZEntity* out = nullptr;
    // Creation must agree with the table: the entity comes from the later row for 40500.
    ASSERT_EQ(f.CreateSensorFromTag(40500, out), 7);
    EXPECT_EQ(out->GetClassID(), 201);
    CZEntityFactory::DeleteEntity(out);
}

TEST(EntityFactory, TheSceneLayerRegistersItsConcreteClasses) {
    CZEntityFactory f;
    ZRegisterSceneClasses(f);
    // The first pair spells out its type so that the list can be deduced; the second then converts
    // to the same code and id types.
    for (auto [code, id] : {std::pair<uint16_t, int32_t>{4002, 49}, {4100, 50}}) {
        CZEntity* e = nullptr;
        ASSERT_EQ(f.CreatePropertyFromTag(code, e), 7) << code;
        EXPECT_EQ(e->GetClassID(), id);
        EXPECT_TRUE(e->IsProperty());
        // Closes the loop between reading and writing: code 4002 makes class 49, whose own record
        // tag is 4002 again.
        EXPECT_EQ(e->GetRecordTag(), code) << "the record written back carries the same code";
        CZEntityFactory::DeleteEntity(e);
    }
}

}  // namespace entity_factory_test
