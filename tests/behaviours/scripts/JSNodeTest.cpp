// Node records: one table of hand-built records of every node class drives
// reading and byte-exact writing; then the refusals of hostile records.
#include "behaviours/scripts/JSNode.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/behaviours/ExpressionTestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <set>
#include <string>

namespace jsnode_test {

using namespace zexpr;

// The bytes serve as the input to read and as the output expected from writing. The child count
// covers direct children only.
struct ZRecordRow {
    std::string name;
    Bytes bytes;
    int32_t classId;
    int32_t children;
};

const std::vector<ZRecordRow>& RecordTable() {
    // Components of the Vct2, Vct3 and Vct4 literals are nodes of their own and count as children,
    // while colours, quaternions, points and boxes store plain numbers and have none. The literal
    // with 0x00020003 must keep all four bytes of that field to be written back unchanged.
    static const std::vector<ZRecordRow> rows = {
        {"bool literal", Bool(true), 167, 0},
        {"float literal", Float(-2.5f), 167, 0},
        {"long literal", Long(-123456), 167, 0},
        {"string literal", Str("Varnel"), 167, 0},
        {"empty string literal", Str(""), 167, 0},
        {"colour literal", Rec(20482, Cat({U32(21), F32(0.25f), F32(0.5f), F32(0.75f), F32(1)})), 167, 0},
        {"orientation literal", Rec(20482, Cat({U32(20), U8(1), F32(0.1f), F32(0.2f), F32(0.3f)})), 167, 0},
        {"Vct2 literal", Vct2(Float(1), Long(2)), 167, 2},
        {"Vct3 literal", V3(1, 2, 3), 167, 3},
        {"Vct4 literal", Vct4(Float(1), Float(2), Long(3), Bool(true)), 167, 4},
        {"quaternion literal", Rec(20482, Cat({U32(19), F32(1), F32(0), F32(0), F32(0)})), 167, 0},
        {"point list literal",
         Rec(20482, Cat({U32(23), I32(2), F32(1), F32(2), F32(3), F32(4), F32(5), F32(6)})), 167, 0},
        {"box literal", Rec(20482, Cat({U32(24), F32(0), F32(0), F32(0), F32(1), F32(1), F32(1)})), 167, 0},
        {"long literal of an array element", Rec(20482, Cat({U32(0x00020003), I32(5)})), 167, 0},
        {"source elements", Src(Long(1), Long(2)), 158, 2},
        {"unary minus", Neg(Float(2)), 159, 1},
        {"unary operator 9", Unary(9, Long(1)), 159, 1},
        {"multiply", Mul(0, Long(2), Long(3)), 160, 2},
        {"remainder", Mul(2, Long(7), Long(3)), 160, 2},
        {"subtract", Add(1, Long(2), Long(3)), 161, 2},
        {"greater or equal", Rel(3, Long(2), Long(3)), 162, 2},
        {"not equal", Equ(1, Long(2), Long(3)), 163, 2},
        {"logical and", Log(1, Bool(true), Bool(false)), 164, 2},
        {"conditional", Cond(Bool(true), Long(1), Long(2)), 165, 3},
        {"identifier", Ident(), 166, 0},
        {"world identifier", WorldId(), 168, 0},
        {"value cache", Cache(3, Float(1)), 169, 1},
        {"argument list", Args({Long(1), Float(2), Str("3")}), 171, 3},
        {"empty argument list", Args({}), 171, 0},
        {"function 41 of two", Func41({V3(0, 0, 1), Float(1)}), 170, 2},
        {"function 41 of three", Func41({Float(1), Float(2), Float(3)}), 170, 3},
        {"function 41 of none", Func41({}), 170, 0},
        {"function 44 reads no children", Func(44), 170, 0},
        {"function 200 reads no children", Func(200), 170, 0},
        {"nested", Cond(Rel(0, Func(12), Float(5)), Add(0, Str("t="), Func(12)), Cache(0, Neg(Long(3)))), 165,
         3},
    };
    return rows;
}

// Every predefined function with the children the node table gives it: two
// for 1-5, 17 and 25, none for 6-12, three for 34-38, an argument list for
// 23 and 24, a counted list for 41 (rows above), one for the others.
std::vector<ZRecordRow> FunctionRows() {
    std::vector<ZRecordRow> rows;
    // Together with the rows for 41 this covers the numbers 0 to 43. Numbers above, such as 44 and
    // 200, have rows in the other table.
    for (uint8_t f = 0; f <= 43; ++f) {
        if (f == 41) continue;
        const bool two = (f >= 1 && f <= 5) || f == 17 || f == 25;
        const bool none = f >= 6 && f <= 12;
        const bool three = f >= 34 && f <= 38;
        const bool list = f == 23 || f == 24;
        Bytes bytes;
        // The default serves the functions of one argument and also 23 and 24, whose single child
        // is the argument list.
        int32_t children = 1;
        if (two) {
            bytes = Func(f, {Long(1), Float(2)});
            children = 2;
        } else if (none) {
            bytes = Func(f);
            children = 0;
        } else if (three) {
            bytes = Func(f, {Str("abc"), Str("b"), Long(1)});
            children = 3;
        } else if (list) {
            // Both arguments are children of the list, not of the function, so the child count
            // stays 1.
            bytes = Func(f, {Args({Long(1), Float(2)})});
        } else {
            bytes = Func(f, {Float(0.5f)});
        }
        rows.push_back({"function " + std::to_string(f), bytes, 170, children});
    }
    return rows;
}

TEST(JSNodeTest, EveryNodeClassIsReadFromItsRecordAndWrittenBackByteForByte) {
    std::set<int32_t> classes;
    std::vector<ZRecordRow> table = RecordTable();
    for (ZRecordRow& row : FunctionRows()) table.push_back(std::move(row));
    for (const ZRecordRow& row : table) {
        SCOPED_TRACE(row.name);
        CZIMemoryStream in(row.bytes.data(), row.bytes.size());
        CZJSNode* raw = nullptr;
        ASSERT_EQ(ZReadJSNode(in, raw), 7);
        // The caller owns the node that was read. It is taken over only after the result check,
        // and is freed at the end of each row.
        std::unique_ptr<CZJSNode> node(raw);
        // Reading must stop exactly behind the end tag; otherwise the next record in a stream
        // would be read from the wrong place.
        EXPECT_EQ(in.Tell(), static_cast<int64_t>(row.bytes.size()));
        EXPECT_EQ(node->GetClassID(), row.classId);
        // Beside its own class id, every node must also answer to 157 and 1.
        EXPECT_TRUE(node->IsKindOf(157));
        EXPECT_TRUE(node->IsKindOf(1));
        EXPECT_TRUE(node->IsKindOf(row.classId));
        EXPECT_EQ(node->GetChildCount(), row.children);
        EXPECT_EQ(WriteTree(node.get()), row.bytes);
        classes.insert(row.classId);
    }
    // 14 is the number of ids from 158 to 171, the range that the factory test accepts. A class
    // without a row in the tables shows up here.
    EXPECT_EQ(classes.size(), 14u);
}

TEST(JSNodeTest, TheFactoryMakesEveryClassByIdAndByTagAndNothingElse) {
    // The range reaches beyond both ends of the valid ids, so 157 and 172 are checked to give
    // nothing.
    for (int32_t id = 150; id < 180; ++id) {
        std::unique_ptr<CZJSNode> node(ZCreateJSNode(id));
        EXPECT_EQ(node != nullptr, id >= 158 && id <= 171) << id;
        if (!node) continue;
        EXPECT_EQ(node->GetClassID(), id);
        // The tag that a node reports must lead back to the same class. Otherwise a written record
        // would be read as another kind of node.
        CZJSNode* byTag = nullptr;
        EXPECT_EQ(ZCreateJSNodeByTag(node->GetRecordTag(), byTag), 7);
        ASSERT_NE(byTag, nullptr);
        EXPECT_EQ(byTag->GetClassID(), id);
        EXPECT_EQ(node->GetRecordEndTag(), node->GetRecordTag() + 1);
        ZDeleteJSNode(byTag);
    }
    // Starts as a non-null pointer that must not be used, so the null check below proves that a
    // failed call clears the output.
    CZJSNode* out = reinterpret_cast<CZJSNode*>(&out);
    EXPECT_EQ(ZCreateJSNodeByTag(20403, out), -81);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZCreateJSNodeByTag(20400, out), -81);
    // Null must be accepted without effect.
    ZDeleteJSNode(nullptr);
}

TEST(JSNodeTest, ANodeBuiltInCodeWritesTheRecordsOfItsChildren) {
    auto add = std::make_unique<CZJSNode_AddExpr>();
    // The children are created with new and handed to the parent by AppendChild; the test does not
    // free them itself. The order of the AppendChild calls decides which is the left operand.
    auto* left = new CZJSNode_Literal;
    CZTypedValue v;
    v.SetLong(2);
    left->SetValue(v);
    auto* right = new CZJSNode_PredefFunc;
    right->m_function = 12;
    add->AppendChild(left);
    add->AppendChild(right);
    // Operator 1 is subtraction, so the tree equals the record of 2 minus function 12. Setting it
    // after the children makes no difference to the bytes.
    add->SetOperator(1);
    EXPECT_EQ(WriteTree(add.get()), Add(1, Long(2), Func(12)));
}

TEST(JSNodeTest, CountsOfZeroOrBelowReadNoChildren) {
    // A negative count is read as an empty list, not as an error. INT32_MIN is included because it
    // has no positive counterpart in int32.
    for (int32_t count : {0, -1, -5, INT32_MIN}) {
        SCOPED_TRACE(count);
        // The two kinds of record with a stored child count: the argument list, and function 41,
        // whose count follows the function number.
        for (const Bytes& bytes : {Rec(20404, I32(count)), Rec(20492, Cat({U8(41), I32(count)}))}) {
            int32_t r = 0;
            auto node = ReadTree(bytes, &r);
            ASSERT_EQ(r, 7);
            EXPECT_EQ(node->GetChildCount(), 0);
        }
    }
}

TEST(JSNodeTest, RecordsThatDoNotFitTheTableAreRefused) {
    struct Row {
        const char* name;
        Bytes bytes;
        int32_t result;
    };
    // An unknown tag where a node should begin gives -81, a wrong end tag or an impossible count
    // -4, and a bad literal kind -1. A count of 10 needs at least 40 bytes and is refused before
    // any child is read; a count of 3 passes that check, and the reader then meets the end tag in
    // place of the third child, hence -81.
    const Row rows[] = {
        {"unknown tag", Rec(20406, {}), -81},
        {"an end tag as begin tag", U16(20483), -81},
        {"unknown child tag", Src(Long(1), Rec(20700, {})), -81},
        {"end tag of another class", Cat({U16(20484), U16(20481)}), -4},
        {"end tag missing after the children", Cat({U16(20402), Long(1), Long(2), U16(20402)}), -4},
        {"literal of kind none", Rec(20482, U32(0)), -1},
        {"literal of kind 5", Rec(20482, U32(5)), -1},
        // A count the remaining bytes cannot hold (4 at least per child).
        {"argument count beyond the bytes", Rec(20404, Cat({I32(10), Long(1), Long(2)})), -4},
        {"a count the bytes hold but the records do not fill", Rec(20404, Cat({I32(3), Long(1), Long(2)})),
         -81},
        {"huge argument count", Rec(20404, Cat({I32(INT32_MAX), Long(1)})), -4},
        {"huge function 41 count", Rec(20492, Cat({U8(41), I32(0x40000000), Long(1)})), -4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int32_t r = 0;
        auto node = ReadTree(row.bytes, &r);
        EXPECT_EQ(r, row.result);
        // After a refusal there is nothing for the caller to free, even if some children had been
        // read.
        EXPECT_EQ(node, nullptr);
    }
}

TEST(JSNodeTest, EveryTruncationOfARecordFailsAndLeavesNothing) {
    // Mixes fixed children, counted lists, literals and nodes without children, so that the cuts
    // fall inside tags, counts, numbers and texts.
    const Bytes full = Cond(Rel(0, Func(12), Float(5)), Func(23, {Args({Long(1), V3(1, 2, 3), Str("four")})}),
                            Func41({Cache(1, Neg(Long(3))), Float(2), Log(0, Ident(), WorldId())}));
    // The whole record must be readable first; otherwise the failures below would prove nothing
    // about the cut.
    ASSERT_NE(ReadTree(full), nullptr);
    for (size_t n = 0; n < full.size(); ++n) {
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        int32_t r = 0;
        EXPECT_EQ(ReadTree(part, &r), nullptr) << n;
        // The exact code depends on where the cut falls, so only its sign is checked. A length of
        // 0 covers empty input.
        EXPECT_LT(r, 0) << n;
    }
}

// A chain of exactly depth nodes of several classes, each the first child
// of the one above (a function and its argument list are two levels).
Bytes Chain(int depth) {
    Bytes inner = Long(1);
    // d is the depth of inner so far. The loop has no step of its own because one case adds two
    // levels and the others add one.
    for (int d = 1; d < depth;) {
        switch (d % 8) {
            case 1:
                inner = Func(13, {inner});
                break;
            case 2:
                inner = Mul(0, inner, Long(1));
                break;
            case 3:
                inner = Cache(0, inner);
                break;
            case 4:
                inner = Cond(Bool(true), inner, Long(2));
                break;
            case 5:
                inner = Src(Long(3), inner);
                break;
            case 6:
                // The function and its list need two free levels. If only one is left, a minus
                // fills it, so the chain ends at exactly the depth asked for. The -5 loses against
                // 1 and -1, so the maximum hands the inner value on.
                if (d + 2 <= depth) {
                    inner = Func(23, {Args({inner, Long(-5)})});
                    d += 2;
                    continue;
                }
                inner = Neg(inner);
                break;
            case 7:
                inner = Log(1, Bool(true), inner);
                break;
            default:
                // Each wrapper either keeps the value, makes it positive or changes its sign, so
                // the chain evaluates to 1 or -1 at any depth. WalkDeepTrees relies on this.
                inner = Neg(inner);
                break;
        }
        ++d;
    }
    return inner;
}

TEST(JSNodeTest, TreesDeeperThanTheLimitAreRefused) {
    int32_t r = 0;
    // The limit is exact: a tree of kMaxJSNodeDepth levels is read, and one more level is refused.
    EXPECT_NE(ReadTree(Chain(kMaxJSNodeDepth), &r), nullptr);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(ReadTree(Chain(kMaxJSNodeDepth + 1), &r), nullptr);
    EXPECT_EQ(r, -4);
    // Deep nesting at a few bytes a level: opening tags and operators only.
    Bytes deep;
    // 300000 bytes that open 100000 levels and close none. The reader has to give up at the limit,
    // since following them all would use a stack frame or more for each level.
    for (int i = 0; i < 100000; ++i) {
        deep.insert(deep.end(), {0xDC, 0x4F, 5});  // the unary tag 20444, operator plus
    }
    EXPECT_EQ(ReadTree(deep, &r), nullptr);
    EXPECT_EQ(r, -4);
}

// A chain of depth nodes made by wrapping a literal again and again.
Bytes Repeated(int depth, Bytes (*wrap)(const Bytes&)) {
    // The literal is the first level, so depth - 1 wraps follow. Each wrap must add exactly one
    // level, or the tree would exceed the limit and be refused on reading.
    Bytes inner = Long(1);
    for (int d = 1; d < depth; ++d) inner = wrap(inner);
    return inner;
}

// Chains through every kind of node that evaluates its children.
std::vector<Bytes> DeepTrees() {
    constexpr int n = kMaxJSNodeDepth;
    return {
        Chain(n),
        Repeated(n, [](const Bytes& b) { return Add(0, b, Long(1)); }),
        Repeated(n, [](const Bytes& b) { return Rel(0, b, Long(1)); }),
        Repeated(n, [](const Bytes& b) { return Equ(1, Long(1), b); }),
        Repeated(n, [](const Bytes& b) { return Not(b); }),
        Repeated(n,
                 [](const Bytes& b) {
                     return Func(2, {b, Long(1)});
                 }),
        Repeated(n,
                 [](const Bytes& b) {
                     // The first wrap turns 1 into the text "22", in which later wraps find no
                     // "1". The text therefore stays at two characters instead of growing with
                     // each level.
                     return Func(36, {b, Str("1"), Str("22")});
                 }),
        Repeated(n,
                 [](const Bytes& b) {
                     // Function 41 holds its arguments directly, without an argument list, so it
                     // adds one level where function 23 adds two.
                     return Func41({b, Float(1)});
                 }),
        Repeated(n, [](const Bytes& b) { return Vct3(b, Long(0), Long(0)); }),
        Repeated(n, [](const Bytes& b) { return Cache(2, b); }),
        Repeated(n, [](const Bytes& b) { return Func(28, {b}); }),
    };
}

// Read, evaluated, written and freed on a 512 KB stack.
void* WalkDeepTrees(void* arg) {
    // The vector belongs to the test, which reads it only after joining this thread. Failures are
    // collected as indexes and reported there.
    auto* failures = static_cast<std::vector<size_t>*>(arg);
    const std::vector<Bytes> trees = DeepTrees();
    ZStreamFramework framework;
    for (size_t i = 0; i < trees.size(); ++i) {
        // The tree is freed at the end of each turn, so the recursive destruction also happens on
        // the small stack.
        auto tree = ReadTree(trees[i]);
        CZTypedValue value;
        // The null check comes first, as the other calls need a tree. A result of 0 or more is
        // enough here, because the point is that the walk finishes. None of the trees holds a
        // world identifier, hence the count of 0.
        const bool ok = tree && tree->Evaluate(true, value, &framework) >= 0 && tree->AreLinksValid() &&
                        tree->CountWorldRefs() == 0 && WriteTree(tree.get()) == trees[i];
        if (!ok) failures->push_back(i);
        // Only the mixed chain has its value checked. Its sign depends on how many minus nodes the
        // depth brings in.
        if (i == 0 && !(value.GetKind() == CZValueKind::Long && std::abs(value.GetLong()) == 1))
            failures->push_back(i);
    }
    return nullptr;
}

TEST(JSNodeTest, TreesAtTheDepthLimitAreWalkedOnASmallThreadStack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The size must be set before the thread is created. A walk that needs more than this stack
    // does not return an error but ends the whole test process.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    std::vector<size_t> failures;
    ASSERT_EQ(pthread_create(&thread, &attr, &WalkDeepTrees, &failures), 0);
    // The join must come before failures is read and before it goes out of scope, since the thread
    // writes to it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(failures.empty()) << "tree " << (failures.empty() ? 0 : failures.front());
}

}  // namespace jsnode_test
