/*
 * Holds a glyph outline as contours, each a circular singly linked ring of nodes, and builds,
 * classifies, flattens, bridges and streams it. A node stores the end point and controls of the
 * piece that leads to it, so a piece starts at the node before. MoveTo opens a contour and makes
 * it current through m_current; the other drawing calls append to that one. Links are raw pointers
 * into m_nodes, so nodes must not move while others are added. Flattening has to come before
 * bridging, because CopyFlattened stops at a bridge node.
 */
#include "geometry/text/GlyphOutline.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <cmath>

namespace {

// Curves split at most this many times deep: 2^8 lines per curve at the
// most. A glyph's largest arc at the finest quality needs six levels; the
// bound ends curves that never become flat (NaN or huge coordinates from a
// stream) and keeps what a stored outline can grow into in proportion.
constexpr int32_t kMaxFlattenDepth = 8;

CZVector2 Mid(const CZVector2& a, const CZVector2& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

bool IsFinite(const CZVector2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

bool Near(const CZVector2& a, const CZVector2& b) {
    return a.IsNear(b, zglyph::kNearTolerance);
}

// False when either value is zero, so a point exactly on a line counts for neither side.
bool SameSign(float a, float b) {
    return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f);
}

// The range tests of an end point (x, y) lying on the line of the segment
// (x1, y1)-(x2, y2).
bool WithinSegmentRange(float x, float y, float x1, float y1, float x2, float y2) {
    // The point is known to be on the line, so lying within the range of one axis is enough. An
    // axis along which the segment has no extent is ignored; a segment of zero length therefore
    // contains nothing.
    if (x1 != x2 && x >= std::min(x1, x2) && x <= std::max(x1, x2)) return true;
    return y1 != y2 && y >= std::min(y1, y2) && y <= std::max(y1, y2);
}

// Visits each node once, the first included, and stops when the ring returns to it. The link is
// read after the visit, so a visitor must not relink the node it is given.
template <typename Visit>
void ForEachNode(const CZGlyphContour& contour, Visit&& visit) {
    const CZGlyphNode* node = contour.first;
    if (!node) return;
    do {
        visit(*node);
        node = node->next;
    } while (node && node != contour.first);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

int32_t CZGlyphContour::CountNodes() const {
    int32_t n = 0;
    ForEachNode(*this, [&n](const CZGlyphNode&) { ++n; });
    return n;
}

// Sums the cross products of neighbouring points, which gives twice the signed area: (0,0), (1,0),
// (1,1) yields 0 + 1 + 0 = 1, counter-clockwise. Only end points count, not curve controls. An
// empty contour or one of zero area gives true.
bool ZIsContourCounterClockwise(const CZGlyphContour& contour) {
    double sum = 0.0;
    ForEachNode(contour, [&sum](const CZGlyphNode& node) {
        const CZVector2& p = node.point;
        const CZVector2& q = node.next->point;
        sum += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    });
    return sum >= 0.0;
}

// Approximates the distance without a square root and never falls below the true one: for
// differences of 3 and 4 it gives 4 + 1.5 = 5.5 instead of 5.
float ZOctagonalDistance(const CZVector2& a, const CZVector2& b) {
    const float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
    return std::max(dx, dy) + std::min(dx, dy) * 0.5f;
}

bool ZIsFlatEnough(const CZVector2& a, const CZVector2& c, const CZVector2& b, float t) {
    const CZVector2 d = b - a;
    const CZVector2 e = c - a;
    const float adx = std::fabs(d.x), ady = std::fabs(d.y);
    // The cross product over the approximate chord length gives the distance of c from the line
    // a-b: for a = (0,0), b = (4,0), c = (2,1) it is 4 / 4 = 1. When a equals b this is 0 / 0, the
    // comparison fails, and the curve counts as not flat, so callers go on splitting it.
    const float distance =
        std::fabs(e.x * d.y - e.y * d.x) / (std::max(adx, ady) + std::min(adx, ady) * 0.5f);
    return distance <= t;
}

bool ZSegmentsIntersectF(const CZVector2& p1, const CZVector2& p2, const CZVector2& p3, const CZVector2& p4) {
    // Puts the line through p1 and p2 in the form a·x + b·y + c, which is zero on the line and has
    // opposite signs on its two sides. r3 and r4 thus tell on which side p3 and p4 lie.
    const float a1 = p2.y - p1.y, b1 = p1.x - p2.x, c1 = p2.x * p1.y - p1.x * p2.y;
    const float r3 = a1 * p3.x + b1 * p3.y + c1;
    const float r4 = a1 * p4.x + b1 * p4.y + c1;
    // Touching counts as intersecting: an end point on the other segment is enough.
    if (r3 == 0.0f && WithinSegmentRange(p3.x, p3.y, p1.x, p1.y, p2.x, p2.y)) return true;
    if (r3 != 0.0f && r4 != 0.0f && SameSign(r3, r4)) return false;
    if (r4 == 0.0f && WithinSegmentRange(p4.x, p4.y, p1.x, p1.y, p2.x, p2.y)) return true;
    const float a2 = p4.y - p3.y, b2 = p3.x - p4.x, c2 = p4.x * p3.y - p3.x * p4.y;
    const float r1 = a2 * p1.x + b2 * p1.y + c2;
    const float r2 = a2 * p2.x + b2 * p2.y + c2;
    // The same test with the roles swapped. Without it, (0,0)-(1,0) and (5,-1)-(5,1) would pass,
    // since the second straddles the line of the first; here r1 = -10 and r2 = -8 share a sign and
    // rule it out.
    if (r1 != 0.0f && r2 != 0.0f && SameSign(r1, r2)) return false;
    return true;
}

bool ZSegmentCrossesContour(const CZVector2& p, const CZVector2& q, const CZGlyphContour& contour) {
    bool crosses = false;
    ForEachNode(contour, [&](const CZGlyphNode& node) {
        // The edge from the last node back to the first is tested too, because the ring is
        // circular. The flag spares further tests after a hit, as the walk itself cannot be cut
        // short.
        if (!crosses && ZSegmentsIntersectF(p, q, node.point, node.next->point)) crosses = true;
    });
    return crosses;
}

// ---------------------------------------------------------------------------
// Storage

void CZGlyphOutline::Clear() {
    // Contours point into m_nodes, so both are emptied together. The orientation flag keeps its
    // value.
    m_contours.clear();
    m_nodes.clear();
    m_current = -1;
    m_advanceX = 0.0f;
    m_advanceY = 0.0f;
}

// Discards all contours and nodes but, unlike Clear, keeps the advance. The count set here is the
// number of contours MoveTo can open.
void CZGlyphOutline::SetContourCount(int32_t n) {
    m_contours.clear();
    m_nodes.clear();
    m_current = -1;
    if (n > 0) m_contours.resize(static_cast<size_t>(n));
}

// Makes new nodes for every ring, so the two outlines share none. The other outline must be a
// different object, because this one is emptied before the first node is read.
void CZGlyphOutline::CopyFrom(const CZGlyphOutline& other) {
    SetContourCount(other.GetContourCount());
    for (int32_t i = 0; i < other.GetContourCount(); ++i) {
        const CZGlyphContour& from = other.GetContour(i);
        CZGlyphContour& to = m_contours[static_cast<size_t>(i)];
        to.kind = from.kind;
        ForEachNode(from, [&](const CZGlyphNode& node) {
            CZGlyphNode* copy = NewNode(node.kind, node.point);
            copy->control1 = node.control1;
            copy->control2 = node.control2;
            if (!to.first) {
                to.first = copy;
            } else {
                to.last->next = copy;
            }
            to.last = copy;
            // Closing the ring after each node keeps it circular at every step, whatever the
            // number of nodes.
            copy->next = to.first;
        });
    }
    m_current = other.m_current;
    m_advanceX = other.m_advanceX;
    m_advanceY = other.m_advanceY;
    m_outerCounterClockwise = other.m_outerCounterClockwise;
}

// The new node belongs to no ring yet; the caller has to link it.
CZGlyphNode* CZGlyphOutline::NewNode(int32_t kind, const CZVector2& point) {
    CZGlyphNode& node = m_nodes.emplace_back();
    node.kind = kind;
    node.point = point;
    return &node;
}

// Null before the first MoveTo, after a MoveTo that found no room, and when the current contour
// has been emptied. The drawing calls then do nothing.
CZGlyphContour* CZGlyphOutline::CurrentContour() {
    if (m_current < 0 || m_current >= GetContourCount()) return nullptr;
    CZGlyphContour& contour = m_contours[static_cast<size_t>(m_current)];
    return contour.first ? &contour : nullptr;
}

// Requires a current contour, which the drawing calls check before they come here. The new node
// goes between the last node and the first.
void CZGlyphOutline::Append(CZGlyphNode* node) {
    CZGlyphContour* contour = CurrentContour();
    node->next = contour->first;
    contour->last->next = node;
    contour->last = node;
}

// ---------------------------------------------------------------------------
// Building

void CZGlyphOutline::MoveTo(const CZVector2& p) {
    // Contours fill in index order. Once none is empty this gives -1, and the drawing calls that
    // follow are ignored until another MoveTo succeeds.
    m_current = FirstEmptyContour();
    if (m_current < 0) return;
    CZGlyphContour& contour = m_contours[static_cast<size_t>(m_current)];
    CZGlyphNode* node = NewNode(zglyph::kStart, p);
    // A lone node links to itself, so Append and the ring walks need no special case for it.
    node->next = node;
    contour.first = contour.last = node;
    contour.kind = zglyph::kUnclassified;
}

void CZGlyphOutline::LineTo(const CZVector2& p) {
    const CZGlyphContour* contour = CurrentContour();
    // The ring closes by itself, so a line back to the start would only duplicate the first node.
    // A line to the point just reached is dropped for the same reason.
    if (!contour || Near(p, contour->first->point) || Near(p, contour->last->point)) return;
    Append(NewNode(zglyph::kLine, p));
}

void CZGlyphOutline::QuadTo(const CZVector2& control, const CZVector2& p) {
    const CZGlyphContour* contour = CurrentContour();
    if (!contour) return;
    // Unlike a line, a curve that ends at the start or at the last point is kept as long as its
    // control lies elsewhere, since it still has a shape. Only one shrunk to a point is dropped.
    if ((Near(p, contour->first->point) || Near(p, contour->last->point)) && Near(p, control)) return;
    CZGlyphNode* node = NewNode(zglyph::kQuadratic, p);
    node->control1 = control;
    Append(node);
}

void CZGlyphOutline::CubicTo(const CZVector2& control1, const CZVector2& control2, const CZVector2& p) {
    const CZGlyphContour* contour = CurrentContour();
    if (!contour) return;
    // Both controls must coincide with the end point before the curve is dropped; one that lies
    // apart still bends it.
    if ((Near(p, contour->first->point) || Near(p, contour->last->point)) && Near(p, control1) &&
        Near(p, control2))
        return;
    CZGlyphNode* node = NewNode(zglyph::kCubic, p);
    node->control1 = control1;
    node->control2 = control2;
    Append(node);
}

// ---------------------------------------------------------------------------
// Queries and classification

int32_t CZGlyphOutline::CountNodes() const {
    int32_t n = 0;
    for (const CZGlyphContour& contour : m_contours) n += contour.CountNodes();
    return n;
}

int32_t CZGlyphOutline::CountOuterContours() const {
    return static_cast<int32_t>(
        std::count_if(m_contours.begin(), m_contours.end(),
                      [](const CZGlyphContour& c) { return c.kind == zglyph::kOuter; }));
}

int32_t CZGlyphOutline::FirstEmptyContour() const {
    for (size_t i = 0; i < m_contours.size(); ++i)
        if (!m_contours[i].first) return static_cast<int32_t>(i);
    return -1;
}

void CZGlyphOutline::ClassifyContours() {
    for (CZGlyphContour& contour : m_contours) {
        if (!contour.first) continue;
        // A contour of one or two nodes loses its ring and becomes an empty slot, which a later
        // MoveTo can take. Its nodes stay in m_nodes until the next clear.
        if (contour.CountNodes() > 2) {
            // A contour that runs in the outer direction is an outer one, and the opposite
            // direction marks a hole. With the flag false, a clockwise contour compares false ==
            // false and becomes outer.
            contour.kind = ZIsContourCounterClockwise(contour) == m_outerCounterClockwise ? zglyph::kOuter
                                                                                          : zglyph::kHole;
        } else {
            contour.kind = zglyph::kUnclassified;
            contour.first = contour.last = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// Flattening

void CZGlyphOutline::FlattenQuadratic(const CZVector2& a, const CZVector2& c, const CZVector2& b, float t,
                                      int32_t depth) {
    // Halves the curve until each part is flat or the depth limit is reached. For a = (0,0), c =
    // (1,2), b = (2,0) the halves have controls (0.5,1) and (1.5,1) and meet at (1,1).
    CZVector2 from = a, control = c;
    while (depth < kMaxFlattenDepth && !ZIsFlatEnough(from, control, b, t)) {
        const CZVector2 left = Mid(from, control), right = Mid(control, b);
        const CZVector2 split = Mid(left, right);
        ++depth;
        // The first half is finished by recursion before the loop goes on with the second, so the
        // lines come out in order from a to b.
        FlattenQuadratic(from, left, split, t, depth);
        from = split;
        control = right;
    }
    // Appends to the current contour of this outline, which must already end at a. LineTo still
    // drops a point near the first or last node.
    LineTo(b);
}

void CZGlyphOutline::FlattenCubic(const CZVector2& a, const CZVector2& c1, const CZVector2& c2,
                                  const CZVector2& b, float t, int32_t depth) {
    CZVector2 from = a, control1 = c1, control2 = c2;
    // Both controls have to be close to the chord, as a cubic can bulge at one end alone. The
    // split follows the quadratic scheme with one more round of midpoints.
    while (depth < kMaxFlattenDepth &&
           !(ZIsFlatEnough(from, control1, b, t) && ZIsFlatEnough(from, control2, b, t))) {
        const CZVector2 ab = Mid(from, control1), bc = Mid(control1, control2), cd = Mid(control2, b);
        const CZVector2 abc = Mid(ab, bc), bcd = Mid(bc, cd);
        const CZVector2 split = Mid(abc, bcd);
        ++depth;
        FlattenCubic(from, ab, abc, split, t, depth);
        from = split;
        control1 = bcd;
        control2 = cd;
    }
    LineTo(b);
}

void CZGlyphOutline::CopyFlattened(CZGlyphOutline& dest, float tolerance) const {
    // A zero, negative or tiny tolerance is replaced by 1 rather than splitting every curve down
    // to the depth limit.
    const float t = tolerance <= 1e-6f ? 1.0f : tolerance;
    dest.SetContourCount(GetContourCount());
    dest.m_advanceX = m_advanceX;
    dest.m_advanceY = m_advanceY;
    dest.m_outerCounterClockwise = m_outerCounterClockwise;
    for (const CZGlyphContour& contour : m_contours) {
        const CZGlyphNode* node = contour.first;
        // Empty contours are not opened in dest, so later ones move down: if contour 1 of three is
        // empty, contour 2 lands in slot 1 and slot 2 stays empty.
        if (!node) continue;
        CZVector2 previous = node->point;
        do {
            bool stop = false;
            switch (node->kind) {
                case zglyph::kStart:
                    dest.MoveTo(node->point);
                    // MoveTo leaves the new contour unclassified, so the kind is carried over from
                    // the source instead of being worked out again.
                    if (dest.m_current >= 0)
                        dest.m_contours[static_cast<size_t>(dest.m_current)].kind = contour.kind;
                    break;
                case zglyph::kLine:
                    dest.LineTo(node->point);
                    break;
                case zglyph::kQuadratic:
                    // Non-finite coordinates never become flat: a straight line.
                    if (IsFinite(previous) && IsFinite(node->control1) && IsFinite(node->point)) {
                        dest.FlattenQuadratic(previous, node->control1, node->point, t, 0);
                    } else {
                        dest.LineTo(node->point);
                    }
                    break;
                case zglyph::kCubic:
                    if (IsFinite(previous) && IsFinite(node->control1) && IsFinite(node->control2) &&
                        IsFinite(node->point)) {
                        dest.FlattenCubic(previous, node->control1, node->control2, node->point, t, 0);
                    } else {
                        dest.LineTo(node->point);
                    }
                    break;
                default:
                    // Any other kind, such as a bridge, ends the contour here. The flag is needed
                    // because a break inside the switch would not leave the loop.
                    stop = true;
                    break;
            }
            if (stop) break;
            previous = node->point;
            node = node->next;
        } while (node && node != contour.first);
    }
}

// ---------------------------------------------------------------------------
// Bridging

void CZGlyphOutline::BridgeHoles() {
    // Joins each hole to an outer contour by a pair of bridge nodes, so that the two become one
    // ring. The list of outers is taken once and stays valid, since only holes are emptied below.
    // Without an outer contour the holes remain as they are.
    std::vector<size_t> outers;
    for (size_t i = 0; i < m_contours.size(); ++i)
        if (m_contours[i].kind == zglyph::kOuter && m_contours[i].first) outers.push_back(i);

    for (CZGlyphContour& hole : m_contours) {
        if (hole.kind != zglyph::kHole || !hole.first || outers.empty()) continue;

        // The outer contour: the only one, else the first whose first point
        // the hole's first point sees past every other outer contour, else
        // the last.
        size_t chosen = outers.back();
        if (outers.size() > 1) {
            // The last outer contour is not tested, as it is the choice anyway when no earlier one
            // is visible.
            for (size_t k = 0; k + 1 < outers.size(); ++k) {
                const CZVector2& target = m_contours[outers[k]].first->point;
                bool visible = true;
                for (size_t other : outers) {
                    if (other == outers[k]) continue;
                    if (ZSegmentCrossesContour(hole.first->point, target, m_contours[other])) {
                        visible = false;
                        break;
                    }
                }
                if (visible) {
                    chosen = outers[k];
                    break;
                }
            }
        }
        CZGlyphContour& outer = m_contours[chosen];

        // The closest pair of hole node and outer node; the outer node may
        // be neither a bridge nor followed by one.
        CZGlyphNode* bestHole = hole.first;
        CZGlyphNode* bestOuter = outer.first;
        float best = ZOctagonalDistance(bestHole->point, bestOuter->point);
        CZGlyphNode* h = hole.first;
        do {
            CZGlyphNode* o = outer.first;
            do {
                if (o->kind != zglyph::kBridge && o->next->kind != zglyph::kBridge) {
                    const float d = ZOctagonalDistance(h->point, o->point);
                    // The strict comparison keeps the earliest pair when several are equally
                    // close.
                    if (d < best) {
                        best = d;
                        bestHole = h;
                        bestOuter = o;
                    }
                }
                // Nodes of holes joined earlier are part of this ring by now, so a hole can also
                // be bridged to another hole's node.
                o = o->next;
            } while (o != outer.first);
            h = h->next;
        } while (h != hole.first);

        // o -> h' -> (after h) ... around the hole ... -> h -> o' -> (after o)
        CZGlyphNode* holeBridge = NewNode(zglyph::kBridge, bestHole->point);
        CZGlyphNode* outerBridge = NewNode(zglyph::kBridge, bestOuter->point);
        // Saved before the link is overwritten; otherwise the rest of the outer ring would be
        // lost.
        CZGlyphNode* afterOuter = bestOuter->next;
        holeBridge->next = bestHole->next;
        bestOuter->next = holeBridge;
        bestHole->next = outerBridge;
        outerBridge->next = afterOuter;
        // The nodes now belong to the outer ring, so the hole gives up its pointers and its slot
        // counts as empty.
        hole.first = hole.last = nullptr;
        hole.kind = zglyph::kUnclassified;
    }

    // When a hole was joined at the last node, its nodes follow that node, and last no longer
    // closes the ring. Walking on to the node that links to first restores it.
    for (size_t i : outers) {
        CZGlyphContour& outer = m_contours[i];
        while (outer.last->next != outer.first) outer.last = outer.last->next;
    }
}

// ---------------------------------------------------------------------------
// Stream form

int32_t CZGlyphOutline::Write(CZOStream& stream) const {
    int32_t result = stream.WriteLong(GetContourCount());
    if (result < 0) return result;
    result = stream.WriteFloat(m_advanceX);
    if (result < 0) return result;
    result = stream.WriteFloat(m_advanceY);
    if (result < 0) return result;
    result = stream.WriteBool(m_outerCounterClockwise);
    if (result < 0) return result;
    const auto writePoint = [&stream](const CZVector2& p) {
        if (const int32_t r = stream.WriteFloat(p.x); r < 0) return r;
        return stream.WriteFloat(p.y);
    };
    for (const CZGlyphContour& contour : m_contours) {
        const CZGlyphNode* node = contour.first;
        if (node) {
            do {
                // Only start, line and curve nodes have a stream form. A bridged outline therefore
                // fails at its first bridge node, with everything before it already written.
                if (node->kind < zglyph::kStart || node->kind > zglyph::kCubic) return zr::kFail;
                result = stream.WriteByte(node->kind);
                if (result < 0) return result;
                if (node->kind == zglyph::kQuadratic || node->kind == zglyph::kCubic) {
                    result = writePoint(node->control1);
                    if (result < 0) return result;
                }
                if (node->kind == zglyph::kCubic) {
                    result = writePoint(node->control2);
                    if (result < 0) return result;
                }
                result = writePoint(node->point);
                if (result < 0) return result;
                node = node->next;
            } while (node != contour.first);
        }
        // Empty contours get an end byte too, so the number of end bytes matches the count written
        // at the start.
        result = stream.WriteByte(zglyph::kEndOfContour);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZGlyphOutline::Read(CZIStream& stream) {
    int32_t count = 0;
    int32_t result = stream.ReadLong(count);
    if (result < 0) return result;
    // Every contour takes at least its end byte.
    const int64_t remaining = stream.BytesRemaining();
    // Checked before any contour is allocated, so a damaged count cannot ask for more contours
    // than the stream has bytes. A negative remaining skips the size check.
    if (count < 0 || (remaining >= 0 && int64_t{count} > remaining)) return zr::kReadFail;
    SetContourCount(count);
    result = stream.ReadFloat(m_advanceX);
    if (result < 0) return result;
    result = stream.ReadFloat(m_advanceY);
    if (result < 0) return result;
    result = stream.ReadBool(m_outerCounterClockwise);
    if (result < 0) return result;
    const auto readPoint = [&stream](CZVector2& p) {
        if (const int32_t r = stream.ReadFloat(p.x); r < 0) return r;
        return stream.ReadFloat(p.y);
    };
    for (int32_t i = 0; i < count; ++i) {
        // A contour that does not open with a start node adds nothing to
        // the one before it.
        m_current = -1;
        for (;;) {
            uint8_t kind = 0;
            result = stream.ReadByte(kind);
            if (result < 0) return result;
            // Any byte outside the node kinds ends the contour, not just kEndOfContour.
            if (kind < zglyph::kStart || kind > zglyph::kCubic) break;
            CZVector2 c1, c2, p;
            if (kind == zglyph::kQuadratic || kind == zglyph::kCubic) {
                result = readPoint(c1);
                if (result < 0) return result;
            }
            if (kind == zglyph::kCubic) {
                result = readPoint(c2);
                if (result < 0) return result;
            }
            result = readPoint(p);
            if (result < 0) return result;
            // Nodes go through the same calls that build an outline, so those close to their
            // neighbours are dropped here as well. A second start node opens the next empty
            // contour.
            switch (kind) {
                case zglyph::kStart:
                    MoveTo(p);
                    break;
                case zglyph::kLine:
                    LineTo(p);
                    break;
                case zglyph::kQuadratic:
                    QuadTo(c1, p);
                    break;
                default:
                    CubicTo(c1, c2, p);
                    break;
            }
        }
    }
    // Contour kinds are not stored; they follow from the node order and the flag just read. A read
    // that failed earlier returns without this step and leaves a partly filled, unclassified
    // outline.
    ClassifyContours();
    return zr::kOk;
}
