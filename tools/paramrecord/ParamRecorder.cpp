/*
 * Builds the text lines that record how an entity answers for one parameter id, and the heading
 * line of its class. ZRecordParamLine makes an entity of its own, reads the kind, flags and unit,
 * then offers the trial values from ValuesOf in turn and prints what ReadBack gets after each.
 * Both the offered and the read value go through Format, so equal values give equal text. The
 * factory has to be filled by ZRegisterEveryEntityClass first, since the entities are made through
 * it.
 */
#include "tools/paramrecord/ParamRecorder.h"

#include "animation/AnimationClasses.h"
#include "behaviours/BehaviorClasses.h"
#include "foundation/containers/PtrArray.h"
#include "foundation/values/TypedValue.h"
#include "geometry/GeometryClasses.h"
#include "interaction/InteractionClasses.h"
#include "render/RenderClasses.h"
#include "scene/entity/Entity.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClasses.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

using Family = CZEntityFactory::Family;

// Six significant digits with trailing zeros dropped: 1500.0f gives "1500" and 0.9238795f gives
// "0.92388". Changes past the sixth digit do not show in a record.
std::string Num(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(f));
    return text;
}

// The list holds void pointers, so each point is cast back to the type it was allocated as before
// delete.
void FreePoints(CZPtrArray& list) {
    for (void* p : list.GetItems()) delete static_cast<CZVector3*>(p);
    list.Free();
}

std::string Format(const CZTypedValue& v) {
    switch (v.GetKind()) {
        case CZValueKind::Bool:
            return v.GetBool() ? "true" : "false";
        case CZValueKind::Long:
            return std::to_string(v.GetLong());
        case CZValueKind::Float:
            return Num(v.GetFloat());
        case CZValueKind::Vct2:
            return "(" + Num(v.GetVct2()->x) + " " + Num(v.GetVct2()->y) + ")";
        case CZValueKind::Vct3:
            return "(" + Num(v.GetVct3()->x) + " " + Num(v.GetVct3()->y) + " " + Num(v.GetVct3()->z) + ")";
        case CZValueKind::Vct4: {
            const CZVector4& q = *v.GetVct4();
            return "(" + Num(q.x) + " " + Num(q.y) + " " + Num(q.z) + " " + Num(q.w) + ")";
        }
        case CZValueKind::Color: {
            const CZColor& c = *v.GetColor();
            return "rgba(" + Num(c.r) + " " + Num(c.g) + " " + Num(c.b) + " " + Num(c.a) + ")";
        }
        // w is printed first here but last for Vct4; the q, ori and rgba prefixes keep the kinds
        // with four numbers apart.
        case CZValueKind::Quat: {
            const CZQuat& q = *v.GetQuat();
            return "q(" + Num(q.w) + " " + Num(q.x) + " " + Num(q.y) + " " + Num(q.z) + ")";
        }
        case CZValueKind::Ori: {
            // The local copy lives to the end of the case, so q stays valid while the text is
            // built.
            CZOrientation o = *v.GetOri();
            const CZQuat& q = o.GetQuat();
            return "ori(" + Num(q.w) + " " + Num(q.x) + " " + Num(q.y) + " " + Num(q.z) + ")";
        }
        case CZValueKind::String:
            // A null text prints as "", the same as an empty one.
            return std::string("\"") + (v.GetText() ? v.GetText() : "") + "\"";
        case CZValueKind::Geom: {
            CZPtrArray points;
            // The points put in the list are this function's to delete, which must wait until the
            // text is built. No points give "[]".
            v.GetVct3List(points);
            std::string text = "[";
            for (void* p : points.GetItems()) {
                const auto* q = static_cast<const CZVector3*>(p);
                text += "(" + Num(q->x) + " " + Num(q->y) + " " + Num(q->z) + ")";
            }
            FreePoints(points);
            return text + "]";
        }
        default:
            return "-";
    }
}

// Three values of a kind: ordinary, below any range, above any range.
std::vector<CZTypedValue> ValuesOf(CZValueKind kind) {
    // Bool has just two values to try, so values[2] exists only for the other kinds.
    std::vector<CZTypedValue> values(kind == CZValueKind::Bool ? 2 : 3);
    switch (kind) {
        case CZValueKind::Bool:
            values[0].SetBool(true);
            values[1].SetBool(false);
            break;
        case CZValueKind::Long:
            values[0].SetLong(2);
            values[1].SetLong(-3);
            values[2].SetLong(40);
            break;
        case CZValueKind::Float:
            values[0].SetFloat(0.375f);
            values[1].SetFloat(-2.5f);
            values[2].SetFloat(1500.0f);
            break;
        case CZValueKind::Vct2:
            values[0].SetVct2(0.25f, 0.75f);
            values[1].SetVct2(-3.0f, -0.5f);
            values[2].SetVct2(400.0f, 2000.0f);
            break;
        case CZValueKind::Vct3:
            values[0].SetVct3(0.25f, 0.5f, 0.75f);
            values[1].SetVct3(-3.0f, -0.5f, -2.0f);
            values[2].SetVct3(400.0f, 2000.0f, 3.0f);
            break;
        case CZValueKind::Vct4:
            values[0].SetVct4(CZVector4{0.25f, 0.5f, 0.75f, 0.5f});
            values[1].SetVct4(CZVector4{-1.0f, -0.5f, -2.0f, -1.0f});
            values[2].SetVct4(CZVector4{3.0f, 2.0f, 5.0f, 400.0f});
            break;
        case CZValueKind::Color:
            values[0].SetColor(CZColor(0.25f, 0.5f, 0.75f, 0.5f));
            values[1].SetColor(CZColor(-1.0f, -0.5f, -2.0f, -1.0f));
            values[2].SetColor(CZColor(3.0f, 2.0f, 5.0f, 4.0f));
            break;
        // Length takes the place of range here: the first two have length 1 (4 * 0.25, and about
        // 0.8536 + 0.1464), the third has length 2 and shows whether a parameter normalises what
        // it is given.
        case CZValueKind::Quat: {
            CZQuat q;
            q.w = 0.5f, q.x = 0.5f, q.y = 0.5f, q.z = 0.5f;
            values[0].SetQuat(q);
            q.w = 0.9238795f, q.x = 0.0f, q.y = 0.3826834f, q.z = 0.0f;
            values[1].SetQuat(q);
            q.w = 2.0f, q.x = 0.0f, q.y = 0.0f, q.z = 0.0f;
            values[2].SetQuat(q);
            break;
        }
        case CZValueKind::Ori: {
            CZOrientation o;
            o.SetEulerXYZ(0.1f, 0.2f, 0.3f);
            values[0].SetOri(o);
            o.SetEulerXYZ(-1.0f, 0.5f, 2.0f);
            values[1].SetOri(o);
            o.SetEulerXYZ(4.0f, -4.0f, 7.0f);
            values[2].SetOri(o);
            break;
        }
        case CZValueKind::String:
            values[0].SetString("abc");
            values[1].SetString("");
            values[2].SetString("x y.z");
            break;
        case CZValueKind::Geom: {
            CZPtrArray points;
            points.Append(new CZVector3{0.25f, 0.5f, 0.75f});
            points.Append(new CZVector3{-1.0f, 2.0f, 3.0f});
            values[0].SetVct3List(points);
            // The points are deleted right after the value takes them, so the value must hold
            // copies. The emptied list then serves as the second value, the case of no points, and
            // is filled again for the third.
            FreePoints(points);
            values[1].SetVct3List(points);
            points.Append(new CZVector3{1.0f, 0.0f, 0.0f});
            points.Append(new CZVector3{0.0f, 1.0f, 0.0f});
            points.Append(new CZVector3{0.0f, 0.0f, 1.0f});
            values[2].SetVct3List(points);
            FreePoints(points);
            break;
        }
        default:
            // With no values to try, the line of such a kind ends after its "get=" part.
            values.clear();
            break;
    }
    return values;
}

// The value is given the expected kind before the entity fills it. The outcome of GetValue is not
// looked at: whatever v holds afterwards is printed.
std::string ReadBack(CZEntity& e, int32_t id, CZValueKind kind) {
    CZTypedValue v;
    v.ClearAndSetKind(kind);
    e.GetValue(id, v);
    return Format(v);
}

// Lets unique_ptr give the entity back through the factory's own delete function on every way out
// of ZRecordParamLine.
struct ZEntityDeleter {
    void operator()(CZEntity* e) const { CZEntityFactory::DeleteEntity(e); }
};

}  // namespace

// A new layer has to be added here, or its classes are missing from the record.
void ZRegisterEveryEntityClass(CZEntityFactory& factory) {
    ZRegisterSceneClasses(factory);
    ZRegisterGeometryClasses(factory);
    ZRegisterRenderClasses(factory);
    ZRegisterAnimationClasses(factory);
    ZRegisterBehaviorClasses(factory);
    ZRegisterInteractionClasses(factory);
}

CZEntity* ZMakeEntityOfClass(const CZEntityFactory& factory, int32_t classId) {
    // The first family that returns an entity wins, so the order matters if two families share a
    // class id.
    for (Family family : {Family::Object, Family::Property, Family::Processor, Family::DataMap,
                          Family::Action, Family::Sensor})
        if (CZEntity* e = factory.Create(family, classId)) return e;
    return nullptr;
}

// Both probes lie outside the range ZFindKnownParamIds walks, one below and one above, so a class
// whose ids all fall within that range answers None to them.
bool ZAnswersEveryId(const CZEntity& entity) {
    return entity.GetParamType(0) != CZValueKind::None && entity.GetParamType(99999999) != CZValueKind::None;
}

std::vector<int32_t> ZFindKnownParamIds(const CZEntity& entity) {
    // Walking the range for such an entity would collect all 70,000,000 ids, hence this fixed
    // sample.
    if (ZAnswersEveryId(entity)) return {zparam::kAny, 0, 10000000, 30000016, 40000001, 79999999, 99999999};
    std::vector<int32_t> ids;
    for (int32_t id = 10000000; id < 80000000; ++id)
        if (entity.GetParamType(id) != CZValueKind::None) ids.push_back(id);
    return ids;
}

std::string ZRecordClassLine(int32_t classId, const CZEntity& entity) {
    int status = 0;
    // The demangler allocates the name with malloc, so it is released with std::free, and only
    // after the line has copied it. On failure the raw type name is used and name is null, which
    // free accepts.
    char* name = abi::__cxa_demangle(typeid(entity).name(), nullptr, nullptr, &status);
    std::string line =
        "class " + std::to_string(classId) + " " + (status == 0 && name ? name : typeid(entity).name());
    if (ZAnswersEveryId(entity)) line += " (every id)";
    std::free(name);
    return line;
}

std::string ZRecordParamLine(const CZEntityFactory& factory, int32_t classId, int32_t id) {
    std::unique_ptr<CZEntity, ZEntityDeleter> e(ZMakeEntityOfClass(factory, classId));
    if (!e) return "no entity";
    const CZValueKind kind = e->GetParamType(id);
    std::string line = std::to_string(id) + " kind=" + std::to_string(static_cast<int>(kind)) +
                       " w=" + (e->IsParamWritable(id) ? "1" : "0") +
                       " a=" + (e->IsParamAnimatable(id) ? "1" : "0") +
                       " unit=" + std::to_string(e->GetParamUnit(id)) + " get=" + ReadBack(*e, id, kind);
    for (const CZTypedValue& value : ValuesOf(kind)) {
        // SetValue is called even when w=0, so the line also shows what a write to such a
        // parameter does. The values go to the same entity one after another: a Long that clamps
        // to 0..10 would give "2 -> 2 | -3 -> 0 | 40 -> 10", while one that ignores values out of
        // range would read 2 each time.
        e->SetValue(id, value);
        line += " | " + Format(value) + " -> " + ReadBack(*e, id, kind);
    }
    return line;
}
