#pragma once
// CZPickBuffer: which objects lie under a small region of a 3D view. The
// current world is drawn once more on the picking port in OpenGL selection
// mode, each object (and the gizmo of the processor being manipulated) under
// its own selection name, and the hit records OpenGL writes into the
// 8192-word selection buffer are kept until the next pick.
//
// Selection names are 32 bits wide, entity addresses 64: an object or
// processor is named by its index in a table the pick fills (1 for the first
// entity drawn, 0 for none), and the records are mapped back through that
// table. Names pushed below an object's (a geometry and its control points)
// stay as the scene writes them.
//
// The view manager makes one per framework at its initialisation (Attach
// binds the framework and the view manager's viewer services and takes a
// picking port from them; Detach gives it back). Viewers pick through
// CZViewer3D::Pick.
#include "scene/entity/EntityPtrArrays.h"

#include <cstdint>
#include <span>
#include <vector>

class CZEntity;
class CZGraphPortPicking_OGL;
class CZViewer3D;
class IZFramework;
class IZViewerServices;
struct CZDrawContext;

class CZPickBuffer {
public:
    static constexpr int32_t kBufferWords = 8192;

    // No hits, no port, nothing bound.
    CZPickBuffer();
    // Clears and forgets the framework, the view manager and the port
    // (which the view manager takes back through Detach).
    ~CZPickBuffer();
    CZPickBuffer(const CZPickBuffer&) = delete;
    CZPickBuffer& operator=(const CZPickBuffer&) = delete;

    // Binds the framework and the view manager and takes a picking port from
    // the view manager: the port, or null when none could be made.
    CZGraphPortPicking_OGL* Attach(IZFramework* framework, IZViewerServices* viewManager);
    // The picking port goes back to the view manager.
    void Detach();
    CZGraphPortPicking_OGL* GetPort() const { return m_port; }

    // No hits and no names; the entity list empty and to be built again.
    void Clear();
    // One pick of the region of w × h pixels centred on (x, y) (window
    // pixels of the viewer's port, y downwards) with the viewer's camera
    // and the options the viewer prepared (renderMode the pass mode). A
    // selection-buffer overflow leaves no hits at all. Without a port or
    // without a viewer port nothing is drawn and no hits are left.
    void Pick(CZViewer3D* viewer, CZDrawContext* options, int32_t x, int32_t y, int32_t w, int32_t h);

    // The hit records of the last pick (number of names, minimum depth,
    // maximum depth, the names), in the order OpenGL wrote them.
    int32_t GetHitCount() const { return m_hitCount; }
    std::span<const uint32_t> GetSelectionBuffer() const { return m_buffer; }
    // The entity an object or processor name of the last pick stands for;
    // null for 0 and for names the pick did not give out.
    CZEntity* GetNamedEntity(uint32_t name) const;
    // The entities of the records with exactly one non-zero name, in record
    // order (which follows drawing order); built once per pick.
    const CZEntityPtrFArray& GetEntities();
    // Of those records, the entity of the one with the smallest minimum
    // depth (compared unsigned; the earlier on a tie); null without one.
    CZEntity* GetNearestHit() const;

private:
    // The next name for an entity drawn in this pick.
    int32_t NameFor(CZEntity* entity);
    void DrawObjects(CZViewer3D& viewer, CZDrawContext* options);
    // Calls f(record start, name count) for every complete hit record.
    template <typename F>
    void ForEachRecord(F&& f) const;

    int32_t m_hitCount = 0;
    std::vector<uint32_t> m_buffer;
    CZEntityPtrFArray m_entities;
    bool m_entitiesBuilt = false;
    std::vector<CZEntity*> m_names;
    CZGraphPortPicking_OGL* m_port = nullptr;
    IZFramework* m_framework = nullptr;
    IZViewerServices* m_viewManager = nullptr;
};
