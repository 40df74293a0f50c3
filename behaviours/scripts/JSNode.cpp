// The node tree: children and their reference sums, the node factory, and
// the record and link-pass forms of every node class.
#include "behaviours/scripts/JSNode.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <memory>

namespace {

// The smallest child record: its two tags.
constexpr int64_t kMinNodeRecordBytes = 4;

// Pairs a node class with the begin tag of its records. ZCreateJSNodeByTag searches these pairs to
// turn a tag from the stream into a class id for ZCreateJSNode.
struct ZNodeClass {
    int32_t classId;
    uint16_t tag;
};
// A new node class needs both a row here and a case in ZCreateJSNode. A row without the case makes
// its tag answer kUnknownClass, because the factory returns null.
constexpr ZNodeClass kNodeClasses[] = {
    {zcid::kJSNode_SrcElements, zcode::kJSNode_SrcElements},
    {zcid::kJSNode_UnaryExpr, zcode::kJSNode_UnaryExpr},
    {zcid::kJSNode_MulExpr, zcode::kJSNode_MulExpr},
    {zcid::kJSNode_AddExpr, zcode::kJSNode_AddExpr},
    {zcid::kJSNode_RelExpr, zcode::kJSNode_RelExpr},
    {zcid::kJSNode_EquExpr, zcode::kJSNode_EquExpr},
    {zcid::kJSNode_LogExpr, zcode::kJSNode_LogExpr},
    {zcid::kJSNode_CondExpr, zcode::kJSNode_CondExpr},
    {zcid::kJSNode_Identifier, zcode::kJSNode_Identifier},
    {zcid::kJSNode_Literal, zcode::kJSNode_Literal},
    {zcid::kJSNode_WorldIdentifier, zcode::kJSNode_WorldIdentifier},
    {zcid::kJSNode_ValueCache, zcode::kJSNode_ValueCache},
    {zcid::kJSNode_PredefFunc, zcode::kJSNode_PredefFunc},
    {zcid::kJSNode_ArgumentList, zcode::kJSNode_ArgumentList},
};

// How deep the record reader is in the tree it reads now.
thread_local int32_t t_readDepth = 0;

}  // namespace

// ---------------------------------------------------------------------------
// The tree

CZJSNode::~CZJSNode() {
    // Derived members are already destroyed at this point, so only the base form can run; it
    // deletes whatever children are still owned.
    CZJSNode::ReleaseChildren();
}

void CZJSNode::AppendChild(CZJSNode* child) {
    if (!child) return;
    m_children.Append(child);
    // The child list and both sums arrays keep one slot per child, because CountInto writes sums
    // by child index. The zeros stand until the next count.
    m_inputSums.push_back(0);
    m_outputSums.push_back(0);
}

// Forgets the child pointers without deleting them. The caller must have deleted the children or
// taken them over first, or they leak.
void CZJSNode::ReleaseArrays() {
    m_children.Free();
    m_inputSums.clear();
    m_inputSums.shrink_to_fit();
    m_outputSums.clear();
    m_outputSums.shrink_to_fit();
}

void CZJSNode::ReleaseChildren() {
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        if (CZJSNode* child = GetChild(i)) {
            // This call is virtual, so a world identifier detaches its target here. The delete
            // that follows then finds an empty child list.
            child->ReleaseChildren();
            delete child;
        }
    }
    // The list still holds deleted pointers until this call clears it. The qualified name keeps it
    // from dispatching to an override, which is why the world identifier detaches its target in
    // ReleaseChildren as well.
    CZJSNode::ReleaseArrays();
}

// A node without children counts as valid, so only world identifiers can make the answer false.
// Child slots are used without a null test: AppendChild refuses null, and ReadChildren removes the
// slots it could not fill.
bool CZJSNode::AreLinksValid() const {
    for (int32_t i = 0; i < GetChildCount(); ++i)
        if (!GetChild(i)->AreLinksValid()) return false;
    return true;
}

void CZJSNode::PropagateNotify() {
    for (int32_t i = 0; i < GetChildCount(); ++i) GetChild(i)->PropagateNotify();
}

CZValueKind CZJSNode::EvaluateKind(IZFramework* framework) {
    CZTypedValue value;
    // This runs a full evaluation and keeps only the kind. An argument list answers 6, which is
    // even, so its kind is None.
    return ZIsEvalSuccess(Evaluate(false, value, framework)) ? value.GetKind() : CZValueKind::None;
}

// The default for a node without a value; out is left as the caller passed it.
int32_t CZJSNode::Evaluate(bool, CZTypedValue&, IZFramework*) {
    return kEvalNoValue;
}

void CZJSNode::Reset(IZFramework* framework) {
    for (int32_t i = 0; i < GetChildCount(); ++i) GetChild(i)->Reset(framework);
}

namespace {

// The child holding reference i by the running sums: the first whose total
// exceeds i; i becomes the index within that child. -1 when none does.
int32_t FindByRunningSums(const std::vector<int32_t>& sums, int32_t& i) {
    // A negative index has to be refused here: the first total is 0 or more and would exceed it,
    // sending a negative index down to a child.
    if (i < 0) return -1;
    int32_t before = 0;
    // With children holding 2, 0 and 3 references the sums are 2, 2, 5. Index 2 passes the first
    // two totals and stops at 5, giving child 2 and local index 2 - 2 = 0. The strict comparison
    // skips the empty middle child, and index 5 finds no child.
    for (size_t k = 0; k < sums.size(); ++k) {
        if (sums[k] > i) {
            i -= before;
            return static_cast<int32_t>(k);
        }
        before = sums[k];
    }
    return -1;
}

}  // namespace

// Counts the children's references of one direction into the running sums.
template <class Count>
int32_t CZJSNode::CountInto(std::vector<int32_t>& sums, Count count) {
    int32_t total = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        // Calling through the member pointer still dispatches virtually, so each child runs its
        // own override and refreshes its own sums. One count at the root thus prepares the whole
        // subtree for lookup.
        total += (GetChild(i)->*count)();
        sums[static_cast<size_t>(i)] = total;
    }
    return total;
}

// Asks the child holding reference i (by the running sums) for it.
template <class Get>
void CZJSNode::GetFrom(const std::vector<int32_t>& sums, Get get, int32_t i, CZEntity*& entity, CZParamID& id,
                       IZFramework* framework) {
    // The search rewrites i from an index in this subtree to one in the chosen child, and that
    // local index is passed down. The sums must come from a count made since the tree or its
    // targets last changed.
    const int32_t k = FindByRunningSums(sums, i);
    if (k < 0) {
        entity = nullptr;
        id = zparam::kNone;
        return;
    }
    (GetChild(k)->*get)(i, entity, id, framework);
}

int32_t CZJSNode::CountWorldRefs() {
    return CountInto(m_inputSums, &CZJSNode::CountWorldRefs);
}

void CZJSNode::GetWorldRef(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework) {
    GetFrom(m_inputSums, &CZJSNode::GetWorldRef, i, entity, id, framework);
}

// Output references have their own sums, so counting them leaves the input sums usable. Leaves
// total 0 because they have no children.
int32_t CZJSNode::CountWorldRefs2() {
    return CountInto(m_outputSums, &CZJSNode::CountWorldRefs2);
}

void CZJSNode::GetWorldRef2(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework) {
    GetFrom(m_outputSums, &CZJSNode::GetWorldRef2, i, entity, id, framework);
}

// kNotHandled is not negative, so ZWriteJSNode goes on to the end tag. A node that keeps this
// default has a record of just its two tags.
int32_t CZJSNode::Write(CZOStream&) {
    return zr::kNotHandled;
}
int32_t CZJSNode::Read(CZIStream&) {
    return zr::kNotHandled;
}

// Link data is written in child order with no node tags around it, so ReadLinks must walk a tree
// of the same shape in the same order. A leaf's kNotHandled is not negative and does not stop its
// parent.
int32_t CZJSNode::WriteLinks(CZOStream& stream, IZFramework& framework) {
    if (GetChildCount() == 0) return zr::kNotHandled;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        const int32_t result = GetChild(i)->WriteLinks(stream, framework);
        if (result < 0) return result;
    }
    return zr::kOk;
}

// The node tree must already have been read, since its shape alone decides which node takes the
// next link data.
int32_t CZJSNode::ReadLinks(CZIStream& stream, IZFramework& framework) {
    if (GetChildCount() == 0) return zr::kNotHandled;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        const int32_t result = GetChild(i)->ReadLinks(stream, framework);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZJSNode::ReadChildren(CZIStream& stream, int32_t n) {
    const bool counted = n < 0;
    if (counted) {
        const int32_t result = stream.ReadLong(n);
        if (result < 0) return result;
    }
    // A stored count of 0 or less also ends here, before the release below, so children the node
    // already has would stay.
    if (n <= 0) return zr::kOk;
    const int64_t remaining = stream.BytesRemaining();
    // Refuses a count before any slot is made for it: with 40 bytes left, at most 10 records of 4
    // bytes fit, so 11 fails. Fixed counts come from the node classes and skip the test, as does a
    // stream that reports a negative remainder.
    if (counted && remaining >= 0 && n > remaining / kMinNodeRecordBytes) return zr::kReadFail;
    CZJSNode::ReleaseChildren();
    m_children.InsertAt(n, 0);
    m_inputSums.assign(static_cast<size_t>(n), 0);
    m_outputSums.assign(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        CZJSNode* child = nullptr;
        const int32_t result = ZReadJSNode(stream, child);
        // Slots are removed from the end so that the lower indexes stay valid. If child 1 of 3
        // fails, slots 2 and 1 go, child 0 stays owned by this node, and both sums arrays shrink
        // to length 1.
        if (result < 0) {
            // Only the children read so far stay.
            for (int32_t k = n - 1; k >= i; --k) m_children.RemoveAt(k);
            m_inputSums.resize(static_cast<size_t>(i));
            m_outputSums.resize(static_cast<size_t>(i));
            return result;
        }
        m_children.SetAt(i, child);
    }
    return zr::kOk;
}

// Without a count the stream does not tell how many children follow, so an uncounted node must
// hold exactly the number its Read asks for. A counted node writes its count even when it is 0.
int32_t CZJSNode::WriteChildren(CZOStream& stream, bool counted) {
    if (counted) {
        const int32_t result = stream.WriteLong(GetChildCount());
        if (result < 0) return result;
    } else if (GetChildCount() == 0) {
        return zr::kNotHandled;
    }
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        const int32_t result = ZWriteJSNode(stream, GetChild(i));
        if (result < 0) return result;
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Record bodies

int32_t CZJSNodeWithOperator::Write(CZOStream& stream) {
    // Write and Read must pass the same maximum, and the operator must precede the children in
    // both.
    const int32_t result = stream.WriteCompactLong(m_maximum, m_operator);
    if (result < 0) return result;
    return WriteChildren(stream, false);
}

int32_t CZJSNodeWithOperator::Read(CZIStream& stream) {
    const int32_t result = stream.ReadCompactLong(m_maximum, m_operator);
    if (result < 0) return result;
    // The number of children comes from the constructor, not the stream: 1 for the unary node, 2
    // for the other operator nodes.
    return ReadChildren(stream, m_childCount);
}

namespace {
// Children of a vector literal: one per component.
int32_t VectorLiteralArity(CZValueKind kind) {
    switch (kind) {
        case CZValueKind::Vct2:
            return 2;
        case CZValueKind::Vct3:
            return 3;
        case CZValueKind::Vct4:
            return 4;
        default:
            return 0;
    }
}
}  // namespace

int32_t CZJSNode_Literal::Write(CZOStream& stream) {
    const int32_t result = m_value.WriteToStream(stream);
    if (result < 0) return result;
    if (VectorLiteralArity(m_value.GetKind()) == 0) return result;
    const int32_t children = WriteChildren(stream, false);
    // The value has been written by now, so a vector literal without children answers with that
    // result instead of kNotHandled.
    return children == zr::kNotHandled ? result : children;
}

int32_t CZJSNode_Literal::Read(CZIStream& stream) {
    const int32_t result = m_value.ReadFromStream(stream);
    if (result < 0) return result;
    // The value has to be read first because its kind decides whether records follow: a Vct3 is
    // followed by three child records, a string by none.
    const int32_t arity = VectorLiteralArity(m_value.GetKind());
    return arity > 0 ? ReadChildren(stream, arity) : result;
}

int32_t CZJSNode_ValueCache::Write(CZOStream& stream) {
    // Only the mode and the operand are stored. The cached value and its time are not, so a node
    // made by the reader starts with nothing cached.
    const int32_t result = stream.WriteCompactLong(4, m_mode);
    if (result < 0) return result;
    return WriteChildren(stream, false);
}

int32_t CZJSNode_ValueCache::Read(CZIStream& stream) {
    const int32_t result = stream.ReadCompactLong(4, m_mode);
    if (result < 0) return result;
    return ReadChildren(stream, 1);
}

int32_t ZPredefFuncChildCount(int32_t function) {
    if (function < 0 || function > 43) return 0;
    if ((function >= 1 && function <= 5) || function == 17 || function == 25) return 2;
    if (function >= 6 && function <= 12) return 0;
    if (function >= 34 && function <= 38) return 3;
    // The -1 goes straight to ReadChildren, where a negative n means that a count comes first;
    // Write turns it into counted = true. Changing a number in this function changes the record
    // layout of that function.
    if (function == 41) return -1;
    return 1;
}

int32_t CZJSNode_PredefFunc::Write(CZOStream& stream) {
    const int32_t result = stream.WriteCompactLong(44, m_function);
    if (result < 0) return result;
    const int32_t n = ZPredefFuncChildCount(m_function);
    // Functions without arguments, such as kClockTime (12), have the function number as their
    // whole body.
    if (n == 0) return result;
    return WriteChildren(stream, n < 0);
}

int32_t CZJSNode_PredefFunc::Read(CZIStream& stream) {
    const int32_t result = stream.ReadCompactLong(44, m_function);
    if (result < 0) return result;
    const int32_t n = ZPredefFuncChildCount(m_function);
    return n == 0 ? result : ReadChildren(stream, n);
}

int32_t CZJSNode_PredefFunc::CountWorldRefs() {
    // The clock-time function has no children to count, so it reports itself as the single
    // reference.
    return m_function == kClockTime ? 1 : CZJSNode::CountWorldRefs();
}

void CZJSNode_PredefFunc::GetWorldRef(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework) {
    if (m_function != kClockTime) {
        CZJSNode::GetWorldRef(i, entity, id, framework);
        return;
    }
    // The reference is counted even when there is no framework or clock. The entity is then null
    // and the id kNone, so callers must test the entity.
    entity = i == 0 && framework ? framework->Entities().GetClock() : nullptr;
    id = entity ? CZClock::kTimeParam : zparam::kNone;
}

// ---------------------------------------------------------------------------
// World identifiers: targets and their link data

void CZJSNode_WorldIdentifier::ReleaseArrays() {
    m_target.Detach();
    CZJSNode::ReleaseArrays();
}

void CZJSNode_WorldIdentifier::ReleaseChildren() {
    m_target.Detach();
    CZJSNode::ReleaseChildren();
}

void CZJSNode_WorldIdentifier::GetWorldRef(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework*) {
    // The target is looked up directly, without running sums. This matches CountWorldRefs, which
    // gives 1 only while the target has an entity.
    entity = i == 0 ? m_target.GetEntity() : nullptr;
    id = entity ? m_target.GetParamID() : zparam::kNone;
}

int32_t CZJSNode_WorldIdentifier::WriteLinks(CZOStream& stream, IZFramework& framework) {
    int32_t result = m_target.Write(stream, framework);
    if (result < 0) return result;
    result = stream.WriteCompactLong(15, m_readMode);
    if (result < 0) return result;
    result = stream.WriteCompactLong(10, m_unitCode);
    if (result < 0) return result;
    // The two source numbers exist only in phase 1 streams, and ReadLinks tests the same phase.
    if (stream.GetPhase() == 1) {
        result = stream.WriteLong(m_sourceA);
        if (result < 0) return result;
        result = stream.WriteLong(m_sourceB);
    }
    return result;
}

int32_t CZJSNode_WorldIdentifier::ReadLinks(CZIStream& stream, IZFramework& framework) {
    int32_t result = m_target.Read(stream, framework);
    if (result < 0) return result;
    // Fields an older stream lacks keep the values they had, which in a new node are the defaults
    // from the class. The read mode comes before the unit code but was introduced at a later
    // version, so a 1.5.100 stream holds the target and the unit code without a read mode between
    // them.
    if (stream.IsVersionAtLeast(1, 5, 105)) result = stream.ReadCompactLong(15, m_readMode);
    if (result < 0) return result;
    if (stream.IsVersionAtLeast(1, 0, 813)) result = stream.ReadCompactLong(10, m_unitCode);
    if (result < 0) return result;
    if (stream.GetPhase() == 1 && stream.IsVersionAtLeast(1, 5, 109)) {
        result = stream.ReadLong(m_sourceA);
        if (result < 0) return result;
        result = stream.ReadLong(m_sourceB);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Factory and records

CZJSNode* ZCreateJSNode(int32_t classId) {
    switch (classId) {
        case CZJSNode_SrcElements::kClassID:
            return new CZJSNode_SrcElements;
        case CZJSNode_UnaryExpr::kClassID:
            return new CZJSNode_UnaryExpr;
        case CZJSNode_MulExpr::kClassID:
            return new CZJSNode_MulExpr;
        case CZJSNode_AddExpr::kClassID:
            return new CZJSNode_AddExpr;
        case CZJSNode_RelExpr::kClassID:
            return new CZJSNode_RelExpr;
        case CZJSNode_EquExpr::kClassID:
            return new CZJSNode_EquExpr;
        case CZJSNode_LogExpr::kClassID:
            return new CZJSNode_LogExpr;
        case CZJSNode_CondExpr::kClassID:
            return new CZJSNode_CondExpr;
        case CZJSNode_Identifier::kClassID:
            return new CZJSNode_Identifier;
        case CZJSNode_Literal::kClassID:
            return new CZJSNode_Literal;
        case CZJSNode_WorldIdentifier::kClassID:
            return new CZJSNode_WorldIdentifier;
        case CZJSNode_ValueCache::kClassID:
            return new CZJSNode_ValueCache;
        case CZJSNode_PredefFunc::kClassID:
            return new CZJSNode_PredefFunc;
        case CZJSNode_ArgumentList::kClassID:
            return new CZJSNode_ArgumentList;
        default:
            return nullptr;
    }
}

int32_t ZCreateJSNodeByTag(uint16_t tag, CZJSNode*& out) {
    out = nullptr;
    // Each tag may appear only once in the table. The loop does not stop at a match, so a second
    // one would replace the first node and lose it.
    for (const ZNodeClass& c : kNodeClasses)
        if (c.tag == tag) out = ZCreateJSNode(c.classId);
    return out ? zr::kOk : zr::kUnknownClass;
}

void ZDeleteJSNode(CZJSNode* node) {
    // The virtual destructor deletes the whole subtree, and null is allowed.
    delete node;
}

int32_t ZWriteJSNode(CZOStream& stream, CZJSNode* node) {
    if (!node) return zr::kFail;
    int32_t result = stream.WriteTag(node->GetRecordTag());
    if (result < 0) return result;
    result = node->Write(stream);
    if (result < 0) return result;
    return stream.WriteTag(node->GetRecordEndTag());
}

int32_t ZReadJSNode(CZIStream& stream, CZJSNode*& out) {
    out = nullptr;
    // The guard counts this call before the depth test and uncounts it on every return, so a
    // failed read leaves no depth behind. Depth 256 is accepted and 257 refused; each thread has
    // its own counter.
    struct DepthGuard {
        DepthGuard() { ++t_readDepth; }
        ~DepthGuard() { --t_readDepth; }
    } depth;
    if (t_readDepth > kMaxJSNodeDepth) return zr::kReadFail;
    uint16_t tag = 0;
    int32_t result = stream.ReadTag(tag);
    if (result < 0) return result;
    CZJSNode* created = nullptr;
    result = ZCreateJSNodeByTag(tag, created);
    if (result < 0) return result;
    std::unique_ptr<CZJSNode> node(created);  // freed on any failure below
    result = node->Read(stream);
    if (result < 0) return result;
    uint16_t endTag = 0;
    result = stream.ReadTag(endTag);
    if (result < 0) return result;
    // The end tag shows that the body consumed exactly its own bytes. On a mismatch the node is
    // freed together with the children it read.
    if (endTag != node->GetRecordEndTag()) return zr::kReadFail;
    out = node.release();
    return zr::kOk;
}
