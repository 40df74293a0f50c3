/*
 * Adapts a CZViewer3D to the IZScheduledViewer interface by forwarding the calls to it, so the
 * scheduler's redraw pass can ask for its state and draw it without knowing the viewer class.
 */
#pragma once
// CZScheduledViewer3D: a 3D viewer as the update scheduler drives it (its
// paint state, frame interval and timing, and its redraw).
#include "framework/loop/UpdateScheduler.h"
#include "render/viewers/Viewer3D.h"

#include <cstdint>

class CZScheduledViewer3D : public IZScheduledViewer {
public:
    explicit CZScheduledViewer3D(CZViewer3D& viewer) : m_viewer(viewer) {}
    bool CanPaint() const override { return m_viewer.CanPaint(); }
    float GetFrameInterval() const override { return m_viewer.m_frameInterval; }
    bool IsViewer3D() const override { return true; }
    bool IsCurrentView() const override { return m_viewer.IsCurrentView(); }
    bool HasPendingRefinement() const override { return m_viewer.HasPendingRefinement(); }
    bool IsFrameTimingStarted() const override { return m_viewer.HasFrameTimingStarted(); }
    void CountFrame() override { m_viewer.CountFrame(); }
    void Render(bool poolList, bool hostHandler, int32_t flags) override {
        m_viewer.Render(poolList, hostHandler, flags);
    }
    void SuspendPaint() override { m_viewer.SuspendPaint(); }
    void ResumePaint() override { m_viewer.ResumePaint(); }

private:
    // Held by reference and not owned: the viewer must outlive this adapter, and the adapter must
    // stay alive while a scheduler's viewer list points to it.
    CZViewer3D& m_viewer;
};
