// Feeds arbitrary bytes to a script map: its data (with the compiled tree),
// then its link pass against a few real entities; then counts and reads its
// inputs, evaluates it twice around a reset on a moving clock, writes it,
// reads the written bytes into a second map, writes that, and requires the
// two writes to be equal. The first byte selects the form: bits 0-1 the
// stream version (5.0.7, 4.5.4, 4.5.3, 1.5.104), bit 2 a level-1 stream
// (script text and two more integers per world identifier), bit 3 display
// units off.
#include "behaviours/scripts/ScriptMap.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "tests/behaviours/ExpressionTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct ZFuzzScene {
    ZFuzzScene() {
        pose.SetPositionXYZ(1, -2, 3);
        CZOrientation o;
        o.SetEulerXYZ(0.5f, 0.1f, -0.3f);
        pose.SetOrientation(o);
        CZEntity* entities[] = {&pose, &material, framework.clock};
        for (int32_t i = 0; i < 3; ++i) {
            entities[i]->SetFramework(&framework);
            entities[i]->SetStreamAddress(0x00010000 + i);
            framework.fake.entities[0x00010000 + i] = entities[i];
        }
    }
    // The product framework whose entity role resolves the scene's
    // references from its table.
    ZFakeRoleFramework<ZFakeEntityServices> framework;
    CZFullKS pose;
    CZMaterial material;
};

std::vector<uint8_t> Write(CZScriptMap& map, int32_t phase) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(phase);
    if (map.WriteData(out) < 0 || map.WriteRefs(out) < 0) std::abort();
    return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static ZFuzzScene* scene = new ZFuzzScene;
    const uint8_t selector = data[0];
    const int32_t phase = (selector & 4) ? 1 : 2;
    static const int16_t versions[4][3] = {{5, 0, 7}, {4, 5, 4}, {4, 5, 3}, {1, 5, 104}};
    const int16_t* version = versions[selector & 3];

    CZScriptMap map;
    map.SetFramework(&scene->framework);
    map.SetBool(CZScriptMap::kDisplayUnitsParam, !(selector & 8));
    CZIMemoryStream in(data + 1, size - 1);
    in.SetVersion(version[0], version[1], version[2], 0);
    in.SetPhase(phase);
    if (map.ReadData(in) < 0) return 0;
    (void)map.ReadRefs(in);

    const int32_t inputs = map.GetInputCount();
    for (int32_t i = -1; i <= inputs; ++i) {
        CZEntity* entity = nullptr;
        CZParamID id = 0;
        (void)map.GetInput(i, entity, id);
        if (entity) (void)map.DependsOnParam(entity, id);
    }
    (void)map.AreLinksComplete();
    CZTypedValue value;
    scene->framework.clock->SetTime(1.0f);
    (void)map.Evaluate(value);
    scene->framework.clock->SetTime(2.5f);
    (void)map.Evaluate(value);
    map.ResetEvaluation();
    (void)map.Evaluate(value);
    if (map.GetCompiledTree()) (void)map.GetCompiledTree()->EvaluateKind(&scene->framework);

    const std::vector<uint8_t> first = Write(map, phase);
    CZScriptMap again;
    again.SetFramework(&scene->framework);
    CZIMemoryStream back(first.data(), first.size());
    back.SetVersion(5, 0, 7, 0);
    back.SetPhase(phase);
    if (again.ReadData(back) < 0 || again.ReadRefs(back) < 0) std::abort();
    if (back.Tell() != static_cast<int64_t>(first.size())) std::abort();
    if (Write(again, phase) != first) std::abort();
    return 0;
}
