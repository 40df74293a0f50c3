// CZViewer3D, the refinement of a still view over several paints: the
// jittered accumulation passes of a camera quality, the hold of a
// hardware-multisampled frame, the cross-fade between render styles, and the
// stored images (refinement and fade) they draw from and into.
#include "render/ports/GraphPort3D.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// Quality 1 takes 3 passes and quality 3 takes 8; any other value, including 0 and 2, takes 4.
int32_t ZAccumPassCount(int32_t quality) {
    switch (quality) {
        case 1:
            return 3;
        case 3:
            return 8;
        default:
            return 4;
    }
}

namespace {

// Sub-pixel sample positions of the jittered passes, in pass order.
constexpr float kJitter3[3][2] = {
    {0.5033923f, 0.8317967f}, {0.7806016f, 0.2504381f}, {0.2261829f, 0.4131553f}};
// Positions run from 0 to 1 within a pixel, and RenderAccumulated subtracts 0.5 to centre them.
// The first entry, 0.375 and 0.25, becomes a shift of -0.125 and -0.25.
constexpr float kJitter4[4][2] = {{0.375f, 0.25f}, {0.125f, 0.75f}, {0.875f, 0.25f}, {0.625f, 0.75f}};
constexpr float kJitter8[8][2] = {{0.5625f, 0.4375f}, {0.0625f, 0.9375f}, {0.3125f, 0.6875f},
                                  {0.6875f, 0.8125f}, {0.8125f, 0.1875f}, {0.9375f, 0.5625f},
                                  {0.4375f, 0.0625f}, {0.1875f, 0.3125f}};

}  // namespace

// An unknown pass count falls back to the table of 4, so loops must be bounded by the returned
// count and not by the argument.
ZJitterTable ZAccumJitterTable(int32_t passes) {
    switch (passes) {
        case 3:
            return {kJitter3, 3};
        case 8:
            return {kJitter8, 8};
        default:
            return {kJitter4, 4};
    }
}

// --- Stored images ---------------------------------------------------------------------------

void CZViewer3D::FreeImages() {
    m_refinementImage = {};
    m_refinementWidth = m_refinementHeight = 0;
    m_fadeImage = {};
    m_backgroundImage = {};
    // With the images gone, these three values make the later paints render and read them again
    // instead of counting on earlier passes.
    m_restart = 1;
    m_accumulatedPasses = 0;
    m_backgroundStale = 1;
}

// Does nothing while an image exists, so after a change of the port's size FreeImages has to run
// first. The new image is zeroed, and m_restart keeps it from being shown before a frame was read
// into it.
void CZViewer3D::AllocRefinementImage() {
    if (!m_port || !m_refinementImage.empty()) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    m_refinementImage.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    m_refinementWidth = w;
    m_refinementHeight = h;
    m_restart = 1;
}

void CZViewer3D::AllocFadeImage() {
    if (!m_port || !m_fadeImage.empty()) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    // Four bytes per pixel, one more than the refinement image, because the fade writes its blend
    // weight into the alpha byte.
    m_fadeImage.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
}

// --- Accumulation, multisample hold and style fade --------------------------------------------

void CZViewer3D::BeginImageDraw() {
    // Sets the port up for glDrawPixels and has to be paired with EndImageDraw. With both matrices
    // at identity, the raster position -1, -1 is the lower left corner of the view.
    m_port->DisableScissorTest();
    m_port->SetFlatShading();
    m_port->DisableDepthWrite();
    m_port->DisableDepthTest();
    // Dithering could alter the stored colours on their way back to the frame buffer.
    glDisable(GL_DITHER);
    m_port->MatrixModeProjection();
    m_port->LoadIdentity();
    m_port->MatrixModeModelView();
    m_port->LoadIdentity();
    m_port->SetRasterPos(-1.0f, -1.0f, 0.0f);
}

// Sets fixed states and does not restore earlier ones: depth test, depth writes, smooth shading
// and scissor test are on afterwards, whatever they were before.
void CZViewer3D::EndImageDraw() {
    glEnable(GL_DITHER);
    m_port->EnableDepthTest();
    m_port->EnableDepthWrite();
    m_port->SetSmoothShading();
    m_port->EnableScissorTest();
}

void CZViewer3D::DrawRefinementImage() {
    if (m_refinementImage.empty()) return;
    BeginImageDraw();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(m_refinementWidth, m_refinementHeight, GL_RGB, GL_UNSIGNED_BYTE, m_refinementImage.data());
    EndImageDraw();
}

// With continuing set, each call adds one pass, so a still view sharpens over several paints;
// otherwise one call draws the whole set. At quality 1 the first three continuing calls draw
// passes 0, 1 and 2, and the next shows the stored image.
void CZViewer3D::RenderAccumulated(CZDrawContext* options, int32_t quality, bool continuing, bool present) {
    if (!options || !m_camera || !m_port) return;
    const ZJitterTable table = ZAccumJitterTable(ZAccumPassCount(quality));
    const int32_t n = table.count;
    int32_t first = 0, end = 0;  // the passes [first, end) drawn now
    if (continuing) {
        if (m_refinementImage.empty()) {
            AllocRefinementImage();
            m_accumulatedPasses = 0;
            end = 1;
        } else if (m_accumulatedPasses < n) {
            first = m_accumulatedPasses;
            end = first + 1;
        }
    } else if (m_accumulatedPasses < n || m_refinementImage.empty() || m_restart) {
        AllocRefinementImage();
        m_accumulatedPasses = 0;
        end = n;
    }

    const bool drawing = end > first;
    int32_t rememberedMode = 0;
    if (drawing) {
        rememberedMode = m_camera->GetAntiAliasMode();
        m_camera->SetLong(CZCamera::kAntiAliasMode, 0, 2);
        m_camera->EnablePixelShift(true);
        bool useRecords = false, usePortLights = false;
        DecideLights(options, useRecords, usePortLights);
        BeginFrame(options);
        SetupLights(options, useRecords, usePortLights);
        for (int32_t i = first; i < end; ++i) {
            // The shift is part of the projection, so each pass restores the projection and
            // applies it again with its own offset.
            m_camera->RestoreProjection(*m_port);
            m_camera->SetPixelShift(table.positions[i][0] - 0.5f, table.positions[i][1] - 0.5f);
            m_camera->ApplyProjection(*m_port, true);
            m_port->MatrixModeModelView();
            m_port->Clear(0, false);
            DrawWorld(options);
            m_port->Flush(false);
            const float weight = 1.0f / static_cast<float>(n);
            // The first pass loads the accumulation buffer and so discards what an earlier set
            // left there; the others add to it.
            if (i == 0) {
                m_port->AccumLoad(weight);
            } else {
                m_port->AccumAdd(weight);
            }
            // Counted before the result is returned, because the scale needs it: after 2 of 4
            // passes the buffer holds half the brightness, and a factor of 4 / 2 brings it back to
            // full.
            ++m_accumulatedPasses;
        }
        // A partial accumulation shows the average of the passes so far.
        m_port->AccumReturn(continuing ? static_cast<float>(n) / static_cast<float>(m_accumulatedPasses)
                                       : 1.0f);
        EndLights(options, usePortLights);
        // Drawn after the accumulated result, so overlays are neither jittered nor averaged.
        if (!options->passBytes[CZDrawContext::kPassRayTraceOverlay]) DrawScene(options);
        m_port->Flush(false);
        // Only a complete set is stored, and m_restart is cleared only when the read succeeded;
        // otherwise a later call renders again.
        if (m_accumulatedPasses == n) {
            m_port->Finish();
            if (ReadFrameIntoRefinementImage()) m_restart = 0;
        }
    } else if (m_accumulatedPasses >= n && !m_restart) {
        DrawRefinementImage();
    }

    m_port->Flush(present);
    if (present) m_lastPresentedStyle = m_camera->GetRenderStyle();
    if (drawing) {
        EndFrame();
        m_camera->SetPixelShift(0.0f, 0.0f);
        m_camera->EnablePixelShift(false);
        if (m_camera->GetAntiAliasMode() != rememberedMode && rememberedMode <= 3)
            m_camera->SetLong(CZCamera::kAntiAliasMode, 0, rememberedMode);
    }
}

// Renders once, keeps the frame and shows the kept copy until m_restart is set or the image is
// freed.
void CZViewer3D::PaintMultisampleHold(CZDrawContext* options) {
    if (!options || !m_camera || !m_port) return;
    if (m_refinementImage.empty() || m_restart) {
        RenderOnce(options, false);
        AllocRefinementImage();
        // The frame has to be read before the swap, since the back buffer's content is undefined
        // after it.
        m_port->Finish();
        ReadFrameIntoRefinementImage();
        m_restart = 0;
        // Recorded as a full set, so that RenderAccumulated takes the image as complete.
        m_accumulatedPasses = ZAccumPassCount(m_camera->GetAntiAliasQuality());
        m_port->SwapBuffers();
    } else {
        DrawRefinementImage();
        m_port->Flush(true);
    }
    m_lastPresentedStyle = m_camera->GetRenderStyle();
}

// Draws one more frame in the old, committed style and keeps it in the refinement image as the
// start of the blend. The camera gets its new style back before the swap.
void CZViewer3D::BeginStyleFade(CZDrawContext* options, double now) {
    if (!options || !m_camera || !m_port) return;
    m_fadeStart = now;
    AllocRefinementImage();
    AllocFadeImage();
    const int32_t newStyle = m_camera->GetRenderStyle();
    m_camera->SetRenderStyle(m_committedStyle);
    RenderOnce(options, false);
    m_port->Finish();
    ReadFrameIntoRefinementImage();
    m_camera->SetRenderStyle(newStyle);
    m_port->SwapBuffers();
    m_lastPresentedStyle = m_committedStyle;
}

void CZViewer3D::DrawStyleFadeFrame(CZDrawContext* options, double now) {
    if (!options || !m_camera || !m_port) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    const size_t pixels = static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(std::max(0, h));
    // Both images must match the port's present size, as the pixel calls below use that size for
    // reading and drawing.
    if (pixels == 0 || m_fadeImage.size() != pixels * 4 || m_refinementImage.size() != pixels * 3) return;
    RenderOnce(options, false);
    m_port->Finish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_fadeImage.data());
    // The new frame's weight in the blend, as its alpha byte.
    const double fadeTime = m_camera->GetStyleFadeTime();
    // With a fade time of 2 and 0.5 elapsed, 0.5 * 255 / 2 is 63.75 and the alpha byte becomes 63,
    // about a quarter of the new frame.
    const auto alpha =
        static_cast<uint8_t>(static_cast<int64_t>((now - m_fadeStart) * 255.0 / fadeTime) & 0xFF);
    for (size_t i = 3; i < m_fadeImage.size(); i += 4) m_fadeImage[i] = alpha;
    BeginImageDraw();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_port->EnableBlending();
    // The old frame is copied unblended first; the new one then goes over it, weighted by its
    // alpha, with the old frame keeping the rest.
    glBlendFunc(GL_ONE, GL_ZERO);
    glDrawPixels(w, h, GL_RGB, GL_UNSIGNED_BYTE, m_refinementImage.data());
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_fadeImage.data());
    m_port->DisableBlending();
    EndImageDraw();
    m_port->SwapBuffers();
    m_lastPresentedStyle = m_camera->GetRenderStyle();
}

// The negative start time ends the fade. The style now shown becomes the committed one, from which
// the next BeginStyleFade starts.
void CZViewer3D::EndStyleFade(CZDrawContext* options) {
    m_fadeStart = -1.0;
    if (m_camera) m_committedStyle = m_camera->GetRenderStyle();
    RenderOnce(options, true);
}
