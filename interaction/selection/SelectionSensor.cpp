/*
 * Connects mouse input and box upkeep to a CZSelectionInfo. The sensor selects what lies under a
 * press or, when nothing selectable is hit, starts a rubber band and selects what it caught on
 * release. It clears the change lists, changes the selection and then calls FireSelectionEvent,
 * which reads those lists to choose a port. The updater is a processor fed by the selected
 * composites and by the poses and geometries of selected shapes; Evaluate first brings these
 * inputs up to date, then recomputes the box. Both hold the info through a link that may be null.
 */
#include "interaction/selection/SelectionSensor.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "interaction/selection/SelectionInfo.h"
#include "interaction/selection/SelectionLookups.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/world/FrameworkInterface.h"

#include <cstdlib>

// ---------------------------------------------------------------------------
// Selection sensor

std::span<const CZParamRow> CZSelectionSensor::OwnParamRows() {
    using C = CZSelectionSensor;
    // Mode and cursor are written through setters that refuse values out of range; the band switch
    // and colour go straight to the fields.
    static constexpr CZParamRow kRows[] = {
        ZParamMember<&C::m_rubberBand>(kRubberBandParam, zpf::kWritableAnimatable),
        ZParamAccess<&C::GetMode, &C::SetMode>(kModeParam, zpf::kWritableAnimatable),
        ZParamAccess<&C::GetCursorKind, &C::SetCursorKind>(kCursorParam, zpf::kWritableAnimatable),
        ZParamMember<&C::m_bandColor>(kBandColorParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

CZEntity* CZSelectionSensor::GetInfoEntity() const {
    return m_info.Get();
}

CZSelectionInfo* CZSelectionSensor::GetSelectionInfo() const {
    return dynamic_cast<CZSelectionInfo*>(m_info.Get());
}

// The range is that of the modes CZSelectionInfo::SelectByMode acts on; another value leaves the
// present mode.
void CZSelectionSensor::SetMode(int32_t mode) {
    if (mode >= 0 && mode <= 2) m_mode = mode;
}

void CZSelectionSensor::SetCursorKind(int32_t kind) {
    if (kind >= 1 && kind <= 19) m_cursor = kind;
}

// The old info must be unlinked while m_info still points to it. Passing null just unlinks.
void CZSelectionSensor::LinkInfo(CZIOEntity* info) {
    if (CZIOEntity* old = m_info.Get()) UnlinkFromObject(old);
    m_info.Set(info);
    if (info) LinkToObject(info);
}

// Puts the settings back to their starting values, so anything set earlier is lost. The sensor
// ends inactive, and BeginRubberBand refuses presses until it is activated.
void CZSelectionSensor::AttachSelectionInfo(CZObject* selectionInfo) {
    SetLoaded();
    m_mode = 0;
    m_cursor = 7;
    m_rubberBand = true;
    m_bandColor = CZColor{1.0f, 1.0f, 0.0f, 1.0f};
    m_bandActive = false;
    m_pressX = m_pressY = 0;
    LinkInfo(dynamic_cast<CZSelectionInfo*>(selectionInfo));
    AddPort(kChangedName);
    AddPort(kClearedName);
    SetActive(false);
}

bool CZSelectionSensor::GetPointer(int16_t& x, int16_t& y) const {
    // Callers here ignore the result, so without a framework they work with 0, 0 and not with
    // stale values.
    x = y = 0;
    IZFramework* fw = GetFramework();
    return fw && fw->Interaction().GetPointerState(x, y);
}

// True means the press was used, either by selecting or by starting a band. An object already
// inside a selected macro object goes through ZFindNextSelectable, so repeated presses climb its
// hierarchy.
bool CZSelectionSensor::BeginRubberBand(int32_t button, CZEntity* picked) {
    if (button != 0 || !IsActive()) return false;
    CZObject* object = picked ? picked->AsObject() : nullptr;
    if (CZObject* ancestor = ZFindSelectableMacroAncestor(object)) {
        CZObject* selected = nullptr;
        CZObject* target =
            ZFindSelectedMacroAncestor(ancestor, selected) ? ZFindNextSelectable(ancestor) : ancestor;
        if (target) SelectObject(target);
        return true;
    }
    // The press hit nothing selectable. Replace mode clears the selection even when the band is
    // switched off; toggle and add keep it.
    if (m_mode == 0) ClearSelection();
    if (!m_rubberBand) return false;
    GetPointer(m_pressX, m_pressY);
    m_bandActive = true;
    return true;
}

// Deactivating the sensor or switching the band off during a drag hides the band and makes
// EndRubberBand select nothing.
bool CZSelectionSensor::IsRubberBandActive() const {
    return IsActive() && m_rubberBand && m_bandActive;
}

bool CZSelectionSensor::GetRubberBandRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    if (!IsRubberBandActive()) return false;
    int16_t px = 0, py = 0;
    GetPointer(px, py);
    // x and y are the middle of the band, not a corner, and each side is at least 4 so that a band
    // without movement still covers some area. A press at (100, 50) with the pointer at (140, 51)
    // gives the middle (120, 50), w = 40 and h = 4.
    x = (m_pressX + px) / 2;
    y = (m_pressY + py) / 2;
    const int32_t dx = std::abs(px - m_pressX);
    const int32_t dy = std::abs(py - m_pressY);
    w = dx > 3 ? dx : 4;
    h = dy > 3 ? dy : 4;
    return true;
}

bool CZSelectionSensor::EndRubberBand(int32_t button, const CZEntityPtrFArray* picked) {
    if (button != 0) return false;
    // Must be asked before m_bandActive is cleared below, since the answer depends on it.
    const bool wasActive = IsRubberBandActive();
    if (wasActive) {
        std::vector<CZObject*> selectables;
        // With climb on, a caught object that is already selected yields the next macro object
        // further up.
        if (picked) ZCollectSelectables(picked->GetItems(), true, selectables);
        if (!selectables.empty())
            SelectList(selectables);
        else if (m_mode == 0)
            ClearSelection();
    }
    m_bandActive = false;
    return wasActive;
}

void CZSelectionSensor::DrawRubberBand(CZDrawContext*, IZGraphPort3D* port) {
    if (!port || !IsRubberBandActive()) return;
    const int32_t width = port->GetWidth();
    const int32_t height = port->GetHeight();
    // A port without pixels has no screen to map the band onto.
    if (width <= 0 || height <= 0) return;
    int16_t px = 0, py = 0;
    GetPointer(px, py);
    const float depth = ZOverlayDepth(3);
    const auto vertex = [&](int32_t x, int32_t y) {
        // Maps pixels, with y counted downward, to the range -1 to 1 with y upward. On a port of
        // 800 x 600 the point (200, 150) becomes 2 * 200 / 800 - 1 = -0.5 and 2 * 450 / 600 - 1 =
        // 0.5.
        port->Vertex3f(2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f,
                       2.0f * static_cast<float>(height - y) / static_cast<float>(height) - 1.0f, depth);
    };
    // Both matrices become the identity so that the mapped values reach the screen without the
    // camera acting on them.
    port->MatrixModeProjection();
    port->PushMatrix();
    port->LoadIdentity();
    port->MatrixModeModelView();
    port->PushMatrix();
    port->LoadIdentity();
    port->SetColorV(m_bandColor);
    port->BeginLineLoop();
    vertex(m_pressX, m_pressY);
    vertex(m_pressX, py);
    vertex(px, py);
    vertex(px, m_pressY);
    port->End();
    port->SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Each pop needs the matrix mode of its push. Model-view comes last, so it is the current mode
    // for whatever is drawn next.
    port->MatrixModeProjection();
    port->PopMatrix();
    port->MatrixModeModelView();
    port->PopMatrix();
}

void CZSelectionSensor::SelectObject(CZObject* object) {
    CZSelectionInfo* info = GetSelectionInfo();
    if (!info) return;
    // Clearing first makes the added and removed ids describe this one action, which is what
    // FireSelectionEvent judges by.
    info->ClearChangeLists();
    info->SelectByMode(object, m_mode);
    FireSelectionEvent();
}

void CZSelectionSensor::SelectList(const std::vector<CZObject*>& objects) {
    CZSelectionInfo* info = GetSelectionInfo();
    if (!info) return;
    info->ClearChangeLists();
    info->SelectListByMode(objects, m_mode);
    FireSelectionEvent();
}

void CZSelectionSensor::ClearSelection() {
    CZSelectionInfo* info = GetSelectionInfo();
    if (!info) return;
    info->ClearChangeLists();
    info->UnselectAll();
    FireSelectionEvent();
}

// An empty id text means no change of that sort. Replacing object 5 by 7 leaves one entry with
// both texts filled and fires the changed port; clearing a filled selection fires the cleared
// port; clearing an empty one fires nothing.
void CZSelectionSensor::FireSelectionEvent() {
    const CZSelectionInfo* info = GetSelectionInfo();
    if (!info) return;
    const bool removed = info->GetRemovedIds()[0] != '\0';
    const bool added = info->GetAddedIds()[0] != '\0';
    if (info->GetEntryCount() == 0 && removed)
        FirePort(kClearedPort, true, 0.0f);
    else if (added || removed)
        FirePort(kChangedPort, true, 0.0f);
}

void CZSelectionSensor::Reset() {
    // Unlinking needs the pointer, so it comes before the link is cleared.
    if (CZIOEntity* info = m_info.Get()) UnlinkFromObject(info);
    m_info.Clear();
    m_bandActive = false;
    CZSensor::Reset();
}

int32_t CZSelectionSensor::WriteData(CZOStream& stream) {
    int32_t r = CZSensor::WriteData(stream);
    if (r < 0) return r;
    // The first argument here and for the cursor must be the same as in ReadData, and it lies one
    // above the largest value the setter accepts.
    r = stream.WriteCompactLong(3, m_mode);
    if (r < 0) return r;
    r = stream.WriteCompactLong(20, m_cursor);
    if (r < 0) return r;
    r = stream.WriteBool(m_rubberBand);
    if (r < 0) return r;
    r = stream.WriteFloat(m_bandColor.r);
    if (r < 0) return r;
    r = stream.WriteFloat(m_bandColor.g);
    if (r < 0) return r;
    r = stream.WriteFloat(m_bandColor.b);
    if (r < 0) return r;
    r = stream.WriteFloat(m_bandColor.a);
    return r;
}

int32_t CZSelectionSensor::ReadData(CZIStream& stream) {
    int32_t r = CZSensor::ReadData(stream);
    int32_t mode = 0, cursor = 7;
    bool band = true;
    CZColor color;
    if (r < 0) return r;
    r = stream.ReadCompactLong(3, mode);
    if (r < 0) return r;
    r = stream.ReadCompactLong(20, cursor);
    if (r < 0) return r;
    r = stream.ReadBool(band);
    if (r < 0) return r;
    r = stream.ReadFloat(color.r);
    if (r < 0) return r;
    r = stream.ReadFloat(color.g);
    if (r < 0) return r;
    r = stream.ReadFloat(color.b);
    if (r < 0) return r;
    r = stream.ReadFloat(color.a);
    if (r < 0) return r;
    // Nothing is taken over until all reads have succeeded. A band in progress is dropped, since
    // its press point is not in the record.
    m_mode = mode;
    SetCursorKind(cursor);
    m_rubberBand = band;
    m_bandColor = color;
    m_bandActive = false;
    return r;
}

int32_t CZSelectionSensor::WriteRefs(CZOStream& stream) {
    int32_t r = CZSensor::WriteRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, m_info.Get()) : zr::kFail;
}

int32_t CZSelectionSensor::ReadRefs(CZIStream& stream) {
    int32_t r = CZSensor::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* info = nullptr;
    r = fw->Entities().ReadReference(stream, zcid::kSelectionInfo, info);
    if (r < 0) return r;
    // An entity of another class ends up as an empty link, and the read still succeeds.
    LinkInfo(dynamic_cast<CZSelectionInfo*>(info));
    return r;
}

// ---------------------------------------------------------------------------
// Selection box updater

namespace {

// The kind is checked before the cast, so a shape without geometry, or with one of another kind,
// gives null. RebuildInputs and RefreshIfChanged both use this, which keeps their comparison
// consistent.
CZIOEntity* ShapeGeometryOf(CZObject* object) {
    if (!object || !object->IsShape()) return nullptr;
    CZEntity* g = static_cast<CZShape*>(object)->GetGeometry();
    return g && g->IsKindOf(CZIOEntity::kClassID) ? static_cast<CZIOEntity*>(g) : nullptr;
}

// A null entity never matches; otherwise it would find the first link whose target is gone.
template <class T>
int32_t IndexOf(const std::vector<ZEntityLink<T>>& list, const CZEntity* entity) {
    for (size_t i = 0; i < list.size(); ++i)
        if (entity && list[i].Get() == entity) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

CZSelectionBBoxUpdater::~CZSelectionBBoxUpdater() = default;

CZSelectionInfo* CZSelectionBBoxUpdater::GetSelectionInfo() const {
    return dynamic_cast<CZSelectionInfo*>(m_info.Get());
}

// The info is attached on both sides because the updater reads its entries and writes its box.
void CZSelectionBBoxUpdater::LinkInfo() {
    if (CZIOEntity* info = m_info.Get()) {
        AttachToInputEntity(info);
        AttachToOutputEntity(info);
    }
}

void CZSelectionBBoxUpdater::UnlinkInfo() {
    if (CZIOEntity* info = m_info.Get()) {
        DetachFromInputEntity(info);
        DetachFromOutputEntity(info);
    }
}

void CZSelectionBBoxUpdater::SetSelectionInfo(CZObject* selectionInfo) {
    SetLoaded();
    // The old info has to be detached before m_info is replaced, as UnlinkInfo finds it through
    // that link.
    UnlinkInfo();
    m_info.Set(dynamic_cast<CZSelectionInfo*>(selectionInfo));
    RebuildInputs();
    LinkInfo();
}

// A link whose target is gone has nothing to detach and is just dropped with its list.
void CZSelectionBBoxUpdater::RemoveAllInputs() {
    for (auto* list : {&m_composites, &m_poses, &m_geometries}) {
        for (auto& link : *list)
            if (CZIOEntity* e = link.Get()) DetachFromInputEntity(e);
        list->clear();
    }
}

void CZSelectionBBoxUpdater::RebuildInputs() {
    RemoveAllInputs();
    const CZSelectionInfo* info = GetSelectionInfo();
    if (!info) return;
    for (int32_t i = 0; i < info->GetEntryCount(); ++i) {
        CZObject* object = info->GetEntryObject(i);
        if (!object) continue;
        // A composite is one input by itself. A shape gives two, its pose and its geometry, since
        // either can change its box. Other objects give none.
        if (object->IsCompositeObject()) {
            m_composites.emplace_back().Set(object);
            AttachToInputEntity(object);
        } else if (object->IsShape()) {
            CZIOEntity* pose = static_cast<CZIOEntity*>(object->GetKS());
            CZIOEntity* geometry = ShapeGeometryOf(object);
            // Both lists get an element even when the pointer is null, so index k means the same
            // shape in m_poses and m_geometries. RefreshIfChanged, GetInput and
            // OnInputEntityRemoved rely on this.
            m_poses.emplace_back().Set(pose);
            m_geometries.emplace_back().Set(geometry);
            if (pose) AttachToInputEntity(pose);
            if (geometry) AttachToInputEntity(geometry);
        }
    }
}

// Walks the entries in the order RebuildInputs uses and compares them with the recorded links, so
// the two must sort objects by the same tests. A changed order of entries of one sort also counts
// as a change.
bool CZSelectionBBoxUpdater::RefreshIfChanged() {
    const CZSelectionInfo* info = GetSelectionInfo();
    size_t c = 0, s = 0;
    bool same = true;
    for (int32_t i = 0; info && same && i < info->GetEntryCount(); ++i) {
        CZObject* object = info->GetEntryObject(i);
        if (!object) continue;
        if (object->IsCompositeObject()) {
            same = c < m_composites.size() && m_composites[c].Get() == object;
            ++c;
        } else if (object->IsShape()) {
            same = s < m_poses.size() && m_poses[s].Get() == static_cast<CZIOEntity*>(object->GetKS()) &&
                   m_geometries[s].Get() == ShapeGeometryOf(object);
            ++s;
        }
    }
    // The sizes catch what the loop cannot see: entries taken off the end leave all compared links
    // equal but the recorded lists longer.
    if (same && c == m_composites.size() && s == m_poses.size()) return false;
    RebuildInputs();
    return true;
}

int32_t CZSelectionBBoxUpdater::GetInputCount() const {
    return static_cast<int32_t>(m_composites.size() + m_poses.size() + m_geometries.size());
}

// Indices run through composites, poses, then geometries. With one composite and two shapes, 0 is
// the composite, 1 and 2 the poses, 3 and 4 the geometries: i = 4 gives k = 3, and 3 - 2 picks
// m_geometries[1]. An index out of range leaves both results untouched.
void CZSelectionBBoxUpdater::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i < 0 || i >= GetInputCount()) return;
    auto k = static_cast<size_t>(i);
    if (k < m_composites.size()) {
        entity = m_composites[k].Get();
        id = CZObject::kSize;
        return;
    }
    k -= m_composites.size();
    entity = k < m_poses.size() ? m_poses[k].Get() : m_geometries[k - m_poses.size()].Get();
    id = zparam::kAny;
}

void CZSelectionBBoxUpdater::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    static constexpr CZParamID kOutputs[] = {CZObject::kSize, CZObject::kCentre, CZObject::kCentreOffset};
    if (i < 0 || i >= 3) return;
    entity = m_info.Get();
    id = kOutputs[i];
}

bool CZSelectionBBoxUpdater::ReadsParam(const CZEntity* entity, CZParamID id) const {
    return entity && entity == m_info.Get() && id == zparam::kAny;
}

void CZSelectionBBoxUpdater::AskForRebind() {
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

void CZSelectionBBoxUpdater::OnInputEntityRemoved(CZEntity* entity, bool whole) {
    if (!whole || !entity) return;
    bool removed = false;
    if (const int32_t c = IndexOf(m_composites, entity); c >= 0) {
        DetachFromInputEntity(m_composites[static_cast<size_t>(c)].Get());
        m_composites.erase(m_composites.begin() + c);
        removed = true;
    } else {
        int32_t s = IndexOf(m_poses, entity);
        if (s < 0) s = IndexOf(m_geometries, entity);
        if (s >= 0) {
            const auto k = static_cast<size_t>(s);
            // Pose and geometry leave together even when only one of them was removed, or the two
            // lists would no longer run in parallel.
            if (CZIOEntity* pose = m_poses[k].Get()) DetachFromInputEntity(pose);
            if (CZIOEntity* geometry = m_geometries[k].Get()) DetachFromInputEntity(geometry);
            m_poses.erase(m_poses.begin() + s);
            m_geometries.erase(m_geometries.begin() + s);
            removed = true;
        }
    }
    if (removed) AskForRebind();
}

int32_t CZSelectionBBoxUpdater::Evaluate() {
    // Changes of the selection are noticed here, by comparison. The box is computed from the
    // info's entries and not from the recorded inputs, so it is already right in this pass.
    if (RefreshIfChanged()) AskForRebind();
    if (CZSelectionInfo* info = GetSelectionInfo()) info->UpdateSelectionBox();
    return zr::kOk;
}

void CZSelectionBBoxUpdater::Reset() {
    // Both calls find what to detach through the links, so they come before m_info is cleared and
    // before the base reset.
    UnlinkInfo();
    RemoveAllInputs();
    m_info.Clear();
    CZProcessor::Reset();
}

int32_t CZSelectionBBoxUpdater::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, m_info.Get());
}

int32_t CZSelectionBBoxUpdater::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* info = nullptr;
    const int32_t r = fw->Entities().ReadReference(stream, zcid::kSelectionInfo, info);
    if (r < 0) return r;
    // The old info is let go only after the reference was read, so a failed read leaves links and
    // inputs as they were.
    UnlinkInfo();
    m_info.Set(dynamic_cast<CZSelectionInfo*>(info));
    RebuildInputs();
    LinkInfo();
    return r;
}
