/*
 * Turns a decoded GIF into finished pictures once, at opening, so that playing only has to pick
 * one. The two openers that take GIF data end in BuildFrames, which lays each image on one running
 * canvas and copies the canvas into that frame's slot of m_pixels. m_delays runs parallel to the
 * slots, and m_current is the playing position: SetTime moves it, while GetTime and GetFrameBits
 * read it. Opening starts with Close, which also clears looping and playing, so an owner sets
 * those after a successful open.
 */
#include "render/media/MovieBuffer_GIF.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "render/media/GifFile.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

// The source pixel under the centre of destination pixel d, when a side of
// `source` pixels is stretched over `dest` pixels.
int32_t NearestSource(int32_t d, int32_t source, int32_t dest) {
    // Doubling both sides keeps the half-pixel centre in whole numbers, and the result stays below
    // source. With 100 pixels over 128, d = 0 gives 100 / 256 = 0 and d = 127 gives 25500 / 256 =
    // 99.
    return static_cast<int32_t>((2 * int64_t{d} + 1) * source / (2 * int64_t{dest}));
}

}  // namespace

int32_t CZMovieBuffer_GIF::MaxFrames(int32_t frameWidth, int32_t frameHeight) {
    // Sides below 1 count as 1 so the division below is defined. A 512 x 512 frame takes 786432
    // bytes, so 341 of them fit in 256 MiB.
    const int64_t frameBytes = int64_t{std::max(frameWidth, 1)} * std::max(frameHeight, 1) * 3;
    return static_cast<int32_t>(std::max<int64_t>(1, kZMaxGifMovieBytes / frameBytes));
}

int32_t CZMovieBuffer_GIF::OpenFromPath(const CZFilePath& path) {
    Close();
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data;
    if (ZReadFileContents(path, size, data) != zr::kOk) return zr::kFail;
    return OpenFromBytes({data.get(), size});
}

// Refuses without calling Close, so a GIF that is already open stays open.
int32_t CZMovieBuffer_GIF::OpenFromMemory(int32_t, const uint8_t*, int32_t kind) {
    return kind != 9 ? zr::kReadFail : zr::kFail;
}

int32_t CZMovieBuffer_GIF::OpenFromBytes(std::span<const uint8_t> bytes) {
    Close();
    // The screen size lies in bytes 6 to 9, low byte first, so ten bytes must be there before they
    // are read: 0x40 0x01 is a width of 320.
    if (bytes.size() < 10) return zr::kFail;
    // The logical screen gives the frame size, and with it how many frames
    // the memory cap allows: the decoder stops there.
    const int32_t width = bytes[6] | bytes[7] << 8;
    const int32_t height = bytes[8] | bytes[9] << 8;
    CZGifFile gif;
    if (gif.LoadFromMemory(bytes, MaxFrames(ZMovieFrameSide(width), ZMovieFrameSide(height))) < 1)
        return zr::kFail;
    return BuildFrames(gif);
}

int32_t CZMovieBuffer_GIF::BuildFrames(const CZGifFile& gif) {
    Close();
    m_width = gif.GetWidth();
    m_height = gif.GetHeight();
    const int32_t count = gif.GetFrameCount();
    m_frameWidth = ZMovieFrameSide(m_width);
    m_frameHeight = ZMovieFrameSide(m_height);
    if (count < 1 || m_frameWidth < 1 || m_frameHeight < 1) {
        Close();
        return zr::kFail;
    }
    const int32_t fw = m_frameWidth;
    const int32_t fh = m_frameHeight;
    const size_t frameBytes = static_cast<size_t>(fw) * fh * 3;
    // Applied again because BuildFrames can be handed a GIF that was decoded without this limit.
    const int32_t kept = std::min(count, MaxFrames(fw, fh));

    // Composition runs at the frame size: every frame pixel shows the screen
    // pixel under its centre, and composing is per screen pixel, so this is
    // the composed screen stretched, without a screen-sized picture.
    std::vector<int32_t> sourceX(static_cast<size_t>(fw));
    std::vector<int32_t> sourceY(static_cast<size_t>(fh));
    for (int32_t x = 0; x < fw; ++x) sourceX[static_cast<size_t>(x)] = NearestSource(x, m_width, fw);
    for (int32_t y = 0; y < fh; ++y) sourceY[static_cast<size_t>(y)] = NearestSource(y, m_height, fh);

    std::vector<uint8_t> canvas(frameBytes, 0);  // black, bottom row first
    std::vector<uint8_t> saved;
    std::vector<int32_t> cols;
    try {
        const size_t bytes = frameBytes * static_cast<size_t>(kept);
        // The deleter carries the block's size, which zbulk::Free needs back.
        m_pixels = std::unique_ptr<uint8_t[], ZBulkBlockFree>(static_cast<uint8_t*>(zbulk::Allocate(bytes)),
                                                              ZBulkBlockFree{bytes});
    } catch (const std::bad_alloc&) {
        Close();
        return zr::kFail;
    }
    m_delays.reserve(static_cast<size_t>(kept));
    for (int32_t i = 0; i < kept; ++i) {
        const CZGifFrame& f = *gif.GetFrame(i);
        const int32_t delay = f.GetDelay();
        // Milliseconds become seconds; a delay of 0 or less shows for 0.1 s, so every frame has a
        // length and SetTime can reach it.
        m_delays.push_back(delay > 0 ? static_cast<float>(delay) * 0.001f : 0.1f);
        m_duration += m_delays.back();

        // A full 256 entries, so whatever byte a pixel holds is a valid index.
        uint8_t bgr[256][3];
        for (int32_t c = 0; c < 256; ++c) {
            uint8_t rgb[3];
            f.GetColor(c, rgb);
            bgr[c][0] = rgb[2];
            bgr[c][1] = rgb[1];
            bgr[c][2] = rgb[0];
        }
        const int32_t left = f.GetLeft();
        const int32_t top = f.GetTop();
        const int32_t transparent = f.GetTransparentIndex();
        const int32_t disposal = f.GetDisposal();
        // The frame columns that fall inside this image, worked out once for all its rows. On a
        // screen 100 wide stretched to 128, an image at left 50 and 10 wide covers columns 64 to
        // 76.
        cols.clear();
        for (int32_t x = 0; x < fw; ++x) {
            const int32_t sx = sourceX[static_cast<size_t>(x)] - left;
            if (sx >= 0 && sx < f.GetWidth()) cols.push_back(x);
        }
        // Must be taken before the image is drawn; disposal 3 returns to this state.
        if (disposal == 3) saved = canvas;
        const uint8_t* pixels = f.GetPixels();
        for (int32_t y = 0; y < fh; ++y) {
            const int32_t sy = sourceY[static_cast<size_t>(y)] - top;
            if (sy < 0 || sy >= f.GetHeight()) continue;
            const uint8_t* src = pixels + static_cast<size_t>(sy) * f.GetStride();
            // Row y counts from the top while the canvas starts with the bottom row: for a height
            // of 256, y = 0 goes to row 255.
            uint8_t* dst = canvas.data() + static_cast<size_t>(fh - 1 - y) * fw * 3;
            for (const int32_t x : cols) {
                const int32_t index = src[sourceX[static_cast<size_t>(x)] - left];
                if (index == transparent) continue;
                uint8_t* px = dst + static_cast<size_t>(x) * 3;
                px[0] = bgr[index][0];
                px[1] = bgr[index][1];
                px[2] = bgr[index][2];
            }
        }
        // Copied before disposal, which only shapes what the next image is laid on.
        std::copy(canvas.begin(), canvas.end(), m_pixels.get() + frameBytes * static_cast<size_t>(i));
        m_frameCount = i + 1;
        if (disposal == 2) {  // the rectangle goes back to the black background
            for (int32_t y = 0; y < fh; ++y) {
                const int32_t sy = sourceY[static_cast<size_t>(y)] - top;
                if (sy < 0 || sy >= f.GetHeight()) continue;
                uint8_t* dst = canvas.data() + static_cast<size_t>(fh - 1 - y) * fw * 3;
                for (const int32_t x : cols) std::fill_n(dst + static_cast<size_t>(x) * 3, 3, uint8_t{0});
            }
        } else if (disposal == 3) {
            // A swap is enough: the drawn picture left in saved is overwritten before it is next
            // used.
            canvas.swap(saved);
        }
    }
    m_current = 0;
    return zr::kOk;
}

void CZMovieBuffer_GIF::Close() {
    m_playing = false;
    m_looping = false;
    m_pixels.reset();
    m_frameCount = 0;
    m_delays.clear();
    m_width = m_height = 0;
    m_frameWidth = m_frameHeight = -1;
    m_duration = 0;
    m_current = 0;
}

const uint8_t* CZMovieBuffer_GIF::GetFrameBits() const {
    return IsValid() ? GetFramePixels(m_current) : nullptr;
}

float CZMovieBuffer_GIF::GetTime() const {
    float t = 0;
    // Sums the delays before the current frame: with 0.1, 0.2 and 0.3 s, frame 2 starts at 0.3 s.
    for (int32_t i = 0; i < m_current && i < GetFrameCount(); ++i) t += m_delays[static_cast<size_t>(i)];
    return t;
}

void CZMovieBuffer_GIF::SetTime(float seconds) {
    const int32_t count = GetFrameCount();
    // An infinite time clamps like any other; NaN names no frame.
    if (std::isnan(seconds) || count < 1) return;
    if (seconds <= 0) {
        m_current = 0;
    } else if (seconds >= m_duration) {
        m_current = count - 1;
    } else {
        float end = 0;
        int32_t i = 0;
        // A time exactly on a boundary belongs to the frame ending there: with delays of 0.1 and
        // 0.2 s, 0.1 selects frame 0. Stopping at count - 1 leaves the last frame as the answer
        // when no earlier one ends late enough.
        for (; i < count - 1; ++i) {
            end += m_delays[static_cast<size_t>(i)];
            if (end >= seconds) break;
        }
        m_current = i;
    }
}
