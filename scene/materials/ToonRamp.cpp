/*
 * Adds up a material's emission and the lights' contributions into three flat colours, lays them
 * out as a strip of texels and keeps a port texture of that strip for each kind of port.
 * Invalidate marks the strip stale, Rebuild recomputes it and raises both upload flags, and Bind
 * creates or updates the texture of the port at hand and clears only that kind's flag. A change
 * therefore shows only after Invalidate, Rebuild and Bind, in that order. The release methods give
 * the handles back, and a later Bind creates the texture anew.
 */
#include "scene/materials/ToonRamp.h"

#include "foundation/math/ScalarMath.h"
#include "scene/materials/Material.h"
#include "scene/objects/Light.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cmath>

namespace {

// band += light term × material colour, per component of R, G, B, each
// product and sum clamped to [0, 1].
void AddTerm(CZColor& band, const CZColor& term, const CZColor& material) {
    // A band of 0.9 with a term of 0.5 on a material of 0.4 would reach 1.1 and stays at 1. A
    // negative product counts as 0, so a term can't darken a band. Alpha is left alone.
    band.r = ZClamp01(band.r + ZClamp01(term.r * material.r));
    band.g = ZClamp01(band.g + ZClamp01(term.g * material.g));
    band.b = ZClamp01(band.b + ZClamp01(term.b * material.b));
}

// Clamping first keeps the result within 0..255, so the cast can't overflow: 0.5 gives 127.5 and
// is stored as 128.
uint8_t ToByte(float component) {
    // Nearest integer, ties to even (the default rounding mode).
    return static_cast<uint8_t>(std::nearbyint(ZClamp01(component) * 255.0f));
}

// Covers texels from up to but not including to; an empty or reversed range writes nothing. Texel
// 10 takes bytes 30 to 32. The range is not checked, so callers keep it within 0..kTexels.
void Fill(std::array<uint8_t, CZToonRamp::kTexels * 3>& texels, int32_t from, int32_t to, const CZColor& c) {
    const uint8_t r = ToByte(c.r), g = ToByte(c.g), b = ToByte(c.b);
    for (int32_t i = from; i < to; ++i) {
        texels[static_cast<size_t>(i) * 3] = r;
        texels[static_cast<size_t>(i) * 3 + 1] = g;
        texels[static_cast<size_t>(i) * 3 + 2] = b;
    }
}

}  // namespace

// The manager is not owned, and may be null. There is no destructor that gives the textures back,
// so the release methods must be called before the object goes away.
CZToonRamp::CZToonRamp(IZFramework* portManager) : m_portManager(portManager) {}

void CZToonRamp::Rebuild(const CZMaterial& material, std::span<CZLight* const> lights) {
    if (!m_stale) return;
    const CZColor& emission = material.GetEmission();
    // Emission is the base of all three bands; without lights the whole strip has this one colour.
    m_shadow = CZColor(ZClamp01(emission.r), ZClamp01(emission.g), ZClamp01(emission.b), 1.0f);
    m_middle = m_shadow;
    m_highlight = m_shadow;
    for (CZLight* light : lights) {
        if (!light) continue;
        const CZColor ambient = light->GetAmbientColor(true);
        // The bands build on each other: ambient goes to all, diffuse to middle and highlight,
        // specular to highlight only. As no term is below 0, each band is at least as bright as
        // the one before.
        AddTerm(m_shadow, ambient, material.GetAmbient());
        AddTerm(m_middle, ambient, material.GetAmbient());
        AddTerm(m_highlight, ambient, material.GetAmbient());
        // Only the ambient term is clamped before the product: a light of
        // intensity above 1 brightens the lit bands of a dark material.
        const CZColor diffuse = light->GetDiffuseColor(false);
        AddTerm(m_middle, diffuse, material.GetDiffuse());
        AddTerm(m_highlight, diffuse, material.GetDiffuse());
        AddTerm(m_highlight, light->GetSpecularColor(false), material.GetSpecular());
    }

    // The shadow band ends where the toon angle puts it (64 at 90 degrees);
    // the highlight band is wider for lower shininess.
    const float shadowEnd = 64.0f - std::trunc(64.0f * std::cos(material.GetToonAngle()));
    // At 45 degrees the cosine term is 45, so the shadow covers 19 texels; at 0 degrees it covers
    // none, at 180 degrees all 128. NaN is caught first because converting it to an integer is
    // undefined.
    const int32_t c = std::isnan(shadowEnd) ? 64 : static_cast<int32_t>(std::clamp(shadowEnd, 0.0f, 128.0f));
    const double width = std::trunc((1.0 - static_cast<double>(material.GetShininess())) * 128.0 * 0.05);
    // Extra highlight texels besides the last one: shininess 0 gives 6, 0.5 gives 3 and 1 gives 0,
    // so the highlight starts at texel 121, 124 or 127.
    const int32_t d = std::isnan(width) ? 0 : static_cast<int32_t>(std::clamp(width, 0.0, 6.0));
    Fill(m_texels, 0, c, m_shadow);
    if (c < 127 - d) Fill(m_texels, c, 127 - d, m_middle);
    // Filled last so that it wins where a long shadow band reaches into it; the last texel is
    // always highlight.
    Fill(m_texels, 127 - d, kTexels, m_highlight);

    m_uploadHardware = 1;
    m_uploadShared = 1;
    m_stale = 0;
    // Band edges as fractions of the strip: c = 64 gives 0.5, and d = 3 gives 124 / 128 = 0.96875.
    m_firstBoundary = 0.0078125f * static_cast<float>(c);
    m_secondBoundary = static_cast<float>(127 - d) / 128.0f;
}

void CZToonRamp::Bind(IZGraphPort& port) {
    const bool hardware = port.IsHardwareAccelerated();
    // References to the pair for this kind of port, so the code below updates the right members.
    int32_t& handle = hardware ? m_hardwareHandle : m_sharedHandle;
    uint8_t& upload = hardware ? m_uploadHardware : m_uploadShared;
    if (handle == -1) {
        handle = hardware ? port.CreateTexture(kTexels, 1, m_texels.data(), 2, 3, false)
                          : port.CreateSharedTexture(kTexels, 1, m_texels.data(), 2, 3, false);
        // Any failure is stored as -1, so the next Bind tries to create the texture again.
        if (handle < 0) handle = -1;
    } else if (upload) {
        port.UpdateTextureImage(handle, kTexels, 1, m_texels.data(), 2);
    }
    // Can be cleared even when creation failed, because creation passes the current texels anyway.
    upload = 0;
    if (handle != -1) port.BindTexture(handle);
    port.SetTextureEnvMode(1);
    port.SetTextureWrap(true, true);
    // Nearest filtering keeps the band edges hard; linear filtering would blend neighbouring
    // bands.
    port.SetNearestFilter(0);
}

void CZToonRamp::Unbind(IZGraphPort& port) {
    const int32_t handle = port.IsHardwareAccelerated() ? m_hardwareHandle : m_sharedHandle;
    // Without a handle Bind bound nothing, so there is nothing to undo. The environment mode,
    // wrapping and filter set by Bind stay as they are.
    if (handle != -1) port.UnbindTexture();
}

void CZToonRamp::ReleaseHandle1() {
    if (m_hardwareHandle == -1) return;
    if (m_portManager) m_portManager->View().QueueTextureDeletion(m_hardwareHandle);
    // Forgetting the handle makes a second call do nothing and lets a later Bind create a new
    // texture.
    m_hardwareHandle = -1;
}

// Shared handles have a deletion queue of their own and must not go into the one for hardware
// ports.
void CZToonRamp::ReleaseHandle2() {
    if (m_sharedHandle == -1) return;
    if (m_portManager) m_portManager->View().QueueSharedTextureDeletion(m_sharedHandle);
    m_sharedHandle = -1;
}
