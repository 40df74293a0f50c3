#pragma once
// Shared by the persister tests of the scene and geometry areas: a small
// scene built in code, the universe section body of it assembled field by
// field, and reading helpers.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/InterfacePersister.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/ByteBuilder.h"

#include <cstring>
#include <functional>
#include <vector>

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

inline CZFullKS* MakePose(ZStreamFramework& fw, float x) {
    auto* pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(49));
    pose->SetPositionXYZ(x, 2.0f * x, -x);
    return pose;
}

struct SceneOptions {
    // Geometry (a mesh for the shape, the composite geometry of the world),
    // made by the caller's layer; without it there is no shape, and the
    // world has no composite geometry (it can be written but not read).
    std::function<CZEntity*(ZStreamFramework&)> makeGeometry;
    std::function<CZEntity*(ZStreamFramework&)> makeCompositeGeometry;
    const char* shapeName = "Chair";
    bool anonymousMaterial = false;
    bool excludeCamera = false;
    bool shapeFirst = false;  // the shape is the world's first child
    bool shapeWithoutMaterial = false;
    const char* materialName = "Oak";
};

inline Scene BuildScene(ZStreamFramework& fw, const SceneOptions& o = {}) {
    Scene s;
    s.world = fw.AddEmptyWorld();
    const int32_t w = s.world->GetWorldIndex();
    if (o.makeCompositeGeometry) {
        s.worldGeometry = o.makeCompositeGeometry(fw);
        fw.AddDataMapToWorld(s.worldGeometry, w);
        s.world->SetCompositeGeom(s.worldGeometry);
    }
    if (o.makeGeometry) {
        s.geometry = o.makeGeometry(fw);
        fw.AddDataMapToWorld(s.geometry, w);
    }
    s.material = dynamic_cast<CZMaterial*>(fw.CreateProperty(50));
    s.material->SetAnonymous(o.anonymousMaterial);
    s.material->SetName(o.materialName);
    s.worldPose = MakePose(fw, 0.0f);
    s.cameraPose = MakePose(fw, 1.0f);
    s.lightPose = MakePose(fw, 2.0f);
    if (s.geometry) s.shapePose = MakePose(fw, 3.0f);
    for (CZProperty* p :
         std::initializer_list<CZProperty*>{s.material, s.worldPose, s.cameraPose, s.lightPose, s.shapePose})
        if (p) fw.AddPropertyToWorld(p, w);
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
        fw.AddObject(obj, w);
        (void)s.world->AppendChild(obj);  // a fresh object under a fresh parent: never refused
    }
    return s;
}

// The geometry the scene's shape and world show (geometry is a layer above
// the scene: reading a universe body needs it).
inline SceneOptions WithGeometry(SceneOptions o = {}) {
    o.makeGeometry = [](ZStreamFramework& fw) { return fw.CreateDataMap(CZMeshSurface::kClassID); };
    o.makeCompositeGeometry = [](ZStreamFramework& fw) {
        return fw.CreateDataMap(CZCompositeGeom::kClassID);
    };
    return o;
}

// A framework whose factory also makes the geometry classes.
struct GeometryFramework : ZStreamFramework {
    GeometryFramework() : ZStreamFramework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {}
};

inline void SetContext(CZPersistContext& c, int16_t major = 5, int16_t minor = 0, int16_t build = 7) {
    c.SetVersion(major, minor, build, 0);
    c.SetPhase(2);
}

// One entity's record as its own writer frames it, with the parts mask.
inline Bytes Record(CZEntity& e, uint16_t mask, bool lengths = false) {
    CZOMemoryStream out;
    SetContext(out);
    out.SetLengthsOn(lengths);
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

struct BodyOptions {
    bool lengths = false;              // records carry their lengths
    bool graph = true;                 // the graph flag and block (streams from 3.0.4)
    bool graphStored = false;          // the graph flag's value
    bool oldLayout = false;            // the world body of streams up to 1.5.109
    Bytes extraObjectRecord;           // appended to the objects' declare list
    uint16_t firstObjectLinkCode = 0;  // replaces the code of the first object's link record
    // The web-integration block; empty: no web parameters and (the body is
    // of 5.0.7) the group block without groups.
    Bytes webParams;
};

// One world body, assembled field by field: the layout is written here; the
// entity records come from each class's own (separately tested) writer.
inline Bytes HandBuiltWorldBody(const Scene& s, int32_t worldIndex, const BodyOptions& o = {}) {
    std::vector<CZEntity*> properties = {s.material, s.worldPose, s.cameraPose, s.lightPose};
    std::vector<CZEntity*> objects = {s.camera, s.light};
    std::vector<CZEntity*> dataMaps;
    if (s.worldGeometry) dataMaps.push_back(s.worldGeometry);
    if (s.geometry) {
        properties.push_back(s.shapePose);
        objects.push_back(s.shape);
        dataMaps.push_back(s.geometry);
    }
    auto stamp = [worldIndex](const std::vector<CZEntity*>& list, int32_t category) {
        for (size_t i = 0; i < list.size(); ++i)
            list[i]->SetStreamAddress(
                static_cast<int32_t>(P::MakeAddress(worldIndex, category, static_cast<int32_t>(i))));
    };
    stamp(properties, 1);
    stamp(objects, 0);
    stamp(dataMaps, 3);
    s.world->SetStreamAddress(static_cast<int32_t>(P::MakeAddress(worldIndex, 14, 65534)));

    auto count = [](Bytes& body, size_t n) {
        ZByteBuilder b;
        I32(b, static_cast<int32_t>(n));
        Append(body, b);
    };
    Bytes body;
    count(body, dataMaps.size());
    for (CZEntity* d : dataMaps) Append(body, Record(*d, 1, o.lengths));
    if (!o.oldLayout)
        for (int list = 0; list < 4; ++list) count(body, 0);  // processors, actions, sensors, behaviours
    count(body, properties.size());                           // properties, read with data and links
    for (CZEntity* p : properties) Append(body, Record(*p, 3, o.lengths));
    count(body, objects.size() + (o.extraObjectRecord.empty() ? 0 : 1));
    for (CZEntity* e : objects) Append(body, Record(*e, 1, o.lengths));
    Append(body, o.extraObjectRecord);
    for (size_t i = 0; i < objects.size(); ++i) {
        Bytes link = Record(*objects[i], 2, o.lengths);
        if (i == 0 && o.firstObjectLinkCode) {
            link[0] = static_cast<uint8_t>(o.firstObjectLinkCode);
            link[1] = static_cast<uint8_t>(o.firstObjectLinkCode >> 8);
        }
        Append(body, link);
    }
    Append(body, Record(*s.world, 3, o.lengths));
    if (o.oldLayout) {
        count(body, 0);  // processors
        count(body, 0);  // actions
        count(body, 0);  // sensors
    }
    ZByteBuilder links;
    for (size_t i = 0; i < dataMaps.size(); ++i) links.U8(0);  // no script maps: no data-map links
    Append(body, links);
    return body;
}

// The universe's clock chunk, with which every universe body starts.
inline Bytes ClockChunk(ZStreamFramework& fw) {
    CZOMemoryStream clock;
    SetContext(clock);
    EXPECT_EQ(fw.universe.WriteClockChunk(clock), 7);
    return clock.Bytes();
}

// The universe section body of the scenes' worlds (the last one current).
inline Bytes HandBuiltBody(ZStreamFramework& fw, const std::vector<const Scene*>& worlds,
                           const BodyOptions& o = {}) {
    Bytes body = ClockChunk(fw);
    ZByteBuilder head;
    I32(head, static_cast<int32_t>(worlds.size()));
    Append(body, head);
    for (const Scene* s : worlds) {
        const int32_t index = s->world->GetWorldIndex();
        ZByteBuilder w;
        I32(w, index);
        Append(body, w);
        Append(body, HandBuiltWorldBody(*s, index, o));
    }
    ZByteBuilder tail;
    I32(tail, static_cast<int32_t>(worlds.size()) - 1);  // current world
    I32(tail, 0);                                        // view block: flag 0
    Append(body, tail);
    tail = ZByteBuilder();
    if (o.webParams.empty()) {
        I32(tail, 0);  // web parameters: none
        I32(tail, 4);  // group block: its length,
        I32(tail, 0);  // no groups
    } else {
        Append(body, o.webParams);
    }
    if (o.graph) tail.U8(o.graphStored ? 1 : 0);  // whether the graph is stored
    Append(body, tail);
    if (o.graph) {
        CZOMemoryStream graph;
        SetContext(graph);
        EXPECT_EQ(fw.pdg.Write(graph, fw), 7);
        Append(body, graph.Bytes());
    }
    return body;
}

inline Bytes HandBuiltBody(ZStreamFramework& fw, const Scene& s, const BodyOptions& o = {}) {
    return HandBuiltBody(fw, std::vector<const Scene*>{&s}, o);
}

struct Reading {
    explicit Reading(const Bytes& bytes, int16_t major = 5, int16_t minor = 0, int16_t build = 7,
                     bool lengths = false)
        : stream(bytes.data(), bytes.size()) {
        SetContext(stream, major, minor, build);
        stream.SetLengthsOn(lengths);
    }
    CZIMemoryStream stream;
};

inline CZObject* ChildNamed(CZCompositeObject* parent, const char* name) {
    for (int32_t i = 0; i < parent->GetChildCount(); ++i)
        if (std::strcmp(parent->GetChildAt(i)->GetNameText(), name) == 0) return parent->GetChildAt(i);
    return nullptr;
}

}  // namespace zpersist_test
