// The content regression suite: every folder tests/content/<area>/<case>/
// is one case, found at run time, so a new case needs no code. A case holds
//   options       "key = value" lines (below)
//   page.js       the page's script (optional)
//   expected.png  the frame the case must end with
// and its stream: a file named by "stream" in the folder, a fixture named by
// "fixture" (made at build time by tools/fixtures/), or a sample named by
// "sample" (samples/<name>.ivx). Options:
//   page = PATH                  the page's script from the source tree (samples/pages/...),
//                                in place of the folder's page.js
//   frame = NAME                 the frame the page wrote with host.frame(NAME) is the one
//                                checked, in place of the frame the run ends with (the run's
//                                folder is the case's folder in the build tree)
//   darker = X1 Y1 X2 Y2 M       in the expected image the pixel (X1, Y1) is darker than
//                                (X2, Y2) by at least M in each of red, green and blue (repeatable)
//   cover = (as silhouette)      every pixel more than a pixel inside the box's outline differs
//                                from the background (the outside is not checked) (repeatable)
//   plugin = real | recording    the plug-in library (default real)
//   width, height                the window (default 64 x 48)
//   chunk, chunk-ms, run-ms      delivery and run time, as varnel-host takes them
//   tolerance                    largest difference of a channel that still matches (default 0)
//   outliers                     pixels allowed beyond the tolerance (default 0)
//   attribute = Name=Value       a page attribute of the element (repeatable)
//   probe = X Y RRGGBB           a colour the expected image must show at (X, Y), within
//                                the tolerance (repeatable)
//   frame-probe = NAME X Y RRGGBB  a colour the frame the page wrote with host.frame(NAME)
//                                shows at (X, Y), within the tolerance (repeatable)
//   audio = HZ                   the run's sound goes to a file (--audio-file); from its first
//                                sound on it is a steady tone of HZ (within 2 %), not silence
//   background = RRGGBB          the colour around a silhouette
//   silhouette = FOVY EX EY EZ TX TY TZ UX UY UZ X0 Y0 Z0 X1 Y1 Z1 [RX RY RZ [PX PY PZ]]
//                                a box (X0 Y0 Z0)-(X1 Y1 Z1), turned about the origin by the
//                                Euler angles R (radians, Rz * Ry * Rx), then moved by P (a pose's
//                                position and orientation, as an animation leaves it), seen by a camera at E
//                                looking at T with up U and a vertical field of FOVY degrees: in the
//                                expected image every pixel more than a pixel inside the
//                                outline of its projected corners differs from the
//                                background, every pixel more than a pixel outside shows it
// Probes and silhouettes are what an expected image was checked against before
// it was committed: GLM projects the corners, independently of the engine.
// A failing case leaves, under content/<area>/<case>/ in the build folder,
// log.txt (the checks that failed, then varnel-host's output), actual.png
// (its frame, when it wrote one), expected.png and difference.png (each
// channel's absolute difference, when both frames exist and have one size). VARNEL_CONTENT_BLESS=1 (never set
// in CI) writes each case's actual frame as its expected image instead of comparing.
#include "tests/TestPaths.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"
#include "tools/host/PngFile.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace content_suite_test {

namespace fs = std::filesystem;

struct Probe {
    int x = 0, y = 0;
    uint32_t rgb = 0;
    std::string frame;  // a frame the page wrote; empty: the expected image
};

struct Case {
    fs::path folder;
    std::string name;  // area/case
    std::map<std::string, std::string> options;
    std::vector<std::string> attributes;
    std::vector<Probe> probes;
    std::vector<Probe> frameProbes;
    std::vector<std::vector<float>> silhouettes;
    std::vector<std::vector<float>> covers;
    std::vector<std::array<int, 5>> darker;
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
        } else if (key == "frame-probe") {
            Probe p;
            char name[256] = {}, extra = 0;
            if (std::sscanf(value.c_str(), "%255s %d %d %x %c", name, &p.x, &p.y, &p.rgb, &extra) != 4)
                c.error = "options:" + std::to_string(lineNumber) + ": a frame probe is NAME X Y RRGGBB";
            p.frame = name;
            c.frameProbes.push_back(p);
        } else if (key == "silhouette" || key == "cover") {
            std::istringstream numbers(value);
            std::vector<float> v;
            for (float f; numbers >> f;) v.push_back(f);
            if ((v.size() != 16 && v.size() != 19 && v.size() != 22) || !numbers.eof())
                c.error =
                    "options:" + std::to_string(lineNumber) + ": a " + key + " has 16, 19 or 22 numbers";
            v.resize(22, 0.0f);
            (key == "cover" ? c.covers : c.silhouettes).push_back(v);
        } else if (key == "darker") {
            std::array<int, 5> d{};
            char extra = 0;
            if (std::sscanf(value.c_str(), "%d %d %d %d %d %c", &d[0], &d[1], &d[2], &d[3], &d[4], &extra) !=
                5)
                c.error = "options:" + std::to_string(lineNumber) + ": darker is X1 Y1 X2 Y2 MARGIN";
            c.darker.push_back(d);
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

hosttest::ProgramRun RunHost(const Case& c, const fs::path& actual, const fs::path& runFolder) {
    std::string stream;
    if (c.options.count("stream")) {
        stream = (c.folder / c.Option("stream", "")).string();
    } else if (c.options.count("fixture")) {
        stream = (fs::path(ztestpaths::GenDataDir()) / c.Option("fixture", "")).string();
    } else {
        stream = (fs::path(VARNEL_SOURCE_DIR) / "samples" / (c.Option("sample", "cube") + ".ivx")).string();
    }
    const std::string plugin =
        c.Option("plugin", "real") == "recording" ? VARNEL_RECORDING_PLUGIN : VARNEL_PLUGIN_LIBRARY;
    std::string command = "cd " + Quote(runFolder.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                          Quote(VARNEL_HOST_PROGRAM) + " --headless --manual-clock --plugin " +
                          Quote(plugin) + " --png " + Quote(actual.string());
    for (const char* option : {"chunk", "chunk-ms", "run-ms"})
        if (c.options.count(option))
            command += std::string(" --") + option + " " + Quote(c.Option(option, ""));
    if (c.options.count("audio")) command += " --audio-file " + Quote((runFolder / "audio.wav").string());
    if (c.options.count("page"))
        command += " --page " + Quote((fs::path(VARNEL_SOURCE_DIR) / c.Option("page", "")).string());
    else if (fs::exists(c.folder / "page.js"))
        command += " --page " + Quote((c.folder / "page.js").string());
    command += " " + Quote(stream);
    command += " width=" + std::to_string(c.Number("width", 64)) +
               " height=" + std::to_string(c.Number("height", 48));
    for (const std::string& a : c.attributes) command += " " + Quote(a);
    return hosttest::RunCommand(command);
}

// The outline of a box's projected corners in window pixels (y down), as a
// convex polygon counter-clockwise on screen; empty when a corner is behind the camera.
std::vector<glm::dvec2> Outline(const std::vector<float>& v, int width, int height) {
    const glm::dmat4 projection =
        glm::perspective(glm::radians(double(v[0])), double(width) / height, 0.01, 1000.0);
    const glm::dmat4 view =
        glm::lookAt(glm::dvec3(v[1], v[2], v[3]), glm::dvec3(v[4], v[5], v[6]), glm::dvec3(v[7], v[8], v[9]));
    const glm::dmat4 model = glm::translate(glm::dmat4(1.0), glm::dvec3(v[19], v[20], v[21])) *
                             glm::rotate(glm::dmat4(1.0), double(v[18]), glm::dvec3(0, 0, 1)) *
                             glm::rotate(glm::dmat4(1.0), double(v[17]), glm::dvec3(0, 1, 0)) *
                             glm::rotate(glm::dmat4(1.0), double(v[16]), glm::dvec3(1, 0, 0));
    std::vector<glm::dvec2> points;
    for (int corner = 0; corner < 8; ++corner) {
        const glm::dvec4 p(corner & 1 ? v[13] : v[10], corner & 2 ? v[14] : v[11], corner & 4 ? v[15] : v[12],
                           1.0);
        const glm::dvec4 clip = projection * view * model * p;
        if (clip.w <= 0) return {};
        points.emplace_back((clip.x / clip.w + 1) / 2 * width, (1 - clip.y / clip.w) / 2 * height);
    }
    // Andrew's monotone chain.
    std::sort(points.begin(), points.end(), [](const glm::dvec2& a, const glm::dvec2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const glm::dvec2& o, const glm::dvec2& a, const glm::dvec2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<glm::dvec2> hull(16);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

// Distance of p from the outline's edges: positive inside, negative outside.
double InsideBy(const std::vector<glm::dvec2>& hull, const glm::dvec2& p) {
    double inside = 1e9;
    bool out = false;
    double outside = 1e9;
    for (size_t i = 0; i < hull.size(); ++i) {
        const glm::dvec2 a = hull[i], b = hull[(i + 1) % hull.size()];
        const glm::dvec2 edge = b - a;
        const double side = (edge.x * (p.y - a.y) - edge.y * (p.x - a.x)) / glm::length(edge);
        inside = std::min(inside, side);
        const double t = std::clamp(glm::dot(p - a, edge) / glm::dot(edge, edge), 0.0, 1.0);
        outside = std::min(outside, glm::length(p - (a + t * edge)));
        out = out || side < 0;
    }
    return out ? -outside : inside;
}

int Difference(const uint8_t* a, const uint8_t* b) {
    int most = 0;
    for (int ch = 0; ch < 4; ++ch) most = std::max(most, std::abs(int(a[ch]) - int(b[ch])));
    return most;
}

// The difference of two frames of one size, channel by channel.
std::vector<uint8_t> DifferenceImage(const hosttest::Image& a, const hosttest::Image& b) {
    std::vector<uint8_t> difference(a.rgba.size(), 0);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            uint8_t* d = difference.data() + (static_cast<size_t>(y) * a.width + x) * 4;
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = static_cast<uint8_t>(std::abs(int(a.At(x, y)[ch]) - int(b.At(x, y)[ch])));
            d[3] = 0xFF;
        }
    return difference;
}

// The checks of one case on its run; an empty answer when it passes. Each
// line names the check that failed.
// The left channel of a 32-bit float WAV (what --audio-file writes) and
// its rate; empty when the file is no such WAV.
std::vector<float> ReadFloatWavLeft(const fs::path& path, int& rate) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, data.data() + at, 2);
        return v;
    };
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) return {};
    int channels = 0, format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= data.size();) {
        const std::string id = data.substr(at, 4);
        const size_t size = std::min<size_t>(u32(at + 4), data.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            format = u16(at + 8);
            channels = u16(at + 10);
            rate = static_cast<int>(u32(at + 12));
            bits = u16(at + 22);
        } else if (id == "data" && format == 3 && bits == 32 && channels > 0) {
            std::vector<float> left;
            for (size_t i = 0; (i + 1) * 4 * channels <= size; ++i) {
                float f = 0;
                std::memcpy(&f, data.data() + at + 8 + i * 4 * channels, 4);
                left.push_back(f);
            }
            return left;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The tone check of a run's sound file: from its first sound on, not silence
// and a steady tone of the frequency (from its rising zero crossings).
std::string CheckTone(const fs::path& path, double hz) {
    int rate = 0;
    const std::vector<float> left = ReadFloatWavLeft(path, rate);
    if (left.empty() || rate <= 0) return "audio: no 32-bit float WAV was written\n";
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 1e-4f) ++first;
    if (left.size() - first < static_cast<size_t>(rate) / 4)
        return "audio: the file holds less than a quarter second of sound\n";
    double sum = 0;
    std::vector<size_t> rising;
    for (size_t i = first; i < left.size(); ++i) {
        sum += double(left[i]) * left[i];
        if (i > first && left[i - 1] < 0.0f && left[i] >= 0.0f) rising.push_back(i);
    }
    std::ostringstream problems;
    const double rms = std::sqrt(sum / double(left.size() - first));
    if (rms < 0.05) problems << "audio: the sound is near silence (RMS " << rms << ")\n";
    const double got =
        rising.size() < 3 ? 0.0 : double(rising.size() - 1) * rate / double(rising.back() - rising.front());
    if (std::abs(got - hz) > 0.02 * hz) problems << "audio: the tone is " << got << " Hz, not " << hz << "\n";
    return problems.str();
}

std::string Compare(const Case& c, const hosttest::ProgramRun& run, const fs::path& actualPath,
                    const fs::path& runFolder) {
    if (run.status != 0) return "the run: varnel-host ended with status " + std::to_string(run.status) + "\n";
    const hosttest::Image actual = hosttest::ReadPng(actualPath.string());
    if (!actual.Valid()) return "the run: no frame was written (" + actualPath.filename().string() + ")\n";

    const fs::path expectedPath = c.folder / "expected.png";
    if (const char* bless = std::getenv("VARNEL_CONTENT_BLESS"); bless && std::string(bless) == "1")
        fs::copy_file(actualPath, expectedPath, fs::copy_options::overwrite_existing);
    const hosttest::Image expected = hosttest::ReadPng(expectedPath.string());
    if (!expected.Valid()) return "the case: it has no expected.png\n";

    const int tolerance = c.Number("tolerance", 0);
    std::ostringstream problems;
    for (const Probe& p : c.probes) {
        const uint8_t want[4] = {uint8_t(p.rgb >> 16), uint8_t(p.rgb >> 8), uint8_t(p.rgb), 0xFF};
        if (p.x < 0 || p.y < 0 || p.x >= expected.width || p.y >= expected.height ||
            Difference(expected.At(p.x, p.y), want) > tolerance)
            problems << "probe: expected.png fails its probe at " << p.x << ',' << p.y << '\n';
    }
    const uint32_t background = std::strtoul(c.Option("background", "0").c_str(), nullptr, 16);
    const uint8_t around[4] = {uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background),
                               0xFF};
    for (const std::vector<float>& box : c.silhouettes) {
        const std::vector<glm::dvec2> hull = Outline(box, expected.width, expected.height);
        if (hull.size() < 3) {
            problems << "silhouette: a silhouette's box is not wholly before its camera\n";
            continue;
        }
        int wrong = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const double d = InsideBy(hull, glm::dvec2(x + 0.5, y + 0.5));
                const bool isBackground = Difference(expected.At(x, y), around) <= tolerance;
                if ((d > 1 && isBackground) || (d < -1 && !isBackground)) ++wrong;
            }
        if (wrong) problems << "silhouette: expected.png leaves its silhouette at " << wrong << " pixels\n";
    }
    for (const std::vector<float>& box : c.covers) {
        const std::vector<glm::dvec2> hull = Outline(box, expected.width, expected.height);
        if (hull.size() < 3) {
            problems << "cover: a cover's box is not wholly before its camera\n";
            continue;
        }
        int uncovered = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x)
                if (InsideBy(hull, glm::dvec2(x + 0.5, y + 0.5)) > 1 &&
                    Difference(expected.At(x, y), around) <= tolerance)
                    ++uncovered;
        if (uncovered)
            problems << "cover: expected.png shows the background at " << uncovered << " pixels of a box\n";
    }
    for (const std::array<int, 5>& d : c.darker) {
        const auto inside = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < expected.width && y < expected.height;
        };
        bool ok = inside(d[0], d[1]) && inside(d[2], d[3]);
        for (int ch = 0; ok && ch < 3; ++ch)
            ok = int(expected.At(d[2], d[3])[ch]) - int(expected.At(d[0], d[1])[ch]) >= d[4];
        if (!ok)
            problems << "darker: in expected.png " << d[0] << ',' << d[1] << " is not darker than " << d[2]
                     << ',' << d[3] << " by " << d[4] << '\n';
    }
    for (const Probe& p : c.frameProbes) {
        const hosttest::Image frame = hosttest::ReadPng((runFolder / p.frame).string());
        const uint8_t want[4] = {uint8_t(p.rgb >> 16), uint8_t(p.rgb >> 8), uint8_t(p.rgb), 0xFF};
        if (!frame.Valid())
            problems << "frame-probe: the page wrote no frame " << p.frame << '\n';
        else if (p.x < 0 || p.y < 0 || p.x >= frame.width || p.y >= frame.height ||
                 Difference(frame.At(p.x, p.y), want) > tolerance)
            problems << "frame-probe: " << p.frame << " fails its probe at " << p.x << ',' << p.y << '\n';
    }
    if (c.options.count("audio"))
        problems << CheckTone(runFolder / "audio.wav", std::atof(c.Option("audio", "0").c_str()));
    if (actual.width != expected.width || actual.height != expected.height) {
        problems << "frame size: the frame is " << actual.width << 'x' << actual.height << ", expected "
                 << expected.width << 'x' << expected.height << '\n';
    } else {
        int outliers = 0;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                if (Difference(actual.At(x, y), expected.At(x, y)) > tolerance) ++outliers;
        if (outliers > c.Number("outliers", 0))
            problems << "pixels: " << outliers << " pixels differ by more than " << tolerance
                     << " (allowed: " << c.Number("outliers", 0) << ")\n";
    }
    return problems.str();
}

// Runs and checks one case; on a failure leaves its log, frames and
// difference beside each other and answers where.
std::string Check(const Case& c) {
    if (!c.error.empty()) return c.error;
    const fs::path out = fs::path(VARNEL_BINARY_DIR) / "content" / c.name;
    fs::create_directories(out);
    // The run's own folder, where the page writes its frames: the frame the
    // run ends with, or the one the page wrote, is the one checked.
    const fs::path runFolder = out / "run";
    fs::remove_all(runFolder);
    fs::create_directories(runFolder);
    const fs::path lastPath = runFolder / "last.png";
    const fs::path actualPath = out / "actual.png";
    for (const char* stale : {"actual.png", "expected.png", "difference.png", "log.txt"})
        fs::remove(out / stale);
    const hosttest::ProgramRun run = RunHost(c, lastPath, runFolder);
    const fs::path written = c.options.count("frame") ? runFolder / c.Option("frame", "") : lastPath;
    if (fs::exists(written)) fs::copy_file(written, actualPath, fs::copy_options::overwrite_existing);
    const std::string problems = Compare(c, run, actualPath, runFolder);
    if (problems.empty()) return {};

    std::ofstream(out / "log.txt") << problems << "--- varnel-host (status " << run.status << "):\n"
                                   << run.output;
    const fs::path expectedPath = c.folder / "expected.png";
    if (fs::exists(expectedPath))
        fs::copy_file(expectedPath, out / "expected.png", fs::copy_options::overwrite_existing);
    const hosttest::Image actual = hosttest::ReadPng(actualPath.string());
    const hosttest::Image expected = hosttest::ReadPng(expectedPath.string());
    if (actual.Valid() && expected.Valid() && actual.width == expected.width &&
        actual.height == expected.height) {
        std::string why;
        vhost::WritePng((out / "difference.png").string(), DifferenceImage(actual, expected), actual.width,
                        actual.height, actual.width * 4, why);
    }
    return problems + "see " + (out / "log.txt").string() + "\n" +
           (run.status != 0 ? "--- varnel-host:\n" + run.output : std::string());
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

}  // namespace content_suite_test
