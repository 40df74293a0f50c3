#pragma once
// Shared by the persister tests of the scene and geometry areas: a small
// scene built in code, the universe section body of it assembled field by
// field, and reading helpers.
#include <cstring>
#include <functional>
#include <vector>

#include "foundation/IMemoryStream.h"
#include "foundation/OStream.h"
#include "scene/Camera.h"
#include "scene/FullKS.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/Shape.h"
#include "scene/stream/InterfacePersister.h"
#include "tests/scene/ByteBuilder.h"
#include "tests/scene/StreamTestFramework.h"

namespace zpersist_test {

using Bytes = std::vector<uint8_t>;
using P = CZInterfacePersister;

// A world with a named material, poses, a camera and a point light, and
// (when a geometry maker is given: geometry is a layer above the scene) a
// shape wearing the material and showing that geometry, built in code in a
// framework's universe.
struct Scene {
    CZEntity* geometry = nullptr;
    CZEntity* worldGeometry = nullptr;
    CZWorld* world = nullptr;
    CZMaterial* material = nullptr;
    CZFullKS* worldPose = nullptr;
    CZFullKS* cameraPose = nullptr;
    CZFullKS* lightPose = nullptr;
    CZFullKS* shapePose = nullptr;
    CZCamera* camera = nullptr;
    CZPointLight* light = nullptr;
    CZShape* shape = nullptr;
};

inline CZFullKS* MakePose(CZStreamTestFramework& fw, float x) {
    auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(49));
    pose->SetPositionXYZ(x, 2.0f * x, -x);
    return pose;
}

struct SceneOptions {
    // Geometry (a mesh for the shape, the composite geometry of the world),
    // made by the caller's layer; without it there is no shape, and the
    // world has no composite geometry (it can be written but not read).
    std::function<CZEntity*(CZStreamTestFramework&)> makeGeometry;
    std::function<CZEntity*(CZStreamTestFramework&)> makeCompositeGeometry;
    const char* shapeName = "Chair";
    bool anonymousMaterial = false;
    bool excludeCamera = false;
    bool shapeFirst = false;  // the shape is the world's first child
    bool shapeWithoutMaterial = false;
};

inline Scene BuildScene(CZStreamTestFramework& fw, const SceneOptions& o = {}) {
    Scene s;
    s.world = fw.AddEmptyWorld();
    if (o.makeCompositeGeometry) {
        s.worldGeometry = o.makeCompositeGeometry(fw);
        fw.AddDataMapToWorld(s.worldGeometry, 0);
        s.world->SetCompositeGeom(s.worldGeometry);
    }
    if (o.makeGeometry) {
        s.geometry = o.makeGeometry(fw);
        fw.AddDataMapToWorld(s.geometry, 0);
    }
    s.material = dynamic_cast<CZMaterial*>(fw.CreateProperty(50));
    s.material->SetAnonymous(o.anonymousMaterial);
    s.material->SetName("Oak");
    s.worldPose = MakePose(fw, 0.0f);
    s.cameraPose = MakePose(fw, 1.0f);
    s.lightPose = MakePose(fw, 2.0f);
    if (s.geometry) s.shapePose = MakePose(fw, 3.0f);
    for (CZProperty* p :
         std::initializer_list<CZProperty*>{s.material, s.worldPose, s.cameraPose, s.lightPose, s.shapePose})
        if (p) fw.AddPropertyToWorld(p, 0);
    s.world->SetKS(s.worldPose);
    s.camera = dynamic_cast<CZCamera*>(fw.CreateObject(47));
    s.camera->SetKS(s.cameraPose);
    s.camera->SetName("Cam");
    s.camera->SetKSAndFlag(s.cameraPose, o.excludeCamera);
    s.light = dynamic_cast<CZPointLight*>(fw.CreateObject(45));
    s.light->SetKS(s.lightPose);
    s.light->SetName("Lamp");
    if (s.geometry) {
        s.shape = dynamic_cast<CZShape*>(fw.CreateObject(12));
        s.shape->SetKS(s.shapePose);
        s.shape->SetGeometry(s.geometry);
        if (!o.shapeWithoutMaterial) s.shape->SetMaterial(s.material, false);
        s.shape->SetName(o.shapeName);
    }
    const std::vector<CZObject*> children = o.shapeFirst ? std::vector<CZObject*>{s.shape, s.camera, s.light}
                                                         : std::vector<CZObject*>{s.camera, s.light, s.shape};
    for (CZObject* obj : children) {
        if (!obj) continue;
        fw.AddObject(obj, 0);
        s.world->AppendChild(obj);
    }
    return s;
}

inline void SetContext(CZPersistContext& c, int16_t major = 5, int16_t minor = 0, int16_t build = 7) {
    c.SetVersion(major, minor, build, 0);
    c.SetPhase(2);
}

// One entity's record as its own writer frames it, with the parts mask.
inline Bytes Record(CZEntity& e, uint16_t mask) {
    CZOMemoryStream out;
    SetContext(out);
    out.SetPartsMask(mask);
    EXPECT_EQ(e.WriteRecord(out), 7);
    return out.Bytes();
}

inline void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

inline ZByteBuilder& I32(ZByteBuilder& b, int32_t v) {
    return b.U32(static_cast<uint32_t>(v));
}

// The universe section body of the scene, assembled field by field: the
// layout of the body is written here; the entity records come from each
// class's own (separately tested) record writer.
inline Bytes HandBuiltBody(CZStreamTestFramework& fw, const Scene& s) {
    std::vector<CZEntity*> properties = {s.material, s.worldPose, s.cameraPose, s.lightPose};
    std::vector<CZEntity*> objects = {s.camera, s.light};
    std::vector<CZEntity*> dataMaps;
    if (s.worldGeometry) dataMaps.push_back(s.worldGeometry);
    if (s.geometry) {
        properties.push_back(s.shapePose);
        objects.push_back(s.shape);
        dataMaps.push_back(s.geometry);
    }
    for (size_t i = 0; i < properties.size(); ++i)
        properties[i]->SetStreamAddress(static_cast<int32_t>(P::MakeAddress(0, 1, static_cast<int32_t>(i))));
    for (size_t i = 0; i < objects.size(); ++i)
        objects[i]->SetStreamAddress(static_cast<int32_t>(P::MakeAddress(0, 0, static_cast<int32_t>(i))));
    for (size_t i = 0; i < dataMaps.size(); ++i)
        dataMaps[i]->SetStreamAddress(static_cast<int32_t>(P::MakeAddress(0, 3, static_cast<int32_t>(i))));
    s.world->SetStreamAddress(static_cast<int32_t>(P::MakeAddress(0, 14, 65534)));

    Bytes body;
    {
        CZOMemoryStream clock;
        SetContext(clock);
        EXPECT_EQ(fw.universe.WriteClockChunk(clock), 7);
        Append(body, clock.Bytes());
    }
    ZByteBuilder head;
    I32(head, 1);  // one world
    I32(head, 0);  // its index
    I32(head, static_cast<int32_t>(dataMaps.size()));
    Append(body, head);
    for (CZEntity* d : dataMaps) Append(body, Record(*d, 1));
    ZByteBuilder empty;
    for (int list = 0; list < 4; ++list) I32(empty, 0);   // processors, actions, sensors, behaviours
    I32(empty, static_cast<int32_t>(properties.size()));  // properties, read with data and links
    Append(body, empty);
    for (CZEntity* p : properties) Append(body, Record(*p, 3));
    ZByteBuilder objectCount;
    I32(objectCount, static_cast<int32_t>(objects.size()));
    Append(body, objectCount);
    for (CZEntity* o : objects) Append(body, Record(*o, 1));
    for (CZEntity* o : objects) Append(body, Record(*o, 2));
    Append(body, Record(*s.world, 3));
    ZByteBuilder links;
    for (size_t i = 0; i < dataMaps.size(); ++i) links.U8(0);  // no script maps: no data-map links
    Append(body, links);
    ZByteBuilder tail;
    I32(tail, 0);  // current world
    I32(tail, 0);  // view block: flag 0
    I32(tail, 0);  // web parameters: none
    tail.U8(0);    // graph not stored
    Append(body, tail);
    {
        CZOMemoryStream graph;
        SetContext(graph);
        EXPECT_EQ(fw.graph.Write(graph, fw), 7);
        Append(body, graph.Bytes());
    }
    return body;
}

struct Reading {
    explicit Reading(const Bytes& bytes, int16_t major = 5, int16_t minor = 0, int16_t build = 7)
        : stream(bytes.data(), bytes.size()) {
        SetContext(stream, major, minor, build);
    }
    CZIMemoryStream stream;
};

inline CZObject* ChildNamed(CZCompositeObject* parent, const char* name) {
    for (int32_t i = 0; i < parent->GetChildCount(); ++i)
        if (std::strcmp(parent->GetChildAt(i)->GetNameText(), name) == 0) return parent->GetChildAt(i);
    return nullptr;
}

}  // namespace zpersist_test
