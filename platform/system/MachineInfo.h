#pragma once
// What the machine is: the logical processors with the core and package each
// belongs to, and the operating-system release.
#include <cstdint>
#include <vector>

struct ZLogicalProcessor {
    int32_t cpu = 0;      // the processor's number
    int32_t package = 0;  // physical package (socket) id
    int32_t core = 0;     // core id within the package
};

// Lists the online logical processors from the kernel's CPU topology folder
// (/sys/devices/system/cpu unless another is given, for tests). False, with
// an empty list, when the folder holds no topology.
bool ZReadLogicalProcessors(std::vector<ZLogicalProcessor>& out, const char* cpuFolder = nullptr);

struct ZSystemVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;  // the third number of the release, where a service pack level would be
};

// The running kernel's release ("6.1.0-..." gives 6, 1, 0). False when it
// cannot be read.
bool ZGetSystemVersion(ZSystemVersion& out);
// The same from a release text.
bool ZParseSystemVersion(const char* release, ZSystemVersion& out);
