// Whole streams read section by section, as the downloader hands them over,
// into a real universe: each download mode, every truncation and random
// corruptions of a small scene stream.
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/scene/stream/ReaderTestSupport.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace whole_stream_test {

using zfixture::Bytes;
using zfixture::ZSceneDesc;
using zfixture::ZStreamFixture;

// The real framework (it registers the geometry classes itself).
using ZGeometryFramework = ZRealStreamFramework;

// Asks the universe afresh on each call. A Replace read makes its new world the current one, so a
// world kept from an earlier call may no longer be current.
CZWorld* Current(ZGeometryFramework& fw) {
    return fw.Universe().GetCurrentWorld();
}

// Walks the object list from index 0 and returns the first match, or null if there is none. With
// namesakes the object with the lower index wins, which the merge test relies on: objects already
// in the world come before merged ones.
CZObject* FindObject(CZWorld& world, const std::string& name) {
    for (int32_t i = 0; i < world.GetObjects().GetCount(); ++i) {
        CZObject* o = world.GetObjects()[i];
        if (o && name == o->GetNameText()) return o;
    }
    return nullptr;
}

// Checks that the world holds the scene of the desc (the shape's name as given).
void ExpectScene(CZWorld& world, const ZSceneDesc& desc, const std::string& shapeName, bool meshArrived) {
    auto* shape = dynamic_cast<CZShape*>(FindObject(world, shapeName));
    // A failing ASSERT leaves only this helper, not the calling test, so the caller goes on after
    // a failure here. The ASSERTs guard the pointers used right after them.
    ASSERT_NE(shape, nullptr) << shapeName;
    ASSERT_NE(shape->GetKS(), nullptr);
    // Exact float comparison is intended here and below: the stream has to deliver the values bit
    // for bit, with no tolerance.
    EXPECT_EQ(shape->GetKS()->GetPosition().x, desc.shapeX);
    auto* mesh = dynamic_cast<CZMeshSurface*>(shape->GetGeometry());
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetNameText(), desc.meshName.c_str());
    ASSERT_NE(shape->GetMaterial(), nullptr);
    EXPECT_STREQ(shape->GetMaterial()->GetNameText(), desc.materialName.c_str());
    EXPECT_TRUE(shape->GetMaterial()->GetDiffuseColor().IsEqual(desc.diffuse));
    // The mesh is written with its data marked as part 2, so the universe section only declares
    // it. After section 0 it has a name and an owner but no vertices; section 1 brings them.
    if (meshArrived) {
        ASSERT_EQ(mesh->GetVertexCount(), desc.vertexCount);
        for (int32_t i = 0; i < desc.vertexCount; ++i) {
            const CZVector3 p = mesh->GetVertices()[static_cast<size_t>(i)].position;
            const CZVector3 want = zfixture::ZSceneVertex(desc, i);
            EXPECT_EQ(p.x, want.x);
            EXPECT_EQ(p.y, want.y);
            EXPECT_EQ(p.z, want.z);
        }
    } else {
        EXPECT_EQ(mesh->GetVertexCount(), 0) << "its vertices come with the progressive section";
    }
    auto* camera = dynamic_cast<CZCamera*>(FindObject(world, desc.cameraName));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetNear(), desc.cameraNear);
    EXPECT_EQ(camera->GetFar(), desc.cameraFar);
    ASSERT_NE(camera->GetKS(), nullptr);
    // The 10 is fixed by ZSceneSource and is not a field of the desc, so it holds for the default
    // and the incoming scene alike.
    EXPECT_EQ(camera->GetKS()->GetPosition().z, 10.0f);
    auto* light = dynamic_cast<CZPointLight*>(FindObject(world, desc.lightName));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetRadius(), desc.lightRadius);
}

// A download of a stream built from the fixture; a universe section that
// reads leaves no bytes after its last block.
zfixture::ZDownloadResult Download(ZGeometryFramework& fw, const Bytes& bytes, int32_t mode,
                                   IZDownloadRequester* requester = nullptr,
                                   const std::function<void(int32_t)>& after = {}) {
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    // Reset to -1 so that the 0 expected below has to come from this download. Several tests reuse
    // one framework, and a 0 left by an earlier stream would otherwise pass.
    fw.universeBytesLeft = -1;
    const auto r = zfixture::ZPlayDownload(bytes, reader, &fw, requester, after);
    // Only a successful read in one of the modes 0 to 4 is held to this. A failed read may stop in
    // mid-section, and a mode such as 7 does not read the universe at all.
    if (r.code == 7 && mode >= 0 && mode <= 4) {
        EXPECT_EQ(fw.universeBytesLeft, 0) << "mode " << mode;
    }
    return r;
}

// The same for a stream that is corrupt on purpose.
zfixture::ZDownloadResult DownloadCorrupt(ZGeometryFramework& fw, const Bytes& bytes, int32_t mode,
                                          IZDownloadRequester* requester = nullptr) {
    // Leaves out the check for remaining bytes: a corrupt stream may still read with code 7 and
    // yet end its universe section at the wrong place.
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    return zfixture::ZPlayDownload(bytes, reader, &fw, requester);
}

// The mesh keeps the default name "ChairMesh", which the substitution test needs for its namesake.
// Its three vertices are shifted by 100, so vertex 2 is (102, 104, 98), where the default scene
// has (2, 4, -2).
ZSceneDesc Incoming() {
    return zfixture::ZIncomingSceneDesc();
}

// Names one fixed entity as the target and records each object it is told about, so a test can
// check both how often and with what it was called. It does not own the target; once an Attach has
// destroyed that entity, the pointer is stale and the requester must not serve another download.
class ZRequester : public IZDownloadRequester {
public:
    explicit ZRequester(CZEntity* target) : m_target(target) {}
    void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(m_target); }
    void SetTarget(CZObject* object) override { told.push_back(object); }
    std::vector<CZObject*> told;

private:
    CZEntity* m_target;
};

TEST(WholeStream, ReplaceReadsTheSceneSectionBySection) {
    ZGeometryFramework fw;
    const ZSceneDesc desc;
    std::vector<int32_t> after;
    const auto r = Download(fw, zfixture::ZSceneStream(desc).Build(), CZReaderZWS::kModeReplace, nullptr,
                            [&](int32_t i) {
                                after.push_back(i);
                                // Inside the lambda an ASSERT returns from the lambda only; the
                                // download carries on with the next section.
                                ASSERT_NE(Current(fw), nullptr);
                                // Checked between the two sections: the scene already stands in
                                // the current world while its mesh is still empty. The same check
                                // with vertices follows once the download is done.
                                if (i == 0) ExpectScene(*Current(fw), desc, desc.shapeName, false);
                            });
    ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
    EXPECT_EQ(after, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(fw.Universe().GetWorldCount(), 1);
    CZWorld& world = *Current(fw);
    ExpectScene(world, desc, desc.shapeName, true);
    EXPECT_EQ(world.GetObjects().GetCount(), 3);
    // The five are the four poses, the world's own among them, and the material.
    EXPECT_EQ(world.GetProperties().GetCount(), 5);
    EXPECT_EQ(world.GetChildCount(), 3);
    EXPECT_EQ(fw.clock->GetTime(), 2.5f) << "Replace reads the clock chunk";
    EXPECT_EQ(fw.clock->GetEndTime(), 10.0f);

    // A second Replace adds a world and makes it current.
    fw.clock->SetTime(7.0f);
    ASSERT_EQ(Download(fw, zfixture::ZSceneStream(Incoming()).Build(), CZReaderZWS::kModeReplace).code, 7);
    EXPECT_EQ(fw.Universe().GetWorldCount(), 2);
    EXPECT_EQ(fw.Universe().GetCurrentWorldIndex(), 1);
    ExpectScene(*Current(fw), Incoming(), "Stool", true);
    // The first world is still there with its own three objects, so Replace did not empty it.
    EXPECT_EQ(fw.Universe().GetWorld(0)->GetObjects().GetCount(), 3);
}

TEST(WholeStream, MergeAddsTheStreamToTheCurrentWorldAndItsMeshFindsItsPlace) {
    for (const int32_t mode : {CZReaderZWS::kModeMerge, CZReaderZWS::kModeMergeAndConnect}) {
        SCOPED_TRACE(mode);
        ZGeometryFramework fw;
        const ZSceneDesc desc;
        ASSERT_EQ(Download(fw, zfixture::ZSceneStream(desc).Build(), CZReaderZWS::kModeReplace).code, 7);
        // Differs from the 2.5 in the stream's clock chunk, so a merge that read the chunk would
        // show.
        fw.clock->SetTime(7.0f);
        ZSceneDesc incoming = Incoming();
        incoming.shapeName = "Chair";  // a namesake of the shape in the world
        const auto r = Download(fw, zfixture::ZSceneStream(incoming).Build(), mode);
        ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
        ASSERT_EQ(fw.Universe().GetWorldCount(), 1);
        CZWorld& world = *Current(fw);
        EXPECT_EQ(world.GetObjects().GetCount(), 6);
        EXPECT_EQ(world.GetChildCount(), 6);
        EXPECT_EQ(fw.clock->GetTime(), 7.0f) << "the clock chunk of a merged stream is skipped";
        // Finds the original "Chair" even when the merged one has the same name, because
        // FindObject stops at the lower index. Its four vertices must be unchanged, which shows
        // that the progressive section did not land in the wrong mesh.
        ExpectScene(world, desc, "Chair", true);
        // The incoming mesh (data map 0 of the stream, after the world's
        // earlier data maps) got the progressive vertices.
        const std::string shapeName = mode == CZReaderZWS::kModeMergeAndConnect ? "_Chair" : "Chair";
        // After a plain merge both shapes are called "Chair"; after merge-and-connect the incoming
        // one is found as "_Chair". The search starts at index 3, behind the three original
        // objects, so it cannot pick up the old shape.
        CZObject* incomingShape = nullptr;
        for (int32_t i = 3; i < world.GetObjects().GetCount(); ++i)
            if (shapeName == world.GetObjects()[i]->GetNameText()) incomingShape = world.GetObjects()[i];
        ASSERT_NE(incomingShape, nullptr) << shapeName;
        auto* mesh = dynamic_cast<CZMeshSurface*>(static_cast<CZShape*>(incomingShape)->GetGeometry());
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetVertexCount(), 3);
        // Vertex 2 has x = 2 + 100.
        EXPECT_EQ(mesh->GetVertices()[2].position.x, 102.0f);
    }
}

TEST(WholeStream, SubstitutionHandsTheMeshToItsNamesake) {
    ZGeometryFramework fw;
    ZMessageRecorder messages;
    const ZSceneDesc desc;
    ASSERT_EQ(Download(fw, zfixture::ZSceneStream(desc).Build(), CZReaderZWS::kModeReplace).code, 7);
    CZWorld& world = *Current(fw);
    const int32_t mapsBefore = world.GetDataMaps().GetCount();
    ZSceneDesc incoming = Incoming();  // same mesh name, other vertices
    const auto r = Download(fw, zfixture::ZSceneStream(incoming).Build(), CZReaderZWS::kModeSubstitution);
    ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
    EXPECT_EQ(world.GetObjects().GetCount(), 3) << "only data maps stay";
    EXPECT_GE(world.GetDataMaps().GetCount(), mapsBefore);
    // This is the shape of the first scene; the incoming "Stool" does not stay. Its mesh going
    // from four vertices to three is therefore the visible effect of the substitution.
    auto* shape = dynamic_cast<CZShape*>(FindObject(world, "Chair"));
    ASSERT_NE(shape, nullptr);
    auto* mesh = dynamic_cast<CZMeshSurface*>(shape->GetGeometry());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetVertexCount(), 3) << "the old mesh took the incoming one's place";
    // Vertex 1 has y = 1 * 2 + 100; the old mesh had 2 there.
    EXPECT_EQ(mesh->GetVertices()[1].position.y, 102.0f);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST(WholeStream, AttachPutsTheLoadedObjectInThePlaceOfTheTarget) {
    ZGeometryFramework fw;
    const ZSceneDesc desc;
    ASSERT_EQ(Download(fw, zfixture::ZSceneStream(desc).Build(), CZReaderZWS::kModeReplace).code, 7);
    CZWorld& world = *Current(fw);
    CZObject* target = FindObject(world, "Cam");
    ASSERT_NE(target, nullptr);
    ZRequester requester(target);
    const auto r =
        Download(fw, zfixture::ZSceneStream(Incoming()).Build(), CZReaderZWS::kModeAttach, &requester);
    ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
    ASSERT_EQ(requester.told.size(), 1u);
    ASSERT_NE(requester.told[0], nullptr);
    EXPECT_STREQ(requester.told[0]->GetNameText(), "Stool");
    EXPECT_EQ(FindObject(world, "Cam"), nullptr) << "the target is destroyed";
    auto* stool = dynamic_cast<CZShape*>(FindObject(world, "Stool"));
    ASSERT_NE(stool, nullptr);
    ASSERT_EQ(dynamic_cast<CZMeshSurface*>(stool->GetGeometry())->GetVertexCount(), 3);

    // Without a requester the Attach read is undone.
    ZGeometryFramework fresh;
    ASSERT_EQ(Download(fresh, zfixture::ZSceneStream(desc).Build(), CZReaderZWS::kModeReplace).code, 7);
    // The count of three afterwards shows that the objects read before the failure were taken out
    // again.
    EXPECT_LT(Download(fresh, zfixture::ZSceneStream(Incoming()).Build(), CZReaderZWS::kModeAttach).code, 0);
    EXPECT_EQ(Current(fresh)->GetObjects().GetCount(), 3);
}

// The read world's pose is deleted once its objects have moved out; an
// object of a corrupt stream that names it as its own pose is left without
// one instead of holding freed memory.
TEST(WholeStream, AnObjectOnTheReadWorldsPoseLosesItWhenTheWorldGoes) {
    for (const int32_t mode :
         {CZReaderZWS::kModeMerge, CZReaderZWS::kModeMergeAndConnect, CZReaderZWS::kModeAttach}) {
        SCOPED_TRACE(mode);
        ZGeometryFramework fw;
        ASSERT_EQ(Download(fw, zfixture::ZSceneStream().Build(), CZReaderZWS::kModeReplace).code, 7);
        CZWorld& world = *Current(fw);
        ZRequester requester(FindObject(world, "Lamp"));
        ZSceneDesc incoming = Incoming();
        // The camera's record now refers to property 0, the world's pose, instead of property 2.
        // The shape keeps its own pose, so the checks below can tell a dropped reference from
        // poses lost altogether.
        incoming.cameraOnWorldPose = true;
        const auto r = Download(fw, zfixture::ZSceneStream(incoming).Build(), mode, &requester);
        ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
        auto* camera = dynamic_cast<CZCamera*>(FindObject(world, "Cam2"));
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetKS(), nullptr);
        ASSERT_NE(FindObject(world, "Stool"), nullptr);
        EXPECT_NE(FindObject(world, "Stool")->GetKS(), nullptr);
        // Destroying the camera later touches nothing that is gone.
        fw.Universe().DestroyEntityNow(camera, true);
        EXPECT_EQ(FindObject(world, "Cam2"), nullptr);
    }
    // The loaded object itself on the world's pose: attached without a
    // transform, in the target's place all the same.
    ZGeometryFramework fw;
    ASSERT_EQ(Download(fw, zfixture::ZSceneStream().Build(), CZReaderZWS::kModeReplace).code, 7);
    CZWorld& world = *Current(fw);
    ZRequester requester(FindObject(world, "Lamp"));
    ZSceneDesc incoming = Incoming();
    incoming.shapeOnWorldPose = true;
    const auto r =
        Download(fw, zfixture::ZSceneStream(incoming).Build(), CZReaderZWS::kModeAttach, &requester);
    ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
    CZObject* stool = FindObject(world, "Stool");
    ASSERT_NE(stool, nullptr);
    EXPECT_EQ(stool->GetKS(), nullptr);
    ASSERT_EQ(requester.told.size(), 1u);
    EXPECT_EQ(requester.told[0], stool);
    EXPECT_EQ(FindObject(world, "Lamp"), nullptr) << "the target is destroyed";
}

// The target is destroyed with its children; a requester naming the world
// (which holds the loaded object) leaves the loaded object where it arrived.
TEST(WholeStream, AttachNeverDestroysTheWorldTheObjectArrivesIn) {
    ZGeometryFramework fw;
    ASSERT_EQ(Download(fw, zfixture::ZSceneStream().Build(), CZReaderZWS::kModeReplace).code, 7);
    CZWorld* world = Current(fw);
    ZRequester requester(world);
    const auto r =
        Download(fw, zfixture::ZSceneStream(Incoming()).Build(), CZReaderZWS::kModeAttach, &requester);
    ASSERT_EQ(r.code, 7) << "step " << r.failedStep;
    ASSERT_EQ(Current(fw), world);
    ASSERT_EQ(requester.told.size(), 1u);
    CZObject* stool = FindObject(*world, "Stool");
    ASSERT_NE(stool, nullptr);
    EXPECT_EQ(requester.told[0], stool);
    // The loaded object stays where it arrived, as the last child, since there is no target whose
    // place it could take.
    EXPECT_EQ(world->GetChildIndex(stool), world->GetChildCount() - 1);
    // Nothing of the scene it arrived in was destroyed.
    for (const char* name : {"Cam", "Chair", "Lamp"}) EXPECT_NE(FindObject(*world, name), nullptr) << name;
}

TEST(WholeStream, AModeOfNoMeaningReadsNothingAndSucceeds) {
    ZGeometryFramework fw;
    // Both sections count as read, yet no world appears and the clock stays at 0 instead of taking
    // the stream's 2.5.
    const auto r = Download(fw, zfixture::ZSceneStream().Build(), 7);
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.sectionsRead, 2);
    EXPECT_EQ(fw.Universe().GetWorldCount(), 0);
    EXPECT_EQ(fw.clock->GetTime(), 0.0f);
}

TEST(WholeStream, EveryTruncationFailsWithTheCodeOfWhereItStops) {
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed sections" : "raw sections");
        ZStreamFixture f = zfixture::ZSceneStream();
        for (auto& s : f.sections) s.compressed = compressed;
        const Bytes bytes = f.Build();
        // From this offset on the bytes belong to the sections; before it lie the header, the info
        // block and the table.
        const size_t head = f.HeadSize();
        const size_t section1 = head + f.Stored(0).size();
        // The graph block (its length and present byte) is read after the
        // world was installed: a Replace that fails there keeps the world.
        const size_t graphBlock = head + f.sections[0].body.size() - 5;
        // The clock takes its time once its bytes are read (begin tag, length,
        // entity and processor bytes, time).
        const size_t clockTimeRead = head + 2 + 4 + 2 + 4;
        // Covers each length from 0 to one byte short of the whole stream, each with a new
        // framework and reader so that no state carries over. No mode is set, so the checks rest
        // on the reader's default acting as Replace.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            ZGeometryFramework fw;
            fw.clock->SetTime(9.0f);
            CZReaderZWS reader;
            const auto r = zfixture::ZPlayDownload(bytes.data(), cut, reader, &fw);
            // A short head or a short raw section runs out of bytes and gives -4. A compressed
            // section cut short fails as a whole with -1, before any of its body is used.
            const int32_t want = cut < head || !compressed ? -4 : -1;
            ASSERT_EQ(r.code, want) << "cut at " << cut;
            // For raw sections the range ends at the graph block, because a cut inside that block
            // comes after the world was installed. A compressed section 0 has no such point: any
            // cut in it leaves no world.
            if (cut >= head && (compressed ? cut < section1 : cut < graphBlock)) {
                ASSERT_EQ(fw.Universe().GetWorldCount(), 0)
                    << "a failed Replace adds no world; cut at " << cut;
                // What the body handed over before failing stays: the clock.
                ASSERT_EQ(fw.clock->GetTime(), !compressed && cut >= clockTimeRead ? 2.5f : 9.0f)
                    << "cut at " << cut;
            }
            // Section 0 is complete from here on, so its world stays although section 1 fails. A
            // cut exactly at this offset hands section 1 no bytes at all, which must fail too.
            if (cut >= section1) {
                ASSERT_EQ(r.sectionsRead, 1);
                ASSERT_EQ(fw.Universe().GetWorldCount(), 1);
            }
        }
    }
}

TEST(WholeStream, RandomCorruptionsReadOrFailWithTheCodesOfTheFormat) {
    // The fixed seed makes the rounds repeatable: the standard defines the output of mt19937, and
    // the code takes remainders of it instead of using library distributions, whose results may
    // differ between platforms.
    std::mt19937 random(20261214);
    int read = 0, failed = 0;
    for (const bool compressed : {false, true}) {
        ZStreamFixture f = zfixture::ZSceneStream();
        // In raw sections a changed byte reaches the record readers directly; in compressed ones
        // it has to get through inflation first.
        for (auto& s : f.sections) s.compressed = compressed;
        const Bytes clean = f.Build();
        const int rounds = compressed ? 500 : 2500;
        for (int round = 0; round < rounds; ++round) {
            Bytes bytes = clean;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < flips; ++k) {
                // Mostly inside the sections, where the records are.
                const size_t at = random() % 4 ? f.HeadSize() + random() % (bytes.size() - f.HeadSize())
                                               : random() % bytes.size();
                // About one change in three flips a single bit; the others store a random byte,
                // which may happen to equal the old one. Positions may also repeat, so a round can
                // end up with fewer changes than flips, or none.
                bytes[at] =
                    static_cast<uint8_t>(random() % 3 == 0 ? bytes[at] ^ (1u << (random() % 8)) : random());
            }
            const int32_t mode = static_cast<int32_t>(random() % 5);
            ZGeometryFramework fw;
            // Every mode but Replace reads into a scene; Attach puts the
            // loaded object in the place of the scene's camera.
            std::unique_ptr<ZRequester> requester;
            if (mode != CZReaderZWS::kModeReplace) {
                // The scene comes from the unchanged bytes, so this read has to succeed; only the
                // second download is the one under test.
                ASSERT_EQ(Download(fw, clean, CZReaderZWS::kModeReplace).code, 7);
                if (mode == CZReaderZWS::kModeAttach)
                    requester = std::make_unique<ZRequester>(FindObject(*Current(fw), "Cam"));
            }
            const int32_t code = DownloadCorrupt(fw, bytes, mode, requester.get()).code;
            if (code == 7) {
                ++read;
            } else {
                ++failed;
                // Stops at the first unexpected code. With the fixed seed, the round and mode in
                // the message are enough to find the case again.
                ASSERT_TRUE(code == -1 || code == -4 || code == -81)
                    << "round " << round << " mode " << mode << " code " << code;
            }
        }
    }
    // Both outcomes have to occur; otherwise the loop would have exercised only the failing or
    // only the succeeding paths.
    EXPECT_GT(failed, 0);
    EXPECT_GT(read, 0);
}

}  // namespace whole_stream_test
