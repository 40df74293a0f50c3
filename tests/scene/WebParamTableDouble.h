#pragma once
// The web-parameter table of a universe section as the web-integration
// manager keeps it, for the framework doubles of the stream tests: the
// web-parameter records in stream order and the groups that page script
// addresses as ZWPG[g], with the block's stream form (count, records, and
// from version 3.0.5 the length-framed group block).
//
// ZWebParamGroupRows() is one table of (version, mode, block bytes, groups)
// cases, laid out field by field, that every implementation of the block
// (this double, the framework, the web-integration manager) runs.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "scene/FrameworkInterface.h"
#include "scene/WebParam.h"
#include "tests/scene/ByteBuilder.h"

class ZWebParamTableDouble {
public:
    // Read modes of the universe persister.
    static constexpr int32_t kModeWhole = 1;
    static constexpr int32_t kModeMerge = 2;

    // count, records, then (above 3.0.4) the group block. In mode 1 the
    // groups are read; in other modes the block is skipped by its length. A
    // length that is negative or runs past the section fails with -4. A
    // record that fails is dropped unless the stream itself failed.
    int32_t Read(CZIStream& stream, IZFramework& framework, int32_t mode, bool interactive) {
        int32_t count = 0;
        int32_t r = stream.ReadLong(count);
        if (r < 0) return r;
        if (count < 0 || (stream.BytesRemaining() >= 0 && count > stream.BytesRemaining())) return -4;
        std::vector<CZWebParam*>* merged = nullptr;
        if (mode == kModeMerge && interactive) merged = &groups.emplace_back();
        for (int32_t i = 0; i < count; ++i) {
            auto param = std::make_unique<CZWebParam>();
            r = param->Read(stream, framework);
            if (r < 0) {
                if (stream.Tell() < 0) return r;  // the stream itself failed
                continue;                         // only this record is dropped
            }
            if (merged) merged->push_back(param.get());
            params.push_back(std::move(param));
        }
        if (!stream.IsVersionAbove(3, 0, 4)) return 7;
        return ReadGroups(stream, mode);
    }

    // Unbound parameters are purged, then count, records and the group
    // block (group count 0 while user interaction is off).
    int32_t Write(CZOStream& stream, IZFramework& framework, bool interactive) {
        Purge();
        int32_t r = stream.WriteLong(static_cast<int32_t>(params.size()));
        if (r < 0) return r;
        for (const auto& p : params) (void)p->Write(stream, framework);
        return WriteGroups(stream, interactive);
    }

    // The members of every group, as positions in the parameter list (-1 for
    // one that is not in it).
    std::vector<std::vector<int32_t>> GroupPositions() const {
        std::vector<std::vector<int32_t>> out;
        for (const auto& g : groups) {
            auto& positions = out.emplace_back();
            for (const CZWebParam* p : g) positions.push_back(PositionOf(p));
        }
        return out;
    }

    std::vector<std::unique_ptr<CZWebParam>> params;
    std::vector<std::vector<CZWebParam*>> groups;  // members borrowed from params

private:
    int32_t ReadGroups(CZIStream& stream, int32_t mode) {
        int32_t length = 0;
        int32_t r = stream.ReadLong(length);
        if (r < 0) return r;
        if (length < 0 || (stream.BytesRemaining() >= 0 && length > stream.BytesRemaining())) return -4;
        const int64_t start = stream.Tell();
        if (mode != kModeWhole) return stream.Seek(start + length);
        int32_t groupCount = 0;
        r = stream.ReadLong(groupCount);
        if (r < 0) return r;
        for (int32_t g = 0; g < groupCount; ++g) {
            auto& group = groups.emplace_back();
            int32_t members = 0;
            r = stream.ReadLong(members);
            if (r < 0) return r;
            for (int32_t m = 0; m < members; ++m) {
                int32_t position = 0;
                r = stream.ReadLong(position);
                if (r < 0) return r;
                if (position >= 0 && position < static_cast<int32_t>(params.size()))
                    group.push_back(params[static_cast<size_t>(position)].get());
            }
        }
        return 7;
    }

    int32_t WriteGroups(CZOStream& stream, bool interactive) {
        const int64_t at = stream.Tell();
        int32_t r = stream.WriteLong(0);
        const int32_t groupCount = interactive ? static_cast<int32_t>(groups.size()) : 0;
        if (r >= 0) r = stream.WriteLong(groupCount);
        // Members stand in the list as consecutive runs in group order: the
        // first one is looked up, the others follow it.
        int32_t next = -1;
        for (int32_t g = 0; g < groupCount && r >= 0; ++g) {
            const auto& group = groups[static_cast<size_t>(g)];
            r = stream.WriteLong(static_cast<int32_t>(group.size()));
            for (const CZWebParam* member : group) {
                if (r < 0) break;
                if (next < 0 && (next = PositionOf(member)) < 0) return -1;
                r = stream.WriteLong(next++);
            }
        }
        if (r >= 0) r = stream.PatchLengthAt(at);
        return r;
    }

    int32_t PositionOf(const CZWebParam* p) const {
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].get() == p) return static_cast<int32_t>(i);
        return -1;
    }

    // Members whose entity is gone leave their groups, then the parameters.
    void Purge() {
        for (auto& g : groups)
            g.erase(std::remove_if(g.begin(), g.end(), [](const CZWebParam* p) { return !p->IsBound(); }),
                    g.end());
        params.erase(
            std::remove_if(params.begin(), params.end(), [](const auto& p) { return !p->IsBound(); }),
            params.end());
    }
};

// ---------------------------------------------------------------------------
// The block's cases, built field by field from its stream form.

namespace zwebparam_test {

// One web-parameter record: name and NUL, display unit (compact, maximum
// 10: one byte), and the entity address (stream address, parameter id,
// element).
struct RecordSpec {
    std::string name;
    int32_t target = -1;  // stream entity address
    int32_t paramId = 30000002;
    int32_t element = 0;
};

inline void AppendRecord(ZByteBuilder& b, const RecordSpec& r) {
    for (char c : r.name) b.U8(static_cast<uint8_t>(c));
    b.U8(0);
    b.U8(0);  // no display unit
    b.U32(static_cast<uint32_t>(r.target));
    b.U32(static_cast<uint32_t>(r.paramId));
    b.U32(static_cast<uint32_t>(r.element));
}

// The group block: its length (bytes that follow it), the group count and
// per group its member count and positions.
inline void AppendGroupBlock(ZByteBuilder& b, const std::vector<std::vector<int32_t>>& groups) {
    size_t length = 4;
    for (const auto& g : groups) length += 4 + 4 * g.size();
    b.U32(static_cast<uint32_t>(length));
    b.U32(static_cast<uint32_t>(groups.size()));
    for (const auto& g : groups) {
        b.U32(static_cast<uint32_t>(g.size()));
        for (int32_t p : g) b.U32(static_cast<uint32_t>(p));
    }
}

struct GroupRow {
    const char* what;
    int16_t major, minor, build;
    int32_t mode;                              // the persister's read mode (1 whole universe, 2 merge, ...)
    bool interactive;                          // user interaction enabled
    std::vector<uint8_t> bytes;                // the whole web-parameter block
    int32_t result;                            // 7, or the failure
    std::vector<std::vector<int32_t>> groups;  // positions of the members read
    bool writesBack;                           // writing the table again gives the same bytes
};

// The rows, for three records whose targets are the given stream entity
// addresses (entities that the reading side can resolve).
inline std::vector<GroupRow> GroupRows(int32_t a, int32_t b, int32_t c) {
    const std::vector<RecordSpec> three = {{"Width", a}, {"Height", b}, {"Width", c}};
    auto block = [&](bool withGroups, const std::vector<std::vector<int32_t>>& groups) {
        ZByteBuilder out;
        out.U32(3);
        for (const RecordSpec& r : three) AppendRecord(out, r);
        if (withGroups) AppendGroupBlock(out, groups);
        return out.Bytes();
    };
    auto withLength = [&](int32_t length) {
        ZByteBuilder out;
        out.U32(3);
        for (const RecordSpec& r : three) AppendRecord(out, r);
        out.U32(static_cast<uint32_t>(length));
        out.U32(0);
        return out.Bytes();
    };
    const std::vector<std::vector<int32_t>> two = {{0, 1}, {2}};
    return {
        {"5.0.7, two groups, whole universe", 5, 0, 7, 1, true, block(true, two), 7, two, true},
        {"5.0.7, groups read with interaction off", 5, 0, 7, 1, false, block(true, two), 7, two, false},
        {"3.0.4 has no group block", 3, 0, 4, 1, true, block(false, {}), 7, {}, false},
        {"3.0.5 with zero groups (length 4)", 3, 0, 5, 1, true, block(true, {}), 7, {}, true},
        {"positions outside the list are skipped",
         5,
         0,
         7,
         1,
         true,
         block(true, {{0, 7, -1}, {2}}),
         7,
         {{0}, {2}},
         false},
        {"a merge skips the block and groups the stream",
         5,
         0,
         7,
         2,
         true,
         block(true, two),
         7,
         {{0, 1, 2}},
         false},
        {"a merge without interaction makes no group", 5, 0, 7, 2, false, block(true, two), 7, {}, false},
        {"substitution skips the block", 5, 0, 7, 3, true, block(true, two), 7, {}, false},
        {"a negative length fails", 5, 0, 7, 1, true, withLength(-1), -4, {}, false},
        {"a length past the section fails", 5, 0, 7, 2, true, withLength(400), -4, {}, false},
    };
}

}  // namespace zwebparam_test
