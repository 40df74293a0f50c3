// The sample streams under samples/: they are what the sample builder writes
// today, they read (piece by piece, as a download hands them over) into the
// universe the builder describes, the cube is in view of its camera, and the
// objects sample saves and reads back unchanged.
#include "tools/samples/SampleScenes.h"

#include "behaviours/scripts/ScriptMap.h"
#include "geometry/meshes/MeshSurface.h"
#include "render/media/Image.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "scene/entity/CustomParamSet.h"
#include "scene/entity/WebParam.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace sample_scenes_test {

using namespace zsamples;
using zfixture::Bytes;

// samples/ of the source tree: beside tests/, whose data folder the build names.
std::string CommittedSample(const std::string& name) {
    // A data folder of "/src/tests/data" gives the root "/src" and so "/src/samples/" plus the
    // name. A folder that does not end in that tail is used as it is.
    std::string root = VARNEL_TEST_DATA_DIR;
    const std::string tail = "/tests/data";
    // The length is tested first because the subtraction is unsigned and would wrap for a root
    // shorter than the tail.
    if (root.size() >= tail.size() && root.compare(root.size() - tail.size(), tail.size(), tail) == 0)
        root.resize(root.size() - tail.size());
    return root + "/samples/" + name;
}

// Reads a little-endian number by starting at the highest byte: 01 02 00 00 gives 0x0201, which is
// 513. Nothing is checked here, so the caller must make sure that four bytes follow the offset.
uint32_t U32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// A stream taken apart by its container: the head (header, info block and
// section table) with every stored size set to 0, and each section inflated.
struct ZOpenedStream {
    Bytes head;
    std::vector<Bytes> sections;
    // Set only at the very end of Open. Every early return leaves it false, with whatever head and
    // sections were collected until then, so test it before using the rest.
    bool ok = false;
};

ZOpenedStream Open(const Bytes& file) {
    ZOpenedStream out;
    // The layout used below: the info block starts at byte 28 and its length stands at byte 24.
    // The section table follows it with 18 bytes per entry: inflated size at 0, flags at 4, stored
    // size at 5.
    constexpr size_t kInfoAt = 28, kEntry = 18;
    // Makes the reads at bytes 24 and 28 valid before anything in the file is used as an offset.
    if (file.size() < kInfoAt + 41) return out;
    const uint32_t count = U32(file, kInfoAt);
    // The table's place comes from the file's own info length: a length of 41 puts it at 28 + 41 =
    // 69.
    const size_t tableAt = kInfoAt + U32(file, 24);
    // The limit on the count keeps the table size small before it is added, and the second test
    // keeps all entry reads inside the file. Three sections need 54 bytes of table.
    if (count > 1000 || tableAt + count * kEntry > file.size()) return out;
    out.head.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(tableAt + count * kEntry));
    // The section data starts right behind the table and runs on without gaps, so one running
    // offset is enough.
    size_t at = out.head.size();
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = tableAt + i * kEntry;
        const uint32_t size = U32(file, entry);
        const bool compressed = file[entry + 4] & 1;
        const uint32_t stored = U32(file, entry + 5);
        // Different zlib builds may pack the same data to different lengths. Clearing the stored
        // size in the copied head leaves only what the content decides, so two heads can be
        // compared. The size itself was read from the file just before.
        std::memset(out.head.data() + entry + 5, 0, 4);
        if (at + stored > file.size()) return out;
        Bytes section(size);
        if (compressed) {
            uLongf length = size;
            // uncompress takes the buffer's capacity in length and gives back the bytes written. A
            // section that inflates to fewer bytes than its entry declares is refused as well.
            if (uncompress(section.data(), &length, file.data() + at, stored) != Z_OK || length != size)
                return out;
        } else {
            section.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + stored));
        }
        out.sections.push_back(std::move(section));
        at += stored;
    }
    // Bytes left over behind the last section make the stream count as damaged.
    out.ok = at == file.size();
    return out;
}

// The entities of the current world's lists: class id and the name as it
// travels (classes that are not found by name travel without one).
// The name as it travels (classes that are not found by name travel without
// one) and, for a geometry, its vertex count (a generated one regenerated).
struct ZListEntry {
    int32_t classId;
    std::string name;
    // Stays -1 for an entity that is no geometry, which keeps it apart from a geometry with 0
    // vertices.
    int32_t vertices = -1;
    // Compares all three fields, so a geometry that comes back with another vertex count makes the
    // lists unequal.
    bool operator==(const ZListEntry&) const = default;
    // GoogleTest finds this function by its name and argument types and uses it when a comparison
    // fails; without it the entries would be printed as raw bytes.
    friend void PrintTo(const ZListEntry& e, std::ostream* os) {
        *os << "{" << e.classId << " '" << e.name << "' " << e.vertices << "}";
    }
};
using ZWorldLists = std::map<std::string, std::vector<ZListEntry>>;

ZListEntry Entry(CZEntity& e) {
    // A name that does not travel is left empty here too. Otherwise the built universe would still
    // show it and never equal the one read back.
    ZListEntry entry{e.GetClassID(), e.IsExposedByName() ? e.GetNameText() : ""};
    if (e.IsKindOf(22)) entry.vertices = e.GetLong(zgeomparam::kVertexCount, 0);
    return entry;
}

// Without a current world the map is empty and lacks even its keys. With one, all five keys are
// present, whether or not their lists hold anything.
ZWorldLists Lists(ZStreamFramework& fw) {
    ZWorldLists out;
    CZWorld* world = fw.universe.GetCurrentWorld();
    if (!world) return out;
    // One generic lambda serves the different list types. Empty slots are skipped, so two lists
    // are equal when their entities match in order, even if the gaps differ.
    const auto take = [](const auto& list) {
        std::vector<ZListEntry> entries;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (CZEntity* e = list[i]) entries.push_back(Entry(*e));
        return entries;
    };
    out["objects"] = take(world->GetObjects());
    out["properties"] = take(world->GetProperties());
    out["data maps"] = take(world->GetDataMaps());
    out["processors"] = take(world->GetProcessors());
    // Creates the key before the loop, so that a world without children still has an entry to
    // compare.
    out["world children"] = {};
    for (int32_t i = 0; i < world->GetChildCount(); ++i)
        out["world children"].push_back(Entry(*world->GetChildAt(i)));
    return out;
}

template <typename T>
T* Named(ZStreamFramework& fw, const char* name) {
    // Searches objects, then properties, then data maps, and gives the first entity that has both
    // the type and the name. One with the same name but another type is passed over. Processors
    // and world children are not searched, and no match gives null.
    CZWorld* world = fw.universe.GetCurrentWorld();
    if (!world) return nullptr;
    for (int32_t i = 0; i < world->GetObjects().GetCount(); ++i)
        if (auto* t = dynamic_cast<T*>(world->GetObjects()[i]); t && std::string(t->GetNameText()) == name)
            return t;
    for (int32_t i = 0; i < world->GetProperties().GetCount(); ++i)
        if (auto* t = dynamic_cast<T*>(world->GetProperties()[i]); t && std::string(t->GetNameText()) == name)
            return t;
    for (int32_t i = 0; i < world->GetDataMaps().GetCount(); ++i)
        if (auto* t = dynamic_cast<T*>(world->GetDataMaps()[i]); t && std::string(t->GetNameText()) == name)
            return t;
    return nullptr;
}

// Reads a stream the way the downloader hands it over; afterSection runs
// after each section.
int32_t ReadPieceByPiece(ZStreamFramework& fw, const Bytes& bytes,
                         const std::function<void(int32_t)>& afterSection = {}) {
    CZReaderZWS reader;
    // In Replace mode the stream's universe takes the place of the framework's own, so the tests
    // can read into a newly made framework.
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    return zfixture::ZPlayDownload(bytes, reader, &fw, nullptr, afterSection).code;
}

Bytes Save(ZStreamFramework& fw, const zwriter::ZScratchFolder& folder, const char* name) {
    CZWriterZWS_Browser writer(folder.path);
    // EXPECT is used because the function returns a value. After a failed save the bytes returned
    // are whatever the folder holds under that name.
    EXPECT_EQ(zwriter::ZSave(writer, fw, name), 7);
    return zwriter::ZReadFile(folder.File(name));
}

// A name without a line here leaves the framework as it was, so a new sample needs its own line
// before the reading test has anything to compare it with.
void Build(const std::string& name, ZSampleFramework& fw) {
    if (name == ZCubeSample::kFileName) ZBuildCube(fw);
    if (name == ZObjectsSample::kFileName) ZBuildObjects(fw);
    if (name == ZAnimatedCubeSample::kFileName) ZBuildAnimatedCube(fw);
    if (name == ZNavigateSample::kFileName) ZBuildNavigate(fw);
    if (name == ZRoomSample::kFileName) ZBuildRoom(fw);
    if (name == ZBehavioursSample::kFileName) ZBuildBehaviours(fw);
    if (name == ZMediaSample::kFileName) ZBuildMedia(fw);
    if (name == ZMotionSample::kFileName) ZBuildMotion(fw);
}

CZVector3 WorldPoint(CZFullKS& pose, const CZVector3& p) {
    CZVector3 out;
    pose.TransformPoint(p, out);
    return out;
}

glm::vec3 G(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

TEST(SampleScenes, RegeneratedSamplesEqualTheCommittedFiles) {
    for (const std::string& name : ZSampleFileNames()) {
        SCOPED_TRACE(name);
        zwriter::ZScratchFolder folder;
        ASSERT_EQ(ZWriteSample(name, folder.path), 7);
        // Both files are opened and not compared as raw bytes, because the packed form may differ
        // where the content is the same.
        const ZOpenedStream fresh = Open(zwriter::ZReadFile(folder.File(name)));
        const ZOpenedStream committed = Open(zwriter::ZReadFile(CommittedSample(name)));
        ASSERT_TRUE(fresh.ok);
        ASSERT_TRUE(committed.ok) << "samples/" << name
                                  << " is missing or damaged: build the target 'samples'";
        // The head still covers the section count, inflated sizes and flags; only the stored sizes
        // are left out.
        EXPECT_EQ(fresh.head, committed.head)
            << "samples/" << name << " is stale: build the target 'samples'";
        // Fatal on purpose: the loop below uses one index for both lists.
        ASSERT_EQ(fresh.sections.size(), committed.sections.size());
        for (size_t i = 0; i < fresh.sections.size(); ++i)
            EXPECT_EQ(fresh.sections[i], committed.sections[i]) << "section " << i;
        // The files a sample links are written beside it, as committed.
        std::vector<std::string> written{name};
        for (const std::string& linked : ZSampleLinkedFiles(name)) {
            written.push_back(linked);
            EXPECT_EQ(zwriter::ZReadFile(folder.File(linked)), zwriter::ZReadFile(CommittedSample(linked)))
                << "samples/" << linked << " is stale: build the target 'samples'";
        }
        std::sort(written.begin(), written.end());
        std::vector<std::string> names = folder.Names();
        // Both lists are sorted since the order of a folder listing means nothing. Equality then
        // also catches a file that the sample wrote without declaring it.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, written);
    }
}

TEST(SampleScenes, EachSampleReadPieceByPieceGivesTheUniverseItsBuilderDescribes) {
    for (const std::string& name : ZSampleFileNames()) {
        SCOPED_TRACE(name);
        ZSampleFramework built;
        Build(name, built);
        const ZWorldLists expected = Lists(built);
        ASSERT_FALSE(expected.at("objects").empty());

        // The meshes with part 2 records, in the order the writer puts their
        // sections: part section 0 to 3, list order within each.
        std::vector<std::pair<std::string, int32_t>> partMaps;  // name, vertex count
        // Going through the whole list once per part gives the file order. Meshes x, y, z with
        // parts 2, 0, 2 come out as y, x, z.
        for (int32_t part = 0; part <= 3; ++part) {
            const CZEntityPtrFArray& maps = built.universe.GetCurrentWorld()->GetDataMaps();
            for (int32_t i = 0; i < maps.GetCount(); ++i)
                if (auto* mesh = dynamic_cast<CZMeshSurface*>(maps[i]);
                    mesh && mesh->TestDataFlag(2) && mesh->GetPartSection() == part)
                    partMaps.push_back({mesh->GetNameText(), mesh->GetVertexCount()});
        }
        // A sample without such meshes would let the checks on each section pass without testing
        // anything.
        ASSERT_FALSE(partMaps.empty());

        ZSampleFramework read;
        std::vector<std::string> arrived;
        // The callback checks the universe in the middle of the read. Section 0 is the universe,
        // and section n must bring the data of partMaps[n - 1].
        const int32_t r =
            ReadPieceByPiece(read, zwriter::ZReadFile(CommittedSample(name)), [&](int32_t section) {
                if (section == 0) {
                    // The universe section declares each mesh empty; its data follows.
                    for (const auto& [mapName, count] : partMaps) {
                        auto* mesh = Named<CZMeshSurface>(read, mapName.c_str());
                        // In a lambda a failed ASSERT leaves only the lambda. The read goes on and
                        // the test continues with the check of the result code.
                        ASSERT_NE(mesh, nullptr) << mapName;
                        EXPECT_EQ(mesh->GetVertexCount(), 0) << mapName;
                    }
                    return;
                }
                // Keeps the index section - 1 inside the list, should the stream hold more
                // sections than there are meshes expected.
                ASSERT_LE(static_cast<size_t>(section), partMaps.size());
                const auto& [mapName, count] = partMaps[static_cast<size_t>(section - 1)];
                auto* mesh = Named<CZMeshSurface>(read, mapName.c_str());
                ASSERT_NE(mesh, nullptr);
                EXPECT_EQ(mesh->GetVertexCount(), count) << mapName << " after section " << section;
                EXPECT_TRUE(mesh->IsLoaded()) << mapName;
                arrived.push_back(mapName);
            });
        ASSERT_EQ(r, 7);
        // Section checks cannot notice a section that never came; the count does.
        EXPECT_EQ(arrived.size(), partMaps.size());
        // Bytes left over would mean that the reader took less from the universe section than the
        // section holds.
        EXPECT_EQ(read.universeBytesLeft, 0);
        EXPECT_EQ(Lists(read), expected);
        // Every geometry holds something (particles only once they are emitted).
        for (const ZListEntry& e : expected.at("data maps"))
            if (e.vertices >= 0 && e.classId != 41) {
                // Entries with -1 are no geometries and were skipped by the condition above.
                EXPECT_GT(e.vertices, 0) << e.name;
            }
        EXPECT_FLOAT_EQ(read.clock->GetEndTime(), built.clock->GetEndTime());
    }
}

TEST(SampleScenes, TheMediaSampleCarriesItsToneAndBadgeAndLinksItsFiles) {
    using M = ZMediaSample;
    ZSampleFramework fw;
    ASSERT_EQ(ReadPieceByPiece(fw, zwriter::ZReadFile(CommittedSample(M::kFileName))), 7);

    // The tone: a 16-bit mono PCM WAV read field by field, one second of
    // 440 rising zero crossings at half scale.
    auto* tone = Named<CZSound>(fw, M::kSound);
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(tone->GetKind(), CZSound::kKindWav);
    const std::vector<uint8_t>& wav = tone->GetFileBytes();
    // The size is fixed by the format: 44 bytes of header and two bytes for each 16-bit sample,
    // one second long. The fixed offsets below rely on it.
    ASSERT_EQ(wav.size(), 44u + 2u * M::kToneRate);
    // WAV numbers are little-endian. The bytes are widened before the shift, so 00 7D reads as
    // 0x7D00, which is 32000.
    auto u16 = [&](size_t at) { return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // Bytes 4 to 7 hold the RIFF size and are passed over; the two marks behind them are compared
    // as one run.
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1u) << "PCM";
    EXPECT_EQ(u16(22), 1u) << "mono";
    EXPECT_EQ(u32(24), uint32_t(M::kToneRate));
    EXPECT_EQ(u16(34), 16u);
    // The length of the data chunk must be exactly what follows the 44 header bytes.
    EXPECT_EQ(u32(40), 2u * M::kToneRate);
    int rising = 0, peak = 0;
    int16_t before = 0;
    for (int32_t i = 0; i < M::kToneRate; ++i) {
        // The cast brings back the sign: the bytes FF FF read as 65535 and become -1.
        const auto v = static_cast<int16_t>(u16(44 + 2 * size_t(i)));
        // Counts a step from below zero to zero or above, once per period. The first sample has
        // none before it, so a tone that starts at zero counts 439 rises for 440 periods; the
        // tolerance of 1 below allows for that.
        if (i > 0 && before < 0 && v >= 0) ++rising;
        // The absolute value is taken as int, since -32768 has no positive counterpart in 16 bits.
        peak = std::max(peak, std::abs(int(v)));
        before = v;
    }
    EXPECT_NEAR(rising, 440, 1);
    // Half scale is 16383.5, so peaks from 16382 to 16385 pass. This leaves room for rounding and
    // for samples that miss the exact crest.
    EXPECT_NEAR(peak, 0.5 * 32767, 2);

    // The badge travels in the stream; the tiles and the clip are linked.
    auto* badge = Named<CZImage>(fw, M::kBadge);
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->IsLinked());
    EXPECT_EQ(badge->GetWidth(), M::kBadgeSize[0]);
    EXPECT_EQ(badge->GetHeight(), M::kBadgeSize[1]);
    auto* tiles = Named<CZImage>(fw, M::kTiles);
    ASSERT_NE(tiles, nullptr);
    EXPECT_TRUE(tiles->IsLinked());
    EXPECT_STREQ(tiles->GetURL().GetText(), M::kTilesFile);
    auto* clip = Named<CZMovie>(fw, M::kClip);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->IsLinked());
    EXPECT_STREQ(clip->GetURL().GetText(), M::kClipFile);
    EXPECT_EQ(clip->GetMediaKind(), CZMovie::kKindGif);
}

// The committed cube sample, read.
class CubeSample : public ::testing::Test {
protected:
    using S = ZCubeSample;
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests may use
    // shape, camera and the shape's pose without checking them again.
    void SetUp() override {
        ASSERT_EQ(ReadPieceByPiece(fw, zwriter::ZReadFile(CommittedSample(S::kFileName))), 7);
        shape = Named<CZShape>(fw, S::kShape);
        camera = Named<CZCamera>(fw, S::kCamera);
        ASSERT_TRUE(shape && camera && shape->GetKS());
    }
    ZSampleFramework fw;
    // Both pointers lead into the universe that fw holds and are not deleted here.
    CZShape* shape = nullptr;
    CZCamera* camera = nullptr;
};

TEST_F(CubeSample, HoldsTheLitColouredCubeItsCameraLooksAt) {
    auto* mesh = Named<CZMeshSurface>(fw, S::kMesh);
    auto* bulb = Named<CZPointLight>(fw, S::kPointLight);
    auto* sun = Named<CZDirectionalLight>(fw, S::kDirectionalLight);
    ASSERT_TRUE(mesh && bulb && sun);
    EXPECT_EQ(shape->GetGeometry(), mesh);
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_STREQ(shape->GetMaterial()->GetNameText(), S::kMaterial);
    EXPECT_EQ(shape->GetMaterial()->GetLong(CZMaterial::kLightingModel, 0), 0);  // model 2
    CZColor base;
    shape->GetMaterial()->GetColor(CZMaterial::kMainColor, 0, base);
    EXPECT_FLOAT_EQ(base.r, S::kBaseColor.r);
    EXPECT_FLOAT_EQ(base.g, S::kBaseColor.g);
    EXPECT_FLOAT_EQ(base.b, S::kBaseColor.b);

    // Vertices, colours and faces.
    ASSERT_EQ(mesh->GetVertexCount(), 8);
    ASSERT_EQ(mesh->GetQuadCount(), 6);
    EXPECT_EQ(mesh->GetTriangleCount(), 0);
    // Positions are compared exactly, as they must come through the stream bit for bit. For
    // colours a few rounding steps are allowed.
    for (int32_t i = 0; i < 8; ++i) {
        CZVector3 p;
        mesh->GetVct3At(zgeomparam::kPosition, i, 0, p);
        const CZVector3 want = S::Vertices()[static_cast<size_t>(i)];
        EXPECT_EQ(p.x, want.x);
        EXPECT_EQ(p.y, want.y);
        EXPECT_EQ(p.z, want.z);
        CZColor c;
        mesh->GetColorAt(zgeomparam::kColor, i, 0, c);
        EXPECT_FLOAT_EQ(c.r, S::VertexColors()[static_cast<size_t>(i)].r);
        EXPECT_FLOAT_EQ(c.b, S::VertexColors()[static_cast<size_t>(i)].b);
    }
    for (int32_t q = 0; q < 6; ++q)
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(mesh->GetQuads()[static_cast<size_t>(q)][static_cast<size_t>(k)], S::kQuads[q][k]);

    // The camera's pose and field of view.
    CZFullKS* eye = camera->GetKS();
    ASSERT_NE(eye, nullptr);
    CZVector3 at;
    eye->GetVct3(CZFullKS::kPosition, 0, at);
    EXPECT_FLOAT_EQ(at.x, S::kEye.x);
    EXPECT_FLOAT_EQ(at.y, S::kEye.y);
    EXPECT_FLOAT_EQ(at.z, S::kEye.z);
    EXPECT_FLOAT_EQ(camera->GetFloat(CZCamera::kFieldOfView, 0), S::kFieldOfView);
    EXPECT_FALSE(camera->GetBool(CZCamera::kOrthographic));
    // Its -z axis runs from the eye to the target.
    CZVector3 target;
    // The target is computed from the camera and compared with the point the sample aims at, hence
    // the tolerance of 1e-5 in place of equality.
    camera->GetTargetPoint(target);
    EXPECT_NEAR(target.x, S::kTarget.x, 1e-5);
    EXPECT_NEAR(target.y, S::kTarget.y, 1e-5);
    EXPECT_NEAR(target.z, S::kTarget.z, 1e-5);

    // The lights' colours.
    CZColor c;
    bulb->GetColor(CZLight::kDiffuseColor, 0, c);
    EXPECT_FLOAT_EQ(c.g, S::kPointLightColor.g);
    sun->GetColor(CZLight::kDiffuseColor, 0, c);
    EXPECT_FLOAT_EQ(c.b, S::kDirectionalLightColor.b);
    EXPECT_FLOAT_EQ(fw.clock->GetStartTime(), 0.0f);
    EXPECT_FLOAT_EQ(fw.clock->GetEndTime(), S::kClockEnd);

    // Turned so that three faces face the camera.
    CZFullKS* pose = shape->GetKS();
    ASSERT_NE(pose, nullptr);
    int facing = 0;
    // The corners are taken to world space with the pose read from the stream, so a lost or
    // changed rotation alters the count below.
    for (const auto& q : S::kQuads) {
        const glm::vec3 a = G(WorldPoint(*pose, S::Vertices()[static_cast<size_t>(q[0])]));
        const glm::vec3 b = G(WorldPoint(*pose, S::Vertices()[static_cast<size_t>(q[1])]));
        const glm::vec3 d = G(WorldPoint(*pose, S::Vertices()[static_cast<size_t>(q[2])]));
        // Three corners are enough for the normal of a flat face. The cross product points to the
        // side from which the corners run counter-clockwise.
        const glm::vec3 normal = glm::cross(b - a, d - a);
        // A positive dot product with the direction from the face to the eye means that the eye is
        // in front of the face.
        if (glm::dot(normal, G(S::kEye) - a) > 0.0f) ++facing;
    }
    // From one point no more than three faces of a cube can be seen, so this is the fullest view.
    // A face wound the wrong way round would change the count.
    EXPECT_EQ(facing, 3);
}

TEST_F(CubeSample, EveryVertexProjectsInsideTheViewportOfTheSampleCamera) {
    // One viewport is wider than high and one higher than wide, with aspects of about 1.33 and
    // 0.6. The narrow one is the harder test for the left and right edges.
    for (const ZViewportRect viewport : {ZViewportRect{0, 0, 640, 480}, ZViewportRect{0, 0, 300, 500}}) {
        SCOPED_TRACE(viewport.width);
        const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
        // The view and projection are built again with glm from the sample's constants alone,
        // which gives a second result that does not depend on the camera read from the stream.
        const glm::mat4 view = glm::lookAt(G(S::kEye), G(S::kTarget), G(S::kUp));
        const glm::mat4 projection = glm::perspective(S::kFieldOfView, w / h, S::kNear, S::kFar);
        for (const CZVector3& corner : S::Vertices()) {
            const CZVector3 p = WorldPoint(*shape->GetKS(), corner);
            CZVector3 ours;
            ASSERT_TRUE(camera->ProjectPoint(p, viewport, ours));
            EXPECT_GT(ours.x, 0.0f);
            EXPECT_LT(ours.x, w);
            EXPECT_GT(ours.y, 0.0f);
            EXPECT_LT(ours.y, h);
            EXPECT_GT(ours.z, 0.0f);
            EXPECT_LT(ours.z, 1.0f);
            const glm::vec4 clip = projection * view * glm::vec4(G(p), 1.0f);
            // The division by w turns clip coordinates into the range -1 to 1 inside the view
            // volume.
            const glm::vec3 ndc = glm::vec3(clip) / clip.w;
            EXPECT_LT(std::fabs(ndc.x), 1.0f);
            EXPECT_LT(std::fabs(ndc.y), 1.0f);
            EXPECT_LT(std::fabs(ndc.z), 1.0f);
            // The same window position both ways.
            EXPECT_NEAR(ours.x, (ndc.x + 1.0f) * 0.5f * w, 1e-2);
            // The formula has no flip, so window y grows upwards: with a height of 480, -1 gives
            // 0, 0 gives 240 and 1 gives 480.
            EXPECT_NEAR(ours.y, (ndc.y + 1.0f) * 0.5f * h, 1e-2);
            // Depth runs only from 0 to 1, while x and y run over hundreds of pixels, so its
            // tolerance is much tighter.
            EXPECT_NEAR(ours.z, (ndc.z + 1.0f) * 0.5f, 1e-4);
        }
    }
}

TEST(SampleScenes, TheObjectsSampleSurvivesASaveAndReadUnchanged) {
    const Bytes committed = zwriter::ZReadFile(CommittedSample(ZObjectsSample::kFileName));
    ZSampleFramework first;
    ASSERT_EQ(ReadPieceByPiece(first, committed), 7);
    zwriter::ZScratchFolder folder;
    // The chain is committed file, first universe, once, second universe, twice. The checks
    // further down use the second universe, so what they find has survived two reads and a save.
    const Bytes once = Save(first, folder, "once.ivx");
    ZSampleFramework second;
    ASSERT_EQ(ReadPieceByPiece(second, once), 7);
    EXPECT_EQ(Lists(second), Lists(first));
    const Bytes twice = Save(second, folder, "twice.ivx");
    // Equality of twice and once shows that saving is stable; the next line ties that result to
    // the committed file. Both compare the whole file, packed data included.
    EXPECT_EQ(twice, once);
    EXPECT_EQ(once, committed);

    // What only this sample carries: web parameters (in the web-integration
    // manager's table), custom parameters and the part sections of its
    // meshes.
    ASSERT_EQ(second.WebParams().size(), ZObjectsSample::WebParams().size());
    for (size_t i = 0; i < second.WebParams().size(); ++i) {
        const CZWebParam& param = *second.WebParams()[i];
        EXPECT_STREQ(param.GetName(), ZObjectsSample::WebParams()[i].name);
        EXPECT_EQ(param.GetBinding().GetParamID(), ZObjectsSample::WebParams()[i].param);
        // A binding is only useful when it has found its entity again after the read; the right
        // parameter id alone does not show that.
        ASSERT_NE(param.GetBinding().GetEntity(), nullptr);
    }
    auto* crate = Named<CZShape>(second, "CrateA");
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->GetCustomParams(), nullptr);
    EXPECT_EQ(crate->GetCustomParams()->GetCount(), 2);
    // Custom parameters are read through the same typed getters as the built-in ones, by their
    // ids.
    EXPECT_FLOAT_EQ(crate->GetFloat(10500000, 0), 12.5f);
    EXPECT_EQ(crate->GetLong(10500002, 0), 40);
    // The script map still reads crate A's pose: twice its height.
    auto* script = Named<CZScriptMap>(second, "TwiceCrateHeight");
    ASSERT_NE(script, nullptr);
    // Evaluate comes last: first the compiled tree must be there and its links to other entities
    // found, so a failure shows which stage broke.
    ASSERT_TRUE(script->HasCompiledTree());
    EXPECT_TRUE(script->AreLinksComplete());
    CZTypedValue value;
    ASSERT_EQ(script->Evaluate(value), 1);
    // The expected value is taken from the crate's pose as read and not from a constant: a height
    // of 1.5 must give 3.
    EXPECT_FLOAT_EQ(value.GetFloat(), 2.0f * crate->GetKS()->GetFloat(CZFullKS::kPositionY, 0));
    std::set<int32_t> sections;
    for (const ZObjectsSample::PartMesh& m : ZObjectsSample::PartMeshes()) {
        auto* mesh = Named<CZMeshSurface>(second, m.name);
        ASSERT_NE(mesh, nullptr) << m.name;
        EXPECT_EQ(mesh->GetVertexCount(), m.vertices) << m.name;
        EXPECT_EQ(mesh->GetTriangleCount(), m.triangles) << m.name;
        EXPECT_EQ(mesh->GetQuadCount(), m.quads) << m.name;
        // The part section is taken from the builder's table and not asked from the mesh that was
        // read. The final check thus says that the table covers all four sections.
        sections.insert(m.partSection);
    }
    EXPECT_EQ(sections, (std::set<int32_t>{0, 1, 2, 3}));
}

}  // namespace sample_scenes_test
