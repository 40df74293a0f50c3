/*
 * Checks how logical processors are read from a CPU topology folder and how kernel release strings
 * are split into numbers. A temporary folder stands in for the kernel's own, which makes processor
 * numbers, offline states and unrelated entries predictable. Two further checks run against the
 * real machine, where only loose or independently obtained values can be expected.
 */
#include "platform/system/MachineInfo.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace machine_info_test {

namespace fs = std::filesystem;

// A CPU topology folder laid out as the kernel lays it out.
class FakeCpuFolder {
public:
    // The process id keeps test runs in parallel processes apart, and the removal clears leftovers
    // of an earlier run. Two objects alive in one process would share the same folder.
    FakeCpuFolder() : m_root(fs::temp_directory_path() / ("varnel_cpu_" + std::to_string(::getpid()))) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~FakeCpuFolder() { fs::remove_all(m_root); }
    // A negative online writes no such file; a processor without one is expected to count as
    // online, as cpu 10 does below.
    void Add(int cpu, int package, int core, int online = -1) {
        const fs::path dir = m_root / ("cpu" + std::to_string(cpu));
        fs::create_directories(dir / "topology");
        std::ofstream(dir / "topology" / "physical_package_id") << package << "\n";
        std::ofstream(dir / "topology" / "core_id") << core << "\n";
        if (online >= 0) std::ofstream(dir / "online") << online << "\n";
    }
    void AddOther(const std::string& name) { fs::create_directories(m_root / name); }
    std::string Path() const { return m_root.string(); }

private:
    fs::path m_root;
};

TEST(MachineInfo, LogicalProcessorsAreReadFromTheTopologyFolderInProcessorOrder) {
    FakeCpuFolder folder;
    // Added before 2 because numeric order must win: sorted as text, cpu10 would come before cpu2.
    folder.Add(10, 1, 4);
    folder.Add(2, 0, 1, 1);
    folder.Add(3, 0, 1, 0);  // offline
    folder.AddOther("cpufreq");
    folder.AddOther("cpuidle");
    std::vector<ZLogicalProcessor> list;
    ASSERT_TRUE(ZReadLogicalProcessors(list, folder.Path().c_str()));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].cpu, 2);
    EXPECT_EQ(list[0].package, 0);
    EXPECT_EQ(list[0].core, 1);
    EXPECT_EQ(list[1].cpu, 10);
    EXPECT_EQ(list[1].package, 1);
    EXPECT_EQ(list[1].core, 4);
}

TEST(MachineInfo, AMissingTopologyFolderGivesNoProcessors) {
    // The list starts with one element, so finding it empty proves that a failed read clears it.
    std::vector<ZLogicalProcessor> list{{}};
    EXPECT_FALSE(ZReadLogicalProcessors(list, "/nonexistent/varnel/cpu"));
    EXPECT_TRUE(list.empty());
}

TEST(MachineInfo, ThisMachinesProcessorsMatchTheOnlineCountOfTheCLibrary) {
    std::vector<ZLogicalProcessor> list;
    if (!ZReadLogicalProcessors(list)) GTEST_SKIP() << "no CPU topology folder on this machine";
    EXPECT_EQ(static_cast<int>(list.size()), get_nprocs());
}

TEST(MachineInfo, KernelReleasesParseIntoMajorMinorAndPatch) {
    struct Case {
        const char* release;
        bool ok;
        int32_t major, minor, patch;
    } const cases[] = {
        {"6.1.0-13-amd64", true, 6, 1, 0},
        {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133},
        {"4.19", true, 4, 19, 0},
        {"6", true, 6, 0, 0},
        {"", false, 0, 0, 0},
        {"abc", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ZSystemVersion v;
        EXPECT_EQ(ZParseSystemVersion(c.release, v), c.ok) << c.release;
        EXPECT_EQ(v.major, c.major) << c.release;
        EXPECT_EQ(v.minor, c.minor) << c.release;
        EXPECT_EQ(v.patch, c.patch) << c.release;
    }
    ZSystemVersion running;
    ASSERT_TRUE(ZGetSystemVersion(running));
    EXPECT_GE(running.major, 2);
}

}  // namespace machine_info_test
