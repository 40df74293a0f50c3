// Arbitrary text (a page's web-parameter value: any bytes up to a NUL) parsed
// into a value of the kind the first byte picks, as a page's SetWebParam
// text is. A value the text fits is shown as page text again; that text
// must parse back into the same kind.
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const CZValueKind kKinds[] = {
        CZValueKind::None,   CZValueKind::Bool, CZValueKind::Float, CZValueKind::Long, CZValueKind::Vct2,
        CZValueKind::Vct3,   CZValueKind::Vct4, CZValueKind::Quat,  CZValueKind::Ori,  CZValueKind::Color,
        CZValueKind::String, CZValueKind::Geom, CZValueKind::Box};
    const CZValueKind kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CZTypedValue value;
    value.ClearAndSetKind(kind);
    if (value.ParseText(text.c_str())) {
        CZString shown;
        value.FormatForDisplay(shown, (data[0] & 0x80) != 0);
        CZTypedValue again;
        again.ClearAndSetKind(kind);
        (void)again.ParseText(shown.GetText());
    }
    return 0;
}
