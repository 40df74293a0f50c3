// Descriptors of a macro-object info and their parameter blocks: indices,
// block lists and free-block reuse over sequences of additions and
// removals; links to a descriptor's parameters that survive the others'
// changes and go with their own; the limit of 1000; the info's own
// parameters, marks and copies.
#include "interaction/macro/MacroObjectInfo.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/EntityAddr.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace macro_object_blocks_test {

// Drives a macro-object info through additions, removals, parameter writes, marks and copies and
// checks what it answers. A descriptor has two addresses: an index, with sources ahead of targets,
// that shifts as others come and go, and a block of 100 parameter ids that stays with it. Param
// turns a block and a key into an id, so block 2 starts 200 above kFirstDescriptorParam, while
// GetBlocks leads from a block back to the index. The sequence table pins that mapping down, and
// the tests on links, limits and keys build on it. Each test makes its own info, so none depends
// on another.
constexpr CZParamID Param(int32_t block, CZParamID key) {
    return CZMacroObjectInfo::kFirstDescriptorParam + 100 * block + (key - zsnap::kKeyBase);
}

// One run on a fresh info. The words of ops are carried out from left to right; a removal takes
// the index that holds at that moment, not the position of the addition.
struct ZSequenceRow {
    const char* ops;               // S add a source, T add a target, Rn remove index n
    std::vector<int32_t> indices;  // what each addition answered
    // Entry b is the index of the descriptor that block b serves, or -1 for a free block. Free
    // blocks at the end are cut off, so the list can shrink.
    std::vector<int32_t> blocks;
    // The snap types of the descriptor each block reaches ("" for a free
    // block); each addition is named by its position among the additions.
    std::vector<std::string> reached;
};

// A new descriptor takes the lowest free block, and a source goes in ahead of the targets. In "S S
// S R1 R0 T S" the removals leave {-1, -1, 0}. The T gets block 0 at index 1, giving {1, -1, 0};
// the last S gets block 1, also at index 1, and pushes the target to 2, giving {2, 1, 0}.
const ZSequenceRow kSequences[] = {
    {"S S T", {0, 1, 2}, {0, 1, 2}, {"a0", "a1", "a2"}},
    {"T T S", {0, 1, 0}, {1, 2, 0}, {"a0", "a1", "a2"}},
    {"S S S R0", {0, 1, 2}, {-1, 0, 1}, {"", "a1", "a2"}},
    {"S S S R0 T", {0, 1, 2, 2}, {2, 0, 1}, {"a3", "a1", "a2"}},
    {"S S S R0 S", {0, 1, 2, 2}, {2, 0, 1}, {"a3", "a1", "a2"}},
    {"S S S R2", {0, 1, 2}, {0, 1}, {"a0", "a1"}},
    {"S T R1 R0", {0, 1}, {}, {}},
    {"S T S R0", {0, 1, 1}, {-1, 1, 0}, {"", "a1", "a2"}},
    {"S S S R1 R0 T S", {0, 1, 2, 1, 1}, {2, 1, 0}, {"a3", "a4", "a2"}},
    {"S R5 R-1", {0}, {0}, {"a0"}},
};

TEST(MacroObjectBlocks, AdditionsAndRemovalsKeepEveryBlockOnItsDescriptor) {
    for (const ZSequenceRow& row : kSequences) {
        SCOPED_TRACE(row.ops);
        CZMacroObjectInfo info;
        std::istringstream ops(row.ops);
        std::string op;
        std::vector<int32_t> indices;
        int added = 0;
        while (ops >> op) {
            if (op[0] == 'R') {
                // Indices outside the list, such as 5 and -1 in the last row, must change nothing.
                info.RemoveSnapDescriptor(std::stoi(op.substr(1)));
                continue;
            }
            // Starts at a value that is neither an index nor the -1 of a refusal, so an answer
            // that was not written shows up.
            int32_t index = -2;
            CZSnapDescriptor* d = info.AddSnapDescriptor(op == "T", &index);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(info.GetDescriptor(index), d);
            EXPECT_EQ(d->GetNature(), zsnap::kPointAllCorners);
            EXPECT_EQ(d->IsTarget(), op == "T");
            // The counter runs over additions alone and ignores removals, so a text names the same
            // descriptor however far its index has moved since.
            d->SetSnapTypes(("a" + std::to_string(added++)).c_str());
            indices.push_back(index);
        }
        EXPECT_EQ(indices, row.indices);
        EXPECT_EQ(info.GetBlocks(), row.blocks);
        EXPECT_EQ(info.GetParamCount(CZMacroObjectInfo::kDescriptors), info.GetDescriptorCount());
        // Reads through the parameter ids instead of the descriptor pointers, which proves that
        // the block leads to the right descriptor after the indices have shifted.
        for (size_t b = 0; b < row.reached.size(); ++b) {
            const CZParamID id = Param(static_cast<int32_t>(b), zsnap::kSnapType);
            if (row.reached[b].empty()) {
                EXPECT_EQ(info.GetParamType(id), CZValueKind::None) << "block " << b;
                EXPECT_STREQ(info.GetString(id, 0), "");
            } else {
                EXPECT_EQ(info.GetParamType(id), CZValueKind::String) << "block " << b;
                EXPECT_EQ(info.GetString(id, 0), row.reached[b]) << "block " << b;
            }
        }
    }
}

// A link to a parameter holds an id and so hangs on the block, while a link to an element of
// kDescriptors hangs on the index and has to be moved when a source is put in front.
TEST(MacroObjectBlocks, ALinkToATargetsFaceSurvivesAnAddedSourceAndGoesWithItsDescriptor) {
    for (const bool byRemoval : {false, true}) {
        SCOPED_TRACE(byRemoval ? "the target removed" : "the target's nature changed");
        CZMacroObjectInfo info;
        int32_t index = -1;
        CZSnapDescriptor* target = info.AddSnapDescriptor(true, &index);
        ASSERT_EQ(index, 0);
        // The nature goes first because the face belongs to it: the second pass shows that
        // changing the nature drops a link to the face.
        info.SetLong(Param(0, zsnap::kNature), 0, zsnap::kFaceSingleFace);
        info.SetLong(Param(0, zsnap::kBBoxFace), 0, 5);
        CZEntityAddr face;
        face.SetParam(&info, Param(0, zsnap::kBBoxFace));
        CZEntityAddr element;
        element.SetParamElement(&info, CZMacroObjectInfo::kDescriptors, 0);

        // The target moves from index 0 to 1 but keeps block 0, and the source gets block 1 at
        // index 0. From here on index and block are crossed.
        info.AddSnapDescriptor(false, &index);
        EXPECT_EQ(index, 0) << "the source takes the target's index";
        EXPECT_EQ(info.GetDescriptor(1), target);
        EXPECT_EQ(face.GetEntity(), &info);
        EXPECT_EQ(info.GetLong(face.GetParamID(), 0), 5) << "the link still reaches the target";
        EXPECT_EQ(element.GetEntity(), &info);
        EXPECT_EQ(element.GetElement(), 1) << "the element link moved with its descriptor";

        CZEntityAddr sourceFace;
        sourceFace.SetParam(&info, Param(1, zsnap::kBBoxFace));
        if (byRemoval) {
            // The argument is an index, and 1 is now the target. Its parameters are still in block
            // 0, which is why the source's link into block 1 has to survive.
            info.RemoveSnapDescriptor(1);
            EXPECT_TRUE(element.IsEmpty());
        } else {
            info.SetLong(Param(0, zsnap::kNature), 0, zsnap::kPointCustom);
            EXPECT_EQ(target->GetNature(), zsnap::kPointCustom);
            EXPECT_EQ(element.GetEntity(), &info) << "the descriptor is still there";
        }
        EXPECT_TRUE(face.IsEmpty());
        EXPECT_EQ(sourceFace.GetEntity(), &info) << "the other descriptor's links stay";
    }
}

// The limit counts sources and targets together, and a refusal has to leave the list as it was.
TEST(MacroObjectBlocks, TheThousandAndFirstDescriptorIsRefused) {
    CZMacroObjectInfo info;
    // Mixes 334 targets with 666 sources, so many sources are inserted ahead of targets that are
    // already there.
    for (int32_t i = 0; i < CZMacroObjectInfo::kMaxDescriptors; ++i)
        ASSERT_NE(info.AddSnapDescriptor(i % 3 == 0), nullptr) << i;
    for (const bool target : {false, true}) {
        // Begins with a plausible index so that the refusal must be seen to overwrite it with -1.
        int32_t index = 5;
        EXPECT_EQ(info.AddSnapDescriptor(target, &index), nullptr);
        EXPECT_EQ(index, -1);
        EXPECT_EQ(info.AddSnapDescriptorCopy(*info.GetDescriptor(0), &index), nullptr);
        EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(info.GetDescriptorCount(), 1000);
    EXPECT_EQ(info.GetBlocks().size(), 1000u);
    // The last block's parameters are the last of the range.
    EXPECT_EQ(info.GetParamType(CZMacroObjectInfo::kLastDescriptorParam - 99 + 23), CZValueKind::Float);
    // One removal frees one block, which is enough for the next addition to succeed.
    info.RemoveSnapDescriptor(0);
    EXPECT_NE(info.AddSnapDescriptor(true), nullptr) << "room again after a removal";
}

// An id in the descriptor range belongs to a descriptor just as long as its block is in use;
// otherwise a custom parameter may carry the same id.
TEST(MacroObjectBlocks, IdsOfAFreeOrMissingBlockFallThroughToCustomParameters) {
    CZMacroObjectInfo info;
    info.AddSnapDescriptor(false);
    info.AddSnapDescriptor(false);
    info.RemoveSnapDescriptor(0);
    ASSERT_EQ(info.GetBlocks(), (std::vector<int32_t>{-1, 0}));
    // Block 0 is free but still listed, as block 1 behind it is in use; block 7 lies past the end
    // of the list. Both have to behave alike.
    for (const CZParamID id : {Param(0, zsnap::kNature), Param(7, zsnap::kNature)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(info.GetParamType(id), CZValueKind::None);
        // A write to an id that nobody holds is dropped and does not create a parameter: the read
        // gives 0, not 3.
        info.SetLong(id, 0, 3);
        EXPECT_EQ(info.GetLong(id, 0), 0);
        CZTypedValue v;
        v.SetLong(4);
        info.EnsureCustomParams().Add(id, "Mine", v);
        EXPECT_EQ(info.GetParamType(id), CZValueKind::Long);
        EXPECT_EQ(info.GetLong(id, 0), 4) << "the custom parameter answers";
    }
    // The custom parameter under block 0 must not disturb the descriptor in block 1.
    EXPECT_EQ(info.GetLong(Param(1, zsnap::kNature), 0), zsnap::kPointAllCorners);
}

// Block 0 is the source and block 1 the target throughout. Several writes are corrected or refused
// by the descriptor, so the order of the writes matters to the values read back.
TEST(MacroObjectBlocks, DescriptorKeysAnswerThroughTheInfo) {
    CZMacroObjectInfo info;
    info.AddSnapDescriptor(false);
    info.AddSnapDescriptor(true);
    const auto kind = [&](int32_t block, CZParamID key) { return info.GetParamType(Param(block, key)); };
    EXPECT_EQ(kind(0, zsnap::kSnapType), CZValueKind::String);
    EXPECT_EQ(kind(0, zsnap::kNature), CZValueKind::Long);
    EXPECT_EQ(kind(0, zsnap::kPointPos), CZValueKind::Vct3);
    EXPECT_EQ(kind(0, zsnap::kPointOri), CZValueKind::Ori);
    EXPECT_EQ(kind(0, zsnap::kSticky), CZValueKind::Bool);
    EXPECT_EQ(kind(0, zsnap::kUnsnapDist), CZValueKind::Float);
    // These eleven ids lie inside the block's range but carry no parameter, so they have no type
    // and read as false.
    for (CZParamID key = 20100009; key <= 20100019; ++key) {
        EXPECT_EQ(kind(1, key), CZValueKind::None) << key;
        EXPECT_FALSE(info.GetBool(Param(1, key)));
    }
    // The nature can be written but not animated, unlike the face that depends on it.
    EXPECT_TRUE(info.IsParamWritable(Param(0, zsnap::kNature)));
    EXPECT_FALSE(info.IsParamAnimatable(Param(0, zsnap::kNature)));
    EXPECT_TRUE(info.IsParamAnimatable(Param(0, zsnap::kBBoxFace)));
    EXPECT_STREQ(info.GetString(Param(0, zsnap::kSticky), 0), "<Unknown>");
    // Source-only and target-only keys.
    info.SetFloat(Param(0, zsnap::kSnapDist), 0, -2.0f);
    EXPECT_EQ(info.GetFloat(Param(0, zsnap::kSnapDist), 0), 0.0f) << "negative distances become 0";
    info.SetFloat(Param(1, zsnap::kSnapDist), 0, 3.0f);
    EXPECT_EQ(info.GetFloat(Param(1, zsnap::kSnapDist), 0), 1.0f) << "a target keeps its distances";
    // The stickiness is a target's property: the same write is dropped by the source and kept by
    // the target.
    info.SetBool(Param(0, zsnap::kSticky), true);
    info.SetBool(Param(1, zsnap::kSticky), true);
    EXPECT_FALSE(info.GetBool(Param(0, zsnap::kSticky)));
    EXPECT_TRUE(info.GetBool(Param(1, zsnap::kSticky)));
    // Faces and edge directions kept off one axis.
    info.SetLong(Param(0, zsnap::kNature), 0, zsnap::kLineFaceEdges2);
    // An edge cannot run along the axis its face looks along. Face 3 is on x, so direction 0
    // becomes 1; face 4 is on y, so the direction 1 left by that step becomes 2.
    info.SetLong(Param(0, zsnap::kBBoxFace), 0, 3);
    info.SetLong(Param(0, zsnap::kEdgeDir), 0, 0);
    EXPECT_EQ(info.GetLong(Param(0, zsnap::kEdgeDir), 0), 1) << "X on an x face becomes Y";
    info.SetLong(Param(0, zsnap::kBBoxFace), 0, 4);
    EXPECT_EQ(info.GetLong(Param(0, zsnap::kEdgeDir), 0), 2) << "-Y with edge Y moves the edge to Z";
    info.SetLong(Param(0, zsnap::kBBoxFace), 0, 9);
    EXPECT_EQ(info.GetLong(Param(0, zsnap::kBBoxFace), 0), 5) << "clamped";
    EXPECT_EQ(info.GetLong(Param(0, zsnap::kBBoxFace1), 0), 7) << "a key of another kind answers 7";
    info.SetLong(Param(1, zsnap::kNature), 0, zsnap::kLineSingleEdge);
    // Two faces on one axis meet in no edge. Faces 4 and 1 are both on y, so the second is
    // replaced by 2 on the z axis.
    info.SetLong(Param(1, zsnap::kBBoxFace1), 0, 4);
    info.SetLong(Param(1, zsnap::kBBoxFace2), 0, 1);
    EXPECT_EQ(info.GetLong(Param(1, zsnap::kBBoxFace2), 0), 2) << "the positive face of the next axis";
    EXPECT_EQ(info.GetLong(Param(1, zsnap::kNature), 0), zsnap::kLineSingleEdge);
    info.SetLong(Param(1, zsnap::kNature), 0, 13);
    EXPECT_EQ(info.GetLong(Param(1, zsnap::kNature), 0), zsnap::kLineSingleEdge) << "13 is no nature";
    // Filled with nines so that the read must be seen to write zeros, not merely to leave the
    // vector alone.
    CZVector3 p{9, 9, 9};
    info.GetVct3(Param(1, zsnap::kPointPos), 0, p);
    EXPECT_EQ(p, (CZVector3{0, 0, 0})) << "no point outside Point_Custom";
}

// In this table a parameter is animatable exactly when it is writable, so one column serves both
// checks. 20003006 is writable although it reports no value type.
TEST(MacroObjectInfoParams, TheInfosOwnParametersAnswerAsTheirTableSays) {
    struct ZRow {
        CZParamID id;
        CZValueKind kind;
        bool writable;
    };
    const ZRow rows[] = {
        {20003000, CZValueKind::String, true}, {20003001, CZValueKind::Bool, true},
        {20003002, CZValueKind::Bool, false},  {20003003, CZValueKind::String, true},
        {20003004, CZValueKind::String, true}, {20003005, CZValueKind::Bool, true},
        {20003006, CZValueKind::None, true},   {20003007, CZValueKind::Long, false},
        {20003008, CZValueKind::Bool, false},
    };
    CZMacroObjectInfo info;
    EXPECT_EQ(info.GetClassID(), 51);
    for (const ZRow& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(info.GetParamType(r.id), r.kind);
        EXPECT_EQ(info.IsParamWritable(r.id), r.writable);
        EXPECT_EQ(info.IsParamAnimatable(r.id), r.writable);
    }
    EXPECT_EQ(info.GetLong(CZMacroObjectInfo::kMacroObjectId, 0), -1);
    info.SetLong(CZMacroObjectInfo::kMacroObjectId, 0, 4);
    EXPECT_EQ(info.GetMacroObjectId(), -1) << "the id is the world's to set";
    // Selected and Colliding are read-only here: these writes are dropped and the flags stay 0,
    // while the next two writes set one bit each, together 0x11.
    info.SetBool(CZMacroObjectInfo::kSelected, true);
    info.SetBool(CZMacroObjectInfo::kColliding, true);
    EXPECT_EQ(info.GetFlags(), 0);
    info.SetBool(CZMacroObjectInfo::kSelectable, true);
    info.SetBool(CZMacroObjectInfo::kObstacle, true);
    EXPECT_EQ(info.GetFlags(), 0x11);
    info.SetString(CZMacroObjectInfo::kSnapTypes, 0, "Wall  Floor");
    EXPECT_STREQ(info.GetString(CZMacroObjectInfo::kSnapTypes, 0), "Wall  Floor");
    EXPECT_EQ(info.GetSnapTypes().GetCount(), 2) << "an empty piece names no type";
    info.ClearSelectableObstacle();
    EXPECT_EQ(info.GetFlags(), 0);
    EXPECT_TRUE(info.IsLoaded());
}

// A mark on an element of kDescriptors is kept by the descriptor at that index, so index 2 of two
// descriptors has nowhere to go and is ignored.
TEST(MacroObjectInfoParams, MarksAreTheDescriptorsOwn) {
    CZMacroObjectInfo info;
    info.AddSnapDescriptor(false);
    info.AddSnapDescriptor(true);
    EXPECT_FALSE(info.HasMarkedParams());
    info.MarkParam(CZMacroObjectInfo::kDescriptors, 1);
    info.MarkParam(CZMacroObjectInfo::kDescriptors, 2);
    EXPECT_TRUE(info.IsParamMarked(CZMacroObjectInfo::kDescriptors, 1));
    EXPECT_FALSE(info.IsParamMarked(CZMacroObjectInfo::kDescriptors, 0));
    EXPECT_FALSE(info.IsParamMarked(CZMacroObjectInfo::kDescriptors, 2));
    EXPECT_TRUE(info.GetTarget(0)->IsMarked());
    EXPECT_TRUE(info.HasMarkedParams());
    info.UnmarkParam(CZMacroObjectInfo::kDescriptors, 1);
    EXPECT_FALSE(info.HasMarkedParams());
    info.MarkParam(CZMacroObjectInfo::kSnapTypes, 0);
    EXPECT_TRUE(info.IsParamMarked(CZMacroObjectInfo::kSnapTypes, 0)) << "other ids as any entity";
    EXPECT_TRUE(info.HasMarkedParams());
}

TEST(MacroObjectInfoParams, ACopyTakesFlagsTextsAndDescriptorsButNotTheId) {
    CZMacroObjectInfo from, to;
    // This is 0x11 for Selectable and Obstacle with 0x06 added, bits that SetBool refuses but
    // SetFlags accepts.
    from.SetFlags(0x17);
    from.SetMacroObjectId(3);
    to.SetMacroObjectId(8);
    from.SetSnapTypes("Chair");
    from.SetTranslationModes("Horizontal");
    from.SetRotationModes("Turn");
    // The target is added first on purpose: it holds block 0 at index 1 in the original, so the
    // block list there is {1, 0}.
    from.AddSnapDescriptor(true)->SetSnapTypes("t");
    from.AddSnapDescriptor(false)->SetSnapTypes("s");
    to.CopyFrom(from);
    EXPECT_EQ(to.GetFlags(), 0x17) << "Selected and Colliding come along";
    EXPECT_EQ(to.GetMacroObjectId(), 8);
    EXPECT_STREQ(to.GetSnapTypesText(), "Chair");
    EXPECT_EQ(to.GetTranslationModes().GetCount(), 1);
    EXPECT_EQ(to.GetRotationModes()[0], 10);
    ASSERT_EQ(to.GetDescriptorCount(), 2);
    EXPECT_STREQ(to.GetSource(0)->GetSnapTypesText().GetText(), "s");
    EXPECT_STREQ(to.GetTarget(0)->GetSnapTypesText().GetText(), "t");
    // The copy owns descriptors of its own, and their owner has to be the new info, not the one
    // they were copied from.
    EXPECT_NE(to.GetSource(0), from.GetSource(0));
    EXPECT_EQ(to.GetSource(0)->GetOwnerInfo(), &to);
    to.CopyFrom(to);
    EXPECT_EQ(to.GetDescriptorCount(), 2) << "copying itself changes nothing";
    // An update starts over: the descriptors are not doubled.
    to.UpdateFrom(from);
    EXPECT_EQ(to.GetDescriptorCount(), 2);
    // Blocks are handed out afresh in index order and not taken over from the original, whose list
    // is {1, 0}. Ids into a block may thus reach another descriptor in the copy.
    EXPECT_EQ(to.GetBlocks(), (std::vector<int32_t>{0, 1}));
    // Drops the descriptors and the three texts but not the flags.
    to.ResetCustomParams();
    EXPECT_EQ(to.GetDescriptorCount(), 0);
    EXPECT_STREQ(to.GetSnapTypesText(), "");
    EXPECT_EQ(to.GetTranslationModes().GetCount(), 0);
    EXPECT_EQ(to.GetFlags(), 0x17) << "flags stay";
}

// Two empty lists match each other, yet an empty list does not match a filled one. Names compare
// with case, and the empty piece between two spaces is no common type.
TEST(MacroObjectInfoParams, SnapTypesIntersect) {
    struct ZRow {
        const char* info;
        const char* list;
        bool intersect;
    };
    const ZRow rows[] = {
        {"", "", true},          {"Wall", "", false},     {"", "Wall", false}, {"Wall Floor", "Floor", true},
        {"Wall", "wall", false}, {"A  B", "C  D", false},
    };
    for (const ZRow& r : rows) {
        SCOPED_TRACE(std::string(r.info) + " / " + r.list);
        CZMacroObjectInfo info;
        info.SetSnapTypes(r.info);
        // The same pair is asked twice, info against list and descriptor against descriptor, since
        // both ways have to give one answer.
        CZSnapDescriptor other(true), mine(false);
        other.SetSnapTypes(r.list);
        mine.SetSnapTypes(r.info);
        EXPECT_EQ(ZSnapTypesIntersect(info, other.GetSnapTypes()), r.intersect);
        EXPECT_EQ(mine.SharesSnapType(other), r.intersect);
    }
}

}  // namespace macro_object_blocks_test
