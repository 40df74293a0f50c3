#pragma once
// CZWebIntegrationMgr: the engine side of the page's scripting object. Every
// SetWebParam and GetWebParam of the page reaches it through the plug-in
// instance; it dispatches a name to its command family, answers the
// read-only queries, and reads and writes named web parameters (Name,
// Name[n], Name[-1], ZWPG[g].Name) and entity parameters by dotted path
// (Room.Chair[1].Orientation, orientations in degrees). It also owns the
// universe's web-parameter table and its groups with their stream form.
//
// Page results: 7 success; -1 failure (bad name, bad value, missing object);
// -4 a value text that does not parse (or whose numbers are not finite);
// -6 authoring mode needed; -9999 a "ZFunction" name that is no command;
// -12345 no web parameter answers the name. The result of every call is
// kept as the last status ("ZLastError"); while error report is off a page
// sees only 7 or 0.
//
// The command families that live in higher layers reach handlers declared
// here and registered later; without one each family answers its no-match
// code (-9999 for "ZFunction", -1 otherwise).
#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"
#include "foundation/text/String.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/services/MediaServices.h"
#include "scene/services/StreamBlocks.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class CZDownloadQueue;
class CZDownloadRequest;
class CZEntity;
class CZFramework;
class CZInterfacePersister;
class CZTypedValue;
class CZWebParam;
class CZWebMacroObjectCommands;
class CZWebPageCommands;
class IZWebBrowser;

// The web parameters a page name addresses, in order. Those of the table are
// borrowed; one made for the call (bound to an entity path) is owned by the
// list and goes with it.
class CZWebParamList {
public:
    CZWebParamList();
    CZWebParamList(CZWebParamList&&) noexcept;
    CZWebParamList& operator=(CZWebParamList&&) noexcept;
    ~CZWebParamList();

    void Borrow(CZWebParam* param) { m_params.push_back(param); }
    void Take(std::unique_ptr<CZWebParam> param);

    const std::vector<CZWebParam*>& Get() const { return m_params; }
    bool IsEmpty() const { return m_params.empty(); }
    // Whether any entry was made for the call.
    bool HoldsMade() const { return !m_made.empty(); }

private:
    std::vector<CZWebParam*> m_params;
    std::vector<std::unique_ptr<CZWebParam>> m_made;
};

// The web-integration manager of a framework as the plug-in instance
// reaches it: the web parameters page script sets and reads (each answers
// the manager's page result; text receives the answer and length its
// character count), and the end of every request the instance tracked
// (3 done, 4 network error, 5 cancelled), which runs the request's success or
// error script. A request's progress and its delivered file go on to the
// images, movies, sounds and actions that wait for it.
class IZWebIntegrationLink {
public:
    virtual ~IZWebIntegrationLink() = default;
    [[nodiscard]] virtual int32_t SetWebParam(const char* name, const char* value) = 0;
    [[nodiscard]] virtual int32_t GetWebParam(const char* name, CZString& text, int32_t& length) = 0;
    virtual void OnRequestEnded(CZDownloadRequest* request, int32_t status) = 0;
    virtual void OnRequestProgress(CZDownloadRequest* /*request*/, float /*fraction*/) {}
    virtual void OnFileDelivered(CZDownloadRequest* /*request*/, const CZFilePath& /*path*/) {}
};

// Page commands: JPEG images of the view at a chosen size, and the engine
// commands ("ZFunction..." names, "ZGetImageStream_JPEG" and
// "ZGetImageDataByRef_JPEG" queries). Each answers a status code; a query
// that succeeds points data at its answer's bytes (valid until the next call).
class IZWebPageCommands {
public:
    virtual ~IZWebPageCommands() = default;
    // name is the SetWebParam name: "ZFunction" with the command as value,
    // or a longer "ZFunction..." name that is the command, with value its
    // argument.
    [[nodiscard]] virtual int32_t RunFunction(const char* name, const char* value,
                                              CZFramework& framework) = 0;
    [[nodiscard]] virtual int32_t GetImageStream(const char* spec, const char*& data, int32_t& length,
                                                 CZFramework& framework) = 0;
    [[nodiscard]] virtual int32_t GetImageDataByRef(const char* spec, CZString& answer,
                                                    CZFramework& framework) = 0;
};

// Page commands: the measurement print set-up and image ("ZMeasurements_"
// names), and the macro-object ("ZMO") commands and queries.
class IZWebMeasurementCommands {
public:
    virtual ~IZWebMeasurementCommands() = default;
    [[nodiscard]] virtual int32_t SetMeasurement(const char* name, const char* value,
                                                 CZFramework& framework) = 0;
    [[nodiscard]] virtual int32_t GetMeasurement(const char* name, const char*& data, int32_t& length,
                                                 CZFramework& framework) = 0;
    [[nodiscard]] virtual int32_t SetMacroObject(const char* name, const char* value,
                                                 CZFramework& framework) = 0;
    [[nodiscard]] virtual int32_t GetMacroObject(const char* name, CZString& answer,
                                                 CZFramework& framework) = 0;
};

// Downloads: the page's download queue and callback scripts ("ZDownload_"
// and "ZDownloadIVX_" names, the queue's queries and the end of requests).
class IZWebDownloadCommands {
public:
    virtual ~IZWebDownloadCommands() = default;
    [[nodiscard]] virtual int32_t SetDownloadParam(const char* name, const char* value,
                                                   CZFramework& framework) = 0;
    // Starts the queued requests that may start now.
    virtual void StartQueue(CZFramework& framework) = 0;
    // A request still waits in the queue.
    virtual bool HasWaitingRequests() const = 0;
    // Appends the URL of every queued request in the started (started true)
    // or waiting state, each followed by ';', in queue order.
    virtual void AppendRequestURLs(CZString& out, bool started) const = 0;
    virtual void OnRequestEnded(CZDownloadRequest* request, int32_t status) = 0;
    // A queued request advanced to the fraction (0 ... 1): its requesters hear of it.
    virtual void OnRequestProgress(CZDownloadRequest* request, float fraction) = 0;
    // A queued as-file request's file arrived: its requesters read it.
    virtual void OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) = 0;
    // Cancels every queued request (the universe is torn down).
    virtual void CancelQueue() = 0;
};

class CZWebIntegrationMgr final : public IZWebIntegrationLink {
public:
    // Status codes.
    static constexpr int32_t kBadValue = -4;
    static constexpr int32_t kNoWebParam = -12345;
    // Read modes of the universe persister.
    static constexpr int32_t kModeWhole = 1;
    static constexpr int32_t kModeMerge = 2;
    // Image-quality codes.
    static constexpr int32_t kQualityHighest = 0;
    static constexpr int32_t kQualityHigh = 1;
    static constexpr int32_t kQualityMedium = 2;
    static constexpr int32_t kQualityLow = 3;

    explicit CZWebIntegrationMgr(CZFramework& framework);
    ~CZWebIntegrationMgr() override;
    CZWebIntegrationMgr(const CZWebIntegrationMgr&) = delete;
    CZWebIntegrationMgr& operator=(const CZWebIntegrationMgr&) = delete;

    // The persister reads and writes the web-parameter block through the
    // manager from now on.
    void RegisterWith(CZInterfacePersister& persister);

    // ---- Page calls ------------------------------------------------------------------
    // name and value are NUL-terminated texts; a null name or value fails (-1).
    [[nodiscard]] int32_t SetWebParam(const char* name, const char* value) override;
    // On success answer points at the answer's characters (valid until the
    // next call into the manager) and length is their count; a failing query
    // leaves both as the caller set them.
    [[nodiscard]] int32_t GetWebParam(const char* name, const char*& answer, int32_t& length);
    // The link's form: the answer copied into text.
    [[nodiscard]] int32_t GetWebParam(const char* name, CZString& text, int32_t& length) override;
    void OnRequestEnded(CZDownloadRequest* request, int32_t status) override;
    void OnRequestProgress(CZDownloadRequest* request, float fraction) override;
    void OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) override;

    // ---- Status rule -----------------------------------------------------------------
    // Stores code as the last status; answers code while error report is on,
    // else 7 for 7 and 0 for anything else.
    [[nodiscard]] int32_t SetStatus(int32_t code);
    int32_t GetStatusResult() const;
    int32_t GetLastStatus() const { return m_status; }
    void SetErrorReport(bool on) { m_errorReport = on; }
    bool IsErrorReport() const { return m_errorReport; }

    // ---- Owner (the plug-in instance) ------------------------------------------------
    void SetOwner(IZWebBrowser* owner) { m_owner = owner; }
    IZWebBrowser* GetOwner() const { return m_owner; }
    void ClearOwner() { m_owner = nullptr; }
    // Forwarders: each does nothing, or answers -1 or false, without an owner.
    [[nodiscard]] int32_t ResolveURL(const char* url, CZString& out);
    void ReloadUniverse();
    bool IsOwnerDownloadRunning();
    void FocusOwner(bool take);

    // ---- Page script -----------------------------------------------------------------
    // Runs a script in the page when its origin's filter accepts it (the
    // page's own callbacks: a call of a capitalised name; a stream's: one
    // call with literal arguments). A refused text is shown to the page as an
    // alert and answers -1. -1 without an owner or for an empty text. value
    // (may be null) is cleared (kind 0): the browser gives back no value.
    [[nodiscard]] int32_t EvaluateScript(const char* text, CZTypedValue* value, EZScriptOrigin origin);
    // Pages are never opened for a stream: the owner shows an alert naming
    // the URL instead. Target and action are not used.
    void OpenHyperlink(const char* url, const char* target, int32_t action);

    // ---- The page's download queue ---------------------------------------------------
    CZDownloadQueue& Downloads() { return *m_queue; }

    // Empties the table and groups, cancels the queue, frees the image bytes
    // and forgets the owner; error report, page image-server mode, quality and
    // download options survive.
    void Reset();

    // ---- Handlers of the command families ----------------------------------------------
    void SetPageCommands(IZWebPageCommands* handler) { m_pageCommands = handler; }
    // The engine commands' and image queries' own handler (installed unless
    // replaced); the measurement print renders through it.
    CZWebPageCommands& PageImages() { return *m_pageImages; }
    void SetMeasurementCommands(IZWebMeasurementCommands* handler) { m_measurements = handler; }
    void SetDownloadCommands(IZWebDownloadCommands* handler) { m_downloads = handler; }

    // ---- State the page commands keep ------------------------------------------------
    int32_t GetImageQuality() const { return m_imageQuality; }
    void SetImageQuality(int32_t quality) { m_imageQuality = quality; }
    bool IsPageImageServerMode() const { return m_pageImageServer; }
    void SetPageImageServerMode(bool on) { m_pageImageServer = on; }
    const CZFilePath& GetLastGeneratedImagePath() const { return m_lastImagePath; }
    void SetLastGeneratedImagePath(const CZFilePath& path) { m_lastImagePath = path; }

    // ---- Names to web parameters -----------------------------------------------------
    // The web parameters a page name addresses; those made for the call (a
    // dotted path) go with the list.
    CZWebParamList ResolveWebParams(const char* name);
    // The n-th (0-based) web parameter of that name; null for none or an empty name.
    CZWebParam* FindWebParam(std::string_view name, int32_t n) const;
    void CollectWebParams(std::string_view name, CZWebParamList& out) const;
    CZWebParam* FindWebParamInGroup(int32_t g, std::string_view name, int32_t n) const;
    // The n-th sub-entity of e named name, counted across the search order
    // (children, material and geometry, image maps, then the pose chain's
    // processors and actions and e's sensors).
    CZEntity* FindNamedChild(CZEntity* e, std::string_view name, int32_t n);
    // The entity and parameter id a path's last component names on e; null
    // and -1 for none.
    void ResolveParamName(CZEntity* e, std::string_view text, CZEntity*& entity, int32_t& id) const;
    // A new web parameter bound to (entity, id, element, unit): 7, or the
    // binding's negative result (out null).
    [[nodiscard]] int32_t CreateBoundWebParam(CZEntity* entity, int32_t id, int32_t element, int32_t unit,
                                              std::unique_ptr<CZWebParam>& out) const;

    // ---- The table and its stream form -----------------------------------------------
    [[nodiscard]] int32_t ReadWebParams(CZIStream& stream, int32_t mode);
    [[nodiscard]] int32_t WriteWebParams(CZOStream& stream);
    int32_t GetWebParamCount() const { return static_cast<int32_t>(m_params.size()); }
    CZWebParam* GetWebParamAt(int32_t i) const;
    int32_t GetGroupCount() const { return static_cast<int32_t>(m_groups.size()); }
    // Members of group g as positions in the list (-1 for one not in it).
    std::vector<int32_t> GetGroupPositions(int32_t g) const;
    // Web parameters whose entity is gone leave their groups and the list.
    void PurgeUnboundWebParams();
    // Every group and web parameter goes.
    void DeleteWebParams();

private:
    [[nodiscard]] int32_t SetWebParamValue(const char* name, const char* value);
    [[nodiscard]] int32_t GetWebParamValue(const char* name);
    [[nodiscard]] int32_t ReadWebParamGroups(CZIStream& stream, int32_t mode);
    [[nodiscard]] int32_t WriteWebParamGroups(CZOStream& stream);
    int32_t PositionOf(const CZWebParam* param) const;
    [[nodiscard]] int32_t Answer(int32_t code, const char*& answer, int32_t& length);

    CZFramework& m_fw;
    std::vector<std::unique_ptr<CZWebParam>> m_params;
    IZWebBrowser* m_owner = nullptr;  // borrowed
    int32_t m_status = zr::kOk;
    bool m_errorReport = true;
    std::vector<std::vector<CZWebParam*>> m_groups;  // members borrowed from m_params
    CZString m_answer;
    CZEntityPtrFArray m_pathScratch;
    bool m_pageImageServer = false;
    CZFilePath m_lastImagePath;
    int32_t m_imageQuality = kQualityMedium;
    IZWebPageCommands* m_pageCommands = nullptr;
    std::unique_ptr<CZWebPageCommands> m_pageImages;
    IZWebMeasurementCommands* m_measurements = nullptr;
    // The measurement and macro-object names' own handler, installed unless replaced.
    std::unique_ptr<CZWebMacroObjectCommands> m_macroCommands;
    std::unique_ptr<CZDownloadQueue> m_queue;
    IZWebDownloadCommands* m_downloads = nullptr;  // the queue unless replaced
    CZWebParamBlockAdapter<CZWebIntegrationMgr> m_blockHandler{*this};
};
