// The viewer against OpenSceneGraph, a scene-graph library a user might pick
// instead, on the same scenes in the same run. Both sides are built in code
// from the same generator parameters: our stream written by our own writer
// (tools/streamgen), and the same node tree in OpenSceneGraph (a group of
// transforms, each over its own geometry of the same 8 corners and 12
// triangles, one material shared by all; or one geometry of the same grid)
// saved to its binary format in three forms: with zlib compression, plain,
// and plain without normals.
//
//   Load/shapes<n>  reading the stream from memory into a fresh universe
//                   against OpenSceneGraph reading its compressed file from
//                   memory, at most 0.2 times, for 1,000, 10,000 and 60,000
//                   shapes; Load/mesh1M the same for one mesh of 1,000,000
//                   triangles, at most 0.5 times; Load/mesh1M/plain against
//                   its plain file, at most 0.8 times. Every round reads
//                   all three forms; the others are reported beside. Each
//                   side is timed by its thread's processor time.
//   Frame/boxes10000/lists, Frame/mesh1M/lists
//                   one frame of the loaded scene on a 512 x 512 OSMesa
//                   context against the library's frame with display lists
//                   on a context of the same format, through the same
//                   matrices and light (the library lit with the terms our
//                   port's lighting uses: a local viewer, a separate
//                   specular colour, the material's and light's colours read
//                   back from our context), glFinish after each: at most 0.8
//                   times for the boxes, 1.0 for the mesh; .../buffers the
//                   same against its vertex buffers, printed without a
//                   limit. The two frames must cover the same pixels.
//   Peak/shapes10000, Peak/mesh1M
//                   the peak resident memory a load adds, each side loading
//                   in a child process of its own that starts with the file's
//                   bytes in memory; at most the library's peak (per shape,
//                   per triangle) when it reads its compressed file.
//   Ready/shapes10000/plain, Ready/mesh1M/plain
//                   the same for a load and the first two frames (what a
//                   viewer holds ready to draw), against the library loading
//                   its plain file and drawing it with display lists; the
//                   mesh at most 1.0 times.
//
// Every figure measures all sides in each round, ours first, and reports the
// median of the rounds' ratios (bench/Interleaved.h): the processors of a
// shared virtual machine change speed from second to second.
#include "bench/Interleaved.h"
#include "bench/KeptScene.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/GeometryClasses.h"
#include "platform/windows/GLContext.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/framework/StreamFramework.h"
#include "tests/render/ViewerTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"
#include "tools/streamgen/StreamGen.h"

#include <GL/osmesa.h>
#include <benchmark/benchmark.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LightModel>
#include <osg/LightSource>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <osgViewer/Viewer>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct ZPeerFramework : ZStreamFramework {
    ZPeerFramework() : ZStreamFramework([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); }) {}
};

// ---- The scenes ------------------------------------------------------------------

// A scene by name: "shapes<n>" or "mesh1M".
struct ZSceneName {
    bool mesh = false;
    int32_t count = 0;  // shapes, or triangles
};
ZSceneName Parse(const std::string& name) {
    if (name == "mesh1M") return {true, 1000000};
    return {false, std::atoi(name.c_str() + 6)};
}

const std::vector<uint8_t>& OurStream(const std::string& name) {
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> kept;
    for (auto& [n, bytes] : kept)
        if (n == name) return bytes;
    const ZSceneName s = Parse(name);
    zstreamgen::ZGeneratedStream g =
        s.mesh ? zstreamgen::ZMeshStream(s.count) : zstreamgen::ZShapesStream(s.count);
    kept.emplace_back(name, std::move(g.bytes));
    return kept.back().second;
}

// The same box as the generator's: 8 corners, 12 triangles, its size varying
// from shape to shape, at the same place.
osg::ref_ptr<osg::Node> PeerShapes(int32_t shapes, bool withNormals) {
    static constexpr int32_t kBoxTriangles[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                                     {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5},
                                                     {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.6f, 0.4f, 0.2f, 1.0f));
    for (int32_t i = 0; i < shapes; ++i) {
        const float sx = 0.5f + 0.1f * static_cast<float>(i % 7);
        const float sy = 0.4f + 0.05f * static_cast<float>(i % 11);
        const float sz = 0.3f + 0.02f * static_cast<float>(i % 13);
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(8);
        osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(8);
        for (int32_t v = 0; v < 8; ++v) {
            const osg::Vec3 p((v & 1) ^ ((v >> 1) & 1) ? sx : -sx, (v & 2) ? sy : -sy, (v & 4) ? sz : -sz);
            (*vertices)[static_cast<size_t>(v)] = p;
            osg::Vec3 n = p;
            n.normalize();
            (*normals)[static_cast<size_t>(v)] = n;
        }
        osg::ref_ptr<osg::DrawElementsUShort> triangles = new osg::DrawElementsUShort(GL_TRIANGLES);
        for (const auto& t : kBoxTriangles)
            for (int32_t c = 0; c < 3; ++c) triangles->push_back(static_cast<uint16_t>(t[c]));
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(vertices);
        if (withNormals) geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
        geometry->addPrimitiveSet(triangles);
        geometry->getOrCreateStateSet()->setAttribute(material);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(geometry);
        osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrix::translate(
            static_cast<float>(i % 100) * 2.0f, 0.0f, static_cast<float>(i / 100) * 2.0f));
        transform->addChild(geode);
        root->addChild(transform);
    }
    return root;
}

// The same height field as the generator's mesh stream: a grid twice as wide
// as high, two triangles a quad, the same heights.
osg::ref_ptr<osg::Node> PeerMesh(int32_t triangles, bool withNormals) {
    const int32_t rows = std::max(1, static_cast<int32_t>(std::sqrt(static_cast<double>(triangles) / 4.0)));
    const int32_t columns = (triangles / 2 + rows - 1) / rows;
    const int32_t stride = columns + 1;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    vertices->reserve(static_cast<size_t>(stride) * static_cast<size_t>(rows + 1));
    normals->reserve(vertices->capacity());
    uint32_t seed = 12345;
    for (int32_t r = 0; r <= rows; ++r) {
        for (int32_t c = 0; c <= columns; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            const float x = static_cast<float>(c) * 0.1f, y = static_cast<float>(r) * 0.1f;
            const float z = 0.8f * std::sin(x * 0.37f) * std::cos(y * 0.23f) + 0.01f * noise;
            vertices->push_back(osg::Vec3(x, y, z));
            osg::Vec3 n(-0.8f * 0.37f * std::cos(x * 0.37f) * std::cos(y * 0.23f),
                        0.8f * 0.23f * std::sin(x * 0.37f) * std::sin(y * 0.23f), 1.0f);
            n.normalize();
            normals->push_back(n);
        }
    }
    osg::ref_ptr<osg::DrawElementsUInt> indices = new osg::DrawElementsUInt(GL_TRIANGLES);
    indices->reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns) * 6);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const uint32_t a = static_cast<uint32_t>(r * stride + c), b = a + 1,
                           d = a + static_cast<uint32_t>(stride), e = d + 1;
            for (uint32_t i : {a, b, e, a, e, d}) indices->push_back(i);
        }
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    if (withNormals) geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(indices);
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.6f, 0.4f, 0.2f, 1.0f));
    geometry->getOrCreateStateSet()->setAttribute(material);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(geode);
    return root;
}

osgDB::ReaderWriter* BinaryFormat() {
    return osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
}

// An input stream over bytes in memory, without a copy.
class ZMemoryBuffer : public std::streambuf {
public:
    ZMemoryBuffer(const char* data, size_t size) {
        char* p = const_cast<char*>(data);
        setg(p, p, p + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        char* target = dir == std::ios_base::beg   ? eback() + off
                       : dir == std::ios_base::cur ? gptr() + off
                                                   : egptr() + off;
        if (target < eback() || target > egptr()) return pos_type(off_type(-1));
        setg(eback(), target, egptr());
        return pos_type(target - eback());
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// The forms of the library's binary file of a scene: compressed with zlib,
// plain, and plain without normals (the library then draws the scene unlit
// by normals of its own, as a user who needs no lighting would save it).
enum class ZPeerForm { kZlib, kPlain, kNoNormals };
constexpr ZPeerForm kPeerForms[] = {ZPeerForm::kZlib, ZPeerForm::kPlain, ZPeerForm::kNoNormals};
const char* FormName(ZPeerForm form) {
    return form == ZPeerForm::kZlib ? "zlib" : form == ZPeerForm::kPlain ? "plain" : "no_normals";
}
const char* FormLabel(ZPeerForm form) {
    return form == ZPeerForm::kZlib    ? "its zlib binary file"
           : form == ZPeerForm::kPlain ? "its plain binary file"
                                       : "its plain binary file without normals";
}

// The library's binary file of the scene in the given form.
const std::string& PeerFile(const std::string& name, ZPeerForm form = ZPeerForm::kZlib) {
    static std::vector<std::pair<std::string, std::string>> kept;
    const std::string key = name + "/" + FormName(form);
    for (auto& [n, bytes] : kept)
        if (n == key) return bytes;
    const ZSceneName s = Parse(name);
    const bool normals = form != ZPeerForm::kNoNormals;
    osg::ref_ptr<osg::Node> node = s.mesh ? PeerMesh(s.count, normals) : PeerShapes(s.count, normals);
    std::ostringstream out(std::ios::out | std::ios::binary);
    std::string bytes;
    if (osgDB::ReaderWriter* rw = BinaryFormat()) {
        osg::ref_ptr<osgDB::Options> options =
            new osgDB::Options(form == ZPeerForm::kZlib ? "Compressor=zlib" : "");
        if (rw->writeNode(*node, out, options.get()).success()) bytes = out.str();
    }
    kept.emplace_back(key, std::move(bytes));
    return kept.back().second;
}

// ---- Loads -----------------------------------------------------------------------

// Objects a loaded world of the scene holds.
int32_t ExpectedObjects(const ZSceneName& s) {
    return s.mesh ? 1 : s.count;
}

// Reads our stream into a fresh universe; keeps it in `fw` (so that a caller
// can look at it) and answers whether the world holds every object.
bool LoadOurs(const std::vector<uint8_t>& bytes, const ZSceneName& s, ZPeerFramework& fw) {
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    const zfixture::ZDownloadResult r = zfixture::ZPlayDownload(bytes, reader, &fw);
    CZWorld* world = fw.universe.GetCurrentWorld();
    return r.code == 7 && world && world->GetObjects().GetCount() == ExpectedObjects(s);
}

osg::ref_ptr<osg::Node> LoadPeer(const std::string& file) {
    osgDB::ReaderWriter* rw = BinaryFormat();
    if (!rw || file.empty()) return nullptr;
    ZMemoryBuffer buffer(file.data(), file.size());
    std::istream in(&buffer);
    osgDB::ReaderWriter::ReadResult r = rw->readNode(in, nullptr);
    return r.validNode() ? r.getNode() : nullptr;
}

// The calling thread's processor time a call takes, in seconds. Both sides
// read on the calling thread alone (page faults included, as system time),
// so that on a busy machine the other programs count on neither side.
template <typename F>
double ThreadSeconds(F&& f) {
    const double start = zbench::ThreadSeconds();
    std::forward<F>(f)();
    return zbench::ThreadSeconds() - start;
}

// One load of each side per round, ours first, then the library's from each
// form of its file; teardown is not timed on either side. The iteration
// time is ours; the figure is ours against the yardstick form, the others
// are reported beside. Each side is timed by the thread's processor time.
void Load(benchmark::State& state, const std::string& name, ZPeerForm yardstick, double limit) {
    const ZSceneName s = Parse(name);
    const std::vector<uint8_t>& ours = OurStream(name);
    for (ZPeerForm form : kPeerForms)
        if (PeerFile(name, form).empty()) return state.SkipWithError("the library wrote no file");
    zbench::ZRounds rounds;
    double oursTotal = 0.0, peerTotal = 0.0;
    for (auto _ : state) {
        auto fw = std::make_unique<ZPeerFramework>();
        bool loaded = false;
        const double oursSeconds = ThreadSeconds([&] { loaded = LoadOurs(ours, s, *fw); });
        double peerSeconds[3] = {};
        for (ZPeerForm form : kPeerForms) {
            osg::ref_ptr<osg::Node> node;
            peerSeconds[static_cast<int>(form)] =
                ThreadSeconds([&] { node = LoadPeer(PeerFile(name, form)); });
            loaded = loaded && node;
            state.PauseTiming();
            node = nullptr;
            state.ResumeTiming();
        }
        if (!loaded) return state.SkipWithError("a scene did not load");
        state.SetIterationTime(oursSeconds);
        const double theirs = peerSeconds[static_cast<int>(yardstick)];
        rounds.Add(oursSeconds, theirs);
        for (ZPeerForm form : kPeerForms)
            if (form != yardstick) rounds.AddBeside(FormName(form), peerSeconds[static_cast<int>(form)]);
        oursTotal += oursSeconds;
        peerTotal += theirs;
        state.PauseTiming();
        fw.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations()) * (s.mesh ? 1.0 : static_cast<double>(s.count));
    state.counters[s.mesh ? "us" : "us_per_shape"] = oursTotal / n * 1e6;
    state.counters[s.mesh ? "peer_us" : "peer_us_per_shape"] = peerTotal / n * 1e6;
    zbench::ReportRatio(
        state, rounds, limit,
        std::string("OpenSceneGraph reading ") + FormLabel(yardstick) + " from memory, in the same rounds");
}

// ---- Peak memory -----------------------------------------------------------------

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
int64_t StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return -1;
}

// Each side's scene loaded and drawn twice on a 512 x 512 OSMesa context
// (the first frame makes what drawing keeps: our shapes' arrays, small
// shapes' display lists, the library's display lists); false when it did
// not load or draw.
bool ReadyOurs(const std::vector<uint8_t>& bytes, const std::string& name);
bool ReadyPeer(const std::string& bytes, const std::string& name);

// The child: reads the file's bytes into memory, resets the peak to what is
// resident now, loads (mode "load") or loads and draws the first frames
// (mode "ready"), and prints the bytes the peak rose by (-1: failed).
int PeakChild(const std::string& side, const std::string& mode, const std::string& name,
              const std::string& path) {
    // One copy of the file in memory on either side, read at its size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    std::string bytes;
    std::vector<uint8_t> ours;
    char* target = nullptr;
    if (side == "ours") {
        ours.resize(size);
        target = reinterpret_cast<char*>(ours.data());
    } else {
        bytes.resize(size);
        target = bytes.data();
    }
    if (!in.read(target, static_cast<std::streamsize>(size))) return 1;
    const ZSceneName s = Parse(name);
    // The peak starts again from what is resident now.
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return 1;
    }
    const int64_t before = StatusBytes("VmRSS");
    bool done = false;
    if (mode == "ready") {
        done = side == "ours" ? ReadyOurs(ours, name) : ReadyPeer(bytes, name);
    } else if (side == "ours") {
        auto fw = std::make_unique<ZPeerFramework>();
        done = LoadOurs(ours, s, *fw);
    } else {
        done = LoadPeer(bytes) != nullptr;
    }
    const int64_t peak = done ? StatusBytes("VmHWM") : -1;
    std::printf("%lld\n", static_cast<long long>(peak < 0 ? -1 : peak - before));
    std::fflush(stdout);
    std::_Exit(0);
}

// Runs this program (no shell between) as a peak child and reads the number
// it prints; -1 when it fails.
int64_t RunPeakChild(const char* side, const char* mode, const std::string& name, const char* path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const char* argv[] = {
            "bench_peer_scene_graph", "--peak-child", side, mode, name.c_str(), path, nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        std::_Exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[64];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return out.empty() ? -1 : std::atoll(out.c_str());
}

// Runs this program as a peak child on a file of the bytes.
int64_t ChildPeak(const char* side, const char* mode, const std::string& name, const void* data,
                  size_t size) {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-peer-XXXXXX").string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0) return -1;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    int64_t result = -1;
    if (written) result = RunPeakChild(side, mode, name, path.data());
    unlink(path.data());
    return result;
}

// Per round a child of ours and one of the library's for each form of its
// file; the figure is ours against the yardstick form's, the others beside.
// mode "load": the peak a load adds; "ready": the peak a load and the first
// frames add (what a viewer holds ready to draw).
void Peak(benchmark::State& state, const std::string& name, const char* mode, ZPeerForm yardstick,
          double limit) {
    const ZSceneName s = Parse(name);
    const std::vector<uint8_t>& ours = OurStream(name);
    for (ZPeerForm form : kPeerForms)
        if (PeerFile(name, form).empty()) return state.SkipWithError("the library wrote no file");
    zbench::ZRounds rounds;
    double oursTotal = 0.0, peerTotal = 0.0;
    for (auto _ : state) {
        const int64_t o = ChildPeak("ours", mode, name, ours.data(), ours.size());
        int64_t p[3] = {};
        for (ZPeerForm form : kPeerForms) {
            const std::string& file = PeerFile(name, form);
            p[static_cast<int>(form)] = ChildPeak("peer", mode, name, file.data(), file.size());
        }
        if (o <= 0 || p[0] <= 0 || p[1] <= 0 || p[2] <= 0) return state.SkipWithError("a child did not load");
        const double theirs = static_cast<double>(p[static_cast<int>(yardstick)]);
        rounds.Add(static_cast<double>(o), theirs);
        for (ZPeerForm form : kPeerForms)
            if (form != yardstick)
                rounds.AddBeside(FormName(form), static_cast<double>(p[static_cast<int>(form)]));
        oursTotal += static_cast<double>(o);
        peerTotal += theirs;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(s.count);
    const char* unit = s.mesh ? "bytes_per_triangle" : "bytes_per_shape";
    state.counters[unit] = oursTotal / n;
    state.counters[std::string("peer_") + unit] = peerTotal / n;
    zbench::ReportRatio(state, rounds, limit,
                        std::string("OpenSceneGraph's peak ") +
                            (std::string(mode) == "ready" ? "loading and drawing " : "reading ") +
                            FormLabel(yardstick) + ", each in a child process");
    // Memory does not change with the machine's speed: the times are not a figure.
    state.counters.erase("ms");
    state.counters.erase("yardstick_ms");
}

// ---- Frames ----------------------------------------------------------------------

constexpr int32_t kFrameSize = 512;
const float kBackground[3] = {0.1f, 0.2f, 0.3f};

class ZPeerViewer : public CZViewer3D {
public:
    void Frame() {
        GetPort()->MakeCurrent();
        RenderOnce(PrepareOptions(false, false), false);
        GetPort()->Finish();
    }
};

// The current context's colour buffer, bottom row first.
std::vector<uint8_t> ReadFrame() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kFrameSize) * kFrameSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kFrameSize, kFrameSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Which pixels differ from the background.
std::vector<bool> Coverage(const std::vector<uint8_t>& pixels) {
    std::vector<bool> covered(pixels.size() / 4);
    for (size_t i = 0; i < covered.size(); ++i) {
        int32_t difference = 0;
        for (int c = 0; c < 3; ++c)
            difference =
                std::max(difference, std::abs(static_cast<int32_t>(pixels[i * 4 + static_cast<size_t>(c)]) -
                                              static_cast<int32_t>(kBackground[c] * 255.0f + 0.5f)));
        covered[i] = difference > 3;
    }
    return covered;
}

// Our side: the stream read into the product framework, seen by a windowless
// viewer of the framework's view manager through one camera, one directional
// light.
struct ZOurFrame {
    explicit ZOurFrame(const std::string& name) : ZOurFrame(name, OurStream(name)) {}
    ZOurFrame(const std::string& name, const std::vector<uint8_t>& bytes) {
        const ZSceneName s = Parse(name);
        if (!LoadOurs(bytes, s, fw)) return;
        CZViewMgr& views = *fw.GetViewMgr();
        if (viewer.Initialize(false, &fw, &views) < 0) return;
        if (viewer.AttachWindowlessPort(&owner, kFrameSize, kFrameSize) != 7) return;
        views.AddViewer(&viewer);
        views.SetCurrentViewer(&viewer);
        if (s.mesh) {
            // Above the middle of the height field, looking down.
            cameraPose.SetPositionXYZ(70.7f, 35.35f, 160.0f);
        } else {
            // Above the middle of the grid of boxes (x and z from 0 to 198),
            // looking down -y.
            cameraPose.SetPositionXYZ(99.0f, 250.0f, 99.0f);
            cameraPose.SetEulerXYZ(-1.5707963f, 0.0f, 0.0f);
        }
        camera.SetKS(&cameraPose);
        camera.SetNear(1.0f);
        camera.SetFar(1000.0f);
        camera.SetViewHeight(s.mesh ? 150.0f : 210.0f);
        camera.SetRenderStyle(2);
        // Edges not smoothed in a second pass: the library draws none either.
        camera.SetLong(CZCamera::kAntiAliasMode, 0, 1);
        camera.SetBackgroundColorRGB(kBackground[0], kBackground[1], kBackground[2]);
        light.SetDiffuseColorValue(CZColor(0.9f, 0.9f, 0.8f, 1));
        light.SetOn(true);
        views.AddLight(&light);
        views.AddCamera(&camera);
        views.SetViewerCamera(&viewer, &camera);
        viewer.SetIsCurrent();
        viewer.Frame();  // the first frames set up the context and the shapes' drawing
        viewer.Frame();
        ok = true;
    }
    ~ZOurFrame() {
        CZViewMgr& views = *fw.GetViewMgr();
        views.ReleaseViewerCamera(&viewer);
        views.RemoveCamera(&camera);
        views.RemoveLight(&light);
        views.RemoveViewer(&viewer);
        viewer.DetachWindowlessPort();
        camera.Reset();
    }
    ZPeerFramework fw;
    ZTestOwner owner;
    CZFullKS cameraPose;
    CZCamera camera;
    CZDirectionalLight light;
    ZPeerViewer viewer;
    bool ok = false;
};

// The lighting our port set up for its frame, read back from our context
// after a frame: the library lights with the same terms (the port's lighting
// model asks for a local viewer and a separate specular colour, and our
// material has a faint specular term), so that both sides do the same work
// per vertex.
struct ZOurLighting {
    GLfloat ambient[4] = {}, diffuse[4] = {}, specular[4] = {}, emission[4] = {}, shininess = 0.0f;
    GLfloat lightAmbient[4] = {}, lightDiffuse[4] = {}, lightSpecular[4] = {}, modelAmbient[4] = {};
    GLint localViewer = 0, colorControl = GL_SINGLE_COLOR;

    // From the current context (ours, after a frame: its light 0 and front
    // material are still what the frame drew the shapes with).
    void Read() {
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
        glGetLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
        glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
        glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &colorControl);
    }
};

osg::Vec4 ToVec4(const GLfloat* v) {
    return osg::Vec4(v[0], v[1], v[2], v[3]);
}

// Sets every geometry to draw through display lists or vertex buffers, and
// its material to our lighting terms.
class ZDrawModeVisitor : public osg::NodeVisitor {
public:
    ZDrawModeVisitor(bool displayLists, const ZOurLighting& lighting)
        : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN),
          m_displayLists(displayLists),
          m_lighting(lighting) {}
    void apply(osg::Geometry& geometry) override {
        geometry.setUseDisplayList(m_displayLists);
        geometry.setUseVertexBufferObjects(!m_displayLists);
        osg::StateSet* state = geometry.getStateSet();
        auto* material =
            state ? dynamic_cast<osg::Material*>(state->getAttribute(osg::StateAttribute::MATERIAL))
                  : nullptr;
        if (!material) return;
        const auto both = osg::Material::FRONT_AND_BACK;
        material->setAmbient(both, ToVec4(m_lighting.ambient));
        material->setDiffuse(both, ToVec4(m_lighting.diffuse));
        material->setSpecular(both, ToVec4(m_lighting.specular));
        material->setEmission(both, ToVec4(m_lighting.emission));
        material->setShininess(both, m_lighting.shininess);
    }

private:
    bool m_displayLists;
    const ZOurLighting& m_lighting;
};

// The library's side: its compressed file read, drawn by a viewer embedded in
// an OSMesa context of the same size and format as our port's, through the
// same projection and view matrices and a light of the same direction and
// colour.
struct ZPeerFrame {
    ZPeerFrame(const std::string& name, bool displayLists, const ZOurFrame& ours) {
        osg::ref_ptr<osg::Node> node = LoadPeer(PeerFile(name));
        if (!node || !ours.ok) return;
        GLint depthBits = 24, stencilBits = 8;
        const_cast<ZPeerViewer&>(ours.viewer).GetPort()->MakeCurrent();
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        ZOurLighting lighting;
        lighting.Read();
        ZDrawModeVisitor mode(displayLists, lighting);
        node->accept(mode);
        context = OSMesaCreateContextExt(OSMESA_RGBA, depthBits, stencilBits, 0, nullptr);
        if (!context) return;
        pixels.assign(static_cast<size_t>(kFrameSize) * kFrameSize * 4, 0);
        MakeCurrent();

        osg::ref_ptr<osg::Group> root = new osg::Group;
        osg::ref_ptr<osg::LightSource> source = new osg::LightSource;
        osg::Light* light = source->getLight();
        light->setLightNum(0);
        // From behind the viewer, in eye space, as our light without a pose.
        source->setReferenceFrame(osg::LightSource::ABSOLUTE_RF);
        light->setPosition(osg::Vec4(0.0f, 0.0f, 1.0f, 0.0f));
        light->setDiffuse(ToVec4(lighting.lightDiffuse));
        light->setAmbient(ToVec4(lighting.lightAmbient));
        light->setSpecular(ToVec4(lighting.lightSpecular));
        root->addChild(source);
        root->addChild(node);
        osg::ref_ptr<osg::LightModel> model = new osg::LightModel;
        model->setAmbientIntensity(ToVec4(lighting.modelAmbient));
        model->setLocalViewer(lighting.localViewer != 0);
        model->setColorControl(lighting.colorControl == GL_SEPARATE_SPECULAR_COLOR
                                   ? osg::LightModel::SEPARATE_SPECULAR_COLOR
                                   : osg::LightModel::SINGLE_COLOR);
        model->setTwoSided(false);
        root->getOrCreateStateSet()->setAttributeAndModes(model);
        root->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
        root->getOrCreateStateSet()->setMode(GL_LIGHT0, osg::StateAttribute::ON);

        viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
        viewer.setUpViewerAsEmbeddedInWindow(0, 0, kFrameSize, kFrameSize);
        viewer.setLightingMode(osg::View::NO_LIGHT);
        viewer.setSceneData(root);
        osg::Camera* camera = viewer.getCamera();
        camera->setClearColor(osg::Vec4(kBackground[0], kBackground[1], kBackground[2], 1.0f));
        camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        camera->setProjectionMatrix(osg::Matrixf(ours.camera.GetProjectionMatrix().Data()));
        CZMatrix4 view;
        ours.cameraPose.GetInverseMatrix(view);
        camera->setViewMatrix(osg::Matrixf(view.Data()));
        viewer.realize();
        Frame();  // the first frame compiles the display lists or buffers
        Frame();
        ok = true;
    }
    ~ZPeerFrame() {
        if (!context) return;
        MakeCurrent();
        viewer.setSceneData(nullptr);
        viewer.getCamera()->setGraphicsContext(nullptr);
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        OSMesaDestroyContext(context);
    }
    void MakeCurrent() {
        CZGLContext::ReleaseCurrent();
        OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, kFrameSize, kFrameSize);
    }
    void Frame() {
        MakeCurrent();
        viewer.frame();
        glFinish();
    }
    OSMesaContext context = nullptr;
    std::vector<uint8_t> pixels;
    osgViewer::Viewer viewer;
    bool ok = false;
};

bool ReadyOurs(const std::vector<uint8_t>& bytes, const std::string& name) {
    ZOurFrame frame(name, bytes);
    return frame.ok;
}

// Every geometry drawn through display lists, as in the frame benchmark.
class ZDisplayListVisitor : public osg::NodeVisitor {
public:
    ZDisplayListVisitor() : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override {
        geometry.setUseDisplayList(true);
        geometry.setUseVertexBufferObjects(false);
    }
};

bool ReadyPeer(const std::string& bytes, const std::string& name) {
    osg::ref_ptr<osg::Node> node = LoadPeer(bytes);
    if (!node) return false;
    ZDisplayListVisitor lists;
    node->accept(lists);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
    if (!context) return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(kFrameSize) * kFrameSize * 4);
    bool ok = false;
    {
        osgViewer::Viewer viewer;
        if (OSMesaMakeCurrent(context, pixels.data(), GL_UNSIGNED_BYTE, kFrameSize, kFrameSize)) {
            osg::ref_ptr<osg::Group> root = new osg::Group;
            osg::ref_ptr<osg::LightSource> source = new osg::LightSource;
            source->getLight()->setLightNum(0);
            source->setReferenceFrame(osg::LightSource::ABSOLUTE_RF);
            source->getLight()->setPosition(osg::Vec4(0.0f, 0.0f, 1.0f, 0.0f));
            root->addChild(source);
            root->addChild(node);
            root->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
            root->getOrCreateStateSet()->setMode(GL_LIGHT0, osg::StateAttribute::ON);
            viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
            viewer.setUpViewerAsEmbeddedInWindow(0, 0, kFrameSize, kFrameSize);
            viewer.setLightingMode(osg::View::NO_LIGHT);
            viewer.setSceneData(root);
            // The whole scene in view, seen from above as our camera sees it
            // (the mesh's heights along z, the boxes' grid in the x-z plane).
            const osg::BoundingSphere bound = node->getBound();
            const double r = bound.radius();
            const bool mesh = Parse(name).mesh;
            const osg::Vec3d eye =
                bound.center() + (mesh ? osg::Vec3d(0, 0, 3 * r) : osg::Vec3d(0, 3 * r, 0));
            osg::Camera* camera = viewer.getCamera();
            camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
            camera->setProjectionMatrixAsPerspective(40.0, 1.0, r, 5 * r);
            camera->setViewMatrixAsLookAt(eye, bound.center(),
                                          mesh ? osg::Vec3d(0, 1, 0) : osg::Vec3d(0, 0, -1));
            viewer.realize();
            viewer.frame();
            viewer.frame();
            glFinish();
            ok = true;
        }
        viewer.setSceneData(nullptr);
        viewer.getCamera()->setGraphicsContext(nullptr);
    }
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(context);
    return ok;
}

// The scenes of the frame benchmarks, made once: ours, and the library's
// with display lists and with vertex buffers.
struct ZFrameScenes {
    explicit ZFrameScenes(const std::string& n)
        : name(n), ours(n), lists(n, true, ours), buffers(n, false, ours) {
        if (!ours.ok || !lists.ok || !buffers.ok) return;
        // The scenes are alike when they cover the same pixels.
        ours.viewer.Frame();
        const std::vector<bool> a = Coverage(ReadFrame());
        lists.Frame();
        const std::vector<bool> b = Coverage(ReadFrame());
        size_t both = 0, either = 0, covered = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            both += a[i] && b[i];
            either += a[i] || b[i];
            covered += a[i];
        }
        overlap = either ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
        coverage = static_cast<double>(covered) / static_cast<double>(a.size());
    }
    std::string name;
    ZOurFrame ours;
    ZPeerFrame lists, buffers;
    double overlap = 0.0, coverage = 0.0;
};

ZFrameScenes* FrameScenes(const std::string& name) {
    return &zbench::ZKeptScene<ZFrameScenes>(name, [&] { return std::make_unique<ZFrameScenes>(name); });
}

// One frame of each side per iteration, ours first; the iteration time is ours.
void Frame(benchmark::State& state, const std::string& name, bool displayLists, double limit) {
    ZFrameScenes* scenes = FrameScenes(name);
    if (!scenes->ours.ok || !scenes->lists.ok || !scenes->buffers.ok) return state.SkipWithError("no frame");
    // Less than nine in ten covered pixels shared: the scenes are not alike.
    if (scenes->overlap < 0.9 || scenes->coverage < 0.05) return state.SkipWithError("the frames differ");
    ZPeerFrame& peer = displayLists ? scenes->lists : scenes->buffers;
    zbench::ZRounds rounds;
    for (auto _ : state) {
        const double oursSeconds = zbench::Seconds([&] { scenes->ours.viewer.Frame(); });
        const double peerSeconds = zbench::Seconds([&] { peer.Frame(); });
        state.SetIterationTime(oursSeconds);
        rounds.Add(oursSeconds, peerSeconds);
    }
    state.counters["coverage"] = scenes->coverage;
    state.counters["overlap"] = scenes->overlap;
    zbench::ReportRatio(state, rounds, limit,
                        displayLists ? "OpenSceneGraph's frame with display lists, in the same rounds"
                                     : "OpenSceneGraph's frame with vertex buffers, in the same rounds");
}

const int kRegistered = [] {
    const auto ms = benchmark::kMillisecond;
    for (const char* name : {"shapes1000", "shapes10000", "shapes60000"}) {
        const int iterations = std::string(name) == "shapes60000" ? 5 : 15;
        benchmark::RegisterBenchmark((std::string("Load/") + name).c_str(), Load, std::string(name),
                                     ZPeerForm::kZlib, 0.2)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(ms);
    }
    benchmark::RegisterBenchmark("Load/mesh1M", Load, std::string("mesh1M"), ZPeerForm::kZlib, 0.5)
        ->UseManualTime()
        ->Iterations(7)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Load/mesh1M/plain", Load, std::string("mesh1M"), ZPeerForm::kPlain, 0.8)
        ->UseManualTime()
        ->Iterations(7)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Frame/boxes10000/lists", Frame, std::string("shapes10000"), true, 0.8)
        ->UseManualTime()
        ->Iterations(40)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Frame/boxes10000/buffers", Frame, std::string("shapes10000"), false, 0.0)
        ->UseManualTime()
        ->Iterations(40)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Frame/mesh1M/lists", Frame, std::string("mesh1M"), true, 1.0)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Frame/mesh1M/buffers", Frame, std::string("mesh1M"), false, 0.0)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Peak/shapes10000", Peak, std::string("shapes10000"), "load",
                                 ZPeerForm::kZlib, 1.0)
        ->Iterations(zbench::kMinRounds)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Peak/mesh1M", Peak, std::string("mesh1M"), "load", ZPeerForm::kZlib, 1.0)
        ->Iterations(zbench::kMinRounds)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Ready/shapes10000/plain", Peak, std::string("shapes10000"), "ready",
                                 ZPeerForm::kPlain, 0.0)
        ->Iterations(zbench::kMinRounds)
        ->Unit(ms);
    benchmark::RegisterBenchmark("Ready/mesh1M/plain", Peak, std::string("mesh1M"), "ready",
                                 ZPeerForm::kPlain, 1.0)
        ->Iterations(zbench::kMinRounds)
        ->Unit(ms);
    return 0;
}();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--peak-child") == 0)
        return PeakChild(argv[2], argv[3], argv[4], argv[5]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
