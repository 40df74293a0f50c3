#pragma once
// CZCustomAction (class 197): evaluates an expression (a script map, class
// 156) and writes its value into one parameter element of a target entity,
// converted to the parameter's kind and, when the script map works in
// display units, from the unit the action names. A value that cannot
// become the parameter's kind (a text that does not read as one) writes
// nothing; neither does an evaluation without a value. A pose written this
// way has its group constraint re-capture its offsets.
//
// The action is one of the script map's owners (clients): around a change
// of the expression it leaves, then joins again, the reader lists of the
// entities the expression reads and the writer lists of those it writes,
// each distinct entity once. It is never stopped (default stop mode 4).
//
// Record: no data of its own; references: the script map (class 156), the
// target (class 5), parameter id and element (int32 each), the unit code
// (compact, at most 10).
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/OwnerLists.h"
#include "scene/processing/ScriptMapBinding.h"
#include "scene/processing/ScriptMapInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCustomAction : public CZAction,
                       public IZScriptMapClient,
                       public IZScriptMapUser,
                       public IZSharedEntityUser {
public:
    Z_DECLARE_CLASS_ID(zcid::kCustomAction, CZAction)

    CZCustomAction() = default;
    ~CZCustomAction() override;

    uint16_t GetRecordTag() const override { return zcode::kCustomAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kCustomAction + 1; }

    // The expression evaluated (null: none); the action becomes its client
    // and links itself to the entities it reads and writes.
    void SetScript(CZEntity* scriptMap);
    // IZScriptMapUser
    CZEntity* GetScriptMap() const override { return m_script.GetEntity(); }
    // The parameter element written and its display-unit code (0: none).
    void SetTarget(CZEntity* entity, CZParamID id, int32_t element, int32_t unitCode);
    CZEntity* GetTargetEntity() const { return m_target.GetEntity(); }
    CZParamID GetParamID() const { return m_paramId; }
    int32_t GetElement() const { return m_element; }
    int32_t GetUnitCode() const { return m_unitCode; }

    // CZAction
    void Execute(float lateness) override;
    bool AreLinksComplete() const override;
    bool DependsOnParam(CZEntity* entity, CZParamID id) const override;
    // Drops the expression when its compiled tree reads or writes that
    // parameter of the entity.
    void DropDependency(CZEntity* entity, CZParamID id) override;
    int32_t GetTargetCount() const override { return 1; }
    CZEntity* GetTarget(int32_t) const override { return m_target.GetEntity(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartOnly; }
    // False for every id while the host's second option forbids writing
    // (true without a host); otherwise every id but the wildcard.
    bool IsParamWritable(CZParamID id) const override;

    // IZScriptMapClient: unlink before the expression changes, link after.
    void OnScriptChanging(IZScriptMap& script) override;
    void OnScriptChanged(IZScriptMap& script) override;
    // IZSharedEntityUser: the script map is going away.
    void ReleaseSharedEntity(CZEntity* shared) override;

    // The entities whose reader (writer) lists the action joined through
    // the expression, each once.
    int32_t GetLinkedInputCount() const { return static_cast<int32_t>(m_inputs.size()); }
    int32_t GetLinkedOutputCount() const { return static_cast<int32_t>(m_outputs.size()); }

    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    IZScriptMap* Script() const { return m_script.GetScript(); }
    void Link();
    void Unlink();
    void ForgetScript();
    void LinkScriptEntities();
    void UnlinkScriptEntities();

    CZScriptMapBinding m_script{*this};
    CZEntityAddr m_target;
    CZParamID m_paramId = zparam::kNone;
    int32_t m_element = 0;
    int32_t m_unitCode = 0;
    // The joined lists, each held by an address that empties itself when
    // its entity goes.
    CZEntityAddr m_linkedTarget;
    std::vector<std::unique_ptr<CZEntityAddr>> m_inputs;
    std::vector<std::unique_ptr<CZEntityAddr>> m_outputs;
};
