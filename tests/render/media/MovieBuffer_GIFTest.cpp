// The GIF movie buffer: frame delays and selection, and frames composed as
// GIF89a intends, checked against FFmpeg's GIF decoder over black on
// hand-built files (tools/fixtures/movie_gifs.py) and on a GIF made by
// FFmpeg's encoder; the memory cap on frames.
#include "render/media/MovieBuffer_GIF.h"

#include "foundation/streams/FilePath.h"
#include "tests/TestPaths.h"
#include "tests/render/media/MovieTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace movie_buffer_giftest {

std::string GifPath(const char* name) {
    return std::string(VARNEL_GEN_DATA_DIR) + "/movie_gifs/" + name + ".gif";
}

int32_t OpenPath(CZMovieBuffer_GIF& buffer, const std::string& path) {
    CZFilePath p;
    p.Set(path.c_str());
    return buffer.OpenFromPath(p);
}

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;  // RGB, top row first, composed over black
};

// FFmpeg's GIF demuxer and decoder: each frame it gives is the whole screen
// with alpha; laid over black.
Screen DecodeGifOverBlack(const std::string& path) {
    Screen out;
    SwsContext* sws = nullptr;
    movietest::ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, "gif", [&](AVFrame* f, double) {
        out.width = f->width;
        out.height = f->height;
        std::vector<uint8_t> rgba(static_cast<size_t>(f->width) * f->height * 4);
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                   f->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {f->width * 4, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        std::vector<uint8_t> rgb(static_cast<size_t>(f->width) * f->height * 3);
        for (size_t i = 0; i < rgb.size() / 3; ++i)
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = static_cast<uint8_t>(rgba[i * 4 + c] * rgba[i * 4 + 3] / 255);
        out.frames.push_back(std::move(rgb));
        return true;
    });
    sws_freeContext(sws);
    return out;
}

// Every frame of the buffer against the composed screen sampled under each
// frame pixel's centre. Pixels whose centre lies within a hair of a screen
// pixel's edge are left out: either neighbour is a fair nearest choice.
void ExpectComposedFrames(const CZMovieBuffer_GIF& buffer, const Screen& screen) {
    ASSERT_EQ(buffer.GetFrameCount(), static_cast<int32_t>(screen.frames.size()));
    const int fw = buffer.GetTextureWidth();
    const int fh = buffer.GetTextureHeight();
    int compared = 0;
    for (int32_t i = 0; i < buffer.GetFrameCount(); ++i) {
        const uint8_t* ours = buffer.GetFramePixels(i);
        int wrong = 0;
        for (int y = 0; y < fh; ++y) {
            const double sy = (y + 0.5) * screen.height / fh;
            if (std::abs(sy - std::round(sy)) < 1e-3) continue;
            for (int x = 0; x < fw; ++x) {
                const double sx = (x + 0.5) * screen.width / fw;
                if (std::abs(sx - std::round(sx)) < 1e-3) continue;
                const uint8_t* want = screen.frames[static_cast<size_t>(i)].data() +
                                      (static_cast<size_t>(sy) * screen.width + static_cast<size_t>(sx)) * 3;
                // Ours: bottom row first, blue, green, red.
                const uint8_t* got = ours + (static_cast<size_t>(fh - 1 - y) * fw + x) * 3;
                if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0]) {
                    if (++wrong <= 3)
                        ADD_FAILURE() << "frame " << i << " pixel " << x << "," << y << ": ours "
                                      << int{got[2]} << "," << int{got[1]} << "," << int{got[0]} << " FFmpeg "
                                      << int{want[0]} << "," << int{want[1]} << "," << int{want[2]};
                }
                ++compared;
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
    EXPECT_GT(compared, fw * fh);
}

TEST(MovieBuffer_GIF, DelaysAndFrameSelectionFollowTheFrameTimes) {
    CZMovieBuffer_GIF buffer;
    ASSERT_EQ(OpenPath(buffer, GifPath("delays")), 7);
    ASSERT_EQ(buffer.GetFrameCount(), 3);
    EXPECT_FLOAT_EQ(buffer.GetFrameDelay(0), 0.1f);
    EXPECT_FLOAT_EQ(buffer.GetFrameDelay(1), 0.1f);  // delay 0 shows for 0.1 s
    EXPECT_FLOAT_EQ(buffer.GetFrameDelay(2), 0.5f);
    EXPECT_NEAR(buffer.GetDuration(), 0.7f, 1e-6);
    EXPECT_FALSE(buffer.IsDecoderBacked());
    EXPECT_EQ(buffer.GetWidth(), 4);
    EXPECT_EQ(buffer.GetTextureWidth(), 4);

    struct {
        float t;
        int32_t frame;
    } const cases[] = {{-1.0f, 0}, {0.0f, 0},  {0.05f, 0}, {0.1f, 0}, {0.15f, 1},
                       {0.2f, 1},  {0.21f, 2}, {0.69f, 2}, {0.7f, 2}, {9.0f, 2}};
    for (const auto& c : cases) {
        buffer.SetTime(c.t);
        EXPECT_EQ(buffer.GetCurrentFrame(), c.frame) << "t = " << c.t;
    }
    buffer.SetTime(0.15f);
    EXPECT_FLOAT_EQ(buffer.GetTime(), 0.1f);  // the start of the current frame
    buffer.SetTime(std::nanf(""));
    EXPECT_EQ(buffer.GetCurrentFrame(), 1) << "NaN changes nothing";
    buffer.SetTime(INFINITY);
    EXPECT_EQ(buffer.GetCurrentFrame(), 2) << "+infinity is past the end: the last frame";
    buffer.SetTime(-INFINITY);
    EXPECT_EQ(buffer.GetCurrentFrame(), 0) << "-infinity is before the start: frame 0";
    buffer.SetTime(0.15f);
    ASSERT_EQ(buffer.GetCurrentFrame(), 1);
    // The current frame's picture: frame 1 is green (blue, green, red bytes).
    const uint8_t* px = buffer.GetFrameBits();
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 0);

    buffer.Play();
    EXPECT_TRUE(buffer.IsPlaying());
    buffer.Close();
    EXPECT_FALSE(buffer.IsPlaying());
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_EQ(buffer.GetFrameBits(), nullptr);
    EXPECT_EQ(buffer.GetDuration(), 0.0f);
}

TEST(MovieBuffer_GIF, OpensOnlyFilesAndRefusesMemoryAndUrls) {
    CZMovieBuffer_GIF buffer;
    const std::vector<uint8_t> bytes = movietest::ReadFile(GifPath("delays"));
    EXPECT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), 9), -1);
    EXPECT_EQ(buffer.OpenFromMemory(static_cast<int32_t>(bytes.size()), bytes.data(), 5), -4);
    EXPECT_EQ(buffer.OpenFromURL("http://127.0.0.1/a.gif"), -9999);
    EXPECT_EQ(OpenPath(buffer, GifPath("no-such-file")), -1);
    const std::vector<uint8_t> notGif = {'G', 'X', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(buffer.OpenFromBytes(notGif), -1);
    EXPECT_FALSE(buffer.IsValid());
}

TEST(MovieBuffer_GIF, ComposedFramesEqualFFmpegsDecodeOverBlack) {
    for (const char* name : {"composed", "interlaced"}) {
        SCOPED_TRACE(name);
        CZMovieBuffer_GIF buffer;
        ASSERT_EQ(OpenPath(buffer, GifPath(name)), 7);
        const Screen screen = DecodeGifOverBlack(GifPath(name));
        ASSERT_EQ(screen.width, buffer.GetWidth());
        ExpectComposedFrames(buffer, screen);
    }
    // The hand-built file exercises what the check needs: disposal 2 clears
    // to black and disposal 3 restores (frame 3 after frame 2 shows the
    // cleared rectangle black; frame 4 shows the blocks back under frame 3).
    CZMovieBuffer_GIF buffer;
    ASSERT_EQ(OpenPath(buffer, GifPath("composed")), 7);
    const int fw = buffer.GetTextureWidth();
    const int fh = buffer.GetTextureHeight();
    ASSERT_EQ(fw, 64);
    ASSERT_EQ(fh, 32);
    const auto at = [&](int32_t frame, double sx, double sy) {
        const int x = static_cast<int>(sx * fw / 40);
        const int y = static_cast<int>(sy * fh / 30);
        const uint8_t* p = buffer.GetFramePixels(frame) + (static_cast<size_t>(fh - 1 - y) * fw + x) * 3;
        return (p[2] << 16) | (p[1] << 8) | p[0];
    };
    EXPECT_EQ(at(2, 25.5, 15.5), 0x00FFFF);         // the cyan rectangle
    EXPECT_EQ(at(3, 25.5, 15.5), 0x000000);         // cleared by disposal 2
    EXPECT_EQ(at(3, 4.5, 18.5), 0xFF00FF);          // frame 3's own magenta
    EXPECT_EQ(at(4, 4.5, 18.5), at(2, 4.5, 18.5));  // restored by disposal 3
}

TEST(MovieBuffer_GIF, FramesOfFFmpegsOptimisingEncoderCompose) {
    movietest::MovieRecipe recipe{"gif", ".gif", AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8};
    recipe.width = 100;
    recipe.height = 70;
    recipe.frames = 12;
    const std::string path = movietest::EncodeMovie(recipe);
    ASSERT_FALSE(path.empty());
    CZMovieBuffer_GIF buffer;
    ASSERT_EQ(OpenPath(buffer, path), 7);
    const Screen screen = DecodeGifOverBlack(path);
    std::remove(path.c_str());
    EXPECT_EQ(buffer.GetTextureWidth(), 128);
    EXPECT_EQ(buffer.GetTextureHeight(), 128);
    ExpectComposedFrames(buffer, screen);
}

TEST(MovieBuffer_GIF, StopsAddingFramesAtTheMemoryCap) {
    CZMovieBuffer_GIF buffer;
    ASSERT_EQ(OpenPath(buffer, GifPath("cap")), 7);  // 400 frames of 512 x 512
    const int32_t allowed = CZMovieBuffer_GIF::MaxFrames(512, 512);
    EXPECT_EQ(allowed, static_cast<int32_t>(kZMaxGifMovieBytes / (512 * 512 * 3)));
    EXPECT_LT(allowed, 400);
    EXPECT_EQ(buffer.GetFrameCount(), allowed);
    // The frames kept are whole: the last one shows its own pixel and every
    // earlier one (no disposal).
    const uint8_t* last = buffer.GetFramePixels(allowed - 1);
    const int x = (allowed - 1) % 512;
    EXPECT_EQ(last[(size_t{511} * 512 + x) * 3 + 2], 255);
    EXPECT_EQ(last[(size_t{511} * 512 + 0) * 3 + 2], 255);
    EXPECT_EQ(last[(size_t{511} * 512 + x + 1) * 3 + 2], 0);
}

}  // namespace movie_buffer_giftest
