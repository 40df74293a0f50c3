// Feeds arbitrary bytes to a curve's stream record, then works the curve it
// built: the queries of both parameterisations, frames, the plane normal,
// drawing, editing, a copy, a write and a clear. The first byte selects the
// class: 0 the subdivision curve, 1 the circle, 2 the rectangle (modulo 3);
// its bit 2 freezes the circle or rectangle before the queries.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/RectangleCurve.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    std::unique_ptr<CZSubdivCurve> curve;
    switch (selector % 3) {
        case 0:
            curve = std::make_unique<CZSubdivCurve>();
            break;
        case 1:
            curve = std::make_unique<CZCircleCurve>();
            break;
        default:
            curve = std::make_unique<CZRectangleCurve>();
            break;
    }
    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    in.SetVersion(5, 0, 7, 0);
    (void)curve->ReadData(in);
    // Every count and level is read as stored; the queries run on a smaller
    // circle and a coarser polyline so that a run stays short. A circle may
    // hold ten thousand points and any curve level 10: ten million
    // subdivided points, legitimate work that would leave a few inputs a
    // second, each query walking the whole polyline.
    if (selector % 3 == 1) {
        auto& circle = static_cast<CZCircleCurve&>(*curve);
        circle.SetPointCount(std::min(circle.GetPointCount(), 64));
    }
    if (selector & 4) curve->SetFrozen(true);
    curve->SetLevel(std::min(curve->GetLevel(), 3));

    for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 1.7f}) {
        CZVector3 point, tangent;
        curve->GetPointAndTangentAt(t, 2, point, tangent);
        (void)curve->GetParamAtPoint(point);
        CZOrientation frame;
        curve->GetFrameAt(t, point, frame);
    }
    for (float u : {-1.0f, 0.0f, 0.5f, 2.25f, 9.0f}) {
        CZVector3 point, tangent;
        curve->GetPointAndTangentAtControlParam(u, static_cast<int32_t>(u) & 3, point, tangent);
        (void)curve->GetControlParamAtPoint(point);
        const float v = curve->AdvanceControlParam(u, 1.5f, u > 0.0f);
        (void)curve->GetDistanceBetween(u, v, u > 0.0f);
    }
    (void)curve->GetPlaneNormal();
    int32_t vertex = 0, position = 0;
    bool before = false;
    curve->FindNearestControlPoint({1, 2, 3}, vertex, position, before);

    CZRecordingPort port;
    curve->Draw(nullptr, nullptr, port);
    CZDrawContext context;
    curve->DrawControlPoints(&context, port, true);

    CZSubdivCurve copy;
    copy.CopyFrom(*curve);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)curve->WriteData(out);

    if (curve->CanSubdivide(nullptr)) curve->Subdivide(nullptr, 1);
    (void)curve->RemoveVertexAndFill(nullptr, 0.5f, 30.0f);
    curve->AppendControlPoint({1, 1, 1});
    curve->FlipFaces();
    CZLongFArray doomed;
    doomed.Append(0);
    doomed.Append(2);
    curve->RemoveVertices(doomed);
    (void)curve->GetTotalLength();
    curve->ClearGeometry();
    return 0;
}
