#pragma once
// Shared pieces of the image tests: the product framework (its view
// manager keeps the texture cache) whose media role a test may replace by a
// fake, the hand-built records of tools/fixtures/
// image_records.py, and reading an image from bytes.
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "scene/services/NullServices.h"
#include "tests/TestPaths.h"
#include "tests/render/media/MediaTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace imagetest {

// The product framework (its view manager keeps the texture cache) whose
// media role is a test's fake once one is set (`media`), else its own.
class ZFakeMediaFramework : public ZStreamFramework {
public:
    IZMediaServices& Media() override { return media ? *media : OwnMedia(); }
    // The framework's own media role, which a fake passes name resolution to.
    IZMediaServices& OwnMedia() { return ZStreamFramework::Media(); }
    CZViewMgr& Views() { return *GetViewMgr(); }

    IZMediaServices* media = nullptr;
};

// The product framework whose view role is a fake answering the camera a
// test draws with, as the viewer hands it to image objects.
class ZFakeCameraViewFramework : public ZFakeRoleFramework<ZFakeViewServices> {
public:
    void Show(IZPictureCamera* camera) { fake.viewCamera = fake.secondaryCamera = camera; }
};

// A media role that records the downloads asked of it and answers 7, and
// resolves names as the framework does.
class ZFakeMedia : public CZNullMediaServices {
public:
    explicit ZFakeMedia(IZMediaServices& real) : m_real(real) {}
    int32_t ResolveMediaURL(const char* name, CZFilePath& out) override {
        return m_real.ResolveMediaURL(name, out);
    }
    int32_t ResolveURL(const char* url, CZString& out) override {
        out = CZString((std::string("http://example.org/page/") + url).c_str());
        return 7;
    }
    int32_t StartNamedDownload(const char* url, int32_t kind, bool, IZDownloadRequester* requester) override {
        started.emplace_back(url ? url : "");
        kinds.push_back(kind);
        this->requester = requester;
        return answer;
    }
    int32_t CancelDownloadsOf(IZDownloadRequester* r) override {
        cancelled.push_back(r);
        return 7;
    }
    std::vector<std::string> started;
    std::vector<int32_t> kinds;
    std::vector<IZDownloadRequester*> cancelled;
    IZDownloadRequester* requester = nullptr;
    int32_t answer = 7;

private:
    IZMediaServices& m_real;
};

inline std::string RecordPath(const std::string& name) {
    return std::string(ztestpaths::GenDataDir()) + "/image_records/" + name;
}

struct ZRecordCase {
    std::string name;
    int16_t major = 0, minor = 0, build = 0;
    uint8_t flags = 0;
    int32_t width = 0, height = 0, kind = 0;
    bool linked = false;
    std::string url;
    std::vector<uint8_t> record, part2, pixels;
};

inline std::vector<ZRecordCase> RecordCases() {
    std::vector<ZRecordCase> out;
    std::ifstream in(RecordPath("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ZRecordCase c;
        int flags = 0, linked = 0;
        words >> c.name >> c.major >> c.minor >> c.build >> flags >> c.width >> c.height >> c.kind >>
            linked >> c.url;
        c.flags = static_cast<uint8_t>(flags);
        c.linked = linked != 0;
        c.record = mediatest::ReadFile(RecordPath(c.name + ".rec"));
        c.part2 = mediatest::ReadFile(RecordPath(c.name + ".part2"));
        c.pixels = mediatest::ReadFile(RecordPath(c.name + ".pixels"));
        out.push_back(std::move(c));
    }
    return out;
}

inline ZRecordCase RecordCase(const std::string& name) {
    for (ZRecordCase& c : RecordCases())
        if (c.name == name) return c;
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// The head of a current-layout record of an unlinked image: file name, flag
// byte, pixel kind, alpha range; the body (pixel data or preview) follows.
inline void WriteUnlinkedRecordHead(CZOMemoryStream& out, int32_t kind, const char* name) {
    // A memory stream without a limit takes every write.
    (void)out.WriteBools2(true, false);
    (void)out.WriteString("");
    (void)out.WriteString(name);
    (void)out.WriteByte(2);
    (void)out.WriteByte(kind);
    (void)out.WriteFloat(1.0f);
    (void)out.WriteFloat(1.0f);
}

// A current-layout record of an unlinked image holding raw, its rows
// Paeth-filtered here as PNG filters them, then deflated at
// level 9.
inline std::vector<uint8_t> EmbeddedImageRecord(const char* name, int32_t w, int32_t h, int32_t kind,
                                                const std::vector<uint8_t>& raw) {
    const int32_t bpp = ZBytesPerPixel(kind);
    std::vector<uint8_t> filtered(raw.size());
    const auto at = [&](int32_t x, int32_t y, int32_t c) -> int {
        return x < 0 || y < 0 ? 0 : raw[(static_cast<size_t>(y) * w + x) * bpp + c];
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < bpp; ++c) {
                const int a = at(x - 1, y, c), b = at(x, y - 1, c), d = at(x - 1, y - 1, c);
                const int p = a + b - d, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - d);
                const int pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : d);
                filtered[(static_cast<size_t>(y) * w + x) * bpp + c] =
                    static_cast<uint8_t>(at(x, y, c) - pred);
            }
    uLongf size = compressBound(filtered.size());
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, filtered.data(), filtered.size(), 9);
    CZOMemoryStream out;
    WriteUnlinkedRecordHead(out, kind, name);
    // A memory stream without a limit takes every write.
    (void)out.WriteLong(w);
    (void)out.WriteLong(h);
    (void)out.WriteByte(3);
    (void)out.WriteLong(static_cast<int32_t>(size));
    (void)out.WriteBytes(packed.data(), static_cast<int32_t>(size));
    return out.Bytes();
}

// Reads bytes as an image record body of the version; the result, and
// whether the whole input was taken.
inline int32_t ReadRecord(CZImage& image, const std::vector<uint8_t>& bytes, int16_t major, int16_t minor,
                          int16_t build, bool* allTaken = nullptr) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(major, minor, build, 0);
    in.SetPhase(2);
    const int32_t result = image.ReadData(in);
    if (allTaken) *allTaken = in.BytesRemaining() == 0;
    return result;
}

inline int32_t ReadPart2(CZImage& image, const std::vector<uint8_t>& bytes, bool* allTaken = nullptr) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    in.SetPhase(2);
    const int32_t result = image.ReadPartData(in, 2, 0, 0);
    if (allTaken) *allTaken = in.BytesRemaining() == 0;
    return result;
}

inline std::vector<uint8_t> BufferPixels(const CZImage& image) {
    const CZTextureBuffer* b = image.GetBuffer();
    if (!b || !b->GetPixels()) return {};
    const size_t n = static_cast<size_t>(b->GetWidth()) * b->GetHeight() * ZBytesPerPixel(b->GetKind());
    return {b->GetPixels(), b->GetPixels() + n};
}

}  // namespace imagetest
