/*
 * Plays a progressive renderer without tracing a ray: Start and Continue move one state field to
 * values set beforehand, Reset takes it back to kReady, and IsFinished is read from it. The size
 * given by SetView or SetImageSize measures both the background that Start copies and the picture
 * that FillImage paints, so it has to be set before either. The picture, progress and valid byte
 * are separate fields that need not agree with the state. The object marker lives in statics
 * shared by every instance.
 */
#pragma once
// A ray-trace renderer for tests: each answer is set by the test (state,
// progress, picture, valid byte, change reports, moved shapes, the results
// of Start and Continue) and each call is recorded. Objects are marked by a
// function the test gives (ZScriptedRTRenderer::InstallMarker).
#include "render/viewers/RTRendererInterface.h"
#include "scene/objects/ObjectPtrFArray.h"

#include <functional>
#include <memory>
#include <vector>

class ZScriptedRTRenderer : public IZRTRenderer {
public:
    // --- Lifecycle and statistics -------------------------------------------
    int32_t Initialize(IZFramework*) override { return initializeResult; }
    void Stop() override { ++stops; }
    void Release() override { ++releases; }
    int32_t GetRenderTimeMs() const override { return 0; }
    int32_t GetElapsedTimeMs() const override { return 0; }
    float GetToneMappingSwitch() const override { return -1.0f; }
    ZRTToneMapStats GetToneMappingStats() const override { return {}; }
    void GetKdTreeBytes(uint64_t& nodes, uint64_t& leaves) const override { nodes = leaves = 0; }
    void SetQualityLevel(bool, int32_t) override {}

    // --- Progressive rendering ------------------------------------------------
    int32_t GetState() const override { return state; }
    // Records the budget and the background (copied, the picture's size);
    // the picture becomes the background or black; then the scripted state
    // and result.
    int32_t Start(int32_t budgetMs, const uint8_t* background) override {
        startBudgets.push_back(budgetMs);
        startedWithBackground.push_back(background != nullptr);
        // Three bytes a pixel without row padding: 64 by 48 gives 9216, and background must hold
        // at least that many.
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        if (background) {
            lastBackground.assign(background, background + size);
        } else {
            lastBackground.clear();
        }
        // Without fillOnStart the picture from an earlier FillImage survives the start.
        if (fillOnStart) image = background ? lastBackground : std::vector<uint8_t>(size, 0);
        // The state moves even when startResult is scripted as a failure.
        state = stateAfterStart;
        return startResult;
    }
    int32_t Continue(int32_t budgetMs) override {
        continueBudgets.push_back(budgetMs);
        // A negative state refuses to go on and stays as it is, though the budget is already
        // recorded.
        if (state < 0) return -1;
        state = stateAfterContinue;
        return continueResult;
    }
    // Only the state goes back; picture, progress and valid byte keep their values.
    void Reset() override {
        ++resets;
        state = kReady;
    }
    float GetProgress() const override { return progress; }
    bool IsFinished() const override { return state == kFinished || state > 6; }
    ZRTImage GetImage() const override {
        // The size answered is the present one, so a picture filled before a size change no longer
        // matches it.
        if (image.empty()) return {};
        return {image.data(), width, height};
    }
    bool IsImageValid() const override { return imageValid; }

    // --- View -------------------------------------------------------------------
    void SetCamera(CZCamera* c) override { camera = c; }
    // Unlike SetView, this is not counted in views.
    void SetImageSize(int32_t w, int32_t h) override {
        width = w;
        height = h;
    }
    void SetView(int32_t w, int32_t h, CZCamera* c) override {
        ++views;
        width = w;
        height = h;
        camera = c;
    }

    // --- Changes ------------------------------------------------------------------
    bool DetectChanges(bool& backgroundAffected) override {
        ++detections;
        backgroundAffected = reportBackgroundAffected;
        return reportChanged;
    }
    // Appends to what the list already holds; the answer depends on movedShapes alone.
    bool CollectMovedShapes(CZObjectPtrFArray& list) override {
        ++collections;
        for (CZObject* object : movedShapes) list.Append(object);
        return !movedShapes.empty();
    }

    // A picture of one colour.
    void FillImage(uint8_t r, uint8_t g, uint8_t b) {
        image.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
        for (size_t i = 0; i < image.size(); i += 3) {
            image[i] = r;
            image[i + 1] = g;
            image[i + 2] = b;
        }
    }

    // The marker used for every world while this renderer is installed.
    static void InstallMarker(std::function<void(CZWorld*, CZMaterial*)> marker) {
        Marker() = std::move(marker);
        // An empty function takes the hook out again; the static outlives the test that set it, so
        // each test must do this itself.
        ZSetRTObjectMarker(Marker() ? &MarkThroughTest : nullptr);
    }
    static std::function<void(CZWorld*, CZMaterial*)>& Marker() {
        static std::function<void(CZWorld*, CZMaterial*)> marker;
        return marker;
    }
    static void MarkThroughTest(CZWorld* world, CZMaterial* material) {
        // Counts before looking for a marker, and the count is not cleared by InstallMarker.
        ++MarkCount();
        if (Marker()) Marker()(world, material);
    }
    static int& MarkCount() {
        static int count = 0;
        return count;
    }

    // Scripted answers.
    int32_t initializeResult = 7;
    int32_t state = kReady;
    int32_t stateAfterStart = 0;
    int32_t stateAfterContinue = 0;
    int32_t startResult = 10;
    int32_t continueResult = 10;
    float progress = 0.0f;
    bool imageValid = false;
    bool fillOnStart = false;
    bool reportChanged = false;
    bool reportBackgroundAffected = false;
    std::vector<CZObject*> movedShapes;
    std::vector<uint8_t> image;
    int32_t width = 0;
    int32_t height = 0;
    CZCamera* camera = nullptr;

    // Recorded calls.
    std::vector<int32_t> startBudgets;
    std::vector<bool> startedWithBackground;
    std::vector<uint8_t> lastBackground;
    std::vector<int32_t> continueBudgets;
    int resets = 0, views = 0, detections = 0, collections = 0, stops = 0, releases = 0;
};
