// Feeds arbitrary bytes to an animation record of the class the first byte
// picks (0 Float, 1 Bool, 2 Long, 3 Vct2, 4 Vct3, 5 Ori, 6 Colour, 7 Geom
// keyed maps; the byte is taken modulo the number of classes), then works
// the map it built: 64 times across and around its keys in every mode and
// end mode (a geometry map into a small geometry), a few key edits through
// the parameters, and a write.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "animation/KeyedAnimMaps.h"
#include "foundation/math/Vector4.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryAccess.h"
#include "tests/geometry/GeometryTestSupport.h"

namespace {

constexpr int32_t kClasses = 8;

std::unique_ptr<CZKeyedAnimMap> Make(int32_t kind) {
    switch (kind) {
        case 0:
            return std::make_unique<CZKeyedAnimMap_Float>();
        case 1:
            return std::make_unique<CZKeyedAnimMap_Bool>();
        case 2:
            return std::make_unique<CZKeyedAnimMap_Long>();
        case 3:
            return std::make_unique<CZKeyedAnimMap_Vct2>();
        case 4:
            return std::make_unique<CZKeyedAnimMap_Vct3>();
        case 5:
            return std::make_unique<CZKeyedAnimMap_Ori>();
        case 6:
            return std::make_unique<CZKeyedAnimMap_Color>();
        default:
            break;
    }
    return std::make_unique<CZKeyedAnimMap_Geom>();
}

// One evaluation of whichever kind the map is.
void EvaluateAt(CZKeyedAnimMap& map, float t, int32_t mode, int32_t ends, CZGeometry& geometry) {
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Float*>(&map)) {
        (void)m->Evaluate(t, mode, ends, ends);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Bool*>(&map)) {
        (void)m->Evaluate(t, mode, ends, ends);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Long*>(&map)) {
        (void)m->Evaluate(t, mode, ends, ends);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Vct2*>(&map)) {
        CZVector2 out;
        m->Evaluate(t, mode, ends, ends, out);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Vct3*>(&map)) {
        CZVector3 out;
        m->Evaluate(t, mode, ends, ends, out);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Ori*>(&map)) {
        CZOrientation out;
        m->Evaluate(t, mode, ends, ends, out);
        (void)out.GetEuler();
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Color*>(&map)) {
        CZColor out;
        m->Evaluate(t, mode, ends, ends, out);
    } else if (auto* m = dynamic_cast<CZKeyedAnimMap_Geom*>(&map)) {
        m->Evaluate(t, mode, ends, ends, (mode & 1) != 0, geometry);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::unique_ptr<CZKeyedAnimMap> map = Make(data[0] % kClasses);
    CZIMemoryStream in(data + 1, size - 1);
    in.SetVersion(5, 0, 7, 0);
    in.SetPhase(2);
    const int32_t result = map->ReadData(in);
    // A failed read leaves no keys behind.
    if (result < 0 && map->GetKeyCount() != 0) __builtin_trap();

    CZTestGeometry geometry;
    {
        CZGeometryLock lock(geometry, zgeom::kWriteTopology);
        geometry.InsertVertices(16, 0);
    }
    // 64 times from before the first key to after the last (times from the
    // stream may be anything, NaN and infinities included).
    const float start = map->GetStartTime(), end = map->GetEndTime();
    const float span = std::isfinite(end - start) ? end - start : 1.0f;
    for (int32_t mode = 0; mode <= 5; ++mode)
        for (int32_t ends : {0, 2})
            for (int32_t k = 0; k < 64; ++k) {
                const float t = start - 0.1f * span + span * 1.2f * static_cast<float>(k) / 63.0f;
                EvaluateAt(*map, t, mode, ends, geometry);
            }

    // Key edits through the parameters (a stream's keys need not be in
    // order: edits on them must still stay within the list).
    const int32_t n = map->GetKeyCount();
    if (n > 0) {
        map->SetFloatAt(zanimparam::kKeyTime, n - 1, 0, start + 0.35f);
        map->SetFloatAt(zanimparam::kKeyTime, 0, 0, end + 1.0f);
        map->SetFloat(zanimparam::kTension, 0, 0.5f);
        CZTypedValue value;
        value.ClearAndSetKind(map->GetParamType(zanimparam::kKey));
        map->GetValueAt(zanimparam::kKey, n / 2, value);
        map->SetValueAt(zanimparam::kKey, n / 2, value);
    }

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)map->WriteData(out);
    map->Reset();
    return 0;
}
