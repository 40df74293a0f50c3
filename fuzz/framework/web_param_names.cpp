// Feeds arbitrary names and values to both page calls of the web-integration
// manager: the input is a name, a NUL and a value (the whole input is the
// name when there is no NUL). The table holds web parameters called Width
// and Name, in a group of their own; paths reach the world's objects.
#include "foundation/streams/IMemoryStream.h"
#include "framework/web/WebIntegrationMgr.h"
#include "fuzz/WebFuzzWorld.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

ZWebFuzzWorld& World() {
    static ZWebFuzzWorld* world = [] {
        auto* w = new ZWebFuzzWorld;
        // Width on Room, Name on the Lamp, Width on the first Chair: count 3,
        // the records (name, unit 0, address, parameter 30000002, element 0),
        // then an empty group block.
        std::string block;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) block += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        u32(3);
        const std::pair<const char*, int32_t> records[] = {{"Width", 0}, {"Name", 3}, {"Width", 1}};
        for (const auto& [name, index] : records) {
            block += name;
            block += '\0';
            block += '\0';
            u32(CZInterfacePersister::MakeAddress(CZInterfacePersister::kNoWorld,
                                                  CZInterfacePersister::kCatObject, index));
            u32(30000002);
            u32(0);
        }
        u32(4);
        u32(0);
        CZIMemoryStream in(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        in.SetVersion(5, 0, 7, 0);
        in.SetPhase(2);
        (void)w->fw.WebIntegration().ReadWebParams(in, CZWebIntegrationMgr::kModeMerge);
        return w;
    }();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZWebFuzzWorld& world = World();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string name = input.substr(0, split);
    const std::string value = split == std::string::npos ? std::string() : input.substr(split + 1);
    CZWebIntegrationMgr& web = world.fw.WebIntegration();
    web.SetErrorReport((size & 1) != 0);
    (void)web.SetWebParam(name.c_str(), value.c_str());
    CZString text;
    int32_t length = 0;
    (void)web.GetWebParam(name.c_str(), text, length);
    if (length != text.GetLength()) __builtin_trap();
    (void)web.GetWebParam("ZLastError", text, length);
    return 0;
}
