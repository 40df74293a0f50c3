#pragma once
// The cases of a universe section's web-parameter block, built field by
// field from its stream form: count, records, and from version 3.0.5 the
// length-framed group block whose groups page script addresses as ZWPG[g].
//
// GroupRows() is one table of (version, mode, block bytes, groups) cases
// that every reader and writer of the block runs: the web-integration
// manager directly and through the persister of a built framework.
#include "tests/scene/ByteBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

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
