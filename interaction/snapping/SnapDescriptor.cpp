/*
 * Describes how features of a scene object (box corners, edges, a face or one custom point) take
 * part in snapping, and parses, stores and streams that description. The nature rules the rest:
 * its parameter kind decides what the two stored indices or the pose mean and which keys have an
 * effect. SetValue hands typed values to the setter of their kind, which silently ignores keys
 * that do not fit the nature or the source or target role. RebuildGeometry turns the box, the
 * object's pose and the parameters into cached points, lines or a quad. Changing a parameter does
 * not refresh that cache, so it must be rebuilt afterwards.
 */
#include "interaction/snapping/SnapDescriptor.h"

#include "foundation/math/Box3D.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/TextPrefix.h"
#include "foundation/values/TypedValueText.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <span>

namespace {

// One row of a lookup table. FindNoCase searches the rows in order and returns the value of the
// first name that matches.
struct ZNamed {
    const char* name;
    int32_t value;
};

// The key table, in its lookup order.
constexpr ZNamed kKeys[] = {
    {"SnapType", zsnap::kSnapType}, {"Nature", zsnap::kNature},         {"BBoxFace", zsnap::kBBoxFace},
    {"EdgeDir", zsnap::kEdgeDir},   {"BBoxFace1", zsnap::kBBoxFace1},   {"BBoxFace2", zsnap::kBBoxFace2},
    {"PointPos", zsnap::kPointPos}, {"PointOri", zsnap::kPointOri},     {"Sticky", zsnap::kSticky},
    {"OriOnly", zsnap::kOriOnly},   {"Mandatory", zsnap::kMandatory},   {"FarSearch", zsnap::kFarSearch},
    {"SnapDist", zsnap::kSnapDist}, {"UnsnapDist", zsnap::kUnsnapDist}, {"DistRange", zsnap::kDistRange},
};

// The values index kNatureKinds and kCacheSizes, so a new nature needs a row in all three. Their
// order matters too: RebuildGeometry tells points (1-7), lines (8-11) and the face (12) apart by
// comparing ranges.
constexpr ZNamed kNatures[] = {
    {"Point_AllCorners", 1},    {"Point_FaceCorners", 2},    {"Point_FaceMidEdges4", 3},
    {"Point_FaceMidEdges2", 4}, {"Point_SingleMidEdge", 5},  {"Point_FaceCenter", 6},
    {"Point_Custom", 7},        {"Line_FaceEdges4", 8},      {"Line_FaceEdges2", 9},
    {"Line_SingleEdge", 10},    {"Line_FaceMiddleEdge", 11}, {"Face_SingleFace", 12},
};

// A face number modulo 3 is its axis and the opposite face lies 3 further on: -Y is 4, and 4 % 3 =
// 1 is Y. ZNextAxisIfSame and the edge direction test in RebuildGeometry depend on this numbering.
constexpr ZNamed kFaces[] = {{"+X", 0}, {"+Y", 1}, {"+Z", 2}, {"-X", 3}, {"-Y", 4}, {"-Z", 5}};
constexpr ZNamed kAxes[] = {{"X", 0}, {"Y", 1}, {"Z", 2}};

// Gives the caller's own "unknown" value for a null name as well as for a name not in the table,
// so each finder can choose a result outside its valid values.
int32_t FindNoCase(std::span<const ZNamed> table, const char* name, int32_t unknown) {
    if (!name) return unknown;
    for (const ZNamed& entry : table)
        if (strcasecmp(entry.name, name) == 0) return entry.value;
    return unknown;
}

// Parameter kind by nature, 1 ... 12.
constexpr int32_t kNatureKinds[] = {0, 0, 1, 1, 2, 3, 1, 4, 1, 2, 3, 2, 1};
// Cache sizes by nature: points for 1-7, lines for 8-11.
constexpr int32_t kCacheSizes[] = {0, 8, 4, 4, 2, 1, 1, 1, 4, 2, 1, 1, 1};

constexpr const char* kUnknownText = "<Unknown>";

bool IsFace(int32_t f) {
    return f >= 0 && f <= 5;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return std::min(std::max(v, lo), hi);
}

// The names of a snap type text: its pieces between blanks, empty pieces
// (an empty text, doubled blanks) left out, so that they never match.
void SplitSnapTypes(const char* text, CZStringPtrFArray& out) {
    // Runs backwards so that RemoveAt does not shift pieces still to be visited. SharesSnapType
    // dereferences the pieces without a test and relies on the null ones being removed here.
    out.Split(text && *text ? text : nullptr, " ", -1);
    for (int32_t i = out.GetCount() - 1; i >= 0; --i)
        if (!out[i] || out[i]->IsEmpty()) out.RemoveAt(i);
}

}  // namespace

// Natures 0 and 1 both give kKindNone, as does anything out of range: the eight corners need no
// parameter. The result therefore does not tell whether a nature is set.
int32_t ZSnapNatureKind(int32_t nature) {
    return nature >= 1 && nature <= zsnap::kLastNature ? kNatureKinds[nature] : zsnap::kKindNone;
}

// None marks a key that is not in the table, which makes ZParseSnapDescriptor refuse the text. The
// kind must agree with the setter that handles the key, because SetValue picks the setter by the
// kind of the value.
CZValueKind ZSnapKeyValueKind(CZParamID key) {
    switch (key) {
        case zsnap::kSnapType:
            return CZValueKind::String;
        case zsnap::kNature:
        case zsnap::kBBoxFace:
        case zsnap::kEdgeDir:
        case zsnap::kBBoxFace1:
        case zsnap::kBBoxFace2:
            return CZValueKind::Long;
        case zsnap::kPointPos:
            return CZValueKind::Vct3;
        case zsnap::kPointOri:
            return CZValueKind::Ori;
        case zsnap::kOriOnly:
        case zsnap::kSticky:
        case zsnap::kMandatory:
        case zsnap::kFarSearch:
            return CZValueKind::Bool;
        case zsnap::kSnapDist:
        case zsnap::kDistRange:
        case zsnap::kUnsnapDist:
            return CZValueKind::Float;
        default:
            return CZValueKind::None;
    }
}

// Returns -1 for an unknown name; the parser tests for a negative key, so real keys must not be
// negative.
CZParamID ZFindSnapKey(const char* name) {
    return FindNoCase(kKeys, name, -1);
}

int32_t ZFindSnapNature(const char* name) {
    return FindNoCase(kNatures, name, 0);
}

int32_t ZFindSnapFace(const char* name) {
    return FindNoCase(kFaces, name, zsnap::kNoFace);
}

int32_t ZFindSnapAxis(const char* name) {
    return FindNoCase(kAxes, name, zsnap::kNoAxis);
}

// Keeps b unless it lies on the same axis as a, and then gives the next axis, as a positive face
// or an axis number. For a = 4 (-Y) and b = 1 (+Y) both reduce to 1, so the result is 2 (+Z); for
// a = 2 and b = 5 it wraps to 0. Adding 3 before the second modulo brings negative input into 0
// ... 2.
int32_t ZNextAxisIfSame(int32_t a, int32_t b) {
    const int32_t axis = ((a % 3) + 3) % 3;
    return axis == ((b % 3) + 3) % 3 ? (axis + 1) % 3 : b;
}

// ---------------------------------------------------------------------------

CZSnapDescriptor::CZSnapDescriptor(bool target) : m_flags(target ? zsnap::kFlagTarget : 0) {}

CZSnapDescriptor::~CZSnapDescriptor() = default;

// Keeps the text as given, for GetString and Write, and the split names for matching. Both must
// change together, so other methods set the types through here.
void CZSnapDescriptor::SetSnapTypes(const char* text) {
    m_snapTypesText.AssignCStr(text ? text : "");
    SplitSnapTypes(m_snapTypesText.GetText(), m_snapTypes);
}

// Two descriptors without names match each other, but one without names does not match one that
// has some. Otherwise a single common name is enough: "Wall Floor" and "Floor Roof" match through
// "Floor".
bool CZSnapDescriptor::SharesSnapType(const CZSnapDescriptor& other) const {
    if (m_snapTypes.GetCount() == 0 && other.m_snapTypes.GetCount() == 0) return true;
    for (int32_t i = 0; i < m_snapTypes.GetCount(); ++i)
        for (int32_t k = 0; k < other.m_snapTypes.GetCount(); ++k)
            if (m_snapTypes[i]->View() == other.m_snapTypes[k]->View()) return true;
    return false;
}

void CZSnapDescriptor::SetFlagBit(uint8_t bit, bool on) {
    m_flags = static_cast<uint8_t>(on ? (m_flags | bit) : (m_flags & ~bit));
}

// The mark is working state: it shares the flag byte with the lasting settings, and Read clears it
// from whatever the record holds.
void CZSnapDescriptor::SetMarked(bool on) {
    SetFlagBit(zsnap::kFlagMark, on);
}

// Setting the current nature again changes nothing, so its parameters survive; a real change
// resets them. The defaults +X with Y, or +X with +Y, already keep the second index off the axis
// of the first. Nature 0 is refused here; Clear is the way back to it.
void CZSnapDescriptor::SetNature(int32_t v) {
    if (v == m_nature || v < 1 || v > zsnap::kLastNature) return;
    // Links to the face, edge, point and OriOnly keys meant the old nature's.
    if (m_info) m_info->OnMatchKeysChanged(this, zsnap::kBBoxFace, zsnap::kOriOnly);
    FreePoint();
    FreeGeometry();
    switch (ZSnapNatureKind(v)) {
        case zsnap::kKindFace:
            m_first = 0;
            break;
        case zsnap::kKindFaceAxis:
        case zsnap::kKindTwoFaces:
            m_first = 0;
            m_second = 1;
            break;
        case zsnap::kKindPoint:
            m_point = std::make_unique<CZPose>();
            m_point->SetIdentity();
            break;
        default:
            break;
    }
    // Stored last, so that OnMatchKeysChanged above runs while the descriptor still reports the
    // old nature.
    m_nature = v;
}

// The cached geometry was computed with the old object's pose, so it is dropped when the object
// changes; a new info alone leaves it in place.
void CZSnapDescriptor::SetOwnerObject(CZObject* object, IZMOInfoOwner* info) {
    if (object != m_object) FreeGeometry();
    m_object = object;
    m_info = info;
}

// ---------------------------------------------------------------------------
// Keys

bool CZSnapDescriptor::GetBool(CZParamID key) const {
    switch (key) {
        case zsnap::kOriOnly:
            return (m_flags & zsnap::kFlagOriOnly) != 0;
        case zsnap::kSticky:
            return (m_flags & zsnap::kFlagSticky) != 0;
        case zsnap::kMandatory:
            return (m_flags & zsnap::kFlagMandatory) != 0;
        case zsnap::kFarSearch:
            return (m_flags & zsnap::kFlagFarSearch) != 0;
        default:
            return false;
    }
}

// The role limits the flags: OriOnly, Mandatory and FarSearch can be set on a source, Sticky on a
// target. A flag for the other role is ignored without an error.
void CZSnapDescriptor::SetBool(CZParamID key, bool v) {
    switch (key) {
        case zsnap::kOriOnly:
            if (IsSource()) SetFlagBit(zsnap::kFlagOriOnly, v);
            break;
        case zsnap::kSticky:
            if (IsTarget()) SetFlagBit(zsnap::kFlagSticky, v);
            break;
        case zsnap::kMandatory:
            if (IsSource()) SetFlagBit(zsnap::kFlagMandatory, v);
            break;
        case zsnap::kFarSearch:
            if (IsSource()) SetFlagBit(zsnap::kFlagFarSearch, v);
            break;
        default:
            break;
    }
}

// The same two fields serve several keys, so each key answers only under the kind that gives the
// field that meaning. Under another kind the caller gets kNoFace or kNoAxis, not a leftover index.
int32_t CZSnapDescriptor::GetLong(CZParamID key) const {
    const int32_t kind = GetKind();
    switch (key) {
        case zsnap::kNature:
            return m_nature;
        case zsnap::kBBoxFace:
            return kind == zsnap::kKindFace || kind == zsnap::kKindFaceAxis ? m_first : zsnap::kNoFace;
        case zsnap::kEdgeDir:
            return kind == zsnap::kKindFaceAxis ? m_second : zsnap::kNoAxis;
        case zsnap::kBBoxFace1:
            return kind == zsnap::kKindTwoFaces ? m_first : zsnap::kNoFace;
        case zsnap::kBBoxFace2:
            return kind == zsnap::kKindTwoFaces ? m_second : zsnap::kNoFace;
        default:
            return 0;
    }
}

void CZSnapDescriptor::SetLong(CZParamID key, int32_t v) {
    const int32_t kind = GetKind();
    switch (key) {
        case zsnap::kNature:
            SetNature(v);
            break;
        case zsnap::kBBoxFace:
            if (kind == zsnap::kKindFace || kind == zsnap::kKindFaceAxis) {
                m_first = Clamp(v, 0, 5);
                // The face has priority: a stored edge direction along its normal moves on. With
                // direction 1 (Y), choosing face 4 (-Y) turns the direction into 2 (Z).
                m_second = ZNextAxisIfSame(m_first, m_second);
            }
            break;
        case zsnap::kEdgeDir:
            if (kind == zsnap::kKindFaceAxis) m_second = ZNextAxisIfSame(m_first, Clamp(v, 0, 2));
            break;
        case zsnap::kBBoxFace1:
            if (kind == zsnap::kKindTwoFaces) {
                m_first = Clamp(v, 0, 5);
                m_second = ZNextAxisIfSame(m_first, m_second);
            }
            break;
        case zsnap::kBBoxFace2:
            // The second face gives way to the first, since two faces on one axis share no edge.
            // With +Z (2) stored as first, asking for -Z (5) stores (2 + 1) % 3 = 0, which is +X.
            if (kind == zsnap::kKindTwoFaces) m_second = ZNextAxisIfSame(m_first, Clamp(v, 0, 5));
            break;
        default:
            break;
    }
}

float CZSnapDescriptor::GetFloat(CZParamID key) const {
    switch (key) {
        case zsnap::kSnapDist:
            return m_snapDist;
        case zsnap::kDistRange:
            return m_distRange;
        case zsnap::kUnsnapDist:
            return m_unsnapDist;
        default:
            return 0.0f;
    }
}

// Distances belong to sources; on a target the call does nothing. Negative values become 0.
void CZSnapDescriptor::SetFloat(CZParamID key, float v) {
    if (!IsSource()) return;
    const float d = v < 0.0f ? 0.0f : v;
    switch (key) {
        case zsnap::kSnapDist:
            m_snapDist = d;
            break;
        case zsnap::kDistRange:
            m_distRange = d;
            break;
        case zsnap::kUnsnapDist:
            m_unsnapDist = d;
            break;
        default:
            break;
    }
}

// Gives the zero vector when the key or the nature has no position, so out is set in every case.
// GetOri does the same with the identity.
void CZSnapDescriptor::GetVct3(CZParamID key, CZVector3& out) const {
    out = key == zsnap::kPointPos && GetKind() == zsnap::kKindPoint && m_point ? m_point->position
                                                                               : CZVector3{0.0f, 0.0f, 0.0f};
}

void CZSnapDescriptor::SetVct3(CZParamID key, const CZVector3& v) {
    if (key == zsnap::kPointPos && GetKind() == zsnap::kKindPoint && m_point) m_point->position = v;
}

void CZSnapDescriptor::GetOri(CZParamID key, CZOrientation& out) const {
    if (key == zsnap::kPointOri && GetKind() == zsnap::kKindPoint && m_point)
        out.Assign(m_point->orientation);
    else
        out.SetIdentity();
}

void CZSnapDescriptor::SetOri(CZParamID key, const CZOrientation& v) {
    if (key == zsnap::kPointOri && GetKind() == zsnap::kKindPoint && m_point) m_point->orientation.Assign(v);
}

const char* CZSnapDescriptor::GetString(CZParamID key) const {
    return key == zsnap::kSnapType ? m_snapTypesText.GetText() : kUnknownText;
}

void CZSnapDescriptor::SetString(CZParamID key, const char* v) {
    if (key == zsnap::kSnapType) SetSnapTypes(v);
}

// Chooses the setter by the kind of the value, not by the key. Position, orientation and text each
// have a single key, so for these the key passed in is not looked at.
void CZSnapDescriptor::SetValue(CZParamID key, const CZTypedValue& value) {
    switch (value.GetKind()) {
        case CZValueKind::Bool:
            SetBool(key, value.GetBool());
            break;
        case CZValueKind::Float:
            SetFloat(key, value.GetFloat());
            break;
        case CZValueKind::Long:
            SetLong(key, value.GetLong());
            break;
        case CZValueKind::Vct3:
            if (const CZVector3* v = value.GetVct3()) SetVct3(zsnap::kPointPos, *v);
            break;
        case CZValueKind::Ori:
            if (const CZOrientation* o = value.GetOri()) SetOri(zsnap::kPointOri, *o);
            break;
        case CZValueKind::String:
            SetSnapTypes(value.GetText());
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Geometry

void CZSnapDescriptor::FreeGeometry() {
    m_points.clear();
    m_points.shrink_to_fit();
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_quad.reset();
    m_pointCount = 0;
    m_segmentCount = 0;
    m_faceValid = 0;
}

// Collects the corners the nature needs, moves them into the parent frame and derives the cached
// shape from them. Without a box, a pose or a nature, or when the corners cannot be had, the cache
// is emptied so that no outdated geometry remains. A face whose quad cannot be built only gets
// m_faceValid 0.
void CZSnapDescriptor::RebuildGeometry(const CZBox3D* box) {
    const CZFullKS* pose = m_object ? m_object->GetKS() : nullptr;
    const int32_t nature = m_nature;
    if (!box || !pose || nature < 1 || nature > zsnap::kLastNature) {
        FreeGeometry();
        return;
    }
    // The corners the nature is made of, each carried into the parent frame.
    std::array<CZVector3, 8> c{};
    int32_t n = 0;
    bool ok = true;
    switch (ZSnapNatureKind(nature)) {
        // Only nature 1, all corners, arrives here, as nature 0 was turned away above.
        case zsnap::kKindNone:
            box->GetCorners(std::span<CZVector3, 8>(c));
            n = 8;
            break;
        case zsnap::kKindFace:
            ok = box->GetFaceCorners(m_first, std::span<CZVector3, 4>(c.data(), 4));
            n = 4;
            break;
        case zsnap::kKindFaceAxis:
            // An edge direction along the face's own normal names no edge of it.
            ok = IsFace(m_first) && m_second >= 0 && m_second <= 2 && m_second != m_first % 3 &&
                 box->GetFaceCornersRotated(m_first, m_second, std::span<CZVector3, 4>(c.data(), 4));
            n = 4;
            break;
        case zsnap::kKindTwoFaces:
            ok = box->GetSharedEdge(m_first, m_second, std::span<CZVector3, 2>(c.data(), 2));
            n = 2;
            break;
        case zsnap::kKindPoint:
            ok = m_point != nullptr;
            if (ok) c[0] = m_point->position;
            n = 1;
            break;
        default:
            ok = false;
            break;
    }
    if (!ok) {
        FreeGeometry();
        return;
    }
    for (int32_t i = 0; i < n; ++i) pose->TransformPointInPlace(c[static_cast<size_t>(i)]);

    const size_t size = static_cast<size_t>(kCacheSizes[nature]);
    // Fills only the cache of the nature's own group. The other caches are already empty because
    // SetNature, Read and Clear free the geometry whenever the nature changes. Storage of the
    // right size is reused on later rebuilds.
    if (nature <= zsnap::kPointCustom) {
        if (m_points.size() != size) m_points.assign(size, CZVector3{});
        m_pointCount = static_cast<int32_t>(size);
        auto& p = m_points;
        switch (nature) {
            case zsnap::kPointAllCorners:
            case zsnap::kPointFaceCorners:
                for (size_t i = 0; i < size; ++i) p[i] = c[i];
                break;
            case zsnap::kPointFaceMidEdges4:
                // The modulo closes the loop: for i = 3 it pairs corner 3 with corner 0. This
                // needs corners that follow each other around the face.
                for (size_t i = 0; i < 4; ++i) p[i] = (c[i] + c[(i + 1) % 4]) * 0.5f;
                break;
            case zsnap::kPointFaceMidEdges2:
                p[0] = (c[0] + c[1]) * 0.5f;
                p[1] = (c[2] + c[3]) * 0.5f;
                break;
            case zsnap::kPointSingleMidEdge:
                p[0] = (c[0] + c[1]) * 0.5f;
                break;
            case zsnap::kPointFaceCenter:
                p[0] = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
                break;
            default:  // the custom point
                p[0] = c[0];
                break;
        }
        return;
    }
    if (nature <= zsnap::kLineFaceMiddleEdge) {
        if (m_lines.size() != size) m_lines.assign(size, CZLine{});
        int32_t kept = 0;
        // Writes into the next free slot but keeps it only if the line has a length, so a box with
        // no extent along an edge yields fewer lines. The next line then overwrites the rejected
        // one.
        auto add = [&](const CZVector3& a, const CZVector3& b) {
            CZLine& line = m_lines[static_cast<size_t>(kept)];
            line.Set(a, b);
            if (line.GetLengthSquared() != 0.0f) ++kept;
        };
        switch (nature) {
            case zsnap::kLineFaceEdges4:
                for (size_t i = 0; i < 4; ++i) add(c[i], c[(i + 1) % 4]);
                break;
            case zsnap::kLineFaceEdges2:
                add(c[0], c[1]);
                add(c[2], c[3]);
                break;
            case zsnap::kLineSingleEdge:
                add(c[0], c[1]);
                break;
            default:  // the middle line along the edge direction
                // Needs edges 0-1 and 2-3 to run the same way. Corners (0,0), (4,0), (0,2), (4,2)
                // give the line from (0,1) to (4,1); corners in loop order would put both ends on
                // the centre of the face.
                add((c[0] + c[2]) * 0.5f, (c[1] + c[3]) * 0.5f);
                break;
        }
        // May be less than m_lines.size(): a face with two edges of zero length keeps 2 of 4
        // slots. Readers must stop at this count, as the slots behind it hold no valid line.
        m_segmentCount = kept;
        return;
    }
    if (!m_quad) m_quad = std::make_unique<CZQuad3D>();
    m_faceValid = m_quad->SetFromCorners(std::span<const CZVector3, 4>(c.data(), 4)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZSnapDescriptor::Clear() {
    FreeGeometry();
    FreePoint();
    m_nature = zsnap::kNone;
    SetSnapTypes("");
}

void CZSnapDescriptor::Release() {
    Clear();
    m_object = nullptr;
    m_info = nullptr;
}

// Copies the settings, including the role, but neither the owner object nor the cache, which
// belong to this descriptor's own place in the scene. The self test is needed because Clear would
// wipe the source before it is copied.
void CZSnapDescriptor::Assign(const CZSnapDescriptor& other) {
    if (&other == this) return;
    Clear();
    m_flags = other.m_flags;
    SetSnapTypes(other.m_snapTypesText.GetText());
    // Set directly, because SetNature would reset the parameters and notify the info object. The
    // point pose is copied below, so the two descriptors do not share it.
    m_nature = other.m_nature;
    m_snapDist = other.m_snapDist;
    m_unsnapDist = other.m_unsnapDist;
    m_distRange = other.m_distRange;
    m_first = other.m_first;
    m_second = other.m_second;
    if (other.m_point) m_point = std::make_unique<CZPose>(*other.m_point);
}

// ---------------------------------------------------------------------------
// Record

int32_t CZSnapDescriptor::Write(CZOStream& stream) const {
    int32_t r = stream.WriteByte(m_flags);
    if (r < 0) return r;
    r = stream.WriteString(m_snapTypesText.GetText());
    if (r < 0) return r;
    r = stream.WriteCompactLong(13, m_nature);
    if (r < 0) return r;
    switch (GetKind()) {
        case zsnap::kKindFace:
            r = stream.WriteCompactLong(8, m_first);
            break;
        case zsnap::kKindFaceAxis:
        case zsnap::kKindTwoFaces:
            r = stream.WriteByte(m_first);
            if (r < 0) return r;
            r = stream.WriteByte(m_second);
            break;
        case zsnap::kKindPoint: {
            // A point nature without a pose still writes one, the identity, because Read expects a
            // pose for that kind.
            CZPose identity;
            identity.SetIdentity();
            r = (m_point ? *m_point : identity).WriteToStream(stream);
            break;
        }
        default:
            break;
    }
    if (r < 0) return r;
    if (IsSource()) {
        r = stream.WriteFloat(m_snapDist);
        if (r < 0) return r;
        r = stream.WriteFloat(m_distRange);
        if (r < 0) return r;
        r = stream.WriteFloat(m_unsnapDist);
        if (r < 0) return r;
    }
    return zr::kOk;
}

// Stops at the first failure and leaves what was read so far in place, so after an error the
// descriptor is a mix of old and new values. The nature is stored without notifying the info
// object.
int32_t CZSnapDescriptor::Read(CZIStream& stream) {
    uint8_t flags = 0;
    int32_t r = stream.ReadByte(flags);
    if (r < 0) return r;
    // The role comes from the record as well, so the IsSource test further down follows the flags
    // just read and not the role given at construction.
    m_flags = static_cast<uint8_t>(flags & ~zsnap::kFlagMark);
    const char* text = nullptr;
    int32_t length = 0;
    r = stream.ReadString(text, length);
    if (r < 0) return r;
    SetSnapTypes(text);
    int32_t nature = 0;
    r = stream.ReadCompactLong(13, nature);
    if (r < 0) return r;
    // No parameter kind reads a nature beyond 12: the rest of the record
    // could not be told apart.
    if (nature < 0 || nature > zsnap::kLastNature) return zr::kReadFail;
    FreeGeometry();
    FreePoint();
    m_nature = nature;
    uint8_t b = 0;
    switch (GetKind()) {
        case zsnap::kKindFace: {
            int32_t face = 0;
            r = stream.ReadCompactLong(8, face);
            if (r < 0) return r;
            m_first = face;
            break;
        }
        case zsnap::kKindFaceAxis:
        case zsnap::kKindTwoFaces:
            r = stream.ReadByte(b);
            if (r < 0) return r;
            m_first = b;
            r = stream.ReadByte(b);
            if (r < 0) return r;
            m_second = b;
            break;
        case zsnap::kKindPoint:
            m_point = std::make_unique<CZPose>();
            m_point->SetIdentity();
            r = m_point->ReadFromStream(stream);
            if (r < 0) return r;
            break;
        default:
            break;
    }
    if (IsSource()) {
        // Records before 3.0.37 hold no distances, so the current values stay. A 3.0.40 record
        // holds the snap distance and the range, and the unsnap distance is then set equal to the
        // snap distance; from 3.0.46 on it is read too.
        if (stream.IsVersionAtLeast(3, 0, 37)) {
            r = stream.ReadFloat(m_snapDist);
            if (r < 0) return r;
            r = stream.ReadFloat(m_distRange);
            if (r < 0) return r;
        }
        if (stream.IsVersionAtLeast(3, 0, 46)) {
            r = stream.ReadFloat(m_unsnapDist);
            if (r < 0) return r;
        } else {
            m_unsnapDist = m_snapDist;
        }
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Page texts

int32_t ZParseSnapDescriptor(CZSnapDescriptor& descriptor, CZStringPtrFArray& texts) {
    static constexpr char kNaturePrefix[] = "Nature=";
    // sizeof counts the closing zero, so 8 - 1 = 7 characters are skipped to reach the name of the
    // nature.
    constexpr int32_t kPrefixLength = sizeof(kNaturePrefix) - 1;
    // The nature must be applied before the other texts: SetNature resets the parameters, and
    // until the kind is known SetLong and the point setters would ignore their keys.
    for (int32_t i = 0; i < texts.GetCount(); ++i) {
        const CZString* text = texts[i];
        if (!text || !ZStartsWithNoCase(text->GetText(), kNaturePrefix)) continue;
        const int32_t nature = ZFindSnapNature(text->GetText() + kPrefixLength);
        texts.RemoveAt(i);
        if (nature == 0) return zr::kFail;
        descriptor.SetNature(nature);
        break;
    }
    // Goes from the last text to the first, and the order counts because a face can shift the edge
    // direction. With "EdgeDir=X" listed before "BBoxFace=+Y", the face is set first and X, which
    // is not on its axis, is then kept.
    for (int32_t i = texts.GetCount() - 1; i >= 0; --i) {
        const CZStringPtrFArray pieces(texts[i] ? texts[i]->GetText() : "", "=", -1);
        // Exactly one name and one value are accepted, so "A=B=C" fails. Both pointers below refer
        // into pieces, which lives until the end of this pass.
        if (pieces.GetCount() != 2) return zr::kFail;
        const char* name = pieces[0]->GetText();
        const char* valueText = pieces[1]->GetText();
        const CZParamID key = ZFindSnapKey(name);
        if (key < 0) return zr::kFail;
        const CZValueKind kind = ZSnapKeyValueKind(key);
        if (kind == CZValueKind::None) return zr::kFail;
        CZTypedValue value;
        // Faces and axes are Long values but are written as names such as "-Z" or "X", so they are
        // looked up in their tables instead of being parsed as numbers.
        if (key == zsnap::kBBoxFace || key == zsnap::kBBoxFace1 || key == zsnap::kBBoxFace2) {
            const int32_t face = ZFindSnapFace(valueText);
            if (face == zsnap::kNoFace) return zr::kFail;
            value.SetLong(face);
        } else if (key == zsnap::kEdgeDir) {
            const int32_t axis = ZFindSnapAxis(valueText);
            if (axis == zsnap::kNoAxis) return zr::kFail;
            value.SetLong(axis);
        } else {
            value.ClearAndSetKind(kind);
            if (!value.ParseText(valueText)) return zr::kFail;
            if (kind == CZValueKind::Ori) ZValueFromDisplayUnits(value, kDisplayUnitDegrees);
        }
        descriptor.SetValue(key, value);
    }
    return zr::kOk;
}
