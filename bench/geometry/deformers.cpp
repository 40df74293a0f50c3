// The bend, skin and wave deformers on a 100,000-vertex mesh against plain
// loops of the same arithmetic over flat arrays. Each pass first restores
// the kept positions (as copy geometry does each frame), in the figure and in
// its yardstick alike. Run order: each figure, then its yardstick.
//   Figure/Bend: at most 2x Yardstick/PlainBend.
//   Figure/Skin (four bones per vertex, 25 % each): at most 2x
//     Yardstick/PlainSkin.
//   Figure/Wave (along the vertex normals, which the mesh brings up to date
//     for the restored positions): at most 2x Yardstick/PlainWave.
#include "foundation/math/Matrix4.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/SkinDeform.h"
#include "geometry/deformers/WaveDeform.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/Clock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSide = 316;  // 316 x 316 = 99,856 vertices

void BuildSheet(CZMeshSurface& mesh) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    mesh.InsertVertices(kSide * kSide, 0);
    for (int32_t j = 0; j < kSide; ++j)
        for (int32_t i = 0; i < kSide; ++i)
            mesh.SetVertexPosition(i + kSide * j, {0.05f * float(i) - 4.0f, 0.05f * float(j) - 2.0f,
                                                   0.3f * std::sin(0.1f * float(i + j))});
    mesh.AddQuads((kSide - 1) * (kSide - 1));
    int32_t q = 0;
    for (int32_t j = 0; j + 1 < kSide; ++j)
        for (int32_t i = 0; i + 1 < kSide; ++i) {
            const int32_t a = i + kSide * j;
            mesh.SetQuad(q++, a, a + 1, a + kSide + 1, a + kSide, false);
        }
}

struct ZRig {
    ZRig() {
        BuildSheet(mesh);
        mesh.CreateSeparatePositions();
        shape.SetKS(&pose);
        shape.SetGeometry(&mesh);
        const auto kept = mesh.GetKeptPositions();
        source.assign(kept.begin(), kept.end());
        work = source;
    }
    ~ZRig() { shape.Reset(); }
    CZMeshSurface mesh;
    CZFullKS pose;
    CZShape shape;
    std::vector<CZVector3> source, work;
};

// ---- Bend ------------------------------------------------------------------

void Figure_Bend(benchmark::State& state) {
    ZRig rig;
    CZBendDeform bend;
    bend.SetTargetFromShape(&rig.shape);
    CZPose frame;
    frame.position = {0.3f, -0.5f, 0.0f};
    frame.orientation.SetEulerXYZ(0.0f, 0.2f, 0.3f);
    bend.SetFrame(frame);
    bend.SetFloat(zbendparam::kLength, 0, 5.0f);
    bend.SetFloat(zbendparam::kAngle, 0, 1.5f);
    for (auto _ : state) {
        rig.mesh.CopyPositionsToRecords();
        (void)bend.Evaluate();  // timed for its work; the code does not change it
        benchmark::ClobberMemory();
    }
    state.counters["yardstick"] = 1;
    state.counters["limit"] = 2;
}
BENCHMARK(Figure_Bend)->Unit(benchmark::kMillisecond);

void Yardstick_PlainBend(benchmark::State& state) {
    ZRig rig;
    CZPose frame;
    frame.position = {0.3f, -0.5f, 0.0f};
    frame.orientation.SetEulerXYZ(0.0f, 0.2f, 0.3f);
    const float length = 5.0f, c = 1.5f / length, r = 1.0f / c;
    for (auto _ : state) {
        std::copy(rig.source.begin(), rig.source.end(), rig.work.begin());
        for (CZVector3& v : rig.work) {
            CZVector3 p = v;
            frame.ParentToLocal(p);
            if (!(p.y > 0.0f)) continue;
            const float theta = p.y >= length ? length * c : p.y * c;
            const float h = p.y >= length ? p.y - length : 0.0f;
            const float x = p.x - r, cs = std::cos(theta), sn = std::sin(theta);
            frame.LocalToParent({cs * x + sn * h + r, -sn * x + cs * h, p.z}, v);
        }
        benchmark::DoNotOptimize(rig.work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Yardstick_PlainBend)->Unit(benchmark::kMillisecond);

// ---- Skin ------------------------------------------------------------------

CZMatrix4 Turned(float angle, float dx) {
    CZMatrix4 m;
    m.m[0][0] = std::cos(angle), m.m[0][1] = -std::sin(angle), m.m[0][3] = dx;
    m.m[1][0] = std::sin(angle), m.m[1][1] = std::cos(angle);
    return m;
}

void Figure_Skin(benchmark::State& state) {
    ZRig rig;
    CZFullKS bones[4];
    CZFullKS* poses[4] = {&bones[0], &bones[1], &bones[2], &bones[3]};
    CZSkinDeform skin;
    skin.SetTargetFromShape(&rig.shape, poses);
    skin.SetLiveBones(false);
    for (int32_t b = 0; b < 4; ++b) {
        skin.SetBoneMatrix(b, Turned(0.1f * float(b + 1), 0.2f * float(b)));
        skin.SetWeights(b, std::vector<float>(rig.source.size(), 25.0f));
    }
    for (auto _ : state) {
        rig.mesh.CopyPositionsToRecords();
        (void)skin.Evaluate();  // timed for its work; the code does not change it
        benchmark::ClobberMemory();
    }
    state.counters["yardstick"] = 3;
    state.counters["limit"] = 2;
}
BENCHMARK(Figure_Skin)->Unit(benchmark::kMillisecond);

void Yardstick_PlainSkin(benchmark::State& state) {
    ZRig rig;
    CZMatrix4 c[4];
    for (int32_t b = 0; b < 4; ++b) c[b] = Turned(0.1f * float(b + 1), 0.2f * float(b));
    std::vector<std::vector<float>> weights(4, std::vector<float>(rig.source.size(), 25.0f));
    for (auto _ : state) {
        std::copy(rig.source.begin(), rig.source.end(), rig.work.begin());
        for (size_t v = 0; v < rig.work.size(); ++v) {
            const CZVector3 p = rig.work[v];
            CZVector3 q = p;
            for (int32_t b = 0; b < 4; ++b) {
                const float w = weights[b][v] * 0.01f;
                const auto& m = c[b].m;
                const CZVector3 e{m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                                  m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                                  m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
                q = {q.x + w * (e.x - p.x), q.y + w * (e.y - p.y), q.z + w * (e.z - p.z)};
            }
            rig.work[v] = q;
        }
        benchmark::DoNotOptimize(rig.work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Yardstick_PlainSkin)->Unit(benchmark::kMillisecond);

// ---- Wave ------------------------------------------------------------------

void Figure_Wave(benchmark::State& state) {
    ZRig rig;
    CZClock clock;
    clock.SetTime(1.25f);
    CZWaveDeform wave;
    wave.SetTargetFromShape(&rig.shape, &clock);
    for (auto _ : state) {
        rig.mesh.CopyPositionsToRecords();
        (void)wave.Evaluate();  // timed for its work; the code does not change it
        benchmark::ClobberMemory();
    }
    state.counters["yardstick"] = 5;
    state.counters["limit"] = 2;
}
BENCHMARK(Figure_Wave)->Unit(benchmark::kMillisecond);

// The wave asks for the vertex normals of the positions it starts from,
// which the mesh recomputes after the restore: the yardstick does the same
// in a plain loop (face normals of the quads summed into their corners and
// normalised) before the wave itself.
void Yardstick_PlainWave(benchmark::State& state) {
    ZRig rig;
    std::vector<CZVector3> normals(rig.source.size());
    const float k = 6.2831853f / 5.0f, phase = 6.2831853f * 0.2f * 1.25f, amplitude = 0.35f;
    for (auto _ : state) {
        std::copy(rig.source.begin(), rig.source.end(), rig.work.begin());
        std::fill(normals.begin(), normals.end(), CZVector3{});
        for (int32_t j = 0; j + 1 < kSide; ++j)
            for (int32_t i = 0; i + 1 < kSide; ++i) {
                const int32_t a = i + kSide * j, b = a + 1, c = a + kSide + 1, d = a + kSide;
                CZVector3 n;
                n.SetCross(rig.work[b] - rig.work[a], rig.work[c] - rig.work[a]);
                if (n.LengthSquared() > 0.0f) n.Normalize();
                for (int32_t v : {a, b, c, d}) normals[v] = normals[v] + n;
            }
        for (CZVector3& n : normals)
            if (n.LengthSquared() > 0.0f) n.Normalize();
        for (size_t i = 0; i < rig.work.size(); ++i) {
            CZVector3& p = rig.work[i];
            const float s = amplitude * std::sin(p.x * k - phase);
            p = {p.x + s * normals[i].x, p.y + s * normals[i].y, p.z + s * normals[i].z};
        }
        benchmark::DoNotOptimize(rig.work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Yardstick_PlainWave)->Unit(benchmark::kMillisecond);

}  // namespace
