#pragma once
// CZTypedValue: the variant in which every parameter value, custom parameter,
// expression value, action argument and script value travels. It holds one
// value of one CZValueKind: booleans and numbers inline, everything else in a
// payload on the heap that the value owns. It converts itself in place from
// any kind to any other by fixed rules (ZConvertValue), has a stream form,
// in-place arithmetic (TypedValueOps.h) and text forms (TypedValueText.h).
//
// The kind word keeps the kind in its low 8 bits and, for values of array
// parameters, the element index in its upper 16 bits. Operations that change
// the kind set the low byte; copying copies the whole word.
//
// A value of a compound kind may hold no payload (after ReleasePayload or
// ClearAndSetKind); every operation treats that as "nothing to read" and
// leaves such a value alone.
#include "foundation/containers/PtrArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Quat.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/math/Vector4.h"

#include <cstdint>

class CZIStream;
class CZOStream;
class CZString;

enum class CZValueKind : uint8_t {
    None = 0,
    Bool = 1,
    Float = 2,
    Long = 3,
    Vct2 = 14,
    Vct3 = 15,
    Vct4 = 16,
    Quat = 19,
    Ori = 20,
    Color = 21,
    String = 22,
    Geom = 23,  // a list of heap CZVector3 points
    Box = 24,
};

// True for Vct2, Vct3, Vct4, Quat, Ori and Color.
bool ZIsVectorKind(CZValueKind kind);
// Whether a value of the source kind may be converted to the target kind
// before an assignment by kind. None, Geom and Box are never convertible,
// not even to themselves.
bool ZIsConvertible(CZValueKind source, CZValueKind target);

class CZTypedValue {
public:
    CZTypedValue() = default;
    CZTypedValue(const CZTypedValue& other) { Assign(other); }
    CZTypedValue& operator=(const CZTypedValue& other) {
        Assign(other);
        return *this;
    }
    CZTypedValue(CZTypedValue&& other) noexcept;
    CZTypedValue& operator=(CZTypedValue&& other) noexcept;
    ~CZTypedValue() { ReleasePayload(); }

    // Kind word.
    CZValueKind GetKind() const { return static_cast<CZValueKind>(m_kindWord & 0xFF); }
    uint32_t GetKindWord() const { return m_kindWord; }
    // The element index of an array parameter (upper 16 bits of the kind word).
    int32_t GetElementIndex() const { return static_cast<int32_t>(m_kindWord >> 16); }
    void SetElementIndex(int32_t index) {
        m_kindWord = (m_kindWord & 0xFFFF) | (static_cast<uint32_t>(index & 0xFFFF) << 16);
    }

    // Storage.
    // Allocates the fresh payload of the current kind (a Color is opaque
    // black, an Ori the identity, a Geom an empty list, a Box the empty box,
    // the vectors zero) and owns it. Scalars, String and None allocate
    // nothing. A payload held before is released first.
    void AllocPayload();
    // Frees an owned payload by its kind and clears the ownership; the
    // payload word becomes null.
    void FreePayload();
    // Frees the payload when owned, then nulls the payload word (scalars
    // read 0); the kind stays.
    void ReleasePayload();
    // Releases the payload and sets the kind (low byte); allocates nothing.
    void ClearAndSetKind(CZValueKind kind);
    // Releases the payload and replaces the whole kind word by kind, which
    // clears an element index.
    void ClearAndSetKindWord(CZValueKind kind) {
        ReleasePayload();
        m_kindWord = static_cast<uint8_t>(kind);
    }
    // Releases the payload and stores an owned copy of text; null leaves no
    // payload. The caller sets the kind.
    void SetStringPayload(const char* text);
    bool OwnsPayload() const { return m_ownsPayload; }
    // A compound payload is present.
    bool HasPayload() const { return m_pointer != nullptr; }

    // Setters: each makes the value of its kind (releasing a payload of
    // another kind), allocates the payload when none is owned and stores.
    void SetBool(bool v);
    void SetFloat(float v);
    void SetLong(int32_t v);
    void SetVct2(float x, float y);
    void SetVct2(const CZVector2& v) { SetVct2(v.x, v.y); }
    void SetVct3(float x, float y, float z);
    void SetVct3(const CZVector3& v) { SetVct3(v.x, v.y, v.z); }
    void SetVct4(const CZVector4& v);
    // Four floats in order into a Vct4, Quat (w, x, y, z) or Color (R, G, B,
    // A, stored as given); a value of any other kind becomes a Vct4.
    void SetFourFloats(float a, float b, float c, float d);
    void SetQuat(const CZQuat& q);
    // A copy through CZOrientation::Assign: stale forms stay stale.
    void SetOri(const CZOrientation& o);
    // Euler angles through CZOrientation::SetEuler.
    void SetOriEuler(const CZVector3& euler);
    void SetColor(const CZColor& c);
    // A String value holding an owned copy of text (none for null).
    void SetString(const char* text);
    void SetBox(const CZBox3D& box);
    // A Geom value holding heap copies of the points (CZVector3*), in order.
    void SetVct3List(const CZPtrArray& points);
    // Frees out's block (not its points), then fills it with heap copies of
    // this value's points; the caller owns them.
    void GetVct3List(CZPtrArray& out) const;

    // Getters: the inline value (false, 0 for another kind) or the payload
    // (null for another kind or when there is none).
    bool GetBool() const;
    float GetFloat() const;
    int32_t GetLong() const;
    const CZVector2* GetVct2() const { return Payload<CZVector2>(CZValueKind::Vct2); }
    const CZVector3* GetVct3() const { return Payload<CZVector3>(CZValueKind::Vct3); }
    const CZVector4* GetVct4() const { return Payload<CZVector4>(CZValueKind::Vct4); }
    const CZQuat* GetQuat() const { return Payload<CZQuat>(CZValueKind::Quat); }
    const CZOrientation* GetOri() const { return Payload<CZOrientation>(CZValueKind::Ori); }
    const CZColor* GetColor() const { return Payload<CZColor>(CZValueKind::Color); }
    const char* GetText() const { return Payload<char>(CZValueKind::String); }
    const CZPtrArray* GetGeom() const { return Payload<CZPtrArray>(CZValueKind::Geom); }
    const CZBox3D* GetBox() const { return Payload<CZBox3D>(CZValueKind::Box); }
    CZVector2* GetVct2() { return Payload<CZVector2>(CZValueKind::Vct2); }
    CZVector3* GetVct3() { return Payload<CZVector3>(CZValueKind::Vct3); }
    CZVector4* GetVct4() { return Payload<CZVector4>(CZValueKind::Vct4); }
    CZQuat* GetQuat() { return Payload<CZQuat>(CZValueKind::Quat); }
    CZOrientation* GetOri() { return Payload<CZOrientation>(CZValueKind::Ori); }
    CZColor* GetColor() { return Payload<CZColor>(CZValueKind::Color); }
    CZBox3D* GetBox() { return Payload<CZBox3D>(CZValueKind::Box); }

    // Copying.
    // Releases the own payload, copies the whole kind word and a deep copy
    // of the other's payload (an Ori keeps its stale forms stale).
    void Assign(const CZTypedValue& other);
    // Copies the other's payload into this value's, allocating it when this
    // one owns none; both must be of the same kind.
    void CopyPayloadFrom(const CZTypedValue& other);

    // Stream form: the 32-bit kind word, then the payload by kind (Bool one
    // byte, Float and Long 4 bytes, Vct2 to Vct4, Quat and Color 2 to 4
    // floats, Ori the orientation form, String NUL-terminated text, Geom an
    // int32 count and count x 3 floats, Box 6 floats). Answers 7, the first
    // failing read or write, or -1 for a kind without a payload rule or a
    // compound value without payload. Reading replaces the value.
    [[nodiscard]] int32_t WriteToStream(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& stream);

    // Arithmetic in place (TypedValueOps.cpp): this is the left operand and
    // becomes the result; other is the right operand after the promotion of
    // ZArithmeticKinds. Pairs without a rule leave this unchanged.
    void AddInPlace(const CZTypedValue& other);
    void SubtractInPlace(const CZTypedValue& other);
    void MultiplyInPlace(const CZTypedValue& other);
    void DivideInPlace(const CZTypedValue& other);
    void RemainderInPlace(const CZTypedValue& other);
    void ScaleInPlace(float f);

    // Comparisons.
    bool Equals(const CZTypedValue& other) const;
    bool EqualsWithin(const CZTypedValue& other, float tolerance) const;
    bool IsInRange(const CZTypedValue& low, const CZTypedValue& high) const;

    // One-argument operations.
    float Magnitude() const;
    // Rescales to magnitude |x|.
    void SetMagnitude(float x);
    // This becomes the result computed from source (which may be this
    // value); kinds an operation does not handle are copied unchanged.
    void SetMagnitudeOf(const CZTypedValue& source);
    void SetAbs(const CZTypedValue& source);
    void SetCeil(const CZTypedValue& source);
    void SetFloor(const CZTypedValue& source);
    void SetRound(const CZTypedValue& source);

    // Text (TypedValueText.cpp).
    // The page text with two decimals; with plusSigns a "+" follows every
    // number whose two-decimal form hides further digits.
    void FormatForDisplay(CZString& out, bool plusSigns) const;
    // Parses text into the value by its current kind; false (value
    // unchanged) when the text does not fit the kind.
    bool ParseText(const char* text);

private:
    template <typename T>
    const T* Payload(CZValueKind kind) const {
        return GetKind() == kind ? static_cast<const T*>(m_pointer) : nullptr;
    }
    template <typename T>
    T* Payload(CZValueKind kind) {
        return GetKind() == kind ? static_cast<T*>(m_pointer) : nullptr;
    }
    // Makes the value of kind (low byte) with a payload of its own.
    void EnsureKindWithPayload(CZValueKind kind);
    void SetKindByte(CZValueKind kind) { m_kindWord = (m_kindWord & ~0xFFu) | static_cast<uint8_t>(kind); }

    uint32_t m_inline = 0;      // Bool (0 or 1), Float (its bits) or Long
    void* m_pointer = nullptr;  // the compound payload
    uint32_t m_kindWord = 0;    // kind (low byte) and element index (upper 16 bits)
    bool m_ownsPayload = false;
};

// Conversion in place to the target kind; nothing when the value already has
// it. Targets None, Geom and Box change nothing. Conversions never fail:
// unreadable text reads as 0 and unsupported sources give the defaults.
void ZConvertValue(CZTypedValue& value, CZValueKind target);
// The converters behind ZConvertValue, one per target kind (ZValueToString
// is in TypedValueText.h). ZValueToBool replaces the whole kind word, which
// clears an element index; the others set the low byte.
void ZValueToBool(CZTypedValue& value);
void ZValueToFloat(CZTypedValue& value);
void ZValueToLong(CZTypedValue& value);
void ZValueToVct2(CZTypedValue& value);
void ZValueToVct3(CZTypedValue& value);
void ZValueToVct4(CZTypedValue& value);
// A Vct3 is taken as Euler angles; an Ori keeps its kind and only brings its
// quaternion up to date; every other kind gives the identity.
void ZValueToQuat(CZTypedValue& value);
void ZValueToOri(CZTypedValue& value);
void ZValueToColor(CZTypedValue& value);
// Bool becomes Long with preferLong, else Float; Long stays Long with
// preferLong, else becomes Float; String becomes Float; others unchanged.
void ZValueToNumber(CZTypedValue& value, bool preferLong);

// Numeric helpers shared by the typed-value operations, defined for every
// input: NaN gives 0 and out-of-range values clamp to the int32 range.
// Truncation toward zero.
int32_t ZTruncToLong(double x);
// Nearest integer, ties to even.
int32_t ZRoundEvenToLong(double x);
