// Feeds arbitrary bytes to the stream-head reader in the downloader's order.
#include "foundation/streams/IMemoryStream.h"
#include "scene/stream/FileHeaderReaderZWS.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CZFileHeaderReaderZWS reader;
    size_t at = 0;
    const auto piece = [&](int64_t n, CZIMemoryStream& stream) {
        // A negative size gives an empty piece and one past the end is cut: 100 asked with 10 left
        // gives 10. So at never passes size, and size - at cannot wrap.
        const size_t take = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), size - at);
        stream.Open(data + at, take);
        at += take;
    };
    CZIMemoryStream s;
    piece(4, s);
    if (reader.ReadMagic(s) != 7) return 0;
    piece(CZFileHeaderReaderZWS::GetHeaderRestSize(), s);
    if (reader.ReadHeader(s) != 7 || reader.CheckVersion() != CZFileHeaderReaderZWS::kVersionAccepted)
        return 0;
    // The size is asked of the reader only once the header is read and its version accepted.
    piece(reader.GetInfoBlockSize(), s);
    if (reader.ReadInfoBlock(s) != 7) return 0;
    piece(reader.GetSectionTableSize(), s);
    if (reader.ReadSectionTable(s) != 7) return 0;
    // The bound is inclusive: a count of 3 asks for 0 to 3.
    for (int32_t i = 0; i <= reader.GetSectionCount(); ++i) (void)reader.GetSectionStoredSize(i);
    return 0;
}
