/*
 * Plays keyed animation maps onto their targets: an entity parameter, a geometry's positions, or
 * the position, orientation or scale of a pose mixer. Each EvaluateAt receives a map time, lets
 * ZWhere choose between the first key, the last key, the map's evaluation and no write at all, and
 * then sets, adds or mixes in the result. One template serves the seven parameter kinds, whose
 * differences sit in their kind structs. Loading needs ReadData before ReadRefs, because the
 * reference step works on the parameter and mode already read; ReadRefs then ends by joining the
 * entity lists through LinkInputsOutputs.
 */
#include "animation/drivers/AnimDrivers.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/Geometry.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/TypedParamAccess.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

#include <type_traits>
#include <utility>

namespace {

// Bound handed to both the compact write and the compact read of the element index; the two calls
// must agree on it or the record cannot be read back.
constexpr int32_t kMaxElement = 7;

// Which of first value, last value and evaluation applies at map time t;
// false when nothing is written.
enum class ZAt { First, Last, Inside };
// Both bounds count as inside, so a time exactly on the last key is evaluated. With keys from 0 to
// 4, t = 5 gives Last and true under after mode 0, but false under after mode 5. Loop mode 2 also
// gives false out here, so a looping time has to be wrapped into the range before it arrives.
bool ZWhere(float t, float start, float end, int32_t beforeMode, int32_t afterMode, ZAt& at) {
    if (t < start) {
        // Set even when the answer is false, so callers test the return value before they use it.
        at = ZAt::First;
        return beforeMode == zanim::kEndHold;
    }
    if (t > end) {
        at = ZAt::Last;
        return afterMode == zanim::kEndHold;
    }
    at = ZAt::Inside;
    return true;
}

// A pose driver's map at map time t into value: the first or the last key's
// value outside the keys (where the end mode holds them), else the map's
// evaluation; false, value untouched, when the map has no keys or the end
// mode writes nothing.
template <class Map, typename V>
bool ZPlayMap(const CZAnimDriver& driver, Map* map, float t, int32_t beforeMode, int32_t afterMode,
              V& value) {
    // An empty map has no first or last key to take a value from, so it is turned away before the
    // range is looked at.
    if (!map || map->GetKeyCount() <= 0) return false;
    ZAt at;
    // The range comes from the driver rather than the map because its start and end getters are
    // virtual and a subclass may override them.
    if (!ZWhere(t, driver.GetMapStartTime(), driver.GetMapEndTime(), beforeMode, afterMode, at)) return false;
    if (at == ZAt::Inside) {
        map->Evaluate(t, driver.GetInterpolationMode(), beforeMode, afterMode, value);
        return true;
    }
    const auto& key = at == ZAt::First ? map->GetFirstValue() : map->GetLastValue();
    if constexpr (std::is_same_v<V, CZOrientation>)
        value.Assign(key);
    else
        value = key;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameter driver kinds

namespace zdriverkind {

// What a driver kind does beyond playing its map onto the parameter.
struct ZDriverTraits {
    // The record holds the element index (the space code the parameter is
    // written with); without it the space code is 0.
    bool element = false;
    // Step, linear and eased only (no Bezier).
    bool threeModes = false;
    // Old streams' particle parameter addresses are upgraded on reading.
    bool upgrade = false;
    // A Bezier mode read from a stream plays as linear.
    bool modeTwoAsOne = false;
    // Additive play adds to what the parameter holds.
    bool adds = true;
    int32_t defaultMode = zanim::kModeLinear;
};

// What additive play adds, by value kind: vectors, colours and floats
// component by component, integers wrapping like the 32-bit integers they
// are instead of overflowing, orientations composed (current x value).
void ZAddDriven(float& v, float current) {
    // In all these overloads v arrives as the map's value and leaves as the combined one, ready to
    // be written.
    v = current + v;
}
void ZAddDriven(int32_t& v, int32_t current) {
    // A current value of 2147483647 plus a driven 1 gives -2147483648; the same sum in signed
    // arithmetic would be undefined behaviour.
    v = static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(v));
}
// Empty but needed: EvaluateAt tests kAdds with a plain if, so the call is compiled for the bool
// kind too, although that kind's adds trait keeps it from running.
void ZAddDriven(bool&, bool) {}
void ZAddDriven(CZVector2& v, const CZVector2& current) {
    v = CZVector2{current.x + v.x, current.y + v.y};
}
void ZAddDriven(CZVector3& v, const CZVector3& current) {
    v = current + v;
}
void ZAddDriven(CZColor& v, const CZColor& current) {
    // Summed in a copy, since current is const and Add changes the object it is called on.
    CZColor sum = current;
    sum.Add(v);
    v = sum;
}
void ZAddDriven(CZOrientation& v, const CZOrientation& current) {
    // Rotations do not commute, so multiplying from the other side would give a different
    // orientation.
    v.PreMultiply(current);
}

}  // namespace zdriverkind

// A parameter driver kind: the map it plays, the map's class and the
// driver's record tag, and its traits. The value type is the map's.
template <class M, int32_t MapClass, uint16_t Tag, zdriverkind::ZDriverTraits Traits>
struct ZParamDriverKind {
    using Map = M;
    using Value = std::remove_cvref_t<decltype(std::declval<Map&>().GetFirstValue())>;
    // Must be the class id of M: SetAnimMap and ReadRefs check maps against it, and EvaluateAt
    // then casts to Map without a further check.
    static constexpr int32_t kMapClass = MapClass;
    static constexpr uint16_t kTag = Tag;
    static constexpr bool kElement = Traits.element, kThreeModes = Traits.threeModes,
                          kUpgrade = Traits.upgrade, kModeTwoAsOne = Traits.modeTwoAsOne, kAdds = Traits.adds;
    static constexpr int32_t kDefaultMode = Traits.defaultMode;
    static Value First(Map& m) { return m.GetFirstValue(); }
    static Value Last(Map& m) { return m.GetLastValue(); }
    // A colour key without a colour of its own leaves out as it came in.
    static void Eval(Map& m, float t, int32_t mode, int32_t b, int32_t a, Value& out) {
        // Some maps fill an out parameter and others return the value; the requires test picks the
        // form at compile time. The out form is the one that lets a map leave the incoming value
        // standing.
        if constexpr (requires { m.Evaluate(t, mode, b, a, out); })
            m.Evaluate(t, mode, b, a, out);
        else
            out = m.Evaluate(t, mode, b, a);
    }
    // Element 0 of the parameter, with the element index as the space code.
    static void Get(CZEntity& e, CZParamID id, int32_t el, Value& v) {
        // A colour parameter that answers no alpha reads as opaque.
        if constexpr (std::is_same_v<Value, CZColor>) v.a = 1.0f;
        // Kinds without the element trait pass 0 whatever the driver's m_element holds, which is 2
        // after a Reset.
        ZGetParamAt(e, id, 0, kElement ? el : 0, v);
    }
    // Follows the same element rule as Get, so additive play writes to the place it has just read.
    static void Set(CZEntity& e, CZParamID id, int32_t el, const Value& v) {
        ZSetParamAt<Value>(e, id, 0, kElement ? el : 0, v);
    }
    static void Add(Value& v, const Value& current) { zdriverkind::ZAddDriven(v, current); }
};

// The seven kinds, one row each.
struct ZFloatDriverKind : ZParamDriverKind<CZKeyedAnimMap_Float, zcid::kKeyedAnimMap_Float,
                                           zcode::kFloatAnimDriver, zdriverkind::ZDriverTraits{}> {};
struct ZLongDriverKind : ZParamDriverKind<CZKeyedAnimMap_Long, zcid::kKeyedAnimMap_Long,
                                          zcode::kLongAnimDriver, zdriverkind::ZDriverTraits{}> {};
// With adds off, an additive bool driver still writes the plain map value.
struct ZBoolDriverKind
    : ZParamDriverKind<CZKeyedAnimMap_Bool, zcid::kKeyedAnimMap_Bool, zcode::kBoolAnimDriver,
                       zdriverkind::ZDriverTraits{
                           .upgrade = true, .adds = false, .defaultMode = zanim::kModeStep}> {};
// The element trait also shapes the record: WriteData appends the index for such kinds, so
// changing the trait makes existing streams of that kind unreadable.
struct ZVct2DriverKind
    : ZParamDriverKind<CZKeyedAnimMap_Vct2, zcid::kKeyedAnimMap_Vct2, zcode::kVct2AnimDriver,
                       zdriverkind::ZDriverTraits{.element = true}> {};
struct ZVct3DriverKind
    : ZParamDriverKind<CZKeyedAnimMap_Vct3, zcid::kKeyedAnimMap_Vct3, zcode::kVct3AnimDriver,
                       zdriverkind::ZDriverTraits{.element = true}> {};
struct ZColorDriverKind
    : ZParamDriverKind<CZKeyedAnimMap_Color, zcid::kKeyedAnimMap_Color, zcode::kColorAnimDriver,
                       zdriverkind::ZDriverTraits{.element = true, .threeModes = true, .upgrade = true}> {};
// Turning Bezier away in AcceptsMode is not enough here, because SetInterpolationMode stores any
// mode; modeTwoAsOne therefore replaces one that came from a stream.
struct ZOriDriverKind : ZParamDriverKind<CZKeyedAnimMap_Ori, zcid::kKeyedAnimMap_Ori, zcode::kOriAnimDriver,
                                         zdriverkind::ZDriverTraits{
                                             .element = true, .threeModes = true, .modeTwoAsOne = true}> {};

// ---------------------------------------------------------------------------
// Parameter drivers

template <class Kind>
CZParamAnimDriverOf<Kind>::CZParamAnimDriverOf() {
    // The mode is stored without a check, so a kind's default must be one that its AcceptsMode
    // allows.
    SetInterpolationMode(Kind::kDefaultMode);
}

template <class Kind>
bool CZParamAnimDriverOf<Kind>::AcceptsMode(int32_t mode) const {
    // Colour and orientation kinds refuse 2 and 4; a float driver accepts both through the base
    // range.
    if (Kind::kThreeModes) return mode == 0 || mode == 1 || mode == 3;
    return CZAnimDriver::AcceptsMode(mode);
}

template <class Kind>
uint16_t CZParamAnimDriverOf<Kind>::GetRecordTag() const {
    return Kind::kTag;
}

// Derived from the start tag, so each kind occupies two consecutive tag values and a new kind must
// leave room for both.
template <class Kind>
uint16_t CZParamAnimDriverOf<Kind>::GetRecordEndTag() const {
    return Kind::kTag + 1;
}

// List membership follows the entity, not the parameter. The driver leaves the old target's list
// while it can still reach it, then joins the new one; a change of parameter alone touches no
// list.
template <class Kind>
void CZParamAnimDriverOf<Kind>::SetTarget(CZIOEntity* target, CZParamID id) {
    if (target != m_target.Get()) {
        if (CZIOEntity* old = m_target.Get()) DetachFromOutputEntity(old);
        m_target.Set(target);
        AttachToOutputEntity(target);
    }
    m_param = id;
}

// A map of another class is stored as null instead, which keeps the static cast in EvaluateAt
// valid and makes the driver write nothing.
template <class Kind>
void CZParamAnimDriverOf<Kind>::SetAnimMap(CZKeyedAnimMap* map) {
    SetMap(map && map->IsKindOf(Kind::kMapClass) ? map : nullptr);
}

// Index 2 is the same parameter that GetOutput reports, because additive play and colour keys read
// the target before writing it. Any other index leaves entity and id as the caller set them.
template <class Kind>
void CZParamAnimDriverOf<Kind>::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        CZAnimDriver::GetInput(i, entity, id);
    } else if (i == 1) {
        entity = GetAnimMap();
        id = zparam::kAny;
    } else if (i == 2) {
        entity = m_target.Get();
        id = m_param;
    }
}

template <class Kind>
void CZParamAnimDriverOf<Kind>::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_target.Get();
    id = m_param;
}

// Works out the complete value first and writes the parameter once at the end; every early return
// leaves the target as it was.
template <class Kind>
void CZParamAnimDriverOf<Kind>::EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) {
    CZIOEntity* target = m_target.Get();
    auto* map = static_cast<typename Kind::Map*>(GetKeyedMap());
    if (!target || !map || !HasKeys()) return;
    ZAt at;
    if (!ZWhere(t, GetMapStartTime(), GetMapEndTime(), beforeMode, afterMode, at)) return;
    typename Kind::Value value{};
    // A colour key without its own colour keeps what the parameter holds.
    if constexpr (std::is_same_v<typename Kind::Value, CZColor>)
        Kind::Get(*target, m_param, m_element, value);
    if (at == ZAt::First)
        value = Kind::First(*map);
    else if (at == ZAt::Last)
        value = Kind::Last(*map);
    else
        Kind::Eval(*map, t, GetInterpolationMode(), beforeMode, afterMode, value);
    // The parameter is read just before the sum: if it holds 2 and the map gives 3, an additive
    // float driver writes 5 and a plain one writes 3.
    if (Kind::kAdds && IsAdditive()) {
        typename Kind::Value current{};
        Kind::Get(*target, m_param, m_element, current);
        Kind::Add(value, current);
    }
    Kind::Set(*target, m_param, m_element, value);
}

template <class Kind>
void CZParamAnimDriverOf<Kind>::Reset() {
    // Has to come first, since unlinking finds the lists to leave through the very links cleared
    // below.
    UnlinkInputsOutputs();
    SetMap(nullptr);
    m_target.Clear();
    m_param = zparam::kNone;
    m_element = 2;
    CZAnimDriver::Reset();
}

// Base data, then the parameter, then the element for kinds that have one. ReadData consumes the
// fields in the same order.
template <class Kind>
int32_t CZParamAnimDriverOf<Kind>::WriteData(CZOStream& stream) {
    int32_t r = CZAnimDriver::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteLong(m_param);
    if (r < 0) return r;
    if constexpr (Kind::kElement) r = stream.WriteCompactLong(kMaxElement, m_element);
    return r;
}

template <class Kind>
int32_t CZParamAnimDriverOf<Kind>::ReadData(CZIStream& stream) {
    int32_t r = CZAnimDriver::ReadData(stream);
    if (r < 0) return r;
    // Read into locals so that a failure part way leaves the driver's parameter and element
    // unchanged. Kinds without an element in their record keep the one they had.
    int32_t param = 0, element = m_element;
    r = stream.ReadLong(param);
    if (r < 0) return r;
    if constexpr (Kind::kElement) {
        r = stream.ReadCompactLong(kMaxElement, element);
        if (r < 0) return r;
    }
    m_param = param;
    m_element = element;
    if (Kind::kModeTwoAsOne && GetInterpolationMode() == zanim::kModeBezier)
        SetInterpolationMode(zanim::kModeLinear);
    return zr::kOk;
}

// The map goes before the target, as ReadRefs expects; the pose drivers use a different order.
template <class Kind>
int32_t CZParamAnimDriverOf<Kind>::WriteRefs(CZOStream& stream) {
    int32_t r = CZAnimDriver::WriteRefs(stream);
    if (r < 0) return r;
    r = WriteLink(stream, GetAnimMap());
    if (r < 0) return r;
    return WriteLink(stream, m_target.Get());
}

template <class Kind>
int32_t CZParamAnimDriverOf<Kind>::ReadRefs(CZIStream& stream) {
    int32_t r = CZAnimDriver::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity* map = nullptr;
    r = ReadLink(stream, Kind::kMapClass, map);
    if (r < 0) return r;
    CZEntity* target = nullptr;
    r = ReadLink(stream, zcid::kIOEntity, target);
    if (r < 0) return r;
    // Starts from the parameter that ReadData stored, so the upgrade has a complete address of
    // entity and id to work on.
    CZParamID param = m_param;
    if constexpr (Kind::kUpgrade) ZUpgradeParticleParamAddr(stream, target, param);
    // Tested after the upgrade, which is handed the target as well, and before any of this class's
    // links change.
    if (!target || !target->IsKindOf(zcid::kIOEntity)) return zr::kReadFail;
    SetAnimMap(static_cast<CZKeyedAnimMap*>(map));
    SetTarget(static_cast<CZIOEntity*>(target), param);
    // Comes last because it joins the lists of whatever the links hold at that moment.
    LinkInputsOutputs();
    return zr::kOk;
}

// The member definitions live in this source file, so each kind has to be instantiated here; a new
// kind without its line would fail to link wherever it is used.
template class CZParamAnimDriverOf<ZFloatDriverKind>;
template class CZParamAnimDriverOf<ZLongDriverKind>;
template class CZParamAnimDriverOf<ZBoolDriverKind>;
template class CZParamAnimDriverOf<ZVct2DriverKind>;
template class CZParamAnimDriverOf<ZVct3DriverKind>;
template class CZParamAnimDriverOf<ZColorDriverKind>;
template class CZParamAnimDriverOf<ZOriDriverKind>;

// ---------------------------------------------------------------------------
// Geometry driver

CZEntity* CZGeomAnimDriver::GetTargetEntity() const {
    return m_target.Get();
}

// An unchanged geometry returns early, so the driver does not leave and rejoin the same output
// list.
void CZGeomAnimDriver::SetTarget(CZGeometry* geometry) {
    if (geometry == m_target.Get()) return;
    if (CZIOEntity* old = m_target.Get()) DetachFromOutputEntity(old);
    m_target.Set(geometry);
    AttachToOutputEntity(geometry);
}

// The geometry's positions appear both as input 2 and as the output, since additive play builds on
// the positions already there.
void CZGeomAnimDriver::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        CZAnimDriver::GetInput(i, entity, id);
    } else if (i == 1) {
        entity = GetAnimMap();
        id = zparam::kAny;
    } else if (i == 2) {
        entity = m_target.Get();
        id = kPositions;
    }
}

void CZGeomAnimDriver::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_target.Get();
    id = kPositions;
}

// Additive play is left to the map: the flag goes into all three calls and the map works on the
// geometry in place, so no current value is fetched or summed here.
void CZGeomAnimDriver::EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) {
    auto* geometry = dynamic_cast<CZGeometry*>(m_target.Get());
    auto* map = static_cast<CZKeyedAnimMap_Geom*>(GetKeyedMap());
    if (!geometry || !map || !HasKeys()) return;
    ZAt at;
    if (!ZWhere(t, GetMapStartTime(), GetMapEndTime(), beforeMode, afterMode, at)) return;
    if (at == ZAt::First)
        map->ApplyFirstKey(IsAdditive(), *geometry);
    else if (at == ZAt::Last)
        map->ApplyLastKey(IsAdditive(), *geometry);
    else
        map->Evaluate(t, GetInterpolationMode(), beforeMode, afterMode, IsAdditive(), *geometry);
}

void CZGeomAnimDriver::Reset() {
    // Unlinks while the map and geometry can still be reached.
    UnlinkInputsOutputs();
    SetMap(nullptr);
    m_target.Clear();
    CZAnimDriver::Reset();
}

int32_t CZGeomAnimDriver::WriteRefs(CZOStream& stream) {
    int32_t r = CZAnimDriver::WriteRefs(stream);
    if (r < 0) return r;
    r = WriteLink(stream, GetAnimMap());
    if (r < 0) return r;
    return WriteLink(stream, m_target.Get());
}

// Both references are read before either is stored, so a failed read leaves the old map and target
// in place.
int32_t CZGeomAnimDriver::ReadRefs(CZIStream& stream) {
    int32_t r = CZAnimDriver::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity* map = nullptr;
    r = ReadLink(stream, zcid::kKeyedAnimMap_Geom, map);
    if (r < 0) return r;
    CZEntity* target = nullptr;
    r = ReadLink(stream, zcid::kGeometry, target);
    if (r < 0) return r;
    SetAnimMap(static_cast<CZKeyedAnimMap_Geom*>(map));
    SetTarget(static_cast<CZGeometry*>(target));
    LinkInputsOutputs();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Pose drivers

std::span<const CZParamRow> CZBaseKSAnimDriver::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZBaseKSAnimDriver::IsRelative, &CZBaseKSAnimDriver::SetRelative>(
            zdriverparam::kRelative, zpf::kWritableAnimatable),
    };
    return kRows;
}

// Matches SetRelative, which ignores a request to switch on while there is no reference pose.
bool CZBaseKSAnimDriver::IsParamWritable(CZParamID id) const {
    if (id == zdriverparam::kRelative) return m_reference.Get() != nullptr;
    return CZAnimDriver::IsParamWritable(id);
}

// Returns true only when the mixer really changed. Null and entities of another class are refused,
// so this cannot be used to clear the mixer; Reset does that.
bool CZBaseKSAnimDriver::SetOutputMixer(CZProcessor* mixer, bool /*flag*/) {
    if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) return false;
    auto* next = static_cast<CZPoseMixer*>(mixer);
    CZPoseMixer* old = m_mixer.Get();
    if (next == old) return false;
    if (old) DetachFromOutputEntity(old);
    m_mixer.Set(next);
    AttachToOutputEntity(next);
    return true;
}

// An entity that is not a full pose counts as null, so passing one removes the current reference.
void CZBaseKSAnimDriver::SetReference(CZEntity* pose) {
    CZFullKS* next = pose && pose->IsKindOf(zcid::kFullKS) ? static_cast<CZFullKS*>(pose) : nullptr;
    if (next == m_reference.Get()) return;
    if (CZFullKS* old = m_reference.Get()) DetachFromInputEntity(old);
    m_reference.Set(next);
    AttachToInputEntity(next);
    // Relative play cannot go on without a reference, so losing it drops the flag too.
    if (!next) m_relative = false;
    // Last, so that the rebinding sees the new reference and flag.
    RebindMixers();
}

void CZBaseKSAnimDriver::SetRelative(bool on) {
    if (on && !m_reference.Get()) return;
    // Leaves early on an unchanged flag to spare a needless rebind.
    if (on == m_relative) return;
    m_relative = on;
    RebindMixers();
}

// The test of entity matters when there is no reference: without it a null entity would equal the
// null link and count as read.
bool CZBaseKSAnimDriver::ReadsParam(const CZEntity* entity, CZParamID id) const {
    return CZAnimDriver::ReadsParam(entity, id) ||
           (id == zparam::kAny && entity && entity == static_cast<const CZEntity*>(m_reference.Get()));
}

// Adds the reference pose to the links the base class makes; UnlinkInputsOutputs must stay its
// mirror image.
void CZBaseKSAnimDriver::LinkInputsOutputs() {
    AttachToInputEntity(m_reference.Get());
    CZAnimDriver::LinkInputsOutputs();
}

void CZBaseKSAnimDriver::UnlinkInputsOutputs() {
    if (CZFullKS* reference = m_reference.Get()) DetachFromInputEntity(reference);
    CZAnimDriver::UnlinkInputsOutputs();
}

// Has to agree with the numbering in GetInput: time and map are always there, and relative and
// additive play add one each, giving 2 to 4.
int32_t CZBaseKSAnimDriver::GetInputCount() const {
    return 2 + (m_relative ? 1 : 0) + (IsAdditive() ? 1 : 0);
}

void CZBaseKSAnimDriver::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        CZAnimDriver::GetInput(i, entity, id);
        return;
    }
    if (i == 1) {
        entity = GetAnimMap();
        id = zparam::kAny;
        return;
    }
    if (i == 2 && m_relative) {
        entity = m_reference.Get();
        id = GetReferenceParam();
        return;
    }
    // The mixer moves up behind the reference: with both flags on the inputs are time, map,
    // reference, mixer at 3, while additive alone puts the mixer at 2.
    if (IsAdditive() && i == (m_relative ? 3 : 2)) {
        entity = m_mixer.Get();
        id = GetChannel();
    }
}

// Deltas go to the id right after the plain channel, so a change of the additive flag changes the
// output. GetInput names the plain channel without the added 1.
void CZBaseKSAnimDriver::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    id = GetChannel() + (IsAdditive() ? 1 : 0);
}

void CZBaseKSAnimDriver::Reset() {
    UnlinkInputsOutputs();
    SetMap(nullptr);
    m_mixer.Clear();
    m_reference.Clear();
    CZAnimDriver::Reset();
}

int32_t CZBaseKSAnimDriver::WriteData(CZOStream& stream) {
    const int32_t r = CZAnimDriver::WriteData(stream);
    if (r < 0) return r;
    return stream.WriteBool(m_relative);
}

int32_t CZBaseKSAnimDriver::ReadData(CZIStream& stream) {
    int32_t r = CZAnimDriver::ReadData(stream);
    if (r < 0) return r;
    bool relative = false;
    r = stream.ReadBool(relative);
    if (r < 0) return r;
    // Assigned directly because SetRelative would refuse true on a driver whose reference has yet
    // to arrive in ReadRefs.
    m_relative = relative;
    return zr::kOk;
}

int32_t CZBaseKSAnimDriver::WriteRefs(CZOStream& stream) {
    int32_t r = CZAnimDriver::WriteRefs(stream);
    if (r < 0) return r;
    r = WriteLink(stream, m_mixer.Get());
    if (r < 0) return r;
    CZFullKS* reference = m_reference.Get();
    // The flag tells the reader whether a reference follows, so a driver without one writes no
    // link for it.
    r = stream.WriteBool(reference != nullptr);
    if (r < 0) return r;
    if (reference) {
        r = WriteLink(stream, reference);
        if (r < 0) return r;
    }
    return WriteLink(stream, GetAnimMap());
}

// Reads mixer, flag, optional reference and map, in the order WriteRefs puts them, and stores
// nothing of its own until all have succeeded.
int32_t CZBaseKSAnimDriver::ReadRefs(CZIStream& stream) {
    int32_t r = CZAnimDriver::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity* mixer = nullptr;
    r = ReadLink(stream, zcid::kPoseMixer, mixer);
    if (r < 0) return r;
    bool hasReference = false;
    r = stream.ReadBool(hasReference);
    if (r < 0) return r;
    CZEntity* reference = nullptr;
    if (hasReference) {
        r = ReadLink(stream, zcid::kFullKS, reference);
        if (r < 0) return r;
    }
    CZEntity* map = nullptr;
    // The class id comes from the subclass, so the map read here is one its EvaluateAt can cast
    // to.
    r = ReadLink(stream, GetMapClassID(), map);
    if (r < 0) return r;
    m_mixer.Set(static_cast<CZPoseMixer*>(mixer));
    m_reference.Set(static_cast<CZFullKS*>(reference));
    SetMap(static_cast<CZKeyedAnimMap*>(map));
    LinkInputsOutputs();
    return zr::kOk;
}

// Orientation maps do not play Bezier here either, so that mode becomes linear, as in the
// orientation parameter driver. The mode is already known because ReadData ran earlier.
int32_t CZKSOriAnimDriver::ReadRefs(CZIStream& stream) {
    const int32_t r = CZBaseKSAnimDriver::ReadRefs(stream);
    if (GetInterpolationMode() == zanim::kModeBezier) SetInterpolationMode(zanim::kModeLinear);
    return r;
}

void CZKSPosAnimDriver::EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) {
    CZPoseMixer* mixer = GetOutputMixer();
    auto* map = static_cast<CZKeyedAnimMap_Vct3*>(GetKeyedMap());
    // When ZPlayMap answers false the mixer gets no contribution for this tick, not a zero one.
    if (!mixer || !ZPlayMap(*this, map, t, beforeMode, afterMode, m_value)) return;
    // Applied before mixing, so the mixer receives a position already carried through the
    // reference pose.
    if (const CZFullKS* reference = ActiveReference()) reference->TransformPointInPlace(m_value);
    if (IsAdditive())
        mixer->AddPositionDelta(m_value, GetMixWeight());
    else
        mixer->AddPosition(m_value, GetMixWeight());
}

void CZKSOriAnimDriver::EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) {
    CZPoseMixer* mixer = GetOutputMixer();
    auto* map = static_cast<CZKeyedAnimMap_Ori*>(GetKeyedMap());
    if (!mixer || !ZPlayMap(*this, map, t, beforeMode, afterMode, m_value)) return;
    // Puts the reference on the left: the result is reference x value, the order additive
    // parameter play uses for its current value.
    if (const CZFullKS* reference = ActiveReference()) m_value.PreMultiply(reference->GetOrientationRef());
    if (IsAdditive())
        mixer->AddOrientationDelta(m_value, GetMixWeight());
    else
        mixer->AddOrientation(m_value, GetMixWeight());
}

void CZKSSclAnimDriver::EvaluateAt(float t, int32_t beforeMode, int32_t afterMode) {
    CZPoseMixer* mixer = GetOutputMixer();
    auto* map = static_cast<CZKeyedAnimMap_Vct3*>(GetKeyedMap());
    if (!mixer || !ZPlayMap(*this, map, t, beforeMode, afterMode, m_value)) return;
    if (const CZFullKS* reference = ActiveReference()) {
        const CZVector3& s = reference->GetScale();
        // Scales combine component by component: a map value of (2, 1, 1) on a reference scale of
        // (0.5, 1, 3) gives (1, 1, 3).
        m_value = CZVector3{m_value.x * s.x, m_value.y * s.y, m_value.z * s.z};
    }
    if (IsAdditive()) {
        mixer->AddScaleDelta(m_value, GetMixWeight());
    } else {
        // Only an absolute scale is held to the minimum, and after the reference has been
        // multiplied in, since that product may be smaller than the map's value. A delta passes
        // unclamped because a tiny change is legitimate.
        m_value.ClampMinMagnitude(CZFullKS::kMinScale);
        mixer->AddScale(m_value, GetMixWeight());
    }
}
