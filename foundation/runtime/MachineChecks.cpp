/*
 * Allows parallel work when the kernel release can be read and the processor topology lists at
 * least one logical processor. The topology counts come from the listed processors' package and
 * core numbers with repeats dropped. The minimum-release comparison stands apart: the
 * parallel-work test does not call it.
 */
#include "foundation/runtime/MachineChecks.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

bool ZIsOSVersionAtLeast(const ZOSVersionRequest& request, const ZSystemVersion& running) {
    if (request.major <= 3) return false;
    if (running.major < request.major) return false;
    if (running.major > request.major) return true;
    if (running.minor < request.minor) return false;
    if (running.minor > request.minor || request.servicePackMajor == 0) return true;
    // Reached only when major and minor are equal and a service pack is asked for. Major 4 then
    // fails whatever its patch; a request for 6.1 with level 3 passes on 6.1.3 and fails on 6.1.2.
    if (running.major <= 4) return false;
    return running.patch >= request.servicePackMajor;
}

bool ZIsOSVersionAtLeast(const ZOSVersionRequest& request) {
    if (request.major <= 3) return false;
    ZSystemVersion running;
    return ZGetSystemVersion(running) && ZIsOSVersionAtLeast(request, running);
}

bool ZGetCpuTopology(ZCpuTopology& out, const char* cpuFolder) {
    out = {};
    std::vector<ZLogicalProcessor> processors;
    if (!ZReadLogicalProcessors(processors, cpuFolder)) return false;
    // One core entry per (package, core) with the logical processors that
    // run on it, one package entry per package.
    std::vector<std::pair<int32_t, int32_t>> cores;
    std::vector<int32_t> packages;
    for (const ZLogicalProcessor& p : processors) {
        // Core numbers may repeat between packages, so the pair identifies a core: (0,0), (0,0),
        // (0,1), (1,0) count as 3 cores, 2 packages and 4 logical processors.
        cores.emplace_back(p.package, p.core);
        packages.push_back(p.package);
    }
    // std::unique drops only neighbouring repeats, so both lists must be sorted before they are
    // counted.
    std::sort(cores.begin(), cores.end());
    std::sort(packages.begin(), packages.end());
    out.cores = static_cast<int32_t>(std::unique(cores.begin(), cores.end()) - cores.begin());
    out.packages = static_cast<int32_t>(std::unique(packages.begin(), packages.end()) - packages.begin());
    out.logicalProcessors = static_cast<int32_t>(processors.size());
    return true;
}

bool ZIsParallelWorkAllowed(const char* kernelRelease, const char* cpuFolder) {
    ZSystemVersion running;
    const bool release =
        kernelRelease ? ZParseSystemVersion(kernelRelease, running) : ZGetSystemVersion(running);
    ZCpuTopology topology;
    return release && ZGetCpuTopology(topology, cpuFolder) && topology.logicalProcessors >= 1;
}

int32_t ZCountBits64(uint32_t low, uint32_t high) {
    return std::popcount(low) + std::popcount(high);
}
