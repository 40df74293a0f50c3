#pragma once
// CZCompositeObject: an object that groups child objects. It holds the
// ordered child list and a composite geometry that numbers the vertices of
// all its descendants one after another (cumulative offsets), and it passes
// flags, fade and part settings down its subtree. The world and the
// kinematic chains are composites.
//
// Composite mode 1: the composite is its children's first parent (a child
// has at most one such parent); mode 2: one more parent. The entity factory
// sets the mode from the stream code (102: mode 1, 104: mode 2).
//
// A composite never contains itself: inserting a composite that already
// holds this one (or this one itself) is refused, and so is a stream whose
// child references would close such a cycle.
//
// The composite geometry lives in the geometry layer; the composite reaches
// it through IZCompositeGeometry, which that class implements.
#include "foundation/containers/FlexArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Sphere.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/ChildIndex.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CZCompositeObject;

// A composite's ordered child list. A removal from the front (a composite
// emptied first child to last, as a world is torn down) steps past the slot
// instead of moving every later child; the slots stepped past are dropped
// once they outnumber the children left.
class CZChildList {
public:
    int32_t GetCount() const { return static_cast<int32_t>(m_items.size() - m_front); }
    // Null outside [0, count).
    CZObject* GetAt(int32_t i) const {
        return i >= 0 && i < GetCount() ? m_items[m_front + static_cast<size_t>(i)] : nullptr;
    }
    // Unchecked: the caller passes 0 <= i < count.
    CZObject* operator[](int32_t i) const { return m_items[m_front + static_cast<size_t>(i)]; }
    CZObject* const* begin() const { return m_items.data() + m_front; }
    CZObject* const* end() const { return m_items.data() + m_items.size(); }
    // False when index is outside [0, count].
    bool InsertItemAt(int32_t index, CZObject* child);
    bool Append(CZObject* child) {
        if (m_front > 0 && GetCount() == 0)
            m_items[--m_front] = child;
        else
            m_items.push_back(child);
        return true;
    }
    // Room for n more children (n <= 0: nothing).
    void Reserve(int64_t n) {
        if (n > 0) m_items.reserve(m_items.size() + static_cast<size_t>(n));
    }
    // Nothing outside [0, count).
    void RemoveAt(int32_t index);
    void Free();

private:
    std::vector<CZObject*> m_items;
    size_t m_front = 0;
};

// The composite geometry (class id 23) as its composite object uses it.
class IZCompositeGeometry {
public:
    virtual ~IZCompositeGeometry() = default;
    // Binds the geometry to its composite (joining the owner list), or
    // forgets it (null: owner 0 leaves).
    virtual void SetOwnerObject(CZCompositeObject* owner) = 0;
    virtual int32_t GetVertexCount() = 0;
    virtual int32_t GetTriangleCount() = 0;
    virtual int32_t GetQuadCount() = 0;
    // Offsets: entry i is the combined index of child i's last vertex.
    virtual int32_t GetOffsetCount() const = 0;
    virtual int32_t GetOffsetAt(int32_t index) const = 0;
    virtual void AppendChildOffset(int32_t n) = 0;
    virtual void InsertChildOffset(int32_t n, int32_t index) = 0;
    virtual void RemoveChildOffset(int32_t index) = 0;
    virtual void AddToOffsetsFrom(int32_t index, int32_t delta) = 0;
    virtual void SubtractFromOffsetsFrom(int32_t index, int32_t delta) = 0;
    virtual int32_t RebuildChildOffsets() = 0;
    // Due offsets are numbered from the children at their next read (any
    // of the reads above); until then the calls that would change them do
    // nothing.
    virtual void SetOffsetsDue() = 0;
    virtual bool AreOffsetsDue() const = 0;
    // Bounds over the children in the owner's frame.
    virtual const CZBox3D& GetBoundingBox() = 0;
    virtual void ComputeBoundingBox(int32_t mode, CZBox3D& out) = 0;
    virtual const CZSphere& GetBoundingSphere() = 0;
};

class CZCompositeObject : public CZObject {
public:
    Z_DECLARE_CLASS_ID(zcid::kCompositeObject, CZObject)
    Z_DECLARE_PARAMS(CZCompositeObject, CZObject)

    static constexpr CZParamID kDeferredPart = 30002004;
    static constexpr CZParamID kPartMode = 30002005;
    static constexpr CZParamID kDescendantCount = 30002007;
    static constexpr CZParamID kChildCount = 30002008;
    static constexpr int32_t kCompositeGeomClassID = zcid::kCompositeGeom;
    static constexpr int32_t kObjectClassID = zcid::kObject;
    static constexpr int32_t kShapeClassID = zcid::kShape;

    CZCompositeObject() = default;
    ~CZCompositeObject() override;

    // Kind tests.
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsUnitObject() const override { return false; }
    bool IsCompositeObject() const override { return true; }
    CZCompositeObject* AsComposite() override { return this; }
    bool IsWorld() const override { return false; }

    // 102/103 in mode 1, 104/105 in mode 2, 0 otherwise.
    uint16_t GetRecordTag() const override;
    uint16_t GetRecordEndTag() const override;

    int32_t GetCompositeMode() const { return m_compositeMode; }
    void SetCompositeMode(int32_t mode) { m_compositeMode = mode; }

    // Composite geometry (an entity of class 23 implementing
    // IZCompositeGeometry); binding it tells it its owner. Null forgets it.
    void SetCompositeGeom(CZEntity* geometry);
    CZEntity* GetCompositeGeomEntity() const { return m_geomEntity; }
    IZCompositeGeometry* GetCompositeGeom() const { return m_geom; }

    // Children.
    int32_t GetChildCount() const { return m_children.GetCount(); }
    CZObject* GetChildAt(int32_t index) const { return m_children.GetAt(index); }
    int32_t GetChildIndex(const CZObject* child) const override;
    // 7, or -1 when the child is null, this composite, or a composite that
    // (at any depth) contains this one; nothing changes then.
    [[nodiscard]] int32_t InsertChild(CZObject* child, int32_t index);
    [[nodiscard]] int32_t AppendChild(CZObject* child, int32_t* outIndex = nullptr);
    void RemoveChildAt(int32_t index) override;
    // True when object is a child or, recursively, a child's descendant.
    bool ContainsDescendant(const CZObject* object) const;
    int32_t CountDescendants() const;
    // The vertices a child contributes to the combined numbering: its
    // geometry's count for a shape that is that geometry's primary owner,
    // the composite geometry's count for a composite, else 0.
    static int32_t GetChildVertexCount(CZObject* child);

    // Vertex bookkeeping.
    void PropagateVerticesAdded(CZObject* child, int32_t n);
    void PropagateVerticesRemoved(CZObject* child, int32_t n);
    void SyncChildVerticesUp(CZObject* child);
    void SyncChildVerticesDown(CZObject* child);
    void RebuildChildOffsets();
    // The offsets are numbered anew from the children when next read, and
    // so are those of every composite parent (each counts this one's
    // vertices among its own): a composite read from a stream, whose
    // children's geometries fill in afterwards, numbers them once.
    void SetChildOffsetsDue();

    // Recursive settings.
    virtual void SetDeferredPartRecursive(bool on);
    virtual void SetPartModeRecursive(int32_t mode);
    void SetVisibleRecursive(bool on);
    void SetPickableRecursive(bool on);
    void SetFlag4Recursive(bool on);
    void SetCastsShadowsRecursive(bool on);

    // CZObject overrides.
    void SetFade(float value, int32_t level) override;
    void ClearFade() override;
    bool IsSelected() const override;
    void SetCollisionMark(bool on) override;
    const CZBox3D* GetLocalBBox() override;
    const CZSphere* GetWorldBoundingSphere() override;
    void GetBoundingBox(int32_t mode, CZBox3D& out) override;
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

    // CZEntity overrides.
    void Reset() override;

    // Parameters. The visible, pickable, ray-traced-light and casts-shadows
    // flags are read as the object reads them; a write sets them as the
    // object does and then writes the same parameter of every child.
    template <CZParamID Id>
    bool GetObjectFlag() {
        return CZObject::ClassParamIndex().Find(Id)->get.b(*this);
    }
    template <CZParamID Id>
    void SetFlagOnTree(bool on) {
        CZObject::ClassParamIndex().Find(Id)->set.b(*this, on);
        for (CZObject* child : m_children)
            if (child) child->SetBool(Id, on);
    }
    // The deferred-part parameter: the data flag of the second part; writing
    // it sets the flag through the tree and, when on, gives the tree the
    // composite's part section.
    bool HasDeferredPartParam() const { return TestDataFlag(2); }
    void SetDeferredPartParam(bool on);
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;
    // The composite geometry about to be deleted: the composite goes without
    // it (its vertices uncounted in its parents), then the object's own.
    void ReleaseSharedEntity(CZEntity* shared) override;

private:
    // Lets go of the composite geometry, uncounting its vertices in the
    // parents; nothing without one.
    void DropCompositeGeom();
    // Adds this composite to the child's parent list as the mode says.
    void JoinChildParents(CZObject* child);
    // Adjusts the offsets from the child's index by delta and tells the parents.
    void ShiftOffsetsFrom(CZObject* child, int32_t delta);
    // The span the offsets record for the child at index.
    int32_t RecordedSpan(int32_t index) const;

    // The child index follows a child that entered the list at index, or
    // one that left it from there (the list has already changed).
    void NoteChildInserted(int32_t index);
    void NoteChildRemoved(const CZObject* child, int32_t index);
    void DropChildIndex() {
        m_childIndexValid = false;
        m_childIndex.clear();
    }

    CZChildList m_children;
    // The index of each child, built on demand for long child lists (a world
    // of thousands of objects) and kept in step as children come and go, so
    // that removing them one by one does not search the list each time. An
    // entry holds the index minus m_indexShift: a change near the front
    // moves the shift instead of every later entry. A list that holds a
    // child twice keeps the first index and is built anew after a change.
    mutable CZChildIndex m_childIndex;
    mutable int32_t m_indexShift = 0;
    mutable bool m_childIndexValid = false;
    mutable bool m_childRepeats = false;
    int32_t m_compositeMode = 1;
    CZEntity* m_geomEntity = nullptr;
    IZCompositeGeometry* m_geom = nullptr;
};
