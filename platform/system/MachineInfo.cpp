/*
 * Reads the kernel's CPU folders and the uname release text. A folder passes a name test, the
 * online test and two topology reads, and one that fails is left out of the list without failing
 * the call. The version is filled from left to right until a number is missing, and the later
 * fields keep 0. Nothing is cached, so a later call sees processors that have since gone on or off
 * line.
 */
#include "platform/system/MachineInfo.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {
bool ReadInt(const std::filesystem::path& file, int32_t& out) {
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return false;
    long value = 0;
    const bool ok = std::fscanf(f, "%ld", &value) == 1;
    std::fclose(f);
    // out is untouched unless a number was read, so IsOnline can preset its answer for a missing
    // file.
    if (ok) out = static_cast<int32_t>(value);
    return ok;
}

// "cpu12" gives 12; anything else is not a processor folder.
bool ProcessorNumber(const std::string& name, int32_t& out) {
    // Twelve characters leave at most nine digits, so n cannot pass 999999999 and overflow. The
    // lower limit turns down a bare "cpu".
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 || name.size() > 12) return false;
    int32_t n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    out = n;
    return true;
}

// A processor without an "online" file (the boot processor) is online.
bool IsOnline(const std::filesystem::path& folder) {
    int32_t online = 1;
    ReadInt(folder / "online", online);
    return online != 0;
}

// Reads one non-negative decimal number at text, advancing it.
bool ParseNumber(const char*& text, int32_t& out) {
    if (*text < '0' || *text > '9') return false;
    int64_t n = 0;
    while (*text >= '0' && *text <= '9') {
        // Clamping at each digit keeps the product in range: 2147483647 with one more digit is at
        // most 21474836479, cut back to INT32_MAX.
        n = std::min<int64_t>(n * 10 + (*text - '0'), INT32_MAX);
        ++text;
    }
    out = static_cast<int32_t>(n);
    return true;
}
}  // namespace

bool ZReadLogicalProcessors(std::vector<ZLogicalProcessor>& out, const char* cpuFolder) {
    out.clear();
    const std::filesystem::path root = cpuFolder ? cpuFolder : "/sys/devices/system/cpu";
    std::error_code ec;
    // The error_code forms do not throw for a folder that cannot be opened; a failure ends the
    // loop and keeps what was gathered.
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        ZLogicalProcessor p;
        if (!ProcessorNumber(it->path().filename().string(), p.cpu)) continue;
        const auto topology = it->path() / "topology";
        if (!IsOnline(it->path()) || !ReadInt(topology / "physical_package_id", p.package) ||
            !ReadInt(topology / "core_id", p.core))
            continue;
        out.push_back(p);
    }
    // Folder iteration has no set order; sorting by number puts cpu2 before cpu10.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.cpu < b.cpu; });
    return !out.empty();
}

bool ZParseSystemVersion(const char* release, ZSystemVersion& out) {
    out = {};
    if (!release || !ParseNumber(release, out.major)) return false;
    // "6.1-rc2" gives 6, 1, 0: the '-' after the minor number ends the parse, which still
    // succeeds.
    if (*release == '.' && ParseNumber(++release, out.minor) && *release == '.')
        ParseNumber(++release, out.patch);
    return true;
}

bool ZGetSystemVersion(ZSystemVersion& out) {
    utsname name{};
    if (uname(&name) != 0) {
        out = {};
        return false;
    }
    return ZParseSystemVersion(name.release, out);
}
