#pragma once
// What the seed writers share: the plug-in's classes registered while a
// scope lasts, a world made as every world is (current, with its own pose
// and composite geometry) and the helpers that add entities to it, and the
// product's browser writer saving a framework's universe.
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"

#include <cstdint>
#include <filesystem>
#include <string>

class CZFramework;
class CZFullKS;
class CZEntity;
class CZMeshSurface;
class CZWorld;

namespace zseeds {

// Registers the plug-in's classes with every framework built while it lasts.
struct ZClassHookScope {
    ZClassHookScope();
    ~ZClassHookScope();
    ZClassHookScope(const ZClassHookScope&) = delete;
    ZClassHookScope& operator=(const ZClassHookScope&) = delete;
};

// Adds a world to a built framework and makes it current, then adds
// entities to that world.
class ZWorldBuilder {
public:
    explicit ZWorldBuilder(CZFramework& fw);
    ZWorldBuilder(const ZWorldBuilder&) = delete;
    ZWorldBuilder& operator=(const ZWorldBuilder&) = delete;

    CZWorld& World() { return m_world; }
    int32_t Index() const { return m_index; }

    // A pose at the point.
    CZFullKS* Pose(const std::string& name, const CZVector3& at);
    CZEntity* DataMap(int32_t id, const std::string& name);
    // A tetrahedron (a mesh surface, or a mesh class of the id).
    CZMeshSurface* Tetra(const std::string& name, int32_t id = zcid::kMeshSurface);

protected:
    CZFramework& m_fw;
    CZWorld& m_world;
    int32_t m_index;
};

// Saves the framework's universe into folder/file with the product's
// browser writer; the writer's result.
int32_t ZSaveUniverse(CZFramework& fw, const std::filesystem::path& folder, const std::string& file);

}  // namespace zseeds
