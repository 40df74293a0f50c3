#pragma once
// CZEntity: the root of every scene element (objects, properties, data maps,
// processors, behaviours, sensors, actions and the world itself).
//
// Every entity has a name, the index of the world that holds it, a pointer to
// the framework, typed access to parameters addressed by a CZParamID, a set
// of user-defined parameters, a set of marked parameters, the list of links
// that point at it, and a record form in the stream written and read in
// passes. Classes declare their parameters in a table (scene/entity/ParamTable.h);
// this base answers from the tables of the class and its bases, then from
// the custom parameter set.
//
// Space codes: every typed getter and setter but the Bool ones takes a space
// code after the id (and the element index): 0 = the parameter's own frame,
// 3 = world coordinates (interactive manipulators); classes whose parameters
// are parent-relative convert; the base ignores it.
#include "foundation/containers/FlexArray.h"
#include "foundation/containers/PtrArray.h"
#include "foundation/runtime/IdentifiedClass.h"
#include "foundation/runtime/Result.h"
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/ParamID.h"
#include "scene/entity/ParamTable.h"
#include "scene/stream/SceneClassIds.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CZCustomParamSet;
class CZFullKS;
class CZMaterial;
class CZObject;
class CZIStream;
class CZOStream;
class IZFramework;

// Called by the entity factory, the persister and the world lists.
class IZEntityInit {
public:
    virtual ~IZEntityInit() = default;
    virtual void SetFramework(IZFramework* framework) = 0;
    virtual void SetWorldIndex(int32_t index) = 0;
    virtual void SetName(const char* name) = 0;
};

// The links that point at one entity, in the order they registered. Most
// entities have one or two (the stream reader's address of it, a link from
// a processor or an animation), so the first two live in the list itself
// and only a longer list takes memory of its own: loading thousands of
// entities then makes no allocation for their links. The same bytes hold
// either the two links or the longer list's block and capacity.
class CZEntityLinkList {
public:
    CZEntityLinkList() = default;
    CZEntityLinkList(const CZEntityLinkList&) = delete;
    CZEntityLinkList& operator=(const CZEntityLinkList&) = delete;
    ~CZEntityLinkList() { Free(); }

    int32_t GetCount() const { return m_count; }
    // Null outside 0..count - 1.
    CZEntityAddr* GetAt(int32_t i) const { return i >= 0 && i < m_count ? Data()[i] : nullptr; }
    void Append(CZEntityAddr* link) {
        if (!m_onHeap && m_count < kInline) {
            m_store.inlined[m_count++] = link;
            return;
        }
        if (!m_onHeap || m_count == m_store.heap.capacity) Grow();
        m_store.heap.data[m_count++] = link;
    }
    void SetAt(int32_t i, CZEntityAddr* link) {
        if (i >= 0 && i < m_count) Data()[i] = link;
    }
    void RemoveAt(int32_t i) {
        if (i < 0 || i >= m_count) return;
        CZEntityAddr** data = Data();
        for (int32_t k = i + 1; k < m_count; ++k) data[k - 1] = data[k];
        --m_count;
    }
    void Free() {
        if (m_onHeap) delete[] m_store.heap.data;
        m_store.inlined[0] = m_store.inlined[1] = nullptr;
        m_onHeap = false;
        m_count = 0;
    }

private:
    static constexpr int32_t kInline = 2;
    CZEntityAddr* const* Data() const { return m_onHeap ? m_store.heap.data : m_store.inlined; }
    CZEntityAddr** Data() { return m_onHeap ? m_store.heap.data : m_store.inlined; }
    // A block twice the size (at least 4), the links moved into it.
    void Grow() {
        const int32_t capacity = m_count < 2 ? 4 : m_count * 2;
        auto* data = new CZEntityAddr*[static_cast<size_t>(capacity)];
        for (int32_t k = 0; k < m_count; ++k) data[k] = Data()[k];
        if (m_onHeap) delete[] m_store.heap.data;
        m_store.heap.data = data;
        m_store.heap.capacity = capacity;
        m_onHeap = true;
    }

    union Store {
        CZEntityAddr* inlined[kInline];
        struct {
            CZEntityAddr** data;
            int32_t capacity;
        } heap;
    } m_store = {{nullptr, nullptr}};
    int32_t m_count = 0;
    bool m_onHeap = false;
};

class CZEntity : public CZIdentifiedClass, public IZEntityInit, public IZEntityAddrList {
public:
    Z_DECLARE_CLASS_KIND(zcid::kEntity, CZIdentifiedClass)

    static constexpr int32_t kNoWorld = 4095;
    static constexpr int32_t kUniverseLevel = 4094;
    // Data flag bits.
    static constexpr uint8_t kHasMainRecord = 2;
    static constexpr uint8_t kHasPart2 = 4;
    static constexpr uint8_t kHasPart3 = 8;

    CZEntity();
    CZEntity(const CZEntity&) = delete;
    CZEntity& operator=(const CZEntity&) = delete;
    ~CZEntity() override;
    // Entities come from the small-object heap (foundation/memory/SmallObjectHeap.h):
    // a stream load makes them by the thousand.
    static void* operator new(size_t bytes);
    static void operator delete(void* p, size_t bytes) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // IZEntityInit
    // Final: the world lists and the persister set them on every entity they
    // take, through a direct store.
    void SetFramework(IZFramework* framework) final { m_framework = framework; }
    void SetWorldIndex(int32_t index) final { m_worldIndex = index; }
    void SetName(const char* name) override;

    // IZEntityAddrList
    void AddAddress(CZEntityAddr* link, int32_t* outIndex) override;
    void SetAddressAt(int32_t i, CZEntityAddr* link) override;
    void RemoveAddressAt(int32_t i) override;
    void DetachAllAddresses() override;
    int32_t GetAddressCount() const { return m_addresses.GetCount(); }
    CZEntityAddr* GetAddressAt(int32_t i) const { return m_addresses.GetAt(i); }
    // What AddAddress does, and the removal of a link that registered last,
    // without a virtual call: a link registering with or leaving its target
    // (CZEntityAddr) uses them, as a stream read makes and drops one per entity.
    void AppendAddressLink(CZEntityAddr* link) { m_addresses.Append(link); }
    bool RemoveLastAddressLink(const CZEntityAddr* link) {
        const int32_t last = m_addresses.GetCount() - 1;
        if (last < 0 || m_addresses.GetAt(last) != link) return false;
        m_addresses.RemoveAt(last);
        return true;
    }

    IZFramework* GetFramework() const { return m_framework; }
    int32_t GetWorldIndex() const { return m_worldIndex; }
    const CZString& GetName() const { return m_name; }
    const char* GetNameText() const { return m_name.GetText(); }
    int32_t GetStreamAddress() const { return m_streamAddress; }
    void SetStreamAddress(int32_t address) { m_streamAddress = address; }
    uint8_t GetDataFlags() const { return m_dataFlags; }
    void SetDataFlags(uint8_t flags) { m_dataFlags = flags; }
    int32_t GetPartSection() const { return m_partSection; }
    void SetPartSection(int32_t section) { m_partSection = section; }
    bool GetWriteFlag() const { return m_writeFlag; }
    void SetWriteFlag(bool on) { m_writeFlag = on; }
    bool IsLoaded() const { return m_loaded; }
    void SetLoaded() { m_loaded = true; }
    CZCustomParamSet* GetCustomParams() const { return m_rare ? m_rare->customParams.get() : nullptr; }
    // The custom set, made (owned by this entity) when there is none.
    CZCustomParamSet& EnsureCustomParams();

    // Lifecycle.
    virtual void Reset();
    virtual bool MayReplaceInPlace() const { return false; }
    virtual void CopyFrom(const CZEntity& other);
    virtual void UpdateFrom(const CZEntity&) {}

    // Categories: each concrete class answers its own.
    virtual bool IsSensor() const = 0;
    virtual bool IsAction() const = 0;
    virtual bool IsProcessor() const = 0;
    virtual bool IsObject() const = 0;
    virtual bool IsProperty() const = 0;
    virtual bool IsDataMap() const = 0;
    virtual bool IsBehavior() const = 0;
    virtual bool IsOtherKind() const = 0;
    // When false the name is neither written nor taken from the stream.
    virtual bool IsExposedByName() const { return true; }
    // The entity as an object, or null: the answer of a dynamic_cast to
    // CZObject without its search of the class tree (links are resolved
    // to objects once or more per entity while a stream loads).
    virtual CZObject* AsObject() { return nullptr; }
    const CZObject* AsObject() const { return const_cast<CZEntity*>(this)->AsObject(); }
    // The same for the two properties an object or shape links to.
    virtual CZFullKS* AsPose() { return nullptr; }
    virtual CZMaterial* AsMaterial() { return nullptr; }

    // Stream class codes: abstract bases 0 and 0, written classes their even
    // code and code + 1, classes never written 1 and 1.
    virtual uint16_t GetRecordTag() const { return 0; }
    virtual uint16_t GetRecordEndTag() const { return 0; }
    // A bit outside the flag byte (a stream's section kind can be anything)
    // is never set.
    virtual bool TestDataFlag(int32_t bit) const { return bit >= 0 && bit < 8 && ((m_dataFlags >> bit) & 1); }

    // Parameter description.
    virtual bool ParamsRelated(CZParamID a, CZParamID b) const {
        return a == b || a == zparam::kAny || b == zparam::kAny;
    }
    // The parameter table of the entity's class and its bases (see
    // scene/entity/ParamTable.h); a class with parameters replaces both through
    // Z_DECLARE_PARAMS.
    static const CZParamIndex& ClassParamIndex() { return CZParamIndex::Empty(); }
    virtual const CZParamIndex& GetParamIndex() const { return ClassParamIndex(); }
    // The table row of an id, or null.
    const CZParamRow* FindParamRow(CZParamID id) const { return GetParamIndex().Find(id); }
    // The kind of a parameter: its row's, else its custom parameter's; None
    // for an id nobody answers.
    virtual CZValueKind GetParamType(CZParamID id) const;
    // A row's flags; every other id but kAny is writable and animatable (a
    // custom parameter); kAny is neither.
    virtual bool IsParamWritable(CZParamID id) const {
        if (id == zparam::kAny) return false;
        const CZParamRow* row = FindParamRow(id);
        return !row || row->IsWritable();
    }
    virtual bool IsParamAnimatable(CZParamID id) const {
        if (id == zparam::kAny) return false;
        const CZParamRow* row = FindParamRow(id);
        return !row || row->IsAnimatable();
    }
    virtual int32_t GetElementArity(CZParamID id, int32_t /*element*/) const { return GetParamCount(id); }
    virtual int32_t GetParamCount(CZParamID) const { return 1; }
    virtual int32_t GetParamUnit(CZParamID id) const {
        const CZParamRow* row = FindParamRow(id);
        return row ? row->unit : 0;
    }
    // Keeps a text a string getter made until the next GetString on this
    // entity, and answers it.
    const char* HoldString(const CZString& text);

    // Generic access through a typed value (space code 0).
    virtual void GetValueAt(CZParamID id, int32_t element, CZTypedValue& value);
    virtual void GetValue(CZParamID id, CZTypedValue& value);
    virtual void SetValueAt(CZParamID id, int32_t element, const CZTypedValue& value);
    virtual void SetValue(CZParamID id, const CZTypedValue& value);

    // Typed access. Element forms drop the element and call the plain form;
    // plain forms go through the id's table row when it has the access of
    // that kind, else to the custom parameter set (a row of another kind
    // reads the zero of the kind asked for and ignores writes).
    virtual bool GetBoolAt(CZParamID id, int32_t element);
    virtual bool GetBool(CZParamID id);
    virtual void SetBoolAt(CZParamID id, int32_t element, bool v);
    virtual void SetBool(CZParamID id, bool v);
    virtual int32_t GetLongAt(CZParamID id, int32_t element, int32_t space);
    virtual int32_t GetLong(CZParamID id, int32_t space);
    virtual void SetLongAt(CZParamID id, int32_t element, int32_t space, int32_t v);
    virtual void SetLong(CZParamID id, int32_t space, int32_t v);
    virtual float GetFloatAt(CZParamID id, int32_t element, int32_t space);
    virtual float GetFloat(CZParamID id, int32_t space);
    virtual void SetFloatAt(CZParamID id, int32_t element, int32_t space, float v);
    virtual void SetFloat(CZParamID id, int32_t space, float v);
    virtual void GetVct2AtSub(CZParamID id, int32_t element, int32_t corner, int32_t space, CZVector2& out);
    virtual void GetVct2At(CZParamID id, int32_t element, int32_t space, CZVector2& out);
    virtual void GetVct2(CZParamID id, int32_t space, CZVector2& out);
    virtual void SetVct2AtSub(CZParamID id, int32_t element, int32_t corner, int32_t space,
                              const CZVector2& v);
    virtual void SetVct2At(CZParamID id, int32_t element, int32_t space, const CZVector2& v);
    virtual void SetVct2(CZParamID id, int32_t space, const CZVector2& v);
    virtual void GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out);
    virtual void GetVct3(CZParamID id, int32_t space, CZVector3& out);
    virtual void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v);
    virtual void SetVct3(CZParamID id, int32_t space, const CZVector3& v);
    virtual void GetVct4At(CZParamID id, int32_t element, int32_t space, CZVector4& out);
    virtual void GetVct4(CZParamID id, int32_t space, CZVector4& out);
    virtual void SetVct4At(CZParamID id, int32_t element, int32_t space, const CZVector4& v);
    virtual void SetVct4(CZParamID id, int32_t space, const CZVector4& v);
    virtual void GetRotationAt(CZParamID id, int32_t element, int32_t space, CZQuat& out);
    virtual void GetRotation(CZParamID id, int32_t space, CZQuat& out);
    virtual void SetRotationAt(CZParamID id, int32_t element, int32_t space, const CZQuat& v);
    virtual void SetRotation(CZParamID id, int32_t space, const CZQuat& v);
    virtual void GetOriAt(CZParamID id, int32_t element, int32_t space, CZOrientation& out);
    virtual void GetOri(CZParamID id, int32_t space, CZOrientation& out);
    virtual void SetOriAt(CZParamID id, int32_t element, int32_t space, const CZOrientation& v);
    virtual void SetOri(CZParamID id, int32_t space, const CZOrientation& v);
    virtual void GetColorAt(CZParamID id, int32_t element, int32_t space, CZColor& out);
    virtual void GetColor(CZParamID id, int32_t space, CZColor& out);
    virtual void SetColorAt(CZParamID id, int32_t element, int32_t space, const CZColor& v);
    virtual void SetColor(CZParamID id, int32_t space, const CZColor& v);
    // The text stays valid until the next GetString on this entity; "" when unknown.
    virtual const char* GetStringAt(CZParamID id, int32_t element, int32_t space);
    virtual const char* GetString(CZParamID id, int32_t space);
    virtual void SetStringAt(CZParamID id, int32_t element, int32_t space, const char* v);
    virtual void SetString(CZParamID id, int32_t space, const char* v);
    // Point lists (Geom kind): the out list receives heap copies the caller owns.
    virtual void GetVct3ListAt(CZParamID id, int32_t element, int32_t space, CZPtrArray& out);
    virtual void GetVct3List(CZParamID id, int32_t space, CZPtrArray& out);
    virtual void SetVct3ListAt(CZParamID id, int32_t element, int32_t space, const CZPtrArray& v);
    virtual void SetVct3List(CZParamID id, int32_t space, const CZPtrArray& v);

    // An auxiliary three-float form of a parameter; nothing in the base.
    virtual void GetParamAuxAt(CZParamID id, int32_t element, int32_t space, CZVector3& out);
    virtual void GetParamAux(CZParamID, int32_t, CZVector3&) {}
    virtual void SetParamAuxAt(CZParamID id, int32_t element, int32_t space, const CZVector3& v);
    virtual void SetParamAux(CZParamID, int32_t, const CZVector3&) {}

    // Marked parameters.
    virtual int32_t MarkParam(CZParamID id, int32_t element);
    virtual void UnmarkParam(CZParamID id, int32_t element);
    virtual bool IsParamMarked(CZParamID id, int32_t element) const;
    virtual bool HasMarkedParams() const {
        return m_rare && (m_rare->allMarked || m_rare->marked.GetCount() > 0);
    }

    // Custom parameters.
    virtual void ResetCustomParams();
    virtual bool GetCustomParam(CZParamID id, CZTypedValue& value) const;
    virtual bool SetCustomParam(CZParamID id, const CZTypedValue& value);

    // Link maintenance when array elements of a parameter change.
    void OnParamElementInserted(CZParamID id, int32_t element) { OnParamElementsInserted(id, element, 1); }
    void OnParamElementsInserted(CZParamID id, int32_t element, int32_t n);
    virtual void OnArrayElementRemoved(CZParamID id, int32_t element);
    virtual void OnParamRemoved(CZParamID id);
    void OnParamElementMoved(CZParamID id, int32_t from, int32_t to);
    void DropParamReferences(CZParamID id);
    void AddToParamValue(CZParamID id, int32_t element, const CZTypedValue& value);

    // Record passes: each class writes and reads its base's data first.
    [[nodiscard]] virtual int32_t WriteData(CZOStream& stream);
    [[nodiscard]] virtual int32_t ReadData(CZIStream& stream);
    [[nodiscard]] virtual int32_t WriteRefs(CZOStream&) { return zr::kNotHandled; }
    [[nodiscard]] virtual int32_t ReadRefs(CZIStream&) { return zr::kNotHandled; }
    virtual bool IsPersistent() const { return true; }
    [[nodiscard]] virtual int32_t WritePartData(CZOStream&, int32_t /*part*/, float /*from*/, float /*to*/,
                                                uint8_t& /*flag*/) {
        return zr::kNotHandled;
    }
    [[nodiscard]] virtual int32_t WritePartRefs(CZOStream&, int32_t /*part*/, float /*from*/, float /*to*/) {
        return zr::kNotHandled;
    }
    [[nodiscard]] virtual int32_t ReadPartData(CZIStream&, int32_t /*part*/, float /*from*/, float /*to*/) {
        return zr::kNotHandled;
    }
    [[nodiscard]] virtual int32_t ReadPartRefs(CZIStream&, int32_t /*part*/, float /*from*/, float /*to*/) {
        return zr::kNotHandled;
    }

    // Record framing.
    [[nodiscard]] int32_t WriteRecord(CZOStream& stream);
    [[nodiscard]] int32_t ReadRecord(CZIStream& stream);
    [[nodiscard]] int32_t ReadRecordAndMarkLoaded(CZIStream& stream);
    [[nodiscard]] int32_t WriteRecordPart(CZOStream& stream, int32_t part, float from, float to,
                                          uint8_t& flag);
    [[nodiscard]] int32_t ReadRecordPart(CZIStream& stream, int32_t part, float from, float to);

private:
    // Walks the links to (this, id) from the last to the first.
    template <typename F>
    void ForEachLinkToParam(CZParamID id, F&& visit);

    // What few entities use (custom parameters, marked parameters, the text
    // GetString hands out), made on first need: an entity read from a
    // stream stays small.
    struct Rare {
        std::unique_ptr<CZCustomParamSet> customParams;
        CZParamIDFArray marked;
        bool allMarked = false;
        CZString scratch;
    };
    Rare& EnsureRare();

    int32_t m_worldIndex = kNoWorld;
    IZFramework* m_framework = nullptr;
    CZEntityLinkList m_addresses;  // not owned
    CZString m_name;
    std::unique_ptr<Rare> m_rare;
    int32_t m_streamAddress = -1;
    int32_t m_partSection = 0;
    uint8_t m_dataFlags = kHasMainRecord;
    bool m_writeFlag = true;
    bool m_loaded = false;
    // Where a list of entities by position holds this entity
    // (scene/entity/EntitySlots.h); 0 none.
    uint32_t m_slotTag = 0;
    friend class CZEntitySlots;
};

inline void CZEntityAddr::BindFresh(CZEntity* entity) {
    m_target = entity;
    entity->AppendAddressLink(this);
}

inline bool CZEntityAddr::LeaveIfLast() {
    if (!m_target || !m_target->RemoveLastAddressLink(this)) return false;
    ForgetTarget();
    return true;
}
