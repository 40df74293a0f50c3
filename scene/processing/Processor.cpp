/*
 * Gives processors their common parameters, streamed flags and links to the entities they read and
 * write. Activation through the parameter is passed to the scheduler instead of setting the flag
 * here. Each attachment is recorded with the entity's life token, and detaching or destruction
 * uses that record to reach only entities that still exist.
 */
#include "scene/processing/Processor.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/processing/PDG.h"
#include "scene/world/FrameworkInterface.h"

CZProcessor::~CZProcessor() {
    // The graph and the entities would otherwise keep pointers to us.
    if (m_graph) m_graph->RemoveProcessor(this);
    DetachFromAllEntities();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZProcessor::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZProcessor::IsActive, &CZProcessor::SetActiveParam>(
            kActiveParam, zpf::kWritableAnimatable | zpf::kConditional),
        ZParamAccess<&CZProcessor::IsGizmoVisible, &CZProcessor::SetGizmoVisible>(kGizmoVisibleParam,
                                                                                  zpf::kWritableAnimatable),
    };
    return kRows;
}

bool CZProcessor::IsParamWritable(CZParamID id) const {
    const CZParamRow* row = FindParamRow(id);
    // Conditional rows, such as the active parameter, are locked while the processor is
    // interactive; other ids follow the inherited rule.
    if (row && (row->flags & zpf::kConditional)) return row->IsWritable() && !IsInteractive();
    return CZIOEntity::IsParamWritable(id);
}

void CZProcessor::SetActiveParam(bool on) {
    // The framework enables or disables through the graph, which keeps the
    // flag; without a framework there is no graph to ask.
    if (on == m_active) return;
    if (IZFramework* framework = GetFramework()) {
        if (on)
            framework->Scheduler().EnableProcessor(this);
        else
            framework->Scheduler().DisableProcessor(this);
    }
}

// ---------------------------------------------------------------------------
// Stream data

int32_t CZProcessor::WriteData(CZOStream& stream) {
    const int32_t result = CZIOEntity::WriteData(stream);
    if (result < 0) return result;
    return stream.WriteBools2(m_interactionOnly, m_gizmoVisible);
}

int32_t CZProcessor::ReadData(CZIStream& stream) {
    int32_t result = CZIOEntity::ReadData(stream);
    if (result < 0) return result;
    bool interactionOnly = false, gizmoVisible = false;
    result = stream.ReadBools2(interactionOnly, gizmoVisible);
    if (result < 0) return result;
    // The members change only after both flags were read, so a failed read leaves the old values.
    m_interactionOnly = interactionOnly;
    m_gizmoVisible = gizmoVisible;
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Attached lists

void CZProcessor::Attach(CZIOEntity* entity, bool output) {
    if (!entity) return;
    // The entity is told on every call, even for a repeated attach; only the record below is kept
    // unique.
    if (output)
        entity->AddOutputProcessor(this);
    else
        entity->AddInputProcessor(this);
    // Drop what entities that are gone left behind, then remember this one.
    std::erase_if(m_registrations, [](const Registration& r) { return r.life.expired(); });
    for (const Registration& r : m_registrations)
        if (r.entity == entity && r.output == output) return;
    m_registrations.push_back({entity, entity->GetLifeToken(), output});
}

void CZProcessor::Detach(CZIOEntity* entity, bool output) {
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        if (it->entity != entity || it->output != output) continue;
        // Read before the erase, which destroys the token. A dead entity loses only its record, as
        // its pointer must not be followed.
        const bool alive = !it->life.expired();
        m_registrations.erase(it);
        if (!alive) return;
        if (output)
            entity->RemoveOutputProcessor(this);
        else
            entity->RemoveInputProcessor(this);
        return;
    }
}

void CZProcessor::AttachToInputEntity(CZIOEntity* entity) {
    Attach(entity, false);
}

void CZProcessor::AttachToOutputEntity(CZIOEntity* entity) {
    Attach(entity, true);
}

void CZProcessor::DetachFromInputEntity(CZIOEntity* entity) {
    Detach(entity, false);
}

void CZProcessor::DetachFromOutputEntity(CZIOEntity* entity) {
    Detach(entity, true);
}

void CZProcessor::DetachFromAllEntities() {
    while (!m_registrations.empty()) {
        // Copied and popped before the entity is called, so the loop shrinks the list each time
        // and holds no reference into it during the call.
        const Registration r = m_registrations.back();
        m_registrations.pop_back();
        if (r.life.expired()) continue;
        if (r.output)
            r.entity->RemoveOutputProcessor(this);
        else
            r.entity->RemoveInputProcessor(this);
    }
}
