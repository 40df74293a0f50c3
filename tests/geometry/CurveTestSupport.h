#pragma once
// Helpers shared by the curve tests: hand-assembled record heads and record
// round trips.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The entity's data: name "c", no custom parameters.
inline ZBytes CurveEntityHead() {
    return ZBytes().bits({true, false}).u8('c').u8(0);
}

// The geometry's flag byte: colours, coordinates, kept positions, frozen,
// flipped, vertices follow.
inline ZBytes CurveGeometryHead(bool frozen, bool flipped, bool withVertices) {
    return ZBytes().bits({false, false, false, false, frozen, flipped, withVertices});
}

// The subdivision curve's fields.
inline ZBytes CurveFields(const std::vector<int32_t>& order, int32_t level, bool closed) {
    ZBytes bytes;
    bytes.i32(static_cast<int32_t>(order.size()));
    for (int32_t entry : order) bytes.i32(entry);
    return bytes.i32(level).u8(closed ? 1 : 0);
}

inline int32_t ReadCurveRecord(CZEntity& curve, const std::vector<uint8_t>& bytes) {
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    const int32_t result = curve.ReadData(in);
    if (result >= 0) {
        EXPECT_EQ(in.BytesRemaining(), 0);
    }
    return result;
}

inline std::vector<uint8_t> WriteCurveRecord(CZEntity& curve) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(curve.WriteData(out), 7);
    return out.Bytes();
}

// The control points in curve order, under a reading lock (a live primitive
// builds them first).
inline std::vector<CZVector3> ControlPoints(CZSubdivCurve& curve) {
    CZGeometryLock lock(curve, zgeom::kReadPositions);
    return curve.GetControlPositions();
}
