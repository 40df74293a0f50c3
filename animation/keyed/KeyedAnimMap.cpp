/*
 * Keeps a list of keys in rising time order and finds, moves, marks, saves and loads them.
 * Evaluation at a time rests on FindKeyAt, which starts from the index it found last; end times
 * are cached beside the list and must be refreshed by NoteEndTimes after each change of times or
 * order. Changes of tension, value or order lead to the tangent methods, which recompute the
 * affected handles. Loading fills the list first, then refreshes the end times and all tangents.
 */
#include "animation/keyed/KeyedAnimMap.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/Clock.h"

#include <algorithm>
#include <cmath>

// Only the eased mode bends u; the other modes get it back unchanged.
float zanim::ZEaseForMode(float u, int32_t mode) {
    return mode == kModeEased ? ZSCurve(u) : u;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZKeyedAnimMap::OwnParamRows() {
    using namespace zanimparam;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZKeyedAnimMap::GetInterpolationMode, &CZKeyedAnimMap::SetInterpolationMode>(
            kInterpolation, zpf::kWritable),
        // Per key: GetFloatAt and SetFloatAt.
        ZParamDeclared(kKeyTime, CZValueKind::Float, zpf::kWritable),
        ZParamAccess<&CZKeyedAnimMap::GetTension, &CZKeyedAnimMap::SetTension>(kTension, zpf::kWritable),
    };
    return kRows;
}

CZKeyedAnimMap::~CZKeyedAnimMap() {
    DestroyKeys();
}

// Each key gives up its value before DeleteKey takes it. No parameter listeners are told here;
// ClearKeys does that, so the destructor can use this part alone.
void CZKeyedAnimMap::DestroyKeys() {
    for (CZAnimKey* key : m_keys) {
        key->ResetValueSource();
        DeleteKey(key);
    }
    m_keys.clear();
    m_keys.shrink_to_fit();
    NoteEndTimes();
}

// Reads just the first and last key, which is right only while the list is sorted by time. An
// empty map gets 0 for both.
void CZKeyedAnimMap::NoteEndTimes() {
    m_startTime = m_keys.empty() ? 0.0f : m_keys.front()->GetTime();
    m_endTime = m_keys.empty() ? 0.0f : m_keys.back()->GetTime();
}

void CZKeyedAnimMap::ClearKeys() {
    DestroyKeys();
    // Sent after the keys are gone, so GetParamCount already answers 0 for these ids when the
    // notice arrives.
    for (CZParamID id : {zanimparam::kKey, zanimparam::kKeyTime, zanimparam::kKeyValue}) OnParamRemoved(id);
    m_searchIndex = 0;
}

void CZKeyedAnimMap::Reset() {
    ClearKeys();
    CZAnimMap::Reset();
}

void CZKeyedAnimMap::SetInterpolationMode(int32_t mode) {
    m_interpolation = ZClamped(mode, 0, zanim::kModeMax);
}

int32_t CZKeyedAnimMap::GetParamCount(CZParamID id) const {
    // The range test relies on the key, time and value ids being neighbours in that order; the
    // mark methods rely on it too.
    if (id >= zanimparam::kKey && id <= zanimparam::kKeyValue) return GetKeyCount();
    return 1;
}

float CZKeyedAnimMap::GetFloatAt(CZParamID id, int32_t i, int32_t space) {
    if (id == zanimparam::kKeyTime) return GetKeyTime(i);
    return CZAnimMap::GetFloatAt(id, i, space);
}

void CZKeyedAnimMap::SetFloatAt(CZParamID id, int32_t i, int32_t space, float v) {
    if (id == zanimparam::kKeyTime) {
        // Edits through the parameter are snapped. A refused move is dropped silently, since this
        // setter has no result to report it with.
        SetKeyTime(i, v, true);
        return;
    }
    CZAnimMap::SetFloatAt(id, i, space, v);
}

int32_t CZKeyedAnimMap::MarkParam(CZParamID id, int32_t i) {
    if (id < zanimparam::kKey || id > zanimparam::kKeyValue) return CZAnimMap::MarkParam(id, i);
    if (!IsKey(i)) return -1;
    // The mark lives on the key itself, so marking its time also marks its value, and the mark
    // follows the key when it is moved in the list.
    m_keys[static_cast<size_t>(i)]->SetHighlighted(true);
    return 0;
}

void CZKeyedAnimMap::UnmarkParam(CZParamID id, int32_t i) {
    if (id < zanimparam::kKey || id > zanimparam::kKeyValue) {
        CZAnimMap::UnmarkParam(id, i);
        return;
    }
    if (IsKey(i)) m_keys[static_cast<size_t>(i)]->SetHighlighted(false);
}

bool CZKeyedAnimMap::IsParamMarked(CZParamID id, int32_t i) const {
    if (id < zanimparam::kKey || id > zanimparam::kKeyValue) return CZAnimMap::IsParamMarked(id, i);
    return IsKey(i) && m_keys[static_cast<size_t>(i)]->IsHighlighted();
}

bool CZKeyedAnimMap::IsKeyParamValid(CZParamID id, int32_t i) const {
    return id >= zanimparam::kKey && id <= zanimparam::kKeyValue && IsKey(i);
}

// ---------------------------------------------------------------------------
// Times

bool CZKeyedAnimMap::IsTimeInKeyInterval(int32_t i, float t) const {
    const size_t n = m_keys.size();
    const size_t k = static_cast<size_t>(i);
    // IsKey comes first so that a bad index never reaches the list. Intervals include their start
    // and exclude their end: with keys at 0, 1 and 2, time 1 belongs to key 1, and time 5 to key
    // 2, whose interval has no end.
    return IsKey(i) && m_keys[0]->GetTime() <= t && m_keys[k]->GetTime() <= t &&
           (k + 1 == n || t < m_keys[k + 1]->GetTime());
}

int32_t CZKeyedAnimMap::FindKeyAt(float t) {
    const int32_t n = GetKeyCount();
    if (n == 0 || t < m_startTime) return -1;
    // The stored index is only a hint: a stale or -1 value restarts the search at key 0, so moving
    // or clearing keys cannot make it read out of range.
    int32_t i = m_searchIndex;
    if (i < 0 || i >= n) i = 0;
    // The interval test without its first clause: time[0] <= t holds here
    // (and reading key 0 again would cost a map played forward a cache line).
    const auto inInterval = [this, n, t](int32_t k) {
        const size_t at = static_cast<size_t>(k);
        return m_keys[at]->GetTime() <= t && (k == n - 1 || t < m_keys[at + 1]->GetTime());
    };
    // Playback usually lands in the same or a neighbouring interval, so the walk is short. With
    // keys at 0, 1, 2 and 3 and hint 0, time 2.5 walks forward to 2; a following 0.5 walks back to
    // 0.
    if (m_keys[static_cast<size_t>(i)]->GetTime() < t) {
        for (; i < n; ++i)
            if (inInterval(i)) return m_searchIndex = i;
    } else {
        for (; i >= 0; --i)
            if (inInterval(i)) return m_searchIndex = i;
    }
    return m_searchIndex = -1;
}

int32_t CZKeyedAnimMap::GetPrevKeyIndex(int32_t i, int32_t endMode) const {
    const int32_t n = GetKeyCount();
    if (endMode > 5 || endMode == 3) return i;
    if (endMode == zanim::kEndLoop) {
        if (i > 0) return i - 1;
        // In a loop the last key stands for the same point as the first, so wrapping skips it:
        // with 5 keys the one before 0 is 3, and the one after 4 is 1. A single key is its own
        // neighbour.
        return n > 1 ? n - 2 : 0;
    }
    return std::max(i - 1, 0);
}

int32_t CZKeyedAnimMap::GetNextKeyIndex(int32_t i, int32_t endMode) const {
    const int32_t n = GetKeyCount();
    if (endMode > 5 || endMode == 3) return i;
    if (endMode == zanim::kEndLoop) {
        if (i < n - 1) return i + 1;
        return n > 1 ? 1 : 0;
    }
    // The inner max keeps the answer at 0 when the map has no keys.
    return std::min(i + 1, std::max(n - 1, 0));
}

bool CZKeyedAnimMap::SetKeyTime(int32_t i, float t, bool snap) {
    if (!IsKey(i)) return false;
    t = std::max(t, 0.0f);
    if (snap) t = ZRoundToTenth(t);
    const int32_t n = GetKeyCount();
    const float lower = i > 0 ? GetKeyTime(i - 1) : -kZMaxFloat;
    const float upper = i < n - 1 ? GetKeyTime(i + 1) : kZMaxFloat;
    CZAnimKey* key = m_keys[static_cast<size_t>(i)];
    // Strictly between its neighbours the key keeps its index, so no reordering or move notice is
    // needed.
    if (lower < t && t < upper) {
        key->SetTime(t);
        NoteEndTimes();
        return true;
    }
    // The search still sees the key at its old time, so j counts positions in the list before the
    // move.
    const int32_t j = FindKeyAt(t);
    const float below = j >= 0 ? GetKeyTime(j) : -kZMaxFloat;
    const float above = j < n - 1 ? GetKeyTime(j + 1) : kZMaxFloat;
    // Equal times are refused, which keeps the order strict. Because the test is negated, a NaN
    // time is refused too.
    if (!(below < t && t < above)) return false;
    key->SetTime(t);
    // Inserted at j + 1 and taken from its old place.
    const int32_t to = j + 1 > i ? j : j + 1;
    auto at = m_keys.begin();
    if (to > i)
        std::rotate(at + i, at + i + 1, at + to + 1);
    else
        std::rotate(at + to, at + i, at + i + 1);
    NoteEndTimes();
    if (to != i) OnKeyMoved(i, to);
    return true;
}

// ---------------------------------------------------------------------------
// Handles

void CZKeyedAnimMap::SetTension(float x) {
    // NaN would never equal the stored tension and would spread into the handles.
    if (std::isnan(x)) return;
    x = ZClamp01(x);
    if (x == m_tension) return;
    m_tension = x;
    RecomputeAllTangents();
}

void CZKeyedAnimMap::RecomputeAllTangents() {
    if (m_keys.empty()) return;
    for (int32_t i = 0; i < GetKeyCount(); ++i) ComputeKeyTangents(i);
    // The end passes run after the loop so that it cannot overwrite what they set.
    ComputeEndTangent();
    ComputeStartTangent();
}

void CZKeyedAnimMap::RefreshTangentsAfterValueChange(int32_t k) {
    const int32_t n = GetKeyCount();
    if (k < 0 || k >= n) return;
    ComputeKeyTangents(k);
    if (k > 0) ComputeKeyTangents(k - 1);
    if (k < n - 1) ComputeKeyTangents(k + 1);
    // These tests follow the loop neighbours: the last key looks at n - 2 and 1, the first at n -
    // 2 and 1 too. With 6 keys, changing key 1 or 4 refreshes both ends, key 5 only the end, key 0
    // only the start, and keys 2 and 3 neither.
    if (k == 1 || k >= n - 2) ComputeEndTangent();
    if (k <= 1 || k == n - 2) ComputeStartTangent();
}

void CZKeyedAnimMap::OnKeyMoved(int32_t from, int32_t to) {
    for (CZParamID id : {zanimparam::kKey, zanimparam::kKeyTime, zanimparam::kKeyValue})
        OnParamElementMoved(id, from, to);
    const int32_t n = GetKeyCount();
    if (n == 0) return;
    const auto keyHandles = [&](int32_t k) {
        if (k >= 0 && k < n) ComputeKeyTangents(k);
    };
    const auto cyclic = [&] {
        ComputeEndTangent();
        ComputeStartTangent();
    };
    // The place the key left: its old neighbours are neighbours now.
    const int32_t p = to < from ? from + 1 : from;
    if (p > 0) keyHandles(p - 1);
    if (p < n) keyHandles(p);
    if (!(1 < p && p < n - 1 && n > 2)) cyclic();
    // The place it took.
    keyHandles(to - 1);
    keyHandles(to);
    keyHandles(to + 1);
    if (!(1 < to && to < n - 2 && n > 3)) cyclic();
}

// ---------------------------------------------------------------------------
// Stream record

int32_t CZKeyedAnimMap::WriteData(CZOStream& stream) {
    // ReadData takes these fields in the same order, and the compact mode must use the same
    // maximum on both sides.
    int32_t result = CZAnimMap::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteCompactLong(zanim::kModeMax, m_interpolation);
    if (result < 0) return result;
    result = stream.WriteFloat(m_tension);
    if (result < 0) return result;
    result = stream.WriteLong(GetKeyCount());
    if (result < 0) return result;
    for (const CZAnimKey* key : m_keys) {
        result = key->Write(stream);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZKeyedAnimMap::ReadData(CZIStream& stream) {
    // A map is read empty: keys of an earlier read go first.
    if (!m_keys.empty()) ClearKeys();
    int32_t result = CZAnimMap::ReadData(stream);
    if (result < 0) return result;
    result = stream.ReadCompactLong(zanim::kModeMax, m_interpolation);
    if (result < 0) return result;
    result = stream.ReadFloat(m_tension);
    if (result < 0) return result;
    int32_t count = 0;
    result = stream.ReadLong(count);
    if (result < 0) return result;
    // Every key record takes 8 bytes at least (time and value source): a
    // count the rest of the stream cannot hold is refused before the list
    // is made.
    constexpr int64_t kMinKeyBytes = 8;
    const int64_t left = stream.BytesRemaining();
    // With 40 bytes left, 5 keys pass and 6 are refused; the 64-bit product cannot overflow.
    if (count < 0 || (left >= 0 && count * kMinKeyBytes > left)) return zr::kReadFail;
    m_sharedTable.reset();
    m_searchIndex = 0;
    m_keys.reserve(static_cast<size_t>(left >= 0 ? count : std::min(count, 4096)));
    for (int32_t i = 0; i < count; ++i) {
        CZAnimKey* key = CreateKey();
        // Listed before it is read, so that ClearKeys also frees the key whose record failed.
        m_keys.push_back(key);
        result = key->Read(stream);
        if (result < 0) {
            // Half a key list is never evaluated: the map is left without keys.
            ClearKeys();
            return result;
        }
    }
    // The end times must be current before the map is searched, since FindKeyAt compares against
    // the cached start.
    NoteEndTimes();
    RecomputeAllTangents();
    return zr::kOk;
}
