#pragma once
// CZCustomRelation (62): drives one parameter from an expression. Each
// evaluation runs the compiled expression of a script map and writes the
// result either into a channel of a pose mixer (blended with the other
// writers of the pose at the relation's priority, 8000, with its mix
// weight) or straight into an element of a parameter of any entity. The
// expression's world references are the relation's further inputs (and
// outputs), so the dependency graph orders it after whatever it reads.
//
// The output entity is the mixer when one is set, else the target. With a
// mixer the parameter is a channel id: 40400000/40400001 position,
// 40400002/40400003 orientation, 40400004/40400005 scale (absolute /
// additive); any other channel writes nothing. With a target it is the
// target's parameter id, written at the element index.
//
// A result reaches the output only when the evaluation gave a value and
// that value may become the output's kind; a text must read as a value of
// that kind (a text that is no number writes nothing rather than 0). When
// the script map's display-units option is on and the unit code is not 0
// the value is converted from display units first. Nothing written: 5555,
// and the output keeps its value.
//
// The relation is a client of its script map: around every change of the
// expression or its links it leaves, then joins again, the lists of the
// entities the expression reads, asks the framework to rebind its mixer,
// and tells the scheduler when its time dependency flipped. When an entity
// the expression reads goes away the expression is dropped.
//
// References (the data pass is the mixable processor's): script map (156),
// one byte of packed booleans (bit 0 has mixer, bit 1 has target), the
// mixer (120) and the channel id (int32) when it has one, the target (an
// input-output entity) with the parameter id and element index (int32 each)
// when it has one, the unit code (compact, at most 10). Streams of 1.5.113
// and older hold one boolean (has mixer; has target is its negation);
// streams of 1.0.812 and older hold no unit code. A script reference that
// names no script map (-1, as written for a relation whose script map went
// away) reads as a relation without a script.
#include "animation/AnimationClassIds.h"
#include "animation/drivers/PoseMixer.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/OwnerLists.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/MixableProcessor.h"
#include "scene/processing/ScriptMapBinding.h"
#include "scene/processing/ScriptMapInterface.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCustomRelation final : public CZMixableProcessor,
                               public IZScriptMapClient,
                               public IZScriptMapUser,
                               public IZSharedEntityUser {
public:
    Z_DECLARE_CLASS_ID(zcid::kCustomRelation, CZMixableProcessor)

    static constexpr int32_t kPriority = 8000;
    // The unit code's stream form: a compact integer of at most 10.
    static constexpr uint32_t kMaxUnitCode = 10;

    CZCustomRelation() = default;
    // Leaves the script map's clients (the processor leaves its lists).
    ~CZCustomRelation() override;

    uint16_t GetRecordTag() const override { return zcode::kCustomRelation; }
    uint16_t GetRecordEndTag() const override { return zcode::kCustomRelation + 1; }

    // ---- Set-up --------------------------------------------------------------------
    // Uses the script map (anything else: none): the relation becomes its
    // client and joins the lists of the entities its expression reads.
    void SetScript(CZEntity* scriptMap);
    // IZScriptMapUser
    CZEntity* GetScriptMap() const override { return m_script.GetEntity(); }
    // Writes the channel of the pose mixer (class 120); the target is
    // cleared.
    void SetOutputChannel(CZPoseMixer* mixer, CZParamID channel);
    // Writes the element of the target's parameter; the mixer is cleared.
    void SetOutputTarget(CZIOEntity* target, CZParamID id, int32_t element);
    void SetUnitCode(int32_t unit) { m_unitCode = unit; }

    CZPoseMixer* GetMixer() const { return m_mixer.Get(); }
    CZIOEntity* GetTarget() const { return m_target.Get(); }
    CZParamID GetParam() const { return m_param; }
    int32_t GetElementIndex() const { return m_element; }
    int32_t GetUnitCode() const { return m_unitCode; }
    // The mixer when one is set, else the target.
    CZIOEntity* GetOutputEntity() const;

    // ---- Entity ----------------------------------------------------------------------
    // Nothing is writable while the host's second option forbids it.
    bool IsParamWritable(CZParamID id) const override;
    // Leaves every list, the script map's clients, and forgets script,
    // mixer and target.
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    // ---- Processor -------------------------------------------------------------------
    // A script whose links are all resolved, and an output.
    bool HasValidLinks() const override;
    int32_t GetPriority() const override { return kPriority; }
    // The expression's inputs.
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // An input on the parameter the relation writes (for a mixer: the pose
    // parameter of its channel on the mixer's pose) waits only for writers
    // below the relation's priority.
    int32_t GetInputBound(int32_t i) const override;
    // Output 0 the written parameter, then the expression's outputs; none
    // without a mixer or target.
    int32_t GetOutputCount() const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool WritesParam(const CZEntity* entity, CZParamID id) const override;
    bool ReadsParam(const CZEntity*, CZParamID) const override { return false; }
    // An entity the expression depends on went: the expression is dropped.
    void OnOutputEntityRemoved(CZEntity* entity, bool whole) override;
    void OnInputEntityRemoved(CZEntity* entity, bool whole) override;
    // The expression reads a clock's time (any entity's 40002000, or a
    // clock as a whole).
    bool IsTimeDependent() const override;
    // The expression forgets the values it remembers.
    void Start() override;
    // 7 when a value was written, else 5555.
    [[nodiscard]] int32_t Evaluate() override;
    // Moves the mixer output to another mixer (the framework's rebinding);
    // false when the relation writes no mixer or nothing changes.
    bool SetOutputMixer(CZProcessor* mixer, bool flag) override;

    // ---- Script map client -----------------------------------------------------------
    void OnScriptChanging(IZScriptMap& script) override;
    void OnScriptChanged(IZScriptMap& script) override;
    // IZSharedEntityUser: the script map is going away.
    void ReleaseSharedEntity(CZEntity* shared) override;

    // Joins the output list of the output entity and the lists of the
    // expression's distinct entities; the unlink leaves exactly those.
    void LinkAll();
    void UnlinkAll();

private:
    IZScriptMap* Script() const { return m_script.GetScript(); }
    // The parameter of the output entity the relation writes, as an input
    // of the graph sees it: for a mixer, its pose and the pose parameter
    // of the channel.
    void GetWrittenParam(CZEntity*& entity, CZParamID& id) const;
    void LinkScriptEntities();
    void UnlinkScriptEntities();
    void ForgetScript();
    void LinkOutput();
    void UnlinkOutput();
    bool WriteValue(CZTypedValue& value);

    CZScriptMapBinding m_script{*this};
    ZEntityLink<CZPoseMixer> m_mixer;
    ZEntityLink<CZIOEntity> m_target;
    CZParamID m_param = zparam::kNone;
    int32_t m_element = 0;
    int32_t m_unitCode = 0;
    bool m_wasTimeDependent = false;

    // Where the relation registered, so that leaving touches exactly those
    // lists (and none of an entity that went).
    ZEntityLink<CZIOEntity> m_linkedOutput;
    std::vector<ZEntityLink<CZIOEntity>> m_linkedInputs;
    std::vector<ZEntityLink<CZIOEntity>> m_linkedOutputs;
};
