/*
 * Runs the commands a web page sends by name and hands back pictures of the current view as JPEG:
 * as base64 text, as bytes held under a handle, or as a file. RunFunction splits the incoming
 * names between RunCommand, which takes the command in the value, and RunNamedCommand, which finds
 * it in the name itself. The picture calls go through RenderImage, which reads the request, picks
 * the on-screen or off-screen viewer and leaves the pixels in the shared m_image, so a new picture
 * overwrites the last one there. The base64 text and the held JPEG belong to the command object
 * and last until they are replaced or Reset drops them.
 */
#include "framework/web/WebPageCommands.h"

#include "foundation/math/Box3D.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/Base64Encoder.h"
#include "foundation/text/NumberText.h"
#include "foundation/text/TextPrefix.h"
#include "foundation/values/TypedValue.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkStreamBlocks.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "platform/images/ImageDecoder.h"
#include "render/RenderClassIds.h"
#include "render/ports/GraphPort3D.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/stream/WriterZWS_Browser.h"

#include <GL/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace {
// Answer of the image-file and publish commands, and of EnableAuthoringMode, while the framework
// is not in authoring mode.
constexpr int32_t kNeedsAuthoring = -6;
// A camera whose world index is above this is not read from the on-screen viewer; RenderImage
// draws it off-screen.
constexpr int32_t kLargestWorldIndex = 4092;
// Camera render style that makes RenderImage prefer the on-screen viewer when the request does not
// say which one to use.
constexpr int32_t kRayTracingStyle = 6;
// Camera anti-alias mode for which RenderImage asks ReadPixels for a non-zero quality, in page
// image server mode as well as on screen.
constexpr int32_t kAccumulationMode = 3;

// A folder that exists or could be made (parents too, each for the user alone).
bool MakeFolders(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // Makes one level at a time, as mkdir does not create parents. Starting at 1 skips the root
    // slash: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4, where i equals the size and stands
    // for the end of the last part.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the finished path still
    // has to prove to be a directory.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// $variable when it is an absolute path, else $HOME/fallback; empty for neither.
std::string UserBase(const char* variable, const char* fallback) {
    const char* base = std::getenv(variable);
    // A relative value counts as unset and falls through to HOME, because MakeFolders takes
    // absolute paths only.
    if (base && base[0] == '/') return base;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + fallback;
    return {};
}

// A plain file name: not empty, no directory part, not "." or "..".
bool IsPlainName(const char* name) {
    if (!name || !*name) return false;
    // Both kinds of slash are refused, so the name joined to a folder stays directly inside that
    // folder.
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// One "Key=" item of the parenthesised form; the rest after '='.
bool MatchKey(std::string_view item, std::string_view key, std::string_view& rest) {
    // The key is compared without regard to case and includes its '='. The rest is written only on
    // a match, so a failed try leaves it as it was.
    if (!ZStartsWithNoCase(item, key)) return false;
    rest = item.substr(key.size());
    return true;
}

// "%ld" from a view (at most 63 characters are looked at).
bool ScanLongAt(std::string_view text, int32_t& out, size_t& used) {
    char buffer[64];
    // A view need not end in a zero, which the scanner needs, so the text is copied and closed
    // here. The count handed back in used is an offset into the view as well, since the copy
    // starts at its first character.
    const size_t n = std::min(text.size(), sizeof buffer - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    const char* p = buffer;
    if (!ZScanLong(p, out)) return false;
    used = static_cast<size_t>(p - buffer);
    return true;
}

// The largest viewport the port's context draws (GL_MAX_VIEWPORT_DIMS).
bool LargestViewport(IZGraphPort3D* port, int64_t& width, int64_t& height) {
    // glGetIntegerv answers for the context that is current, so the port's own one is made current
    // first; it stays current after the return.
    if (!port || port->MakeCurrent() < 0) return false;
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    width = dims[0];
    height = dims[1];
    return width > 0 && height > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The request

int32_t ZParseImageRequest(const char* text, ZImageRequest& request) {
    // Text that is missing or not wrapped in parentheses is no error: the request keeps its
    // defaults, and RenderImage then takes the size of the on-screen port.
    if (!text) return zr::kOk;
    const std::string_view all(text);
    if (all.size() < 2 || all.front() != '(' || all.back() != ')') return zr::kOk;
    const std::string_view inner = all.substr(1, all.size() - 2);
    // A comma anywhere between the parentheses selects the plain size form, and no keys are looked
    // for then. "(640,480)" gives width 640 with used = 3, the index of the comma, and the height
    // is scanned from index 4. No range is checked here; RenderImage does that.
    if (inner.find(',') != std::string_view::npos) {
        // "(%ld,%ld)": the comma must follow the first number at once.
        int32_t w = 0, h = 0;
        size_t used = 0;
        if (!ScanLongAt(inner, w, used) || used >= inner.size() || inner[used] != ',') return zr::kFail;
        size_t used2 = 0;
        if (!ScanLongAt(inner.substr(used + 1), h, used2)) return zr::kFail;
        request.width = w;
        request.height = h;
        request.hasSize = true;
        request.commaForm = true;
        return zr::kOk;
    }
    size_t start = 0;
    // Items are parted by '&' and may come in any order; a repeated key overwrites the earlier one
    // and an unknown key is passed over. After the last item start becomes size + 1, which ends
    // the loop, so even empty text gets one harmless turn.
    while (start <= inner.size()) {
        size_t end = inner.find('&', start);
        if (end == std::string_view::npos) end = inner.size();
        const std::string_view item = inner.substr(start, end - start);
        std::string_view rest;
        if (MatchKey(item, "Size=", rest)) {
            int32_t w = 0, h = 0;
            size_t used = 0, used2 = 0;
            // The height is scanned from the place where the width stopped, so both numbers must
            // be there, and either one outside 1 to 2048 fails the whole request.
            if (!ScanLongAt(rest, w, used) || !ScanLongAt(rest.substr(used), h, used2)) return zr::kFail;
            if (w < 1 || w > 2048 || h < 1 || h > 2048) return zr::kFail;
            request.width = w;
            request.height = h;
            request.hasSize = true;
            request.commaForm = false;
        } else if (MatchKey(item, "Sampling=", rest)) {
            int32_t s = 0;
            size_t used = 0;
            // Only the lower limit is checked here. RenderImage lowers a large factor to what the
            // off-screen port may hold.
            if (!ScanLongAt(rest, s, used) || s < 1) return zr::kFail;
            request.sampling = s;
        } else if (MatchKey(item, "Camera=", rest)) {
            request.hasCamera = true;
            request.camera.assign(rest);
        } else if (MatchKey(item, "OffscreenRender=", rest)) {
            // Only the first letter counts, so "1", "y" and "Yes" all ask for off-screen drawing.
            // An empty value becomes a zero character and fails, unlike a missing key, which
            // leaves the choice to RenderImage.
            const char c = rest.empty() ? '\0' : rest.front();
            if (c == '0' || c == 'N' || c == 'n') {
                request.offscreen = 0;
            } else if (c == '1' || c == 'Y' || c == 'y') {
                request.offscreen = 1;
            } else {
                return zr::kFail;
            }
        }
        start = end + 1;
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Folders

std::string ZGeneratedImageFolder() {
    // Prefers a folder of its own below the user's cache. If that cannot be made, the first
    // non-empty value of TMP or TEMP is returned as it stands, neither created nor checked; empty
    // text means there is no place to write.
    const std::string base = UserBase("XDG_CACHE_HOME", ".cache");
    if (!base.empty()) {
        const std::string folder = base + "/varnel3d";
        if (MakeFolders(folder)) return folder;
    }
    for (const char* variable : {"TMP", "TEMP"}) {
        const char* folder = std::getenv(variable);
        if (folder && *folder) return folder;
    }
    return {};
}

// Unlike the image folder there is no temporary fallback: empty text is returned when no base is
// known or the folder cannot be made, and PublishContent then fails.
std::string ZPublishFolder() {
    const std::string base = UserBase("XDG_DATA_HOME", ".local/share");
    if (base.empty()) return {};
    const std::string folder = base + "/varnel3d/published";
    return MakeFolders(folder) ? folder : std::string();
}

// ---------------------------------------------------------------------------
// Commands

CZWebPageCommands::~CZWebPageCommands() = default;

// Pointers handed out by GetImageStream and FindHeldJpeg are invalid after this. The handle
// counter m_lastHandle is left alone, so the next picture does not get the number of one just
// dropped.
void CZWebPageCommands::Reset() {
    m_imageText.reset();
    m_imageTextCapacity = 0;
    m_heldJpeg.reset();
    m_heldCount = 0;
    m_heldHandle = 0;
}

// The bare name "ZFunction" carries its command in the value, so a null value there is an unknown
// command. With a longer name the value is only an argument, and null becomes empty text so that
// the handlers can compare it.
int32_t CZWebPageCommands::RunFunction(const char* name, const char* value, CZFramework& framework) {
    if (!name || !ZStartsWith(name, "ZFunction")) return zr::kUnknownCommand;
    if (std::strcmp(name, "ZFunction") == 0)
        return value ? RunCommand(value, framework) : zr::kUnknownCommand;
    return RunNamedCommand(name, value ? value : "", framework);
}

// Marks the graph as changed and forces a redraw before ticking, so that the tick started here
// already sees both marks. The viewer is painted at once only when redraw is set and it can paint.
int32_t CZWebPageCommands::ForceFullUpdate(CZFramework& framework, bool redraw) {
    CZUpdateScheduler* scheduler = framework.GetScheduler();
    CZViewMgr* view = framework.GetViewMgr();
    CZViewer3D* viewer = view ? view->GetCurrentViewerAlways() : nullptr;
    if (scheduler) {
        scheduler->MarkGraphChanged();
        scheduler->SetForceRedraw();
    }
    if (viewer) viewer->RestartRefinement();
    // Called from inside a tick, it starts no second one: the marks are set, nothing is painted
    // here and the answer is still success.
    if (!scheduler || scheduler->IsInTick()) return zr::kOk;
    scheduler->OnTimerTick(0.1f, false);
    if (redraw && viewer && viewer->CanPaint()) viewer->Render(false, false, 1);
    return zr::kOk;
}

// Some commands must match exactly and others by their beginning. The exact test keeps
// "ForceFullUpdate" apart from "ForceFullUpdateAndRedraw", while the prefix test lets
// "ForceRayTracingRedraw" carry its argument directly behind the name.
int32_t CZWebPageCommands::RunCommand(const char* command, CZFramework& framework) {
    const std::string_view c(command);
    CZUpdateScheduler* scheduler = framework.GetScheduler();
    CZViewMgr* view = framework.GetViewMgr();
    CZViewer3D* viewer = view ? view->GetCurrentViewerAlways() : nullptr;
    if (c == "ForceImmediateUpdate") {
        if (scheduler) scheduler->ForceImmediateUpdate(false);
        return zr::kOk;
    }
    if (c == "ForceFullUpdate") return ForceFullUpdate(framework, false);
    if (c == "ForceFullUpdateAndRedraw") return ForceFullUpdate(framework, true);
    if (c.starts_with("PauseDrawing")) {
        if (!viewer) return zr::kFail;
        viewer->SuspendPaint();
        return zr::kOk;
    }
    if (c.starts_with("ResumeDrawing")) {
        if (!viewer) return zr::kFail;
        // A resume without a pause before it is answered as not handled, so the viewer's suspend
        // count is not taken below zero from here.
        if (viewer->GetSuspendCount() <= 0) return zr::kNotHandled;
        viewer->ResumePaint();
        return zr::kOk;
    }
    if (c.starts_with("ForceRayTracingRedraw"))
        return SetRayTracingQuality(command + std::strlen("ForceRayTracingRedraw"), framework);
    if (c.starts_with("EnteringRayTracingMode")) {
        if (viewer) viewer->DrawSceneOnce();
        return zr::kOk;
    }
    if (c == "EnableAutoClockControl" || c == "DisableAutoClockControl") {
        if (scheduler) {
            if (c[0] == 'E')
                scheduler->EnableAutoClockControl();
            else
                scheduler->DisableAutoClockControl();
        }
        return zr::kOk;
    }
    if (c == "EnableUserInteractions" || c == "DisableUserInteractions") {
        if (CZSensorMgr* sensors = framework.GetSensorMgr()) {
            if (c[0] == 'E')
                sensors->EnableInput();
            else
                sensors->DisableInput();
        }
        return zr::kOk;
    }
    // Accepted so that a page sending them gets success; no work is done for them here.
    if (c == "CheckForMaterialChanges" || c == "CheckForCameraChanges" || c == "CheckForObjectChanges")
        return zr::kOk;
    if (c == "EnableRayTracing") {
        if (view) view->BeginRayTraceStyle();
        return zr::kOk;
    }
    if (c == "DisableRayTracing") {
        if (view) view->EndRayTraceStyle();
        return zr::kOk;
    }
    if (c == "StartErrorReport" || c == "StopErrorReport") {
        m_mgr.SetErrorReport(c == "StartErrorReport");
        return zr::kOk;
    }
    if (c == "EnableAuthoringMode") {
        if (framework.IsAuthoringMode()) return zr::kNotHandled;
        // Authoring mode cannot be entered in this viewer: the flag stays off.
        return framework.IsAuthoringMode() ? zr::kOk : kNeedsAuthoring;
    }
    if (c == "DisableAuthoringMode") {
        if (!framework.IsAuthoringMode()) return zr::kNotHandled;
        framework.ClearAuthoringMode();
        return zr::kOk;
    }
    return zr::kUnknownCommand;
}

// The command is the name itself, and the value is its argument and not null, as RunFunction has
// replaced null by empty text.
int32_t CZWebPageCommands::RunNamedCommand(const char* name, const char* value, CZFramework& framework) {
    const std::string_view n(name);
    CZUpdateScheduler* scheduler = framework.GetScheduler();
    if (n == "ZFunctionInitImageServerMode") {
        // A second Init or Term is turned away, which keeps one PauseTimer to one ResumeTimer.
        // While the mode is on, RenderImage does the ticking itself before each picture.
        if (m_mgr.IsPageImageServerMode()) return zr::kNotHandled;
        m_mgr.SetPageImageServerMode(true);
        if (scheduler) {
            scheduler->SetAdaptiveRate(false);
            scheduler->RecomputeTimerInterval();
            scheduler->PauseTimer();
        }
        return zr::kOk;
    }
    if (n == "ZFunctionTermImageServerMode") {
        if (!m_mgr.IsPageImageServerMode()) return zr::kNotHandled;
        m_mgr.SetPageImageServerMode(false);
        if (scheduler) scheduler->ResumeTimer();
        return zr::kOk;
    }
    if (n == "ZFunctionSetImageQuality") {
        static constexpr const char* kNames[] = {"Highest", "High", "Medium", "Low"};
        // The place in kNames is the quality number that is set, so the order of the names
        // matters: "Highest" gives 0 and "Low" gives 3. The comparison minds case, and a word not
        // in the list gives medium.
        int32_t quality = CZWebIntegrationMgr::kQualityMedium;
        for (int32_t i = 0; i < 4; ++i)
            if (std::strcmp(value, kNames[i]) == 0) quality = i;
        m_mgr.SetImageQuality(quality);
        return zr::kOk;
    }
    if (n.starts_with("ZFunctionGenerateImage_JPEG")) {
        if (!framework.IsAuthoringMode()) return kNeedsAuthoring;
        // The value is the file name, and what follows the prefix in the command name is the image
        // request, as in "ZFunctionGenerateImage_JPEG(640,480)".
        return GenerateImageFile(value, name + std::strlen("ZFunctionGenerateImage_JPEG"), framework);
    }
    if (n == "ZFunctionPublishContent") {
        if (!framework.IsAuthoringMode()) return kNeedsAuthoring;
        return PublishContent(value, framework);
    }
    if (n == "ZFunctionSetMinRenderBox") {
        CZTypedValue box;
        box.ClearAndSetKind(CZValueKind::Box);
        if (box.ParseText(value) && box.GetBox())
            if (CZViewMgr* view = framework.GetViewMgr()) view->SetMinRenderBox(*box.GetBox());
        return zr::kUnknownCommand;
    }
    return zr::kUnknownCommand;
}

// Reads two words by their first letters: whether the flag is set, then the level. "(Yes,High)"
// gives true and 2, "(N,Low)" gives false and 0. The text after the second letter is not looked
// at.
int32_t CZWebPageCommands::SetRayTracingQuality(const char* argument, CZFramework& framework) {
    // "(%1c%*[^,],%1c%*[^)])": the first letters of the two words.
    if (!argument || argument[0] != '(') return zr::kFail;
    const char* p = argument + 1;
    const char first = *p;
    if (!first) return zr::kFail;
    ++p;
    while (*p && *p != ',') ++p;
    if (*p != ',') return zr::kFail;
    // At the comma p[1] can be read in any case, being at worst the closing zero, which the next
    // test refuses.
    const char second = p[1];
    if (!second) return zr::kFail;
    const auto isLetter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
    if (!isLetter(first) || !isLetter(second)) return zr::kFail;
    const char flag = static_cast<char>(std::toupper(static_cast<unsigned char>(first)));
    if (flag != 'Y' && flag != 'N') return zr::kFail;
    int32_t level = 0;
    switch (std::toupper(static_cast<unsigned char>(second))) {
        case 'H':
            level = 2;
            break;
        case 'M':
            level = 1;
            break;
        case 'L':
        case 'N':
            level = 0;
            break;
        default:
            return zr::kFail;
    }
    CZViewMgr* view = framework.GetViewMgr();
    IZRTRenderer* renderer = view ? view->FindRTRenderer(view->GetCurrentViewerAlways()) : nullptr;
    // The argument is checked before the renderer is looked for, so bad text fails even where no
    // ray tracer exists; good text without a renderer is not handled.
    if (!renderer) return zr::kNotHandled;
    renderer->SetQualityLevel(flag == 'Y', level);
    return zr::kOk;
}

// The value is a bare file name inside the publish folder; an empty one is refused before anything
// is written. The result is whatever the writer's SaveToFile returns.
int32_t CZWebPageCommands::PublishContent(const char* value, CZFramework& framework) {
    if (!IsPlainName(value)) return zr::kFail;
    const std::string folder = ZPublishFolder();
    if (folder.empty()) return zr::kFail;
    CZWriterZWS_Browser writer(folder);
    writer.SetFramework(&framework);
    // The processor graph goes into the published stream too.
    framework.Blocks().SetGraphPersistEnabled(true);
    // The graph switch belongs to the framework and outlives this call, so it is turned off again
    // whether or not the save worked; an early return between the two calls would leave it on for
    // later streams.
    const int32_t result = writer.SaveToFile(value, 1, true, 0, 0);
    framework.Blocks().SetGraphPersistEnabled(false);
    writer.ClearFramework();
    return result;
}

// ---------------------------------------------------------------------------
// Rendering

int32_t CZWebPageCommands::RenderImage(CZFramework& framework, const char* requestText, CZImageBuffer& image,
                                       bool measurement) {
    CZUpdateScheduler* scheduler = framework.GetScheduler();
    const bool pageServer = m_mgr.IsPageImageServerMode();
    // A page that only wants pictures keeps the timer paused: the universe
    // is brought up to date by one long tick first.
    if (pageServer && scheduler) {
        scheduler->MarkGraphChanged();
        scheduler->OnTimerTick(5.0f, false);
    }
    CZViewMgr* view = framework.GetViewMgr();
    if (!view) return zr::kFail;
    const bool hardware = framework.IsPoolListed();
    const bool hostInput = framework.Interaction().HasHostInputHandler();
    // The measurement view is read as it stands: the request text is not parsed on this path, so a
    // size, camera or sampling in it has no effect.
    if (measurement) {
        CZViewer3D* viewer = view->FindViewerByClass(zcid::kMeasurementViewer);
        if (!viewer) return zr::kFail;
        const CZCamera* camera = viewer->GetCamera();
        const int32_t quality =
            pageServer && camera && camera->GetAntiAliasMode() == kAccumulationMode ? 2 : 0;
        return viewer->ReadPixels(hardware, hostInput, true, quality, image);
    }

    CZViewer3D* onScreen = view->FindViewerByClass(zcid::kViewer3D);
    ZImageRequest request;
    CZCamera* camera = onScreen ? onScreen->GetCamera() : nullptr;
    int32_t portW = 1, portH = 1;
    if (onScreen) onScreen->GetPortSize(portW, portH);
    if (ZParseImageRequest(requestText, request) != zr::kOk) return zr::kFail;
    const int64_t width = request.hasSize ? request.width : portW;
    const int64_t height = request.hasSize ? request.height : portH;
    // A camera asked for by name replaces the on-screen one, and a name that finds none fails
    // instead of falling back to the current view.
    if (request.hasCamera) camera = view->FindCameraByName(request.camera.c_str());
    if (!camera || width < 1 || height < 1) return zr::kFail;
    // A side above 2048 (the comma form) must be a size an image buffer is
    // made for and one the context can draw; checked before anything is
    // made or drawn.
    if (width > kMaxSampledSide || height > kMaxSampledSide) {
        if (!ZImageSizeAllowed(width, height)) return zr::kFail;
        // Any viewer with a port can answer for the largest size; the off-screen one is fetched
        // only when the on-screen viewer is missing or has no port.
        CZViewer3D* probe = onScreen && onScreen->GetPort() ? onScreen : view->GetOffscreenViewer();
        int64_t largestW = 0, largestH = 0;
        if (!probe || !LargestViewport(probe->GetPort(), largestW, largestH)) return zr::kFail;
        if (width > largestW || height > largestH) return zr::kFail;
    }
    int64_t sampling = request.sampling;

    // With no wish in the request (-1), each camera is drawn off-screen except one in the
    // ray-tracing style.
    const bool offscreenAsked =
        request.offscreen == 1 || (request.offscreen == -1 && camera->GetRenderStyle() != kRayTracingStyle);
    // The on-screen viewer serves only for its own camera and only if its port holds the sampled
    // size. With a port of 1000 x 800, a 400 x 300 request at sampling 2 needs 800 x 600 and fits;
    // at sampling 3 it needs 1200 x 900 and goes off-screen, even if the request said not to.
    const bool onScreenFits = onScreen && camera->GetWorldIndex() <= kLargestWorldIndex &&
                              camera == onScreen->GetCamera() && sampling * width <= portW &&
                              sampling * height <= portH;
    const bool offscreen = offscreenAsked || !onScreenFits;
    CZViewer3D* viewer = onScreen;
    if (offscreen) {
        viewer = view->GetOffscreenViewer();
        if (!viewer) return zr::kFail;
        // Lowers the factor until both drawn sides stay within the limit. For 800 x 600 at
        // sampling 4, 2048 / 800 is 2 and 2048 / 600 is 3, so 2 is used and 1600 x 1200 drawn. A
        // side above the limit divides to 0, which the outer max lifts back to 1.
        sampling = std::max<int64_t>(
            1, std::min({sampling, kMaxSampledSide / width, int64_t{kMaxSampledSide} / height}));
        const int32_t drawW = static_cast<int32_t>(sampling * width);
        const int32_t drawH = static_cast<int32_t>(sampling * height);
        int32_t w = 0, h = 0;
        viewer->GetPortSize(w, h);
        // The off-screen viewer keeps its size between pictures, so it is resized only when the
        // size differs. This comes before the camera is attached, so a failed resize leaves no
        // camera to release.
        if (w != drawW || h != drawH) {
            const int32_t r = viewer->Resize(drawW, drawH);
            if (r < 0) return r;
        }
        if (viewer->GetCamera() != camera) view->SetViewerCamera(viewer, camera);
    }

    int32_t quality = 0;
    if (pageServer) {
        quality = viewer->GetCamera() && viewer->GetCamera()->GetAntiAliasMode() == kAccumulationMode ? 2 : 0;
    } else if (sampling <= 1) {
        if (offscreen)
            quality = 3;
        else if (camera->GetAntiAliasMode() == kAccumulationMode)
            quality = camera->GetAntiAliasQuality();
    }
    const int32_t result = viewer->ReadPixels(hardware, hostInput, true, quality, image);
    // Released before the result is looked at, so a failed read does not leave the camera attached
    // to the off-screen viewer.
    if (offscreen) view->ReleaseViewerCamera(viewer);
    if (result < 0) return result;
    int32_t renderedW = 0, renderedH = 0;
    viewer->GetPortSize(renderedW, renderedH);
    // The pixels have the size of the port, which is larger than asked when sampling is above 1 or
    // the on-screen window is bigger; the image is then brought to the requested size.
    if (renderedW != width || renderedH != height)
        return image.Resize(static_cast<int32_t>(width), static_cast<int32_t>(height), false);
    return result;
}

// On success the caller owns the bytes and must free them with ZDeleteArray; on failure bytes is
// freed here and count is 0. An encoder that reports success but gives no bytes counts as a
// failure.
int32_t CZWebPageCommands::EncodeJpeg(const char* request, CZFramework& framework, bool measurement,
                                      uint8_t*& bytes, int32_t& count) {
    bytes = nullptr;
    count = 0;
    const int32_t rendered = RenderImage(framework, request, m_image, measurement);
    if (rendered < 0) return rendered;
    const int32_t r = m_image.SaveAsJpegToMemory(m_mgr.GetImageQuality(), bytes, count);
    if (r != zr::kOk || !bytes || count <= 0) {
        ZDeleteArray(bytes);
        count = 0;
        return r < 0 ? r : zr::kFail;
    }
    return zr::kOk;
}

int32_t CZWebPageCommands::GetImageStream(const char* request, const char*& data, int32_t& length,
                                          CZFramework& framework, bool measurement) {
    uint8_t* jpeg = nullptr;
    int32_t jpegSize = 0;
    int32_t r = EncodeJpeg(request, framework, measurement, jpeg, jpegSize);
    if (r != zr::kOk) return r;
    CZBase64Encoder encoder;
    const char* text = nullptr;
    size_t textLength = 0;
    r = encoder.Encode(jpeg, static_cast<size_t>(jpegSize), text, textLength);
    ZDeleteArray(jpeg);
    // The length goes out as an int32_t, so text that would not fit in one, closing zero included,
    // is refused.
    if (r != zr::kOk || !text || textLength >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return zr::kFail;
    // The buffer only grows and is used again for shorter texts, so the next call overwrites what
    // an earlier data pointer shows. A failed allocation sets the capacity to 0, which makes the
    // next call try again.
    if (m_imageTextCapacity < textLength + 1) {
        m_imageText.reset(new (std::nothrow) char[textLength + 1]);
        m_imageTextCapacity = m_imageText ? textLength + 1 : 0;
        if (!m_imageText) return zr::kFail;
    }
    // The encoder is local to this call, so the text is copied into the member buffer, which is
    // what the caller gets to read.
    std::memcpy(m_imageText.get(), text, textLength);
    m_imageText[textLength] = '\0';
    data = m_imageText.get();
    length = static_cast<int32_t>(textLength);
    return zr::kOk;
}

int32_t CZWebPageCommands::GetImageDataByRef(const char* request, CZString& answer, CZFramework& framework,
                                             bool measurement) {
    const int32_t rendered = RenderImage(framework, request, m_image, measurement);
    if (rendered < 0) return rendered;
    // The earlier picture is dropped only once a new one has been rendered: a failed render leaves
    // its handle working, while a failed JPEG encoding leaves nothing held.
    m_heldJpeg.reset();
    m_heldCount = 0;
    m_heldHandle = 0;
    uint8_t* jpeg = nullptr;
    int32_t count = 0;
    const int32_t r = m_image.SaveAsJpegToMemory(m_mgr.GetImageQuality(), jpeg, count);
    if (r != zr::kOk || !jpeg || count <= 0) {
        ZDeleteArray(jpeg);
        return r < 0 ? r : zr::kFail;
    }
    m_heldJpeg.reset(jpeg);
    m_heldCount = count;
    // A handle, not an address: a heap address given to a page would tell it
    // where the plug-in's memory lies.
    m_lastHandle = m_lastHandle == 0xFFFFFFFFu ? 1 : m_lastHandle + 1;
    // Zero stands for nothing held, which is why the counter goes from its largest value back to
    // 1.
    m_heldHandle = m_lastHandle;
    // The format's long is 32 bits wide.
    answer.Format("0x%lx %ld", m_heldHandle, count);
    return zr::kOk;
}

// Only the newest handle finds anything, since a single picture is held. The bytes still belong to
// this object, so the caller must not free them or keep them past the next picture or Reset.
const uint8_t* CZWebPageCommands::FindHeldJpeg(uint32_t handle, int32_t& count) const {
    count = 0;
    if (handle == 0 || handle != m_heldHandle || !m_heldJpeg) return nullptr;
    count = m_heldCount;
    return m_heldJpeg.get();
}

int32_t CZWebPageCommands::GenerateImageFile(const char* value, const char* request, CZFramework& framework) {
    // No name, an empty one and "_temp" all mean the one fixed file name, so such pictures replace
    // each other in the folder.
    const bool temp = !value || !*value || std::strcmp(value, "_temp") == 0;
    const char* name = temp ? kTempImageName : value;
    // The name is checked before the costly rendering and before the folder is made.
    if (!IsPlainName(name)) return zr::kFail;
    const int32_t rendered = RenderImage(framework, request, m_image, false);
    if (rendered < 0) return rendered;
    const std::string folder = ZGeneratedImageFolder();
    if (folder.empty()) return zr::kFail;
    CZFilePath directory;
    directory.Set(folder.c_str());
    CZFilePath path;
    path.SetFromParts(directory, name, "");
    const int32_t r = m_image.SaveAsJpegFile(path.GetText(), m_mgr.GetImageQuality());
    if (r != zr::kOk) return r < 0 ? r : zr::kFail;
    // Recorded only after the file was written, so after a failure the manager still names the
    // last picture that was saved.
    m_mgr.SetLastGeneratedImagePath(path);
    return zr::kOk;
}
