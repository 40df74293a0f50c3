// The ray tracer's scene mirror on the product's framework and view manager:
// the mirror rules in tables on real objects, the lights in use, mesh lock
// masks, the texture bytes, shared materials and textures with their counts
// and purging, deferred images, material values worked out here in double,
// image-texture evaluation through the material's layer copy, and settings
// and materials read from hand-built records (tools/fixtures/
// rt_scene_records.py) with values outside their ranges.
#include "raytrace/renderer/RTScene.h"

#include "foundation/math/RTSurfacePoint.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/streams/IMemoryStream.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/primitives/ClipBox.h"
#include "raytrace/renderer/RTRenderer.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"
#include "tests/TestPaths.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/raytrace/RTRenderTestScene.h"
#include "tests/raytrace/RTWorldTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace rt_scene_test {

// The shared world and renderer, with cube meshes, objects under any
// composite, and the renderer's setup and sync steps one by one.
struct ZRTScene : zrtscene::CZRTWorldScene {
    // Builds a cube inside the shared world and returns it. The mirror learns whether coordinates
    // exist from the mesh's coordinate mode, so the mode alone decides how a texture test turns
    // out. It is set after the cube is built, within the same callback.
    CZMeshSurface* Mesh(bool texCoords) {
        return zrtworld::AddMesh(fw(), world, [&](CZMeshSurface& mesh) {
            zmeshtest::MakeCube(mesh);
            if (texCoords) mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        });
    }
    // Creates an entity by class id, gives it a pose, registers it with the lifecycle manager and
    // appends it as the last child of the parent, or of the world when no parent is given. The
    // append order matters to tests that read the mirror's lists by index. A failed insert is
    // reported, but the object is still returned. The result is null when the created class is not
    // a T, so T has to fit the class id.
    template <typename T = CZObject>
    T* Object(int32_t classId, CZCompositeObject* parent = nullptr) {
        CZObject* o = fw().Entities().CreateObject(classId);
        o->SetKS(Pose());
        fw().Lifecycle().AddObject(o, Index());
        CZCompositeObject* into = parent ? parent : world;
        EXPECT_EQ(zr::kOk, into->InsertChild(o, into->GetChildCount()));
        return dynamic_cast<T*>(o);
    }
    // Geometry and material may both be null. A null material is not passed on, which leaves the
    // shape without one of its own, the case the default-material rule needs. Geometry is taken as
    // a plain entity so that a clip box can be passed as well as a mesh.
    CZShape* Shape(CZEntity* geometry, CZMaterial* material, CZCompositeObject* parent = nullptr) {
        auto* s = Object<CZShape>(CZShape::kClassID, parent);
        s->SetGeometry(geometry);
        if (material) s->SetMaterial(material, false);
        return s;
    }
    // A linked image the fake media role downloads; delivered gives it the
    // pixels of a test picture (images of one URL share the cached buffer).
    CZImage* LinkedImage(const char* url, bool load, bool delivered) {
        // Sets up a linked image by hand: it is registered first, then given the locator, the
        // linked flag and the URL, and only then asked to load. With load false the image stays
        // deferred, which is the state RequestDeferredImages looks for.
        auto* image = dynamic_cast<CZImage*>(fw().Entities().CreateDataMap(zcid::kImage));
        fw().Lifecycle().AddDataMapToWorld(image, Index());
        // Downloads go through the fake media role.
        image->SetFramework(&locator);
        image->SetLinked(true);
        image->SetURL(url);
        if (load) image->EnsureLoaded();
        // Pixels are handed over only while a download is running. An image that finds its buffer
        // already cached needs no delivery, so a second image of the same URL is made with
        // delivered false.
        if (delivered && image->IsDownloading()) {
            CZFilePath path;
            path.Set(mediatest::DataPath("rgb.png").c_str());
            image->OnDownloadData(path);
            image->OnDownloadFinished(3);
        }
        return image;
    }
    // The renderer as its setup step leaves it: the mirror built.
    void Mirror() {
        // The mesh entries list the shapes that use them, so they are dropped before the shape
        // list is rebuilt and gathered again from the new list at the end. Call this after any
        // change to objects that the mirror should pick up; nothing here refreshes it by itself.
        r().ClearMeshes();
        r().BuildShapeList();
        r().GetFlags().sceneMirror = false;
        r().BuildMeshList();
    }
    // The scene-sync step.
    void Sync() {
        // Needs a mirror built by Mirror(). The order follows the data: textures are bound to the
        // materials, then refreshed, then material values are taken over, and only then are the
        // shape bytes worked out, since whether a shape is textured depends on what its material
        // was bound to. Revisions are recorded last, once the values they stand for are in place.
        r().UpdateMaterialTextures();
        r().RefreshTextures();
        r().UpdateMaterials();
        r().UpdateShapeFlags();
        r().RecordMaterialRevisions();
    }
    // Finds a record by object address and returns null when the object has none. Pass a live
    // object: a record whose object was deleted keeps a null link, so a null argument would match
    // such a record instead of finding nothing.
    CZRTShape* MirrorOf(const CZObject* object) {
        for (int32_t i = 0; i < r().GetShapeCount(); ++i)
            if (r().GetShape(i)->GetObject() == object) return r().GetShape(i);
        return nullptr;
    }
};

// Reads a file from the generated data directory. Callers assert that the result is not empty, so
// a missing fixture shows up as such and not as a failed record read.
std::vector<uint8_t> Fixture(const std::string& name) {
    return mediatest::ReadFile(std::string(VARNEL_GEN_DATA_DIR) + "/" + name);
}

// Turns a stored byte into linear light with a plain 2.2 power: 255 gives 1, and 128 gives about
// 0.22. Alpha is not sent through it, because the evaluation keeps alpha linear. Working in double
// keeps the expected value independent of the renderer's float arithmetic.
double Linear(double byte) {
    return std::pow(byte / 255.0, 2.2);
}

// ---------------------------------------------------------------------------
// Mirror rules

TEST(RTSceneRules, CandidatesAndShapesOnRealObjects) {
    // Runs each rule three ways on one growing world: through the two rule functions directly,
    // through the renderer's shape list, and through the viewer's marking. The three have to
    // agree, so a change to a rule in one place only fails here. Earlier rows' objects stay in the
    // world, and each row checks just its own object.
    ZRTScene s;
    s.locator.media = &s.media;
    // The direct rule calls below are given the scene's default material while the renderer uses
    // its own, so the two have to be the same object for the answers to be comparable.
    ASSERT_EQ(s.r().GetDefaultMaterial(), s.defaultMaterial);
    // One object to build and the answers expected for it. A shape is always a candidate too, but
    // not the reverse: the object with transparency 0.01, the toon material, the spot light and
    // the image object are candidates that do not become shapes.
    struct Row {
        const char* what;
        std::function<CZObject*(ZRTScene&)> make;
        bool selectionOnly;
        bool candidate;
        bool shape;
    };
    // Gives each call a new cube, so no two rows share geometry. The row lambdas hold this one by
    // reference, which is fine because both live until the end of the test.
    auto mesh = [](ZRTScene& z) { return z.Mesh(false); };
    const Row rows[] = {
        {"opaque mesh shape", [&](ZRTScene& z) { return z.Shape(mesh(z), z.Material()); }, false, true, true},
        {"default material", [&](ZRTScene& z) { return z.Shape(mesh(z), nullptr); }, false, true, true},
        {"invisible",
         [&](ZRTScene& z) {
             CZShape* o = z.Shape(mesh(z), z.Material());
             o->SetBool(CZObject::kVisible, false);
             return o;
         },
         false, false, false},
        {"object flag 4 off",
         [&](ZRTScene& z) {
             // Despite its name this flag is not only for lights: switched off on a shape, it
             // takes the shape out of ray tracing altogether. The light test below uses the same
             // flag on lights.
             CZShape* o = z.Shape(mesh(z), z.Material());
             o->SetBool(CZObject::kRayTracedLight, false);
             return o;
         },
         false, false, false},
        {"transparency 0.0099",
         [&](ZRTScene& z) {
             CZShape* o = z.Shape(mesh(z), z.Material());
             o->SetTransparency(0.0099f);
             return o;
         },
         false, true, true},
        {"transparency 0.01",
         [&](ZRTScene& z) {
             // The limit for the object's own transparency lies between 0.0099 and 0.01. At 0.01
             // the object is still a candidate but no longer an opaque shape, so it gets no mirror
             // record.
             CZShape* o = z.Shape(mesh(z), z.Material());
             o->SetTransparency(0.01f);
             return o;
         },
         false, true, false},
        {"material transparency 0.5 is shaded as transmission",
         [&](ZRTScene& z) {
             // A material's transparency is treated differently from the object's. At 0.5 the
             // shape is still mirrored, because the shading handles it as transmission; only the
             // fully transparent material in the next row drops out, and then not even as a
             // candidate.
             CZMaterial* m = z.Material();
             m->SetTransparency(0.5f);
             return z.Shape(mesh(z), m);
         },
         false, true, true},
        {"material transparency 1",
         [&](ZRTScene& z) {
             CZMaterial* m = z.Material();
             m->SetTransparency(1.0f);
             return z.Shape(mesh(z), m);
         },
         false, false, false},
        {"material not ray-traced",
         [&](ZRTScene& z) {
             // This setter, whatever its name suggests, is what takes a material out of ray
             // tracing.
             CZMaterial* m = z.Material();
             m->SetSimpleLightingFlag(false);
             return z.Shape(mesh(z), m);
         },
         false, false, false},
        {"toon style",
         [&](ZRTScene& z) {
             CZMaterial* m = z.Material();
             m->SetLightingModel(3);
             return z.Shape(mesh(z), m);
         },
         false, true, false},
        {"clip box",
         [&](ZRTScene& z) { return z.Shape(z.fw().Entities().CreateDataMap(zcid::kClipBox), z.Material()); },
         false, false, false},
        {"no geometry", [&](ZRTScene& z) { return z.Shape(nullptr, z.Material()); }, false, false, false},
        {"spot light", [](ZRTScene& z) { return z.Object(zcid::kSpotLight); }, false, true, false},
        {"point light", [](ZRTScene& z) { return z.Object(zcid::kPointLight); }, false, false, false},
        {"image object", [](ZRTScene& z) { return z.Object(zcid::kImageObject); }, false, true, false},
        {"camera", [](ZRTScene& z) { return z.Object(zcid::kCamera); }, false, false, false},
        {"selection only, nothing marked", [&](ZRTScene& z) { return z.Shape(mesh(z), z.Material()); }, true,
         false, false},
        {"selection only, object marked",
         [&](ZRTScene& z) {
             CZShape* o = z.Shape(mesh(z), z.Material());
             o->MarkParam(CZObject::kVisible, 0);
             return o;
         },
         true, true, true},
        {"selection only, pose marked",
         [&](ZRTScene& z) {
             // The mark sits on the pose and not on the object itself. Both count as selected, so
             // dropping either check would lose a case.
             CZShape* o = z.Shape(mesh(z), z.Material());
             o->GetKS()->MarkParam(CZFullKS::kPosition, 0);
             return o;
         },
         true, true, true},
        {"selection only, grandparent marked",
         [&](ZRTScene& z) {
             // Only the outermost composite is marked, and the shape hangs two levels below it. A
             // rule that looked no further than the direct parent would fail this row.
             auto* outer = z.Object<CZCompositeObject>(zcid::kCompositeObject);
             auto* inner = z.Object<CZCompositeObject>(zcid::kCompositeObject, outer);
             outer->MarkParam(zparam::kAny, 0);
             return z.Shape(mesh(z), z.Material(), inner);
         },
         true, true, true},
    };
    for (const Row& row : rows) {
        CZObject* o = row.make(s);
        ASSERT_NE(o, nullptr) << row.what;
        // The candidate answer is an input to the shape rule on the next call, so the two have to
        // be called in this order and with the same default material.
        const bool candidate = ZRTIsRayTraceCandidate(*o, s.defaultMaterial, row.selectionOnly);
        EXPECT_EQ(candidate, row.candidate) << row.what;
        EXPECT_EQ(ZRTIsRayTracedShape(*o, s.defaultMaterial, candidate), row.shape) << row.what;
        // The renderer's list marks the same bits.
        s.r().SetSelectionOnly(row.selectionOnly);
        s.r().BuildShapeList();
        EXPECT_EQ((o->GetStateBits() & CZObject::kStateRTObject) != 0, row.candidate) << row.what;
        EXPECT_EQ((o->GetStateBits() & CZObject::kStateRTOpaque) != 0, row.shape) << row.what;
        // Only shapes get a record. A plain candidate carries the object bit and nothing else in
        // the mirror.
        EXPECT_EQ(s.MirrorOf(o) != nullptr, row.shape) << row.what;
    }
    // Without selection-only the viewer's marking agrees with the list.
    s.r().SetSelectionOnly(false);
    // The list is rebuilt with the selection filter off, because the last rows left it on and most
    // objects in the world carry no mark.
    s.r().BuildShapeList();
    int32_t opaque = 0;
    for (CZObject* o : s.world->GetObjects()) {
        // The bits set by the list are saved and cleared before the viewer's marking runs. Without
        // the clearing, a marking function that did nothing would still appear to agree.
        const uint8_t bits = o->GetStateBits() & (CZObject::kStateRTObject | CZObject::kStateRTOpaque);
        o->SetStateBits(CZObject::kStateRTObject | CZObject::kStateRTOpaque, false);
        ZRTMarkRenderableObjects(*s.world, s.defaultMaterial);
        EXPECT_EQ(o->GetStateBits() & (CZObject::kStateRTObject | CZObject::kStateRTOpaque), bits);
        if (bits & CZObject::kStateRTOpaque) ++opaque;
    }
    // Ties the state bits to the list: there is one record for each object marked opaque.
    EXPECT_EQ(s.r().GetShapeCount(), opaque);
}

// Checks which lights qualify, then that the light list stops at its limit. The limit counts
// qualifying lights, not lights in the world, so unused ones in between take up no place.
TEST(RTSceneRules, OfThirtyLightsTheFirstTwentyNineAreUsed) {
    ZRTScene s;
    // Each row changes one thing on a light that would otherwise be used. The intensity rows
    // bracket the limit: 0.00009 is too dark, while 0.0001 itself still counts.
    struct Row {
        const char* what;
        std::function<void(CZLight&)> set;
        bool used;
    };
    const Row rows[] = {
        {"on, intensity 1", [](CZLight&) {}, true},
        {"off", [](CZLight& l) { l.SetOn(false); }, false},
        {"object flag 4 off", [](CZLight& l) { l.SetBool(CZObject::kRayTracedLight, false); }, false},
        {"intensity 0.00009", [](CZLight& l) { l.SetIntensity(0.00009f); }, false},
        {"intensity 0.0001", [](CZLight& l) { l.SetIntensity(0.0001f); }, true},
    };
    for (const Row& row : rows) {
        auto* light = s.Object<CZLight>(zcid::kPointLight);
        // Set before the row's own change, so that the intensity is known and the intensity rows
        // can still override it.
        light->SetIntensity(1.0f);
        row.set(*light);
        EXPECT_EQ(ZRTIsLightUsed(*light), row.used) << row.what;
    }
    // Two used lights so far; 28 more make 30, taken in the order of the
    // view manager's list.
    for (int32_t i = 0; i < 28; ++i) s.Object<CZLight>(zcid::kSpotLight)->SetIntensity(0.5f);
    std::vector<CZLight*> lights;
    for (int32_t i = 0; i < s.views().GetLightCount(); ++i) lights.push_back(s.views().GetLight(i));
    // Five lights from the table and 28 spot lights. Of these, the two table lights expected to be
    // used and the 28 make 30 that qualify.
    ASSERT_EQ(lights.size(), 33u);
    s.r().BuildLights();
    ASSERT_EQ(s.r().GetLightCount(), kRTMaxLights);
    int32_t used = 0;
    size_t next = 0;
    // Walks the same list the renderer walks, with two counters. The first counts qualifying
    // lights and the second indexes the records. The 30th qualifying light is over the limit: its
    // bit must be off and it has no record, so the record index does not move for it.
    for (CZLight* light : lights) {
        if (!ZRTIsLightUsed(*light)) {
            EXPECT_FALSE(light->GetStateBits() & CZObject::kStateRTLight);
            continue;
        }
        ++used;
        const bool inUse = (light->GetStateBits() & CZObject::kStateRTLight) != 0;
        EXPECT_EQ(inUse, used <= kRTMaxLights) << "used light " << used;
        if (!inUse) continue;
        const CZRTLight* record = s.r().GetLight(static_cast<int32_t>(next++));
        EXPECT_EQ(record->GetLight(), light);
        // A new record starts with values that say nothing has been seen yet. The counters start
        // at -1 and not at 0, so a light whose counter is still 0 does not look up to date.
        EXPECT_EQ(record->lightCounterSeen, -1);
        EXPECT_EQ(record->poseCounterSeen, -1);
        EXPECT_EQ(record->spotAngleSeen, -1.0f);
        EXPECT_EQ(record->castsShadowsSeen, 0);
    }
    EXPECT_EQ(used, 30);
    s.r().ClearLights();
    EXPECT_EQ(s.r().GetLightCount(), 0);
}

// Checks the mask function on its own first, then that the renderer combines the needs of several
// shapes into one lock per mesh.
TEST(RTSceneRules, MeshLockMasks) {
    // The mask is a sum of independent parts. The base is 4101; normal mode 1 adds 2, mode 2 adds
    // 8, and modes 0 and 3 add nothing. Coordinate mode 1 adds 0x40000 and mode 2 adds 0x10000,
    // while 0 and 3 add nothing. Needing coordinates adds 0x20000. So modes 1 and 1 with the need
    // give 4103 + 0x60000.
    struct Row {
        int32_t normalMode, texCoordMode;
        bool needed;
        uint32_t mask;
    };
    const Row rows[] = {
        {0, 0, false, 4101},          {1, 0, false, 4103},           {2, 0, false, 4109},
        {3, 0, false, 4101},          {0, 1, false, 4101 + 0x40000}, {0, 2, false, 4101 + 0x10000},
        {0, 3, false, 4101},          {1, 1, true, 4103 + 0x60000},  {2, 2, true, 4109 + 0x30000},
        {0, 0, true, 4101 + 0x20000},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ZRTMeshLockMask(row.normalMode, row.texCoordMode, row.needed), row.mask)
            << row.normalMode << " " << row.texCoordMode << " " << row.needed;

    // On the mirrored meshes: a shared mesh is locked once, with the
    // texture-coordinate bit when one of its shapes needs coordinates.
    ZRTScene s;
    s.locator.media = &s.media;
    CZImage* image = s.LinkedImage("tex/pic.png", true, true);
    CZMaterial* textured = s.Material();
    textured->SetImageMap(image);
    // Has coordinates and is used by two shapes, of which only the second is textured. One shape
    // that needs coordinates must be enough to raise the bit for the whole mesh.
    CZMeshSurface* shared = s.Mesh(true);
    CZMeshSurface* plain = s.Mesh(false);
    plain->SetNormalMode(CZMeshSurface::kNormalsSmooth);
    s.Shape(shared, s.Material());
    s.Shape(shared, textured);
    s.Shape(plain, s.Material());
    s.Mirror();
    // The sync step has to come before locking: whether a shape needs coordinates is decided
    // there, and the lock masks are built from that.
    s.Sync();
    // Three shapes give two entries, since meshes are grouped by identity and not listed per
    // shape.
    ASSERT_EQ(s.r().GetMeshCount(), 2);
    EXPECT_EQ(s.r().GetMesh(0).shapes.size(), 2u);
    s.r().LockMeshes();
    const auto& locked = s.r().GetLockedMeshes();
    ASSERT_EQ(locked.size(), 2u);
    EXPECT_EQ(locked[0].first, shared);
    EXPECT_EQ(locked[0].second, ZRTMeshLockMask(shared->GetNormalMode(), 1, true));
    // The plain mesh has no coordinates and no textured shape, so its mask is the smooth one with
    // nothing added.
    EXPECT_EQ(locked[1].second, kRTLockSmooth);
    s.r().UnlockMeshes();
    EXPECT_TRUE(s.r().GetLockedMeshes().empty());
}

// Checks the two bytes the shading reads from a shape: whether it is textured, and whether it
// needs texture coordinates for that. The scene is built once for the whole table, so the shapes
// are also checked side by side in one mirror.
TEST(RTSceneRules, TextureBytes) {
    ZRTScene s;
    s.locator.media = &s.media;
    CZImage* image = s.LinkedImage("tex/pic.png", true, true);
    ASSERT_TRUE(image->HasPixels());
    // The two expected bytes differ only for layer mode 4. That mode answers with the image's
    // average colour, so it works without coordinates and does not ask for them even when the mesh
    // has some. In the other rows both an image and coordinates are required, and if either is
    // missing the shape counts as untextured.
    struct Row {
        const char* what;
        bool average, texCoords, withImage;
        uint8_t textured, needs;
    };
    const Row rows[] = {
        {"layer mode 4 without coordinates", true, false, true, 1, 0},
        {"layer mode 4 with coordinates", true, true, true, 1, 0},
        {"coordinates", false, true, true, 1, 1},
        {"no coordinates", false, false, true, 0, 0},
        {"no image", false, true, false, 0, 0},
    };
    std::vector<CZShape*> shapes;
    for (const Row& row : rows) {
        CZMaterial* m = s.Material();
        if (row.withImage) m->SetImageMap(image);
        if (row.average) m->GetTextureLayer().SetMappingMode(4);
        shapes.push_back(s.Shape(s.Mesh(row.texCoords), m));
    }
    s.Mirror();
    s.Sync();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const CZRTShape* shape = s.MirrorOf(shapes[i]);
        ASSERT_NE(shape, nullptr) << rows[i].what;
        EXPECT_EQ(shape->textured, rows[i].textured) << rows[i].what;
        EXPECT_EQ(shape->needsTexCoords, rows[i].needs) << rows[i].what;
        EXPECT_EQ(shape->flagsValid, 1) << rows[i].what;
        // The sync step stores the current value here as well, so after one pass the previous and
        // the current state are equal.
        EXPECT_EQ(shape->texturedLastTime, rows[i].textured) << rows[i].what;
    }
}

// ---------------------------------------------------------------------------
// Sharing

TEST(RTSceneSharing, ShapesShareMaterialsAndPurgingFreesThem) {
    // Two shapes on different meshes with one material must share a single material record, and
    // that record must go once nothing but the list holds it.
    ZRTScene s;
    CZMaterial* m = s.Material();
    CZShape* a = s.Shape(s.Mesh(false), m);
    CZShape* b = s.Shape(s.Mesh(false), m);
    s.Mirror();
    ASSERT_EQ(s.r().GetShapeCount(), 2);
    CZRTMaterial* shared = s.MirrorOf(a)->GetRTMaterial();
    EXPECT_EQ(shared, s.MirrorOf(b)->GetRTMaterial());
    EXPECT_EQ(shared->GetMaterial(), m);
    EXPECT_EQ(shared->GetRefCount(), 3) << "the list and two shapes";
    EXPECT_EQ(s.r().GetMaterials().size(), 1u);
    // Only the mirror has been built, not synced, so no material revision has been recorded for
    // the shape.
    EXPECT_EQ(s.MirrorOf(a)->materialRevisionSeen, -1);

    // Both gone: the next list frees the material.
    a->SetBool(CZObject::kVisible, false);
    b->SetBool(CZObject::kVisible, false);
    // The objects and the material still exist; they have only been hidden. The rebuild drops the
    // shape records and with them two of the three references, and the list's own reference does
    // not keep the material record alive.
    s.Mirror();
    EXPECT_EQ(s.r().GetShapeCount(), 0);
    EXPECT_TRUE(s.r().GetMaterials().empty());
    // A rebuild that leaves no shapes raises both of these flags, so that later steps can tell an
    // emptied scene from an unchanged one.
    EXPECT_TRUE(s.r().GetFlags().shapeListEmptyMoved);
    EXPECT_TRUE(s.r().GetFlags().shapeListEmptyMaterials);
}

// Follows five images in different states through one mirror: two sharing a buffer, one still
// downloading, one deferred and one excluded from ray tracing. It then takes the shared texture
// apart, reference by reference. The later steps depend on the counts left by the earlier ones.
TEST(RTSceneSharing, ImagesShareTexturesMissingBuffersGiveConstantsDeferredImagesAreAskedOnce) {
    ZRTScene s;
    s.locator.media = &s.media;
    // Two images of one file share the cached buffer, and their two
    // materials one image texture.
    CZImage* first = s.LinkedImage("tex/pic.png", true, true);
    CZImage* second = s.LinkedImage("tex/pic.png", true, false);
    ASSERT_EQ(first->GetBuffer(), second->GetBuffer());
    // A single started download shows that the second image really took the cached buffer instead
    // of fetching the file again.
    ASSERT_EQ(s.media.started.size(), 1u);
    CZMaterial* ma = s.Material();
    CZMaterial* mb = s.Material();
    ma->SetImageMap(first);
    mb->SetImageMap(second);
    // An image still downloading: no buffer in the cache.
    CZImage* downloading = s.LinkedImage("other.png", true, false);
    ASSERT_TRUE(downloading->IsDownloading());
    CZMaterial* mc = s.Material();
    mc->SetImageMap(downloading);
    // A deferred image, not asked for yet.
    CZImage* deferred = s.LinkedImage("later.png", false, false);
    CZMaterial* md = s.Material();
    md->SetImageMap(deferred);
    // An image that is not the ray tracer's to load.
    CZImage* notTraced = s.LinkedImage("never.png", false, false);
    notTraced->SetRayTraced(false);
    CZMaterial* me = s.Material();
    me->SetImageMap(notTraced);
    CZShape* sa = s.Shape(s.Mesh(true), ma);
    CZShape* sb = s.Shape(s.Mesh(true), mb);
    CZShape* sc = s.Shape(s.Mesh(true), mc);
    s.Shape(s.Mesh(true), md);
    CZShape* se = s.Shape(s.Mesh(true), me);

    EXPECT_EQ(s.r().RequestDeferredImages(), 0) << "nothing while the mirror is stale";
    s.Mirror();
    const size_t startedBefore = s.media.started.size();
    // Exactly one image qualifies. The first two have their buffer, the third is already
    // downloading and the last is excluded, which leaves the deferred one.
    EXPECT_EQ(s.r().RequestDeferredImages(), 1);
    EXPECT_EQ(s.media.started.size(), startedBefore + 1);
    // The image was given a relative name, so the request has to carry the address resolved
    // against the page.
    EXPECT_EQ(s.media.started.back(), "http://example.org/page/later.png");
    EXPECT_EQ(s.r().RequestDeferredImages(), 0) << "a loading image is not asked again";
    EXPECT_EQ(s.media.started.size(), startedBefore + 1);
    EXPECT_TRUE(s.r().IsAnyImageLoading());

    s.Sync();
    CZRTTexture* ta = s.MirrorOf(sa)->GetRTMaterial()->GetTexture();
    ASSERT_NE(ta, nullptr);
    EXPECT_TRUE(ta->IsImageTexture());
    EXPECT_TRUE(ta->IsReady());
    // The texture is shared by file, not by image or material: two different images and two
    // different materials lead to one texture object.
    EXPECT_EQ(ta, s.MirrorOf(sb)->GetRTMaterial()->GetTexture());
    EXPECT_EQ(ta->GetRefCount(), 3) << "the list and two materials";
    EXPECT_EQ(static_cast<CZRTImageTexture*>(ta)->GetBuffer(), first->GetBuffer());
    CZRTTexture* tc = s.MirrorOf(sc)->GetRTMaterial()->GetTexture();
    ASSERT_NE(tc, nullptr);
    EXPECT_FALSE(tc->IsImageTexture()) << "a buffer the cache lacks gives the material's colour";
    EXPECT_TRUE(tc->MatchesMaterial(mc));
    // The excluded image never reaches the ray tracer, so its material also falls back to a
    // constant colour even though it has an image map.
    CZRTTexture* te = s.MirrorOf(se)->GetRTMaterial()->GetTexture();
    ASSERT_NE(te, nullptr);
    EXPECT_FALSE(te->IsImageTexture());

    // The first material drops its image: its texture goes to the other one
    // alone, and the shape's material revision is asked for again.
    ma->DropImageReference(first, false);
    // A marker, not a real revision. Rebinding a shape to another material record writes -1 here,
    // so finding 7 afterwards shows that this shape kept its record.
    s.MirrorOf(sa)->materialRevisionSeen = 7;
    s.r().SyncShapeMaterials(false);
    EXPECT_FALSE(s.r().AreMaterialsStale());
    // One fewer than before: the list and the second material remain. The first material now has a
    // constant texture of its own.
    EXPECT_EQ(ta->GetRefCount(), 2);
    EXPECT_FALSE(s.MirrorOf(sa)->GetRTMaterial()->GetTexture()->IsImageTexture());
    EXPECT_EQ(s.MirrorOf(sa)->materialRevisionSeen, 7) << "a material that found a texture keeps it";

    // A shape changing its material is rebound; the old record is purged.
    CZRTMaterial* old = s.MirrorOf(sb)->GetRTMaterial();
    // Marked again for the opposite case. This shape does change its material record, so the
    // marker must be replaced by -1, which makes the next sync treat the material as new.
    s.MirrorOf(sb)->materialRevisionSeen = 7;
    sb->SetMaterial(mc, false);
    s.r().SyncShapeMaterials(false);
    EXPECT_EQ(s.MirrorOf(sb)->GetRTMaterial(), s.MirrorOf(sc)->GetRTMaterial());
    EXPECT_EQ(s.MirrorOf(sb)->materialRevisionSeen, -1);
    // The old record and its texture may be freed by now. They are compared by address only and
    // must not be dereferenced from here on.
    for (CZRTMaterial* m : s.r().GetMaterials()) EXPECT_NE(m, old);
    for (CZRTTexture* t : s.r().GetTextures()) EXPECT_NE(t, ta) << "the image texture went with it";
    // The pixel buffer outlives the ray tracer's texture: the view manager still finds it under
    // the image's texture name, because the images use it too.
    EXPECT_EQ(s.views().FindTextureBuffer(ZRTImageTextureName(*first)), first->GetBuffer());
    s.views().ReleaseTextureBuffer(first->GetBuffer());
}

// Deletes entities while the mirror still refers to them. The records stay in their lists and lose
// only their links, so each later step has to cope with a null link. Only a rebuild of the mirror
// removes the records themselves.
TEST(RTSceneSharing, EntitiesDeletedUnderTheMirrorAreLetGo) {
    ZRTScene s;
    CZMaterial* m = s.Material();
    CZMeshSurface* mesh = s.Mesh(false);
    CZShape* a = s.Shape(mesh, m);
    CZShape* b = s.Shape(mesh, m);
    auto* light = s.Object<CZLight>(zcid::kPointLight);
    light->SetIntensity(1.0f);
    s.Mirror();
    s.Sync();
    s.r().BuildLights();
    ASSERT_EQ(s.r().GetShapeCount(), 2);
    ASSERT_EQ(s.r().GetMeshCount(), 1);
    ASSERT_EQ(s.r().GetLightCount(), 1);

    // The light, one shape, the material and the mesh go while mirrored.
    s.fw().Lifecycle().DestroyEntityNow(light, false);
    // The record keeps its place in the list with a null light, so indexes and counts do not shift
    // while a picture is being worked on.
    EXPECT_EQ(s.r().GetLight(0)->GetLight(), nullptr);
    s.fw().Lifecycle().DestroyEntityNow(a, false);
    // Index 0 belongs to this shape because it was added to the world first.
    EXPECT_EQ(s.r().GetShape(0)->GetObject(), nullptr);
    s.fw().Lifecycle().DeleteProperty(m);
    s.fw().Lifecycle().DeleteDataMap(mesh);
    // Nothing left behind is read: the mesh is not locked, the material
    // without its link is not updated, and rebinding gives the remaining
    // shape the default material.
    s.r().LockMeshes();
    // The only mesh is gone, so there is nothing to lock, although the mirror was built with one
    // mesh entry.
    EXPECT_TRUE(s.r().GetLockedMeshes().empty());
    s.r().UnlockMeshes();
    // Runs the whole sync over records with missing links, which shows that none of its steps
    // reaches through a deleted object or material.
    s.Sync();
    EXPECT_EQ(s.r().RequestDeferredImages(), 0);
    // The remaining shape lost its material with the deletion above, so this step looks its
    // material up again and settles on the default.
    s.r().SyncShapeMaterials(false);
    const CZRTShape* left = s.MirrorOf(b);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(left->GetRTMaterial(), nullptr);
    EXPECT_EQ(left->GetRTMaterial()->GetMaterial(), s.defaultMaterial);
    // The gone shape's record holds its material until the list is built
    // again.
    EXPECT_EQ(s.r().GetMaterials().size(), 2u);
    // The remaining shape has no geometry any more, so it fails the shape rule and the new list is
    // empty. That releases both material records, the default one and the one held by the deleted
    // shape.
    s.Mirror();
    EXPECT_FALSE(b->GetStateBits() & CZObject::kStateRTOpaque) << "a shape without geometry";
    EXPECT_EQ(s.r().GetShapeCount(), 0);
    EXPECT_EQ(s.r().GetMeshCount(), 0);
    EXPECT_TRUE(s.r().GetMaterials().empty());
    // Releasing after the lists are already empty must work as well and leave them empty.
    s.r().Release();
    EXPECT_EQ(s.r().GetShapeCount(), 0);
    EXPECT_TRUE(s.r().GetMaterials().empty());
    EXPECT_TRUE(s.r().GetTextures().empty());
}

// ---------------------------------------------------------------------------
// Material values

TEST(RTSceneMaterials, ColoursAndTheSevenShares) {
    // Recomputes the material's light shares independently and compares them over 32 combinations:
    // two reflection modes, four roughness values, two transparencies, and coloured or plain
    // reflection.
    ZRTScene s;
    CZMaterial* m = s.Material();
    m->SetMainColorRGB(CZColor(0.5f, 0.25f, 1.0f, 1.0f));
    m->SetReferenceColorRGB(CZColor(0.5f, 0.5f, 0.5f, 1.0f));
    // Created directly, without the mirror's list, so the test holds the only reference. It must
    // give it back itself, which the last line of the test does.
    auto* rt = new CZRTMaterial(m);
    // Colour model 2 keeps the colours; others decode 0.5 to 0.5^2.2.
    m->SetLevel(2);
    rt->UpdateFromMaterial();
    // Compared with what the material has stored, not with the value passed to the setter, so the
    // check covers only the copy made by the ray tracer.
    EXPECT_EQ(rt->diffuse[0], m->GetMainColorRef().r);
    EXPECT_EQ(rt->specular[0], 0.5f);
    m->SetLevel(1);
    rt->UpdateFromMaterial();
    EXPECT_NEAR(rt->specular[0], 0.21764, 1e-4);
    EXPECT_NEAR(rt->diffuse[2], std::pow(static_cast<double>(m->GetMainColorRef().b), 2.2), 1e-6);
    // The ambient term comes from the emission share and is not decoded, even under a colour model
    // that decodes the other colours.
    EXPECT_EQ(rt->ambient[1], m->GetEmissionShare());

    const float metal = 0.3f;
    // Sets the metal weight. It takes effect only when the reflection flag is on; with the flag
    // off, the metal weight is 1.
    m->SetEnvironmentStrength(metal);
    for (int32_t mode : {0, 1})
        for (float r : {0.0f, 0.25f, 0.5f, 1.0f})
            for (float t : {0.0f, 0.5f})
                for (bool colored : {false, true}) {
                    // The setter names do not match what the ray tracer makes of them: the
                    // highlight size arrives as roughness, the reflection flag selects coloured
                    // reflection, and the environment level becomes the reflection mode.
                    m->SetHighlightSize(r);
                    m->SetTransparency(t);
                    m->SetReflectionFlag(colored);
                    m->SetEnvironmentLevel(mode);
                    rt->UpdateFromMaterial();
                    // Worked out in double from the definitions.
                    const double h = 1.0 - 4.0 * r * (1.0 - r);
                    // The value h equals (1 - 2r) squared: 1 at roughness 0, 0.25 at 0.25, 0 at
                    // 0.5 and 1 again at 1. It is the part of the reflection that leaves the
                    // glossy lobe, towards the mirror below one half and towards the flat share
                    // from there on.
                    double flat, lobe, litLobe, mirror;
                    // At roughness 0.25 the mirror share is 0.25. The lobe gives that part up only
                    // when the reflection mode is on, so it is 0.75 in mode 1 and 1 in mode 0. The
                    // lobe lit directly by lights stays at 1 in both modes.
                    if (r < 0.5) {
                        flat = 0;
                        litLobe = 1;
                        mirror = h;
                        lobe = mode != 0 ? 1 - h : 1;
                    } else {
                        // From one half upwards there is no mirror part, and the two lobes are
                        // equal. Roughness 0.5 is all lobe, and roughness 1 is all flat.
                        mirror = 0;
                        flat = h;
                        lobe = litLobe = 1 - h;
                    }
                    // Scales the four parts by what is left for reflection: the metal weight when
                    // coloured, the opaque part otherwise. At roughness 0.25, transparency 0.5 and
                    // mode 1, plain, the weight is 0.5, giving mirror 0.125, lobe 0.375 and lit
                    // lobe 0.5.
                    const double w = colored ? metal : 1.0 - t;
                    flat *= w, lobe *= w, litLobe *= w, mirror *= w;
                    // In the coloured case the diffuse part is separate from the flat one, so
                    // bounced light adds the two. In the plain case the flat part is the diffuse
                    // part and must not be counted twice. Coloured, with roughness 1 and
                    // transparency 0.5: diffuse 0.7 x 0.5 = 0.35, flat 0.3, bounce 0.65.
                    const double diffuse = colored ? (1 - metal) * (1 - t) : flat;
                    const double bounce = colored ? diffuse + flat : flat;
                    const double coloredTransmission = colored ? (1 - metal) * t : t;
                    const std::string at = "r " + std::to_string(r) + " t " + std::to_string(t) +
                                           (colored ? " coloured" : "") + " mode " + std::to_string(mode);
                    EXPECT_NEAR(rt->flatShare, flat, 1e-6) << at;
                    EXPECT_NEAR(rt->lobeShare, lobe, 1e-6) << at;
                    EXPECT_NEAR(rt->litLobeShare, litLobe, 1e-6) << at;
                    EXPECT_NEAR(rt->mirrorShare, mirror, 1e-6) << at;
                    EXPECT_NEAR(rt->diffuseShare, diffuse, 1e-6) << at;
                    EXPECT_NEAR(rt->bounceShare, bounce, 1e-6) << at;
                    EXPECT_NEAR(rt->indirectShare, bounce + lobe, 1e-6) << at;
                    EXPECT_NEAR(rt->coloredTransmission, coloredTransmission, 1e-6) << at;
                    EXPECT_NEAR(rt->transmissionColorWeight, colored ? 1 - metal : t, 1e-6) << at;
                    EXPECT_EQ(rt->transparency, t) << at;
                    // With no mirror share left from roughness 0.5 on, the reflection mode is
                    // reported as 0, whatever the material asks for.
                    EXPECT_EQ(rt->reflectionMode, r < 0.5f ? mode : 0) << at;
                    EXPECT_EQ(rt->metalWeight, colored ? metal : 1.0f) << at;
                    EXPECT_EQ(rt->transmits, t >= 0.01f) << at;
                    const double c =
                        std::clamp(std::cos((1 - (1 - r) / 1.06) * std::numbers::pi / 2), 0.0, 1.0);
                    // The exponent falls from about 253 at roughness 0 to about 2.5 at 0.5. At 1
                    // the angle is a right angle and the cosine in double is only a rounding
                    // residue, so the formula is not used there and an exact 0 is expected.
                    // Elsewhere the tolerance is relative, because the values span such a wide
                    // range.
                    if (r == 1.0f)
                        EXPECT_EQ(rt->phongExponent, 0.0f) << at;
                    else
                        EXPECT_NEAR(rt->phongExponent, -1 / std::log(c), 1e-3 * (-1 / std::log(c))) << at;
                }
    // A coloured transmission above 0.99 is skipped by the shading.
    m->SetReflectionFlag(false);
    // With the reflection flag off, the coloured transmission equals the transparency itself, so 1
    // is above the limit.
    m->SetTransparency(1.0f);
    rt->UpdateFromMaterial();
    EXPECT_EQ(rt->fullyTransparent, 1);
    // A count of 0 confirms that updating the record many times took no further references.
    EXPECT_EQ(rt->Release(), 0);
}

// Feeds stored materials with bad values through the real reading code and checks that the ray
// tracer's copy ends up in range, whichever side does the limiting.
TEST(RTSceneMaterials, RecordsWithRoughnessAndTransparencyOutOfRangeAreClamped) {
    ZRTScene s;
    // The values expected after limiting, not those in the file. Values that are not numbers must
    // come out as 0, since an ordinary minimum and maximum could let them through.
    struct Row {
        const char* file;
        float roughness, transparency;
    };
    const Row rows[] = {
        {"rt_material_rough_high.rec", 1.0f, 0.0f},
        {"rt_material_rough_low.rec", 0.0f, 1.0f},
        {"rt_material_nan.rec", 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        const std::vector<uint8_t> bytes = Fixture(row.file);
        ASSERT_FALSE(bytes.empty()) << row.file;
        CZMaterial* m = s.Material();
        CZIMemoryStream in(bytes.data(), bytes.size());
        // The stream's version has to be set before the read, as the reader may depend on it for
        // the layout.
        in.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(m->ReadData(in), 7) << row.file;
        // Checks that the record was consumed to its last byte. A fixture that no longer matched
        // the reader's layout would otherwise be taken for a clamping result.
        EXPECT_EQ(in.BytesRemaining(), 0) << row.file;
        auto* rt = new CZRTMaterial(m);
        rt->UpdateFromMaterial();
        EXPECT_EQ(rt->roughness, row.roughness) << row.file;
        EXPECT_EQ(rt->transparency, row.transparency) << row.file;
        EXPECT_EQ(rt->phongExponent, ZRTPhongExponent(row.roughness)) << row.file;
        // One bad input would spread through products and sums into several shares, so each is
        // checked for being finite and not negative, along with the exponent.
        for (float share : {rt->flatShare, rt->lobeShare, rt->litLobeShare, rt->mirrorShare, rt->diffuseShare,
                            rt->bounceShare, rt->indirectShare, rt->coloredTransmission, rt->phongExponent}) {
            EXPECT_TRUE(std::isfinite(share)) << row.file;
            EXPECT_GE(share, 0.0f) << row.file;
        }
        rt->Release();
    }
}

// ---------------------------------------------------------------------------
// Texture evaluation

struct ZTextureRig {
    // Builds a small image texture with known bytes, without a file or an image object. Texels are
    // stored row by row with four bytes each, so texel (x, y) starts at byte (y x 4 + x) x 4.
    explicit ZTextureRig(ZRTScene& s) {
        // 4 x 2 RGBA bytes, alpha varying.
        const uint8_t bytes[] = {10,  20,  30,  255, 200, 100, 50, 128, 0,   255, 0,  64, 90, 90, 90, 0,
                                 255, 255, 255, 255, 1,   2,   3,  4,   128, 64,  32, 16, 77, 88, 99, 200};
        // The buffer is given a heap array that the rig does not touch again, and the test keeps a
        // copy of its own to work out expected values from.
        auto* pixels = new uint8_t[sizeof bytes];
        std::copy(std::begin(bytes), std::end(bytes), pixels);
        std::copy(std::begin(bytes), std::end(bytes), kept);
        CZTextureBuffer* buffer = s.views().CreateTextureBuffer("rig", pixels, 4, 2, 3, 0.0f, 1.0f);
        texture = new CZRTImageTexture(&s.views(), buffer);
        texture->Refresh();
    }
    // Gives up only the rig's own reference. Declare the rig after the scene, so that it is
    // destroyed first, while the view manager it uses still exists.
    ~ZTextureRig() { texture->Release(); }
    uint8_t kept[32];
    CZRTImageTexture* texture;
};

// Evaluates one surface point in three ways: the average colour of mapping mode 4, a nearest
// sample, and the filtered sample used when the point has derivatives.
TEST(RTSceneTextures, ImageTextureEvaluatesThroughTheLayer) {
    ZRTScene s;
    ZTextureRig rig(s);
    ASSERT_TRUE(rig.texture->IsReady());
    ASSERT_FALSE(rig.texture->GetPyramid().IsEmpty());
    // The average colour in linear light, alpha as it is.
    const CZColor& average = rig.texture->GetBuffer()->GetAverageColor();
    // The average is taken over the stored values and decoded afterwards. That differs from
    // averaging decoded texels, so the expected value must be formed in the same order.
    EXPECT_NEAR(rig.texture->GetAverageColor().r, std::pow(average.r, 2.2), 1e-6);
    EXPECT_EQ(rig.texture->GetAverageColor().a, average.a);

    CZTextureLayerParams layer;
    CZRTSurfacePoint hit;
    hit.u = 0.5f;
    hit.v = 0.75f;
    // With this flag set the point is evaluated without derivatives; it is cleared further down to
    // get the filtered path.
    hit.flags = 1;
    CZColor out;
    bool hasAlpha = false;
    layer.SetMappingMode(4);
    rig.texture->Evaluate(hit, layer, out, hasAlpha);
    EXPECT_EQ(out.g, rig.texture->GetAverageColor().g);
    EXPECT_TRUE(hasAlpha);

    // Nearest sample of level 0 at the transformed coordinate: u / 2 + 0.25.
    layer.SetMappingMode(0);
    layer.SetLinearFilter(false);
    layer.SetScale(CZVector2{2.0f, 1.0f});
    layer.SetOffset(CZVector2{0.25f, 0.0f});
    layer.GetMatrix();
    rig.texture->Evaluate(hit, layer, out, hasAlpha);
    // The scale divides the coordinate: 0.5 / 2 + 0.25 = 0.5, which lands on column 2, while v
    // stays at 0.75 and gives row 1. The texel starts at byte 24 and holds 128, 64, 32, 16, so red
    // comes out near 0.22 and alpha near 0.063.
    const int x = 2, y = 1;  // trunc(4 x 0.5), trunc(2 x 0.75)
    const uint8_t* texel = rig.kept + (y * 4 + x) * 4;
    EXPECT_NEAR(out.r, Linear(texel[0]), 1e-6);
    EXPECT_NEAR(out.g, Linear(texel[1]), 1e-6);
    EXPECT_NEAR(out.b, Linear(texel[2]), 1e-6);
    EXPECT_NEAR(out.a, texel[3] / 255.0, 1e-6) << "alpha stays linear";
    EXPECT_TRUE(hasAlpha);

    // With derivatives: the footprint filter at the transformed coordinate
    // and derivatives (the scale halves the u derivatives).
    hit.flags = 0;
    // The layer's scale of 2 applies to this derivative as well, so the filter must receive 0.15.
    // The v derivative has scale 1 and stays at 0.4.
    hit.dudx = 0.3f;
    hit.dvdx = 0.0f;
    hit.dudy = 0.0f;
    hit.dvdy = 0.4f;
    rig.texture->Evaluate(hit, layer, out, hasAlpha);
    CZColor want;
    rig.texture->GetPyramid().SampleEWA(CZVector2{0.5f, 0.75f}, true, true, 0.15f, 0.0f, 0.0f, 0.4f, false,
                                        want);
    // Exact equality is intended: the evaluation should end in the very same filter call, so any
    // difference means that other arguments were passed.
    EXPECT_EQ(out.r, want.r);
    EXPECT_EQ(out.a, want.a);
}

// Follows a texture from the material record, through its private copy of the layer, to the colour
// a shape reports.
TEST(RTSceneTextures, MaterialEvaluatesItsLayerCopyAndShapesCombineByMode) {
    ZRTScene s;
    ZTextureRig rig(s);
    CZMaterial* m = s.Material();
    // Colour model 2 leaves colours undecoded, so the main colour enters the sums below as 0.5.
    m->SetLevel(2);
    m->SetMainColorRGB(CZColor(0.5f, 0.5f, 0.5f, 1.0f));
    CZShape* object = s.Shape(s.Mesh(true), m);
    s.Mirror();
    CZRTShape* shape = s.MirrorOf(object);
    ASSERT_NE(shape, nullptr);
    CZRTMaterial* rt = shape->GetRTMaterial();
    CZRTSurfacePoint hit;
    hit.flags = 1;
    hit.u = 0.1f;  // texel (0, 0)
    hit.v = 0.1f;
    CZColor out;
    // Starts as true so that the false expected below has to be written by the call.
    bool hasAlpha = true;
    // No texture: white, no alpha, mode 0.
    EXPECT_EQ(rt->EvaluateTexture(hit, out, hasAlpha), 0);
    EXPECT_EQ(out.r, 1.0f);
    EXPECT_FALSE(hasAlpha);

    // This reference is for the material record; the rig keeps its own and gives it back in its
    // destructor.
    rig.texture->AddRef();
    rt->SetTexture(rig.texture);
    m->GetTextureLayer().SetLinearFilter(false);
    rt->UpdateFromMaterial();
    // The material's own layer moves; the copy workers read does not until
    // the next update.
    m->GetTextureLayer().SetOffset(CZVector2{0.5f, 0.0f});
    m->GetTextureLayer().SetApplyMode(1);
    // Still the old mode and texel (0, 0), although the material's layer has already changed.
    // Rendering threads depend on this: they read a copy that only the update replaces.
    EXPECT_EQ(rt->EvaluateTexture(hit, out, hasAlpha), 0);
    EXPECT_NEAR(out.r, Linear(rig.kept[0]), 1e-6);
    rt->UpdateFromMaterial();
    // Now the offset applies: 0.1 + 0.5 = 0.6, times 4 columns is 2.4, so column 2 is read and the
    // new mode is returned.
    EXPECT_EQ(rt->EvaluateTexture(hit, out, hasAlpha), 1);
    EXPECT_NEAR(out.g, Linear(rig.kept[2 * 4 + 1]), 1e-6) << "texel (2, 0)";

    // The shape's surface colour by the combine mode (texel (2, 0): alpha 64).
    shape->textured = 1;
    const double a = 64 / 255.0;
    const double t = Linear(rig.kept[9]);
    // The expected green and coverage for each combine mode. The texel's green is 255, so t is 1,
    // and a is about 0.251. Mode 0 multiplies to 0.5 and mode 1 takes the texture's 1, both with
    // the texture's alpha as coverage. Mode 2 blends by alpha to about 0.625 and is fully covered.
    struct Row {
        int32_t mode;
        double green, coverage;
    };
    const Row rows[] = {{0, 0.5 * t, a}, {1, t, a}, {2, 0.5 * (1 - a) + t * a, 1.0}};
    for (const Row& row : rows) {
        m->GetTextureLayer().SetApplyMode(row.mode);
        // Needed after each change of mode, because the shape reads the copied layer and not the
        // material's own.
        rt->UpdateFromMaterial();
        CZColor color;
        EXPECT_NEAR(shape->GetSurfaceColor(hit, color), row.coverage, 1e-6) << row.mode;
        EXPECT_NEAR(color.g, row.green, 1e-6) << row.mode;
    }
    shape->textured = 0;
    CZColor color;
    // The texture is still bound here; the shape's own byte alone switches it off.
    EXPECT_EQ(shape->GetSurfaceColor(hit, color), 1.0f);
    EXPECT_EQ(color.r, 0.5f);
    rt->fullyTransparent = 1;
    // A colour that neither the material nor the texture would give, so an unwanted write shows.
    // The fully transparent case must return zero coverage before touching the output.
    color = CZColor(0.25f, 0.25f, 0.25f, 1.0f);
    EXPECT_EQ(shape->GetSurfaceColor(hit, color), 0.0f);
    EXPECT_EQ(color.r, 0.25f) << "colour untouched";
}

// ---------------------------------------------------------------------------
// Settings read from records

// A whole traced picture shows an image texture where the mesh's texture
// coordinates put it: a quad filling the view carries a picture whose left
// half is magenta and right half cyan (a linked image, delivered as a file).
// Untextured, or with u mirrored, both halves would be one colour or swapped.
TEST(RTSceneTextures, ATracedQuadShowsItsImagesHalvesWhereItsCoordinatesPutThem) {
    // Uses the rendering scene and not the rig of this file, because here the complete path runs,
    // from setup to the finished pixels.
    zrtscene::CZRTTestScene s;
    CZImage* image = s.LinkedImage("tiles.png");
    CZFilePath file;
    file.Set((std::string(ztestpaths::GenDataDir()) + "/linked_media/tiles.png").c_str());
    image->OnDownloadData(file);
    image->OnDownloadFinished(3);
    ASSERT_TRUE(image->HasPixels());
    CZMaterial* material = s.Material();
    material->SetMainColorRGB({1.0f, 1.0f, 1.0f, 1.0f});
    material->SetImageMap(image);
    CZMeshSurface* quad = zrtworld::AddMesh(s.fw(), s.world, [](CZMeshSurface& mesh) {
        zmeshtest::MakeGrid(mesh, 1);  // vertex (i, j) = i + 2j at (i, j, 0), facing +z
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        // Makes room for the coordinates before they are written through the span.
        mesh.EnsureVertexUVs();
        std::span<CZVector2> uv = mesh.GetVertexUVsForWrite();
        for (int32_t i = 0; i < 4; ++i) {
            // Gives u the vertex's x and v its y: vertices 0 to 3 get (0, 0), (1, 0), (0, 1) and
            // (1, 1). The image's left half thus falls on the quad's left half.
            uv[static_cast<size_t>(i)] = {static_cast<float>(i % 2), static_cast<float>(i / 2)};
        }
    });
    CZShape* shape = s.Shape(material, 0.0f, 0.0f, quad);
    // With the scale of 40 below, the unit grid covers -20 to 20 in x and y at depth -6, wide
    // enough to fill the view.
    shape->GetKS()->SetPositionXYZ(-20.0f, -20.0f, -6.0f);
    shape->GetKS()->SetScale({40.0f, 40.0f, 1.0f});
    // Placed at the origin, on the side the quad faces, so that the quad is lit from the front.
    s.Light()->GetKS()->SetPositionXYZ(0.0f, 0.0f, 0.0f);
    ASSERT_EQ(s.r().Start(3600000, nullptr, 0), 7);
    ASSERT_EQ(s.r().GetShape(0)->textured, 1);
    const uint8_t* pixels = s.r().GetImagePixels();
    auto at = [&](int32_t x, int32_t y) {
        // Pixels are three bytes each, stored row by row without padding.
        const uint8_t* p = pixels + (static_cast<size_t>(y) * zrtscene::kWidth + static_cast<size_t>(x)) * 3;
        return std::array<int32_t, 3>{p[0], p[1], p[2]};
    };
    for (const int32_t y : {8, 24, 40}) {
        const auto left = at(16, y), right = at(48, y);
        // Compares channels with each other instead of with fixed colours, because brightness
        // changes across the quad. The added 20 keeps a black pixel from passing: with all
        // channels 0 the condition is 0 > 20.
        EXPECT_TRUE(left[0] > 3 * left[1] + 20 && left[2] > 3 * left[1] + 20)
            << "magenta on the left, row " << y << ": " << left[0] << " " << left[1] << " " << left[2];
        EXPECT_TRUE(right[1] > 3 * right[0] + 20 && right[2] > 3 * right[0] + 20)
            << "cyan on the right, row " << y << ": " << right[0] << " " << right[1] << " " << right[2];
    }
}

// Reads quality and light tracing settings with extreme values and checks what the renderer takes
// over. The world's records keep the raw values; the limiting happens in the renderer's own copy.
TEST(RTSceneSettings, InitFromRecordsWithValuesOutOfRange) {
    ZRTScene s;
    const std::vector<uint8_t> quality = Fixture("rt_quality.rec");
    const std::vector<uint8_t> tracing = Fixture("rt_light_tracing.rec");
    ASSERT_FALSE(quality.empty());
    ASSERT_FALSE(tracing.empty());
    CZIMemoryStream q(quality.data(), quality.size());
    q.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(s.world->GetRayTraceQuality().Read(q), 7);
    EXPECT_EQ(q.BytesRemaining(), 0);
    CZIMemoryStream l(tracing.data(), tracing.size());
    l.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(s.world->GetLightTracing().Read(l), 7);
    EXPECT_EQ(l.BytesRemaining(), 0);
    EXPECT_EQ(s.world->GetRayTraceQuality().depth1, 2147483647) << "the record keeps the raw value";

    // A renderer of its own, initialised after the records are read, because the scene's renderer
    // was set up with the earlier settings.
    CZRTRenderer r;
    r.Init(&s.fw());
    EXPECT_EQ(r.GetState(), -3) << "nothing invalidated";
    EXPECT_TRUE(r.GetShadows());
    EXPECT_EQ(r.GetTransmissionDepth(), 10);
    EXPECT_EQ(r.GetReflectionDepth(), 10);
    EXPECT_EQ(r.GetHighlightScale(), 0.0f);
    EXPECT_EQ(r.GetAAMode(), 2);
    EXPECT_EQ(r.GetAASampleCount(), 256);
    EXPECT_EQ(r.GetEdgeContrast(), 1.0f);
    EXPECT_EQ(r.GetEdgeThreshold(), 255);
    EXPECT_FALSE(r.GetShadowReuse());
    EXPECT_EQ(r.GetToneKey(), 0.0f);
    EXPECT_TRUE(r.GetLightTracing());
    EXPECT_EQ(r.GetPhotonCount(), 1000u);
    EXPECT_EQ(r.GetLightTracingParams().count, 0) << "the record's bounce count is copied as it is";
    EXPECT_EQ(r.GetLightTracingParams().fraction, 1.0f);
    EXPECT_EQ(r.GetLightTracingParams().blend, 0.0f);
    EXPECT_EQ(r.GetLightTracingParams().effectiveScale, 1.0f);
    // Must be false right after Init, although several copied values differ from the raw ones in
    // the records. Comparing raw values with limited ones would report a change each time.
    EXPECT_FALSE(r.HaveSettingsChanged(s.world));
    EXPECT_FALSE(r.GetFlags().pictureComplete);
    // Released explicitly while the framework it was initialised with still exists.
    r.Release();
}

}  // namespace rt_scene_test
