// Feeds arbitrary names and values to the four entries of the measurement
// and macro-object names: the first byte picks the entry (SetWebParam or
// GetWebParam of a "ZMeasurements_" or a "ZMO" name), the rest is a name, a
// NUL and a value. The world holds four macro objects (ids 0 ... 3) with
// real macro-object infos, one of them a composite holding another; a
// selection object takes selections and the room planner's collision pass
// is registered.
#include "framework/hub/FrameworkLinks.h"
#include "framework/managers/ViewMgr.h"
#include "framework/web/WebMacroObjectCommands.h"
#include "fuzz/PluginClasses.h"
#include "fuzz/WebFuzzWorld.h"
#include "interaction/InteractionClasses.h"
#include "scene/objects/NullObject.h"
#include "scene/stream/SceneClassIds.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The selection object: keeps nothing but answers every call.
class ZFuzzSelection : public CZNullObject, public IZSelectionInfoLink {
public:
    using CZNullObject::IsSelected;
    bool IsSelected(const CZObject*) const override { return false; }
    void ClearChangeLists() override {}
    void Unselect(CZObject*) override {}
    void Select(CZObject*) override {}
    void UnselectAll() override {}
};

struct ZMacroFuzzWorld {
    ZMacroFuzzWorld() {
        auto* room = static_cast<CZCompositeObject*>(w.Make(zcid::kCompositeObject, "Desk", w.world));
        CZObject* objects[] = {room, w.Make(zcid::kShape, "Drawer", room),
                               w.Make(zcid::kShape, "Shelf", w.world),
                               w.Make(zcid::kNullObject, "Lamp", w.world)};
        for (CZObject* o : objects) o->SetHasMacroObjectInfo(true);
        w.fw.SetSelectionInfo(&selection);
        ZRegisterInteractionServices(w.fw);
    }
    ZWebFuzzWorld w;
    ZFuzzSelection selection;
};

ZMacroFuzzWorld& World() {
    static ZMacroFuzzWorld* world = new ZMacroFuzzWorld;
    return *world;
}

// Print sizes of more than four digits make ports of up to 2^26 pixels
// (the bound the tests check), more than the run's memory limit allows.
bool AsksForAHugePrint(const std::string& value) {
    std::string lower;
    for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* key : {"width=", "height="}) {
        for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
            size_t p = at + std::string(key).size();
            while (p < lower.size() && (lower[p] == ' ' || lower[p] == '+' || lower[p] == '0')) ++p;
            size_t digits = 0;
            while (p + digits < lower.size() && lower[p + digits] >= '0' && lower[p + digits] <= '9')
                ++digits;
            if (digits > 4) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ZMacroFuzzWorld& world = World();
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = input.find('\0');
    const std::string rest = input.substr(0, split);
    const std::string value = split == std::string::npos ? std::string() : input.substr(split + 1);
    if (AsksForAHugePrint(value)) return 0;
    const bool measurement = (data[0] & 2) != 0;
    const std::string name = (measurement ? "ZMeasurements_" : "ZMO") + rest;
    CZWebIntegrationMgr& web = world.w.fw.WebIntegration();
    if ((data[0] & 1) == 0) {
        (void)web.SetWebParam(name.c_str(), value.c_str());
    } else {
        CZString text;
        int32_t length = 0;
        (void)web.GetWebParam(name.c_str(), text, length);
        if (length != text.GetLength()) __builtin_trap();
    }
    return 0;
}
