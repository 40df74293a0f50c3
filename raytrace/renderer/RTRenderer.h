#pragma once
// CZRTRenderer: the ray-trace renderer of one viewer. It keeps its own copy
// of the world's ray-tracing settings, the camera's view and the image it
// writes (8-bit RGB in an image buffer of kind 2, and the float colour
// buffer), and a set of stale flags that say which work a change made
// stale. Every setter and view change first stops a running render
// (Invalidate); the next render recomputes what the flags name.
//
// States: -3 ready, -2 finished, -1 stopped, 0 ... 9 the steps of a
// running render (setup, scene sync, kd-trees, lights, light tracing,
// tone-mapping data, main samples, edge detection, anti-aliasing, done).
//
// One class, its operations spread over files by concern (each section
// below names its file): the scene mirror (RTRendererScene.cpp, records in
// RTScene.h), the scene kd-tree and shadows (RTSceneTree.cpp), rays
// (RTRays.cpp), shading (RTShading.cpp), the path step over transmitted and
// reflected rays (RTPathTrace.cpp), light tracing into a photon grid
// (LightTracing.*), tiles and tone mapping (RTTiles.*), the sample passes
// (RTMainPass.cpp), edge detection (RTEdges.cpp), change detection and
// partial updates (RTChanges.cpp), and the steps, calls and progress of a
// render (RTSteps.cpp). Viewers reach it only through IZRTRenderer, adapted
// by CZRTViewerRenderer (RTViewerRenderer.h). Parallel passes run through
// RTParallel.h with per-thread scratch (RTTaskData.h); every block comes
// from ZAllocBlock (foundation/memory/AllocMode.h).
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/TimeStamp.h"
#include "raytrace/passes/RTTaskData.h"
#include "raytrace/passes/RTTiles.h"
#include "raytrace/renderer/RTScene.h"
#include "raytrace/shading/LightTracingParams.h"
#include "raytrace/shading/RTPaths.h"
#include "raytrace/shading/ToneMapping.h"
#include "raytrace/trees/KdTree.h"
#include "render/media/ImageBuffer.h"
#include "scene/world/GraphPort.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CZCamera;
class CZFramework;
class CZImage;
class CZMaterial;
class CZObjectPtrFArray;
class CZUniverse;
class CZViewMgr;
class CZWorld;
struct CZRTSubpixelOffset;
struct CZRTSurfacePoint;

// The anti-aliasing sample count a value stands for: 1, 5, 9, 16 or 256,
// the nearest (a tie to the smaller); above 256 as unsigned (so any
// negative value) 256.
int32_t ZRTNearestSampleCount(int32_t n);

// The work a change made stale, and the passes' progress flags.
struct CZRTStaleFlags {
    bool sceneMirror = true;
    bool sceneTree = true;
    bool meshTrees = true;
    bool lights = true;
    bool lightTracing = true;
    bool toneData = true;
    bool mainSamples = true;
    bool antiAliasing = true;
    bool edges = true;
    bool reshade = false;
    bool shadows = false;
    bool mainPassDone = false;
    bool aaPassDone = false;
    bool partialMainUpdate = false;
    bool partialAAUpdate = false;
    bool partialMainAllowed = false;
    bool partialAAAllowed = false;
    bool shapeListEmptyMoved = false;
    bool shapeListEmptyMaterials = false;
    bool pictureComplete = false;

    void ClearPartial() {
        partialMainUpdate = partialAAUpdate = partialMainAllowed = partialAAAllowed = false;
    }
};

// The clip rectangle in pixels (inclusive bounds) and its pixel count; an
// empty rectangle has count 0.
struct CZRTClipRect {
    int32_t minX = 0;
    int32_t maxX = -1;
    int32_t minY = 0;
    int32_t maxY = -1;
    int64_t pixelCount = 0;
};

class CZRTRenderer {
public:
    CZRTRenderer();
    CZRTRenderer(const CZRTRenderer&) = delete;
    CZRTRenderer& operator=(const CZRTRenderer&) = delete;
    ~CZRTRenderer() { Release(); }

    // Binds the framework, its universe and view manager; the scene tree to
    // the framework's parallel context; settings from the current world.
    void Init(CZFramework* framework);
    // Camera none; frees the image, float buffer and scene tree; framework
    // none.
    void Release();

    // Running: Stop; finished: Reset; with full also the passes' done flags
    // cleared.
    void Invalidate(bool full);
    // Ends a running render: -1 (0 when not running).
    int32_t Stop();
    // Stop, state ready, camera progress 0, clock counter 0, time-up cleared.
    void Reset();
    // The next state (answers the old one); see the .cpp.
    int32_t Advance();
    int32_t GetState() const { return m_state; }

    // The quality level: a one-shot override from page script.
    void SetQualityLevel(bool full, int32_t level);
    void ApplyQualityLevel();
    int32_t GetRequestedLevel() const { return m_requestedLevel; }
    int32_t GetAppliedLevel() const { return m_appliedLevel; }

    // The view: SetView is SetCamera then SetImageSize.
    void SetView(int32_t width, int32_t height, CZCamera* camera);
    void SetCamera(CZCamera* camera);
    void SetImageSize(int32_t width, int32_t height);
    void ReadCamera();
    void UpdateClipRect();

    // Settings: each clamps or normalises (see the .cpp), does nothing for
    // the stored value, else invalidates and flags the stale work.
    void SetShadows(bool on);
    void SetTransmissionDepth(int32_t depth);
    void SetReflectionDepth(int32_t depth);
    void SetHighlightScale(float scale);
    void SetAAMode(int32_t mode);
    void SetAASampleCount(int32_t count);
    void SetEdgeContrast(float contrast);
    void SetAASampleShadows(bool on);
    void SetToneKey(float key);
    void SetLightTracing(bool on);
    void SetPhotonCount(uint32_t count);
    void SetLightTracingCount(int32_t count);
    void SetLightTracingFraction(float fraction);
    void SetLightTracingBlend(float blend);
    void SetLightTracingScale(float scale);

    // Copies the world's settings without setters or invalidation, each
    // clamped as its setter would, and remembers both change counters.
    void CopySettings(CZWorld& world);
    // When either of the world's settings counters moved since last seen:
    // every setting through its setter, in a fixed order; answers whether
    // it ran. SyncSettings takes the framework's current world.
    bool HaveSettingsChanged(const CZWorld* world) const;
    bool SyncSettingsFrom(CZWorld* world);
    bool SyncSettings();

    // Settings as stored.
    bool GetShadows() const { return m_shadows; }
    int32_t GetTransmissionDepth() const { return m_transmissionDepth; }
    int32_t GetReflectionDepth() const { return m_reflectionDepth; }
    float GetHighlightScale() const { return m_highlightScale; }
    int32_t GetAAMode() const { return m_aaMode; }
    int32_t GetAASampleCount() const { return m_aaSamples; }
    float GetEdgeContrast() const { return m_edgeContrast; }
    int32_t GetEdgeThreshold() const { return m_edgeThreshold; }
    bool GetShadowReuse() const { return m_shadowReuse; }
    float GetToneKey() const { return m_toneKey; }
    bool GetLightTracing() const { return m_lightTracing; }
    uint32_t GetPhotonCount() const { return m_photonCount; }
    const CZRTLightTracingParams& GetLightTracingParams() const { return m_lightTracingParams; }

    CZRTStaleFlags& GetFlags() { return m_flags; }
    const CZRTStaleFlags& GetFlags() const { return m_flags; }

    // The view.
    CZCamera* GetCamera() const { return m_camera; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetStride() const { return m_stride; }
    const ZViewportRect& GetViewport() const { return m_viewport; }
    const CZMatrix4& GetWorldToClip() const { return m_worldToClip; }
    const CZMatrix4& GetClipToWorld() const { return m_clipToWorld; }
    const CZVector3& GetCameraPosition() const { return m_cameraPosition; }
    const float* GetBackground() const { return m_background; }
    const CZRTClipRect& GetClipRect() const { return m_clipRect; }
    const CZImageBuffer& GetImage() const { return m_image; }
    const std::vector<float>& GetColorBuffer() const { return m_colors; }

    CZKdTree& GetSceneTree() { return m_sceneTree; }
    const CZKdTree& GetSceneTree() const { return m_sceneTree; }
    float GetSceneEpsilon() const { return m_sceneEpsilon; }
    float GetSceneTolerance() const { return m_sceneTolerance; }
    float GetLightScale() const { return m_lightScale; }
    int32_t GetBatchSize() const { return m_batchSize; }

    // Tiles (RTTiles.cpp). The grid covers the clip rectangle; SetImageSize
    // rebuilds it, and so does any change of the clip rectangle, so that no
    // tile reaches past the image it was cut from.
    void BuildTileGrid();
    // The descriptor of a tile: its index, or -1 and an empty descriptor
    // outside 0 .. count - 1.
    int32_t GetTile(int32_t index, CZRTTile& tile);
    // The tile of a pixel of the clip rectangle, -1 outside it.
    int32_t TileIndexAt(int32_t x, int32_t y) const;
    // With a = i (s + 1): tile a + across (a div across), or -1 past the
    // last tile. With s = 1 every second tile of the even tile rows.
    int32_t GetSparseTile(int32_t i, int32_t s) const;
    // The hit record of a pixel of the clip rectangle (and its tile), null
    // outside it.
    CZRTHit* GetPixelRecord(int32_t x, int32_t y, int32_t* tile = nullptr);
    void AllocSampleRecords();
    void FreeSampleRecords();
    void AllocAABuffers();
    void FreeAABuffers();
    // Sizes a tile's anti-aliasing records for (samples - 1) per edge pixel
    // (mode 2) or per pixel (mode 3); frees them otherwise.
    void ReserveAASamples(int32_t tile);
    void FreeAASamples(int32_t tile);
    // What the main pass (the anti-aliasing pass) does for a tile with these
    // flag bits, from the stale and partial flags; and the units and pixels
    // one tile of it adds to a worker's counters.
    CZRTTileWork GetMainTileWork(uint8_t tileFlags) const;
    CZRTTileWork GetAATileWork(uint8_t tileFlags) const;
    void CountMainTile(CZRTWorkCounters& counters, const CZRTTile& tile) const;
    void CountAATile(CZRTWorkCounters& counters, int32_t pixels) const;
    // Writes a main-pass pixel: a hit's colour tone-mapped, a miss's as it
    // is, into the float buffer, and encoded into the 8-bit image.
    void StoreMainPixel(int32_t x, int32_t y, const float* rgb, bool hit);
    // Writes an anti-aliased pixel: the mean of its main sample (from the
    // float buffer, which keeps it) and its count extra samples (3 floats
    // each; those whose record hits tone-mapped), encoded into the image.
    void StoreAAPixel(int32_t x, int32_t y, const float* sampleRgb, const CZRTHit* records, int32_t count);
    int32_t GetTileCount() const { return m_tiles.count; }
    int32_t GetTilesAcross() const { return m_tiles.across; }
    int32_t GetTilesDown() const { return m_tiles.down; }

    // Edge detection (RTEdges.cpp): pixels whose neighbours show another
    // shape, or the same shape in a clearly different colour, are edge
    // pixels and get anti-aliased in mode 2.
    void PrepareEdgeDetection(bool all);
    void CompareEdgePixels(CZRTHit& a, CZRTHit& b, int32_t tileA, int32_t tileB, const uint8_t* pixelA,
                           const uint8_t* pixelB);
    // The edge-detection step (state 7).
    void RunEdgeStep();
    int64_t GetEdgeCount() const { return m_tiles.edgeCount; }

    // Tone mapping (RTTiles.cpp): the statistics emptied and sized for the
    // sparse tiles; the number of work items of the tone samples.
    CZRTLuminanceStats& GetLuminanceStats() { return m_luminance; }
    const CZRTLuminanceStats& GetLuminanceStats() const { return m_luminance; }
    void ResetLuminanceStats();
    int32_t GetToneWorkItemCount() const;
    static uint32_t EncodePixel(const float* rgb) { return ZRTEncodePixel(rgb); }

    // The clock of a time-sliced call: deadline = now + budget. CheckTime
    // reads the clock once per batch size calls (every call when forced)
    // and answers the time-up flag.
    void SetDeadline(int32_t budgetMs);
    bool CheckTime(bool forced);
    bool IsTimeUp() const { return m_timeUp; }
    CZRTWorkCounters& GetWorkCounters() { return m_work; }
    // The 8-bit image the passes write (null without an image).
    uint8_t* GetImagePixels() { return m_image.GetPixels(); }
    // ---- Scene mirror (RTRendererScene.cpp) ----------------------------------------
    // Marks every object of the current world, frees the old shapes and
    // mirrors each ray-traced shape; materials no shape holds are purged.
    void BuildShapeList();
    // Groups the shapes by mesh geometry.
    void BuildMeshList();
    // Releases every shape and sets both shape-list-empty flags.
    void ClearShapes();
    void ClearMeshes();
    void ClearLights();
    void UpdateShapeFlags();
    void RecordShapePoses();
    void RecordMaterialRevisions();
    // The shared record of a material (or texture) with one more reference
    // for the caller; made and listed when there is none.
    CZRTMaterial* FindOrCreateMaterial(CZMaterial* material);
    CZRTTexture* FindOrCreateTexture(CZMaterial* material, bool useImage, CZImage* image);
    // Frees the entries only the list still holds, keeping the order.
    void PurgeMaterials();
    void PurgeTextures();
    void SyncShapeMaterials(bool materialsOnly);
    // Asks each deferred image of a used material to load; answers how many
    // it asked.
    int32_t RequestDeferredImages();
    bool IsAnyImageLoading() const;
    void RefreshTextures();
    void UpdateMaterials();
    void UpdateMaterialTextures();
    // Locks every mirrored mesh for reading (with the texture coordinates
    // its shapes need) around a render step; UnlockMeshes undoes exactly
    // those locks.
    void LockMeshes();
    void UnlockMeshes();
    // The lights in use (the first kRTMaxLights of the view manager's list).
    void BuildLights();
    // The view manager's default material; null without one.
    CZMaterial* GetDefaultMaterial() const;
    void SetSelectionOnly(bool on) { m_selectionOnly = on; }
    bool AreMaterialsStale() const { return m_materialsStale; }
    void SetMaterialsStale() { m_materialsStale = true; }

    int32_t GetShapeCount() const { return static_cast<int32_t>(m_shapes.size()); }
    CZRTShape* GetShape(int32_t i) const { return m_shapes[static_cast<size_t>(i)].get(); }
    int32_t GetMeshCount() const { return static_cast<int32_t>(m_meshes.size()); }
    const CZRTMesh& GetMesh(int32_t i) const { return *m_meshes[static_cast<size_t>(i)]; }
    const std::vector<CZRTMaterial*>& GetMaterials() const { return m_materials; }
    const std::vector<CZRTTexture*>& GetTextures() const { return m_textures; }
    int32_t GetLightCount() const { return static_cast<int32_t>(m_lights.size()); }
    CZRTLight* GetLight(int32_t i) const { return m_lights[static_cast<size_t>(i)].get(); }
    // ---- Per-thread data -------------------------------------------------------------
    // Fixed at Init from the framework's parallel context: the passes are
    // threaded (the sets exist) or run on the calling thread (the serial
    // block exists); neither after Release.
    bool IsKdTreePassThreaded() const { return m_threadedKdTrees; }
    bool IsLightTracingThreaded() const { return m_threadedLightTracing; }
    bool AreSamplePassesThreaded() const { return m_threadedSamples; }
    CZRTTaskDataSets* GetTaskDataSets() const { return m_taskDataSets.get(); }
    CZRTSerialTaskData* GetSerialTaskData() const { return m_serialTaskData.get(); }

    // ---- Sample passes (RTMainPass.cpp) ----------------------------------------------
    // Each pass works on a range of tiles (or tone work items) with one
    // worker's data and writes only what belongs to those tiles (items), so
    // a parallel loop may hand the ranges to several workers at once.
    //
    // Primary rays: each hit record reset (shape -1, face none, flags 0) and
    // the closest hit searched; a hit gets bit 29 when its mesh is
    // single-sided and the ray's distance as its path length.
    void TracePrimaryRays(int32_t count, CZRTRay* rays, CZRTHit* hits,
                          CZRTTaskData_Traversal& traversal) const;
    // The attributes of the primary hits (those with a face): with texture
    // coordinates and their screen-space derivatives when the shape needs
    // them, else none (flag byte 1).
    void InterpolatePrimaryHits(int32_t count, const CZRTHit* hits, const CZRTRay* rays,
                                CZRTSurfacePoint* points) const;
    // Binds the worker's data to this renderer and sizes it for the current
    // settings, lights and trees.
    void PrepareSampleData(CZRTTaskData_RayTracing& data, CZRTThreadTraversal& traversal) const;
    // The main pass over tiles first .. end - 1: primaries, shadows and
    // colours as the tile's work asks, pixels tone-mapped and written, the
    // tile's units and pixels added to data's counters.
    void TraceMainTiles(int32_t first, int32_t end, CZRTTaskData_RayTracing& data,
                        CZRTThreadTraversal& traversal);
    // The tone samples of work items first .. end - 1: one ray per sparse
    // tile, 64 tiles to an item; each item's luminances (of the samples
    // that hit) are kept apart and added to the statistics in item order
    // by the tone step, so that any split of the items gives the same sums.
    void TraceToneSamples(int32_t first, int32_t end, CZRTTaskData_RayTracing& data,
                          CZRTThreadTraversal& traversal);
    const std::vector<float>& GetToneItemLuminances(int32_t item) const {
        return m_toneLuminances[static_cast<size_t>(item)];
    }
    // The anti-aliasing pass over tiles first .. end - 1: samples - 1 more
    // samples for every pixel (mode 3) or every edge pixel (mode 2), the
    // pixel the mean of all its samples.
    void TraceAATiles(int32_t first, int32_t end, CZRTTaskData_RayTracing& data,
                      CZRTThreadTraversal& traversal);
    // The steps 5, 6 and 8: tone-mapping data, main samples and
    // anti-aliasing, the last two in batches of the batch size with the
    // clock read (on the calling thread) after each batch; each advances
    // the state when done.
    void RunToneDataStep();
    void RunMainStep();
    void RunAAStep();
    // Runs a pass body (RTParallel.h) over items first .. end - 1: over
    // TBB's workers when the sample passes are threaded, else at once on the
    // calling thread.
    template <typename Task>
    void RunSamplePass(int32_t first, int32_t end);
    // The position inside the current step (the next tile of a pass).
    int32_t GetStepPosition() const { return m_position; }
    // The data a pass on the calling thread works with: the serial block,
    // or this thread's elements of the sets.
    CZRTTaskData_RayTracing& GetCallerSampleData();
    CZRTThreadTraversal& GetCallerTraversal();

    // ---- Rays (RTRays.cpp) -----------------------------------------------------------
    // The image frame: the eye, the bottom-left pixel's centre C relative
    // to it, and the vectors U and Vv across the W columns and up the H
    // rows, all on the plane through the camera's target that faces the
    // camera; image point (x, y) is eye + C + x U + y Vv, so the ray to
    // (col / W, row / H) meets its pixel's centre as the OpenGL drawing
    // samples it (rows from the bottom). With an orthographic camera the
    // rays run parallel along the view axis from the eye's plane instead of
    // from the eye. False, with the frame unchanged,
    // without a camera, an image or a usable projection.
    bool SetupImageFrame();
    const CZVector3& GetFrameEye() const { return m_frameEye; }
    const CZVector3& GetFrameCorner() const { return m_frameCorner; }
    const CZVector3& GetFrameAcross() const { return m_frameAcross; }
    const CZVector3& GetFrameUp() const { return m_frameUp; }
    // A primary ray from the eye through image point (x, y).
    void MakeFrameRay(float x, float y, CZRTRay& ray) const;
    // One ray per pixel of the tile, row by row; answers the count.
    int32_t MakePixelRays(const CZRTTile& tile, CZRTRay* rays) const;
    // One ray at the first pixel of each visited tile, from tile first on:
    // s = stride + 1 tiles along a row, a move out of the row going to the
    // first tile s rows further on. At most count rays; next is the tile
    // the visit would go on with, -1 past the last.
    int32_t MakeTileRays(int32_t first, int32_t stride, int32_t count, CZRTRay* rays, int32_t& next) const;
    // For each pixel of the tile that is an edge pixel (every pixel with
    // all), one ray per offset; answers the count.
    int32_t MakeSubpixelRays(bool all, const CZRTTile& tile, const CZRTSubpixelOffset* offsets,
                             int32_t offsetCount, CZRTRay* rays) const;
    // The origins and directions of the rays one pixel step over in x
    // (out[0], out[1]) and in y (out[2], out[3]): from the eye turned by
    // one step, or (orthographic) moved by one step.
    void MakeRayDifferentials(const CZRTRay& ray, CZVector3* out) const;
    // The rays that continue the paths of the hits whose record asks for
    // them, in hit order; answer the count.
    int32_t MakeTransmittedRays(int32_t count, const CZRTHit* hits, const CZRTSurfacePoint* points,
                                const CZRTRay* rays, const CZRTShadeRecord* records, CZRTRay* out) const;
    int32_t MakeReflectedRays(int32_t count, const CZRTHit* hits, const CZRTSurfacePoint* points,
                              const CZRTRay* rays, const CZRTShadeRecord* records, CZRTRay* out) const;

    // ---- Shading (RTShading.cpp) -----------------------------------------------------
    // Every light's record brought up to date with the camera, and the
    // photons shared out among the lights by their mean power.
    void UpdateLights();
    // The scene epsilon, tolerance and light scale from the scene tree's
    // root box: 1e-6, 1e-4 and 2 times its largest size (0 for an empty
    // box).
    void ComputeSceneScale(const CZBox3D& rootBox);
    // With the scene tree stale: the tree over every mirrored shape (bit 31
    // of an item's id set when it casts shadows), the scene scale from its
    // root box, the shapes' poses recorded and the flag cleared; else the
    // tree's item boxes refreshed.
    void UpdateSceneTree();
    // The shading records of a batch of hits (see the .cpp). The counters,
    // when given, count the hits that need a transmitted or reflected ray;
    // without one no such ray is asked for.
    void ShadeHits(int32_t count, const CZRTHit* hits, const CZRTSurfacePoint* points, const CZRTRay* rays,
                   CZRTShadeRecord* records, int32_t* transmitCounter, int32_t* reflectCounter) const;

    // The light bits of a batch of hits: bit i set when light i reaches the
    // hit (always for a light casting no shadows, or a hit with no face).
    // lightCache holds one entry per light: the blocker that last shadowed
    // it on this thread, tried before the scene tree.
    void TraceShadows(int32_t count, CZRTHit* hits, const CZRTSurfacePoint* points, CZRTHit* lightCache,
                      CZRTTaskData_Traversal& traversal) const;

    // ---- Light tracing (LightTracing.cpp) ----------------------------------------------
    // The lights step's resets: every light's photons of the current pass
    // back to none emitted, and every worker's light cache emptied.
    void ResetLightCounters();
    // The light-tracing step from where it stopped: with light tracing
    // stale and on, the tracer prepared on this thread's traversal data,
    // one light traced after another with the clock read after each, then
    // finished and its grid refined; with it off only its counters
    // cleared. True when the step is done (the stale flag cleared), false
    // when the time ran out first.
    bool RunLightTracingStep();
    const std::vector<std::unique_ptr<CZRTShape>>& GetShapeList() const { return m_shapes; }
    const std::vector<std::unique_ptr<CZRTLight>>& GetLightList() const { return m_lights; }
    // ---- Paths (RTPathTrace.cpp) -----------------------------------------------------
    // The path step at a depth: shades the batch (hits, their attributes and
    // the rays that found them) into records, traces the transmitted rays
    // (while depth < the transmission depth) and then the reflected ones
    // (while depth < the reflection depth) into data's arrays of this depth,
    // with their shadows, recurses on their hits and adds their colours by
    // the records' weights. A reflection fades by u = sqrt(min(1, distance /
    // reach)): its weight is scaled by 1 - u, and one that escapes or ends
    // at its reach adds nothing. At depth 0 each hit's path caches name the
    // shape its paths found, tried before the scene tree next time. data
    // must be prepared for the current settings.
    void TracePathLevel(int32_t count, CZRTHit* hits, CZRTSurfacePoint* points, const CZRTRay* rays,
                        CZRTShadeRecord* records, CZRTTaskData_RayTracing& data,
                        CZRTTaskData_Traversal& traversal, int32_t depth) const;

    // The meshes LockMeshes locked, with their masks.
    const std::vector<std::pair<CZMeshSurface*, uint32_t>>& GetLockedMeshes() const { return m_lockedMeshes; }

    // ---- Change detection (RTChanges.cpp) ------------------------------------------
    // The six detectors in order: settings, camera, lights, objects, moved
    // shapes, materials. True when any found a change; fullRestart when the
    // picture the render starts from (the viewer's OpenGL picture) no longer
    // shows the scene: a new camera view, objects added or removed or a
    // material changed without a partial update, or a shape moved.
    bool DetectChanges(bool& fullRestart);
    bool DetectCameraChange();
    bool DetectLightChanges();
    bool DetectObjectChanges(bool& fullRestart);
    bool DetectMovedShapes();
    bool DetectMaterialChanges(bool& fullRestart);
    // Keeps the shapes whose object is still a ray-traced shape (their tile
    // records remapped, tiles that showed a removed one invalidated) and
    // mirrors the new ones (the tiles under them invalidated).
    void UpdateShapesIncrementally();
    // Flags the tiles whose records show a shape marked in changed (bit 0;
    // bit 1 a shape that becomes textured). Answers the tile bits it set.
    uint8_t InvalidateShapeTiles(const std::vector<uint8_t>& changed, bool becomesTextured);
    // Appends the object of every mirrored shape whose pose moved since the
    // scene tree was built; false when there is none.
    bool CollectMovedShapes(CZObjectPtrFArray& list) const;
    // The mode and the sample count ask for anti-aliasing samples.
    bool CallsForAA() const { return m_aaMode != 1 && m_aaSamples >= 2; }
    // Before an anti-aliasing setting takes the new mode and sample count:
    // asks the main pass to shade every pixel again from its records when
    // pixels anti-aliased under the old setting would otherwise stay.
    void ReshadeIfAAPixelsWouldStay(int32_t newMode, int32_t newSamples);
    // An anti-aliasing setting changed: the anti-aliasing of every tile is
    // stale, not only of the tiles a partial update flagged.
    void EndPartialAAUpdate();

    // ---- Steps of a render (RTSteps.cpp) ---------------------------------------------
    // The units of the whole render (total) from what is stale; done 0.
    void ComputeWorkUnits();
    // Done / total units, 0 for a total of 0; below 1 until the render is
    // finished, so that a viewer waiting for 1 never stops a render early.
    float GetProgress() const;
    // The camera's progress value = GetProgress.
    void UpdateCameraProgress();
    // What a start does before its first step: -8 while running, -1 unless
    // ready with a camera and an image; else the image filled from the
    // background (taken only when it holds exactly width x height x 3
    // bytes, else black), the work planned, the clock started and the
    // state advanced to setup: 0.
    [[nodiscard]] int32_t BeginRender(const uint8_t* background, size_t backgroundBytes);
    // After a start's or continue's steps: time inside steps (the call's
    // duration, added to the earlier ones unless first) and the elapsed
    // time. The result of the call for the steps' result.
    void EndCall(const CZTimeStamp& callStart, bool first);
    [[nodiscard]] int32_t CallResult(int32_t stepResult) const;
    // One time-sliced call: from the current state, every step that
    // completes within the budget (milliseconds) and as much of the next
    // as fits; the passes' per-thread statistics and units merged after
    // them and the camera's progress set at the end. Answers 7.
    [[nodiscard]] int32_t Step(int32_t budgetMs);
    // Starts a render from ready: the picture from the background (exactly
    // width x height x 3 bytes, else black) and the first call's steps.
    // 7 finished, 10 more remains, -8 already running, -1 not ready, no
    // camera or no image.
    [[nodiscard]] int32_t Start(int32_t budgetMs, const uint8_t* background, size_t backgroundBytes);
    // The next call's steps: 7 finished (also when already finished), 10
    // more remains, -1 not started.
    [[nodiscard]] int32_t Continue(int32_t budgetMs);
    // The traversal statistics of the passes of the last call.
    const CZKdTraversalStats& GetSceneTraversalStats() const { return m_sceneTraversalStats; }
    const CZKdTraversalStats& GetMeshTraversalStats() const { return m_meshTraversalStats; }
    int64_t GetStepTimeMs() const { return m_stepTimeMs; }
    int64_t GetElapsedMs() const { return m_elapsedMs; }
    // The steps this file runs: setup (0), scene sync (1), kd-trees (2),
    // lights (3) and done (9). Each advances the state when complete; scene
    // sync waits (time up) while a material's image downloads.
    void RunSetupStep();
    void RunSceneSyncStep();
    void RunKdTreeStep();
    void RunLightsStep();
    void RunDoneStep();
    // Workers only read the scene: every mirrored shape's pose matrices are
    // brought up to date on the calling thread before a pass, so that no
    // worker rebuilds one in place.
    void UpdateShapePoses();
    // The mesh-tree pass: with mesh trees stale, every mirrored mesh's tree
    // built (threaded: over TBB workers with their own scratch), the
    // statistics merged and the largest depth recorded.
    void UpdateMeshTrees();
    // The trees of meshes first ... end - 1 with one worker's scratch.
    void BuildMeshTrees(int32_t first, int32_t end, CZRTTaskData_UpdateMeshKdTrees& data);
    void UpdateMaxMeshTreeDepth();
    int32_t GetMaxMeshTreeDepth() const { return m_maxMeshDepth; }
    const CZKdBuildSettings& GetMeshBuildSettings() const { return m_meshBuildSettings; }
    const CZKdBuildStats& GetMeshBuildStats() const { return m_meshBuildStats; }

private:
    // Frees the records and buffers, rebuilds the grid and allocates them
    // again.
    void RebuildTiles();
    const CZAllocMode* RecordAllocMode() const;
    void CollectLiveMeshes();
    // Around the passes of a call: every worker's traversal statistics and
    // work counters emptied, then added into the renderer's.
    void ResetPassCounters();
    void MergePassCounters();
    // Sets the candidate and ray-traced-shape bits of every object of the
    // world; answers the number of objects.
    size_t MarkWorldObjects(CZWorld* world);
    // The tiles under an object's screen rectangle get the main and
    // anti-aliasing bits.
    void InvalidateObjectTiles(CZObject& object);

    // The closest hit of a secondary ray (its tMax shortened to it) with the
    // hit's attributes; with a shape cache, that shape is tried first, and
    // the cache follows what was found. False, the hit empty, on a miss.
    bool FindPathHit(CZRTRay& ray, const CZRTHit& parent, int32_t* shapeCache, CZRTHit& hit,
                     CZRTSurfacePoint& point, CZRTTaskData_Traversal& traversal) const;

    CZWorld* CurrentWorld() const;
    void CreateTaskData(bool threaded);
    void SetViewStaleFlags();

    // Bindings.
    CZFramework* m_framework = nullptr;
    CZUniverse* m_universe = nullptr;
    CZViewMgr* m_viewMgr = nullptr;
    CZCamera* m_camera = nullptr;

    // Settings.
    bool m_shadows = true;
    int32_t m_transmissionDepth = 4;
    int32_t m_reflectionDepth = 1;
    float m_highlightScale = 100.0f;
    int32_t m_aaMode = 2;
    int32_t m_aaSamples = 5;
    float m_edgeContrast = 0.1f;
    int32_t m_edgeThreshold = 25;
    bool m_shadowReuse = false;
    float m_toneKey = 0.05f;
    bool m_lightTracing = true;
    uint32_t m_photonCount = 20000;
    CZRTLightTracingParams m_lightTracingParams;
    int32_t m_requestedLevel = 0;
    int32_t m_appliedLevel = 0;
    int32_t m_qualityCounterSeen = -1;
    int32_t m_lightTracingCounterSeen = -1;

    // Camera view.
    ZViewportRect m_viewport;
    CZMatrix4 m_worldToClip;
    CZMatrix4 m_clipToWorld;
    CZVector3 m_cameraPosition;
    float m_background[3] = {0.0f, 0.0f, 0.0f};
    int32_t m_cameraCounterSeen = -1;
    int32_t m_cameraPoseCounterSeen = -1;
    CZRTClipRect m_clipRect;

    // Image.
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    CZImageBuffer m_image;
    std::vector<float> m_colors;

    // Scene.
    CZKdTree m_sceneTree;
    float m_sceneEpsilon = 1e-6f;
    float m_sceneTolerance = 1e-4f;
    float m_lightScale = 100.0f;
    int32_t m_maxMeshDepth = 0;

    // Control.
    int32_t m_state = -3;
    int32_t m_position = 0;
    int32_t m_batchSize = 50;
    int32_t m_clockCounter = 0;
    bool m_timeUp = false;
    CZTimeStamp m_startTime;
    int64_t m_elapsedMs = 0;

    CZRTStaleFlags m_flags;

    // Tiles, tone mapping, the clock and the work done.
    CZRTTileGrid m_tiles;
    // Counts RebuildTiles calls, so that a caller can tell whether a call
    // in between rebuilt the grid already.
    uint64_t m_tileBuilds = 0;
    CZRTLuminanceStats m_luminance;
    CZTimeStamp m_deadline;
    CZRTWorkCounters m_work;
    // Scene mirror.
    std::vector<std::unique_ptr<CZRTShape>> m_shapes;
    std::vector<std::unique_ptr<CZRTMesh>> m_meshes;
    std::vector<CZRTMaterial*> m_materials;  // one reference each
    std::vector<CZRTTexture*> m_textures;    // one reference each
    std::vector<std::unique_ptr<CZRTLight>> m_lights;
    std::vector<std::pair<CZMeshSurface*, uint32_t>> m_lockedMeshes;
    bool m_selectionOnly = false;
    bool m_materialsStale = true;

    // Image frame.
    CZVector3 m_frameEye;
    CZVector3 m_frameCorner;
    CZVector3 m_frameAcross;
    CZVector3 m_frameUp;
    // The unit view direction, and whether rays run parallel to it.
    CZVector3 m_frameAxis;
    bool m_frameOrthographic = false;

    // Per-thread data.
    std::unique_ptr<CZRTTaskDataSets> m_taskDataSets;
    std::unique_ptr<CZRTSerialTaskData> m_serialTaskData;
    bool m_threadedKdTrees = false;
    bool m_threadedLightTracing = false;
    bool m_threadedSamples = false;

    // Mesh trees and the time spent in steps.
    CZKdBuildSettings m_meshBuildSettings;
    CZKdBuildStats m_meshBuildStats;
    // The meshes of the mesh list a shape still shows (none for the others),
    // as the mesh-tree pass reads them.
    std::vector<CZMeshSurface*> m_liveMeshes;
    int64_t m_stepTimeMs = 0;
    CZKdTraversalStats m_sceneTraversalStats;
    CZKdTraversalStats m_meshTraversalStats;
    // Per tone work item, the luminances of its samples that hit.
    std::vector<std::vector<float>> m_toneLuminances;
};
