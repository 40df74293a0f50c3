#pragma once
// Text forms of numbers are those of the "C" locale, whatever locale the
// process runs with (a browser may run with a decimal comma). Formatting and
// scanning calls of the C library run inside a CZCLocaleScope.
#include <locale.h>

class CZCLocaleScope {
public:
    CZCLocaleScope() : m_previous(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CZCLocaleScope() {
        if (m_previous) uselocale(m_previous);
    }
    CZCLocaleScope(const CZCLocaleScope&) = delete;
    CZCLocaleScope& operator=(const CZCLocaleScope&) = delete;

private:
    // The "C" locale, made once for the whole process.
    static locale_t CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t m_previous;
};
