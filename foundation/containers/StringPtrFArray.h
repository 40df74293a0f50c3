#pragma once
// CZStringPtrFArray: an array of owned strings with text operations: cutting
// a text at a separator into pieces and joining pieces back with one. It
// sorts by the texts' byte order.
#include "foundation/containers/FlexArray.h"
#include "foundation/text/String.h"

#include <cstdint>

class CZStringPtrFArray : public CZTypedFArray<CZString*> {
public:
    CZStringPtrFArray() = default;
    // Construction followed by Split.
    CZStringPtrFArray(const char* text, const char* separator, int32_t maximum) {
        Split(text, separator, maximum);
    }
    CZStringPtrFArray(CZStringPtrFArray&&) noexcept = default;
    CZStringPtrFArray& operator=(CZStringPtrFArray&& other) noexcept {
        if (this != &other) {
            DeleteAll();
            CZTypedFArray<CZString*>::operator=(std::move(other));
        }
        return *this;
    }
    ~CZStringPtrFArray() override { DeleteAll(); }

    // Compares the texts byte by byte as unsigned bytes; a bufferless (or
    // missing) string counts as "", and a string equals itself.
    int32_t CompareItems(const void* a, const void* b) const override;

    // Deletes all elements, then cuts text into new strings at each
    // occurrence of separator; the text after the last separator is the final
    // piece (empty when the text ends with the separator). A null or empty
    // separator gives the whole text as one piece. A non-negative maximum
    // stops the cutting when that many pieces exist, dropping the rest of the
    // text; a negative maximum means no limit. A null text or a maximum of 0
    // gives nothing. Answers the number of pieces.
    int32_t Split(const char* text, const char* separator, int32_t maximum);
    // Empties out (keeping its buffer), then appends every element's text in
    // order with separator between neighbours (a null separator adds nothing).
    void Join(const char* separator, CZString& out) const;
    // Deletes every string; count 0; answers the former count.
    int32_t DeleteAll();
    // Deletes string i and removes its slot; nothing outside [0, count).
    void RemoveAt(int32_t i);
    // As DeleteAll; the block is kept.
    void RemoveAll() { DeleteAll(); }
    // Deletes every string and releases the block.
    void Free() {
        DeleteAll();
        CZFlexArray::Free();
    }
};
