#pragma once
// CZScriptingObject_NP: the object page script reaches the plug-in through,
// one per instance. Two methods, GetWebParam (name) and SetWebParam (name,
// value), carry the web-parameter vocabulary to the web-integration manager
// through the instance; the read-write property UniverseURL is the
// instance's universe URL (a stream file name; writing it reloads the
// universe once the page's own stream has finished).
//
// The browser allocates, calls and frees the object through its class
// record. The record is standard layout with the browser's NPObject header
// first, so the header's address is the object's and each class operation
// steps back from the header to the whole object. Every failure answers
// false, which the browser turns into a script error.
#include "host/NPAPI.h"

#include <cstdint>
#include <type_traits>

class CZWebBrowserNP;

struct CZScriptingObject_NP {
    NPObject header;                     // class pointer and reference count, kept by the browser
    CZWebBrowserNP* instance = nullptr;  // null when not bound or invalidated
    NPIdentifier getWebParam = nullptr;
    NPIdentifier setWebParam = nullptr;
    NPIdentifier universeURL = nullptr;

    // The class record (structure version 1).
    static NPClass* GetClass();
    static CZScriptingObject_NP* FromObject(NPObject* object) {
        return reinterpret_cast<CZScriptingObject_NP*>(object);
    }
    NPObject* GetHeader() { return &header; }
    void Bind(CZWebBrowserNP* browser) { instance = browser; }

    // A page number as page text: two decimals, or, when two decimals do not
    // give the number back, its shortest text that does (0.004 gives
    // "0.004", 2.5 gives "2.50").
    static void FormatNumber(double value, char* out, size_t size);
};

static_assert(std::is_standard_layout_v<CZScriptingObject_NP>);
