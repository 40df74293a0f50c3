// Streams of a few kilobytes that ask, with values each within its own
// limit, for geometry whose size is their product: they are built at the
// bound, and playing them stays within the budget. The streams are the
// sample-objects fuzz seed with single fields written over (never made again
// by our writer), so what the reader sees is what a hostile stream would be.
#include "geometry/model/BuildLimits.h"

#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/SubdivCurve.h"
#include "host/PluginClasses.h"
#include "render/viewers/Viewer3D.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/ViewerTestSupport.h"
#include "tests/render/media/AllocationMeter.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zbuildlimitstest {

using Bytes = std::vector<uint8_t>;

Bytes ReadSeed(const char* name) {
    const std::string path = std::string(VARNEL_SOURCE_DIR) + "/fuzz/seeds/stream_raytrace/" + name;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutInt32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Where the circle curve's record keeps its level and its point count: the
// record as the curve's tables lay it out (control order 8 entries 0..7,
// int32 level 0, byte closed 1, int32 point count 8) after its name. Found
// by its bytes, so that a seed written again with other records before it
// still serves; -1 when the seed has no such record.
struct ZCircleFields {
    int64_t level = -1;
    int64_t points = -1;
};
ZCircleFields FindCircle(const Bytes& b) {
    Bytes pattern;
    const auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) pattern.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(8);
    for (uint32_t i = 0; i < 8; ++i) put(i);
    put(0);
    pattern.push_back(1);
    put(8);
    static const char kName[] = "CircleCurve";
    const auto name = std::search(b.begin(), b.end(), kName, kName + sizeof kName);
    if (name == b.end()) return {};
    const auto at = std::search(name, b.end(), pattern.begin(), pattern.end());
    if (at == b.end()) return {};
    const auto start = static_cast<int64_t>(at - b.begin());
    return {start + 36, start + 41};
}

class ZQuietOwner : public IZViewer3DOwner {
public:
    void SetCapture(bool) override {}
    void InvalidateRect(const ZRect&, int32_t) override {}
};

// Plays a stream as the plug-in does (the stream-play fuzz target's way): the
// milestones, a windowless view, then a tick, and `clicks` left clicks at the
// view's centre with a tick after each press and release. Answers the
// circle curve's built point count (-1 without one).
int64_t PlayWithClicks(const Bytes& stream, int32_t clicks) {
    ZRealStreamFramework framework;
    // The classes the plug-in's frameworks know (the seed holds behaviours
    // and constraints).
    ZRegisterPluginClasses(*framework.Lifecycle().GetFactory());
    CZReaderZWS reader;
    const auto played = zfixture::ZPlayDownload(stream.data(), stream.size(), reader, &framework);
    EXPECT_EQ(played.code, 7);
    int64_t built = -1;
    if (played.code != 7) return built;
    CZViewer3D viewer;
    ZQuietOwner owner;
    CZViewMgr& views = *framework.GetViewMgr();
    EXPECT_GE(viewer.Initialize(false, &framework, &views), 0);
    EXPECT_EQ(viewer.AttachWindowlessPort(&owner, 64, 48), 7);
    views.AddViewer(&viewer);
    views.SetCurrentViewer(&viewer);
    views.ApplyCurrentCamera(&viewer);
    framework.GetSensorMgr()->Start();
    CZInputMgr* input = framework.GetInputMgr();
    framework.GetScheduler()->OnTimerTick(0.05f, true);
    for (int32_t c = 0; c < clicks; ++c) {
        framework.GetPointerState()->SetPosition(32, 24, nullptr);
        input->Button(0, true, false);
        framework.GetScheduler()->OnTimerTick(0.05f, true);
        input->Button(0, false, false);
        framework.GetScheduler()->OnTimerTick(0.05f, true);
    }
    for (CZEntity* map : framework.GetUniverse()->GetWorld(0)->GetDataMaps()) {
        if (map && map->IsKindOf(CZCircleCurve::kClassID))
            built = static_cast<int64_t>(static_cast<CZSubdivCurve*>(map)->GetSubdividedPoints().size());
    }
    framework.GetSensorMgr()->Reset();
    views.RemoveViewer(&viewer);
    viewer.DetachWindowlessPort();
    ZUnloadEverything(framework);
    return built;
}

TEST(BuildLimits, ACircleOfTenThousandPointsAtLevelTenIsBuiltAtTheSegmentCapAndPicksWithinTheBudget) {
    Bytes stream = ReadSeed("sample_objects_raw.ivx");
    ASSERT_FALSE(stream.empty());
    const ZCircleFields circle = FindCircle(stream);
    ASSERT_GE(circle.level, 0) << "the seed no longer holds the 8-point circle curve";
    PutInt32(stream, static_cast<size_t>(circle.level), 10);
    PutInt32(stream, static_cast<size_t>(circle.points), 10000);

    int64_t built = 0;
    const int64_t peak = ztest::ZAllocationMeter::PeakDuring([&] { built = PlayWithClicks(stream, 3); });
    // 10000 closed segments: level 3 gives 80000, level 4 would give 160000,
    // past the cap of 131072; the polyline has one point more.
    static_assert(zbuild::kMaxCurveSegments == 131072);
    EXPECT_EQ(built, 80001);
    RecordProperty("peak_bytes", std::to_string(peak));
    if (ztest::ZAllocationMeter::Available()) {
        // The ten million points asked for alone would be over 200 MB.
        EXPECT_LT(peak, int64_t{64} << 20);
    }
}

}  // namespace zbuildlimitstest
