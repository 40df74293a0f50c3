#include "scene/stream/EntityFactory.h"

#include "scene/stream/SceneClasses.h"

#include <gtest/gtest.h>

#include "tests/scene/SceneTestSupport.h"

namespace entity_factory_test {

using Family = CZEntityFactory::Family;

// A stand-in for any registered class: remembers the id it was made for and
// the code it was made from.
template <int32_t Id>
class CZMade : public CZTestEntity {
public:
    Z_DECLARE_CLASS_ID(Id, CZTestEntity)
    uint16_t madeFromCode = 0;
    static CZEntity* Make(uint16_t code) {
        auto* e = new CZMade<Id>;
        e->madeFromCode = code;
        return e;
    }
};

int32_t IdOf(CZEntity* e) {
    return e ? e->GetClassID() : -1;
}

TEST(EntityFactory, CodesMakeTheirClassesAndTheCompositeKeepsItsCode) {
    CZEntityFactory f;
    f.RegisterClass(9, &CZMade<9>::Make);
    f.RegisterClass(31, &CZMade<31>::Make);
    f.RegisterClass(25, &CZMade<25>::Make);
    f.RegisterClass(195, &CZMade<195>::Make);
    f.RegisterClass(216, &CZMade<216>::Make);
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
        CZEntity* out = reinterpret_cast<CZEntity*>(&f);  // must be overwritten
        EXPECT_EQ(f.CreateFromTag(c.family, c.code, out), c.result) << c.code;
        EXPECT_EQ(IdOf(out), c.classId) << c.code;
        if (c.code == 102 || c.code == 104) {
            EXPECT_EQ(static_cast<CZMade<9>*>(out)->madeFromCode, c.code);
        }
        CZEntityFactory::DeleteEntity(out);
    }
}

TEST(EntityFactory, TheWorldAndRetiredLightCodesLeaveTheOutputAsItWas) {
    CZEntityFactory f;
    CZTestEntity sentinel;
    for (uint16_t code : {106, 3002}) {
        CZEntity* out = &sentinel;
        EXPECT_EQ(f.CreateObjectFromTag(code, out), -81);
        EXPECT_EQ(out, &sentinel);
    }
    CZEntityFactory::DeleteEntity(nullptr);
}

TEST(EntityFactory, ClassIdsAreMadeOnlyByTheirFamily) {
    CZEntityFactory f;
    f.RegisterClass(10, &CZMade<10>::Make);
    f.RegisterClass(97, &CZMade<97>::Make);
    f.RegisterClass(34, &CZMade<34>::Make);
    f.RegisterClass(187, &CZMade<187>::Make);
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
        CZEntity* e = f.Create(c.family, c.classId);
        EXPECT_EQ(e != nullptr, c.made) << c.classId;
        if (e) {
            EXPECT_EQ(e->GetClassID(), c.classId);
        }
        CZEntityFactory::DeleteEntity(e);
    }
    EXPECT_EQ(f.CreateBehavior(), nullptr);
    EXPECT_EQ(CZEntityFactory::ClassIdForCode(Family::Object, 3100), 47);
    EXPECT_EQ(CZEntityFactory::ClassIdForCode(Family::Processor, 10000), 59);
}

TEST(EntityFactory, TheSceneLayerRegistersItsConcreteClasses) {
    CZEntityFactory f;
    ZRegisterSceneClasses(f);
    for (auto [code, id] : {std::pair<uint16_t, int32_t>{4002, 49}, {4100, 50}}) {
        CZEntity* e = nullptr;
        ASSERT_EQ(f.CreatePropertyFromTag(code, e), 7) << code;
        EXPECT_EQ(e->GetClassID(), id);
        EXPECT_TRUE(e->IsProperty());
        EXPECT_EQ(e->GetRecordTag(), code) << "the record written back carries the same code";
        CZEntityFactory::DeleteEntity(e);
    }
}

}  // namespace entity_factory_test
