#include "host/PluginEntry.h"

#include <cstring>
#include <new>

#include "foundation/OutOfMemory.h"
#include "host/Arguments.h"
#include "host/BrowserFuncs.h"

namespace {

// The allocation-failure handler that was installed before ours. On this
// platform the handler belongs to the whole process, host included, and the
// library may be unloaded after NP_Shutdown: shutting down puts it back.
bool gHandlerInstalled = false;
std::new_handler gPreviousHandler = nullptr;

// Asks the browser for windowless, transparent drawing. A browser of minor
// version 12 reads the two values through pointers to bytes; the others take
// the values themselves.
void RequestWindowlessDrawing(NPP instance) {
    static const unsigned char kFalse = 0;
    static const unsigned char kTrue = 1;
    if (ZBrowserMinorVersion() == 12) {
        NPN_SetValue(instance, NPPVpluginWindowBool, const_cast<unsigned char*>(&kFalse));
        NPN_SetValue(instance, NPPVpluginTransparentBool, const_cast<unsigned char*>(&kTrue));
    } else {
        NPN_SetValue(instance, NPPVpluginWindowBool, nullptr);
        NPN_SetValue(instance, NPPVpluginTransparentBool, reinterpret_cast<void*>(1));
    }
}

}  // namespace

extern "C" NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
    if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
    if (funcs->size == 0) funcs->size = sizeof(NPPluginFuncs);
    if (funcs->size < sizeof(NPPluginFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
    funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    funcs->newp = NPP_New;
    funcs->destroy = NPP_Destroy;
    funcs->setwindow = NPP_SetWindow;
    funcs->newstream = NPP_NewStream;
    funcs->destroystream = NPP_DestroyStream;
    funcs->asfile = NPP_StreamAsFile;
    funcs->writeready = NPP_WriteReady;
    funcs->write = NPP_Write;
    funcs->print = NPP_Print;
    funcs->event = NPP_HandleEvent;
    funcs->urlnotify = NPP_URLNotify;
    funcs->javaClass = nullptr;
    funcs->getvalue = NPP_GetValue;
    funcs->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

extern "C" NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) {
    if (!browserFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The version lies in the table's header; a size field too small to hold
    // even that header describes no table at all.
    if (browserFuncs->size < offsetof(NPNetscapeFuncs, version) + sizeof browserFuncs->version)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if ((browserFuncs->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (browserFuncs->size < kMinBrowserFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;
    try {
        ZSetBrowserFuncs(browserFuncs);
        const std::new_handler previous = std::set_new_handler(ZGetOutOfMemoryHandler());
        if (!gHandlerInstalled) {
            gPreviousHandler = previous;
            gHandlerInstalled = true;
        }
    } catch (...) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    return NPERR_NO_ERROR;
}

extern "C" NPError NP_Shutdown(void) {
    // Each instance gives its engine back when it is destroyed. What is left
    // is the allocation-failure handler, which must not outlive the library.
    if (gHandlerInstalled) {
        if (std::get_new_handler() == ZGetOutOfMemoryHandler()) std::set_new_handler(gPreviousHandler);
        gHandlerInstalled = false;
        gPreviousHandler = nullptr;
    }
    return NPERR_NO_ERROR;
}

NPError NPP_New(NPMIMEType /*pluginType*/, NPP instance, uint16_t /*mode*/, int16_t argc, char* argn[],
                char* argv[], NPSavedData* /*saved*/) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    try {
        const CZArguments arguments(argc, argn, argv);
        bool windowless = false;
        if (arguments.GetBool("Windowless", windowless) && windowless) RequestWindowlessDrawing(instance);
        // The engine instance (CZWebBrowserNP), which reads the remaining page
        // parameters, attaches to the host and keeps pdata, is not part of this
        // build yet: no instance is made and the browser is told so.
        return NPERR_GENERIC_ERROR;
    } catch (...) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

// The engine instance does not exist in this build, so no NPP carries
// instance data: each callback below answers what the interface gives for an
// instance without it.

NPError NPP_Destroy(NPP instance, NPSavedData** /*save*/) {
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPError NPP_SetWindow(NPP /*instance*/, NPWindow* /*window*/) {
    return NPERR_INVALID_INSTANCE_ERROR;
}

NPError NPP_NewStream(NPP /*instance*/, NPMIMEType /*type*/, NPStream* /*stream*/, NPBool /*seekable*/,
                      uint16_t* /*stype*/) {
    return NPERR_INVALID_INSTANCE_ERROR;
}

NPError NPP_DestroyStream(NPP /*instance*/, NPStream* /*stream*/, NPReason /*reason*/) {
    return NPERR_INVALID_INSTANCE_ERROR;
}

void NPP_StreamAsFile(NPP /*instance*/, NPStream* /*stream*/, const char* /*fname*/) {}

int32_t NPP_WriteReady(NPP /*instance*/, NPStream* /*stream*/) {
    return -1;
}

int32_t NPP_Write(NPP /*instance*/, NPStream* /*stream*/, int32_t /*offset*/, int32_t /*len*/,
                  void* /*buffer*/) {
    return -1;
}

void NPP_Print(NPP /*instance*/, NPPrint* /*platformPrint*/) {}

int16_t NPP_HandleEvent(NPP /*instance*/, void* /*event*/) {
    return 0;
}

void NPP_URLNotify(NPP /*instance*/, const char* /*url*/, NPReason /*reason*/, void* /*notifyData*/) {}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    if (!instance || !instance->pdata) return NPERR_INVALID_INSTANCE_ERROR;
    if (!value) return NPERR_INVALID_PARAM;
    switch (variable) {
        case NPPVpluginNameString:
            *static_cast<const char**>(value) = kPluginName;
            return NPERR_NO_ERROR;
        case NPPVpluginDescriptionString:
            *static_cast<const char**>(value) = kPluginDescription;
            return NPERR_NO_ERROR;
        default:
            // The scripting object (variable 15) belongs to the engine instance.
            return NPERR_GENERIC_ERROR;
    }
}

NPError NPP_SetValue(NPP instance, NPNVariable /*variable*/, void* /*value*/) {
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
