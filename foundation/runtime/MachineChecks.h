#pragma once
// Machine tests that decide whether the parallel ray tracer may run: the
// operating-system release and the processor topology.
#include "platform/system/MachineInfo.h"

#include <cstdint>

// A minimum operating-system release. On Linux the running release is the
// kernel's: major and minor as they are, its third number in place of the
// service-pack level.
struct ZOSVersionRequest {
    int32_t major = 0;
    int32_t minor = 0;
    uint16_t servicePackMajor = 0;  // 0: no service-pack requirement
};

// False for requested majors of 3 or less; then compares major, minor and,
// when asked for, the service-pack level (greater or equal) of the running
// system, the given one in the second form.
bool ZIsOSVersionAtLeast(const ZOSVersionRequest& request);
bool ZIsOSVersionAtLeast(const ZOSVersionRequest& request, const ZSystemVersion& running);

struct ZCpuTopology {
    int32_t packages = 0;
    int32_t cores = 0;
    int32_t logicalProcessors = 0;
};

// Counts processor packages, cores and logical processors (each core adds
// the logical processors it runs). False with all counts 0 when the
// topology cannot be read. The folder is the kernel's CPU topology folder,
// the system's own unless given (tests).
bool ZGetCpuTopology(ZCpuTopology& out, const char* cpuFolder = nullptr);

// The framework's machine test for parallel work: the operating-system
// release is one the parallel ray tracer runs on, and the processor topology
// reads with at least one logical processor. Every kernel release the
// plug-in runs on qualifies (the tracer asks nothing of the kernel beyond
// threads), so the release only has to be readable; the Windows release
// number the test was first written against has no counterpart among kernel
// releases. The release text and the topology folder are the running
// system's unless given (tests).
bool ZIsParallelWorkAllowed(const char* kernelRelease = nullptr, const char* cpuFolder = nullptr);

// Number of set bits of the 64-bit value high:low.
int32_t ZCountBits64(uint32_t low, uint32_t high);
