// The content regression suite: every folder tests/content/<area>/<case>/
// is one case, found at run time, so a new case needs no code. A case holds
//   options       "key = value" lines (below)
//   page.js       the page's script (optional)
//   expected.png  the frame the case must end with
// and its stream: a file named by "stream" in the folder, or a sample named by
// "sample" (samples/<name>.ivx). Options:
//   plugin = real | recording    the plug-in library (default real)
//   width, height                the window (default 64 x 48)
//   chunk, chunk-ms, run-ms      delivery and run time, as varnel-host takes them
//   tolerance                    largest difference of a channel that still matches (default 0)
//   outliers                     pixels allowed beyond the tolerance (default 0)
//   attribute = Name=Value       a page attribute of the element (repeatable)
//   probe = X Y RRGGBB           a colour the expected image must show at (X, Y), within
//                                the tolerance: what the image was checked against before
//                                it was committed (repeatable)
// A failing case leaves actual.png and difference.png under content/<area>/<case>/
// in the build folder. VARNEL_CONTENT_BLESS=1 (never set in CI) writes each
// case's actual frame as its expected image instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestPaths.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"
#include "tools/host/PngFile.h"

namespace {

namespace fs = std::filesystem;

struct Probe {
    int x = 0, y = 0;
    uint32_t rgb = 0;
};

struct Case {
    fs::path folder;
    std::string name;  // area/case
    std::map<std::string, std::string> options;
    std::vector<std::string> attributes;
    std::vector<Probe> probes;
    std::string error;  // a malformed options file

    std::string Option(const std::string& key, const std::string& fallback) const {
        auto it = options.find(key);
        return it == options.end() ? fallback : it->second;
    }
    int Number(const std::string& key, int fallback) const {
        return std::atoi(Option(key, std::to_string(fallback)).c_str());
    }
};

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

Case ReadCase(const fs::path& folder, const fs::path& root) {
    Case c;
    c.folder = folder;
    c.name = fs::relative(folder, root).string();
    std::ifstream in(folder / "options");
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            c.error = "options:" + std::to_string(lineNumber) + ": no '='";
            continue;
        }
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (key == "attribute") {
            c.attributes.push_back(value);
        } else if (key == "probe") {
            Probe p;
            char extra = 0;
            if (std::sscanf(value.c_str(), "%d %d %x %c", &p.x, &p.y, &p.rgb, &extra) != 3)
                c.error = "options:" + std::to_string(lineNumber) + ": a probe is X Y RRGGBB";
            c.probes.push_back(p);
        } else {
            c.options[key] = value;
        }
    }
    return c;
}

// Every case folder: the folders two levels below the suite's root.
std::vector<Case> FindCases(const fs::path& root) {
    std::vector<Case> cases;
    if (!fs::is_directory(root)) return cases;
    for (const auto& area : fs::directory_iterator(root)) {
        if (!area.is_directory()) continue;
        for (const auto& folder : fs::directory_iterator(area.path()))
            if (folder.is_directory()) cases.push_back(ReadCase(folder.path(), root));
    }
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
    return cases;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

hosttest::ProgramRun RunHost(const Case& c, const fs::path& actual) {
    std::string stream;
    if (c.options.count("stream")) {
        stream = (c.folder / c.Option("stream", "")).string();
    } else {
        stream = (fs::path(VARNEL_SOURCE_DIR) / "samples" / (c.Option("sample", "cube") + ".ivx")).string();
    }
    const std::string plugin =
        c.Option("plugin", "real") == "recording" ? VARNEL_RECORDING_PLUGIN : VARNEL_PLUGIN_LIBRARY;
    std::string command = "cd " + Quote(c.folder.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                          Quote(VARNEL_HOST_PROGRAM) + " --headless --manual-clock --plugin " +
                          Quote(plugin) + " --png " + Quote(actual.string());
    for (const char* option : {"chunk", "chunk-ms", "run-ms"})
        if (c.options.count(option))
            command += std::string(" --") + option + " " + Quote(c.Option(option, ""));
    if (fs::exists(c.folder / "page.js")) command += " --page page.js";
    command += " " + Quote(stream);
    command += " width=" + std::to_string(c.Number("width", 64)) +
               " height=" + std::to_string(c.Number("height", 48));
    for (const std::string& a : c.attributes) command += " " + Quote(a);
    return hosttest::RunCommand(command);
}

int Difference(const uint8_t* a, const uint8_t* b) {
    int most = 0;
    for (int ch = 0; ch < 4; ++ch) most = std::max(most, std::abs(int(a[ch]) - int(b[ch])));
    return most;
}

// Checks one case; an empty answer when it passes.
std::string Check(const Case& c) {
    if (!c.error.empty()) return c.error;
    const fs::path out = fs::path(VARNEL_BINARY_DIR) / "content" / c.name;
    fs::create_directories(out);
    const fs::path actualPath = out / "actual.png";
    fs::remove(actualPath);
    const hosttest::ProgramRun run = RunHost(c, actualPath);
    if (run.status != 0) return "varnel-host failed (" + std::to_string(run.status) + "):\n" + run.output;
    const hosttest::Image actual = hosttest::ReadPng(actualPath.string());
    if (!actual.Valid()) return "no frame was written:\n" + run.output;

    const fs::path expectedPath = c.folder / "expected.png";
    if (const char* bless = std::getenv("VARNEL_CONTENT_BLESS"); bless && std::string(bless) == "1")
        fs::copy_file(actualPath, expectedPath, fs::copy_options::overwrite_existing);
    const hosttest::Image expected = hosttest::ReadPng(expectedPath.string());
    if (!expected.Valid()) return "no expected.png";

    const int tolerance = c.Number("tolerance", 0);
    std::ostringstream problems;
    for (const Probe& p : c.probes) {
        const uint8_t want[4] = {uint8_t(p.rgb >> 16), uint8_t(p.rgb >> 8), uint8_t(p.rgb), 0xFF};
        if (p.x < 0 || p.y < 0 || p.x >= expected.width || p.y >= expected.height ||
            Difference(expected.At(p.x, p.y), want) > tolerance)
            problems << "expected.png fails its probe at " << p.x << ',' << p.y << '\n';
    }
    if (actual.width != expected.width || actual.height != expected.height) {
        problems << "the frame is " << actual.width << 'x' << actual.height << ", expected " << expected.width
                 << 'x' << expected.height << '\n';
    } else {
        std::vector<uint8_t> difference(actual.rgba.size(), 0);
        int outliers = 0;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x) {
                const uint8_t* a = actual.At(x, y);
                const uint8_t* e = expected.At(x, y);
                uint8_t* d = difference.data() + (static_cast<size_t>(y) * actual.width + x) * 4;
                for (int ch = 0; ch < 3; ++ch)
                    d[ch] = static_cast<uint8_t>(std::abs(int(a[ch]) - int(e[ch])));
                d[3] = 0xFF;
                if (Difference(a, e) > tolerance) ++outliers;
            }
        if (outliers > c.Number("outliers", 0)) {
            std::string why;
            vhost::WritePng((out / "difference.png").string(), difference, actual.width, actual.height,
                            actual.width * 4, why);
            problems << outliers << " pixels differ by more than " << tolerance
                     << " (allowed: " << c.Number("outliers", 0) << "); see " << out.string() << '\n';
        }
    }
    return problems.str();
}

TEST(ContentSuite, EveryCaseEndsWithItsExpectedFrame) {
    const fs::path root = fs::path(VARNEL_SOURCE_DIR) / "tests" / "content";
    const std::vector<Case> cases = FindCases(root);
    ASSERT_FALSE(cases.empty()) << "no cases under " << root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problems = Check(c);
        EXPECT_TRUE(problems.empty()) << c.name << ":\n" << problems;
    }
}

}  // namespace
