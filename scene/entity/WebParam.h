#pragma once
// CZWebParam: a named web parameter that a stream defines and page script
// reads and writes: a name bound to one parameter element of one entity,
// with a display-unit code (0 none) for converting to and from page units.
#include "foundation/runtime/IdentifiedClass.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

class CZEntity;
class CZIStream;
class CZOStream;
class IZFramework;

class CZWebParam : public CZIdentifiedClass {
public:
    Z_DECLARE_CLASS_ID(zcid::kWebParam, CZIdentifiedClass)

    CZWebParam() = default;
    CZWebParam(const CZWebParam&) = delete;
    CZWebParam& operator=(const CZWebParam&) = delete;

    // Binds to the entity's parameter element; -1 (binding unchanged) when
    // the entity does not answer the parameter.
    [[nodiscard]] int32_t Bind(CZEntity* entity, CZParamID id, int32_t element, int32_t unit);
    // Empties the name (keeping its buffer) and detaches the binding.
    void Clear();
    void SetName(const char* text) { m_name.AssignCStr(text); }
    const char* GetName() const { return m_name.GetText(); }
    const CZEntityAddr& GetBinding() const { return m_binding; }
    CZValueKind GetKind() const { return m_kind; }
    int32_t GetUnit() const { return m_unit; }
    bool IsBound() const { return m_binding.GetEntity() != nullptr; }

    // The target's value in page units; -1 when unbound.
    [[nodiscard]] int32_t GetValue(CZTypedValue& out) const;
    // Bound, and the parameter is 50000001 or writable.
    bool IsChangeable() const;
    // Parses text as the parameter's kind and sets it: -1 unbound, -5 not
    // changeable, -4 unparsable text, else 7.
    [[nodiscard]] int32_t SetValueFromString(const char* text, IZFramework& framework);

    // Name, display-unit code (compact, maximum 10) and binding.
    [[nodiscard]] int32_t Write(CZOStream& stream, IZFramework& framework) const;
    int32_t Read(CZIStream& stream, IZFramework& framework);

private:
    CZString m_name;
    CZEntityAddr m_binding;
    CZValueKind m_kind = CZValueKind::None;
    int32_t m_unit = 0;
};

// The entities whose change affects the entity's pose, for the page-script
// bridge that looks for what drives an entity: the entity itself (unless it
// is a geometry, a pose, a pose mixer or a rigid-body simulator); for an
// object also its shape geometry (when it has one), its pose, every pose
// mixer that writes the pose (in the pose's list order) and the first
// rigid-body simulator that writes it. The list is emptied first.
void ZCollectObjectPoseChain(CZEntity* entity, CZEntityPtrFArray& out);
