// A page's base64 JPEG of a 1024 × 768 view of 50 lit boxes (OSMesa), as
// "ZGetImageStream_JPEG" answers it, against the yardstick of the same
// read-back (the offscreen view at the same size and quality) plus
// libjpeg-turbo compressing its pixels at the same quality plus a plain
// base64 encoding of the bytes. What the page path adds (the request,
// the camera switch, buffer copies, the line breaks) must stay small.
// Both in every round, the median of the rounds' ratios. Target: at most
// 1.2 times the yardstick.
#include "bench/Interleaved.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkEntities.h"
#include "framework/managers/ViewMgr.h"
#include "framework/web/WebPageCommands.h"
#include "geometry/primitives/MeshCube.h"
#include "render/media/ImageBuffer.h"
#include "render/media/JpegWriter.h"
#include "render/viewers/Viewer3D.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <benchmark/benchmark.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr const char* kRequest = "(Size=1024 768)";

// A framework with one world of 50 boxes, a camera looking at them and an
// on-screen view of kWidth × kHeight showing it.
struct ZStreamBench {
    ZStreamBench() {
        fw.Build();
        world = dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
        fw.GetUniverse()->AddWorld(world);
        fw.GetUniverse()->SetCurrentWorldIndex(world->GetWorldIndex());
        const int32_t index = world->GetWorldIndex();
        auto* material = dynamic_cast<CZMaterial*>(fw.Entities().CreateProperty(CZMaterial::kClassID));
        material->SetColor(CZMaterial::kMainColor, 0, CZColor{0.3f, 0.4f, 0.7f, 1.0f});
        fw.Lifecycle().AddPropertyToWorld(material, index);
        for (int i = 0; i < 50; ++i) {
            CZEntity* cube = fw.Entities().CreateDataMap(CZMeshCube::kClassID);
            cube->SetFloat(zcubeparam::kSizeX, 0, 0.6f + 0.01f * static_cast<float>(i % 7));
            cube->SetFloat(zcubeparam::kSizeY, 0, 0.8f);
            fw.Lifecycle().AddDataMapToWorld(cube, index);
            auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
            pose->SetPositionXYZ(static_cast<float>(i % 10) - 4.5f, static_cast<float>(i / 10) * 2.0f - 4.0f,
                                 0.0f);
            pose->SetEulerXYZ(0.1f * static_cast<float>(i % 5), 0.3f, 0.2f * static_cast<float>(i % 3));
            fw.Lifecycle().AddPropertyToWorld(pose, index);
            auto* shape = dynamic_cast<CZShape*>(fw.Entities().CreateObject(CZShape::kClassID));
            shape->SetKS(pose);
            fw.Lifecycle().AddObject(shape, index);
            // The bench's own setup: a failure here shows in what it times.
            (void)world->AppendChild(shape);
            shape->SetGeometry(cube);
            shape->SetMaterial(material, false);
        }
        auto* cameraPose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
        cameraPose->SetPositionXYZ(0.0f, 0.0f, 20.0f);
        fw.Lifecycle().AddPropertyToWorld(cameraPose, index);
        camera = dynamic_cast<CZCamera*>(fw.Entities().CreateObject(zcid::kCamera));
        camera->SetKS(cameraPose);
        fw.Lifecycle().AddObject(camera, index);
        (void)world->AppendChild(camera);
        CZViewMgr& view = *fw.GetViewMgr();
        ok = viewer.Initialize(false, &fw, &view) >= 0 && viewer.AttachMemoryPort(kWidth, kHeight) == 7;
        if (!ok) return;
        view.AddViewer(&viewer);
        view.SetCurrentViewer(&viewer);
        view.SetViewerCamera(&viewer, camera);
    }
    ~ZStreamBench() {
        CZViewMgr& view = *fw.GetViewMgr();
        view.DestroyAuxViewers();
        if (ok) {
            view.SetCurrentViewer(nullptr);
            view.RemoveViewer(&viewer);
            viewer.DetachMemoryPort();
        }
    }

    CZFramework fw{false, false};
    CZWorld* world = nullptr;
    CZCamera* camera = nullptr;
    CZViewer3D viewer;
    bool ok = false;
};

// libjpeg-turbo straight into one growing memory buffer.
std::vector<uint8_t> Compress(const CZImageBuffer& image, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.GetWidth());
    cinfo.image_height = static_cast<JDIMENSION>(image.GetHeight());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(image.GetWidth()) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.GetPixels() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

// Plain base64 without line breaks.
std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// Each round asks for the page's image, then makes the yardstick's: the same
// read-back through the offscreen view with the camera already on it (its
// switch is left out of the yardstick's time), libjpeg-turbo and base64.
// Both sides are timed by the processor time of all the program's threads:
// the drawing runs on the OpenGL driver's threads too.
void Figure_GetImageStream(benchmark::State& state) {
    ZStreamBench bench;
    CZViewMgr& view = *bench.fw.GetViewMgr();
    CZViewer3D* offscreen = bench.ok ? view.GetOffscreenViewer() : nullptr;
    if (!offscreen || offscreen->Resize(kWidth, kHeight) != 7) return state.SkipWithError("no view");
    CZWebPageCommands& pages = bench.fw.WebIntegration().PageImages();
    CZImageBuffer image;
    int32_t length = 0;
    size_t yardstickLength = 0;
    zbench::ZRounds rounds;
    for (auto _ : state) {
        int32_t result = 0;
        const double ours = zbench::ProcessSecondsOf([&] {
            const char* data = nullptr;
            result = pages.GetImageStream(kRequest, data, length, bench.fw, false);
            benchmark::DoNotOptimize(data);
        });
        if (result != 7) return state.SkipWithError("no image");
        view.SetViewerCamera(offscreen, bench.camera);
        const double theirs = zbench::ProcessSecondsOf([&] {
            // The same read-back the page image takes: offscreen, quality 3.
            offscreen->ReadPixels(false, false, true, 3, image);
            const std::string text =
                Base64(Compress(image, ZJpegQualityFromCode(CZWebIntegrationMgr::kQualityMedium)));
            yardstickLength = text.size();
            benchmark::DoNotOptimize(text.data());
        });
        view.ReleaseViewerCamera(offscreen);
        state.SetIterationTime(ours);
        rounds.Add(ours, theirs);
    }
    state.counters["chars"] = length;
    state.counters["yardstick_chars"] = static_cast<double>(yardstickLength);
    zbench::ReportRatio(state, rounds, 1.2,
                        "the same offscreen read-back, libjpeg-turbo at the same quality and base64, "
                        "same rounds");
}

}  // namespace

BENCHMARK(Figure_GetImageStream)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
