#pragma once
// Promotion tables of typed-value arithmetic and the sort order of values.
// The expression evaluator asks a table for the result kind and the kinds
// its operands are converted to, converts both with ZConvertValue, then
// applies the in-place operator of CZTypedValue to the left operand.
// An invalid pair or kind is answered as CZValueKind::None.
#include "foundation/values/TypedValue.h"

#include <cstdint>

// Operator codes of the expression language.
inline constexpr int32_t kValueOpAdd = 0;
inline constexpr int32_t kValueOpSubtract = 1;
inline constexpr int32_t kValueOpMultiply = 2;
inline constexpr int32_t kValueOpDivide = 3;
inline constexpr int32_t kValueOpRemainder = 4;
inline constexpr int32_t kValueOpPlus = 5;
inline constexpr int32_t kValueOpMinus = 6;
inline constexpr int32_t kValueOpNot = 8;

// Result kind of a unary operator (plus, minus, not).
CZValueKind ZUnaryResultKind(int32_t op, CZValueKind kind);
// Result kind of a binary operator (0-4); outLeft and outRight receive the
// kinds the operands are converted to (None when invalid).
CZValueKind ZArithmeticKinds(int32_t op, CZValueKind left, CZValueKind right, CZValueKind& outLeft,
                             CZValueKind& outRight);
// The common kind both operands are converted to before a comparison; the
// operator does not change the answer.
CZValueKind ZComparisonKind(int32_t op, CZValueKind left, CZValueKind right);
// The kind a built-in function's argument is converted to, by function code:
// 0 magnitude; 13 abs, 18 ceil, 21 floor, 26 round; 14, 15, 16, 19, 20, 22,
// 27, 28, 29 the real functions of one argument.
CZValueKind ZPredefFuncArgKind(int32_t function, CZValueKind kind);

// Sort order of two values: -1 whenever the kinds differ and for None, Geom
// and Box; otherwise the order of the kind (see the implementation).
int32_t ZCompareValues(const CZTypedValue& a, const CZTypedValue& b);
