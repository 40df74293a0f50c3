/*
 * Implements three actions: one opens a link or runs a script, one puts a coloured label on an
 * object, and one downloads from a URL and follows the request's state. Execute does the work, and
 * quietly does nothing when the text, target or framework it needs is absent. Records are read
 * into locals and copied to the fields only once the whole record has been read. The download
 * action moves between idle, downloading and ended, and must leave a pending request before it is
 * reset or deleted, because the request knows it by pointer.
 */
#include "behaviours/actions/PageActions.h"

#include "behaviours/sensors/SensorLinks.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/TextPrefix.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// A null text from the stream becomes an empty string. On a failed read, out is not touched.
[[nodiscard]] int32_t ReadText(CZIStream& stream, CZString& out) {
    const char* text = nullptr;
    int32_t length = 0;
    const int32_t r = stream.ReadString(text, length);
    if (r < 0) return r;
    out.AssignCStr(text ? text : "");
    return zr::kOk;
}

// The order red, green, blue, alpha is the record's layout and must match ReadColor.
[[nodiscard]] int32_t WriteColor(CZOStream& stream, const CZColor& c) {
    int32_t r = stream.WriteFloat(c.r);
    if (r < 0) return r;
    r = stream.WriteFloat(c.g);
    if (r < 0) return r;
    r = stream.WriteFloat(c.b);
    if (r < 0) return r;
    r = stream.WriteFloat(c.a);
    return r;
}

// Writes straight into c, so a failure partway leaves a mix of new and old channels. Callers
// therefore pass a local copy.
[[nodiscard]] int32_t ReadColor(CZIStream& stream, CZColor& c) {
    int32_t r = stream.ReadFloat(c.r);
    if (r < 0) return r;
    r = stream.ReadFloat(c.g);
    if (r < 0) return r;
    r = stream.ReadFloat(c.b);
    if (r < 0) return r;
    r = stream.ReadFloat(c.a);
    return r;
}

// The callback the page defines for loaded items is the page's own.
constexpr char kItemLoadedPrefix[] = "OnItemLoaded";

}  // namespace

// ===========================================================================
// CZHyperlinkAction

std::span<const CZParamRow> CZHyperlinkAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZHyperlinkAction::GetLink, &CZHyperlinkAction::SetLink>(kLinkParam,
                                                                               zpf::kWritableAnimatable),
        ZParamAccess<&CZHyperlinkAction::GetTargetFlag, &CZHyperlinkAction::SetTargetFlag>(
            kTargetParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZHyperlinkAction::GetScript, &CZHyperlinkAction::SetScript>(kScriptParam,
                                                                                   zpf::kWritableAnimatable),
    };
    return kRows;
}

// The same text is either a script or an address to open, as m_script decides. An empty text or a
// missing framework ends the call at once.
void CZHyperlinkAction::Execute(float) {
    IZFramework* fw = GetFramework();
    if (m_link.IsEmpty() || !fw) return;
    const char* link = m_link.GetText();
    if (m_script) {
        // A script that begins with this prefix is dropped without being evaluated, since that
        // callback belongs to the page.
        if (ZStartsWith(link, kItemLoadedPrefix)) return;
        // From a stream: only a single call with literal arguments runs.
        // A refused script is shown to the page; the action has no result.
        (void)fw->Media().EvaluateScript(link, nullptr, EZScriptOrigin::Stream);
        return;
    }
    // With the target flag set the link opens in "_blank", a new browsing context; without it no
    // target name is passed.
    fw->Media().OpenHyperlink(link, m_target ? "_blank" : nullptr, GetClassID());
}

void CZHyperlinkAction::Reset() {
    m_link.Free();
    CZAction::Reset();
}

int32_t CZHyperlinkAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteString(m_link.GetText());
    if (r < 0) return r;
    // Target first, then script: ReadData takes the pair in the same order.
    r = stream.WriteBools2(m_target != 0, m_script != 0);
    return r;
}

int32_t CZHyperlinkAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    CZString link;
    bool target = false, script = false;
    if (r < 0) return r;
    r = ReadText(stream, link);
    if (r < 0) return r;
    r = stream.ReadBools2(target, script);
    if (r < 0) return r;
    // Reached only when link and flags were both read, so a failed stream never leaves a new link
    // with old flags.
    m_link.AssignCStr(link.GetText());
    m_target = target ? 1 : 0;
    m_script = script ? 1 : 0;
    return zr::kOk;
}

// ===========================================================================
// CZTooltipTextAction

CZTooltipTextAction::~CZTooltipTextAction() {
    // Unlinks the action from its object, which would otherwise stay linked to a deleted action.
    SetObject(nullptr);
}

std::span<const CZParamRow> CZTooltipTextAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZTooltipTextAction::GetText, &CZTooltipTextAction::SetText>(kTextParam,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZTooltipTextAction::GetTextColor, &CZTooltipTextAction::SetTextColor>(
            kTextColorParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZTooltipTextAction::GetBackgroundColor, &CZTooltipTextAction::SetBackgroundColor>(
            kBackgroundColorParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

// Leaves the old object before joining the new one, so at most one link exists; null just clears
// it. The old entity has to be fetched before Detach, after which the address no longer leads to
// it.
void CZTooltipTextAction::SetObject(CZObject* object) {
    if (auto* old = dynamic_cast<CZIOEntity*>(m_object.GetEntity())) UnlinkFromEntity(old);
    m_object.Detach();
    if (!object) return;
    m_object.SetEntity(object);
    LinkToEntity(object);
}

CZObject* CZTooltipTextAction::GetObject() const {
    return dynamic_cast<CZObject*>(m_object.GetEntity());
}

CZEntity* CZTooltipTextAction::GetTarget(int32_t) const {
    return GetObject();
}

// Without an object or with an empty text nothing changes, so a label already on the object stays.
void CZTooltipTextAction::Execute(float) {
    CZObject* object = GetObject();
    if (!object || m_text.IsEmpty()) return;
    object->SetLabel(m_text.GetText());
    object->SetLabelColors(m_textColor, m_backgroundColor);
}

void CZTooltipTextAction::Stop() {
    // A null label takes the text away; the colours set by Execute are not put back.
    if (CZObject* object = GetObject()) object->SetLabel(nullptr);
}

void CZTooltipTextAction::Reset() {
    m_text.Free();
    SetObject(nullptr);
    CZAction::Reset();
}

int32_t CZTooltipTextAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteString(m_text.GetText());
    if (r < 0) return r;
    r = WriteColor(stream, m_textColor);
    if (r < 0) return r;
    r = WriteColor(stream, m_backgroundColor);
    return r;
}

int32_t CZTooltipTextAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    CZString text;
    // Locals start from the present colours and replace them only after both have been read in
    // full.
    CZColor fore = m_textColor, back = m_backgroundColor;
    if (r < 0) return r;
    r = ReadText(stream, text);
    if (r < 0) return r;
    r = ReadColor(stream, fore);
    if (r < 0) return r;
    r = ReadColor(stream, back);
    if (r < 0) return r;
    m_text.AssignCStr(text.GetText());
    m_textColor = fore;
    m_backgroundColor = back;
    return zr::kOk;
}

int32_t CZTooltipTextAction::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    return fw ? fw->Entities().WriteReference(stream, GetObject()) : zr::kWriteFail;
}

int32_t CZTooltipTextAction::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    // Cleared before reading, so a failed read leaves the action with no object, not with the
    // earlier one.
    SetObject(nullptr);
    CZEntity* object = nullptr;
    const int32_t r = ZReadOptionalReference(stream, *fw, zcid::kObject, object);
    if (r < 0) return r;
    SetObject(dynamic_cast<CZObject*>(object));
    return zr::kOk;
}

// ===========================================================================
// CZDownloadZWSAction

CZDownloadZWSAction::~CZDownloadZWSAction() {
    // No request may keep a pointer to a deleted requester.
    LeaveRequest();
    ClearParent();
}

std::span<const CZParamRow> CZDownloadZWSAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZDownloadZWSAction::GetURL, &CZDownloadZWSAction::SetURL>(kURLParam,
                                                                                 zpf::kWritableAnimatable),
        ZParamAccess<&CZDownloadZWSAction::GetMode, &CZDownloadZWSAction::SetMode>(kModeParam,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZDownloadZWSAction::GetProgress>(kProgressParam, zpf::kReadOnly),
        ZParamAccess<&CZDownloadZWSAction::GetExclusive, &CZDownloadZWSAction::SetExclusive>(
            kExclusiveParam, zpf::kWritableAnimatable),
        ZParamAccess<&CZDownloadZWSAction::GetState>(kStateParam, zpf::kReadOnly),
    };
    return kRows;
}

// Attach mode can be neither entered nor left through this setter, and values outside 0 to 5 are
// ignored. ReadData sets the field directly and is not bound by this.
void CZDownloadZWSAction::SetMode(int32_t mode) {
    if (m_mode == kModeAttach || mode == kModeAttach || mode < 0 || mode > 5) return;
    m_mode = mode;
}

// The link exists only if the parent is a CZIOEntity; for other entities there is just the address
// to drop.
void CZDownloadZWSAction::ClearParent() {
    if (auto* io = dynamic_cast<CZIOEntity*>(m_parent.GetEntity())) UnlinkFromEntity(io);
    m_parent.Detach();
}

// Takes any entity as parent, but links only to a CZIOEntity, matching what ClearParent undoes.
void CZDownloadZWSAction::SetParent(CZEntity* parent) {
    ClearParent();
    if (!parent) return;
    m_parent.SetEntity(parent);
    if (auto* io = dynamic_cast<CZIOEntity*>(parent)) LinkToEntity(io);
}

void CZDownloadZWSAction::Execute(float) {
    IZFramework* fw = GetFramework();
    // Attach mode also needs a parent. While a download runs, a second Execute is ignored, so the
    // action has one request at most.
    if (!fw || m_url.IsEmpty() || (m_mode == kModeAttach && !GetParent()) || m_state == kDownloading) return;
    m_progress = 0.0f;
    // A stream's URL never reaches files outside the universe's own folder.
    if (!fw->Media().IsStreamURLAllowed(m_url.GetText())) {
        // A disallowed URL counts as ended, not as idle, and no request is made.
        m_state = kEnded;
        m_runningMode = kNoRunningMode;
        return;
    }
    // State and mode are set before the request starts, so that an end reported during the call
    // would not be overwritten afterwards.
    m_state = kDownloading;
    // Kept apart from m_mode, which SetMode may change during the download; LeaveRequest needs the
    // mode the request was started with.
    m_runningMode = m_mode;
    // A refused request never reports its end: the state ends here.
    if (fw->Media().StartDownload(m_url.GetText(), m_mode, m_exclusive != 0, this) < 0) {
        m_state = kEnded;
        m_runningMode = kNoRunningMode;
    }
}

// Holds only for the parent itself, only for the "any" parameter id, and only when the framework
// is not interactive.
bool CZDownloadZWSAction::DependsOnParam(CZEntity* entity, CZParamID id) const {
    IZFramework* fw = GetFramework();
    return fw && !fw->Scheduler().IsInteractive() && entity && entity == GetParent() && id == zparam::kAny;
}

void CZDownloadZWSAction::DropDependency(CZEntity* entity, CZParamID id) {
    // The parent test comes first so that a null entity does not match an absent parent.
    if (GetParent() && entity == GetParent() && id == zparam::kAny) ClearParent();
}

void CZDownloadZWSAction::OnDownloadFinished(int32_t state) {
    // A finish state of 3 returns the action to idle and any other value makes it ended. Both let
    // Execute start again, as only kDownloading blocks it.
    m_state = state == 3 ? kIdle : kEnded;
    m_runningMode = kNoRunningMode;
}

// Detaches out when there is no parent, so the caller never keeps an address it held before.
void CZDownloadZWSAction::GetTargetAddress(CZEntityAddr& out) {
    if (GetParent())
        out.CopyFrom(m_parent);
    else
        out.Detach();
}

void CZDownloadZWSAction::SetTarget(CZObject* object) {
    SetParent(object);
}

// Ends the tie between this action and its running request. Returning to idle makes a second call
// harmless, as when the destructor follows Reset.
void CZDownloadZWSAction::LeaveRequest() {
    if (m_state != kDownloading) return;
    IZFramework* fw = GetFramework();
    if (fw) {
        // A request started in attach mode is cancelled; in the other modes the action is only
        // taken off it as requester.
        if (m_runningMode == kModeAttach)
            // A request already gone is fine: the action leaves it either way.
            (void)fw->Media().CancelDownloadsOf(this);
        else
            // A request already gone is fine: the action leaves it either way.
            (void)fw->Media().DetachRequester(this);
    }
    m_state = kIdle;
    m_runningMode = kNoRunningMode;
}

void CZDownloadZWSAction::Reset() {
    // Comes first, while the framework and the request's running mode are still at hand.
    LeaveRequest();
    ClearParent();
    m_url.Free();
    m_progress = 0.0f;
    CZAction::Reset();
}

int32_t CZDownloadZWSAction::WriteData(CZOStream& stream) {
    int32_t r = CZAction::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteString(m_url.GetText());
    if (r < 0) return r;
    r = stream.WriteCompactLong(6, m_mode);
    if (r < 0) return r;
    r = stream.WriteBool(m_exclusive != 0);
    return r;
}

int32_t CZDownloadZWSAction::ReadData(CZIStream& stream) {
    int32_t r = CZAction::ReadData(stream);
    CZString url;
    int32_t mode = 0;
    if (r < 0) return r;
    r = ReadText(stream, url);
    if (r < 0) return r;
    r = stream.ReadCompactLong(6, mode);
    if (r < 0) return r;
    // Checked on the raw value, before the renumbering below; anything outside 0 to 6 fails the
    // read and leaves the fields as they were.
    if (mode < 0 || mode > 6) return zr::kReadFail;
    if (stream.IsVersionAtLeast(1, 5, 110) && stream.IsVersionAtMost(1, 5, 119)) {
        // These streams numbered the modes apart.
        if (mode == 1)
            mode = 3;
        else if (mode == 3)
            mode = 4;
    }
    // Streams before 3.0.11 hold no such byte and count as exclusive.
    uint8_t exclusive = 1;
    if (stream.IsVersionAtLeast(3, 0, 11)) {
        r = stream.ReadByte(exclusive);
        if (r < 0) return r;
    }
    m_url.AssignCStr(url.GetText());
    m_mode = mode;
    m_exclusive = exclusive ? 1 : 0;
    return zr::kOk;
}

int32_t CZDownloadZWSAction::WriteRefs(CZOStream& stream) {
    // Only attach mode has a parent reference in the stream. ReadRefs makes the same test, so
    // writer and reader agree on whether one is there.
    if (m_mode != kModeAttach) return zr::kNotHandled;
    IZFramework* fw = GetFramework();
    return fw ? m_parent.Write(stream, *fw) : zr::kWriteFail;
}

int32_t CZDownloadZWSAction::ReadRefs(CZIStream& stream) {
    // Relies on the mode ReadData has set, so the data part must be read before the references.
    if (m_mode != kModeAttach) return zr::kNotHandled;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    ClearParent();
    // Read into a local after the old parent is cleared: a failure leaves no parent and no link.
    CZEntityAddr read;
    const int32_t r = read.Read(stream, *fw);
    if (r < 0) return r;
    m_parent.CopyFrom(read);
    // The address is kept whatever it leads to, but the link is made only if it gives a CZIOEntity
    // at this point.
    if (auto* io = dynamic_cast<CZIOEntity*>(m_parent.GetEntity())) LinkToEntity(io);
    return zr::kOk;
}
