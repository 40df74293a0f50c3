// The browser writer's final file: the container against the independent
// fixture writer, the output folder's rules, and universes that read back and
// save again to the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/TypedValueText.h"
#include "geometry/CompositeGeom.h"
#include "geometry/Geometry.h"
#include "geometry/MeshSurface.h"
#include "scene/Camera.h"
#include "scene/Clock.h"
#include "scene/CompositeObject.h"
#include "scene/Cursor3D.h"
#include "scene/FullKS.h"
#include "scene/ImageObject.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Shape.h"
#include "scene/World.h"
#include "tests/stream/SceneStreamFixture.h"
#include "tests/stream/WriterTestSupport.h"

using namespace zwriter;
using zfixture::ZStreamFixture;

namespace {

// A framework with the geometry classes and no world: a Replace read makes one.
struct ZReadFramework : CZStreamTestFramework {
    // The callback registers the geometry classes with the framework's factory, so that the mesh
    // in the scene stream can be made when it is read.
    ZReadFramework() : CZStreamTestFramework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {}
};

// Every call plays the bytes through a fresh reader, so no state carries over between two loads.
// The answer is the download's result code; the tests take 7 as a completed read.
int32_t Load(CZStreamTestFramework& fw, const Bytes& bytes) {
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

// Saves the framework's universe as name in the folder and answers the file.
Bytes SaveBytes(CZStreamTestFramework& fw, const ZScratchFolder& folder, const char* name, int32_t selection = 1) {
    // A function that returns a value can use EXPECT but not ASSERT, so a failed save is recorded
    // and the file is still read. Callers compare whatever bytes that gives.
    CZWriterZWS_Browser writer(folder.path);
    EXPECT_EQ(ZSave(writer, fw, name, selection), 7);
    return ZReadFile(folder.File(name));
}

}  // namespace

TEST(WriterZWS_Browser, TheFinalFileIsTheContainerTheFixtureWriterAssembles) {
    // 0, 1 and 5 progressive data maps: part sections 0 to 3 and one outside,
    // one of them stored raw.
    struct MapSpec {
        const char* name;
        int32_t part;
        bool raw;
    };
    // The third case lists its maps out of order on purpose: d, out, a, c, b carry parts 3, 9, 0,
    // 2, 1, and the file must hold them as a, b, c, d, out.
    const std::vector<std::vector<MapSpec>> universes = {
        {},
        {{"only", 2, false}},
        {{"d", 3, false}, {"out", 9, false}, {"a", 0, false}, {"c", 2, true}, {"b", 1, false}},
    };
    for (const auto& maps : universes) {
        for (const int32_t selection : {0, 1}) {
            SCOPED_TRACE(std::to_string(maps.size()) + " maps, selection " + std::to_string(selection));
            ZScratchFolder folder;
            ZWriterFramework fw;
            // std::map walks its keys upwards and each vector keeps the order of adding. The
            // nested loop below therefore gives the section order: by part, then by position in
            // the list.
            std::map<int32_t, std::vector<ZWritableDataMap*>> byPart;
            for (const MapSpec& m : maps) {
                auto* map = fw.AddMap(new ZWritableDataMap(m.name, m.part, {float(m.part), 0.5f}, m.raw));
                // Parts outside 0 to 3 share key 4, so they sort behind the regular ones: part 9
                // comes after part 3.
                byPart[m.part >= 0 && m.part <= 3 ? m.part : 4].push_back(map);
            }
            ZProbeWriter writer(folder.path);
            // The last two arguments, 3 and 4, must turn up as the caller values set in the
            // expected stream below.
            ASSERT_EQ(ZSave(writer, fw, "c.ivx", selection, true, 3, 4), 7);

            ZStreamFixture expected;
            // Selection 0 asks for the "I" form; selection 1 gives the other one.
            expected.iForm = selection == 0;
            expected.callerValues[0] = 3;
            expected.callerValues[1] = 4;
            expected.sections.push_back({fw.UniverseBody(), 1, true});
            for (const auto& [part, list] : byPart)
                for (ZWritableDataMap* map : list) {
                    zfixture::ZRecordBytes body;
                    const Bytes record = map->Part2();
                    // A part section's body is four things in a row: the number 1, the map's
                    // stream address, the record's length in bytes and the record itself.
                    body.I32(1).I32(map->GetStreamAddress()).I32(static_cast<int32_t>(record.size())).Append(record);
                    expected.sections.push_back({body.b, 2, !map->storedRaw});
                }
            const Bytes file = ZReadFile(folder.File("c.ivx"));
            EXPECT_EQ(file, expected.Build());
            // The hook saw each section at its place in the file.
            ASSERT_EQ(writer.copied.size(), expected.sections.size());
            // Each recorded pair is an offset and a length. The first section must begin right
            // after the head and every next one where the last ended, so a gap or overlap fails at
            // the section concerned; the final sum must be the file size.
            int64_t at = static_cast<int64_t>(expected.HeadSize());
            for (size_t i = 0; i < writer.copied.size(); ++i) {
                EXPECT_EQ(writer.copied[i].first, at);
                at += writer.copied[i].second;
            }
            EXPECT_EQ(at, static_cast<int64_t>(file.size()));
        }
    }
}

TEST(WriterZWS_Browser, OnlyAPlainFileNameInTheOutputFolderIsWritten) {
    ZScratchFolder outer;
    // The output folder lies inside another scratch folder, so that a file written one level too
    // high is seen by the check on the outer folder's names.
    const std::string inner = outer.File("out");
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    ZWriterFramework fw;
    CZWriterZWS_Browser writer(inner);
    for (const char* name : {"", ".", "..", "../escaped.ivx", "sub/a.ivx", "/tmp/abs.ivx", "a\\b.ivx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ZSave(writer, fw, name), -1);
    }
    EXPECT_EQ(ZSave(writer, fw, nullptr), -1);
    // Nothing was made beside the folder or in it.
    EXPECT_EQ(outer.Names(), std::vector<std::string>{"out"});
    struct stat st {};
    // lstat looks at the path itself, so even a dangling link there would count as something made.
    // The check needs a machine where this path does not exist beforehand.
    EXPECT_NE(lstat("/tmp/abs.ivx", &st), 0);
    ZScratchFolder probe;
    // The probe is only wanted for its Names() on the inner folder. Its own empty folder is
    // removed first, because nothing here knows that path once it is overwritten.
    rmdir(probe.path.c_str());
    probe.path = inner;
    EXPECT_TRUE(probe.Names().empty());
}

TEST(WriterZWS_Browser, AFailingSaveLeavesTheEarlierFileAsItWas) {
    ZScratchFolder folder;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ZWriteFile(folder.File("keep.ivx"), earlier);
    ZWriterFramework fw;
    // The failure comes from the data map, which means it strikes while the content is being
    // written and not at the name check.
    fw.AddMap(new ZWritableDataMap("bad", 0, {1.0f}))->failWrite = true;
    CZWriterZWS_Browser writer(folder.path);
    EXPECT_EQ(ZSave(writer, fw, "keep.ivx"), -5);
    EXPECT_EQ(ZReadFile(folder.File("keep.ivx")), earlier);
    // The name list also shows that no partly written file stays behind under another name.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.ivx"});
}

TEST(WriterZWS_Browser, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    ZScratchFolder folder, elsewhere;
    const Bytes victim = {'v'};
    ZWriteFile(elsewhere.File("victim"), victim);
    ASSERT_EQ(symlink(elsewhere.File("victim").c_str(), folder.File("s.ivx").c_str()), 0);
    ZWriterFramework fw;
    const Bytes saved = SaveBytes(fw, folder, "s.ivx");
    struct stat st {};
    // stat would follow a link and report the victim's regular file, hiding a link that is still
    // in place. lstat describes the directory entry itself.
    ASSERT_EQ(lstat(folder.File("s.ivx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ZReadFile(elsewhere.File("victim")), victim);
    EXPECT_GT(saved.size(), 69u);
}

TEST(WriterZWS_Browser, TheSceneStreamReadsBackAndSavesToTheSameBytes) {
    ZScratchFolder folder;
    ZReadFramework first;
    ASSERT_EQ(Load(first, zfixture::ZSceneStream().Build()), 7);
    // The mesh travels in part section 3 (a run-time setting the stream does
    // not keep); its data must still arrive.
    CZWorld* world = first.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    CZEntity* mesh = world->GetDataMaps()[0];
    mesh->SetLong(zgeomparam::kPartSection, 0, 3);
    // The comparison starts from this first save and not from the fixture's bytes: what must hold
    // is that reading a save and saving again changes nothing.
    const Bytes a = SaveBytes(first, folder, "a.ivx");
    for (const int32_t selection : {1, 0}) {
        SCOPED_TRACE(selection);
        ZReadFramework second;
        ASSERT_EQ(Load(second, a), 7);
        auto* back = dynamic_cast<CZMeshSurface*>(second.universe.GetCurrentWorld()->GetDataMaps()[0]);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetLong(zmeshparam::kVertexCount, 0), 4);
        // Saved with the default selection 1, the same as a.ivx; b.ivx is simply overwritten in
        // the second round.
        EXPECT_EQ(SaveBytes(second, folder, "b.ivx"), a);
        if (selection == 0) {
            // The "I" form: only a reader told to expect it takes it.
            const Bytes i = SaveBytes(second, folder, "i.ivx", 0);
            // The explicit length 12 covers the eleven characters of the common mark and the final
            // "I" that tells this form apart.
            EXPECT_EQ(std::string(i.begin(), i.begin() + 12), std::string("ILVO StreamI", 12));
            EXPECT_NE(Load(second, i), 7);
        }
    }
}
