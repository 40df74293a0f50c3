/*
 * Picks a pixel format for a request and remembers it. FindFormatIndex puts the sample range in
 * order, Find searches the stored choices, and on a miss ChooseFormat lists candidate formats,
 * describes and filters them, and keeps the best by Compare. The listing and describing steps read
 * m_dc and two flags that CreateDummyContext sets, so ChooseFormat calls it first and clears the
 * flags on each way out. A request that finds no format is not stored and is searched again next
 * time.
 */
#include "render/ports/PixelFormatCache.h"

namespace {

// The samples classes of a format against the asked range.
enum class Samples { Below, InRange, Above };

// A format without sample buffers counts as Below even for a minimum of 0.
Samples Classify(const CZPixelFormatInfo& f, int32_t minSamples, int32_t maxSamples) {
    if (!f.multisample || f.samples < minSamples) return Samples::Below;
    if (f.samples > maxSamples) return Samples::Above;
    return Samples::InRange;
}

// 1 when a is preferred, -1 when b is, 0 when the rule does not decide.
int32_t Prefer(bool a, bool b) {
    // Equal answers give 0, so the caller can go on to its next rule.
    return a == b ? 0 : (a ? 1 : -1);
}

int32_t PreferMore(int32_t a, int32_t b) {
    // Swapping the arguments prefers the smaller number.
    return a == b ? 0 : (a > b ? 1 : -1);
}

// For a range of 2 to 4 the order is 4 samples, 2, 8, 16, no sample buffers, then sample buffers
// with 1 sample. Formats in the range win, too many samples beat too few, and having no sample
// buffers beats having them below the minimum.
int32_t CompareSamples(const CZPixelFormatInfo& a, const CZPixelFormatInfo& b, int32_t minSamples,
                       int32_t maxSamples) {
    const Samples ca = Classify(a, minSamples, maxSamples);
    const Samples cb = Classify(b, minSamples, maxSamples);
    if (a.multisample != b.multisample) {
        if (maxSamples <= 1) return Prefer(!a.multisample, !b.multisample);
        const Samples withBuffers = a.multisample ? ca : cb;
        if (withBuffers == Samples::Below) return Prefer(!a.multisample, !b.multisample);
    }
    if ((ca == Samples::InRange) != (cb == Samples::InRange))
        return Prefer(ca == Samples::InRange, cb == Samples::InRange);
    if (ca == cb && ca != Samples::Above) return PreferMore(a.samples, b.samples);
    if (ca != cb) return Prefer(ca == Samples::Above, cb == Samples::Above);  // one above, one below
    return PreferMore(b.samples, a.samples);                                  // both above: fewer
}

}  // namespace

int32_t CZPixelFormatCache::FindFormatIndex(ZGLDeviceContext& target, bool toWindow, bool hardware,
                                            int32_t accumPreference, int32_t minSamples, int32_t maxSamples) {
    if (minSamples < 0) minSamples = 0;
    // Done after the minimum is raised: -1 and -3 become 0 and 0.
    if (maxSamples < minSamples) maxSamples = minSamples;
    const CZPixelFormatChoice* choice =
        Find(target, toWindow, hardware, accumPreference, minSamples, maxSamples);
    return choice ? choice->pixelFormat : -1;
}

const CZPixelFormatChoice* CZPixelFormatCache::Find(ZGLDeviceContext& target, bool toWindow, bool hardware,
                                                    int32_t accumPreference, int32_t minSamples,
                                                    int32_t maxSamples) {
    // The first match wins, not the best one: a stored 4-sample format answers a later request for
    // 2 to 8 samples even if another format has 8.
    for (const auto& c : m_choices) {
        if (c->toWindow == toWindow && c->hardware == hardware && c->accumPreference == accumPreference &&
            c->samplesKey >= minSamples && c->samplesKey <= maxSamples)
            return c.get();
    }
    auto choice = std::make_unique<CZPixelFormatChoice>();
    choice->pixelFormat = ChooseFormat(target, toWindow, hardware, accumPreference, minSamples, maxSamples,
                                       choice->description);
    if (choice->pixelFormat < 1) return nullptr;
    choice->toWindow = toWindow;
    choice->hardware = hardware;
    choice->accumPreference = accumPreference;
    const int32_t samples = choice->description.samples;
    // A format outside the range is stored under the minimum so that the same request finds it
    // again: 0 samples for a range of 2 to 4 gets key 2. Under its real count the list would grow
    // on each such call.
    choice->samplesKey = samples >= minSamples && samples <= maxSamples ? samples : minSamples;
    // Each choice is its own allocation, so pointers handed out stay valid when the vector grows.
    m_choices.push_back(std::move(choice));
    return m_choices.back().get();
}

int32_t CZPixelFormatCache::ChooseFormat(ZGLDeviceContext& target, bool toWindow, bool hardware,
                                         int32_t accumPreference, int32_t minSamples, int32_t maxSamples,
                                         CZPixelFormatInfo& out) {
    CreateDummyContext(target, toWindow);
    std::vector<int32_t> candidates;
    if (ListCandidates(true, toWindow, hardware, minSamples, maxSamples, candidates) == 0) {
        // Without a chooser the first call has already listed everything, so the second attempt
        // matters when the chooser returned nothing for a request that allows samples.
        if (maxSamples <= 0 ||
            ListCandidates(false, toWindow, hardware, minSamples, maxSamples, candidates) == 0) {
            DestroyDummyContext();
            return -1;
        }
    }
    const int32_t colorBits = m_dc->ColorBits();
    int32_t bestIndex = -1;
    CZPixelFormatInfo best;
    for (int32_t index : candidates) {
        CZPixelFormatInfo f;
        if (!Describe(index, f)) continue;
        if (!f.supportsOpenGL || !f.rgba || f.stereo || f.colorBits != colorBits || f.alphaBits < 8) continue;
        if (toWindow ? !f.windowDoubleBuffered : !f.bitmapWithGDI) continue;
        // Equal candidates do not replace the best, so the earlier one in the list wins a tie.
        if (bestIndex < 0 || Compare(best, f, hardware, accumPreference, minSamples, maxSamples) < 0) {
            bestIndex = index;
            best = f;
        }
    }
    if (bestIndex > 0) out = best;
    DestroyDummyContext();
    return bestIndex;
}

int32_t CZPixelFormatCache::ListCandidates(bool useChooser, bool toWindow, bool hardware, int32_t minSamples,
                                           int32_t maxSamples, std::vector<int32_t>& out) const {
    out.clear();
    const int32_t count = m_dc ? m_dc->Formats().Count() : 0;
    if (count <= 0) return 0;
    if (!useChooser || !m_chooser) {
        for (int32_t i = 1; i <= count; ++i) out.push_back(i);
        return count;
    }
    const bool multisample = hardware && maxSamples > 1;
    ZGLFormatRequest request;
    request.toWindow = toWindow;
    request.colorBits = m_dc->ColorBits();
    request.alphaBits = 8;
    request.sampleBuffers = multisample;
    // The request carries just the minimum; the maximum is weighed later by Compare.
    request.minSamples = multisample ? minSamples : 0;
    if (!m_dc->Formats().Choose(request, count, out)) out.clear();
    return static_cast<int32_t>(out.size());
}

bool CZPixelFormatCache::Describe(int32_t index, CZPixelFormatInfo& out) const {
    if (!m_dc) return false;
    return m_attributes ? m_dc->Formats().DescribeAttributes(index, out)
                        : m_dc->Formats().DescribePlain(index, out);
}

int32_t CZPixelFormatCache::Compare(const CZPixelFormatInfo& a, const CZPixelFormatInfo& b, bool hardware,
                                    int32_t accumPreference, int32_t minSamples, int32_t maxSamples) {
    const bool aSoftware = a.acceleration == 0, bSoftware = b.acceleration == 0;
    if (aSoftware != bSoftware)
        return hardware ? Prefer(!aSoftware, !bSoftware) : Prefer(aSoftware, bSoftware);
    // Samples count for hardware requests alone. Further down, a preference other than 0 or 1
    // skips the accumulation rule and leaves depth bits to decide, so 24 beats 16.
    if (hardware) {
        if (!aSoftware && a.acceleration != b.acceleration)
            return Prefer(a.acceleration == 2, b.acceleration == 2);
        if (const int32_t r = CompareSamples(a, b, minSamples, maxSamples)) return r;
    }
    if (accumPreference == 1) {
        if (const int32_t r = PreferMore(a.accumBits, b.accumBits)) return r;
    } else if (accumPreference == 0) {
        if (const int32_t r = PreferMore(b.accumBits, a.accumBits)) return r;
    }
    return PreferMore(a.depthBits, b.depthBits);
}

bool CZPixelFormatCache::CreateDummyContext(ZGLDeviceContext& target, bool) {
    // The window system's attribute chooser is reached through the target's
    // format table; no context is made current for it.
    m_dc = &target;
    m_chooser = m_attributes = target.Formats().HasAttributeChooser();
    return m_chooser;
}

void CZPixelFormatCache::DestroyDummyContext() {
    m_chooser = m_attributes = false;
}
