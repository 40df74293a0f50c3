#pragma once
// CZObject: the abstract base of everything that stands in a world with a
// place of its own (shapes, image objects, composite objects and worlds,
// cameras, lights, the null object, the 3D cursor). It adds to the entity
// the link to its pose (CZFullKS, of whose owner list the object is a
// member), an optional macro-object info (room planning), a byte of flags
// with the parameters that expose them, a transparency with the fade through
// which composite parents pass theirs down, a label drawn next to the
// object, and the list of the composite objects that hold it (its parents).
//
// CZUnitObject is the base of the leaf objects (everything but composites).
//
// Transparency in force: an object's fade value is its own transparency
// (fade level 0) or that of a composite ancestor n levels up (level n);
// composites override SetFade and ClearFade to pass theirs on.
#include "foundation/containers/FlexArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "platform/fonts/FontRaster.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <memory>

class CZFullKS;
class CZMaterial;
class CZCompositeObject;
class CZProperty;
class CZShape;
class CZSphere;
class IZGraphPort;
class IZMacroObjectInfo;
struct CZDrawContext;

class CZObject : public CZIOEntity, public IZObjectSupraList, public IZSharedEntityUser {
public:
    Z_DECLARE_CLASS_KIND(zcid::kObject, CZIOEntity)
    Z_DECLARE_PARAMS(CZObject, CZIOEntity)

    // Flag byte (persisted).
    static constexpr uint8_t kFlagVisible = 0x01;      // drawn and picked only when set
    static constexpr uint8_t kFlagPickable = 0x02;     // drawn in non-normal passes only when set
    static constexpr uint8_t kFlagSmoothing = 0x04;    // line and point smoothing under anti-aliasing mode 2
    static constexpr uint8_t kFlagMacroObject = 0x08;  // has a macro-object info
    static constexpr uint8_t kFlagRayTracedLight = 0x10;  // a light takes part in ray-traced lighting
    static constexpr uint8_t kFlagCastsShadows = 0x20;
    static constexpr uint8_t kDefaultFlags = 0x33;
    // State bits (transient).
    static constexpr uint8_t kStateDrawn = 0x01;          // drawn in the last frame of the main view
    static constexpr uint8_t kStateRTLight = 0x02;        // chosen as a ray-traced light
    static constexpr uint8_t kStateRTOpaque = 0x04;       // opaque-surface shape (ray tracer)
    static constexpr uint8_t kStateRTObject = 0x08;       // ray-traced object
    static constexpr uint8_t kStateCollisionMark = 0x10;  // lifted out of the obstacle set

    // Parameters of the object block.
    static constexpr CZParamID kVisible = 30000002;
    static constexpr CZParamID kSmoothing = 30000004;
    static constexpr CZParamID kDrawn = 30000005;
    static constexpr CZParamID kPickable = 30000006;
    static constexpr CZParamID kSize = 30000007;
    static constexpr CZParamID kRayTracedLight = 30000008;
    static constexpr CZParamID kCastsShadows = 30000009;
    static constexpr CZParamID kCentreOffset = 30000010;
    static constexpr CZParamID kCentre = 30000011;
    static constexpr CZParamID kFreeSpacePositive = 30000012;
    static constexpr CZParamID kFreeSpaceNegative = 30000013;
    static constexpr CZParamID kMacroObject = 30000015;
    static constexpr CZParamID kTransparency = 30000016;
    static constexpr CZParamID kEffectiveTransparency = 30000017;

    // Class ids of the entities an object links to.
    static constexpr int32_t kPoseClassID = zcid::kFullKS;
    static constexpr int32_t kMacroObjectInfoClassID = zcid::kMacroObjectInfo;

    // The label's font: the default user-interface font at 8 points.
    static constexpr const char* kLabelFontFace = "MS Sans Serif";
    static constexpr int32_t kLabelFontPoints = 8;

    CZObject();
    ~CZObject() override;

    // Categories.
    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return true; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }
    CZObject* AsObject() override { return this; }
    using CZEntity::AsObject;
    // The object as a shape or a composite object, or null: what a
    // dynamic_cast to either class answers, without its search.
    virtual CZShape* AsShape() { return nullptr; }
    virtual CZCompositeObject* AsComposite() { return nullptr; }

    // Operations every object answers.
    // CZEntity::CopyFrom (template), CopyObjectFlagsFrom (template), then the
    // pose is stored and the object joins its owner list (without marking
    // the object loaded).
    virtual void InitFromTemplate(const CZObject& tmpl, CZFullKS* pose);
    virtual bool IsCamera() const = 0;
    virtual bool IsLight() const = 0;
    virtual bool IsShape() const = 0;
    virtual bool IsKineChainBone() const = 0;
    virtual bool IsUnitObject() const = 0;
    virtual bool IsCompositeObject() const = 0;
    virtual bool IsWorld() const = 0;
    virtual bool Is3DCursor() const { return false; }
    virtual bool IsImageObject() const { return false; }
    virtual bool IsSelectionInfo() const { return false; }
    virtual bool HasTextGeometry() const { return false; }
    // Mode (composites): 0 all children, 1 without children, 2 without
    // children that are not obstacles. Here: the local box, or an empty box
    // without one.
    virtual void GetBoundingBox(int32_t mode, CZBox3D& out);
    // The box of the object in its pose space; null when it has none.
    virtual const CZBox3D* GetLocalBBox() = 0;
    virtual const CZSphere* GetWorldBoundingSphere() { return nullptr; }
    virtual const CZSphere* GetCachedWorldBoundingSphere() { return GetWorldBoundingSphere(); }
    virtual bool CanMove() const { return true; }
    virtual bool CanRotate() const { return true; }
    virtual bool CanScale() const { return true; }
    // True when the object has a macro-object info whose Selected flag is set.
    virtual bool IsSelected() const;
    virtual void SetCollisionMark(bool on);
    virtual void Draw(CZDrawContext* /*drawContext*/, IZGraphPort* /*port*/) {}
    virtual void SetCastsShadows(bool on);
    virtual bool IsBitmapText() const { return false; }
    virtual float GetEffectiveTransparency() { return 0.0f; }
    virtual CZMaterial* GetMaterial() const { return nullptr; }
    virtual void SetFade(float value, int32_t level);
    virtual void ClearFade();
    // The child list of composite objects: the index of a child (-1 when it
    // is not one) and the removal of the child at an index, which takes the
    // composite out of the child's parent list. Nothing at this level.
    virtual int32_t GetChildIndex(const CZObject* /*child*/) const { return -1; }
    virtual void RemoveChildAt(int32_t /*index*/) {}

    // CZEntity overrides.
    void Reset() override;
    // Copying goes through CopyObjectFrom; the entity copies do nothing here.
    void CopyFrom(const CZEntity&) override {}
    void UpdateFrom(const CZEntity&) override {}
    // Removes the macro-object info, then the entity's custom parameters.
    void ResetCustomParams() override;
    // A pose or macro-object info about to be deleted: the object lets go
    // of it (leaving its owner list) and is left without one.
    void ReleaseSharedEntity(CZEntity* shared) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    // Parent list (the composite objects holding this object; entries that
    // are not objects are refused).
    void AddOwner(CZEntity* owner, int32_t* outIndex = nullptr) override;
    void InsertOwnerAt(CZEntity* owner, int32_t index) override;
    void SetOwnerAt(int32_t index, CZEntity* owner) override;
    void RemoveOwnerAt(int32_t index) override;
    int32_t GetOwnerCount() const override { return m_parents.GetCount(); }
    CZEntity* GetOwnerAt(int32_t index) const override;
    int32_t GetParentCount() const { return m_parents.GetCount(); }
    // FindOwner (parent) >= 0, without the virtual calls per entry.
    bool HasParent(const CZObject* parent) const {
        for (const CZObject* p : m_parents)
            if (p == parent) return true;
        return false;
    }
    CZObject* GetParentAt(int32_t index) const { return m_parents.GetAt(index); }
    // InsertOwnerAt for an owner already known to be an object (a composite
    // taking this object as its child).
    void InsertParentAt(CZObject* parent, int32_t index) {
        if (parent) m_parents.InsertAt(index, parent);
    }
    // Where this object last stood in a composite's child list: a hint the
    // composite checks before it trusts it (an object in several composites
    // keeps the last one's), so that finding a child in a long list is
    // mostly one comparison.
    int32_t GetChildIndexHint() const { return m_childIndexHint; }
    void SetChildIndexHint(int32_t index) const { m_childIndexHint = index; }

    // Pose: stores it, marks the object loaded and joins the pose's owner
    // list (leaving the owner list of a previous pose). Virtual: an object
    // may do more when it gets its pose (the selection info).
    virtual void SetKS(CZFullKS* pose);
    CZFullKS* GetKS() const { return m_pose; }

    // Macro-object info.
    void SetHasMacroObjectInfo(bool on);
    CZProperty* GetMacroObjectInfo() const { return m_macroInfo; }
    // The info's room-planning side; null without an info.
    IZMacroObjectInfo* GetMacroObjectInfoServices() const;

    // Flags and state.
    uint8_t GetFlags() const { return m_flags; }
    bool IsVisible() const { return (m_flags & kFlagVisible) != 0; }
    bool IsPickable() const { return (m_flags & kFlagPickable) != 0; }
    bool CastsShadows() const { return (m_flags & kFlagCastsShadows) != 0; }
    bool HasMacroObjectInfoFlag() const { return (m_flags & kFlagMacroObject) != 0; }
    uint8_t GetStateBits() const { return m_stateBits; }
    void SetStateBits(uint8_t bits, bool on) {
        m_stateBits = on ? (m_stateBits | bits) : (m_stateBits & ~bits);
    }
    bool HasCollisionMark() const { return (m_stateBits & kStateCollisionMark) != 0; }
    int32_t GetKindCode() const { return m_kindCode; }
    void SetKindCode(int32_t code) { m_kindCode = code; }

    // Transparency and fade.
    // Clamped to [0, 1]; on a change, and only while the fade is the
    // object's own (level 0): SetFade (t, 0) when t > 0, else ClearFade.
    void SetTransparency(float t);
    float GetTransparency() const { return m_transparency; }
    float GetFadeValue() const { return m_fadeValue; }
    int32_t GetFadeLevel() const { return m_fadeLevel; }

    // Ancestry.
    // True when object is a parent or, recursively, a parent's ancestor;
    // the object itself is not tested.
    bool HasAncestor(const CZObject* object) const;
    // Follows the first parents upward; true at the first with its
    // collision mark set.
    bool HasMarkedAncestor() const;

    // Free space of a visible object along -X, -Y, -Z (negative) and +X, +Y,
    // +Z (positive), from the curve constraint that moves it or from the
    // room-planning obstacle query; both (-1, -1, -1) and false otherwise.
    bool GetFreeSpace(CZVector3& negative, CZVector3& positive);

    // Distance from the camera's pose position to the object's, cached under
    // the camera and both pose change counters. 0 when either has no pose.
    float GetCameraDistance(const CZObject* camera);
    // The distance the last GetCameraDistance computed (-1 before the first).
    float GetCachedCameraDistance() const { return m_display ? m_display->cachedCameraDistance : -1.0f; }

    // Label.
    // Stores the text (null counts as empty) and renders it in the default
    // font; a text that cannot be rendered leaves no bitmap.
    void SetLabel(const char* text);
    const CZString& GetLabel() const { return m_display ? m_display->label : NoDisplay().label; }
    const ZTextBitmap* GetLabelBitmap() const { return m_display ? m_display->labelBitmap.get() : nullptr; }
    const CZColor& GetLabelTextColor() const {
        return m_display ? m_display->labelTextColor : NoDisplay().labelTextColor;
    }
    const CZColor& GetLabelBackgroundColor() const {
        return m_display ? m_display->labelBackgroundColor : NoDisplay().labelBackgroundColor;
    }
    void SetLabelColors(const CZColor& text, const CZColor& background) {
        Display& display = EnsureDisplay();
        display.labelTextColor = text;
        display.labelBackgroundColor = background;
    }
    // Draws the label box and text on the overlay layers, anchored at the
    // object's position in the pass camera's image plane (for the 3D cursor:
    // next to the pointer).
    void DrawLabel(CZDrawContext* drawContext, IZGraphPort& port);

    // Copying.
    // Kind code, flag bits 0, 1, 2 and 4, casts shadows (through
    // SetCastsShadows), and the macro-object info's content when the other
    // object has one (an own info is kept when it has none).
    void CopyObjectFlagsFrom(const CZObject& other);
    // CZEntity::CopyFrom, then CopyObjectFlagsFrom.
    void CopyObjectFrom(const CZObject& other);

    // Enters this object in another entity's owner list: first in the list
    // when first is set, else appended.
    void JoinOwnerList(CZEntity* entity, bool first);
    // Appends owner to the owner list of a property or data map; nothing
    // when the target is null or has no owner list.
    static void AttachAsOwner(CZEntity* owner, CZEntity* target);

protected:
    void SetFlagBits(uint8_t bits, bool on) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }

private:
    // Parameter accessors.
    void SetMacroObjectParam(bool on);
    void GetSizeParam(CZVector3& out);
    void GetCentreParam(CZVector3& out);
    void GetCentreOffsetParam(CZVector3& out);
    void GetFreeSpacePositiveParam(CZVector3& out);
    void GetFreeSpaceNegativeParam(CZVector3& out);

    void AdoptPose(CZFullKS* pose);
    void AdoptMacroObjectInfo(CZProperty* info);

    // What only drawing asks for (the label, its bitmap and colours, the
    // camera distance kept for sorting), made on first use: an object read
    // from a stream and never drawn with a label stays small.
    struct Display {
        float cachedCameraDistance = -1.0f;
        int32_t distancePoseCounter = 0;
        int32_t distanceCameraCounter = 0;
        const CZObject* distanceCamera = nullptr;
        CZString label;
        std::unique_ptr<ZTextBitmap> labelBitmap;
        CZColor labelTextColor{0.0f, 0.0f, 0.0f, 1.0f};
        CZColor labelBackgroundColor{1.0f, 1.0f, 0.8824f, 1.0f};
    };
    // The answers of an object without the record.
    static const Display& NoDisplay();
    Display& EnsureDisplay();

    // The composite objects holding this object, first parent first. Most
    // objects have one parent: it waits in place and the array is made when
    // a second arrives. Entries are never null.
    CZLoneFirstList<CZTypedFArray<CZObject*>> m_parents;
    mutable int32_t m_childIndexHint = -1;
    CZFullKS* m_pose = nullptr;
    CZProperty* m_macroInfo = nullptr;
    int32_t m_kindCode = 0;
    uint8_t m_flags = kDefaultFlags;
    float m_transparency = 0.0f;
    float m_fadeValue = 0.0f;
    int32_t m_fadeLevel = 0;
    uint8_t m_stateBits = 0;
    std::unique_ptr<Display> m_display;
};

class CZUnitObject : public CZObject {
public:
    Z_DECLARE_CLASS_KIND(zcid::kUnitObject, CZObject)

    bool IsUnitObject() const override { return true; }
    bool IsCompositeObject() const override { return false; }
};
