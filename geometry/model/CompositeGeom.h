#pragma once
// CZCompositeGeom: the data map a composite object keeps to describe the
// geometry of all its parts together. It holds no vertices of its own: it
// numbers the vertices of the descendants' geometries one after another by
// cumulative offsets (entry i = the combined index of child i's last vertex;
// child i's vertices are offset(i - 1) + 1 .. offset(i), offset(-1) = -1),
// counts triangles and quads over the children, and computes a box and a
// sphere over them in the composite's own frame, anew on every request.
//
// Parameters (long, read only; setting them does nothing):
//   10301000 vertex count   10301001 triangle count   10301002 quad count
#include "foundation/containers/FlexArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Sphere.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/model/DataMap.h"
#include "scene/objects/CompositeObject.h"

#include <cstdint>
#include <vector>

class CZFullKS;

class CZCompositeGeom : public CZDataMap, public IZCompositeGeometry {
public:
    Z_DECLARE_CLASS_ID(zcid::kCompositeGeom, CZDataMap)
    Z_DECLARE_PARAMS(CZCompositeGeom, CZDataMap)

    static constexpr CZParamID kVertexCount = 10301000;
    static constexpr CZParamID kTriangleCount = 10301001;
    static constexpr CZParamID kQuadCount = 10301002;

    CZCompositeGeom();
    ~CZCompositeGeom() override;

    uint16_t GetRecordTag() const override { return zcode::kCompositeGeom; }
    uint16_t GetRecordEndTag() const override { return zcode::kCompositeGeom + 1; }

    CZCompositeObject* GetOwnerObject() const { return m_owner; }
    const CZLongFArray& GetOffsets() const {
        RebuildIfDue();
        Compact();
        return m_offsets;
    }

    // IZCompositeGeometry
    void SetOwnerObject(CZCompositeObject* owner) override;
    int32_t GetVertexCount() override;
    int32_t GetTriangleCount() override;
    int32_t GetQuadCount() override;
    int32_t GetOffsetCount() const override {
        RebuildIfDue();
        return LiveCount();
    }
    int32_t GetOffsetAt(int32_t index) const override {
        RebuildIfDue();
        Settle();
        return index >= 0 && index < LiveCount() ? m_offsets[m_front + index] : 0;
    }
    void AppendChildOffset(int32_t n) override;
    void InsertChildOffset(int32_t n, int32_t index) override;
    void RemoveChildOffset(int32_t index) override;
    void AddToOffsetsFrom(int32_t index, int32_t delta) override;
    void SubtractFromOffsetsFrom(int32_t index, int32_t delta) override;
    int32_t RebuildChildOffsets() override;
    void SetOffsetsDue() override { m_offsetsDue = true; }
    bool AreOffsetsDue() const override { return m_offsetsDue; }
    const CZBox3D& GetBoundingBox() override;
    // Mode 1: only children without a macro-object info; mode 2: those and
    // the ones whose info marks them as obstacles; any other mode: all.
    void ComputeBoundingBox(int32_t mode, CZBox3D& out) override;
    const CZSphere& GetBoundingSphere() override;

    // A child's share of the combined numbering.
    static int32_t GetChildVertexCount(CZObject* child) {
        return CZCompositeObject::GetChildVertexCount(child);
    }

    // CZEntity overrides.

private:
    // Counted in the bounds: composites, and visible unit objects.
    static bool IsCountedChild(const CZObject* child);
    int32_t CountFaces(bool triangles);
    // The entries kept for the children, due or not.
    int32_t LiveCount() const { return m_offsets.GetCount() - m_front; }
    // Numbers the children anew when the offsets are due.
    void RebuildIfDue() const {
        if (m_offsetsDue) Rebuild();
    }
    int32_t Rebuild() const;
    // Applies the shifts recorded since the offsets were last read.
    void Settle() const;
    // Settles, and drops the entries of children removed from the front.
    void Compact() const;

    CZBox3D m_box;
    CZSphere m_sphere;
    // The offsets, and the shifts not yet applied to them: pending[i] is
    // added to every offset from i on. A stream's meshes fill in child after
    // child, each shifting all later offsets; recording the shifts and
    // applying them at the next read keeps that linear. Indexes into both
    // arrays count the m_front entries of children that left from the front:
    // a composite emptied first child to last (a world torn down) steps past
    // them instead of moving and shifting every later offset per child.
    // m_pendingFrom never points into them.
    mutable CZLongFArray m_offsets;
    mutable std::vector<int32_t> m_pending;
    mutable int32_t m_pendingFrom = kNothingPending;
    mutable int32_t m_front = 0;
    // Set while the offsets wait to be numbered from the children at their
    // next read (a composite just read from a stream): until then the
    // changes that would shift them are not kept.
    mutable bool m_offsetsDue = false;
    static constexpr int32_t kNothingPending = INT32_MAX;
    CZCompositeObject* m_owner = nullptr;
};
