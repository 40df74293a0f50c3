// Typed parameter access by id through the parameter tables of a mesh sphere
// and its bases (sphere, mesh surface, surface), against the yardstick: the
// same accesses through a hand-written virtual switch per class, each class
// passing the ids it does not know to its base's switch, as entity classes
// answered before their parameters became tables. Both sides call the same
// accessors of one real sphere, so only the way to the accessor differs.
// Figure: at most 2 times the yardstick.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/Surface.h"
#include "geometry/primitives/MeshSphere.h"
#include "scene/entity/Entity.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The yardstick's classes: one override per kind and class, an id switch in
// each, the base's answer for the rest.
class ZSwitchBase {
public:
    explicit ZSwitchBase(CZMeshSphere& sphere) : m_sphere(sphere) {}
    virtual ~ZSwitchBase() = default;
    // The answers at the end of the chain: an id that no class knows reads as false, 0 or 0.0f,
    // and setting it does nothing.
    virtual bool GetBool(CZParamID) { return false; }
    virtual void SetBool(CZParamID, bool) {}
    virtual int32_t GetLong(CZParamID, int32_t) { return 0; }
    virtual void SetLong(CZParamID, int32_t, int32_t) {}
    virtual float GetFloat(CZParamID, int32_t) { return 0.0f; }
    virtual void SetFloat(CZParamID, int32_t, float) {}

protected:
    // Held by reference and not owned, so the sphere must outlive the switch object made on it.
    CZMeshSphere& m_sphere;
};

class ZSwitchSurface : public ZSwitchBase {
public:
    using ZSwitchBase::ZSwitchBase;
    // The base is called by its qualified name, which runs that class's body directly. An
    // unqualified call would be dispatched to the most derived override again, which passes the
    // same id back down, and the recursion would not end.
    bool GetBool(CZParamID id) override {
        return id == zsurfaceparam::kSingleSided ? m_sphere.IsSingleSided() : ZSwitchBase::GetBool(id);
    }
    void SetBool(CZParamID id, bool v) override {
        if (id == zsurfaceparam::kSingleSided)
            m_sphere.SetSingleSided(v);
        else
            ZSwitchBase::SetBool(id, v);
    }
};

class ZSwitchMeshSurface : public ZSwitchSurface {
public:
    using ZSwitchSurface::ZSwitchSurface;
    // ZSwitchSphere has no Bool override, so a Bool call on it lands here first. kSingleSided
    // matches no case, goes through default to ZSwitchSurface and is answered there, one call
    // further down than kSmooth.
    bool GetBool(CZParamID id) override {
        switch (id) {
            case zmeshparam::kSmooth:
                return m_sphere.IsSmooth();
            case zmeshparam::kUseCreaseAngle:
                return m_sphere.UsesCreaseAngle();
            case zmeshparam::kAlwaysFalse:
                return false;
            default:
                return ZSwitchSurface::GetBool(id);
        }
    }
    void SetBool(CZParamID id, bool v) override {
        switch (id) {
            case zmeshparam::kSmooth:
                m_sphere.SetSmooth(v);
                return;
            case zmeshparam::kUseCreaseAngle:
                m_sphere.SetUseCreaseAngle(v);
                return;
            // Setting these ids is dropped at this level: they return instead of reaching default,
            // so the base classes are not asked about them.
            case zmeshparam::kHasCornerTexCoords:
            case zmeshparam::kClosed:
            case zmeshparam::kAlwaysFalse:
                return;
            default:
                ZSwitchSurface::SetBool(id, v);
        }
    }
    int32_t GetLong(CZParamID id, int32_t space) override {
        switch (id) {
            case zmeshparam::kColorMode:
                return m_sphere.GetColourMode();
            case zmeshparam::kMinusOne:
                return -1;
            default:
                return ZSwitchSurface::GetLong(id, space);
        }
    }
    void SetLong(CZParamID id, int32_t space, int32_t v) override {
        switch (id) {
            case zmeshparam::kColorMode:
                m_sphere.SetColourMode(v);
                return;
            case zmeshparam::kFaceCount:
            case zmeshparam::kTexCoordMode:
            case zmeshparam::kMinusOne:
                return;
            default:
                ZSwitchSurface::SetLong(id, space, v);
        }
    }
    float GetFloat(CZParamID id, int32_t space) override {
        return id == zmeshparam::kCreaseAngle ? m_sphere.GetCreaseAngle()
                                              : ZSwitchSurface::GetFloat(id, space);
    }
    void SetFloat(CZParamID id, int32_t space, float v) override {
        if (id == zmeshparam::kCreaseAngle)
            m_sphere.SetCreaseAngle(v);
        else
            ZSwitchSurface::SetFloat(id, space, v);
    }
};

class ZSwitchSphere : public ZSwitchMeshSurface {
public:
    using ZSwitchMeshSurface::ZSwitchMeshSurface;
    // The sphere's own ids are compared first, so kColorMode fails two comparisons here before the
    // mesh surface's switch answers it. The space argument is only handed on; no class of this
    // chain uses it to pick a value.
    int32_t GetLong(CZParamID id, int32_t space) override {
        if (id == zprimparam::kSphereSegments) return m_sphere.GetSegments();
        if (id == zprimparam::kSphereStacks) return m_sphere.GetStacks();
        return ZSwitchMeshSurface::GetLong(id, space);
    }
    void SetLong(CZParamID id, int32_t space, int32_t v) override {
        if (id == zprimparam::kSphereSegments)
            m_sphere.SetSegments(v);
        else if (id == zprimparam::kSphereStacks)
            m_sphere.SetStacks(v);
        else
            ZSwitchMeshSurface::SetLong(id, space, v);
    }
    float GetFloat(CZParamID id, int32_t space) override {
        return id == zprimparam::kSphereRadius ? m_sphere.GetRadius()
                                               : ZSwitchMeshSurface::GetFloat(id, space);
    }
    void SetFloat(CZParamID id, int32_t space, float v) override {
        if (id == zprimparam::kSphereRadius)
            m_sphere.SetRadius(v);
        else
            ZSwitchMeshSurface::SetFloat(id, space, v);
    }
};

// The accesses of one iteration: parameters of every level, each read, set
// and read again.
struct ZAccess {
    CZParamID id;
    // Picks the accessors that RunAccesses calls, so it must be the kind under which the switch
    // classes list the id.
    CZValueKind kind;
};
// Three ids belong to the sphere, four to the mesh surface and one to the surface, so short and
// long ways down the chain are both timed. An id added here needs its case in the switch classes
// too, or the yardstick would time the base's empty answer.
constexpr ZAccess kAccesses[] = {
    {zprimparam::kSphereRadius, CZValueKind::Float},  {zprimparam::kSphereSegments, CZValueKind::Long},
    {zprimparam::kSphereStacks, CZValueKind::Long},   {zmeshparam::kCreaseAngle, CZValueKind::Float},
    {zmeshparam::kSmooth, CZValueKind::Bool},         {zmeshparam::kColorMode, CZValueKind::Long},
    {zmeshparam::kUseCreaseAngle, CZValueKind::Bool}, {zsurfaceparam::kSingleSided, CZValueKind::Bool},
};

// T is ZSwitchBase for the yardstick and CZEntity for the tables, so both sides run this same loop
// through a reference to a base type. T must offer Get and Set for Bool, Long and Float with these
// argument lists.
template <typename T>
void RunAccesses(benchmark::State& state, T& target) {
    int32_t step = 0;
    for (auto _ : state) {
        // Each iteration sets other values than the one before it. In the first, step is 1 and the
        // values are true, 9 and 1.5; in the fourth, step is 4 and they are false, 8 and 0.5.
        ++step;
        for (const ZAccess& a : kAccesses) {
            switch (a.kind) {
                case CZValueKind::Bool:
                    // The results are not used otherwise; DoNotOptimize keeps the compiler from
                    // dropping the reads.
                    benchmark::DoNotOptimize(target.GetBool(a.id));
                    target.SetBool(a.id, (step & 1) != 0);
                    benchmark::DoNotOptimize(target.GetBool(a.id));
                    break;
                case CZValueKind::Long:
                    benchmark::DoNotOptimize(target.GetLong(a.id, 0));
                    target.SetLong(a.id, 0, 8 + (step & 3));
                    benchmark::DoNotOptimize(target.GetLong(a.id, 0));
                    break;
                default:
                    benchmark::DoNotOptimize(target.GetFloat(a.id, 0));
                    target.SetFloat(a.id, 0, 0.5f + static_cast<float>(step & 3));
                    benchmark::DoNotOptimize(target.GetFloat(a.id, 0));
                    break;
            }
        }
    }
    // Eight entries of three accesses make 24 items an iteration, so the reported rate counts
    // single accesses and not rounds of the table.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kAccesses)) * 3);
}

void BM_VirtualSwitchYardstick(benchmark::State& state) {
    CZMeshSphere sphere;
    ZSwitchSphere switches(sphere);
    ZSwitchBase& target = switches;
    RunAccesses(state, target);
}
BENCHMARK(BM_VirtualSwitchYardstick);

void BM_ParamTables(benchmark::State& state) {
    CZMeshSphere sphere;
    CZEntity& target = sphere;
    RunAccesses(state, target);
    // 0 is the place of BM_VirtualSwitchYardstick in the order of registration, so that benchmark
    // has to stay the first one registered in this file.
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 2;
}
BENCHMARK(BM_ParamTables);

}  // namespace
