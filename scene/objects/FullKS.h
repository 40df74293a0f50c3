#pragma once
// CZFullKS: the pose of an object: position, orientation and scale relative
// to the object's parent frame, with the matrix that maps points of the pose
// space into the parent frame (p' = p × M, row vectors) and its inverse.
// Both matrices are rebuilt only when read after a change.
//
// Two change counters let caches see cheaply whether the pose moved: the
// change counter moves on every real change of position, orientation or
// scale, the scale counter on every real change of the scale. Setters
// compare exactly and do nothing when the value is unchanged.
//
// Scale components never come closer to zero than 0.01: a component c with
// |c| < 0.01 becomes 0.01 when c >= 0 and -0.01 otherwise.
#include "foundation/math/Matrix4.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "scene/entity/Property.h"
#include "scene/stream/SceneClassIds.h"

#include <array>
#include <cstdint>
#include <memory>

class IZGraphPort;
struct CZRTRay;

// Motion data that the rigid-body simulator and the object-manipulation
// action keep with a pose; the pose creates it zeroed, stores and copies it.
using CZPoseAuxRecord = std::array<CZVector3, 2>;

class CZFullKS : public CZProperty {
public:
    Z_DECLARE_CLASS_ID(zcid::kFullKS, CZProperty)
    Z_DECLARE_PARAMS(CZFullKS, CZProperty)

    static constexpr CZParamID kPosition = 20002000;   // Vct3, unit 1
    static constexpr CZParamID kPositionX = 20002001;  // float, unit 1
    static constexpr CZParamID kPositionY = 20002002;
    static constexpr CZParamID kPositionZ = 20002003;
    static constexpr CZParamID kOrientation = 20002004;  // Ori, unit 9; aux vector = position
    static constexpr CZParamID kScale = 20002005;        // Vct3, unit 8
    static constexpr CZParamID kScaleX = 20002006;       // float, unit 8
    static constexpr CZParamID kScaleY = 20002007;
    static constexpr CZParamID kScaleZ = 20002008;
    static constexpr CZParamID kOrientation2 = 20002009;  // declared only: custom parameters
    // Relation-only ids (no value): a processor naming one as its output is
    // related to the pose parameters ParamsRelated lists.
    static constexpr CZParamID kRelPose = 20002010;
    static constexpr CZParamID kRelPositionScale = 20002011;
    static constexpr CZParamID kRelOrientationScale = 20002012;
    static constexpr CZParamID kRel20 = 20002020;
    static constexpr CZParamID kRel21 = 20002021;
    static constexpr CZParamID kRel22 = 20002022;
    static constexpr CZParamID kRel23 = 20002023;

    static constexpr float kMinScale = 0.01f;

    CZFullKS();
    ~CZFullKS() override;

    uint16_t GetRecordTag() const override { return zcode::kFullKS; }
    uint16_t GetRecordEndTag() const override { return zcode::kFullKS + 1; }
    // Poses are never found by name.
    bool IsExposedByName() const override { return false; }
    bool MayReplaceInPlace() const override { return true; }
    CZFullKS* AsPose() override { return this; }

    // Copying.
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    // Position, orientation (the other's Euler angles brought up to date
    // first) and scale; each matrix is copied when current in the other and
    // marked stale otherwise; both counters move.
    void CopyPoseFrom(const CZFullKS& other);

    // Parameters.
    // Writable and animatable as the rows say only while the pose has one
    // owner that is an object: then as the object can move, rotate or scale.
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    bool ParamsRelated(CZParamID a, CZParamID b) const override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;

    // Setters.
    void SetPosition(const CZVector3& p);
    void SetPositionXYZ(float x, float y, float z) { SetPosition({x, y, z}); }
    void SetPositionX(float x) { SetPosition({x, m_position.y, m_position.z}); }
    void SetPositionY(float y) { SetPosition({m_position.x, y, m_position.z}); }
    void SetPositionZ(float z) { SetPosition({m_position.x, m_position.y, z}); }
    // Adds v to the position; a zero vector changes nothing.
    void Translate(const CZVector3& v);
    void SetOrientation(const CZOrientation& o);
    // Euler angles (radians, matrix = Rz * Ry * Rx): nothing when the current
    // Euler angles are exactly these; otherwise they are stored (quaternion
    // and rotation matrix derived again when read) and the change counts.
    void SetEuler(const CZVector3& euler);
    void SetEulerXYZ(float x, float y, float z) { SetEuler({x, y, z}); }
    void SetScale(const CZVector3& s);
    void SetScaleXYZ(float x, float y, float z) { SetScale({x, y, z}); }
    void SetScaleX(float x) { SetScale({x, m_scale.y, m_scale.z}); }
    void SetScaleY(float y) { SetScale({m_scale.x, y, m_scale.z}); }
    void SetScaleZ(float z) { SetScale({m_scale.x, m_scale.y, z}); }
    // Multiplies the scale component by component by v.
    void MultiplyScale(const CZVector3& v);
    // Each component brought to magnitude >= 0.01, keeping its sign.
    static CZVector3 ApplyScaleFloor(const CZVector3& s);

    // Getters.
    CZVector3 GetPosition() const { return m_position; }
    const CZVector3& GetScale() const { return m_scale; }
    float GetPositionX() const { return m_position.x; }
    float GetPositionY() const { return m_position.y; }
    float GetPositionZ() const { return m_position.z; }
    float GetScaleX() const { return m_scale.x; }
    float GetScaleY() const { return m_scale.y; }
    float GetScaleZ() const { return m_scale.z; }
    // The orientation with its Euler angles brought up to date.
    CZOrientation GetOrientation() const;
    const CZOrientation& GetOrientationRef() const;
    CZQuat GetQuaternion() const;
    // Pose space → parent frame, rebuilt first when stale.
    const CZMatrix4& GetMatrix() const;
    // Parent frame → pose space, rebuilt first when stale, copied into out.
    void GetInverseMatrix(CZMatrix4& out) const;
    bool IsMatrixStale() const { return m_matrixStale != 0; }
    bool IsInverseStale() const { return m_inverseStale != 0; }
    int32_t GetChangeCounter() const { return m_changeCounter; }
    int32_t GetScaleCounter() const { return m_scaleCounter; }
    // Sets both change counters back to values recorded earlier (a pose
    // mixer whose writers re-wrote the pose it recorded): the pose then
    // reads as unchanged to every cache that compares counters. The
    // matrices stay as they are.
    void RestoreChangeCounters(int32_t change, int32_t scale) {
        m_changeCounter = change;
        m_scaleCounter = scale;
    }

    // Transforms (each rebuilds the matrix it uses when stale).
    void TransformPoint(const CZVector3& p, CZVector3& out) const;
    void TransformPointInPlace(CZVector3& p) const;
    void TransformVectorInPlace(CZVector3& v) const;
    void InverseTransformPoint(const CZVector3& p, CZVector3& out) const;
    void InverseTransformPointInPlace(CZVector3& p) const;
    void InverseTransformVector(const CZVector3& v, CZVector3& out) const;
    void InverseTransformVectorInPlace(CZVector3& v) const;
    // A point of the other pose's space in this pose's space.
    void PointFromKS(const CZVector3& p, const CZFullKS& other, CZVector3& out) const;
    // A normal of the other pose's space in this pose's space (not normalised).
    void NormalFromKS(CZVector3& n, const CZFullKS& other) const;
    // out = inverse(this orientation) × o.
    void WorldToLocalOrientation(const CZOrientation& o, CZOrientation& out) const;
    // A ray of the parent frame in pose space: origin as a point, direction
    // as a direction, normalised with its reciprocal recomputed; the other
    // fields are copied.
    void RayToLocal(const CZRTRay& ray, CZRTRay& out) const;

    // Drawing.
    // glPushMatrix, then glMultMatrixf of the pose matrix.
    void PushOnPort(IZGraphPort& port) const;
    void PopFromPort(IZGraphPort& port) const;
    // The pose axes at length 1: plain red, green and blue without arrow
    // heads, or lighter (c = 0.5) with arrow heads when the pose or its first
    // owner has the wildcard parameter marked.
    void DrawAxisTripod(IZGraphPort& port);

    // Applies a transform of the parent frame after the pose (matrix × given
    // on the right) and decomposes the product back into position,
    // orientation and scale, taking the signs of the scale from the pose
    // scale (times factor, component by component, when factor is given).
    void ApplyTransform(const CZMatrix4& m, const CZVector3* factor);

    // Auxiliary records (created together, zeroed).
    void CreatePositionAux();
    void CreateScaleAux();
    CZPoseAuxRecord* GetPositionAux() const { return m_positionAux.get(); }
    CZPoseAuxRecord* GetScaleAux() const { return m_scaleAux.get(); }

    // Record.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    // Counts a change (and a scale change when asked) and marks both
    // matrices stale.
    void NoteChange(bool scale);
    // The fields after the entity's own, without auxiliary records, decoded
    // in place from a stream that lends its memory and holds them all; false
    // (nothing read) otherwise.
    bool ReadPlainFromLentMemory(CZIStream& stream);

    CZVector3 m_position;
    CZOrientation m_orientation;
    CZVector3 m_scale{1.0f, 1.0f, 1.0f};
    mutable CZMatrix4 m_matrix;
    // The inverse is asked for far less often than the matrix (picking,
    // normals, non-uniform bounds): its block is made the first time it is
    // rebuilt or copied. Without one the inverse is the identity.
    mutable std::unique_ptr<CZMatrix4> m_inverse;
    std::unique_ptr<CZPoseAuxRecord> m_positionAux;
    std::unique_ptr<CZPoseAuxRecord> m_scaleAux;
    mutable uint8_t m_matrixStale = 0;
    mutable uint8_t m_inverseStale = 0;
    int32_t m_changeCounter = 0;
    int32_t m_scaleCounter = 0;
};

// A snapshot of a pose that the pose mixer and the rigid-body simulator keep.
class CZPoseRecord {
public:
    CZVector3 position;
    CZQuat quat;  // w, x, y, z
    CZVector3 scale{1.0f, 1.0f, 1.0f};
    int32_t changeCounter = 0;
    int32_t scaleCounter = 0;

    // Position, the quaternion (brought up to date), scale and both counters.
    void SetFromKS(const CZFullKS& pose);
    // True when the pose's change counter differs from the recorded one and
    // the pose still equals the record: position and scale within relative
    // tolerance 1e-6, each quaternion component within 1e-4.
    bool EqualsChangedKS(const CZFullKS& pose) const;
};
