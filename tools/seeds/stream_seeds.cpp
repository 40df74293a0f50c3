// Writes seeds for the fuzz targets that take whole streams, and checks
// which record kinds a seed folder reaches.
//
//   varnel-stream-seeds write <samples folder> <seeds folder>
//     For each of reader_zws, downloader, stream_play and stream_raytrace
//     under <seeds folder>: the samples and a stream holding one entity of
//     every record kind the plug-in registers, each written by the product's
//     writer with compressed sections and again with raw ones (the
//     sections inflated in place), behind the target's own leading bytes.
//   varnel-stream-seeds check <folder> <leading bytes>
//     Reads every file of the folder (after its leading bytes) into a
//     framework with the plug-in's classes, lists the registered record
//     kinds no file declared, and fails when there is one.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/runtime/ClassIds.h"
#include "host/PluginClasses.h"
#include "host/framework/Framework.h"
#include "scene/entity/Entity.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/processing/Processor.h"
#include "scene/entity/Property.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using Family = CZEntityFactory::Family;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const fs::path& path, const Bytes& lead, const Bytes& stream) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(lead.data()), static_cast<std::streamsize>(lead.size()));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    return static_cast<bool>(out);
}

uint32_t Get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The same stream with every compressed section stored inflated: the table
// entries' flags and stored sizes follow. Empty when the layout is not the
// current one.
Bytes RawSections(const Bytes& s) {
    if (s.size() < 69 || Get32(s, 24) != 41) return {};
    const uint32_t count = Get32(s, 28);
    const size_t table = 28 + 41;
    if (count == 0 || count > 10000 || s.size() < table + size_t{count} * 18) return {};
    Bytes head(s.begin(), s.begin() + static_cast<ptrdiff_t>(table + size_t{count} * 18));
    Bytes body;
    size_t at = table + size_t{count} * 18;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = table + size_t{i} * 18;
        const uint32_t rawSize = Get32(s, e);
        const bool compressed = s[e + 4] & 1;
        const uint32_t stored = Get32(s, e + 5);
        if (at + stored > s.size()) return {};
        if (compressed) {
            Bytes raw(rawSize);
            uLongf n = rawSize;
            if (uncompress(raw.data(), &n, s.data() + at, stored) != Z_OK || n != rawSize) return {};
            body.insert(body.end(), raw.begin(), raw.end());
            head[e + 4] &= static_cast<uint8_t>(~1u);
            Put32(head, e + 5, rawSize);
        } else {
            body.insert(body.end(), s.begin() + static_cast<ptrdiff_t>(at),
                        s.begin() + static_cast<ptrdiff_t>(at + stored));
        }
        at += stored;
    }
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

struct ZClassHookScope {
    ZClassHookScope() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHookScope() { ZSetFrameworkClassHook(nullptr); }
};

// The record kinds the plug-in's frameworks register: class id and the
// family that makes it, for classes whose entities open a record.
std::map<int32_t, Family> RecordKinds(CZFramework& fw) {
    std::map<int32_t, Family> kinds;
    CZEntityFactory& factory = *fw.Lifecycle().GetFactory();
    for (const int32_t id : factory.GetClassIds()) {
        for (const Family family : {Family::Object, Family::Property, Family::Processor, Family::DataMap,
                                    Family::Action, Family::Sensor}) {
            if (!CZEntityFactory::FamilyMakes(family, id)) continue;
            CZEntity* e = factory.Create(family, id);
            if (!e) continue;
            const uint16_t tag = e->GetRecordTag();
            CZEntityFactory::DeleteEntity(e);
            if (tag > 1 && id != zcid::kWorld) kinds.emplace(id, family);
            break;
        }
    }
    return kinds;
}

// One entity of every record kind in one world, written by the product's
// writer into folder/name.
int32_t WriteEveryKind(const fs::path& folder, const char* name) {
    ZClassHookScope hook;
    CZFramework fw(false, false);
    fw.Build();
    auto* world = static_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
    fw.GetUniverse()->AddWorld(world);
    const int32_t index = world->GetWorldIndex();
    fw.GetUniverse()->SetCurrentWorldIndex(index);
    CZEntityFactory& factory = *fw.Lifecycle().GetFactory();
    int32_t n = 0;
    for (const auto& [id, family] : RecordKinds(fw)) {
        CZEntity* e = factory.Create(family, id);
        if (!e) continue;
        e->SetName(("Kind" + std::to_string(id)).c_str());
        switch (family) {
            case Family::Object: {
                auto* object = static_cast<CZObject*>(e);
                auto* pose = static_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
                pose->SetName(("Pose" + std::to_string(n++)).c_str());
                fw.Lifecycle().AddPropertyToWorld(pose, index);
                object->SetKS(pose);
                fw.Lifecycle().AddObject(object, index);
                world->AppendChild(object);
                break;
            }
            case Family::Property:
                fw.Lifecycle().AddPropertyToWorld(static_cast<CZProperty*>(e), index);
                break;
            case Family::Processor:
                fw.Lifecycle().AddProcessorToWorld(static_cast<CZProcessor*>(e), index, false);
                break;
            case Family::DataMap:
                fw.Lifecycle().AddDataMapToWorld(e, index);
                break;
            case Family::Action:
                fw.Lifecycle().AddAction(e, index);
                break;
            case Family::Sensor:
                fw.Lifecycle().AddSensor(e, index);
                break;
        }
    }
    CZWriterZWS_Browser writer(folder.string());
    writer.SetFramework(&fw);
    const int32_t result = writer.SaveToFile(name, 1, true, 0, 0);
    writer.ClearFramework();
    fw.Teardown();
    return result;
}

// The class ids of every entity a stream declared, read as the plug-in
// reads it.
std::set<int32_t> DeclaredKinds(const uint8_t* data, size_t size) {
    ZClassHookScope hook;
    CZFramework fw(false, false);
    fw.Build();
    CZReaderZWS reader;
    (void)zfixture::ZPlayDownload(data, size, reader, &fw);
    std::set<int32_t> ids;
    CZUniverse* universe = fw.GetUniverse();
    for (int32_t w = 0; universe && w < universe->GetWorldCount(); ++w) {
        const CZWorld* world = universe->GetWorld(w);
        if (!world) continue;
        ids.insert(world->GetClassID());
        auto add = [&](const auto& list) {
            for (int32_t i = 0; i < list.GetCount(); ++i)
                if (list[i]) ids.insert(list[i]->GetClassID());
        };
        add(world->GetObjects());
        add(world->GetProperties());
        add(world->GetDataMaps());
        add(world->GetProcessors());
        add(world->GetBehaviors());
        add(world->GetSensors());
        add(world->GetActions());
    }
    fw.Teardown();
    return ids;
}

int Write(const fs::path& samples, const fs::path& seeds) {
    const fs::path work = fs::temp_directory_path() / ("varnel-stream-seeds-" + std::to_string(getpid()));
    fs::create_directories(work);
    std::vector<std::pair<std::string, Bytes>> streams;
    if (WriteEveryKind(work, "every_kind.ivx") != 7) {
        std::fprintf(stderr, "the stream of every record kind could not be written\n");
        fs::remove_all(work);
        return 1;
    }
    streams.emplace_back("every_kind", ReadFile(work / "every_kind.ivx"));
    fs::remove_all(work);
    for (const auto& entry : fs::directory_iterator(samples))
        if (entry.path().extension() == ".ivx")
            streams.emplace_back("sample_" + entry.path().stem().string(), ReadFile(entry.path()));
    // Each target's leading bytes: the reader's mode (Replace); the
    // downloader's mode and two chunk sizes (4096 and 700); the player's
    // tick count and eight events (moves, presses and releases over the
    // view); the ray tracer takes the stream alone.
    const std::vector<std::pair<std::string, Bytes>> targets = {
        {"reader_zws", {0}},
        {"downloader", {0, 1, 0x00, 0x10, 0xBC, 0x02}},
        {"stream_play", {40, 0x70, 0x71, 0x72, 0xA1, 0xA8, 0x02, 0x55, 0x37}},
        {"stream_raytrace", {}},
    };
    bool ok = true;
    for (const auto& [target, lead] : targets) {
        const fs::path dir = seeds / target;
        fs::create_directories(dir);
        for (const auto& [name, stream] : streams) {
            const Bytes raw = RawSections(stream);
            ok = WriteFile(dir / (name + ".ivx"), lead, stream) && ok;
            if (!raw.empty() && raw != stream) ok = WriteFile(dir / (name + "_raw.ivx"), lead, raw) && ok;
        }
    }
    return ok ? 0 : 1;
}

int Check(const fs::path& folder, size_t lead) {
    std::map<int32_t, Family> kinds;
    {
        ZClassHookScope hook;
        CZFramework fw(false, false);
        fw.Build();
        kinds = RecordKinds(fw);
        fw.Teardown();
    }
    std::set<int32_t> reached;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const Bytes bytes = ReadFile(entry.path());
        if (bytes.size() <= lead) continue;
        const std::set<int32_t> ids = DeclaredKinds(bytes.data() + lead, bytes.size() - lead);
        reached.insert(ids.begin(), ids.end());
    }
    int missing = 0;
    for (const auto& [id, family] : kinds) {
        if (reached.count(id)) continue;
        std::printf("not reached: class %d (family %d)\n", id, static_cast<int>(family));
        ++missing;
    }
    std::printf("%zu of %zu registered record kinds reached\n", kinds.size() - missing, kinds.size());
    return missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "check") == 0) return Check(argv[2], std::stoul(argv[3]));
    std::fprintf(
        stderr, "usage: %s write <samples folder> <seeds folder>\n       %s check <folder> <leading bytes>\n",
        argv[0], argv[0]);
    return 2;
}
