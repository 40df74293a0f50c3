#pragma once
// The class ids and stream record codes of the interaction layer's classes
// (navigation cameras, manipulators, macro-object infos, selection and
// sketching).
//
// Each layer names its own classes' ids and codes in a header like this one,
// beside its registration with the entity factory
// (interaction/InteractionClasses.cpp), and its product files include it. An id
// or code that a layer which cannot include this header asks about (a lower
// layer, or a side layer of the fan above render) lives in
// foundation/runtime/ClassIds.h instead, which this header includes, so that it
// names every id of the layer.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

namespace zcid {
inline constexpr int32_t kPosParamManipulator = 103;
inline constexpr int32_t kOriParamManipulator = 104;
inline constexpr int32_t kBaseCtrlPntManipulator = 105;
inline constexpr int32_t kTranslateCtrlPnt = 106;
inline constexpr int32_t kRotateCtrlPnt = 107;
inline constexpr int32_t kScaleCtrlPnt = 108;
inline constexpr int32_t kSketching = 124;
inline constexpr int32_t kManipObjectAction = 184;
inline constexpr int32_t kManipSelectionAction = 185;
}  // namespace zcid

namespace zcode {
inline constexpr uint16_t kSelectionInfo = 110;
inline constexpr uint16_t kMacroObjectInfo = 4200;
inline constexpr uint16_t k3DCursorUpdater = 10270;
inline constexpr uint16_t kSelectionBBoxUpdater = 10414;
inline constexpr uint16_t kManipObjectAction = 40104;
inline constexpr uint16_t kManipSelectionAction = 40148;
}  // namespace zcode
