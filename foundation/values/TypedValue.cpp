/*
 * Manages the storage, copying and stream form of a tagged value whose kind byte decides how
 * everything else is read. Setters reach storage through ClearAndSetKind or EnsureKindWithPayload,
 * and the kind-checked getters hand it back. Copying and reading first release what is held, then
 * take over the new kind word, then fill in the payload. That order matters throughout:
 * FreePayload chooses the delete from the current kind, so an owned payload has to go before the
 * kind byte changes. The conversion table and the clamping number helpers stand apart from this
 * state.
 */
#include "foundation/values/TypedValue.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FloatFields.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/NumberText.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kLongMax = std::numeric_limits<int32_t>::max();

// Index of a kind in the convertibility table, or -1.
int KindIndex(CZValueKind kind) {
    // The enum values have gaps, so they are mapped to dense table positions. None, Geom and Box
    // fall to -1, which callers must test before indexing; HasStreamForm relies on the same answer
    // and adds Geom and Box itself.
    switch (kind) {
        case CZValueKind::Bool:
            return 0;
        case CZValueKind::Float:
            return 1;
        case CZValueKind::Long:
            return 2;
        case CZValueKind::Vct2:
            return 3;
        case CZValueKind::Vct3:
            return 4;
        case CZValueKind::Vct4:
            return 5;
        case CZValueKind::Quat:
            return 6;
        case CZValueKind::Ori:
            return 7;
        case CZValueKind::Color:
            return 8;
        case CZValueKind::String:
            return 9;
        default:
            return -1;
    }
}

// Rows: source kind; columns: target kind, both in KindIndex order.
constexpr bool kConvertible[10][10] = {
    //          Bool  Float Long  Vct2   Vct3  Vct4   Quat   Ori   Color  String
    /* Bool */ {true, true, true, true, true, true, false, true, true, true},
    /* Float*/ {true, true, true, true, true, true, false, true, true, true},
    /* Long */ {true, true, true, true, true, true, false, true, true, true},
    /* Vct2 */ {true, true, true, true, true, true, false, true, true, true},
    /* Vct3 */ {true, true, true, true, true, true, true, true, true, true},
    /* Vct4 */ {true, true, true, true, true, true, false, true, true, true},
    /* Quat */ {true, true, true, false, true, false, true, true, false, true},
    /* Ori  */ {true, true, true, true, true, true, true, true, true, true},
    /* Color*/ {true, true, true, true, true, true, false, true, true, true},
    /* Str  */ {true, true, true, true, true, true, false, true, true, true},
};

// The text must not be null. The block comes from new[], which is why FreePayload releases a
// String with delete[] on a char pointer.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    auto* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The array holds bare pointers, so the points are deleted here before Free drops them. Each entry
// must be a heap CZVector3 that nobody else owns.
void DeletePoints(CZPtrArray& list) {
    for (void* p : list.GetItems()) delete static_cast<CZVector3*>(p);
    list.Free();
}

// Expects to to be empty, since pointers already in it are not deleted here. The new points belong
// to whoever owns to.
void CopyPoints(const CZPtrArray& from, CZPtrArray& to) {
    to.InsertAt(from.GetCount(), 0);
    for (int32_t i = 0; i < from.GetCount(); ++i) {
        const auto* p = static_cast<const CZVector3*>(from.GetAt(i));
        // A null entry becomes a default point rather than staying null, so the copy keeps the
        // count and every index.
        to.SetAt(i, new CZVector3(p != nullptr ? *p : CZVector3{}));
    }
}

}  // namespace

bool ZIsVectorKind(CZValueKind kind) {
    switch (kind) {
        case CZValueKind::Vct2:
        case CZValueKind::Vct3:
        case CZValueKind::Vct4:
        case CZValueKind::Quat:
        case CZValueKind::Ori:
        case CZValueKind::Color:
            return true;
        default:
            return false;
    }
}

bool ZIsConvertible(CZValueKind source, CZValueKind target) {
    // Both indices are tested before the table is read. For example, Vct3 to Quat looks up [4][6]
    // and is true, while Vct4 to Quat looks up [5][6] and is false.
    const int s = KindIndex(source), t = KindIndex(target);
    return s >= 0 && t >= 0 && kConvertible[s][t];
}

int32_t ZTruncToLong(double x) {
    // NaN fails both range comparisons below and would otherwise reach the cast, which is
    // undefined for it.
    if (std::isnan(x)) return 0;
    // Both int32 limits are exact as doubles, so these two tests leave only values the cast can
    // represent. 3000000000.0 gives 2147483647, and -3.9 passes through and is cut to -3.
    if (x <= static_cast<double>(kLongMin)) return kLongMin;
    if (x >= static_cast<double>(kLongMax)) return kLongMax;
    return static_cast<int32_t>(x);
}

int32_t ZRoundEvenToLong(double x) {
    if (std::isnan(x)) return 0;
    // nearbyint follows the current rounding mode; ties go to even under the default one, so 2.5
    // gives 2 and 3.5 gives 4. The result then gets the same clamping as truncation.
    return ZTruncToLong(std::nearbyint(x));
}

// Storage ------------------------------------------------------------------

CZTypedValue::CZTypedValue(CZTypedValue&& other) noexcept
    : m_inline(other.m_inline),
      m_pointer(std::exchange(other.m_pointer, nullptr)),
      m_kindWord(other.m_kindWord),
      m_ownsPayload(std::exchange(other.m_ownsPayload, false)) {}

CZTypedValue& CZTypedValue::operator=(CZTypedValue&& other) noexcept {
    // Without this test a self-move would release the payload and then take over a null pointer.
    if (this != &other) {
        ReleasePayload();
        m_inline = other.m_inline;
        m_pointer = std::exchange(other.m_pointer, nullptr);
        m_kindWord = other.m_kindWord;
        // The source keeps its kind word and inline bits but no longer owns or points to a
        // payload, so its destructor frees nothing.
        m_ownsPayload = std::exchange(other.m_ownsPayload, false);
    }
    return *this;
}

void CZTypedValue::AllocPayload() {
    // The kind must already be the wanted one, yet an old payload is freed by that same kind. A
    // caller changing kinds therefore goes through ClearAndSetKind first.
    ReleasePayload();
    switch (GetKind()) {
        case CZValueKind::Vct2:
            m_pointer = new CZVector2();
            break;
        case CZValueKind::Vct3:
            m_pointer = new CZVector3();
            break;
        case CZValueKind::Vct4:
            m_pointer = new CZVector4();
            break;
        case CZValueKind::Quat:
            m_pointer = new CZQuat();
            break;
        case CZValueKind::Ori:
            m_pointer = new CZOrientation();
            break;
        case CZValueKind::Color:
            m_pointer = new CZColor();
            break;
        case CZValueKind::Geom:
            m_pointer = new CZPtrArray();
            break;
        case CZValueKind::Box:
            m_pointer = new CZBox3D();
            break;
        default:
            return;
    }
    m_ownsPayload = true;
}

void CZTypedValue::FreePayload() {
    if (m_pointer != nullptr) {
        // The payload is a void pointer, so the kind is the only record of its real type. A kind
        // byte changed while a payload is still held would delete it as the wrong type.
        switch (GetKind()) {
            case CZValueKind::Vct2:
                delete static_cast<CZVector2*>(m_pointer);
                break;
            case CZValueKind::Vct3:
                delete static_cast<CZVector3*>(m_pointer);
                break;
            case CZValueKind::Vct4:
                delete static_cast<CZVector4*>(m_pointer);
                break;
            case CZValueKind::Quat:
                delete static_cast<CZQuat*>(m_pointer);
                break;
            case CZValueKind::Ori:
                delete static_cast<CZOrientation*>(m_pointer);
                break;
            case CZValueKind::Color:
                delete static_cast<CZColor*>(m_pointer);
                break;
            case CZValueKind::String:
                delete[] static_cast<char*>(m_pointer);
                break;
            case CZValueKind::Geom: {
                auto* list = static_cast<CZPtrArray*>(m_pointer);
                // Deleting the list alone would leak its points, because it stores them as plain
                // pointers.
                DeletePoints(*list);
                delete list;
                break;
            }
            case CZValueKind::Box:
                delete static_cast<CZBox3D*>(m_pointer);
                break;
            default:
                break;
        }
    }
    m_pointer = nullptr;
    m_ownsPayload = false;
}

void CZTypedValue::ReleasePayload() {
    if (m_ownsPayload) FreePayload();
    // Also covers a pointer that was not owned, which is dropped without being freed.
    m_pointer = nullptr;
    m_inline = 0;
}

void CZTypedValue::ClearAndSetKind(CZValueKind kind) {
    ReleasePayload();
    SetKindByte(kind);
}

void CZTypedValue::SetStringPayload(const char* text) {
    // Frees by the current kind, so the kind must still match the old payload at this point.
    // SetString satisfies this by calling ClearAndSetKind beforehand, which leaves nothing to free
    // here.
    ReleasePayload();
    if (text == nullptr) return;
    m_pointer = CopyText(text);
    m_ownsPayload = true;
}

void CZTypedValue::EnsureKindWithPayload(CZValueKind kind) {
    // Only the low byte is compared and set, so an element index survives a change of kind.
    if (GetKind() != kind) ClearAndSetKind(kind);
    // A payload of the right kind is reused with its old contents, so callers have to overwrite
    // all of it. One is allocated when the kind matches but nothing is held, as after
    // ReleasePayload.
    if (!m_ownsPayload || m_pointer == nullptr) AllocPayload();
}

// Setters and getters ----------------------------------------------------------

void CZTypedValue::SetBool(bool v) {
    ClearAndSetKind(CZValueKind::Bool);
    m_inline = v ? 1 : 0;
}

void CZTypedValue::SetFloat(float v) {
    ClearAndSetKind(CZValueKind::Float);
    // Stores the bit pattern, not a converted number: 1.0f is kept as 0x3F800000, and GetFloat
    // reverses this exactly.
    m_inline = std::bit_cast<uint32_t>(v);
}

void CZTypedValue::SetLong(int32_t v) {
    ClearAndSetKind(CZValueKind::Long);
    m_inline = static_cast<uint32_t>(v);
}

void CZTypedValue::SetVct2(float x, float y) {
    EnsureKindWithPayload(CZValueKind::Vct2);
    *GetVct2() = {x, y};
}

void CZTypedValue::SetVct3(float x, float y, float z) {
    EnsureKindWithPayload(CZValueKind::Vct3);
    *GetVct3() = {x, y, z};
}

void CZTypedValue::SetVct4(const CZVector4& v) {
    EnsureKindWithPayload(CZValueKind::Vct4);
    *GetVct4() = v;
}

void CZTypedValue::SetFourFloats(float a, float b, float c, float d) {
    switch (GetKind()) {
        case CZValueKind::Quat:
            // The kind already matches, but the payload may be missing, so it still has to be
            // ensured before the write.
            EnsureKindWithPayload(CZValueKind::Quat);
            *GetQuat() = {a, b, c, d};
            break;
        case CZValueKind::Color:
            EnsureKindWithPayload(CZValueKind::Color);
            *GetColor() = CZColor(a, b, c, d);
            break;
        default:
            SetVct4({a, b, c, d});
            break;
    }
}

void CZTypedValue::SetQuat(const CZQuat& q) {
    EnsureKindWithPayload(CZValueKind::Quat);
    *GetQuat() = q;
}

void CZTypedValue::SetOri(const CZOrientation& o) {
    // Handing the value its own orientation changes nothing, so the copy onto itself is skipped.
    if (GetOri() == &o) return;
    EnsureKindWithPayload(CZValueKind::Ori);
    GetOri()->Assign(o);
}

void CZTypedValue::SetOriEuler(const CZVector3& euler) {
    EnsureKindWithPayload(CZValueKind::Ori);
    GetOri()->SetEuler(euler);
}

void CZTypedValue::SetColor(const CZColor& c) {
    EnsureKindWithPayload(CZValueKind::Color);
    *GetColor() = c;
}

void CZTypedValue::SetString(const char* text) {
    // The text may be this value's own buffer, which ClearAndSetKind would free before it could be
    // copied. Null goes on, so that the value becomes a String without payload.
    if (text != nullptr && text == GetText()) return;
    ClearAndSetKind(CZValueKind::String);
    SetStringPayload(text);
}

void CZTypedValue::SetBox(const CZBox3D& box) {
    EnsureKindWithPayload(CZValueKind::Box);
    *GetBox() = box;
}

void CZTypedValue::SetVct3List(const CZPtrArray& points) {
    // Given its own list, DeletePoints below would destroy the points that are about to be copied.
    if (&points == GetGeom()) return;
    EnsureKindWithPayload(CZValueKind::Geom);
    auto* list = static_cast<CZPtrArray*>(m_pointer);
    // A reused list still holds its former points; they are deleted and the list emptied before
    // CopyPoints fills it from index 0.
    DeletePoints(*list);
    CopyPoints(points, *list);
}

void CZTypedValue::GetVct3List(CZPtrArray& out) const {
    // Filling this value's own list from itself would begin by freeing the source.
    if (&out == GetGeom()) return;
    // Out ends empty when this value is not a Geom or has no payload. Points it held before are
    // not deleted, so the caller must deal with them first.
    out.Free();
    if (const CZPtrArray* list = GetGeom()) CopyPoints(*list, out);
}

bool CZTypedValue::GetBool() const {
    return GetKind() == CZValueKind::Bool && (m_inline & 1) != 0;
}

float CZTypedValue::GetFloat() const {
    return GetKind() == CZValueKind::Float ? std::bit_cast<float>(m_inline) : 0.0f;
}

int32_t CZTypedValue::GetLong() const {
    return GetKind() == CZValueKind::Long ? static_cast<int32_t>(m_inline) : 0;
}

// Copying ------------------------------------------------------------------------

void CZTypedValue::Assign(const CZTypedValue& other) {
    if (this == &other) return;
    // Has to precede the new kind word, since the old payload is freed by the old kind.
    ReleasePayload();
    m_kindWord = other.m_kindWord;
    // The kinds now agree, as CopyPayloadFrom demands, and nothing is held, so it allocates
    // whatever the source has. A source without payload gives the same kind without payload.
    CopyPayloadFrom(other);
}

void CZTypedValue::CopyPayloadFrom(const CZTypedValue& other) {
    // Compares the kind byte only; the two element indices may differ, and this value keeps its
    // own.
    if (this == &other || GetKind() != other.GetKind()) return;
    const CZValueKind kind = GetKind();
    switch (kind) {
        case CZValueKind::Bool:
        case CZValueKind::Float:
        case CZValueKind::Long:
            m_inline = other.m_inline;
            return;
        case CZValueKind::String:
            // Unlike the other payload kinds, a String is replaced rather than overwritten, so a
            // source without text also clears the text held here.
            SetStringPayload(other.GetText());
            return;
        default:
            break;
    }
    // Tested before any allocation: a source with nothing to read leaves this value's payload, or
    // its lack of one, as it was.
    if (other.m_pointer == nullptr ||
        (!ZIsVectorKind(kind) && kind != CZValueKind::Geom && kind != CZValueKind::Box)) {
        return;
    }
    if (!m_ownsPayload || m_pointer == nullptr) AllocPayload();
    switch (kind) {
        case CZValueKind::Vct2:
            *GetVct2() = *other.GetVct2();
            break;
        case CZValueKind::Vct3:
            *GetVct3() = *other.GetVct3();
            break;
        case CZValueKind::Vct4:
            *GetVct4() = *other.GetVct4();
            break;
        case CZValueKind::Quat:
            *GetQuat() = *other.GetQuat();
            break;
        case CZValueKind::Ori:
            GetOri()->Assign(*other.GetOri());
            break;
        case CZValueKind::Color:
            *GetColor() = *other.GetColor();
            break;
        case CZValueKind::Geom: {
            auto* list = static_cast<CZPtrArray*>(m_pointer);
            DeletePoints(*list);
            CopyPoints(*other.GetGeom(), *list);
            break;
        }
        case CZValueKind::Box:
            *GetBox() = *other.GetBox();
            break;
        default:
            break;
    }
}

// Stream form ----------------------------------------------------------------

namespace {

bool HasStreamForm(CZValueKind kind) {
    return KindIndex(kind) >= 0 || kind == CZValueKind::Geom || kind == CZValueKind::Box;
}

}  // namespace

int32_t CZTypedValue::WriteToStream(CZOStream& stream) const {
    // The whole word goes out, element index included, before the kind is checked. A value
    // rejected below has therefore already put these four bytes into the stream.
    int32_t result = stream.WriteLong(static_cast<int32_t>(m_kindWord));
    if (result < 0) return result;
    const CZValueKind kind = GetKind();
    if (!HasStreamForm(kind)) return zr::kFail;
    // The inline kinds have a null m_pointer by nature, so they return before the null test that
    // follows. A String returns here too, with or without text.
    switch (kind) {
        case CZValueKind::Bool:
            return stream.WriteByte(GetBool() ? 1 : 0);
        case CZValueKind::Float:
            return stream.WriteFloat(GetFloat());
        case CZValueKind::Long:
            return stream.WriteLong(GetLong());
        case CZValueKind::String:
            return stream.WriteString(GetText());
        default:
            break;
    }
    if (m_pointer == nullptr) return zr::kFail;
    switch (kind) {
        case CZValueKind::Vct2:
            return GetVct2()->WriteToStream(stream);
        case CZValueKind::Vct3:
            return GetVct3()->WriteToStream(stream);
        case CZValueKind::Vct4: {
            const CZVector4& v = *GetVct4();
            return ZWriteFloats(stream, {v.x, v.y, v.z, v.w});
        }
        case CZValueKind::Quat:
            return GetQuat()->WriteToStream(stream);
        case CZValueKind::Ori:
            return GetOri()->WriteToStream(stream);
        case CZValueKind::Color:
            return GetColor()->WriteToStream(stream);
        case CZValueKind::Geom: {
            const CZPtrArray& list = *GetGeom();
            result = stream.WriteLong(list.GetCount());
            if (result < 0) return result;
            for (int32_t i = 0; i < list.GetCount(); ++i) {
                const auto* p = static_cast<const CZVector3*>(list.GetAt(i));
                // A null entry is written as three zeros, because the count is already out and the
                // reader expects 12 bytes for each point.
                result = p != nullptr ? p->WriteToStream(stream) : ZWriteFloats(stream, {0.0f, 0.0f, 0.0f});
                if (result < 0) return result;
            }
            return zr::kOk;
        }
        case CZValueKind::Box: {
            const CZBox3D& b = *GetBox();
            return ZWriteFloats(stream, {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z});
        }
        default:
            return zr::kFail;
    }
}

int32_t CZTypedValue::ReadFromStream(CZIStream& stream) {
    // The old payload is freed while the old kind is still in place. If reading the word then
    // fails, the value keeps its former kind with nothing in it.
    ReleasePayload();
    int32_t word = 0;
    int32_t result = stream.ReadLong(word);
    if (result < 0) return result;
    // Only the low byte selects the kind. A word of 0x0002000F has kind 15, a Vct3, and element
    // index 2.
    const auto kind = static_cast<CZValueKind>(static_cast<uint32_t>(word) & 0xFF);
    if (!HasStreamForm(kind)) {
        m_kindWord = 0;
        return zr::kFail;
    }
    // Set before the payload is read because AllocPayload goes by it. A read that fails later thus
    // leaves a value of the new kind, with a scalar reading as 0.
    m_kindWord = static_cast<uint32_t>(word);
    switch (kind) {
        case CZValueKind::Bool: {
            bool b = false;
            result = stream.ReadBool(b);
            if (result < 0) return result;
            m_inline = b ? 1 : 0;
            return result;
        }
        case CZValueKind::Float:
        case CZValueKind::Long: {
            int32_t bits = 0;
            result = stream.ReadLong(bits);
            if (result < 0) return result;
            // Both kinds live in m_inline as raw 32 bits, so one integer read serves a Float
            // without any numeric conversion.
            m_inline = static_cast<uint32_t>(bits);
            return result;
        }
        case CZValueKind::String: {
            const char* text = nullptr;
            int32_t length = 0;
            result = stream.ReadString(text, length);
            if (result < 0) return result;
            // Empty text allocates nothing, so an empty String comes back with GetText answering
            // null rather than "".
            if (text != nullptr && length > 0) {
                // The length is widened before adding 1, so the largest int32 length cannot
                // overflow. Five characters take six bytes, the last being the terminator set
                // here.
                auto* copy = new char[static_cast<size_t>(length) + 1];
                std::memcpy(copy, text, static_cast<size_t>(length));
                copy[length] = '\0';
                m_pointer = copy;
                m_ownsPayload = true;
            }
            return zr::kOk;
        }
        case CZValueKind::Geom: {
            int32_t count = 0;
            result = stream.ReadLong(count);
            if (result < 0) return result;
            const int64_t remaining = stream.BytesRemaining();
            // Rejects a count the stream cannot hold before reading any point: 3 points need 36
            // bytes, so 35 remaining fails. The product is taken in 64 bits because a count such
            // as 400000000 gives 4800000000, beyond int32. A negative remaining skips the size
            // test.
            if (count < 0 || (remaining >= 0 && static_cast<int64_t>(count) * 12 > remaining))
                return zr::kReadFail;
            // The points are read before the list is made, so that a stream of
            // unknown length that ends early allocates only what it delivered.
            std::vector<std::unique_ptr<CZVector3>> points;
            for (int32_t i = 0; i < count; ++i) {
                auto p = std::make_unique<CZVector3>();
                result = p->ReadFromStream(stream);
                // The unique pointers free the points read so far, and the value stays a Geom
                // without payload.
                if (result < 0) return result;
                points.push_back(std::move(p));
            }
            AllocPayload();
            auto* list = static_cast<CZPtrArray*>(m_pointer);
            list->InsertAt(count, 0);
            // The list takes over each point here; from now on FreePayload deletes them, not the
            // vector.
            for (int32_t i = 0; i < count; ++i) list->SetAt(i, points[static_cast<size_t>(i)].release());
            return zr::kOk;
        }
        default:
            break;
    }
    // The remaining kinds read straight into a fresh payload, so a failing read still leaves a
    // payload of the announced kind.
    AllocPayload();
    switch (kind) {
        case CZValueKind::Vct2:
            return GetVct2()->ReadFromStream(stream);
        case CZValueKind::Vct3:
            return GetVct3()->ReadFromStream(stream);
        case CZValueKind::Vct4: {
            CZVector4& v = *GetVct4();
            return ZReadFloats(stream, {&v.x, &v.y, &v.z, &v.w});
        }
        case CZValueKind::Quat: {
            CZQuat& q = *GetQuat();
            return ZReadFloats(stream, {&q.w, &q.x, &q.y, &q.z});
        }
        case CZValueKind::Ori:
            return GetOri()->ReadFromStream(stream);
        case CZValueKind::Color: {
            // Starts as opaque black. The colour is stored even when the read fails, and then
            // holds whatever the call left in these four floats.
            float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            result = ZReadFloat4(c, stream);
            *GetColor() = CZColor(c[0], c[1], c[2], c[3]);
            return result;
        }
        case CZValueKind::Box: {
            CZBox3D& b = *GetBox();
            return ZReadFloats(stream, {&b.min.x, &b.min.y, &b.min.z, &b.max.x, &b.max.y, &b.max.z});
        }
        default:
            return zr::kFail;
    }
}
