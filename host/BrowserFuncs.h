#pragma once
// The browser side of the plug-in interface as the plug-in sees it: one
// process-wide copy of the browser's function table, written by NP_Initialize
// and read afterwards, and the thin NPN_ wrappers through which the rest of
// the plug-in calls the browser. Every wrapper answers from the copy and
// never calls an entry the browser left null: an absent function answers
// NPERR_GENERIC_ERROR, null, false or nothing.
#include "host/NPAPI.h"

#include <cstdint>

// Copies the browser's table into the process-wide copy: the size, the
// version and as many whole entries as the table's size field covers (never a
// byte beyond it); the entries it does not cover become null.
void ZSetBrowserFuncs(const NPNetscapeFuncs* browserFuncs);

// The process-wide copy (all zero before NP_Initialize).
const NPNetscapeFuncs& ZGetBrowserFuncs();

// The browser's interface minor version (low byte of the copied version).
int ZBrowserMinorVersion();

// The plug-in's interface version (0.14) and the browser's (from the copy).
void NPN_Version(int* pluginMajor, int* pluginMinor, int* browserMajor, int* browserMinor);

// Needs browser minor version 9: below it answers NPERR_INCOMPATIBLE_VERSION_ERROR without calling.
NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData);
NPError NPN_GetURL(NPP instance, const char* url, const char* target);
// Needs browser minor version 8: below it answers NPERR_INCOMPATIBLE_VERSION_ERROR without calling.
NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
void* NPN_MemAlloc(uint32_t size);
NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value);
NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value);
void NPN_InvalidateRect(NPP instance, NPRect* rect);
void NPN_ForceRedraw(NPP instance);
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
NPObject* NPN_CreateObject(NPP instance, NPClass* npClass);
NPObject* NPN_RetainObject(NPObject* object);
void NPN_ReleaseObject(NPObject* object);
bool NPN_Evaluate(NPP instance, NPObject* object, NPString* script, NPVariant* result);
bool NPN_GetProperty(NPP instance, NPObject* object, NPIdentifier property, NPVariant* result);
void NPN_ReleaseVariantValue(NPVariant* variant);
