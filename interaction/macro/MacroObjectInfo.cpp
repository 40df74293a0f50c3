/*
 * Holds an object's snapping settings: flags, three texts with the lists parsed from them, and
 * snap descriptors kept as sources and targets. A descriptor is found in two ways. Its index
 * counts sources first, then targets, and shifts when others come or go; its parameter block gives
 * it a range of parameter ids that stays put. m_blocks maps block to index, with -1 for a free
 * block, and the typed getters and setters go through it before falling back to the base class.
 * Adding and removing must keep lists and blocks in step, and the record stores both so that ids
 * survive a reload.
 */
#include "interaction/macro/MacroObjectInfo.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/Object.h"
#include "scene/services/EntityServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"

#include <algorithm>
#include <cstring>

namespace {

// Name and value are paired by position with the array that follows, so an entry has to be added
// to both at the same place.
constexpr const char* kTranslationNames[] = {"Horizontal", "Vertical", "Front/Back", "Back/Front",
                                             "X-Axis",     "Y-Axis",   "Z-Axis",     "Free"};
constexpr int32_t kTranslationValues[] = {zmode::kHorizontal, zmode::kVertical, zmode::kFrontBack,
                                          zmode::kBackFront,  zmode::kXAxis,    zmode::kYAxis,
                                          zmode::kZAxis,      zmode::kFree};
// Paired by position with kRotationValues, in the same way as the translation names.
constexpr const char* kRotationNames[] = {"Roll", "Tilt", "Turn", "Tilt or Turn", "X", "Y", "Z", "Free"};
constexpr int32_t kRotationValues[] = {zmode::kRoll,  zmode::kTilt,  zmode::kTurn,  zmode::kTiltOrTurn,
                                       zmode::kXAxis, zmode::kYAxis, zmode::kZAxis, zmode::kFree};

// The smallest record a descriptor can have: flags, an empty text's NUL and
// the nature byte (a target of nature 0).
constexpr int64_t kMinDescriptorBytes = 3;

void SplitNames(const char* text, CZStringPtrFArray& out) {
    out.Split(text && *text ? text : nullptr, " ", -1);
    // Runs from the back so that a removal does not shift pieces still to be checked.
    for (int32_t i = out.GetCount() - 1; i >= 0; --i)
        if (!out[i] || out[i]->IsEmpty()) out.RemoveAt(i);
}

// One common name is enough, compared exactly; an empty list on either side shares nothing.
bool SharesName(const CZStringPtrFArray& a, const CZStringPtrFArray& b) {
    for (int32_t i = 0; i < a.GetCount(); ++i)
        for (int32_t k = 0; k < b.GetCount(); ++k)
            if (a[i] && b[k] && a[i]->View() == b[k]->View()) return true;
    return false;
}

}  // namespace

// These four views cover static arrays, so they stay valid for as long as the program runs.
std::span<const char* const> ZTranslationModeNames() {
    return kTranslationNames;
}
std::span<const int32_t> ZTranslationModeValues() {
    return kTranslationValues;
}
std::span<const char* const> ZRotationModeNames() {
    return kRotationNames;
}
std::span<const int32_t> ZRotationModeValues() {
    return kRotationValues;
}

// Replaces the list with the modes named in the text, in order of first appearance. A piece may be
// a number or a name; unknown ones are skipped. For translations, "Vertical foo Vertical X-Axis"
// gives kVertical and kXAxis.
void ZParseModeList(const char* text, std::span<const int32_t> values, std::span<const char* const> names,
                    CZIntFArray& list) {
    list.RemoveAll();
    const CZStringPtrFArray pieces(text, " ", -1);
    for (int32_t i = 0; i < pieces.GetCount(); ++i) {
        const CZString* piece = pieces[i];
        if (!piece || piece->IsEmpty()) continue;
        int32_t value = 0;
        bool taken = false;
        if (piece->ParseLong(value)) {
            // A piece that parses as a number must be one of the allowed values; it is not tried
            // as a name afterwards.
            taken = std::find(values.begin(), values.end(), value) != values.end();
        } else {
            for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
                // Names match by exact text, upper and lower case included.
                if (std::strcmp(names[k], piece->GetText()) == 0) {
                    value = values[k];
                    taken = true;
                    break;
                }
            }
        }
        if (taken && list.Find(value) < 0) list.Append(value);
    }
}

bool ZSnapTypesIntersect(const CZMacroObjectInfo& info, const CZStringPtrFArray& types) {
    // Two sides without types fit each other; if just one side has none, SharesName finds nothing
    // and they do not fit.
    if (info.GetSnapTypes().GetCount() == 0 && types.GetCount() == 0) return true;
    return SharesName(info.GetSnapTypes(), types);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZMacroObjectInfo::OwnParamRows() {
    using C = CZMacroObjectInfo;
    // Only the fixed parameters have rows. Those of the descriptors depend on the blocks in use
    // and are answered by the overrides below. The read-only rows pair their getter with a setter
    // that ignores the value, and kDescriptors carries no value, just a count and marks.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&C::GetSnapTypesText, &C::SetSnapTypes>(kSnapTypes, zpf::kWritableAnimatable),
        ZParamBit<&C::m_flags, kFlagSelectable>(kSelectable, zpf::kWritableAnimatable),
        ZParamAccess<&C::GetSelectedParam, &C::IgnoreBool>(kSelected, zpf::kReadOnly),
        ZParamAccess<&C::GetTranslationModesText, &C::SetTranslationModes>(kTranslationModes,
                                                                           zpf::kWritableAnimatable),
        ZParamAccess<&C::GetRotationModesText, &C::SetRotationModes>(kRotationModes,
                                                                     zpf::kWritableAnimatable),
        ZParamBit<&C::m_flags, kFlagObstacle>(kObstacle, zpf::kWritableAnimatable),
        ZParamDeclared(kDescriptors, CZValueKind::None, zpf::kWritableAnimatable),
        ZParamAccess<&C::GetMacroObjectId, &C::IgnoreLong>(kMacroObjectId, zpf::kReadOnly),
        ZParamAccess<&C::GetCollidingParam, &C::IgnoreBool>(kColliding, zpf::kReadOnly),
    };
    return kRows;
}

// Splits a parameter id into block and key. An offset of two strides plus 3 is block 2, key
// kKeyBase + 3; with blocks {0, -1, 1} that reaches descriptor 1. The key is set only when a
// descriptor is returned.
CZSnapDescriptor* CZMacroObjectInfo::DescriptorOfParam(CZParamID id, CZParamID& key) const {
    if (id < kFirstDescriptorParam || id > kLastDescriptorParam) return nullptr;
    const int32_t block = (id - kFirstDescriptorParam) / kBlockStride;
    if (block >= static_cast<int32_t>(m_blocks.size())) return nullptr;
    // A free block holds -1, for which GetDescriptor returns null, so ids of a removed descriptor
    // fall through to the base class.
    CZSnapDescriptor* descriptor = GetDescriptor(m_blocks[static_cast<size_t>(block)]);
    if (descriptor) key = zsnap::kKeyBase + (id - kFirstDescriptorParam) % kBlockStride;
    return descriptor;
}

CZValueKind CZMacroObjectInfo::GetParamType(CZParamID id) const {
    CZParamID key = 0;
    // The pattern of all the typed overrides: a live descriptor answers under its key, and any
    // other id goes to the base class.
    if (DescriptorOfParam(id, key)) return ZSnapKeyValueKind(key);
    return CZProperty::GetParamType(id);
}

bool CZMacroObjectInfo::IsParamWritable(CZParamID id) const {
    CZParamID key = 0;
    if (DescriptorOfParam(id, key)) return true;
    return CZProperty::IsParamWritable(id);
}

bool CZMacroObjectInfo::IsParamAnimatable(CZParamID id) const {
    CZParamID key = 0;
    // The nature is the one descriptor key that cannot be animated, though it can be written.
    if (DescriptorOfParam(id, key)) return key != zsnap::kNature;
    return CZProperty::IsParamAnimatable(id);
}

int32_t CZMacroObjectInfo::GetParamCount(CZParamID id) const {
    // The count follows the two lists, so it changes with each descriptor added or removed.
    if (id == kDescriptors) return GetDescriptorCount();
    return CZProperty::GetParamCount(id);
}

bool CZMacroObjectInfo::GetBool(CZParamID id) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->GetBool(key);
    return CZProperty::GetBool(id);
}

void CZMacroObjectInfo::SetBool(CZParamID id, bool v) {
    CZParamID key = 0;
    // Returning the void call ends the method here, so the base class does not also see the id.
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->SetBool(key, v);
    CZProperty::SetBool(id, v);
}

int32_t CZMacroObjectInfo::GetLong(CZParamID id, int32_t space) {
    CZParamID key = 0;
    // Descriptor values have no space; the argument matters only to the base class.
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->GetLong(key);
    return CZProperty::GetLong(id, space);
}

void CZMacroObjectInfo::SetLong(CZParamID id, int32_t space, int32_t v) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->SetLong(key, v);
    CZProperty::SetLong(id, space, v);
}

float CZMacroObjectInfo::GetFloat(CZParamID id, int32_t space) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->GetFloat(key);
    return CZProperty::GetFloat(id, space);
}

void CZMacroObjectInfo::SetFloat(CZParamID id, int32_t space, float v) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->SetFloat(key, v);
    CZProperty::SetFloat(id, space, v);
}

void CZMacroObjectInfo::GetVct3(CZParamID id, int32_t space, CZVector3& out) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->GetVct3(key, out);
    CZProperty::GetVct3(id, space, out);
}

void CZMacroObjectInfo::SetVct3(CZParamID id, int32_t space, const CZVector3& v) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->SetVct3(key, v);
    CZProperty::SetVct3(id, space, v);
}

void CZMacroObjectInfo::GetOri(CZParamID id, int32_t space, CZOrientation& out) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->GetOri(key, out);
    CZProperty::GetOri(id, space, out);
}

void CZMacroObjectInfo::SetOri(CZParamID id, int32_t space, const CZOrientation& v) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->SetOri(key, v);
    CZProperty::SetOri(id, space, v);
}

const char* CZMacroObjectInfo::GetString(CZParamID id, int32_t space) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->GetString(key);
    return CZProperty::GetString(id, space);
}

void CZMacroObjectInfo::SetString(CZParamID id, int32_t space, const char* v) {
    CZParamID key = 0;
    if (CZSnapDescriptor* d = DescriptorOfParam(id, key)) return d->SetString(key, v);
    CZProperty::SetString(id, space, v);
}

// ---------------------------------------------------------------------------
// Marks: an element of 20003006 is the mark bit of that descriptor.

int32_t CZMacroObjectInfo::MarkParam(CZParamID id, int32_t element) {
    if (id != kDescriptors) return CZProperty::MarkParam(id, element);
    // An element outside the lists is ignored, and the result is still 0.
    if (CZSnapDescriptor* d = GetDescriptor(element)) d->SetMarked(true);
    return 0;
}

void CZMacroObjectInfo::UnmarkParam(CZParamID id, int32_t element) {
    if (id != kDescriptors) return CZProperty::UnmarkParam(id, element);
    if (CZSnapDescriptor* d = GetDescriptor(element)) d->SetMarked(false);
}

bool CZMacroObjectInfo::IsParamMarked(CZParamID id, int32_t element) const {
    if (id != kDescriptors) return CZProperty::IsParamMarked(id, element);
    const CZSnapDescriptor* d = GetDescriptor(element);
    return d && d->IsMarked();
}

bool CZMacroObjectInfo::HasMarkedParams() const {
    // The marks of descriptors sit in the descriptors themselves, so the base class's answer alone
    // is not enough.
    if (CZProperty::HasMarkedParams()) return true;
    for (const DescriptorList* list : {&m_sources, &m_targets})
        for (const auto& d : *list)
            if (d->IsMarked()) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Settings

CZMacroObjectInfo::~CZMacroObjectInfo() {
    // Destroying the lists alone would free the descriptors without their Release call.
    DeleteDescriptors();
}

void CZMacroObjectInfo::ClearSelectableObstacle() {
    SetLoaded();
    SetFlag(kFlagSelectable, false);
    SetFlag(kFlagObstacle, false);
}

// Gives each descriptor the object and this info as its holder. Insert does the same for a single
// new one, and ReadData calls this after taking over a fresh set.
void CZMacroObjectInfo::SetOwnerObject(CZObject* object) {
    for (DescriptorList* list : {&m_sources, &m_targets})
        for (auto& d : *list) d->SetOwnerObject(object, this);
}

void CZMacroObjectInfo::SetSnapTypes(const char* text) {
    // The text is kept as given, for the getter and the record; the list is derived from it and
    // must be rebuilt whenever it changes. Null counts as empty.
    m_snapTypesText.AssignCStr(text ? text : "");
    SplitNames(m_snapTypesText.GetText(), m_snapTypes);
}

void CZMacroObjectInfo::SetTranslationModes(const char* text) {
    m_translationText.AssignCStr(text ? text : "");
    // Words that name no mode stay in the text but not in the list, so they are written out again
    // unchanged.
    ZParseModeList(m_translationText.GetText(), kTranslationValues, kTranslationNames, m_translationModes);
}

void CZMacroObjectInfo::SetRotationModes(const char* text) {
    m_rotationText.AssignCStr(text ? text : "");
    ZParseModeList(m_rotationText.GetText(), kRotationValues, kRotationNames, m_rotationModes);
}

// ---------------------------------------------------------------------------
// Descriptors and blocks

CZSnapDescriptor* CZMacroObjectInfo::GetSource(int32_t i) const {
    return i >= 0 && i < GetSourceCount() ? m_sources[static_cast<size_t>(i)].get() : nullptr;
}

CZSnapDescriptor* CZMacroObjectInfo::GetTarget(int32_t i) const {
    return i >= 0 && i < GetTargetCount() ? m_targets[static_cast<size_t>(i)].get() : nullptr;
}

CZSnapDescriptor* CZMacroObjectInfo::GetDescriptor(int32_t index) const {
    // With 2 sources, index 3 is target 1. A negative index goes to GetSource and gives null
    // there.
    return index < GetSourceCount() ? GetSource(index) : GetTarget(index - GetSourceCount());
}

int32_t CZMacroObjectInfo::FindDescriptor(const CZSnapDescriptor* descriptor) const {
    // Looks for the same object, not for one with equal settings.
    for (int32_t i = 0; i < GetDescriptorCount(); ++i)
        if (GetDescriptor(i) == descriptor) return i;
    return -1;
}

int32_t CZMacroObjectInfo::BlockOf(int32_t index) const {
    const auto at = std::find(m_blocks.begin(), m_blocks.end(), index);
    // The reverse of m_blocks. A negative index is refused because -1 would otherwise match the
    // first free block.
    return index >= 0 && at != m_blocks.end() ? static_cast<int32_t>(at - m_blocks.begin()) : -1;
}

CZObject* CZMacroObjectInfo::OwnerObject() const {
    // Only the first owner counts; null is returned when there is none or it is not an object.
    CZEntity* owner = GetOwnerCount() > 0 ? GetOwnerAt(0) : nullptr;
    return owner && owner->IsObject() ? owner->AsObject() : nullptr;
}

CZSnapDescriptor* CZMacroObjectInfo::AddSnapDescriptor(bool target, int32_t* outIndex) {
    // Set first, so that the caller sees -1 when the limit is reached.
    if (outIndex) *outIndex = -1;
    // The limit covers sources and targets together, as it does when a record is read.
    if (GetDescriptorCount() >= kMaxDescriptors) return nullptr;
    auto descriptor = std::make_unique<CZSnapDescriptor>(target);
    descriptor->SetNature(zsnap::kPointAllCorners);
    return Insert(std::move(descriptor), outIndex);
}

CZSnapDescriptor* CZMacroObjectInfo::AddSnapDescriptorCopy(const CZSnapDescriptor& other, int32_t* outIndex) {
    if (outIndex) *outIndex = -1;
    if (GetDescriptorCount() >= kMaxDescriptors) return nullptr;
    auto descriptor = std::make_unique<CZSnapDescriptor>(other.IsTarget());
    // The side and settings come from the other descriptor, but the parameter block does not:
    // Insert assigns one here.
    descriptor->Assign(other);
    return Insert(std::move(descriptor), outIndex);
}

CZSnapDescriptor* CZMacroObjectInfo::Insert(std::unique_ptr<CZSnapDescriptor> descriptor, int32_t* outIndex) {
    descriptor->SetOwnerObject(OwnerObject(), this);
    // Taken before the move. The lists hold pointers, so it stays valid when they grow.
    CZSnapDescriptor* made = descriptor.get();
    int32_t index = 0;
    if (made->IsTarget()) {
        // A new target goes to the end of the order, so no existing index moves.
        index = GetDescriptorCount();
        m_targets.push_back(std::move(descriptor));
    } else {
        // A new source takes the index the first target held: the blocks
        // of the targets move up with it.
        index = GetSourceCount();
        m_sources.push_back(std::move(descriptor));
    }
    AssignParamBlock(index);
    if (outIndex) *outIndex = index;
    return made;
}

// Opens a gap at the index, then gives the new descriptor the first free block. With blocks {0, 1,
// -1} and a new source at index 1, the old target moves up to give {0, 2, -1}, and the new one
// fills the gap: {0, 2, 1}.
void CZMacroObjectInfo::AssignParamBlock(int32_t index) {
    OnParamElementInserted(kDescriptors, index);
    // Has to run before the new entry is placed, or that entry would be raised too. Free blocks
    // hold -1 and are not touched.
    for (int32_t& entry : m_blocks)
        if (entry >= index) ++entry;
    const auto free = std::find(m_blocks.begin(), m_blocks.end(), -1);
    if (free != m_blocks.end())
        *free = index;
    else
        m_blocks.push_back(index);
}

// Undoes AssignParamBlock. From {0, 2, 1}, removing index 0 gives {-1, 1, 0}, while removing index
// 1 gives {0, 1}. Blocks that remain keep their position, and with it their parameter ids.
void CZMacroObjectInfo::ReleaseParamBlock(int32_t index) {
    OnArrayElementRemoved(kDescriptors, index);
    // Comes before the blocks change, since it finds the parameter ids through them.
    DetachDescriptorParams(index, zsnap::kKeyBase, zsnap::kLastKey);
    // Looked up before the shift: afterwards the next descriptor has the same index as the removed
    // one, and the search could find the wrong block.
    const int32_t block = BlockOf(index);
    for (int32_t& entry : m_blocks)
        if (entry > index) --entry;
    if (block < 0) return;
    // The last block can be dropped, but one in the middle is only marked free, because erasing it
    // would change the ids of the blocks behind it.
    if (block == static_cast<int32_t>(m_blocks.size()) - 1)
        m_blocks.pop_back();
    else
        m_blocks[static_cast<size_t>(block)] = -1;
}

int32_t CZMacroObjectInfo::NewSnapDescriptor(bool target) {
    int32_t index = -1;
    return AddSnapDescriptor(target, &index) ? index : -1;
}

int32_t CZMacroObjectInfo::FillSnapDescriptor(int32_t index, CZStringPtrFArray& items) {
    CZSnapDescriptor* descriptor = GetDescriptor(index);
    // A bad index gives kFail; otherwise the result is the parser's own.
    return descriptor ? ZParseSnapDescriptor(*descriptor, items) : zr::kFail;
}

void CZMacroObjectInfo::RemoveSnapDescriptor(int32_t index) {
    if (!GetDescriptor(index) || index < 0) return;
    // The block goes while the descriptor is still in its list; the list and position below are
    // worked out from the unchanged counts.
    ReleaseParamBlock(index);
    DescriptorList& list = index < GetSourceCount() ? m_sources : m_targets;
    const size_t at = static_cast<size_t>(index < GetSourceCount() ? index : index - GetSourceCount());
    // Moved out before the erase, so that lists and blocks already agree when Release runs.
    std::unique_ptr<CZSnapDescriptor> gone = std::move(list[at]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    gone->Release();
}

// Cuts what depends on a range of the descriptor's keys. Key k of block 2 becomes id k plus two
// strides, which matches DescriptorOfParam as long as kKeyBase and kFirstDescriptorParam are
// equal.
void CZMacroObjectInfo::DetachDescriptorParams(int32_t index, CZParamID firstKey, CZParamID lastKey) {
    const int32_t block = BlockOf(index);
    if (block < 0) return;
    const CZParamID first = firstKey + kBlockStride * block;
    const CZParamID last = lastKey + kBlockStride * block;
    // Without a framework or universe the dependents step is skipped, but the references are still
    // dropped below.
    if (IZFramework* framework = GetFramework())
        if (CZUniverse* universe = framework->Entities().GetUniverse())
            universe->DetachParamRangeDependents(this, first, last);
    for (CZParamID id = first; id <= last; ++id) DropParamReferences(id);
}

// The bounds are keys, not parameter ids; the block is added in DetachDescriptorParams. A
// descriptor that is not in the lists, such as one just taken out, is ignored.
void CZMacroObjectInfo::OnMatchKeysChanged(CZSnapDescriptor* descriptor, CZParamID first, CZParamID last) {
    const int32_t index = FindDescriptor(descriptor);
    if (index >= 0) DetachDescriptorParams(index, first, last);
}

void CZMacroObjectInfo::ClearSnapDescriptors() {
    OnParamRemoved(kDescriptors);
    // The ids are found through m_blocks, so this has to finish before DeleteDescriptors empties
    // it.
    for (int32_t i = 0; i < GetDescriptorCount(); ++i)
        DetachDescriptorParams(i, zsnap::kKeyBase, zsnap::kLastKey);
    DeleteDescriptors();
}

// Releases and frees without detaching dependents or reporting the change; ClearSnapDescriptors
// does that first when it is needed.
void CZMacroObjectInfo::DeleteDescriptors() {
    for (DescriptorList* list : {&m_sources, &m_targets}) {
        for (auto& d : *list) d->Release();
        list->clear();
    }
    // Goes with the lists, since an entry left behind would name a descriptor that no longer
    // exists.
    m_blocks.clear();
}

void CZMacroObjectInfo::RebuildSnapGeometry(const CZBox3D* box) {
    for (DescriptorList* list : {&m_sources, &m_targets})
        for (auto& d : *list) d->RebuildGeometry(box);
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZMacroObjectInfo::CopySettingsFrom(const CZMacroObjectInfo& other) {
    // Copying from itself would append to the lists while the loop below walks them.
    if (&other == this) return;
    SetSnapTypes(other.GetSnapTypesText());
    SetTranslationModes(other.GetTranslationModesText());
    SetRotationModes(other.GetRotationModesText());
    m_flags = other.m_flags;
    // Adds to the descriptors already here, so a caller that wants a replacement resets first, as
    // UpdateFrom does. Blocks are handed out anew: a source info with blocks {-1, 1, 0} gives an
    // empty one {0, 1}, so the parameter ids can differ.
    for (const DescriptorList* list : {&other.m_sources, &other.m_targets})
        for (const auto& d : *list) AddSnapDescriptorCopy(*d);
}

void CZMacroObjectInfo::CopyFrom(const CZEntity& other) {
    if (&other == this) return;
    CZProperty::CopyFrom(other);
    // An entity of another class passes on only what the base class copies.
    if (const auto* info = dynamic_cast<const CZMacroObjectInfo*>(&other)) CopySettingsFrom(*info);
}

void CZMacroObjectInfo::UpdateFrom(const CZEntity& other) {
    // Must come before the reset, which would otherwise wipe the settings about to be copied.
    if (&other == this) return;
    ResetCustomParams();
    CopyFrom(other);
}

void CZMacroObjectInfo::ResetCustomParams() {
    ClearSnapDescriptors();
    // Empties the text and the parsed list together, as do the next two calls.
    SetSnapTypes("");
    SetTranslationModes("");
    SetRotationModes("");
    CZProperty::ResetCustomParams();
}

void CZMacroObjectInfo::Reset() {
    DeleteDescriptors();
    CZProperty::Reset();
}

// ---------------------------------------------------------------------------
// Record

int32_t CZMacroObjectInfo::WriteData(CZOStream& stream) {
    // The order is base data, flags, three texts, sources, targets, blocks; ReadData takes them in
    // the same order, so a change here needs a matching one there, with a version test for older
    // streams.
    int32_t r = CZProperty::WriteData(stream);
    if (r < 0) return r;
    // Written whole; the session bits are masked off on reading.
    r = stream.WriteByte(m_flags);
    if (r < 0) return r;
    r = stream.WriteString(m_snapTypesText.GetText());
    if (r < 0) return r;
    r = stream.WriteString(m_translationText.GetText());
    if (r < 0) return r;
    r = stream.WriteString(m_rotationText.GetText());
    if (r < 0) return r;
    for (const DescriptorList* list : {&m_sources, &m_targets}) {
        r = stream.WriteLong(static_cast<int32_t>(list->size()));
        if (r < 0) return r;
        for (const auto& d : *list) {
            r = d->Write(stream);
            if (r < 0) return r;
        }
    }
    r = stream.WriteLong(static_cast<int32_t>(m_blocks.size()));
    if (r < 0) return r;
    // Free blocks are written as well, as -1: {-1, 1, 0} becomes the count 3 and those three
    // numbers. Leaving them out would change the parameter ids after a reload.
    for (int32_t entry : m_blocks) {
        r = stream.WriteLong(entry);
        if (r < 0) return r;
    }
    return zr::kOk;
}

// Reads one side into a list of the caller's. The total runs on from sources to targets, so both
// share the one limit. On failure the list may be partly filled, and ReadData throws it away.
int32_t CZMacroObjectInfo::ReadDescriptors(CZIStream& stream, int32_t count, DescriptorList& out,
                                           int32_t& total) {
    // A count the record cannot hold is refused before anything is made.
    const int64_t remaining = stream.BytesRemaining();
    // Comparing with what is left of the limit avoids an overflow in the sum. With at least 3
    // bytes each, 10 descriptors need 30 bytes; a negative remainder skips that test.
    if (count < 0 || count > kMaxDescriptors - total ||
        (remaining >= 0 && int64_t{count} * kMinDescriptorBytes > remaining))
        return zr::kReadFail;
    total += count;
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The target flag comes from the record.
        auto descriptor = std::make_unique<CZSnapDescriptor>(false);
        const int32_t r = descriptor->Read(stream);
        if (r < 0) return r;
        out.push_back(std::move(descriptor));
    }
    return zr::kOk;
}

int32_t CZMacroObjectInfo::ReadData(CZIStream& stream) {
    int32_t r = zr::kOk;
    // Older records start directly with the flags and have no base data.
    if (stream.IsVersionAtLeast(3, 0, 39)) {
        r = CZProperty::ReadData(stream);
        if (r < 0) return r;
    }
    uint8_t flags = 0;
    r = stream.ReadByte(flags);
    if (r < 0) return r;
    // Selected and Colliding belong to the running session.
    m_flags = static_cast<uint8_t>(flags & ~(kFlagSelected | kFlagColliding));
    const char* text = nullptr;
    int32_t length = 0;
    r = stream.ReadString(text, length);
    if (r < 0) return r;
    // Each text is taken over before the next ReadString, which reuses the same pointer and
    // length.
    SetSnapTypes(text);
    // Records before 3.0.40 have no modes, and those held here stay as they were.
    if (stream.IsVersionAtLeast(3, 0, 40)) {
        r = stream.ReadString(text, length);
        if (r < 0) return r;
        SetTranslationModes(text);
        r = stream.ReadString(text, length);
        if (r < 0) return r;
        SetRotationModes(text);
    }
    // The descriptors and blocks are read aside and taken over only when
    // the whole record holds together.
    DescriptorList sources, targets;
    int32_t total = 0;
    int32_t count = 0;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    r = ReadDescriptors(stream, count, sources, total);
    if (r < 0) return r;
    r = stream.ReadLong(count);
    if (r < 0) return r;
    r = ReadDescriptors(stream, count, targets, total);
    if (r < 0) return r;
    int32_t blockCount = 0;
    r = stream.ReadLong(blockCount);
    if (r < 0) return r;
    const int64_t remaining = stream.BytesRemaining();
    // There may be more blocks than descriptors, since some can be free, so the count is held to
    // the limit and the bytes left, not to the total.
    if (blockCount < 0 || blockCount > kMaxDescriptors ||
        (remaining >= 0 && int64_t{blockCount} * 4 > remaining))
        return zr::kReadFail;
    std::vector<int32_t> blocks(static_cast<size_t>(blockCount), -1);
    std::vector<uint8_t> held(static_cast<size_t>(total), 0);
    for (int32_t& entry : blocks) {
        r = stream.ReadLong(entry);
        if (r < 0) return r;
        // Each entry is free or names a descriptor no other block holds.
        if (entry < -1 || entry >= total) return zr::kReadFail;
        // The first use of an index finds 0 and raises it; a second use finds 1 and is refused.
        if (entry >= 0 && held[static_cast<size_t>(entry)]++) return zr::kReadFail;
    }
    // Each descriptor needs a block, or its parameters could not be reached. For two descriptors
    // {1, -1, 0} passes, while {0, -1} leaves descriptor 1 without one and is refused.
    if (std::find(held.begin(), held.end(), 0) != held.end()) return zr::kReadFail;

    // Nothing from here on can fail, so the old descriptors are given up only for a complete new
    // set.
    DeleteDescriptors();
    m_sources = std::move(sources);
    m_targets = std::move(targets);
    m_blocks = std::move(blocks);
    // The descriptors were read without an owner and learn it only now that they are in place.
    SetOwnerObject(OwnerObject());
    return zr::kOk;
}
