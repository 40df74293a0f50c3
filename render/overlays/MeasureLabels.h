#pragma once
// The dimension lines of a measurement print: page script describes rows of
// measured segments beside the objects as label stacks in a text, each
// segment drawn as a line with end ticks and a label giving its length in
// metric decimals ("M.d") or inch fractions ("I.d"). The print settings
// hold the stacks with everything the print image needs (size, font,
// colours, spacing, the framing's scale and origin); the measurement viewer
// frames its camera from GetLayout and draws DrawLabels over the objects.
//
// Stack text: pieces split at every "stack="; each piece's header (before
// its first "string=") reads "<side> <offset x> <offset y> <dx> <dy>
// <outward> <label above>" (side E, N, S or W by its first letter), and each
// "string=" part lists (start, length) pairs in world units along the
// stack's direction.
#include "foundation/math/Color.h"
#include "foundation/math/Vector2.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZFontBitmap;
class IZGraphPort3D;

// One measured segment of a dimension line, in world units along the
// stack's direction.
struct ZMeasureSegment {
    float start = 0.0f;
    float length = 0.0f;
};

class CZMeasureLabelStack {
public:
    // Image sides whose margin a stack occupies.
    static constexpr int32_t kWest = 0, kNorth = 1, kEast = 2, kSouth = 3;

    // Fills the stack from one "stack=" piece; every field is reset first.
    void Parse(const char* text);

    float offsetX = 0.0f;  // stack start from the world origin, world units, image axes
    float offsetY = 0.0f;
    CZVector2 direction;     // normalised once given; (0, 0) when the header has none
    uint8_t outward = 1;     // lines stack towards the positive side
    uint8_t labelAbove = 1;  // labels on the positive side of their line
    int32_t side = kWest;
    // One entry per dimension line.
    std::vector<std::vector<ZMeasureSegment>> strings;
};

using CZMeasureLabelStackList = std::vector<std::unique_ptr<CZMeasureLabelStack>>;

// Deletes every stack with its lines and empties the list.
void ZFreeMeasureLabelStacks(CZMeasureLabelStackList& stacks);

// Normalises a label number style to letter, '.', digit: the letter "M" or
// "I" (else "M"), the digit the text's third character when it is a decimal
// digit (else "0"). True only for a valid style of exactly three characters;
// a null text reads as empty.
bool ZFormatFractionStyle(const char* text, CZString& out);

// The label text of a length: a := length / format scale, printed with d
// decimals for "M.d" or as a whole part and a fraction in 2^d-ths, reduced,
// for "I.d" ("3 3/8"). Negative inch values print their sign before the
// magnitude's text; whole parts outside the 32-bit range saturate and a NaN
// counts as 0.
void ZFormatMeasureLabel(float length, float formatScale, const char* style, CZString& out);

// A float brought to int32 by truncation: saturated outside the range, NaN 0.
int32_t ZSaturatingTrunc(double value);

// The print settings of the measurement viewer with its label stacks.
class CZMeasurePrintSettings {
public:
    CZMeasurePrintSettings();
    ~CZMeasurePrintSettings();
    CZMeasurePrintSettings(const CZMeasurePrintSettings&) = delete;
    CZMeasurePrintSettings& operator=(const CZMeasurePrintSettings&) = delete;

    // Replaces every stack from a text (null reads as empty).
    void SetLabelStacks(const char* text);
    // Image size; the offset of the drawing area from the image's lower-left
    // corner, and its size, once the stacks' margins are taken off.
    void GetLayout(int32_t imageSize[2], float offset[2], float area[2]) const;
    // The dimension lines and labels of every stack. Needs identity
    // projection and model-view; leaves the model-view at identity.
    void DrawLabels(IZGraphPort3D& port);
    // The pixel size labels are rendered at: font height × resolution
    // factor, truncated (saturated; NaN 0).
    int32_t GetLabelPixelSize() const;

    CZMeasureLabelStackList labelStacks;
    int32_t imageWidth = 1000;
    int32_t imageHeight = 750;
    float resolutionFactor = 100.0f / 72.0f;
    CZString fontName{"Arial"};
    int32_t fontHeight = 6;
    CZColor fontColor{0.0f, 0.0f, 0.0f, 1.0f};
    float formatScale = 80.0f;
    CZString fractionStyle{"M.0"};
    float stringHeight = 12.0f;
    float stringSpacing = 14.0f;
    CZColor lineColor{0.0f, 0.0f, 0.0f, 1.0f};
    CZColor tickColor{0.0f, 0.0f, 0.0f, 1.0f};
    float pixelsPerUnit = 1.0f;
    float originX = 0.0f;  // world origin's pixel position from the image centre
    float originY = 0.0f;

private:
    struct ZDrawState;
    void DrawLine(ZDrawState& state, IZGraphPort3D& port, const std::vector<ZMeasureSegment>& segments);
    void DrawLabel(ZDrawState& state, IZGraphPort3D& port, float x, float y, int32_t mode);
};
