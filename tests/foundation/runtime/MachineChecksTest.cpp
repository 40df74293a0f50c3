#include "foundation/runtime/MachineChecks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace machine_checks_test {

namespace fs = std::filesystem;

TEST(MachineChecks, VersionRequestsCompareMajorMinorAndServicePack) {
    struct Case {
        ZOSVersionRequest request;
        ZSystemVersion running;
        bool atLeast;
    } const cases[] = {
        {{3, 0, 0}, {10, 0, 0}, false},  // majors of 3 or less are refused
        {{5, 1, 3}, {4, 9, 9}, false},  {{5, 1, 3}, {6, 0, 0}, true},
        {{5, 1, 3}, {5, 0, 9}, false},  {{5, 1, 3}, {5, 2, 0}, true},
        {{5, 1, 0}, {5, 1, 0}, true},  // no service pack asked
        {{5, 1, 3}, {5, 1, 2}, false},  {{5, 1, 3}, {5, 1, 3}, true},
        {{4, 0, 1}, {4, 0, 9}, false},  // equal major 4 with a service pack: false
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZIsOSVersionAtLeast(c.request, c.running), c.atLeast)
            << c.request.major << "." << c.request.minor << " sp" << c.request.servicePackMajor << " on "
            << c.running.major << "." << c.running.minor << "." << c.running.patch;
    EXPECT_FALSE(ZIsOSVersionAtLeast({2, 0, 0}));
    EXPECT_TRUE(ZIsOSVersionAtLeast({4, 0, 0}) || !ZIsOSVersionAtLeast({5, 0, 0}));
}

TEST(MachineChecks, TopologyCountsPackagesCoresAndLogicalProcessors) {
    const fs::path root = fs::temp_directory_path() / ("varnel_topo_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Two packages of two cores with two threads each.
    int cpu = 0;
    for (int package = 0; package < 2; ++package)
        for (int core = 0; core < 2; ++core)
            for (int thread = 0; thread < 2; ++thread) {
                const fs::path dir = root / ("cpu" + std::to_string(cpu++)) / "topology";
                fs::create_directories(dir);
                std::ofstream(dir / "physical_package_id") << package;
                std::ofstream(dir / "core_id") << core;  // core ids repeat across packages
            }
    ZCpuTopology topology;
    ASSERT_TRUE(ZGetCpuTopology(topology, root.c_str()));
    EXPECT_EQ(topology.packages, 2);
    EXPECT_EQ(topology.cores, 4);
    EXPECT_EQ(topology.logicalProcessors, 8);
    fs::remove_all(root);

    topology = {1, 1, 1};
    EXPECT_FALSE(ZGetCpuTopology(topology, root.c_str()));
    EXPECT_EQ(topology.packages + topology.cores + topology.logicalProcessors, 0);

    ASSERT_TRUE(ZGetCpuTopology(topology));
    EXPECT_GE(topology.logicalProcessors, topology.cores);
    EXPECT_GE(topology.cores, topology.packages);
    EXPECT_GE(topology.packages, 1);
}

TEST(MachineChecks, ParallelWorkIsAllowedOnEveryKernelReleaseWithAProcessor) {
    const fs::path root = fs::temp_directory_path() / ("varnel_parallel_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path dir = root / "cpu0" / "topology";
    fs::create_directories(dir);
    std::ofstream(dir / "physical_package_id") << 0;
    std::ofstream(dir / "core_id") << 0;
    // Releases below 5.1 and those of 5.1 with a third number under 3 are the
    // ones a Windows-style "5.1, service pack 3" request refuses.
    for (const char* release : {"4.19.0-27-amd64", "4.19", "5.0", "5.0.21", "5.1.2", "5.10",
                                "5.10.0-30-amd64", "6.1", "6.1.0-18-amd64"})
        EXPECT_TRUE(ZIsParallelWorkAllowed(release, root.c_str())) << release;
    // No release to read, or no processor to run on: no parallel work.
    EXPECT_FALSE(ZIsParallelWorkAllowed("", root.c_str()));
    EXPECT_FALSE(ZIsParallelWorkAllowed("linux", root.c_str()));
    fs::remove_all(root);
    EXPECT_FALSE(ZIsParallelWorkAllowed("6.1", root.c_str()));
    // This machine runs the ray tracer in parallel.
    EXPECT_TRUE(ZIsParallelWorkAllowed());
}

TEST(MachineChecks, BitsAreCountedOverBothWords) {
    EXPECT_EQ(ZCountBits64(0, 0), 0);
    EXPECT_EQ(ZCountBits64(0xFFFFFFFFu, 0xFFFFFFFFu), 64);
    EXPECT_EQ(ZCountBits64(0x80000001u, 0x00010000u), 3);
}

}  // namespace machine_checks_test
