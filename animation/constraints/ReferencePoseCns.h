#pragma once
// CZReferencePoseCns: a geometric constraint placed by one reference pose
// (the distance and direction constraints). Its ports are data the class
// hands in: input 0 the constraint itself (every parameter), input 1 the
// reference's position, input 2 the constrained pose's channel the class
// reads (bounded by priority - 1); one output, the mixer's channel the class
// writes. Its rest frame lies between the two objects: the midpoint of their
// positions, +Y turned onto the line towards the reference. The record's
// references are the constrained pose (49), the reference pose (49) and the
// mixer (120).
#include "animation/constraints/GeometricCns.h"

#include <cstdint>

class CZReferencePoseCns : public CZGeometricCns {
public:
    // Stores the references and registers the back-links; the class's
    // settings keep their values.
    void Setup(CZFullKS* pose, CZFullKS* reference, CZProcessor* mixer);

    CZFullKS* GetReferencePose() const { return m_reference.Get(); }

    // ---- Constraint -----------------------------------------------------------------
    CZEntity* GetReferenceObject() const override { return m_reference.Get(); }
    // Midpoint of the two positions (the base's answer while one is
    // missing); +Y turned onto the reference (the identity while one is
    // missing or the two coincide).
    void GetRestPosition(CZVector3& out) const override;
    void GetRestOrientation(CZOrientation& out) const override;

    // ---- Processor --------------------------------------------------------------------
    bool ListensToEdits() const override { return true; }
    int32_t GetInputCount() const override { return 3; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;

    // ---- Record -----------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // The pose channel read at input 2 and the mixer channel written.
    struct ZPorts {
        CZParamID poseInput;
        CZParamID output;
    };
    explicit CZReferencePoseCns(ZPorts ports) : m_ports(ports) {}

    int32_t GetPoseInputIndex() const override { return 2; }
    void Link() override;
    void Unlink() override;

    ZEntityLink<CZFullKS> m_reference;

private:
    ZPorts m_ports;
};
