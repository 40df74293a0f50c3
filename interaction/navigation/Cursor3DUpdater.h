#pragma once
// CZ3DCursorUpdater: keeps a 3D cursor (scene/objects/Cursor3D.h) under the
// pointer. Each evaluation puts the cursor's own pose on the camera's near
// plane under the pointer, turned like the camera, and each cursor item i on
// the view ray through the pointer at the depth of reference pose i (a
// depth factor f of the item moves that depth towards the near plane: 1
// keeps it, 0 puts the item on the near plane, 0.5 halfway). Item i and
// reference i are paired only while both exist; items beyond the
// references are left alone.
//
// It works only while its camera is the camera of the main view; the view
// manager hands it the new camera when the view switches (SetCamera).
//
// Ports, nothing while there is no camera:
//   inputs   0 (camera, -2), 1 (camera's pose, 20002010),
//            2 + i (reference pose i, 20002000)
//   outputs  0 (cursor's pose, 20002010), 1 + i (item pose i, 20002010)
//
// Stream: tags 10270/10271, the processor data; references: the cursor
// (class 18), the camera (class 47; one that does not resolve leaves the
// updater without a camera), an int32 count, then the reference poses
// (class 49).
#include "foundation/runtime/ClassIds.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/modifiers/GeomModifier.h"
#include "interaction/InteractionClassIds.h"
#include "scene/objects/Camera.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <vector>

class CZ3DCursorUpdater : public CZProcessor, public IZ3DCursorUpdater {
public:
    Z_DECLARE_CLASS_ID(zcid::k3DCursorUpdater, CZProcessor)

    CZ3DCursorUpdater() = default;
    ~CZ3DCursorUpdater() override = default;

    uint16_t GetRecordTag() const override { return zcode::k3DCursorUpdater; }
    uint16_t GetRecordEndTag() const override { return zcode::k3DCursorUpdater + 1; }

    // ---- The view manager's retargeting -------------------------------------
    CZCamera* GetCursorCamera() const override { return m_camera.Get(); }
    // Leaves the old camera and its pose, follows the new one (null: none)
    // and has the framework relink the updater.
    void SetCamera(CZCamera* camera) override;

    CZ3DCursor* GetCursor() const { return m_cursor.Get(); }
    int32_t GetReferenceCount() const { return static_cast<int32_t>(m_references.size()); }
    CZFullKS* GetReferenceAt(int32_t i) const;

    // Joins the input lists of the camera, its pose, every reference pose
    // and the cursor, and the output lists of the cursor's pose and of the
    // item poses paired with a reference. UnlinkAll leaves them.
    void LinkAll();
    void UnlinkAll();

    // ---- Processor ---------------------------------------------------------------
    int32_t GetInputCount() const override;
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // False for the camera and the reference poses (their removal is
    // handled here); otherwise true only for -2.
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    // The camera: the updater forgets it. A reference pose: it goes with
    // its cursor item.
    void OnInputEntityRemoved(CZEntity* entity, bool whole) override;
    // 5555 without its camera in the main view, without a port, a pointer
    // or a cursor; otherwise moves the cursor and its items and answers 7.
    [[nodiscard]] int32_t Evaluate() override;

    // ---- Record --------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    // Item poses paired with a reference.
    int32_t PairedCount() const;
    void AskForRelink();

    ZEntityLink<CZ3DCursor> m_cursor;
    ZEntityLink<CZCamera> m_camera;
    std::vector<ZEntityLink<CZFullKS>> m_references;
};
