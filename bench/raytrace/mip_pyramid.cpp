// The ray tracer's MIP pyramid of a 4096 x 4096 RGBA texture (fixed-seed
// bytes), against a bare loop doing the least such a build can: turn the
// bytes into linear-light floats through a table and reduce the levels
// 2 x 2 down to one texel.
//   Figure/PyramidBuild: at most 1.5x Yardstick/LineariseAndReduce.
#include "raytrace/shading/MipPyramid.h"
#include "render/media/ImageBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int32_t kSide = 4096;

const CZImageBuffer& Texture() {
    static const CZImageBuffer* buffer = [] {
        std::vector<uint8_t> bytes(static_cast<size_t>(kSide) * kSide * 4);
        std::mt19937 rng(92);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() >> 24);
        auto* out = new CZImageBuffer;
        out->CopyPixels(bytes.data(), kSide, kSide, 3, false, false);
        return out;
    }();
    return *buffer;
}

// 0
void Yardstick_LineariseAndReduce(benchmark::State& state) {
    const CZImageBuffer& texture = Texture();
    float table[256];
    for (int32_t b = 0; b < 256; ++b) table[b] = std::pow(b / 255.0f, 2.2f);
    for (auto _ : state) {
        std::vector<std::vector<float>> levels;
        const size_t count = static_cast<size_t>(kSide) * kSide * 4;
        levels.emplace_back(count);
        const uint8_t* pixels = texture.GetPixels();
        float* out = levels.back().data();
        for (size_t i = 0; i < count; i += 4) {
            out[i] = table[pixels[i]];
            out[i + 1] = table[pixels[i + 1]];
            out[i + 2] = table[pixels[i + 2]];
            out[i + 3] = pixels[i + 3] / 255.0f;
        }
        for (int32_t side = kSide; side > 1; side /= 2) {
            const int32_t half = side / 2;
            std::vector<float> next(static_cast<size_t>(half) * half * 4);
            const std::vector<float>& src = levels.back();
            for (int32_t y = 0; y < half; ++y) {
                const float* r0 = src.data() + static_cast<size_t>(2 * y) * side * 4;
                const float* r1 = r0 + static_cast<size_t>(side) * 4;
                float* o = next.data() + static_cast<size_t>(y) * half * 4;
                for (int32_t x = 0; x < half; ++x) {
                    const float* a = r0 + 8 * x;
                    const float* b = r1 + 8 * x;
                    for (int32_t k = 0; k < 4; ++k)
                        o[4 * x + k] = 0.25f * (a[k] + a[k + 4] + b[k] + b[k + 4]);
                }
            }
            levels.push_back(std::move(next));
        }
        benchmark::DoNotOptimize(levels.back().data());
    }
}
BENCHMARK(Yardstick_LineariseAndReduce)->Unit(benchmark::kMillisecond);

// 1
void Figure_PyramidBuild(benchmark::State& state) {
    const CZImageBuffer& texture = Texture();
    for (auto _ : state) {
        CZRTMipPyramid pyramid;
        pyramid.Build(texture);
        benchmark::DoNotOptimize(pyramid.GetLevel(pyramid.GetLevelCount() - 1).texels.data());
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
}
BENCHMARK(Figure_PyramidBuild)->Unit(benchmark::kMillisecond);

}  // namespace
