/*
 * Stores an entity's custom parameters as heap items that the set owns through raw pointers, so
 * removing an item from the list also means deleting it. Ids are not checked for duplicates when
 * items are added or copied. The stream form holds ids and values but no names, so items that come
 * from Read are unnamed until a caller names them.
 */
#include "scene/entity/CustomParamSet.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"

#include <string>

// Works byte by byte and keeps the length: "Speed (m/s)" becomes "Speed__m_s_", and a two-byte
// UTF-8 character gives two underscores. Different names can therefore share an identifier.
void ZSanitizeIdentifier(const char* text, CZString& out) {
    std::string sanitised(text ? text : "");
    for (char& c : sanitised) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) c = '_';
    }
    out.Assign(sanitised.c_str(), static_cast<int32_t>(sanitised.size()));
}

void CZCustomParamInfo::SetName(const char* text) {
    // Null or empty text keeps both the old name and the old identifier, so the two stay a pair.
    if (!text || !*text) return;
    name.AssignCStr(text);
    ZSanitizeIdentifier(text, identifier);
}

int32_t CZCustomParamSet::Find(CZParamID id) const {
    // With a repeated id, the first item hides the later ones.
    for (int32_t i = 0; i < m_items.GetCount(); ++i)
        if (m_items[i]->id == id) return i;
    return -1;
}

CZCustomParamInfo* CZCustomParamSet::Add(CZParamID id, const char* name, const CZTypedValue& value) {
    auto item = std::make_unique<CZCustomParamInfo>();
    item->id = id;
    item->SetName(name);
    item->value.Assign(value);
    m_items.Append(item.get());
    return item.release();
}

void CZCustomParamSet::Clear() {
    for (CZCustomParamInfo* item : m_items) delete item;
    m_items.RemoveAll();
}

void CZCustomParamSet::DropAll() {
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        // The owner is told before the delete, while the item still exists; Clear deletes without
        // telling it.
        if (m_owner) m_owner->DropParamReferences(m_items[i]->id);
        delete m_items[i];
        m_items[i] = nullptr;
    }
    m_items.RemoveAll();
}

void CZCustomParamSet::AppendCopiesOf(const CZCustomParamSet& other) {
    m_items.Reserve(other.GetCount());
    for (const CZCustomParamInfo* source : other.m_items) {
        auto copy = std::make_unique<CZCustomParamInfo>();
        copy->id = source->id;
        copy->name = source->name;
        copy->identifier = source->identifier;
        copy->value.Assign(source->value);
        m_items.Append(copy.release());
    }
}

int32_t CZCustomParamSet::Write(CZOStream& stream) const {
    int32_t result = stream.WriteLong(m_items.GetCount());
    if (result < 0) return result;
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        result = stream.WriteLong(m_items[i]->id);
        if (result < 0) return result;
        result = m_items[i]->value.WriteToStream(stream);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZCustomParamSet::Read(CZIStream& stream) {
    Clear();
    int32_t count = 0;
    int32_t result = stream.ReadLong(count);
    if (result < 0) return result;
    // Every item takes at least its id and kind word: a count the data cannot
    // hold fails at once instead of looping over a corrupt stream.
    const int64_t remaining = stream.BytesRemaining();
    // The product is taken in 64 bits so that a huge count cannot overflow: 1000 items need 8000
    // bytes. A negative remaining skips the test, and a negative count reads no items.
    if (remaining >= 0 && int64_t{count} * 8 > remaining) return zr::kReadFail;
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<CZCustomParamInfo>();
        result = stream.ReadLong(item->id);
        if (result < 0) return result;
        result = item->value.ReadFromStream(stream);
        if (result < 0) return result;
        // The value of a non-custom id has been read to keep the stream in step; the item is then
        // freed, so the set may end up shorter than count.
        if (zparam::IsCustom(item->id)) m_items.Append(item.release());
    }
    return zr::kOk;
}
