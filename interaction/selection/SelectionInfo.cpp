/*
 * Holds the selected macro objects and keeps what follows from them in step: the id texts, the
 * common mode names and each object's Selected bit. Select and Unselect do the bookkeeping, and
 * the two by-mode functions are built on them. The added and removed texts keep growing until
 * ClearChangeLists, so a caller that wants the changes of one action clears them first. Selecting
 * does not touch the box; UpdateSelectionBox has to run before Draw can show the box around
 * several objects. The record functions store display settings and the material reference, not the
 * entries.
 */
#include "interaction/selection/SelectionInfo.h"

#include "animation/AnimationClassIds.h"
#include "animation/constraints/BBoxUpdater.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/selection/SelectionLookups.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/OwnerLists.h"
#include "scene/materials/Material.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

namespace {

// Null when the info is of another class than CZMacroObjectInfo, so callers must test the result
// even for a flagged object.
CZMacroObjectInfo* MacroInfoOf(const CZObject* object) {
    if (!object || !object->HasMacroObjectInfoFlag()) return nullptr;
    return dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
}

// The blank goes in only before a second or later word, so the text never gets a leading or
// trailing one from here.
void AppendWord(CZString& text, const char* word) {
    if (!text.IsEmpty()) text.AppendCStr(" ");
    text.AppendCStr(word);
}

}  // namespace

// Copies the first list and strikes out whatever a further list lacks, which is what keeps the
// first list's order. Lists {1, 2, 4} and {4, 1} leave 1 and 4, named in that order. A null list
// counts as holding nothing, so one null among the lists empties the result.
void ZBuildCommonModeNames(std::span<const CZIntFArray* const> lists, std::span<const int32_t> values,
                           std::span<const char* const> names, CZString& out) {
    out.AssignCStr("");
    if (lists.empty() || !lists[0]) return;
    std::vector<int32_t> common(lists[0]->begin(), lists[0]->end());
    for (size_t k = 1; k < lists.size() && !common.empty(); ++k) {
        const CZIntFArray* list = lists[k];
        // Runs from the back, so an erase shifts only elements that were already checked.
        for (size_t i = common.size(); i-- > 0;) {
            const bool held = list && std::find(list->begin(), list->end(), common[i]) != list->end();
            if (!held) common.erase(common.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // The first match in the table names the value, and the search ends with the shorter of the
    // two tables.
    for (int32_t value : common)
        for (size_t t = 0; t < values.size() && t < names.size(); ++t)
            if (values[t] == value) {
                AppendWord(out, names[t]);
                break;
            }
}

CZSelectionInfo::CZSelectionInfo() {
    // The selection itself is never picked.
    SetFlagBits(kFlagPickable, false);
}

// Undoes the AttachAsOwner of SetMarkerMaterial; otherwise the material would be left with a
// destroyed object as its owner.
CZSelectionInfo::~CZSelectionInfo() {
    m_entries.clear();
    if (m_outlineMaterial) ZDetachOwner(this, m_outlineMaterial);
    m_outlineMaterial = nullptr;
}

std::span<const CZParamRow> CZSelectionInfo::OwnParamRows() {
    using C = CZSelectionInfo;
    // What is derived from the entries is read-only and goes through getters; the draw switches
    // and the colour are bound straight to the fields.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&C::GetEntryCount>(kEntryCount, zpf::kReadOnly),
        ZParamAccess<&C::GetSelectedIds>(kSelectedIds, zpf::kReadOnly),
        ZParamAccess<&C::GetAddedIds>(kAddedIds, zpf::kReadOnly),
        ZParamAccess<&C::GetRemovedIds>(kRemovedIds, zpf::kReadOnly),
        ZParamMember<&C::m_drawBox>(kDrawBox, zpf::kWritableAnimatable),
        ZParamMember<&C::m_drawBrackets>(kDrawBrackets, zpf::kWritableAnimatable),
        ZParamAccess<&C::GetCommonTranslationModes>(kCommonTranslationModes, zpf::kReadOnly),
        ZParamAccess<&C::GetCommonRotationModes>(kCommonRotationModes, zpf::kReadOnly),
        ZParamMember<&C::m_collisionColor>(kCollisionColor, zpf::kWritableAnimatable),
    };
    return kRows;
}

// ---------------------------------------------------------------------------
// Entries

int32_t CZSelectionInfo::FindObject(const CZObject* object) const {
    // Without this test a null argument would match an entry whose object is gone, since that
    // entry yields null too.
    if (!object) return -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->GetEntity() == object) return static_cast<int32_t>(i);
    return -1;
}

// An entry stays in the list after its object is gone and still counts, so loops over the entries
// must accept null.
CZObject* CZSelectionInfo::GetEntryObject(int32_t i) const {
    if (i < 0 || i >= GetEntryCount()) return nullptr;
    CZEntity* e = m_entries[static_cast<size_t>(i)]->GetEntity();
    return e ? e->AsObject() : nullptr;
}

// An object without an info adds no word, so an id text can hold fewer words than there are
// entries.
void CZSelectionInfo::AppendId(CZString& text, const CZObject* object) const {
    const IZMacroObjectInfo* info = object ? object->GetMacroObjectInfoServices() : nullptr;
    if (!info) return;
    CZString id;
    id.Format("%ld", static_cast<long>(info->GetMacroObjectId()));
    AppendWord(text, id.GetText());
}

// Writes the whole text anew instead of cutting one id out of it. The entry must already be erased
// when this runs, or its id comes back.
void CZSelectionInfo::RebuildSelectedIds() {
    m_selectedIds.AssignCStr("");
    for (int32_t i = 0; i < GetEntryCount(); ++i) AppendId(m_selectedIds, GetEntryObject(i));
}

// Each entry contributes one element, null when its object is gone or has no info. A single such
// entry therefore leaves both mode texts empty.
void CZSelectionInfo::RebuildCommonModes() {
    std::vector<const CZIntFArray*> translation, rotation;
    for (int32_t i = 0; i < GetEntryCount(); ++i) {
        const CZMacroObjectInfo* info = MacroInfoOf(GetEntryObject(i));
        translation.push_back(info ? &info->GetTranslationModes() : nullptr);
        rotation.push_back(info ? &info->GetRotationModes() : nullptr);
    }
    ZBuildCommonModeNames(translation, ZTranslationModeValues(), ZTranslationModeNames(),
                          m_commonTranslation);
    ZBuildCommonModeNames(rotation, ZRotationModeValues(), ZRotationModeNames(), m_commonRotation);
}

// Selecting an object twice adds no second entry and no second id, but the Selected bit is still
// set at the end, which brings the bit back in step with the entry.
void CZSelectionInfo::Select(CZObject* object) {
    if (!object || !object->HasMacroObjectInfoFlag()) return;
    if (FindObject(object) < 0) {
        // The entry goes in first because RebuildCommonModes reads m_entries. The selected ids
        // need only an append, as the new entry is the last one.
        m_entries.push_back(std::make_unique<CZEntityAddr>(object));
        AppendId(m_selectedIds, object);
        AppendId(m_addedIds, object);
        RebuildCommonModes();
        // A selected composite's box must follow its parts.
        if (object->IsCompositeObject() && !object->GetOutputProcessor(zcid::kBBoxUpdater, zparam::kNone))
            if (IZFramework* fw = GetFramework()) {
                CZProcessor* made = fw->Entities().CreateProcessor(zcid::kBBoxUpdater);
                // CreateProcessor hands back the base type. The updater gets its composite before
                // it joins the world lists; a processor of another class is of no use here and is
                // deleted at once.
                if (auto* updater = dynamic_cast<CZBBoxUpdater*>(made)) {
                    updater->SetBoxOwner(static_cast<CZCompositeObject*>(object));
                    fw->WorldLists().AddProcessor(updater, true);
                } else if (made) {
                    fw->Entities().DeleteEntity(made);
                }
            }
    }
    if (CZMacroObjectInfo* info = MacroInfoOf(object)) info->SetSelected(true);
}

void CZSelectionInfo::Unselect(CZObject* object) {
    const int32_t i = FindObject(object);
    if (i >= 0) {
        // The entry has to go before the two rebuilds, which read m_entries. The removed id is
        // taken from the object itself, so it does not depend on the entry.
        m_entries.erase(m_entries.begin() + i);
        RebuildSelectedIds();
        AppendId(m_removedIds, object);
        RebuildCommonModes();
    }
    if (CZMacroObjectInfo* info = MacroInfoOf(object)) info->SetSelected(false);
}

// Going from the last entry to the first means no erase moves another entry, and the removed ids
// come out in reverse: entries 5, 7, 9 append 9 7 5. An entry whose object is gone is dropped
// without leaving an id.
void CZSelectionInfo::UnselectAll() {
    for (int32_t i = GetEntryCount() - 1; i >= 0; --i) {
        CZObject* object = GetEntryObject(i);
        if (CZMacroObjectInfo* info = MacroInfoOf(object)) info->SetSelected(false);
        AppendId(m_removedIds, object);
        m_entries.erase(m_entries.begin() + i);
    }
    m_selectedIds.AssignCStr("");
    m_commonTranslation.AssignCStr("");
    m_commonRotation.AssignCStr("");
}

void CZSelectionInfo::ClearChangeLists() {
    m_addedIds.AssignCStr("");
    m_removedIds.AssignCStr("");
}

void CZSelectionInfo::SelectByMode(CZObject* object, int32_t mode) {
    const bool selected = object && object->HasMacroObjectInfoFlag() && FindObject(object) >= 0;
    switch (mode) {
        case 0:
            // Returns before anything is cleared, so picking one of several selected objects in
            // replace mode keeps them all selected. A null object, in contrast, clears the
            // selection and adds nothing, because Select ignores it.
            if (selected) return;
            UnselectAll();
            Select(object);
            return;
        case 1:
            if (selected)
                Unselect(object);
            else
                Select(object);
            return;
        case 2:
            Select(object);
            return;
        default:
            return;
    }
}

// Unlike SelectByMode, mode 0 clears even if the objects are selected already, so an object that
// stays selected appears in both the removed and the added ids. In toggle mode an object listed
// twice ends as it began.
void CZSelectionInfo::SelectListByMode(std::span<CZObject* const> objects, int32_t mode) {
    if (mode < 0 || mode > 2) return;
    if (mode == 0) UnselectAll();
    for (CZObject* object : objects) {
        if (mode == 1 && object && object->HasMacroObjectInfoFlag() && FindObject(object) >= 0)
            Unselect(object);
        else
            Select(object);
    }
}

bool CZSelectionInfo::FindSelectedMacroAncestor(CZObject* object) const {
    CZObject* ancestor = nullptr;
    return ZFindSelectedMacroAncestor(object, ancestor);
}

bool CZSelectionInfo::FindSelectableMacroAncestor(CZObject* object) const {
    return ZFindSelectableMacroAncestor(object) != nullptr;
}

void CZSelectionInfo::UpdateSelectionBox() {
    // Each object's box is joined onto m_box, so without this step the box could only grow. With
    // no entries it stays empty and DrawWireBox draws nothing.
    m_box.SetEmpty();
    for (int32_t i = 0; i < GetEntryCount(); ++i) {
        CZObject* object = GetEntryObject(i);
        const CZBox3D* box = object ? object->GetLocalBBox() : nullptr;
        if (box) ZTransformBoxByKS(*box, object->GetKS(), m_box, nullptr);
    }
}

void CZSelectionInfo::SetKS(CZFullKS* pose) {
    CZUnitObject::SetKS(pose);
    SetFlagBits(kFlagPickable, false);
}

// The early return keeps the same material from being attached twice. With keep set, the owner
// link to the old material stays, and since the field moves on, Reset and the destructor no longer
// release it.
void CZSelectionInfo::SetMarkerMaterial(CZMaterial* material, bool keep) {
    if (material == m_outlineMaterial) return;
    if (m_outlineMaterial && !keep) ZDetachOwner(this, m_outlineMaterial);
    m_outlineMaterial = material;
    if (material) AttachAsOwner(this, material);
}

// ---------------------------------------------------------------------------
// Drawing

void CZSelectionInfo::DrawWireBox(IZGraphPort3D& port, const CZBox3D& box) {
    if (box.IsEmpty()) return;
    const CZVector3 centre = box.GetCenter();
    const CZVector3 size = box.GetSize();
    port.PushMatrix();
    // The transform given last acts on the points first, so the cube is scaled about the origin
    // and then moved. For x from 1 to 5 the centre is 3 and the size 4: the cube's edge at 0.5
    // lands on 0.5 * 4 + 3 = 5.
    port.Translate(centre.x, centre.y, centre.z);
    port.Scale(size.x, size.y, size.z);
    ZDrawWireCube(port, 1.0f);
    port.PopMatrix();
}

void CZSelectionInfo::DrawEntryOutline(IZGraphPort3D& port, CZObject* object, const CZColor& color,
                                       bool brackets) {
    if (!object) return;
    const CZBox3D* box = object->GetLocalBBox();
    if (!box || box->IsEmpty()) return;
    const CZBox3D local = *box;
    CZFullKS* pose = object->GetKS();
    // The box is in the object's own space, so its pose goes onto the port first. The early
    // returns stand above this push because each push needs the pop at the end.
    if (pose) pose->PushOnPort(port);
    const CZMacroObjectInfo* info = MacroInfoOf(object);
    port.SetColorV(info && info->IsColliding() ? m_collisionColor : color);
    if (brackets)
        ZDrawBoxCorners(port, local, 0.2f, 1.02f);
    else
        DrawWireBox(port, local);
    if (pose) pose->PopFromPort(port);
}

void CZSelectionInfo::Draw(CZDrawContext* drawContext, IZGraphPort* basePort) {
    auto* port = dynamic_cast<IZGraphPort3D*>(basePort);
    if (!port || m_entries.empty()) return;
    // The marker material wins over the one of the draw context; with neither, the outline is
    // white and one wide.
    const CZMaterial* material =
        m_outlineMaterial ? m_outlineMaterial : (drawContext ? drawContext->material : nullptr);
    static const CZColor kWhite{1.0f, 1.0f, 1.0f, 1.0f};
    const CZColor& color = material ? material->GetMainColorRef() : kWhite;
    float width = material ? material->GetValue20001013() : 1.0f;
    // The lower limit comes before the edge-pass factor: a value of 0.5 becomes 1.0 and then 1.3,
    // a value of 2 becomes 2.6.
    if (width < 1.0f) width = 1.0f;
    if (drawContext && drawContext->edgePass) width *= 1.3f;
    const float savedWidth = port->GetLineWidth();
    port->SetLineWidth(width);
    if (m_drawBox) {
        // A single object's box is drawn under its pose and turns with it. For several, m_box is
        // drawn as it stands, only as fresh as the last UpdateSelectionBox.
        if (GetEntryCount() == 1)
            DrawEntryOutline(*port, GetEntryObject(0), color, false);
        else
            DrawWireBox(*port, m_box);
    }
    if (m_drawBrackets && GetEntryCount() > 1)
        for (int32_t i = 0; i < GetEntryCount(); ++i) DrawEntryOutline(*port, GetEntryObject(i), color, true);
    port->SetLineWidth(savedWidth);
}

// ---------------------------------------------------------------------------
// Record

void CZSelectionInfo::ReleaseSharedEntity(CZEntity* shared) {
    // Only forgets the pointer, so that Reset and the destructor will not use the material
    // afterwards.
    if (shared && shared == m_outlineMaterial) m_outlineMaterial = nullptr;
    CZUnitObject::ReleaseSharedEntity(shared);
}

void CZSelectionInfo::Reset() {
    m_entries.clear();
    if (m_outlineMaterial) ZDetachOwner(this, m_outlineMaterial);
    m_outlineMaterial = nullptr;
    CZUnitObject::Reset();
}

// ReadData relies on this order: the base data, both switches, then r, g, b, a. The first negative
// code ends the writing and is returned.
int32_t CZSelectionInfo::WriteData(CZOStream& stream) {
    int32_t r = CZUnitObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteBools2(m_drawBox, m_drawBrackets);
    if (r < 0) return r;
    r = stream.WriteFloat(m_collisionColor.r);
    if (r < 0) return r;
    r = stream.WriteFloat(m_collisionColor.g);
    if (r < 0) return r;
    r = stream.WriteFloat(m_collisionColor.b);
    if (r < 0) return r;
    r = stream.WriteFloat(m_collisionColor.a);
    return r;
}

int32_t CZSelectionInfo::ReadData(CZIStream& stream) {
    int32_t r = CZUnitObject::ReadData(stream);
    bool box = true, brackets = true;
    if (r < 0) return r;
    r = stream.ReadBools2(box, brackets);
    if (r < 0) return r;
    m_drawBox = box;
    m_drawBrackets = brackets;
    // Older records hold no collision colour; reading on would eat into what follows, so the
    // present colour is kept.
    if (!stream.IsVersionAtLeast(3, 0, 46)) return r;
    CZColor c;
    r = stream.ReadFloat(c.r);
    if (r < 0) return r;
    r = stream.ReadFloat(c.g);
    if (r < 0) return r;
    r = stream.ReadFloat(c.b);
    if (r < 0) return r;
    r = stream.ReadFloat(c.a);
    if (r < 0) return r;
    // Assigned only once all four parts are read, so a failed read leaves the old colour whole.
    m_collisionColor = c;
    return r;
}

int32_t CZSelectionInfo::WriteRefs(CZOStream& stream) {
    int32_t r = CZUnitObject::WriteRefs(stream);
    const bool has = m_outlineMaterial != nullptr;
    if (r < 0) return r;
    r = stream.WriteBool(has);
    if (r < 0) return r;
    // ReadRefs reads this number and drops it. It must stay in the record, or the reference behind
    // it would be read from the wrong place.
    r = stream.WriteLong(0);
    if (r < 0 || !has) return r;
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, m_outlineMaterial) : zr::kFail;
}

int32_t CZSelectionInfo::ReadRefs(CZIStream& stream) {
    int32_t r = CZUnitObject::ReadRefs(stream);
    bool has = false;
    int32_t ignored = 0;
    if (r < 0) return r;
    r = stream.ReadBool(has);
    if (r < 0) return r;
    r = stream.ReadLong(ignored);
    if (r < 0 || !has) return r;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* material = nullptr;
    r = fw->Entities().ReadReference(stream, zcid::kMaterial, material);
    if (r < 0) return r;
    // Going through the setter makes the owner link and releases the previous material. An entity
    // of another class is passed over and the read still succeeds.
    if (auto* m = dynamic_cast<CZMaterial*>(material)) SetMarkerMaterial(m, false);
    return r;
}
