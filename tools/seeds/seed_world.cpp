/*
 * Builds the smallest world that seed scenes start from and saves the result. A builder puts a new
 * world into a built framework, then every helper creates an entity, names it and registers it
 * under that world's index.
 */
#include "tools/seeds/seed_world.h"

#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/Geometry.h"
#include "host/PluginClasses.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/WriterZWS_Browser.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

namespace zseeds {

namespace {

CZWorld& AddWorld(CZFramework& fw) {
    auto* world = static_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
    fw.GetUniverse()->AddWorld(world);
    return *world;
}

}  // namespace

ZClassHookScope::ZClassHookScope() {
    ZSetFrameworkClassHook(&ZRegisterPluginClasses);
}

// Clears the hook instead of restoring an earlier one, so an inner scope's end also ends the outer
// one's registration.
ZClassHookScope::~ZClassHookScope() {
    ZSetFrameworkClassHook(nullptr);
}

// The index is read only after AddWorld has put the world into the universe; Pose and DataMap
// below already need it.
ZWorldBuilder::ZWorldBuilder(CZFramework& fw)
    : m_fw(fw), m_world(AddWorld(fw)), m_index(m_world.GetWorldIndex()) {
    m_fw.GetUniverse()->SetCurrentWorldIndex(m_index);
    m_world.SetKS(Pose("WorldPose", {0.0f, 0.0f, 0.0f}));
    m_world.SetCompositeGeom(DataMap(zcid::kCompositeGeom, "WorldGeometry"));
}

CZFullKS* ZWorldBuilder::Pose(const std::string& name, const CZVector3& at) {
    auto* pose = static_cast<CZFullKS*>(m_fw.Entities().CreateProperty(zcid::kFullKS));
    pose->SetName(name.c_str());
    pose->SetPosition(at);
    m_fw.Lifecycle().AddPropertyToWorld(pose, m_index);
    return pose;
}

CZEntity* ZWorldBuilder::DataMap(int32_t id, const std::string& name) {
    CZEntity* map = m_fw.Entities().CreateDataMap(id);
    map->SetName(name.c_str());
    m_fw.Lifecycle().AddDataMapToWorld(map, m_index);
    return map;
}

CZMeshSurface* ZWorldBuilder::Tetra(const std::string& name, int32_t id) {
    // The cast is unchecked, so id must name a CZMeshSurface class.
    auto* mesh = static_cast<CZMeshSurface*>(DataMap(id, name));
    CZGeometryLock lock(*mesh, zgeom::kRebuild);
    const CZVector3 corners[4] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    mesh->InsertVertices(4, 0);
    for (int32_t i = 0; i < 4; ++i) mesh->SetVertexPosition(i, corners[i]);
    // Corners run counter-clockwise seen from outside: face 0, 2, 1 gives y cross x = -z, pointing
    // away from corner 3.
    const int32_t faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    mesh->AddTriangles(4);
    for (int32_t t = 0; t < 4; ++t) mesh->SetTriangle(t, faces[t][0], faces[t][1], faces[t][2], false);
    return mesh;
}

// Callers in stream_seeds.cpp take 7 as success.
int32_t ZSaveUniverse(CZFramework& fw, const std::filesystem::path& folder, const std::string& file) {
    CZWriterZWS_Browser writer(folder.string());
    writer.SetFramework(&fw);
    const int32_t result = writer.SaveToFile(file.c_str(), 1, true, 0, 0);
    writer.ClearFramework();
    return result;
}

}  // namespace zseeds
