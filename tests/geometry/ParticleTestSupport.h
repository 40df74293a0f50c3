#pragma once
// A particle simulator double for the particle-system tests, fuzz target and
// benchmark: particle slots in a plain array, the write-back request as a
// flag, colliders as a list, and a count of capacity refreshes.
#include "geometry/particles/ParticleSimulatorInterface.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <span>
#include <vector>

class CZTestParticleSimulator : public CZProcessor, public IZParticleSimulator {
public:
    Z_DECLARE_CLASS_ID(118, CZProcessor)
    int32_t Evaluate() override { return 5555; }
    CZProcessor* GetSimulatorProcessor() override { return this; }
    std::span<CZParticle> GetParticles() override { return particles; }
    bool IsWriteBackRequested() const override { return writeBack; }
    void SetWriteBackRequested(bool on) override { writeBack = on; }
    int32_t GetColliderCount() const override { return static_cast<int32_t>(colliders.size()); }
    CZObject* GetCollider(int32_t i) const override { return colliders[static_cast<size_t>(i)]; }
    int32_t RefreshCapacity() override {
        ++capacityRefreshes;
        return static_cast<int32_t>(particles.size());
    }

    std::vector<CZParticle> particles;
    bool writeBack = false;
    std::vector<CZObject*> colliders;
    int capacityRefreshes = 0;
};
