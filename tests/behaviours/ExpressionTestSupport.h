/*
 * Small writers turn C++ values into little-endian bytes, and Rec frames a body with its tags, so
 * a whole expression is built by nesting calls whose results are joined depth first. The finished
 * bytes go through ReadTree, which hands them to ZReadJSNode and owns the node that comes back;
 * WriteTree goes the other way, so a test can compare written bytes with hand-built ones.
 * ZEvaluateRecord joins reading and evaluation in one step. The builders check nothing, so a wrong
 * operator or operand shows up only when the record is read or evaluated.
 */
#pragma once
// Expression records built by hand from the node table (tags, operator
// bytes, typed-value stream forms), never by the code under test, and
// evaluating a tree read from bytes.
#include "behaviours/scripts/JSNode.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/Clock.h"
#include "tests/scene/SceneTestSupport.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace zexpr {

using Bytes = std::vector<uint8_t>;

inline Bytes U8(uint8_t v) {
    return {v};
}
// Low byte first whatever the host's byte order: 20482 is 0x5002 and becomes 02 50.
inline Bytes U16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
inline Bytes U32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
// The cast keeps the two's complement bits, so -7 becomes F9 FF FF FF.
inline Bytes I32(int32_t v) {
    return U32(static_cast<uint32_t>(v));
}
// Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
inline Bytes F32(float v) {
    return U32(std::bit_cast<uint32_t>(v));
}
// The closing zero is the only sign of the string's end, as no length is written; an empty string
// is one zero byte.
inline Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// For lists built at run time; a braced call such as Cat({a, b}) picks the initializer_list
// overload.
inline Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One node record: begin tag, body, end tag (begin + 1).
inline Bytes Rec(uint16_t tag, const Bytes& body) {
    return Cat({U16(tag), body, U16(tag + 1)});
}

// Typed-value kinds of literals.
inline Bytes Bool(bool b) {
    // A 32-bit kind comes before the value: Bool(true) is 02 50, 01 00 00 00, 01, 03 50.
    return Rec(20482, Cat({U32(1), U8(b ? 1 : 0)}));
}
inline Bytes Float(float f) {
    return Rec(20482, Cat({U32(2), F32(f)}));
}
inline Bytes Long(int32_t v) {
    return Rec(20482, Cat({U32(3), I32(v)}));
}
inline Bytes Str(const std::string& s) {
    return Rec(20482, Cat({U32(22), Text(s)}));
}
// Vector literals: the stored vector, then one child per component.
inline Bytes Vct2(const Bytes& x, const Bytes& y) {
    // The stored components are zeros whatever the children hold, so a nonzero component in a
    // result comes from the child records.
    return Rec(20482, Cat({U32(14), F32(0), F32(0), x, y}));
}
inline Bytes Vct3(const Bytes& x, const Bytes& y, const Bytes& z) {
    return Rec(20482, Cat({U32(15), F32(0), F32(0), F32(0), x, y, z}));
}
inline Bytes Vct4(const Bytes& x, const Bytes& y, const Bytes& z, const Bytes& w) {
    return Rec(20482, Cat({U32(16), F32(0), F32(0), F32(0), F32(0), x, y, z, w}));
}
inline Bytes V3(float x, float y, float z) {
    return Vct3(Float(x), Float(y), Float(z));
}

inline Bytes Src(const Bytes& a, const Bytes& b) {
    return Rec(20402, Cat({a, b}));
}
inline Bytes Unary(uint8_t op, const Bytes& a) {
    return Rec(20444, Cat({U8(op), a}));
}
inline Bytes Neg(const Bytes& a) {
    return Unary(6, a);
}
inline Bytes Not(const Bytes& a) {
    return Unary(8, a);
}
inline Bytes Mul(uint8_t op, const Bytes& a, const Bytes& b) {
    return Rec(20442, Cat({U8(op), a, b}));
}
inline Bytes Add(uint8_t op, const Bytes& a, const Bytes& b) {
    return Rec(20440, Cat({U8(op), a, b}));
}
inline Bytes Rel(uint8_t op, const Bytes& a, const Bytes& b) {
    return Rec(20446, Cat({U8(op), a, b}));
}
inline Bytes Equ(uint8_t op, const Bytes& a, const Bytes& b) {
    return Rec(20448, Cat({U8(op), a, b}));
}
inline Bytes Log(uint8_t op, const Bytes& a, const Bytes& b) {
    return Rec(20450, Cat({U8(op), a, b}));
}
inline Bytes Cond(const Bytes& c, const Bytes& a, const Bytes& b) {
    return Rec(20452, Cat({c, a, b}));
}
inline Bytes Ident() {
    return Rec(20480, {});
}
inline Bytes WorldId() {
    return Rec(20484, {});
}
inline Bytes Cache(uint8_t mode, const Bytes& a) {
    return Rec(20490, Cat({U8(mode), a}));
}
// Writes no argument count, so the reader has to know from the number n how many records follow.
inline Bytes Func(uint8_t n, std::initializer_list<Bytes> args = {}) {
    return Rec(20492, Cat({U8(n), Cat(args)}));
}
// Unlike Func, puts a 32-bit argument count between the function number and the arguments.
inline Bytes Func41(std::initializer_list<Bytes> args) {
    return Rec(20492, Cat({U8(41), U32(static_cast<uint32_t>(args.size())), Cat(args)}));
}
inline Bytes Args(std::initializer_list<Bytes> args) {
    return Rec(20404, Cat({U32(static_cast<uint32_t>(args.size())), Cat(args)}));
}

// Reads one node record; null when it fails.
inline std::unique_ptr<CZJSNode> ReadTree(const Bytes& bytes, int32_t* result = nullptr) {
    CZIMemoryStream in(bytes.data(), bytes.size());
    CZJSNode* node = nullptr;
    const int32_t r = ZReadJSNode(in, node);
    // Set on success and failure alike, so a caller can check the code even when the returned
    // pointer is null.
    if (result) *result = r;
    return std::unique_ptr<CZJSNode>(node);
}

// The node stays the caller's; it is neither deleted nor kept here.
inline Bytes WriteTree(CZJSNode* node) {
    CZOMemoryStream out;
    // A failed write gives no bytes, which no record a test expects matches.
    if (ZWriteJSNode(out, node) < 0) return {};
    return out.Bytes();
}

}  // namespace zexpr

// Evaluates a tree read from bytes; the result code and the value.
struct ZEvalResult {
    // Stays at -100 when the record could not be read, which keeps a failed read apart from an
    // evaluation that returned 0 for no value.
    int32_t code = -100;
    CZTypedValue value;
};

inline ZEvalResult ZEvaluateRecord(const zexpr::Bytes& bytes, IZFramework* framework,
                                   bool displayUnits = true) {
    ZEvalResult r;
    int32_t read = 0;
    auto tree = zexpr::ReadTree(bytes, &read);
    if (!tree) return r;
    r.code = tree->Evaluate(displayUnits, r.value, framework);
    return r;
}
