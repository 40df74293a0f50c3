#pragma once
// A host window with a pixel surface for the OpenGL ports, and helpers that
// read pixels and state back from the current context.
#include "platform/windows/GLContext.h"
#include "platform/windows/HostWindow.h"
#include "render/ports/GraphPortWnded_OGL.h"
#include "render/ports/PixelFormatCache.h"

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A window the test owns: its surface (stride padded past the width) and the
// number of presents the port asked for.
class ZTestWindow {
public:
    ZTestWindow(int32_t width, int32_t height, int32_t padding = 16) {
        services.size = sizeof(ZHostServices);
        services.version = ZHOST_WINDOW_VERSION;
        services.present = &Present;
        window.size = sizeof(ZHostWindow);
        window.version = ZHOST_WINDOW_VERSION;
        window.services = &services;
        window.width = width;
        window.height = height;
        window.stride = width * 4 + padding;
        window.pixelFormat = ZHOST_PIXELS_RGBA8;
        window.host = this;
        surface.assign(static_cast<size_t>(window.stride) * height, 0xEE);
        window.pixels = surface.data();
    }
    ~ZTestWindow() { ZGLDeviceContext::ForgetWindow(&window); }
    ZTestWindow(const ZTestWindow&) = delete;
    ZTestWindow& operator=(const ZTestWindow&) = delete;

    // The surface pixel at x from the left and y from the top.
    const uint8_t* At(int32_t x, int32_t y) const {
        return surface.data() + static_cast<size_t>(y) * window.stride + static_cast<size_t>(x) * 4;
    }

    ZHostServices services{};
    ZHostWindow window{};
    std::vector<uint8_t> surface;
    int32_t presents = 0;

private:
    static void Present(ZHostWindow* w, const ZHostRect*) { static_cast<ZTestWindow*>(w->host)->presents++; }
};

// A windowed port opened on its own window with Mesa's formats.
struct ZTestPort {
    explicit ZTestPort(int32_t width = 64, int32_t height = 48, int32_t accumPreference = 0,
                       CZGraphPort_OGL* shareSoftware = nullptr, CZGraphPort_OGL* shareHardware = nullptr)
        : host(width, height) {
        result = port.Open(&host.window, width, height, false, accumPreference, 0, 0, shareHardware,
                           shareSoftware, cache);
    }
    ZTestWindow host;
    CZPixelFormatCache cache;
    CZGraphPortWnded_OGL port;
    int32_t result = 0;
};

// The RGBA pixel at (x, y) of the current colour buffer, y upwards.
inline std::array<uint8_t, 4> ReadPixel(int32_t x, int32_t y) {
    std::array<uint8_t, 4> p{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

inline bool GLEnabled(GLenum cap) {
    return glIsEnabled(cap) == GL_TRUE;
}

inline std::array<float, 4> GetFloats(GLenum pname) {
    std::array<float, 4> v{};
    glGetFloatv(pname, v.data());
    return v;
}
