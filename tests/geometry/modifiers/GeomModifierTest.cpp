/*
 * Checks the table of geometry modifiers and the objects the entity factory makes against literal
 * class ids, stream codes and priorities. The first test looks up rows by class id; the second
 * creates modifiers from their stream codes and questions them through the base class. Because the
 * expected values are literals, a change to the table has to be repeated here by hand.
 */
#include "geometry/modifiers/GeomModifier.h"

#include "geometry/GeometryClasses.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/modifiers/GeometryGenerator.h"
#include "geometry/modifiers/TextureProjector.h"
#include "scene/stream/EntityFactory.h"

#include <gtest/gtest.h>

#include <memory>

TEST(GeomModifier, TheTableNamesEveryModifierWithItsCodesPriorityAndDeformerAnswer) {
    // Class id, stream code, priority, deformer: written out from the table
    // of the modifiers, not from the code.
    const struct {
        int32_t id;
        uint16_t code;
        int32_t priority;
        bool deformer;
    } expected[] = {{102, 10400, 2000, true},  {110, 10402, 2000, true},  {111, 10404, 2000, true},
                    {112, 10410, 2000, true},  {113, 10406, 1100, false}, {114, 10408, 1000, false},
                    {121, 10502, 2000, false}, {122, 10700, 2000, false}};
    for (const auto& e : expected) {
        const ZGeomModifierRow* row = ZFindGeomModifierRow(e.id);
        ASSERT_NE(row, nullptr) << e.id;
        EXPECT_EQ(row->tag, e.code);
        EXPECT_EQ(row->priority, e.priority);
        EXPECT_EQ(row->deformer, e.deformer);
    }
    // An id without a row gives null. Both 109 and 60 are kinds that the created modifiers below
    // also answer to, yet neither has a row.
    EXPECT_EQ(ZFindGeomModifierRow(109), nullptr);
    EXPECT_EQ(ZFindGeomModifierRow(60), nullptr);
}

TEST(GeomModifier, TheFactoryMakesTheFourStreamedModifiersWithTheirKinds) {
    CZEntityFactory factory;
    ZRegisterGeometryClasses(factory);
    // The first entry spells out the tuple type, and the other braced entries take it on.
    for (const auto& [code, id, priority] :
         {std::tuple{10406, 113, 1100}, {10408, 114, 1000}, {10502, 121, 2000}, {10700, 122, 2000}}) {
        SCOPED_TRACE(id);
        CZEntity* made = nullptr;
        ASSERT_EQ(
            factory.CreateFromTag(CZEntityFactory::Family::Processor, static_cast<uint16_t>(code), made), 7);
        // Takes ownership at once, so the object is freed even when a later assertion leaves the
        // test early.
        std::unique_ptr<CZEntity> entity(made);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->GetClassID(), id);
        for (int32_t kind : {1, 4, 5, 60, 109, id}) EXPECT_TRUE(entity->IsKindOf(kind)) << kind;
        EXPECT_FALSE(entity->IsKindOf(22));
        auto* modifier = dynamic_cast<CZGeomModifier*>(entity.get());
        ASSERT_NE(modifier, nullptr);
        EXPECT_EQ(modifier->GetPriority(), priority);
        EXPECT_EQ(modifier->GetRecordTag(), code);
        // The end tag follows the start tag directly, for example 10406 and 10407.
        EXPECT_EQ(modifier->GetRecordEndTag(), code + 1);
        EXPECT_FALSE(modifier->IsDeformer());
        // Id 113, the copy modifier, is exempt: it has no target yet, hence no deformers that
        // could make it due.
        EXPECT_TRUE(modifier->NeedsUpdate() || id == 113);
        EXPECT_EQ(modifier->GetTargetGeometry(), nullptr);
        // The scene layer reaches the target through its own interface.
        EXPECT_NE(dynamic_cast<IZGeomModifier*>(entity.get()), nullptr);
    }
}
