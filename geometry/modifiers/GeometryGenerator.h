#pragma once
// CZGeometryGenerator: rebuilds a revolution or extrusion mesh (the target
// shape's geometry) from a profile shape and an optional path shape whenever
// one of them changes: the target's generating parameters, the profile's or
// path's geometry (shape or topology) or pose. A frozen target is left as it
// is (the generator still takes note of the change).
//
// Ports: inputs (0) the profile pose, (1) the profile geometry, (2) the path
// pose, (3) the path geometry, (4) the target geometry; output (0) the
// target geometry. Priority 1000; input 4 is bounded by 999, so that the
// target's other writers do not order the generator after them.
//
// Stream record: the processor record only. References: the target shape,
// the profile shape, a byte telling whether a path follows, the path shape.
#include "geometry/modifiers/GeomModifier.h"

#include <cstdint>

class CZGeometryGenerator : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kGeometryGenerator, CZGeomModifier)

    CZGeometryGenerator() = default;

    CZEntity* GetTargetGeometry() const override;
    // Takes the shapes with their geometries and poses and joins their lists
    // (reader of the profile, the path and the target, writer of the target).
    // The path may be null.
    void SetShapes(CZShape* target, CZShape* profile, CZShape* path);
    // How many rebuilds the generator asked for.
    int32_t GetBuildCount() const { return m_builds; }

    int32_t GetInputCount() const override { return 5; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    // Rebuilds when something changed; 7.
    [[nodiscard]] int32_t Evaluate() override;

    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    // The counters a rebuild depends on, -1 for what is absent.
    struct Counters {
        int32_t targetParameters = -1;
        int32_t profileShape = -1, profileTopology = -1, profilePose = -1;
        int32_t pathShape = -1, pathTopology = -1, pathPose = -1;
        bool operator==(const Counters&) const = default;
    };
    Counters ReadCounters() const;
    void DetachAll();

    ZShapeLink m_target, m_profile, m_path;
    bool m_hasPath = false;  // a path was linked (it may be gone since)
    // Unset until the first build, so that a new generator builds once.
    Counters m_built;
    bool m_hasBuilt = false;
    int32_t m_builds = 0;
};
