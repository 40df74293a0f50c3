#pragma once
// The actions that reach beyond the 3D scene.
//
// CZHyperlinkAction (class 188) opens a URL through the browser or, with
// its script flag, evaluates its text as page script. A stream's script is
// held to the stricter filter: one call of a function with literal
// arguments; anything else reaches the page only as an alert. A text that
// begins with "OnItemLoaded" is never evaluated.
//
// CZTooltipTextAction (class 192) shows a text label beside an object
// while it runs; stopping it removes any label of the object.
//
// CZDownloadZWSAction (class 195) downloads a further stream into the
// running universe and tracks its state (0 idle or done, 1 downloading, 2
// ended otherwise). It is the request's requester, so an attach download
// (mode 4, only from the stream) puts the loaded object under the action's
// parent. A URL from a stream may not reach local files: from a network
// universe no file URL, from a local one nothing outside its own folder;
// a refused URL, or a request the queue refuses, ends the state at 2.
//
// Records, after the entity part. Hyperlink: the link (NUL-terminated),
// one byte of packed bools (target flag, script). Tooltip: the text, the
// text colour and the background colour (four float32 each, R G B A);
// references: the object. Download: the URL, the mode (compact, at most 6;
// streams above 1.5.109 and below 1.5.120 stored 3 for 1 and 4 for 3), from
// 3.0.11 the exclusive byte; references in mode 4 only: the parent address.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "scene/entity/EntityAddr.h"
#include "scene/stream/DownloadRequester.h"

#include <cstdint>

class CZObject;

class CZHyperlinkAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kHyperlinkAction, CZAction)
    Z_DECLARE_PARAMS(CZHyperlinkAction, CZAction)
    static constexpr CZParamID kLinkParam = 50001000;
    static constexpr CZParamID kTargetParam = 50001001;
    static constexpr CZParamID kScriptParam = 50001002;

    CZHyperlinkAction() = default;

    uint16_t GetRecordTag() const override { return zcode::kHyperlinkAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kHyperlinkAction + 1; }

    const CZString& GetLink() const { return m_link; }
    void SetLink(const char* link) { m_link.AssignCStr(link ? link : ""); }
    bool GetTargetFlag() const { return m_target != 0; }
    void SetTargetFlag(bool on) { m_target = on ? 1 : 0; }
    bool GetScript() const { return m_script != 0; }
    void SetScript(bool on) { m_script = on ? 1 : 0; }

    void Execute(float lateness) override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartOnly; }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    CZString m_link;
    uint8_t m_target = 0;
    uint8_t m_script = 0;
};

class CZTooltipTextAction : public CZAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kTooltipTextAction, CZAction)
    Z_DECLARE_PARAMS(CZTooltipTextAction, CZAction)
    static constexpr CZParamID kTextParam = 50002000;
    static constexpr CZParamID kTextColorParam = 50002001;
    static constexpr CZParamID kBackgroundColorParam = 50002002;

    CZTooltipTextAction() = default;
    ~CZTooltipTextAction() override;

    uint16_t GetRecordTag() const override { return zcode::kTooltipTextAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kTooltipTextAction + 1; }

    void SetObject(CZObject* object);
    CZObject* GetObject() const;
    const CZString& GetText() const { return m_text; }
    void SetText(const char* text) { m_text.AssignCStr(text ? text : ""); }
    const CZColor& GetTextColor() const { return m_textColor; }
    void SetTextColor(const CZColor& c) { m_textColor = c; }
    const CZColor& GetBackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const CZColor& c) { m_backgroundColor = c; }

    void Execute(float lateness) override;
    void Stop() override;
    int32_t GetTargetCount() const override { return GetObject() ? 1 : 0; }
    CZEntity* GetTarget(int32_t) const override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kHeldAnyEdge; }

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    CZEntityAddr m_object;
    CZString m_text;
    CZColor m_textColor{0.0f, 0.0f, 0.0f, 1.0f};
    CZColor m_backgroundColor{1.0f, 1.0f, 0.8824f, 1.0f};
};

class CZDownloadZWSAction : public CZAction, public IZDownloadRequester {
public:
    Z_DECLARE_CLASS_ID(zcid::kDownloadZWSAction, CZAction)
    Z_DECLARE_PARAMS(CZDownloadZWSAction, CZAction)
    static constexpr CZParamID kURLParam = 50011000;
    static constexpr CZParamID kModeParam = 50011001;
    static constexpr CZParamID kProgressParam = 50011002;
    static constexpr CZParamID kExclusiveParam = 50011003;
    static constexpr CZParamID kStateParam = 50011004;
    static constexpr int32_t kModeAttach = 4;
    static constexpr int32_t kNoRunningMode = 5;
    enum State : int32_t { kIdle = 0, kDownloading = 1, kEnded = 2 };

    CZDownloadZWSAction() = default;
    ~CZDownloadZWSAction() override;

    uint16_t GetRecordTag() const override { return zcode::kDownloadZWSAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kDownloadZWSAction + 1; }

    const CZString& GetURL() const { return m_url; }
    void SetURL(const char* url) { m_url.AssignCStr(url ? url : ""); }
    int32_t GetMode() const { return m_mode; }
    // Refused while the mode is 4, and for 4, values above 5 and negative
    // values: mode 4 comes only from the stream.
    void SetMode(int32_t mode);
    bool GetExclusive() const { return m_exclusive != 0; }
    void SetExclusive(bool on) { m_exclusive = on ? 1 : 0; }
    float GetProgress() const { return m_progress; }
    int32_t GetState() const { return m_state; }
    int32_t GetRunningMode() const { return m_runningMode; }
    // The object downloaded objects go under (mode 4).
    void SetParent(CZEntity* parent);
    CZEntity* GetParent() const { return m_parent.GetEntity(); }

    // CZAction
    void Execute(float lateness) override;
    bool AreLinksComplete() const override { return m_mode != kModeAttach || GetParent(); }
    bool DependsOnParam(CZEntity* entity, CZParamID id) const override;
    void DropDependency(CZEntity* entity, CZParamID id) override;
    int32_t GetTargetCount() const override { return GetParent() ? 1 : 0; }
    CZEntity* GetTarget(int32_t) const override { return GetParent(); }
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartOnly; }

    // IZDownloadRequester
    void OnDownloadProgress(float fraction) override { m_progress = fraction; }
    void OnDownloadData(const CZFilePath&) override {}
    void OnDownloadFinished(int32_t state) override;
    void GetTargetAddress(CZEntityAddr& out) override;
    void SetTarget(CZObject* object) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void ClearParent();
    // The running request lets the action go.
    void LeaveRequest();

    CZString m_url;
    int32_t m_mode = 0;
    uint8_t m_exclusive = 1;
    CZEntityAddr m_parent;
    float m_progress = 0.0f;
    int32_t m_state = kIdle;
    int32_t m_runningMode = kNoRunningMode;
};
