/*
 * Exposes the single-sided flag as a writable, animatable parameter row bound to m_singleSided.
 */
#include "geometry/model/Surface.h"

std::span<const CZParamRow> CZSurface::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamMember<&CZSurface::m_singleSided>(zsurfaceparam::kSingleSided, zpf::kWritableAnimatable),
    };
    return kRows;
}
