/*
 * Holds a private copy of the browser's NPAPI function table and passes the plug-in's calls on
 * through it. ZSetBrowserFuncs has to run first: until then the entries are null and the
 * forwarding wrappers give their failure answer without reaching the browser. Each of those tests
 * its entry, hands the arguments over unchanged and returns what the browser answers; the two with
 * a version requirement check that first.
 */
#include "host/BrowserFuncs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

NPNetscapeFuncs g_browserFuncs{};

}  // namespace

void ZSetBrowserFuncs(const NPNetscapeFuncs* browserFuncs) {
    // Starting from zeros is what leaves uncovered entries null. The table is completed here and
    // then assigned whole, so a second call keeps no entry from the first.
    NPNetscapeFuncs copy{};
    copy.size = browserFuncs->size;
    copy.version = browserFuncs->version;
    constexpr size_t kFirst = offsetof(NPNetscapeFuncs, geturl);
    constexpr size_t kEntry = sizeof(void*);
    // The sizes are unsigned, so without this test a table that ends before geturl would wrap to a
    // huge entry count.
    if (copy.size > kFirst) {
        // The division drops a partly covered entry, and the second bound stops a larger table
        // from overrunning the copy. With 8-byte pointers and geturl at offset 8, a size of 30
        // gives 22 / 8 = 2 entries.
        const size_t entries =
            std::min<size_t>((copy.size - kFirst) / kEntry, (sizeof copy - kFirst) / kEntry);
        std::memcpy(reinterpret_cast<unsigned char*>(&copy) + kFirst,
                    reinterpret_cast<const unsigned char*>(browserFuncs) + kFirst, entries * kEntry);
    }
    g_browserFuncs = copy;
}

const NPNetscapeFuncs& ZGetBrowserFuncs() {
    return g_browserFuncs;
}

int ZBrowserMinorVersion() {
    return g_browserFuncs.version & 0xFF;
}

void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor) {
    if (pluginMajor) *pluginMajor = NP_VERSION_MAJOR;
    if (pluginMinor) *pluginMinor = NP_VERSION_MINOR;
    // High byte major, low byte minor: 0x0113 gives 1 and 19.
    if (browserMajor) *browserMajor = g_browserFuncs.version >> 8;
    if (browserMinor) *browserMinor = g_browserFuncs.version & 0xFF;
}

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) {
    // Tested before the entry, so a browser that is too old gets the version error even if its
    // entry is null.
    if (ZBrowserMinorVersion() < 9) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (!g_browserFuncs.geturlnotify) return NPERR_GENERIC_ERROR;
    return g_browserFuncs.geturlnotify(instance, url, target, notifyData);
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
    if (!g_browserFuncs.geturl) return NPERR_GENERIC_ERROR;
    return g_browserFuncs.geturl(instance, url, target);
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
    if (ZBrowserMinorVersion() < 8) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (!g_browserFuncs.destroystream) return NPERR_GENERIC_ERROR;
    return g_browserFuncs.destroystream(instance, stream, reason);
}

void* NPN_MemAlloc(uint32_t size) {
    return g_browserFuncs.memalloc ? g_browserFuncs.memalloc(size) : nullptr;
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
    if (!g_browserFuncs.getvalue) return NPERR_GENERIC_ERROR;
    return g_browserFuncs.getvalue(instance, variable, value);
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value) {
    if (!g_browserFuncs.setvalue) return NPERR_GENERIC_ERROR;
    return g_browserFuncs.setvalue(instance, variable, value);
}

void NPN_InvalidateRect(NPP instance, NPRect* rect) {
    if (g_browserFuncs.invalidaterect) g_browserFuncs.invalidaterect(instance, rect);
}

void NPN_ForceRedraw(NPP instance) {
    if (g_browserFuncs.forceredraw) g_browserFuncs.forceredraw(instance);
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
    return g_browserFuncs.getstringidentifier ? g_browserFuncs.getstringidentifier(name) : nullptr;
}

NPObject* NPN_CreateObject(NPP instance, NPClass* npClass) {
    return g_browserFuncs.createobject ? g_browserFuncs.createobject(instance, npClass) : nullptr;
}

NPObject* NPN_RetainObject(NPObject* object) {
    return g_browserFuncs.retainobject ? g_browserFuncs.retainobject(object) : nullptr;
}

void NPN_ReleaseObject(NPObject* object) {
    if (g_browserFuncs.releaseobject) g_browserFuncs.releaseobject(object);
}

bool NPN_Evaluate(NPP instance, NPObject* object, NPString* script, NPVariant* result) {
    // With no entry, result is not written, so read it only after true.
    return g_browserFuncs.evaluate ? g_browserFuncs.evaluate(instance, object, script, result) : false;
}

bool NPN_GetProperty(NPP instance, NPObject* object, NPIdentifier property, NPVariant* result) {
    return g_browserFuncs.getproperty ? g_browserFuncs.getproperty(instance, object, property, result)
                                      : false;
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
    if (g_browserFuncs.releasevariantvalue) g_browserFuncs.releasevariantvalue(variant);
}
