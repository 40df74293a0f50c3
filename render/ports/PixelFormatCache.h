#pragma once
// Choosing pixel formats for the OpenGL ports, and the process-wide cache of
// those choices (one per combination of request flags and sample range).
//
// A format is chosen through the attribute chooser when the window system
// has one, so that multisampled formats can be asked for, else among every
// format it describes. The candidates that suit the target (OpenGL, RGBA,
// not stereo, the target's colour depth, window double-buffered or bitmap
// with GDI, at least 8 alpha bits) are ranked by Compare.
#include "platform/windows/GLContext.h"

#include <cstdint>
#include <memory>
#include <vector>

// One cached choice.
struct CZPixelFormatChoice {
    bool toWindow = false;
    bool hardware = false;        // hardware acceleration was asked for
    int32_t accumPreference = 0;  // 1 more accumulation bits, 0 fewer, other: no preference
    // The chosen format's samples when they lie in the asked range, else the
    // range's minimum.
    int32_t samplesKey = 0;
    int32_t pixelFormat = 0;  // 1-based index
    CZPixelFormatInfo description;
};

class CZPixelFormatCache {
public:
    CZPixelFormatCache() = default;
    CZPixelFormatCache(const CZPixelFormatCache&) = delete;
    CZPixelFormatCache& operator=(const CZPixelFormatCache&) = delete;

    // The format for a request on the target; -1 when none suits. A negative
    // minimum becomes 0, a maximum below the minimum the minimum.
    int32_t FindFormatIndex(ZGLDeviceContext& target, bool toWindow, bool hardware, int32_t accumPreference,
                            int32_t minSamples, int32_t maxSamples);
    // The first cached choice with the same flags and preference whose
    // samples key lies in [minimum, maximum]; else a new choice, appended;
    // null when no format suits.
    const CZPixelFormatChoice* Find(ZGLDeviceContext& target, bool toWindow, bool hardware,
                                    int32_t accumPreference, int32_t minSamples, int32_t maxSamples);
    // Ranks the suitable candidates; the best index (its description in
    // `out`) or -1.
    int32_t ChooseFormat(ZGLDeviceContext& target, bool toWindow, bool hardware, int32_t accumPreference,
                         int32_t minSamples, int32_t maxSamples, CZPixelFormatInfo& out);
    // The candidate indices: through the attribute chooser when it is to be
    // used and exists (asking for sample buffers with hardware and a maximum
    // above 1), else every format. The count.
    int32_t ListCandidates(bool useChooser, bool toWindow, bool hardware, int32_t minSamples,
                           int32_t maxSamples, std::vector<int32_t>& out) const;
    // The description through the attribute query when it exists, else the
    // plain one (no sample buffers).
    bool Describe(int32_t index, CZPixelFormatInfo& out) const;
    // 1 keeps the best, -1 takes the candidate, 0 equal.
    static int32_t Compare(const CZPixelFormatInfo& best, const CZPixelFormatInfo& candidate, bool hardware,
                           int32_t accumPreference, int32_t minSamples, int32_t maxSamples);
    // Finds the attribute chooser of the target's window system; false (and
    // the formats are then listed and described plainly) without one.
    bool CreateDummyContext(ZGLDeviceContext& target, bool toWindow);
    void DestroyDummyContext();

    int32_t GetChoiceCount() const { return static_cast<int32_t>(m_choices.size()); }
    const CZPixelFormatChoice& GetChoice(int32_t i) const { return *m_choices[i]; }

private:
    std::vector<std::unique_ptr<CZPixelFormatChoice>> m_choices;
    ZGLDeviceContext* m_dc = nullptr;
    // The attribute chooser and attribute query were found.
    bool m_chooser = false;
    bool m_attributes = false;
};
