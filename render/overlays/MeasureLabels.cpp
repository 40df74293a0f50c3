/*
 * Turns stack text into dimension lines and draws them over an image. SetLabelStacks cuts the text
 * into stacks of measured segments, GetLayout works out the area their margins leave free, and
 * DrawLabels draws each segment as a line with two ticks and a length text. One state object
 * passes from DrawLabels through DrawLine to DrawLabel, carrying the image scales, the current
 * stack's frame and a single bitmap rendered anew for each label. Lines are placed by the
 * model-view matrix and labels by the same transform computed by hand, so the two must change
 * together.
 */
#include "render/overlays/MeasureLabels.h"

#include "foundation/math/Vector3.h"
#include "foundation/runtime/Result.h"
#include "render/overlays/FontBitmap.h"
#include "render/ports/GraphPort3D.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Every occurrence of the separator cuts; pieces in order, empty ones kept.
std::vector<std::string> SplitAll(std::string_view text, std::string_view separator) {
    // N separators give N + 1 pieces, so the result holds at least one, even for an empty text;
    // Parse relies on this when it reads parts[0] and tokens[0]. The separator must not be empty,
    // or the search would never advance.
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

// A decimal number of a token; an empty or unreadable token reads as 0.
float ReadFloat(const std::string& token) {
    return static_cast<float>(std::strtod(token.c_str(), nullptr));
}

// A flag token: true for an integer above 0 (strtol saturates, so a long
// run of digits stays positive).
bool ReadPositive(const std::string& token) {
    return std::strtol(token.c_str(), nullptr, 10) > 0;
}

// Any other letter falls back to west, the same side Parse sets by default.
int32_t SideOf(char c) {
    switch (c) {
        case 'E':
        case 'e':
            return CZMeasureLabelStack::kEast;
        case 'N':
        case 'n':
            return CZMeasureLabelStack::kNorth;
        case 'S':
        case 's':
            return CZMeasureLabelStack::kSouth;
        default:
            return CZMeasureLabelStack::kWest;
    }
}

// Label placement modes along the line.
constexpr int32_t kAfterEnd = 0, kCentred = 1, kBeforeStart = 2;
// Depth of the lines and ticks; DrawLabel gives its bitmaps −1 instead.
constexpr float kLabelDepth = -0.99f;

}  // namespace

// Converting an out-of-range double to an integer is undefined in C++, hence the tests before the
// cast. NaN needs its own test because it fails both range comparisons.
int32_t ZSaturatingTrunc(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// --- Stacks ------------------------------------------------------------------------------------

void CZMeasureLabelStack::Parse(const char* text) {
    // For example "E 10 0 0 1 1 0 string=0 80 80 40" gives side east, offset (10, 0), direction
    // (0, 1), outward 1, labelAbove 0 and one line with the segments (0, 80) and (80, 40).
    offsetX = offsetY = 0.0f;
    direction = CZVector2{};
    outward = 1;
    labelAbove = 1;
    side = kWest;
    strings.clear();
    const std::vector<std::string> parts = SplitAll(text ? text : "", "string=");
    // Tokens are cut at each single space, so a doubled space yields an empty token that keeps its
    // field's default but moves the later values one field on.
    const std::vector<std::string> tokens = SplitAll(parts[0], " ");
    if (!tokens[0].empty()) side = SideOf(tokens[0][0]);
    // Offset and direction are taken only when both of their tokens are present, so a header cut
    // short keeps the defaults from there on.
    if (tokens.size() >= 3) {
        if (!tokens[1].empty()) offsetX = ReadFloat(tokens[1]);
        if (!tokens[2].empty()) offsetY = ReadFloat(tokens[2]);
    }
    if (tokens.size() >= 5) {
        if (!tokens[3].empty()) direction.x = ReadFloat(tokens[3]);
        if (!tokens[4].empty()) direction.y = ReadFloat(tokens[4]);
        direction.Normalize();
    }
    if (tokens.size() >= 6 && !tokens[5].empty()) outward = ReadPositive(tokens[5]) ? 1 : 0;
    if (tokens.size() >= 7 && !tokens[6].empty()) labelAbove = ReadPositive(tokens[6]) ? 1 : 0;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::vector<std::string> numbers = SplitAll(parts[i], " ");
        std::vector<ZMeasureSegment> line;
        // A number left over without a partner is dropped, which also absorbs the empty token
        // after a trailing space.
        for (size_t k = 0; k + 2 <= numbers.size(); k += 2)
            line.push_back({ReadFloat(numbers[k]), ReadFloat(numbers[k + 1])});
        // A part without pairs is still kept as an empty line, and takes up its spacing in both
        // GetLayout and DrawLabels.
        strings.push_back(std::move(line));
    }
}

void ZFreeMeasureLabelStacks(CZMeasureLabelStackList& stacks) {
    stacks.clear();
}

// --- Number texts ------------------------------------------------------------------------------

bool ZFormatFractionStyle(const char* text, CZString& out) {
    const std::string_view s = text ? text : "";
    const bool letterOk = !s.empty() && (s[0] == 'M' || s[0] == 'I');
    const auto third = s.size() >= 3 ? static_cast<unsigned char>(s[2]) : 0u;
    const bool digitOk = third >= '0' && third <= '9';
    // The output is filled whatever the answer: "I.35" gives "I.3" and false, a null text "M.0"
    // and false.
    char style[4] = {letterOk ? s[0] : 'M', '.', digitOk ? static_cast<char>(third) : '0', 0};
    out = CZString(style);
    return s.size() == 3 && letterOk && digitOk;
}

void ZFormatMeasureLabel(float length, float formatScale, const char* style, CZString& out) {
    const std::string_view s = style ? style : "";
    const bool inches = !s.empty() && s[0] == 'I';
    const int32_t digits = s.size() >= 3 && s[2] >= '0' && s[2] <= '9' ? s[2] - '0' : 0;
    // With length 270 and scale 80, a is 3.375: "M.1" prints one decimal, "I.3" prints "3 3/8" and
    // "I.2" rounds to 2/4 and prints "3 1/2".
    const float a = length / formatScale;
    char text[512];
    if (!inches) {
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(digits), static_cast<double>(a));
        out = CZString(text);
        return;
    }
    // Sign and magnitude: a negative length reads as its positive twin with
    // a minus sign in front.
    const float magnitude = std::fabs(a);
    const int32_t b = 1 << digits;
    int32_t c = ZSaturatingTrunc(magnitude);
    // Infinity minus infinity would be NaN, so a non-finite magnitude gets no fraction.
    const float fraction = std::isfinite(magnitude) ? magnitude - std::trunc(magnitude) : 0.0f;
    int32_t n = ZSaturatingTrunc(static_cast<double>(fraction * static_cast<float>(b) + 0.5f));
    // Rounding can fill the whole fraction: 3.97 in eighths gives 7.76 + 0.5, truncated to 8,
    // which must carry to "4" rather than print "3 8/8". The carry stops at INT32_MAX to avoid
    // overflow.
    if (n == b) {
        if (c < INT32_MAX) ++c;
        n = 0;
    }
    // A small negative value that rounds to zero prints "0", not "-0".
    const char* sign = a < 0.0f && (c != 0 || n != 0) ? "-" : "";
    if (n == 0) {
        std::snprintf(text, sizeof text, "%s%ld", sign, static_cast<long>(c));
    } else {
        int32_t d = b;
        // Here 0 < n < b and b is a power of two, so the loop ends at an odd n and d stays a whole
        // number above 1: 6/8 becomes 3/4.
        while (n % 2 == 0) {
            n /= 2;
            d /= 2;
        }
        std::snprintf(text, sizeof text, "%s%ld %ld/%ld", sign, static_cast<long>(c), static_cast<long>(n),
                      static_cast<long>(d));
    }
    out = CZString(text);
}

// --- Print settings ------------------------------------------------------------------------------

CZMeasurePrintSettings::CZMeasurePrintSettings() = default;
CZMeasurePrintSettings::~CZMeasurePrintSettings() = default;

void CZMeasurePrintSettings::SetLabelStacks(const char* text) {
    const std::vector<std::string> pieces = SplitAll(text ? text : "", "stack=");
    ZFreeMeasureLabelStacks(labelStacks);
    for (const std::string& piece : pieces) {
        // A text starting with "stack=" has an empty first piece, which must not become a stack.
        // Non-empty text before the first "stack=" is parsed as a stack too.
        if (piece.empty()) continue;
        auto stack = std::make_unique<CZMeasureLabelStack>();
        stack->Parse(piece.c_str());
        labelStacks.push_back(std::move(stack));
    }
}

void CZMeasurePrintSettings::GetLayout(int32_t imageSize[2], float offset[2], float area[2]) const {
    imageSize[0] = imageWidth;
    imageSize[1] = imageHeight;
    area[0] = static_cast<float>(imageWidth) - 4.0f;
    area[1] = static_cast<float>(imageHeight) - 4.0f;
    offset[0] = offset[1] = 0.0f;
    for (const auto& stack : labelStacks) {
        // The margin is one spacing per dimension line. With the default spacing and resolution,
        // two lines take 2 × 14 × 100 / 72, about 38.9 pixels; DrawLabels fills the same depth.
        const float m = static_cast<float>(stack->strings.size()) * stringSpacing * resolutionFactor;
        switch (stack->side) {
            // West and south margins lie at the lower-left corner the offset is measured from, so
            // they move the area as well as shrink it; east and north only shrink it.
            case CZMeasureLabelStack::kWest:
                offset[0] = m;
                area[0] -= m;
                break;
            case CZMeasureLabelStack::kEast:
                area[0] -= m;
                break;
            case CZMeasureLabelStack::kSouth:
                offset[1] = m;
                area[1] -= m;
                break;
            default:
                area[1] -= m;
                break;
        }
    }
}

int32_t CZMeasurePrintSettings::GetLabelPixelSize() const {
    // The defaults give 6 × 100 / 72 = 8.33, so 8.
    return ZSaturatingTrunc(static_cast<double>(static_cast<float>(fontHeight) * resolutionFactor));
}

// Working values of one DrawLabels call: scales, font and style are set once per image, direction,
// origin and labelAbove per stack, lineDistance per line and the bitmap per label.
struct CZMeasurePrintSettings::ZDrawState {
    // Signed pixel distance of the current line from the stack's axis.
    float lineDistance = 0.0f;
    float tickHalf = 0.0f;
    uint8_t labelAbove = 1;
    float pixelsPerUnit = 1.0f;
    float xScale = 0.0f;  // 2 / image width
    float yScale = 0.0f;
    CZVector2 direction;
    CZVector2 origin;  // the stack's pixel origin from the image centre
    int32_t pixelSize = 0;
    CZString style;
    // The label face, opened once per image at the labels' size.
    ZTextFont font;
    // DrawLine renders into it, DrawLabel may turn it in place, and DrawLabels frees it at the
    // end.
    CZFontBitmap bitmap;
};

void CZMeasurePrintSettings::DrawLabels(IZGraphPort3D& port) {
    // Keeps the two divisions by the image size below from dividing by zero.
    if (imageWidth <= 0 || imageHeight <= 0) return;
    ZDrawState state;
    state.tickHalf = stringHeight * resolutionFactor / 2.0f;
    state.pixelsPerUnit = pixelsPerUnit;
    state.xScale = 2.0f / static_cast<float>(imageWidth);
    state.yScale = 2.0f / static_cast<float>(imageHeight);
    state.pixelSize = GetLabelPixelSize();
    state.style = CZString(fractionStyle.GetText());
    // As CZFontBitmap::Render takes the size: in points at 96 pixels per inch.
    if (state.pixelSize > 0 && state.pixelSize <= kZMaxTextPixelHeight)
        // A font that did not open renders no label text (checked at each render).
        (void)state.font.Open(fontName.GetText(), 0, ZPointsToPixels(state.pixelSize));
    // Puts the first line so that its ticks start one gap (spacing minus height) off the axis and
    // end one full spacing off it. With the defaults the line lies at 2.78 + 8.33 = 11.11 pixels,
    // its ticks reach from 2.78 to 19.44, and the next line follows 19.44 further on.
    const float first = (stringSpacing - stringHeight) * resolutionFactor + state.tickHalf;
    port.MatrixModeModelView();
    for (const auto& stack : labelStacks) {
        float step = stringSpacing * resolutionFactor;
        state.lineDistance = first;
        // An inward stack is the mirror image: the first line lies at −first and the rest go
        // further negative.
        if (!stack->outward) {
            state.lineDistance = -first;
            step = -step;
        }
        state.labelAbove = stack->labelAbove;
        // A header without a direction leaves (0, 0): lines and labels then
        // both run along the image's x axis, as a zero vector normalises.
        state.direction = stack->direction;
        if (state.direction.x == 0.0f && state.direction.y == 0.0f) state.direction = CZVector2{1.0f, 0.0f};
        state.origin =
            CZVector2{originX + stack->offsetX * pixelsPerUnit, originY + stack->offsetY * pixelsPerUnit};
        const double angle = std::atan2(static_cast<double>(state.direction.y), state.direction.x) * 180.0 /
                             3.14159265358979323846;
        port.LoadIdentity();
        // Vertices are rotated first, then moved to the stack's origin in pixels, then scaled to
        // device coordinates, so this call order matters. In an image 1000 wide, 500 pixels right
        // of the centre becomes 1.
        port.Scale(state.xScale, state.yScale, 1.0f);
        port.Translate(state.origin.x, state.origin.y, 1.0f);
        port.Rotate(static_cast<float>(angle), 0.0f, 0.0f, 1.0f);
        for (const auto& line : stack->strings) {
            DrawLine(state, port, line);
            state.lineDistance += step;
        }
    }
    port.LoadIdentity();
    state.bitmap.FreeBits();
}

void CZMeasurePrintSettings::DrawLine(ZDrawState& state, IZGraphPort3D& port,
                                      const std::vector<ZMeasureSegment>& segments) {
    const float c = state.pixelsPerUnit;
    const float y = state.lineDistance;
    const float half = state.tickHalf;
    float previous = 0.0f;
    for (size_t i = 0; i < segments.size(); ++i) {
        const float s = segments[i].start, l = segments[i].length;
        const float x0 = c * s, x1 = c * (s + l);
        port.SetColor(tickColor.r, tickColor.g, tickColor.b, tickColor.a);
        port.BeginLines();
        port.Vertex3f(x0, y - half, kLabelDepth);
        port.Vertex3f(x0, y + half, kLabelDepth);
        port.End();
        port.SetColor(lineColor.r, lineColor.g, lineColor.b, lineColor.a);
        port.BeginLines();
        port.Vertex3f(x0, y, kLabelDepth);
        port.Vertex3f(x1, y, kLabelDepth);
        port.End();
        port.SetColor(tickColor.r, tickColor.g, tickColor.b, tickColor.a);
        port.BeginLines();
        port.Vertex3f(x1, y - half, kLabelDepth);
        port.Vertex3f(x1, y + half, kLabelDepth);
        port.End();

        CZString text;
        ZFormatMeasureLabel(l, formatScale, state.style.GetText(), text);
        // After a failed render the bits are dropped, or the previous segment's text would be
        // drawn here again.
        if (state.bitmap.RenderWithFont(state.font, text.GetText()) != zr::kOk) state.bitmap.FreeBits();
        const float p = c * l;
        const float next = i + 1 < segments.size() ? c * segments[i + 1].length : 0.0f;
        const float width = static_cast<float>(state.bitmap.HasBits() ? state.bitmap.GetWidth() : 0);
        int32_t mode = kCentred;
        float x = x0 + p / 2.0f;
        // A label wider than its segment moves over the longer neighbour, but only if the segment
        // is at most a quarter of that neighbour; otherwise it stays centred and overlaps. With
        // previous 100, next 50, a segment of 20 and a label of 30 pixels, 20 ≤ 25 puts it before
        // the start; with previous 60 it stays centred. A missing neighbour counts as 0.
        if (!(p > width)) {
            if (next < previous) {
                if (!(p > previous / 4.0f)) {
                    mode = kBeforeStart;
                    x = x0;
                }
            } else if (!(p > next / 4.0f)) {
                mode = kAfterEnd;
                x = x0 + p;
            }
        }
        DrawLabel(state, port, x, y, mode);
        previous = p;
    }
}

void CZMeasurePrintSettings::DrawLabel(ZDrawState& state, IZGraphPort3D& port, float x, float y,
                                       int32_t mode) {
    CZFontBitmap& bitmap = state.bitmap;
    if (!bitmap.HasBits()) return;
    const float w = static_cast<float>(bitmap.GetWidth());
    const float a = static_cast<float>(bitmap.GetAscent());
    float px = 0.0f, py = 0.0f;
    // px and py are the text's starting point in the stack's rotated frame. Centred text sits 2
    // pixels off the line, while text beside the segment is lowered by its ascent less 2 so that
    // it stands level with the line.
    if (state.labelAbove) {
        if (mode == kCentred) {
            px = x - w / 2.0f;
            py = y + 2.0f;
        } else {
            px = mode == kAfterEnd ? x + 2.0f : x - w;
            py = y - (a - 2.0f);
        }
    } else {
        // Each offset is the negative of the case above, which suits a stack turned half round:
        // with direction (−1, 0), x + w / 2 ends up as the text's left end in the image.
        if (mode == kCentred) {
            px = x + w / 2.0f;
            py = y - 2.0f;
        } else {
            px = mode == kAfterEnd ? x - 2.0f : x + w;
            py = y + (a - 2.0f);
        }
    }
    const float dx = state.direction.x, dy = state.direction.y;
    // Repeats by hand the rotation and shift that the model-view applies to the lines.
    const float X = px * dx - py * dy + state.origin.x;
    const float Y = px * dy + py * dx + state.origin.y;
    // Text is turned only on lines steeper than 45°; at exactly 45° it stays level. This must
    // follow the placement above, which needs the unturned width and ascent, and precede the
    // bounds test below, which asks for the size again.
    if (std::fabs(dx) < std::fabs(dy)) {
        const bool oneWay = (dy > 0.0f && state.labelAbove) || (dy < 0.0f && !state.labelAbove);
        bitmap.Rotate90(!oneWay);
    }
    const CZVector3 position{X * state.xScale, Y * state.yScale, -1.0f};
    // Positions from page numbers may be anywhere: a label wholly left of or
    // below the image, or not a number at all, is not drawn.
    const float minX = -1.0f - state.xScale * static_cast<float>(bitmap.GetWidth() + 1);
    const float minY = -1.0f - state.yScale * static_cast<float>(bitmap.GetHeight() + 1);
    // Written as a negated conjunction so that a NaN coordinate, which fails each comparison, also
    // returns.
    if (!(position.x >= minX && position.x <= 1.0f && position.y >= minY && position.y <= 1.0f)) return;
    port.SetColor(fontColor.r, fontColor.g, fontColor.b, fontColor.a);
    const ZTextBitmap& bits = bitmap.GetBitmap();
    port.DrawBitmap(bits.width, bits.height, bits.xOrigin, bits.yOrigin, bits.bits.data(), position);
}
