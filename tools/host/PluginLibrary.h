#pragma once
// A plug-in library loaded with dlopen and its three entry points. The
// library stays loaded until the object goes.
#include "host/NPAPI.h"

#include <string>

namespace vhost {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library and finds its entry points; false (with Error()) when
    // it cannot be loaded or lacks one of the three.
    bool Load(const std::string& path);
    const std::string& Error() const { return m_error; }

    NP_GetEntryPointsFunc getEntryPoints = nullptr;
    NP_InitializeFunc initialize = nullptr;
    NP_ShutdownFunc shutdown = nullptr;

private:
    void* m_handle = nullptr;
    std::string m_error;
};

}  // namespace vhost
