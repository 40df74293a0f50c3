/*
 * Cuts text into heap-allocated strings that the array owns, and joins them back into one text.
 * Split fills the array through Append. DeleteAll and RemoveAt free each string before the base
 * class drops its pointer, because the base calls here only deal with slots.
 */
#include "foundation/containers/StringPtrFArray.h"

#include <cstring>
#include <memory>

namespace {

const char* TextOf(const CZString* s) {
    return s != nullptr ? s->GetText() : "";
}

}  // namespace

int32_t CZStringPtrFArray::CompareItems(const void* a, const void* b) const {
    CZString* x;
    CZString* y;
    // a and b point at array slots holding string pointers, not at the strings themselves, so the
    // pointers are copied out first.
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x == y) return 0;
    // strcmp compares as unsigned bytes.
    const int c = std::strcmp(TextOf(x), TextOf(y));
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int32_t CZStringPtrFArray::Split(const char* text, const char* separator, int32_t maximum) {
    DeleteAll();
    if (text == nullptr || maximum == 0) return 0;
    auto addPiece = [this](const char* p, size_t n) {
        auto piece = std::make_unique<CZString>();
        piece->Assign(p, static_cast<int32_t>(n));
        // The array takes ownership only when Append succeeds; otherwise the unique_ptr still
        // holds the piece and deletes it.
        if (Append(piece.get())) piece.release();
    };
    const size_t separatorLength = separator != nullptr ? std::strlen(separator) : 0;
    if (separatorLength == 0) {
        addPiece(text, std::strlen(text));
        return GetCount();
    }
    const char* rest = text;
    // With "a,b,c", separator "," and maximum 2, the pieces are "a" and "b", and "c" is never
    // added.
    while (maximum < 0 || GetCount() < maximum) {
        const char* found = std::strstr(rest, separator);
        if (found == nullptr) {
            addPiece(rest, std::strlen(rest));
            break;
        }
        addPiece(rest, static_cast<size_t>(found - rest));
        rest = found + separatorLength;
    }
    return GetCount();
}

void CZStringPtrFArray::Join(const char* separator, CZString& out) const {
    out.AssignSubstr("", 0, 0);  // empty text, held buffer kept
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (i > 0) out.AppendCStr(separator);
        out.AppendCStr(TextOf((*this)[i]));
    }
}

int32_t CZStringPtrFArray::DeleteAll() {
    const int32_t count = GetCount();
    for (CZString* s : *this) delete s;
    // The base class must be named: this class's own RemoveAll calls DeleteAll, which would
    // recurse without end.
    CZFlexArray::RemoveAll();
    return count;
}

void CZStringPtrFArray::RemoveAt(int32_t i) {
    if (i < 0 || i >= GetCount()) return;
    delete (*this)[i];
    CZFlexArray::RemoveAt(i);
}
