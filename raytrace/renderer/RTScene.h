#pragma once
// The ray tracer's own copy of the world it renders. The renderer never
// shades scene entities directly: it keeps one CZRTShape per opaque mesh
// shape, one CZRTMesh per distinct mesh geometry, one shared CZRTMaterial per
// scene material, one shared texture per material or image, and one CZRTLight
// per light in use. Each record links back to its entity and keeps what the
// shading needs in ready-to-use form (colours in linear light, reflection
// shares), plus the change counters it saw.
//
// Materials and textures are shared by reference count: a shape holds one
// reference to its material, a material one to its texture, and the
// renderer's lists one each; purging frees what only a list still holds.
//
// Three render-state bits of CZObject carry the mirror's decisions to the
// viewer: kStateRTObject (a ray-trace candidate), kStateRTOpaque (mirrored
// as a ray-traced shape) and kStateRTLight (a light in use).
#include "foundation/containers/RefCounted.h"
#include "foundation/math/Color.h"
#include "raytrace/shading/MipPyramid.h"
#include "render/shaders/LightRecord.h"
#include "scene/entity/EntityAddr.h"
#include "scene/materials/TextureLayerParams.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCamera;
class CZHaltonSampler;
class CZImage;
class CZLight;
class CZMaterial;
class CZMeshSurface;
class CZObject;
class CZRTRenderer;
class CZTextureBuffer;
class CZViewMgr;
class CZWorld;
struct CZRTRay;
struct CZRTSurfacePoint;
class CZVector3;

// At most this many lights light a ray-traced picture: a sample keeps one
// visibility bit per light.
inline constexpr int32_t kRTMaxLights = 29;
// Transparencies below this count as opaque; a surface whose transmitted
// share exceeds kRTFullyTransparent is skipped by the shading.
inline constexpr float kRTOpaqueLimit = 0.01f;
inline constexpr float kRTFullyTransparent = 0.99f;
// Lights dimmer than this do not light the picture.
inline constexpr float kRTMinLightIntensity = 0.0001f;
// The number of entries by which the mirror's lists grow when full.
inline constexpr int32_t kRTListGrowth = 100;

// The entries (selection infos) of a selection info, a read-only long.
inline constexpr int32_t kRTSelectionEntryCountParam = 30004000;

// Mesh lock masks: reading for the ray tracer by normal mode (1 smooth,
// 2 by crease angle, others flat), with the texture-coordinate bits.
inline constexpr uint32_t kRTLockFlat = 4101;
inline constexpr uint32_t kRTLockSmooth = 4103;
inline constexpr uint32_t kRTLockCrease = 4109;
inline constexpr uint32_t kRTLockTexCoordsPerCorner = 0x10000;
inline constexpr uint32_t kRTLockTexCoordsNeeded = 0x20000;
inline constexpr uint32_t kRTLockTexCoordsPerVertex = 0x40000;
uint32_t ZRTMeshLockMask(int32_t normalMode, int32_t texCoordMode, bool texCoordsNeeded);

// The mirror's rules. selectionOnly limits candidates to objects with marked
// parameters on themselves, their pose or a first-parent ancestor.
bool ZRTIsRayTraceCandidate(CZObject& object, CZMaterial* defaultMaterial, bool selectionOnly);
bool ZRTIsRayTracedShape(CZObject& object, CZMaterial* defaultMaterial, bool candidate);
bool ZRTIsLightUsed(const CZLight& light);
// True when an object up the first-parent chain (not the object itself) has
// marked parameters.
bool ZRTAncestorHasMarkedParams(const CZObject& object);
// Sets the candidate and ray-traced-shape bits of every object of the world
// (selection-only off), as the viewer needs them before it draws the OpenGL
// part of a ray-traced view.
void ZRTMarkRenderableObjects(CZWorld& world, CZMaterial* defaultMaterial);
// The name under which an image's pixels are cached (its buffer's name);
// empty without pixels.
const char* ZRTImageTextureName(const CZImage& image);

// ---------------------------------------------------------------------------
// Textures

class CZRTTexture : public CZRefCounted {
public:
    // Drops the link to the source (a material or a texture buffer).
    virtual void DetachSource() = 0;
    virtual bool HasSource() const = 0;
    virtual bool MatchesImage(const CZImage& image) const = 0;
    virtual bool MatchesMaterial(const CZMaterial* material) const = 0;
    virtual void Refresh() = 0;
    virtual bool IsImageTexture() const = 0;
    virtual bool IsReady() const = 0;
    // The colour at a hit through the layer (whose matrix is current: the
    // material's copy), and whether the colour's alpha counts. Only reads,
    // so any number of workers may evaluate one texture.
    virtual void Evaluate(const CZRTSurfacePoint& hit, const CZTextureLayerParams& layer, CZColor& out,
                          bool& hasAlpha) const = 0;
};

// A material's own colour, for materials without a usable image.
class CZRTConstantTexture : public CZRTTexture {
public:
    explicit CZRTConstantTexture(CZMaterial* material);
    void DetachSource() override { m_material.Detach(); }
    bool HasSource() const override { return !m_material.IsEmpty(); }
    bool MatchesImage(const CZImage&) const override { return false; }
    bool MatchesMaterial(const CZMaterial* material) const override;
    void Refresh() override {}
    bool IsImageTexture() const override { return false; }
    bool IsReady() const override { return false; }
    // The material's diffuse colour (RGBA); alpha counts from a transparency
    // of 0.01 on.
    void Evaluate(const CZRTSurfacePoint& hit, const CZTextureLayerParams& layer, CZColor& out,
                  bool& hasAlpha) const override;
    CZMaterial* GetMaterial() const;

private:
    CZEntityAddr m_material;
};

// An image's pixels, shared through the view manager's texture cache and
// sampled through a float MIP pyramid built on the first refresh.
class CZRTImageTexture : public CZRTTexture {
public:
    // Takes over the one reference the cache gave for the buffer; the cache
    // gets it back through DetachSource or destruction.
    CZRTImageTexture(CZViewMgr* cache, CZTextureBuffer* buffer);
    ~CZRTImageTexture() override;
    void DetachSource() override;
    bool HasSource() const override { return m_buffer != nullptr; }
    bool MatchesImage(const CZImage& image) const override;
    bool MatchesMaterial(const CZMaterial*) const override { return false; }
    // With pixels: the pyramid once, and the buffer's average colour in
    // linear light (alpha as it is).
    void Refresh() override;
    bool IsImageTexture() const override { return true; }
    bool IsReady() const override;
    void Evaluate(const CZRTSurfacePoint& hit, const CZTextureLayerParams& layer, CZColor& out,
                  bool& hasAlpha) const override;

    CZTextureBuffer* GetBuffer() const { return m_buffer; }
    const CZRTMipPyramid& GetPyramid() const { return m_pyramid; }
    const CZColor& GetAverageColor() const { return m_averageColor; }

private:
    CZViewMgr* m_cache;
    CZTextureBuffer* m_buffer;
    CZRTMipPyramid m_pyramid;
    CZColor m_averageColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// ---------------------------------------------------------------------------
// Materials

class CZRTMaterial : public CZRefCounted {
public:
    explicit CZRTMaterial(CZMaterial* material);
    ~CZRTMaterial() override;

    CZMaterial* GetMaterial() const;
    bool HasMaterial() const { return !m_material.IsEmpty(); }
    CZRTTexture* GetTexture() const { return m_texture; }

    // Chooses the texture (see the .cpp); with keepOnly an absent one is not
    // made. Clears the texture-stale byte.
    void UpdateTexture(CZRTRenderer& renderer, bool keepOnly);
    // Copies the colours, shares and the texture layer from the material.
    void UpdateFromMaterial();
    // The texture's colour at the hit through the copied layer, and the
    // layer's combine mode; white, no alpha and mode 0 without a material
    // or texture.
    int32_t EvaluateTexture(const CZRTSurfacePoint& hit, CZColor& out, bool& hasAlpha) const;
    // The material's image reports that it is downloading.
    bool IsImageLoading() const;
    // Asks a deferred image (neither loaded nor loading) to load; answers
    // whether it asked.
    bool RequestImage();
    // Releases the texture and detaches the material link.
    void ReleaseTexture();

    // The reflectance (3 floats into out) towards the unit view direction V
    // of light arriving along the unit direction L, at a surface of unit
    // normal N and colour S (3 floats); answers the Fresnel value. At
    // roughness 0 the glossy lobe is 0 everywhere, the exact mirror
    // direction and grazing angles included.
    float EvaluateLight(const CZVector3& L, const CZVector3& V, const CZVector3& N, const float* S,
                        float* out) const;
    // The weight of the mirrored ray (out, 3 floats); answers the Fresnel
    // value.
    float ReflectionWeight(const CZVector3& V, const CZVector3& N, const float* S, float* out) const;
    // The weight of the transmitted ray (out, 3 floats); false (out
    // untouched) when all light is reflected.
    bool TransmissionWeight(const CZVector3& V, const CZVector3& N, const float* S, float* out) const;
    void SetTexture(CZRTTexture* texture);
    // A photon's bounce off the material: a, b, c uniform in [0, 1), N the
    // unit normal on the photon's side, d the photon's unit direction and
    // albedo its clamped surface colour (3 floats). Chooses a diffuse or a
    // glossy bounce by a against the bounce share, lets the photon survive
    // by Russian roulette, and answers the new direction and the weight (3
    // floats) that keeps the expected power unbiased; false when the photon
    // is absorbed.
    bool SampleBounce(const CZVector3& N, const CZVector3& d, float a, float b, float c, const float* albedo,
                      CZVector3& directionOut, float* weightOut) const;

    uint8_t textureStale = 1;
    int32_t colorModel = 0;
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float ambient[3] = {0.0f, 0.0f, 0.0f};
    uint8_t coloredSpecular = 0;
    uint8_t fullyTransparent = 0;
    uint8_t transmits = 0;
    float phongExponent = 0.0f;
    float metalWeight = 1.0f;
    float transmissionColorWeight = 0.0f;
    float transparency = 0.0f;
    float coloredTransmission = 0.0f;
    int32_t reflectionMode = 0;
    float roughness = 0.0f;
    float flatShare = 0.0f;
    float lobeShare = 0.0f;
    float litLobeShare = 0.0f;
    float mirrorShare = 0.0f;
    float diffuseShare = 0.0f;
    float bounceShare = 0.0f;
    float indirectShare = 0.0f;
    // The material's texture layer as last copied, its matrix current:
    // workers read this copy, never the material's own layer.
    CZTextureLayerParams layer;

private:
    CZEntityAddr m_material;
    CZRTTexture* m_texture = nullptr;
};

// Schlick's Fresnel weight: (1 - x)^5 with 1 - x limited to [0, 1].
float ZSchlickWeight(float x);

// How far a reflected ray reaches for a highlight scale d, a mirror share m
// and a Fresnel value F: d 9/16 (m / (1 - m)) + d 100 9/16 F / (1 - F). A
// full mirror reaches infinitely far; a scale of 0 reaches nowhere, whatever
// m and F.
float ZRTReflectionReach(float highlightScale, float mirrorShare, float fresnel);

// The Phong exponent of a roughness in [0, 1]: -1 / ln c with
// c = cos((1 - (1 - r) / 1.06) pi / 2) limited to [0, 1]; 0 when c is 0.
float ZRTPhongExponent(float roughness);

// ---------------------------------------------------------------------------
// Shapes, meshes, lights

class CZRTShape {
public:
    CZRTShape() = default;
    CZRTShape(const CZRTShape&) = delete;
    CZRTShape& operator=(const CZRTShape&) = delete;
    ~CZRTShape() { Release(); }

    // Links the object, remembers its pose counter and takes its material
    // (or the default one) from the renderer's list.
    void Init(CZRTRenderer& renderer, CZObject* object);
    // Material reference released, link detached.
    void Release();
    // The three texture bytes; flags valid.
    void UpdateFlags();
    // Follows the object's material (see the .cpp).
    void RebindMaterial(CZRTRenderer& renderer, bool keepOnly);
    // The surface colour at a hit (diffuse, or combined with the texture)
    // and its coverage; 0 for a fully transparent material.
    float GetSurfaceColor(const CZRTSurfacePoint& hit, CZColor& out) const;

    CZObject* GetObject() const;
    CZMeshSurface* GetMesh() const;
    CZRTMaterial* GetRTMaterial() const { return m_material; }

    int32_t poseCounterSeen = 0;
    int32_t materialRevisionSeen = -1;
    uint8_t texturedLastTime = 0;
    uint8_t textured = 0;
    uint8_t needsTexCoords = 0;
    uint8_t flagsValid = 0;

private:
    friend class CZRTRenderer;
    CZEntityAddr m_object;
    CZRTMaterial* m_material = nullptr;
};

struct CZRTMesh {
    CZMeshSurface* mesh = nullptr;
    std::vector<CZRTShape*> shapes;  // grows by 8
    void AddShape(CZRTShape* shape);
};

class CZRTLight {
public:
    // Links the light; counters and the spot angle unseen, casts shadows 0.
    void Init(CZLight* light);
    void Release() { m_light.Detach(); }
    CZLight* GetLight() const;

    // The record as the camera sees the light, the counters, spot angles and
    // casts-shadows bit it was made from, and the falloff (directional
    // lights placed at lightScale, the others at 100).
    void Update(const CZCamera& camera, float lightScale);
    // The falloff and power values from the record: range a (-1 for a
    // directional light), falloff distance b and placement distance p.
    void SetFalloff(float range, float scale, float placement);
    // The light arriving at a point (3 floats into lightOut) and the unit
    // direction towards the light; false when none arrives.
    bool Sample(const CZVector3& point, float* lightOut, CZVector3& directionOut) const;
    // The ray from the light to a hit, ending eps short of it; false when
    // the hit cannot be lit (its back faces the light with litSideOnly,
    // outside a spot cone, or at the light itself).
    bool MakeShadowRay(const CZRTSurfacePoint& hit, float epsilon, bool litSideOnly, CZRTRay& rayOut) const;
    bool CastsShadows() const { return castsShadowsSeen != 0; }
    // The light's share of total photons by its mean power out of the sum
    // over all lights, and the power each carries. Without any power to
    // share (only directional or black lights) no light gets photons.
    void AssignPhotons(float powerSum, uint32_t total);
    // The next photon: its origin at the light, its direction from the next
    // two-dimensional sample of the sequence (uniform over the sphere, or
    // the spot cone with its inner falloff in the power), its power, ray
    // kind 1 and no last hit. Counts it as emitted.
    void EmitPhoton(CZHaltonSampler& sampler, CZRTRay& ray);
    // The photon of sample (u, v) as EmitPhoton makes it, counting nothing:
    // any thread may make photons once the light's pose matrix is current
    // (MakePosesCurrent).
    void MakePhoton(float u, float v, CZRTRay& ray) const;
    // The matrix of the light's pose, which turns a spot's photons, brought
    // up to date on the calling thread.
    void MakePosesCurrent() const;

    CZLightRecord record;
    int32_t lightCounterSeen = -1;
    int32_t poseCounterSeen = -1;
    float spotAngleSeen = -1.0f;
    uint8_t castsShadowsSeen = 0;
    float placementDistance = 0.0f;
    float falloffScale = 2400.0f * 2400.0f;
    float spotCutoff = 0.0f;
    float spotInner = 0.0f;
    float spotExponent = 0.0f;
    // The spot light's full inner angle (radians) whose cosine of the half
    // bounds the unattenuated core of the cone.
    float spotInnerAngle = 0.0f;
    float colorFactor[3] = {0.0f, 0.0f, 0.0f};
    float meanPower = 0.0f;
    float emittedPower[3] = {0.0f, 0.0f, 0.0f};
    int32_t photonCount = 0;
    float powerPerPhoton[3] = {0.0f, 0.0f, 0.0f};
    // The photons emitted in the current light-tracing pass.
    int32_t photonsEmitted = 0;

private:
    CZEntityAddr m_light;
};
