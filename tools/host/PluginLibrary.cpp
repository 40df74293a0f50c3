#include "tools/host/PluginLibrary.h"

#include <dlfcn.h>

namespace vhost {

PluginLibrary::~PluginLibrary() {
    if (m_handle) dlclose(m_handle);
}

bool PluginLibrary::Load(const std::string& path) {
    if (m_handle) {
        m_error = "a library is already loaded";
        return false;
    }
    // The library stays mapped until the process ends, with the libraries
    // it brought in (the GL implementation among them): what those never
    // free is then still named by its library in a leak report, and the
    // report's suppressions for third-party libraries apply.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_handle) {
        const char* why = dlerror();
        m_error = why ? why : "cannot load " + path;
        return false;
    }
    getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(dlsym(m_handle, "NP_GetEntryPoints"));
    initialize = reinterpret_cast<NP_InitializeFunc>(dlsym(m_handle, "NP_Initialize"));
    shutdown = reinterpret_cast<NP_ShutdownFunc>(dlsym(m_handle, "NP_Shutdown"));
    if (!getEntryPoints || !initialize || !shutdown) {
        m_error = path + " does not export NP_GetEntryPoints, NP_Initialize and NP_Shutdown";
        getEntryPoints = nullptr;
        initialize = nullptr;
        shutdown = nullptr;
        dlclose(m_handle);
        m_handle = nullptr;
        return false;
    }
    return true;
}

}  // namespace vhost
