#pragma once
// CZGeometry: the data map that holds an array of vertices; the base of every
// geometry (meshes and their primitives, curves, 3D text, particle systems).
//
// It keeps the vertex records (CZVertex) and, beside them in flat arrays of
// the same length, the per-vertex extra records (the mark byte of each
// vertex here; a mesh adds each vertex's face and edge lists),
// an optional second copy of the positions ("kept positions", held by the
// bend and push-surface actions while they deform the geometry and streamed
// in place of the current positions), the presence of vertex colours and
// texture coordinates, the cached bounds, the vertex marks, and the access
// lock with its change counters (geometry/model/GeometryAccess.h).
//
// Every access to vertex data takes a lock whose mask says what is read and
// written. Reading locks rebuild procedural geometry (IsProcedural) whose
// generating parameters changed; writing locks advance the change counters
// when they close. A procedural geometry that is edited directly freezes
// itself first, so that the next reading lock does not throw the edit away.
//
// Vertex parameters:
//   10300000 the whole vertex (marks, relations)   10300001 vertex count (read only)
//   10300002 vertex position (Vct3, per vertex)     10300003 reserved mark
//   10300004 vertex colour (Color, per vertex)      10300005 texture coordinate (Vct2, per vertex)
//   10300006 all positions as one point list        10300007..9 reserved list forms
//   10300010 data travels in a part 2 record        10300011 part section
//   10300012 frozen
#include "foundation/containers/FlexArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/Vertex.h"
#include "geometry/model/DataMap.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct CZDrawContext;
class CZMaterial;
class CZObject;
class CZShape;
class IZGeometryPort;

namespace zgeomparam {
inline constexpr CZParamID kVertex = 10300000;
inline constexpr CZParamID kVertexCount = 10300001;
inline constexpr CZParamID kPosition = 10300002;
inline constexpr CZParamID kReserved = 10300003;
inline constexpr CZParamID kColor = 10300004;
inline constexpr CZParamID kTexCoord = 10300005;
inline constexpr CZParamID kPositionList = 10300006;
inline constexpr CZParamID kReservedList = 10300007;
inline constexpr CZParamID kColorList = 10300008;
inline constexpr CZParamID kTexCoordList = 10300009;
inline constexpr CZParamID kDataInPart2 = 10300010;
inline constexpr CZParamID kPartSection = 10300011;
inline constexpr CZParamID kFrozen = 10300012;

// The table flags of a procedural geometry's generating parameter: writable
// and animatable while the geometry is not frozen.
inline constexpr uint8_t kGenerating = zpf::kWritableAnimatable | zpf::kConditional;
}  // namespace zgeomparam

// The block a small geometry's arrays are carved from (m_arena) is a base:
// it is made before every member array and outlives them all.
class CZGeometry : public CZDataMap, public IZShapeGeometry, private ZBulkArenaOwner {
public:
    Z_DECLARE_CLASS_KIND(zcid::kGeometry, CZDataMap)
    Z_DECLARE_PARAMS(CZGeometry, CZDataMap)

    // Class ids this level tests.
    static constexpr int32_t kShapeClassID = zcid::kShape;
    static constexpr int32_t kRevolutionClassID = zcid::kMeshRevolution;
    static constexpr int32_t kExtrusionClassID = zcid::kMeshExtrusion;
    static constexpr int32_t kSubdivCurveClassID = zcid::kSubdivCurve;
    static constexpr int32_t kGeometryGeneratorClassID = zcid::kGeometryGenerator;

    // State bits.
    static constexpr uint8_t kBoxStale = 0x01;
    static constexpr uint8_t kVolumeStale = 0x02;
    static constexpr uint8_t kCentroidStale = 0x04;
    static constexpr uint8_t kRegenerating = 0x10;
    static constexpr uint8_t kHasKeptPositions = 0x20;
    static constexpr uint8_t kHasVertexColors = 0x40;
    static constexpr uint8_t kHasVertexUVs = 0x80;

    CZGeometry();
    ~CZGeometry() override;

    // --- CZEntity overrides
    void Reset() override;
    void CopyFrom(const CZEntity& other) override;
    bool ParamsRelated(CZParamID a, CZParamID b) const override;
    // A row marked conditional (a procedural geometry's generating
    // parameters) is writable only while the geometry is not frozen.
    bool IsParamWritable(CZParamID id) const override;
    int32_t GetParamCount(CZParamID id) const override;
    void GetVct2At(CZParamID id, int32_t element, int32_t space, CZVector2& out) override;
    void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v) override;
    void GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) override;
    void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override;
    void GetColorAt(CZParamID id, int32_t element, int32_t space, CZColor& out) override;
    void SetColorAt(CZParamID id, int32_t element, int32_t space, const CZColor& v) override;
    int32_t MarkParam(CZParamID id, int32_t element) override;
    void UnmarkParam(CZParamID id, int32_t element) override;
    bool IsParamMarked(CZParamID id, int32_t element) const override;
    bool HasMarkedParams() const override;
    void ResetCustomParams() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WritePartData(CZOStream& stream, int32_t part, float from, float to,
                                        uint8_t& flag) override;
    [[nodiscard]] int32_t ReadPartData(CZIStream& stream, int32_t part, float from, float to) override;

    // --- Operations added by the geometry (base behaviour as noted)
    // Removes the listed vertices; nothing here.
    virtual void RemoveVertices(const CZLongFArray& vertices);
    // Draws the geometry for the shape that shows it (none when no shape
    // draws it): a mesh its edges, a curve its line strip in the shape's
    // material.
    virtual void Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) = 0;
    // Draws the vertices as points in the plain or mark colours; in the
    // picking pass each vertex under its own pick name. primary: the drawing
    // shape is the geometry's primary owner.
    virtual void DrawControlPoints(const CZDrawContext* context, IZGeometryPort& port, bool primary);
    // Null lists mean every vertex / face.
    virtual void Subdivide(const CZLongFArray* vertices, int32_t levels);
    virtual bool CanSubdivide(const CZLongFArray* vertices);
    virtual bool RemoveVertexAndFill(const CZLongFArray* vertices, float angle, float fraction);
    virtual void FlipFaces() {}
    // Opens a bracket (geometry/model/GeometryAccess.h). Prefer CZGeometryLock.
    virtual void Lock(ZGeomAccess mask);
    // Closes the innermost bracket; nothing when none is open.
    virtual void Unlock();
    virtual bool IsProcedural() const { return false; }
    // Clearing the flag advances the parameters counter, so the next reading
    // lock regenerates.
    virtual void SetFrozen(bool frozen);
    virtual const char* GetRemovalTag() const { return "CodeToRemove"; }
    // Inserts n vertices at index (0..count): alpha 1, grey (0.8) colour and
    // (0, 0) texture coordinate where present, new extra records; owners and
    // links are told. Answers 0, or the vertex count when nothing could be
    // inserted (the count would reach 2^31 - 1, n < 0, index out of range).
    // No lock: callers hold one.
    virtual int32_t InsertVertices(int32_t n, int32_t index);
    // Gives vertices first..last a new, empty extra record (no marks).
    virtual void CreateVertexExtras(int32_t first, int32_t last);
    // Frees what the extra records of vertices first..last hold (a plain
    // record holds only its marks, which are cleared).
    virtual void DeleteVertexExtras(int32_t first, int32_t last);
    // Copies the extra records of a geometry with the same vertex count.
    virtual void CopyVertexExtras(const CZGeometry& other);
    virtual void UpdateBBox();
    virtual void UpdateVolume();
    virtual void UpdateCentroid();
    // Removes every vertex; a mesh removes its faces too.
    virtual void ClearGeometry() { ClearVertices(); }
    virtual void BuildFromProfile(CZShape* /*profile*/, CZShape* /*path*/) {}
    // The class's builder of procedural geometry; nothing here.
    virtual void RegeneratePrimitive() {}

    // --- IZShapeGeometry: the geometry as the shapes that show it use it.
    void LockForShape(uint32_t mask) override { Lock(mask); }
    void UnlockForShape() override { Unlock(); }
    int32_t GetShapeVertexCount() const override { return GetVertexCount(); }
    CZVector3 GetShapeVertexPosition(int32_t index) const override;
    int32_t GetShapeChangeCounter() const override { return GetChangeCounter(ZGeomCounter::Shape); }
    CZBox3D GetShapeBoundingBox() override { return GetBoundingBox(); }
    // Through a port that has the geometry calls; nothing otherwise. In the
    // picking pass the control points go under the geometry's stream address
    // as pick name.
    void DrawForShape(const CZObject* shape, const CZDrawContext* context, IZGraphPort& port) override;
    void DrawControlPointsForShape(const CZDrawContext* context, IZGraphPort& port, bool primary) override;
    void RegenerateFromParameters() override { Regenerate(); }

    // --- Non-virtual operations
    // Locks with mask 1, refreshes a stale box and answers it.
    CZBox3D GetBoundingBox();
    // Lock with mask 1, refresh when stale, answer.
    float GetVolume();
    CZVector3 GetCentroid();
    // The material the owner shapes agree on, else the framework's default
    // material (may be null).
    CZMaterial* GetOwnerMaterial() const;
    // The diffuse colour of GetOwnerMaterial, else (0.7, 0.7, 0.7, 1).
    CZColor GetDrawColor() const;
    // Writes position i (and kept position i when present); nothing for an
    // index out of range. No lock.
    void SetVertexPosition(int32_t i, const CZVector3& p);
    void RemoveVertexAt(int32_t index);
    // RemoveVertexAt for each listed index, highest first, in one pass over
    // the arrays. Indexes that are not vertices and repeats are ignored.
    void RemoveVerticesAt(std::span<const int32_t> ascending);
    void ClearVertices();
    void EnsureVertexColors();
    void DropVertexColors();
    void EnsureVertexUVs();
    void DropVertexUVs();
    void CreateSeparatePositions();
    void FreeSeparatePositions();
    void CopyPositionsToRecords();
    void CopyPositionsToSeparate();
    // Opaque black when i is out of range or colours are absent.
    CZColor GetVertexColor(int32_t i) const;
    // Vertex i's stored colour and texture coordinate, whether or not the
    // geometry has them (opaque black and (0, 0) until one is set); i must
    // be a vertex.
    CZColor GetStoredVertexColor(size_t i) const {
        return i < m_vertexColors.size() ? m_vertexColors[i] : kZDefaultVertexColor;
    }
    CZVector2 GetVertexUV(size_t i) const { return i < m_vertexUVs.size() ? m_vertexUVs[i] : CZVector2{}; }
    // Every vertex's colour or texture coordinate to write, one per vertex
    // (made with the first write). No lock: callers hold one.
    std::span<CZColor> GetVertexColorsForWrite();
    std::span<CZVector2> GetVertexUVsForWrite();
    // Rebuilds procedural geometry from its parameters (nothing when frozen,
    // and for revolutions and extrusions, which only RegenerateFromProfile
    // rebuilds).
    void Regenerate();
    void RegenerateFromProfile(CZShape* profile, CZShape* path);

    // --- State
    int32_t GetVertexCount() const { return static_cast<int32_t>(m_vertices.size()); }
    // The count read under a lock, as the vertex-count parameter answers it:
    // a procedural geometry rebuilds first.
    int32_t GetVertexCountLocked();
    std::span<CZVertex> GetVertices() { return m_vertices; }
    std::span<const CZVertex> GetVertices() const { return m_vertices; }
    // The mark byte of every vertex's extra record (zvertexmark bits), one per vertex.
    std::span<const uint8_t> GetVertexFlags() const { return m_vertexFlags; }
    // Empty unless kept positions are present and there are vertices.
    std::span<const CZVector3> GetKeptPositions() const { return m_keptPositions; }
    uint8_t GetStateBits() const { return m_state; }
    bool HasVertexColors() const { return (m_state & kHasVertexColors) != 0; }
    bool HasVertexUVs() const { return (m_state & kHasVertexUVs) != 0; }
    bool HasKeptPositions() const { return (m_state & kHasKeptPositions) != 0; }
    bool IsFrozen() const { return m_frozen; }
    bool IsFlipped() const { return m_flipped; }
    void SetFlipped(bool flipped) { m_flipped = flipped; }
    int32_t GetChangeCounter(ZGeomCounter which) const { return m_counters[static_cast<int32_t>(which)]; }
    int32_t GetRegenerationCount() const { return m_regenerationCount; }
    bool GetForceRegeneration() const { return m_forceRegeneration; }
    void SetForceRegeneration(bool force) { m_forceRegeneration = force; }
    // The next reading lock regenerates: forced, or the generating
    // parameters changed since the last regeneration.
    bool IsRegenerationPending() const {
        return m_forceRegeneration || GetChangeCounter(ZGeomCounter::Parameters) != m_snapshots[2];
    }
    int32_t GetMarkedVertexCount() const { return m_markedVertices; }
    // Open brackets.
    int32_t GetLockDepth() const { return m_accessStack.Depth(); }
    CZGeometry* GetLowResCopy() const { return m_lowResCopy.get(); }
    // The block a small geometry read into an empty one carves its arrays
    // from (no block for others).
    const ZBulkArena& GetSmallBlock() const { return m_arena; }

    // Undriven: frozen, or a revolution or extrusion that no geometry
    // generator writes. Such geometry is streamed with its vertices.
    bool IsUndriven() const;

protected:
    void AdvanceCounter(ZGeomCounter which) { ++m_counters[static_cast<int32_t>(which)]; }
    // Inside a regeneration: arrays emptied now are refilled at once, so
    // they keep their storage.
    bool IsRegenerating() const { return (m_state & kRegenerating) != 0; }
    // The innermost open mask, 0 when none.
    ZGeomAccess GetTopMask() const;
    void SetLowResCopy(std::unique_ptr<CZGeometry> copy) { m_lowResCopy = std::move(copy); }
    std::unique_ptr<CZGeometry> TakeLowResCopy() { return std::move(m_lowResCopy); }
    // Marks the source's geometry fields stale after a reading pass.
    void MarkBoxStale() { m_state |= kBoxStale; }
    // Stores the cached volume and clears its stale bit (the box is left as
    // it is).
    void StoreVolume(float volume) {
        m_volume = volume;
        m_state &= static_cast<uint8_t>(~kVolumeStale);
    }
    // A box of the class's own making (drawings that are not their
    // vertices); the box is no longer stale.
    void SetBoundingBox(const CZBox3D& box) {
        m_box = box;
        m_state &= static_cast<uint8_t>(~kBoxStale);
    }
    // The vertex list of a record: count, positions, colours, coordinates.
    [[nodiscard]] int32_t WriteVertexList(CZOStream& stream, bool withColors, bool withUVs) const;
    // Reads the flag byte (six or seven bools) and what follows.
    [[nodiscard]] int32_t ReadGeometryBody(CZIStream& stream, bool sevenBits);
    // The extra record's mark bit for a vertex parameter id, 0 for others.
    static uint8_t VertexMarkBit(CZParamID id);
    // Clears one mark bit on every vertex, adjusting the marked count.
    void ClearVertexMarks(uint8_t bit, bool counted);
    // Vertex i's mark byte, null for an index out of range.
    uint8_t* VertexFlagsAt(int32_t i);
    const uint8_t* VertexFlagsAt(int32_t i) const;
    // A geometry read with at most this many vertices into an empty one
    // keeps its arrays in one block (SmallBlockBytes) rather than one each.
    static constexpr int32_t kSmallBlockVertices = 4096;
    ZBulkArena* SmallBlockArena() { return &m_arena; }
    // The bytes the arrays of a geometry of n vertices take (with kept
    // positions when asked); a class that keeps more per vertex, or faces
    // over its vertices, adds what it expects to keep.
    virtual size_t SmallBlockBytes(int32_t n, bool withKept) const;
    // The extra-record arrays follow the vertex array: n new, empty records
    // (as CreateVertexExtras leaves them) opened at index, the record at index taken out, the records of a
    // set of vertices (ascending, distinct, in range) taken out in one pass, every record gone. A class that
    // keeps more per vertex extends them.
    virtual void InsertVertexRecords(int32_t index, int32_t n);
    virtual void RemoveVertexRecord(int32_t index);
    virtual void RemoveVertexRecords(std::span<const int32_t> ascending);
    virtual void ClearVertexRecords();

private:
    // Parameter accessors.
    // Every position as a heap copy the caller owns; a write sets the first
    // positions, as many as both lists have.
    void GetPositionList(int32_t space, CZPtrArray& out);
    void SetPositionList(int32_t space, const CZPtrArray& points);
    bool IsDataInPart2() const { return (GetDataFlags() & CZEntity::kHasPart2) != 0; }
    void SetDataInPart2(bool on);
    // A revolution or extrusion that no geometry generator drives cannot
    // follow its parameters: it stays frozen.
    void SetFrozenParam(bool frozen);
    // Stores the frozen flag; freezing also clears the force-regeneration flag.
    void StoreFrozen(bool frozen);

    // The open brackets' masks, innermost last. Brackets rarely nest more
    // than a few deep, so the first few masks live in the geometry itself
    // and a lock allocates nothing in the common case.
    class AccessStack {
    public:
        int32_t Depth() const { return m_depth; }
        void Push(ZGeomAccess mask);
        // The innermost mask; the caller checks Depth() > 0.
        ZGeomAccess Top() const {
            const size_t i = static_cast<size_t>(m_depth - 1);
            return i < kInline ? m_inline[i] : (*m_overflow)[i - kInline];
        }
        void Pop();

    private:
        static constexpr size_t kInline = 4;
        // The depth first: a lock reads it and the first mask beside it.
        int32_t m_depth = 0;
        ZGeomAccess m_inline[kInline] = {};
        // Masks beyond the inline ones, made when a bracket first nests that
        // deep (a pointer keeps every geometry object small).
        std::unique_ptr<std::vector<ZGeomAccess>> m_overflow;
    };

    bool HasGeneratorWriting() const;
    void RunRegeneration(bool fromProfile, CZShape* profile, CZShape* path);
    void NotifyOwnersVerticesAdded(int32_t n);
    void NotifyOwnersVerticesRemoved(int32_t n);
    // Tells owners and links that vertex index goes, clears its marks and
    // its per-vertex lists; the vertex and its records stay for the caller.
    void ForgetVertex(int32_t index);
    // Whether a link or an attached processor, action or sensor would hear
    // of an element of this geometry going.
    bool HasElementListeners() const;

    // Members in the order a mesh's part 2 read first touches them, that
    // read (and the lock its shapes take to count the vertices) touching
    // only the first few cache lines; what it never reaches (kept
    // positions, low-resolution copy, cached box, volume and centroid,
    // marked count) comes after.
    ZArenaVector<uint8_t> m_vertexFlags{ZArenaAllocator<uint8_t>(&m_arena)};  // the extra records' mark bytes
    // From here on what a shape counting the vertices reads (the count, and
    // what its lock and unlock read), close together.
    CZVertexArray m_vertices{ZArenaAllocator<CZVertex>(&m_arena)};
    int32_t m_counters[kGeomCounterCount] = {};
    uint8_t m_state = kBoxStale | kVolumeStale | kCentroidStale;
    bool m_frozen = false;
    bool m_flipped = false;
    bool m_forceRegeneration = false;
    // Shape, topology, parameters, colours, texture coordinates at the end of
    // the last regeneration.
    int32_t m_snapshots[5] = {};
    int32_t m_regenerationCount = 0;
    AccessStack m_accessStack;
    ZArenaVector<CZVector3> m_keptPositions{ZArenaAllocator<CZVector3>(&m_arena)};
    // Each vertex's colour and texture coordinate: empty until one is
    // written, then one per vertex, in step with the records.
    ZArenaVector<CZColor> m_vertexColors{ZArenaAllocator<CZColor>(&m_arena)};
    ZArenaVector<CZVector2> m_vertexUVs{ZArenaAllocator<CZVector2>(&m_arena)};
    std::unique_ptr<CZGeometry> m_lowResCopy;
    CZBox3D m_box;
    float m_volume = 0.0f;
    CZVector3 m_centroid;
    int32_t m_markedVertices = 0;
};

// Typed arrays of geometries (see foundation/containers/FlexArray.h).
Z_DECLARE_FARRAY(CZGeometryPtrFArray, CZGeometry*)
