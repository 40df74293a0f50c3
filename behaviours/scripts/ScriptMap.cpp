/*
 * Keeps one compiled expression tree, answers which entity parameters it refers to, evaluates it
 * and moves it through streams. References are asked for in two steps: a count call fills
 * m_inputCount or m_outputCount, and the indexed getters check against that number. Whatever
 * replaces the tree or its links sets both counts back to -1. SetCompiledTree and ReadRefs also
 * wrap their change in two calls of TellClients, so that owners can unlink from the old references
 * and link to the new ones. In streams the data part carries the tree and the refs part its links.
 */
#include "behaviours/scripts/ScriptMap.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/FrameworkInterface.h"

#include <vector>

CZScriptMap::~CZScriptMap() = default;

int32_t CZScriptMap::GetInputCount() {
    m_inputCount = m_tree ? m_tree->CountWorldRefs() : 0;
    return m_inputCount;
}

// The index is checked against the stored count, not a fresh one. While that count is -1, each
// index is refused, so GetInputCount or GetOutputCount must run first. Both results are cleared
// before any check, so a false answer leaves no old entity behind.
bool CZScriptMap::GetReference(bool input, int32_t i, CZEntity*& entity, CZParamID& id) {
    entity = nullptr;
    id = zparam::kNone;
    if (!m_tree || i < 0 || i >= (input ? m_inputCount : m_outputCount)) return false;
    if (input)
        m_tree->GetWorldRef(i, entity, id, GetFramework());
    else
        m_tree->GetWorldRef2(i, entity, id, GetFramework());
    return entity != nullptr;
}

bool CZScriptMap::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) {
    return GetReference(true, i, entity, id);
}

int32_t CZScriptMap::GetOutputCount() {
    m_outputCount = m_tree ? m_tree->CountWorldRefs2() : 0;
    return m_outputCount;
}

bool CZScriptMap::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) {
    return GetReference(false, i, entity, id);
}

bool CZScriptMap::DependsOnParam(CZEntity* entity, CZParamID id) {
    if (!entity) return false;
    CZEntity* ref = nullptr;
    CZParamID refId = zparam::kNone;
    // The count call in the loop head also refreshes the limit that GetInput checks.
    for (int32_t i = 0, n = GetInputCount(); i < n; ++i)
        if (GetInput(i, ref, refId) && ref == entity && entity->ParamsRelated(id, refId)) return true;
    for (int32_t i = 0, n = GetOutputCount(); i < n; ++i)
        if (GetOutput(i, ref, refId) && ref == entity && entity->ParamsRelated(id, refId)) return true;
    return false;
}

int32_t CZScriptMap::Evaluate(CZTypedValue& value) {
    IZFramework* framework = GetFramework();
    if (!m_tree || !framework) return kEvalNoValue;
    return m_tree->Evaluate(m_displayUnits, value, framework);
}

void CZScriptMap::ResetEvaluation() {
    if (m_tree && GetFramework()) m_tree->Reset(GetFramework());
}

void CZScriptMap::TellClients(bool changed) {
    // A client may leave the owner list while it is told: walk a copy.
    const std::vector<CZEntity*> owners(GetOwners().GetItems().begin(), GetOwners().GetItems().end());
    for (CZEntity* owner : owners) {
        IZScriptMapClient* client = ZAsScriptMapClient(owner);
        if (!client) continue;
        if (changed)
            client->OnScriptChanged(*this);
        else
            client->OnScriptChanging(*this);
    }
}

void CZScriptMap::SetCompiledTree(CZJSNode* tree) {
    TellClients(false);
    // Resetting a unique_ptr to the pointer it already holds would delete the tree still in use,
    // so the same tree is kept.
    if (tree != m_tree.get()) m_tree.reset(tree);
    m_inputCount = m_outputCount = -1;
    TellClients(true);
}

std::span<const CZParamRow> CZScriptMap::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamMember<&CZScriptMap::m_displayUnits>(kDisplayUnitsParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZScriptMap::Reset() {
    m_text.Free();
    m_tree.reset();
    m_inputCount = m_outputCount = -1;
    CZDataMap::Reset();
}

int32_t CZScriptMap::WriteData(CZOStream& stream) {
    int32_t result = CZDataMap::WriteData(stream);
    if (result < 0) return result;
    if (stream.GetPhase() == 1) {
        result = stream.WriteString(m_text.GetText());
        if (result < 0) return result;
    }
    // WriteRefs makes the same test, so a tree left out here has no links written either.
    const bool present = IsTreeWritten();
    result = stream.WriteBools2(m_displayUnits, present);
    if (result < 0 || !present) return result;
    return ZWriteJSNode(stream, m_tree.get());
}

int32_t CZScriptMap::ReadData(CZIStream& stream) {
    int32_t result = CZDataMap::ReadData(stream);
    if (result < 0) return result;
    if (stream.GetPhase() == 1) {
        const char* text = nullptr;
        int32_t length = 0;
        result = stream.ReadString(text, length);
        if (result < 0) return result;
        m_text.AssignCStr(text);
    }
    bool present = false;
    // Streams before 4.5.4 hold a single bool, the presence flag; there the display-units option
    // keeps its current value.
    if (stream.IsVersionAtLeast(4, 5, 4)) {
        bool option = m_displayUnits;
        result = stream.ReadBools2(option, present);
        if (result < 0) return result;
        m_displayUnits = option;
    } else {
        result = stream.ReadBool(present);
    }
    if (result < 0) return result;
    // The old tree goes before the new one is read, so an absent tree or a failed reading leaves
    // none.
    m_tree.reset();
    m_inputCount = m_outputCount = -1;
    if (!present) return zr::kOk;
    CZJSNode* tree = nullptr;
    result = ZReadJSNode(stream, tree);
    if (result < 0) return result;
    m_tree.reset(tree);
    return zr::kOk;
}

int32_t CZScriptMap::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    if (!IsTreeWritten()) return zr::kNotHandled;
    if (!framework) return zr::kFail;
    return m_tree->WriteLinks(stream, *framework);
}

int32_t CZScriptMap::ReadRefs(CZIStream& stream) {
    if (!m_tree) return zr::kNotHandled;
    IZFramework* framework = GetFramework();
    TellClients(false);
    const int32_t result = framework ? m_tree->ReadLinks(stream, *framework) : zr::kFail;
    // A failed reading may already have changed some links, so the counts are dropped and the
    // second notice follows in either case.
    m_inputCount = m_outputCount = -1;
    TellClients(true);
    return result;
}
