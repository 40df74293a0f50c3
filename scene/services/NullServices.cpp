/*
 * Service implementations that work without a loaded universe: block readers step over content
 * they do not keep, so the stream stands at the next block, and block writers emit the smallest
 * empty block that their own readers accept. References can be written, but no address read back
 * resolves to an entity. Deletion happens at once, with owners detached first for properties and
 * data maps.
 */
#include "scene/services/NullServices.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/Property.h"
#include "scene/entity/WebParam.h"

#include <memory>

namespace {

// A length field whose bytes follow it: -4 when it is negative or runs
// past what the stream holds.
[[nodiscard]] int32_t SkipByLength(CZIStream& stream, int32_t length) {
    // A negative BytesRemaining sets no limit, so then only the sign is checked. With 10 bytes
    // left, length 10 passes and 11 fails.
    if (length < 0 || (stream.BytesRemaining() >= 0 && length > stream.BytesRemaining()))
        return zr::kReadFail;
    return stream.Seek(stream.Tell() + length);
}

void ResetAndDelete(CZEntity* entity) {
    if (!entity) return;
    // Owners let go while the entity is still whole, before Reset and delete.
    ZDetachOwnersOf(entity);
    entity->Reset();
    delete entity;
}

}  // namespace

int32_t CZNullEntityServices::WriteReference(CZOStream& stream, const CZEntity* entity) {
    return stream.WriteLong(entity ? entity->GetStreamAddress() : -1);
}

int32_t CZNullEntityServices::ReadReference(CZIStream& stream, int32_t, CZEntity*& out) {
    out = nullptr;
    int32_t address = 0;
    const int32_t r = stream.ReadLong(address);
    // The address is consumed even though it cannot be resolved, so a successful read still
    // answers a failure.
    return r < 0 ? r : zr::kReadFail;
}

int32_t CZNullEntityServices::ReadOptionalReference(CZIStream& stream, int32_t, CZEntity*& out) {
    out = nullptr;
    int32_t address = 0;
    const int32_t r = stream.ReadLong(address);
    if (r < 0) return r;
    // An address of -1 is an empty link and succeeds with out null; any other, say 12, fails.
    return address == -1 ? zr::kOk : zr::kReadFail;
}

void CZNullEntityServices::DeleteEntity(CZEntity* entity) {
    delete entity;
}

void CZNullEntityServices::DeleteProperty(CZProperty* property) {
    ResetAndDelete(property);
}

void CZNullEntityServices::DeleteDataMap(CZEntity* dataMap) {
    ResetAndDelete(dataMap);
}

int32_t CZNullViewBlock::ReadBlock(CZIStream& stream, int32_t) {
    int32_t flag = 0;
    int32_t r = stream.ReadLong(flag);
    // Only flag 1 is followed by a length and data; after the 0 that WriteBlock writes, the block
    // is already finished.
    if (r < 0 || flag != 1) return r;
    int32_t length = 0;
    r = stream.ReadLong(length);
    return r < 0 ? r : SkipByLength(stream, length);
}

int32_t CZNullViewBlock::WriteBlock(CZOStream& stream) {
    return stream.WriteLong(0);
}

int32_t CZNullWebParamBlock::ReadBlock(CZIStream& stream, int32_t) {
    int32_t count = 0;
    int32_t r = stream.ReadLong(count);
    if (r < 0) return r;
    // Bounds the loop before it starts: a count of 500 with 40 bytes left is refused.
    if (count < 0 || (stream.BytesRemaining() >= 0 && count > stream.BytesRemaining())) return zr::kReadFail;
    // Read below dereferences the framework; an empty list needs none.
    if (count > 0 && !m_framework) return zr::kFail;
    for (int32_t i = 0; i < count; ++i) {
        // Parsed only to move the stream past it.
        CZWebParam dropped;
        r = dropped.Read(stream, *m_framework);
        if (r < 0) return r;
    }
    // Streams up to 3.0.4 carry no group block, so reading a length would eat the data that
    // follows.
    if (!stream.IsVersionAbove(3, 0, 4)) return zr::kOk;
    int32_t length = 0;
    r = stream.ReadLong(length);
    return r < 0 ? r : SkipByLength(stream, length);
}

int32_t CZNullWebParamBlock::WriteBlock(CZOStream& stream) {
    int32_t r = stream.WriteLong(0);  // no web parameters
    if (r < 0) return r;
    r = stream.WriteLong(4);  // the group block's length
    if (r < 0) return r;
    r = stream.WriteLong(0);  // no groups
    return r;
}

int32_t CZNullGraphBlock::ReadBlock(CZIStream& stream, int32_t) {
    int32_t length = 0;
    const int32_t r = stream.ReadLong(length);
    return r < 0 ? r : SkipByLength(stream, length);
}

int32_t CZNullGraphBlock::WriteBlock(CZOStream& stream) {
    // Counts the single flag byte below, which ReadBlock skips by this length.
    int32_t r = stream.WriteLong(1);  // the length of what follows:
    if (r < 0) return r;
    r = stream.WriteBool(false);  // no graph
    return r;
}

// Answers success for every name; a null one that fails the URL conversion gives an empty path.
int32_t CZNullMediaServices::ResolveMediaURL(const char* name, CZFilePath& out) {
    // A file URL names a local file; anything else is taken as a path.
    if (ZFileUrlToPath(name, out) != zr::kOk) out.Set(name ? name : "");
    return zr::kOk;
}
