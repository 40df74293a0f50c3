/*
 * Checks a deform that sends a sine wave along x, moving with a clock, through a geometry. A plain
 * geometry has its z replaced by the wave, while a mesh is moved along its normals from where it
 * stands, so there a copy step must restore the kept positions before each evaluation. Wave gives
 * the expected height in double precision for both cases. The last tests cover the limits of the
 * setters, which differ from those for values read from a record, and the round trip of records
 * and references.
 */
#include "geometry/deformers/WaveDeform.h"

#include "foundation/runtime/Result.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "scene/world/Clock.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace wave_deform_test {

using namespace zmodtest;

// The vertices are added under a rebuild lock. The starting z of 7 is deliberately not 0, so that
// a wave added to z instead of replacing it would be off by 7.
void FillLine(CZGeometry& g, int32_t n) {
    CZGeometryLock lock(g, zgeom::kRebuild);
    g.InsertVertices(n, 0);
    for (int32_t i = 0; i < n; ++i) g.SetVertexPosition(i, {0.37f * float(i) - 3.0f, 0.5f * float(i), 7.0f});
}

// The wave at x in double precision.
double Wave(double amplitude, double speed, double wavelength, double time, double x) {
    // The wavelength is rounded to float first, as the deform holds it so. With amplitude 0.35,
    // wavelength 5 and time 0, x = 1.25 gives a phase of π/2 and a height of 0.35. One full cycle
    // passes in 1 / speed units of time, whatever the wavelength.
    const double k = 2.0 * std::numbers::pi / double(float(wavelength));
    return amplitude * std::sin(x * k - 2.0 * std::numbers::pi * speed * time);
}

TEST(WaveDeform, SetsZOnAGeometryThatIsNoMesh) {
    CZTestGeometry line;
    FillLine(line, 40);
    CZClock clock;
    clock.SetTime(1.75f);
    ZPosedShape owner(&line);
    CZWaveDeform wave;
    wave.SetTargetFromShape(&owner.shape, &clock);
    EXPECT_TRUE(wave.IsLoaded());
    wave.SetFloat(zwaveparam::kAmplitude, 0, 0.8f);
    wave.SetFloat(zwaveparam::kSpeed, 0, 0.3f);
    wave.SetFloat(zwaveparam::kWavelength, 0, 2.5f);
    ASSERT_EQ(wave.Evaluate(), 7);
    const auto vertices = static_cast<const CZGeometry&>(line).GetVertices();
    for (int32_t i = 0; i < 40; ++i) {
        // The same single-precision expression as in FillLine, so the reference starts from the
        // very x that is stored.
        const double x = 0.37f * float(i) - 3.0f;
        EXPECT_NEAR(vertices[i].position.z, Wave(0.8f, 0.3f, 2.5f, 1.75f, x), 2e-5) << i;
        EXPECT_FLOAT_EQ(vertices[i].position.x, float(x));
        EXPECT_FLOAT_EQ(vertices[i].position.y, 0.5f * float(i));
    }
    // Amplitude 0 flattens every z to 0.
    wave.SetFloat(zwaveparam::kAmplitude, 0, 0.0f);
    ASSERT_EQ(zr::kOk, wave.Evaluate());
    for (const CZVertex& v : vertices) EXPECT_EQ(v.position.z, 0.0f);
}

TEST(WaveDeform, MovesAFlatMeshAlongItsNormalsOnTopOfTheKeptPositionsFrameAfterFrame) {
    CZMeshSurface mesh;
    zmeshtest::MakeGrid(mesh, 12);
    mesh.CreateSeparatePositions();
    ZPosedShape owner(&mesh);
    CZClock clock;
    CZCopyGeometry copy;
    copy.SetTargetFromShape(&owner.shape);
    CZWaveDeform wave;
    wave.SetTargetFromShape(&owner.shape, &clock);
    const auto kept = mesh.GetKeptPositions();
    // A copy made before the first frame, so the comparison would also catch a change to the kept
    // positions themselves.
    const std::vector<CZVector3> source(kept.begin(), kept.end());
    for (int frame = 0; frame < 1000; ++frame) {
        const float t = 0.013f * float(frame);
        clock.SetTime(t);
        // Must come before the wave: the wave adds to the current positions, and without the copy
        // the displacements of all frames would pile up.
        ASSERT_EQ(zr::kOk, copy.Evaluate());
        ASSERT_EQ(zr::kOk, wave.Evaluate());
        if (frame % 97 != 0 && frame != 999) continue;
        const auto vertices = static_cast<const CZGeometry&>(mesh).GetVertices();
        for (size_t i = 0; i < vertices.size(); ++i) {
            // The grid's normals are +z, so only z moves.
            const CZVector3& p = vertices[i].position;
            ASSERT_FLOAT_EQ(p.x, source[i].x);
            ASSERT_FLOAT_EQ(p.y, source[i].y);
            // The wave's parameters were never set, so the defaults apply: amplitude 0.35, speed
            // 0.2 and wavelength 5.
            ASSERT_NEAR(p.z, Wave(0.35f, 0.2f, 5.0f, t, source[i].x), 2e-5) << frame << " " << i;
        }
    }
}

TEST(WaveDeform, ParametersAndRecordValuesKeepTheirLimits) {
    CZWaveDeform wave;
    EXPECT_FLOAT_EQ(wave.GetFloat(zwaveparam::kAmplitude, 0), 0.35f);
    EXPECT_FLOAT_EQ(wave.GetFloat(zwaveparam::kSpeed, 0), 0.2f);
    EXPECT_FLOAT_EQ(wave.GetFloat(zwaveparam::kWavelength, 0), 5.0f);
    for (CZParamID id : {zwaveparam::kAmplitude, zwaveparam::kSpeed, zwaveparam::kWavelength})
        EXPECT_EQ(wave.GetParamType(id), CZValueKind::Float);
    // The setters raise a value to its floor: 0.0001 for the wavelength, which is divided by, and
    // 0 for amplitude and speed.
    wave.SetFloat(zwaveparam::kWavelength, 0, 0.0f);
    EXPECT_FLOAT_EQ(wave.GetWavelength(), 0.0001f);
    wave.SetFloat(zwaveparam::kAmplitude, 0, -1.0f);
    EXPECT_EQ(wave.GetAmplitude(), 0.0f);
    wave.SetFloat(zwaveparam::kSpeed, 0, -2.0f);
    EXPECT_EQ(wave.GetSpeed(), 0.0f);

    // A record's floats are kept as read, negative ones too: the wave runs
    // with them.
    ZBytes negative = ProcessorHead();
    negative.floats({-0.5f, -1.0f, -2.5f});
    ASSERT_EQ(ReadDataFrom(wave, negative.bytes), 7);
    EXPECT_EQ(wave.GetAmplitude(), -0.5f);
    EXPECT_EQ(wave.GetSpeed(), -1.0f);
    EXPECT_EQ(wave.GetWavelength(), -2.5f);
    CZTestGeometry line;
    FillLine(line, 12);
    CZClock clock;
    clock.SetTime(0.4f);
    ZPosedShape owner(&line);
    wave.SetTargetFromShape(&owner.shape, &clock);
    ASSERT_EQ(wave.Evaluate(), 7);
    const auto vertices = static_cast<const CZGeometry&>(line).GetVertices();
    // For vertex 0, x is −3 and k is −2.513, so the phase is 7.540 + 2.513 = 10.053. Its sine is
    // −0.588, and times −0.5 the height is 0.294.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_NEAR(vertices[i].position.z, Wave(-0.5f, -1.0f, -2.5f, 0.4f, 0.37f * float(i) - 3.0f), 2e-5)
            << i;
    // Only a wavelength that gives no wave number (zero, where k would be
    // infinite and every vertex NaN, or NaN) takes the setter's floor.
    for (const float wavelength : {0.0f, -0.0f, std::nanf("")}) {
        ZBytes bad = ProcessorHead();
        bad.floats({0.5f, 1.0f, wavelength});
        ASSERT_EQ(ReadDataFrom(wave, bad.bytes), 7);
        EXPECT_EQ(wave.GetAmplitude(), 0.5f);
        EXPECT_FLOAT_EQ(wave.GetWavelength(), 0.0001f) << wavelength;
    }
    // A short record fails.
    ZBytes shortRecord = ProcessorHead();
    // Two of the three floats are there, so the read runs out at the wavelength.
    shortRecord.floats({0.5f, 1.0f});
    EXPECT_LT(ReadDataFrom(wave, shortRecord.bytes), 0);
}

TEST(WaveDeform, RecordAndReferenceReadFromHandBuiltBytesWriteBackTheSame) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZMeshSurface mesh;
    zmeshtest::MakeTetrahedron(mesh);
    ZPosedShape owner(&mesh);
    owner.shape.SetStreamAddress(0x00010004);
    fw.fake.entities[owner.shape.GetStreamAddress()] = &owner.shape;
    CZWaveDeform wave;
    wave.SetFramework(&fw);
    ZBytes data = ProcessorHead(true, false);
    data.floats({0.75f, 1.5f, 3.25f});
    ASSERT_EQ(ReadDataFrom(wave, data.bytes), 7);
    EXPECT_FLOAT_EQ(wave.GetAmplitude(), 0.75f);
    EXPECT_FLOAT_EQ(wave.GetSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(wave.GetWavelength(), 3.25f);
    EXPECT_EQ(WriteDataOf(wave), data.bytes);
    // The reference record is the shape's address alone; nothing in it stands for a clock.
    const ZBytes refs = ZBytes().i32(0x00010004);
    ASSERT_EQ(ReadRefsFrom(wave, refs.bytes), 7);
    EXPECT_EQ(wave.GetTargetGeometry(), &mesh);
    // The wave reads and writes the same mesh, so the mesh lists it both among its input and its
    // output processors.
    EXPECT_EQ(mesh.GetInputProcessors().Find(&wave), 0);
    EXPECT_EQ(mesh.GetOutputProcessors().Find(&wave), 0);
    EXPECT_EQ(WriteRefsOf(wave), refs.bytes);
    EXPECT_EQ(wave.GetRecordTag(), 10402);
    EXPECT_EQ(wave.GetRecordEndTag(), 10403);
    EXPECT_EQ(wave.GetPriority(), 2000);
    EXPECT_TRUE(wave.IsDeformer());
    EXPECT_TRUE(wave.NeedsUpdate());
    ZProcessorPort in0 = ZGetInputPort(wave, 0), in1 = ZGetInputPort(wave, 1), out = ZGetOutputPort(wave, 0);
    EXPECT_EQ(in0.entity, &wave);
    EXPECT_EQ(in1.entity, &mesh);
    EXPECT_EQ(out.entity, &mesh);
    wave.Reset();
    EXPECT_EQ(mesh.GetInputProcessors().Find(&wave), -1);
    EXPECT_EQ(wave.GetTargetGeometry(), nullptr);
    // Without a target, evaluating succeeds and does nothing.
    EXPECT_EQ(wave.Evaluate(), 7);
    // Here −1, the address for no shape, is an error, whereas the shape mixer accepts it for its
    // target.
    EXPECT_LT(ReadRefsFrom(wave, ZBytes().i32(-1).bytes), 0);
}

}  // namespace wave_deform_test
