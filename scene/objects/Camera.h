#pragma once
// CZCamera: the scene object a world is viewed through. Its pose places the
// eye; the camera looks along its local -z axis with local +y up. Its own
// fields describe the view volume (near and far distance, vertical field of
// view or view height, orthographic or perspective), a target distance, a
// background colour, a render style for the shaders, an optional clip box
// and options the viewer reads.
//
// From the view volume and the pose it builds, lazily and at most once per
// change, the projection matrix P and its inverse, the world-to-clip matrix
// W = (pose inverse) x P and the clip-to-world matrix C = P^-1 x (pose). All
// are CZMatrix4 in the row-vector form (a world point p becomes clip
// coordinates (p, 1) x W); read column by column they are the OpenGL
// matrices (glFrustum / glOrtho) and go to the port unchanged.
//
// Window coordinates answered by projection have their origin at the
// viewport's lower-left corner and a depth in [0, 1]; pixel coordinates taken
// by un-projection count rows from the top (row py is window y = H - 1 - py).
//
// A view volume that cannot be projected (zero width or height) builds no
// matrix: the matrices keep their last values (identity for a new camera)
// and the operations that need them answer false.
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/DrawContext.h"
#include "scene/world/GraphPort.h"

#include <cstdint>

class CZFullKS;
class IZClipBoxView;

// Limits of the perspective field of view, radians (1 and 170 degrees).
inline constexpr float ZMinFieldOfView = 0.017453292f;
inline constexpr float ZMaxFieldOfView = 2.9670596f;

// A pixel position, x to the right, y as the operation states.
struct ZPixel {
    int32_t x = 0;
    int32_t y = 0;
};

class CZCamera : public CZUnitObject, public IZDrawCamera, public IZPictureCamera {
public:
    Z_DECLARE_CLASS_ID(zcid::kCamera, CZUnitObject)
    Z_DECLARE_PARAMS(CZCamera, CZUnitObject)

    // Parameters of the camera block.
    static constexpr CZParamID kOrthographic = 30200000;      // bool
    static constexpr CZParamID kShowTarget = 30200001;        // bool
    static constexpr CZParamID kNear = 30200002;              // float
    static constexpr CZParamID kFar = 30200003;               // float
    static constexpr CZParamID kTargetDistance = 30200004;    // float
    static constexpr CZParamID kViewHeight = 30200005;        // float
    static constexpr CZParamID kFieldOfView = 30200006;       // float, radians
    static constexpr CZParamID kBackgroundColor = 30200007;   // colour
    static constexpr CZParamID kMaterialStyle = 30200008;     // bool: render style 0
    static constexpr CZParamID kRenderStyle = 30200009;       // long, external numbering
    static constexpr CZParamID kAntiAliasMode = 30200010;     // long, 0-3
    static constexpr CZParamID kStyleFadeTime = 30200011;     // float, seconds
    static constexpr CZParamID kViewed = 30200012;            // bool
    static constexpr CZParamID kAntiAliasQuality = 30200013;  // long, 1-3
    static constexpr CZParamID kRayTraceProgress = 30200014;  // float, read-only
    static constexpr CZParamID kDisplayFlag26 = 30200015;     // bool: draw context display flag bit 26

    static constexpr uint32_t kDisplayBit26 = 1u << 26;
    static constexpr int32_t kClipBoxClassID = zcid::kClipBox;
    // View kinds: how the viewer labels a universe-level camera.
    static constexpr int32_t kViewTop = 0, kViewFront = 1, kViewRight = 2, kViewPerspective = 3,
                             kViewNone = 4;

    CZCamera();
    ~CZCamera() override;

    uint16_t GetRecordTag() const override { return zcode::kCamera; }
    uint16_t GetRecordEndTag() const override { return zcode::kCamera + 1; }

    // Object kind.
    bool IsCamera() const override { return true; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }
    // True only for a camera inside a world (world index below 4093).
    bool CanRotate() const override;
    // The view volume in the camera frame plus a unit cube for the body,
    // rebuilt first when stale.
    const CZBox3D* GetLocalBBox() override;
    // The frustum (and the target marker) in the camera's own frame, in the
    // port's current colour and line state.
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

    // Entity and object overrides.
    void Reset() override;
    void UpdateFrom(const CZEntity& other) override;
    void InitFromTemplate(const CZObject& tmpl, CZFullKS* pose) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    // IZDrawCamera, and the camera as image objects, deformers and bitmap
    // texts see it (IZPictureCamera).
    CZObject* GetCameraObject() override { return this; }
    // Normalised image-plane position of a world point: x and y in [-1, 1]
    // inside the view, z = (p - eye) . z axis (negative in front); the point
    // (-2, -2, -2) when the point's view line misses the image plane.
    void WorldToImagePlane(const CZVector3& p, CZVector3& out) const override;

    // --- View volume ------------------------------------------------------------
    // Each setter clamps, compares with the stored value and does nothing when
    // it is unchanged. Setters that change the view volume mark the local box
    // and the four matrices stale.
    void SetNear(float x);
    void SetFar(float x);
    // Clamped into [near, far]; marks nothing stale.
    void SetTargetDistance(float x);
    // Perspective only: clamped into [1, 170] degrees; the view height follows.
    void SetFieldOfView(float x);
    // The field of view follows (also in orthographic projection).
    void SetViewHeight(float h);
    void SetAspect(float a);
    void SetOrthographic(bool on);
    void EnablePixelShift(bool on);
    void SetPixelShift(float x, float y);
    // Internal code 0-8 except 7; the framework rebuilds this camera's shaders.
    void SetRenderStyle(int32_t code);
    void SetStyleFadeTime(float t) { m_styleFadeTime = t < 0.0f ? 0.0f : t; }
    void SetViewKind(int32_t kind) { m_viewKind = kind; }
    void SetShowTarget(bool on) { m_showTarget = on ? 1 : 0; }
    void SetClipBoxOn(bool on) { m_clipBoxOn = on ? 1 : 0; }
    // Written by the ray tracer while it refines an image from this camera.
    void SetRayTraceProgress(float p) { m_rayTraceProgress = p; }

    float GetNear() const { return m_near; }
    float GetNearDistance() const override { return m_near; }
    float GetFar() const { return m_far; }
    float GetTargetDistance() const { return m_targetDistance; }
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetViewHeight() const override { return m_viewHeight; }
    float GetAspect() const { return m_aspect; }
    float GetEffectiveAspect() const { return m_effectiveAspect; }
    // The effective aspect the camera takes when it follows the port's
    // viewport (its own one without a port of positive size).
    float GetEffectiveAspect(IZGraphPort* port) const override;
    bool IsOrthographic() const override { return m_orthographic != 0; }
    bool IsPixelShiftOn() const { return m_pixelShiftOn != 0; }
    float GetPixelShiftX() const { return m_pixelShiftX; }
    float GetPixelShiftY() const { return m_pixelShiftY; }
    int32_t GetRenderStyle() const { return m_renderStyle; }
    // The slot the render manager linked the camera to; shapes draw through
    // their shader in that slot.
    void SetLinkIndex(int32_t index) { m_linkIndex = index; }
    int32_t GetLinkIndex() const { return m_linkIndex; }
    int32_t GetPortIndex() const override { return m_linkIndex; }
    // Moves whenever the view volume changes (the pose has its own counter).
    int32_t GetChangeCounter() const { return m_changeCounter; }
    float GetStyleFadeTime() const { return m_styleFadeTime; }
    int32_t GetAntiAliasMode() const { return m_antiAliasMode; }
    int32_t GetAntiAliasQuality() const { return m_antiAliasQuality; }
    float GetRayTraceProgress() const { return m_rayTraceProgress; }
    int32_t GetViewKind() const { return m_viewKind; }
    bool IsShowTarget() const { return m_showTarget != 0; }
    bool IsClipBoxOn() const { return m_clipBoxOn != 0; }
    bool IsExcludedOnLoad() const { return m_excludeOnLoad != 0; }

    // Limits: near 0 orthographic, else 5e-5 / tan(0.5 degrees); view height
    // 0.0001 orthographic, else tan(0.5 degrees) * 2 * near up to
    // tan(85 degrees) * 2 * near.
    float GetMinNear() const;
    float GetMinViewHeight() const;
    float GetMaxViewHeight() const;

    // The render-style numbering of parameter 30200009 and back.
    static int32_t ExternalStyleFromInternal(int32_t code);
    static int32_t InternalStyleFromExternal(int32_t code);

    // --- Other settings ------------------------------------------------------------
    // (r, g, b, 1), each clamped into [0, 1].
    void SetBackgroundColorRGB(float r, float g, float b);
    void SetBackgroundColor(const CZColor& c) { m_background = c; }
    void GetBackgroundColor(CZColor& out) const { out = m_background; }
    const CZColor& GetBackgroundColorRef() const { return m_background; }
    // A clip box (class id 28) is linked; none detaches the link and turns
    // clipping off.
    void SetClipBox(CZEntity* clipBox);
    CZEntity* GetClipBox() const { return m_clipBox.GetEntity(); }
    // The linked clip box as the viewer uses it; null without one.
    IZClipBoxView* GetClipBoxView() const;
    // The changed byte: set when the view changed since the viewer last
    // took it into account (a windowed viewer then repaints the clip box's
    // rectangle only).
    void SetChanged(bool on) { m_changed = on ? 1 : 0; }
    bool IsChanged() const { return m_changed != 0; }
    // The per-frame draw context: its first two pass bytes and its render
    // mode cleared.
    CZDrawContext* GetDrawContext();
    const CZDrawContext& GetDrawContextRef() const { return m_drawContext; }
    // SetKS (pose) and the exclude-on-load byte.
    void SetKSAndFlag(CZFullKS* pose, bool exclude);
    // Everything a camera template or namesake passes on (see the .cpp);
    // aspect, pixel shift, progress and the clip-box link excepted.
    void CopyCameraSettings(const CZCamera& other);

    // --- Matrices ---------------------------------------------------------------
    // Each rebuilds its matrix when stale; the projection and its inverse
    // answer whether the matrix is current afterwards (false for a view
    // volume or viewport they cannot be built from), the combined matrices
    // likewise.
    bool UpdateProjectionMatrix(const ZViewportRect& viewport);
    bool UpdateInverseProjectionMatrix(const ZViewportRect& viewport);
    bool UpdateWorldToClipMatrix(const ZViewportRect& viewport);
    bool UpdateClipToWorldMatrix(const ZViewportRect& viewport);
    // The stale byte is set or the pose moved since the matrix was built.
    bool IsWorldToClipStale() const;
    bool IsClipToWorldStale() const;
    // With H > 0 the aspect follows the viewport first.
    const CZMatrix4& GetWorldToClipMatrix(const ZViewportRect& viewport);
    const CZMatrix4& GetClipToWorldMatrix(const ZViewportRect& viewport);
    const CZMatrix4& GetClipToWorldMatrixOnPort(IZGraphPort& port);
    const CZMatrix4& GetProjectionMatrix() const { return m_projection; }
    const CZMatrix4& GetInverseProjectionMatrix() const { return m_inverseProjection; }

    // Pushes the projection stack and multiplies P on (after loading the
    // identity when asked); the model-view stack is selected afterwards.
    void ApplyProjection(IZGraphPort& port, bool loadIdentity);
    void RestoreProjection(IZGraphPort& port);
    // Multiplies the look-at view of eye, target and up onto the port
    // (gluLookAt's matrix).
    static void LoadLookAt(IZGraphPort& port, const CZVector3& eye, const CZVector3& target,
                           const CZVector3& up);
    void ApplyLookAtToPort(IZGraphPort& port);

    // Eye position - z axis x target distance (or x near).
    void GetTargetPoint(CZVector3& out) const;
    void GetNearPoint(CZVector3& out) const;
    // The eye and the camera axes in the world (origin and unit axes
    // without a pose).
    void GetViewFrame(CZVector3& eye, CZVector3& xAxis, CZVector3& yAxis, CZVector3& zAxis) const;

    // --- Projection, picking -----------------------------------------------------
    // Window coordinates (x, y from the viewport's lower-left corner, depth in
    // [0, 1]); false with (0, 0, 0) for H <= 0, a point outside the depth
    // range or a view volume without a projection.
    bool ProjectPoint(const CZVector3& p, const ZViewportRect& viewport, CZVector3& out);
    bool ProjectPointOnPort(const CZVector3& p, IZGraphPort& port, CZVector3& out);
    bool ProjectPointOnPort(const CZVector3& p, IZGraphPort* port, CZVector3& out) override {
        return port && ProjectPointOnPort(p, *port, out);
    }
    // The world point on the near plane under the pixel (rows from the top);
    // a picking ray runs from the eye through it in perspective and along the
    // view axis from it in orthographic projection. False with (0, 0, 0)
    // when there is no usable viewport or view volume.
    bool UnprojectPixel(float px, float py, const ZViewportRect& viewport, CZVector3& out);
    bool UnprojectPixelOnPort(float px, float py, IZGraphPort& port, CZVector3& out);
    // The extreme projected corner of a box (mode 0 leftmost, 1 rightmost,
    // 2 lowest, 3 highest in window coordinates); true when it lies inside
    // the viewport.
    bool FindBoxExtremePixel(const CZBox3D& box, const CZFullKS* pose, int32_t mode,
                             const ZViewportRect& viewport, ZPixel& out);
    bool FindBoxExtremePixelOnPort(const CZBox3D& box, const CZFullKS* pose, int32_t mode, IZGraphPort& port,
                                   ZPixel& out);
    // Where the view line through p (from the eye in perspective, along the
    // view axis in orthographic projection) meets the plane through q that
    // faces the camera; false when it runs parallel to it.
    bool IntersectViewRayWithFacingPlane(const CZVector3& p, const CZVector3& q, CZVector3& out) const;
    // Conservative test of a sphere (centre relative to the eye) against the
    // view volume.
    bool IsSphereInViewVolume(const CZVector3& c, float r) const;
    bool IsObjectPotentiallyVisible(CZObject* object) const;

private:
    // Parameter accessors.
    bool IsMaterialStyle() const { return m_renderStyle == 0; }
    void SetMaterialStyle(bool on);
    int32_t GetExternalRenderStyle() const;
    void SetExternalRenderStyle(int32_t code);
    void SetAntiAliasMode(int32_t mode);
    void SetAntiAliasQuality(int32_t quality);
    bool IsViewed() const;
    void SetViewed(bool on);
    bool IsDisplayFlag26() const { return (m_drawContext.displayFlags & kDisplayBit26) != 0; }
    void SetDisplayFlag26(bool on);
    void SetDirty();
    void ApplyNear(float x, bool force);
    void ClampTargetDistance();
    void UpdateEffectiveAspect();
    void UpdateLocalBBox();
    void SetMatricesStale();
    // left, right, bottom, top of the view volume (at the near plane in
    // perspective), shifted by the pixel shift when it is on and the viewport
    // has a size.
    void GetExtents(const ZViewportRect* viewport, float& l, float& r, float& b, float& t) const;
    int32_t GetPoseCounter() const;
    // Sets the aspect from a viewport of positive height.
    void FollowViewport(const ZViewportRect& viewport);

    int32_t m_renderStyle = 4;
    int32_t m_linkIndex = -1;  // -1 while no render manager links the camera
    float m_styleFadeTime = 0.0f;
    int32_t m_antiAliasMode = 2;
    int32_t m_antiAliasQuality = 1;
    float m_rayTraceProgress = 0.0f;
    float m_near = 1.0f;
    float m_far = 100.0f;
    float m_targetDistance = 20.0f;
    float m_aspect = 1.0f;
    float m_effectiveAspect = 1.0f;
    float m_viewHeight = 0.0f;
    float m_fieldOfView = 0.0f;
    uint8_t m_pixelShiftOn = 0;
    float m_pixelShiftX = 0.0f;
    float m_pixelShiftY = 0.0f;
    CZMatrix4 m_projection;
    CZMatrix4 m_inverseProjection;
    CZMatrix4 m_worldToClip;
    CZMatrix4 m_clipToWorld;
    uint8_t m_projectionStale = 1;
    uint8_t m_inverseProjectionStale = 1;
    uint8_t m_worldToClipStale = 1;
    uint8_t m_clipToWorldStale = 1;
    int32_t m_worldToClipCounter = -1;
    int32_t m_clipToWorldCounter = -1;
    // The pose each combined matrix was built with (a new pose may carry the
    // same counter value).
    const CZFullKS* m_worldToClipPose = nullptr;
    const CZFullKS* m_clipToWorldPose = nullptr;
    uint8_t m_orthographic = 1;
    int32_t m_viewKind = kViewNone;
    uint8_t m_showTarget = 1;
    CZBox3D m_localBox;
    uint8_t m_localBoxStale = 1;
    CZDrawContext m_drawContext;
    CZColor m_background{0.0f, 0.0f, 0.0f, 0.0f};
    CZEntityAddr m_clipBox;
    uint8_t m_clipBoxOn = 0;
    uint8_t m_excludeOnLoad = 0;
    uint8_t m_changed = 0;
    int32_t m_changeCounter = 0;
};

// Free projection helpers on a matrix (row-vector form) and a viewport.
// Window coordinates of p through M; false with (0, 0, 0) when w = 0 or the
// depth lies outside [-1, 1] (x and y are not range-tested).
bool ZProjectPoint(const CZVector3& p, const ZViewportRect& viewport, const CZMatrix4& m, CZVector3& out);
// The point under a pixel (rows from the top) at clip depth -1 through M.
bool ZUnprojectPixel(float px, float py, const ZViewportRect& viewport, const CZMatrix4& m, CZVector3& out);
// The pixel rectangle covered by a box (through the pose when given),
// widened by a pixel and clipped to the viewport; false when it is empty or
// outside.
bool ZProjectBoxToPixelRect(const CZBox3D& box, const CZFullKS* pose, const ZViewportRect& viewport,
                            const CZMatrix4& m, ZPixel& min, ZPixel& max);
bool ZFindBoxExtremePixel(const CZBox3D& box, const CZFullKS* pose, int32_t mode,
                          const ZViewportRect& viewport, const CZMatrix4& m, ZPixel& out);
