#pragma once
// CZCopyGeometry: restores a mesh's kept positions before the deformers of
// that mesh run again. A bend or push deformer is created together with one
// of these for the same shape, after the shape's geometry was told to keep a
// separate copy of its positions; from then on, in each frame in which a
// deformer of the geometry is due, the kept positions are written back
// first and every deformer runs again on them.
//
// Ports: input 0 and output 0 the target geometry (whole). Priority 1100;
// input 0 is bounded by 1099, so that deformers (priority 2000) that write
// the geometry do not order this processor after them, while they read what
// it writes: in the graph it runs before them.
//
// Stream record: the processor record only. Reference: the target geometry.
#include "geometry/modifiers/GeomModifier.h"

class CZCopyGeometry : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kCopyGeometry, CZGeomModifier)

    CZCopyGeometry() = default;

    CZEntity* GetTargetGeometry() const override;
    CZGeometry* GetTarget() const { return m_target.Get(); }
    // Takes the shape's geometry as target and joins its lists; marks this
    // processor loaded.
    void SetTargetFromShape(CZShape* shape);

    int32_t GetInputCount() const override { return 1; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;

    // True when an active deformer of the target is dirty, always evaluated
    // or needs an update; then every active deformer of the target is marked
    // dirty, so that all of them run again after the copy.
    bool NeedsUpdate() const override;
    // The kept positions written back into the vertices; 7.
    [[nodiscard]] int32_t Evaluate() override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void SetTarget(CZGeometry* geometry);

    ZEntityLink<CZGeometry> m_target;
};
