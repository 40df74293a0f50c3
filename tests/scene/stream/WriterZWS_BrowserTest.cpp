// The browser writer's final file: the container against the independent
// fixture writer, the output folder's rules, and universes that read back and
// save again to the same bytes.
#include "foundation/runtime/Result.h"
#include "foundation/values/TypedValueText.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/RectangleCurve.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/deformers/SkinDeform.h"
#include "geometry/deformers/WaveDeform.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "geometry/model/Geometry.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "geometry/modifiers/GeometryGenerator.h"
#include "geometry/modifiers/TextureProjector.h"
#include "geometry/particles/ParticleSystem.h"
#include "geometry/primitives/ClipBox.h"
#include "geometry/primitives/MeshCone.h"
#include "geometry/primitives/MeshCube.h"
#include "geometry/primitives/MeshCylinder.h"
#include "geometry/primitives/MeshExtrusion.h"
#include "geometry/primitives/MeshGrid.h"
#include "geometry/primitives/MeshRevolution.h"
#include "geometry/primitives/MeshSphere.h"
#include "geometry/text/TextGeom.h"
#include "render/RenderClasses.h"
#include "render/media/2DText.h"
#include "render/media/Image.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "scene/managers/GeomModelingMgr.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace writer_zws_browser_test {

using namespace zwriter;
using zfixture::ZStreamFixture;

// A framework with the geometry and media classes and no world: a Replace
// read makes one.
struct ZReadFramework : ZStreamFramework {
    ZReadFramework()
        : ZStreamFramework([](CZEntityFactory& f) {
              ZRegisterGeometryClasses(f);
              ZRegisterRenderClasses(f);
          }) {}
};

// Plays the bytes through a new reader into the framework and answers the result code, 7 for
// success. Replace mode puts the stream's universe in place of what the framework holds, so a
// framework without a world gets one here.
int32_t Load(ZStreamFramework& fw, const Bytes& bytes) {
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

// Saves the framework's universe as name in the folder and answers the file.
Bytes SaveBytes(ZStreamFramework& fw, const ZScratchFolder& folder, const char* name, int32_t selection = 1) {
    // A failed save is reported with EXPECT because the ASSERT macros return without a value and
    // cannot be used in a function that answers one. The read then goes on; a file that cannot be
    // opened gives empty bytes, so a caller's comparison fails as well.
    CZWriterZWS_Browser writer(folder.path);
    EXPECT_EQ(ZSave(writer, fw, name, selection), 7);
    return ZReadFile(folder.File(name));
}

TEST(WriterZWS_Browser, TheFinalFileIsTheContainerTheFixtureWriterAssembles) {
    // 0, 1 and 5 progressive data maps: part sections 0 to 3 and one outside,
    // one of them stored raw.
    struct MapSpec {
        const char* name;
        int32_t part;
        bool raw;
    };
    // The last list is deliberately out of order: its part sections are 3, 9, 0, 2, 1, and the
    // file must hold a, b, c, d and then "out".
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
            // The expected order comes from the map's sorted keys: buckets 0 to 3 are the part
            // sections of the same number, and bucket 4 gathers the rest. Within a bucket the maps
            // keep the order in which they were added, as the writer must.
            std::map<int32_t, std::vector<ZWritableDataMap*>> byPart;
            for (const MapSpec& m : maps) {
                auto* map = fw.AddMap(new ZWritableDataMap(m.name, m.part, {float(m.part), 0.5f}, m.raw));
                // For example, part 2 goes to bucket 2, while part 9 goes to bucket 4 and so comes
                // last.
                byPart[m.part >= 0 && m.part <= 3 ? m.part : 4].push_back(map);
            }
            ZProbeWriter writer(folder.path);
            ASSERT_EQ(ZSave(writer, fw, "c.ivx", selection, true, 3, 4), 7);

            ZStreamFixture expected;
            expected.iForm = selection == 0;
            expected.callerValues[0] = 3;
            expected.callerValues[1] = 4;
            // The universe comes first, as kind 1 and compressed; the data maps below are kind 2.
            // Its body is taken after the save, so it must match what the persister wrote during
            // the save.
            expected.sections.push_back({fw.UniverseBody(), 1, true});
            for (const auto& [part, list] : byPart)
                for (ZWritableDataMap* map : list) {
                    // One item per section: the count 1, the map's stream address, the record's
                    // length and the record, so the body is 12 bytes longer than the record.
                    zfixture::ZRecordBytes body;
                    const Bytes record = map->Part2();
                    body.I32(1)
                        .I32(map->GetStreamAddress())
                        .I32(static_cast<int32_t>(record.size()))
                        .Append(record);
                    // A map that says its part is compressed already must not be compressed again,
                    // so its section is expected raw. In the third universe that is "c" alone.
                    expected.sections.push_back({body.b, 2, !map->storedRaw});
                }
            const Bytes file = ZReadFile(folder.File("c.ivx"));
            EXPECT_EQ(file, expected.Build());
            // The hook saw each section at its place in the file.
            ASSERT_EQ(writer.copied.size(), expected.sections.size());
            // The first section must start right behind the head, and each later one where the one
            // before ended. Adding up the stored sizes must finish exactly at the file's length,
            // so there is neither a gap between sections nor anything after the last one.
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
    // The output folder sits inside another scratch folder, so that a file written through
    // "../escaped.ivx" would land where outer.Names() sees it.
    const std::string inner = outer.File("out");
    ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
    ZWriterFramework fw;
    CZWriterZWS_Browser writer(inner);
    // The list holds an empty name, the two folder names, a step upwards, a subfolder, an absolute
    // path and a backslash. The backslash is an ordinary character in a POSIX file name, but the
    // writer must refuse it too.
    for (const char* name : {"", ".", "..", "../escaped.ivx", "sub/a.ivx", "/tmp/abs.ivx", "a\\b.ivx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ZSave(writer, fw, name), -1);
    }
    // A null name must give the same -1 as the refused names above.
    EXPECT_EQ(ZSave(writer, fw, nullptr), -1);
    // Nothing was made beside the folder or in it.
    EXPECT_EQ(outer.Names(), std::vector<std::string>{"out"});
    struct stat st {};
    // lstat looks at the name itself and does not follow links, so even a link pointing nowhere
    // would be noticed here.
    EXPECT_NE(lstat("/tmp/abs.ivx", &st), 0);
    ZScratchFolder probe;
    // The probe gives up its own folder and takes over the inner one, to list it with Names(). Its
    // destructor then removes the inner folder. As it is declared after outer it is destroyed
    // first, so the inner folder is gone when outer clears its own.
    rmdir(probe.path.c_str());
    probe.path = inner;
    EXPECT_TRUE(probe.Names().empty());
}

TEST(WriterZWS_Browser, AFailingSaveLeavesTheEarlierFileAsItWas) {
    ZScratchFolder folder;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ZWriteFile(folder.File("keep.ivx"), earlier);
    ZWriterFramework fw;
    // The map fails in WritePartData, after the save has begun, so this is not a refusal of the
    // name. The target must not have been touched by then.
    fw.AddMap(new ZWritableDataMap("bad", 0, {1.0f}))->failWrite = true;
    CZWriterZWS_Browser writer(folder.path);
    EXPECT_EQ(ZSave(writer, fw, "keep.ivx"), -5);
    EXPECT_EQ(ZReadFile(folder.File("keep.ivx")), earlier);
    // The one name also shows that no temporary file stays behind after the failure.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"keep.ivx"});
}

TEST(WriterZWS_Browser, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    ZScratchFolder folder, elsewhere;
    const Bytes victim = {'v'};
    ZWriteFile(elsewhere.File("victim"), victim);
    // The target name is now a link to a file in another folder. Opening it for writing in the
    // ordinary way would follow the link and overwrite "victim".
    ASSERT_EQ(symlink(elsewhere.File("victim").c_str(), folder.File("s.ivx").c_str()), 0);
    ZWriterFramework fw;
    const Bytes saved = SaveBytes(fw, folder, "s.ivx");
    struct stat st {};
    // lstat and not stat: stat would follow a link left in place and report the regular file
    // behind it, so the check for a regular file would pass wrongly.
    ASSERT_EQ(lstat(folder.File("s.ivx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The permission bits are checked exactly: the owner may read and write, everyone else may
    // only read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ZReadFile(elsewhere.File("victim")), victim);
    // 69 bytes are the header of 28 and the info block of 41. A longer file has at least something
    // behind them.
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
    // The setting is changed after the read and before the first save, so it affects only how "a"
    // is written. The mesh must come back all the same.
    mesh->SetLong(zgeomparam::kPartSection, 0, 3);
    const Bytes a = SaveBytes(first, folder, "a.ivx");
    // Both rounds read "a" into a new framework and save it again in the ordinary form. The
    // selection only decides whether the "I" form is tried as well.
    for (const int32_t selection : {1, 0}) {
        SCOPED_TRACE(selection);
        ZReadFramework second;
        ASSERT_EQ(Load(second, a), 7);
        auto* back = dynamic_cast<CZMeshSurface*>(second.universe.GetCurrentWorld()->GetDataMaps()[0]);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetLong(zmeshparam::kVertexCount, 0), 4);
        // The comparison is with the first save, not with the fixture's stream: what must be
        // stable is the writer's own output after a read.
        EXPECT_EQ(SaveBytes(second, folder, "b.ivx"), a);
        if (selection == 0) {
            // The "I" form: only a reader told to expect it takes it.
            const Bytes i = SaveBytes(second, folder, "i.ivx", 0);
            EXPECT_EQ(std::string(i.begin(), i.begin() + 12), std::string("ILVO StreamI", 12));
            // Load uses a reader with nothing set but the download mode, so the "I" form must be
            // refused. This read may leave the framework in any state, and nothing uses it
            // afterwards.
            EXPECT_NE(Load(second, i), 7);
        }
    }
}

using Family = CZEntityFactory::Family;

// One class the entity factory makes: how it joins a world, the values that
// differ from its defaults, and what must come back.
struct ZClassRow {
    // The key for finding the entity again after the read, and for checking that each class of the
    // factory has a row.
    int32_t classId;
    const char* label;
    // Sets non-default values (and links) on the entity in the framework.
    std::function<void(CZEntity&, ZStreamFramework&)> set;
    // The parameters compared as text before the save and after the read. The list may be empty;
    // then the links and the bytes of the second save are the only checks.
    std::vector<CZParamID> params;
};

// Find compares this name in full, so helpers such as "ProbeMesh" or "Probe1", even when they are
// of the same class, are not taken for the entity under test.
constexpr const char* kEntityName = "Probe";

// The entity of the row in a framework's current world (the clock and the
// world are the universe's own).
CZEntity* Find(ZStreamFramework& fw, int32_t classId) {
    CZWorld* world = fw.universe.GetCurrentWorld();
    // The clock is answered before the world is looked at, so it is found even in a framework that
    // has no world yet.
    if (classId == CZClock::kClassID) return fw.clock;
    if (!world) return nullptr;
    if (classId == CZWorld::kClassID) return world;
    // By name; a class that travels without its name: the last of the class
    // (the probe is added after the world's own entities).
    const auto in = [&](const auto& list) -> CZEntity* {
        // An entity with the right name ends the search at once. One that is not exposed by name
        // is only remembered, and each later one takes its place, so the last is answered when no
        // name matches. Empty slots and other classes are passed over.
        CZEntity* unnamed = nullptr;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            CZEntity* e = list[i];
            if (!e || e->GetClassID() != classId) continue;
            if (std::string(e->GetNameText()) == kEntityName) return e;
            if (!e->IsExposedByName()) unnamed = e;
        }
        return unnamed;
    };
    // The world keeps its entities in four lists, and the class id alone does not say which one to
    // search, so they are tried in turn. The answer is null if none has it.
    if (CZEntity* e = in(world->GetObjects())) return e;
    if (CZEntity* e = in(world->GetProperties())) return e;
    if (CZEntity* e = in(world->GetProcessors())) return e;
    return in(world->GetDataMaps());
}

// Turns a parameter of whatever type into text, so that numbers, colours, vectors and strings can
// all be kept in one map and compared the same way.
std::string Text(CZEntity& e, CZParamID id) {
    CZTypedValue v;
    e.GetValue(id, v);
    CZString s;
    ZFormatValue(v, s, false);
    return s.GetText();
}

std::string NameOf(const CZEntity* e) {
    return e ? e->GetNameText() : "(none)";
}

// The links every object may have: its pose, a shape's geometry and material,
// a composite's composite geometry.
std::vector<std::string> Links(CZEntity& e) {
    // The casts are independent of each other, so one entity may give several lines: a shape gives
    // its pose, its geometry and its material. An entity with none of these links gives an empty
    // list. Pointers differ between two frameworks, so names and positions are compared instead.
    std::vector<std::string> out;
    // Poses travel without names: the pose is known by its position.
    if (auto* o = dynamic_cast<CZObject*>(&e))
        out.push_back("pose " +
                      (o->GetKS() ? Text(*o->GetKS(), CZFullKS::kPosition) : std::string("(none)")));
    if (auto* s = dynamic_cast<CZShape*>(&e)) {
        out.push_back("geometry " + NameOf(s->GetGeometry()));
        out.push_back("material " + NameOf(s->GetMaterial()));
    }
    if (auto* c = dynamic_cast<CZCompositeObject*>(&e))
        out.push_back("composite geometry " + NameOf(c->GetCompositeGeomEntity()));
    // A geometry modifier: the geometry it writes.
    if (auto* m = dynamic_cast<IZGeomModifier*>(&e))
        out.push_back("target " + NameOf(m->GetTargetGeometry()));
    return out;
}

// This and the next two helpers write the value at index 0, which keeps the rows below short.
void SetF(CZEntity& e, CZParamID id, float v) {
    e.SetFloat(id, 0, v);
}
void SetL(CZEntity& e, CZParamID id, int32_t v) {
    e.SetLong(id, 0, v);
}
void SetC(CZEntity& e, CZParamID id, CZColor c) {
    e.SetColor(id, 0, c);
}

// A pose for the object, added to the world.
void GivePose(CZEntity& e, ZStreamFramework& fw) {
    // The entity must be an object: the cast is not checked, and any other class would give a null
    // pointer that SetKS is then called on.
    auto* object = dynamic_cast<CZObject*>(&e);
    auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
    pose->SetName("ProbePose");
    // The position is what identifies this pose after the read, since Links prints it in place of
    // a name. A pose that was lost or replaced by another would show different text.
    pose->SetPositionXYZ(1.0f, -2.0f, 3.5f);
    fw.AddPropertyToWorld(pose, 0);
    object->SetKS(pose);
}

void ObjectValues(CZEntity& e, ZStreamFramework& fw) {
    // Gives the values common to the object classes. The light rows and most object rows start
    // with this and then add their own; kObjectParams lists the three flags it sets.
    GivePose(e, fw);
    e.SetBool(CZObject::kVisible, false);
    e.SetBool(CZObject::kPickable, false);
    e.SetBool(CZObject::kCastsShadows, true);
}
const std::vector<CZParamID> kObjectParams = {CZObject::kVisible, CZObject::kPickable,
                                              CZObject::kCastsShadows};

std::vector<CZParamID> With(std::vector<CZParamID> a, std::initializer_list<CZParamID> more) {
    // The list is taken by value, so adding to it leaves the shared kObjectParams and kLightParams
    // unchanged.
    a.insert(a.end(), more);
    return a;
}

// A shape with its pose, showing a new geometry of the class, in the world.
CZShape* ShapeShowing(ZStreamFramework& fw, int32_t geometryClass, const char* name) {
    // Builds the target that the modifier rows need. It works in the framework's current world, so
    // one must exist.
    auto* shape = dynamic_cast<CZShape*>(fw.CreateObject(CZShape::kClassID));
    shape->SetName(name);
    fw.AddObject(shape, 0);
    // Being in the world's list of objects does not make the shape part of the hierarchy, so it is
    // also appended as a child of the world.
    EXPECT_EQ(zr::kOk, fw.universe.GetCurrentWorld()->AppendChild(shape));
    GivePose(*shape, fw);
    CZEntity* geometry = fw.CreateDataMap(geometryClass);
    // The geometry's name is derived from the shape's: "Probe1" gives "Probe1Geometry". Links
    // prints that name as the target of a geometry modifier, so each call within a row needs its
    // own name.
    geometry->SetName((std::string(name) + "Geometry").c_str());
    fw.AddDataMapToWorld(geometry, 0);
    shape->SetGeometry(geometry);
    return shape;
}

void LightValues(CZEntity& e, ZStreamFramework& fw) {
    // The pose and the object flags come first, then the three values that kLightParams adds for
    // all the light rows.
    ObjectValues(e, fw);
    e.SetBool(CZLight::kOn, false);
    SetC(e, CZLight::kDiffuseColor, {0.25f, 0.5f, 0.75f, 1.0f});
    SetF(e, CZLight::kIntensity, 2.5f);
}
// Built from kObjectParams, so it must stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions, and an earlier place would copy an empty list.
const std::vector<CZParamID> kLightParams =
    With(kObjectParams, {CZLight::kOn, CZLight::kDiffuseColor, CZLight::kIntensity});

const std::vector<ZClassRow>& Rows() {
    // The table is built on the first call and kept. The coverage check and the main loop
    // therefore go over the same rows.
    static const std::vector<ZClassRow> rows = {
        {CZNullObject::kClassID, "null object",
         [](CZEntity& e, ZStreamFramework& fw) { ObjectValues(e, fw); }, kObjectParams},
        {CZCompositeObject::kClassID, "composite object",
         [](CZEntity& e, ZStreamFramework& fw) {
             ObjectValues(e, fw);
             SetF(e, CZObject::kTransparency, 0.25f);
             CZEntity* geometry = fw.CreateDataMap(CZCompositeGeom::kClassID);
             geometry->SetName("ProbeComposite");
             fw.AddDataMapToWorld(geometry, 0);
             // The cast to a reference throws if the factory made some other class under this id,
             // so a wrong row fails at once. The same form is used in the rows below.
             dynamic_cast<CZCompositeObject&>(e).SetCompositeGeom(geometry);
         },
         With(kObjectParams, {CZObject::kTransparency})},
        {CZWorld::kClassID,
         "world",
         [](CZEntity& e, ZStreamFramework&) { SetF(e, CZWorld::kSnapDistance, 0.25f); },
         {CZWorld::kSnapDistance}},
        {CZShape::kClassID, "shape",
         [](CZEntity& e, ZStreamFramework& fw) {
             ObjectValues(e, fw);
             auto* material = dynamic_cast<CZMaterial*>(fw.CreateProperty(CZMaterial::kClassID));
             material->SetName("ProbeMaterial");
             fw.AddPropertyToWorld(material, 0);
             CZEntity* mesh = fw.CreateDataMap(CZMeshSurface::kClassID);
             mesh->SetName("ProbeMesh");
             fw.AddDataMapToWorld(mesh, 0);
             auto& shape = dynamic_cast<CZShape&>(e);
             // Both links are by entity, and both entities were added to the world first. After
             // the read, Links must find "ProbeMesh" and "ProbeMaterial" again.
             shape.SetGeometry(mesh);
             shape.SetMaterial(material, false);
             SetF(e, CZObject::kTransparency, 0.5f);
         },
         With(kObjectParams, {CZObject::kTransparency})},
        // A cursor is always visible once read.
        {CZ3DCursor::kClassID, "3D cursor",
         [](CZEntity& e, ZStreamFramework& fw) {
             ObjectValues(e, fw);
             // Takes back the false that ObjectValues has just set. kObjectParams still lists
             // kVisible, and since the read gives true, a saved false would fail the comparison.
             e.SetBool(CZObject::kVisible, true);
         },
         kObjectParams},
        {CZImageObject::kClassID, "image object",
         [](CZEntity& e, ZStreamFramework& fw) {
             ObjectValues(e, fw);
             CZEntity* image = fw.CreateDataMap(CZImage::kClassID);
             image->SetName("ProbeImage");
             fw.AddDataMapToWorld(image, 0);
             // Links has no line for an image, so this link is seen only through the bytes: the
             // second save must repeat what the first one wrote.
             dynamic_cast<CZImageObject&>(e).SetImage(image);
             e.SetBool(CZImageObject::kAnchored, true);
             SetF(e, CZImageObject::kDepth, 0.75f);
             SetL(e, CZImageObject::kHorizontalAlignment, 2);
         },
         With(kObjectParams,
              {CZImageObject::kAnchored, CZImageObject::kDepth, CZImageObject::kHorizontalAlignment})},
        {CZSpotLight::kClassID, "spot light",
         [](CZEntity& e, ZStreamFramework& fw) {
             LightValues(e, fw);
             SetF(e, CZSpotLight::kConeAngle, 1.25f);
             SetF(e, CZSpotLight::kSoftness, 0.5f);
         },
         With(kLightParams, {CZSpotLight::kConeAngle, CZSpotLight::kSoftness})},
        {CZPointLight::kClassID, "point light",
         [](CZEntity& e, ZStreamFramework& fw) {
             LightValues(e, fw);
             SetF(e, CZPointLight::kRadius, 7.5f);
             SetL(e, CZPointLight::kAttenuationMode, 2);
         },
         With(kLightParams, {CZPointLight::kRadius, CZPointLight::kAttenuationMode})},
        {CZDirectionalLight::kClassID, "directional light",
         [](CZEntity& e, ZStreamFramework& fw) {
             LightValues(e, fw);
             SetC(e, CZLight::kSpecularColor, {0.1f, 0.2f, 0.3f, 1.0f});
         },
         With(kLightParams, {CZLight::kSpecularColor})},
        {CZCamera::kClassID, "camera",
         [](CZEntity& e, ZStreamFramework& fw) {
             ObjectValues(e, fw);
             SetF(e, CZCamera::kNear, 0.25f);
             SetF(e, CZCamera::kFar, 500.0f);
             SetF(e, CZCamera::kFieldOfView, 0.75f);
             SetC(e, CZCamera::kBackgroundColor, {0.2f, 0.3f, 0.4f, 1.0f});
             e.SetBool(CZCamera::kOrthographic, true);
         },
         With(kObjectParams, {CZCamera::kNear, CZCamera::kFar, CZCamera::kFieldOfView,
                              CZCamera::kBackgroundColor, CZCamera::kOrthographic})},
        {CZFullKS::kClassID,
         "pose",
         [](CZEntity& e, ZStreamFramework&) {
             // The components of each value differ from one another, so an exchanged pair of axes
             // would change the text that is compared.
             e.SetVct3(CZFullKS::kPosition, 0, {1.5f, -2.0f, 4.0f});
             CZOrientation ori;
             ori.SetEulerXYZ(0.5f, 0.25f, -0.75f);
             e.SetOri(CZFullKS::kOrientation, 0, ori);
             e.SetVct3(CZFullKS::kScale, 0, {2.0f, 0.5f, 3.0f});
         },
         {CZFullKS::kPosition, CZFullKS::kOrientation, CZFullKS::kScale}},
        {CZMaterial::kClassID,
         "material",
         [](CZEntity& e, ZStreamFramework&) {
             SetC(e, CZMaterial::kMainColor, {0.9f, 0.1f, 0.2f, 1.0f});
             SetF(e, CZMaterial::kShininess, 0.625f);
             SetF(e, CZMaterial::kTransparency, 0.375f);
             SetC(e, CZMaterial::kEmission, {0.1f, 0.2f, 0.3f, 1.0f});
         },
         {CZMaterial::kMainColor, CZMaterial::kShininess, CZMaterial::kTransparency, CZMaterial::kEmission}},
        {CZClock::kClassID,
         "clock",
         [](CZEntity& e, ZStreamFramework&) {
             SetF(e, CZClock::kEndParam, 42.0f);
             e.SetBool(CZClock::kLoopParam, false);
         },
         {CZClock::kEndParam, CZClock::kLoopParam}},
        {CZCompositeGeom::kClassID,
         "composite geometry",
         [](CZEntity& e, ZStreamFramework& fw) {
             // It takes the world's composite geometry's place.
             CZWorld* world = fw.universe.GetCurrentWorld();
             // The old composite geometry is fetched before the new one takes its place, because
             // afterwards the world no longer leads to it. It is deleted last, when the world has
             // stopped using it.
             CZEntity* old = world->GetCompositeGeomEntity();
             world->SetCompositeGeom(&e);
             fw.DeleteDataMap(old);
         },
         {}},
        {CZMeshSurface::kClassID,
         "mesh surface",
         [](CZEntity& e, ZStreamFramework&) {
             auto& mesh = dynamic_cast<CZMeshSurface&>(e);
             {
                 CZGeometryLock lock(mesh, 0x7701F);
                 // The inner block ends the lock's life before the settings below are made. The
                 // vertices are inserted and filled while it is held.
                 mesh.InsertVertices(3, 0);
                 // The three points are (0, 0, -1), (1, 2, -1) and (2, 4, -1). kVertexCount is
                 // among the row's parameters, so 3 must come back although no parameter was set
                 // for it.
                 for (int32_t i = 0; i < 3; ++i) mesh.SetVertexPosition(i, {float(i), 2.0f * i, -1.0f});
             }
             e.SetBool(zgeomparam::kDataInPart2, true);
             e.SetBool(zmeshparam::kSmooth, true);
             SetF(e, zmeshparam::kCreaseAngle, 0.5f);
         },
         {zmeshparam::kVertexCount, zgeomparam::kDataInPart2, zmeshparam::kSmooth, zmeshparam::kCreaseAngle}},
        // A linked image: its URL, the file name taken from it, no pixels.
        {CZImage::kClassID,
         "image",
         [](CZEntity& e, ZStreamFramework&) {
             e.SetBool(CZImage::kLinkedParam, true);
             // Only the URL is set. The row compares kFileNameParam as well, so the name derived
             // from it must be the same before the save and after the read.
             e.SetString(CZImage::kURLParam, 0, "http://example.org/maps/wood.png");
             e.SetBool(CZImage::kRayTracedParam, false);
         },
         {CZImage::kLinkedParam, CZImage::kURLParam, CZImage::kFileNameParam, CZImage::kRayTracedParam}},
        // A 2D text: text, font name, style, size and colour come back.
        {CZ2DText::kClassID,
         "2D text",
         [](CZEntity& e, ZStreamFramework&) {
             e.SetString(CZ2DText::kTextParam, 0, "Probe label");
             // The font name goes through the class's own setter, while the comparison reads it
             // back as a parameter.
             dynamic_cast<CZ2DText&>(e).SetFontName("Times New Roman");
             SetL(e, CZ2DText::kSizeParam, 14);
             SetL(e, CZ2DText::kStyleParam, 3);
             SetC(e, CZ2DText::kColorParam, {0.25f, 0.5f, 0.75f, 0.5f});
         },
         {CZ2DText::kTextParam, CZ2DText::kFontNameParam, CZ2DText::kSizeParam, CZ2DText::kStyleParam,
          CZ2DText::kColorParam}},
        // A linked movie: its URL, the file name taken from it, no bytes.
        {CZMovie::kClassID,
         "movie",
         [](CZEntity& e, ZStreamFramework&) {
             e.SetBool(CZMovie::kLinkedParam, true);
             e.SetString(CZMovie::kURLParam, 0, "http://example.org/clips/intro.mpeg");
         },
         {CZMovie::kLinkedParam, CZMovie::kURLParam, CZMovie::kFileNameParam}},
        // A sound without bytes (nothing gives a sound a file but a stream):
        // its record, kind 0 and no name, saves and reads back the same.
        {CZSound::kClassID,
         "sound",
         [](CZEntity&, ZStreamFramework&) {},
         {CZSound::kDurationParam, CZSound::kFileNameParam}},
        {CZMeshCube::kClassID,
         "cube",
         [](CZEntity& e, ZStreamFramework&) {
             // Three different sizes, so that an exchange of axes shows. The vertex count is
             // compared without being set: the cube must have as many vertices after the read as
             // before the save. The grid, cylinder, cone, sphere and revolution rows do the same.
             SetF(e, zcubeparam::kSizeX, 2.5f);
             SetF(e, zcubeparam::kSizeY, 0.5f);
             SetF(e, zcubeparam::kSizeZ, 4.0f);
         },
         {zcubeparam::kSizeX, zcubeparam::kSizeY, zcubeparam::kSizeZ, zmeshparam::kVertexCount}},
        {CZClipBox::kClassID,
         "clip box",
         [](CZEntity& e, ZStreamFramework&) {
             SetF(e, zcubeparam::kSizeX, 1.5f);
             SetF(e, zcubeparam::kSizeY, 3.0f);
             SetF(e, zcubeparam::kSizeZ, 0.25f);
         },
         {zcubeparam::kSizeX, zcubeparam::kSizeY, zcubeparam::kSizeZ}},
        {CZMeshGrid::kClassID,
         "grid",
         [](CZEntity& e, ZStreamFramework&) {
             SetL(e, zprimparam::kGridColumns, 5);
             SetL(e, zprimparam::kGridRows, 3);
         },
         {zprimparam::kGridColumns, zprimparam::kGridRows, zmeshparam::kVertexCount}},
        {CZMeshCylinder::kClassID,
         "cylinder",
         [](CZEntity& e, ZStreamFramework&) {
             SetF(e, zprimparam::kCylinderHeight, 2.5f);
             SetF(e, zprimparam::kCylinderDiameter, 0.75f);
             SetL(e, zprimparam::kCylinderSegments, 7);
             SetL(e, zprimparam::kCylinderRings, 3);
             e.SetBool(zprimparam::kCylinderTopCap, true);
             e.SetBool(zprimparam::kCylinderBottomCap, true);
         },
         {zprimparam::kCylinderHeight, zprimparam::kCylinderDiameter, zprimparam::kCylinderSegments,
          zprimparam::kCylinderRings, zprimparam::kCylinderTopCap, zprimparam::kCylinderBottomCap,
          zmeshparam::kVertexCount}},
        {CZMeshCone::kClassID,
         "cone",
         [](CZEntity& e, ZStreamFramework&) {
             SetF(e, zprimparam::kConeHeight, 1.75f);
             SetF(e, zprimparam::kConeDiameter, 2.25f);
             SetL(e, zprimparam::kConeSegments, 9);
             SetL(e, zprimparam::kConeRings, 2);
         },
         {zprimparam::kConeHeight, zprimparam::kConeDiameter, zprimparam::kConeSegments,
          zprimparam::kConeRings, zmeshparam::kVertexCount}},
        {CZMeshSphere::kClassID,
         "sphere",
         [](CZEntity& e, ZStreamFramework&) {
             SetF(e, zprimparam::kSphereRadius, 1.25f);
             SetL(e, zprimparam::kSphereSegments, 11);
             SetL(e, zprimparam::kSphereStacks, 5);
         },
         {zprimparam::kSphereRadius, zprimparam::kSphereSegments, zprimparam::kSphereStacks,
          zmeshparam::kVertexCount}},
        {CZMeshRevolution::kClassID,
         "revolution",
         [](CZEntity& e, ZStreamFramework&) {
             // The row also compares kRevolutionCloseSweep and kRevolutionAxisPreset, which are
             // not set here. They must come back with whatever value they have once the axis has
             // been set.
             SetL(e, zprimparam::kRevolutionSegments, 6);
             SetF(e, zprimparam::kRevolutionSweep, 1.5f);
             e.SetBool(zprimparam::kRevolutionStartCap, true);
             e.SetBool(zprimparam::kRevolutionEndCap, true);
             e.SetVct3(zprimparam::kRevolutionAxis, 0, {0.0f, 0.0f, 1.0f});
         },
         {zprimparam::kRevolutionSegments, zprimparam::kRevolutionSweep, zprimparam::kRevolutionStartCap,
          zprimparam::kRevolutionEndCap, zprimparam::kRevolutionCloseSweep, zprimparam::kRevolutionAxis,
          zprimparam::kRevolutionAxisPreset}},
        {CZMeshExtrusion::kClassID,
         "extrusion",
         [](CZEntity& e, ZStreamFramework&) {
             // The two halves of each pair differ, so an exchange of the first and second value
             // would show.
             e.SetVct2(zprimparam::kExtrusionTwist, 0, {0.25f, 1.5f});
             e.SetVct2(zprimparam::kExtrusionScale, 0, {0.5f, 1.5f});
             SetL(e, zprimparam::kExtrusionSegments, 4);
             SetF(e, zprimparam::kExtrusionDepth, 2.5f);
             e.SetBool(zprimparam::kExtrusionStartCap, true);
             e.SetBool(zprimparam::kExtrusionEndCap, true);
         },
         {zprimparam::kExtrusionTwist, zprimparam::kExtrusionScale, zprimparam::kExtrusionSegments,
          zprimparam::kExtrusionDepth, zprimparam::kExtrusionStartCap, zprimparam::kExtrusionEndCap}},
        {CZSubdivCurve::kClassID,
         "subdivision curve",
         [](CZEntity& e, ZStreamFramework&) {
             SetL(e, zcurve::kLevel, 3);
             e.SetBool(zcurve::kClosed, true);
         },
         {zcurve::kLevel, zcurve::kClosed}},
        {CZCircleCurve::kClassID,
         "circle curve",
         [](CZEntity& e, ZStreamFramework&) {
             SetL(e, zcurve::kCirclePointCount, 9);
             SetF(e, zcurve::kCircleRadius, 2.5f);
             SetF(e, zcurve::kCircleSweep, 3.0f);
             SetL(e, zcurve::kLevel, 2);
         },
         {zcurve::kCirclePointCount, zcurve::kCircleRadius, zcurve::kCircleSweep, zcurve::kLevel}},
        {CZRectangleCurve::kClassID,
         "rectangle curve",
         [](CZEntity& e, ZStreamFramework&) {
             SetF(e, zcurve::kRectangleWidth, 3.5f);
             SetF(e, zcurve::kRectangleHeight, 1.25f);
         },
         {zcurve::kRectangleWidth, zcurve::kRectangleHeight}},
        {CZTextGeom::kClassID,
         "text geometry",
         [](CZEntity& e, ZStreamFramework&) {
             e.SetString(ztextparam::kText, 0, "Probe text");
             SetL(e, ztextparam::kPointSize, 18);
             SetL(e, ztextparam::kAlignment, 2);
             SetF(e, ztextparam::kExtrusionDepth, 0.25f);
             SetC(e, ztextparam::kColor, {0.25f, 0.5f, 0.75f, 1.0f});
         },
         {ztextparam::kText, ztextparam::kPointSize, ztextparam::kAlignment, ztextparam::kExtrusionDepth,
          ztextparam::kColor}},
        {CZParticleSystem::kClassID,
         "particle system",
         [](CZEntity& e, ZStreamFramework&) {
             // Each maximum is set before its minimum and lies above it: 6.0 over 1.5 for the
             // lifetime, 4.0 over 0.75 for the speed. Keep that relation if the numbers change.
             SetF(e, zparticle::kMaxLifetime, 6.0f);
             SetF(e, zparticle::kMinLifetime, 1.5f);
             SetF(e, zparticle::kRate, 12.5f);
             SetF(e, zparticle::kMaxSpeed, 4.0f);
             SetF(e, zparticle::kMinSpeed, 0.75f);
             SetF(e, zparticle::kConeAngle, 0.5f);
             SetL(e, zparticle::kGroupSize, 3);
             SetF(e, zparticle::kParticleSize, 0.125f);
             SetF(e, zparticle::kSpinRate, 2.0f);
             e.SetVct3(zparticle::kAcceleration, 0, {0.0f, -9.75f, 0.5f});
             SetF(e, zparticle::kInheritedVelocity, 0.25f);
             SetL(e, zparticle::kTemplateShape, 4);
         },
         {zparticle::kMaxLifetime, zparticle::kMinLifetime, zparticle::kRate, zparticle::kMaxSpeed,
          zparticle::kMinSpeed, zparticle::kConeAngle, zparticle::kGroupSize, zparticle::kParticleSize,
          zparticle::kSpinRate, zparticle::kAcceleration, zparticle::kInheritedVelocity,
          zparticle::kTemplateShape}},
        {CZCopyGeometry::kClassID,
         "copy geometry",
         [](CZEntity& e, ZStreamFramework& fw) {
             // No parameter is compared for this class, which leaves the links and the bytes of
             // the second save as the check.
             dynamic_cast<CZCopyGeometry&>(e).SetTargetFromShape(
                 ShapeShowing(fw, CZMeshSurface::kClassID, "Probe1"));
         },
         {}},
        {CZGeometryGenerator::kClassID,
         "geometry generator",
         [](CZEntity& e, ZStreamFramework& fw) {
             // C++ does not fix the order in which the three arguments are evaluated, so the
             // shapes may join the world in another order than they are listed. Their names keep
             // them apart, and both saves are compared within one run, so the order does not
             // matter.
             dynamic_cast<CZGeometryGenerator&>(e).SetShapes(
                 ShapeShowing(fw, CZMeshRevolution::kClassID, "Probe1"),
                 ShapeShowing(fw, CZSubdivCurve::kClassID, "Probe2"),
                 ShapeShowing(fw, CZSubdivCurve::kClassID, "Probe3"));
         },
         {}},
        {CZShapeMixer::kClassID,
         "shape mixer",
         [](CZEntity& e, ZStreamFramework& fw) {
             // As with the generator, the order in which these shapes are made is left open, and
             // three different names are needed to tell them apart.
             dynamic_cast<CZShapeMixer&>(e).SetShapes(ShapeShowing(fw, CZMeshSurface::kClassID, "Probe1"),
                                                      ShapeShowing(fw, CZMeshSurface::kClassID, "Probe2"),
                                                      ShapeShowing(fw, CZMeshSurface::kClassID, "Probe3"));
             // A set weight: with distance weighting the graph would derive
             // it from the poses when the framework updates.
             dynamic_cast<CZShapeMixer&>(e).SetDistanceWeighting(false);
             SetF(e, 0, 0.25f);
         },
         {0}},
        {CZTextureProjector::kClassID,
         "texture projector",
         [](CZEntity& e, ZStreamFramework& fw) {
             auto& projector = dynamic_cast<CZTextureProjector&>(e);
             auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
             // This position differs from the (1, -2, 3.5) that ShapeShowing gives its shape, so
             // the two poses do not look alike in the stream. Links does not report the projection
             // pose.
             pose->SetPositionXYZ(0.5f, 1.5f, -2.5f);
             fw.AddPropertyToWorld(pose, 0);
             projector.SetProjectionPose(pose);
             CZShape* shape = ShapeShowing(fw, CZMeshCube::kClassID, "Probe1");
             // The projector takes a geometry and not a shape, so the one that ShapeShowing made
             // is fetched from the shape.
             projector.SetTarget(dynamic_cast<CZGeometry*>(shape->GetGeometry()));
             SetL(e, zprojector::kType, 2);
             e.SetVct2(zprojector::kTiling, 0, {2.0f, 0.5f});
             e.SetBool(zprojector::kGizmoVisible, false);
         },
         {zprojector::kType, zprojector::kTiling, zprojector::kGizmoVisible}},
        {CZWaveDeform::kClassID,
         "wave deformer",
         [](CZEntity& e, ZStreamFramework& fw) {
             dynamic_cast<CZWaveDeform&>(e).SetTargetFromShape(
                 ShapeShowing(fw, CZMeshSurface::kClassID, "Probe1"));
             SetF(e, zwaveparam::kAmplitude, 0.75f);
             SetF(e, zwaveparam::kSpeed, 1.5f);
             SetF(e, zwaveparam::kWavelength, 2.25f);
         },
         {zwaveparam::kAmplitude, zwaveparam::kSpeed, zwaveparam::kWavelength}},
        {CZBendDeform::kClassID,
         "bend deformer",
         [](CZEntity& e, ZStreamFramework& fw) {
             dynamic_cast<CZBendDeform&>(e).SetTargetFromShape(
                 ShapeShowing(fw, CZMeshCube::kClassID, "Probe1"));
             // The limits are set before the angle, and 0.75 lies between -1.5 and 2.5. An angle
             // outside the limits would make the row depend on how the deformer treats it.
             SetF(e, zbendparam::kMinAngle, -1.5f);
             SetF(e, zbendparam::kMaxAngle, 2.5f);
             SetF(e, zbendparam::kAngle, 0.75f);
             SetF(e, zbendparam::kLength, 3.5f);
             SetL(e, zbendparam::kAxisPreset, 3);
             e.SetVct3(zbendparam::kCentre, 0, {0.5f, -1.0f, 0.25f});
         },
         {zbendparam::kMinAngle, zbendparam::kMaxAngle, zbendparam::kAngle, zbendparam::kLength,
          zbendparam::kAxisPreset, zbendparam::kCentre}},
        {CZSkinDeform::kClassID,
         "skin deformer",
         [](CZEntity& e, ZStreamFramework& fw) {
             auto& skin = dynamic_cast<CZSkinDeform&>(e);
             CZFullKS* bones[2] = {};
             // The loop variable is a reference to the pointer, so the assignment fills the array
             // itself. A plain pointer would leave both entries null for SetTargetFromShape.
             for (CZFullKS*& bone : bones) {
                 bone = dynamic_cast<CZFullKS*>(fw.CreateProperty(CZFullKS::kClassID));
                 fw.AddPropertyToWorld(bone, 0);
             }
             skin.SetTargetFromShape(ShapeShowing(fw, CZMeshCube::kClassID, "Probe1"), bones);
             e.SetBool(zskinparam::kLiveBones, false);
             CZMatrix4 m;
             m.m[0][3] = 1.5f;
             // The two matrices go to different bones, 1 and 0, and can be set only after the
             // target and the bones are in place. No parameter of the row shows them, so they are
             // covered by the byte comparison alone.
             skin.SetBoneMatrix(1, m);
             skin.SetInverseBindMatrix(0, m);
         },
         {zskinparam::kLiveBones}},
        {CZPushSurfaceDeform::kClassID,
         "push-surface deformer",
         [](CZEntity& e, ZStreamFramework& fw) {
             dynamic_cast<CZPushSurfaceDeform&>(e).SetTargetFromShape(
                 ShapeShowing(fw, CZMeshSurface::kClassID, "Probe1"));
             SetF(e, zpushparam::kDentRadius, 0.35f);
             SetF(e, zpushparam::kContactRadius, 0.45f);
             SetF(e, zpushparam::kDepth, 0.125f);
         },
         {zpushparam::kDentRadius, zpushparam::kContactRadius, zpushparam::kDepth}},
    };
    return rows;
}

// Every class id the factory makes, by stream code or by class id.
std::map<int32_t, Family> FactoryClasses(const CZEntityFactory& factory) {
    std::map<int32_t, Family> out;
    // Takes over the entity: notes its class id, then deletes it. emplace keeps the first entry,
    // so a class that is met again, by another code or by its id, keeps the family it was first
    // found under.
    const auto take = [&](Family family, CZEntity* e) {
        if (!e) return;
        out.emplace(e->GetClassID(), family);
        delete e;
    };
    for (Family f : {Family::Object, Family::Property, Family::Processor, Family::DataMap, Family::Action,
                     Family::Sensor}) {
        // The counter is wider than the 16-bit code on purpose: a uint16_t would wrap from 0xFFFF
        // to 0, and the loop would not end.
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            CZEntity* e = nullptr;
            // A code the factory refuses makes no entity, which take() passes over.
            (void)factory.CreateFromTag(f, static_cast<uint16_t>(code), e);
            take(f, e);
        }
        // The second pass asks by class id, 0 to 999, and so finds classes that no stream code
        // leads to. A class with neither a code nor an id in this range would stay unnoticed.
        for (int32_t id = 0; id < 1000; ++id) take(f, factory.Create(f, id));
    }
    return out;
}

TEST(WriterZWS_Browser, EveryClassTheFactoryMakesSavesReadsBackAndSavesAgainTheSame) {
    ZWriterFramework probe;  // the classes the build makes, no stand-ins
    const std::map<int32_t, Family> classes = FactoryClasses(probe.factory);
    std::set<int32_t> covered;
    // The check works in one direction: a class of the factory without a row is reported. It uses
    // EXPECT, so one run names all the missing classes and still tests the rows there are.
    for (const ZClassRow& row : Rows()) covered.insert(row.classId);
    for (const auto& [id, family] : classes)
        EXPECT_TRUE(covered.count(id)) << "class " << id << " has no row";

    for (const ZClassRow& row : Rows()) {
        SCOPED_TRACE(row.label);
        ZScratchFolder folder;
        ZWriterFramework fw;
        // The clock and the world exist as soon as the framework does, and the row then works on
        // those. Only an entity that is not found is made and added.
        CZEntity* entity = Find(fw, row.classId);
        if (!entity) {
            // A row whose class the factory scan did not meet is tried as an object; if Create
            // then makes nothing, the assertion below ends the test.
            const Family family = classes.count(row.classId) ? classes.at(row.classId) : Family::Object;
            entity = probe.factory.Create(family, row.classId);
            ASSERT_NE(entity, nullptr);
            // The entity comes from the probe's factory but is to live in fw, so it is given that
            // framework before it is named and added.
            entity->SetFramework(&fw);
            entity->SetName(kEntityName);
            // The base class decides how the entity joins the world. Whatever is neither a
            // processor, an object nor a property is added as a data map.
            if (auto* processor = dynamic_cast<CZProcessor*>(entity)) {
                fw.AddProcessorToWorld(processor, 0, true);
            } else if (auto* object = dynamic_cast<CZObject*>(entity)) {
                fw.AddObject(object, 0);
                EXPECT_EQ(zr::kOk, fw.world->AppendChild(object));
            } else if (auto* property = dynamic_cast<CZProperty*>(entity)) {
                fw.AddPropertyToWorld(property, 0);
            } else {
                fw.AddDataMapToWorld(entity, 0);
            }
        }
        // The values are set only now because several rows create and link entities in the same
        // world, and one replaces the world's composite geometry.
        row.set(*entity, fw);
        // The texts are read back from the entity rather than taken from the row, so a value that
        // a setter adjusts or derives is compared as the entity really holds it.
        std::map<CZParamID, std::string> before;
        for (CZParamID id : row.params) before[id] = Text(*entity, id);
        const std::vector<std::string> linksBefore = Links(*entity);

        CZWriterZWS_Browser writer(folder.path);
        // Saved without a rewind, here and below, so that the clock is not moved and neither save
        // can differ on that account.
        ASSERT_EQ(ZSave(writer, fw, "one.ivx", 1, false), 7);
        const Bytes one = ZReadFile(folder.File("one.ivx"));
        ZReadFramework back;
        ASSERT_EQ(Load(back, one), 7);
        // The entity is looked up in the new framework by the same rules as before. A null here
        // means that the class was not written, or that the reader did not make it.
        CZEntity* read = Find(back, row.classId);
        ASSERT_NE(read, nullptr);
        for (CZParamID id : row.params) EXPECT_EQ(Text(*read, id), before[id]) << "parameter " << id;
        EXPECT_EQ(Links(*read), linksBefore);
        CZWriterZWS_Browser again(folder.path);
        ASSERT_EQ(ZSave(again, back, "two.ivx", 1, false), 7);
        // This catches what neither the parameters nor the links show: anything the read changes
        // or drops from the first file makes the second one differ.
        EXPECT_EQ(ZReadFile(folder.File("two.ivx")), one);
    }
}

TEST(WriterZWS_Browser, ARecordWhoseFlagsDenyAMainRecordStillSavesAndReadsBack) {
    // The world's record in the scene stream with a data-flags byte of 0: it
    // is read all the same, and must be written again.
    zfixture::ZSceneSections sections = zfixture::ZBuildSceneSections();
    Bytes& body = sections.universe;
    // The three bytes are searched for in the universe's body, and the first match is taken. If
    // the fixture's world record begins differently one day, the assertion below stops the test
    // before a wrong byte is changed.
    const Bytes worldHead = {0x6a, 0x00, 0x02};
    auto at = std::search(body.begin(), body.end(), worldHead.begin(), worldHead.end());
    ASSERT_NE(at, body.end());
    // Only the third byte changes, from 2 to 0, and the body keeps its length, so no size inside
    // it has to be adjusted. body refers to the fixture's own section, and the change must come
    // before that is handed to the stream below.
    at[2] = 0;
    ZStreamFixture stream;
    stream.sections.push_back({body, 1, true});
    stream.sections.push_back({sections.progressive, 2, true});
    ZScratchFolder folder;
    ZReadFramework first;
    ASSERT_EQ(Load(first, stream.Build()), 7);
    // The first save is the reference, not the altered stream. If the writer left the world's
    // record out because of its flags, the read below or the second comparison would have to show
    // it.
    const Bytes a = SaveBytes(first, folder, "a.ivx");
    ZReadFramework second;
    ASSERT_EQ(Load(second, a), 7);
    EXPECT_EQ(SaveBytes(second, folder, "b.ivx"), a);
}

}  // namespace writer_zws_browser_test
