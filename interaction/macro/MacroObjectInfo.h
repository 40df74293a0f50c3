#pragma once
// CZMacroObjectInfo: what makes an object a macro object of room planning
// (class id 51, a property, records 4200 / 4201). It holds the object's
// room-planning settings (snap types, Selectable, Selected, Colliding and
// Obstacle flags, allowed translation and rotation modes, the macro-object
// id) and its snap descriptors: sources (features of this object that snap
// onto others) and targets (features others snap onto).
//
// Descriptors are numbered sources first, then targets; together they are
// the array parameter 20003006. The keys of descriptor d are the parameters
// 20100000 + 100 * b + key, where b is the parameter block holding d. Blocks
// keep their number while other descriptors come and go, so links to one
// descriptor's parameters survive the others' insertion and removal; every
// descriptor is held by exactly one block. At most 1000 descriptors exist.
#include "foundation/containers/FlexArray.h"
#include "foundation/containers/StringPtrFArray.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "interaction/InteractionClassIds.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "scene/entity/Property.h"
#include "scene/objects/ObjectServices.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZBox3D;

// Translation and rotation modes of the object mover.
namespace zmode {
inline constexpr int32_t kFree = 1;
inline constexpr int32_t kXAxis = 3;
inline constexpr int32_t kYAxis = 4;
inline constexpr int32_t kZAxis = 5;
inline constexpr int32_t kHorizontal = 9;
inline constexpr int32_t kVertical = 10;
inline constexpr int32_t kFrontBack = 11;
inline constexpr int32_t kBackFront = 14;
inline constexpr int32_t kTilt = 9;
inline constexpr int32_t kTurn = 10;
inline constexpr int32_t kRoll = 11;
inline constexpr int32_t kTiltOrTurn = 13;
}  // namespace zmode

// The mode tables: names and their values, eight each.
std::span<const char* const> ZTranslationModeNames();
std::span<const int32_t> ZTranslationModeValues();
std::span<const char* const> ZRotationModeNames();
std::span<const int32_t> ZRotationModeValues();

// Empties the list, then appends, for every non-empty piece of the text
// between blanks, the value it names: a decimal number that is one of the
// table's values, or a name of the table (exact case). Unknown pieces are
// dropped; a value already listed is not listed again.
void ZParseModeList(const char* text, std::span<const int32_t> values, std::span<const char* const> names,
                    CZIntFArray& list);

class CZMacroObjectInfo : public CZProperty, public IZMacroObjectInfo, public IZMOInfoOwner {
public:
    Z_DECLARE_CLASS_ID(zcid::kMacroObjectInfo, CZProperty)
    Z_DECLARE_PARAMS(CZMacroObjectInfo, CZProperty)

    static constexpr CZParamID kSnapTypes = 20003000;
    static constexpr CZParamID kSelectable = 20003001;
    static constexpr CZParamID kSelected = 20003002;
    static constexpr CZParamID kTranslationModes = 20003003;
    static constexpr CZParamID kRotationModes = 20003004;
    static constexpr CZParamID kObstacle = 20003005;
    static constexpr CZParamID kDescriptors = 20003006;
    static constexpr CZParamID kMacroObjectId = 20003007;
    static constexpr CZParamID kColliding = 20003008;
    // The descriptors' parameters: 20100000 + 100 * block + key.
    static constexpr CZParamID kFirstDescriptorParam = 20100000;
    static constexpr CZParamID kLastDescriptorParam = 20199999;
    static constexpr int32_t kBlockStride = 100;

    static constexpr int32_t kMaxDescriptors = 1000;

    // Flag bits.
    static constexpr uint8_t kFlagSelectable = 0x01;
    static constexpr uint8_t kFlagSelected = 0x02;
    static constexpr uint8_t kFlagColliding = 0x04;
    static constexpr uint8_t kFlagObstacle = 0x10;

    CZMacroObjectInfo() = default;
    ~CZMacroObjectInfo() override;

    // IZMacroObjectInfo
    // Marks the info loaded and clears Selectable and Obstacle.
    void ClearSelectableObstacle() override;
    // Binds every descriptor to the object (and this info).
    void SetOwnerObject(CZObject* object) override;
    bool IsSelected() const override { return (m_flags & kFlagSelected) != 0; }
    bool IsObstacle() const override { return (m_flags & kFlagObstacle) != 0; }
    int32_t GetMacroObjectId() const override { return m_id; }
    void SetMacroObjectId(int32_t id) override { m_id = id; }

    // IZMOInfoOwner: detaches the links to the keys first ... last of the
    // descriptor's block; nothing when the descriptor is not held here.
    void OnMatchKeysChanged(CZSnapDescriptor* descriptor, CZParamID first, CZParamID last) override;

    // Flags.
    uint8_t GetFlags() const override { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool IsSelectable() const { return (m_flags & kFlagSelectable) != 0; }
    bool IsColliding() const { return (m_flags & kFlagColliding) != 0; }
    void SetSelectable(bool on) override { SetFlag(kFlagSelectable, on); }
    void SetSelected(bool on) { SetFlag(kFlagSelected, on); }
    void SetColliding(bool on) { SetFlag(kFlagColliding, on); }
    void SetObstacle(bool on) override { SetFlag(kFlagObstacle, on); }

    // Snap types and modes: the texts as given and what they parse to.
    void SetSnapTypes(const char* text) override;
    void SetTranslationModes(const char* text) override;
    void SetRotationModes(const char* text) override;
    const char* GetSnapTypesText() const override { return m_snapTypesText.GetText(); }
    const char* GetTranslationModesText() const override { return m_translationText.GetText(); }
    const char* GetRotationModesText() const override { return m_rotationText.GetText(); }

    // IZMacroObjectInfo's descriptor calls (page script): by index.
    int32_t NewSnapDescriptor(bool target) override;
    [[nodiscard]] int32_t FillSnapDescriptor(int32_t index, CZStringPtrFArray& items) override;
    const CZStringPtrFArray& GetSnapTypes() const { return m_snapTypes; }
    const CZIntFArray& GetTranslationModes() const { return m_translationModes; }
    const CZIntFArray& GetRotationModes() const { return m_rotationModes; }

    // Descriptors: index i < sources is source i, else target i - sources.
    int32_t GetSourceCount() const { return static_cast<int32_t>(m_sources.size()); }
    int32_t GetTargetCount() const { return static_cast<int32_t>(m_targets.size()); }
    int32_t GetDescriptorCount() const { return GetSourceCount() + GetTargetCount(); }
    CZSnapDescriptor* GetSource(int32_t i) const;
    CZSnapDescriptor* GetTarget(int32_t i) const;
    CZSnapDescriptor* GetDescriptor(int32_t index) const;
    int32_t FindDescriptor(const CZSnapDescriptor* descriptor) const;
    // The block list: block b holds descriptor index GetBlocks()[b], -1 free.
    const std::vector<int32_t>& GetBlocks() const { return m_blocks; }

    // A new empty descriptor of nature "Point_AllCorners" (or a copy of one),
    // bound to the owner object and given a block; null and index -1 once
    // 1000 exist.
    CZSnapDescriptor* AddSnapDescriptor(bool target, int32_t* outIndex = nullptr);
    CZSnapDescriptor* AddSnapDescriptorCopy(const CZSnapDescriptor& other, int32_t* outIndex = nullptr);
    // Removes and deletes descriptor index; nothing out of range.
    void RemoveSnapDescriptor(int32_t index) override;
    // Detaches every descriptor parameter, then deletes all descriptors.
    void ClearSnapDescriptors();
    // For the block holding the index: the framework's dependents of the
    // range and every link to it let go; nothing when no block holds it.
    void DetachDescriptorParams(int32_t index, CZParamID firstKey, CZParamID lastKey);
    // Every source, then every target recomputes its features.
    void RebuildSnapGeometry(const CZBox3D* box);
    // Snap types, modes texts, flags and copies of the descriptors of other;
    // the id stays.
    void CopySettingsFrom(const CZMacroObjectInfo& other);

    // CZEntity
    uint16_t GetRecordTag() const override { return zcode::kMacroObjectInfo; }
    uint16_t GetRecordEndTag() const override { return zcode::kMacroObjectInfo + 1; }
    void Reset() override;
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    void ResetCustomParams() override;

    CZValueKind GetParamType(CZParamID id) const override;
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    int32_t GetParamCount(CZParamID id) const override;
    using CZProperty::GetBool;
    using CZProperty::GetFloat;
    using CZProperty::GetLong;
    using CZProperty::GetOri;
    using CZProperty::GetString;
    using CZProperty::GetVct3;
    using CZProperty::SetBool;
    using CZProperty::SetFloat;
    using CZProperty::SetLong;
    using CZProperty::SetOri;
    using CZProperty::SetString;
    using CZProperty::SetVct3;
    bool GetBool(CZParamID id) override;
    void SetBool(CZParamID id, bool v) override;
    int32_t GetLong(CZParamID id, int32_t space) override;
    void SetLong(CZParamID id, int32_t space, int32_t v) override;
    float GetFloat(CZParamID id, int32_t space) override;
    void SetFloat(CZParamID id, int32_t space, float v) override;
    void GetVct3(CZParamID id, int32_t space, CZVector3& out) override;
    void SetVct3(CZParamID id, int32_t space, const CZVector3& v) override;
    void GetOri(CZParamID id, int32_t space, CZOrientation& out) override;
    void SetOri(CZParamID id, int32_t space, const CZOrientation& v) override;
    const char* GetString(CZParamID id, int32_t space) override;
    void SetString(CZParamID id, int32_t space, const char* v) override;

    int32_t MarkParam(CZParamID id, int32_t element) override;
    void UnmarkParam(CZParamID id, int32_t element) override;
    bool IsParamMarked(CZParamID id, int32_t element) const override;
    bool HasMarkedParams() const override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    using DescriptorList = std::vector<std::unique_ptr<CZSnapDescriptor>>;

    void SetFlag(uint8_t bit, bool on) {
        m_flags = static_cast<uint8_t>(on ? (m_flags | bit) : (m_flags & ~bit));
    }
    // The table's answers for the flags that only the selection and the
    // collision engine set.
    bool GetSelectedParam() const { return IsSelected(); }
    bool GetCollidingParam() const { return IsColliding(); }
    void IgnoreBool(bool) {}
    void IgnoreLong(int32_t) {}
    // The descriptor answering a parameter id and its local key id, or null.
    CZSnapDescriptor* DescriptorOfParam(CZParamID id, CZParamID& key) const;
    // The block holding a descriptor index, or -1.
    int32_t BlockOf(int32_t index) const;
    // Binds a new descriptor, lists it and gives it a block.
    CZSnapDescriptor* Insert(std::unique_ptr<CZSnapDescriptor> descriptor, int32_t* outIndex);
    void AssignParamBlock(int32_t index);
    void ReleaseParamBlock(int32_t index);
    // The object the descriptors belong to: the first owner when an object.
    CZObject* OwnerObject() const;
    // Deletes every descriptor and the blocks without telling anyone.
    void DeleteDescriptors();
    [[nodiscard]] int32_t ReadDescriptors(CZIStream& stream, int32_t count, DescriptorList& out,
                                          int32_t& total);

    int32_t m_id = -1;
    uint8_t m_flags = 0;
    CZString m_snapTypesText;
    CZStringPtrFArray m_snapTypes;
    CZString m_translationText;
    CZIntFArray m_translationModes;
    CZString m_rotationText;
    CZIntFArray m_rotationModes;
    DescriptorList m_sources;
    DescriptorList m_targets;
    std::vector<int32_t> m_blocks;
};

// True when the info has no snap type and the list is empty, or when a name
// of one equals a name of the other (exact case).
bool ZSnapTypesIntersect(const CZMacroObjectInfo& info, const CZStringPtrFArray& types);
