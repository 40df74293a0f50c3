#pragma once
// CZDeleteAction (class 198): queues its target entity for deletion when
// executed; the framework deletes it early in a later tick, so the entity
// stays usable until then. It is never stopped (default stop mode 4) and
// accepts every edge filter but 2.
//
// Record: no data of its own; references: the target (class 5). A
// reference that names nothing leaves the action without a target (its
// links incomplete, so the framework purges it after the next deletions).
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>

class CZDeleteAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kDeleteAction, CZAction)

    CZDeleteAction() = default;
    ~CZDeleteAction() override;

    uint16_t GetRecordTag() const override { return zcode::kDeleteAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kDeleteAction + 1; }

    // The entity deleted; the action joins its writers.
    void SetTargetEntity(CZEntity* entity);
    CZEntity* GetTargetEntity() const { return m_target.GetEntity(); }

    // CZAction
    void Execute(float lateness) override;
    bool AreLinksComplete() const override { return m_target.GetEntity() != nullptr; }
    bool DependsOnParam(CZEntity* entity, CZParamID id) const override;
    int32_t GetTargetCount() const override { return m_target.GetEntity() ? 1 : 0; }
    CZEntity* GetTarget(int32_t) const override { return m_target.GetEntity(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartOnly; }

    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void Unlink();

    CZEntityAddr m_target;
    // The entity whose writer list the action joined.
    CZEntityAddr m_linked;
};
