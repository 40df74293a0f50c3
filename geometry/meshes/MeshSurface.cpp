// CZMeshSurface: construction, parameters, mode changes, marks, copying,
// releasing, the lock and plain drawing. Faces and edges are in
// MeshSurfaceFaces.cpp, the stream record in MeshSurfaceStream.cpp.
#include "geometry/meshes/MeshSurface.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "geometry/meshes/MeshLowRes.h"
#include "geometry/model/GeometryPort.h"
#include "geometry/modifiers/TexCoordGen.h"
#include "scene/services/WorldListServices.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <utility>

using namespace zmeshparam;

namespace {}  // namespace

CZMeshSurface::CZMeshSurface() = default;

// The low-resolution copy goes first, through DeleteLowResCopy, so that it is reset before it is
// destroyed; the record that RareData may have made goes last.
CZMeshSurface::~CZMeshSurface() {
    // The vertex records go with the geometry level; the faces and the copy here.
    DeleteLowResCopy();
    delete m_rare.load(std::memory_order_acquire);
}

// Answers the record and makes it on first use. Code that has no need to create one asks Rare()
// instead and takes null to mean that there are no edge lists, so a mesh whose edges were not
// asked for does without the record.
CZMeshSurface::ZRareData& CZMeshSurface::RareData() {
    if (ZRareData* rare = Rare()) return *rare;
    auto made = std::make_unique<ZRareData>(SmallBlockArena());
    // A new pool counts no vertices, while the insert and remove methods below move its count by
    // differences. It therefore has to start at the present count: with 8 vertices it opens 8
    // empty lists, which costs no slots while they are all empty.
    made->vertexEdges.InsertVertices(0, GetVertexCount());
    ZRareData* expected = nullptr;
    // Writers make it under the mesh's lock; the exchange keeps a second
    // maker from leaking one all the same.
    if (m_rare.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        return *made.release();
    // A failed exchange has stored the winner's pointer in expected. The record made here is still
    // owned by the unique_ptr and is freed on return.
    return *expected;
}

// Answers nullopt for an index outside the vertices. The lists are views into the pools, so face
// lists that are due have to be laid out before the views are taken.
std::optional<CZMeshVertexInfo> CZMeshSurface::GetVertexInfo(int32_t i) const {
    if (i < 0 || i >= GetVertexCount()) return std::nullopt;
    LayOutFaceLists();
    return CZMeshVertexInfo{GetVertexFlags()[static_cast<size_t>(i)], m_vertexTriangles.GetList(i),
                            QuadListOf(i), GetVertexEdges(i)};
}

// Adds the face arrays and the triangle lists to what the base class needs. For n = 8 that is 12
// triangles: 12 corner triples, 12 records and 36 list entries. With two vertices or fewer one
// face is assumed, because 2n - 4 would be zero or wrap round as an unsigned number.
size_t CZMeshSurface::SmallBlockBytes(int32_t n, bool withKept) const {
    // A closed surface of n vertices without holes has 2n - 4 triangles
    // (n - 2 quads take less), and each corner is an entry of its vertex's
    // triangle list. A mesh with more faces keeps the rest in blocks of
    // their own.
    const size_t faces = n > 2 ? 2 * static_cast<size_t>(n) - 4 : 1;
    size_t bytes = CZSurface::SmallBlockBytes(n, withKept) +
                   ZBulkArena::PieceBytes(faces * sizeof(std::array<int32_t, 3>)) +
                   ZBulkArena::PieceBytes(faces * sizeof(CZTriangleRecord)) +
                   CZVertexListPool::BytesFor(static_cast<size_t>(n), 3 * faces);
    // Room for optional blocks is counted only in the mode that gives every face such a block:
    // three normals per triangle for crease normals, one colour per triangle for face colours.
    if (m_normalMode == kNormalsCrease)
        bytes += ZBulkArena::PieceBytes(faces * sizeof(CZFaceRecordArray<CZTriangleRecord>::CornerNormals));
    if (m_colorMode == kColorsPerFace) bytes += ZBulkArena::PieceBytes(faces * sizeof(CZColor));
    return bytes;
}

void CZMeshSurface::InsertVertexRecords(int32_t index, int32_t n) {
    CZSurface::InsertVertexRecords(index, n);
    // The corners are not renumbered for the vertices opened (and a corner
    // past the last vertex may name a new one): lists due are laid out
    // against the vertices they were due for.
    LayOutFaceLists();
    // Up to here the pools still count the old vertices, since each keeps a count of its own that
    // moves with this call. All the pools have to move by the same index and n, or list i would
    // stop belonging to vertex i.
    m_vertexTriangles.InsertVertices(index, n);
    if (m_vertexQuads) m_vertexQuads->InsertVertices(index, n);
    if (ZRareData* rare = Rare()) rare->vertexEdges.InsertVertices(index, n);
}

// Takes the vertex's lists out of every pool, so the lists after it move down by one. Lists that
// are due are laid out first, while the pools still count the vertex; the face corners are not
// renumbered in this method.
void CZMeshSurface::RemoveVertexRecord(int32_t index) {
    CZSurface::RemoveVertexRecord(index);
    LayOutFaceLists();
    m_vertexTriangles.RemoveVertex(index);
    if (m_vertexQuads) m_vertexQuads->RemoveVertex(index);
    if (ZRareData* rare = Rare()) rare->vertexEdges.RemoveVertex(index);
}

// The batch form of RemoveVertexRecord. The indices must be ascending, distinct and in range, as
// the pools take them out in one pass.
void CZMeshSurface::RemoveVertexRecords(std::span<const int32_t> ascending) {
    CZSurface::RemoveVertexRecords(ascending);
    LayOutFaceLists();
    m_vertexTriangles.RemoveVertices(ascending);
    if (m_vertexQuads) m_vertexQuads->RemoveVertices(ascending);
    if (ZRareData* rare = Rare()) rare->vertexEdges.RemoveVertices(ascending);
}

void CZMeshSurface::ClearVertexRecords() {
    CZSurface::ClearVertexRecords();
    ForgetDueFaceLists();
    // During a regeneration the pools keep their storage for the vertices about to come; otherwise
    // it is given back, and the quad pool goes altogether. Either way the pools end with no
    // vertices.
    if (IsRegenerating()) {
        m_vertexTriangles.Empty();
        if (m_vertexQuads) m_vertexQuads->Empty();
    } else {
        m_vertexTriangles.Reset();
        m_vertexQuads.reset();
    }
    if (ZRareData* rare = Rare()) IsRegenerating() ? rare->vertexEdges.Empty() : rare->vertexEdges.Reset();
}

// Empties the lists of vertices first to last; there is nothing to allocate per vertex. With 8
// vertices the range 0 to 7 covers every list, so due lists are just forgotten. For 2 to 7 they
// are laid out first: lists 0 and 1 must keep their entries, and a layout done later would fill
// the emptied ones again.
void CZMeshSurface::CreateVertexExtras(int32_t first, int32_t last) {
    CZSurface::CreateVertexExtras(first, last);
    // Every list emptied needs no laying out first.
    if (first <= 0 && last >= m_vertexTriangles.GetVertexCount() - 1)
        ForgetDueFaceLists();
    else
        LayOutFaceLists();
    m_vertexTriangles.Clear(first, last);
    if (m_vertexQuads) m_vertexQuads->Clear(first, last);
    if (ZRareData* rare = Rare()) rare->vertexEdges.Clear(first, last);
}

// The same as creating them: the lists live in shared pools, so a vertex without extras is one
// whose lists are empty.
void CZMeshSurface::DeleteVertexExtras(int32_t first, int32_t last) {
    CreateVertexExtras(first, last);
}

// Copies the triangle, quad and edge lists of another mesh; a source that is not a mesh leaves
// this one's lists empty. Both sides lay out what is due first: the source so that there are real
// lists to copy, this mesh so that a layout still pending cannot replace the copied lists
// afterwards.
void CZMeshSurface::CopyVertexExtras(const CZGeometry& other) {
    CZSurface::CopyVertexExtras(other);
    const auto* mesh = dynamic_cast<const CZMeshSurface*>(&other);
    const ZRareData* otherRare = mesh ? mesh->Rare() : nullptr;
    if (mesh) mesh->LayOutFaceLists();
    LayOutFaceLists();
    if (!mesh) {
        m_vertexTriangles.ClearAll();
        if (m_vertexQuads) m_vertexQuads->ClearAll();
    } else {
        m_vertexTriangles.CopyFrom(mesh->m_vertexTriangles);
        if (mesh->m_vertexQuads) {
            QuadPool().CopyFrom(*mesh->m_vertexQuads);
        } else if (m_vertexQuads) {
            // The other's quad lists are all empty, over its vertices.
            CZVertexListPool none;
            // CopyFrom works over the vertices both pools have, so the empty pool needs the
            // source's vertex count. With 10 vertices here and 6 in the source, lists 0 to 5 are
            // emptied and 6 to 9 stay; a pool counting no vertices would empty none.
            none.InsertVertices(0, mesh->m_vertexTriangles.GetVertexCount());
            m_vertexQuads->CopyFrom(none);
        }
    }
    // Another mesh without the record has no edge lists to copy.
    if (otherRare)
        RareData().vertexEdges.CopyFrom(otherRare->vertexEdges);
    else if (ZRareData* rare = Rare())
        rare->vertexEdges.ClearAll();
}

// ---------------------------------------------------------------------------
// Lock

void CZMeshSurface::Lock(ZGeomAccess mask) {
    // The base class takes the lock first, so the rebuilding below happens while it is held. What
    // is rebuilt depends on both the mask and the stale flags: data that is stale but not asked
    // for stays stale until a later lock wants it.
    CZSurface::Lock(mask);
    // Each kind is rebuilt after what it is computed from.
    if ((mask & 0x1E) && m_stale.faceNormals) UpdateFaceNormals();
    // Vertex normals come after the face normals, which they are computed from.
    if ((mask & zgeom::kReadVertexNormals) && m_stale.vertexNormals) UpdateVertexNormals();
    // The edges and the per-face edge lists go stale separately, so a mesh with good edges may
    // still have to build the lists. They are requested from BuildEdges only when the mask asks
    // for them.
    if (((mask & 0x2018) && m_stale.edges) || ((mask & zgeom::kReadFaceEdges) && m_stale.faceEdges))
        BuildEdges((mask & zgeom::kReadFaceEdges) != 0);
    // Both bits of 0x18 are also in 0x1E and in 0x2018, so a lock that gets here has already had
    // stale face normals and stale edges renewed above. Moving this test up would work from old
    // data.
    if ((mask & 0x18) && m_stale.featureEdges) UpdateFeatureEdges();
    // Outside the crease mode the faces have no corner normal blocks to fill, so the stale flag is
    // left standing.
    if ((mask & zgeom::kReadCornerNormals) && m_stale.cornerNormals && m_normalMode == kNormalsCrease)
        UpdateCornerNormals();
    if ((mask & zgeom::kReadTexCoords) && m_texCoordMode != kTexCoordsNone && m_stale.texCoordsToGenerate)
        GenerateTexCoords();
}

// Fills the texture coordinates from the chosen source: 1 is planar per vertex, 2 and 3 are the
// two box forms per corner. The mode is set before the generator runs, so that storage of the
// right kind is in place. Without a framework the tile size is 0.
void CZMeshSurface::GenerateTexCoords() {
    IZFramework* framework = GetFramework();
    const float tileSize = framework ? framework->WorldLists().GetSecondWorldSetting() : 0.0f;
    switch (m_texCoordSource) {
        case 1:
            SetTexCoordMode(kTexCoordsPerVertex);
            ZGenerateTexCoordsPlanar(*this, tileSize);
            break;
        case 2:
            SetTexCoordMode(kTexCoordsPerCorner);
            ZGenerateCornerTexCoordsBoxByExtent(*this, m_texCoordArgument, tileSize);
            break;
        case 3:
            SetTexCoordMode(kTexCoordsPerCorner);
            ZGenerateCornerTexCoordsBoxFixed(*this, m_texCoordArgument, tileSize);
            break;
        default:
            // Any other source generates nothing and leaves the flag set, so the next lock that
            // reads coordinates comes here again.
            return;
    }
    // Cleared last, because SetTexCoordMode sets the flag whenever it changes the mode; cleared
    // earlier, the coordinates would be generated once more at the next lock.
    m_stale.texCoordsToGenerate = false;
}

// Turns what the lock was allowed to write into stale flags, by the mask alone and whether or not
// anything was written. Lock then rebuilds on demand. Without a lock held it does nothing.
void CZMeshSurface::Unlock() {
    if (GetLockDepth() == 0) return;
    // The mask has to be read before the base class's Unlock at the end gives the lock up.
    const ZGeomAccess m = GetTopMask();
    if (m & zgeom::kWriteTopology) m_stale.edges = m_stale.faceEdges = true;
    if (m & (zgeom::kWriteNormalMode | zgeom::kWriteTopology | zgeom::kWritePositions))
        m_stale.faceNormals = m_stale.vertexNormals = m_stale.cornerNormals = m_stale.featureEdges = true;
    // Changed normal settings reach the corner normals and the feature edges alone; the face and
    // vertex normals stay valid.
    if (m & zgeom::kWriteNormalSettings) m_stale.cornerNormals = m_stale.featureEdges = true;
    if (m & zgeom::kWriteTopology) m_stale.texCoordsToGenerate = true;
    // A tree whose leaves name moved or removed faces is rebuilt on demand.
    if (m & (zgeom::kWriteTopology | zgeom::kWritePositions)) ReleaseKdTree();
    // This test comes after the one for topology on purpose: a lock that wrote both the faces and
    // their coordinates ends with the flag cleared, so the coordinates just written are not
    // replaced by generated ones.
    if ((m & zgeom::kWriteTexCoords) && m_texCoordMode != kTexCoordsNone) m_stale.texCoordsToGenerate = false;
    CZSurface::Unlock();
}

// Marks all that is derived from the faces and positions. The flag for generating texture
// coordinates is left as it is, so coordinates already in place are not generated anew on this
// account.
void CZMeshSurface::MarkAllStale() {
    m_stale.faceNormals = m_stale.vertexNormals = m_stale.cornerNormals = true;
    m_stale.edges = m_stale.faceEdges = m_stale.featureEdges = true;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZMeshSurface::OwnParamRows() {
    using namespace zmeshparam;
    using zpf::kReadOnly, zpf::kWritable, zpf::kWritableAnimatable;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMeshSurface::GetFaceCountParam>(kFaceCount, kReadOnly),
        ZParamAccess<&CZMeshSurface::IsSmooth, &CZMeshSurface::SetSmooth>(kSmooth, kWritableAnimatable),
        ZParamAccess<&CZMeshSurface::UsesCreaseAngle, &CZMeshSurface::SetUseCreaseAngle>(kUseCreaseAngle,
                                                                                         kWritableAnimatable),
        ZParamAccess<&CZMeshSurface::GetCreaseAngle, &CZMeshSurface::SetCreaseAngle>(kCreaseAngle,
                                                                                     kWritableAnimatable),
        ZParamAccess<&CZMeshSurface::GetColourMode, &CZMeshSurface::SetColourMode>(kColorMode, kWritable),
        // Per face: GetColorAt and SetColorAt.
        ZParamDeclared(kFaceColor, CZValueKind::Color, kWritableAnimatable),
        ZParamMember<&CZMeshSurface::m_texCoordMode>(kTexCoordMode, kReadOnly),
        // Per face: GetBoolAt.
        ZParamDeclared(kHasCornerTexCoords, CZValueKind::Bool, kReadOnly),
        ZParamAccess<&CZGeometry::GetVertexCountLocked>(kVertexCount, kReadOnly),
        ZParamAccess<&CZMeshSurface::GetTriangleCountParam>(kTriangleCount, kReadOnly),
        ZParamAccess<&CZMeshSurface::GetQuadCountParam>(kQuadCount, kReadOnly),
        ZParamAccess<&CZMeshSurface::GetEdgeCountParam>(kEdgeCount, kReadOnly),
        ZParamAccess<&CZMeshSurface::GetMinusOne>(kMinusOne, kReadOnly),
        ZParamAccess<&CZMeshSurface::IsClosedParam>(kClosed, kReadOnly),
        ZParamAccess<&CZMeshSurface::GetAlwaysFalse>(kAlwaysFalse, kReadOnly),
    };
    // The table is static, so the span stays valid after the return.
    return kRows;
}

int32_t CZMeshSurface::GetFaceCountParam() {
    CZGeometryLock lock(*this, zgeom::kCounts);
    return GetFaceCount();
}

int32_t CZMeshSurface::GetTriangleCountParam() {
    CZGeometryLock lock(*this, zgeom::kCounts);
    return GetTriangleCount();
}

int32_t CZMeshSurface::GetQuadCountParam() {
    CZGeometryLock lock(*this, zgeom::kCounts);
    return GetQuadCount();
}

// Read under a lock for edges, because Lock is where stale edges are rebuilt; a plain GetEdgeCount
// could answer for the faces as they were.
int32_t CZMeshSurface::GetEdgeCountParam() {
    CZGeometryLock lock(*this, zgeom::kReadEdges);
    return GetEdgeCount();
}

// Closed means that there are edges and none of them is a boundary edge, so an empty mesh is not
// closed. A cube of 12 triangles has 18 edges with two faces each and is closed; with one triangle
// taken away, 3 of them are boundary edges and it is not.
bool CZMeshSurface::IsClosedParam() {
    CZGeometryLock lock(*this, zgeom::kReadEdges);
    return GetEdgeCount() > 0 && GetBoundaryEdgeCount() == 0;
}

// Corner coordinates can be read through GetVct2AtSub but not written or animated as a parameter.
// They are refused here, before the base class is asked, and have no row in the table above.
bool CZMeshSurface::IsParamWritable(CZParamID id) const {
    return id != kCornerTexCoord && CZSurface::IsParamWritable(id);
}

bool CZMeshSurface::IsParamAnimatable(CZParamID id) const {
    return id != kCornerTexCoord && CZSurface::IsParamAnimatable(id);
}

// The per-face parameters have one element per face. The lock needs a mesh that is not const,
// since taking it may rebuild derived data, hence the cast.
int32_t CZMeshSurface::GetParamCount(CZParamID id) const {
    if (id == kFaceColor || id == kCornerTexCoord || id == kHasCornerTexCoords) {
        CZGeometryLock lock(const_cast<CZMeshSurface&>(*this), zgeom::kCounts);
        return GetFaceCount();
    }
    return CZSurface::GetParamCount(id);
}

// Faces are numbered triangles first, then quads, here and in all the per-face methods below. With
// 10 triangles and 4 quads, face 12 is quad 2 and has 4 corners; face 14 does not exist and has 0.
int32_t CZMeshSurface::GetElementArity(CZParamID id, int32_t element) const {
    if (id != kCornerTexCoord) return CZSurface::GetElementArity(id, element);
    if (element < 0 || element >= GetFaceCount()) return 0;
    return element < GetTriangleCount() ? 3 : 4;
}

bool CZMeshSurface::GetBoolAt(CZParamID id, int32_t face) {
    if (id != kHasCornerTexCoords) return CZSurface::GetBoolAt(id, face);
    // Taken before the face is looked at: this lock may generate the coordinates, which can change
    // the mode and with it the corner blocks the faces have.
    CZGeometryLock lock(*this, zgeom::kReadTexCoords);
    if (face < 0 || face >= GetFaceCount()) return false;
    if (face < GetTriangleCount()) return m_triangleRecords[static_cast<size_t>(face)].HasCornerUVs();
    return m_quadRecords[static_cast<size_t>(face - GetTriangleCount())].HasCornerUVs();
}

void CZMeshSurface::GetColorAt(CZParamID id, int32_t face, int32_t space, CZColor& out) {
    if (id != kFaceColor) {
        CZSurface::GetColorAt(id, face, space, out);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kReadFaceColors);
    out = GetFaceColor(face);
}

// For the face colour the space argument is not used. A face out of range, or a mesh not in the
// per-face colour mode, is passed over silently by SetFaceColor.
void CZMeshSurface::SetColorAt(CZParamID id, int32_t face, int32_t space, const CZColor& v) {
    if (id != kFaceColor) {
        CZSurface::SetColorAt(id, face, space, v);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kWriteFaceColors);
    SetFaceColor(face, v);
}

// Answers the coordinates of one corner: the face's own block when it has one, else those of the
// vertex at that corner, else (0, 0).
void CZMeshSurface::GetVct2AtSub(CZParamID id, int32_t face, int32_t corner, int32_t space, CZVector2& out) {
    if (id != kCornerTexCoord) {
        CZSurface::GetVct2AtSub(id, face, corner, space, out);
        return;
    }
    CZGeometryLock lock(*this, zgeom::kReadTexCoords | zgeom::kReadTopology);
    // Set before the range checks, so that every early return leaves a defined result.
    out = {0.0f, 0.0f};
    const int32_t triangles = GetTriangleCount();
    if (face < 0 || face >= GetFaceCount() || corner < 0) return;
    const CZVector2* own = nullptr;
    int32_t vertex = -1;
    if (face < triangles) {
        if (corner >= 3) return;
        const size_t t = static_cast<size_t>(face);
        if (const auto* uvs = m_triangleRecords.GetCornerUVs(t)) own = &(*uvs)[static_cast<size_t>(corner)];
        vertex = m_triangles[t][static_cast<size_t>(corner)];
    } else {
        if (corner >= 4) return;
        const size_t q = static_cast<size_t>(face - triangles);
        if (const auto* uvs = m_quadRecords.GetCornerUVs(q)) own = &(*uvs)[static_cast<size_t>(corner)];
        vertex = m_quads[q][static_cast<size_t>(corner)];
    }
    if (own) {
        out = *own;
    } else if (vertex >= 0 && vertex < GetVertexCount()) {
        out = GetVertexUV(static_cast<size_t>(vertex));
    }
}

// ---------------------------------------------------------------------------
// Marks

uint8_t* CZMeshSurface::FaceFlags(int32_t face) {
    return const_cast<uint8_t*>(std::as_const(*this).FaceFlags(face));
}

// Null for a face out of range, which the callers have to test for. The pointer goes into the
// record arrays and so must not be kept across a change in the number of faces.
const uint8_t* CZMeshSurface::FaceFlags(int32_t face) const {
    if (face < 0 || face >= GetFaceCount()) return nullptr;
    if (face < GetTriangleCount()) return &m_triangleRecords[static_cast<size_t>(face)].flags;
    return &m_quadRecords[static_cast<size_t>(face - GetTriangleCount())].flags;
}

// Keeps m_markedFaces equal to the number of faces whose colour bit is set: the count moves only
// when the bit does, so marking a face twice counts once. HasMarkedParams relies on this instead
// of going through the faces.
int32_t CZMeshSurface::MarkParam(CZParamID id, int32_t face) {
    if (id != kFaceColor) return CZSurface::MarkParam(id, face);
    uint8_t* flags = FaceFlags(face);
    if (!flags) return zr::kFail;
    if (!(*flags & zfacemark::kColor)) {
        *flags |= zfacemark::kColor;
        ++m_markedFaces;
    }
    return 0;
}

void CZMeshSurface::UnmarkParam(CZParamID id, int32_t face) {
    if (id != kFaceColor) {
        CZSurface::UnmarkParam(id, face);
        return;
    }
    uint8_t* flags = FaceFlags(face);
    if (!flags || !(*flags & zfacemark::kColor)) return;
    *flags &= static_cast<uint8_t>(~zfacemark::kColor);
    --m_markedFaces;
}

bool CZMeshSurface::IsParamMarked(CZParamID id, int32_t face) const {
    if (id != kFaceColor) return CZSurface::IsParamMarked(id, face);
    const uint8_t* flags = FaceFlags(face);
    return flags && (*flags & zfacemark::kColor) != 0;
}

bool CZMeshSurface::HasMarkedParams() const {
    return CZSurface::HasMarkedParams() || m_markedFaces != 0;
}

// Reports the parameter as removed, then clears the bit face by face and takes each one off the
// count. The flags pointer needs no null test here, as the loop stays within the face count.
void CZMeshSurface::UnmarkAllFaceColors() {
    OnParamRemoved(kFaceColor);
    for (int32_t face = 0; face < GetFaceCount(); ++face) {
        uint8_t* flags = FaceFlags(face);
        if (!(*flags & zfacemark::kColor)) continue;
        *flags &= static_cast<uint8_t>(~zfacemark::kColor);
        --m_markedFaces;
    }
}

// ---------------------------------------------------------------------------
// Per-face blocks on every face

void CZMeshSurface::EnsureAllCornerNormals() {
    if (m_normalMode != kNormalsCrease) return;
    m_triangleRecords.EnsureAllCornerNormals();
    m_quadRecords.EnsureAllCornerNormals();
}

// Has to run while m_normalMode still holds the mode being left. Called after the change it would
// return at once and the blocks would stay.
void CZMeshSurface::FreeAllCornerNormals() {
    if (m_normalMode != kNormalsCrease) return;
    m_triangleRecords.FreeAllCornerNormals();
    m_quadRecords.FreeAllCornerNormals();
}

// Like FreeAllCornerNormals, this goes by the present mode, so it is called before m_texCoordMode
// changes. The two modes tested are the ones in which faces may have corner blocks.
void CZMeshSurface::FreeFaceTexCoords() {
    if (m_texCoordMode != kTexCoordsPerCorner && m_texCoordMode != kTexCoordsPerCornerOrVertex) return;
    m_triangleRecords.FreeAllCornerUVs();
    m_quadRecords.FreeAllCornerUVs();
}

// ---------------------------------------------------------------------------
// Modes

void CZMeshSurface::SetNormalMode(int32_t mode) {
    if (mode == m_normalMode) return;
    CZGeometryLock lock(*this, zgeom::kWriteNormalMode);
    FreeAllCornerNormals();  // only in the old mode 2
    m_normalMode = mode;
    EnsureAllCornerNormals();  // only in the new mode 2
    if (mode == kNormalsFlat) {
        // m_useCreaseAngle is left alone, so the choice survives a spell of flat shading: from
        // crease mode, SetSmooth(false) gives flat, and SetSmooth(true) then goes back to crease.
        m_smooth = false;
    } else if (mode == kNormalsSmooth) {
        m_smooth = true;
        m_useCreaseAngle = false;
    } else if (mode == kNormalsCrease) {
        m_smooth = true;
        m_useCreaseAngle = true;
    }
}

void CZMeshSurface::SetSmooth(bool smooth) {
    if (smooth == m_smooth) return;
    if (!smooth) {
        SetNormalMode(kNormalsFlat);
    } else {
        SetNormalMode(m_useCreaseAngle ? kNormalsCrease : kNormalsSmooth);
    }
}

void CZMeshSurface::SetUseCreaseAngle(bool use) {
    if (use == m_useCreaseAngle) return;
    if (m_smooth) {
        SetNormalMode(use ? kNormalsCrease : kNormalsSmooth);
    } else {
        // With flat shading the choice has no effect on the normals yet; it is remembered for the
        // next SetSmooth(true).
        m_useCreaseAngle = use;
    }
}

// The angle is in radians and is held to 0 to pi. The comparison comes after the clamping, so
// asking for 4.0 when the angle is already pi changes nothing and makes nothing stale.
void CZMeshSurface::SetCreaseAngle(float angle) {
    if (angle < 0.0f) angle = 0.0f;
    if (angle > kZPi) angle = kZPi;
    if (angle == m_creaseAngle) return;
    CZGeometryLock lock(*this, zgeom::kWriteNormalSettings);
    m_creaseAngle = angle;
}

// Frees the colours of the old mode, makes those of the new one and fills them with the draw
// colour, so that switching the mode does not by itself change the look to black.
void CZMeshSurface::SetColourMode(int32_t mode) {
    if (mode == m_colorMode) return;
    const int32_t old = m_colorMode;
    // The marks live in the face flags and outlast the colour blocks, so they are taken off
    // separately, while the old mode still holds.
    if (old == kColorsPerFace && GetFaceCount() > 0) UnmarkAllFaceColors();
    {
        CZGeometryLock lock(*this, zgeom::kWriteModes | zgeom::kWriteFaceColors | zgeom::kWriteVertexColors |
                                       zgeom::kReadTopology);
        if (old == kColorsPerFace) {
            m_triangleRecords.FreeAllColors();
            m_quadRecords.FreeAllColors();
        } else if (old == kColorsPerVertex) {
            DropVertexColors();
        }
        m_colorMode = mode;
        if (mode == kColorsNone) {
            DropVertexColors();
        } else if (mode == kColorsPerFace) {
            DropVertexColors();
            const CZColor color = GetDrawColor();
            m_triangleRecords.EnsureAllColors(color);
            m_quadRecords.EnsureAllColors(color);
        } else if (mode == kColorsPerVertex) {
            EnsureVertexColors();
            const CZColor color = GetDrawColor();
            for (CZColor& c : GetVertexColorsForWrite()) c = color;
        }
    }
    // Stored colours go with a frozen mesh, as SetFrozen(false) sets the mode back to none. Both
    // this and the notice below come after the lock's scope has ended, when the mode and the
    // colours are in place.
    if (mode != kColorsNone && IsProceduralNow()) SetFrozen(true);
    if (mode == kColorsPerFace && GetFaceCount() > 0) OnParamElementsInserted(kFaceColor, 0, GetFaceCount());
}

// Changes where texture coordinates are kept. Per vertex starts from zeros; per corner or vertex
// keeps whatever the vertices hold as the fallback; the other modes drop the vertex coordinates.
// The modes with corner blocks also freeze a procedural mesh.
void CZMeshSurface::SetTexCoordMode(int32_t mode) {
    if (mode == m_texCoordMode) return;
    FreeFaceTexCoords();  // only in the old modes 2 and 3
    {
        CZGeometryLock lock(*this, zgeom::kWriteModes | zgeom::kWriteTexCoords | zgeom::kReadTopology);
        m_texCoordMode = mode;
        if (mode == kTexCoordsPerVertex) {
            EnsureVertexUVs();
            for (CZVector2& uv : GetVertexUVsForWrite()) uv = CZVector2{};
        } else if (mode == kTexCoordsPerCornerOrVertex) {
            EnsureVertexUVs();
            if (IsProceduralNow()) SetFrozen(true);
        } else {
            DropVertexUVs();
            if (mode == kTexCoordsPerCorner && IsProceduralNow()) SetFrozen(true);
        }
    }
    // Has to follow the inner scope: the lock there is for writing texture coordinates, and its
    // Unlock clears this flag in every mode but none.
    m_stale.texCoordsToGenerate = true;
}

// Chooses how coordinates are generated; the work itself waits for the next lock that reads them.
// Kinds 0 and 4 are ignored, 1 means per vertex, 2 and 3 per corner, and any other kind is used as
// the mode itself.
void CZMeshSurface::SetTexCoordSource(int32_t kind, int32_t argument) {
    if (kind == 0 || kind == 4) return;
    const int32_t mode = kind == 1                  ? kTexCoordsPerVertex
                         : (kind == 2 || kind == 3) ? kTexCoordsPerCorner
                                                    : kind;
    if (kind == m_texCoordSource && argument == m_texCoordArgument && mode == m_texCoordMode) return;
    m_texCoordSource = kind;
    m_texCoordArgument = argument;
    SetTexCoordMode(mode);
    // Needed although SetTexCoordMode sets it too: going from kind 2 to kind 3 keeps the
    // per-corner mode, so that call returns early, yet the coordinates have to be generated by the
    // other method.
    m_stale.texCoordsToGenerate = true;
}

// Unfreezing gives up what a procedural mesh does not keep: its colours and its corner
// coordinates. The setters called here may freeze the mesh in other modes, but not in the two
// chosen, so the calls do not undo each other.
void CZMeshSurface::SetFrozen(bool frozen) {
    CZSurface::SetFrozen(frozen);
    if (frozen) return;
    SetColourMode(kColorsNone);
    if (m_texCoordMode == kTexCoordsPerCorner || m_texCoordMode == kTexCoordsPerCornerOrVertex)
        SetTexCoordMode(kTexCoordsPerVertex);
}

// ---------------------------------------------------------------------------
// Face colours and queries

CZColor CZMeshSurface::GetFaceColor(int32_t face) const {
    const CZColor black(0.0f, 0.0f, 0.0f, 1.0f);
    if (m_colorMode != kColorsPerFace || face < 0 || face >= GetFaceCount()) return black;
    const CZColor* color = face < GetTriangleCount()
                               ? m_triangleRecords.GetColor(static_cast<size_t>(face))
                               : m_quadRecords.GetColor(static_cast<size_t>(face - GetTriangleCount()));
    // A face without a colour block reads as opaque black, the same as a face out of range.
    return color ? *color : black;
}

void CZMeshSurface::SetFaceColor(int32_t face, const CZColor& color) {
    if (m_colorMode != kColorsPerFace || face < 0 || face >= GetFaceCount()) return;
    if (face < GetTriangleCount())
        m_triangleRecords.EnsureColor(static_cast<size_t>(face)) = color;
    else
        m_quadRecords.EnsureColor(static_cast<size_t>(face - GetTriangleCount())) = color;
}

// Counts the vertices that no triangle and no quad uses. The lists due are laid out before the
// loop, since an outdated list would make a used vertex look unused.
int32_t CZMeshSurface::CountUnusedVertices() {
    CZGeometryLock lock(*this, zgeom::kCounts);
    int32_t unused = 0;
    LayOutFaceLists();
    for (int32_t i = 0; i < GetVertexCount(); ++i)
        if (m_vertexTriangles.GetList(i).empty() && QuadListOf(i).empty()) ++unused;
    return unused;
}

// Prefers the kept positions where they exist and reach as far as i, and falls back on the vertex
// array. An index out of range gives a default vector.
CZVector3 CZMeshSurface::GetVertexPosition(int32_t i) const {
    if (i < 0 || i >= GetVertexCount()) return {};
    std::span<const CZVector3> kept = GetKeptPositions();
    if (HasKeptPositions() && static_cast<size_t>(i) < kept.size()) return kept[static_cast<size_t>(i)];
    return GetVertices()[static_cast<size_t>(i)].position;
}

// ---------------------------------------------------------------------------
// Drawing

void CZMeshSurface::Draw(const CZObject*, const CZDrawContext*, IZGeometryPort& port) {
    if (GetVertexCount() == 0) return;
    // The lock brings the edges up to date with the faces. The loop depends on that, as it uses
    // the edge ends as indices without checking them. A side shared by two faces is one edge and
    // so is drawn once.
    CZGeometryLock lock(*this, zgeom::kDrawEdges);
    std::span<const CZVertex> vertices = GetVertices();
    port.BeginLines();
    for (const CZMeshEdge& edge : GetEdges()) {
        const CZVector3& a = vertices[static_cast<size_t>(edge.low)].position;
        const CZVector3& b = vertices[static_cast<size_t>(edge.high)].position;
        port.Vertex3f(a.x, a.y, a.z);
        port.Vertex3f(b.x, b.y, b.z);
    }
    port.End();
}

// ---------------------------------------------------------------------------
// Copying and releasing

void CZMeshSurface::CopyFrom(const CZEntity& entity) {
    CZSurface::CopyFrom(entity);
    // An entity of another kind has given all it can through the base class.
    if (!entity.IsKindOf(CZMeshSurface::kClassID)) return;
    const auto& other = static_cast<const CZMeshSurface&>(entity);
    SetSingleSided(other.IsSingleSided());

    // Written directly, since the setters would free and make blocks, clear coordinates or freeze
    // the mesh. The blocks that belong to these modes arrive with the faces below.
    m_normalMode = other.m_normalMode;
    m_colorMode = other.m_colorMode;
    m_texCoordMode = other.m_texCoordMode;

    // Expects an empty mesh: the other's faces become faces 0..n-1. The
    // corners are written without the lists, which must match the corners
    // they had.
    LayOutFaceLists();
    // The faces are added first so that the corner and record arrays have their slots; the corners
    // and records are then written over them. CopyFaces brings normals, blocks and mark flags
    // along.
    if (const int32_t n = other.GetTriangleCount(); n > 0) {
        AddTriangles(n);
        std::copy_n(other.m_triangles.begin(), n, m_triangles.begin());
        m_triangleRecords.CopyFaces(other.m_triangleRecords);
    }
    if (const int32_t n = other.GetQuadCount(); n > 0) {
        AddQuads(n);
        std::copy_n(other.m_quads.begin(), n, m_quads.begin());
        m_quadRecords.CopyFaces(other.m_quadRecords);
    }

    // Neither side having the record means no edges and no feature counts
    // on either: nothing to copy.
    if (const ZRareData* otherRare = other.Rare(); otherRare || Rare()) {
        ZRareData& rare = RareData();
        rare.edges.clear();
        rare.boundaryEdgeCount = 0;
        // Stale edges are not worth copying: the list stays empty, and the stale flag copied
        // further down has them rebuilt when they are next asked for.
        if (!other.m_stale.edges && otherRare) {
            rare.boundaryEdgeCount = otherRare->boundaryEdgeCount;
            rare.edges = otherRare->edges;
        }
        rare.featureEdgeCount = otherRare ? otherRare->featureEdgeCount : -1;
        rare.featureVertexCount = otherRare ? otherRare->featureVertexCount : -1;
        rare.featureFaceUses = otherRare ? otherRare->featureFaceUses : -1;
    }

    m_creaseAngle = other.m_creaseAngle;
    m_smooth = other.m_smooth;
    m_useCreaseAngle = other.m_useCreaseAngle;
    // The stale flags are taken over after the faces have been added, so that they describe the
    // copied data and not the steps of the copying.
    m_stale.faceNormals = other.m_stale.faceNormals;
    m_stale.vertexNormals = other.m_stale.vertexNormals;
    m_stale.cornerNormals = other.m_stale.cornerNormals;
    m_stale.texCoordsToGenerate = other.m_stale.texCoordsToGenerate;
    m_stale.edges = other.m_stale.edges;
    m_stale.featureEdges = other.m_stale.featureEdges;
    // CopyFaces copies the mark bits without counting them, so the count has to come from the
    // other mesh as well.
    m_markedFaces = other.m_markedFaces;
}

// CopyFrom adds the other's faces to an empty mesh, so the present ones are freed first.
void CZMeshSurface::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    CopyFrom(other);
}

void CZMeshSurface::FreeFaces() {
    // The lists outlive the faces until the vertices go (they keep the
    // entries of the faces freed): lists due are laid out from the faces
    // they were due for.
    LayOutFaceLists();
    if (IsRegenerating()) {
        // The rebuild that follows reuses the storage.
        m_triangles.clear();
        m_triangleRecords.clear();
        m_quads.clear();
        m_quadRecords.clear();
        // Edges and per-face edge lists refer to faces by index, so they go with them. The record
        // itself stays.
        if (ZRareData* rare = Rare()) {
            rare->edges.clear();
            rare->boundaryEdgeCount = 0;
            rare->triangleEdges.clear();
            rare->quadEdges.clear();
        }
        return;
    }
    zbulk::ReleaseStorage(m_triangles);
    m_triangleRecords.Release();
    zbulk::ReleaseStorage(m_quads);
    m_quadRecords.Release();
    if (ZRareData* rare = Rare()) {
        zbulk::ReleaseStorage(rare->edges);
        rare->boundaryEdgeCount = 0;
        zbulk::ReleaseStorage(rare->triangleEdges);
        zbulk::ReleaseStorage(rare->quadEdges);
    }
}

// The order matters: the marks are in the face records, so they have to be taken off before the
// faces go, or m_markedFaces would go on counting faces that no longer exist.
void CZMeshSurface::FreeMeshLevel() {
    if (m_colorMode == kColorsPerFace && GetFaceCount() > 0) UnmarkAllFaceColors();
    FreeFaceTexCoords();
    FreeFaces();
    ReleaseKdTree();
}

void CZMeshSurface::ClearGeometry() {
    // A mesh that holds nothing (a mesh just made, about to be read) has
    // nothing to free and nobody to tell. Kept positions are only held
    // while their state bit is set, so a mesh without the bit answers from
    // the lines a read touches anyway.
    const ZRareData* rare = Rare();
    if (GetVertexCount() == 0 && (!HasKeptPositions() || GetKeptPositions().empty()) && GetFaceCount() == 0 &&
        (!rare || (rare->edges.empty() && rare->triangleEdges.empty() && rare->quadEdges.empty()))) {
        ReleaseKdTree();
        return;
    }
    // Faces go before vertices, because FreeFaces may still have to lay out lists for the vertices
    // that are there.
    FreeMeshLevel();
    ClearVertices();
}

void CZMeshSurface::ResetCustomParams() {
    FreeMeshLevel();
    CZSurface::ResetCustomParams();
}

void CZMeshSurface::Reset() {
    // Every list is emptied with the vertices below before anything can
    // read it: lists due need not be laid out for the faces freed here.
    ForgetDueFaceLists();
    FreeFaceTexCoords();
    FreeFaces();
    // Set to zero at once instead of through UnmarkAllFaceColors: the flags have gone with the
    // faces, and no removal of the parameter is reported here.
    m_markedFaces = 0;
    DeleteLowResCopy();
    ForgetKdTree();
    CZSurface::Reset();
}

// ---------------------------------------------------------------------------
// Low-resolution copy

void CZMeshSurface::MakeLowResCopy() {
    DeleteLowResCopy();
    auto copy = std::make_unique<CZMeshLowRes>();
    copy->SetFramework(GetFramework());
    copy->SetLoaded();
    copy->Regenerate();
    {
        CZGeometryLock lock(*copy, zgeom::kRebuild);
        copy->ClearGeometry();
    }
    copy->SetColourMode(kColorsNone);
    copy->SetTexCoordMode(kTexCoordsNone);
    copy->SetFrozen(true);
    // The copy gets separate positions when this mesh has kept ones, so that both hold their
    // positions in the same way.
    if (HasKeptPositions()) copy->CreateSeparatePositions();
    SetLowResCopy(std::move(copy));
}

// Takes the copy out of the mesh before resetting it, so the mesh no longer refers to it
// meanwhile; it is destroyed on return. Without a copy nothing happens, so the call may be
// repeated.
void CZMeshSurface::DeleteLowResCopy() {
    std::unique_ptr<CZGeometry> copy = TakeLowResCopy();
    if (copy) copy->Reset();
}
