#pragma once
// What the layers below behaviours call on a script map (a data map holding
// a compiled expression), and the hook through which a script map tells the
// entities that use it that its expression is changing.
//
// The script map lives in the behaviour layer and implements IZScriptMap
// beside its data-map base; the custom relation (animation layer), the
// custom sensor and the custom action implement IZScriptMapClient beside
// their own bases. Lower layers reach the interfaces from the entity with
// ZAsScriptMap and ZAsScriptMapClient.
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/Entity.h"

#include <cstdint>
#include <initializer_list>

class CZTypedValue;

namespace zscript {
// Bool parameter of the script map: evaluation reads world parameters in
// display units, so results are in display units too (default true).
inline constexpr CZParamID kDisplayUnitsParam = 10600000;
}  // namespace zscript

class IZScriptMap {
public:
    virtual ~IZScriptMap() = default;

    virtual bool HasCompiledTree() const = 0;
    // True without a tree, else whether every world reference of the tree
    // has its entity.
    virtual bool AreLinksComplete() const = 0;

    // The world parameters the expression reads. GetInputCount must be
    // called first: GetInput answers from the count it made, and gives no
    // entity (false) for an index outside it.
    virtual int32_t GetInputCount() = 0;
    virtual bool GetInput(int32_t i, CZEntity*& entity, CZParamID& id) = 0;
    // The parameters it writes (no expression writes any today).
    virtual int32_t GetOutputCount() = 0;
    virtual bool GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) = 0;
    // True when an input or output is on the entity with a parameter the
    // entity relates to id.
    virtual bool DependsOnParam(CZEntity* entity, CZParamID id) = 0;

    // Evaluates the expression into value: an odd code (1, 3, 5, 7) with a
    // value, an even one (0) without; 0 without a tree or a framework.
    [[nodiscard]] virtual int32_t Evaluate(CZTypedValue& value) = 0;
    // Makes the expression forget what it remembers between evaluations
    // (previous values, speeds), as when its client starts.
    virtual void ResetEvaluation() = 0;
    // Drops the compiled expression (its clients are told); used when an
    // entity it reads goes away.
    virtual void DropCompiledTree() = 0;
};

// The two calls around every change of a script map's expression or of its
// links: before it, the client lets go of the old inputs; after it, the
// client links itself to the new ones.
class IZScriptMapClient {
public:
    virtual ~IZScriptMapClient() = default;
    virtual void OnScriptChanging(IZScriptMap& script) = 0;
    virtual void OnScriptChanged(IZScriptMap& script) = 0;
};

inline IZScriptMap* ZAsScriptMap(CZEntity* entity) {
    return entity && entity->IsKindOf(zcid::kScriptMap) ? dynamic_cast<IZScriptMap*>(entity) : nullptr;
}

// The client interface of a script map's owner: custom relations first,
// then custom sensors, then custom actions; null for any other entity.
inline IZScriptMapClient* ZAsScriptMapClient(CZEntity* owner) {
    if (!owner) return nullptr;
    for (int32_t classId : {zcid::kCustomRelation, zcid::kCustomSensor, zcid::kCustomAction})
        if (owner->IsKindOf(classId)) return dynamic_cast<IZScriptMapClient*>(owner);
    return nullptr;
}
