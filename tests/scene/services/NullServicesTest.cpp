/*
 * Pins down what the null services answer when no upper layer is present, so that scene code can
 * call them without checking for one. Lookups give null, zero or false, with a few deliberate
 * exceptions such as IsSatisfied and the host options. Media requests are refused, except for
 * turning a name into a file path. The stream blocks have a stricter duty: they must consume
 * exactly their own bytes and write a valid empty form, because other data follows them in the
 * same stream.
 */
#include "scene/services/NullServices.h"

#include "foundation/streams/FilePath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/world/Clock.h"
#include "tests/scene/ByteBuilder.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/entity/WebParamGroupRows.h"

#include <gtest/gtest.h>

namespace null_services_test {

// Wraps bytes in a stream with a version, 5.0.7 unless the test gives another, and phase 2. A
// ZByteBuilder can be passed directly, as it converts to a byte vector.
struct Input {
    Input(const std::vector<uint8_t>& bytes, int16_t major = 5, int16_t minor = 0, int16_t build = 7)
        : in(bytes.data(), bytes.size()) {
        in.SetVersion(major, minor, build, 0);
        in.SetPhase(2);
    }
    CZIMemoryStream in;
};

TEST(NullServices, WithoutTheLayersAboveThereIsNothingToFind) {
    CZNullFramework fw;
    EXPECT_EQ(fw.Entities().GetUniverse(), nullptr);
    EXPECT_EQ(fw.Entities().GetClock(), nullptr);
    EXPECT_EQ(fw.Entities().GetPersister(), nullptr);
    EXPECT_EQ(fw.Entities().CreateObject(47), nullptr);
    EXPECT_EQ(fw.Entities().CreateProperty(49), nullptr);
    EXPECT_EQ(fw.Entities().CreateDataMap(25), nullptr);
    EXPECT_EQ(fw.Entities().CreateProcessor(59), nullptr);
    EXPECT_EQ(fw.Entities().CreateBehavior(), nullptr);
    EXPECT_EQ(fw.Entities().GetFactory(), nullptr);
    EXPECT_EQ(fw.WorldLists().GetHiddenBehavior(), nullptr);
    EXPECT_EQ(fw.WorldLists().GetSecondWorldSetting(), 0.0f) << "no world: the tile size is 0";
    EXPECT_FALSE(fw.Scheduler().IsInteractive());
    EXPECT_FALSE(fw.Scheduler().HasInteractiveProcessorCopy2());
    EXPECT_FALSE(fw.Scheduler().IsInteractiveSuspended());
    EXPECT_EQ(fw.Sensors().GetTimeSensor(), nullptr);
    EXPECT_EQ(fw.Sensors().GetBrowserSensor(), nullptr);
    EXPECT_EQ(fw.Sensors().GetSelectionSensor(), nullptr);
    // Starting from 7 shows that the call really writes 0. The pointer query further down is the
    // opposite case: it returns false and keeps the caller's 3 and 4.
    int32_t width = 7, height = 7;
    fw.View().GetViewportSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(fw.View().GetViewFrameRate(), 0.0f);
    EXPECT_EQ(fw.View().GetViewCameraReadOnlyValue(), 0.0f);
    EXPECT_EQ(fw.View().GetViewCamera(), nullptr);
    EXPECT_EQ(fw.View().GetViewGraphPort(), nullptr);
    EXPECT_EQ(fw.View().GetSecondaryViewCamera(), nullptr);
    EXPECT_EQ(fw.View().GetDefaultMaterial(), nullptr);
    EXPECT_FALSE(fw.View().IsCameraViewed(nullptr));
    CZTestEntity pose;
    EXPECT_EQ(fw.Animation().GetPoseMixer(&pose, 1000, true), nullptr);
    // The calls below take a processor by reference, so a real object is needed; a clock is a
    // concrete processor that can be made without a framework.
    CZClock processor;
    EXPECT_EQ(fw.Animation().GetMixerPose(processor), nullptr);
    EXPECT_TRUE(fw.Animation().IsSatisfied(processor)) << "a drag breaks no constraint";
    CZProcessorPtrFArray sticky;
    // Collecting adds to the caller's array, so having nothing to report shows as an array that is
    // still empty.
    fw.Animation().CollectStickyCns(pose, sticky);
    EXPECT_EQ(sticky.GetCount(), 0);
    EXPECT_FALSE(fw.Interaction().HasHostInputHandler());
    int16_t x = 3, y = 4;
    EXPECT_FALSE(fw.Interaction().GetPointerState(x, y));
    EXPECT_EQ(x, 3) << "the pointer is left alone";
    EXPECT_EQ(fw.Interaction().GetSnapDistance(), 0.01f);
    EXPECT_EQ(fw.Interaction().GetRoomPlanningServices(), nullptr);
    EXPECT_TRUE(fw.Interaction().QueryHostOption1()) << "no embedding host answers true";
    EXPECT_TRUE(fw.Interaction().QueryHostOption2());
    EXPECT_EQ(fw.Scheduler().GetCurrentInteractiveProcessor(), nullptr);
    EXPECT_FALSE(fw.Scheduler().IsAutomaticClockControl());
    CZNullGraphBlock graph;
    EXPECT_FALSE(graph.IsGraphPersistEnabled());
    EXPECT_FALSE(graph.CanReadGraph(2));
    EXPECT_FALSE(graph.CanWriteGraph(2));
}

TEST(NullServices, WithoutABrowserAMediaNameIsAFilePathAndEveryRequestIsRefused) {
    CZNullFramework fw;
    IZMediaServices& media = fw.Media();
    const struct {
        const char* name;
        const char* path;
    } names[] = {
        {"textures/wood.jpg/", "textures/wood.jpg"},
        {"sounds\\door.wav\\", "sounds\\door.wav"},
        {"file:///tmp/media/movie.gif", "/tmp/media/movie.gif"},
        {nullptr, ""},
    };
    for (const auto& c : names) {
        CZFilePath path;
        EXPECT_EQ(media.ResolveMediaURL(c.name, path), 7) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(path.GetText(), c.path) << (c.name ? c.name : "(null)");
    }
    CZString resolved;
    EXPECT_EQ(media.ResolveURL("http://example.org/a.ivx", resolved), -1) << "no browser is attached";
    CZTypedValue value;
    // The refusal is the same with and without a place for the result, and for both script origins
    // used here.
    EXPECT_EQ(media.EvaluateScript("Done()", &value, EZScriptOrigin::Page), -1);
    EXPECT_EQ(media.EvaluateScript("Done()", nullptr, EZScriptOrigin::Stream), -1);
    // Returns nothing to compare, so the check is simply that the call comes back.
    media.OpenHyperlink("http://example.org/", "_blank", 0);
    EXPECT_EQ(media.StartDownload("scene.ivx", 0, false, nullptr), -1);
    EXPECT_EQ(media.StartNamedDownload("wood.jpg", 3, false, nullptr), -1);
    EXPECT_EQ(media.CancelDownloadsOf(nullptr), -1);
    EXPECT_EQ(media.DetachRequester(nullptr), -1);
    EXPECT_EQ(media.GetSoundDevice(), nullptr);
}

TEST(NullServices, ReferencesWriteTheStampedAddressAndResolveNothing) {
    CZNullFramework fw;
    CZTestEntity e;
    e.SetStreamAddress(0x00010002);
    CZOMemoryStream out;
    ASSERT_EQ(fw.Entities().WriteReference(out, &e), 7);
    ASSERT_EQ(fw.Entities().WriteReference(out, nullptr), 7);
    ZByteBuilder want;
    // The entity's stamped address goes out as it is, and a null reference as 0xFFFFFFFF, so each
    // reference takes four bytes.
    want.U32(0x00010002).U32(0xFFFFFFFFu);
    EXPECT_EQ(out.Bytes(), want.Bytes());
    Input in(want);
    // Starts out non-null so that the final check proves the failed read cleared it. The address
    // in the stream is the one e carries, yet nothing is looked up and the result is -4.
    CZEntity* found = &e;
    EXPECT_EQ(fw.Entities().ReadReference(in.in, CZEntity::kClassID, found), -4);
    EXPECT_EQ(found, nullptr);
}

// The blocks of absent managers are read past by their own framing, so that
// what follows them is read from its place, and written empty.
TEST(NullServices, StreamBlocksAreReadPastAndWrittenEmpty) {
    CZNullFramework fw;
    CZNullViewBlock viewBlock;
    CZNullWebParamBlock webBlock(&fw);
    CZNullGraphBlock graphBlock;
    {
        ZByteBuilder view;
        // A flag of 1, a length of 3 and three bytes of content make 11 bytes; 0xAB stands for
        // whatever follows the block. One byte remaining means the read stopped exactly there.
        view.U32(1).U32(3).U8(9).U8(9).U8(9).U8(0xAB);
        Input in(view);
        EXPECT_EQ(viewBlock.ReadBlock(in.in, 1), 7);
        EXPECT_EQ(in.in.BytesRemaining(), 1);
    }
    {
        ZByteBuilder web;
        web.U32(3);
        // Three records and then two groups that refer to them by index; both parts must be passed
        // over to reach the marker byte.
        for (int32_t i = 0; i < 3; ++i) zwebparam_test::AppendRecord(web, {"Width", 1000 + i});
        zwebparam_test::AppendGroupBlock(web, {{0, 1}, {2}});
        web.U8(0xAB);
        for (int32_t mode : {1, 2}) {
            // Each mode gets a new stream, since the previous read has moved the position to the
            // marker.
            Input in(web);
            EXPECT_EQ(webBlock.ReadBlock(in.in, mode), 7) << mode;
            EXPECT_EQ(in.in.BytesRemaining(), 1) << mode;
        }
    }
    {
        ZByteBuilder graph;
        // Here the length comes first, without a flag: 5 covers the byte and the four-byte number
        // after it. With the length field that makes 9 of the 10 bytes.
        graph.U32(5).U8(1).U32(0).U8(0xAB);
        Input in(graph);
        EXPECT_EQ(graphBlock.ReadBlock(in.in, 1), 7);
        EXPECT_EQ(in.in.BytesRemaining(), 1);
    }
    // A negative length, written as 0xFFFFFFFF, and one beyond the single byte that is left must
    // both end in -4 rather than move the read position out of the data.
    for (int32_t length : {-1, 400}) {
        ZByteBuilder bad;
        bad.U32(1).U32(static_cast<uint32_t>(length)).U8(0);
        Input view(bad);
        EXPECT_EQ(viewBlock.ReadBlock(view.in, 1), -4) << length;
        ZByteBuilder graph;
        graph.U32(static_cast<uint32_t>(length)).U8(0);
        Input g(graph);
        EXPECT_EQ(graphBlock.ReadBlock(g.in, 1), -4) << length;
    }
    // The three blocks share one stream, so a byte too many or too few in one shifts the rest: 4
    // bytes for the view, 12 for the web parameters and 5 for the graph, 21 in all.
    CZOMemoryStream out;
    ASSERT_EQ(viewBlock.WriteBlock(out), 7);
    ASSERT_EQ(webBlock.WriteBlock(out), 7);
    ASSERT_EQ(graphBlock.WriteBlock(out), 7);
    ZByteBuilder want;
    want.U32(0);                // view block: flag 0
    want.U32(0).U32(4).U32(0);  // no web parameters; a group block without groups
    want.U32(1).U8(0);          // graph block: one byte, no graph
    EXPECT_EQ(out.Bytes(), want.Bytes());
}

TEST(NullServices, AStreamOf304HasNoGroupBlockToSkip) {
    CZNullWebParamBlock webBlock(nullptr);
    ZByteBuilder web;
    // A record count of 0 and one marker byte. Looking for a group block in this version would
    // need more than the single byte left, so success shows that none was expected.
    web.U32(0).U8(0xAB);
    Input in(web, 3, 0, 4);
    EXPECT_EQ(webBlock.ReadBlock(in.in, 1), 7) << "no record asks for the framework";
    EXPECT_EQ(in.in.BytesRemaining(), 1);
}

TEST(NullServices, DeletingDeletesTheEntity) {
    CZNullFramework fw;
    fw.Entities().DeleteEntity(new CZTestEntity);  // the sanitizer sees a leak or a double free
    fw.Entities().DeleteEntity(nullptr);
}

}  // namespace null_services_test
