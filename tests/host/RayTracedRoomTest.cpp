// The room sample seen by varnel-host twice from its camera, drawn by OpenGL
// and then ray traced, both frames read back by an independent decoder and
// compared over a grid of wall regions. The regions are picked by geometry
// alone (the sample's own dimensions): a region counts when every point of
// a lattice on it is seen from the eye and sees the bulb past every piece,
// wall and the floor, and its projection (GLM) lies inside the picture.
#include "tests/TestPaths.h"
#include "tests/host/HostTestPaths.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"
#include "tools/samples/SampleScenes.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ray_traced_room_test {

namespace fs = std::filesystem;
using R = zsamples::ZRoomSample;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The page: the OpenGL frame once the stream shows, then the traced frame
// once the camera's ray-trace progress reaches 1.
constexpr const char* kPage = R"(var plugin = document.embeds[0];
function run(name, value) {
    plugin.SetWebParam(name, value);
    if (plugin.GetWebParam("ZLastError") !== "7") throw new Error(name + " " + value + " was refused");
}
host.advance(300);
host.frame("gl.png");
run("ZFunction", "EnableRayTracing");
var ticks = 0;
while (parseFloat(plugin.GetWebParam("RoomCamera.ZPID_30200014")) < 1) {
    if (++ticks > 600) throw new Error("the traced picture is not complete");
    host.ticks(1);
}
host.ticks(2);
host.frame("traced.png");
)";

// A box of the room turned about +z by turn and moved to at.
struct Box {
    glm::dvec3 lo, hi, at;
    double turn;
};

std::vector<Box> RoomBoxes() {
    std::vector<Box> boxes;
    for (const R::Piece& p : R::kPieces)
        boxes.push_back(
            {{-p.w / 2, -p.d / 2, 0.0}, {p.w / 2, p.d / 2, p.h}, {p.at.x, p.at.y, p.at.z}, p.turn});
    const double t = R::kWallThickness;
    boxes.push_back({{R::kLeftX, R::kFrontY, -t}, {R::kRightX, R::kBackY, 0.0}, {}, 0.0});
    boxes.push_back({{R::kLeftX, R::kBackY, 0.0}, {R::kRightX, R::kBackY + t, R::kWallHeight}, {}, 0.0});
    boxes.push_back({{R::kLeftX - t, R::kFrontY, 0.0}, {R::kLeftX, R::kBackY + t, R::kWallHeight}, {}, 0.0});
    return boxes;
}

// Does the open segment a-b pass through the box's inside (slab test in
// the box's frame; the ends themselves, on a wall, do not count)?
bool Crosses(const glm::dvec3& a, const glm::dvec3& b, const Box& box) {
    const double c = std::cos(-box.turn), s = std::sin(-box.turn);
    auto local = [&](const glm::dvec3& p) {
        const glm::dvec3 q = p - box.at;
        return glm::dvec3(c * q.x - s * q.y, s * q.x + c * q.y, q.z);
    };
    const glm::dvec3 from = local(a), d = local(b) - from;
    double t0 = 1e-4, t1 = 1.0 - 1e-4;
    for (int k = 0; k < 3; ++k) {
        if (std::abs(d[k]) < 1e-12) {
            if (from[k] <= box.lo[k] || from[k] >= box.hi[k]) return false;
            continue;
        }
        double ta = (box.lo[k] - from[k]) / d[k], tb = (box.hi[k] - from[k]) / d[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 >= t1) return false;
    }
    return true;
}

// A wall region: a rectangle on a wall's inner face (corners in order) and
// the face's normal into the room.
struct Region {
    const char* wall;
    std::array<glm::dvec3, 4> corners;
    glm::dvec3 normal;
};

std::vector<Region> WallGrid() {
    std::vector<Region> regions;
    const double h = R::kWallHeight / 3.0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) {
            const double x0 = R::kLeftX + 100.0 * i, x1 = x0 + 100.0;
            regions.push_back(
                {"back",
                 {glm::dvec3(x0, R::kBackY, j * h), glm::dvec3(x1, R::kBackY, j * h),
                  glm::dvec3(x1, R::kBackY, (j + 1) * h), glm::dvec3(x0, R::kBackY, (j + 1) * h)},
                 {0.0, -1.0, 0.0}});
        }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            const double y0 = R::kFrontY + 100.0 * i, y1 = y0 + 100.0;
            regions.push_back(
                {"left",
                 {glm::dvec3(R::kLeftX, y0, j * h), glm::dvec3(R::kLeftX, y1, j * h),
                  glm::dvec3(R::kLeftX, y1, (j + 1) * h), glm::dvec3(R::kLeftX, y0, (j + 1) * h)},
                 {1.0, 0.0, 0.0}});
        }
    return regions;
}

// A 5 x 5 lattice of points inside the region.
std::vector<glm::dvec3> Lattice(const Region& r) {
    std::vector<glm::dvec3> points;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const double u = (i + 0.5) / 5.0, v = (j + 0.5) / 5.0;
            points.push_back(r.corners[0] + (r.corners[1] - r.corners[0]) * u +
                             (r.corners[3] - r.corners[0]) * v);
        }
    return points;
}

// Window position (y down) of a world point seen by the room camera.
glm::dvec2 Project(const glm::dvec3& p) {
    const glm::dmat4 projection =
        glm::perspective(double(R::kFieldOfView), double(kWidth) / kHeight, 1.0, 5000.0);
    const glm::dmat4 view =
        glm::lookAt(glm::dvec3(R::kEye.x, R::kEye.y, R::kEye.z),
                    glm::dvec3(R::kTarget.x, R::kTarget.y, R::kTarget.z), glm::dvec3(0, 0, 1));
    const glm::dvec4 clip = projection * view * glm::dvec4(p, 1.0);
    return {(clip.x / clip.w + 1) / 2 * kWidth, (1 - clip.y / clip.w) / 2 * kHeight};
}

// The mean of (R + G + B) / 3 over the pixels whose centres lie more than
// a pixel inside the projected region; -1 when there are none.
double RegionMean(const hosttest::Image& image, const Region& r) {
    std::array<glm::dvec2, 4> q;
    for (int k = 0; k < 4; ++k) q[k] = Project(r.corners[k]);
    double area = 0.0;
    for (int k = 0; k < 4; ++k) area += q[k].x * q[(k + 1) % 4].y - q[(k + 1) % 4].x * q[k].y;
    if (area < 0.0) std::reverse(q.begin(), q.end());
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const glm::dvec2 p(x + 0.5, y + 0.5);
            double inside = 1e9;
            for (int k = 0; k < 4; ++k) {
                const glm::dvec2 a = q[k], e = q[(k + 1) % 4] - q[k];
                inside = std::min(inside, (e.x * (p.y - a.y) - e.y * (p.x - a.x)) / glm::length(e));
            }
            if (inside <= 1.0) continue;
            const uint8_t* c = image.At(x, y);
            sum += (c[0] + c[1] + c[2]) / 3.0;
            ++count;
        }
    return count ? sum / count : -1.0;
}

// The bulb's direct light on the region by hand: the mean over its lattice
// of the cosine at the wall over the squared distance (the sun's share is
// the same everywhere on one wall).
double BulbLight(const Region& r) {
    const glm::dvec3 bulb(R::kBulbAt.x, R::kBulbAt.y, R::kBulbAt.z);
    double sum = 0.0;
    const std::vector<glm::dvec3> lattice = Lattice(r);
    for (const glm::dvec3& p : lattice) {
        const glm::dvec3 to = bulb - p;
        const double d2 = glm::dot(to, to);
        sum += std::max(0.0, glm::dot(to, r.normal) / std::sqrt(d2)) / d2;
    }
    return sum / static_cast<double>(lattice.size());
}

TEST(RayTracedRoom, WallsTheBulbLightsFollowItsLightAndAreNotLostToDarknessBesideTheOpenGLFrame) {
    hosttest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    {
        std::ofstream page(folder.Path() / "page.js");
        page << kPage;
    }
    const std::string command = "cd '" + folder.Path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                VARNEL_HOST_PROGRAM + "' --headless --manual-clock --plugin '" +
                                VARNEL_PLUGIN_LIBRARY + "' --page page.js '" +
                                (fs::path(VARNEL_SOURCE_DIR) / "samples" / R::kFileName).string() +
                                "' width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight);
    const hosttest::ProgramRun run = hosttest::RunCommand(command);
    ASSERT_EQ(run.status, 0) << run.output;
    const hosttest::Image gl = hosttest::ReadPng((folder.Path() / "gl.png").string());
    const hosttest::Image traced = hosttest::ReadPng((folder.Path() / "traced.png").string());
    ASSERT_TRUE(gl.Valid() && traced.Valid()) << run.output;
    ASSERT_EQ(traced.width, kWidth);
    ASSERT_EQ(traced.height, kHeight);
    ASSERT_EQ(gl.width, kWidth);
    ASSERT_EQ(gl.height, kHeight);

    const glm::dvec3 eye(R::kEye.x, R::kEye.y, R::kEye.z), bulb(R::kBulbAt.x, R::kBulbAt.y, R::kBulbAt.z);
    const std::vector<Box> boxes = RoomBoxes();
    auto clear = [&](const glm::dvec3& a, const glm::dvec3& b) {
        return std::none_of(boxes.begin(), boxes.end(), [&](const Box& box) { return Crosses(a, b, box); });
    };
    struct Used {
        Region region;
        double light, traced, gl;
    };
    std::vector<Used> used;
    for (const Region& r : WallGrid()) {
        const std::vector<glm::dvec3> lattice = Lattice(r);
        const bool seenAndLit = std::all_of(lattice.begin(), lattice.end(), [&](const glm::dvec3& p) {
            return clear(eye, p) && clear(bulb, p);
        });
        const bool inPicture = std::all_of(r.corners.begin(), r.corners.end(), [](const glm::dvec3& p) {
            const glm::dvec2 w = Project(p);
            return w.x >= 0 && w.y >= 0 && w.x <= kWidth && w.y <= kHeight;
        });
        if (!seenAndLit || !inPicture) continue;
        used.push_back({r, BulbLight(r), RegionMean(traced, r), RegionMean(gl, r)});
        ASSERT_GT(used.back().traced, -1.0);
    }
    ASSERT_GE(used.size(), 16u) << "too few wall regions in view";

    for (const Used& u : used) {
        SCOPED_TRACE(std::string(u.region.wall) + " wall region from (" +
                     std::to_string(u.region.corners[0].x) + ", " + std::to_string(u.region.corners[0].y) +
                     ", " + std::to_string(u.region.corners[0].z) + ")");
        // OpenGL lights the room without distance falloff and with the
        // lights' ambient share, the tracer by the inverse square and
        // without: a far corner is darker traced, but never by half.
        EXPECT_GE(u.traced, 0.5 * u.gl) << "traced " << u.traced << ", OpenGL " << u.gl;
        // On one wall, a region that gets half as much light again as
        // another is not darker than it (tone mapping keeps the order).
        for (const Used& v : used) {
            if (std::string(u.region.wall) != v.region.wall || u.light < 1.5 * v.light) continue;
            EXPECT_GE(u.traced, v.traced - 2.0)
                << "gets " << u.light / v.light << " times the light of the region from ("
                << v.region.corners[0].x << ", " << v.region.corners[0].y << ", " << v.region.corners[0].z
                << ") but shows " << u.traced << " against " << v.traced;
        }
    }
}

}  // namespace ray_traced_room_test
