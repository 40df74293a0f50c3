#pragma once
// CZSnapDescriptor: one set of snap features of a macro object: the corners
// of its box, points on one face, edges, a custom point or one face. A
// source descriptor belongs to a dragged object and looks for targets; a
// target descriptor belongs to an object others snap onto. It is owned by a
// CZMacroObjectInfo, which exposes its keys as parameters
// 20100000 + 100 * block + key, and it caches the geometry of its features
// in the owner object's parent frame for the snap engine.
//
// Keys (local parameter ids 20100000 + key) are looked up without regard to
// case by name in page texts: "SnapType", "Nature", "BBoxFace", "EdgeDir",
// "BBoxFace1", "BBoxFace2", "PointPos", "PointOri", "Sticky", "OriOnly",
// "Mandatory", "FarSearch", "SnapDist", "UnsnapDist", "DistRange".
#include "foundation/containers/StringPtrFArray.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Pose.h"
#include "foundation/math/Quad3D.h"
#include "foundation/math/Segment.h"
#include "foundation/math/Vector3.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/ParamID.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZBox3D;
class CZIStream;
class CZObject;
class CZOStream;
class CZSnapDescriptor;

// The holder of snap descriptors (the macro-object info): told when some of
// a descriptor's parameters change meaning, so that links to them go.
class IZMOInfoOwner {
public:
    virtual ~IZMOInfoOwner() = default;
    // The keys first ... last (local ids 20100000 + key) of the descriptor
    // changed meaning.
    virtual void OnMatchKeysChanged(CZSnapDescriptor* descriptor, CZParamID first, CZParamID last) = 0;
};

namespace zsnap {
// Local parameter ids of the descriptor's keys.
inline constexpr CZParamID kKeyBase = 20100000;
inline constexpr CZParamID kSnapType = 20100000;
inline constexpr CZParamID kNature = 20100001;
inline constexpr CZParamID kBBoxFace = 20100002;
inline constexpr CZParamID kEdgeDir = 20100003;
inline constexpr CZParamID kBBoxFace1 = 20100004;
inline constexpr CZParamID kBBoxFace2 = 20100005;
inline constexpr CZParamID kPointPos = 20100006;
inline constexpr CZParamID kPointOri = 20100007;
inline constexpr CZParamID kOriOnly = 20100008;
inline constexpr CZParamID kSticky = 20100020;
inline constexpr CZParamID kMandatory = 20100021;
inline constexpr CZParamID kFarSearch = 20100022;
inline constexpr CZParamID kSnapDist = 20100023;
inline constexpr CZParamID kDistRange = 20100024;
inline constexpr CZParamID kUnsnapDist = 20100025;
inline constexpr CZParamID kLastKey = kUnsnapDist;

// Natures.
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kPointAllCorners = 1;
inline constexpr int32_t kPointFaceCorners = 2;
inline constexpr int32_t kPointFaceMidEdges4 = 3;
inline constexpr int32_t kPointFaceMidEdges2 = 4;
inline constexpr int32_t kPointSingleMidEdge = 5;
inline constexpr int32_t kPointFaceCenter = 6;
inline constexpr int32_t kPointCustom = 7;
inline constexpr int32_t kLineFaceEdges4 = 8;
inline constexpr int32_t kLineFaceEdges2 = 9;
inline constexpr int32_t kLineSingleEdge = 10;
inline constexpr int32_t kLineFaceMiddleEdge = 11;
inline constexpr int32_t kFaceSingleFace = 12;
inline constexpr int32_t kLastNature = 12;

// Parameter kinds of the natures: what the nature needs besides the box.
inline constexpr int32_t kKindNone = 0;
inline constexpr int32_t kKindFace = 1;
inline constexpr int32_t kKindFaceAxis = 2;
inline constexpr int32_t kKindTwoFaces = 3;
inline constexpr int32_t kKindPoint = 4;

// Faces of the box and edge directions; kNoFace / kNoAxis in answers.
inline constexpr int32_t kNoFace = 7;
inline constexpr int32_t kNoAxis = 7;

// Flag bits.
inline constexpr uint8_t kFlagTarget = 0x01;
inline constexpr uint8_t kFlagSticky = 0x02;
inline constexpr uint8_t kFlagMandatory = 0x04;
inline constexpr uint8_t kFlagFarSearch = 0x08;
inline constexpr uint8_t kFlagOriOnly = 0x10;
inline constexpr uint8_t kFlagMark = 0x80;
}  // namespace zsnap

// The parameter kind (zsnap::kKind...) of a nature; 0 for one outside 1-12.
int32_t ZSnapNatureKind(int32_t nature);
// The value kind of a key (local id 20100000 + key); None for an id that is
// no key.
CZValueKind ZSnapKeyValueKind(CZParamID key);

// Lookups without regard to case in the key, nature, face and axis tables.
// Unknown names (and null) answer -1 (key: else the local id), 0 (nature),
// 7 (face: "+X" ... "-Z" give 0 ... 5) and 7 (axis: "X", "Y", "Z" give 0-2).
CZParamID ZFindSnapKey(const char* name);
int32_t ZFindSnapNature(const char* name);
int32_t ZFindSnapFace(const char* name);
int32_t ZFindSnapAxis(const char* name);
// When a mod 3 = b mod 3: (a mod 3 + 1) mod 3, else b. Keeps an edge
// direction or a second face off the axis of the first face.
int32_t ZNextAxisIfSame(int32_t a, int32_t b);

class CZSnapDescriptor {
public:
    explicit CZSnapDescriptor(bool target);
    CZSnapDescriptor(const CZSnapDescriptor&) = delete;
    CZSnapDescriptor& operator=(const CZSnapDescriptor&) = delete;
    ~CZSnapDescriptor();

    // Snap types: the text and its names (split at blanks; empty pieces
    // name nothing).
    void SetSnapTypes(const char* text);
    const CZString& GetSnapTypesText() const { return m_snapTypesText; }
    const CZStringPtrFArray& GetSnapTypes() const { return m_snapTypes; }
    // True when both descriptors have no snap type or share one (exact,
    // case-sensitive).
    bool SharesSnapType(const CZSnapDescriptor& other) const;

    // Nothing when v is the current nature or outside 1-12. Otherwise the
    // owner info is told that the face, edge, point and OriOnly keys change
    // meaning, the custom point and the cache go, and the nature's
    // parameters start over: face 0 (and second 1, or a point at identity).
    void SetNature(int32_t v);
    int32_t GetNature() const { return m_nature; }
    int32_t GetKind() const { return ZSnapNatureKind(m_nature); }
    uint8_t GetFlags() const { return m_flags; }
    bool IsTarget() const { return (m_flags & zsnap::kFlagTarget) != 0; }
    bool IsMarked() const { return (m_flags & zsnap::kFlagMark) != 0; }
    void SetMarked(bool on);
    // The nature's parameters as stored: the first face (kinds 1-3), the
    // edge direction or second face (kinds 2, 3), the custom point (kind 4,
    // null otherwise).
    int32_t GetFirstParam() const { return m_first; }
    int32_t GetSecondParam() const { return m_second; }
    const CZPose* GetPoint() const { return m_point.get(); }
    float GetSnapDist() const { return m_snapDist; }
    float GetUnsnapDist() const { return m_unsnapDist; }
    float GetDistRange() const { return m_distRange; }

    // The object whose box and pose give the features, and the info that
    // holds this descriptor; the cache goes when the object changes.
    void SetOwnerObject(CZObject* object, IZMOInfoOwner* info);
    CZObject* GetOwnerObject() const { return m_object; }
    IZMOInfoOwner* GetOwnerInfo() const { return m_info; }

    // Keys, by local id (20100000 + key). Getters answer the key's value or
    // the table's answer for a key that does not apply (face 7, string
    // "<Unknown>"); setters whose condition (nature kind, source or target)
    // does not hold change nothing.
    bool GetBool(CZParamID key) const;
    void SetBool(CZParamID key, bool v);
    int32_t GetLong(CZParamID key) const;
    void SetLong(CZParamID key, int32_t v);
    float GetFloat(CZParamID key) const;
    void SetFloat(CZParamID key, float v);
    void GetVct3(CZParamID key, CZVector3& out) const;
    void SetVct3(CZParamID key, const CZVector3& v);
    void GetOri(CZParamID key, CZOrientation& out) const;
    void SetOri(CZParamID key, const CZOrientation& v);
    const char* GetString(CZParamID key) const;
    void SetString(CZParamID key, const char* v);
    // By the value's kind: Bool, Float, Long to their setters with the key,
    // Vct3 to PointPos, Ori to PointOri, String to SnapType; others ignored.
    void SetValue(CZParamID key, const CZTypedValue& value);

    // Recomputes the cached features from the box (in the owner object's
    // frame) carried by the object's pose into its parent frame. Without a
    // box, object or pose, or with a face or axis that names no usable face
    // or edge, the cache is freed.
    void RebuildGeometry(const CZBox3D* box);
    void FreeGeometry();
    int32_t GetPointCount() const { return m_pointCount; }
    const CZVector3& GetPointAt(int32_t i) const { return m_points[static_cast<size_t>(i)]; }
    int32_t GetSegmentCount() const { return m_segmentCount; }
    const CZLine& GetLineAt(int32_t i) const { return m_lines[static_cast<size_t>(i)]; }
    bool IsFaceValid() const { return m_faceValid != 0; }
    const CZQuad3D* GetQuad() const { return m_quad.get(); }

    // Frees cache and point; nature 0, no snap types.
    void Clear();
    // Clear, then forgets owner object and info.
    void Release();
    // Clear, then copies flags, snap types, nature, distances and the
    // nature's parameters (a point of its own for kind 4).
    void Assign(const CZSnapDescriptor& other);

    // The record: flags, snap types text, nature (one byte), the nature's
    // parameters, and for sources the three distances. Reading stores what
    // it reads as it is (a nature outside 0-12 fails with -4) and honours
    // the stream's version for the distances.
    [[nodiscard]] int32_t Write(CZOStream& stream) const;
    [[nodiscard]] int32_t Read(CZIStream& stream);

private:
    void FreePoint() { m_point.reset(); }
    bool IsSource() const { return !IsTarget(); }
    void SetFlagBit(uint8_t bit, bool on);

    CZString m_snapTypesText;
    CZStringPtrFArray m_snapTypes;
    int32_t m_nature = zsnap::kNone;
    uint8_t m_flags = 0;
    int32_t m_first = 0;
    std::unique_ptr<CZPose> m_point;
    int32_t m_second = 0;
    float m_snapDist = 1.0f;
    float m_unsnapDist = 1.0f;
    float m_distRange = 1.0f;
    CZObject* m_object = nullptr;
    IZMOInfoOwner* m_info = nullptr;
    int32_t m_pointCount = 0;
    int32_t m_segmentCount = 0;
    uint8_t m_faceValid = 0;
    // The cache, of the nature's fixed size once made.
    std::vector<CZVector3> m_points;
    std::vector<CZLine> m_lines;
    std::unique_ptr<CZQuad3D> m_quad;
};

// Fills a descriptor from page texts of the form key "=" value (the
// "MOID=" piece already taken out). The first text that begins with
// "Nature=" (any case) sets the nature and leaves the list; the others are
// applied from the last to the first. 7 when every text was applied, -1 at
// the first that was not (unknown nature, key or name, a key without a
// value kind, not exactly one "=", a value that does not parse).
[[nodiscard]] int32_t ZParseSnapDescriptor(CZSnapDescriptor& descriptor, CZStringPtrFArray& texts);
