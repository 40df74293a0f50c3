#pragma once
// CZGraphPort_OGL: IZGraphPort3D on OpenGL 1.x, the base of every concrete
// port (windowed, windowless, picking, memory). It caches the render state so
// that a switch already in the requested state costs no OpenGL call, keeps
// its own copies of the matrix stacks (the current matrices can be read
// without asking OpenGL), detects the driver's capabilities when a context is
// opened and puts OpenGL into a known default state.
//
// The concrete ports own the drawing target and the context: they choose a
// pixel format (SetupPixelFormat), make the context (CreateContext), make it
// current and run InitState; they give Clear, Flush, SwapBuffers and Resize.
#include "foundation/runtime/Result.h"
#include "platform/windows/GLContext.h"
#include "render/ports/GraphPort3D.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CZPixelFormatCache;

class CZGraphPort_OGL : public IZGraphPort3D {
public:
    // Capability bits.
    static constexpr uint8_t kCapSeparateSpecular = 1 << 0;
    static constexpr uint8_t kCapEdgeClamp = 1 << 1;
    static constexpr uint8_t kCapMultitexture = 1 << 2;
    static constexpr uint8_t kCapMultisample = 1 << 3;
    static constexpr uint8_t kCapCubeMap = 1 << 4;
    static constexpr uint8_t kCapTexture3D = 1 << 5;
    static constexpr uint8_t kCapBGRA = 1 << 6;
    static constexpr uint8_t kCapAnisotropic = 1 << 7;

    // Levels of the matrix stacks.
    static constexpr int32_t kModelViewLevels = 8;
    static constexpr int32_t kProjectionLevels = 5;
    static constexpr int32_t kTextureLevels = 2;
    static constexpr int32_t kMaxTextureUnits = 4;

    CZGraphPort_OGL();
    ~CZGraphPort_OGL() override;
    CZGraphPort_OGL(const CZGraphPort_OGL&) = delete;
    CZGraphPort_OGL& operator=(const CZGraphPort_OGL&) = delete;

    // --- Non-virtual steps of the concrete ports ------------------------------
    // Capability detection and default state, right after the context was
    // made current. minSamples: multisampling is kept only with at least as
    // many samples.
    void InitState(int32_t minSamples);
    // Every stack to depth 0 with the identity (each texture unit's too); ends
    // in model-view mode on unit 0.
    void ResetMatrixStacks();
    void FreeAccumImages();
    void SetClearColorRGBA(float r, float g, float b, float a);
    // Chooses a pixel format through the cache and sets it on the device
    // context; the hardware flag follows the format. False when there is no
    // format or it cannot be set.
    bool SetupPixelFormat(ZGLDeviceContext& dc, bool toWindow, bool hardware, int32_t accumPreference,
                          int32_t minSamples, int32_t maxSamples, CZPixelFormatCache& cache);
    // Makes the port's context on the pixel format the device context has;
    // the hardware flag follows that format, and the context shares lists
    // and textures with the hardware share port's context when the format is
    // accelerated, else with the software one's (none when that port is null
    // or has no context). False when the renderer refuses.
    bool CreateContext(const ZGLDeviceContext& dc, CZGraphPort_OGL* shareHardware,
                       CZGraphPort_OGL* shareSoftware);

    // --- Read-only state ---------------------------------------------------------
    float GetGLVersion() const { return m_glVersion; }
    uint8_t GetCapabilities() const { return m_caps; }
    float GetMaxAnisotropy() const { return m_maxAnisotropy; }
    bool IsHardwareAccumulation() const { return m_hardwareAccum; }
    int32_t GetCurrentTextureUnit() const { return m_currentUnit; }
    int32_t GetTextureBindCount() const { return m_bindCount; }
    const CZColor& GetClearColor() const { return m_clearColor; }
    ZRect GetUpdateRect() const { return m_update; }
    ZRect GetPreviousUpdateRect() const { return m_previous; }
    // The port's copies of the matrices at the top of each stack.
    const CZMatrix4& GetModelViewMatrix() const { return m_modelView.Top(); }
    const CZMatrix4& GetProjectionMatrix() const { return m_projection.Top(); }
    const CZMatrix4& GetTextureMatrix(int32_t unit) const { return m_texture[unit].Top(); }
    // The matrix mode: GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX,
    // GL_TEXTURE_MATRIX, or -1 before the first.
    int32_t GetMatrixMode() const { return m_matrixMode; }
    CZGLContext* GetContext() const { return m_context.get(); }
    ZGLDeviceContext* GetDeviceContext() const { return m_dc.get(); }

    // --- IZGraphPort3D -------------------------------------------------------------
    bool IsContextCurrent() const override;
    [[nodiscard]] int32_t MakeCurrent() override;
    [[nodiscard]] int32_t ReleaseCurrent() override;
    ZHostWindow* GetWindowHandle() const override { return nullptr; }
    void PaintToHostDC(ZPixelSurface&, const ZRect&) override {}
    void OnViewActivated() override {}
    void OnViewDeactivated() override {}
    int32_t GetPortKind() const override { return 1; }
    void AddDirtyRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
    void ResetDirtyRect() override;
    ZRect GetDirtyRect() const override { return m_union; }
    bool IsHardwareAccelerated() const override { return m_hardware; }
    void Clear(int32_t, bool) override {}
    void Flush(bool) override {}
    void Finish() override;
    void SwapBuffers() override {}
    void SetClearColor(float r, float g, float b) override { SetClearColorRGBA(r, g, b, 0.0f); }

    void EnableLighting() override;
    void DisableLighting() override;
    bool IsLightingEnabled() const override { return m_lighting; }
    void EnableTwoSidedLighting() override;
    void DisableTwoSidedLighting() override;
    void SetSmoothShading() override;
    void SetFlatShading() override;
    bool IsSmoothShading() const override { return m_smooth; }
    void SetPointSize(float size) override;
    void SetLineStipple(int32_t factor, uint16_t pattern, bool on) override;
    float GetPointSize() const override { return m_pointSize; }
    void SetLineWidth(float width) override;
    float GetLineWidth() const override { return m_lineWidth; }
    void EnableLineSmooth(bool nicest) override;
    void DisableLineSmooth() override;
    bool IsLineSmooth() const override { return m_lineSmooth; }
    void EnablePointSmooth(bool nicest) override;
    void DisablePointSmooth() override;
    bool IsPointSmooth() const override { return m_pointSmooth; }
    void EnableBlending() override;
    void DisableBlending() override;
    bool IsBlending() const override { return m_blending; }
    void EnableBackFaceCulling() override;
    void DisableBackFaceCulling() override;
    bool IsBackFaceCulling() const override { return m_culling; }

    void SetPolygonMode(int32_t mode) override;
    void SetRasterPos(float x, float y, float z) override;
    bool DrawBitmap(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin, const uint8_t* bits,
                    const CZVector3& position) override;
    bool DrawPixels(int32_t width, int32_t height, const uint8_t* pixels, int32_t pixelKind,
                    const CZVector3& position) override;
    bool DrawPixelsBGR(int32_t width, int32_t height, const uint8_t* bgr, int32_t drawWidth,
                       int32_t drawHeight, const CZVector3& position) override;
    void EmptyOp(int32_t, int32_t, int32_t) override {}
    void BeginLineLoop() override;
    void BeginLineStrip() override;
    void BeginLines() override;
    void BeginPoints() override;
    void BeginTriangles() override;
    void BeginTriangleFan() override;
    void BeginTrianglesAlt() override;
    void BeginQuads() override;
    void BeginQuadStrip() override;
    void SetColorV(const CZColor& color) override;
    void SetColorV(const float* rgba) override;
    void SetColor(float r, float g, float b, float a) override;
    void Normal(const float* xyz) override;
    void TexCoord(const float* st) override;
    void Vertex(const float* xyz) override;
    void Vertex3f(float x, float y, float z) override;
    void End() override;

    void DrawPointArray(const float* positions, int32_t count) override;
    void SetVertexArray(const float* positions, int32_t stride) override;
    void SetColorVertexArrays(const uint8_t* colors, const float* positions, int32_t stride) override;
    void SetTexVertexArrays(const float* texCoords, const float* positions, int32_t stride) override;
    void SetTexColorVertexArrays(const float* texCoords, const uint8_t* colors, const float* positions,
                                 int32_t stride) override;
    void SetInterleavedArrays(int32_t format, const void* data, int32_t stride) override;
    void DrawIndexedPoints(int32_t count, const uint16_t* indices) override;
    void DrawIndexedLines(int32_t lineCount, const uint16_t* indices) override;
    void DrawIndexedTriangles(int32_t triangleCount, const uint16_t* indices) override;
    void DrawIndexedPoints32(int32_t count, const uint32_t* indices) override;
    void DrawIndexedLines32(int32_t lineCount, const uint32_t* indices) override;
    void DrawIndexedTriangles32(int32_t triangleCount, const uint32_t* indices) override;
    void DrawArrayPoints(int32_t count) override;
    void DrawArrayLines(int32_t lineCount) override;
    void DrawArrayTriangles(int32_t triangleCount) override;
    void DrawArrayQuads(int32_t quadCount) override;

    int32_t CreateDisplayList() override;
    void DeleteDisplayList(int32_t list) override;
    int32_t CreateSharedDisplayList() override { return CreateDisplayList(); }
    void DeleteSharedDisplayList(int32_t list) override { DeleteDisplayList(list); }
    void BeginDisplayList(int32_t list, bool execute) override;
    void EndDisplayList() override;
    void CallDisplayList(int32_t list) override;

    int32_t GetMaxLights() const override { return m_maxLights; }
    void SetLight(int32_t index, const CZPortLight& light) override;
    void EnableLight(int32_t index) override;
    void DisableLight(int32_t index) override;
    void SetMaterial(const CZColor& ambient, const CZColor& diffuse, const CZColor& specular,
                     const CZColor& emission, float shininess) override;
    void EnableColorMaterial() override;
    void DisableColorMaterial() override;
    bool IsColorMaterial() const override { return m_colorMaterial; }
    // While held, colour material switched back on reaches OpenGL only with
    // the port's next call other than a matrix, lighting switch, texture or
    // array pointer (any other could see it: drawing, colours, materials,
    // display lists, the end of the frame); switched off again before that,
    // it never left. A pass of many lit shapes, each of which switches it off
    // for its own draw and back on after, so keeps it off from one shape to
    // the next rather than making the driver revalidate its lighting twice
    // per shape. Releasing the hold applies what is pending. The viewer's
    // opaque pass holds it (render/viewers/Viewer3DPasses.cpp) and leaves a
    // shape's material to the shader that applies it itself
    // (CZShader::AppliesMaterial), so lit shapes are not given it twice.
    void HoldColorMaterial(bool hold);

    int32_t CreateTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t pixelKind,
                          int32_t bytesPerPixel, bool mipmapped) override;
    void DeleteTexture(int32_t texture) override;
    int32_t CreateSharedTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t pixelKind,
                                int32_t bytesPerPixel, bool mipmapped) override {
        return CreateTexture(width, height, pixels, pixelKind, bytesPerPixel, mipmapped);
    }
    void DeleteSharedTexture(int32_t texture) override { DeleteTexture(texture); }
    void UpdateTextureImage(int32_t texture, int32_t width, int32_t height, const uint8_t* pixels,
                            int32_t pixelKind) override;
    int32_t CreateTextureBGR(int32_t width, int32_t height, const uint8_t* bgr) override;
    int32_t CreateSharedTextureBGR(int32_t width, int32_t height, const uint8_t* bgr) override {
        return CreateTextureBGR(width, height, bgr);
    }
    void UpdateTextureBGR(int32_t texture, int32_t width, int32_t height, const uint8_t* bgr) override;
    void BindTexture(int32_t texture) override;
    void UnbindTexture() override { UnbindTexture(-1); }
    void UnbindTexture(int32_t texture) override;
    bool IsTextureBound() const override { return m_bindCount > 0; }
    void SetTextureEnvMode(int32_t code) override;
    void SetTextureWrap(bool repeatS, bool repeatT) override;
    void SetLinearFilter(int32_t mipmapped) override;
    void SetNearestFilter(int32_t mipmapped) override;
    void SetTextureBorderColor(const float* rgba) override;
    void EnableSphereMap() override;
    void DisableSphereMap() override;
    int32_t CreateTextureFromImage(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind,
                                   int32_t bytesPerPixel, bool mipmapped) override;
    int32_t CreateSharedTextureFromImage(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind,
                                         int32_t bytesPerPixel, bool mipmapped) override {
        return CreateTextureFromImage(faceSize, pixels, pixelKind, bytesPerPixel, mipmapped);
    }
    bool HasCubeMapMultitexture() const override {
        return (m_caps & kCapMultitexture) != 0 && (m_caps & kCapCubeMap) != 0;
    }
    int32_t GetTextureUnitCount() const override { return m_unitCount; }
    void SelectTextureUnit(int32_t unit) override;
    void SetupTextureUnit(int32_t combineMode, int32_t texture, const float* envColor,
                          int32_t mapping) override;
    // Selects the unit, then sets it up to interpolate between the sources by
    // the constant colour with the texture on the given mapping.
    void SetupTextureUnit(int32_t unit, int32_t texture, const CZColor& constant, int32_t mapping) override;
    // Selects the unit (left selected), then undoes the reflection cube map.
    void DisableTextureUnit(int32_t unit) override;
    void SetCombineSources(int32_t source0, int32_t source1, int32_t source2) override;
    void SetCombineMode(int32_t mapping) override;

    void MatrixModeModelView() override;
    void MatrixModeProjection() override;
    void MatrixModeTexture() override;
    void PushMatrix() override;
    void PopMatrix() override;
    void LoadIdentity() override;
    void MultMatrix(const float* m16) override;
    void MultMatrix(const CZMatrix4& m) override;
    void Scale(float x, float y, float z) override;
    void ScaleV(const CZVector3& v) override { Scale(v.x, v.y, v.z); }
    void Rotate(float degrees, float x, float y, float z) override;
    void RotateV(float degrees, const CZVector3& axis) override { Rotate(degrees, axis.x, axis.y, axis.z); }
    void Translate(float x, float y, float z) override;

    int32_t GetWidth() const override { return m_width; }
    int32_t GetHeight() const override { return m_height; }
    void GetViewportRect(ZViewportRect& out) const override { out = {0, 0, m_width, m_height}; }
    [[nodiscard]] int32_t Resize(int32_t, int32_t) override { return zr::kFail; }
    void EnableColorWrite() override;
    void DisableColorWrite() override;
    bool IsColorWrite() const override { return m_colorWrite; }
    void EnableDepthWrite() override;
    void DisableDepthWrite() override;
    bool IsDepthWrite() const override { return m_depthWrite; }
    void SetDepthFunc(int32_t code) override;
    void EnableDepthTest() override;
    void DisableDepthTest() override;
    bool IsDepthTest() const override { return m_depthTest; }
    void EnableScissorTest() override;
    void DisableScissorTest() override;
    bool IsScissorTest() const override { return m_scissorTest; }
    void AccumLoad(float weight) override;
    void AccumAdd(float weight) override;
    void AccumReturn(float weight) override;
    bool HasMultisample() const override { return (m_caps & kCapMultisample) != 0; }
    int32_t GetSampleCount() const override { return m_sampleCount; }
    void LoadPickName(int32_t) override {}
    void PushPickName(int32_t) override {}
    void PopPickName() override {}
    bool HitTest(int32_t, int32_t) override { return true; }

    // Drawing routines, in the current matrices and colour.
    void DrawAxisCross() override;
    void DrawQuad(const CZVector3& a, const CZVector3& b, const CZVector3& c, const CZVector3& d) override;
    void DrawAxisTripod(float length, float c, bool arrowHeads) override;
    void DrawScreenRect(float left, float bottom, float right, float top, int32_t layer, bool outline,
                        bool fill, const CZColor& outlineColor, const CZColor& fillColor) override;
    void DrawTextBitmapOnLayer(const ZTextBitmap& bitmap, float x, float y, int32_t layer) override;
    void DrawTextBitmap(const ZTextBitmap& bitmap, float x, float y, float z) override;
    void DrawWireSphere(float radius) override;
    // The sparse cone: apex (0, 0, height), base circle at z = 0, four rays.
    void DrawWireCone(float baseRadius, float height) override;
    // The pyramid of size 1: apex (0, 0.5, 0), base at y = −0.5.
    void DrawWirePyramid() override;
    // ZDrawSelectionBox (render/overlays/GizmoShapes.h).
    void DrawSelectionBox(const CZBox3D* box, bool highlighted) override;

protected:
    // One matrix stack and its depth; pushes past the last level are counted.
    struct MatrixStack {
        std::array<CZMatrix4, kModelViewLevels> levels{};
        int16_t depth = -1;
        int32_t capacity = 0;
        int32_t overflow = 0;
        CZMatrix4& Top() { return levels[depth < 0 ? 0 : depth]; }
        const CZMatrix4& Top() const { return levels[depth < 0 ? 0 : depth]; }
    };

    // The accumulation image, scratch image and the hardware flag follow
    // the port's size.
    void SetSize(int32_t width, int32_t height) {
        m_width = width;
        m_height = height;
    }
    // Releases the context (made not current first) and forgets the
    // device context.
    void DestroyContext();
    void SetHardwareAccelerated(bool hardware) { m_hardware = hardware; }
    // Drops the device context the concrete port got.
    void SetDeviceContext(std::unique_ptr<ZGLDeviceContext> dc) { m_dc = std::move(dc); }

    // Loads the current matrix into OpenGL.
    void LoadCurrent();
    int32_t CreateCubeMap(int32_t faceSize, const uint8_t* pixels, int32_t pixelKind, int32_t bytesPerPixel,
                          bool mipmapped);
    // A screen-space image at a normalised-device position; the draw call
    // runs with the raster position set.
    template <typename Draw>
    bool DrawAtScreenPosition(int32_t width, int32_t height, const CZVector3& position, Draw&& draw);

    float m_glVersion = 0.0f;
    uint8_t m_caps = 0;
    float m_maxAnisotropy = 0.0f;
    std::vector<float> m_accumImage;
    std::vector<float> m_scratchImage;
    bool m_hardwareAccum = false;
    std::unique_ptr<ZGLDeviceContext> m_dc;
    std::unique_ptr<CZGLContext> m_context;
    int32_t m_width = -1;
    int32_t m_height = -1;
    ZRect m_update;
    ZRect m_previous;
    ZRect m_union;
    bool m_lighting = false;
    bool m_twoSided = false;
    bool m_smooth = false;
    bool m_lineSmooth = false;
    bool m_pointSmooth = false;
    bool m_blending = false;
    bool m_culling = false;
    bool m_colorWrite = false;
    bool m_depthWrite = false;
    bool m_depthTest = false;
    bool m_scissorTest = false;
    float m_lineWidth = 1.0f;
    float m_pointSize = 1.0f;
    int32_t m_bindCount = 0;
    int32_t m_maxLights = 0;
    // Draws count positions (x, y, z each) as one client vertex array of
    // the OpenGL primitive mode, with the vertex array the only client array
    // enabled (they stay so).
    static void DrawPositionArray(uint32_t mode, const float* positions, int32_t count);
    // Applies colour material switched on while held, before a call that
    // could see it.
    void SettleColorMaterial() {
        if (m_colorMaterialPending) ApplyPendingColorMaterial();
    }
    void ApplyPendingColorMaterial();

    CZColor m_clearColor{0.0f, 0.0f, 0.0f, 0.0f};
    CZColor m_ambient{0.2f, 0.2f, 0.2f, 1.0f};
    CZColor m_diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    CZColor m_specular{0.0f, 0.0f, 0.0f, 1.0f};
    CZColor m_emission{0.0f, 0.0f, 0.0f, 1.0f};
    float m_shininess = 0.0f;
    bool m_colorMaterial = false;
    bool m_colorMaterialHeld = false;
    bool m_colorMaterialPending = false;  // on for callers, still off in OpenGL
    bool m_compilingList = false;
    bool m_materialDirty = true;
    bool m_hardware = true;
    int32_t m_sampleCount = 0;
    MatrixStack m_modelView;
    MatrixStack m_projection;
    std::array<MatrixStack, kMaxTextureUnits> m_texture;
    int32_t m_currentUnit = 0;
    int32_t m_unitCount = 1;
    MatrixStack* m_current = nullptr;
    int32_t m_matrixMode = -1;
};
