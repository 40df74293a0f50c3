/*
 * Adapts the browser's C plug-in interface to the C++ object that runs one instance. NP_Initialize
 * stores the browser's function table, then installs the engine hooks and the allocation-failure
 * handler that NP_Shutdown takes out again. NPP_New builds a CZWebBrowserNP and leaves its pointer
 * in the NPP's pdata; the later callbacks find the object there until NPP_Destroy clears the
 * pointer. Many callbacks catch C++ exceptions here and answer an error code, since the browser's
 * side of the calls is a C interface. Those that may move the engine on also re-arm its timer
 * before they return.
 */
#include "host/PluginEntry.h"

#include "foundation/memory/OutOfMemory.h"
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "host/Arguments.h"
#include "host/BrowserFuncs.h"
#include "host/PluginClasses.h"
#include "host/WebBrowserNP.h"
#include "raytrace/trees/MeshKdTree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The allocation-failure handler that was installed before ours. On this
// platform the handler belongs to the whole process, host included, and the
// library may be unloaded after NP_Shutdown: shutting down puts it back.
bool g_handlerInstalled = false;
// Null is a valid earlier handler, so this pointer alone cannot tell whether ours is installed;
// the flag above does.
std::new_handler g_previousHandler = nullptr;

// The mesh kd-tree builder, registered while the library is loaded.
CZMeshKdTreeBuilder g_meshKdTreeBuilder;

// Asks the browser for windowless, transparent drawing. A browser of minor
// version 12 reads the two values through pointers to bytes; the others take
// the values themselves.
void RequestWindowlessDrawing(NPP instance) {
    // Static storage keeps both bytes in place after the function returns, whatever the browser
    // does with the addresses it is given.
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
    // A size of zero is taken as unset and filled in. A smaller table than ours is refused,
    // because the assignments below write as far as setvalue and would run past its end.
    if (funcs->size == 0) funcs->size = sizeof(NPPluginFuncs);
    if (funcs->size < sizeof(NPPluginFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
    // The major number goes in the high byte and the minor in the low one: version 1.2 would give
    // 0x0102.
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
    // The minor number plays no part: 0x0102 shifts down to 1. This comes before the full size
    // test, so a browser with a newer major version hears of the version and not of its table.
    if ((browserFuncs->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
    // The earlier size test proved just that the version could be read; this one proves that the
    // functions the plug-in calls lie inside the table.
    if (browserFuncs->size < kMinBrowserFuncsSize) return NPERR_INVALID_FUNCTABLE_ERROR;
    try {
        ZSetBrowserFuncs(browserFuncs);
        // Every framework the library makes knows the classes of the layers
        // above it, or streams holding sensors, actions or scripts would fail.
        ZSetFrameworkClassHook(&ZRegisterPluginClasses);
        // Large meshes answer ray tests through the ray tracer's kd-trees.
        ZSetMeshKdTreeBuilder(&g_meshKdTreeBuilder);
        ZSetFrameworkServicesHook(&ZRegisterPluginServices);
        const std::new_handler previous = std::set_new_handler(ZGetOutOfMemoryHandler());
        // A second NP_Initialize without a shutdown between gets our own handler back as the
        // previous one. Saving that would make NP_Shutdown restore a handler of this library, so
        // the first one saved is kept.
        if (!g_handlerInstalled) {
            g_previousHandler = previous;
            g_handlerInstalled = true;
        }
    } catch (...) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    return NPERR_NO_ERROR;
}

extern "C" NPError NP_Shutdown(void) {
    // Each instance gives its engine back when it is destroyed. What is left
    // is the allocation-failure handler, which must not outlive the library.
    if (g_handlerInstalled) {
        // If another handler has been installed since ours, it stays; putting the old one back
        // would throw that one out.
        if (std::get_new_handler() == ZGetOutOfMemoryHandler()) std::set_new_handler(g_previousHandler);
        g_handlerInstalled = false;
        g_previousHandler = nullptr;
    }
    // The hooks point at functions and an object inside this library, so they must be gone before
    // it can be unloaded.
    ZSetFrameworkClassHook(nullptr);
    ZSetMeshKdTreeBuilder(nullptr);
    ZSetFrameworkServicesHook(nullptr);
    return NPERR_NO_ERROR;
}

namespace {

// Null for a null instance and for one whose pdata is null, as NPP_Destroy leaves it, so the
// callbacks need one test for both.
CZWebBrowserNP* InstanceOf(NPP instance) {
    return instance ? static_cast<CZWebBrowserNP*>(instance->pdata) : nullptr;
}

}  // namespace

// The object stays in a unique_ptr until the last step: a failure or an exception on the way frees
// it and leaves pdata untouched.
NPError NPP_New(NPMIMEType /*pluginType*/, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                char* argv[], NPSavedData* /*saved*/) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    std::unique_ptr<CZWebBrowserNP> browser;
    try {
        std::unique_ptr<CZArguments> arguments = std::make_unique<CZArguments>(argc, argn, argv);
        bool windowless = false;
        // NPAPI expects the choice of windowless drawing while NPP_New runs. A page that does not
        // give the parameter keeps the browser's default.
        if (arguments->GetBool("Windowless", windowless) && windowless) RequestWindowlessDrawing(instance);
        browser = std::make_unique<CZWebBrowserNP>(instance, mode, *arguments);
        // Nothing below reads the parsed parameters again, so their memory goes before the
        // framework is built.
        arguments.reset();
        if (browser->AttachHost() != zr::kOk) {
            // The destructor runs Shutdown a second time, which finds the framework, the requests
            // and the scripting object already let go.
            browser->Shutdown();
            return NPERR_GENERIC_ERROR;
        }
    } catch (...) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    // From here on pdata owns the object, and NPP_Destroy must delete it.
    instance->pdata = browser.release();
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData** /*save*/) {
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser) return NPERR_NO_ERROR;
    try {
        browser->Shutdown();
        // During Shutdown pdata still names the object, so a browser call nested in it reaches a
        // live one. Clearing it before the delete lets a later callback find null instead of freed
        // memory.
        instance->pdata = nullptr;
        delete browser;
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser) return NPERR_INVALID_INSTANCE_ERROR;
    try {
        browser->SetWindow(window);
    } catch (...) {
        // Besides the error code, the instance pauses a running engine's timer and shows the user
        // a message.
        browser->OnOutOfMemory();
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
    return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType /*type*/, NPStream* stream, NPBool /*seekable*/,
                      uint16_t* stype) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser) return NPERR_INVALID_INSTANCE_ERROR;
    if (!stream) return NPERR_INVALID_PARAM;
    try {
        const NPError result = browser->OnNewStream(stream, stype);
        // Runs whether the stream was accepted or refused; an exception skips it.
        browser->RearmEngineTimer();
        return result;
    } catch (...) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    }
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser) return NPERR_INVALID_INSTANCE_ERROR;
    if (!stream) return NPERR_INVALID_PARAM;
    const NPError result = browser->OnDestroyStream(stream, reason);
    browser->RearmEngineTimer();
    return result;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser || !stream) return;
    browser->OnStreamAsFile(stream, fname);
}

int32_t NPP_WriteReady(NPP instance, NPStream* stream) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser || !stream) return -1;
    return browser->OnWriteReady(stream);
}

// Answers the count of bytes taken. A negative answer makes the browser end the stream, which is
// how a missing instance and an exception are reported. The offset is not used, so the bytes are
// handled in the order of the calls.
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t /*offset*/, int32_t len, void* buffer) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser || !stream) return -1;
    try {
        const int32_t result = browser->OnWrite(stream, len, buffer);
        browser->RearmEngineTimer();
        return result;
    } catch (...) {
        browser->OnOutOfMemory();
        return -1;
    }
}

void NPP_Print(NPP instance, NPPrint* platformPrint) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser || !platformPrint) return;
    if (platformPrint->mode == NP_FULL) {
        // Declining the full-page print makes the browser print the page itself and ask again in
        // embedded mode, which is handled below.
        platformPrint->print.fullPrint.pluginPrinted = false;
        return;
    }
    try {
        const NPWindow& w = platformPrint->print.embedPrint.window;
        // The browser's sizes are unsigned and are passed on signed: a width of 3000000000 is cut
        // to 2147483647, where a plain cast would make it negative.
        browser->Print(static_cast<ZDeviceContext*>(platformPrint->print.embedPrint.platformPrint), w.x, w.y,
                       static_cast<int32_t>(std::min<uint32_t>(w.width, INT32_MAX)),
                       static_cast<int32_t>(std::min<uint32_t>(w.height, INT32_MAX)));
    } catch (...) {
        browser->OnOutOfMemory();
    }
}

int16_t NPP_HandleEvent(NPP instance, void* event) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser || !event) return 0;
    try {
        const auto* e = static_cast<const NPEvent*>(event);
        bool handled = false;
        browser->HandleMessage(e->event, e->wParam, e->lParam, handled);
        browser->RearmEngineTimer();
        // 1 tells the browser that the event was used up; 0 leaves it to the browser's own
        // handling.
        return handled ? 1 : 0;
    } catch (...) {
        browser->OnOutOfMemory();
        return 0;
    }
}

// notifyData is the request pointer StartRequest gave to NPN_GetURLNotify, handed back untyped.
// Without one there is no request to end.
void NPP_URLNotify(NPP instance, const char* /*url*/, NPReason reason, void* notifyData) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser || !notifyData) return;
    browser->OnURLNotify(reason, notifyData);
    browser->RearmEngineTimer();
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    CZWebBrowserNP* browser = InstanceOf(instance);
    if (!browser) return NPERR_INVALID_INSTANCE_ERROR;
    if (!value) return NPERR_INVALID_PARAM;
    switch (variable) {
        case NPPVpluginNameString:
            *static_cast<const char**>(value) = kPluginName;
            return NPERR_NO_ERROR;
        case NPPVpluginDescriptionString:
            *static_cast<const char**>(value) = kPluginDescription;
            return NPERR_NO_ERROR;
        // GetScriptableObject adds a reference for the caller, which the browser gives back when
        // it is done. The two texts above are constants and need no freeing.
        case NPPVpluginScriptableNPObject:
            *static_cast<NPObject**>(value) = browser->GetScriptableObject();
            return NPERR_NO_ERROR;
        default:
            return NPERR_GENERIC_ERROR;
    }
}

NPError NPP_SetValue(NPP instance, NPNVariable /*variable*/, void* /*value*/) {
    return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}
