#pragma once
// The programs and libraries the host tests load or run, written by the
// build into a generated source (see tests/TestPaths.h).
namespace ztestpaths {
const char* RecordingPlugin();  // the recording plug-in library
const char* PluginLibrary();    // libvarnel3d.so
const char* HostProgram();      // varnel-host
const char* NmProgram();        // the binutils nm
}  // namespace ztestpaths

#define VARNEL_RECORDING_PLUGIN (ztestpaths::RecordingPlugin())
#define VARNEL_PLUGIN_LIBRARY (ztestpaths::PluginLibrary())
#define VARNEL_HOST_PROGRAM (ztestpaths::HostProgram())
#define VARNEL_NM (ztestpaths::NmProgram())
