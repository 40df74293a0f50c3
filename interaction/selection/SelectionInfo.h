#pragma once
// CZSelectionInfo: the selection of room planning (class id 20, records
// 110 / 111). A unit object of the world that holds the selected macro
// objects as links in selection order, the id texts page script reads (the
// selected ids and the ids added and removed since the change lists were
// last cleared), the names of the translation and rotation modes every
// selected object allows, and the world box around the selected objects. It
// draws their outlines: one object's box, or the selection's box and corner
// brackets on each object when several are selected; an object whose
// Colliding bit is set is outlined in the collision colour.
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "framework/hub/FrameworkLinks.h"
#include "interaction/InteractionClassIds.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/Object.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CZMaterial;
class IZGraphPort3D;

class CZSelectionInfo : public CZUnitObject, public IZSelectionInfoLink {
public:
    Z_DECLARE_CLASS_ID(zcid::kSelectionInfo, CZUnitObject)
    Z_DECLARE_PARAMS(CZSelectionInfo, CZUnitObject)

    static constexpr CZParamID kEntryCount = 30004000;
    static constexpr CZParamID kSelectedIds = 30004001;
    static constexpr CZParamID kAddedIds = 30004002;
    static constexpr CZParamID kRemovedIds = 30004003;
    static constexpr CZParamID kDrawBox = 30004100;
    static constexpr CZParamID kDrawBrackets = 30004101;
    static constexpr CZParamID kCommonTranslationModes = 30004200;
    static constexpr CZParamID kCommonRotationModes = 30004201;
    static constexpr CZParamID kCollisionColor = 30004202;

    CZSelectionInfo();
    ~CZSelectionInfo() override;

    uint16_t GetRecordTag() const override { return zcode::kSelectionInfo; }
    uint16_t GetRecordEndTag() const override { return zcode::kSelectionInfo + 1; }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }
    bool IsSelectionInfo() const override { return true; }
    // The selection box.
    const CZBox3D* GetLocalBBox() override { return &m_box; }

    // ---- Selection -----------------------------------------------------------
    using CZObject::IsSelected;
    // Whether the object is an entry.
    bool IsSelected(const CZObject* object) const override { return FindObject(object) >= 0; }
    // Nothing for an object that is not a macro object; a new entry lands in
    // the selected and added ids, and a composite gets a box updater when it
    // has none; the object's Selected bit is set.
    void Select(CZObject* object) override;
    // An entry leaves the selection (its id lands in the removed ids); the
    // Selected bit of a macro object is cleared in any case.
    void Unselect(CZObject* object) override;
    void UnselectAll() override;
    void ClearChangeLists() override;
    // Mode 0 replace, 1 toggle, 2 add; other modes change nothing.
    void SelectByMode(CZObject* object, int32_t mode);
    void SelectListByMode(std::span<CZObject* const> objects, int32_t mode);
    bool FindSelectedMacroAncestor(CZObject* object) const override;
    bool FindSelectableMacroAncestor(CZObject* object) const override;

    // Index of the object's entry, or -1.
    int32_t FindObject(const CZObject* object) const;
    int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
    // The object of entry i; null out of range or once the object is gone.
    CZObject* GetEntryObject(int32_t i) const;

    const char* GetSelectedIds() const { return m_selectedIds.GetText(); }
    const char* GetAddedIds() const { return m_addedIds.GetText(); }
    const char* GetRemovedIds() const { return m_removedIds.GetText(); }
    const char* GetCommonTranslationModes() const { return m_commonTranslation.GetText(); }
    const char* GetCommonRotationModes() const { return m_commonRotation.GetText(); }

    // The union of the entries' local boxes carried through their poses.
    void UpdateSelectionBox();
    const CZBox3D& GetSelectionBox() const { return m_box; }

    bool GetDrawBox() const { return m_drawBox; }
    void SetDrawBox(bool on) { m_drawBox = on; }
    bool GetDrawBrackets() const { return m_drawBrackets; }
    void SetDrawBrackets(bool on) { m_drawBrackets = on; }
    const CZColor& GetCollisionColor() const { return m_collisionColor; }
    void SetCollisionColor(const CZColor& c) { m_collisionColor = c; }

    // The object's pose; the info itself is never picked, whatever flags a
    // stream gave it.
    void SetKS(CZFullKS* pose) override;
    // Nothing when unchanged; lets go of the old material unless keep is
    // set, and attaches to the new one.
    void SetMarkerMaterial(CZMaterial* material, bool keep);
    CZMaterial* GetMarkerMaterial() const { return m_outlineMaterial; }

    // ---- Drawing --------------------------------------------------------------
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

    // ---- Record ---------------------------------------------------------------
    void ReleaseSharedEntity(CZEntity* shared) override;
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    // The entry list's operations without the change-list bookkeeping.
    void AppendId(CZString& text, const CZObject* object) const;
    void RebuildSelectedIds();
    void RebuildCommonModes();
    void DrawEntryOutline(IZGraphPort3D& port, CZObject* object, const CZColor& color, bool brackets);
    void DrawWireBox(IZGraphPort3D& port, const CZBox3D& box);

    std::vector<std::unique_ptr<CZEntityAddr>> m_entries;
    CZString m_selectedIds;
    CZString m_addedIds;
    CZString m_removedIds;
    CZString m_commonTranslation;
    CZString m_commonRotation;
    CZColor m_collisionColor{1.0f, 0.0f, 0.0f, 1.0f};
    bool m_drawBox = true;
    bool m_drawBrackets = true;
    CZMaterial* m_outlineMaterial = nullptr;  // attached as an owner
    CZBox3D m_box;
};

// The names (from the tables) of the modes every object's list holds, in
// the first list's order, joined by one blank; values absent from the
// table are left out.
void ZBuildCommonModeNames(std::span<const CZIntFArray* const> lists, std::span<const int32_t> values,
                           std::span<const char* const> names, CZString& out);
