#pragma once
// Doubles for the stream writer's tests: a scratch output folder, a data map
// whose part 2 record is a count and floats (and that can say its part is
// already compressed, or fail to write), a framework with the geometry
// classes and one world, and a browser writer that keeps a copy of its
// temporary stream and journals its hooks.
#include "foundation/streams/FileStreams.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClasses.h"
#include "geometry/model/CompositeGeom.h"
#include "render/RenderClasses.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/ReaderTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zwriter {

using zfixture::Bytes;

// A fresh folder under the system's temporary folder, removed with what it holds.
class ZScratchFolder {
public:
    ZScratchFolder() {
        std::string pattern = "/tmp/varnel-writer-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path = name.data();
    }
    ~ZScratchFolder() {
        for (const std::string& n : Names()) std::remove((path + "/" + n).c_str());
        rmdir(path.c_str());
    }
    // The names in the folder, "." and ".." left out.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline Bytes ZReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void ZWriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The test data map with a part 2 record the writer can write: int32 count
// and the floats. storedRaw says the part is compressed already; failWrite
// makes the part write fail.
class ZWritableDataMap : public ZTestDataMap {
public:
    ZWritableDataMap(const char* name, int32_t partSection, std::vector<float> v, bool raw = false) {
        SetName(name);
        SetPartSection(partSection);
        values = std::move(v);
        storedRaw = raw;
    }
    int32_t WritePartData(CZOStream& stream, int32_t part, float, float, uint8_t& flag) override {
        if (part != 2) return 5555;
        if (failWrite) return -5;
        flag = storedRaw ? 1 : 0;
        int32_t r = stream.WriteLong(static_cast<int32_t>(values.size()));
        for (float v : values)
            if (r >= 0) r = stream.WriteFloat(v);
        return r;
    }
    // The part record as the entity writes it: begin tag, data, end tag.
    Bytes Part2() {
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        out.SetPhase(2);
        uint8_t flag = 0;
        (void)WriteRecordPart(out, 2, 0.0f, 0.0f,
                              flag);  // the tests compare these bytes, which tells more than the code
        return out.Bytes();
    }
    bool storedRaw = false;
    bool failWrite = false;
};

// The product's framework with one current world.
struct ZWriterFramework : ZStreamFramework {
    explicit ZWriterFramework(const RegisterHook& more = {})
        : ZStreamFramework([more](CZEntityFactory& f) {
              ZRegisterGeometryClasses(f);
              ZRegisterRenderClasses(f);
              if (more) more(f);
          }) {
        world = AddEmptyWorld();
        universe.SetCurrentWorldIndex(0);
        // A world as a stream makes it: with its pose and composite geometry.
        auto* pose = dynamic_cast<CZFullKS*>(CreateProperty(CZFullKS::kClassID));
        pose->SetName("WorldPose");
        AddPropertyToWorld(pose, 0);
        world->SetKS(pose);
        CZEntity* composite = CreateDataMap(CZCompositeGeom::kClassID);
        AddDataMapToWorld(composite, 0);
        world->SetCompositeGeom(composite);
    }
    template <typename T>
    T* AddMap(T* map) {
        map->SetFramework(this);
        AddDataMapToWorld(map, 0);
        return map;
    }
    // The persister's universe body for the universe as it stands.
    Bytes UniverseBody() {
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        out.SetPhase(2);
        EXPECT_EQ(persister.WriteUniverse(out), 7);
        return out.Bytes();
    }
    CZWorld* world = nullptr;
};

// A browser writer that copies its temporary stream before converting it
// and journals its hooks.
class ZProbeWriter : public CZWriterZWS_Browser {
public:
    using CZWriterZWS_Browser::CZWriterZWS_Browser;
    Bytes temp;
    std::vector<std::string> hooks;
    std::vector<std::pair<int32_t, int32_t>> dataMapSections;  // section, part section
    std::vector<std::pair<int64_t, int32_t>> copied;           // position, stored size

protected:
    void OnSaveStart() override { hooks.push_back("start"); }
    void OnUniverseWritten() override { hooks.push_back("universe"); }
    void OnDataMapSectionWritten(CZEntity*, int32_t section, int32_t partSection) override {
        dataMapSections.push_back({section, partSection});
    }
    void OnSectionCopied(int32_t, int64_t position, int32_t size) override {
        copied.push_back({position, size});
    }
    void OnSaveEnd() override { hooks.push_back("end"); }
    int32_t ConvertTempToFinal(const CZFilePath& tempPath, const CZFilePath& finalPath,
                               int32_t selection) override {
        temp = ZReadFile(tempPath.GetText());
        return CZWriterZWS_Browser::ConvertTempToFinal(tempPath, finalPath, selection);
    }
};

// One save through a framework: 7 or the failure.
inline int32_t ZSave(CZWriterZWS_Base& writer, IZFramework& fw, const char* name, int32_t selection = 1,
                     bool rewind = true, uint16_t v1 = 0, uint16_t v2 = 0) {
    writer.SetFramework(&fw);
    const int32_t r = writer.SaveToFile(name, selection, rewind, v1, v2);
    writer.ClearFramework();
    return r;
}

}  // namespace zwriter
