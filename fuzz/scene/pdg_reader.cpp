// Feeds arbitrary bytes to the dependency graph's stream reader, then works
// the graph it built: a pass, a write, a reorder, disabling and removing
// every processor. Stream addresses 0 to 7 name the processors.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/processing/PDG.h"
#include "scene/processing/Processor.h"
#include "tests/scene/SceneTestSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class FuzzProcessor : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(9061, CZProcessor)
    int32_t Evaluate() override { return 7; }
    bool IsTimeStepped() const override { return (GetStreamAddress() & 1) != 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<std::unique_ptr<FuzzProcessor>, 8> owned;
    // The framework's entity role resolves the addresses from its table; the
    // processors run in a graph of their own. One framework serves every run.
    static auto& fw = *new ZFakeRoleFramework<ZFakeEntityServices>;
    fw.fake.entities.clear();
    fw.fake.deleted.clear();
    auto graph = std::make_unique<CZPDG>();
    for (size_t i = 0; i < owned.size(); ++i) {
        owned[i] = std::make_unique<FuzzProcessor>();
        owned[i]->SetStreamAddress(static_cast<int32_t>(i));
        fw.fake.entities[static_cast<int32_t>(i)] = owned[i].get();
    }
    graph->SetStreaming(true);
    CZIMemoryStream in(data, size);
    in.SetPhase(2);
    (void)graph->Read(in, fw);

    CZOMemoryStream out;
    out.SetPhase(2);
    (void)graph->Write(out, fw);
    graph->SetStreaming(false);
    graph->Evaluate(fw);
    graph->ComputeOrder();
    for (size_t i = 0; i < owned.size(); i += 2) graph->DisableProcessor(owned[i].get());
    graph->Evaluate(fw);
    for (size_t i = 0; i < owned.size(); i += 3) owned[i].reset();
    graph->Evaluate(fw);
    graph.reset();
    return 0;
}
