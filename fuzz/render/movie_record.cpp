// Feeds arbitrary bytes to a movie's stream record and, when asked, the
// bytes left over to its data part 2, then loads, plays and writes the movie
// it built. The first byte selects the form: bits 0 and 1 the stream
// version (1.0.819, 1.0.831, then the current one), bit 2 data part 2
// exists, bit 3 the rest of the input is read as data part 2, bit 4 linked
// URLs resolve to file URLs.
//
// The movie runs on a recording framework: its media role resolves no local
// media names, records the downloads asked of it and answers a URL as it is
// (or as a file URL), so nothing reaches the network or the disk. A linked
// movie is loaded only when it is a GIF (a recorded download) or its URL
// became a file URL; another linked movie would stream from its URL.
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "render/media/Movie.h"
#include "scene/services/NullServices.h"
#include "tests/scene/SceneTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Embedded movies decode through FFmpeg on every run; a smaller quarantine
// still catches a use after free within many runs.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

namespace {

class ZRecordingMedia : public CZNullMediaServices {
public:
    int32_t ResolveMediaURL(const char*, CZFilePath& out) override {
        out.Clear();
        return -1;
    }
    int32_t ResolveURL(const char* url, CZString& out) override {
        out = CZString(((asFileURL ? "file:///fuzz/" : "") + std::string(url ? url : "")).c_str());
        return 7;
    }
    int32_t StartNamedDownload(const char*, int32_t, bool, IZDownloadRequester* r) override {
        requester = r;
        ++downloads;
        return 7;
    }
    int32_t CancelDownloadsOf(IZDownloadRequester* r) override {
        if (r == requester) requester = nullptr;
        return 7;
    }
    bool asFileURL = false;
    IZDownloadRequester* requester = nullptr;
    int32_t downloads = 0;
};

// The product framework with its media role answered by the recording fake.
using ZMovieFramework = ZFakeRoleFramework<ZRecordingMedia>;

ZMovieFramework& Framework() {
    static auto* framework = new ZMovieFramework;
    return *framework;
}

constexpr int16_t kVersions[4][3] = {{1, 0, 819}, {1, 0, 831}, {5, 0, 7}, {5, 0, 7}};

bool NamesGif(const CZString& url) {
    CZMovie probe;
    return probe.SetMediaKindFromName(url.GetText()) >= 0 && probe.GetMediaKind() == CZMovie::kKindGif;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const int16_t* version = kVersions[selector & 3];
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    in.SetVersion(version[0], version[1], version[2], 0);
    ZMovieFramework& framework = Framework();
    framework.fake.asFileURL = (selector & 16) != 0;
    framework.fake.requester = nullptr;

    CZMovie movie;
    movie.SetFramework(&framework);
    movie.SetDataFlags(static_cast<uint8_t>((selector & 4) ? 6 : 2));
    const int32_t result = movie.ReadData(in);
    if (result >= 0 && (selector & 8)) {
        in.SetVersion(version[0], version[1], version[2], 0);
        (void)movie.ReadPartData(in, 2, 0, 0);
    }

    if (!movie.IsLinked() || framework.fake.asFileURL || NamesGif(movie.GetURL())) movie.EnsureLoaded();
    if (framework.fake.requester == &movie) {
        CZFilePath missing;
        missing.Set("/nonexistent/fuzz.gif");
        movie.OnDownloadData(missing);
        movie.OnDownloadFinished(3);
    }
    (void)movie.GetWidth();
    (void)movie.GetHeight();
    (void)movie.GetDuration();
    (void)movie.HasPixels();
    (void)movie.GetLoadState();
    movie.Play();
    movie.ServiceTick();
    if (IZMovieBuffer* buffer = movie.GetBuffer()) {
        buffer->SetTime(0.25f);
        buffer->UpdatePlayback();
        (void)buffer->GetFrameBits();
    }
    (void)movie.GetTime();
    movie.Pause();
    movie.Resume();
    movie.Stop();

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)movie.WriteData(out);
    uint8_t flag = 0;
    (void)movie.WritePartData(out, 2, 0, 0, flag);
    // A running download goes with the movie (the requester is cancelled).
    return 0;
}
