#pragma once
// CZEntityAddr: a link to one parameter of one entity (target, parameter id,
// element index). A link with a target is registered exactly once in the
// target's address list, so that the target can renumber its links when the
// elements of an array parameter move and clear them when it goes away.
// Destroying either side unregisters the link: no dangling back-pointers.
#include "scene/entity/ParamID.h"

#include <cstdint>

class CZEntity;
class CZEntityAddr;
class IZFramework;
class CZIStream;
class CZOStream;

// The list of links that point at an entity.
class IZEntityAddrList {
public:
    virtual ~IZEntityAddrList() = default;
    // Appends the link; outIndex (when given) receives the count before.
    virtual void AddAddress(CZEntityAddr* link, int32_t* outIndex) = 0;
    virtual void SetAddressAt(int32_t i, CZEntityAddr* link) = 0;
    virtual void RemoveAddressAt(int32_t i) = 0;
    virtual void DetachAllAddresses() = 0;
};

class CZEntityAddr {
public:
    CZEntityAddr() = default;
    explicit CZEntityAddr(CZEntity* entity) { SetEntity(entity); }
    CZEntityAddr(const CZEntityAddr& other) { CopyFrom(other); }
    CZEntityAddr& operator=(const CZEntityAddr& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    ~CZEntityAddr() { Detach(); }

    // Unregisters from the target and empties the link; 1 when a registered
    // entry was removed, 0 when there was no target.
    int32_t Detach();
    void CopyFrom(const CZEntityAddr& other);
    void SetEntity(CZEntity* entity);
    void SetParam(CZEntity* entity, CZParamID id);
    void SetParamElement(CZEntity* entity, CZParamID id, int32_t element);

    CZEntity* GetEntity() const { return m_target; }
    CZParamID GetParamID() const { return m_paramId; }
    int32_t GetElement() const { return m_element; }
    bool IsEmpty() const { return m_target == nullptr; }

    // Inline where the entity is complete (scene/entity/Entity.h):
    // BindFresh registers this empty link with the entity; LeaveIfLast
    // empties the link when it is the one its target registered last and
    // answers whether it did.
    inline void BindFresh(CZEntity* entity);
    inline bool LeaveIfLast();

    // Renumbering by the target (its address list walks its links): changes
    // the element or the parameter id in place, keeping the registration.
    void SetElementInPlace(int32_t element) { m_element = element; }
    void SetParamIDInPlace(CZParamID id) { m_paramId = id; }

    // Target (as a stream entity address through the framework), parameter
    // id and element, each an int32.
    [[nodiscard]] int32_t Write(CZOStream& stream, IZFramework& framework) const;
    int32_t Read(CZIStream& stream, IZFramework& framework);

private:
    friend class CZEntity;
    // The target lost track of the link (it is going away): forget it
    // without touching the target's list.
    void ForgetTarget() {
        m_target = nullptr;
        m_paramId = zparam::kNone;
        m_element = 0;
    }
    void Register(CZEntity* entity);

    CZEntity* m_target = nullptr;
    CZParamID m_paramId = zparam::kNone;
    int32_t m_element = 0;
};

inline bool ZEqualEntityAddr(const CZEntityAddr& a, const CZEntityAddr& b) {
    return a.GetEntity() == b.GetEntity() && a.GetParamID() == b.GetParamID() &&
           a.GetElement() == b.GetElement();
}

// Streams of version 1.0.835 or older linked particle-system parameters that
// have since moved: maps a link's target and parameter id read from such a
// stream to where the parameter lives now.
void ZUpgradeParticleParamAddr(const CZIStream& stream, CZEntity*& target, CZParamID& id);
