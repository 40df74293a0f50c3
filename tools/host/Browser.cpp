/*
 * Plays the browser's side of the NPAPI plug-in interface for one loaded plug-in, with local files
 * in place of a network. Calls from the plug-in arrive through a table of free functions, which
 * pass them to the one current Browser. Requests for streams and redraws are only noted there;
 * Turn later moves each stream a step, fires due timers and paints. Start must succeed before
 * NewInstance does anything, and Shutdown destroys the instances before it shuts the plug-in down.
 * Streams, page objects and plug-in objects are tied to an instance by the address of its NPP, so
 * they are ended or freed along with it.
 */
#include "tools/host/Browser.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vhost {

// The address of npp is the instance's identity: Find compares it and m_objects stores it. An
// Instance must therefore stay where it was allocated, which is why the list holds owning
// pointers. The argn and argv entries point into names and values, so those strings must not
// change once the pointers are taken.
struct Browser::Instance {
    NPP_t npp{};
    std::string mimeType;
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<char*> argn;
    std::vector<char*> argv;
    std::unique_ptr<Window> window;
    NPWindow npWindow{};
    bool windowed = true;      // NPPVpluginWindowBool
    bool transparent = false;  // NPPVpluginTransparentBool
    bool windowGiven = false;  // NPP_SetWindow has run
    NPObject* windowObject = nullptr;
    NPObject* documentObject = nullptr;
    NPObject* scriptable = nullptr;  // the browser's reference to the element's scriptable object
    // Set at the first question, whatever the answer, so that the plug-in is asked for its object
    // at most once and hands over at most one reference.
    bool scriptableAsked = false;
};

struct Browser::Stream {
    enum class State { Queued, Open, Done };
    Instance* instance = nullptr;
    std::string url;        // as requested
    std::string streamUrl;  // as given to the plug-in
    std::string path;       // the local file behind it
    std::string mimeType;
    std::string target;  // a window to open the URL in, instead of a stream to the plug-in
    std::vector<uint8_t> data;
    NPStream np{};
    bool notify = false;
    void* notifyData = nullptr;
    State state = State::Queued;
    uint16_t type = NP_NORMAL;
    size_t offset = 0;
    int writes = 0;
    // Time of opening or of the last write that took at least one byte; the stall timeout counts
    // from here.
    uint64_t lastProgressMs = 0;
    // Earliest time of the next write, which spaces writes by chunkIntervalMs.
    uint64_t nextWriteMs = 0;
    std::optional<NPReason> endRequested;  // NPN_DestroyStream from the plug-in
};

namespace {

// The browser whose table the plug-in holds; the table's functions carry no
// context of their own.
Browser* g_browser = nullptr;

// The page's window and document, scriptable objects the host makes for the
// plug-in. The browser answers their properties itself.
struct PageScriptObject {
    // Must stay the first member: the plug-in holds a pointer to it, which is cast back to
    // PageScriptObject.
    NPObject base;
    bool document;
};

// The address of this class marks an object as a page object; GetProperty and FreeObject compare
// against it. Its function entries are null, so such objects must be handled before anything is
// called through the class.
NPClass kPageClass = {NP_CLASS_STRUCT_VERSION,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

// The thunks take their Browser from g_browser. When there is none they answer an error, null or
// false, or do nothing, so a late call from the plug-in is not passed to a destroyed host. This
// one and the next differ in the notify flag, which decides whether NPP_URLNotify follows.
NPError ThunkGetURL(NPP npp, const char* url, const char* target) {
    return g_browser ? g_browser->GetURL(npp, url, target, false, nullptr) : NPERR_GENERIC_ERROR;
}
NPError ThunkGetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) {
    return g_browser ? g_browser->GetURL(npp, url, target, true, notifyData) : NPERR_GENERIC_ERROR;
}
NPError ThunkDestroyStream(NPP npp, NPStream* stream, NPReason reason) {
    return g_browser ? g_browser->DestroyStreamFromPlugin(npp, stream, reason) : NPERR_GENERIC_ERROR;
}
void* ThunkMemAlloc(uint32_t size) {
    return g_browser ? g_browser->MemAlloc(size) : nullptr;
}
void ThunkMemFree(void* p) {
    if (g_browser) g_browser->MemFree(p);
}
NPError ThunkGetValue(NPP npp, NPNVariable variable, void* value) {
    return g_browser ? g_browser->GetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
}
NPError ThunkSetValue(NPP npp, NPPVariable variable, void* value) {
    return g_browser ? g_browser->SetValue(npp, variable, value) : NPERR_GENERIC_ERROR;
}
void ThunkInvalidateRect(NPP npp, NPRect* rect) {
    if (g_browser) g_browser->InvalidateRect(npp, rect);
}
void ThunkForceRedraw(NPP npp) {
    if (g_browser) g_browser->ForceRedraw(npp);
}
NPIdentifier ThunkGetStringIdentifier(const NPUTF8* name) {
    return g_browser ? g_browser->GetStringIdentifier(name) : nullptr;
}
NPObject* ThunkCreateObject(NPP npp, NPClass* npClass) {
    return g_browser ? g_browser->CreateObject(npp, npClass) : nullptr;
}
NPObject* ThunkRetainObject(NPObject* object) {
    return g_browser ? g_browser->RetainObject(object) : nullptr;
}
void ThunkReleaseObject(NPObject* object) {
    if (g_browser) g_browser->ReleaseObject(object);
}
bool ThunkEvaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
    return g_browser && g_browser->Evaluate(npp, object, script, result);
}
bool ThunkGetProperty(NPP npp, NPObject* object, NPIdentifier property, NPVariant* result) {
    return g_browser && g_browser->GetProperty(npp, object, property, result);
}
void ThunkReleaseVariantValue(NPVariant* variant) {
    if (g_browser) g_browser->ReleaseVariantValue(variant);
}

// Turns each valid escape into one byte: "%20" gives 2 * 16 + 0 = 32, a space. A malformed or
// cut-off escape such as "%zz" or a final "%4" is copied as it stands, and a plus sign is not
// changed.
std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            // Skips the two digits; the loop's own step then passes the percent sign.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Replaces whatever data held. An empty file counts as read and leaves data empty; false means it
// could not be opened or reading broke off.
bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

const char* ReasonName(NPReason reason) {
    switch (reason) {
        case NPRES_DONE:
            return "done";
        case NPRES_NETWORK_ERR:
            return "network error";
        case NPRES_USER_BREAK:
            return "user break";
        default:
            return "unknown reason";
    }
}

}  // namespace

// Fills the table but calls nothing in the plug-in; that waits for Start. The size and version
// announced come from the options, so a run can present itself as a different browser. The browser
// constructed last receives the plug-in's calls.
Browser::Browser(PluginLibrary& plugin, HostClock& clock, const BrowserOptions& options, std::ostream& report)
    : m_plugin(plugin), m_clock(clock), m_options(options), m_report(report) {
    g_browser = this;
    m_browserFuncs.size = options.tableSize;
    m_browserFuncs.version = options.version;
    // The functions the plug-in uses; the rest of the table stays null.
    m_browserFuncs.geturl = ThunkGetURL;
    m_browserFuncs.geturlnotify = ThunkGetURLNotify;
    m_browserFuncs.destroystream = ThunkDestroyStream;
    m_browserFuncs.memalloc = ThunkMemAlloc;
    m_browserFuncs.memfree = ThunkMemFree;
    m_browserFuncs.getvalue = ThunkGetValue;
    m_browserFuncs.setvalue = ThunkSetValue;
    m_browserFuncs.invalidaterect = ThunkInvalidateRect;
    m_browserFuncs.forceredraw = ThunkForceRedraw;
    m_browserFuncs.getstringidentifier = ThunkGetStringIdentifier;
    m_browserFuncs.createobject = ThunkCreateObject;
    m_browserFuncs.retainobject = ThunkRetainObject;
    m_browserFuncs.releaseobject = ThunkReleaseObject;
    m_browserFuncs.evaluate = ThunkEvaluate;
    m_browserFuncs.getproperty = ThunkGetProperty;
    m_browserFuncs.releasevariantvalue = ThunkReleaseVariantValue;
}

// The loop walks a copy of m_objects because FreeObject erases from the real map. The global is
// cleared last, and only if it still points here, so that a Browser made later keeps receiving its
// calls.
Browser::~Browser() {
    if (m_started) Shutdown();
    // Objects the plug-in never released: a browser frees them with their page.
    for (auto& [object, npp] : std::map<NPObject*, NPP>(m_objects)) FreeObject(object);
    if (g_browser == this) g_browser = nullptr;
}

// Fetches the plug-in's function table first and then hands over the browser's own. If either call
// fails, m_started stays false, so NewInstance refuses to work and Shutdown does not call
// NP_Shutdown.
bool Browser::Start() {
    m_pluginFuncs = NPPluginFuncs{};
    // Tells the plug-in how much room the table has before it fills it in.
    m_pluginFuncs.size = sizeof m_pluginFuncs;
    const NPError entry = m_plugin.getEntryPoints(&m_pluginFuncs);
    // The high byte of a version is the major number and the low byte the minor one: 27 is printed
    // as 0.27.
    m_report << "NP_GetEntryPoints -> " << entry << " (plug-in table: size " << m_pluginFuncs.size
             << ", version " << (m_pluginFuncs.version >> 8) << '.' << (m_pluginFuncs.version & 0xFF)
             << ")\n";
    if (entry != NPERR_NO_ERROR) return false;
    const NPError init = m_plugin.initialize(&m_browserFuncs);
    m_report << "NP_Initialize -> " << init << " (browser version " << (m_options.version >> 8) << '.'
             << (m_options.version & 0xFF) << ", table size " << m_options.tableSize << ")\n";
    if (init != NPERR_NO_ERROR) return false;
    m_started = true;
    return true;
}

// Instances go newest first; each DestroyInstance call takes its entry off the list, which ends
// the loop. A second call finds m_started false and does not reach the plug-in again.
void Browser::Shutdown() {
    while (!m_instances.empty()) DestroyInstance(m_instances.back().get());
    if (!m_started) return;
    m_started = false;
    const NPError result = m_plugin.shutdown();
    m_report << "NP_Shutdown -> " << result << '\n';
}

// Creates the window, lists the instance, calls NPP_New, queues the element's stream and at last
// gives the window with NPP_SetWindow. The order matters, since the plug-in may call back during
// each of these steps. Returns null when the browser is not started or the plug-in refuses;
// otherwise the instance stays owned by the browser.
Browser::Instance* Browser::NewInstance(const std::string& mimeType, const Attributes& attributes,
                                        int32_t width, int32_t height, const std::string& sourceUrl,
                                        uint16_t mode) {
    if (!m_started || !m_pluginFuncs.newp) return nullptr;
    auto owned = std::make_unique<Instance>();
    Instance* instance = owned.get();
    instance->npp.ndata = instance;
    instance->mimeType = mimeType;
    // NPP_New takes the count as a signed 16-bit number, so of 40000 attributes only the first
    // 32767 are passed.
    const size_t count = std::min<size_t>(attributes.size(), INT16_MAX);
    for (size_t i = 0; i < count; ++i) {
        instance->names.push_back(attributes[i].first);
        instance->values.push_back(attributes[i].second);
    }
    // Pointers are taken in a second loop, once both vectors have their final size. Growing a
    // vector can move its strings, and a short string keeps its text inside itself, so earlier
    // pointers would dangle.
    for (size_t i = 0; i < count; ++i) {
        instance->argn.push_back(instance->names[i].data());
        instance->argv.push_back(instance->values[i].data());
    }
    // The page's window exists before the plug-in is: NPNVnetscapeWindow answers it during NPP_New.
    instance->window = std::make_unique<Window>(m_clock, m_report, width, height);
    // An error box would otherwise pass unnoticed in a run without a user, so it counts as a
    // failure.
    instance->window->onErrorBox = [this](const std::string& text) {
        RecordFailure("the plug-in showed an error: " + text);
    };
    instance->window->onPresent = [this, instance] {
        if (onPresent) onPresent(instance);
    };
    // Listed before NPP_New because calls made from inside it find their instance through this
    // list. The raw pointer stays good, since moving the owner does not move the Instance.
    m_instances.push_back(std::move(owned));

    const NPError created =
        m_pluginFuncs.newp(instance->mimeType.data(), &instance->npp, mode, static_cast<int16_t>(count),
                           instance->argn.data(), instance->argv.data(), nullptr);
    m_report << "NPP_New -> " << created << '\n';
    if (created != NPERR_NO_ERROR) {
        // A refused instance is never destroyed by the browser; its requests die with it.
        for (auto& s : m_streams)
            if (s->instance == instance) s->state = Stream::State::Done;
        // Dropped before the instance goes, as each stream holds a bare pointer to it.
        DropFinishedStreams();
        m_instances.pop_back();
        return nullptr;
    }
    // The element's own stream is on its way before anything the plug-in asks for.
    if (!sourceUrl.empty()) OpenStream(instance, sourceUrl);
    // The answers are only reported; an error here does not stop the instance from being used.
    if (m_pluginFuncs.getvalue) {
        for (NPPVariable v : {NPPVpluginNameString, NPPVpluginDescriptionString}) {
            const char* text = nullptr;
            const NPError e = m_pluginFuncs.getvalue(&instance->npp, v, &text);
            m_report << "NPP_GetValue(" << (v == NPPVpluginNameString ? "name" : "description") << ") -> "
                     << e;
            if (e == NPERR_NO_ERROR && text) m_report << " \"" << text << '"';
            m_report << '\n';
        }
    }
    NPWindow& w = instance->npWindow;
    w.window = instance->window->Get();
    w.x = 0;
    w.y = 0;
    w.width = static_cast<uint32_t>(instance->window->Width());
    w.height = static_cast<uint32_t>(instance->window->Height());
    // An NPRect lists top, left, bottom, right, so the height comes before the width. Its fields
    // have 16 bits, and a width of 70000 is cut to 65535.
    w.clipRect = NPRect{0, 0, static_cast<uint16_t>(std::min<uint32_t>(w.height, UINT16_MAX)),
                        static_cast<uint16_t>(std::min<uint32_t>(w.width, UINT16_MAX))};
    // Read after NPP_New has returned, because the plug-in chooses windowless mode by calling
    // NPN_SetValue from inside it.
    w.type = instance->windowed ? NPWindowTypeWindow : NPWindowTypeDrawable;
    if (m_pluginFuncs.setwindow) {
        const NPError set = m_pluginFuncs.setwindow(&instance->npp, &w);
        m_report << "NPP_SetWindow -> " << set << " (" << (instance->windowed ? "windowed" : "windowless")
                 << (instance->transparent ? ", transparent" : "") << ", " << w.width << 'x' << w.height
                 << ")\n";
    }
    // From here on Paint and SendInput reach the plug-in; before this they do nothing.
    instance->windowGiven = true;
    // Marks the whole window invalid so that the next turn paints it for the first time.
    instance->window->Invalidate(nullptr);
    return instance;
}

// Takes an instance down in dependency order: streams, the element's scriptable object, the
// plug-in's instance, the page objects, then leftover objects. A pointer that is not in the list
// is ignored, so it need not be valid.
void Browser::DestroyInstance(Instance* instance) {
    auto it = std::find_if(m_instances.begin(), m_instances.end(),
                           [instance](const auto& p) { return p.get() == instance; });
    if (it == m_instances.end()) return;
    // Streams end before their instance does.
    for (size_t i = 0; i < m_streams.size(); ++i) {
        // The loop reads the size anew each round, so requests the plug-in queues for this
        // instance from inside these callbacks are ended too. The reference survives growth of the
        // vector, which holds only pointers.
        Stream& s = *m_streams[i];
        if (s.instance != instance || s.state == Stream::State::Done) continue;
        if (s.state == Stream::State::Open) {
            // An open stream owes the plug-in NPP_DestroyStream. A queued one was never announced,
            // so it gets at most the notification in the other branch.
            EndStream(s, NPRES_USER_BREAK);
        } else {
            s.state = Stream::State::Done;
            if (s.notify && m_pluginFuncs.urlnotify)
                m_pluginFuncs.urlnotify(&instance->npp, s.url.c_str(), NPRES_USER_BREAK, s.notifyData);
        }
    }
    DropFinishedStreams();
    // The page lets go of the element's object before the plug-in is destroyed.
    if (instance->scriptable) {
        // The slot is emptied before the release, so nothing can pick the object up from it while
        // the plug-in's deallocate function runs.
        NPObject* object = instance->scriptable;
        instance->scriptable = nullptr;
        ReleaseObject(object);
    }
    NPSavedData* saved = nullptr;
    if (m_pluginFuncs.destroy) {
        const NPError result = m_pluginFuncs.destroy(&instance->npp, &saved);
        m_report << "NPP_Destroy -> " << result << '\n';
    }
    if (saved) {
        m_report << "saved data of " << saved->len << " bytes discarded\n";
        std::free(saved->buf);
        std::free(saved);
    }
    instance->window->KillAllTimers();
    // This gives up the browser's own references to the window and document objects. If the
    // plug-in still holds one, the object survives this and is freed in the loop below.
    if (instance->windowObject) ReleaseObject(instance->windowObject);
    if (instance->documentObject) ReleaseObject(instance->documentObject);
    // Objects of this instance the plug-in still holds go with the page.
    int left = 0;
    // A copy is walked because FreeObject erases from m_objects.
    for (auto& [object, npp] : std::map<NPObject*, NPP>(m_objects)) {
        if (npp != &instance->npp) continue;
        FreeObject(object);
        ++left;
    }
    if (left) m_report << left << " scriptable object(s) still referenced by the plug-in were freed\n";
    // The entry is looked up again because plug-in code has run since the first search, and any
    // change to m_instances could have made that iterator invalid.
    m_instances.erase(std::find_if(m_instances.begin(), m_instances.end(),
                                   [instance](const auto& p) { return p.get() == instance; }));
}

// Only queues the request; the file is opened on a later turn. The stream carries no notification,
// so Pump records a failure for the whole run if the file can't be read.
void Browser::OpenStream(Instance* instance, const std::string& url) {
    auto s = std::make_unique<Stream>();
    s->instance = instance;
    s->url = url;
    m_streams.push_back(std::move(s));
}

Window* Browser::WindowOf(Instance* instance) {
    return instance ? instance->window.get() : nullptr;
}

// Ignores case, and the first of several attributes with the same name wins. A missing attribute
// gives the same empty string as an empty value. Lengths are compared first because the name need
// not end in a zero byte.
std::string Browser::AttributeOf(Instance* instance, std::string_view name) const {
    if (!instance) return {};
    for (size_t i = 0; i < instance->names.size(); ++i)
        if (instance->names[i].size() == name.size() &&
            strncasecmp(instance->names[i].c_str(), name.data(), name.size()) == 0)
            return instance->values[i];
    return {};
}

// Compares addresses without reading through npp, so null or a stale pointer simply gives null.
// The browser functions below rely on this to refuse unknown instances.
Browser::Instance* Browser::Find(NPP npp) {
    for (auto& i : m_instances)
        if (&i->npp == npp) return i.get();
    return nullptr;
}

// Counts only open streams, because a queued one has not read its file yet. A stream of 1000 bytes
// with 400 taken adds 600.
size_t Browser::StreamBytesToCome() const {
    size_t bytes = 0;
    for (const auto& s : m_streams)
        if (s->state == Stream::State::Open) bytes += s->data.size() - std::min(s->offset, s->data.size());
    return bytes;
}

bool Browser::HasStreams() const {
    return std::any_of(m_streams.begin(), m_streams.end(),
                       [](const auto& s) { return s->state != Stream::State::Done; });
}

// Frees the Stream objects. Pump and EndStream work on references to them, so they only mark a
// stream Done, and the loops that call them drop it afterwards.
void Browser::DropFinishedStreams() {
    std::erase_if(m_streams, [](const auto& s) { return s->state == Stream::State::Done; });
}

// Returns true when a stream moved or a timer fired, which tells the callers not to wait yet.
// Painting does not count as progress.
bool Browser::Turn() {
    bool progress = false;
    // Streams may be added while others are pumped; index, never iterate.
    for (size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i]->state != Stream::State::Done) progress |= Pump(*m_streams[i]);
    }
    DropFinishedStreams();
    // Timers run before painting, so that what they invalidate can be painted in the same turn.
    for (size_t i = 0; i < m_instances.size(); ++i) progress |= m_instances[i]->window->FireDueTimers() > 0;
    for (size_t i = 0; i < m_instances.size(); ++i) Paint(*m_instances[i]);
    if (onTurn) onTurn();
    return progress;
}

// Waits for the earliest timer, fires what is due and repeats until enough timers have fired. The
// count is checked only between rounds, so with one tick asked for and timers of two instances due
// together the result can be 2.
int Browser::RunTicks(int ticks) {
    int fired = 0;
    while (fired < ticks) {
        std::optional<uint64_t> next;
        for (auto& i : m_instances)
            if (auto due = i->window->NextTimerDue()) next = next ? std::min(*next, *due) : *due;
        // Without any timer there is nothing to wait for, so the result may be lower than asked.
        if (!next) break;
        m_clock.WaitUntil(*next);
        // Streams and painting go on as time passes; only timers count.
        for (size_t i = 0; i < m_streams.size(); ++i)
            if (m_streams[i]->state != Stream::State::Done) Pump(*m_streams[i]);
        DropFinishedStreams();
        for (size_t i = 0; i < m_instances.size(); ++i) fired += m_instances[i]->window->FireDueTimers();
        for (size_t i = 0; i < m_instances.size(); ++i) Paint(*m_instances[i]);
        if (onTurn) onTurn();
    }
    return fired;
}

// A windowed plug-in gets the message through its window, a windowless one through
// NPP_HandleEvent. Zero is also the answer when nothing could be delivered, so it does not prove
// that the plug-in saw the input.
int64_t Browser::SendInput(Instance* instance, uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!instance || !instance->windowGiven) return 0;
    if (instance->windowed) return instance->window->Send(message, wParam, lParam);
    if (!m_pluginFuncs.event) return 0;
    NPEvent event{static_cast<uint16_t>(message), static_cast<uintptr_t>(wParam),
                  static_cast<intptr_t>(lParam)};
    return m_pluginFuncs.event(&instance->npp, &event);
}

// Tells the plug-in the size read back from the window, not the one asked for. The same NPWindow
// structure as in NewInstance is passed again, with its type and handle unchanged.
void Browser::Resize(Instance* instance, int32_t width, int32_t height) {
    if (!instance) return;
    instance->window->Resize(width, height);
    NPWindow& w = instance->npWindow;
    w.width = static_cast<uint32_t>(instance->window->Width());
    w.height = static_cast<uint32_t>(instance->window->Height());
    w.clipRect = NPRect{0, 0, static_cast<uint16_t>(std::min<uint32_t>(w.height, UINT16_MAX)),
                        static_cast<uint16_t>(std::min<uint32_t>(w.width, UINT16_MAX))};
    if (m_pluginFuncs.setwindow) {
        const NPError set = m_pluginFuncs.setwindow(&instance->npp, &w);
        m_report << "NPP_SetWindow -> " << set << " (" << w.width << 'x' << w.height << ")\n";
    }
}

// The reference that comes with the plug-in's answer is kept by the instance and given up in
// DestroyInstance. The caller only borrows the pointer and must retain it to keep it longer.
NPObject* Browser::ScriptableObject(Instance* instance) {
    if (!instance) return nullptr;
    if (!instance->scriptableAsked && m_pluginFuncs.getvalue) {
        instance->scriptableAsked = true;
        NPObject* object = nullptr;
        const NPError e = m_pluginFuncs.getvalue(&instance->npp, NPPVpluginScriptableNPObject, &object);
        m_report << "NPP_GetValue(scriptable object) -> " << e << '\n';
        // Only objects from NPN_CreateObject are accepted, since reference counting here works on
        // the objects listed in m_objects.
        if (e == NPERR_NO_ERROR && object && m_objects.count(object)) {
            instance->scriptable = object;
        } else if (e == NPERR_NO_ERROR && object) {
            m_report << "the plug-in answered an object the browser did not make\n";
        }
    }
    return instance->scriptable;
}

// The text lives in a block from MemAlloc because ReleaseVariantValue gives it back through
// MemFree. "abc" takes 4 bytes with the closing zero, but its length is given as 3. If memory runs
// out the result is a void variant.
NPVariant Browser::MakeString(std::string_view text) {
    NPVariant v{};
    auto* block = static_cast<char*>(MemAlloc(static_cast<uint32_t>(text.size() + 1)));
    if (!block) return v;
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = 0;
    v.type = NPVariantType_String;
    v.value.stringValue = NPString{block, static_cast<uint32_t>(text.size())};
    return v;
}

// Makes a new object at each call, with one reference that belongs to the caller. Unlike
// PageObjectOf it stores nothing in the instance. The flag is false, so GetProperty treats the
// object like the window.
NPObject* Browser::MakePageObject(Instance* instance) {
    if (!instance) return nullptr;
    auto* page = new PageScriptObject{NPObject{&kPageClass, 1}, false};
    m_objects[&page->base] = &instance->npp;
    return &page->base;
}

// The map is asked before the class is read, so a pointer to a freed object is not followed.
bool Browser::IsPageObject(NPObject* object) const {
    return object && m_objects.count(object) && object->_class == &kPageClass;
}

// A request for zero bytes still gets a block of its own, so null means only that memory ran out.
// Each block is noted so that MemFree can recognise it.
void* Browser::MemAlloc(uint32_t size) {
    void* block = std::malloc(size ? size : 1);
    if (block) m_blocks.insert(block);
    return block;
}

// A block that is foreign or already freed is reported and left alone, because passing it to free
// could corrupt the heap.
void Browser::MemFree(void* block) {
    if (!block) return;
    if (!m_blocks.erase(block)) {
        m_report << "NPN_MemFree of a block NPN_MemAlloc did not give\n";
        return;
    }
    std::free(block);
}

// Keeps the first failure only; later ones are often its consequences.
void Browser::RecordFailure(std::string line) {
    if (m_failure.empty()) m_failure = std::move(line);
}

// Runs until no stream is queued or open, including those the plug-in asks for on the way. A
// stream it refuses to read is ended by the stall timeout in Pump. With the clock at 1000 and a
// write allowed at 1004, the wait ends at 1004 and not at 1010.
void Browser::RunStreams() {
    while (HasStreams()) {
        if (!Turn()) {
            // Nothing moved: let time pass, so that timers can fire and stalls show.
            uint64_t next = m_clock.NowMs() + 10;
            for (auto& s : m_streams)
                if (s->state == Stream::State::Open && s->nextWriteMs > m_clock.NowMs())
                    next = std::min(next, s->nextWriteMs);
            m_clock.WaitUntil(next);
        }
    }
}

// Runs at least one turn, even for 0 ms, since the end is tested after Turn. While turns make
// progress it goes on without waiting.
void Browser::RunFor(uint64_t ms) {
    const uint64_t end = m_clock.NowMs() + ms;
    for (;;) {
        const bool progress = Turn();
        const uint64_t now = m_clock.NowMs();
        if (now >= end) break;
        if (progress) continue;
        // Sleeps to the end time or to the next timer, whichever is sooner. An overdue timer is
        // moved to at least one millisecond from now so that the clock advances. With streams
        // pending it looks again after 10 ms at the latest.
        uint64_t next = end;
        for (auto& i : m_instances)
            if (auto due = i->window->NextTimerDue()) next = std::min(next, std::max(*due, now + 1));
        if (HasStreams()) next = std::min(next, now + 10);
        m_clock.WaitUntil(next);
    }
}

// Takes one stream one step further: opens it, offers one piece of data or ends it. Returns false
// only when nothing could move, because of the pace or because the plug-in took no bytes. The
// plug-in may ask for the end of the stream inside its calls, so endRequested is looked at again
// after them.
bool Browser::Pump(Stream& s) {
    Instance& instance = *s.instance;
    NPP npp = &instance.npp;
    if (s.state == Stream::State::Queued) {
        if (!s.target.empty()) {
            // A page to open in another window: nothing reaches the plug-in but the notification.
            m_report << "open " << s.url << " in window \"" << s.target << "\"\n";
            s.state = Stream::State::Done;
            if (s.notify && m_pluginFuncs.urlnotify)
                m_pluginFuncs.urlnotify(npp, s.url.c_str(), NPRES_DONE, s.notifyData);
            return true;
        }
        std::string why;
        // The file is read when the stream's turn comes, not when it was requested, and it is then
        // held whole in memory.
        const std::optional<std::string> path = ResolveFile(s.url, why);
        if (!path || !ReadFile(*path, s.data)) {
            const std::string line = "stream " + s.url + ": " + (path ? "cannot read " + *path : why);
            m_report << line << '\n';
            // A file the plug-in asked for with a notification is the
            // plug-in's to handle (it hears the network error), as a missing
            // page resource is; any other one fails the run.
            if (!s.notify) RecordFailure(line);
            s.state = Stream::State::Done;
            if (s.notify && m_pluginFuncs.urlnotify)
                m_pluginFuncs.urlnotify(npp, s.url.c_str(), NPRES_NETWORK_ERR, s.notifyData);
            return true;
        }
        s.path = *path;
        s.streamUrl = FileUrl(s.path);
        s.mimeType = MimeTypeOf(s.path);
        struct stat st {};
        s.np.ndata = &s;
        s.np.url = s.streamUrl.c_str();
        // An end of 0 tells the plug-in that the length is not known. Sizes beyond 32 bits are cut
        // to the largest value the field holds.
        s.np.end =
            m_options.unknownLength ? 0 : static_cast<uint32_t>(std::min<size_t>(s.data.size(), UINT32_MAX));
        s.np.lastmodified = stat(s.path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mtime) : 0;
        s.np.notifyData = s.notify ? s.notifyData : nullptr;
        // Set before NPP_NewStream because DestroyStreamFromPlugin accepts only open streams, and
        // the plug-in may end this one from inside that call.
        s.state = Stream::State::Open;
        s.type = NP_NORMAL;
        s.lastProgressMs = m_clock.NowMs();
        s.nextWriteMs = m_clock.NowMs();
        const NPError opened = m_pluginFuncs.newstream
                                   ? m_pluginFuncs.newstream(npp, s.mimeType.data(), &s.np, 0, &s.type)
                                   : NPERR_GENERIC_ERROR;
        m_report << "stream " << s.streamUrl << ": NPP_NewStream -> " << opened << " (type " << s.type << ", "
                 << s.data.size() << " bytes)\n";
        if (opened != NPERR_NO_ERROR) {
            RecordFailure("stream " + s.streamUrl + ": the plug-in refused it (NPP_NewStream answered " +
                          std::to_string(opened) + ")");
            // Refused: never opened, so no NPP_DestroyStream; a requester still hears of the end.
            s.state = Stream::State::Done;
            if (s.notify && m_pluginFuncs.urlnotify)
                m_pluginFuncs.urlnotify(npp, s.url.c_str(), NPRES_NETWORK_ERR, s.notifyData);
            return true;
        }
        // An end asked for inside NPP_NewStream wins over the delivery type. A seekable stream is
        // ended as a network error, and a file-only stream gets the path and ends without a single
        // write. For a normal stream the first write waits for the next call.
        if (s.endRequested) {
            EndStream(s, *s.endRequested);
        } else if (s.type == NP_SEEK) {
            m_report << "stream " << s.streamUrl << ": seekable delivery is not offered\n";
            EndStream(s, NPRES_NETWORK_ERR);
        } else if (s.type == NP_ASFILEONLY) {
            if (m_pluginFuncs.asfile) m_pluginFuncs.asfile(npp, &s.np, s.path.c_str());
            EndStream(s, s.endRequested.value_or(NPRES_DONE));
        }
        return true;
    }

    // Open: one write, if the plug-in is ready and the stream's pace allows.
    if (s.endRequested) {
        EndStream(s, *s.endRequested);
        return true;
    }
    // An empty file arrives here on its second step and ends as done with no writes. A plug-in
    // that chose NP_ASFILE gets the path after the last byte and before the stream ends.
    if (s.offset >= s.data.size()) {
        if (s.type == NP_ASFILE && m_pluginFuncs.asfile) m_pluginFuncs.asfile(npp, &s.np, s.path.c_str());
        EndStream(s, s.endRequested.value_or(NPRES_DONE));
        return true;
    }
    const uint64_t now = m_clock.NowMs();
    if (now < s.nextWriteMs) return false;
    // Without a write-ready function the answer counts as -1, so nothing is offered and the stall
    // timeout ends the stream.
    int32_t ready = m_pluginFuncs.writeready ? m_pluginFuncs.writeready(npp, &s.np) : -1;
    if (m_options.verbose) m_report << "  NPP_WriteReady -> " << ready << '\n';
    int32_t written = 0;
    if (ready > 0 && !s.endRequested) {
        // Offers the smallest of what the plug-in can take, the chunk size and what is left. With
        // 65536 ready, chunks of 4096 and 1000 bytes left, it offers 1000. A chunk size below 1
        // counts as 1, so the stream can still move.
        const size_t want =
            std::min({static_cast<size_t>(ready), static_cast<size_t>(std::max(m_options.chunkSize, 1)),
                      s.data.size() - s.offset});
        const int32_t len = static_cast<int32_t>(want);
        // A missing write function counts as a refusal, just as a negative answer does.
        written = m_pluginFuncs.write ? m_pluginFuncs.write(npp, &s.np, static_cast<int32_t>(s.offset), len,
                                                            s.data.data() + s.offset)
                                      : -1;
        ++s.writes;
        if (m_options.verbose)
            m_report << "  NPP_Write(offset " << s.offset << ", " << len << " bytes) -> " << written << '\n';
        if (written < 0) {
            RecordFailure("stream " + s.streamUrl + ": the plug-in refused it at byte " +
                          std::to_string(s.offset) + " (NPP_Write answered " + std::to_string(written) + ")");
            EndStream(s, NPRES_NETWORK_ERR);
            return true;
        }
        if (written > len) {
            m_report << "stream " << s.streamUrl << ": the plug-in claimed " << written << " of " << len
                     << " bytes offered\n";
            // Cut back so that the offset can't run past the end of the data.
            written = len;
        }
        // The plug-in may take less than it was offered: if it takes 1000 of 4096 bytes, the next
        // write starts at the first byte it left.
        s.offset += static_cast<size_t>(written);
    }
    if (s.endRequested) {
        EndStream(s, *s.endRequested);
        return true;
    }
    if (written > 0) {
        s.lastProgressMs = now;
        s.nextWriteMs = now + m_options.chunkIntervalMs;
        return true;
    }
    // Reached when the plug-in was not ready or took zero bytes. Each successful write restarts
    // the count, so a slow plug-in is fine as long as it keeps taking something.
    if (now - s.lastProgressMs >= m_options.stallTimeoutMs) {
        m_report << "stream " << s.streamUrl << ": the plug-in took no byte for " << (now - s.lastProgressMs)
                 << " ms (write-ready " << ready << "); the stream fails\n";
        RecordFailure("stream " + s.streamUrl + ": the plug-in took no byte after byte " +
                      std::to_string(s.offset) + " for " + std::to_string(now - s.lastProgressMs) + " ms");
        EndStream(s, NPRES_NETWORK_ERR);
        return true;
    }
    return false;
}

// Ends a stream that was opened: NPP_DestroyStream comes first, then the notification if one was
// asked for. The state is set before both, so a further NPN_DestroyStream from inside them is
// refused. The object itself lives on until DropFinishedStreams.
void Browser::EndStream(Stream& s, NPReason reason) {
    NPP npp = &s.instance->npp;
    s.state = Stream::State::Done;
    const NPError result =
        m_pluginFuncs.destroystream ? m_pluginFuncs.destroystream(npp, &s.np, reason) : NPERR_GENERIC_ERROR;
    m_report << "stream " << s.streamUrl << ": " << s.offset << " of " << s.data.size() << " bytes in "
             << s.writes << " writes; NPP_DestroyStream(" << ReasonName(reason) << ") -> " << result << '\n';
    if (s.notify && m_pluginFuncs.urlnotify)
        m_pluginFuncs.urlnotify(npp, s.url.c_str(), reason, s.notifyData);
}

// Paints an instance only once it has its window and something in it is invalid. The message
// carries the address of the local area, so the plug-in can use it only during the call.
void Browser::Paint(Instance& instance) {
    if (!instance.windowGiven) return;
    ZHostRect area{};
    if (!instance.window->TakeInvalidArea(area)) return;
    ZHostWindow* window = instance.window->Get();
    if (instance.windowed) {
        instance.window->Send(ZWM_PAINT, reinterpret_cast<uint64_t>(window),
                              reinterpret_cast<int64_t>(&area));
    } else if (m_pluginFuncs.event) {
        // A transparent plug-in draws over the page: the page under it (plain
        // white, as a page without a background is) is painted first.
        if (instance.transparent) instance.window->Fill(area, 0xFFFFFFFF);
        // Windowless: the paint event reaches the plug-in through the browser, with the surface to draw on.
        NPEvent event{ZWM_PAINT, reinterpret_cast<uintptr_t>(window), reinterpret_cast<intptr_t>(&area)};
        m_pluginFuncs.event(&instance.npp, &event);
    }
}

std::optional<std::string> Browser::ResolveFile(const std::string& url, std::string& why) const {
    std::string rest = url;
    const size_t colon = rest.find(':');
    const size_t slash = rest.find('/');
    // A colon after the first slash belongs to the path, and a single letter before a colon is not
    // taken for a scheme.
    const bool hasScheme =
        colon != std::string::npos && colon > 1 && (slash == std::string::npos || colon < slash);
    if (hasScheme) {
        std::string scheme = rest.substr(0, colon);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (scheme != "file") {
            why = "no network in this host (" + scheme + ")";
            return std::nullopt;
        }
        rest = rest.substr(colon + 1);
        // After "//" comes a server name up to the next slash. Only an empty one or "localhost"
        // means this machine, and a URL with no slash after the server stands for the root.
        if (rest.rfind("//", 0) == 0) {
            const size_t pathStart = rest.find('/', 2);
            const std::string server =
                rest.substr(2, pathStart == std::string::npos ? std::string::npos : pathStart - 2);
            if (!server.empty() && server != "localhost") {
                why = "no file server in this host (" + server + ")";
                return std::nullopt;
            }
            rest = pathStart == std::string::npos ? "/" : rest.substr(pathStart);
        }
    }
    // The query and fragment are cut off before decoding, so an escaped question mark (%3F) or
    // hash sign (%23) stays part of the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = PercentDecode(rest);
    if (path.empty()) {
        why = "empty URL";
        return std::nullopt;
    }
    // Relative URLs start from the base directory.
    if (path[0] != '/') path = m_baseDirectory + "/" + path;
    return path;
}

std::string Browser::FileUrl(const std::string& absolutePath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

// Looks at the text from the last dot on, ignoring case, so ".JPG" counts as ".jpg". A path
// without a dot, or with its last dot in a directory name, gets the general binary type.
std::string Browser::MimeTypeOf(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".ivx", "application/x-VarnelPlayerStream-TAVO"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
        {".tif", "image/tiff"},
        {".tiff", "image/tiff"},
    };
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos) {
        std::string ext = path.substr(dot);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [e, type] : kTypes)
            if (ext == e) return type;
    }
    return "application/octet-stream";
}

// ---- browser functions ----

NPError Browser::GetURL(NPP npp, const char* url, const char* target, bool notify, void* notifyData) {
    Instance* instance = Find(npp);
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    if (!url || !*url) return NPERR_INVALID_URL;
    auto s = std::make_unique<Stream>();
    s->instance = instance;
    s->url = url;
    s->target = target ? target : "";
    s->notify = notify;
    s->notifyData = notifyData;
    m_streams.push_back(std::move(s));
    if (m_options.verbose)
        m_report << (notify ? "NPN_GetURLNotify(" : "NPN_GetURL(") << url << (target ? ", " : "")
                 << (target ? target : "") << ")\n";
    return NPERR_NO_ERROR;
}

// Finds the stream by the address of its NPStream and only notes the reason; Pump ends it
// afterwards. If the plug-in asks twice, the first reason stays. A queued, finished or foreign
// stream gets an invalid parameter error.
NPError Browser::DestroyStreamFromPlugin(NPP npp, NPStream* stream, NPReason reason) {
    Instance* instance = Find(npp);
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    for (auto& s : m_streams) {
        if (&s->np != stream || s->instance != instance || s->state != Stream::State::Open) continue;
        // Ended once control is back with the browser, never inside the plug-in's own call.
        if (!s->endRequested) s->endRequested = reason;
        return NPERR_NO_ERROR;
    }
    return NPERR_INVALID_PARAM;
}

// The variable decides what type value must point to. The two flags are answered even for an
// unknown instance, while the window and the page object need a known one.
NPError Browser::GetValue(NPP npp, NPNVariable variable, void* value) {
    if (!value) return NPERR_INVALID_PARAM;
    Instance* instance = Find(npp);
    switch (variable) {
        case NPNVnetscapeWindow:
            if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
            *static_cast<void**>(value) = instance->window->Get();
            return NPERR_NO_ERROR;
        case NPNVjavascriptEnabledBool:
            *static_cast<NPBool*>(value) = 1;
            return NPERR_NO_ERROR;
        case NPNVisOfflineBool:
            *static_cast<NPBool*>(value) = 0;
            return NPERR_NO_ERROR;
        // The object is handed over with a reference of its own, which the plug-in must release;
        // the browser keeps the one in its slot.
        case NPNVWindowNPObject:
            if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
            *static_cast<NPObject**>(value) = RetainObject(PageObjectOf(*instance, false));
            return NPERR_NO_ERROR;
        default:
            return NPERR_GENERIC_ERROR;
    }
}

NPError Browser::SetValue(NPP npp, NPPVariable variable, void* value) {
    Instance* instance = Find(npp);
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    // A browser of minor version 12 reads these flags through a pointer to a
    // byte; the others take the pointer's value itself as the flag.
    const bool byPointer = (m_options.version & 0xFF) == 12;
    // The same pointer can mean different things: a pointer to a zero byte is false with minor
    // version 12 and true with 11, where only null is false.
    const bool flag =
        byPointer ? (value && *static_cast<const unsigned char*>(value) != 0) : value != nullptr;
    switch (variable) {
        case NPPVpluginWindowBool:
            instance->windowed = flag;
            m_report << "NPN_SetValue(window, " << flag << ")\n";
            return NPERR_NO_ERROR;
        case NPPVpluginTransparentBool:
            instance->transparent = flag;
            m_report << "NPN_SetValue(transparent, " << flag << ")\n";
            return NPERR_NO_ERROR;
        default:
            return NPERR_GENERIC_ERROR;
    }
}

// A null rectangle stands for the whole window. The fields are passed by name because NPRect
// starts with the top and ZHostRect with the left.
void Browser::InvalidateRect(NPP npp, const NPRect* rect) {
    Instance* instance = Find(npp);
    if (!instance) return;
    if (!rect) {
        instance->window->Invalidate(nullptr);
        return;
    }
    const ZHostRect area{rect->left, rect->top, rect->right, rect->bottom};
    instance->window->Invalidate(&area);
}

void Browser::ForceRedraw(NPP npp) {
    // The invalid area is painted on the loop's next turn, outside the plug-in's own call.
    if (Find(npp) && m_options.verbose) m_report << "NPN_ForceRedraw\n";
}

// The same name gives the same pointer each time, so identifiers can be compared as plain
// pointers. Each string has its own allocation, which keeps the identifier valid when the map
// grows.
NPIdentifier Browser::GetStringIdentifier(const NPUTF8* name) {
    if (!name) return nullptr;
    auto it = m_identifiers.find(std::string_view(name));
    if (it == m_identifiers.end())
        it = m_identifiers.emplace(name, std::make_unique<std::string>(name)).first;
    return it->second.get();
}

// Compares addresses and does not read through the identifier, so an unknown one gives null.
const char* Browser::IdentifierName(NPIdentifier id) const {
    for (const auto& [name, stored] : m_identifiers)
        if (stored.get() == id) return stored->c_str();
    return nullptr;
}

// The class may allocate a larger object of its own; otherwise a plain one comes from malloc,
// which FreeObject matches with free. Class and count are set here after allocation, and the one
// reference belongs to the caller. The entry in m_objects ties the object to its instance.
NPObject* Browser::CreateObject(NPP npp, NPClass* npClass) {
    if (!Find(npp) || !npClass) return nullptr;
    NPObject* object = npClass->allocate ? npClass->allocate(npp, npClass)
                                         : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    if (!object) return nullptr;
    object->_class = npClass;
    object->referenceCount = 1;
    m_objects[object] = npp;
    return object;
}

// An object the browser does not know comes back unchanged and is not counted.
NPObject* Browser::RetainObject(NPObject* object) {
    if (object && m_objects.count(object)) ++object->referenceCount;
    return object;
}

// The map is checked before the count is touched, so a release too many is reported and freed
// memory is not read.
void Browser::ReleaseObject(NPObject* object) {
    if (!object) return;
    if (!m_objects.count(object)) {
        m_report << "NPN_ReleaseObject of an object that is not alive\n";
        return;
    }
    if (--object->referenceCount == 0) FreeObject(object);
}

// Frees the object whatever its count is. It leaves m_objects first, so a release from inside its
// deallocate function can't free it again, and the page slots that point to it are cleared. The
// way of freeing must match how the object was made: by its class, with new for page objects, or
// with malloc.
void Browser::FreeObject(NPObject* object) {
    m_objects.erase(object);
    for (auto& i : m_instances) {
        if (i->windowObject == object) i->windowObject = nullptr;
        if (i->documentObject == object) i->documentObject = nullptr;
    }
    if (object->_class && object->_class->deallocate) {
        object->_class->deallocate(object);
    } else if (object->_class == &kPageClass) {
        delete reinterpret_cast<PageScriptObject*>(object);
    } else {
        std::free(object);
    }
}

// Makes the window or document object on first use and returns the same one afterwards. The slot
// holds the browser's own reference, released in DestroyInstance, so callers must retain the
// object before giving it to the plug-in.
NPObject* Browser::PageObjectOf(Instance& instance, bool document) {
    NPObject*& slot = document ? instance.documentObject : instance.windowObject;
    if (!slot) {
        auto* page = new PageScriptObject{NPObject{&kPageClass, 1}, document};
        slot = &page->base;
        m_objects[slot] = &instance.npp;
    }
    return slot;
}

// The result is made void first, so the plug-in can release it even after a failure. The script is
// passed on with its length, since an NPString need not end in a zero byte. Without an evaluator
// the text is only reported and the call fails.
bool Browser::Evaluate(NPP npp, NPObject* object, const NPString* script, NPVariant* result) {
    if (result) result->type = NPVariantType_Void;
    if (!Find(npp) || !object || !script) return false;
    const std::string_view text(script->UTF8Characters ? script->UTF8Characters : "",
                                script->UTF8Characters ? script->UTF8Length : 0);
    if (evaluator) return evaluator(Find(npp), text, result);
    m_report << "page script not run (no page): " << text << '\n';
    return false;
}

// Answers page objects itself: the window has "document", and other names fail. For the plug-in's
// own objects it asks their class, and fails if that has no getProperty function. An object not in
// m_objects is refused before its class is read.
bool Browser::GetProperty(NPP npp, NPObject* object, NPIdentifier property, NPVariant* result) {
    if (!result) return false;
    result->type = NPVariantType_Void;
    Instance* instance = Find(npp);
    if (!instance || !object || !m_objects.count(object)) return false;
    if (object->_class == &kPageClass) {
        auto* page = reinterpret_cast<PageScriptObject*>(object);
        const char* name = IdentifierName(property);
        if (!page->document && name && std::strcmp(name, "document") == 0) {
            result->type = NPVariantType_Object;
            // Retained for the caller, who gives the reference back through
            // NPN_ReleaseVariantValue.
            result->value.objectValue = RetainObject(PageObjectOf(*instance, true));
            return true;
        }
        return false;
    }
    return object->_class && object->_class->getProperty &&
           object->_class->getProperty(object, property, result);
}

// Only strings and objects own something; other types are just reset. Making the variant void at
// the end lets a second release of it do nothing.
void Browser::ReleaseVariantValue(NPVariant* variant) {
    if (!variant) return;
    if (variant->type == NPVariantType_String) {
        MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    } else if (variant->type == NPVariantType_Object) {
        ReleaseObject(variant->value.objectValue);
    }
    variant->type = NPVariantType_Void;
}

}  // namespace vhost
