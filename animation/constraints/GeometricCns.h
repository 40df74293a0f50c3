#pragma once
// CZGeometricCns: what the geometric constraints share (bounding box and
// bounding sphere, snap to point, direction, surface, contour, curve). Each
// computes, once per evaluation, where its object ought to be relative to a
// reference object and hands that to the constrained pose's mixer of its
// priority with its mix weight.
//
// A constraint keeps plain links (which turn null once the entity is gone)
// to the constrained pose, the reference and its output mixer; it registers
// as an input processor of every entity it reads and as an output processor
// of its mixer, and unlinking removes exactly those registrations. The input
// that carries the constrained pose is bounded by priority - 1, so the
// constraint reads the pose as lower priorities left it; every other input
// is unbounded.
//
// References in a record are written through the framework and read with
// their expected class; reading stops at the first failure, before any link
// is made.
#include "animation/drivers/PoseMixer.h"
#include "foundation/math/Matrix4.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/Constraint.h"
#include "scene/stream/SceneClassIds.h"

#include <array>
#include <cstdint>

class CZObject;

// The axis table of the direction, surface and curve constraints: an axis
// parameter can be read and set as an index of the six unit axes, 6 naming
// any other vector.
namespace zaxistable {
inline constexpr std::array<CZVector3, 6> kAxes = {{
    {1.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f},
    {-1.0f, 0.0f, 0.0f},
    {0.0f, -1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f},
}};
inline constexpr int32_t kOther = 6;
// Every component strictly within this of the table entry.
inline constexpr float kTolerance = 0.001f;

// The first entry, in index order, that the vector matches; kOther when none.
constexpr int32_t IndexOf(const CZVector3& v) {
    auto near = [](float a, float b) { return (a > b ? a - b : b - a) < kTolerance; };
    for (int32_t i = 0; i < 6; ++i) {
        const CZVector3& a = kAxes[static_cast<size_t>(i)];
        if (near(v.x, a.x) && near(v.y, a.y) && near(v.z, a.z)) return i;
    }
    return kOther;
}

// Setting an axis by index: 0..5 store that entry; 6 stores (1, 1, 1) when
// the vector now matches an entry and keeps it otherwise; other indices are
// ignored.
constexpr void SetByIndex(CZVector3& axis, int32_t index) {
    if (index >= 0 && index < 6)
        axis = kAxes[static_cast<size_t>(index)];
    else if (index == kOther && IndexOf(axis) != kOther)
        axis = {1.0f, 1.0f, 1.0f};
}
}  // namespace zaxistable

class CZGeometricCns : public CZConstraint {
public:
    CZPoseMixer* GetOutputMixer() const { return m_mixer.Get(); }
    CZFullKS* GetConstrainedObject() const override { return m_pose.Get(); }

    // Moves the output to the mixer given (class 120); the constrained pose
    // becomes that mixer's target, so a constraint handed to another object
    // holds that object from then on.
    bool SetOutputMixer(CZProcessor* mixer, bool flag) override;

    // The input that carries the constrained pose (priority - 1), others
    // unbounded.
    int32_t GetInputBound(int32_t i) const override;

    // The first owner object of a pose, its geometry when it is a shape.
    static CZObject* OwnerOf(CZEntity* pose);
    static CZIOEntity* ShapeGeometry(CZObject* object);
    // The pose an entity names: a pose, or an object's pose; else null.
    static CZFullKS* PoseOf(CZEntity* entity);
    // A gizmo's size from the objects of two poses: factor x the summed
    // lengths of their local box sizes turned by the poses (a pose without
    // an object or a box adds nothing); 1 when that sum is 0.
    static float PosesGizmoRadius(CZFullKS* a, CZFullKS* b, float factor);

protected:
    // The index of the input that carries the constrained pose.
    virtual int32_t GetPoseInputIndex() const { return 1; }
    // Registers (leaves) every list the constraint reads or writes.
    virtual void Link() = 0;
    virtual void Unlink() = 0;
    // Looks up the references derived from the stored ones (objects,
    // geometries) again.
    virtual void DeriveReferences() {}
    // The framework relinks the constraint's ports.
    void Rebind();
    // A flag of the ports: a change stores it and has the framework relink.
    void SetPortFlag(bool& flag, bool on);
    // The orient flag of a constraint whose priority depends on it: a change
    // stores it, takes the priority that goes with it and relinks.
    void SetOrientFlag(bool& orient, int32_t& priority, bool on, int32_t offPriority, int32_t onPriority);
    // The pose's orientation turned by the shortest rotation that takes the
    // direction from onto the direction to.
    static void TurnPoseOnto(const CZFullKS& pose, const CZVector3& from, const CZVector3& to,
                             CZOrientation& out);

    // Set-up of a constraint with one reference: marks it loaded, lets go of
    // its lists, takes the pose and the mixer (a mixer of another class
    // counts as none), hands the reference on to store, looks up what
    // derives from them and links again.
    template <typename Store>
    void SetupPoseReferenceMixer(CZFullKS* pose, CZProcessor* mixer, Store&& store) {
        SetLoaded();
        Unlink();
        m_pose.Set(pose);
        store();
        m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
        DeriveReferences();
        Link();
    }
    // The lists of a constraint that reads its pose, a shape's geometry and
    // that shape's pose, and writes its mixer: joined, and left (skipping
    // null links).
    void LinkShapeReference(CZIOEntity* geometry, CZFullKS* shapePose);
    void UnlinkShapeReference(CZIOEntity* geometry, CZFullKS* shapePose);

    // A clone's beginning: the object's pose, its mixer of the priority
    // given (made when missing) and a new processor of this class; null
    // without a framework or a pose. The class sets it up, copies its
    // settings and adds it (AddClone).
    CZProcessor* CreateCloneFor(CZEntity* object, int32_t priority, CZFullKS*& pose, CZProcessor*& mixer);
    // Adds the clone to the world, enabled.
    CZConstraint* AddClone(CZConstraint* clone);
    // The framework's reference services.
    [[nodiscard]] int32_t ReadRef(CZIStream& stream, int32_t expectedClassId, CZEntity*& out);
    [[nodiscard]] int32_t WriteRef(CZOStream& stream, const CZEntity* entity);
    // Inverse of the constrained pose's matrix now.
    void CaptureFreeMatrix();

    // The record's references of a constraint with one reference: the
    // constrained pose, the reference, the mixer.
    [[nodiscard]] int32_t WritePoseReferenceMixer(CZOStream& stream, const CZEntity* reference);
    // Reads them; only once all three are read does the constraint let go
    // of its lists, take the pose and the mixer, hand the reference to
    // store, look up what derives from them and link again.
    template <typename Store>
    [[nodiscard]] int32_t ReadPoseReferenceMixer(CZIStream& stream, int32_t referenceClassId, Store&& store) {
        int32_t r = CZConstraint::ReadRefs(stream);
        if (r < 0) return r;
        CZEntity *pose = nullptr, *reference = nullptr, *mixer = nullptr;
        r = ReadRef(stream, zcid::kFullKS, pose);
        if (r < 0) return r;
        r = ReadRef(stream, referenceClassId, reference);
        if (r < 0) return r;
        r = ReadRef(stream, zcid::kPoseMixer, mixer);
        if (r < 0) return r;
        Unlink();
        m_pose.Set(static_cast<CZFullKS*>(pose));
        m_mixer.Set(static_cast<CZPoseMixer*>(mixer));
        store(reference);
        DeriveReferences();
        Link();
        return zr::kOk;
    }

    ZEntityLink<CZFullKS> m_pose;
    ZEntityLink<CZPoseMixer> m_mixer;
    CZMatrix4 m_freeMatrix;
};
