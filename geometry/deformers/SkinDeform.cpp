/*
 * Skins a mesh on the CPU: each evaluation builds one combined matrix per bone and blends the
 * moved positions by the weight table. Bones and weight arrays are parallel, indexed by the same
 * bone number. NeedsUpdate compares the current poses and regeneration count with what the last
 * Evaluate stored, so the two methods must keep the same matrix form. Loading takes two steps:
 * ReadData creates the bones and weights without links, then ReadRefs attaches the shape and
 * exactly that many poses.
 */
#include "geometry/deformers/SkinDeform.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/deformers/DeformerSupport.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

namespace {

// Tolerance for comparing a stored column-form matrix with a pose's matrix; differences within it
// do not cause another evaluation.
constexpr float kMatrixTolerance = 0.00001f;
// Size of one matrix in the stream, 16 floats of 4 bytes, used to check a bone count against the
// bytes left.
constexpr int64_t kMatrixBytes = 16 * 4;

// X·p with X in column form.
inline CZVector3 Apply(const CZMatrix4& x, const CZVector3& p) {
    // The translation sits in the fourth column. The fourth row is ignored, so there is no
    // perspective divide.
    return {x.m[0][0] * p.x + x.m[0][1] * p.y + x.m[0][2] * p.z + x.m[0][3],
            x.m[1][0] * p.x + x.m[1][1] * p.y + x.m[1][2] * p.z + x.m[1][3],
            x.m[2][0] * p.x + x.m[2][1] * p.y + x.m[2][2] * p.z + x.m[2][3]};
}

CZMatrix4 Zero() {
    CZMatrix4 m;
    m.SetZero();
    return m;
}

}  // namespace

// The remembered mesh pose starts as all zeros, which no usable pose matrix comes near, so
// NeedsUpdate reports a change until Evaluate has stored the real one.
CZSkinDeform::CZSkinDeform() : m_meshPoseMatrix(Zero()) {}

CZEntity* CZSkinDeform::GetTargetGeometry() const {
    return m_target.geometry.Get();
}

// Walks the current target and bone list, so call it before either is replaced or cleared.
// AttachAll is its counterpart once the new links are in place.
void CZSkinDeform::DetachAll() {
    DetachFromTarget(m_target.geometry.Get());
    DetachFromInputs({m_target.pose.Get()});
    for (const Bone& bone : m_bones) DetachFromInputs({bone.pose.Get()});
}

void CZSkinDeform::AttachAll() {
    AttachToTarget(m_target.geometry.Get());
    AttachToInputs({m_target.pose.Get()});
    for (const Bone& bone : m_bones) AttachToInputs({bone.pose.Get()});
}

void CZSkinDeform::SetTargetFromShape(CZShape* shape, std::span<CZFullKS* const> bones) {
    SetLoaded();
    DetachAll();
    m_target.Set(shape);
    m_bones.assign(bones.size(), Bone{});
    for (size_t i = 0; i < bones.size(); ++i) m_bones[i].pose.Set(bones[i]);
    // One empty array per bone keeps the table parallel to m_bones. Evaluate skips a vertex index
    // beyond an array's end, so the mesh does not move until SetWeights fills them.
    m_weights.assign(bones.size(), {});
    AttachAll();
}

void CZSkinDeform::SetInverseBindMatrix(int32_t bone, const CZMatrix4& m) {
    if (bone >= 0 && bone < GetBoneCount()) m_bones[bone].inverseBind = m;
}

void CZSkinDeform::SetBoneMatrix(int32_t bone, const CZMatrix4& m) {
    if (bone >= 0 && bone < GetBoneCount()) m_bones[bone].matrix = m;
}

// The pointer refers into m_bones and stops being valid when the bone list is rebuilt, as
// SetTargetFromShape, ReadData and Reset do.
const CZMatrix4* CZSkinDeform::GetBoneMatrix(int32_t bone) const {
    return bone >= 0 && bone < GetBoneCount() ? &m_bones[bone].matrix : nullptr;
}

void CZSkinDeform::SetWeights(int32_t bone, std::vector<float> weights) {
    if (bone < 0 || bone >= GetBoneCount()) return;
    // Makes sure the row exists before it is assigned; rows already present are kept.
    if (m_weights.size() < m_bones.size()) m_weights.resize(m_bones.size());
    m_weights[bone] = std::move(weights);
}

void CZSkinDeform::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0)
        SetPort(m_target.geometry.Get(), entity, id);
    else if (i == 1)
        SetPort(m_target.pose.Get(), entity, id);
    else if (i >= 2 && i - 2 < GetBoneCount())
        SetPort(m_bones[i - 2].pose.Get(), entity, id);
}

void CZSkinDeform::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.geometry.Get(), entity, id);
}

// Checks the geometry first, then the mesh pose, then the bones, and stops at the first
// difference. Without a geometry there is nothing to deform.
bool CZSkinDeform::NeedsUpdate() const {
    const CZGeometry* geometry = m_target.geometry.Get();
    if (!geometry) return false;
    if (geometry->IsRegenerationPending() || geometry->GetRegenerationCount() != m_regenerationCount)
        return true;
    if (const CZFullKS* pose = m_target.pose.Get())
        if (!m_meshPoseMatrix.IsNearTransposeOf(pose->GetMatrix(), kMatrixTolerance)) return true;
    // Fixed bones take their matrices from the record or SetBoneMatrix, so their poses have no
    // influence and are not compared.
    if (!m_liveBones) return false;
    for (const Bone& bone : m_bones)
        if (const CZFullKS* pose = bone.pose.Get())
            if (!bone.matrix.IsNearTransposeOf(pose->GetMatrix(), kMatrixTolerance)) return true;
    return false;
}

int32_t CZSkinDeform::Evaluate() {
    CZGeometry* geometry = m_target.geometry.Get();
    if (!geometry) return zr::kOk;
    CZMatrix4 t;  // identity without a mesh pose
    if (const CZFullKS* pose = m_target.pose.Get()) {
        // Remembers the pose in the form NeedsUpdate compares. The inverse is transposed as well,
        // because the product below works on column-form matrices.
        m_meshPoseMatrix.SetTranspose(pose->GetMatrix());
        CZMatrix4 inverse;
        pose->GetInverseMatrix(inverse);
        t.SetTranspose(inverse);
    }
    for (Bone& bone : m_bones) {
        if (m_liveBones)
            if (const CZFullKS* pose = bone.pose.Get()) bone.matrix.SetTranspose(pose->GetMatrix());
        // A point passes through the factors from right to left: bind matrix, inverse bind matrix,
        // bone placement, then the inverse mesh pose, which brings it back into the mesh's own
        // space.
        bone.combined.SetProduct(t, bone.matrix).Multiply(bone.inverseBind).Multiply(m_bind);
    }
    {
        CZGeometryLock lock(*geometry, zgeom::kReadPositions | zgeom::kWritePositions);
        const std::span<CZVertex> vertices = geometry->GetVertices();
        // Guards against a weight table shorter than the bone list.
        const size_t bones = std::min(m_bones.size(), m_weights.size());
        for (size_t v = 0; v < vertices.size(); ++v) {
            // The copy keeps the starting position, so each bone transforms the same p rather than
            // the result of the bone before it.
            const CZVector3 p = vertices[v].position;
            CZVector3 q = p;
            for (size_t j = 0; j < bones; ++j) {
                const std::vector<float>& weights = m_weights[j];
                if (v >= weights.size()) continue;
                const float w = weights[v];
                // Written as a negated comparison so that a NaN weight is skipped too.
                if (!(w >= kMinWeight)) continue;
                const CZVector3 e = Apply(m_bones[j].combined, p);
                // Replaces whatever earlier bones have added to q and ends the search, so the
                // first fully weighted bone wins.
                if (w >= kFullWeight) {
                    q = e;
                    break;
                }
                // Converts percent to a fraction and adds the bone's offset from p. With p.x = 0,
                // a bone of weight 25 moving it to 4 and one of 75 moving it to 8 give 0.25·4 +
                // 0.75·8 = 7. Weights are not normalized: a single bone of weight 50 moves the
                // vertex half way.
                const float f = w * 0.01f;
                q = {q.x + f * (e.x - p.x), q.y + f * (e.y - p.y), q.z + f * (e.z - p.z)};
            }
            vertices[v].position = q;
        }
    }
    // Taken after the lock's scope has ended, so the count as it stands after this write becomes
    // the baseline for NeedsUpdate.
    m_regenerationCount = geometry->GetRegenerationCount();
    return zr::kOk;
}

void CZSkinDeform::OnInputEntityRemoved(CZEntity* entity, bool) {
    if (!entity) return;
    ZReleaseShapeLinkEntity(*this, m_target, entity);
    // The loop does not stop at the first match, because several bones may share one pose.
    // Detaching comes before Clear, which drops the pointer it needs. The bone itself stays,
    // keeping the indices aligned with the weights.
    for (Bone& bone : m_bones)
        if (entity == bone.pose.Get()) {
            DetachFromInputs({bone.pose.Get()});
            bone.pose.Clear();
        }
}

// The geometry is both input and output, so a removal from either side releases the same links.
void CZSkinDeform::OnOutputEntityRemoved(CZEntity* entity, bool flag) {
    OnInputEntityRemoved(entity, flag);
}

// ---------------------------------------------------------------------------
// Parameter

std::span<const CZParamRow> CZSkinDeform::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamMember<&CZSkinDeform::m_liveBones>(zskinparam::kLiveBones,
                                                 zpf::kWritableAnimatable | zpf::kConditional),
    };
    return kRows;
}

// Without a framework the host cannot be asked, and the live-bones parameter is then not writable.
bool CZSkinDeform::IsParamWritable(CZParamID id) const {
    // Only the live-bones row depends on the host; the processor's own
    // conditional rows keep their rule.
    if (id == zskinparam::kLiveBones && !(GetFramework() && GetFramework()->Interaction().QueryHostOption1()))
        return false;
    return CZGeomModifier::IsParamWritable(id);
}

// ---------------------------------------------------------------------------
// Record

void CZSkinDeform::Reset() {
    // Must come first: clearing the bones would lose the poses that still have to be detached.
    DetachAll();
    m_bones.clear();
    m_weights.clear();
    m_target.Set(nullptr);
    CZGeomModifier::Reset();
}

int32_t CZSkinDeform::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    r = m_bind.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteBool(m_liveBones);
    if (r < 0) return r;
    r = stream.WriteLong(GetBoneCount());
    if (r < 0) return r;
    for (const Bone& bone : m_bones) {
        r = bone.inverseBind.WriteToStream(stream);
        if (r < 0) return r;
        // Live bones get their placement from their poses, so it is stored only for fixed ones.
        // ReadData relies on the same flag to know the layout.
        if (!m_liveBones) {
            r = bone.matrix.WriteToStream(stream);
            if (r < 0) return r;
        }
    }
    const CZGeometry* geometry = m_target.geometry.Get();
    // The mesh's vertex count; without a mesh, the length of the table.
    size_t longest = 0;
    for (const std::vector<float>& weights : m_weights) longest = std::max(longest, weights.size());
    const int32_t v = geometry ? geometry->GetVertexCount() : static_cast<int32_t>(longest);
    r = stream.WriteLong(v);
    if (r < 0) return r;
    // Each bone writes exactly v weights, padding short arrays and cutting long ones, since the
    // record holds a single vertex count for all of them.
    for (size_t i = 0; i < m_bones.size(); ++i) {
        const std::vector<float>* weights = i < m_weights.size() ? &m_weights[i] : nullptr;
        for (int32_t j = 0; j < v; ++j) {
            // Vertices the table does not reach weigh nothing.
            const float w = weights && size_t(j) < weights->size() ? (*weights)[j] : 0.0f;
            r = stream.WriteFloat(w);
            if (r < 0) return r;
        }
    }
    return zr::kOk;
}

int32_t CZSkinDeform::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    CZMatrix4 bind;
    r = bind.ReadFromStream(stream);
    if (r < 0) return r;
    // Streams before 3.0.1 carry no flag byte, and their bones are read as live.
    bool live = true;
    if (stream.IsVersionAtLeast(3, 0, 1)) {
        r = stream.ReadBool(live);
        if (r < 0) return r;
    }
    int32_t n = 0;
    r = stream.ReadLong(n);
    if (r < 0) return r;
    const int64_t remaining = stream.BytesRemaining();
    const int64_t perBone = live ? kMatrixBytes : 2 * kMatrixBytes;
    // Rejects a count the remaining bytes cannot hold before anything is built: 3 bones need at
    // least 192 bytes when live and 384 when fixed. The 64-bit product cannot overflow here, and a
    // negative remainder skips the size check.
    if (n < 0 || (remaining >= 0 && int64_t(n) * perBone > remaining)) return zr::kReadFail;
    std::vector<Bone> bones;
    for (int32_t i = 0; i < n; ++i) {
        Bone bone;
        r = bone.inverseBind.ReadFromStream(stream);
        if (r < 0) return r;
        if (live) {
            // A zero placement differs from any usable pose, so NeedsUpdate reports a change once
            // ReadRefs has linked the poses.
            bone.matrix = Zero();
        } else {
            r = bone.matrix.ReadFromStream(stream);
            if (r < 0) return r;
        }
        bones.push_back(std::move(bone));
    }
    int32_t v = 0;
    r = stream.ReadLong(v);
    if (r < 0) return r;
    const int64_t left = stream.BytesRemaining();
    // The same check for the weight table: 2 bones with 100 vertices need 800 bytes.
    if (v < 0 || (left >= 0 && int64_t(n) * int64_t(v) * 4 > left)) return zr::kReadFail;
    std::vector<std::vector<float>> weights(static_cast<size_t>(n));
    for (std::vector<float>& table : weights) {
        // Memory is reserved up front only if v was checked against the stream's size; otherwise
        // the array grows with the weights actually read.
        if (left >= 0) table.reserve(size_t(v));
        for (int32_t j = 0; j < v; ++j) {
            float w = 0.0f;
            r = stream.ReadFloat(w);
            if (r < 0) return r;
            table.push_back(w);
        }
    }
    // Everything is parsed by now, so a failed read leaves the deformer's own bones and weights in
    // place. The old poses must be detached before m_bones is replaced.
    DetachAll();
    m_target.Set(nullptr);
    m_bind = bind;
    m_liveBones = live;
    m_bones = std::move(bones);
    m_weights = std::move(weights);
    return zr::kOk;
}

int32_t CZSkinDeform::WriteRefs(CZOStream& stream) {
    int32_t r = WriteLink(stream, m_target.shape.Get());
    if (r < 0) return r;
    r = stream.WriteLong(GetBoneCount());
    if (r < 0) return r;
    for (const Bone& bone : m_bones) {
        r = WriteLink(stream, bone.pose.Get());
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZSkinDeform::ReadRefs(CZIStream& stream) {
    CZEntity* entity = nullptr;
    int32_t r = ReadLink(stream, zcid::kShape, entity);
    if (r < 0) return r;
    // A missing shape fails the read, as does a missing bone pose below.
    if (!entity || !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
    auto* shape = static_cast<CZShape*>(entity);
    int32_t count = 0;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    // The references name exactly the bones the record carried.
    if (count != GetBoneCount()) return zr::kReadFail;
    std::vector<CZFullKS*> poses;
    for (int32_t i = 0; i < count; ++i) {
        CZEntity* pose = nullptr;
        r = ReadLink(stream, zcid::kFullKS, pose);
        if (r < 0) return r;
        if (!pose || !pose->IsKindOf(zcid::kFullKS)) return zr::kReadFail;
        poses.push_back(static_cast<CZFullKS*>(pose));
    }
    // Runs once every reference is resolved, so a failure above keeps the previous links. The
    // poses go into the bones ReadData made, in record order.
    DetachAll();
    m_target.Set(shape);
    for (int32_t i = 0; i < count; ++i) m_bones[i].pose.Set(poses[i]);
    AttachAll();
    return zr::kOk;
}
