// varnel-soak: plays one stream in the plug-in for a long stretch of the
// host's manual clock and reports the heap, for the soak (scripts/soak).
//
//   varnel-soak [--plugin PATH] [--minutes N] [--trace] STREAM [PAGE]
//
// Without a page the stream plays on its own. With a page (a script of the
// kind varnel-host --page runs) the page's interactions are repeated: each
// round loads the stream again through the scriptable object's UniverseURL,
// as a page does, and runs the page's script on it; rounds go on until the
// clock has run its minutes. The element's size is the page's own (its
// "width=W height=H" note), else 320 x 240.
//
// It prints one line: "ticks T clock MS heap1 BYTES heapEnd BYTES rounds R
// pageErrors E", the heap being the bytes the process holds allocated (the
// sanitizer allocator's count in sanitized builds, malloc's otherwise),
// each the median of the readings over a window (a minute; a quarter of a
// shorter run) after the first minute of the clock and over the last one,
// read as each page round starts (at least one round each) or, without a
// page, every second. A run shorter than two minutes takes its first
// figure after half its time.
// It exits with 1 when the browser failed or the page failed in any round
// (each round's page is made anew and measures from its own start, so every
// round must pass the page's checks as the first does).
// --trace writes the clock and the heap to the error output at each round
// (without a page: every second of the clock), to tell a leak (a
// steady rise) from a cache filling to its bound.
#include "tools/host/Browser.h"
#include "tools/host/PageScript.h"
#include "tools/host/PluginLibrary.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VARNEL_SOAK_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEL_SOAK_SANITIZER_HEAP 1
#endif
#endif
#ifdef VARNEL_SOAK_SANITIZER_HEAP
// The sanitizer allocator's count (its allocator interface; not every
// compiler ships the header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

uint64_t HeapBytes() {
#ifdef VARNEL_SOAK_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number after the first "name=" of the page's text (its note of the
// element's size), or fallback.
int32_t NoteOf(const std::string& page, const char* name, int32_t fallback) {
    const size_t at = page.find(name);
    if (at == std::string::npos) return fallback;
    const int32_t value = std::atoi(page.c_str() + at + std::strlen(name));
    return value >= 16 && value <= 4096 ? value : fallback;
}

// JavaScript single-quoted string of a text.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = (std::filesystem::path(argv[0]).parent_path() / "libvarnel3d.so").string();
    double minutes = 60;
    bool trace = false;
    std::string streamPath, pagePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugin" && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--minutes" && i + 1 < argc) {
            minutes = std::atof(argv[++i]);
        } else if (streamPath.empty()) {
            streamPath = arg;
        } else if (pagePath.empty()) {
            pagePath = arg;
        } else {
            std::cerr << "usage: varnel-soak [--plugin PATH] [--minutes N] [--trace] STREAM [PAGE]\n";
            return 2;
        }
    }
    if (streamPath.empty() || !(minutes > 0)) {
        std::cerr << "usage: varnel-soak [--plugin PATH] [--minutes N] [--trace] STREAM [PAGE]\n";
        return 2;
    }
    const std::string page = pagePath.empty() ? std::string() : ReadText(pagePath);
    const int32_t width = NoteOf(page, "width=", 320);
    const int32_t height = NoteOf(page, "height=", 240);
    const std::filesystem::path stream = std::filesystem::absolute(streamPath).lexically_normal();
    const std::string url = vhost::Browser::FileUrl(stream.string());

    vhost::PluginLibrary plugin;
    if (!plugin.Load(pluginPath)) {
        std::cerr << "varnel-soak: " << plugin.Error() << '\n';
        return 2;
    }
    vhost::HostClock clock(true);
    // The browser's and the page's lines are not kept: an hour of them would
    // be heap of its own. A page's first error is shown.
    std::ostream report(nullptr);
    std::string firstPageError;
    vhost::BrowserOptions options;
    const uint64_t endMs = static_cast<uint64_t>(minutes * 60000.0);
    const uint64_t firstMinute = std::min<uint64_t>(60000, endMs / 2);
    uint64_t ticks = 0, heap1 = 0, heapEnd = 0;
    int rounds = 0, pageErrors = 0;
    int status = 0;
    {
        vhost::Browser browser(plugin, clock, options, report);
        browser.SetBaseDirectory((pagePath.empty() ? stream : std::filesystem::absolute(pagePath))
                                     .parent_path()
                                     .lexically_normal()
                                     .string());
        if (!browser.Start()) {
            std::cerr << "varnel-soak: the plug-in refused to start\n";
            return 1;
        }
        const std::string mime = vhost::Browser::MimeTypeOf(stream.string());
        vhost::Attributes attributes = {{"type", mime},
                                        {"src", url},
                                        {"width", std::to_string(width)},
                                        {"height", std::to_string(height)}};
        vhost::Browser::Instance* instance = browser.NewInstance(mime, attributes, width, height, url);
        if (!instance) {
            std::cerr << "varnel-soak: the plug-in refused the instance\n";
            return 1;
        }
        {
            auto script = std::make_unique<vhost::PageScript>(browser, instance, report);
            browser.evaluator = [&script](vhost::Browser::Instance*, std::string_view text,
                                          NPVariant* result) {
                return script && script->Evaluate(text, result);
            };
            browser.RunStreams();
            bool measured = false;
            // Without a page the stream plays on and the heap is read every
            // second; with one it is read as each round starts. A stream that
            // reloads itself when its clock loops holds less for a
            // moment, and some hold more for a moment (objects.ivx
            // some 65 KB for a second, six seconds after each of its
            // loads twenty seconds apart): a window's most or least
            // would depend on whether such a moment fell into it. Each
            // figure is the median over a window, the heap held most of
            // the time: the window after the first minute and the last. A
            // page's rounds differ too, by where its timers fall or every
            // other load (room.js holds 390 KB more after every second
            // one, behaviours.js 340 KB more after every fourth), so one
            // round would not do; of an even count the lower middle one
            // counts (a short run's window may hold only two rounds).
            const uint64_t window = std::max<uint64_t>(1000, std::min<uint64_t>(60000, endMs / 4));
            // Room for every reading at once: the figures' own growth is not the plug-in's.
            std::vector<uint64_t> first, last;
            first.reserve(window / 10 + 2);
            last.reserve(window / 10 + 2);
            // Of an odd count the earliest reading is left out: rounds
            // that alternate (room.js) then count as often each way in
            // both windows, and the lower middle one counts in both,
            // where an odd count's middle would be whichever of the two
            // the window happened to start and end with.
            const auto median = [](std::vector<uint64_t>& v) -> uint64_t {
                if (v.empty()) return 0;
                const size_t from = v.size() > 1 && v.size() % 2 == 1 ? 1 : 0;
                const auto middle = v.begin() + static_cast<std::ptrdiff_t>(from + (v.size() - from - 1) / 2);
                std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(from), middle, v.end());
                return *middle;
            };
            if (page.empty()) {
                uint64_t lastTrace = 0;
                while (clock.NowMs() < endMs && !browser.Failed()) {
                    const int fired = browser.RunTicks(20);
                    if (fired == 0) browser.RunFor(1000);
                    ticks += static_cast<uint64_t>(fired);
                    const uint64_t now = clock.NowMs(), heap = HeapBytes();
                    if (now >= firstMinute && now < firstMinute + window) first.push_back(heap);
                    if (now + window >= endMs) last.push_back(heap);
                    if (trace && now / 1000 != lastTrace) {
                        lastTrace = now / 1000;
                        std::cerr << "clock " << now << " heap " << heap << '\n';
                    }
                }
                heap1 = median(first);
                heapEnd = median(last);
            } else {
                while (clock.NowMs() < endMs && !browser.Failed()) {
                    if (rounds > 0) {
                        // A page loaded anew gets a fresh interpreter, as in a
                        // browser. Kept across rounds, the interpreter's
                        // garbage (and the plug-in objects it still holds)
                        // piles up until its collector runs, which it does
                        // by its count of objects: a saw of some 600 KB
                        // whose teeth are the page's, not the plug-in's.
                        script = std::make_unique<vhost::PageScript>(browser, instance, report);
                        // The page's own start: the stream loaded anew.
                        const std::string reload = "document.embeds[0].UniverseURL = " + Quoted(url) + ";";
                        if (!script->RunText("reload", reload) && pageErrors++ == 0)
                            firstPageError = script->Error();
                        browser.RunStreams();
                    }
                    // A few ticks for the load's first frames, then the
                    // heap at this point of the round.
                    ticks += static_cast<uint64_t>(browser.RunTicks(10));
                    const uint64_t heap = HeapBytes();
                    const uint64_t now = clock.NowMs();
                    // Rounds longer than the window: the first to start after the minute.
                    if (now >= firstMinute && (now < firstMinute + window || !measured)) {
                        first.push_back(heap);
                        measured = true;
                    }
                    if (now + window >= endMs) last.push_back(heap);
                    heapEnd = heap;
                    if (trace) std::cerr << "clock " << clock.NowMs() << " heap " << heap << '\n';
                    const uint64_t before = clock.NowMs();
                    if (!script->RunText(pagePath, page)) {
                        if (pageErrors++ == 0) firstPageError = script->Error();
                        // A failed interpreter stays failed: the next round gets a fresh one.
                        script = std::make_unique<vhost::PageScript>(browser, instance, report);
                    }
                    // The ticks the page's own waits ran, at the page's rate.
                    ticks += (clock.NowMs() - before) / 50;
                    ticks += static_cast<uint64_t>(browser.RunTicks(10));
                    ++rounds;
                }
                if (!measured) first.push_back(heapEnd);
                if (last.empty()) last.push_back(heapEnd);
                heap1 = median(first);
                heapEnd = median(last);
            }
            if (browser.Failed()) {
                std::cerr << "varnel-soak: " << browser.Failure() << '\n';
                status = 1;
            }
            browser.evaluator = nullptr;
            script.reset();
        }
        browser.DestroyInstance(instance);
        browser.Shutdown();
    }
    std::cout << "ticks " << ticks << " clock " << clock.NowMs() << " heap1 " << heap1 << " heapEnd "
              << heapEnd << " rounds " << rounds << " pageErrors " << pageErrors << std::endl;
    // A page that fails its own checks in some round fails the soak: each
    // round's page measures from its own start and must pass as the first did.
    if (pageErrors > 0) {
        std::cerr << "varnel-soak: the page failed in " << pageErrors << " of " << rounds
                  << " rounds; the first: " << firstPageError << '\n';
        status = 1;
    }
    return status;
}
