#pragma once
// A whole stream of one small scene, assembled for the reader's tests: one
// world holding a shape with its mesh, material and pose, a camera and a
// point light, each with a pose; the mesh's vertices travel in a progressive
// section (part 2) after the universe section.
//
// The stream's structure is laid out here field by field: the universe
// section (clock chunk, world list with every list of the world body and its
// link passes, current world, view block, web-integration block with its
// group block, graph flag
// and graph block) and the progressive section (items with addresses and
// lengths), the section table and the compression. The entities' own records
// inside the world body are those of their classes (each class's record is
// checked byte for byte against hand-built bytes in its own tests); every
// reference in them is a stream entity address chosen here.
//
// Stream entity addresses of world 0:
//   data maps  (3): 0 the mesh, 1 the world's composite geometry
//   properties (1): 0 world pose, 1 shape pose, 2 camera pose, 3 light pose, 4 material
//   objects    (0): 0 shape, 1 camera, 2 light
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zfixture {

// What the scene holds, so that tests can compare.
struct ZSceneDesc {
    std::string shapeName = "Chair";
    std::string meshName = "ChairMesh";
    std::string materialName = "Oak";
    std::string cameraName = "Cam";
    std::string lightName = "Lamp";
    float shapeX = 1.0f;        // the shape pose's position x
    float vertexOffset = 0.0f;  // added to every vertex coordinate
    int32_t vertexCount = 4;
    float cameraNear = 0.5f, cameraFar = 250.0f;
    float lightRadius = 3.0f;
    CZColor diffuse{0.6f, 0.4f, 0.2f, 1.0f};
    // Corrupt streams: the camera's (the shape's) pose reference names the
    // world's pose.
    bool cameraOnWorldPose = false;
    bool shapeOnWorldPose = false;
    // The web-parameter block of the universe section; empty: no web
    // parameters and a group block without groups.
    std::vector<uint8_t> webParams;
};

// The second scene of the merging tests: every name and value differs from
// the default scene's.
inline ZSceneDesc ZIncomingSceneDesc() {
    ZSceneDesc desc;
    desc.shapeName = "Stool";
    desc.materialName = "Pine";
    desc.cameraName = "Cam2";
    desc.lightName = "Lamp2";
    desc.shapeX = -4.0f;
    desc.vertexOffset = 100.0f;
    desc.vertexCount = 3;
    desc.lightRadius = 7.0f;
    return desc;
}

inline CZVector3 ZSceneVertex(const ZSceneDesc& desc, int32_t i) {
    return {static_cast<float>(i) + desc.vertexOffset, static_cast<float>(i * 2) + desc.vertexOffset,
            -static_cast<float>(i) + desc.vertexOffset};
}

// The entities of the scene as written; they exist only while the sections
// are assembled.
class ZSceneSource {
public:
    explicit ZSceneSource(const ZSceneDesc& desc) {
        for (CZEntity* e : All()) e->SetFramework(&m_writer);
        mesh.SetName(desc.meshName.c_str());
        {
            CZGeometryLock lock(mesh, 0x7701F);
            mesh.InsertVertices(desc.vertexCount, 0);
            for (int32_t i = 0; i < desc.vertexCount; ++i) mesh.SetVertexPosition(i, ZSceneVertex(desc, i));
        }
        mesh.SetBool(zgeomparam::kDataInPart2, true);
        shapePose.SetPositionXYZ(desc.shapeX, 2.0f, 3.0f);
        cameraPose.SetPositionXYZ(0.0f, 0.0f, 10.0f);
        lightPose.SetPositionXYZ(0.0f, 5.0f, 0.0f);
        material.SetName(desc.materialName.c_str());
        material.SetColor(CZMaterial::kMainColor, 0, desc.diffuse);
        shape.SetName(desc.shapeName.c_str());
        shape.SetKS(desc.shapeOnWorldPose ? &worldPose : &shapePose);
        shape.SetGeometry(&mesh);
        shape.SetMaterial(&material, false);
        camera.SetName(desc.cameraName.c_str());
        camera.SetKS(desc.cameraOnWorldPose ? &worldPose : &cameraPose);
        camera.SetNear(desc.cameraNear);
        camera.SetFar(desc.cameraFar);
        light.SetName(desc.lightName.c_str());
        light.SetKS(&lightPose);
        light.SetRadius(desc.lightRadius);
        world.SetKS(&worldPose);
        world.SetCompositeGeom(&composite);
        (void)world.AppendChild(&shape);  // fresh objects under a fresh world: never refused
        (void)world.AppendChild(&camera);
        (void)world.AppendChild(&light);

        Stamp(mesh, 3, 0);
        Stamp(composite, 3, 1);
        Stamp(worldPose, 1, 0);
        Stamp(shapePose, 1, 1);
        Stamp(cameraPose, 1, 2);
        Stamp(lightPose, 1, 3);
        Stamp(material, 1, 4);
        Stamp(shape, 0, 0);
        Stamp(camera, 0, 1);
        Stamp(light, 0, 2);
        world.SetStreamAddress(Address(0, 14, 65534));
    }
    ~ZSceneSource() {
        for (CZEntity* e : All()) e->Reset();
    }
    ZSceneSource(const ZSceneSource&) = delete;
    ZSceneSource& operator=(const ZSceneSource&) = delete;

    // One entity's record (its code first) as its class writes it in a pass.
    Bytes Record(CZEntity& entity, uint16_t mask) {
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        out.SetPhase(2);
        out.SetPartsMask(mask);
        Require(entity.WriteRecord(out) == 7, "a record of the scene");
        return out.Bytes();
    }
    Bytes Part2(CZEntity& entity) {
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        out.SetPhase(2);
        uint8_t flag = 0;
        Require(entity.WriteRecordPart(out, 2, 0.0f, 0.0f, flag) == 7, "the mesh's part 2");
        return out.Bytes();
    }

    CZMeshSurface mesh;
    CZCompositeGeom composite;
    CZFullKS worldPose, shapePose, cameraPose, lightPose;
    CZMaterial material;
    CZShape shape;
    CZCamera camera;
    CZPointLight light;
    CZWorld world;

private:
    // The fixture is used outside the test programs too (the fuzz target,
    // the seed writer): a record its own classes cannot write ends the run.
    static void Require(bool ok, const char* what) {
        if (ok) return;
        std::fprintf(stderr, "scene stream fixture: %s could not be written\n", what);
        std::abort();
    }
    static void Stamp(CZEntity& e, uint32_t category, uint32_t index) {
        e.SetStreamAddress(Address(0, category, index));
    }
    std::vector<CZEntity*> All() {
        return {&world,     &shape,      &camera,    &light, &material, &worldPose,
                &shapePose, &cameraPose, &lightPose, &mesh,  &composite};
    }
    ZStreamFramework m_writer;  // writes references as the stream addresses above
};

// The universe section's body and the progressive section's body.
struct ZSceneSections {
    Bytes universe;
    Bytes progressive;
};

inline ZSceneSections ZBuildSceneSections(const ZSceneDesc& desc = {}) {
    ZSceneSource s(desc);
    ZRecordBytes u;
    // 1. Clock chunk (tags 100 and 101, with its length): entity data (no
    // name), processor flags, time 2.5, speed 1, playing, forward, no loop,
    // start 0, end 10.
    ZRecordBytes clock;
    clock.U8(0).U8(0).F32s({2.5f, 1.0f}).U8(1).U8(1).U8(0).F32s({0.0f, 10.0f});
    u.Framed(100, 101, clock);
    // 2. World list: one world, index 0, then the world body.
    u.I32(1).I32(0);
    // Data maps, declared.
    u.I32(2).Append(s.Record(s.mesh, 1)).Append(s.Record(s.composite, 1));
    // No processors, actions, sensors, behaviours.
    u.I32(0).I32(0).I32(0).I32(0);
    // Properties with data and links.
    u.I32(5);
    for (CZEntity* p : std::initializer_list<CZEntity*>{&s.worldPose, &s.shapePose, &s.cameraPose,
                                                        &s.lightPose, &s.material})
        u.Append(s.Record(*p, 3));
    // Objects: declared, then their links.
    u.I32(3);
    for (CZEntity* o : std::initializer_list<CZEntity*>{&s.shape, &s.camera, &s.light})
        u.Append(s.Record(*o, 1));
    for (CZEntity* o : std::initializer_list<CZEntity*>{&s.shape, &s.camera, &s.light})
        u.Append(s.Record(*o, 2));
    // The world's own record.
    u.Append(s.Record(s.world, 3));
    // Data-map link pass: neither is a script map.
    u.U8(0).U8(0);
    // (No processors, actions, sensors or behaviours to link.)
    // 3. Current world index; 4. empty view block; 5. no web parameters,
    // and the group block (a 5.0.7 stream has one): its length, no groups.
    u.I32(0).I32(0);
    if (desc.webParams.empty())
        u.I32(0).I32(4).I32(0);
    else
        u.Append(desc.webParams);
    // 6. Graph-stored flag; 7. the graph block: its length and "not present".
    u.U8(0).I32(1).U8(0);

    ZRecordBytes p;
    const Bytes part = s.Part2(s.mesh);
    p.I32(1).I32(Address(0, 3, 0)).I32(static_cast<int32_t>(part.size())).Append(part);
    return {u.b, p.b};
}

// The whole stream: header, info, table, the universe section and the
// progressive mesh section, both compressed. The viewer and the clock start
// after section 0, the sensors after section 1.
inline ZStreamFixture ZSceneStream(const ZSceneDesc& desc = {}) {
    const ZSceneSections sections = ZBuildSceneSections(desc);
    ZStreamFixture f;
    f.viewerSection = 0;
    f.clockSection = 0;
    f.sensorSection = 1;
    f.sections.push_back({sections.universe, 1, true});
    f.sections.push_back({sections.progressive, 2, true});
    return f;
}

}  // namespace zfixture
