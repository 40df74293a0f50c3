#pragma once
// CZWebPageCommands: the web-integration manager's handler of the engine
// commands ("ZFunction" with a command as its value, and the names that
// begin with "ZFunction") and of the image queries "ZGetImageStream_JPEG"
// and "ZGetImageDataByRef_JPEG" followed by an image request.
//
// Image request: "(w,h)", or "(" items joined by '&' ")" whose keys
// are matched without regard to case: "Size=w h" (each 1 ... 2048),
// "Sampling=n" (n above 0: drawn n times larger, then scaled down),
// "Camera=name" (a camera exposed by that exact name) and
// "OffscreenRender=c" ('1', 'Y', 'y' always offscreen; '0', 'N', 'n' on
// screen when the view can). Any other text leaves every default: the
// on-screen view's camera at its port size (1 x 1 without a view).
//
// Sizes are bounded before anything is made or drawn: a side above 2048
// (possible in the comma form) must fit the largest viewport the context
// draws and the pixel count an image buffer is made for; anything beyond
// answers -1.
//
// Files a page can name are plain file names in the plug-in's own folders:
// JPEG images in the user's cache folder ($XDG_CACHE_HOME/varnel3d, else
// the folders TMP and TEMP name), published streams in
// $XDG_DATA_HOME/varnel3d/published. A directory part, ".." or an absolute
// path answers -1 and writes nothing.
//
// Results: 7 success, -1 failure, 5555 nothing to do, -6 authoring mode
// needed, -9999 no such command.
#include "foundation/streams/FilePath.h"
#include "foundation/text/String.h"
#include "framework/web/WebIntegrationMgr.h"
#include "render/media/ImageBuffer.h"

#include <cstdint>
#include <memory>
#include <string>

class CZCamera;
class CZFramework;

// An image request as the page wrote it.
struct ZImageRequest {
    // Width and height as the text gave them (hasSize); the view's size
    // otherwise.
    bool hasSize = false;
    int32_t width = 0;
    int32_t height = 0;
    // The comma form gave the size (it has no 2048 limit of its own).
    bool commaForm = false;
    int32_t sampling = 1;
    bool hasCamera = false;
    std::string camera;
    // -1 automatic, 0 on screen when possible, 1 always offscreen.
    int32_t offscreen = -1;
};

// Reads a request (null or a text that is not in parentheses leaves
// every default): 7, or -1 for a bad "Size=", "Sampling=" or
// "OffscreenRender=" value or a comma form from which two numbers cannot be
// read.
[[nodiscard]] int32_t ZParseImageRequest(const char* text, ZImageRequest& request);

// The folder of generated JPEG images: the user's cache folder
// ($XDG_CACHE_HOME/varnel3d, else $HOME/.cache/varnel3d, made when
// missing), else the folder TMP names, else TEMP's; empty for none.
std::string ZGeneratedImageFolder();
// The folder published streams are written in:
// $XDG_DATA_HOME/varnel3d/published (else under $HOME/.local/share), made
// when missing; empty when it cannot be.
std::string ZPublishFolder();

class CZWebPageCommands final : public IZWebPageCommands {
public:
    static constexpr const char* kTempImageName = "VarnelRX_TempGeneratedImage.jpg";
    // The longest side an offscreen render is drawn at before scaling down.
    static constexpr int32_t kMaxSampledSide = 2048;

    explicit CZWebPageCommands(CZWebIntegrationMgr& manager) : m_mgr(manager) {}
    ~CZWebPageCommands() override;
    CZWebPageCommands(const CZWebPageCommands&) = delete;
    CZWebPageCommands& operator=(const CZWebPageCommands&) = delete;

    // IZWebPageCommands
    [[nodiscard]] int32_t RunFunction(const char* name, const char* value, CZFramework& framework) override;
    [[nodiscard]] int32_t GetImageStream(const char* request, const char*& data, int32_t& length,
                                         CZFramework& framework) override {
        return GetImageStream(request, data, length, framework, false);
    }
    [[nodiscard]] int32_t GetImageDataByRef(const char* request, CZString& answer,
                                            CZFramework& framework) override {
        return GetImageDataByRef(request, answer, framework, false);
    }

    // Renders into image: the view (or the named camera) at the
    // request's size, or, with measurement, the measurement print
    // view at its own size. 7 or the first failure.
    [[nodiscard]] int32_t RenderImage(CZFramework& framework, const char* request, CZImageBuffer& image,
                                      bool measurement);
    // The render as base64 JPEG text (CR LF after every 76 characters), held
    // until the next such answer or Reset.
    [[nodiscard]] int32_t GetImageStream(const char* request, const char*& data, int32_t& length,
                                         CZFramework& framework, bool measurement);
    // The render as JPEG bytes held by the handler until the next such
    // request or Reset; answer is "0x%lx %ld" with the bytes' handle (never
    // their address) and their count.
    [[nodiscard]] int32_t GetImageDataByRef(const char* request, CZString& answer, CZFramework& framework,
                                            bool measurement);
    // The bytes a handle the last by-reference answer gave names; null (and
    // count 0) for any other handle.
    const uint8_t* FindHeldJpeg(uint32_t handle, int32_t& count) const;
    // Writes the render as a JPEG file: value "" or "_temp" names
    // kTempImageName, anything else must be a plain file name; both lie in
    // ZGeneratedImageFolder(). The file is made anew and renamed onto the
    // name. 7 (the path becomes the manager's last generated image path) or
    // -1.
    [[nodiscard]] int32_t GenerateImageFile(const char* value, const char* request, CZFramework& framework);
    // "(%1c...,%1c...)": Y or N, then H, M, L or N. 7, 5555 without a ray
    // tracer for the current view, -1 for a bad argument.
    [[nodiscard]] int32_t SetRayTracingQuality(const char* argument, CZFramework& framework);
    // Saves the universe as the plain file name in ZPublishFolder(): the
    // writer's result, -1 for a name that is not plain or empty.
    [[nodiscard]] int32_t PublishContent(const char* value, CZFramework& framework);

    // Frees the base64 text and the by-reference bytes.
    void Reset();

private:
    [[nodiscard]] int32_t RunCommand(const char* command, CZFramework& framework);
    [[nodiscard]] int32_t RunNamedCommand(const char* name, const char* value, CZFramework& framework);
    [[nodiscard]] int32_t ForceFullUpdate(CZFramework& framework, bool redraw);
    [[nodiscard]] int32_t EncodeJpeg(const char* request, CZFramework& framework, bool measurement,
                                     uint8_t*& bytes, int32_t& count);

    CZWebIntegrationMgr& m_mgr;
    CZImageBuffer m_image;
    // The last base64 answer and its capacity.
    std::unique_ptr<char[]> m_imageText;
    size_t m_imageTextCapacity = 0;
    // The last by-reference JPEG and the handle it was given.
    std::unique_ptr<uint8_t[]> m_heldJpeg;
    int32_t m_heldCount = 0;
    uint32_t m_heldHandle = 0;
    uint32_t m_lastHandle = 0;
};
