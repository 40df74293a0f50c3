/*
 * Answers a page's named reads and writes against the running universe, and keeps the table of web
 * parameters that many of those names refer to. SetWebParam and GetWebParam test the reserved
 * names and prefixes first and pass them to the page commands, the download handler or the macro
 * commands; any other name goes to ResolveWebParams, which yields table entries or a parameter
 * made on the spot for an entity path. Results pass through one status rule, with the raw code
 * kept in m_status. Many text answers are built in m_answer, so a pointer to one is good only
 * until that string changes. m_params owns the parameters while m_groups holds plain pointers to
 * them, so groups must be emptied first. Browser work goes through m_owner and is skipped while
 * that is null.
 */
#include "framework/web/WebIntegrationMgr.h"

#include "foundation/math/Box3D.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/NumberText.h"
#include "foundation/text/ScriptFilter.h"
#include "foundation/text/TextPrefix.h"
#include "foundation/values/TypedValue.h"
#include "foundation/values/TypedValueText.h"
#include "framework/downloads/DownloadQueue.h"
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "framework/web/WebBrowser.h"
#include "framework/web/WebMacroObjectCommands.h"
#include "framework/web/WebPageCommands.h"
#include "render/ports/GraphPort3D.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "scene/entity/Entity.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/WebParam.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/GraphPort.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kMaterialClass = 50;
constexpr int32_t kIOEntityClass = 5;
// The three pose ids are looked up on the entity that GetKS() gives for an object, whereas
// kVisible is looked up on the object itself.
constexpr CZParamID kPosePosition = 20002000;
constexpr CZParamID kPoseOrientation = 20002004;
constexpr CZParamID kPoseScale = 20002005;
constexpr CZParamID kVisible = 30000002;
// ResolveWebParams takes this world index to mean that no world is current, and then resolves no
// entity path.
constexpr int32_t kNoWorld = 4095;

// The build's date and time in the compiler's form: "Mar  9 2011, 14:36:56".
constexpr const char kBuildDate[] = __DATE__ ", " __TIME__;

// Leading decimal digits (with sign and blanks) by the standard
// text-to-long rules, saturating; none gives 0.
int32_t ParseIndex(std::string_view digits) {
    // The sign is kept because a caller depends on it: "Name[-1]" gives -1 here, which
    // ResolveWebParams reads as all parameters of that name.
    CZString text;
    text.Assign(digits.data(), static_cast<int32_t>(digits.size()));
    int32_t n = 0;
    return text.ParseLong(n) ? n : 0;
}

// A length or count of bytes that cannot be in the rest of the section.
bool RunsPast(const CZIStream& stream, int64_t bytes) {
    // With 10 bytes left, 10 pass and 11 do not. A negative BytesRemaining() turns the upper test
    // off, so then only negative amounts are refused.
    return bytes < 0 || (stream.BytesRemaining() >= 0 && bytes > stream.BytesRemaining());
}

// The number of floats the text parser reads for a kind made of floats;
// 0 for other kinds.
int32_t FloatCountOf(CZValueKind kind) {
    switch (kind) {
        case CZValueKind::Float:
            return 1;
        case CZValueKind::Vct2:
            return 2;
        case CZValueKind::Vct3:
        case CZValueKind::Ori:
            return 3;
        case CZValueKind::Vct4:
            return 4;
        default:
            return 0;
    }
}

// A page value that the text parser would take but no parameter means: a
// number that is NaN or infinite ("%f" accepts "nan", "inf" and "1e999")
// among the numbers the parser reads for the kind. Text after those numbers
// is ignored, as the parser ignores it ("1 2" sets a float to 1).
bool IsUnfitValue(CZValueKind kind, const char* text) {
    if (!text) return false;
    int32_t n = FloatCountOf(kind);
    // A colour given as numbers: "%f %f %f %f" reads up to four.
    if (kind == CZValueKind::Color) n = 4;
    const char* p = text;
    // For "1 nan" a float stops after the 1 and is accepted, while a two-number vector reaches the
    // nan and is refused. Kinds without floats have n = 0 and skip the loop.
    for (int32_t i = 0; i < n; ++i) {
        float f = 0.0f;
        if (!ZScanFloat(p, f)) return false;  // the parser refuses it itself, or it has read them all
        if (!std::isfinite(f)) return true;
    }
    return false;
}

}  // namespace

// Cuts the text at its first '['; when a ']' follows, the number between
// them is answered, otherwise 0. A text without '[' stays whole and gives 0.
int32_t ZCutIndexSuffix(std::string_view& text) {
    // "Box[2]" becomes "Box" and gives 2; "Box[2" also becomes "Box" but gives 0. Whatever follows
    // the ']' is dropped with the suffix.
    const size_t open = text.find('[');
    if (open == std::string_view::npos) return 0;
    // Must be taken before text is shortened: afterwards open + 1 would lie beyond its end and
    // substr would throw.
    const std::string_view rest = text.substr(open + 1);
    text = text.substr(0, open);
    const size_t close = rest.find(']');
    return close == std::string_view::npos ? 0 : ParseIndex(rest.substr(0, close));
}

// Members are initialised in the order the class declares them, not in the order of this list, so
// m_queue has to be declared before m_downloads, which takes its pointer. The helpers receive
// *this while it is still being built, so their constructors must not use members that come later.
CZWebIntegrationMgr::CZWebIntegrationMgr(CZFramework& framework)
    : m_fw(framework),
      m_pageImages(std::make_unique<CZWebPageCommands>(*this)),
      m_macroCommands(std::make_unique<CZWebMacroObjectCommands>(*this)),
      m_queue(std::make_unique<CZDownloadQueue>(*this)),
      m_downloads(m_queue.get()) {
    m_measurements = m_macroCommands.get();
    m_pageCommands = m_pageImages.get();
}

// Runs in the body so that each parameter gets its Clear() while the other members still exist.
CZWebIntegrationMgr::~CZWebIntegrationMgr() {
    DeleteWebParams();
}

// The persister is handed the address of a member, so this manager must outlive any use of that
// handler.
void CZWebIntegrationMgr::RegisterWith(CZInterfacePersister& persister) {
    persister.SetBlockHandler(CZInterfacePersister::kWebParamBlock, &m_blockHandler);
}

// ---------------------------------------------------------------------------
// Status rule

int32_t CZWebIntegrationMgr::SetStatus(int32_t code) {
    // The raw code is stored even when the caller gets a reduced one. With error reporting off,
    // kFail and kNoWebParam both come back as 0, yet "ZLastError" can still tell them apart.
    m_status = code;
    return GetStatusResult();
}

int32_t CZWebIntegrationMgr::GetStatusResult() const {
    if (m_errorReport) return m_status;
    return m_status == zr::kOk ? zr::kOk : 0;
}

// ---------------------------------------------------------------------------
// Owner

int32_t CZWebIntegrationMgr::ResolveURL(const char* url, CZString& out) {
    // Without an owner the failure is returned directly and not through SetStatus, so the last
    // status stays as it was.
    return m_owner ? m_owner->ResolveURL(url, out) : zr::kFail;
}

void CZWebIntegrationMgr::ReloadUniverse() {
    if (m_owner) m_owner->ReloadUniverse();
}

bool CZWebIntegrationMgr::IsOwnerDownloadRunning() {
    return m_owner && m_owner->IsDownloadRunning();
}

void CZWebIntegrationMgr::FocusOwner(bool take) {
    if (m_owner) m_owner->Focus(take);
}

// ---------------------------------------------------------------------------
// Page script

int32_t CZWebIntegrationMgr::EvaluateScript(const char* text, CZTypedValue* value, EZScriptOrigin origin) {
    // The result stays kFail unless the text is accepted and run. Text from the page is tested by
    // ZIsScriptCall, text of another origin by ZIsSafeScriptCall. A given value is reset to kind
    // None on every path, also when there is no owner or no text.
    int32_t result = zr::kFail;
    if (m_owner && text && *text) {
        const bool accepted = origin == EZScriptOrigin::Page ? ZIsScriptCall(text) : ZIsSafeScriptCall(text);
        if (accepted) {
            result = m_owner->EvaluateScript(text);
        } else {
            // The alert goes straight to the owner instead of back through this method, so it is
            // not tested itself and cannot lead to a second alert.
            const std::string alert = ZMakeScriptAlert(kScriptBlockedMessage, text);
            // The refused call answers -1 whether or not the alert shows.
            (void)m_owner->EvaluateScript(alert.c_str());
        }
    }
    // The browser hands back no value of its own.
    if (value) value->ClearAndSetKind(CZValueKind::None);
    return result;
}

// Does not navigate: the URL is only shown in an alert evaluated in the page, and the target and
// action have no influence.
void CZWebIntegrationMgr::OpenHyperlink(const char* url, const char* /*target*/, int32_t /*action*/) {
    if (!m_owner || !url || !*url) return;
    const std::string alert = ZMakeScriptAlert(kHyperlinkBlockedMessage, url);
    // Opening answers nothing: an alert the page cannot show has no one to tell.
    (void)m_owner->EvaluateScript(alert.c_str());
}

// The owner is dropped last, so it is still set while the queue is cancelled and the page commands
// are reset. After that, script calls and URL resolving answer kFail until an owner is set again.
// The status, the error-report switch and the image quality are not touched here.
void CZWebIntegrationMgr::Reset() {
    DeleteWebParams();
    if (m_downloads) m_downloads->CancelQueue();
    m_answer.Free();
    m_pageImages->Reset();
    m_owner = nullptr;
}

void CZWebIntegrationMgr::OnRequestEnded(CZDownloadRequest* request, int32_t status) {
    if (m_downloads) m_downloads->OnRequestEnded(request, status);
}

void CZWebIntegrationMgr::OnRequestProgress(CZDownloadRequest* request, float fraction) {
    if (m_downloads) m_downloads->OnRequestProgress(request, fraction);
}

void CZWebIntegrationMgr::OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) {
    if (m_downloads) m_downloads->OnFileDelivered(request, path);
}

// ---------------------------------------------------------------------------
// SetWebParam

int32_t CZWebIntegrationMgr::SetWebParam(const char* name, const char* value) {
    // A null name is no prefix and names no web parameter.
    if (!name) return SetStatus(kNoWebParam);
    // Refusing null here means that the handlers and the strcmp calls below can count on having
    // text.
    if (!value) return SetStatus(zr::kFail);
    if (ZStartsWith(name, "ZFunction")) {
        if (!m_pageCommands) return SetStatus(zr::kUnknownCommand);
        // Only the exact name "ZFunction" has the error-report exception. A longer name with this
        // prefix runs the same way, but its result is stored as the status.
        if (std::strcmp(name, "ZFunction") == 0) {
            const int32_t r = m_pageCommands->RunFunction(name, value, m_fw);
            // The error-report switches answer as they are and leave the
            // last status for "ZLastError".
            if (std::strcmp(value, "StartErrorReport") == 0 || std::strcmp(value, "StopErrorReport") == 0)
                return r;
            return SetStatus(r);
        }
        return SetStatus(m_pageCommands->RunFunction(name, value, m_fw));
    }
    // These tests go by prefix and come before the table lookup, so a table parameter whose own
    // name starts with one of these prefixes cannot be set by its plain name.
    if (ZStartsWith(name, "ZDownloadIVX_") || ZStartsWith(name, "ZDownload_"))
        return SetStatus(m_downloads ? m_downloads->SetDownloadParam(name, value, m_fw) : zr::kFail);
    if (ZStartsWith(name, "ZMeasurements_"))
        return SetStatus(m_measurements ? m_measurements->SetMeasurement(name, value, m_fw) : zr::kFail);
    if (ZStartsWith(name, "ZMO"))
        return SetStatus(m_measurements ? m_measurements->SetMacroObject(name, value, m_fw) : zr::kFail);
    return SetWebParamValue(name, value);
}

int32_t CZWebIntegrationMgr::SetWebParamValue(const char* name, const char* value) {
    // Cleared first because the loop below records a failure only while the status is not
    // negative.
    m_status = zr::kOk;
    // The list must live until the loop ends: for an entity path it owns the parameter that the
    // loop writes to.
    const CZWebParamList list = ResolveWebParams(name);
    if (list.IsEmpty()) return SetStatus(kNoWebParam);
    for (CZWebParam* param : list.Get()) {
        int32_t r = zr::kFail;
        // The finite-number test covers changeable parameters only. Any other goes on to
        // SetValueFromString, whose own result is then the one reported.
        if (param) {
            // NaN and infinity parse as numbers but would poison every
            // computation the parameter feeds: refused as a bad value.
            if (param->IsChangeable() && IsUnfitValue(param->GetKind(), value))
                r = zr::kFail;
            else
                r = param->SetValueFromString(value, m_fw);
        }
        // The first failure is kept and the loop goes on. If "Name[-1]" matches three parameters
        // and the second refuses the value, the first and third are still tried and the status is
        // the second's code.
        if (r < 0 && m_status >= 0) m_status = r;
    }
    return GetStatusResult();
}

// ---------------------------------------------------------------------------
// GetWebParam

int32_t CZWebIntegrationMgr::GetWebParam(const char* name, CZString& text, int32_t& length) {
    // Null marks "no answer": the other overload sets the pointer only on success, so after a
    // failure the caller gets an empty text and length 0 instead of its old contents.
    const char* answer = nullptr;
    length = 0;
    const int32_t r = GetWebParam(name, answer, length);
    if (answer) {
        text.Assign(answer, length);
    } else {
        text = CZString();
        length = 0;
    }
    return r;
}

// Hands out a pointer into m_answer, which lasts until that string is next changed or freed. For a
// code other than kOk the caller's pointer and length are left alone, so they must have been set
// beforehand.
int32_t CZWebIntegrationMgr::Answer(int32_t code, const char*& answer, int32_t& length) {
    if (code == zr::kOk) {
        answer = m_answer.GetText();
        length = m_answer.GetLength();
    }
    return SetStatus(code);
}

// Exact names and prefixes are tried in turn, and a name that matches none is read as a web
// parameter. Neither answer nor length is given a start value here, so a caller has to set both
// before the call.
int32_t CZWebIntegrationMgr::GetWebParam(const char* name, const char*& answer, int32_t& length) {
    if (!name) return SetStatus(kNoWebParam);
    const std::string_view n(name);
    if (n == "ZLastError") {
        // The text is made before Answer() stores kOk, so reading the last error also clears it: a
        // second read in a row reports kOk.
        m_answer.SetLong(m_status);
        return Answer(zr::kOk, answer, length);
    }
    if (n == "ZBuildDate") {
        m_answer.AssignCStr(kBuildDate);
        return Answer(zr::kOk, answer, length);
    }
    if (n == "ZHardwareAccel") {
        CZViewMgr* view = m_fw.GetViewMgr();
        CZViewer3D* viewer = view ? view->GetCurrentViewer() : nullptr;
        IZGraphPort3D* port = viewer ? viewer->GetPort() : nullptr;
        // A missing view manager, viewer or port ends here as a failure and is not reported as "no
        // acceleration".
        if (!port) return SetStatus(zr::kFail);
        CZTypedValue value;
        value.ClearAndSetKind(CZValueKind::Bool);
        value.SetBool(port->IsHardwareAccelerated());
        value.FormatForDisplay(m_answer, false);
        return Answer(m_answer.IsEmpty() ? zr::kFail : zr::kOk, answer, length);
    }
    if (n == "ZPerformanceStats") {
        CZViewMgr* view = m_fw.GetViewMgr();
        const IZRTRenderer* rt = view ? view->FindRTRenderer(view->GetCurrentViewerAlways()) : nullptr;
        if (rt) {
            // The renderer's times are in milliseconds, so 1500 is shown as "1.5s".
            m_answer.Format("RT time=%.1fs - Elapsed time=%.1fs", rt->GetRenderTimeMs() * 0.001,
                            rt->GetElapsedTimeMs() * 0.001);
        } else {
            m_answer.AssignCStr("none");
        }
        return Answer(zr::kOk, answer, length);
    }
    if (n == "ZImageQuality") {
        static constexpr const char* kNames[] = {"Highest", "High", "Medium", "Low"};
        // The quality is used as an index into kNames, so the constants must run from 0 to 3 in
        // the order of the names. A value outside the range is shown as "Medium".
        const bool known = m_imageQuality >= kQualityHighest && m_imageQuality <= kQualityLow;
        m_answer.AssignCStr(kNames[known ? m_imageQuality : kQualityMedium]);
        return Answer(zr::kOk, answer, length);
    }
    if (n == "ZLastGeneratedImage_JPEG") {
        // The answer is the file's path, not its data. It is given only in authoring mode and only
        // while the file still exists.
        if (!m_fw.IsAuthoringMode() || !m_lastImagePath.IsSet() || !m_lastImagePath.Exists())
            return SetStatus(zr::kFail);
        m_answer.AssignCStr(m_lastImagePath.GetText());
        return Answer(zr::kOk, answer, length);
    }
    if (ZStartsWith(name, "ZGetImageStream_JPEG")) {
        if (!m_pageCommands) return SetStatus(zr::kFail);
        const char* data = nullptr;
        int32_t size = 0;
        // The 20 is the length of "ZGetImageStream_JPEG", so the command gets just what follows
        // the prefix, which may be empty. The data it returns does not pass through m_answer,
        // hence the separate pointer and size.
        const int32_t r = m_pageCommands->GetImageStream(name + 20, data, size, m_fw);
        if (r == zr::kOk && data) {
            answer = data;
            length = size;
        }
        return SetStatus(r);
    }
    if (ZStartsWith(name, "ZGetImageDataByRef_JPEG")) {
        if (!m_pageCommands) return SetStatus(zr::kFail);
        // The prefix "ZGetImageDataByRef_JPEG" has 23 characters. Unlike the stream form, this one
        // writes its text into m_answer, so Answer() can hand it out.
        return Answer(m_pageCommands->GetImageDataByRef(name + 23, m_answer, m_fw), answer, length);
    }
    if (n == "ZIsDownloadInProgress") {
        // On an image server this query has a side effect: asking whether a download runs also
        // starts the waiting queue.
        if (m_downloads && m_fw.IsImageServer()) m_downloads->StartQueue(m_fw);
        CZTypedValue value;
        value.ClearAndSetKind(CZValueKind::Bool);
        // Requests that are only waiting count as progress too, so a page that polls does not see
        // false between two queued downloads.
        value.SetBool(IsOwnerDownloadRunning() || (m_downloads && m_downloads->HasWaitingRequests()));
        value.FormatForDisplay(m_answer, false);
        return Answer(m_answer.IsEmpty() ? zr::kFail : zr::kOk, answer, length);
    }
    if (n == "ZGetDownloadRequests") {
        // Both headings are written whatever the lists hold. With no download handler the answer
        // is "[StartedRequests][NonStartedRequests]".
        m_answer.AssignCStr("[StartedRequests]");
        if (m_downloads) m_downloads->AppendRequestURLs(m_answer, true);
        m_answer.AppendCStr("[NonStartedRequests]");
        if (m_downloads) m_downloads->AppendRequestURLs(m_answer, false);
        return Answer(zr::kOk, answer, length);
    }
    if (n == "ZGetCurRenderBox") {
        CZTypedValue value;
        value.ClearAndSetKind(CZValueKind::Box);
        value.SetBox(CZBox3D{});
        value.FormatForDisplay(m_answer, false);
        return Answer(zr::kOk, answer, length);
    }
    if (ZStartsWith(name, "ZMeasurements_")) {
        if (!m_measurements) return SetStatus(zr::kFail);
        const char* data = nullptr;
        int32_t size = 0;
        const int32_t r = m_measurements->GetMeasurement(name, data, size, m_fw);
        if (r == zr::kOk && data) {
            answer = data;
            length = size;
        }
        return SetStatus(r);
    }
    if (ZStartsWith(name, "ZMO")) {
        if (!m_measurements) return SetStatus(zr::kFail);
        return Answer(m_measurements->GetMacroObject(name, m_answer, m_fw), answer, length);
    }
    if (n == "ZWPG.length") {
        // Has to be tested before the general lookup, which would read this name as the member
        // "length" of group 0.
        m_answer.SetLong(GetGroupCount());
        return Answer(zr::kOk, answer, length);
    }
    const int32_t r = GetWebParamValue(name);
    // Tests the stored status, because m_answer may still hold the text of an earlier answer when
    // the lookup failed.
    if (m_status == zr::kOk) {
        answer = m_answer.GetText();
        length = m_answer.GetLength();
    }
    return r;
}

int32_t CZWebIntegrationMgr::GetWebParamValue(const char* name) {
    m_status = zr::kOk;
    // Keeps a parameter made for an entity path alive while its value is read.
    const CZWebParamList list = ResolveWebParams(name);
    if (list.IsEmpty()) return SetStatus(kNoWebParam);
    // Only the first match is read, so "Name[-1]" answers the same as "Name" although it resolves
    // to all parameters of that name.
    CZWebParam* first = list.Get().front();
    if (!first) {
        m_status = zr::kFail;
    } else {
        CZTypedValue value;
        const int32_t r = first->GetValue(value);
        if (r < 0) {
            m_status = r;
        } else {
            value.FormatForDisplay(m_answer, false);
        }
    }
    return GetStatusResult();
}

// ---------------------------------------------------------------------------
// Names to web parameters

CZWebParamList::CZWebParamList() = default;
// Moving is sound because m_params points to the parameters themselves, and these keep their
// addresses when the owning pointers in m_made move.
CZWebParamList::CZWebParamList(CZWebParamList&&) noexcept = default;
CZWebParamList& CZWebParamList::operator=(CZWebParamList&&) noexcept = default;
CZWebParamList::~CZWebParamList() = default;

void CZWebParamList::Take(std::unique_ptr<CZWebParam> param) {
    // The plain pointer must be noted first, since param is null once it has been moved.
    m_params.push_back(param.get());
    m_made.push_back(std::move(param));
}

// Turns a page name into parameters. "Width" is the first table entry of that name, "Width[2]" the
// third and "Width[-1]" all of them. "ZWPG[1].Width" is looked up in the second group, and any
// other dotted name, such as "Car.Door[1].Position", is followed down from the current world. An
// empty list means that nothing matched.
CZWebParamList CZWebIntegrationMgr::ResolveWebParams(const char* name) {
    CZWebParamList out;
    if (!name || !*name) return out;
    const std::string_view full(name);
    const size_t dot = full.find('.');
    if (dot == std::string_view::npos) {
        std::string_view base = full;
        const int32_t n = ZCutIndexSuffix(base);
        if (n < 0) {
            CollectWebParams(base, out);
        } else if (CZWebParam* p = FindWebParam(base, n)) {
            out.Borrow(p);
        }
        return out;
    }
    if (full.starts_with("ZWPG")) {
        std::string_view whole = full;
        // Without a bracket the suffix is 0, so "ZWPG.Width" means the first group.
        const int32_t g = ZCutIndexSuffix(whole);
        if (g < 0) return out;
        if (CZWebParam* p = FindWebParamInGroup(g, full.substr(dot + 1), 0)) out.Borrow(p);
        return out;
    }
    // An entity path from the current world down.
    CZUniverse* universe = m_fw.GetUniverse();
    if (!universe || universe->GetCurrentWorldIndex() == kNoWorld) return out;
    CZEntity* entity = universe->GetCurrentWorld();
    if (!entity) return out;
    std::string_view rest = full;
    // Each part before the last dot names a child, and the text after it stays in rest as the
    // parameter name. "Car.Door[1].Position" goes to the first "Car", then to its second "Door",
    // and leaves "Position".
    for (size_t cut = rest.find('.'); cut != std::string_view::npos; cut = rest.find('.')) {
        std::string_view component = rest.substr(0, cut);
        rest = rest.substr(cut + 1);
        const int32_t index = ZCutIndexSuffix(component);
        // FindNamedChild refuses a negative index, so "[-1]" does not mean "all" inside a path;
        // the name then resolves to nothing.
        entity = FindNamedChild(entity, component, index);
        if (!entity) return out;
    }
    CZEntity* target = nullptr;
    int32_t id = -1;
    ResolveParamName(entity, rest, target, id);
    if (!target) return out;
    // Orientations reached by path are exchanged in degrees; other kinds carry no display unit.
    const int32_t unit =
        target->GetParamType(id) == CZValueKind::Ori ? kDisplayUnitDegrees : kDisplayUnitNone;
    std::unique_ptr<CZWebParam> param;
    if (CreateBoundWebParam(target, id, 0, unit, param) < 0) return out;
    // The list owns this parameter and it is not added to the table, so a pointer to it dies with
    // the list.
    out.Take(std::move(param));
    return out;
}

CZWebParam* CZWebIntegrationMgr::FindWebParam(std::string_view name, int32_t n) const {
    if (name.empty() || n < 0) return nullptr;
    // n is lowered only when the name matches, because && stops before it otherwise. With n = 2
    // two matches are passed over and the third is returned.
    for (const auto& p : m_params)
        if (name == p->GetName() && n-- == 0) return p.get();
    return nullptr;
}

void CZWebIntegrationMgr::CollectWebParams(std::string_view name, CZWebParamList& out) const {
    if (name.empty()) return;
    for (const auto& p : m_params)
        if (name == p->GetName()) out.Borrow(p.get());
}

// Counts matches in the group's own order, not the table's. An unknown group, an empty name or a
// negative n gives null.
CZWebParam* CZWebIntegrationMgr::FindWebParamInGroup(int32_t g, std::string_view name, int32_t n) const {
    if (g < 0 || g >= GetGroupCount() || name.empty() || n < 0) return nullptr;
    for (CZWebParam* p : m_groups[static_cast<size_t>(g)])
        if (name == p->GetName() && n-- == 0) return p;
    return nullptr;
}

// Finds the n-th exposed child called name among all that hangs on e. Objects offer composite
// children, or a shape's material and geometry, or an image; materials offer their image map; IO
// entities add processors, actions and sensors. The order of these searches decides which child an
// index means, so changing it changes what existing page names reach.
CZEntity* CZWebIntegrationMgr::FindNamedChild(CZEntity* e, std::string_view name, int32_t n) {
    // An empty component is no name: unnamed entities are not reached by path.
    if (!e || name.empty() || n < 0) return nullptr;
    // One counter serves all the searches below. If a shape's material and geometry are both
    // called "Skin", "Skin" is the material and "Skin[1]" the geometry.
    int32_t seen = 0;
    // Has a side effect: each exposed candidate with the right name raises the counter, so a
    // candidate must be passed in only once. The increment comes last, so others are not counted.
    auto match = [&](CZEntity* c) {
        return c && c->IsExposedByName() && c->GetName().View() == name && seen++ == n;
    };
    if (e->IsObject()) {
        auto* object = static_cast<CZObject*>(e);
        if (object->IsCompositeObject()) {
            auto* composite = static_cast<CZCompositeObject*>(object);
            for (int32_t i = 0; i < composite->GetChildCount(); ++i)
                if (CZObject* child = composite->GetChildAt(i); match(child)) return child;
        }
        if (object->IsShape()) {
            auto* shape = static_cast<CZShape*>(object);
            if (match(shape->GetMaterial())) return shape->GetMaterial();
            if (match(shape->GetGeometry())) return shape->GetGeometry();
        }
        if (object->IsImageObject()) {
            CZEntity* map = static_cast<CZImageObject*>(object)->GetImage();
            if (match(map)) return map;
        }
    }
    if (e->IsKindOf(kMaterialClass)) {
        CZEntity* map = static_cast<CZMaterial*>(e)->GetImageMap();
        if (match(map)) return map;
    }
    if (!e->IsKindOf(kIOEntityClass)) return nullptr;
    ZCollectObjectPoseChain(e, m_pathScratch);
    // Copied: a match may not be reached before the scratch list is reused.
    std::vector<CZIOEntity*> chain;
    // The kind is checked before the cast, because the collected list may hold null or entities
    // that are not IO entities.
    for (CZEntity* c : m_pathScratch)
        if (c && c->IsKindOf(kIOEntityClass)) chain.push_back(static_cast<CZIOEntity*>(c));
    for (CZIOEntity* c : chain)
        for (CZIOEntity* p : c->GetOutputProcessors())
            if (match(p)) return p;
    // A second pass over the chain, so every processor in it is counted before the first action.
    for (CZIOEntity* c : chain)
        for (CZIOEntity* a : c->GetOutputActions())
            if (match(a)) return a;
    // Sensors are taken from the entity itself, not from the rest of the chain.
    for (CZIOEntity* s : static_cast<CZIOEntity*>(e)->GetSensors())
        if (match(s)) return s;
    return nullptr;
}

// Turns the last part of a path into an entity and a parameter id. The entity found may differ
// from e: "Position" belongs to the object's GetKS() entity and "Material_ZPID_5" to its material.
// A null entity on return means the name was not understood.
void CZWebIntegrationMgr::ResolveParamName(CZEntity* e, std::string_view text, CZEntity*& entity,
                                           int32_t& id) const {
    entity = nullptr;
    id = -1;
    if (!e) return;
    // The digits after the prefix are the id, so "ZPID_30000002" gives 30000002. A prefix with no
    // number after it gives 0.
    auto numbered = [&](std::string_view prefix, int32_t& n) {
        if (!text.starts_with(prefix)) return false;
        n = ParseIndex(text.substr(prefix.size()));
        return true;
    };
    // Checks the id against the target's own parameters: a missing target, or an id whose kind is
    // None there, leaves the failure values in place.
    auto take = [&](CZEntity* target, int32_t paramId) {
        if (target && target->GetParamType(paramId) != CZValueKind::None) {
            entity = target;
            id = paramId;
        }
    };
    int32_t n = 0;
    if (numbered("ZPID_", n)) return take(e, n);
    // Up to here any entity will do; the names below need an object, and the cast relies on this
    // check.
    if (!e->IsObject()) return;
    auto* object = static_cast<CZObject*>(e);
    if (text == "Position" || text == "Pos") return take(object->GetKS(), kPosePosition);
    if (text == "Orientation" || text == "Ori") return take(object->GetKS(), kPoseOrientation);
    if (text == "Scale" || text == "Scaling" || text == "Scl") return take(object->GetKS(), kPoseScale);
    if (text == "Visible") return take(e, kVisible);
    if (numbered("Material_ZPID_", n)) {
        if (object->IsShape()) take(object->GetMaterial(), n);
        return;
    }
    if (numbered("Texture_ZPID_", n)) {
        // A shape's texture comes from its material, an image object's from its own image. For
        // other objects map stays null, which take() turns into "not found".
        CZEntity* map = nullptr;
        if (object->IsShape()) {
            if (CZMaterial* material = object->GetMaterial()) map = material->GetImageMap();
        } else if (object->IsImageObject()) {
            map = static_cast<CZImageObject*>(object)->GetImage();
        }
        take(map, n);
        return;
    }
    if (numbered("Geometry_ZPID_", n)) {
        CZEntity* geometry = nullptr;
        if (object->IsShape())
            geometry = static_cast<CZShape*>(object)->GetGeometry();
        else if (object->IsCompositeObject())
            geometry = static_cast<CZCompositeObject*>(object)->GetCompositeGeomEntity();
        take(geometry, n);
    }
}

int32_t CZWebIntegrationMgr::CreateBoundWebParam(CZEntity* entity, int32_t id, int32_t element, int32_t unit,
                                                 std::unique_ptr<CZWebParam>& out) const {
    out = std::make_unique<CZWebParam>();
    const int32_t r = out->Bind(entity, id, element, unit);
    // On failure the caller is left with null instead of a parameter bound to nothing.
    if (r < 0) out.reset();
    return r;
}

// ---------------------------------------------------------------------------
// The table and its stream form

int32_t CZWebIntegrationMgr::ReadWebParams(CZIStream& stream, int32_t mode) {
    // Reads a count, that many records and then, in newer streams, the group block. New parameters
    // are appended to the table, and those read before an error remain in it.
    int32_t count = 0;
    int32_t r = stream.ReadLong(count);
    if (r < 0) return r;
    // Every record takes at least a byte.
    if (RunsPast(stream, count)) return kBadValue;
    std::vector<CZWebParam*>* merged = nullptr;
    // In an interactive merge all records of this stream form one new group, made even when the
    // count is 0. The pointer to it holds because the loop adds nothing to m_groups.
    if (mode == kModeMerge && m_fw.IsInteractive()) merged = &m_groups.emplace_back();
    for (int32_t i = 0; i < count; ++i) {
        auto param = std::make_unique<CZWebParam>();
        r = param->Read(stream, m_fw);
        if (r < 0) return r;  // the half-read record goes; those before it stay
        // Must come before the move below, which leaves param null.
        if (merged) merged->push_back(param.get());
        m_params.push_back(std::move(param));
    }
    // Streams up to and including 3.0.4 end after the records.
    if (!stream.IsVersionAbove(3, 0, 4)) return zr::kOk;
    return ReadWebParamGroups(stream, mode);
}

int32_t CZWebIntegrationMgr::ReadWebParamGroups(CZIStream& stream, int32_t mode) {
    int32_t length = 0;
    int32_t r = stream.ReadLong(length);
    if (r < 0) return r;
    if (RunsPast(stream, length)) return kBadValue;
    const int64_t start = stream.Tell();
    // The stored positions count from the front of a whole table. Merged records are appended
    // behind existing ones, so the positions would point at the wrong entries, and the block is
    // skipped by its length.
    if (mode != kModeWhole) return stream.Seek(start + length);
    int32_t groupCount = 0;
    r = stream.ReadLong(groupCount);
    if (r < 0) return r;
    // Each group takes at least the four bytes of its member count. The product is made in 64
    // bits: 1073741824 groups would need 4294967296 bytes, which 32 bits cannot hold.
    if (RunsPast(stream, int64_t{groupCount} * 4)) return kBadValue;
    for (int32_t g = 0; g < groupCount; ++g) {
        auto& group = m_groups.emplace_back();
        int32_t members = 0;
        r = stream.ReadLong(members);
        if (r < 0) return r;
        if (RunsPast(stream, int64_t{members} * 4)) return kBadValue;
        for (int32_t m = 0; m < members; ++m) {
            int32_t position = 0;
            r = stream.ReadLong(position);
            if (r < 0) return r;
            // A position outside the table is passed over without an error, so a group can end up
            // with fewer members than its stored count.
            if (position >= 0 && position < GetWebParamCount())
                group.push_back(m_params[static_cast<size_t>(position)].get());
        }
    }
    // The block may hold more than its groups: reading goes on at its end.
    const int64_t end = start + length;
    // If the block starts at 100 with length 20, reading must stop by 120. Stopping earlier is
    // fine, as the seek skips the rest; going past means the length and the contents disagree.
    if (stream.Tell() > end) return kBadValue;
    return stream.Seek(end);
}

int32_t CZWebIntegrationMgr::WriteWebParams(CZOStream& stream) {
    // Comes before the count is written, so that the count, the records and the group positions
    // all describe the same list.
    PurgeUnboundWebParams();
    const int32_t r = stream.WriteLong(GetWebParamCount());
    if (r < 0) return r;
    // A failing record shows in the writes that follow.
    for (const auto& p : m_params) (void)p->Write(stream, m_fw);
    return WriteWebParamGroups(stream);
}

int32_t CZWebIntegrationMgr::WriteWebParamGroups(CZOStream& stream) {
    // The position of the length field is kept because the length is known only at the end: a 0
    // holds the place and PatchLengthAt fills it in.
    const int64_t at = stream.Tell();
    int32_t r = stream.WriteLong(0);
    if (r < 0) return r;
    // Outside interactive use the block is still written, with no groups, so that the stream keeps
    // the form the reader expects.
    const int32_t groupCount = m_fw.IsInteractive() ? GetGroupCount() : 0;
    r = stream.WriteLong(groupCount);
    if (r < 0) return r;
    for (int32_t g = 0; g < groupCount; ++g) {
        const auto& group = m_groups[static_cast<size_t>(g)];
        r = stream.WriteLong(static_cast<int32_t>(group.size()));
        if (r < 0) return r;
        // Each member by its own place in the list: after an ungrouped merge
        // between two grouped ones the members are not one consecutive run.
        for (const CZWebParam* member : group) {
            const int32_t position = PositionOf(member);
            // A group member that is not in the table has no position to store, so writing fails
            // instead of storing -1.
            if (position < 0) return zr::kFail;
            r = stream.WriteLong(position);
            if (r < 0) return r;
        }
    }
    return stream.PatchLengthAt(at);
}

CZWebParam* CZWebIntegrationMgr::GetWebParamAt(int32_t i) const {
    return i >= 0 && i < GetWebParamCount() ? m_params[static_cast<size_t>(i)].get() : nullptr;
}

std::vector<int32_t> CZWebIntegrationMgr::GetGroupPositions(int32_t g) const {
    std::vector<int32_t> out;
    if (g < 0 || g >= GetGroupCount()) return out;
    for (const CZWebParam* p : m_groups[static_cast<size_t>(g)]) out.push_back(PositionOf(p));
    return out;
}

// Compares addresses, not names, because several parameters may share a name. It walks the table
// on each call, so writing a group costs one walk per member.
int32_t CZWebIntegrationMgr::PositionOf(const CZWebParam* param) const {
    for (size_t i = 0; i < m_params.size(); ++i)
        if (m_params[i].get() == param) return static_cast<int32_t>(i);
    return -1;
}

void CZWebIntegrationMgr::PurgeUnboundWebParams() {
    // Groups go first: the test reads each member, which would be a dangling pointer once the
    // table had freed it.
    for (auto& g : m_groups)
        g.erase(std::remove_if(g.begin(), g.end(), [](const CZWebParam* p) { return !p->IsBound(); }),
                g.end());
    // Runs from the back, so that an erase moves only entries already checked.
    for (size_t i = m_params.size(); i-- > 0;) {
        if (m_params[i]->IsBound()) continue;
        m_params[i]->Clear();
        m_params.erase(m_params.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CZWebIntegrationMgr::DeleteWebParams() {
    // Drops the plain pointers before their targets go. Each parameter is then cleared before the
    // first one is freed.
    m_groups.clear();
    for (auto& p : m_params) p->Clear();
    m_params.clear();
}
