#pragma once
// CZCustomParamSet: the user-defined parameters of one entity (ids 10500000
// to 10599999), answered by the entity base when no class knows an id.
#include "foundation/runtime/IdentifiedClass.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/entity/ParamID.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <memory>

class CZEntity;
class CZIStream;
class CZOStream;

// A copy of text in which every byte that is not an ASCII letter or digit
// becomes '_', fit for use as an identifier.
void ZSanitizeIdentifier(const char* text, CZString& out);

class CZCustomParamInfo {
public:
    CZParamID id = zparam::kNone;
    CZString name;
    CZString identifier;  // the name as an identifier
    CZTypedValue value;   // its kind is the parameter's kind

    // A non-empty text becomes the name and, sanitised, the identifier.
    void SetName(const char* text);
};

class CZCustomParamSet : public CZIdentifiedClass {
public:
    Z_DECLARE_CLASS_ID(zcid::kCustomParamSet, CZIdentifiedClass)

    CZCustomParamSet() = default;
    CZCustomParamSet(const CZCustomParamSet&) = delete;
    CZCustomParamSet& operator=(const CZCustomParamSet&) = delete;
    ~CZCustomParamSet() override { Clear(); }

    int32_t GetCount() const { return m_items.GetCount(); }
    CZCustomParamInfo* GetAt(int32_t i) const { return m_items.GetAt(i); }
    // Index of the first item with that id, -1 when none.
    int32_t Find(CZParamID id) const;
    CZCustomParamInfo* FindItem(CZParamID id) const { return GetAt(Find(id)); }
    // Appends an item (the set owns it).
    CZCustomParamInfo* Add(CZParamID id, const char* name, const CZTypedValue& value);

    void SetOwner(CZEntity* owner) { m_owner = owner; }
    CZEntity* GetOwner() const { return m_owner; }
    // Deletes every item.
    void Clear();
    void ClearAndDetach() {
        Clear();
        m_owner = nullptr;
    }
    // Drops the owner's references to each item's id, then deletes the items.
    void DropAll();
    // Appends deep copies of the other set's items after the existing ones.
    void AppendCopiesOf(const CZCustomParamSet& other);

    // int32 count, then per item the int32 id and the typed value.
    [[nodiscard]] int32_t Write(CZOStream& stream) const;
    // Replaces the items; items outside the custom id range are dropped.
    int32_t Read(CZIStream& stream);

private:
    CZCustomParamInfoPtrFArray m_items;
    CZEntity* m_owner = nullptr;
};
