/*
 * Turns the names and value texts of page script into measurement-print settings, macro-object
 * edits and query answers. A fixed name picks a command handler, while a bracketed name such as
 * X[12].RelPos is split by ParseMacroObjectRef into an object of the current world and a property
 * for SetProperty or GetProperty. Both routes find objects through FindMacroObjectByIdText, and id
 * lists run through ForEachId. Results are kept by the view manager, the selection, the snap
 * services and the objects, not here. Print set-up calls have to come before GetMeasurementValue,
 * because the image request carries no settings of its own.
 */
#include "framework/web/WebMacroObjectCommands.h"

#include "foundation/containers/FlexArray.h"
#include "foundation/containers/StringPtrFArray.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "foundation/runtime/Result.h"
#include "foundation/text/NumberText.h"
#include "foundation/text/TextPrefix.h"
#include "foundation/text/Words.h"
#include "foundation/values/TypedValue.h"
#include "foundation/values/TypedValueText.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/ViewMgr.h"
#include "framework/web/WebPageCommands.h"
#include "platform/images/ImageDecoder.h"
#include "render/ports/GraphPort3D.h"
#include "render/viewers/MeasurementViewer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/ParamID.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/objects/ObjectServices.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/GroupCnsOffsets.h"
#include "scene/processing/Processor.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {
// ZCurrentWorldOf takes this index to mean that the universe has no current world.
constexpr int32_t kNoWorld = 4095;
// SetProperty writes this parameter for "Visible"; GetProperty reads the state back through the
// object's IsVisible.
constexpr CZParamID kVisible = 30000002;

// The print defaults every "ZMeasurements_SetProperties" call starts from.
struct ZPrintProperties {
    int32_t width = 1440;
    int32_t height = 1080;
    float resolution = 144.0f;
    CZString fontName;
    int32_t fontHeight = 8;
    // Colour components run from 0 to 1 here, while the page gives 0 to 255; ParseColor converts
    // between the two.
    CZColor fontColor{0.0f, 0.0f, 0.0f, 1.0f};
    CZString fractionStyle;
    float formatScale = 800.0f;
    float stringHeight = 20.0f;
    float stringSpacing = 24.0f;
    CZColor lineColor{0.0f, 0.0f, 0.0f, 1.0f};
    CZColor tickColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// The items of a text separated by "&", empty ones kept.
std::vector<std::string_view> SplitItems(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a&&b" gives "a", "" and
    // "b", and an empty text gives one empty item, so callers must cope with items that match no
    // key.
    std::vector<std::string_view> out;
    for (;;) {
        const size_t cut = text.find('&');
        out.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) break;
        text = text.substr(cut + 1);
    }
    return out;
}

// The item text from the key on, NUL-terminated for the scanners.
std::string ItemValue(std::string_view item, size_t keyLength) {
    // The offset is held to the item's length because substr throws when it starts past the end.
    // The copy is needed because a view into a longer text has no NUL where the item ends.
    return std::string(item.substr(std::min(keyLength, item.size())));
}

// A leading decimal long ("%ld", saturating); 0 when none (also for "nan"),
// then at least the lower bound.
int32_t LongAtLeast(const std::string& text, int32_t lower) {
    // With a lower bound of 4, "12" gives 12, "2" gives 4 and "abc" also gives 4: a text without a
    // number ends at the bound, not at the property's default.
    const char* p = text.c_str();
    int32_t v = 0;
    if (!ZScanLong(p, v)) v = 0;
    return std::max(v, lower);
}

// A leading decimal float; a NaN or a text without one takes the lower
// bound, an infinity the largest float.
float FloatAtLeast(const std::string& text, float lower) {
    // NaN is sorted out before std::max, whose comparison would not reliably replace it. With a
    // bound of 1, "0.5" gives 1, an empty text gives 1 and a negative infinity gives 1.
    const char* p = text.c_str();
    float v = 0.0f;
    if (!ZScanFloat(p, v) || std::isnan(v)) return lower;
    if (std::isinf(v)) v = v > 0.0f ? std::numeric_limits<float>::max() : lower;
    return std::max(v, lower);
}

// Up to n blank-separated numbers read in order from text; the count read.
int32_t ScanFloats(const char* text, float* out, int32_t n) {
    // The scanner moves p past each number it reads, so the next round goes on from there. Reading
    // stops at the first piece that is no number, so callers must compare the count with n before
    // they use the values.
    int32_t count = 0;
    const char* p = text;
    while (count < n && ZScanFloat(p, out[count])) ++count;
    return count;
}

// Three numbers 0 ... 255 into an opaque colour; fewer than three leave it.
void ParseColor(const std::string& text, CZColor& colour) {
    // "255 128 0" gives about 1, 0.502 and 0, and "300 -5 0" is clamped to 1, 0 and 0. NaN is
    // tested first because std::clamp would let it through. The alpha is set to 1 whatever the
    // colour held before.
    float c[3] = {0.0f, 0.0f, 0.0f};
    if (ScanFloats(text.c_str(), c, 3) < 3) return;
    for (float& v : c) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f) / 255.0f;
    colour = CZColor{c[0], c[1], c[2], 1.0f};
}

// Used on page input before it reaches a pose or camera, since number texts can also yield
// infinities and NaN.
bool IsFinite(const CZVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The group constraint that holds a grouped object's pose: the class-66
// writer of the pose's group pose mixer; null when the object is in no group.
IZGroupCnsOffsets* FindGroupCns(CZObject& object) {
    // The cast of a null result is null again, so an object without a group constraint needs no
    // test of its own here. Callers take null to mean that the object's own pose is the one to
    // read or write.
    return dynamic_cast<IZGroupCnsOffsets*>(ZFindGroupCns(object.GetKS()));
}

// Null when the framework has no selection info or one that does not implement the link, so each
// caller tests the result before use.
IZSelectionInfoLink* SelectionOf(CZFramework& framework) {
    return dynamic_cast<IZSelectionInfoLink*>(framework.GetSelectionInfo());
}

// Walks a blank-separated id list: calls visit for each object named, counts
// failures; answers -1 after any failure, 5555 for an empty list, else 7.
template <typename Visit>
[[nodiscard]] int32_t ForEachId(const CZWorld& world, const char* ids, Visit visit) {
    // A bad id does not stop the walk, and nothing is undone: for "3 x 4", with objects in slots 3
    // and 4, both are visited and the answer is still -1. A caller that gets -1 therefore cannot
    // assume that nothing changed.
    bool failed = false;
    const int32_t count = ZForEachWord(ids, [&](std::string_view word) {
        const std::string piece(word);
        if (CZObject* object = CZWebMacroObjectCommands::FindMacroObjectByIdText(&world, piece.c_str()))
            visit(object);
        else
            failed = true;
    });
    if (failed) return zr::kFail;
    return count > 0 ? zr::kOk : zr::kNotHandled;
}

// The macro-object info of an object; null for one without.
IZMacroObjectInfo* InfoOf(CZObject& object) {
    // Callers must test for null: visibility and pose properties work without this info, the snap,
    // mode and flag properties do not.
    return object.GetMacroObjectInfoServices();
}

// The boolean goes through a typed value so that it is written by the same display formatter as
// the vectors and orientations of the other queries.
void AppendBool(CZString& out, bool value) {
    CZTypedValue v;
    v.ClearAndSetKind(CZValueKind::Bool);
    v.SetBool(value);
    v.FormatForDisplay(out, false);
}

}  // namespace

// The index is tested before the world is fetched, so the "no world" index never leads to a
// lookup. Callers treat null as a failed page call.
CZWorld* ZCurrentWorldOf(const CZFramework& framework) {
    const CZUniverse* universe = framework.GetUniverse();
    if (!universe || universe->GetCurrentWorldIndex() == kNoWorld) return nullptr;
    return universe->GetCurrentWorld();
}

// Negative sizes become 0, and the renderer's limits are themselves held between 0 and
// kZMaxImageSide. The product is formed in 64 bits so that two large sides cannot overflow it.
// When there are too many pixels the width stays and only the height shrinks, so the aspect ratio
// may change: were the limit 12000000 pixels, 4000 by 4000 would become 4000 by 3000.
void ZClampPrintImageSize(int32_t& width, int32_t& height, int32_t largestWidth, int32_t largestHeight) {
    const int64_t w = std::clamp<int64_t>(width, 0, std::clamp<int64_t>(largestWidth, 0, kZMaxImageSide));
    int64_t h = std::clamp<int64_t>(height, 0, std::clamp<int64_t>(largestHeight, 0, kZMaxImageSide));
    if (w > 0 && w * h > kZMaxImagePixels) h = kZMaxImagePixels / w;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
}

CZWebMacroObjectCommands::~CZWebMacroObjectCommands() = default;

// ---------------------------------------------------------------------------
// Ids

CZObject* CZWebMacroObjectCommands::FindMacroObjectByIdText(const CZWorld* world, const char* text) {
    // Only the leading number counts, which lets ParseMacroObjectRef pass the text right after its
    // bracket: "12].Visible" reads as 12. The id is the index of a slot in the world's table, and
    // a null slot comes back as null, which callers handle like an unknown id.
    if (!world || !text) return nullptr;
    const char* p = text;
    int32_t id = 0;
    // The scanner saturates: an id beyond 32 bits lands outside the table.
    if (!ZScanLong(p, id) || id < 0) return nullptr;
    const CZTypedFArray<CZObject*>& table = world->GetMacroObjectSlots();
    if (id >= table.GetCount()) return nullptr;
    return table[id];
}

// For "X[12].RelPos" object becomes slot 12 and property "RelPos". Both outputs are emptied first
// and filled only on success. The property is a view into name, so it is valid only as long as
// name is. It runs from the first dot after the bracket to the end of the text and thus keeps any
// options in parentheses; an empty one fails.
int32_t CZWebMacroObjectCommands::ParseMacroObjectRef(const CZWorld* world, const char* name,
                                                      CZObject*& object, std::string_view& property) {
    object = nullptr;
    property = {};
    if (!world || !name) return zr::kFail;
    const char* open = std::strchr(name, '[');
    if (!open) return zr::kFail;
    CZObject* found = FindMacroObjectByIdText(world, open + 1);
    if (!found) return zr::kFail;
    const char* dot = std::strchr(open + 1, '.');
    if (!dot || !dot[1]) return zr::kFail;
    object = found;
    property = std::string_view(dot + 1);
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Measurement set-up

int32_t CZWebMacroObjectCommands::SetMeasurementOption(const char* name, const char* value,
                                                       CZFramework& framework) {
    // The name is checked before the view manager is touched, so an unknown name has no effect on
    // the view. The final return is reached only by "ZMeasurements_SetPrintViewpoint", because the
    // test of known has ruled out everything else; a new name must be added both there and to the
    // dispatch.
    if (!name || !value) return zr::kFail;
    const std::string_view n(name);
    const bool known = n == "ZMeasurements_SetProperties" || n == "ZMeasurements_SetMacroObjectList" ||
                       n == "ZMeasurements_SetMeasurements" || n == "ZMeasurements_SetPrintViewpoint";
    // The measurement view's camera joins the current world: none, nothing made.
    if (!known || !ZCurrentWorldOf(framework)) return zr::kFail;
    CZViewMgr* view = framework.GetViewMgr();
    if (!view) return zr::kFail;
    if (n == "ZMeasurements_SetProperties") return SetPrintProperties(value, framework);
    if (n == "ZMeasurements_SetMacroObjectList") return view->SetMeasuredObjects(value);
    if (n == "ZMeasurements_SetMeasurements") return view->SetMeasureLabelStacks(value);
    return SetPrintViewpoint(value, framework);
}

int32_t CZWebMacroObjectCommands::SetPrintProperties(const char* value, CZFramework& framework) {
    // Properties the text leaves out go back to their defaults; they do not keep the values of an
    // earlier call. "width=800&height=600" therefore also resets fonts, colours and scale. Unknown
    // items are skipped, and when a key is repeated the last readable value counts.
    ZPrintProperties p;
    for (std::string_view item : SplitItems(value)) {
        // The number passed to ItemValue is the length of the key with its "=", 6 for "width=",
        // and must change together with the key. Keys match only at the start of an item, so
        // "fontheight=" is not taken for "height=".
        if (ZStartsWithNoCase(item, "width="))
            p.width = LongAtLeast(ItemValue(item, 6), 0);
        else if (ZStartsWithNoCase(item, "height="))
            p.height = LongAtLeast(ItemValue(item, 7), 0);
        else if (ZStartsWithNoCase(item, "resolution="))
            p.resolution = FloatAtLeast(ItemValue(item, 11), 1.0f);
        else if (ZStartsWithNoCase(item, "fontname="))
            p.fontName.AssignCStr(ItemValue(item, 9).c_str());
        else if (ZStartsWithNoCase(item, "fontheight="))
            p.fontHeight = LongAtLeast(ItemValue(item, 11), 4);
        else if (ZStartsWithNoCase(item, "fontcolor="))
            ParseColor(ItemValue(item, 10), p.fontColor);
        else if (ZStartsWithNoCase(item, "linecolor="))
            ParseColor(ItemValue(item, 10), p.lineColor);
        else if (ZStartsWithNoCase(item, "tickcolor="))
            ParseColor(ItemValue(item, 10), p.tickColor);
        else if (ZStartsWithNoCase(item, "stringheight="))
            p.stringHeight = FloatAtLeast(ItemValue(item, 13), 3.0f);
        else if (ZStartsWithNoCase(item, "stringspace="))
            p.stringSpacing = FloatAtLeast(ItemValue(item, 12), 4.0f);
        else if (ZStartsWithNoCase(item, "fractionstyle="))
            p.fractionStyle.AssignCStr(ItemValue(item, 14).c_str());
        else if (ZStartsWithNoCase(item, "formatscale="))
            p.formatScale = FloatAtLeast(ItemValue(item, 12), 1.0f);
    }
    // The view manager is used without a test because SetMeasurementOption has already refused a
    // missing one. The settings are applied in three steps, and a failure ends the call without
    // undoing the steps before it.
    CZViewMgr& view = *framework.GetViewMgr();
    int32_t r = view.SetMeasureTextStyle(p.fontName.GetText(), p.fontHeight, p.fontColor,
                                         p.fractionStyle.GetText(), p.formatScale);
    if (r < 0) return r;
    // The size sets the print port's size: it stays within the largest port
    // the renderer draws and the largest image a buffer is made for.
    int32_t largestWidth = 0, largestHeight = 0;
    if (!view.GetLargestMeasurePortSize(largestWidth, largestHeight)) return zr::kFail;
    ZClampPrintImageSize(p.width, p.height, largestWidth, largestHeight);
    r = view.SetMeasureImageSize(p.width, p.height, p.resolution);
    if (r < 0) return r;
    return view.SetMeasureStringMetrics(p.stringSpacing, p.stringHeight, p.lineColor, p.tickColor);
}

int32_t CZWebMacroObjectCommands::SetPrintViewpoint(const char* value, CZFramework& framework) {
    // As in SetPrintProperties, the caller has made sure that a view manager exists. The viewer
    // may still be missing and is tested, since its present frame supplies the starting vectors.
    CZViewMgr& view = *framework.GetViewMgr();
    CZMeasurementViewer* viewer = view.GetMeasurementViewer();
    if (!viewer) return zr::kFail;
    // A vector the text leaves out keeps the view's current one.
    CZVector3 vectors[3] = {viewer->GetCameraPosition(), viewer->GetViewDirection(),
                            viewer->GetUpDirection()};
    static constexpr const char* kKeys[3] = {"pos=", "dir=", "upv="};
    // "pos=0 0 100&dir=0 1 0&upv=0 0 1" replaces all three vectors. An item with fewer than three
    // numbers changes nothing, so its vector stays as the view has it.
    for (std::string_view item : SplitItems(value)) {
        for (int32_t k = 0; k < 3; ++k) {
            if (item.find(kKeys[k]) == std::string_view::npos) continue;
            const std::string numbers = ItemValue(item, 4);
            float v[3] = {0.0f, 0.0f, 0.0f};
            if (ScanFloats(numbers.c_str(), v, 3) == 3) vectors[k] = CZVector3{v[0], v[1], v[2]};
            break;
        }
    }
    // Only a frame: finite vectors, a direction and an up that are not zero
    // and not parallel.
    for (const CZVector3& v : vectors)
        if (!IsFinite(v)) return zr::kFail;
    CZVector3 direction = vectors[1];
    CZVector3 up = vectors[2];
    // The lengths are computed in double because squaring a large float component could overflow a
    // float and squaring a tiny one could give 0. The negated comparisons also reject NaN.
    const double dl = std::sqrt(double{direction.x} * direction.x + double{direction.y} * direction.y +
                                double{direction.z} * direction.z);
    const double ul = std::sqrt(double{up.x} * up.x + double{up.y} * up.y + double{up.z} * up.z);
    if (!(dl > 0.0) || !(ul > 0.0) || !std::isfinite(dl) || !std::isfinite(ul)) return zr::kFail;
    direction = CZVector3{static_cast<float>(direction.x / dl), static_cast<float>(direction.y / dl),
                          static_cast<float>(direction.z / dl)};
    up = CZVector3{static_cast<float>(up.x / ul), static_cast<float>(up.y / ul),
                   static_cast<float>(up.z / ul)};
    // Both vectors have unit length by now, so the length of their cross product is the sine of
    // the angle between them, and 1e-6 means the same whatever lengths the page gave. A direction
    // of 0 0 -1 with an up of 0 0 1 gives 0 and is refused. An up that is merely not perpendicular
    // is passed on as it is.
    const double cx = double{direction.y} * up.z - double{direction.z} * up.y;
    const double cy = double{direction.z} * up.x - double{direction.x} * up.z;
    const double cz = double{direction.x} * up.y - double{direction.y} * up.x;
    if (std::sqrt(cx * cx + cy * cy + cz * cz) < 1e-6) return zr::kFail;
    return view.SetMeasurePrintViewpoint(vectors[0], direction, up);
}

// ---------------------------------------------------------------------------
// Measurement image

int32_t CZWebMacroObjectCommands::GetMeasurementValue(const char* name, const char*& data, int32_t& length,
                                                      CZFramework& framework) {
    if (!name || std::strcmp(name, "ZMeasurements_GetPrintImage") != 0) return zr::kFail;
    // The print is rendered and encoded as every page image is; its text
    // shares the manager's image answer.
    return m_mgr.PageImages().GetImageStream(nullptr, data, length, framework, true);
}

// ---------------------------------------------------------------------------
// Macro-object commands

int32_t CZWebMacroObjectCommands::RunMacroObjectCommand(const char* name, const char* value,
                                                        CZFramework& framework) {
    // Two forms of name arrive here: those starting with "ZMO_" are commands whose value is an
    // argument or id list, all others must name an object and property in the bracketed form.
    // Every command needs a current world, even one that names no object.
    if (!name || !value) return zr::kFail;
    CZWorld* world = ZCurrentWorldOf(framework);
    if (!world) return zr::kFail;
    const std::string_view n(name);
    if (!n.starts_with("ZMO_")) {
        CZObject* object = nullptr;
        std::string_view property;
        if (ParseMacroObjectRef(world, name, object, property) != zr::kOk) return zr::kFail;
        return SetProperty(*object, property, value);
    }
    if (n == "ZMO_UnselectAll") {
        IZSelectionInfoLink* selection = SelectionOf(framework);
        if (!selection) return zr::kFail;
        selection->ClearChangeLists();
        selection->UnselectAll();
        return zr::kOk;
    }
    if (n == "ZMO_Select" || n == "ZMO_Unselect")
        return RunIdList(framework, *world, value, n == "ZMO_Select");
    // Both names run the same pass over all macro-object slots of the world; they differ only in
    // the last argument, and the pass's own result code goes back to the page.
    if (n == "ZMO_UpdateCollisionStates_Minimal" || n == "ZMO_UpdateCollisionStates_Full") {
        IZCollisionPass* pass = framework.Queries().GetCollisionPass();
        if (!pass) return zr::kFail;
        return pass->UpdateCollisionStates(framework, world->GetMacroObjectSlots(), value,
                                           n == "ZMO_UpdateCollisionStates_Full");
    }
    if (n == "ZMO_AddSnapSource" || n == "ZMO_AddSnapTarget")
        return AddSnapDescriptor(*world, value, n == "ZMO_AddSnapTarget");
    if (n == "ZMO_AddStickyCnsFor") return AddStickyCns(framework, *world, value);
    if (n == "ZMO_RemoveStickyCnsFor") return RemoveStickyCns(framework, *world, value);
    return zr::kFail;
}

int32_t CZWebMacroObjectCommands::RunIdList(CZFramework& framework, CZWorld& world, const char* ids,
                                            bool select) {
    IZSelectionInfoLink* selection = SelectionOf(framework);
    if (!selection) return zr::kFail;
    // The change lists are cleared once, before the walk and not for each object, so that the
    // changes made for one id are not wiped by the next id of the same command.
    selection->ClearChangeLists();
    return ForEachId(world, ids, [&](CZObject* object) {
        if (select)
            selection->Select(object);
        else
            selection->Unselect(object);
    });
}

int32_t CZWebMacroObjectCommands::AddSnapDescriptor(CZWorld& world, const char* value, bool target) {
    // The value is a list of items separated by "&", one of which names the object, as in
    // "MOID=12&...". The first such item is taken out, and the rest goes to FillSnapDescriptor as
    // the descriptor's content.
    CZStringPtrFArray items(value, "&", -1);
    CZObject* object = nullptr;
    bool named = false;
    for (int32_t i = 0; i < items.GetCount(); ++i) {
        const CZString* item = items[i];
        if (!item || !ZStartsWith(item->GetText(), "MOID=")) continue;
        // The id is read before the item is removed, and the loop ends right after, so neither the
        // item pointer nor the shifted index is used again.
        object = FindMacroObjectByIdText(&world, item->GetText() + 5);
        items.RemoveAt(i);
        named = true;
        break;
    }
    if (!named || !object) return zr::kFail;
    IZMacroObjectInfo* info = InfoOf(*object);
    if (!info) return zr::kFail;
    // The descriptor has to exist before it can be filled. If filling fails it is removed again,
    // so a refused text leaves no partly filled descriptor on the object, and the page gets the
    // code of the fill.
    const int32_t index = info->NewSnapDescriptor(target);
    if (index < 0) return zr::kFail;
    const int32_t r = info->FillSnapDescriptor(index, items);
    if (r < 0) info->RemoveSnapDescriptor(index);
    return r;
}

int32_t CZWebMacroObjectCommands::AddStickyCns(CZFramework& framework, CZWorld& world, const char* ids) {
    IZSnapServices* snap = framework.Queries().GetSnapServices();
    if (!snap) return zr::kFail;
    std::unique_ptr<IZSnapSession> session = snap->CreateSession(framework);
    if (!session) return zr::kFail;
    // These vectors are declared after the session and so are destroyed before it; the session is
    // reset below while they still exist.
    std::vector<CZObject*> targets;
    std::vector<CZObject*> candidates;
    bool collected = false;
    bool made = false;
    const int32_t r = ForEachId(world, ids, [&](CZObject* object) {
        // Targets are gathered and their boxes cached at the first valid id and then shared by the
        // whole walk, so a list without a valid id costs no collection. Without a macro-object
        // list the targets stay empty.
        if (!collected) {
            if (const CZTypedFArray<CZObject*>* list = framework.Queries().GetMacroObjectList())
                snap->CollectSnapTargets(*list, targets);
            snap->CacheSnapBoxes(targets);
            collected = true;
        }
        // The vector is reused from one object to the next and must be emptied first, or
        // candidates of the previous object could remain in it.
        candidates.clear();
        snap->FilterBySnapType(targets, object, candidates);
        session->SetObject(object);
        session->SetCandidates(candidates);
        session->StepInPlaceSticky();
        // The order of the tests matters: the result is applied only when a match was chosen and
        // it is sticky in place, and made is set only when applying it succeeded.
        if (session->ChooseBestMatch() && session->IsStickyInPlace() &&
            session->ApplyResult(framework, object))
            made = true;
    });
    session->Reset();
    // A bad id outweighs success: -1 is answered even if constraints were made for other ids.
    // Otherwise one constraint made is enough for 7, and 5555 covers both an empty list and a list
    // for which none was made.
    if (r == zr::kFail) return zr::kFail;
    return made ? zr::kOk : zr::kNotHandled;
}

int32_t CZWebMacroObjectCommands::RemoveStickyCns(CZFramework& framework, CZWorld& world, const char* ids) {
    IZSnapServices* snap = framework.Queries().GetSnapServices();
    if (!snap) return zr::kFail;
    // The answer speaks only of the ids: 7 means that each one named an object, not that a
    // constraint was there to remove.
    return ForEachId(world, ids, [&](CZObject* object) { snap->RemoveStickyCns(framework, object); });
}

// ---------------------------------------------------------------------------
// Properties

int32_t CZWebMacroObjectCommands::SetProperty(CZObject& object, std::string_view property,
                                              const char* value) {
    // The kind is set before parsing because it decides how the text is read. Orientations arrive
    // in degrees and are converted before the finite test, so the test sees the value that will be
    // stored. Callers parse before they change anything, so a bad text leaves the object as it
    // was.
    auto parse = [&](CZValueKind kind, CZTypedValue& v) {
        v.ClearAndSetKind(kind);
        if (!v.ParseText(value)) return false;
        // A number the parser takes but no pose means.
        if (kind == CZValueKind::Vct3) return IsFinite(*v.GetVct3());
        if (kind == CZValueKind::Ori) {
            ZValueFromDisplayUnits(v, kDisplayUnitDegrees);
            const CZOrientation* o = v.GetOri();
            const CZQuat q = o->GetQuat();
            return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
        }
        return true;
    };
    CZTypedValue v;
    IZMacroObjectInfo* info = InfoOf(object);
    if (property == "Visible") {
        if (!parse(CZValueKind::Bool, v)) return zr::kFail;
        object.SetBool(kVisible, v.GetBool());
        return zr::kOk;
    }
    if (property == "RelPos" || property == "RelOri" || property == "RelScl") {
        const bool ori = property == "RelOri";
        if (!parse(ori ? CZValueKind::Ori : CZValueKind::Vct3, v)) return zr::kFail;
        // A group constraint takes precedence over the object's own pose, and all three properties
        // then set offsets within the group. Writing the pose is the fallback for an object in no
        // group. GetProperty chooses the same way, so a value is read from where it was written.
        IZGroupCnsOffsets* group = FindGroupCns(object);
        CZFullKS* pose = object.GetKS();
        if (!group && !pose) return zr::kFail;
        if (property == "RelPos") {
            if (group)
                group->SetRelPosition(*v.GetVct3());
            else
                pose->SetPosition(*v.GetVct3());
        } else if (ori) {
            if (group)
                group->SetRelOrientation(*v.GetOri());
            else
                pose->SetOrientation(*v.GetOri());
        } else if (group) {
            group->SetScaleFactors(*v.GetVct3());
        } else {
            pose->SetScale(*v.GetVct3());
        }
        return zr::kOk;
    }
    // Properties handled above work on objects without macro-object info; those below need it. A
    // new property belongs on the side that matches its needs.
    if (!info) return zr::kFail;
    if (property == "SnapType") {
        // Snap types and the two mode lists are handed to the info as text, without parsing here.
        info->SetSnapTypes(value);
    } else if (property == "TranslationModes") {
        info->SetTranslationModes(value);
    } else if (property == "RotationModes") {
        info->SetRotationModes(value);
    } else if (property == "Selectable" || property == "Obstacle") {
        if (!parse(CZValueKind::Bool, v)) return zr::kFail;
        if (property == "Selectable")
            info->SetSelectable(v.GetBool());
        else
            info->SetObstacle(v.GetBool());
    } else {
        return zr::kFail;
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Queries

int32_t CZWebMacroObjectCommands::GetMacroObjectValue(const char* name, CZString& answer,
                                                      CZFramework& framework) {
    CZWorld* world = ZCurrentWorldOf(framework);
    if (!world || !name) return zr::kFail;
    CZObject* object = nullptr;
    std::string_view property;
    if (ParseMacroObjectRef(world, name, object, property) != zr::kOk) return zr::kFail;
    // The answer is built in a local text and moved out only on success, so a query that fails
    // part way leaves the caller's text untouched.
    CZString text;
    const int32_t r = GetProperty(framework, *world, *object, property, text);
    if (r == zr::kOk) answer = std::move(text);
    return r;
}

int32_t CZWebMacroObjectCommands::GetProperty(CZFramework& framework, CZWorld& world, CZObject& object,
                                              std::string_view property, CZString& answer) {
    // These three are matched by prefix because their options follow directly, as in
    // "MeasurementInfo(Exclude=Children)" or "ScreenBBoxExtent(L)". The numbers 15 and 16 are the
    // prefix lengths, so what is passed on starts at the parenthesis.
    if (property.starts_with("MeasurementInfo"))
        return MeasurementInfo(world, object, property.substr(15), answer);
    if (property.starts_with("ScreenBBoxExtent"))
        return ScreenPoint(framework, object, property.substr(16), false, answer);
    if (property.starts_with("ScreenBBoxCorner"))
        return ScreenPoint(framework, object, property.substr(16), true, answer);
    CZTypedValue v;
    if (property == "Visible") {
        AppendBool(answer, object.IsVisible());
        return zr::kOk;
    }
    if (property == "RelPos" || property == "RelOri" || property == "RelScl") {
        IZGroupCnsOffsets* group = FindGroupCns(object);
        const CZFullKS* pose = object.GetKS();
        if (!group && !pose) return zr::kFail;
        if (property == "RelOri") {
            // Converted to degrees, the reverse of what SetProperty does, so that the page reads
            // the same unit it writes.
            v.ClearAndSetKind(CZValueKind::Ori);
            v.SetOri(group ? group->GetRelOrientation() : pose->GetOrientation());
            ZValueToDisplayUnits(v, kDisplayUnitDegrees);
        } else if (property == "RelPos") {
            v.SetVct3(group ? group->GetRelPosition() : pose->GetPosition());
        } else {
            v.SetVct3(group ? group->GetScaleFactors() : pose->GetScale());
        }
        v.FormatForDisplay(answer, false);
        return zr::kOk;
    }
    const IZMacroObjectInfo* info = InfoOf(object);
    if (!info) return zr::kFail;
    if (property == "SnapType") {
        answer.AssignCStr(info->GetSnapTypesText());
    } else if (property == "TranslationModes") {
        answer.AssignCStr(info->GetTranslationModesText());
    } else if (property == "RotationModes") {
        answer.AssignCStr(info->GetRotationModesText());
    } else {
        // Each name stands for one bit of the info's flags: flags of 0x05 answer true for
        // "Selectable" and "Colliding" and false for the other two. "Selected" and "Colliding" can
        // only be read here, as SetProperty does not accept them.
        static constexpr std::pair<std::string_view, uint8_t> kFlags[] = {
            {"Selectable", 0x01}, {"Selected", 0x02}, {"Colliding", 0x04}, {"Obstacle", 0x10}};
        const auto* flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                        [&](const auto& f) { return f.first == property; });
        if (flag == std::end(kFlags)) return zr::kFail;
        AppendBool(answer, (info->GetFlags() & flag->second) != 0);
    }
    return zr::kOk;
}

int32_t CZWebMacroObjectCommands::MeasurementInfo(CZWorld& world, CZObject& object, std::string_view options,
                                                  CZString& answer) {
    // "(Exclude=Children&RefMOID=12)" gives exclusion 1 and object 12 as reference. No options at
    // all and "()" both mean exclusion 0 and no reference. An unknown option, an unknown exclusion
    // or an id without an object fails the whole query.
    int32_t exclusion = 0;
    const CZObject* reference = nullptr;
    if (!options.empty()) {
        if (options.front() != '(') return zr::kFail;
        for (std::string_view item : SplitItems(options.substr(1))) {
            // The closing parenthesis stays on the last option.
            if (!item.empty() && item.back() == ')') item.remove_suffix(1);
            if (item.empty()) continue;
            if (ZStartsWithNoCase(item, "Exclude=")) {
                const std::string_view what = item.substr(8);
                if (ZStartsWithNoCase(what, "Children"))
                    exclusion = 1;
                else if (ZStartsWithNoCase(what, "NonObstacles"))
                    exclusion = 2;
                else
                    return zr::kFail;
            } else if (ZStartsWithNoCase(item, "RefMOID=")) {
                reference = FindMacroObjectByIdText(&world, std::string(item.substr(8)).c_str());
                if (!reference) return zr::kFail;
            } else {
                return zr::kFail;
            }
        }
    }
    CZBox3D box;
    object.GetBoundingBox(exclusion, box);
    const CZFullKS* pose = object.GetKS();
    // Box and pose are exchanged together: the box is carried from the object's frame into the
    // reference's, and from then on scale and corners must come from the reference's pose too.
    // Replacing only one of them would mix two frames.
    if (reference) {
        CZBox3D carried;
        ZTransformBoxByKS(box, pose, carried, reference->GetKS());
        box = carried;
        pose = reference->GetKS();
    }
    if (!pose) return zr::kFail;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    box.GetSizeComponents(sx, sy, sz);
    // The box size is unscaled, so each side is multiplied by the pose's scale: a side of 60 with
    // a scale of 2 is reported as 120. Rotation does not affect the sizes, only the corners.
    const CZVector3& scale = pose->GetScale();
    CZVector3 corners[4];
    // The order must match kNames below: corner 2 is reported as left back bottom, 3 as right back
    // bottom, 6 as left back top and 0 as left front bottom. The last three each differ from the
    // first in one direction, so together they give the page the box's position and its three
    // edges.
    static constexpr int32_t kCorners[4] = {2, 3, 6, 0};
    for (int32_t i = 0; i < 4; ++i) {
        box.GetCorner(kCorners[i], corners[i]);
        pose->TransformPointInPlace(corners[i]);
    }
    // Emptied first because the formatter appends. Numbers are rounded to whole units, so the text
    // starts like "Width=60&Depth=40&Height=75".
    answer = CZString();
    ZAppendFormatC(answer, "Width=%.0f&Depth=%.0f&Height=%.0f", double{sx * scale.x}, double{sy * scale.y},
                   double{sz * scale.z});
    static constexpr const char* kNames[4] = {"PosLeftBackBottom", "PosRightBackBottom", "PosLeftBackTop",
                                              "PosLeftFrontBottom"};
    for (int32_t i = 0; i < 4; ++i)
        ZAppendFormatC(answer, "&%s=%.0f %.0f %.0f", kNames[i], double{corners[i].x}, double{corners[i].y},
                       double{corners[i].z});
    return zr::kOk;
}

int32_t CZWebMacroObjectCommands::ScreenPoint(CZFramework& framework, CZObject& object, std::string_view rest,
                                              bool corner, CZString& answer) {
    // Only the character after the parenthesis is read: a letter for a side, as in "(L)", or a
    // digit for a corner, as in "(5)". The size test keeps both index accesses inside the view.
    if (rest.size() < 2 || rest[0] != '(') return zr::kFail;
    CZViewMgr* view = framework.GetViewMgr();
    CZViewer3D* viewer = view ? view->GetCurrentViewer() : nullptr;
    CZCamera* camera = viewer ? viewer->GetCamera() : nullptr;
    IZGraphPort3D* port = viewer ? viewer->GetPort() : nullptr;
    const CZBox3D* box = object.GetLocalBBox();
    if (!camera || !port || !box) return zr::kFail;
    const int32_t width = port->GetWidth();
    const int32_t height = port->GetHeight();
    int32_t x = 0, y = 0;
    if (!corner) {
        int32_t side = -1;
        switch (rest[1]) {
            case 'B':
                side = 2;
                break;
            case 'L':
                side = 0;
                break;
            case 'R':
                side = 1;
                break;
            case 'T':
                side = 3;
                break;
            default:
                return zr::kFail;
        }
        ZPixel pixel;
        if (!camera->FindBoxExtremePixelOnPort(*box, object.GetKS(), side, *port, pixel)) return zr::kFail;
        // The pixel lies inside the port when found.
        x = pixel.x;
        // The row is counted from the opposite edge of the port: with a height of 600, row 0
        // becomes 599 and row 599 becomes 0. The corner branch does the same with its rounded
        // value.
        y = height - pixel.y - 1;
    } else {
        if (rest[1] < '0' || rest[1] > '7') return zr::kFail;
        CZVector3 p;
        if (!box->GetCorner(rest[1] - '0', p)) return zr::kFail;
        // Without a pose the corner is projected with its box coordinates as they are.
        if (const CZFullKS* pose = object.GetKS()) pose->TransformPointInPlace(p);
        CZVector3 w;
        if (!camera->ProjectPointOnPort(p, *port, w)) return zr::kFail;
        // Checked before any conversion: a corner far outside the view
        // projects to any float.
        const double px = std::floor(double{w.x} + 0.5);
        const double py = static_cast<double>(height) - std::floor(double{w.y} + 0.5) - 1.0;
        // Written as a negated conjunction so that NaN, for which every comparison is false, is
        // refused too. Converting a double outside the range of int32_t would be undefined
        // behaviour, so the casts have to stay below this test.
        if (!(px >= 0.0 && px <= width - 1.0 && py >= 0.0 && py <= height - 1.0)) return zr::kFail;
        x = static_cast<int32_t>(px);
        y = static_cast<int32_t>(py);
    }
    if (x < 0 || x > width - 1 || y < 0 || y > height - 1) return zr::kFail;
    answer = CZString();
    ZAppendFormatC(answer, "%d %d", x, y);
    return zr::kOk;
}
