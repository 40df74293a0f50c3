// Every entity class the factory makes answers about its parameters what the
// recorded fixture holds (tests/data/entity_params.txt, written by
// varnel-paramrecord): kind, writability, animatability, unit, the value a
// fresh entity reads and values set and read back. Ids beside the recorded
// ones answer as unknown, and the clamps of the parameter tables hold.
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/Entity.h"
#include "scene/materials/Material.h"
#include "scene/materials/TextureLayerParams.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Object.h"
#include "scene/stream/EntityFactory.h"
#include "tests/TestPaths.h"
#include "tools/paramrecord/ParamRecorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace entity_params_test {

struct ZRecordedClass {
    std::string heading;
    std::vector<std::string> lines;  // one per id, as the recorder writes it
    std::set<int32_t> ids;
};

// Class id -> record, from the fixture.
std::map<int32_t, ZRecordedClass> ReadFixture() {
    std::ifstream in(std::string(ztestpaths::TestDataDir()) + "/entity_params.txt");
    std::map<int32_t, ZRecordedClass> classes;
    ZRecordedClass* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("class ", 0) == 0) {
            const int32_t classId = std::stoi(line.substr(6));
            current = &classes[classId];
            current->heading = line;
        } else if (current && line.rfind("  ", 0) == 0) {
            current->lines.push_back(line.substr(2));
            current->ids.insert(std::stoi(line.substr(2)));
        }
    }
    return classes;
}

struct ZEntityDeleter {
    void operator()(CZEntity* e) const { CZEntityFactory::DeleteEntity(e); }
};
using ZEntityPtr = std::unique_ptr<CZEntity, ZEntityDeleter>;

class EntityParams : public ::testing::Test {
protected:
    EntityParams() { ZRegisterEveryEntityClass(factory); }
    CZEntityFactory factory;
    const std::map<int32_t, ZRecordedClass> fixture = ReadFixture();
};

TEST_F(EntityParams, EveryFactoryClassHasARecordAndEveryRecordAFactoryClass) {
    ASSERT_FALSE(fixture.empty()) << "tests/data/entity_params.txt is missing";
    std::set<int32_t> made;
    for (int32_t classId : factory.GetClassIds()) {
        ZEntityPtr e(ZMakeEntityOfClass(factory, classId));
        if (!e) continue;
        made.insert(classId);
        const auto it = fixture.find(classId);
        ASSERT_NE(it, fixture.end()) << ZRecordClassLine(classId, *e)
                                     << " has no record: run varnel-paramrecord";
        EXPECT_EQ(it->second.heading, ZRecordClassLine(classId, *e));
    }
    for (const auto& [classId, record] : fixture) EXPECT_TRUE(made.count(classId)) << record.heading;
}

TEST_F(EntityParams, EveryRecordedIdAnswersAsRecorded) {
    for (const auto& [classId, record] : fixture) {
        SCOPED_TRACE(record.heading);
        for (const std::string& line : record.lines)
            EXPECT_EQ(ZRecordParamLine(factory, classId, std::stoi(line)), line);
    }
}

// Every id in the blocks of 1000 a class uses, and ids of no block at all,
// answer as unknown where the fixture has no line for them: no kind, and
// the typed getters read the zero of their kind.
TEST_F(EntityParams, AnIdNotDeclaredAnswersAsUnknown) {
    for (const auto& [classId, record] : fixture) {
        SCOPED_TRACE(record.heading);
        ZEntityPtr e(ZMakeEntityOfClass(factory, classId));
        ASSERT_TRUE(e);
        if (ZAnswersEveryId(*e)) continue;  // its parameter is under every id
        std::set<int32_t> blocks;
        for (int32_t id : record.ids) blocks.insert(id / 1000);
        for (int32_t block : blocks) {
            for (int32_t id = block * 1000; id < block * 1000 + 1000; ++id) {
                if (record.ids.count(id)) continue;
                EXPECT_EQ(e->GetParamType(id), CZValueKind::None) << id;
            }
        }
        for (int32_t id : {0, 1, 9999999, 29999999, 80000000, 99999999, zparam::kNone}) {
            EXPECT_EQ(e->GetParamType(id), CZValueKind::None) << id;
            EXPECT_FALSE(e->GetBool(id)) << id;
            EXPECT_EQ(e->GetLong(id, 0), 0) << id;
            EXPECT_EQ(e->GetFloat(id, 0), 0.0f) << id;
        }
        EXPECT_EQ(e->GetParamType(zparam::kAny), CZValueKind::None);
        EXPECT_FALSE(e->IsParamWritable(zparam::kAny));
        EXPECT_FALSE(e->IsParamAnimatable(zparam::kAny));
    }
}

// Clamps the parameter tables give, set through the typed setters by id.
TEST_F(EntityParams, SettersKeepValuesInTheTablesRanges) {
    struct ZFloatCase {
        int32_t classId;
        CZParamID id;
        float set;
        float read;
    };
    const ZFloatCase floats[] = {
        {CZNullObject::kClassID, CZObject::kTransparency, 1.5f, 1.0f},
        {CZNullObject::kClassID, CZObject::kTransparency, -0.5f, 0.0f},
        {CZNullObject::kClassID, CZObject::kTransparency, 0.25f, 0.25f},
        {CZMaterial::kClassID, CZMaterial::kTransparency, 2.0f, 1.0f},
        {CZMaterial::kClassID, CZMaterial::kTransparency, -1.0f, 0.0f},
        {CZMaterial::kClassID, CZMaterial::kHighlightSize, 3.0f, 1.0f},
        {CZMaterial::kClassID, CZMaterial::kEnvironmentStrength, -0.5f, 0.0f},
        {CZFullKS::kClassID, CZFullKS::kScaleX, 0.001f, 0.01f},
        {CZFullKS::kClassID, CZFullKS::kScaleY, -0.001f, -0.01f},
    };
    for (const ZFloatCase& c : floats) {
        ZEntityPtr e(ZMakeEntityOfClass(factory, c.classId));
        ASSERT_TRUE(e);
        e->SetFloat(c.id, 0, c.set);
        EXPECT_FLOAT_EQ(e->GetFloat(c.id, 0), c.read) << c.id << " set to " << c.set;
    }

    ZEntityPtr material(ZMakeEntityOfClass(factory, CZMaterial::kClassID));
    ASSERT_TRUE(material);
    material->SetVct2(CZTextureLayerParams::kScale, 0, CZVector2{0.0f, -0.001f});
    CZVector2 scale;
    material->GetVct2(CZTextureLayerParams::kScale, 0, scale);
    EXPECT_FLOAT_EQ(scale.x, 0.01f);
    EXPECT_FLOAT_EQ(scale.y, -0.01f);

    ZEntityPtr pose(ZMakeEntityOfClass(factory, CZFullKS::kClassID));
    ASSERT_TRUE(pose);
    pose->SetVct3(CZFullKS::kScale, 0, CZVector3{0.0f, -0.005f, 2.0f});
    CZVector3 s;
    pose->GetVct3(CZFullKS::kScale, 0, s);
    EXPECT_FLOAT_EQ(s.x, 0.01f);
    EXPECT_FLOAT_EQ(s.y, -0.01f);
    EXPECT_FLOAT_EQ(s.z, 2.0f);
}

}  // namespace entity_params_test
