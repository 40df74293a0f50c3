#pragma once
// CZIOEntity: an entity with back-reference lists of the processors, actions
// and sensors that read or write it, so that they can be told when one of its
// parameters (or one element of it) disappears.
//
// Processors, actions and sensors are entities themselves and register here
// as CZIOEntity; each overrides OnTargetAddressRemoved to drop or renumber
// its own links. The lists do not own their items.
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/Entity.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/stream/SceneClassIds.h"

#include <memory>

class CZProcessor;

class CZIOEntity : public CZEntity {
public:
    Z_DECLARE_CLASS_KIND(zcid::kIOEntity, CZEntity)
    static constexpr int32_t kMouseSensorClassID = zcid::kMouseSensor;

    CZIOEntity() = default;
    ~CZIOEntity() override;

    // Each answers the existing index when the item is already listed;
    // otherwise outIndex (when given) receives the count before, the item is
    // appended and the new count is answered.
    int32_t AddInputProcessor(CZIOEntity* processor, int32_t* outIndex = nullptr);
    int32_t AddOutputProcessor(CZIOEntity* processor, int32_t* outIndex = nullptr);
    void AddInputAction(CZIOEntity* action, int32_t* outIndex = nullptr);
    int32_t AddOutputAction(CZIOEntity* action, int32_t* outIndex = nullptr);
    // A newly added mouse sensor also joins the mouse-sensor list.
    int32_t AddSensor(CZIOEntity* sensor, int32_t* outIndex = nullptr);

    // -1 when the item is not listed, else the new count.
    int32_t RemoveInputProcessor(CZIOEntity* processor);
    int32_t RemoveOutputProcessor(CZIOEntity* processor);
    int32_t RemoveInputAction(CZIOEntity* action);
    int32_t RemoveOutputAction(CZIOEntity* action);
    int32_t RemoveSensor(CZIOEntity* sensor);

    // Whether any of the six lists was ever made (none has items otherwise).
    bool HasAttachedLists() const { return m_attached != nullptr; }
    const CZIOEntityPtrFArray& GetInputProcessors() const { return ListOr(&Attached::inputProcessors); }
    const CZIOEntityPtrFArray& GetOutputProcessors() const { return ListOr(&Attached::outputProcessors); }
    const CZIOEntityPtrFArray& GetInputActions() const { return ListOr(&Attached::inputActions); }
    const CZIOEntityPtrFArray& GetOutputActions() const { return ListOr(&Attached::outputActions); }
    const CZIOEntityPtrFArray& GetSensors() const { return ListOr(&Attached::sensors); }
    const CZIOEntityPtrFArray& GetMouseSensors() const { return ListOr(&Attached::mouseSensors); }

    // Index, from start on, of the first input (output) processor that is of
    // the class (is-kind-of) and, unless id is -1, has among its inputs
    // (outputs) this entity with that parameter id or with -2; -1 when none.
    int32_t FindInputProcessor(int32_t classId, CZParamID id, int32_t start) const;
    int32_t FindOutputProcessor(int32_t classId, CZParamID id, int32_t start) const;
    // The first such output processor, or null.
    CZProcessor* GetOutputProcessor(int32_t classId, CZParamID id) const;

    // Tells every listed processor, action and sensor, each list from its
    // last item to its first, then maintains the links.
    void OnParamRemoved(CZParamID id) override;
    void OnArrayElementRemoved(CZParamID id, int32_t element) override;

    // A parameter (whole = true) or one element of it (whole = false) of an
    // entity this one works on has disappeared. Nothing in the base.
    virtual void OnTargetAddressRemoved(const CZEntityAddr& /*link*/, bool /*whole*/) {}

    // A handle that expires when this entity is destroyed. Items that keep a
    // pointer to an entity whose lists they joined (a processor remembers
    // where it registered) test it before using the pointer.
    std::weak_ptr<void> GetLifeToken();

protected:
    // Empties the six lists (the classes that fill them call it on reset).
    void ClearAttachedLists();

private:
    // The six lists, made when the first item arrives: most entities (the
    // shapes, poses and meshes of a loaded world) never have any, and are
    // made and destroyed by the thousand. Once made they stay, emptied on
    // reset, so that a walk over them survives a reset it triggers.
    struct Attached {
        CZIOEntityPtrFArray inputProcessors;
        CZIOEntityPtrFArray outputProcessors;
        CZIOEntityPtrFArray inputActions;
        CZIOEntityPtrFArray outputActions;
        CZIOEntityPtrFArray sensors;
        CZIOEntityPtrFArray mouseSensors;
    };
    const CZIOEntityPtrFArray& ListOr(CZIOEntityPtrFArray Attached::*list) const {
        return m_attached ? (*m_attached).*list : EmptyList();
    }
    static const CZIOEntityPtrFArray& EmptyList();
    Attached& MakeAttached();
    void NotifyAttached(const CZEntityAddr& link, bool whole);

    std::unique_ptr<Attached> m_attached;
    std::shared_ptr<void> m_lifeToken;  // made on first request
};
