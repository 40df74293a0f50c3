/*
 * Lets a test stand in for real processors and constraint services and then compare what the graph
 * did as plain text. A test adds ports with Reads and Writes, sets the public fields, and hands
 * the processor to a graph, which gets its answers from those fields through the overrides. Start,
 * Stop, Evaluate and watched edits bump counters or lists and, where a log was given, add a line
 * to it; processors sharing one log thus show their relative order. ZOrderNames and ZNodeNames
 * flatten the graph's own lists into strings for the same kind of comparison.
 */
#pragma once
// Test doubles for the processor and dependency-graph tests: a processor
// whose ports, answers and results are set by the test and whose calls are
// recorded, variants with the class ids the graph tests, and the constraint
// services of the higher layers.
#include "scene/processing/PDG.h"
#include "scene/processing/Processor.h"
#include "scene/services/NullServices.h"
#include "tests/scene/SceneTestSupport.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One struct serves both port lists; Writes fills joins with true, and no output override reads
// it. The entity is a plain pointer and is not owned.
struct ZTestProcessorPort {
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
    int32_t rank = -1;  // input bound / output priority; -1: the base answer
    bool joins = true;  // inputs only: InputJoinsGraph
};

// Overrides read the public fields at the moment of the call, so a test may change an answer
// between two steps. Entities and the log are borrowed and must outlive their use here.
class CZTestProcessor : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(9060, CZProcessor)

    explicit CZTestProcessor(const char* name = "", std::vector<std::string>* log = nullptr) : log(log) {
        SetName(name);
    }

    // Adds a port and registers with the entity's attached list.
    CZTestProcessor& Reads(CZEntity* e, CZParamID id, int32_t bound = -1, bool joins = true) {
        // The port is stored for any entity, even null, but registration needs a CZIOEntity; the
        // kind test is what makes the static_cast valid. Clearing the vector later removes the
        // port and leaves the registration in place.
        inputs.push_back({e, id, bound, joins});
        if (e && e->IsKindOf(CZIOEntity::kClassID)) AttachToInputEntity(static_cast<CZIOEntity*>(e));
        return *this;
    }
    CZTestProcessor& Writes(CZEntity* e, CZParamID id, int32_t priority = -1) {
        outputs.push_back({e, id, priority, true});
        if (e && e->IsKindOf(CZIOEntity::kClassID)) AttachToOutputEntity(static_cast<CZIOEntity*>(e));
        return *this;
    }

    int32_t GetInputCount() const override { return static_cast<int32_t>(inputs.size()); }
    int32_t GetOutputCount() const override { return static_cast<int32_t>(outputs.size()); }
    // The index is not checked here, so it must lie between 0 and GetInputCount() - 1; the other
    // indexed overrides need the same of their own list.
    void GetInput(int32_t i, CZEntity*& e, CZParamID& id) const override {
        e = inputs[static_cast<size_t>(i)].entity;
        id = inputs[static_cast<size_t>(i)].id;
    }
    void GetOutput(int32_t i, CZEntity*& e, CZParamID& id) const override {
        e = outputs[static_cast<size_t>(i)].entity;
        id = outputs[static_cast<size_t>(i)].id;
    }
    int32_t GetPriority() const override { return priority; }
    int32_t GetInputBound(int32_t i) const override {
        const int32_t b = inputs[static_cast<size_t>(i)].rank;
        // The qualified call goes to the base instead of recursing. A port added without a bound
        // has rank -1 and so gets the base answer, while a bound of 0 is returned as 0.
        return b < 0 ? CZProcessor::GetInputBound(i) : b;
    }
    int32_t GetOutputPriority(int32_t i) const override {
        const int32_t c = outputs[static_cast<size_t>(i)].rank;
        return c < 0 ? CZProcessor::GetOutputPriority(i) : c;
    }
    bool InputJoinsGraph(int32_t i) const override { return inputs[static_cast<size_t>(i)].joins; }

    bool IsInteractive() const override { return interactive; }
    bool ListensToEdits() const override { return listens; }
    bool IsGroupConstraint() const override { return group; }
    bool RunsBesideInteractive() const override { return beside; }
    bool PrefersPredecessorFirst() const override { return prefersPredecessor; }
    bool IsDeformer() const override { return deformer; }
    bool NeedsUpdate() const override { return needsUpdate; }
    bool IsTimeStepped() const override { return timeStepped; }
    bool IsTimeDependent() const override {
        // Three states: unset defers to the base, which follows IsTimeStepped, while a set value
        // wins in both directions, so false holds even with timeStepped true.
        return timeDependent ? *timeDependent : CZProcessor::IsTimeDependent();
    }
    bool IsMixerFlagSet() const override { return mixerFlag; }
    CZParamID GetDragParam(int32_t, CZParamID) override { return dragParam; }
    void UnlockTargetChoice() override { ++unlocks; }
    void LockTargetChoice() override { ++locks; }

    void Start() override {
        ++starts;
        Record("start ");
    }
    void Stop() override {
        ++stops;
        Record("stop ");
    }
    int32_t Evaluate() override {
        ++evaluations;
        Record("");
        // Runs after the counter and the log entry, so the callback sees its own evaluation
        // already counted, and whatever it logs comes after this processor's name.
        if (onEvaluate) onEvaluate();
        return result;
    }
    bool OnWatchedParamEdited(int32_t flags, CZParamID id) override {
        edits.push_back({flags, id});
        Record("edit ");
        return true;
    }

    std::vector<ZTestProcessorPort> inputs, outputs;
    int32_t priority = CZProcessor::kDefaultPriority;
    bool interactive = false, listens = false, group = false, beside = false, prefersPredecessor = false;
    bool deformer = false, needsUpdate = true, timeStepped = false, mixerFlag = false;
    std::optional<bool> timeDependent;
    CZParamID dragParam = zparam::kNone;
    int32_t result = 7;
    int starts = 0, stops = 0, evaluations = 0, unlocks = 0, locks = 0;
    std::vector<std::pair<int32_t, CZParamID>> edits;
    std::vector<std::string>* log = nullptr;
    std::function<void()> onEvaluate;

private:
    // A processor "p" logs "start p", "stop p" or "edit p", and a bare "p" for an evaluation.
    // Without a log the counters still advance.
    void Record(const char* what) {
        if (log) log->push_back(what + std::string(GetNameText()));
    }
};

// The same double with another class id (copy geometry 113, animation driver
// 82, pose mixer 120, ...).
template <int32_t Id>
class CZTestProcessorOf : public CZTestProcessor {
public:
    // The parent id is the double's, so an instance with Id 120 is also found when asked for 9060
    // or 60.
    Z_DECLARE_CLASS_ID(Id, CZTestProcessor)
    using CZTestProcessor::CZTestProcessor;
};

// What the animation and interaction layers answer about pose mixers and
// sticky constraints.
class CZTestConstraintServices : public CZNullAnimationServices {
public:
    CZEntity* GetMixerPose(CZProcessor& mixer) override {
        // Uses find so that asking about an unknown mixer adds no entry to the map.
        const auto it = poses.find(&mixer);
        return it == poses.end() ? nullptr : it->second;
    }
    void CollectStickyCns(CZEntity& pose, CZProcessorPtrFArray& out) override {
        // An unknown pose gets an empty list here through operator[], so nothing is appended to
        // out.
        for (CZProcessor* c : sticky[&pose]) out.Append(c);
    }
    // Presence of the key decides, not the mapped bool: an entry holding false still counts as
    // unsatisfied.
    bool IsSatisfied(CZProcessor& constraint) override { return !unsatisfied.count(&constraint); }

    std::map<CZProcessor*, CZEntity*> poses;
    std::map<CZEntity*, std::vector<CZProcessor*>> sticky;
    std::map<CZProcessor*, bool> unsatisfied;
};

// The evaluation order as processor names, joined by spaces.
inline std::string ZOrderNames(const CZPDG& graph) {
    std::string out;
    for (const CZPDGNode* n = graph.GetFirstInOrder(); n; n = n->GetNextInOrder()) {
        // The separator depends on text already written, not on position: "a" and "b" give "a b",
        // but an unnamed first processor leaves no trace. An empty graph gives an empty string.
        if (!out.empty()) out += ' ';
        out += n->GetProcessor()->GetNameText();
    }
    return out;
}

// The processor names of a node list, joined by spaces.
inline std::string ZNodeNames(const CZPDGNodePtrFArray& list) {
    std::string out;
    for (const CZPDGNode* n : list) {
        if (!out.empty()) out += ' ';
        out += n->GetProcessor()->GetNameText();
    }
    return out;
}
