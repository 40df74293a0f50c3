// varnel-host: a stand-in for the web browser, which no longer loads NPAPI
// plug-ins. It loads a plug-in library, plays the browser's part for one
// embedded object (page attributes, a window, the object's source stream
// delivered in chunks, the page's script) and reports what the plug-in
// answers. It writes frames as PNG and, with a display, shows the window.
#include "tools/host/AudioFile.h"
#include "tools/host/Browser.h"
#include "tools/host/PageScript.h"
#include "tools/host/PngFile.h"
#include "tools/host/ScreenWindow.h"
#include "tools/host/ScriptWatchdog.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: varnel-host [options] [stream] [name=value ...]\n"
    "  stream                 a file delivered to the plug-in as its source stream (a stream or a\n"
    "                         page must be given)\n"
    "  name=value             page attributes of the embedded object (width and height size the window)\n"
    "options:\n"
    "  --plugin PATH          the plug-in library (default: libvarnel3d.so beside varnel-host)\n"
    "  --chunk N              most bytes in one NPP_Write (default 4096)\n"
    "  --chunk-ms N           clock time between two writes of a stream (default 0)\n"
    "  --unknown-length       streams do not tell their length (end = 0)\n"
    "  --browser-version M.N  the plug-in interface version the browser claims (default 0.27)\n"
    "  --run-ms N             after the streams, run timers and painting for N ms (default: until\n"
    "                         the streams are read and a frame shows them; with a window, until it closes)\n"
    "  --manual-clock         a clock that jumps from event to event instead of the system clock\n"
    "  --page FILE            runs FILE as the page's script (JavaScript), on the manual clock\n"
    "  --png PATH             at the end, writes the window's surface to PATH as PNG\n"
    "  --png-every N          also writes every Nth presented frame, numbered (PATH-0001.png, ...)\n"
    "  --headless             never opens a window, even with a display\n"
    "  --audio-file PATH      the plug-in's sound goes into PATH as a WAV file (32-bit float stereo,\n"
    "                         44100 frames a second) up to its clock, instead of the sound card;\n"
    "                         when no sound plays, PATH holds the run's length of silence\n"
    "  --script-wait-ms N     ends the run when the page's script keeps the browser waiting longer\n"
    "                         than N ms (default 10000)\n"
    "  --verbose              report every call to the plug-in and its answer\n"
    "A stream the plug-in refuses, an error box it shows, or a page that fails is reported in\n"
    "one line on standard error; the run then ends with status 1 and writes no frame.\n";

// The longest run of the clock, after the streams, that waits for the frame showing them.
constexpr uint64_t kDrawWaitMs = 5000;

// Whether the plug-in still waits for files its stream links (images,
// movies): it asks for them one at a time, so the browser sees only the
// one it is fetching. The element answers through the query a page makes
// ("ZIsDownloadInProgress"); a plug-in without it waits for none.
bool DownloadsPending(vhost::Browser& browser, vhost::Browser::Instance* instance) {
    NPObject* element = browser.ScriptableObject(instance);
    if (!element || !element->_class || !element->_class->hasMethod || !element->_class->invoke) return false;
    const NPIdentifier method = browser.GetStringIdentifier("GetWebParam");
    if (!element->_class->hasMethod(element, method)) return false;
    NPVariant query = browser.MakeString("ZIsDownloadInProgress");
    NPVariant answer{};
    const bool asked = element->_class->invoke(element, method, &query, 1, &answer);
    const bool pending = asked && answer.type == NPVariantType_String &&
                         std::string_view(answer.value.stringValue.UTF8Characters,
                                          answer.value.stringValue.UTF8Length) == "Yes";
    browser.ReleaseVariantValue(&query);
    browser.ReleaseVariantValue(&answer);
    return pending;
}

std::string DefaultPlugin() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libvarnel3d.so";
    return (std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path() / "libvarnel3d.so")
        .string();
}

bool ParseUnsigned(const char* text, uint64_t max, uint64_t& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || v > max || text[0] == '-') return false;
    out = v;
    return true;
}

int32_t AttributeSize(const vhost::Attributes& attributes, const char* name, int32_t fallback) {
    for (const auto& [n, v] : attributes) {
        if (strcasecmp(n.c_str(), name) != 0) continue;
        uint64_t size = 0;
        return ParseUnsigned(v.c_str(), 16384, size) && size > 0 ? static_cast<int32_t>(size) : fallback;
    }
    return fallback;
}

// PATH with a frame number before its extension: frame.png -> frame-0003.png.
std::string NumberedPath(const std::string& path, int number) {
    const std::filesystem::path p(path);
    std::ostringstream name;
    name << p.stem().string() << '-' << std::setw(4) << std::setfill('0') << number << p.extension().string();
    return (p.parent_path() / name.str()).string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string pluginPath = DefaultPlugin();
    std::string streamPath;
    vhost::Attributes pageAttributes;
    vhost::BrowserOptions options;
    uint64_t runMs = 0;
    bool runMsGiven = false;
    bool manualClock = false;
    bool headless = false;
    std::string pagePath;
    std::string pngPath;
    uint64_t pngEvery = 0;
    uint64_t scriptWaitMs = 10000;
    std::string audioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t value = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--plugin" && next) {
            pluginPath = argv[++i];
        } else if (arg == "--chunk" && ParseUnsigned(next, INT32_MAX, value) && value > 0) {
            options.chunkSize = static_cast<int32_t>(value);
            ++i;
        } else if (arg == "--chunk-ms" && ParseUnsigned(next, UINT32_MAX, value)) {
            options.chunkIntervalMs = static_cast<uint32_t>(value);
            ++i;
        } else if (arg == "--unknown-length") {
            options.unknownLength = true;
        } else if (arg == "--browser-version" && next) {
            unsigned major = 0, minor = 0;
            char extra = 0;
            if (std::sscanf(next, "%u.%u%c", &major, &minor, &extra) != 2 || major > 255 || minor > 255) {
                std::cerr << "varnel-host: --browser-version wants MAJOR.MINOR\n" << kUsage;
                return 2;
            }
            options.version = static_cast<uint16_t>(major << 8 | minor);
            ++i;
        } else if (arg == "--run-ms" && ParseUnsigned(next, UINT32_MAX, value)) {
            runMs = value;
            runMsGiven = true;
            ++i;
        } else if (arg == "--manual-clock") {
            manualClock = true;
        } else if (arg == "--page" && next) {
            pagePath = argv[++i];
            manualClock = true;
        } else if (arg == "--png" && next && *next) {
            pngPath = argv[++i];
        } else if (arg == "--png-every" && ParseUnsigned(next, 1000000, value) && value > 0) {
            pngEvery = value;
            ++i;
        } else if (arg == "--script-wait-ms" && ParseUnsigned(next, UINT32_MAX, value) && value > 0) {
            scriptWaitMs = value;
            ++i;
        } else if (arg == "--headless") {
            headless = true;
        } else if (arg == "--audio-file" && next && *next) {
            // The plug-in opens its sound output itself: it finds the file
            // in its environment when it first makes one.
            audioPath = argv[++i];
            setenv("VARNEL_AUDIO_FILE", audioPath.c_str(), 1);
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg.rfind("--", 0) == 0) {
            std::cerr << "varnel-host: bad option " << arg << "\n" << kUsage;
            return 2;
        } else if (const size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
            pageAttributes.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else if (streamPath.empty()) {
            streamPath = arg;
        } else {
            std::cerr << "varnel-host: one stream at a time\n" << kUsage;
            return 2;
        }
    }

    if (streamPath.empty() && pagePath.empty()) {
        std::cerr << "varnel-host: nothing to play: give a stream file or a page (--page FILE); --help lists "
                     "the options\n";
        return 2;
    }
    std::string mimeType = "application/x-VarnelPlayerStream-TAVO";
    vhost::Attributes attributes;
    std::string streamUrl;
    if (!streamPath.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(streamPath, error);
        if (error || !std::filesystem::exists(absolute, error)) {
            std::cerr << "varnel-host: no such stream file: " << streamPath << '\n';
            return 2;
        }
        if (!std::filesystem::is_regular_file(absolute, error)) {
            std::cerr << "varnel-host: the stream is not a file: " << streamPath << '\n';
            return 2;
        }
        // An empty file plays as no stream at all (the idle picture): said once.
        if (std::filesystem::file_size(absolute, error) == 0 && !error)
            std::cerr << "varnel-host: warning: the stream is empty (0 bytes): " << streamPath << '\n';
        streamUrl = vhost::Browser::FileUrl(absolute.lexically_normal().string());
        mimeType = vhost::Browser::MimeTypeOf(absolute.string());
        streamPath = absolute.lexically_normal().string();
    }
    // The plug-in writes the file only once a sound plays; a file left from
    // an earlier run must not pass for this run's sound.
    if (!audioPath.empty()) {
        std::error_code error;
        std::filesystem::remove(audioPath, error);
    }
    // The element's attributes as a browser hands them over: type and src first, then the page's own.
    const int32_t width = AttributeSize(pageAttributes, "width", 640);
    const int32_t height = AttributeSize(pageAttributes, "height", 480);
    attributes.emplace_back("type", mimeType);
    if (!streamUrl.empty()) attributes.emplace_back("src", streamUrl);
    attributes.emplace_back("width", std::to_string(width));
    attributes.emplace_back("height", std::to_string(height));
    for (const auto& a : pageAttributes) {
        if (strcasecmp(a.first.c_str(), "width") != 0 && strcasecmp(a.first.c_str(), "height") != 0)
            attributes.push_back(a);
    }

    vhost::PluginLibrary plugin;
    if (!plugin.Load(pluginPath)) {
        std::cerr << "varnel-host: " << plugin.Error() << '\n';
        return 2;
    }
    vhost::HostClock clock(manualClock);
    // The calls to the plug-in and their answers are reported only when asked for.
    std::ostream quiet(nullptr);
    std::ostream& trace = options.verbose ? std::cout : quiet;
    int status = 0;
    {
        vhost::Browser browser(plugin, clock, options, trace);
        if (!pagePath.empty()) {
            // Relative URLs of the page's script resolve against the page's folder.
            std::error_code error;
            browser.SetBaseDirectory(
                std::filesystem::absolute(pagePath, error).parent_path().lexically_normal().string());
        } else if (!streamPath.empty()) {
            browser.SetBaseDirectory(std::filesystem::path(streamPath).parent_path().string());
        }
        if (!browser.Start()) {
            std::cout.flush();
            std::cerr << "varnel-host: the plug-in refused to start\n";
            return 1;
        }
        vhost::Browser::Instance* instance =
            browser.NewInstance(mimeType, attributes, width, height, streamUrl);
        if (!instance) {
            std::cout.flush();
            std::cerr << "varnel-host: the plug-in refused the instance\n";
            status = 1;
        } else {
            vhost::Window& window = *browser.WindowOf(instance);
            // Every page has an interpreter: the plug-in's NPN_Evaluate texts run in it.
            auto page = std::make_unique<vhost::PageScript>(browser, instance, std::cout);
            vhost::ScriptWatchdog watchdog(scriptWaitMs);
            page->SetWatchdog(&watchdog);
            browser.evaluator = [&page](vhost::Browser::Instance*, std::string_view text, NPVariant* result) {
                return page && page->Evaluate(text, result);
            };
            std::unique_ptr<vhost::ScreenWindow> screen;
            if (headless || !vhost::ScreenWindow::DisplayPresent()) {
                std::cout << "window: none (" << (headless ? "headless" : "no display") << ")\n";
            } else {
                screen = std::make_unique<vhost::ScreenWindow>(browser, instance, std::cout);
                std::string why;
                if (!screen->Open("Varnel 3D Viewer", why)) {
                    std::cout << "window: none (" << why << ")\n";
                    screen.reset();
                }
            }
            int presented = 0;
            int numbered = 0;
            browser.onPresent = [&](vhost::Browser::Instance*) {
                if (screen) screen->Show();
                ++presented;
                if (pngEvery == 0 || pngPath.empty() || presented % static_cast<int>(pngEvery) != 0) return;
                const std::string path = NumberedPath(pngPath, ++numbered);
                std::string why;
                if (vhost::WritePng(path, window, why)) {
                    std::cout << "frame written: " << path << " (frame " << presented << ", clock "
                              << clock.NowMs() << " ms, " << browser.StreamBytesToCome()
                              << " stream bytes to come)\n";
                } else {
                    std::cout << "frame not written: " << why << '\n';
                }
            };
            // Each turn of the loop is the browser at work, not a script keeping it waiting.
            browser.onTurn = [&screen, &watchdog] {
                watchdog.Beat();
                if (screen) screen->Pump();
            };

            bool failed = false;
            if (!pagePath.empty()) failed = !page->RunFile(pagePath);
            if (!failed && !browser.Failed()) {
                browser.RunStreams();
                if (runMsGiven) {
                    if (!browser.Failed()) browser.RunFor(runMs);
                } else if (pagePath.empty()) {
                    // What was read is drawn: the loop runs until every file the stream asked
                    // for has arrived (or failed) and a frame is presented after that (a stream
                    // cut short ends here too, with what it held). Events later on the stream's
                    // clock (a movie a time sensor starts) need --run-ms.
                    int before = presented;
                    for (uint64_t waited = 0; waited < kDrawWaitMs && !browser.Failed(); waited += 10) {
                        if (browser.StreamsPending() || DownloadsPending(browser, instance))
                            before = presented;
                        else if (presented > before)
                            break;
                        browser.RunFor(10);
                    }
                }
                // With a window and nothing else to do, the view plays until the user closes it.
                while (screen && !runMsGiven && pagePath.empty() && !screen->Closed() && !browser.Failed())
                    browser.RunFor(20);
            }
            // One line says why the run failed: the page's first error (with
            // its file and line; a failure of the browser's that stopped the
            // page is in its text), else the browser's failure.
            if (page->Failed()) {
                std::cout.flush();
                std::cerr << "varnel-host: the page failed: " << page->Error() << '\n';
                failed = true;
            } else if (browser.Failed()) {
                std::cout.flush();
                std::cerr << "varnel-host: " << browser.Failure() << '\n';
                failed = true;
            }
            if (!pngPath.empty() && !failed) {
                std::string why;
                if (vhost::WritePng(pngPath, window, why)) {
                    std::error_code error;
                    std::cout << "frame written: "
                              << std::filesystem::absolute(pngPath, error).lexically_normal().string()
                              << '\n';
                } else {
                    std::cout << "frame not written: " << why << '\n';
                    failed = true;
                }
            }
            browser.onPresent = nullptr;
            browser.onTurn = nullptr;
            browser.evaluator = nullptr;
            screen.reset();
            page->SetWatchdog(nullptr);
            page.reset();
            browser.DestroyInstance(instance);
            if (failed) status = 1;
        }
        browser.Shutdown();
        // No sound played: the file still holds the run, in silence.
        if (!audioPath.empty()) {
            std::error_code error;
            if (!std::filesystem::exists(audioPath, error)) {
                std::string why;
                if (vhost::WriteSilentWav(audioPath, clock.NowMs(), why))
                    std::cout << "audio: no sound played; " << audioPath << " holds " << clock.NowMs()
                              << " ms of silence\n";
                else
                    std::cout << "audio: no sound played, and " << why << '\n';
            }
        }
        if (options.verbose || browser.LiveBlocks())
            std::cout << "left over: " << browser.LiveObjects() << " scriptable objects, "
                      << browser.LiveBlocks() << " NPN_MemAlloc blocks\n";
        if (browser.LiveBlocks()) status = 1;
    }
    return status;
}
