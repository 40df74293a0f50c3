// A plug-in library for testing the stand-in browser: it logs every call and
// argument it receives, one line each, to the file named by the environment
// variable VARNEL_RECORDING_LOG, and acts as its page attributes tell it:
//   Windowless=true     asks for windowless, transparent drawing
//   ReadyLimit=N        NPP_WriteReady answers N (default 0x0FFFFFFF)
//   WriteLimit=N        NPP_Write takes at most N bytes
//   Request=a|b         requests these URLs with NPN_GetURLNotify, each with its own notify data
//   Cancel=N            ends a stream with NPN_DestroyStream once N bytes have arrived
//   Timer=MS            starts a window timer of MS milliseconds
//   MessageBox=TEXT     shows a yes/no message box whose default is "no"
//   Evaluate=SCRIPT     evaluates SCRIPT in the page's document
//   EvaluateAtEnd=SCRIPT
//                       evaluates SCRIPT whenever a stream ends (as a page callback is run)
//   Background=RRGGBB   the colour painting fills with (default 336699)
//   Box=L,T,R,B         a rectangle painted over it in BoxColor=RRGGBB (default ff8000)
// Painting fills the area and presents it. Its scriptable object
// (NPP_GetValue 15) answers GetWebParam (name) with the value last set by
// SetWebParam (name, value) or a page attribute "web:name" (false when none),
// logs every call and value, and keeps the property UniverseURL (a text ending
// in ".ivx"); setting "Box", "BoxColor" or "Background" repaints.
#include "host/NPAPI.h"
#include "platform/windows/HostWindow.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace recording_plugin {

// C linkage keeps the names unmangled even inside the namespace, and default visibility exports
// them when the library is built with hidden symbols, so the browser can look them up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

// A copy of the browser's function table, filled by NP_Initialize and emptied by NP_Shutdown. The
// callbacks use its entries without a null check, so they count on running between the two.
NPNetscapeFuncs g_browser{};
FILE* g_log = nullptr;

// The attribute lets the compiler check the arguments against the format string.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    // Opened by the first line logged. While the variable is unset nothing is written, and the
    // next call looks again.
    if (!g_log) {
        const char* path = std::getenv("VARNEL_RECORDING_LOG");
        if (!path) return;
        g_log = std::fopen(path, "a");
        if (!g_log) return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(g_log, format, args);
    va_end(args);
    std::fputc('\n', g_log);
    // Flushed line by line, so the log is complete up to the last call even if the process ends
    // abruptly.
    std::fflush(g_log);
}

// Hangs on the stream's pdata from NewStream to DestroyStream. The crc starts from zlib's initial
// value and covers the bytes accepted, not those offered.
struct StreamRecord {
    uint32_t received = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool cancelled = false;
};

struct Instance;

// The scriptable object: the browser sees the header, the rest is ours.
struct Scriptable {
    // Must stay the first member: the callbacks get an NPObject pointer and cast it to the whole
    // struct.
    NPObject header;
    // Null before GetValue links the object and again once the instance is gone; the callbacks
    // that use it check for that.
    Instance* instance;
};

// One per plug-in instance on the page. New creates it and leaves it in npp->pdata, and Destroy
// deletes it.
struct Instance {
    NPP npp = nullptr;
    Scriptable* scriptable = nullptr;  // the instance's own reference
    // Page attributes under their own names, together with values set by scripts under "web:" and
    // the name.
    std::map<std::string, std::string> params;
    int tokens[8] = {};  // notify data of requests: the address of one of these
    // Null until SetWindow accepts a window, and replaced by each later one it accepts. Not owned.
    ZHostWindow* window = nullptr;
    bool windowed = true;
    bool started = false;  // the first NPP_SetWindow ran

    // A missing attribute gives the fallback, but one that is present and not a number gives 0, as
    // strtoll does; "12ab" gives 12.
    int64_t Param(const char* name, int64_t fallback) const {
        auto it = params.find(name);
        return it == params.end() ? fallback : std::strtoll(it->second.c_str(), nullptr, 10);
    }
    std::string Text(const char* name) const {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    }
    // Names notify data by its place in tokens, so the log holds no pointer values: the address of
    // tokens[2] reads "#2", null reads "none" and any other pointer "foreign".
    std::string Token(void* notifyData) const {
        for (int i = 0; i < 8; ++i)
            // Appended rather than "#" + text: GCC 12 at -O3 reads the
            // prefix insert as an overlapping copy (a false -Wrestrict).
            if (notifyData == &tokens[i]) return std::string("#").append(std::to_string(i));
        return notifyData ? "foreign" : "none";
    }
};

// Null for a null npp and for one whose instance was destroyed, since Destroy clears pdata.
Instance* Of(NPP npp) {
    return npp ? static_cast<Instance*>(npp->pdata) : nullptr;
}

// Takes exactly six characters that parse to the end: "ff8000" gives 0xFF8000, while an empty text
// or "12345g" gives the fallback.
uint32_t Colour(const std::string& hex, uint32_t fallback) {
    if (hex.size() != 6) return fallback;
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    return *end ? fallback : static_cast<uint32_t>(v);
}

// Reached from OnMessage when windowed and from HandleEvent when windowless. The call is logged
// before the surface is checked, so a paint that draws nothing still shows in the log.
void Paint(Instance& inst, ZHostWindow* window, const ZHostRect* area) {
    Log("paint area=%d,%d,%d,%d", area->left, area->top, area->right, area->bottom);
    if (!window || !ZHOST_HAS(window, ZHostWindow, pixelFormat) || window->pixelFormat != ZHOST_PIXELS_RGBA8)
        return;
    const uint32_t background = Colour(inst.Text("Background"), 0x336699);
    const uint32_t boxColour = Colour(inst.Text("BoxColor"), 0xFF8000);
    // Stays all zero when no Box is set, which makes the rectangle empty: no x is both at least 0
    // and below 0.
    int box[4] = {0, 0, 0, 0};
    std::sscanf(inst.Text("Box").c_str(), "%d,%d,%d,%d", &box[0], &box[1], &box[2], &box[3]);
    // The area is clipped to the surface, so columns -5 to 20 on a surface 16 wide paint 0 to 15
    // and nothing is written outside the pixels.
    for (int32_t y = std::max(area->top, 0); y < std::min(area->bottom, window->height); ++y) {
        uint8_t* row = window->pixels + static_cast<size_t>(y) * static_cast<size_t>(window->stride);
        for (int32_t x = std::max(area->left, 0); x < std::min(area->right, window->width); ++x) {
            // Right and bottom are exclusive: Box=2,2,4,4 covers columns and rows 2 and 3.
            const bool inBox = x >= box[0] && x < box[2] && y >= box[1] && y < box[3];
            const uint32_t c = inBox ? boxColour : background;
            uint8_t* p = row + 4 * x;
            // Bytes go out as red, green, blue, alpha: 0x336699 is stored as 33 66 99 FF.
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = 0xFF;
        }
    }
    // Presents the window kept by SetWindow, which need not be the surface just painted. The
    // service may be absent.
    if (inst.window && inst.window->services->present) inst.window->services->present(inst.window, area);
}

// Receives the messages of a windowed instance; SetWindow installs it with the instance as user
// data.
int64_t OnMessage(void* user, ZHostWindow* window, const ZHostMessage* message) {
    auto* inst = static_cast<Instance*>(user);
    // A paint carries a pointer in lParam that would change from run to run, so zeros are logged
    // in its place.
    Log("message %#x wParam=%" PRIu64 " lParam=%" PRId64, message->message,
        message->message == ZWM_PAINT ? 0 : message->wParam,
        message->message == ZWM_PAINT ? 0 : message->lParam);
    if (message->message == ZWM_PAINT)
        Paint(*inst, window, reinterpret_cast<const ZHostRect*>(message->lParam));
    return 0;
}

void OnTimer(void* /*user*/, ZHostWindow* /*window*/, uint32_t id, uint64_t nowMs) {
    Log("timer id=%u now=%" PRIu64, id, nowMs);
}

// Goes from the window object to its document and evaluates the script there. The log tells how
// far it came; the script's own value is dropped.
void Evaluate(Instance& inst, const std::string& script) {
    NPObject* window = nullptr;
    const NPError e = g_browser.getvalue(inst.npp, NPNVWindowNPObject, &window);
    // Starts as a void variant, so it can be released below even if the property was never
    // fetched.
    NPVariant document{};
    // The chain stops at the first failure, so the window is not used unless the browser delivered
    // one, and the variant is read as an object only after its type was checked.
    const bool got =
        e == NPERR_NO_ERROR && window &&
        g_browser.getproperty(inst.npp, window, g_browser.getstringidentifier("document"), &document) &&
        document.type == NPVariantType_Object;
    bool evaluated = false;
    if (got) {
        NPString text{script.c_str(), static_cast<uint32_t>(script.size())};
        NPVariant result{};
        evaluated = g_browser.evaluate(inst.npp, document.value.objectValue, &text, &result);
        g_browser.releasevariantvalue(&result);
    }
    Log("evaluate window=%d document=%d result=%d", e == NPERR_NO_ERROR && window, got, evaluated);
    // Both references belong to this function, the document's inside its variant and the window's
    // directly, and they are given back on failure too.
    g_browser.releasevariantvalue(&document);
    if (window) g_browser.releaseobject(window);
}

// ---- the scriptable object ----

std::string Name(NPIdentifier id) {
    // The browser's identifiers are its own; ask it for each name we answer.
    for (const char* name : {"GetWebParam", "SetWebParam", "UniverseURL"})
        if (g_browser.getstringidentifier(name) == id) return name;
    // An unknown identifier gives an empty name, which equals none of the names the callers
    // compare with.
    return {};
}

// The type goes in front of the value, so the log tells the number 1 ("int:1") from the text 1
// ("string:1").
std::string VariantText(const NPVariant& v) {
    switch (v.type) {
        case NPVariantType_Void:
            return "void";
        case NPVariantType_Null:
            return "null";
        case NPVariantType_Bool:
            return std::string("bool:") + (v.value.boolValue ? "true" : "false");
        case NPVariantType_Int32:
            return "int:" + std::to_string(v.value.intValue);
        case NPVariantType_Double: {
            char text[64];
            std::snprintf(text, sizeof text, "double:%g", v.value.doubleValue);
            return text;
        }
        case NPVariantType_String:
            // Built from pointer and length, because NPAPI strings need not end in a zero byte.
            return "string:" +
                   std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
        case NPVariantType_Object:
            return "object";
    }
    return "?";
}

// The browser frees a returned string itself, so the block must come from its own memalloc. The
// terminator is copied but not counted: "abc" takes 4 bytes and has length 3. False when no memory
// was given.
bool ReturnString(const std::string& text, NPVariant* result) {
    auto* block = static_cast<char*>(g_browser.memalloc(static_cast<uint32_t>(text.size() + 1)));
    if (!block) return false;
    std::memcpy(block, text.c_str(), text.size() + 1);
    result->type = NPVariantType_String;
    result->value.stringValue = NPString{block, static_cast<uint32_t>(text.size())};
    return true;
}

// Only marks the window as needing a paint; the drawing is done when a paint arrives through
// OnMessage or HandleEvent. Does nothing before a window is known.
void Repaint(Instance& inst) {
    if (inst.window) inst.window->services->invalidate(inst.window, nullptr);
}

// Called by the browser inside createobject. The instance link is still null here and is set by
// GetValue afterwards.
NPObject* ScriptAllocate(NPP, NPClass*) {
    auto* s = new Scriptable{};
    Log("scriptable allocate");
    return &s->header;
}
// Runs when the last reference is released, which can be after Destroy if the page kept the
// object; it therefore does not touch the instance.
void ScriptDeallocate(NPObject* object) {
    Log("scriptable deallocate");
    delete reinterpret_cast<Scriptable*>(object);
}
// Only cuts the link. The memory stays until the browser deallocates the object.
void ScriptInvalidate(NPObject* object) {
    reinterpret_cast<Scriptable*>(object)->instance = nullptr;
}
bool ScriptHasMethod(NPObject*, NPIdentifier id) {
    const std::string name = Name(id);
    return name == "GetWebParam" || name == "SetWebParam";
}
bool ScriptHasProperty(NPObject*, NPIdentifier id) {
    return Name(id) == "UniverseURL";
}
// The call is logged before it is judged, so refused calls appear too. Returning false makes the
// call fail on the page.
bool ScriptInvoke(NPObject* object, NPIdentifier id, const NPVariant* args, uint32_t count,
                  NPVariant* result) {
    Instance* inst = reinterpret_cast<Scriptable*>(object)->instance;
    const std::string name = Name(id);
    std::string line = std::string("invoke ").append(name);
    for (uint32_t i = 0; i < count; ++i) line.append(" ").append(VariantText(args[i]));
    Log("%s", line.c_str());
    // Set before the first return, so the caller has a valid variant to release whatever the
    // outcome.
    result->type = NPVariantType_Void;
    // Both methods take a name first, so a call without a leading string is refused, as is one on
    // an object whose instance is gone.
    if (!inst || count == 0 || args[0].type != NPVariantType_String) return false;
    const std::string key(args[0].value.stringValue.UTF8Characters, args[0].value.stringValue.UTF8Length);
    if (name == "GetWebParam" && count == 1) {
        // A value set by script or given as "web:name" comes first, then the plain attribute:
        // "Box" answers with the page's Box until a script sets it.
        auto it = inst->params.find("web:" + key);
        if (it == inst->params.end()) it = inst->params.find(key);
        return it != inst->params.end() && ReturnString(it->second, result);
    }
    if (name == "SetWebParam" && count == 2) {
        const NPVariant& v = args[1];
        // Strings are stored bare and integers as decimal digits; other types keep the logged
        // form, so true is stored as "bool:true".
        std::string text = VariantText(v);
        if (v.type == NPVariantType_String)
            text.assign(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
        if (v.type == NPVariantType_Int32) text = std::to_string(v.value.intValue);
        inst->params["web:" + key] = text;
        // Paint reads the plain names, not those under "web:", so these three are stored a second
        // time before the repaint is asked for.
        if (key == "Box" || key == "BoxColor" || key == "Background") {
            inst->params[key] = text;
            Repaint(*inst);
        }
        return true;
    }
    return false;
}
bool ScriptInvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant* result) {
    result->type = NPVariantType_Void;
    return true;
}
// UniverseURL starts as the src attribute, if the page gave one. With neither set the answer is an
// empty string, not a failure.
bool ScriptGetProperty(NPObject* object, NPIdentifier id, NPVariant* result) {
    Instance* inst = reinterpret_cast<Scriptable*>(object)->instance;
    result->type = NPVariantType_Void;
    Log("get %s", Name(id).c_str());
    return inst && Name(id) == "UniverseURL" && ReturnString(inst->Text("UniverseURL"), result);
}
bool ScriptSetProperty(NPObject* object, NPIdentifier id, const NPVariant* value) {
    Instance* inst = reinterpret_cast<Scriptable*>(object)->instance;
    Log("set %s %s", Name(id).c_str(), VariantText(*value).c_str());
    if (!inst || Name(id) != "UniverseURL" || value->type != NPVariantType_String) return false;
    const std::string url(value->value.stringValue.UTF8Characters, value->value.stringValue.UTF8Length);
    // The length test comes first because size() - 4 would wrap round for a shorter text. The
    // comparison is case-sensitive, so "a.IVX" is refused and the old value stays.
    if (url.size() < 4 || url.compare(url.size() - 4, 4, ".ivx") != 0) return false;
    inst->params["UniverseURL"] = url;
    return true;
}
bool ScriptRemoveProperty(NPObject*, NPIdentifier) {
    return false;
}

// Filled by position, so the order must follow NPClass. The last two entries, enumerate and
// construct, are not offered.
NPClass kScriptClass = {NP_CLASS_STRUCT_VERSION,
                        ScriptAllocate,
                        ScriptDeallocate,
                        ScriptInvalidate,
                        ScriptHasMethod,
                        ScriptInvoke,
                        ScriptInvokeDefault,
                        ScriptHasProperty,
                        ScriptGetProperty,
                        ScriptSetProperty,
                        ScriptRemoveProperty,
                        nullptr,
                        nullptr};

// Collects the page attributes into a new instance. The unique_ptr owns it until pdata takes over
// at the end.
NPError New(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*) {
    std::string line = "NPP_New type=" + std::string(type ? type : "(null)") +
                       " mode=" + std::to_string(mode) + " argc=" + std::to_string(argc);
    auto inst = std::make_unique<Instance>();
    inst->npp = npp;
    for (int i = 0; i < argc; ++i) {
        line += std::string(" ") + argn[i] + "=" + (argv[i] ? argv[i] : "(null)");
        // emplace keeps the first of two attributes with the same name. A null value is logged as
        // "(null)" but stored as an empty text.
        inst->params.emplace(argn[i], argv[i] ? argv[i] : "");
    }
    // src replaces a UniverseURL attribute if the page gave both.
    if (auto src = inst->params.find("src"); src != inst->params.end())
        inst->params["UniverseURL"] = src->second;
    Log("%s", line.c_str());
    // NPAPI wants these settings made during NPP_New. The value travels in the pointer itself:
    // null is false and 1 is true. Clearing windowed keeps SetWindow from installing OnMessage, so
    // paints come through HandleEvent.
    if (inst->Text("Windowless") == "true") {
        g_browser.setvalue(npp, NPPVpluginWindowBool, nullptr);
        g_browser.setvalue(npp, NPPVpluginTransparentBool, reinterpret_cast<void*>(1));
        inst->windowed = false;
    }
    npp->pdata = inst.release();
    return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData** save) {
    Instance* inst = Of(npp);
    Log("NPP_Destroy save=%s", save ? "given" : "null");
    if (!inst) return NPERR_INVALID_INSTANCE_ERROR;
    // The timer and the message handler carry the instance as user data, so both are removed
    // before it is deleted. Timer is read as in SetWindow, and scripts cannot change it because
    // their values go under "web:".
    if (inst->window) {
        if (inst->Param("Timer", 0) > 0) inst->window->services->kill_timer(inst->window, 1);
        inst->window->services->set_message_handler(inst->window, nullptr, nullptr);
    }
    // The page may still hold the object, so its link is cut before our reference is released;
    // later calls on it then fail instead of reaching a deleted instance.
    if (inst->scriptable) {
        inst->scriptable->instance = nullptr;
        g_browser.releaseobject(&inst->scriptable->header);
    }
    delete inst;
    // From here Of returns null for this npp.
    npp->pdata = nullptr;
    return NPERR_NO_ERROR;
}

// The browser may call this again, for example after a resize. The new window is stored each time,
// but the attribute-driven actions run on the first usable call only.
NPError SetWindow(NPP npp, NPWindow* window) {
    Instance* inst = Of(npp);
    if (!inst || !window) return NPERR_INVALID_INSTANCE_ERROR;
    auto* host = static_cast<ZHostWindow*>(window->window);
    // The structs are tested for the fields used before these are read. A refused window leaves
    // started false, so a later usable one still runs the start.
    if (!host || !ZHOST_HAS(host, ZHostWindow, host) ||
        !ZHOST_HAS(host->services, ZHostServices, set_message_handler)) {
        Log("NPP_SetWindow type=%d size=%ux%u window=unusable", window->type, window->width, window->height);
        return NPERR_INVALID_PARAM;
    }
    Log("NPP_SetWindow type=%d size=%ux%u clip=%u,%u,%u,%u window-version=%u surface=%dx%d stride=%d",
        window->type, window->width, window->height, window->clipRect.left, window->clipRect.top,
        window->clipRect.right, window->clipRect.bottom, host->version, host->width, host->height,
        host->stride);
    inst->window = host;
    if (inst->started) return NPERR_NO_ERROR;
    // Set before the actions below, so a nested call made while the message box or a request runs
    // returns at the check above.
    inst->started = true;
    const ZHostServices* services = host->services;
    if (inst->windowed) services->set_message_handler(host, OnMessage, inst);
    // Timer id 1 is the one Destroy kills. A missing, zero or negative Timer starts none.
    if (int64_t ms = inst->Param("Timer", 0); ms > 0)
        services->set_timer(host, 1, static_cast<uint32_t>(ms), OnTimer, inst);
    if (std::string text = inst->Text("MessageBox"); !text.empty()) {
        const int32_t answer =
            services->message_box(host, text.c_str(), "Recording", ZMB_YESNO | ZMB_DEFBUTTON2);
        Log("message box answer=%d", answer);
    }
    std::string requests = inst->Text("Request");
    // At most eight requests, one per token. "a|b" asks for "a" with token 0 and then "b" with
    // token 1; further entries are ignored.
    for (int k = 0; !requests.empty() && k < 8; ++k) {
        const size_t bar = requests.find('|');
        const std::string url = requests.substr(0, bar);
        const NPError e = g_browser.geturlnotify(npp, url.c_str(), nullptr, &inst->tokens[k]);
        Log("request %s notify=#%d -> %d", url.c_str(), k, e);
        requests = bar == std::string::npos ? "" : requests.substr(bar + 1);
    }
    if (std::string script = inst->Text("Evaluate"); !script.empty()) Evaluate(*inst, script);
    return NPERR_NO_ERROR;
}

NPError NewStream(NPP npp, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) {
    Instance* inst = Of(npp);
    if (!inst || !stream) return NPERR_INVALID_INSTANCE_ERROR;
    Log("NPP_NewStream type=%s url=%s end=%u notify=%s seekable=%d stype=%u", type ? type : "(null)",
        stream->url ? stream->url : "(null)", stream->end, inst->Token(stream->notifyData).c_str(), seekable,
        stype ? *stype : 0);
    // Owned by the stream until DestroyStream deletes it. stype is only logged, so the browser's
    // default delivery mode stands.
    stream->pdata = new StreamRecord;
    return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
    Instance* inst = Of(npp);
    if (!inst || !stream) return NPERR_INVALID_INSTANCE_ERROR;
    // May be null if no record was attached; zeros are logged then.
    auto* rec = static_cast<StreamRecord*>(stream->pdata);
    Log("NPP_DestroyStream reason=%d received=%u crc=%08x notify=%s", reason, rec ? rec->received : 0,
        rec ? static_cast<unsigned>(rec->crc) : 0u, inst->Token(stream->notifyData).c_str());
    delete rec;
    stream->pdata = nullptr;
    // Runs last, when the record is gone and pdata is cleared, so a script that calls back into
    // the plug-in finds the stream finished.
    if (std::string script = inst->Text("EvaluateAtEnd"); !script.empty()) Evaluate(*inst, script);
    return NPERR_NO_ERROR;
}

void StreamAsFile(NPP, NPStream*, const char* fname) {
    Log("NPP_StreamAsFile fname=%s", fname ? fname : "(null)");
}

// The default lets the browser send as much as it likes at once; -1 is returned without an
// instance.
int32_t WriteReady(NPP npp, NPStream* /*stream*/) {
    Instance* inst = Of(npp);
    const int32_t ready = inst ? static_cast<int32_t>(inst->Param("ReadyLimit", 0x0FFFFFFF)) : -1;
    Log("NPP_WriteReady -> %d", ready);
    return ready;
}

// Returns how many bytes were taken, which may be fewer than offered. With WriteLimit=100 and 250
// bytes at offset 0 it takes 100, and the browser is expected to offer the rest from offset 100.
int32_t Write(NPP npp, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    Instance* inst = Of(npp);
    Log("NPP_Write offset=%d len=%d", offset, len);
    // A negative answer tells the browser that the stream failed.
    if (!inst || !stream || !stream->pdata || len < 0) return -1;
    auto* rec = static_cast<StreamRecord*>(stream->pdata);
    // A gap or repeat is noted in the log only; the bytes are still counted and added to the
    // checksum.
    if (static_cast<uint32_t>(offset) != rec->received) Log("  offset skips: expected %u", rec->received);
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(len, inst->Param("WriteLimit", len)));
    rec->crc = crc32(rec->crc, static_cast<const Bytef*>(buffer), static_cast<uInt>(take));
    rec->received += static_cast<uint32_t>(take);
    // Checked after counting: with Cancel=150 and writes of 100 bytes, the second brings the total
    // to 200 and triggers it. The flag is set before the call, so it happens once per stream.
    if (int64_t cancel = inst->Param("Cancel", 0); cancel > 0 && rec->received >= cancel && !rec->cancelled) {
        rec->cancelled = true;
        // The browser may answer with NPP_DestroyStream before this returns, which deletes the
        // record, so rec is not used after this point.
        const NPError e = g_browser.destroystream(npp, stream, NPRES_USER_BREAK);
        Log("cancel -> %d", e);
    }
    return take;
}

void Print(NPP, NPPrint*) {
    Log("NPP_Print");
}

// The paint route of a windowless instance: wParam holds the surface to draw on and lParam the
// area. 1 means handled, and other events get 0.
int16_t HandleEvent(NPP npp, void* event) {
    Instance* inst = Of(npp);
    auto* e = static_cast<NPEvent*>(event);
    Log("NPP_HandleEvent event=%#x", e ? e->event : 0);
    if (inst && e && e->event == ZWM_PAINT) {
        Paint(*inst, reinterpret_cast<ZHostWindow*>(e->wParam),
              reinterpret_cast<const ZHostRect*>(e->lParam));
        return 1;
    }
    return 0;
}

// The token logged here matches the "notify=#" number SetWindow logged for the request, which
// pairs the two lines.
void URLNotify(NPP npp, const char* url, NPReason reason, void* notifyData) {
    Instance* inst = Of(npp);
    Log("NPP_URLNotify url=%s reason=%d notify=%s", url ? url : "(null)", reason,
        inst ? inst->Token(notifyData).c_str() : "?");
}

NPError GetValue(NPP npp, NPPVariable variable, void* value) {
    Log("NPP_GetValue variable=%d", variable);
    // Answered before the instance is looked up, since the browser may ask for the name without
    // one.
    if (variable == NPPVpluginNameString) {
        *static_cast<const char**>(value) = "Recording Plug-in";
        return NPERR_NO_ERROR;
    }
    Instance* inst = Of(npp);
    if (variable == NPPVpluginScriptableNPObject && inst) {
        // Created on the first request and reused. The instance keeps the reference from
        // createobject, and the caller gets one of its own through retainobject, so each side can
        // release independently.
        if (!inst->scriptable) {
            NPObject* object = g_browser.createobject(npp, &kScriptClass);
            if (!object) return NPERR_OUT_OF_MEMORY_ERROR;
            inst->scriptable = reinterpret_cast<Scriptable*>(object);
            inst->scriptable->instance = inst;
        }
        *static_cast<NPObject**>(value) = g_browser.retainobject(&inst->scriptable->header);
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

NPError SetValue(NPP, NPNVariable variable, void*) {
    Log("NPP_SetValue variable=%d", variable);
    return NPERR_NO_ERROR;
}

EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
    Log("NP_GetEntryPoints size=%u", funcs ? funcs->size : 0);
    // A shorter table is refused, because filling it in would write past its end.
    if (!funcs || funcs->size < sizeof(NPPluginFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
    // Major version in the high byte, minor in the low one.
    funcs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    funcs->newp = New;
    funcs->destroy = Destroy;
    funcs->setwindow = SetWindow;
    funcs->newstream = NewStream;
    funcs->destroystream = DestroyStream;
    funcs->asfile = StreamAsFile;
    funcs->writeready = WriteReady;
    funcs->write = Write;
    funcs->print = Print;
    funcs->event = HandleEvent;
    funcs->urlnotify = URLNotify;
    funcs->javaClass = nullptr;
    funcs->getvalue = GetValue;
    funcs->setvalue = SetValue;
    return NPERR_NO_ERROR;
}

EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser) {
    Log("NP_Initialize size=%u version=%u.%u", browser ? browser->size : 0,
        browser ? browser->version >> 8 : 0, browser ? browser->version & 0xFF : 0);
    // A shorter table is refused here as well, since the copy below reads the whole struct.
    if (!browser || browser->size < sizeof(NPNetscapeFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
    g_browser = *browser;
    return NPERR_NO_ERROR;
}

EXPORT NPError NP_Shutdown(void) {
    Log("NP_Shutdown");
    // Emptied so that no pointer into the browser outlives the shutdown.
    g_browser = NPNetscapeFuncs{};
    if (g_log) std::fclose(g_log);
    // Cleared so that a later call to Log opens the file again, appending to what is there,
    // instead of writing to a closed one.
    g_log = nullptr;
    return NPERR_NO_ERROR;
}

}  // namespace recording_plugin
