// Feeds arbitrary bytes to the web-integration manager's table reader in
// every read mode and in a stream version with and without the group block,
// then writes the table and reads the written bytes back as a whole
// universe: the round trip must give the same table and groups.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "framework/web/WebIntegrationMgr.h"
#include "fuzz/WebFuzzWorld.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWebFuzzWorld* world = new ZWebFuzzWorld;
    if (size < 1) return 0;
    const int32_t mode = 1 + (data[0] & 3);
    const bool grouped = (data[0] & 4) != 0;
    CZWebIntegrationMgr& web = world->fw.WebIntegration();
    web.DeleteWebParams();
    CZIMemoryStream in(data + 1, size - 1);
    if (grouped)
        in.SetVersion(5, 0, 7, 0);
    else
        in.SetVersion(3, 0, 4, 0);
    in.SetPhase(2);
    (void)web.ReadWebParams(in, mode);

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    if (web.WriteWebParams(out) < 0) return 0;
    const int32_t count = web.GetWebParamCount();
    std::vector<std::vector<int32_t>> groups;
    for (int32_t g = 0; g < web.GetGroupCount(); ++g) groups.push_back(web.GetGroupPositions(g));

    web.DeleteWebParams();
    const std::vector<uint8_t> bytes = out.Bytes();
    CZIMemoryStream again(bytes.data(), bytes.size());
    again.SetVersion(5, 0, 7, 0);
    again.SetPhase(2);
    if (web.ReadWebParams(again, 1) != 7) __builtin_trap();
    if (web.GetWebParamCount() != count || again.BytesRemaining() != 0) __builtin_trap();
    for (int32_t g = 0; g < web.GetGroupCount(); ++g)
        if (static_cast<size_t>(g) >= groups.size() ||
            web.GetGroupPositions(g) != groups[static_cast<size_t>(g)])
            __builtin_trap();
    web.DeleteWebParams();
    return 0;
}
