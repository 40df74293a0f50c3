#pragma once
// Texts of words separated by blanks and tabs, as page commands take lists
// of ids.
#include <cstdint>
#include <string_view>

// Calls visit(word) for each word in order; answers how many there were. A
// null text has none.
template <typename Visit>
int32_t ZForEachWord(const char* text, Visit visit) {
    int32_t count = 0;
    const char* p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) return count;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t') ++end;
        ++count;
        visit(std::string_view(p, static_cast<size_t>(end - p)));
        p = end;
    }
}
