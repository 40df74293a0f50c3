#include "foundation/runtime/ClassIds.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>

namespace class_ids_test {

std::span<const ZClassCode> Families[] = {kZObjectCodes,  kZPropertyCodes, kZProcessorCodes,
                                          kZDataMapCodes, kZActionCodes,   kZSensorCodes};

// Codes open records and code + 1 closes them, so every code is even and no
// two families share one; a class has one code, except the composite object
// whose two codes carry its two modes.
TEST(ClassIds, CodesAreEvenUniqueAndNameOneClassEach) {
    std::set<uint16_t> codes;
    std::map<int32_t, int> codesOfClass;
    for (std::span<const ZClassCode> family : Families) {
        for (const ZClassCode& c : family) {
            EXPECT_EQ(c.code % 2, 0) << c.code;
            EXPECT_TRUE(codes.insert(c.code).second) << "code " << c.code << " twice";
            if (c.classId > 0) ++codesOfClass[c.classId];
        }
    }
    for (const auto& [id, n] : codesOfClass)
        EXPECT_EQ(n, id == zcid::kCompositeObject ? 2 : 1) << "class " << id;
    EXPECT_EQ(codes.count(zcode::kWorld), 1u) << "the world's code is refused by code";
    EXPECT_EQ(codes.count(zcode::kBehavior), 0u) << "behaviours are made without a code";
}

TEST(ClassIds, ClassesMadeOnlyByIdHaveNoCode) {
    std::set<int32_t> withCode;
    for (std::span<const ZClassCode> family : Families)
        for (const ZClassCode& c : family) withCode.insert(c.classId);
    for (int32_t id : kZProcessorIdsMadeById) EXPECT_EQ(withCode.count(id), 0u) << id;
    for (int32_t id : kZDataMapIdsMadeById) EXPECT_EQ(withCode.count(id), 0u) << id;
    for (int32_t id : kZActionIdsMadeById) EXPECT_EQ(withCode.count(id), 0u) << id;
}

}  // namespace class_ids_test
