/*
 * Keeps the state every entity shares (name, incoming links, custom and marked parameters) and
 * carries it to and from a stream. Links register in an address list; when the elements of a
 * parameter are inserted, removed or moved, that list is walked so that each affected link follows
 * its element or is detached. The rarely needed state sits behind one pointer, so code tests it
 * for null when reading and goes through the Ensure calls when writing. A record is framed by tags
 * and holds the flag byte, then the data pass, then the reference pass; reader and writer must
 * keep the same order. A negative result ends a pass at once.
 */
#include "scene/entity/Entity.h"

#include "foundation/memory/SmallObjectHeap.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/DeletionWatch.h"
#include "scene/entity/EntitySlots.h"

#include <cstdint>
#include <cstring>

CZEntity::CZEntity() = default;

CZEntity::~CZEntity() {
    // Derived destructors have already run here, so the detach below is this class's own version,
    // even where a derived class overrides it.
    CZDeletionWatch::NoteDestroyed(this);
    // Links held by others must not outlive their target.
    DetachAllAddresses();
    m_framework = nullptr;
}

void CZEntity::SetName(const char* name) {
    const char* current = m_name.GetText();
    // Unchanged text keeps the name as it is (a fresh entity's name is empty).
    if (name == current) return;
    // Null counts as empty text: on an empty name both null and "" return here, while on a name
    // such as "Box" either one goes on to clear it.
    if (m_name.IsEmpty() ? (!name || !*name) : std::strcmp(name ? name : "", current) == 0) return;
    m_name.AssignCStr(name);
}

// ---------------------------------------------------------------------------
// Address list

void CZEntity::AddAddress(CZEntityAddr* link, int32_t* outIndex) {
    // The index is the count before the append, thus the slot the link is about to take. It holds
    // only until an earlier link is removed, since removal shifts the later ones down.
    if (outIndex) *outIndex = m_addresses.GetCount();
    m_addresses.Append(link);
}

void CZEntity::SetAddressAt(int32_t i, CZEntityAddr* link) {
    m_addresses.SetAt(i, link);
}

void CZEntity::RemoveAddressAt(int32_t i) {
    m_addresses.RemoveAt(i);
}

void CZEntity::DetachAllAddresses() {
    if (m_slotTag != 0) CZEntitySlots::Forget(this);
    // Taking links from the end spares the shifting of the others. A link that still targets this
    // entity is detached, any other non-null one just forgets its target.
    while (m_addresses.GetCount() > 0) {
        const int32_t before = m_addresses.GetCount();
        CZEntityAddr* link = m_addresses.GetAt(before - 1);
        if (link && link->GetEntity() == this) {
            link->Detach();
        } else if (link) {
            link->ForgetTarget();
        }
        // A detach may already have taken the link out of the list. Only an unchanged count calls
        // for removal here, so each round shortens the list and no second link is lost.
        if (m_addresses.GetCount() == before) m_addresses.RemoveAt(before - 1);
    }
    m_addresses.Free();
}

template <typename F>
void CZEntity::ForEachLinkToParam(CZParamID id, F&& visit) {
    // Backwards, because the visitor may detach the link and so remove its entry: the entries
    // still to be visited lie below i and keep their places.
    for (int32_t i = m_addresses.GetCount() - 1; i >= 0; --i) {
        CZEntityAddr* link = m_addresses.GetAt(i);
        if (link && link->GetEntity() == this && link->GetParamID() == id) visit(*link);
    }
}

void CZEntity::OnParamElementsInserted(CZParamID id, int32_t element, int32_t n) {
    ForEachLinkToParam(id, [&](CZEntityAddr& link) {
        // With n = 3 inserted at element 2, a link to element 2 moves to 5 and a link to element 1
        // stays.
        if (link.GetElement() >= element) link.SetElementInPlace(link.GetElement() + n);
    });
}

void CZEntity::OnArrayElementRemoved(CZParamID id, int32_t element) {
    ForEachLinkToParam(id, [&](CZEntityAddr& link) {
        if (link.GetElement() == element) {
            link.Detach();
        } else if (link.GetElement() > element) {
            // The elements behind the removed one close the gap: after removing element 2, a link
            // to 5 points to 4.
            link.SetElementInPlace(link.GetElement() - 1);
        }
    });
}

void CZEntity::OnParamRemoved(CZParamID id) {
    ForEachLinkToParam(id, [](CZEntityAddr& link) { link.Detach(); });
}

void CZEntity::OnParamElementMoved(CZParamID id, int32_t from, int32_t to) {
    if (from == to) return;
    // The moved element's links go to its new place and those in between shift by one the other
    // way. From 1 to 3: links to 1 become 3, 2 becomes 1, 3 becomes 2, while 0 and 4 stay.
    ForEachLinkToParam(id, [&](CZEntityAddr& link) {
        const int32_t e = link.GetElement();
        if (e == from) {
            link.SetElementInPlace(to);
        } else if (from < to && e > from && e <= to) {
            link.SetElementInPlace(e - 1);
        } else if (to < from && e >= to && e < from) {
            link.SetElementInPlace(e + 1);
        }
    });
}

// Detaches the links to the parameter and takes its id out of the marked list; the flag that marks
// all parameters is left alone.
void CZEntity::DropParamReferences(CZParamID id) {
    OnParamRemoved(id);
    if (!m_rare) return;
    CZParamIDFArray& marked = m_rare->marked;
    for (int32_t i = marked.GetCount() - 1; i >= 0; --i)
        if (marked[i] == id) marked.RemoveAt(i);
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZEntity::Reset() {
    // Reset drops links, name, custom parameters and the held text. Marks, data flags, framework
    // and world index survive it.
    DetachAllAddresses();
    if (m_name.HasBuffer()) m_name.AssignCStr("");
    if (!m_rare) return;
    if (m_rare->customParams) {
        m_rare->customParams->ClearAndDetach();
        m_rare->customParams.reset();
    }
    if (m_rare->scratch.HasBuffer()) m_rare->scratch.AssignCStr("");
}

CZEntity::Rare& CZEntity::EnsureRare() {
    if (!m_rare) m_rare = std::make_unique<Rare>();
    return *m_rare;
}

CZCustomParamSet& CZEntity::EnsureCustomParams() {
    std::unique_ptr<CZCustomParamSet>& set = EnsureRare().customParams;
    if (!set) {
        set = std::make_unique<CZCustomParamSet>();
        set->SetOwner(this);
    }
    return *set;
}

void CZEntity::CopyFrom(const CZEntity& other) {
    m_dataFlags = other.m_dataFlags;
    m_partSection = other.m_partSection;
    // Copies are appended to the items already here, so copying twice leaves each custom item
    // twice. Name, links and marks are not copied.
    if (const CZCustomParamSet* set = other.GetCustomParams()) EnsureCustomParams().AppendCopiesOf(*set);
}

// ---------------------------------------------------------------------------
// Marked parameters

int32_t CZEntity::MarkParam(CZParamID id, int32_t) {
    // kAny is kept as a flag apart from the list of ids, so setting or clearing it leaves single
    // marks untouched.
    if (id == zparam::kAny) {
        EnsureRare().allMarked = true;
        return 0;
    }
    CZParamIDFArray& marked = EnsureRare().marked;
    const int32_t at = marked.Find(id);
    // An id already marked answers its index, a new one answers 0; a result of 0 therefore does
    // not tell the two apart.
    if (at >= 0) return at;
    marked.Append(id);
    return 0;
}

void CZEntity::UnmarkParam(CZParamID id, int32_t) {
    if (id == zparam::kAny) {
        if (m_rare) m_rare->allMarked = false;
        return;
    }
    if (!m_rare) return;
    const int32_t at = m_rare->marked.Find(id);
    if (at >= 0) m_rare->marked.RemoveAt(at);
}

bool CZEntity::IsParamMarked(CZParamID id, int32_t) const {
    if (!m_rare) return false;
    if (id == zparam::kAny) return m_rare->allMarked;
    // Only the list counts here: an id marked solely through kAny is reported as not marked.
    return m_rare->marked.Find(id) >= 0;
}

// ---------------------------------------------------------------------------
// Record passes

int32_t CZEntity::WriteData(CZOStream& stream) {
    // The flag follows the class's answer, not the text, so an exposed but empty name is still
    // written as a string.
    const bool hasName = IsExposedByName();
    CZCustomParamSet* custom = GetCustomParams();
    const bool hasCustom = custom && custom->GetCount() > 0;
    int32_t result = stream.WriteBools2(hasName, hasCustom);
    if (result < 0) return result;
    if (hasName) {
        result = stream.WriteString(m_name.GetText());
        if (result < 0) return result;
    }
    if (hasCustom) {
        result = custom->Write(stream);
        if (result < 0) return result;
    }
    return zr::kOk;
}

namespace {

// A NUL-terminated text, as CZIStream::ReadString reads it (none for an
// empty one). A stream over memory finds the end in place instead of taking
// the text byte by byte; any other stream, and a text without its NUL,
// goes the byte-by-byte way (and fails as it does).
[[nodiscard]] int32_t ReadText(CZIStream& stream, const char*& text, int32_t& length) {
    const int64_t remaining = stream.BytesRemaining();
    // The upper bound keeps the length within int32_t.
    if (remaining > 0 && remaining < INT32_MAX) {
        if (const uint8_t* at = stream.GetDirectData(0)) {
            if (const void* end = std::memchr(at, 0, static_cast<size_t>(remaining))) {
                const auto n = static_cast<const uint8_t*>(end) - at;
                // The first call only looked at the bytes; this one takes the text and its NUL
                // from the stream. For "abc", n is 3 and 4 bytes are taken.
                if (!stream.GetDirectData(n + 1)) return zr::kReadFail;
                text = n ? reinterpret_cast<const char*>(at) : nullptr;
                length = static_cast<int32_t>(n);
                return zr::kOk;
            }
        }
    }
    return stream.ReadString(text, length);
}

}  // namespace

int32_t CZEntity::ReadData(CZIStream& stream) {
    bool hasName = false, hasCustom = false;
    // Streams before 1.5.123 carry only the name flag, so hasCustom stays false for them.
    int32_t result =
        stream.IsVersionAtLeast(1, 5, 123) ? stream.ReadBools2(hasName, hasCustom) : stream.ReadBool(hasName);
    if (result < 0) return result;
    if (hasName) {
        const char* text = nullptr;
        int32_t length = 0;
        result = ReadText(stream, text, length);
        if (result < 0) return result;
        // The text has been read even when the class hides its name; otherwise the next field
        // would be read from the wrong place.
        if (IsExposedByName()) SetName(text);
    }
    if (hasCustom) {
        result = EnsureCustomParams().Read(stream);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZEntity::WriteRecord(CZOStream& stream) {
    int32_t result = stream.WriteRecordBegin(GetRecordTag(), GetRecordEndTag());
    if (result < 0) return result;
    result = stream.WriteByte(m_dataFlags);
    if (result < 0) return result;
    // Bit 1 of the mask selects the data pass and bit 2 the reference pass; ReadRecord tests the
    // same bits in the same order.
    if (stream.GetPartsMask() & 1) {
        result = WriteData(stream);
        if (result < 0) return result;
    }
    if (stream.GetPartsMask() & 2) {
        result = WriteRefs(stream);
        if (result < 0) return result;
    }
    return stream.WriteRecordEnd();
}

int32_t CZEntity::ReadRecord(CZIStream& stream) {
    stream.SetExpectedTags(GetRecordTag(), GetRecordEndTag());
    int32_t result = stream.BeginChunkBody();
    if (result < 0) return result;
    result = stream.ReadByte(m_dataFlags);
    if (result < 0) return result;
    // The record being read is the entity's main record, whatever the byte
    // claims: an entity without the flag would be left out of the next save
    // (and every link to it with it).
    m_dataFlags |= kHasMainRecord;
    if (stream.GetPartsMask() & 1) {
        result = ReadData(stream);
        if (result < 0) return result;
    }
    if (stream.GetPartsMask() & 2) {
        result = ReadRefs(stream);
        if (result < 0) return result;
    }
    return stream.ReadEndTag();
}

int32_t CZEntity::ReadRecordAndMarkLoaded(CZIStream& stream) {
    const int32_t result = ReadRecord(stream);
    // After a failed read the loaded flag is not set here.
    if (result < 0) return result;
    SetLoaded();
    return result;
}

int32_t CZEntity::WriteRecordPart(CZOStream& stream, int32_t part, float from, float to, uint8_t& flag) {
    // The part number is a bit index into the data flags: part 1 tests value 2 (kHasMainRecord),
    // part 2 value 4, part 3 value 8. Part 1 is the full record and ignores the range and the
    // flag.
    if (!TestDataFlag(part)) return zr::kNotHandled;
    if (part == 1) return WriteRecord(stream);
    stream.SetExpectedTags(GetRecordTag(), GetRecordEndTag());
    int32_t result = stream.WriteTag(GetRecordTag());
    if (result < 0) return result;
    result = WritePartData(stream, part, from, to, flag);
    if (result < 0) return result;
    result = WritePartRefs(stream, part, from, to);
    if (result < 0) return result;
    result = stream.WriteTag(GetRecordEndTag());
    stream.ClearExpectedTags();
    return result;
}

int32_t CZEntity::ReadRecordPart(CZIStream& stream, int32_t part, float from, float to) {
    if (!TestDataFlag(part)) return zr::kNotHandled;
    if (part == 1) {
        const int32_t result = ReadRecord(stream);
        // The flags tested are those ReadRecord has just taken from the stream. With 2 the entity
        // is complete and marked loaded; with 6 part 2 is still to come, so it is not marked yet.
        if (result >= 0 && !(m_dataFlags & (kHasPart2 | kHasPart3))) SetLoaded();
        return result;
    }
    stream.SetExpectedTags(GetRecordTag(), GetRecordEndTag());
    int32_t result = stream.ReadBeginTag();
    if (result < 0) return result;
    result = ReadPartData(stream, part, from, to);
    if (result < 0) return result;
    result = ReadPartRefs(stream, part, from, to);
    if (result < 0) return result;
    return stream.ReadEndTag();
}

// ---------------------------------------------------------------------------
// Memory

void* CZEntity::operator new(size_t bytes) {
    return ZSmallObjectHeap::Shared().Allocate(bytes);
}

// The heap needs the size again to free the block. Deleting through a base pointer still passes
// the size of the real class, because the destructor is virtual.
void CZEntity::operator delete(void* p, size_t bytes) noexcept {
    ZSmallObjectHeap::Shared().Free(p, bytes);
}
