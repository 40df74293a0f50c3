#pragma once
// The plug-in's three exported entry points and the thirteen callbacks of its
// function table. The callbacks find the plug-in instance in the NPP's pdata
// and forward to it; without one they answer the interface's error codes.
#include "host/NPAPI.h"

#include <cstddef>

#define ZPLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
ZPLUGIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs);
ZPLUGIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs);
ZPLUGIN_EXPORT NPError NP_Shutdown(void);
}

// The texts answered to the browser's NPP_GetValue.
inline constexpr const char* kPluginName = "Varnel 3D Viewer";
inline constexpr const char* kPluginDescription = "Varnel 3D Viewer - Mozilla Plug-In v5.0.7.0";

// The smallest browser table NP_Initialize accepts: one that reaches the last
// browser function the plug-in calls (releasevariantvalue). A table that
// stops before it is refused rather than read past its end.
inline constexpr size_t kMinBrowserFuncsSize = offsetof(NPNetscapeFuncs, releasevariantvalue) + sizeof(void*);

// The plug-in callbacks, in the order of the plug-in function table.
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NPP_HandleEvent(NPP instance, void* event);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);
