#pragma once
// CZScriptMap: the data map that holds one compiled expression tree (and,
// in level-1 streams, its source text). Custom relations, custom sensors
// and custom actions use it: they are its owners (clients), evaluate it and
// link themselves to the world parameters it reads; it tells them before
// and after its tree or its links change (IZScriptMapClient).
//
// The tree is written only when every world reference in it still has its
// entity, so a saved stream never holds a dangling reference.
#include "behaviours/scripts/JSNode.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/text/String.h"
#include "geometry/model/DataMap.h"
#include "scene/processing/ScriptMapInterface.h"

#include <cstdint>
#include <memory>

class CZScriptMap : public CZDataMap, public IZScriptMap {
public:
    Z_DECLARE_CLASS_ID(zcid::kScriptMap, CZDataMap)
    Z_DECLARE_PARAMS(CZScriptMap, CZDataMap)
    static constexpr CZParamID kDisplayUnitsParam = zscript::kDisplayUnitsParam;

    CZScriptMap() = default;
    ~CZScriptMap() override;

    uint16_t GetRecordTag() const override { return 20400; }
    uint16_t GetRecordEndTag() const override { return 20401; }

    // IZScriptMap
    bool HasCompiledTree() const override { return m_tree != nullptr; }
    bool AreLinksComplete() const override { return !m_tree || m_tree->AreLinksValid(); }
    int32_t GetInputCount() override;
    bool GetInput(int32_t i, CZEntity*& entity, CZParamID& id) override;
    int32_t GetOutputCount() override;
    bool GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) override;
    bool DependsOnParam(CZEntity* entity, CZParamID id) override;
    [[nodiscard]] int32_t Evaluate(CZTypedValue& value) override;
    void ResetEvaluation() override;
    void DropCompiledTree() override { SetCompiledTree(nullptr); }

    // Replaces the tree (taking ownership of the new one, which may be
    // null); the clients hear of it before and after.
    void SetCompiledTree(CZJSNode* tree);
    CZJSNode* GetCompiledTree() const { return m_tree.get(); }
    void SetScriptText(const char* text) { m_text.AssignCStr(text); }
    const CZString& GetScriptText() const { return m_text; }
    bool GetDisplayUnits() const { return m_displayUnits; }

    // Parameter kDisplayUnitsParam (bool): the display-units option.

    // Empties the text and drops the tree, then the data-map reset.
    void Reset() override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    // The tree is written (and its links) only when its links are all valid.
    bool IsTreeWritten() const { return m_tree && m_tree->AreLinksValid(); }
    // Before (changed false) or after a change: every client of the owner list.
    void TellClients(bool changed);
    bool GetReference(bool input, int32_t i, CZEntity*& entity, CZParamID& id);

    CZString m_text;
    std::unique_ptr<CZJSNode> m_tree;
    bool m_displayUnits = true;
    // The input count of the last GetInputCount; -1 before any (or after the
    // tree or its links changed).
    int32_t m_inputCount = -1;
    int32_t m_outputCount = -1;
};
