#pragma once
// CZJSNode and its node classes: the compiled expression trees of script
// maps. Expressions are never parsed from text here: trees arrive compiled
// in the stream (one record per node, children nested inside their parent's
// record) and are written back the same way; the record reader is the only
// parser of outside bytes, so it bounds everything it is given: nesting
// depth, counts against the bytes left, and the length of the texts that
// evaluation builds.
//
// Each node owns its children. Evaluation answers an odd code (1) when the
// node produced a value and an even one (0) when it did not; an argument
// list answers 6 (it is no value: only the function that owns it evaluates
// its children).
//
// World identifiers are the leaves that read entity parameters; their
// targets travel in the stream's link pass, apart from the tree, and they
// are the tree's input references (with the clock-time function, which
// reads the universe clock).
#include "behaviours/BehaviorClassIds.h"
#include "foundation/containers/PtrArray.h"
#include "foundation/runtime/IdentifiedClass.h"
#include "foundation/runtime/Result.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/ParamID.h"

#include <cstdint>
#include <vector>

class CZEntity;
class CZIStream;
class CZOStream;
class IZFramework;

// Evaluation result codes.
inline constexpr int32_t kEvalNoValue = 0;
inline constexpr int32_t kEvalValue = 1;
inline constexpr int32_t kEvalArgumentList = 6;
inline bool ZIsEvalSuccess(int32_t code) {
    return (code & 1) != 0;
}

// Reading refuses trees nested deeper than this (a few bytes a level would
// otherwise let one stream section overflow the stack of every recursive walk).
inline constexpr int32_t kMaxJSNodeDepth = 256;
// Texts that evaluation builds (concatenation, replacement) may not grow
// beyond this many characters; a longer result is no value.
inline constexpr int32_t kMaxEvalTextLength = 65536;

class CZJSNode : public CZIdentifiedClass {
public:
    static constexpr int32_t kClassID = zcid::kJSNode;
    bool IsKindOf(int32_t id) const override { return id == kClassID || CZIdentifiedClass::IsKindOf(id); }

    CZJSNode() = default;
    CZJSNode(const CZJSNode&) = delete;
    CZJSNode& operator=(const CZJSNode&) = delete;
    // Deletes the children.
    ~CZJSNode() override;

    // Children, in operand order. AppendChild takes ownership (building a
    // tree in code); a null child is ignored.
    int32_t GetChildCount() const { return m_children.GetCount(); }
    CZJSNode* GetChild(int32_t i) const { return static_cast<CZJSNode*>(m_children.GetAt(i)); }
    void AppendChild(CZJSNode* child);

    // Frees the child list and both sums arrays without deleting the
    // children (a world identifier first detaches its target).
    virtual void ReleaseArrays();
    // Deletes every child (each releasing its own first), then frees the arrays.
    virtual void ReleaseChildren();
    // True when every world identifier below has its entity.
    virtual bool AreLinksValid() const;
    // Passes a notification down the tree; no node acts on it.
    virtual void PropagateNotify();
    // The kind of the node's value (evaluated with display units off), 0
    // when it has none.
    virtual CZValueKind EvaluateKind(IZFramework* framework);
    // Computes the node's value into out (what out held is released).
    virtual int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework);
    // Forgets what value caches remember.
    virtual void Reset(IZFramework* framework);

    // Input references of the subtree: the count (which fills the running
    // sums that GetWorldRef walks), then reference i. An index outside the
    // last count gives no entity.
    virtual int32_t CountWorldRefs();
    virtual void GetWorldRef(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework);
    // Output references: no node writes any.
    virtual int32_t CountWorldRefs2();
    virtual void GetWorldRef2(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework);

    virtual uint16_t GetRecordTag() const { return 0; }
    virtual uint16_t GetRecordEndTag() const { return 0; }
    // The record body (between the tags); 5555 when there is nothing to write or read.
    [[nodiscard]] virtual int32_t Write(CZOStream& stream);
    [[nodiscard]] virtual int32_t Read(CZIStream& stream);
    // The link pass of the subtree: the children in order (5555 without children).
    [[nodiscard]] virtual int32_t WriteLinks(CZOStream& stream, IZFramework& framework);
    [[nodiscard]] virtual int32_t ReadLinks(CZIStream& stream, IZFramework& framework);

protected:
    // Reads n child records; n < 0 reads an int32 count first; a count of 0
    // or below reads nothing. A count the remaining bytes cannot hold (a
    // child record takes at least 4) fails with -4 before anything is made.
    // On a failing child, reading stops with its result and the children
    // before it stay.
    [[nodiscard]] int32_t ReadChildren(CZIStream& stream, int32_t n);
    // Writes the children, with the int32 count first when counted; 5555
    // for a node with neither children nor count.
    [[nodiscard]] int32_t WriteChildren(CZOStream& stream, bool counted);
    // Evaluates child i into out; 0 (no value) when there is no such child.
    int32_t EvaluateChild(int32_t i, bool displayUnits, CZTypedValue& out, IZFramework* framework) {
        CZJSNode* child = GetChild(i);
        return child ? child->Evaluate(displayUnits, out, framework) : kEvalNoValue;
    }

private:
    template <class Count>
    int32_t CountInto(std::vector<int32_t>& sums, Count count);
    template <class Get>
    void GetFrom(const std::vector<int32_t>& sums, Get get, int32_t i, CZEntity*& entity, CZParamID& id,
                 IZFramework* framework);

    CZPtrArray m_children;              // CZJSNode*, owned
    std::vector<int32_t> m_inputSums;   // running totals of the children's input references
    std::vector<int32_t> m_outputSums;  // the same for output references
};

// Two operands: the first evaluated for its effect, the second's value kept
// (the first's when the second gives none).
class CZJSNode_SrcElements final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_SrcElements, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_SrcElements; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_SrcElements + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
    [[nodiscard]] int32_t Write(CZOStream& stream) override { return WriteChildren(stream, false); }
    [[nodiscard]] int32_t Read(CZIStream& stream) override { return ReadChildren(stream, 2); }
};

// The nodes with an operator code (a compact integer of the given stream
// maximum before the fixed number of child records).
class CZJSNodeWithOperator : public CZJSNode {
public:
    int32_t GetOperator() const { return m_operator; }
    void SetOperator(int32_t op) { m_operator = op; }
    [[nodiscard]] int32_t Write(CZOStream& stream) override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;

protected:
    CZJSNodeWithOperator(uint32_t maximum, int32_t childCount)
        : m_maximum(maximum), m_childCount(childCount) {}

    int32_t m_operator = 0;

private:
    uint32_t m_maximum;
    int32_t m_childCount;
};

// 5 plus, 6 minus, 8 logical not.
class CZJSNode_UnaryExpr final : public CZJSNodeWithOperator {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_UnaryExpr, CZJSNodeWithOperator)
    static constexpr int32_t kPlus = 5, kMinus = 6, kNot = 8;
    CZJSNode_UnaryExpr() : CZJSNodeWithOperator(9, 1) {}
    uint16_t GetRecordTag() const override { return zcode::kJSNode_UnaryExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_UnaryExpr + 1; }
    CZValueKind EvaluateKind(IZFramework* framework) override;
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
};

// 0 multiply, 1 divide, 2 remainder (3 keeps the left operand).
class CZJSNode_MulExpr final : public CZJSNodeWithOperator {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_MulExpr, CZJSNodeWithOperator)
    CZJSNode_MulExpr() : CZJSNodeWithOperator(3, 2) {}
    uint16_t GetRecordTag() const override { return zcode::kJSNode_MulExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_MulExpr + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
};

// 0 add, any other subtract.
class CZJSNode_AddExpr final : public CZJSNodeWithOperator {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_AddExpr, CZJSNodeWithOperator)
    CZJSNode_AddExpr() : CZJSNodeWithOperator(2, 2) {}
    uint16_t GetRecordTag() const override { return zcode::kJSNode_AddExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_AddExpr + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
};

// 0 less, 1 greater, 2 less or equal, 3 greater or equal.
class CZJSNode_RelExpr final : public CZJSNodeWithOperator {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_RelExpr, CZJSNodeWithOperator)
    CZJSNode_RelExpr() : CZJSNodeWithOperator(4, 2) {}
    uint16_t GetRecordTag() const override { return zcode::kJSNode_RelExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_RelExpr + 1; }
    CZValueKind EvaluateKind(IZFramework*) override { return CZValueKind::Bool; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
};

// 0 equal, 1 not equal.
class CZJSNode_EquExpr final : public CZJSNodeWithOperator {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_EquExpr, CZJSNodeWithOperator)
    CZJSNode_EquExpr() : CZJSNodeWithOperator(2, 2) {}
    uint16_t GetRecordTag() const override { return zcode::kJSNode_EquExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_EquExpr + 1; }
    CZValueKind EvaluateKind(IZFramework*) override { return CZValueKind::Bool; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
};

// 0 or, 1 and: the deciding operand's value, as in script.
class CZJSNode_LogExpr final : public CZJSNodeWithOperator {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_LogExpr, CZJSNodeWithOperator)
    CZJSNode_LogExpr() : CZJSNodeWithOperator(2, 2) {}
    uint16_t GetRecordTag() const override { return zcode::kJSNode_LogExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_LogExpr + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
};

// condition ? then : else
class CZJSNode_CondExpr final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_CondExpr, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_CondExpr; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_CondExpr + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
    [[nodiscard]] int32_t Write(CZOStream& stream) override { return WriteChildren(stream, false); }
    [[nodiscard]] int32_t Read(CZIStream& stream) override { return ReadChildren(stream, 3); }
};

// A name the compiler could not bind: no value, no record body. Its number
// is carried, never interpreted.
class CZJSNode_Identifier final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_Identifier, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_Identifier; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_Identifier + 1; }
    int32_t Evaluate(bool, CZTypedValue&, IZFramework*) override { return kEvalNoValue; }

    int32_t m_number = -1;
};

// A constant: bool, float, long or string; or a vector literal whose 2, 3
// or 4 components are child expressions (the stored value of the vector
// kind only travels with it).
class CZJSNode_Literal final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_Literal, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_Literal; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_Literal + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
    [[nodiscard]] int32_t Write(CZOStream& stream) override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;

    const CZTypedValue& GetValue() const { return m_value; }
    void SetValue(const CZTypedValue& value) { m_value.Assign(value); }

private:
    CZTypedValue m_value;
};

// One parameter (element) of an entity, or a part of it picked by the read
// mode, optionally shown in display units.
class CZJSNode_WorldIdentifier final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_WorldIdentifier, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_WorldIdentifier; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_WorldIdentifier + 1; }

    void ReleaseArrays() override;
    void ReleaseChildren() override;
    bool AreLinksValid() const override { return m_target.GetEntity() != nullptr; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
    int32_t CountWorldRefs() override { return m_target.GetEntity() ? 1 : 0; }
    void GetWorldRef(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework) override;
    // No body: the data travels in the link pass.
    [[nodiscard]] int32_t Write(CZOStream&) override { return zr::kNotHandled; }
    [[nodiscard]] int32_t Read(CZIStream&) override { return zr::kNotHandled; }
    [[nodiscard]] int32_t WriteLinks(CZOStream& stream, IZFramework& framework) override;
    [[nodiscard]] int32_t ReadLinks(CZIStream& stream, IZFramework& framework) override;

    CZEntityAddr m_target;
    int32_t m_readMode = 0;  // 0-14 (see Evaluate)
    int32_t m_unitCode = 0;  // display-unit code, 0 none
    // Carried in level-1 streams only, never interpreted.
    int32_t m_sourceA = 0;
    int32_t m_sourceB = -1;
};

// Remembers its operand between evaluations: 0 previous value, 1 change
// since the last evaluation, 2 speed (magnitude of the change per clock
// second), 3 rate (the change per clock second).
class CZJSNode_ValueCache final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_ValueCache, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_ValueCache; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_ValueCache + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
    void Reset(IZFramework* framework) override;
    [[nodiscard]] int32_t Write(CZOStream& stream) override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;

    int32_t m_mode = 0;
    CZTypedValue m_cached;  // kind 0: nothing cached
    float m_cachedTime = 0.0f;
};

// A predefined function by number (0-43); the children are its arguments:
// see ZPredefFuncChildCount.
class CZJSNode_PredefFunc final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_PredefFunc, CZJSNode)
    static constexpr int32_t kClockTime = 12;
    uint16_t GetRecordTag() const override { return zcode::kJSNode_PredefFunc; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_PredefFunc + 1; }
    int32_t Evaluate(bool displayUnits, CZTypedValue& out, IZFramework* framework) override;
    int32_t CountWorldRefs() override;
    void GetWorldRef(int32_t i, CZEntity*& entity, CZParamID& id, IZFramework* framework) override;
    [[nodiscard]] int32_t Write(CZOStream& stream) override;
    [[nodiscard]] int32_t Read(CZIStream& stream) override;

    int32_t m_function = 0;
};

// The arguments of the largest and smallest functions (an int32 count, then
// the child records).
class CZJSNode_ArgumentList final : public CZJSNode {
public:
    Z_DECLARE_CLASS_ID(zcid::kJSNode_ArgumentList, CZJSNode)
    uint16_t GetRecordTag() const override { return zcode::kJSNode_ArgumentList; }
    uint16_t GetRecordEndTag() const override { return zcode::kJSNode_ArgumentList + 1; }
    int32_t Evaluate(bool, CZTypedValue&, IZFramework*) override { return kEvalArgumentList; }
    [[nodiscard]] int32_t Write(CZOStream& stream) override { return WriteChildren(stream, true); }
    [[nodiscard]] int32_t Read(CZIStream& stream) override { return ReadChildren(stream, -1); }
};

// The child records a function reads: 2, 3, 1 or 0 by number, -1 for the
// counted list of function 41.
int32_t ZPredefFuncChildCount(int32_t function);

// Node factory and records.
// A new empty node of class 158-171; null for any other id.
CZJSNode* ZCreateJSNode(int32_t classId);
// 7 with a new node for a begin tag of the node table, -81 with null otherwise.
[[nodiscard]] int32_t ZCreateJSNodeByTag(uint16_t tag, CZJSNode*& out);
void ZDeleteJSNode(CZJSNode* node);
// One node record: begin tag, body, end tag.
[[nodiscard]] int32_t ZWriteJSNode(CZOStream& stream, CZJSNode* node);
// Reads one node record into a new node (null on failure, nothing left
// behind): -81 for an unknown tag, -4 for a mismatched end tag or a tree
// nested deeper than kMaxJSNodeDepth, or the failing read's result.
[[nodiscard]] int32_t ZReadJSNode(CZIStream& stream, CZJSNode*& out);
