#pragma once
// CZImageObject: shows an image map (an image, a movie or a 2D text) as a
// camera-facing picture drawn pixel for pixel, either pinned to a place on
// the screen at a depth in front of the near plane or anchored at its pose
// position in the world.
//
// The camera and the image are reached through small interfaces that the
// camera and the media layer implement (IZPictureCamera, IZPictureImage).
// Without a camera or an image, with a degenerate view, or with the anchor
// at or behind the eye, the picture is simply not placed or drawn.
#include "foundation/math/Box3D.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

class IZGraphPort;

// A camera as image objects place themselves for it.
class IZPictureCamera {
public:
    virtual ~IZPictureCamera() = default;
    // The camera as a scene object: its pose (eye position E and the axes X,
    // Y, Z of its orientation; it looks along -Z) and its world index.
    virtual CZObject* GetCameraObject() = 0;
    // Near-plane distance and the view height at the near plane.
    virtual float GetNearDistance() const = 0;
    virtual float GetViewHeight() const = 0;
    // Width / height of the view on the port.
    virtual float GetEffectiveAspect(IZGraphPort* port) const = 0;
    virtual bool IsOrthographic() const = 0;
    // A world point on the port: x and y in pixels (lower-left origin), z the
    // window depth in [0, 1]; false when it lies out of view.
    virtual bool ProjectPointOnPort(const CZVector3& point, IZGraphPort* port, CZVector3& out) = 0;
};

// An image map as an image object shows it.
class IZPictureImage {
public:
    virtual ~IZPictureImage() = default;
    // Loads or refreshes the pixels.
    virtual void PreparePicture() = 0;
    virtual int32_t GetPixelWidth() const = 0;
    virtual int32_t GetPixelHeight() const = 0;
    // Draws the pixels with their lower-left corner at (x, y, z) in
    // normalised device coordinates (glRasterPos3f, glDrawPixels).
    virtual void DrawPixels(IZGraphPort& port, float x, float y, float z) = 0;
};

class CZImageObject : public CZUnitObject {
public:
    Z_DECLARE_CLASS_ID(zcid::kImageObject, CZUnitObject)
    Z_DECLARE_PARAMS(CZImageObject, CZUnitObject)

    static constexpr CZParamID kAnchored = 30500000;
    static constexpr CZParamID kDepth = 30500001;
    static constexpr CZParamID kScreenPosition = 30500002;
    static constexpr CZParamID kHorizontalAlignment = 30500003;
    static constexpr CZParamID kVerticalAlignment = 30500004;
    static constexpr CZParamID kAnchoredDepth = 30500005;
    static constexpr CZParamID kKeepDepth = 30500006;
    static constexpr int32_t kImageMapClassID = zcid::kImageMap;

    CZImageObject();
    ~CZImageObject() override;

    uint16_t GetRecordTag() const override { return zcode::kImageObject; }
    uint16_t GetRecordEndTag() const override { return zcode::kImageObject + 1; }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }
    bool IsImageObject() const override { return true; }
    bool CanMove() const override { return m_anchored != 0; }
    bool CanRotate() const override { return false; }
    bool CanScale() const override { return false; }

    // Image: a new image replaces the previous one, which the object
    // leaves; null changes nothing.
    void SetImage(CZEntity* image);
    void DetachImage();
    CZEntity* GetImage() const { return m_image; }

    // Fields.
    bool IsAnchored() const { return m_anchored != 0; }
    bool KeepsDepth() const { return m_keepDepth != 0; }
    const CZVector2& GetScreenPosition() const { return m_screenPosition; }
    float GetDepth() const { return m_depth; }
    float GetAnchoredDepth() const { return m_anchoredDepth; }
    int32_t GetHorizontalAlignment() const { return m_horizontalAlignment; }
    int32_t GetVerticalAlignment() const { return m_verticalAlignment; }
    void SetHorizontalAlignment(int32_t a);
    void SetVerticalAlignment(int32_t a);
    bool AreBoundsStale() const { return m_boundsStale != 0; }
    // Anchoring marks the bounds stale; letting go also drops keep-depth,
    // which can be set only while anchored.
    void SetAnchored(bool on);
    void SetKeepDepth(bool on);
    // Marks the bounds stale.
    void SetDepth(float depth);

    // Placement for a camera before drawing: anchored pictures compute their
    // screen position and depth, pinned ones their world position; both turn
    // to the camera with unit scale. Nothing for universe-level cameras.
    void DrawForCamera(IZPictureCamera* camera, IZGraphPort* port);
    // The picture rectangle in pose space: two corners; false (both zero)
    // without a usable camera, port or image, or when the picture stands at
    // or behind the eye of a perspective camera.
    bool GetScreenExtent(IZPictureCamera* camera, IZGraphPort* port, CZVector3& first, CZVector3& second);
    void UpdateBounds(IZPictureCamera* camera, IZGraphPort* port);

    // CZObject overrides.
    const CZBox3D* GetLocalBBox() override;
    const CZSphere* GetWorldBoundingSphere() override;
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

    // CZEntity overrides.
    void Reset() override;
    // The image about to be deleted: the object goes without it.
    void ReleaseSharedEntity(CZEntity* shared) override;
    // The depth is writable unless anchored with keep-depth, the screen
    // position unless anchored, keep-depth only while anchored; each is
    // animatable exactly when writable.
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void EnsureBounds();
    IZPictureImage* GetPicture() const;

    CZEntity* m_image = nullptr;
    uint8_t m_anchored = 0;
    uint8_t m_keepDepth = 0;
    CZVector2 m_screenPosition;
    float m_depth = 0.0001f;
    float m_anchoredDepth = 0.0f;
    int32_t m_horizontalAlignment = 0;
    int32_t m_verticalAlignment = 2;
    uint8_t m_boundsStale = 1;
    CZBox3D m_localBox;
    CZSphere m_worldSphere;
};
