/*
 * Runs a temporary deformation of a shape's geometry on behalf of a trigger. The base class holds
 * the life cycle; the derived classes supply the deformer's class, settings, start and release.
 * Execute makes and starts the deformer, Stop begins the spring-back, and Finish takes things
 * down, either straight from Stop or later through OnUniverseEvent. m_deformer tells whether a run
 * is in progress and m_releasing which half of it. Finish and Reset restore the vertices from the
 * positions kept in the geometry, so those must outlast the deformer.
 */
#include "behaviours/actions/DeformActions.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/model/Geometry.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cmath>

namespace {

// The six unit axes the bend's axis index names.
constexpr CZVector3 kUnitAxes[6] = {{1.0f, 0.0f, 0.0f},  {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f},
                                    {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
constexpr float kAxisTolerance = 0.001f;

CZProcessor* FindProcessorOfClass(const CZIOEntityPtrFArray& list, int32_t classId) {
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        CZIOEntity* item = list.GetAt(i);
        if (item && item->IsKindOf(classId)) return dynamic_cast<CZProcessor*>(item);
    }
    return nullptr;
}

// Stops at the first failure with the earlier floats already overwritten, which is why the
// ReadData methods read into locals. Any negative stream code becomes kReadFail.
int32_t ReadFloats(CZIStream& stream, std::initializer_list<float*> out) {
    for (float* f : out) {
        const int32_t r = stream.ReadFloat(*f);
        if (r < 0) return zr::kReadFail;
    }
    return zr::kOk;
}

int32_t WriteFloats(CZOStream& stream, std::initializer_list<float> in) {
    for (float f : in) {
        const int32_t r = stream.WriteFloat(f);
        if (r < 0) return r;
    }
    return zr::kOk;
}

}  // namespace

// ===========================================================================
// CZDeformAction

CZDeformAction::~CZDeformAction() {
    // Only steps that need no derived class: DeformerClass is pure virtual again by the time this
    // destructor runs, so GetDeformer and Finish must not be called from here.
    UnregisterHandler();
    Unlink();
}

float CZDeformAction::ClampRate(float v) {
    // Tested first because comparisons with NaN are false, so the line below would hand NaN back
    // unchanged.
    if (std::isnan(v)) return 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Goes by m_linked rather than m_shape, so the link taken off is the one SetShape made.
void CZDeformAction::Unlink() {
    if (auto* io = dynamic_cast<CZIOEntity*>(m_linked.GetEntity())) UnlinkFromEntity(io);
    m_linked.Detach();
}

// The old link goes before the new one is made, so the action is joined to one shape at most; null
// just clears it.
void CZDeformAction::SetShape(CZShape* shape) {
    Unlink();
    m_shape.Detach();
    if (!shape) return;
    m_shape.SetEntity(shape);
    LinkToEntity(shape);
    m_linked.SetEntity(shape);
}

CZShape* CZDeformAction::GetShape() const {
    CZEntity* e = m_shape.GetEntity();
    return e && e->IsKindOf(zcid::kShape) ? static_cast<CZShape*>(e) : nullptr;
}

CZEntity* CZDeformAction::GetTarget(int32_t) const {
    return GetShape();
}

CZProcessor* CZDeformAction::GetDeformer() const {
    CZEntity* e = m_deformer.GetEntity();
    return e && e->IsKindOf(DeformerClass()) ? dynamic_cast<CZProcessor*>(e) : nullptr;
}

CZGeometry* CZDeformAction::ShapeGeometry() const {
    return CZGeomModifier::GeometryOfShape(GetShape());
}

void CZDeformAction::RegisterHandler() {
    if (IZFramework* fw = GetFramework()) {
        fw->Interaction().RegisterEventHandler(this);
        // Remembered so that UnregisterHandler goes to the same framework, whatever GetFramework
        // returns by then.
        m_registeredWith = fw;
    }
}

void CZDeformAction::UnregisterHandler() {
    IZFramework* fw = m_registeredWith;
    m_registeredWith = nullptr;
    if (fw) fw->Interaction().UnregisterEventHandler(this);
}

void CZDeformAction::Execute(float) {
    IZFramework* fw = GetFramework();
    const CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
    // A deformer still springing back counts too, so a start during the release is ignored until
    // Finish has run.
    if (!clock || !clock->IsPlaying() || GetDeformer()) return;
    CZShape* shape = GetShape();
    CZGeometry* g = ShapeGeometry();
    if (!shape || !g) return;
    // Both processors are made before either is added: a class the factory
    // cannot make leaves the action idle and the geometry untouched.
    CZProcessor* d = fw->Entities().CreateProcessor(DeformerClass());
    if (!d || !d->IsKindOf(DeformerClass())) {
        if (d) fw->Entities().DeleteEntity(d);
        return;
    }
    // For anything but a particle system, both conditions must hold to skip the copy. Kept
    // positions with zero writers still give true, since nothing would put the undeformed vertices
    // back each frame.
    const bool needsCopy = (!g->HasKeptPositions() || g->GetOutputProcessors().GetCount() == 0) &&
                           !g->IsKindOf(zcid::kParticleSystem);
    if (needsCopy) {
        auto* copy = dynamic_cast<CZCopyGeometry*>(fw->Entities().CreateProcessor(zcid::kCopyGeometry));
        if (!copy) {
            fw->Entities().DeleteEntity(d);
            return;
        }
        g->CreateSeparatePositions();
        copy->SetTargetFromShape(shape);
        fw->WorldLists().AddProcessor(copy, true);
    }
    // Recorded before the start, so GetDeformer already reports the run. The settings go in before
    // the processor is added, and the start comes last.
    m_deformer.SetEntity(d);
    m_releasing = 0;
    Configure(*d, *shape);
    fw->WorldLists().AddProcessor(d, true);
    StartDeformer(*d);
}

// A second Stop during the release does nothing. With a release rate of 0.5 and something to
// release, the handler is registered and Finish waits for the deformer's event; a stored rate of
// -1 clamps to 0, so Finish runs at once.
void CZDeformAction::Stop() {
    CZProcessor* d = GetDeformer();
    if (!d || m_releasing) return;
    m_releasing = 1;
    if (StartDeformerRelease(*d) || GetActionReleaseRate() == 0.0f)
        Finish();
    else
        RegisterHandler();
}

void CZDeformAction::Finish() {
    IZFramework* fw = GetFramework();
    if (CZProcessor* d = GetDeformer()) {
        // Detached before the removal, so an event arriving during RemoveProcessor finds no
        // deformer and cannot enter Finish again.
        m_deformer.Detach();
        if (fw) fw->Scheduler().RemoveProcessor(d);
    }
    m_deformer.Detach();
    UnregisterHandler();
    CZGeometry* g = ShapeGeometry();
    if (g && fw) {
        // Counted after the deformer's removal. If the copy processor and another deformer both
        // still read the geometry, the count is 2 and the kept positions stay for that other
        // deformer.
        const CZIOEntityPtrFArray& readers = g->GetInputProcessors();
        CZIOEntity* only = readers.GetCount() == 1 ? readers.GetAt(0) : nullptr;
        if (only && only->IsKindOf(zcid::kCopyGeometry)) {
            // The copy-geometry processor itself, found by its class: the
            // first writer may be another processor (an animation driver
            // writing the vertices) that must stay.
            if (CZProcessor* copy = FindProcessorOfClass(g->GetOutputProcessors(), zcid::kCopyGeometry))
                fw->Scheduler().RemoveProcessor(copy);
            // The last deformed frame is still in the vertices when the
            // deformer went without a final evaluation (release rate 0, a
            // reset while releasing): the kept positions go back first.
            g->CopyPositionsToRecords();
            // Must follow the copy above: these positions are its source, and freeing them first
            // would lose the undeformed shape.
            g->FreeSeparatePositions();
        }
    }
    m_releasing = 0;
}

void CZDeformAction::OnUniverseEvent(CZEntity* entity) {
    if (!GetDeformer()) {
        // Nothing to finish; a teardown still takes the handler off the list.
        if (!entity) UnregisterHandler();
        return;
    }
    // Null ends the run whether or not it is releasing; otherwise the event must concern this
    // action's own deformer.
    if (!entity || (entity == m_deformer.GetEntity() && entity->IsKindOf(DeformerClass()))) Finish();
}

// Finish and the restore find the geometry through m_shape, so the shape is unlinked and detached
// only after either branch is done.
void CZDeformAction::Reset() {
    if (CZProcessor* d = GetDeformer()) {
        if (m_releasing) {
            Finish();
        } else {
            m_deformer.Detach();
            IZFramework* fw = GetFramework();
            if (fw) fw->Scheduler().RemoveProcessor(d);
            // The copy-geometry processor stays; the shape shows its kept
            // positions again rather than the last bent frame.
            if (CZGeometry* g = ShapeGeometry(); g && g->HasKeptPositions()) g->CopyPositionsToRecords();
        }
    }
    m_deformer.Detach();
    m_releasing = 0;
    UnregisterHandler();
    Unlink();
    m_shape.Detach();
    CZAction::Reset();
}

int32_t CZDeformAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    return fw->Entities().WriteReference(stream, GetShape());
}

int32_t CZDeformAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    CZEntity* found = nullptr;
    const int32_t r = ZReadOptionalReference(stream, *fw, zcid::kShape, found);
    if (r < 0) return r;
    // SetShape also joins the new shape's links. No entity, or one of another class, clears the
    // shape, while a failed read has returned above and leaves the earlier shape in place.
    SetShape(found && found->IsKindOf(zcid::kShape) ? static_cast<CZShape*>(found) : nullptr);
    return zr::kOk;
}

// ===========================================================================
// CZBendDeformAction

std::span<const CZParamRow> CZBendDeformAction::OwnParamRows() {
    using B = CZBendDeformAction;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&B::GetCentre, &B::SetCentre>(kCentreParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetAxis, &B::SetAxis>(kAxisParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetLength, &B::SetLength>(kLengthParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetBendRate, &B::SetBendRate>(kBendRateParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetReleaseRate, &B::SetReleaseRate>(kReleaseRateParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetMinAngle, &B::SetMinAngle>(kMinAngleParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetMaxAngle, &B::SetMaxAngle>(kMaxAngleParam, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetAxisIndex, &B::SetAxisIndex>(kAxisIndexParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZBendDeformAction::SetAxis(const CZVector3& a) {
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) return;
    m_axis = a;
}

// A minimum above the maximum is cut to it, so the order of calls matters: with the maximum at 1,
// SetMinAngle(2) stores 1 unless the maximum is raised first.
void CZBendDeformAction::SetMinAngle(float a) {
    m_minAngle = a < m_maxAngle ? a : m_maxAngle;
}

void CZBendDeformAction::SetMaxAngle(float a) {
    m_maxAngle = a > m_minAngle ? a : m_minAngle;
}

// Compares components as stored, without normalising: (0, 0, 0.9995) is 0.0005 off +z and gives 2,
// while (0, 0, 2) points the same way but gives 6.
int32_t CZBendDeformAction::GetAxisIndex() const {
    for (int32_t i = 0; i < 6; ++i) {
        const CZVector3& u = kUnitAxes[i];
        if (std::fabs(m_axis.x - u.x) <= kAxisTolerance && std::fabs(m_axis.y - u.y) <= kAxisTolerance &&
            std::fabs(m_axis.z - u.z) <= kAxisTolerance)
            return i;
    }
    return 6;
}

void CZBendDeformAction::SetAxisIndex(int32_t index) {
    switch (index) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
            m_axis = kUnitAxes[index];
            break;
        case 6:
            // An axis that already matches none of the six is kept; otherwise (1, 1, 1) is stored,
            // which GetAxisIndex reports as 6.
            if (GetAxisIndex() != 6) m_axis = {1.0f, 1.0f, 1.0f};
            break;
        // Takes 2 itself as well as out-of-range values such as -1 or 7.
        default:
            m_axis = kUnitAxes[2];
            break;
    }
}

void CZBendDeformAction::Configure(CZProcessor& deformer, CZShape& shape) {
    auto& bend = static_cast<CZBendDeform&>(deformer);
    bend.SetTargetFromShape(&shape);
    // The centre in the geometry's own space, as stored.
    bend.SetCentre(m_centre);
    bend.SetAxis(m_axis);
    bend.SetMinAngle(m_minAngle);
    bend.SetMaxAngle(m_maxAngle);
    // Replaces the length the shape's box gave.
    bend.SetLength(m_length > 0.0f ? m_length : 0.0f);
    // Clamped here because ReadData stores rates past the setters: a stored 1.5 reaches the
    // deformer as 1.
    bend.SetRates(ClampRate(m_bendRate), ClampRate(m_releaseRate));
}

void CZBendDeformAction::StartDeformer(CZProcessor& deformer) {
    static_cast<CZBendDeform&>(deformer).StartBend();
}

bool CZBendDeformAction::StartDeformerRelease(CZProcessor& deformer) {
    return static_cast<CZBendDeform&>(deformer).StartRelease();
}

int32_t CZBendDeformAction::WriteData(CZOStream& stream) {
    const int32_t r = CZDeformAction::WriteData(stream);
    if (r < 0) return r;
    // ReadData depends on this order. The extra float of old streams is not written.
    return WriteFloats(stream, {m_centre.x, m_centre.y, m_centre.z, m_axis.x, m_axis.y, m_axis.z, m_minAngle,
                                m_maxAngle, m_length, m_bendRate, m_releaseRate});
}

int32_t CZBendDeformAction::ReadData(CZIStream& stream) {
    int32_t r = CZDeformAction::ReadData(stream);
    if (r < 0) return r;
    // The members change only after every read has succeeded, so a short stream leaves the bend
    // settings as they were.
    CZVector3 centre, axis;
    float minAngle = 0.0f, maxAngle = 0.0f, dropped = 0.0f, length = 0.0f, bend = 0.0f, release = 0.0f;
    r = ReadFloats(stream,
                   {&centre.x, &centre.y, &centre.z, &axis.x, &axis.y, &axis.z, &minAngle, &maxAngle});
    if (r < 0) return r;
    // In old streams the extra float sits between the maximum angle and the length; left unread,
    // it would be taken for the length and shift both rates by one.
    if (stream.IsVersionAtMost(1, 0, 803)) r = ReadFloats(stream, {&dropped});
    if (r < 0) return r;
    r = ReadFloats(stream, {&length, &bend, &release});
    if (r < 0) return r;
    // Stored as written: the parameter setters' clamps are for edits, and
    // Execute hands the deformer a non-negative length, rates in [0, 1] and
    // never a zero axis.
    m_centre = centre;
    m_axis = axis;
    m_minAngle = minAngle;
    m_maxAngle = maxAngle;
    m_length = length;
    m_bendRate = bend;
    m_releaseRate = release;
    return zr::kOk;
}

// ===========================================================================
// CZPushSurfaceAction

std::span<const CZParamRow> CZPushSurfaceAction::OwnParamRows() {
    using P = CZPushSurfaceAction;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&P::GetValueA, &P::SetValueA>(kValueAParam, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetValueB, &P::SetValueB>(kValueBParam, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetValueC, &P::SetValueC>(kValueCParam, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetPushRate, &P::SetPushRate>(kPushRateParam, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetReleaseRate, &P::SetReleaseRate>(kReleaseRateParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZPushSurfaceAction::Configure(CZProcessor& deformer, CZShape& shape) {
    auto& push = static_cast<CZPushSurfaceDeform&>(deformer);
    push.SetTargetFromShape(&shape);
    // The setters' floors are repeated because ReadData bypasses them: a stored value B of 0.02
    // reaches the deformer as 0.1, and NaN also falls to the floor because the comparison is
    // false.
    push.SetDepth(m_valueC > 0.0f ? m_valueC : 0.0f);
    push.SetContactRadius(m_valueB > 0.1f ? m_valueB : 0.1f);
    push.SetDentRadius(m_valueA > 0.1f ? m_valueA : 0.1f);
    push.SetRates(ClampRate(m_pushRate), ClampRate(m_releaseRate));
}

void CZPushSurfaceAction::StartDeformer(CZProcessor& deformer) {
    static_cast<CZPushSurfaceDeform&>(deformer).StartPush();
}

bool CZPushSurfaceAction::StartDeformerRelease(CZProcessor& deformer) {
    return static_cast<CZPushSurfaceDeform&>(deformer).StartRelease();
}

int32_t CZPushSurfaceAction::WriteData(CZOStream& stream) {
    const int32_t r = CZDeformAction::WriteData(stream);
    if (r < 0) return r;
    // Goes C, B, A, the reverse of the parameter ids; ReadData takes them in the same order.
    return WriteFloats(stream, {m_valueC, m_valueB, m_valueA, m_pushRate, m_releaseRate});
}

int32_t CZPushSurfaceAction::ReadData(CZIStream& stream) {
    int32_t r = CZDeformAction::ReadData(stream);
    if (r < 0) return r;
    float c = 0.0f, b = 0.0f, a = 0.0f, push = 0.0f, release = 0.0f;
    r = ReadFloats(stream, {&c, &b, &a, &push, &release});
    if (r < 0) return r;
    // Stored as written; Execute clamps what it hands the deformer.
    m_valueC = c;
    m_valueB = b;
    m_valueA = a;
    m_pushRate = push;
    m_releaseRate = release;
    return zr::kOk;
}
