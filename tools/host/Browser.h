#pragma once
// The browser's part, played for one plug-in library: the browser-function
// table, plug-in instances with their page attributes and windows, streams
// delivered in chunks of a chosen size, URL requests with and without
// notification, scriptable objects and identifiers, invalidation and
// painting, and the loop that drives timers. Everything runs on the calling
// thread; the plug-in is called only from the loop and the public operations,
// never from inside one of its own calls.
#include "host/NPAPI.h"
#include "tools/host/HostClock.h"
#include "tools/host/PluginLibrary.h"
#include "tools/host/Window.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vhost {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct BrowserOptions {
    uint16_t version = (NP_VERSION_MAJOR << 8) | 27;  // the interface version the browser claims
    uint16_t tableSize = sizeof(NPNetscapeFuncs);     // the size field of its function table
    int32_t chunkSize = 4096;                         // most bytes offered in one NPP_Write
    uint32_t chunkIntervalMs = 0;                     // clock time between two writes of a stream
    bool unknownLength = false;                       // streams say end = 0 (length unknown)
    uint64_t stallTimeoutMs = 10000;                  // a stream taking no byte for this long fails
    bool verbose = false;                             // report every stream call, not only a summary
};

class Browser {
public:
    struct Instance;
    struct Stream;

    Browser(PluginLibrary& plugin, HostClock& clock, const BrowserOptions& options, std::ostream& report);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // NP_GetEntryPoints, then NP_Initialize; false when either refuses.
    bool Start();
    // Destroys the instances still alive, then NP_Shutdown.
    void Shutdown();

    // Makes the instance's window, calls NPP_New with the attributes and, when
    // the plug-in accepts, queues the source stream (when a URL is given: the
    // element's src) and calls NPP_SetWindow. Null when the plug-in refuses.
    Instance* NewInstance(const std::string& mimeType, const Attributes& attributes, int32_t width,
                          int32_t height, const std::string& sourceUrl = {}, uint16_t mode = NP_EMBED);
    // Ends the instance's streams (NPRES_USER_BREAK), then NPP_Destroy.
    void DestroyInstance(Instance* instance);

    // Queues a stream for the instance that it did not ask for, as its source stream is.
    void OpenStream(Instance* instance, const std::string& url);

    // Runs the loop until no stream is queued or open.
    void RunStreams();
    // Runs the loop for ms on the clock: streams, timers and painting.
    void RunFor(uint64_t ms);

    // Runs the loop until `ticks` timer callbacks have fired (or no timer runs);
    // answers how many fired.
    int RunTicks(int ticks);

    // A window message as the user's input makes it: to the plug-in's handler
    // when windowed, through NPP_HandleEvent when windowless. Answers the
    // handler's result (0 without one).
    int64_t SendInput(Instance* instance, uint32_t message, uint64_t wParam, int64_t lParam);
    // A new window size: the surface is replaced (ZWM_SIZE), then NPP_SetWindow.
    void Resize(Instance* instance, int32_t width, int32_t height);

    // The element's scriptable object (NPP_GetValue, NPPVpluginScriptableNPObject),
    // asked for once and held by the browser until the instance goes; null when
    // the plug-in has none.
    NPObject* ScriptableObject(Instance* instance);
    // Strings for the plug-in, from the same allocator as NPN_MemAlloc (freed by
    // NPN_ReleaseVariantValue).
    NPVariant MakeString(std::string_view text);
    // A page object with no methods or properties (a script object the browser
    // hands to the plug-in); the caller holds one reference.
    NPObject* MakePageObject(Instance* instance);
    bool IsAlive(NPObject* object) const { return m_objects.count(object) != 0; }
    bool IsPageObject(NPObject* object) const;
    const char* IdentifierName(NPIdentifier id) const;

    // Blocks from NPN_MemAlloc not yet freed, and scriptable objects alive.
    size_t LiveBlocks() const { return m_blocks.size(); }
    size_t LiveObjects() const { return m_objects.size(); }
    // Bytes of the open and queued streams not yet delivered to the plug-in.
    size_t StreamBytesToCome() const;
    // Whether a stream is queued or open (the source stream, or a file the plug-in asked for).
    bool StreamsPending() const { return HasStreams(); }

    // The first sign that the plug-in refused what it was given, in one line:
    // a stream it would not open or whose bytes it answered with a negative
    // NPP_Write (naming the stream and the byte), a stream that could not be
    // delivered (but one the plug-in asked for with a notification, which
    // hears the error) or stalled, or an error box it showed (its text). Empty while
    // none. A stream that merely ends early is no failure: a browser cannot
    // tell it from a whole one.
    const std::string& Failure() const { return m_failure; }
    bool Failed() const { return !m_failure.empty(); }
    void RecordFailure(std::string line);

    // Hooks of the embedding program: the page's interpreter for NPN_Evaluate
    // (without one the text is reported and the call fails), a listener for
    // each frame the plug-in presents, and work to do on every turn of the loop.
    std::function<bool(Instance*, std::string_view, NPVariant*)> evaluator;
    std::function<void(Instance*)> onPresent;
    std::function<void()> onTurn;

    // Relative URLs resolve against this folder (the page's location).
    void SetBaseDirectory(const std::string& folder) { m_baseDirectory = folder; }
    static std::string FileUrl(const std::string& absolutePath);
    static std::string MimeTypeOf(const std::string& path);

    const NPPluginFuncs& PluginFuncs() const { return m_pluginFuncs; }
    Window* WindowOf(Instance* instance);
    // A page attribute of the element (names without regard to case); empty when absent.
    std::string AttributeOf(Instance* instance, std::string_view name) const;
    HostClock& GetClock() { return m_clock; }

    // The browser functions, reached through the table's thunks.
    NPError GetURL(NPP npp, const char* url, const char* target, bool notify, void* notifyData);
    NPError DestroyStreamFromPlugin(NPP npp, NPStream* stream, NPReason reason);
    NPError GetValue(NPP npp, NPNVariable variable, void* value);
    NPError SetValue(NPP npp, NPPVariable variable, void* value);
    void InvalidateRect(NPP npp, const NPRect* rect);
    void ForceRedraw(NPP npp);
    NPIdentifier GetStringIdentifier(const NPUTF8* name);
    NPObject* CreateObject(NPP npp, NPClass* npClass);
    NPObject* RetainObject(NPObject* object);
    void ReleaseObject(NPObject* object);
    bool Evaluate(NPP npp, NPObject* object, const NPString* script, NPVariant* result);
    bool GetProperty(NPP npp, NPObject* object, NPIdentifier property, NPVariant* result);
    void ReleaseVariantValue(NPVariant* variant);
    void* MemAlloc(uint32_t size);
    void MemFree(void* block);

private:
    Instance* Find(NPP npp);
    bool Turn();
    bool Pump(Stream& stream);
    void EndStream(Stream& stream, NPReason reason);
    void Paint(Instance& instance);
    void DropFinishedStreams();
    bool HasStreams() const;
    std::optional<std::string> ResolveFile(const std::string& url, std::string& why) const;
    NPObject* PageObjectOf(Instance& instance, bool document);
    void FreeObject(NPObject* object);

    PluginLibrary& m_plugin;
    HostClock& m_clock;
    BrowserOptions m_options;
    std::ostream& m_report;
    NPNetscapeFuncs m_browserFuncs{};
    NPPluginFuncs m_pluginFuncs{};
    bool m_started = false;
    std::string m_baseDirectory = ".";
    std::string m_failure;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::map<std::string, std::unique_ptr<std::string>, std::less<>> m_identifiers;
    std::map<NPObject*, NPP> m_objects;  // every live scriptable object and its instance
    std::set<void*> m_blocks;            // NPN_MemAlloc blocks not yet freed
};

}  // namespace vhost
