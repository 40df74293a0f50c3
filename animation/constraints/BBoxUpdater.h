#pragma once
// CZBBoxUpdater: ties a composite object's derived box parameters (size
// 30000007, centre 30000011, centre offset 30000010) to everything inside
// it. Its inputs are the owner's pose, the pose of every object below the
// owner and the geometry of every shape below it; its outputs the owner's
// three box parameters. So the graph orders any reader of the owner's box
// after every part has moved or changed shape; the owner computes the box
// itself when asked. Each evaluation checks that the hierarchy still
// matches the input lists and rebuilds them (and has the graph relink the
// updater) when it does not.
//
// Walk order: for each child in child order, the child (its pose; a
// shape's geometry too), then, for a composite child, its own children the
// same way: depth first, parent before children. The walks keep their own
// stack, so a deep hierarchy cannot exhaust the call stack.
//
// Stream: tags 10412/10413, the processor data; references: the owner
// (class 9). Priority 11000.
#include "animation/AnimationClassIds.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <vector>

class CZBBoxUpdater : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(zcid::kBBoxUpdater, CZProcessor)

    static constexpr int32_t kPriority = 11000;

    CZBBoxUpdater() = default;
    ~CZBBoxUpdater() override;

    uint16_t GetRecordTag() const override { return zcode::kBBoxUpdater; }
    uint16_t GetRecordEndTag() const override { return zcode::kBBoxUpdater + 1; }

    // Marks it loaded, stores the owner, rebuilds the lists and links.
    void SetBoxOwner(CZCompositeObject* owner);
    CZCompositeObject* GetBoxOwner() const { return m_owner.Get(); }

    int32_t GetPoseInputCount() const { return static_cast<int32_t>(m_poses.size()); }
    int32_t GetGeometryInputCount() const { return static_cast<int32_t>(m_geometries.size()); }
    // Index in the list, or -1.
    int32_t FindKSInput(const CZEntity* pose) const;
    int32_t FindGeometryInput(const CZEntity* geometry) const;
    // Unregisters from that entity and removes entry i.
    void RemoveKSInput(int32_t i);
    void RemoveGeometryInput(int32_t i);
    void RebuildInputs();
    // Rebuilds when the hierarchy no longer matches the lists; answers
    // whether it did.
    bool RefreshIfChanged();

    void LinkInputsOutputs();
    void UnlinkInputsOutputs();

    // ---- Processor ---------------------------------------------------------------
    int32_t GetPriority() const override { return kPriority; }
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 3; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    void OnInputEntityRemoved(CZEntity* entity, bool whole) override;
    // Always 7.
    [[nodiscard]] int32_t Evaluate() override;

    // ---- Record --------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void RemoveAllInputs();
    void AskForRebind();

    ZEntityLink<CZCompositeObject> m_owner;
    std::vector<ZEntityLink<CZFullKS>> m_poses;
    std::vector<ZEntityLink<CZIOEntity>> m_geometries;
};
