#pragma once
// CZProcessor: an entity that computes. Each evaluation reads parameters of
// its inputs and writes parameters of its outputs; animation drivers,
// constraints, simulators, pose mixers, geometry modifiers, navigation
// manipulators and the clock are processors.
//
// Ports: input i and output i are (entity, parameter id) pairs answered by
// GetInput/GetOutput. The dependency graph (scene/processing/PDG.h) links a writer to a
// reader when an output of one names a parameter related to an input of the
// other; the link is strong (orders the two) when the reader's input bound is
// at least the writer's output priority.
//
// Parameters: kActiveParam (Bool) the active flag, writable unless the processor
// is interactive; setting it to a new value asks the framework to enable or
// disable the processor, which ends in the graph. kGizmoVisibleParam (Bool) the gizmo
// flag, always writable.
//
// Registration with the entities a processor works on goes through
// AttachToInputEntity/AttachToOutputEntity (never the entity's own Add...
// calls): the processor remembers where it registered, with the entity's life
// token, and takes itself out of the lists of the entities still alive when it
// is deleted, so no list keeps a dangling pointer.
#include "foundation/containers/FlexArray.h"
#include "scene/entity/IOEntity.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CZDrawContext;
class CZPDG;
class CZPDGNode;
class IZGraphPort;

class CZProcessor : public CZIOEntity {
public:
    Z_DECLARE_CLASS_KIND(zcid::kProcessor, CZIOEntity)
    Z_DECLARE_PARAMS(CZProcessor, CZIOEntity)

    static constexpr CZParamID kActiveParam = 40000001;
    static constexpr CZParamID kGizmoVisibleParam = 40000003;
    static constexpr int32_t kDefaultPriority = 2000;
    static constexpr int32_t kDefaultInputBound = 1000000;
    static constexpr float kNoMaxTimeStep = 3.4028235e38f;

    CZProcessor() = default;
    // Leaves the dependency graph (when still in one) and every attached list
    // it registered with.
    ~CZProcessor() override;

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return true; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }

    // The active and gizmo-visible parameters. The active
    // flag of an interactive processor is not writable (rows marked
    // conditional).
    bool IsParamWritable(CZParamID id) const override;
    // The active parameter's write: enables or disables the processor
    // through the framework's graph, which keeps the flag.
    void SetActiveParam(bool on);

    // After the entity data: one byte, bit 0 interaction only, bit 1 gizmo
    // visible.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    // ---- Behaviour the graph asks about -------------------------------------
    // Follows the user's drag (navigation cameras, manipulators).
    virtual bool IsInteractive() const { return false; }
    // Wants OnWatchedParamEdited while the user drags.
    virtual bool ListensToEdits() const { return false; }
    virtual bool IsGroupConstraint() const { return false; }
    // A one-shot helper evaluated beside the interactive processor and
    // deleted after the frame.
    virtual bool RunsBesideInteractive() const { return false; }
    // A sink such as a pose mixer: in a cycle its writer goes first.
    virtual bool PrefersPredecessorFirst() const { return false; }
    virtual bool IsConstraint() const { return false; }
    virtual void UnlockTargetChoice() {}
    virtual void LockTargetChoice() {}
    virtual bool IsDeformer() const { return false; }
    // False lets the per-frame pass skip the processor unless it is dirty or
    // always evaluated.
    virtual bool NeedsUpdate() const { return true; }
    // False for a parameter whose value is held relative to the object the
    // processor constrains (a joint's constrained frame), which an edit of
    // that object must carry along; true for every other id.
    virtual bool IsParamObjectIndependent(CZParamID /*id*/) const { return true; }
    virtual bool HasValidLinks() const { return true; }
    // Draws the processor's gizmo through the pass's port (a port of the
    // render layer, which also answers the geometry layer's drawing calls).
    virtual void DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* /*port*/) {}
    virtual bool IsGizmoVisible() const { return m_gizmoVisible; }

    // ---- Ports ---------------------------------------------------------------
    virtual int32_t GetInputCount() const { return 0; }
    virtual int32_t GetOutputCount() const { return 0; }
    // Fill entity and id for port i; the base leaves them as they are, so
    // callers set them to (null, -1) first.
    virtual void GetInput(int32_t /*i*/, CZEntity*& /*entity*/, CZParamID& /*id*/) const {}
    virtual void GetOutput(int32_t /*i*/, CZEntity*& /*entity*/, CZParamID& /*id*/) const {}
    virtual int32_t GetPriority() const { return kDefaultPriority; }
    // A reader must run after a writer of this input whose output priority is
    // at most the bound.
    virtual int32_t GetInputBound(int32_t /*i*/) const { return kDefaultInputBound; }
    virtual int32_t GetOutputPriority(int32_t /*i*/) const { return GetPriority(); }
    virtual bool WritesParam(const CZEntity* /*entity*/, CZParamID id) const { return id == zparam::kAny; }
    virtual bool ReadsParam(const CZEntity* /*entity*/, CZParamID id) const { return id == zparam::kAny; }
    virtual void OnOutputEntityRemoved(CZEntity* /*entity*/, bool /*flag*/) {}
    virtual void OnInputEntityRemoved(CZEntity* /*entity*/, bool /*flag*/) {}
    // False keeps input i out of the dependency graph.
    virtual bool InputJoinsGraph(int32_t /*i*/) const { return true; }

    // ---- Time -----------------------------------------------------------------
    // Simulators the scheduler sub-steps.
    virtual bool IsTimeStepped() const { return false; }
    virtual float GetMaxTimeStep() const { return kNoMaxTimeStep; }
    virtual bool IsTimeDependent() const { return IsTimeStepped(); }

    // ---- Life in the graph --------------------------------------------------
    // Called when the processor becomes active (and when a suspension ends).
    virtual void Start() {}
    // Computes the outputs; 7 on success.
    [[nodiscard]] virtual int32_t Evaluate() = 0;
    // Called when it stops being active (and when it is suspended).
    virtual void Stop() {}
    // The interactive processor edited the parameter; edit flags are the
    // graph's. The answer is not used by the graph.
    virtual bool OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID /*id*/) { return false; }
    // The parameter a listener drags for the edited one; -1 for none.
    virtual CZParamID GetDragParam(int32_t /*mode*/, CZParamID /*id*/) { return zparam::kNone; }

    // The mixer flag of a mixable processor (lets an interactive one have a
    // graph node); false for every other processor.
    virtual bool IsMixerFlagSet() const { return false; }

    // ---- State ----------------------------------------------------------------
    CZPDGNode* GetNode() const { return m_node; }
    bool IsActive() const { return m_active; }
    bool IsDragging() const { return m_dragging; }
    void SetDragging(bool on) { m_dragging = on; }
    bool IsInteractionOnly() const { return m_interactionOnly; }
    void SetInteractionOnly(bool on) { m_interactionOnly = on; }
    void SetGizmoVisible(bool on) { m_gizmoVisible = on; }
    bool IsAlwaysEvaluate() const { return m_alwaysEvaluate; }
    void SetAlwaysEvaluate(bool on) { m_alwaysEvaluate = on; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool on) { m_dirty = on; }

    // ---- Registration in the attached lists of entities ---------------------
    // Joins the entity's input (output) processor list and remembers it.
    void AttachToInputEntity(CZIOEntity* entity);
    void AttachToOutputEntity(CZIOEntity* entity);
    // Leaves that list.
    void DetachFromInputEntity(CZIOEntity* entity);
    void DetachFromOutputEntity(CZIOEntity* entity);
    // Leaves every list it joined (of the entities still alive).
    void DetachFromAllEntities();

private:
    friend class CZPDG;
    friend class CZPDGNode;

    CZPDGNode* m_node = nullptr;
    bool m_active = false;
    bool m_dragging = false;
    bool m_interactionOnly = false;
    bool m_gizmoVisible = false;
    bool m_alwaysEvaluate = false;
    bool m_dirty = false;

    // The graph that holds a pointer to this processor (as a node, the
    // interactive processor or a side processor), so that deleting the
    // processor can take it out.
    CZPDG* m_graph = nullptr;
    // Whether the graph's time-dependent count includes this processor, so
    // that the count only moves on real changes.
    bool m_countedTimeDependent = false;

    // Where this processor registered.
    struct Registration {
        CZIOEntity* entity;
        std::weak_ptr<void> life;  // expired: the entity is gone
        bool output;
    };
    void Attach(CZIOEntity* entity, bool output);
    void Detach(CZIOEntity* entity, bool output);
    std::vector<Registration> m_registrations;
};

// One port of a processor: the entity and the parameter id it reads or
// writes; (null, -1) when the processor answers nothing for it.
struct ZProcessorPort {
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
};

inline ZProcessorPort ZGetInputPort(const CZProcessor& processor, int32_t i) {
    ZProcessorPort port;
    processor.GetInput(i, port.entity, port.id);
    return port;
}

inline ZProcessorPort ZGetOutputPort(const CZProcessor& processor, int32_t i) {
    ZProcessorPort port;
    processor.GetOutput(i, port.entity, port.id);
    return port;
}
