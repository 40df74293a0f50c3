#include "host/BrowserFuncs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

NPNetscapeFuncs gBrowserFuncs{};

}  // namespace

void ZSetBrowserFuncs(const NPNetscapeFuncs* browserFuncs) {
    NPNetscapeFuncs copy{};
    copy.size = browserFuncs->size;
    copy.version = browserFuncs->version;
    constexpr size_t kFirst = offsetof(NPNetscapeFuncs, geturl);
    constexpr size_t kEntry = sizeof(void*);
    if (copy.size > kFirst) {
        const size_t entries =
            std::min<size_t>((copy.size - kFirst) / kEntry, (sizeof copy - kFirst) / kEntry);
        std::memcpy(reinterpret_cast<unsigned char*>(&copy) + kFirst,
                    reinterpret_cast<const unsigned char*>(browserFuncs) + kFirst, entries * kEntry);
    }
    gBrowserFuncs = copy;
}

const NPNetscapeFuncs& ZGetBrowserFuncs() {
    return gBrowserFuncs;
}

int ZBrowserMinorVersion() {
    return gBrowserFuncs.version & 0xFF;
}

void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor) {
    if (pluginMajor) *pluginMajor = NP_VERSION_MAJOR;
    if (pluginMinor) *pluginMinor = NP_VERSION_MINOR;
    if (browserMajor) *browserMajor = gBrowserFuncs.version >> 8;
    if (browserMinor) *browserMinor = gBrowserFuncs.version & 0xFF;
}

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData) {
    if (ZBrowserMinorVersion() < 9) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (!gBrowserFuncs.geturlnotify) return NPERR_GENERIC_ERROR;
    return gBrowserFuncs.geturlnotify(instance, url, target, notifyData);
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target) {
    if (!gBrowserFuncs.geturl) return NPERR_GENERIC_ERROR;
    return gBrowserFuncs.geturl(instance, url, target);
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
    if (ZBrowserMinorVersion() < 8) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (!gBrowserFuncs.destroystream) return NPERR_GENERIC_ERROR;
    return gBrowserFuncs.destroystream(instance, stream, reason);
}

void* NPN_MemAlloc(uint32_t size) {
    return gBrowserFuncs.memalloc ? gBrowserFuncs.memalloc(size) : nullptr;
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value) {
    if (!gBrowserFuncs.getvalue) return NPERR_GENERIC_ERROR;
    return gBrowserFuncs.getvalue(instance, variable, value);
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value) {
    if (!gBrowserFuncs.setvalue) return NPERR_GENERIC_ERROR;
    return gBrowserFuncs.setvalue(instance, variable, value);
}

void NPN_InvalidateRect(NPP instance, NPRect* rect) {
    if (gBrowserFuncs.invalidaterect) gBrowserFuncs.invalidaterect(instance, rect);
}

void NPN_ForceRedraw(NPP instance) {
    if (gBrowserFuncs.forceredraw) gBrowserFuncs.forceredraw(instance);
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
    return gBrowserFuncs.getstringidentifier ? gBrowserFuncs.getstringidentifier(name) : nullptr;
}

NPObject* NPN_CreateObject(NPP instance, NPClass* npClass) {
    return gBrowserFuncs.createobject ? gBrowserFuncs.createobject(instance, npClass) : nullptr;
}

NPObject* NPN_RetainObject(NPObject* object) {
    return gBrowserFuncs.retainobject ? gBrowserFuncs.retainobject(object) : nullptr;
}

void NPN_ReleaseObject(NPObject* object) {
    if (gBrowserFuncs.releaseobject) gBrowserFuncs.releaseobject(object);
}

bool NPN_Evaluate(NPP instance, NPObject* object, NPString* script, NPVariant* result) {
    return gBrowserFuncs.evaluate ? gBrowserFuncs.evaluate(instance, object, script, result) : false;
}

bool NPN_GetProperty(NPP instance, NPObject* object, NPIdentifier property, NPVariant* result) {
    return gBrowserFuncs.getproperty ? gBrowserFuncs.getproperty(instance, object, property, result) : false;
}

void NPN_ReleaseVariantValue(NPVariant* variant) {
    if (gBrowserFuncs.releasevariantvalue) gBrowserFuncs.releasevariantvalue(variant);
}
