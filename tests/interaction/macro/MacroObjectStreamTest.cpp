// Whole streams written field by field by an independent generator
// (tools/fixtures/ivx_macro_objects.py) whose shape is a macro object: each
// reads into a real info bound to the shape and listed in the world with its
// slot, and saves back through the browser writer to the same bytes.
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace macro_object_stream_test {

using namespace zwriter;

// Both sets of classes are registered through the callback given to the base, so the factory knows
// them before a stream is loaded: geometry for the shape, interaction for its info.
struct ZRoomFramework : ZStreamFramework {
    ZRoomFramework()
        : ZStreamFramework([](CZEntityFactory& f) {
              ZRegisterGeometryClasses(f);
              ZRegisterInteractionClasses(f);
          }) {}
};

Bytes Stream(const std::string& variant) {
    return ZReadFile(std::string(VARNEL_GEN_DATA_DIR) + "/macro_objects_" + variant + ".ivx");
}

// The replace mode is set before the bytes are played. Only the result code is returned; the
// loaded world is reached through fw.
int32_t Load(ZStreamFramework& fw, const Bytes& bytes) {
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

struct ZVariant {
    const char* name;
    const char* snapTypes;
    int32_t sources, targets;
    // Counts all entries, including those without a descriptor. "current" has 3 + 4 = 7
    // descriptors and 8 entries, so one is left over; "3_0_39" has 2 and 3.
    size_t blocks;
};

const ZVariant kVariants[] = {
    {"3_0_38", "Chair Table", 1, 1, 2},
    {"3_0_39", "Seat", 2, 0, 3},
    {"3_0_40", "Wall", 0, 1, 1},
    {"current", "A B", 3, 4, 8},
};

TEST(MacroObjectStream, TheShapesInfoReadsBoundAndListedAndSavesBackToTheSameBytes) {
    for (const ZVariant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Bytes stream = Stream(v.name);
        ASSERT_FALSE(stream.empty());
        // A new framework for each variant lets the object index, list count and macro-object id
        // start from 0 again.
        ZRoomFramework fw;
        ASSERT_EQ(Load(fw, stream), 7);
        EXPECT_EQ(fw.universeBytesLeft, 0);
        CZWorld* world = fw.universe.GetCurrentWorld();
        ASSERT_NE(world, nullptr);
        auto* shape = dynamic_cast<CZShape*>(world->GetObjects()[0]);
        ASSERT_NE(shape, nullptr);
        // The cast fails unless the factory made the real info class, which the checks below need.
        auto* info = dynamic_cast<CZMacroObjectInfo*>(shape->GetMacroObjectInfo());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(world->GetProperties().GetCount(), 6);
        EXPECT_STREQ(info->GetSnapTypesText(), v.snapTypes);
        EXPECT_EQ(info->GetSourceCount(), v.sources);
        EXPECT_EQ(info->GetTargetCount(), v.targets);
        EXPECT_EQ(info->GetBlocks().size(), v.blocks);
        EXPECT_EQ(info->GetOwnerAt(0), shape);
        for (int32_t i = 0; i < info->GetDescriptorCount(); ++i)
            EXPECT_EQ(info->GetDescriptor(i)->GetOwnerObject(), shape) << "descriptor " << i;
        // Guards the indexing on the next line, and shows that the shape is listed once, not
        // twice.
        ASSERT_EQ(world->GetMacroObjects().GetCount(), 1);
        EXPECT_EQ(world->GetMacroObjects()[0], shape);
        EXPECT_EQ(info->GetMacroObjectId(), 0);

        // Declared before the writer so that it is destroyed after it, as the writer is given its
        // path.
        ZScratchFolder folder;
        CZWriterZWS_Browser writer(folder.path);
        ASSERT_EQ(ZSave(writer, fw, "again.ivx"), 7);
        // The older variants must match as well, so a field lost or changed between reading and
        // saving shows up as differing bytes.
        EXPECT_EQ(ZReadFile(folder.File("again.ivx")), stream);
    }
}

}  // namespace macro_object_stream_test
