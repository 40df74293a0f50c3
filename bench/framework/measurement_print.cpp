// A 1440 × 1080 measurement print of 50 boxes (flat toon, OSMesa) with
// three label stacks of 20 segments each, against the yardstick of the same
// print without labels plus FreeType loading and rasterising the 60 label
// texts in mono from one open face at the labels' size: what drawing the
// labels adds must stay within half of that. Target: at most 1.5 times the
// yardstick.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkEntities.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/primitives/MeshCube.h"
#include "interaction/InteractionClasses.h"
#include "platform/fonts/FontRaster.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/MeasurementViewer.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 1440, kHeight = 1080;

// Three stacks (south, west, north) of one line of 20 segments each.
std::string Stacks() {
    std::string text;
    const char* headers[] = {"S 0 -1 1 0 0 1", "W -1 0 0 1 1 1", "N 0 11 1 0 1 1"};
    for (const char* header : headers) {
        text += "stack=";
        text += header;
        text += " string=";
        // Each segment is a pair of numbers, so a line begins "0 0.500000 1 0.550000" and ends
        // with "19 1.450000". The trailing space also separates it from the next "stack=".
        for (int i = 0; i < 20; ++i) text += std::to_string(i) + " " + std::to_string(0.5 + 0.05 * i) + " ";
    }
    return text;
}

// A framework with one world of 50 boxes, each a macro object, and its
// measurement viewer.
struct ZPrintBench {
    ZPrintBench() {
        fw.Build();
        ZRegisterInteractionClasses(*fw.Lifecycle().GetFactory());
        world = dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
        // The world joins the universe before its index is read, because every registration below
        // uses that index.
        fw.GetUniverse()->AddWorld(world);
        fw.GetUniverse()->SetCurrentWorldIndex(world->GetWorldIndex());
        const int32_t index = world->GetWorldIndex();
        auto* material = dynamic_cast<CZMaterial*>(fw.Entities().CreateProperty(CZMaterial::kClassID));
        material->SetColor(CZMaterial::kMainColor, 0, CZColor{0.3f, 0.4f, 0.7f, 1.0f});
        fw.Lifecycle().AddPropertyToWorld(material, index);
        // The boxes stand in five rows of ten, sharing one material but each with its own mesh and
        // pose. Box 37 sits at (7, 6, 0) with an x size of 0.62, turned 0.2 about x and 0.2 about
        // z.
        for (int i = 0; i < 50; ++i) {
            CZEntity* cube = fw.Entities().CreateDataMap(CZMeshCube::kClassID);
            cube->SetFloat(zcubeparam::kSizeX, 0, 0.6f + 0.01f * static_cast<float>(i % 7));
            cube->SetFloat(zcubeparam::kSizeY, 0, 0.8f);
            fw.Lifecycle().AddDataMapToWorld(cube, index);
            auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
            pose->SetPositionXYZ(static_cast<float>(i % 10), static_cast<float>(i / 10) * 2.0f, 0.0f);
            pose->SetEulerXYZ(0.1f * static_cast<float>(i % 5), 0.0f, 0.2f * static_cast<float>(i % 3));
            fw.Lifecycle().AddPropertyToWorld(pose, index);
            auto* shape = dynamic_cast<CZShape*>(fw.Entities().CreateObject(CZShape::kClassID));
            shape->SetKS(pose);
            fw.Lifecycle().AddObject(shape, index);
            (void)world->AppendChild(shape);  // the bench's own tree: a fresh object, never refused
            shape->SetGeometry(cube);
            shape->SetMaterial(material, false);
            shape->SetHasMacroObjectInfo(true);
        }
        viewer = fw.GetViewMgr()->GetMeasurementViewer();
        // The viewer may be null here; both benchmarks check for that and skip with an error.
        if (viewer) viewer->SetImageSize(kWidth, kHeight, 100.0f);
    }
    // The destructor body runs before the members are destroyed, so the auxiliary viewers go while
    // the framework still exists. The viewer pointer is not to be used after this.
    ~ZPrintBench() { fw.GetViewMgr()->DestroyAuxViewers(); }

    CZFramework fw{false, false};
    CZWorld* world = nullptr;
    CZMeasurementViewer* viewer = nullptr;
};

// The 60 label texts of the stacks, as the print writes them.
std::vector<std::string> LabelTexts(const CZMeasurePrintSettings& settings) {
    // Formats each segment's length with the print's own scale and fraction style, so the
    // yardstick rasterises the texts those settings call for. The strings are copied out and do
    // not depend on the settings afterwards.
    std::vector<std::string> texts;
    for (const auto& stack : settings.labelStacks)
        for (const auto& line : stack->strings)
            for (const ZMeasureSegment& segment : line) {
                CZString text;
                ZFormatMeasureLabel(segment.length, settings.formatScale, settings.fractionStyle.GetText(),
                                    text);
                texts.emplace_back(text.GetText());
            }
    return texts;
}

void Yardstick_PrintWithoutLabelsPlusFreeTypeTexts(benchmark::State& state) {
    ZPrintBench bench;
    if (!bench.viewer) {
        state.SkipWithError("no measurement viewer");
        return;
    }
    // The label texts and their size, from the labelled print's settings.
    bench.viewer->SetTextStyle("Arial", 6, CZColor{0, 0, 0, 1}, "I.3", 0.25f);
    // The stacks are set here only so that the texts and label size can be read from the settings.
    // They are replaced before the timed loop, which must print without labels; moving that call
    // above LabelTexts would lose the texts.
    bench.viewer->SetLabelStacks(Stacks().c_str());
    const std::vector<std::string> texts = LabelTexts(bench.viewer->GetPrintSettings());
    const int32_t pixels = bench.viewer->GetPrintSettings().GetLabelPixelSize();
    bench.viewer->SetLabelStacks("");
    std::string path;
    int32_t faceIndex = 0;
    ZFindFontFile("Arial", 0, path, faceIndex);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, path.c_str(), faceIndex, &face);
    // A width of 0 tells FreeType to use the same value as the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ZPointsToPixels(pixels)));
    CZImageBuffer image;
    for (auto _ : state) {
        // The print is timed together with the text loop below, since the yardstick is the sum of
        // both. The image buffer is reused across iterations.
        benchmark::DoNotOptimize(bench.viewer->ReadPixels(false, false, true, 0, image));
        int64_t ink = 0;
        for (const std::string& text : texts)
            for (const char c : text) {
                // Every occurrence of a character is loaded and rasterised again, as each load
                // replaces the face's single glyph slot and nothing is cached here. The cast keeps
                // bytes above 127 from turning negative where char is signed, which would give a
                // wrong character code.
                FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
                // The row total has no meaning of its own; it gives the loop a result that can be
                // handed to DoNotOptimize.
                ink += face->glyph->bitmap.rows;
            }
        benchmark::DoNotOptimize(ink);
    }
    // The face must be released before the library, because closing the library also frees the
    // faces opened from it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.counters["texts"] = static_cast<double>(texts.size());
}

// Uses the same scene, text style and ReadPixels arguments as the yardstick, but leaves the stacks
// in place, so the labels are what differs between the two prints. It builds its own bench, so no
// viewer settings carry over from the other run.
void Figure_PrintWithLabels(benchmark::State& state) {
    ZPrintBench bench;
    if (!bench.viewer) {
        state.SkipWithError("no measurement viewer");
        return;
    }
    bench.viewer->SetTextStyle("Arial", 6, CZColor{0, 0, 0, 1}, "I.3", 0.25f);
    const std::string stacks = Stacks();
    bench.viewer->SetLabelStacks(stacks.c_str());
    CZImageBuffer image;
    for (auto _ : state) benchmark::DoNotOptimize(bench.viewer->ReadPixels(false, false, true, 0, image));
    // Index 0 is the yardstick, by the order of the registrations at the end.
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
    // Read from the last print, so the report shows the width that was really produced, to compare
    // with kWidth.
    state.counters["width"] = image.GetWidth();
}

}  // namespace

// This registration must stay first, since the figure refers to it by position.
BENCHMARK(Yardstick_PrintWithoutLabelsPlusFreeTypeTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_PrintWithLabels)->Unit(benchmark::kMillisecond);
