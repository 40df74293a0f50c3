#pragma once
// Makes every framework of a fuzz target know the classes the plug-in's
// frameworks know, through the call the plug-in's entry point makes, before
// the target builds its first framework: a stream holding sensors, actions
// or script maps reads here as it would in a page.
#include "framework/hub/Framework.h"
#include "geometry/GeometryClasses.h"
#include "host/PluginClasses.h"

namespace zfuzz {

struct ZPluginClassHook {
    ZPluginClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
};
inline const ZPluginClassHook g_pluginClassHook;

// For test frameworks that fill their own factory: the classes a real
// framework adds to the scene's, in the same calls.
inline void ZRegisterFrameworkClasses(CZEntityFactory& factory) {
    ZRegisterGeometryClasses(factory);
    ZRegisterPluginClasses(factory);
}

}  // namespace zfuzz
