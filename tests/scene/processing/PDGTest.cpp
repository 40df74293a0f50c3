/*
 * Exercises the processor dependency graph through small scenes: processors get write and read
 * ports, are added to a graph and enabled, and the tests then look at edges, evaluation order,
 * counters and the log. Scene owns the graph, the fake framework, one shared entity, the log and
 * the processors, and builds most cases from short strings. Ports are normally declared before
 * enabling, since edges are made from the ports known then; later port changes need a relink. The
 * random tests compare the graph with a plain list of generated edges, while the remaining tests
 * use hand-traced cases, including changes made during a pass and deletion without prior removal.
 */
#include "scene/processing/PDG.h"

#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace pdgtest {

// Base of the parameter ids used here. Link counts up from it, and tests that declare ports by
// hand add small offsets, so the two ways should not be mixed on one entity without checking for
// equal ids.
constexpr CZParamID kFirstParam = 31000000;

// A graph with processors made from a compact description. Node names end
// with '*' for a sink that prefers its writer first (a pose mixer) and '#'
// for a copy-geometry processor (class id 113). Edges are "A>B" (A writes a
// parameter B reads, strong) or "A~B" (B's input bound is below A's output
// priority: weak); each edge uses a parameter of its own on one entity.
class Scene {
public:
    // The framework keeps a pointer to the graph member, so a Scene has to stay where it was
    // constructed; copying or moving it would leave that pointer aimed at the old one.
    Scene() { fw.fake.graph = &graph; }

    // Strips the marker before the processor is named and stored. The returned reference stays
    // valid while the map entry lives, because the map holds pointers and later insertions do not
    // move the processor itself.
    CZTestProcessor& Make(const std::string& description) {
        std::string name = description;
        std::unique_ptr<CZTestProcessor> p;
        if (!name.empty() && name.back() == '#') {
            name.pop_back();
            p = std::make_unique<CZTestProcessorOf<CZPDG::kCopyGeometryClassID>>(name.c_str(), &log);
        } else {
            const bool mixer = !name.empty() && name.back() == '*';
            if (mixer) name.pop_back();
            p = std::make_unique<CZTestProcessor>(name.c_str(), &log);
            p->prefersPredecessor = mixer;
        }
        p->SetFramework(&fw);
        CZTestProcessor& ref = *p;
        // The key has no marker: "M*" is stored as "M", and edges must say "W>M". Making the same
        // name twice replaces, and so destroys, the earlier processor.
        procs[name] = std::move(p);
        return ref;
    }
    // Uses at, so a misspelt name throws instead of adding an empty entry.
    CZTestProcessor& operator[](const std::string& name) { return *procs.at(name); }

    // Where the parameter of an edge lives: on the shared entity, on the
    // writer (as the clock holds its time) or on the reader (as a pose mixer
    // holds its channels).
    enum class Holder { Entity, Writer, Reader };
    // Declares one write port and one matching read port; it does not touch the graph. Both
    // processors must have been made already. Processors that are already enabled get no edge from
    // this until they are relinked.
    void Link(const std::string& writer, const std::string& reader, bool strong,
              Holder holder = Holder::Entity) {
        // A fresh id per call keeps edges apart: two calls for the same pair give two parallel
        // edges, and no edge can match another edge's port by accident.
        const CZParamID id = kFirstParam + nextParam++;
        // The cast gives the branches a common pointer type, since the entity and the processors
        // are different classes.
        CZIOEntity* at = holder == Holder::Entity   ? static_cast<CZIOEntity*>(&data)
                         : holder == Holder::Writer ? &(*this)[writer]
                                                    : &(*this)[reader];
        (*this)[writer].Writes(at, id);
        (*this)[reader].Reads(at, id, strong ? -1 : CZProcessor::kDefaultPriority - 1);
    }

    // "C B A" with "A>B B>C": makes, links, adds in list order, enables in
    // list order.
    void Build(const std::string& nodes, const std::string& edges) {
        // Collects the names as the processors report them, without markers, because the loops
        // below use them as keys into procs.
        std::vector<std::string> names;
        std::istringstream ns(nodes);
        for (std::string n; ns >> n;) names.push_back(Make(n).GetNameText());
        std::istringstream es(edges);
        for (std::string e; es >> e;) {
            // Splits at the first '>' or '~': "A~B" gives writer "A", reader "B" and, as the
            // character is not '>', a weak edge.
            const size_t at = e.find_first_of(">~");
            Link(e.substr(0, at), e.substr(at + 1), e[at] == '>');
        }
        // Adding everything before enabling anything fixes the node-list order first. Ties in the
        // evaluation order are decided by that list, so the order of names in the string matters
        // to the expected results.
        for (const std::string& n : names) graph.AddProcessor(procs[n].get());
        for (const std::string& n : names) graph.EnableProcessor(procs[n].get());
    }

    // Members are destroyed in reverse order, so procs goes first, while the log, entity,
    // framework and graph that the processors may still refer to are alive. Keep procs below them.
    CZPDG graph;
    ZFakeRoleFramework<ZFakeSchedulerServices> fw;
    CZTestEntity data;
    std::vector<std::string> log;
    std::map<std::string, std::unique_ptr<CZTestProcessor>> procs;
    int32_t nextParam = 0;
};

// The start entries appear in enabling order, C B A, whereas the evaluations follow the edges, A B
// C. The two halves of the log therefore show that only evaluation is sorted.
TEST(PDG, ChainAddedBackwardsEvaluatesWritersFirst) {
    Scene s;
    s.Build("C B A", "A>B B>C");
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(ZOrderNames(s.graph), "A B C");
    EXPECT_EQ(s.log, (std::vector<std::string>{"start C", "start B", "start A", "A", "B", "C"}));
    EXPECT_EQ(ZNodeNames(s["B"].GetNode()->GetPredecessors()), "A");
    EXPECT_EQ(ZNodeNames(s["B"].GetNode()->GetStrongSuccessors()), "C");
    EXPECT_EQ(s.graph.GetActiveCount(), 3);
    EXPECT_EQ(s.graph.GetLinkedCount(), 3);
}

// The comparison includes equality: bound 2000 against priority 2000 is strong, 1999 against 2000
// is weak. A weak edge still counts among the predecessors but is absent from the strong ones.
TEST(PDG, EdgesAreStrongExactlyWhenTheInputBoundReachesTheOutputPriority) {
    struct Case {
        int32_t bound, priority;
        bool strong;
    };
    for (const Case c : {Case{1000000, 2000, true}, Case{2000, 2000, true}, Case{1999, 2000, false},
                         Case{500, 100, true}, Case{99, 100, false}}) {
        Scene s;
        s.Make("R");
        s.Make("W");
        s["W"].Writes(&s.data, kFirstParam, c.priority);
        s["R"].Reads(&s.data, kFirstParam, c.bound);
        // R is added first on purpose. Without an ordering edge the list order "R W" stands, so "W
        // R" can only come from the strong edge.
        for (const char* n : {"R", "W"}) s.graph.AddProcessor(&s[n]);
        for (const char* n : {"R", "W"}) s.graph.EnableProcessor(&s[n]);
        const CZPDGNode& r = *s["R"].GetNode();
        EXPECT_EQ(r.GetPredecessors().GetCount(), 1);
        EXPECT_EQ(r.GetStrongPredecessors().GetCount(), c.strong ? 1 : 0) << c.bound << " vs " << c.priority;
        s.graph.ComputeOrder();
        EXPECT_EQ(ZOrderNames(s.graph), c.strong ? "W R" : "R W") << "a weak edge does not order";
    }
}

// An edge needs both the same holder and a related parameter. W writes one parameter on the shared
// entity and one on Mixer, so Any, which reads only from the entity, matches the first and Mixer
// matches the second.
TEST(PDG, PortsMatchThroughRelatedParametersOrADirectProcessorTarget) {
    Scene s;
    s.Make("W");
    s.Make("R");
    s.Make("Any");
    s.Make("Mixer");
    s.Make("Off");
    s["W"].Writes(&s.data, kFirstParam).Writes(&s["Mixer"], kFirstParam + 5);
    s["R"].Reads(&s.data, kFirstParam);
    s["Any"].Reads(&s.data, zparam::kAny);            // related to every parameter
    s["Mixer"].Reads(&s["Mixer"], kFirstParam + 5);   // a processor reading its own channel
    s["Off"].Reads(&s.data, kFirstParam, -1, false);  // kept out of the graph
    s["Off"].Reads(&s.data, kFirstParam + 1);         // nobody writes it
    for (const char* n : {"W", "R", "Any", "Mixer", "Off"}) s.graph.AddProcessor(&s[n]);
    // W is enabled last, when the readers are already active, so enabling a writer has to find
    // them all. Off stays without predecessors because one port is excluded and the other has no
    // writer.
    for (const char* n : {"R", "Any", "Mixer", "Off", "W"}) s.graph.EnableProcessor(&s[n]);
    EXPECT_EQ(ZNodeNames(s["W"].GetNode()->GetSuccessors()), "R Any Mixer");
    EXPECT_EQ(s["Off"].GetNode()->GetPredecessors().GetCount(), 0);
}

// A node is free once its strong predecessors are placed. Free nodes go in list order, with copy
// geometry held back if it was free from the start. When only cycles remain, the node with more
// strong successors is taken, then the earlier one in the list, except that a sink yields to its
// writer.
TEST(PDG, CyclesAndTiesFollowTheFixedRule) {
    struct Case {
        const char* nodes;
        const char* edges;
        const char* order;
    };
    // Trace of "A>B B>C C>B C>D": A is free and goes first. B and C then block each other; B has
    // one strong successor, C has two, so C is taken. That frees B and D, which follow in list
    // order, giving "A C B D".
    const Case cases[] = {
        {"C B A", "A>B B>C", "A B C"},              // a chain added backwards
        {"A B", "A>B B>A", "A B"},                  // two-cycle: tie, first in node-list order
        {"B A", "A>B B>A", "B A"},                  //   ... whichever is first in the list
        {"A B C", "A>B B>A B>C", "B A C"},          // the node with more strong successors goes first
        {"A B C", "A>B B>C C>A", "A B C"},          // three-cycle
        {"C B A", "A>B B>C C>A", "C A B"},          //   ... started from the list's first
        {"M* W", "W>M M>W", "W M"},                 // a sink lets its writer go first
        {"M W", "W>M M>W", "M W"},                  //   ... an ordinary node does not
        {"G# A B", "A>B", "A B G"},                 // copy geometry after every other free node
        {"G# H# A", "", "A G H"},                   //   ... in node-list order among themselves
        {"A G# B", "A>G", "A G B"},                 // released by its writer it goes at once
        {"B A", "A~B", "B A"},                      // a weak edge does not order
        {"B A", "A>B B~A", "A B"},                  // a weak back edge breaks no cycle
        {"A B C D", "A>B B>C C>B C>D", "A C B D"},  // a cycle below an ordered writer
        {"X M* W", "X>W W>M M>W", "X W M"},
    };
    for (const Case& c : cases) {
        Scene s;
        s.Build(c.nodes, c.edges);
        s.graph.ComputeOrder();
        EXPECT_EQ(ZOrderNames(s.graph), c.order) << c.nodes << " | " << c.edges;
        // Cycles must not drop nodes: the order holds as many nodes as are active in each case.
        EXPECT_EQ(s.graph.GetOrderCount(), s.graph.GetActiveCount());
    }
}

// Random graphs: every strong edge among the enabled nodes must point forward
// in the order, every enabled node must be ordered exactly once, and the
// graph's edge lists must be exactly the generated edges among enabled nodes.
struct RandomGraph {
    // The writer w and the reader r are indices; node i is the processor named "p" followed by i.
    struct Edge {
        int w, r;
        bool strong;
    };
    std::vector<Edge> edges;
    int n = 0;
};

// For an acyclic graph only pairs with w below r are kept, so the index order is itself a valid
// evaluation order and no cycle can arise. Otherwise both directions may occur. About 85 percent
// of the first edges are strong.
RandomGraph MakeRandomGraph(std::mt19937& rng, bool acyclic) {
    RandomGraph g;
    g.n = std::uniform_int_distribution<int>(2, 40)(rng);
    std::uniform_real_distribution<double> u(0, 1);
    // One density per graph, between 0 and 0.3, so the seeds cover nearly empty graphs as well as
    // crowded ones.
    const double density = u(rng) * 0.3;
    for (int w = 0; w < g.n; ++w) {
        for (int r = 0; r < g.n; ++r) {
            if (w == r || (acyclic && r < w) || u(rng) >= density) continue;
            g.edges.push_back({w, r, u(rng) > 0.15});
            if (u(rng) < 0.05)
                g.edges.push_back({w, r, u(rng) > 0.5});  // a second parameter of the same pair
        }
    }
    return g;
}

// Compares the graph with the generated edges whose two ends are enabled, then computes and checks
// the order. Each processor must have a node, enabled or not, and the text in what must begin with
// "cyclic" for graphs that may contain cycles, since that prefix switches off the forward check.
void CheckGraph(const RandomGraph& g, Scene& s, const std::vector<bool>& enabled, const std::string& what) {
    const auto name = [](int i) { return "p" + std::to_string(i); };
    // Translates nodes back to indices. It is rebuilt on each call, and looking up a node that
    // belongs to none of these processors throws.
    std::map<const CZPDGNode*, int> index;
    for (int i = 0; i < g.n; ++i) index[s[name(i)].GetNode()] = i;

    // Edge lists against the generated edges.
    std::multiset<std::tuple<int, int, bool>> expected, got, gotStrong, expectedStrong;
    // The sets are multisets because a pair may share two parameters: two edges from 3 to 7 must
    // be listed twice. A strong edge goes into both expected sets, as the full successor list
    // holds strong and weak edges alike.
    for (const auto& e : g.edges) {
        if (!enabled[static_cast<size_t>(e.w)] || !enabled[static_cast<size_t>(e.r)]) continue;
        expected.insert({e.w, e.r, false});
        if (e.strong) expectedStrong.insert({e.w, e.r, true});
    }
    for (int i = 0; i < g.n; ++i) {
        const CZPDGNode& node = *s[name(i)].GetNode();
        for (const CZPDGNode* r : node.GetSuccessors()) got.insert({i, index.at(r), false});
        for (const CZPDGNode* r : node.GetStrongSuccessors()) gotStrong.insert({i, index.at(r), true});
        // The reader side mirrors the writer side.
        int32_t asPredecessor = 0;
        // Counts how often this node occurs as a successor anywhere, parallel edges included,
        // which must equal the length of its own predecessor list.
        for (int k = 0; k < g.n; ++k)
            for (const CZPDGNode* w : s[name(k)].GetNode()->GetSuccessors()) asPredecessor += w == &node;
        EXPECT_EQ(asPredecessor, node.GetPredecessors().GetCount()) << what;
    }
    EXPECT_EQ(got, expected) << what;
    EXPECT_EQ(gotStrong, expectedStrong) << what;

    // The order.
    s.graph.ComputeOrder();
    std::map<int, int> position;
    int at = 0;
    for (const CZPDGNode* n = s.graph.GetFirstInOrder(); n; n = n->GetNextInOrder()) {
        EXPECT_TRUE(position.emplace(index.at(n), at++).second) << what << ": ordered twice";
    }
    int active = 0;
    for (int i = 0; i < g.n; ++i) {
        active += enabled[static_cast<size_t>(i)];
        // Holds in both directions: an enabled node must have a position, and a disabled one must
        // have none.
        EXPECT_EQ(position.count(i) == 1, enabled[static_cast<size_t>(i)]) << what << ": node " << i;
    }
    EXPECT_EQ(s.graph.GetOrderCount(), active) << what;
    EXPECT_EQ(s.graph.GetActiveCount(), active) << what;
    // In a cycle at least one strong edge has to point backwards, so the check applies only to
    // acyclic graphs. Weak edges are left out because they do not constrain the order.
    if (!what.starts_with("cyclic")) {
        for (const auto& e : expectedStrong)
            EXPECT_LT(position.at(std::get<0>(e)), position.at(std::get<1>(e))) << what;
    }
}

// Two seeds in three are acyclic: of 120, 80 are acyclic and 40 may have cycles. The seed in the
// failure text is enough to repeat a case with the same standard library; the distributions may
// draw differently in another one.
TEST(PDG, RandomGraphsKeepEdgesAndOrderEveryStrongEdgeForwardWhenAcyclic) {
    for (int seed = 0; seed < 120; ++seed) {
        std::mt19937 rng(static_cast<uint32_t>(seed));
        const bool acyclic = seed % 3 != 2;
        const RandomGraph g = MakeRandomGraph(rng, acyclic);
        Scene s;
        std::vector<int> listOrder(static_cast<size_t>(g.n));
        for (int i = 0; i < g.n; ++i) {
            listOrder[static_cast<size_t>(i)] = i;
            s.Make("p" + std::to_string(i));
        }
        // The holder is drawn at random for each edge, so parameters on the entity, the writer and
        // the reader are mixed within one graph. Links come before adding and enabling so the
        // ports are known by then.
        for (const auto& e : g.edges)
            s.Link("p" + std::to_string(e.w), "p" + std::to_string(e.r), e.strong,
                   static_cast<Scene::Holder>(rng() % 3));
        // Shuffled separately for adding and for enabling, so that the edges cannot depend on the
        // two orders agreeing.
        std::shuffle(listOrder.begin(), listOrder.end(), rng);
        for (int i : listOrder) s.graph.AddProcessor(&s["p" + std::to_string(i)]);
        std::shuffle(listOrder.begin(), listOrder.end(), rng);
        std::vector<bool> enabled(static_cast<size_t>(g.n), false);
        for (int i : listOrder) {
            s.graph.EnableProcessor(&s["p" + std::to_string(i)]);
            enabled[static_cast<size_t>(i)] = true;
        }
        const std::string what =
            std::string(acyclic ? "acyclic" : "cyclic") + " seed " + std::to_string(seed);
        CheckGraph(g, s, enabled, what);
        // Disable and enable some again: the edges follow, the order still holds.
        for (int round = 0; round < 3; ++round) {
            // Each node flips with a chance of one in four. The rounds build on each other, and
            // the enabled flags must be flipped together with the graph, as CheckGraph takes them
            // as the truth.
            for (int i = 0; i < g.n; ++i) {
                if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) continue;
                CZTestProcessor& p = s["p" + std::to_string(i)];
                if (enabled[static_cast<size_t>(i)])
                    s.graph.DisableProcessor(&p);
                else
                    s.graph.EnableProcessor(&p);
                enabled[static_cast<size_t>(i)] = !enabled[static_cast<size_t>(i)];
            }
            CheckGraph(g, s, enabled, what + " round " + std::to_string(round));
        }
    }
}

// Here the parameter's holder is itself an end of the edge. Whichever end is enabled first finds
// the other inactive, so the edge has to appear when the second one is enabled, and exactly once.
TEST(PDG, ParametersHeldByAProcessorLinkInEitherEnableOrder) {
    for (const auto holder : {Scene::Holder::Writer, Scene::Holder::Reader}) {
        for (const char* order : {"W R", "R W"}) {
            Scene s;
            s.Make("R");
            s.Make("W");
            s.Link("W", "R", true, holder);
            for (const char* n : {"R", "W"}) s.graph.AddProcessor(&s[n]);
            std::istringstream names(order);
            for (std::string n; names >> n;) s.graph.EnableProcessor(&s[n]);
            EXPECT_EQ(ZNodeNames(s["R"].GetNode()->GetStrongPredecessors()), "W")
                << (holder == Scene::Holder::Writer ? "writer holds" : "reader holds") << ", enabled "
                << order;
            EXPECT_EQ(s["W"].GetNode()->GetSuccessors().GetCount(), 1);
        }
    }
}

// A parameter of a processor that is no active, linked node (here one never
// enabled, or never added) is written and read like any entity's: its
// attached lists link the writer to the reader, in either enable order.
TEST(PDG, ParametersOfAProcessorWithoutALinkedNodeLinkThroughItsLists) {
    for (const bool added : {true, false}) {
        for (const char* order : {"W R", "R W"}) {
            Scene s;
            s.Make("R");
            s.Make("W");
            CZTestProcessor& holder = s.Make("Q");
            s["W"].Writes(&holder, kFirstParam);
            s["R"].Reads(&holder, kFirstParam);
            // Q is never enabled in either variant, so it must not show up in the order. R
            // precedes W in the node list, which makes "W R" proof of the strong edge.
            if (added) s.graph.AddProcessor(&holder);
            for (const char* n : {"R", "W"}) s.graph.AddProcessor(&s[n]);
            std::istringstream names(order);
            for (std::string n; names >> n;) s.graph.EnableProcessor(&s[n]);
            const std::string what = std::string(added ? "added" : "not added") + ", enabled " + order;
            EXPECT_EQ(ZNodeNames(s["R"].GetNode()->GetStrongPredecessors()), "W") << what;
            EXPECT_EQ(ZNodeNames(s["W"].GetNode()->GetSuccessors()), "R") << what;
            s.graph.ComputeOrder();
            EXPECT_EQ(ZOrderNames(s.graph), "W R") << what;
        }
    }
}

// Disabling takes the edge off both ends at once, before another pass runs, and W leaves the order
// immediately.
TEST(PDG, DisablingTheOnlyWriterLeavesTheReaderRunningAlone) {
    Scene s;
    s.Build("R W", "W>R");
    s.graph.Evaluate(s.fw);
    s.graph.DisableProcessor(&s["W"]);
    EXPECT_EQ(s["R"].GetNode()->GetPredecessors().GetCount(), 0);
    EXPECT_EQ(s["R"].GetNode()->GetStrongPredecessors().GetCount(), 0);
    EXPECT_EQ(s["W"].GetNode()->GetSuccessors().GetCount(), 0);
    EXPECT_FALSE(s["W"].GetNode()->IsOrdered());
    // Drops the start entries, the first pass and whatever disabling logged, so that only the
    // second pass is compared.
    s.log.clear();
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s.log, (std::vector<std::string>{"R"}));
    EXPECT_EQ(ZOrderNames(s.graph), "R");
}

// Four passes run. A runs in all of them. C runs in the first because it is dirty, skips the
// second, runs in the third because it is always evaluated, and is inactive in the fourth, which
// leaves it at 2.
TEST(PDG, PassSkipsInactiveSuspendedAndInteractionOnlyProcessorsAsTheFlagsSay) {
    Scene s;
    s.Build("A B C", "");
    s["B"].SetInteractionOnly(true);
    s["C"].needsUpdate = false;  // runs only when dirty or always evaluated
    s.fw.fake.interactive = false;
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s["B"].evaluations, 0) << "interaction only, interaction off";
    EXPECT_EQ(s["C"].evaluations, 1) << "dirty after enabling";
    EXPECT_FALSE(s["C"].IsDirty());
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s["C"].evaluations, 1);
    s["C"].SetAlwaysEvaluate(true);
    s.fw.fake.interactive = true;
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s["B"].evaluations, 1) << "interaction on again";
    EXPECT_EQ(s["C"].evaluations, 2);
    // Set just before disabling so that the checks below show both flags being cleared by it.
    s["C"].SetDirty(true);
    s.graph.DisableProcessor(&s["C"]);
    EXPECT_FALSE(s["C"].IsAlwaysEvaluate());
    EXPECT_FALSE(s["C"].IsDirty());
    // Setting the flag again on the disabled processor shows that it does not override inactivity.
    s["C"].SetAlwaysEvaluate(true);
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s["C"].evaluations, 2) << "an inactive processor never runs";
    EXPECT_EQ(s["A"].evaluations, 4);
}

// B runs although its writer A does not: the subset pass does not pull in unmarked predecessors.
// The start entries come from Build.
TEST(PDG, SimulationSubsetPassRunsOnlyTheMarkedNodes) {
    Scene s;
    s.Build("A B", "A>B");
    s["B"].GetNode()->SetSimulationSubset(true);
    s.graph.EvaluateSimulationSubset(s.fw);
    EXPECT_EQ(s.log, (std::vector<std::string>{"start A", "start B", "B"}));
}

// A gets its node before streaming begins and B is offered afterwards, so the node count stays at
// 1. B is time-stepped to show that a refused enable leaves the time-dependent count alone too.
TEST(PDG, WhileStreamingAddingEnablingAndRelinkingChangeNothing) {
    Scene s;
    s.Make("A");
    s.Make("B").timeStepped = true;
    s.graph.AddProcessor(&s["A"]);
    s.graph.SetStreaming(true);
    s.graph.AddProcessor(&s["B"]);
    s.graph.EnableProcessor(&s["A"]);
    s.graph.EnableProcessor(&s["B"]);
    s.graph.RelinkProcessor(&s["A"]);
    EXPECT_EQ(s["B"].GetNode(), nullptr);
    EXPECT_FALSE(s["A"].IsActive());
    EXPECT_FALSE(s["B"].IsActive());
    EXPECT_EQ(s.graph.GetActiveCount(), 0);
    EXPECT_EQ(s.graph.GetTimeDependentCount(), 0);
    EXPECT_EQ(s.graph.GetNodeCount(), 1);
}

// An ordinary processor gets a node. An interactive one needs dragging, deformer or mixerFlag as
// well. A beside processor gets none, even when it is interactive and dragging.
TEST(PDG, InteractiveAndOneShotProcessorsGetNodesOnlyWhenTheRuleSays) {
    struct Case {
        bool interactive, beside, dragging, deformer, mixerFlag;
        bool node;
    };
    const Case cases[] = {
        {false, false, false, false, false, true}, {true, false, false, false, false, false},
        {true, false, true, false, false, true},   {true, false, false, true, false, true},
        {true, false, false, false, true, true},   {false, true, false, false, false, false},
        {true, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        Scene s;
        CZTestProcessor& p = s.Make("p");
        p.interactive = c.interactive;
        p.beside = c.beside;
        p.SetDragging(c.dragging);
        p.deformer = c.deformer;
        p.mixerFlag = c.mixerFlag;
        s.graph.AddProcessor(&p);
        EXPECT_EQ(p.GetNode() != nullptr, c.node) << c.interactive << c.beside << c.dragging << c.deformer;
        // The interactive slot is independent of the node: an interactive processor is recorded
        // there whether or not it got one.
        EXPECT_EQ(s.graph.GetInteractiveProcessor() == &p, c.interactive);
    }
    // A second interactive processor: a one-shot joins the side list, another
    // is not taken.
    Scene s;
    for (const char* n : {"first", "helper", "other"}) s.Make(n).interactive = true;
    s["helper"].beside = true;
    // The first processor occupies the interactive slot and keeps it. The helper goes to the side
    // list because beside is set, and the last one changes neither.
    for (const char* n : {"first", "helper", "other"}) s.graph.AddProcessor(&s[n]);
    EXPECT_EQ(s.graph.GetInteractiveProcessor(), &s["first"]);
    ASSERT_EQ(s.graph.GetSideProcessors().GetCount(), 1);
    EXPECT_EQ(s.graph.GetSideProcessors()[0], &s["helper"]);
}

TEST(PDG, TimeDependentCountFollowsRealChangesInEveryOrderAndNeverGoesNegative) {
    // The count is the number of enabled processors answering
    // IsTimeDependent: with and without a node, time-stepped or not.
    Scene s;
    s.Make("node").timeDependent = true;
    s.Make("stepped").timeStepped = true;
    s.Make("plain");
    CZTestProcessor& nodeless = s.Make("nodeless");
    // Interactive without dragging, so adding it makes no node; the assertion below guards that,
    // as the test would otherwise lose its nodeless case.
    nodeless.interactive = true;
    nodeless.timeDependent = true;
    CZTestProcessor& unadded = s.Make("unadded");
    unadded.timeDependent = true;
    for (const char* n : {"node", "stepped", "plain", "nodeless"}) s.graph.AddProcessor(&s[n]);
    ASSERT_EQ(nodeless.GetNode(), nullptr);

    const std::vector<std::string> names = {"node", "stepped", "plain", "nodeless", "unadded"};
    // Recomputes the count from the processors' own state, independently of the graph's running
    // counter.
    const auto expected = [&] {
        int32_t n = 0;
        for (const auto& name : names) n += s[name].IsActive() && s[name].IsTimeDependent();
        return n;
    };
    std::mt19937 rng(7);
    // About half of the calls repeat the current state, enabling what is enabled or disabling what
    // is not, and these must leave the count unchanged. The assertions stop at the first wrong
    // step.
    for (int step = 0; step < 2000; ++step) {
        CZTestProcessor& p = s[names[rng() % names.size()]];
        if (rng() % 2)
            s.graph.EnableProcessor(&p);
        else
            s.graph.DisableProcessor(&p);
        ASSERT_GE(s.graph.GetTimeDependentCount(), 0) << "step " << step;
        ASSERT_EQ(s.graph.GetTimeDependentCount(), expected()) << "step " << step;
    }
    // Enabling twice and disabling once.
    for (const auto& name : names) s.graph.DisableProcessor(&s[name]);
    s.graph.EnableProcessor(&s["node"]);
    s.graph.EnableProcessor(&s["node"]);
    EXPECT_EQ(s.graph.GetTimeDependentCount(), 1);
    s.graph.DisableProcessor(&s["node"]);
    s.graph.DisableProcessor(&s["node"]);
    EXPECT_EQ(s.graph.GetTimeDependentCount(), 0);
    // An answer that changes while enabled cannot drive the count below 0.
    s["plain"].timeDependent = false;
    // Enabled while answering false, it adds nothing. By the time it is disabled it answers true,
    // and subtracting on that answer alone would take the count from 0 to -1.
    s.graph.EnableProcessor(&s["plain"]);
    s["plain"].timeDependent = true;
    s.graph.DisableProcessor(&s["plain"]);
    EXPECT_EQ(s.graph.GetTimeDependentCount(), 0);
    // Removing an enabled processor takes it out of the count.
    s.graph.EnableProcessor(&s["stepped"]);
    s.graph.EnableProcessor(&nodeless);
    EXPECT_EQ(s.graph.GetTimeDependentCount(), 2);
    // One of the two has a node and the other has none; removal must uncount both without a prior
    // disable.
    s.graph.RemoveProcessor(&s["stepped"]);
    s.graph.RemoveProcessor(&nodeless);
    EXPECT_EQ(s.graph.GetTimeDependentCount(), 0);
}

// The count reflects the answer given at linking time. Changing the flag has no effect until a
// relink, and relinking twice still counts the node once.
TEST(PDG, TimeSteppedCountFollowsTheLinkedNodes) {
    Scene s;
    s.Build("A B", "A>B");
    s["A"].timeStepped = true;
    EXPECT_EQ(s.graph.GetTimeSteppedCount(), 0) << "linked before it said so";
    s.graph.RelinkProcessor(&s["A"]);
    EXPECT_EQ(s.graph.GetTimeSteppedCount(), 1);
    s.graph.RelinkProcessor(&s["A"]);
    EXPECT_EQ(s.graph.GetTimeSteppedCount(), 1);
    // The flag is cleared before disabling, yet the count must still fall from 1 to 0, so the
    // removal cannot depend on the current answer.
    s["A"].timeStepped = false;
    s.graph.DisableProcessor(&s["A"]);
    EXPECT_EQ(s.graph.GetTimeSteppedCount(), 0);
}

TEST(PDG, RelinkingFollowsChangedPortsAndAnEarlierEnableGetsItsEdgesAtTheNextPass) {
    Scene s;
    s.Build("R W", "");
    // These ports are declared after Build has enabled both processors, so no edge exists until R
    // is relinked. Relinking one end is enough, and it invalidates the order.
    s["W"].Writes(&s.data, kFirstParam + 9);
    s["R"].Reads(&s.data, kFirstParam + 9);
    EXPECT_EQ(s["R"].GetNode()->GetPredecessors().GetCount(), 0);
    s.graph.RelinkProcessor(&s["R"]);
    EXPECT_EQ(ZNodeNames(s["R"].GetNode()->GetPredecessors()), "W");
    EXPECT_FALSE(s.graph.IsOrderValid());

    // Enabled before the graph knew it (no node yet), added later.
    CZTestProcessor& late = s.Make("late");
    late.Reads(&s.data, kFirstParam + 9);
    s.graph.EnableProcessor(&late);
    // Adding a processor that is already enabled only marks the edges invalid; the next pass
    // builds them. W then goes first and frees R and late, which follow in list order.
    s.graph.AddProcessor(&late);
    EXPECT_FALSE(s.graph.AreEdgesValid());
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(ZNodeNames(late.GetNode()->GetPredecessors()), "W");
    EXPECT_EQ(ZOrderNames(s.graph), "W R late");
}

// The pass must survive losing the node it would visit next. B keeps its node when disabled, while
// D's node goes with its processor, which leaves 3 nodes.
TEST(PDG, ProcessorsChangingTheGraphDuringThePassLeaveNoDanglingStep) {
    Scene s;
    s.Build("A B C D", "A>B B>C C>D");
    // A disables B, B is then skipped; C deletes D, which never runs.
    s["A"].onEvaluate = [&] { s.graph.DisableProcessor(&s["B"]); };
    s["C"].onEvaluate = [&] { s.procs.erase("D"); };
    // Computing the order up front means the pass starts on a valid order that still contains B
    // and D.
    s.graph.ComputeOrder();
    s.log.clear();
    s.graph.Evaluate(s.fw);
    EXPECT_EQ(s.log, (std::vector<std::string>{"A", "stop B", "C"}));
    EXPECT_EQ(s.graph.GetNodeCount(), 3);
    EXPECT_EQ(s["C"].GetNode()->GetSuccessors().GetCount(), 0);
}

// Destroying a processor must also take its node and edges out of the graph. With B gone nothing
// links A to C, and list order gives "A C".
TEST(PDG, DeletingAProcessorOrTheGraphFirstLeavesNoPointerBehind) {
    auto s = std::make_unique<Scene>();
    s->Build("A B C", "A>B B>C");
    s->graph.Evaluate(s->fw);
    s->procs.erase("B");  // without RemoveProcessor
    EXPECT_EQ(s->graph.GetNodeCount(), 2);
    EXPECT_EQ(s->graph.GetActiveCount(), 2);
    EXPECT_EQ((*s)["A"].GetNode()->GetSuccessors().GetCount(), 0);
    s->graph.Evaluate(s->fw);
    EXPECT_EQ(ZOrderNames(s->graph), "A C");

    // The graph goes before its processors.
    auto graph = std::make_unique<CZPDG>();
    CZTestProcessor p("p");
    p.timeDependent = true;
    graph->AddProcessor(&p);
    graph->EnableProcessor(&p);
    // The processor outlives its graph here, so the graph has to clear the node pointer the
    // processor holds.
    graph.reset();
    EXPECT_EQ(p.GetNode(), nullptr);
    CZPDG other;
    // The processor was counted by the destroyed graph, not by this one, so disabling it here must
    // not push the new count below 0.
    other.DisableProcessor(&p);
    EXPECT_EQ(other.GetTimeDependentCount(), 0) << "not counted by a graph that never counted it";
}

}  // namespace pdgtest
