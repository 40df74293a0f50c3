#pragma once
// CZMeshSurface: the polygon mesh, the geometry of almost every visible shape
// and the base of the primitive meshes, the cube and 3D text.
//
// Triangles and quads over the vertex array of CZGeometry, with a record per
// face (geometry/meshes/MeshRecords.h), each vertex's lists of the faces and edges
// that use it, an edge list, three modes that say where normals, colours and
// texture coordinates live, and the settings for smooth shading across
// creases. Faces are numbered triangles first: face i < triangle count is
// triangle i, face i >= triangle count is quad i - triangle count; face
// parameters and edges use this numbering. Corners run counter-clockwise
// seen from the front.
//
// Derived data (the edge list here; normals and feature edges with their own
// operations) carries stale flags: writers mark it stale when their lock
// closes, and a lock whose mask reads it rebuilds it first.
//
// Stream record (after the geometry level):
//   single-sided (byte); normal mode (compact, max 3); colour mode and
//   texture-coordinate mode (compact, max 4); crease angle, second angle
//   (floats); smooth and use-crease-angle (two packed bools); face block:
//   faces present (byte); int32 triangle count, the triangle records, 3 int32
//   corners per triangle; int32 quad count, the quad records, 4 int32 corners
//   per quad.
// When the mesh's data travels in a part 2 record (data-flags bit 2), the
// whole-stream writer sends an empty low-resolution copy in the main record.
#include "foundation/math/RTRay.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshKdTreeInterface.h"
#include "geometry/meshes/MeshRecords.h"
#include "geometry/model/Surface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zmeshparam {
inline constexpr CZParamID kFaceCount = 10305000;
inline constexpr CZParamID kSmooth = 10305001;
inline constexpr CZParamID kUseCreaseAngle = 10305002;
inline constexpr CZParamID kCreaseAngle = 10305003;
inline constexpr CZParamID kColorMode = 10305004;
inline constexpr CZParamID kFaceColor = 10305005;
inline constexpr CZParamID kTexCoordMode = 10305007;
inline constexpr CZParamID kCornerTexCoord = 10305010;      // element = face, sub-element = corner
inline constexpr CZParamID kHasCornerTexCoords = 10305011;  // per face
inline constexpr CZParamID kVertexCount = 10305013;
inline constexpr CZParamID kTriangleCount = 10305014;
inline constexpr CZParamID kQuadCount = 10305015;
inline constexpr CZParamID kEdgeCount = 10305016;
inline constexpr CZParamID kMinusOne = 10305017;
inline constexpr CZParamID kClosed = 10305018;
inline constexpr CZParamID kAlwaysFalse = 10305019;
}  // namespace zmeshparam

class CZFullKS;

class CZMeshSurface : public CZSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshSurface, CZSurface)
    Z_DECLARE_PARAMS(CZMeshSurface, CZSurface)

    // Normal modes.
    static constexpr int32_t kNormalsFlat = 0;
    static constexpr int32_t kNormalsSmooth = 1;
    static constexpr int32_t kNormalsCrease = 2;
    // Colour modes.
    static constexpr int32_t kColorsNone = 0;
    static constexpr int32_t kColorsPerFace = 1;
    static constexpr int32_t kColorsPerVertex = 2;
    // Texture-coordinate modes.
    static constexpr int32_t kTexCoordsNone = 0;
    static constexpr int32_t kTexCoordsPerVertex = 1;
    static constexpr int32_t kTexCoordsPerCorner = 2;
    static constexpr int32_t kTexCoordsPerCornerOrVertex = 3;
    static constexpr int32_t kMeshTextClassID = zcid::kTextGeom;

    // Stale flags of the derived data.
    struct ZStale {
        bool faceNormals = true;
        bool vertexNormals = true;
        bool cornerNormals = true;
        bool texCoordsToGenerate = false;
        bool edges = true;
        bool faceEdges = true;
        bool featureEdges = true;
    };

    CZMeshSurface();
    ~CZMeshSurface() override;

    uint16_t GetRecordTag() const override { return zcode::kMeshSurface; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshSurface + 1; }
    bool MayReplaceInPlace() const override { return true; }

    // --- CZEntity overrides
    void Reset() override;
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    // The per-corner texture coordinates are read by face and corner only.
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    int32_t GetParamCount(CZParamID id) const override;
    int32_t GetElementArity(CZParamID id, int32_t element) const override;
    bool GetBoolAt(CZParamID id, int32_t element) override;
    void GetColorAt(CZParamID id, int32_t element, int32_t space, CZColor& out) override;
    void SetColorAt(CZParamID id, int32_t element, int32_t space, const CZColor& v) override;
    void GetVct2AtSub(CZParamID id, int32_t element, int32_t corner, int32_t space, CZVector2& out) override;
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

    // --- CZGeometry overrides
    // Plain drawing: the edges as one batch of lines.
    void Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) override;
    void Lock(ZGeomAccess mask) override;
    void Unlock() override;
    // Clearing also sets the colour mode to none and a per-corner
    // texture-coordinate mode to per-vertex.
    void SetFrozen(bool frozen) override;
    void CreateVertexExtras(int32_t first, int32_t last) override;
    void DeleteVertexExtras(int32_t first, int32_t last) override;
    // Flags, then each list emptied and refilled with the other's entries in
    // order (only the flags from a geometry that is not a mesh).
    void CopyVertexExtras(const CZGeometry& other) override;
    void ClearGeometry() override;

    // --- Operations added by the mesh
    // Whether the mesh is a live primitive now (procedural and not frozen);
    // a mesh built from a profile answers by its own rule.
    virtual bool IsProceduralNow() const { return IsProcedural() && !IsFrozen(); }
    // An empty, frozen copy without colours or texture coordinates (with kept
    // positions when this mesh has them), sent in place of the mesh while its
    // data travels in a part 2 record.
    virtual void MakeLowResCopy();
    virtual void DeleteLowResCopy();

    // --- Modes and settings
    void SetNormalMode(int32_t mode);
    void SetSmooth(bool smooth);
    void SetUseCreaseAngle(bool use);
    // Kept in [0, pi].
    void SetCreaseAngle(float angle);
    void SetColourMode(int32_t mode);
    void SetTexCoordMode(int32_t mode);
    // The texture-mapping kind and argument of a textured shape's material.
    void SetTexCoordSource(int32_t kind, int32_t argument);
    bool IsSmooth() const { return m_smooth; }
    bool UsesCreaseAngle() const { return m_useCreaseAngle; }
    int32_t GetNormalMode() const { return m_normalMode; }
    int32_t GetColourMode() const { return m_colorMode; }
    int32_t GetTexCoordMode() const { return m_texCoordMode; }
    int32_t GetTexCoordModeForShape() const override { return m_texCoordMode; }
    void SetTexCoordModeForShape(int32_t mode) override { SetTexCoordMode(mode); }
    int32_t GetTexCoordSource() const { return m_texCoordSource; }
    // Projected coordinates by the texture-mapping kind (1 planar per vertex,
    // 2 box by extent order, 3 box with fixed axes; others nothing) with the
    // framework's tile size; afterwards they count as generated. A lock
    // reading texture coordinates runs it while they are to be generated.
    void GenerateTexCoords();
    int32_t GetTexCoordArgument() const { return m_texCoordArgument; }
    float GetCreaseAngle() const { return m_creaseAngle; }
    float GetSecondAngle() const { return m_secondAngle; }
    const ZStale& GetStaleFlags() const { return m_stale; }

    // Opaque black unless colour mode 1 and a valid face.
    CZColor GetFaceColor(int32_t face) const;
    void SetFaceColor(int32_t face, const CZColor& color);
    // Vertices that no face uses (lock 0x1000).
    int32_t CountUnusedVertices();
    // The kept position when kept positions are present, else the record's.
    CZVector3 GetVertexPosition(int32_t i) const;

    // --- Faces (callers hold a lock covering what they change)
    // Appends n faces with -1 corners and empty records (a colour block with
    // the draw colour in colour mode 1, a corner-normal block in normal mode 2).
    void AddTriangles(int32_t n);
    void AddQuads(int32_t n);
    // Sets one corner and moves the face between the vertices' face lists.
    void SetTriangleCorner(int32_t t, int32_t k, int32_t v);
    void SetQuadCorner(int32_t q, int32_t k, int32_t v);
    // Corners (a, b, c), or (a, c, b) with flip.
    void SetTriangle(int32_t t, int32_t a, int32_t b, int32_t c, bool flip);
    // Corners (a, b, c, d), or (a, d, c, b) with flip.
    void SetQuad(int32_t q, int32_t a, int32_t b, int32_t c, int32_t d, bool flip);
    // Triangles t = (a, b, c) and t + 1 = (a, c, d), each flipped with flip.
    void SetQuadAsTriangles(int32_t t, int32_t a, int32_t b, int32_t c, int32_t d, bool flip);
    // Gives triangle t a corner texture-coordinate block when it has none and
    // stores uv0, uv1, uv2 in corners 0, 1, 2, or uv0, uv2, uv1 with flip (the
    // corner order of SetTriangle).
    void SetTriangleCornerUVs(int32_t t, const CZVector2& uv0, const CZVector2& uv1, const CZVector2& uv2,
                              bool flip);
    // Fills the w.size() - 2 triangles from t on (already added) for the
    // convex polygon w, alternating from both ends so that the triangles stay
    // wide: n = 6 gives (0, 1, 2), (0, 2, 5), (5, 2, 3), (5, 3, 4) in w's
    // positions. Every triangle keeps the polygon's cyclic order (reversed
    // with flip). With one (u, v) per polygon vertex, each triangle gets them
    // as corner texture coordinates.
    void TriangulateStrip(int32_t t, std::span<const int32_t> w, bool flip,
                          std::span<const CZVector2> uvs = {});
    // Fills the w.size() - 2 triangles from t on (already added) for any
    // simple polygon w by ear clipping (geometry/meshes/PolygonKernel.h), with the
    // positions projected along normal; takes its own lock (positions read,
    // topology and texture coordinates written). Corners keep the polygon's
    // cyclic order (reversed with flip); with one (u, v) per polygon vertex,
    // each triangle gets them in the same corner order.
    // A flat tolerance > 0 keeps corners that lie on one line within it from
    // being cut off as slivers (ZEarClipPolygon).
    void TriangulatePolygon(int32_t t, std::span<const int32_t> w, const CZVector3& normal, bool flip,
                            std::span<const CZVector2> uvs = {}, double flatTolerance = 0.0);
    // TriangulatePolygon for a polygon and its extruded copy: front with
    // flip into the front.size() - 2 triangles from t, then back (of the
    // same size) with the opposite flip into as many after them, each under
    // its own lock as two calls would take. When back's points project to
    // front's plane points bit for bit, back takes front's triangles with
    // their last two corners swapped, which is what clipping it would give.
    void TriangulatePolygonPair(int32_t t, std::span<const int32_t> front, std::span<const int32_t> back,
                                const CZVector3& normal, bool flip);
    void RebuildVertexTriangleLists();
    void RebuildVertexQuadLists();
    // A batch of corner settings: while one is open, SetTriangleCorner and
    // SetQuadCorner write corners only, and closing it lays every vertex's
    // face lists out anew from the corners, face by face and corner by
    // corner, which is the order setting the corners of fresh faces one face
    // after the other in index order leaves. Builders that fill many fresh
    // faces open one so that no list grows entry by entry; nothing may read
    // the vertices' face lists while it is open.
    void BeginFaceBatch() { m_faceBatch = true; }
    void EndFaceBatch();

    // --- Removal and winding (callers hold a lock covering what they change)
    // Removes the listed triangles (quads); the others keep their order and
    // every vertex's list is renumbered in place (a removed index leaves it,
    // larger ones move down). Indexes outside the faces and repeats are
    // ignored.
    void RemoveTriangles(std::span<const int32_t> triangles);
    void RemoveQuads(std::span<const int32_t> quads);
    // Removes every face that uses one of the listed vertices (indexes that
    // are not vertices are ignored) and renumbers the other corners as they
    // will stand once those vertices are removed. The vertices stay.
    void RemoveFacesOfVertices(std::span<const int32_t> vertices);
    // Takes its own lock (topology read and written).
    void RemoveVertices(const CZLongFArray& vertices) override;
    // Reverses the winding of every face and toggles the flipped flag; twice
    // restores both. Takes its own lock.
    void FlipFaces() override;

    // --- Subdivision and simplification (each takes its own lock)
    // Splits faces 1-to-4: every face with no list, else the faces whose
    // corners are all marked as whole vertices (10300000) among the faces of
    // the listed vertices. A side's midpoint is shared by the faces on both
    // sides, a quad gets a centre vertex. With a list only one level takes
    // effect (new vertices carry no marks).
    void Subdivide(const CZLongFArray* vertices, int32_t levels) override;
    // Whether one level keeps the face count at or below 10000.
    bool CanSubdivide(const CZLongFArray* vertices) override;
    // Removes vertices that lie on flat parts of the surface (every pair of
    // faces across one of their edges within angle), every 1 / fraction-th
    // of those, and fills each hole by ear clipping. True when at least one
    // vertex was chosen.
    bool RemoveVertexAndFill(const CZLongFArray* vertices, float angle, float fraction) override;
    static constexpr int32_t kSubdivisionFaceLimit = 10000;

    // --- Derived data (Lock rebuilds what its mask reads)
    // Unit normal of every face (a quad's two halves; the second half takes
    // the first half's normal while the mesh is a live primitive). A face with
    // a corner that is not a vertex gets the zero normal.
    void UpdateFaceNormals();
    // Each vertex: the normalised sum of the face normals in its lists (a
    // quad's first half), (0, 0, 1) without faces.
    void UpdateVertexNormals();
    // Marks the edges whose faces meet at the crease angle or sharper, and
    // their vertices.
    void UpdateFeatureEdges();
    // Normal mode 2: each corner's normal, split at feature vertices between
    // the faces that meet within the crease angle.
    void UpdateCornerNormals();
    // Stored when face normals are up to date, else computed from the face's
    // first three corners; zero for an invalid face.
    void GetFaceNormal(int32_t face, CZVector3& out) const;
    // Stored when vertex normals are up to date, else the normalised sum of
    // GetFaceNormal over the vertex's faces; (0, 0, 1) without faces.
    void GetVertexNormal(int32_t i, CZVector3& out) const;
    // The per-corner normal (texture coordinate) of vertex v in the face
    // (triangles first, then quads); the face's first corner when v is not
    // one of its corners. The face normal (the vertex's coordinate) when the
    // face keeps no corner block; zero for an invalid face.
    void FindCornerNormal(int32_t face, int32_t v, CZVector3& out) const;
    void FindCornerTexCoord(int32_t face, int32_t v, CZVector2& out) const;
    // What the shaders draw: all smooth, all flat or mixed (lock 0x2010 in
    // normal mode 2 with a crease angle strictly between 0 and pi).
    void GetShadingKind(bool& smooth, bool& flat, bool& mixed);
    int32_t GetFeatureEdgeCount() const { return Rare() ? Rare()->featureEdgeCount : -1; }
    int32_t GetFeatureVertexCount() const { return Rare() ? Rare()->featureVertexCount : -1; }
    int32_t GetFeatureFaceUses() const { return Rare() ? Rare()->featureFaceUses : -1; }

    int32_t GetTriangleCount() const { return static_cast<int32_t>(m_triangles.size()); }
    int32_t GetQuadCount() const { return static_cast<int32_t>(m_quads.size()); }
    int32_t GetFaceCount() const { return GetTriangleCount() + GetQuadCount(); }
    std::span<const std::array<int32_t, 3>> GetTriangles() const { return m_triangles; }
    std::span<const std::array<int32_t, 4>> GetQuads() const { return m_quads; }
    // The face records with their optional blocks, by index within the kind.
    CZFaceRecordArray<CZTriangleRecord>& GetTriangleRecords() { return m_triangleRecords; }
    const CZFaceRecordArray<CZTriangleRecord>& GetTriangleRecords() const { return m_triangleRecords; }
    CZFaceRecordArray<CZQuadRecord>& GetQuadRecords() { return m_quadRecords; }
    const CZFaceRecordArray<CZQuadRecord>& GetQuadRecords() const { return m_quadRecords; }
    // Vertex i's record, none outside [0, vertex count). Its lists stay
    // valid until the mesh changes.
    std::optional<CZMeshVertexInfo> GetVertexInfo(int32_t i) const;
    // Vertex v's lists, empty outside [0, vertex count).
    std::span<const int32_t> GetVertexTriangles(int32_t v) const {
        LayOutFaceLists();
        return m_vertexTriangles.GetList(v);
    }
    std::span<const int32_t> GetVertexQuads(int32_t v) const {
        LayOutFaceLists();
        return QuadListOf(v);
    }
    // A mesh read from a stream lays its vertices' face lists out when they
    // are first read or changed, not while it is read: most meshes of a
    // scene are drawn without them. Every reader of the lists calls this
    // first; it does nothing once they are laid out. Safe for concurrent
    // const readers.
    void LayOutFaceLists() const {
        if (m_faceListsDue.load(std::memory_order_acquire) != 0) LayOutDueFaceLists();
    }
    // Whether the lists of some kind of face wait to be laid out.
    bool AreFaceListsDue() const { return m_faceListsDue.load(std::memory_order_acquire) != 0; }
    std::span<const int32_t> GetVertexEdges(int32_t v) const {
        return Rare() ? Rare()->vertexEdges.GetList(v) : std::span<const int32_t>{};
    }
    int32_t GetMarkedFaceCount() const { return m_markedFaces; }

    // --- Per-face blocks on every face
    void EnsureAllCornerNormals();
    void FreeAllCornerNormals();
    void FreeFaceTexCoords();
    void UnmarkAllFaceColors();

    // --- Edges
    // Rebuilds the edge list (with the per-face edge indexes when asked).
    void BuildEdges(bool withFaceEdges);
    // The edge (a, b), added for the face when new; -1 when a or b is not a
    // vertex (a face whose corners are not all set).
    int32_t FindOrAddEdge(int32_t a, int32_t b, int32_t face);
    int32_t GetEdgeCount() const { return static_cast<int32_t>(GetEdges().size()); }
    int32_t GetBoundaryEdgeCount() const { return Rare() ? Rare()->boundaryEdgeCount : 0; }
    std::span<const CZMeshEdge> GetEdges() const {
        return Rare() ? std::span<const CZMeshEdge>(Rare()->edges) : std::span<const CZMeshEdge>{};
    }
    std::span<const std::array<int32_t, 3>> GetTriangleEdges() const {
        return Rare() ? std::span<const std::array<int32_t, 3>>(Rare()->triangleEdges)
                      : std::span<const std::array<int32_t, 3>>{};
    }
    std::span<const std::array<int32_t, 4>> GetQuadEdges() const {
        return Rare() ? std::span<const std::array<int32_t, 4>>(Rare()->quadEdges)
                      : std::span<const std::array<int32_t, 4>>{};
    }

    // --- Queries
    // Surface points are (face index as a float, u, v) over the surface-point
    // face numbering: triangles 0..T-1, then quad q's first half T + 2q and its
    // second half T + 2q + 1; they stand for P0 + u (P1 - P0) + v (P2 - P0).
    // Faces with a corner that is not a vertex are skipped by every query.
    // The point of a surface point; the origin for an index that names no
    // valid face (negative, beyond the faces or not finite).
    void GetSurfacePoint(const CZVector3& surfacePoint, CZVector3& out);
    // The surface point nearest p; (-1, 0, 0) on a mesh without valid faces.
    // An exact hit ends the search; ties keep the earlier face.
    void FindClosestSurfacePoint(const CZVector3& p, CZVector3& out);
    // Mean of the face's corners (mesh face numbering); the origin for an
    // invalid face.
    void GetFaceCentroid(int32_t face, CZVector3& out) const;
    // Ray tests. They read stored face normals (a lock reading face normals
    // brings them up to date) and change only the ray, the hit and the
    // counter, so the ray tracer's threads call them at once. Each shortens
    // the ray's tMax to the hit and sets the hit's face id, u and v.
    // A face hit also resets the hit's two path caches. The traversal data
    // (the ray tracer's per-thread record of the calling thread, or null)
    // goes to the kd-tree.
    // Closest hit.
    bool IntersectRay(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal = nullptr);
    // Any hit (shadow rays).
    bool IntersectRayAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal = nullptr);
    // Face by face; with keepSearching the nearest hit, else the first.
    bool IntersectFaces(CZRTRay& ray, bool keepSearching, CZRTHit& hit, int64_t* tested) const;
    // The face of hit.faceId again, under the same culling; ray and hit unchanged.
    bool IntersectFace(CZRTRay& ray, const CZRTHit& hit) const;
    // Kd-tree: a copy of the settings is kept when the mesh is a live
    // primitive or has at least the settings' minimum primitive count, else
    // the settings are forgotten; with buildNow a tree is built when none is,
    // with the given scratch buffers and statistics record (neither is kept:
    // the pass that owns them frees them). Ray tests on a mesh with kept
    // settings build the tree on first use, once, however many threads ask,
    // with scratch of the builder's own and no statistics. Writing topology or positions, freeing the faces
    // and Reset release the tree (Reset also forgets the settings); copies never take it. Release only while
    // no ray test runs on the mesh.
    void SetKdTreeSettings(bool buildNow, const CZKdTreeSettings* settings, void* scratch, void* statistics);
    void BuildKdTree(void* scratch, void* statistics = nullptr);
    void ReleaseKdTree();
    void ForgetKdTree();
    bool HasKdTree() const {
        const ZRareData* rare = Rare();
        return rare && rare->kdTree.load(std::memory_order_acquire) != nullptr;
    }
    // The tree when one is built (none is built here).
    const IZMeshKdTree* GetBuiltKdTree() const {
        const ZRareData* rare = Rare();
        return rare ? rare->kdTree.load(std::memory_order_acquire) : nullptr;
    }
    // Triangles plus two per quad.
    int32_t GetPrimitiveCount() const { return GetTriangleCount() + 2 * GetQuadCount(); }

    // Position and normal of a hit (and, when asked, texture coordinates and
    // their surface derivatives), through pose when given (else in the mesh
    // frame). Zeros for a face id that names no valid face.
    void InterpolateHit(const CZRTHit& hit, const CZRTRay& ray, bool withTexCoords, bool withDerivatives,
                        const CZFullKS* pose, CZRTHitGeometry& out) const;
    // As InterpolateHit with the face normal and no derivatives.
    void GetHitFacetGeometry(const CZRTHit& hit, const CZRTRay& ray, bool withTexCoords, const CZFullKS* pose,
                             CZRTHitGeometry& out) const;

protected:
    size_t SmallBlockBytes(int32_t n, bool withKept) const override;
    void InsertVertexRecords(int32_t index, int32_t n) override;
    void RemoveVertexRecord(int32_t index) override;
    void RemoveVertexRecords(std::span<const int32_t> ascending) override;
    void ClearVertexRecords() override;
    // The face block of the record.
    [[nodiscard]] int32_t WriteFaceBlock(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadFaceBlock(CZIStream& stream);

private:
    // Parameter accessors: counts read under their lock.
    int32_t GetFaceCountParam();
    int32_t GetTriangleCountParam();
    int32_t GetQuadCountParam();
    int32_t GetEdgeCountParam();
    int32_t GetMinusOne() const { return -1; }
    bool IsClosedParam();
    bool GetAlwaysFalse() const { return false; }
    // What a freshly read mesh never uses, made on first use so that the
    // many small meshes of a scene stay small: the edges with their
    // per-vertex and per-face indexes and the feature counts drawn from
    // them, and the kd-tree state. While it is absent every list is empty,
    // the counts are what a mesh that never built edges answers and there
    // is no tree.
    struct ZRareData {
        explicit ZRareData(ZBulkArena* arena)
            : vertexEdges(arena),
              edges(ZArenaAllocator<CZMeshEdge>(arena)),
              triangleEdges(ZArenaAllocator<std::array<int32_t, 3>>(arena)),
              quadEdges(ZArenaAllocator<std::array<int32_t, 4>>(arena)) {}
        CZVertexListPool vertexEdges;
        ZArenaVector<CZMeshEdge> edges;
        ZArenaVector<std::array<int32_t, 3>> triangleEdges;
        ZArenaVector<std::array<int32_t, 4>> quadEdges;
        int32_t boundaryEdgeCount = 0;
        int32_t featureEdgeCount = -1;
        int32_t featureVertexCount = -1;
        int32_t featureFaceUses = -1;
        // Published with release once built; kdOwner keeps it alive.
        std::atomic<IZMeshKdTree*> kdTree{nullptr};
        std::unique_ptr<IZMeshKdTree> kdOwner;
        std::mutex kdBuildMutex;
        bool hasKdSettings = false;
        CZKdTreeSettings kdSettings;
    };
    // Null until first use; published with release so that ray tests on
    // other threads see it whole.
    const ZRareData* Rare() const { return m_rare.load(std::memory_order_acquire); }
    ZRareData* Rare() { return m_rare.load(std::memory_order_acquire); }
    // The record, made (with an empty edge list per vertex) when absent.
    ZRareData& RareData();

    // The corners of a ray-test face id, with the record's normal of that
    // face and the corner slots its blocks use; false for an id that names
    // no valid face.
    struct ZFaceHalf {
        std::array<int32_t, 3> corners;
        std::array<int32_t, 3> slots;
        CZVector3 normal;
        bool triangle;
        int32_t face;  // mesh face numbering
    };
    bool ResolveFaceId(ZFaceId id, ZFaceHalf& out) const;
    // The tree, built first when settings are held and the mesh is large
    // enough; null otherwise.
    const IZMeshKdTree* AcquireKdTree();
    // InterpolateHit with the normal taken by the given normal mode.
    void InterpolateHitAs(int32_t normalMode, const CZRTHit& hit, const CZRTRay& ray, bool withTexCoords,
                          bool withDerivatives, const CZFullKS* pose, CZRTHitGeometry& out) const;
    bool CornersValid(std::span<const int32_t> corners) const;
    // Triangles t, t + 1, ... from ear-clipping triangles over polygon w
    // (positions into w), with their last two corners swapped when
    // reversed; with one (u, v) per polygon vertex, as corner coordinates.
    void SetRingTriangles(int32_t t, std::span<const int32_t> w,
                          std::span<const std::array<int32_t, 3>> triangles, bool reversed,
                          std::span<const CZVector2> uvs);
    // The colour block (colour mode 1) and corner-normal block (normal mode
    // 2) of the faces from first on.
    template <typename Record>
    void GiveNewFacesTheirBlocks(CZFaceRecordArray<Record>& records, size_t first);
    template <typename Record, size_t N>
    // n faces (their count already read, not zero) read into a mesh that
    // holds none of their kind.
    [[nodiscard]] int32_t ReadFaces(CZIStream& stream, int32_t n,
                                    ZArenaVector<std::array<int32_t, N>>& corners,
                                    CZFaceRecordArray<Record>& records);
    // Frees the faces, their blocks, the edges and the per-face edge indexes.
    void FreeMeshLevel();
    void FreeFaces();
    // The face record's flags byte of face i, null for an invalid face.
    uint8_t* FaceFlags(int32_t face);
    const uint8_t* FaceFlags(int32_t face) const;
    void MarkAllStale();
    // The normalised sum of the stored normals of the faces in the vertex's
    // lists (a quad's first half), triangles first, each entry once per use.
    CZVector3 SumOfFaceNormals(const CZMeshVertexInfo& info) const;
    // One level of Subdivide; false when no face was selected.
    bool SubdivideOnce(std::span<const int32_t> vertices);
    // The faces one level splits (each once, in order of discovery).
    void SelectSubdivisionFaces(std::span<const int32_t> vertices, std::vector<int32_t>& triangles,
                                std::vector<int32_t>& quads) const;
    // Vertices RemoveVertexAndFill may remove, in list order.
    void SelectRemovableVertices(std::span<const int32_t> vertices, float angle, float fraction,
                                 std::vector<int32_t>& chosen);
    // RemoveFacesOfVertices for a list of vertices that is ascending,
    // distinct and in range. With relayLists the face lists are left as
    // they were, for the caller to lay out anew. Answers whether every
    // corner left names a vertex (of the mesh the removal leaves).
    bool RemoveFacesOfSortedVertices(std::span<const int32_t> ascending, bool relayLists = false);
    // Removes vertex v and fills its hole.
    void RemoveVertexFill(int32_t v);

    // Bits of m_faceListsDue: which kinds' lists wait to be laid out from the
    // corners, and whether those corners were checked to be vertices.
    static constexpr uint8_t kTriangleListsDue = 0x01;
    static constexpr uint8_t kQuadListsDue = 0x02;
    static constexpr uint8_t kTriangleCornersChecked = 0x04;
    static constexpr uint8_t kQuadCornersChecked = 0x08;
    // Lays out the lists that are due (LayOutFaceLists found some).
    void LayOutDueFaceLists() const;
    // The lists of the kinds in `due` (kTriangleListsDue, kQuadListsDue,
    // with their checked bits) are to be laid out from the corners as they
    // stand when first used; until then they hold no entries. Writers only.
    void SetFaceListsDue(uint8_t due);
    // The lists are about to be emptied or replaced whole: nothing that is
    // due needs laying out any more. Writers only.
    void ForgetDueFaceLists() { m_faceListsDue.store(0, std::memory_order_release); }
    // Clears the given bits of m_faceListsDue. Writers only.
    void ClearFaceListBits(uint8_t bits) {
        if (const uint8_t due = m_faceListsDue.load(std::memory_order_relaxed); due & bits)
            m_faceListsDue.store(static_cast<uint8_t>(due & ~bits), std::memory_order_release);
    }
    // The lists to change, laid out first when due.
    CZVertexListPool& TriangleLists() {
        LayOutFaceLists();
        return m_vertexTriangles;
    }
    CZVertexListPool& QuadLists() {
        LayOutFaceLists();
        return QuadPool();
    }
    // Quad list v as it stands (empty while the quads' lists are absent).
    std::span<const int32_t> QuadListOf(int32_t v) const {
        return m_vertexQuads ? m_vertexQuads->GetList(v) : std::span<const int32_t>{};
    }
    // The quads' lists, made (an empty list per vertex) when absent.
    CZVertexListPool& QuadPool();

    // Every array is carved from the geometry's arena while it has room.
    // What a part 2 read of a mesh without quads never touches (the quads'
    // records, the texture coordinate source, the angles, the marked count)
    // comes first, beside the geometry's own such members, so that reading
    // a mesh made long before skips whole cache lines; the members it does
    // touch follow, in about the order it touches them.
    CZFaceRecordArray<CZQuadRecord> m_quadRecords{SmallBlockArena()};
    int32_t m_texCoordSource = 1;
    int32_t m_texCoordArgument = 0;
    float m_creaseAngle = 1.0471976f;  // pi / 3
    float m_secondAngle = 0.5235988f;  // pi / 6, streamed only
    int32_t m_markedFaces = 0;
    ZArenaVector<std::array<int32_t, 3>> m_triangles{
        ZArenaAllocator<std::array<int32_t, 3>>(SmallBlockArena())};
    CZFaceRecordArray<CZTriangleRecord> m_triangleRecords{SmallBlockArena()};
    // The vertices' extra records beside the geometry's flag bytes: the
    // faces and edges that meet at each vertex. Mutable: a const reader
    // lays the face lists out when they are due. Read them through
    // GetVertexTriangles / GetVertexQuads (or after LayOutFaceLists) and
    // change them through TriangleLists / QuadLists. The quads' lists are
    // made with the first quad list that is laid out or changed (most
    // meshes have no quads, and their objects stay smaller); while they are
    // absent every quad list is empty and reads as in face order.
    mutable CZVertexListPool m_vertexTriangles{SmallBlockArena()};
    std::unique_ptr<CZVertexListPool> m_vertexQuads;
    ZArenaVector<std::array<int32_t, 4>> m_quads{ZArenaAllocator<std::array<int32_t, 4>>(SmallBlockArena())};
    int32_t m_normalMode = kNormalsSmooth;
    int32_t m_colorMode = kColorsNone;
    int32_t m_texCoordMode = kTexCoordsNone;
    bool m_smooth = true;
    bool m_useCreaseAngle = false;
    bool m_faceBatch = false;  // corners written without their vertices' lists
    // k...ListsDue and k...CornersChecked bits; set by writers, cleared with
    // release by whoever lays the lists out, read with acquire.
    mutable std::atomic<uint8_t> m_faceListsDue{0};
    ZStale m_stale;
    std::atomic<ZRareData*> m_rare{nullptr};  // owned
};
