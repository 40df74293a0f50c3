/*
 * Writes processor graphs as length-prefixed blocks, reads them into a second set of processors
 * and compares states, order, edges and bytes; other tests feed in hand-made or damaged blocks.
 * Universe gives its processors stream addresses, and a read finds them again through the fake
 * framework's table, so the reading side needs processors at the same addresses but no nodes of
 * its own. A block is used only by an empty graph that is streaming, in phase 2; otherwise it is
 * skipped by its length. Inside come the present byte, the nodes, the order, the edges and the
 * edit flags.
 */
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/processing/PDG.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pdgstream_test {

using Bytes = std::vector<uint8_t>;

constexpr CZParamID kFirstParam = 31000000;
constexpr int32_t kAddressBase = 0x00200000;  // world 0, processors, index 0

// Little-endian byte builder for hand-made blocks.
struct Builder {
    Bytes bytes;
    Builder& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Builder& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    Builder& I32(int32_t v) {
        // Going through unsigned keeps the bit pattern of negative values: -1 becomes FF FF FF FF.
        const auto u = static_cast<uint32_t>(v);
        return U16(static_cast<uint16_t>(u)).U16(static_cast<uint16_t>(u >> 16));
    }
    // Prefixes the block length (bytes that follow the length field).
    Bytes Block() const {
        // The length does not count its own 4 bytes: a single byte 0 gives the block 1 0 0 0 0.
        // The builder itself is left unchanged.
        Builder b;
        b.I32(static_cast<int32_t>(bytes.size()));
        b.bytes.insert(b.bytes.end(), bytes.begin(), bytes.end());
        return b.bytes;
    }
};

// Processors with stream addresses that the framework's entity fake resolves,
// in the framework's own graph.
struct Universe {
    explicit Universe(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            auto p = std::make_unique<CZTestProcessor>(("p" + std::to_string(i)).c_str());
            p->SetStreamAddress(kAddressBase + i);
            p->SetFramework(&fw);
            fw.fake.entities[kAddressBase + i] = p.get();
            // The vector may move its unique_ptrs as it grows, but the processors stay where they
            // are, so the raw pointers in the entity table remain valid.
            procs.push_back(std::move(p));
        }
    }
    CZTestProcessor& operator[](int32_t i) { return *procs[static_cast<size_t>(i)]; }
    void Link(int32_t w, int32_t r, bool strong) {
        // A fresh parameter for each link ties just this writer to this reader; a shared one would
        // also join them to the other ends of earlier links. Reading at one below kDefaultPriority
        // makes the edge weak.
        const CZParamID id = kFirstParam + nextParam++;
        (*this)[w].Writes(&data, id);
        (*this)[r].Reads(&data, id, strong ? -1 : CZProcessor::kDefaultPriority - 1);
    }
    void AddAll() {
        // Nodes are made in index order, which is the order in which the stream lists them.
        for (auto& p : procs) graph.AddProcessor(p.get());
    }

    Bytes Write(int32_t phase = 2) {
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        out.SetPhase(phase);
        // For writes that must succeed; a test that expects an error code calls graph.Write
        // itself.
        EXPECT_EQ(graph.Write(out, fw), 7);
        return out.Bytes();
    }
    int32_t Read(const Bytes& bytes, int32_t phase = 2) {
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(5, 0, 7, 0);
        in.SetPhase(phase);
        const int32_t r = graph.Read(in, fw);
        // Noted for failed reads as well. After a skip it shows whether the stream stopped exactly
        // at the end of the block.
        endPosition = in.Tell();
        return r;
    }

    // Each node: name, flags, every successor (the stream keeps weak ones
    // before strong ones, so as a set) and the strong successors in order;
    // then the order.
    static std::string SortedNames(const CZPDGNodePtrFArray& list) {
        std::vector<std::string> names;
        for (const CZPDGNode* n : list) names.emplace_back(n->GetProcessor()->GetNameText());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
        return out;
    }
    std::string Describe() const {
        std::string out;
        for (const CZPDGNode* n = graph.GetFirstNode(); n; n = n->GetNext()) {
            const CZProcessor& p = *n->GetProcessor();
            out += std::string(p.GetNameText()) + (p.IsActive() ? " on" : " off") +
                   (n->IsLinked() ? " linked" : "") + (n->IsSimulationSubset() ? " sim" : "") +
                   (p.IsAlwaysEvaluate() ? " always" : "") + " [" + SortedNames(n->GetSuccessors()) + " | " +
                   ZNodeNames(n->GetStrongSuccessors()) + "]\n";
        }
        // With the order in the same string, one comparison covers nodes, edges and order, and a
        // failure prints both graphs in full.
        return out + "order: " + ZOrderNames(graph);
    }

    ZFakeRoleFramework<ZFakeEntityServices> fw;  // resolves the addresses from its table
    // Bound to the framework's own graph, so fw has to be declared first.
    CZPDG& graph = fw.pdg;
    CZTestEntity data;
    std::vector<std::unique_ptr<CZTestProcessor>> procs;
    int32_t nextParam = 0;
    int64_t endPosition = -1;
};

// A writer, a strong reader that is also in the simulation subset, and a
// reader linked weakly to the first and strongly to the second.
void BuildSmall(Universe& u) {
    u.Link(0, 1, true);
    u.Link(0, 2, false);
    u.Link(1, 2, true);
    u.AddAll();
    for (int32_t i = 0; i < 3; ++i) u.graph.EnableProcessor(&u[i]);
    // The node exists only once the processor has been added, so this has to follow AddAll.
    u[1].GetNode()->SetSimulationSubset(true);
    u[2].SetAlwaysEvaluate(true);
    u.graph.SetEditFlags(3);
    // Needed for a full block: a graph that is not streaming writes just the present byte, as 0.
    u.graph.SetStreaming(true);
}

TEST(PDGStream, SmallGraphWritesTheExactBlock) {
    Universe u(3);
    BuildSmall(u);
    // In the node flags 0x09 stands for linked and active; the subset adds 0x04 (0x0D) and
    // always-evaluate adds 0x10 (0x19). In the edges each node has its weak count, its strong
    // count, then the weak references and the strong ones. For p0 that is 1, 1, 2, 1: one of each
    // kind, weak to p2 and strong to p1. p2 has no successors and writes two zero counts.
    const Bytes expected = Builder()
                               .U8(1)   // present
                               .I32(3)  // nodes
                               .I32(kAddressBase + 0)
                               .U8(0x09)
                               .I32(0)  // linked, active
                               .I32(kAddressBase + 1)
                               .U8(0x0D)
                               .I32(1)  // linked, subset, active
                               .I32(kAddressBase + 2)
                               .U8(0x19)
                               .I32(1)  // linked, active, always
                               .I32(3)
                               .U16(0)
                               .U16(1)
                               .U16(2)  // order, 16-bit references
                               .I32(3)  // edges
                               .U16(1)
                               .U16(1)
                               .U16(2)
                               .U16(1)  // p0: weak p2, strong p1
                               .U16(0)
                               .U16(1)
                               .U16(2)  // p1: strong p2
                               .U16(0)
                               .U16(0)  // p2
                               .I32(3)  // edit flags
                               .Block();
    // Node records take 9 bytes each, so 68 bytes follow the length field and the block has 72 in
    // all.
    EXPECT_EQ(u.Write(), expected);
    EXPECT_TRUE(u.graph.HasSmallIndices());
    EXPECT_EQ(u[2].GetNode()->GetStreamIndex(), 2);
}

TEST(PDGStream, GraphsReadBackWithTheSameStatesOrderAndEdgesAndWriteTheSameBytes) {
    // A small graph and random ones with cycles, weak edges, doubled pairs
    // and disabled nodes.
    for (int seed = -1; seed < 40; ++seed) {
        // Each round has its own seed, so the seed in a failure message is enough to run that
        // graph again.
        std::mt19937 rng(static_cast<uint32_t>(seed + 1));
        const int32_t n = seed < 0 ? 3 : std::uniform_int_distribution<int32_t>(1, 30)(rng);
        std::vector<std::tuple<int32_t, int32_t, bool>> edges;
        // The seed of -1 stands for the small graph, which brings its own links, so no edges are
        // drawn for it.
        for (int32_t w = 0; w < n && seed >= 0; ++w)
            for (int32_t r = 0; r < n; ++r)
                if (w != r && rng() % 6 == 0) edges.emplace_back(w, r, rng() % 4 != 0);
        std::vector<bool> on(static_cast<size_t>(n)), subset(static_cast<size_t>(n)),
            always(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            on[static_cast<size_t>(i)] = rng() % 5 != 0;
            subset[static_cast<size_t>(i)] = rng() % 3 == 0;
            always[static_cast<size_t>(i)] = rng() % 3 == 0;
        }
        // This draws from rng for the edit flags, so a second call would build a different graph.
        // It is used for the original only; the copy gets its state from the stream.
        const auto build = [&](Universe& u) {
            if (seed < 0) return BuildSmall(u);
            for (const auto& [w, r, strong] : edges) u.Link(w, r, strong);
            u.AddAll();
            for (int32_t i = 0; i < n; ++i) {
                if (on[static_cast<size_t>(i)]) u.graph.EnableProcessor(&u[i]);
                u[i].GetNode()->SetSimulationSubset(subset[static_cast<size_t>(i)]);
                if (always[static_cast<size_t>(i)]) u[i].SetAlwaysEvaluate(true);
            }
            u.graph.SetEditFlags(static_cast<int32_t>(rng() % 4));
            u.graph.SetStreaming(true);
        };
        Universe original(n);
        build(original);
        const Bytes first = original.Write();

        Universe copy(n);
        // The originals are left without this. In the copy it shows that activation by the read
        // goes through the same counting as enabling does.
        for (int32_t i = 0; i < n; ++i) copy[i].timeDependent = true;
        copy.graph.SetStreaming(true);
        // The copy has had no Link and no AddAll: its nodes and edges come from the stream alone.
        ASSERT_EQ(copy.Read(first), 7) << "seed " << seed;
        EXPECT_EQ(copy.endPosition, static_cast<int64_t>(first.size()));
        EXPECT_EQ(copy.Describe(), original.Describe()) << "seed " << seed;
        EXPECT_EQ(copy.graph.GetEditFlags(), original.graph.GetEditFlags());
        EXPECT_EQ(copy.graph.GetActiveCount(), original.graph.GetActiveCount());
        EXPECT_EQ(copy.graph.GetTimeDependentCount(), copy.graph.GetActiveCount())
            << "activation from the stream counts";
        for (int32_t i = 0; i < n; ++i) {
            // The read starts an active processor once and leaves an inactive one unstarted.
            EXPECT_EQ(copy[i].starts, copy[i].IsActive() ? 1 : 0);
            EXPECT_EQ(copy[i].IsDirty(), copy[i].IsActive());
        }
        EXPECT_TRUE(copy.graph.IsOrderValid());
        EXPECT_TRUE(copy.graph.AreEdgesValid());
        EXPECT_EQ(copy.Write(), first) << "seed " << seed;

        // Disabling everything after a read brings the counts back to zero.
        copy.graph.SetStreaming(false);
        // Inactive processors are disabled as well, and this must not take the counts below zero.
        // The copy's processors declare no inputs or outputs, so the edges have to be removed by
        // what the nodes hold.
        for (int32_t i = 0; i < n; ++i) copy.graph.DisableProcessor(&copy[i]);
        EXPECT_EQ(copy.graph.GetTimeDependentCount(), 0);
        EXPECT_EQ(copy.graph.GetActiveCount(), 0);
        EXPECT_EQ(copy.graph.GetOrderCount(), 0);
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(copy[i].GetNode()->GetSuccessors().GetCount(), 0);
    }
}

TEST(PDGStream, ReadNodesCanJoinTheWatchListAgain) {
    constexpr CZParamID kChannel = 40400000;
    Universe u(2);
    u[0].prefersPredecessor = true;  // a pose mixer
    u[0].Reads(&u[0], kChannel);
    u[1].listens = true;
    u[1].Writes(&u[0], kChannel);
    u.AddAll();
    for (int32_t i = 0; i < 2; ++i) u.graph.EnableProcessor(&u[i]);
    // Interactive, so it gets no node and is not part of the written block. The reading side needs
    // a manipulator of its own.
    CZTestProcessor manipulator("manipulator");
    manipulator.interactive = true;
    manipulator.Writes(&u[0], kChannel);
    u.graph.AddProcessor(&manipulator);
    u.graph.EnableProcessor(&manipulator);
    u.graph.SetEditFlags(CZPDG::kEditFlagOtherListeners);
    u.graph.Evaluate(u.fw);
    ASSERT_TRUE(u[1].GetNode()->IsWatching());
    ASSERT_EQ(u[1].edits.size(), 1u);
    u.graph.SetStreaming(true);
    const Bytes first = u.Write();

    Universe copy(2);
    copy[0].prefersPredecessor = true;
    copy[0].Reads(&copy[0], kChannel);
    copy[1].listens = true;
    copy[1].Writes(&copy[0], kChannel);
    copy.graph.SetStreaming(true);
    ASSERT_EQ(copy.Read(first), 7);
    EXPECT_FALSE(copy[1].GetNode()->IsWatching()) << "the watch list starts empty, and so do the marks";
    // The written bytes differ only in bit 1 (watching) of the node flags.
    Bytes again = copy.Write();
    ASSERT_EQ(again.size(), first.size());
    // Length 4, present byte 1, node count 4, first node record 9 and the second node's address 4:
    // the flags of the second node are at offset 22.
    constexpr size_t kSecondNodeFlags = 4 + 1 + 4 + 9 + 4;
    EXPECT_EQ(first[kSecondNodeFlags] & 0x02, 0x02);
    EXPECT_EQ(again[kSecondNodeFlags] & 0x02, 0x00);
    // Putting the watching bit back by hand lets the comparison cover the rest of the block.
    again[kSecondNodeFlags] |= 0x02;
    EXPECT_EQ(again, first);

    // A drag after the load tells the listener again.
    copy.graph.SetStreaming(false);
    CZTestProcessor again2("manipulator");
    again2.interactive = true;
    again2.Writes(&copy[0], kChannel);
    copy.graph.AddProcessor(&again2);
    copy.graph.EnableProcessor(&again2);
    // The copy's edit flags were not set in code, so it is the value read from the stream that
    // lets this listener be told.
    copy.graph.Evaluate(copy.fw);
    EXPECT_TRUE(copy[1].GetNode()->IsWatching());
    EXPECT_EQ(copy[1].edits.size(), 1u);
}

TEST(PDGStream, NodeReferencesAre16BitBelow65535NodesAnd32BitAbove) {
    // Above the limit for 16-bit references, where 65535 is taken as "none".
    constexpr int32_t n = 70000;
    Universe u(n);
    u.Link(2, 1, true);
    u.Link(1, 0, true);
    u.AddAll();
    for (int32_t i = 0; i < n; ++i) u.graph.EnableProcessor(&u[i]);
    u.graph.SetStreaming(true);
    Bytes bytes = u.Write();
    EXPECT_FALSE(u.graph.HasSmallIndices());
    // present, nodes, order (32-bit references), edges (two strong ones), flags.
    const size_t orderAt = 4 + 1 + 4 + size_t{n} * 9;
    const size_t edgesAt = orderAt + 4 + size_t{n} * 4;
    // The two successor counts of a node stay 16 bits wide here, 4 bytes for each node; only the
    // two references grow to 4 bytes each.
    EXPECT_EQ(bytes.size(), edgesAt + 4 + size_t{n} * 4 + 2 * 4 + 4);
    int32_t first = 0;
    // The offset is odd, so the value is copied out and not read through an int32_t pointer.
    std::memcpy(&first, &bytes[orderAt + 4], 4);
    EXPECT_EQ(first, 2) << "the writers first: p2, p1, p0, p3, ...";

    Universe copy(n);
    copy.graph.SetStreaming(true);
    ASSERT_EQ(copy.Read(bytes), 7);
    EXPECT_EQ(ZOrderNames(copy.graph).substr(0, 12), "p2 p1 p0 p3 ");
    EXPECT_EQ(ZNodeNames(copy[1].GetNode()->GetStrongSuccessors()), "p0");

    // Out-of-range 32-bit references are skipped.
    Universe skipped(n);
    skipped.graph.SetStreaming(true);
    // One negative, the first index past the end, and the largest int32_t. They replace the first
    // three order entries, so three nodes drop out of the order.
    const int32_t bad[] = {-3, n, 2147483647};
    for (size_t k = 0; k < 3; ++k) std::memcpy(&bytes[orderAt + 4 + 4 * k], &bad[k], 4);
    ASSERT_EQ(skipped.Read(bytes), 7);
    EXPECT_EQ(skipped.graph.GetOrderCount(), n - 3);
}

TEST(PDGStream, AGraphThatCannotBeUsedIsSkippedWholeByItsLength) {
    Universe source(3);
    BuildSmall(source);
    Bytes bytes = source.Write();
    // This byte has to stay unread: the reader must stop at the end of the block, one short of the
    // end of the stream.
    bytes.push_back(0xAB);  // what follows the block
    const auto expectSkipped = [&](Universe& u, int32_t phase, const char* what) {
        const int32_t nodesBefore = u.graph.GetNodeCount();
        EXPECT_EQ(u.Read(bytes, phase), 7) << what;
        EXPECT_EQ(u.endPosition, static_cast<int64_t>(bytes.size() - 1)) << what;
        // A skip counts as success but must leave no trace. The source has edit flags 3, so a 0
        // here shows that they were not taken over.
        EXPECT_EQ(u.graph.GetNodeCount(), nodesBefore) << what;
        EXPECT_EQ(u.graph.GetEditFlags(), 0) << what;
    };
    {
        Universe u(3);
        expectSkipped(u, 2, "not streaming");
    }
    {
        Universe u(3);
        u.graph.SetStreaming(true);
        expectSkipped(u, 1, "another stream mode");
    }
    {
        Universe u(3);
        u.graph.AddProcessor(&u[0]);
        u.graph.SetStreaming(true);
        expectSkipped(u, 2, "a graph that already has nodes");
        // The block lists p0 as active, so a read that went ahead would have switched it on.
        EXPECT_FALSE(u[0].IsActive());
    }
    // Written while not streaming: only the present byte, which reads as a skip.
    Universe quiet(3);
    BuildSmall(quiet);
    // BuildSmall turns streaming on, so it has to be turned off again here.
    quiet.graph.SetStreaming(false);
    EXPECT_EQ(quiet.Write(), (Bytes{1, 0, 0, 0, 0}));
    EXPECT_EQ(quiet.Write(1), (Bytes{1, 0, 0, 0, 0}));
    // A skip length outside the data fails.
    for (int32_t length : {-1, 100}) {
        // Taken from bytes and not through Block, so that the wrong length stands. One byte
        // follows it, and the length is checked even though this graph is not streaming.
        const Bytes bad = Builder().I32(length).U8(0).bytes;
        Universe u(3);
        EXPECT_EQ(u.Read(bad), -4) << length;
    }
}

// Three nodes (all active, linked), then the given order and edges blocks.
Bytes HandBuiltBlock(const Builder& orderAndEdges) {
    Builder b;
    b.U8(1).I32(3);
    for (int32_t i = 0; i < 3; ++i) b.I32(kAddressBase + i).U8(0x09).I32(0);
    b.bytes.insert(b.bytes.end(), orderAndEdges.bytes.begin(), orderAndEdges.bytes.end());
    // The edit flags, which end the block whatever the caller passed in.
    b.I32(0);
    return b.Block();
}

TEST(PDGStream, UnknownReferencesInTheOrderAndEdgesBlocksAreSkipped) {
    Builder rest;
    // The count covers the entries that get skipped too, so six are read and three remain: p0, p1,
    // p2.
    rest.I32(6).U16(0).U16(7).U16(65535).U16(1).U16(1).U16(2);  // 7 and "none" skipped, 1 once
    rest.I32(3);
    // The counts come first: two weak, one strong. They too include the skipped references, or the
    // reader would lose its place for the next node.
    rest.U16(2).U16(1).U16(9).U16(2).U16(65535);  // p0: weak 9 (skipped), weak p2; strong none
    rest.U16(0).U16(2).U16(3).U16(0);             // p1: strong 3 (skipped), strong p0
    rest.U16(0).U16(0);
    Universe u(3);
    u.graph.SetStreaming(true);
    ASSERT_EQ(u.Read(HandBuiltBlock(rest)), 7);
    EXPECT_EQ(ZOrderNames(u.graph), "p0 p1 p2");
    EXPECT_EQ(u.graph.GetOrderCount(), 3);
    EXPECT_EQ(ZNodeNames(u[0].GetNode()->GetSuccessors()), "p2");
    EXPECT_EQ(u[0].GetNode()->GetStrongSuccessors().GetCount(), 0);
    EXPECT_EQ(ZNodeNames(u[1].GetNode()->GetStrongSuccessors()), "p0");
    // The stream holds successors only; the read fills in the predecessors from them.
    EXPECT_EQ(ZNodeNames(u[0].GetNode()->GetStrongPredecessors()), "p1");
    EXPECT_EQ(ZNodeNames(u[2].GetNode()->GetPredecessors()), "p0");
    // The graph stays usable: disabling removes both sides.
    u.graph.SetStreaming(false);
    // p0 is the successor of p1 and the predecessor of p2, so disabling it has to clean up lists
    // on both neighbours.
    u.graph.DisableProcessor(&u[0]);
    EXPECT_EQ(u[1].GetNode()->GetSuccessors().GetCount(), 0);
    EXPECT_EQ(u[2].GetNode()->GetPredecessors().GetCount(), 0);
}

TEST(PDGStream, MalformedBlocksFailWithTheirCodes) {
    // An empty order and three nodes without successors: valid, so a failure below comes from the
    // one thing the case changes.
    const Builder goodRest = Builder().I32(0).I32(3).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0);
    {
        Universe u(3);
        u.graph.SetStreaming(true);
        // The edges block repeats the node count. A mismatch has its own code, -1, apart from the
        // -4 of the cases below.
        const Bytes wrongCount = HandBuiltBlock(Builder().I32(0).I32(2));
        EXPECT_EQ(u.Read(wrongCount), -1) << "edges block for another node count";
    }
    {
        Universe u(3);
        u.fw.fake.entities.erase(kAddressBase + 1);
        u.graph.SetStreaming(true);
        EXPECT_EQ(u.Read(HandBuiltBlock(goodRest)), -4) << "a processor that does not resolve";
    }
    {
        Universe u(3);
        u.fw.fake.entities[kAddressBase + 1] = &u.data;  // not a processor
        u.graph.SetStreaming(true);
        EXPECT_EQ(u.Read(HandBuiltBlock(goodRest)), -4);
    }
    {
        Universe u(3);
        // The third address now leads to p0, which the first one has already claimed.
        u.fw.fake.entities[kAddressBase + 2] = &u[0];  // the same processor twice
        u.graph.SetStreaming(true);
        EXPECT_EQ(u.Read(HandBuiltBlock(goodRest)), -4);
    }
    for (int32_t count : {-1, 1000000}) {
        Universe u(3);
        u.graph.SetStreaming(true);
        // Nothing follows the count, so a large one must fail for want of data just as a negative
        // one does.
        EXPECT_EQ(u.Read(Builder().U8(1).I32(count).Block()), -4) << "node count " << count;
    }
    {
        Universe u(3);
        u.graph.SetStreaming(true);
        EXPECT_EQ(u.Read(HandBuiltBlock(Builder().I32(-2))), -4) << "negative order count";
    }

    // Every truncation of a good block fails, without touching memory it
    // should not.
    Universe source(3);
    BuildSmall(source);
    const Bytes good = source.Write();
    // Starts with an empty stream and ends one byte short. The sign alone is checked, because the
    // code may differ with the place of the cut.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Universe u(3);
        u.graph.SetStreaming(true);
        const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_LT(u.Read(part), 0) << "cut at " << cut;
    }
}

TEST(PDGStream, ANodeWithMoreSuccessorsThanTheCountsHoldIsNotWritten) {
    // One more than a 16-bit count can hold: 65536 would wrap to 0, and the block would read back
    // without these edges.
    constexpr int32_t kReaders = 65536;
    constexpr CZParamID kOwn = kFirstParam;
    std::vector<std::unique_ptr<CZTestProcessor>> readers;  // outlive the graph
    Universe u(1);
    for (int32_t i = 0; i < kReaders; ++i) {
        auto r = std::make_unique<CZTestProcessor>("r");
        r->inputs.push_back({r.get(), kOwn});  // each reads its own parameter, which p0 writes
        u[0].outputs.push_back({r.get(), kOwn});
        u.graph.AddProcessor(r.get());
        u.graph.EnableProcessor(r.get());
        readers.push_back(std::move(r));
    }
    // p0 comes last, when its outputs and their readers are complete. The check below makes sure
    // that the edges exist before the write is tried.
    u.graph.AddProcessor(&u[0]);
    u.graph.EnableProcessor(&u[0]);
    ASSERT_EQ(u[0].GetNode()->GetStrongSuccessors().GetCount(), kReaders);
    u.graph.SetStreaming(true);
    // Universe's own Write expects success, so the stream is set up here by hand.
    CZOMemoryStream out;
    out.SetPhase(2);
    EXPECT_EQ(u.graph.Write(out, u.fw), -5);
}

}  // namespace pdgstream_test
