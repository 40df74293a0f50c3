/*
 * Plays both sides that a plug-in instance talks to, browser and window host, in one process,
 * recording the calls and moving time only when a test asks. The browser's functions find their
 * state through one shared object, the host services through the window's host pointer. SetUp
 * empties the shared records; a test then makes instances with New, gives them windows from
 * MakeWindow and feeds streams with Deliver. TearDown destroys the instances before their windows,
 * shuts the plug-in down, and only then checks that no browser memory or scripting object is left.
 */
#pragma once
// Doubles for the plug-in instance's tests: a browser whose function table
// records every call the instance makes (URL requests, stream refusals,
// invalidations, scripting objects with real reference counts, NPN_MemAlloc
// blocks counted), a host window with a manual clock whose services record
// timers, capture, focus, cursors, message boxes and the attached handler,
// and a view manager for the instance's frameworks that opens real OSMesa
// ports. A fixture installs the browser with NP_Initialize and the view
// manager link, and takes both down again.
#include "framework/hub/Framework.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/ViewMgr.h"
#include "host/BrowserFuncs.h"
#include "host/PluginEntry.h"
#include "host/WebBrowserNP.h"
#include "platform/windows/GLContext.h"
#include "scene/objects/Camera.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zplug {

// ---- The browser ---------------------------------------------------------------------------

struct ZFakeBrowser {
    // Both URL functions record here: notify tells which one was called, and notifyData keeps the
    // pointer given to the notifying one.
    struct UrlCall {
        std::string url;
        std::string target;
        bool notify = false;
        void* notifyData = nullptr;
    };
    std::vector<UrlCall> urls;
    std::vector<std::pair<NPStream*, NPReason>> destroyed;
    std::vector<NPRect> invalidated;
    int forceRedraws = 0;
    std::vector<std::string> evaluated;
    // A test sets this to make the notifying request fail; the call is recorded in urls all the
    // same.
    NPError getURLNotifyResult = NPERR_NO_ERROR;
    bool evaluateResult = true;
    bool documentIsObject = true;
    // Keyed by address, with the size asked for.
    std::map<void*, size_t> blocks;  // NPN_MemAlloc blocks alive
    // Each name owns one heap byte whose address serves as its identifier; the byte's value means
    // nothing.
    std::map<std::string, std::unique_ptr<char>> identifiers;
    std::set<NPObject*> objects;  // alive objects
    // window and document are cached without a reference of their own: the callers hold the
    // counts, and ReleaseObject nulls the pointer when the last one goes.
    NPObject* window = nullptr;
    NPObject* document = nullptr;
    int releasedVariants = 0;
    // Has no allocate or deallocate, so window and document are made with new and removed with
    // delete.
    NPClass plainClass{};

    static ZFakeBrowser& Get() {
        static ZFakeBrowser browser;
        return browser;
    }
    void Clear() {
        // The blocks must be freed before the assignment, which replaces the map and with it the
        // browser's record of their addresses.
        for (auto& [p, n] : blocks) std::free(p);
        *this = ZFakeBrowser();
    }
    ZFakeBrowser() = default;
    // identifiers and plainClass are not taken over, so they survive Clear: an identifier obtained
    // earlier stays a valid pointer, and the same name still gives the same one.
    ZFakeBrowser& operator=(ZFakeBrowser&& o) noexcept {
        urls = std::move(o.urls);
        destroyed = std::move(o.destroyed);
        invalidated = std::move(o.invalidated);
        forceRedraws = o.forceRedraws;
        evaluated = std::move(o.evaluated);
        getURLNotifyResult = o.getURLNotifyResult;
        evaluateResult = o.evaluateResult;
        documentIsObject = o.documentIsObject;
        blocks = std::move(o.blocks);
        objects = std::move(o.objects);
        window = document = nullptr;
        releasedVariants = 0;
        return *this;
    }

    static NPError GetURL(NPP, const char* url, const char* target) {
        Get().urls.push_back({url ? url : "", target ? target : "", false, nullptr});
        return NPERR_NO_ERROR;
    }
    static NPError GetURLNotify(NPP, const char* url, const char* target, void* data) {
        Get().urls.push_back({url ? url : "", target ? target : "", true, data});
        return Get().getURLNotifyResult;
    }
    static NPError DestroyStream(NPP, NPStream* stream, NPReason reason) {
        Get().destroyed.emplace_back(stream, reason);
        return NPERR_NO_ERROR;
    }
    static void* MemAlloc(uint32_t size) {
        // A request for 0 bytes gets a block of one, because malloc(0) may answer null; the
        // recorded size stays 0.
        void* p = std::malloc(size ? size : 1);
        Get().blocks[p] = size;
        return p;
    }
    static void MemFree(void* p) {
        if (!p) return;
        Get().blocks.erase(p);
        std::free(p);
    }
    static NPError GetValue(NPP, NPNVariable variable, void* value) {
        if (variable == NPNVnetscapeWindow) {
            *static_cast<void**>(value) = nullptr;
            return NPERR_NO_ERROR;
        }
        if (variable == NPNVWindowNPObject) {
            ZFakeBrowser& b = Get();
            // The first caller gets the reference that CreateObject starts with, later callers add
            // one each: two queries leave a count of 2 and need two releases.
            if (!b.window)
                b.window = CreateObject(nullptr, &b.plainClass);
            else
                RetainObject(b.window);
            *static_cast<NPObject**>(value) = b.window;
            return NPERR_NO_ERROR;
        }
        return NPERR_GENERIC_ERROR;
    }
    static NPError SetValue(NPP, NPPVariable, void*) { return NPERR_NO_ERROR; }
    static void InvalidateRect(NPP, NPRect* r) { Get().invalidated.push_back(*r); }
    static void ForceRedraw(NPP) { ++Get().forceRedraws; }
    static NPIdentifier GetStringIdentifier(const NPUTF8* name) {
        // A null name and an empty one share a slot. The byte is made on first use, so asking
        // again for a name gives the same address.
        auto& slot = Get().identifiers[name ? name : ""];
        if (!slot) slot.reset(new char(0));
        return slot.get();
    }
    static NPObject* CreateObject(NPP npp, NPClass* c) {
        // A class with its own allocate decides how the object is made, and its deallocate has to
        // match; class and count are set here in both cases.
        NPObject* o = c && c->allocate ? c->allocate(npp, c) : new NPObject{};
        if (!o) return nullptr;
        o->_class = c;
        o->referenceCount = 1;
        Get().objects.insert(o);
        return o;
    }
    static NPObject* RetainObject(NPObject* o) {
        if (o) ++o->referenceCount;
        return o;
    }
    static void ReleaseObject(NPObject* o) {
        // A count going from 2 to 1 returns here; one going from 1 to 0 goes on to the removal.
        if (!o || --o->referenceCount) return;
        Get().objects.erase(o);
        // Dropping the cached pointer makes the next GetValue or GetProperty create a fresh object
        // instead of retaining a deleted one.
        if (o == Get().window) Get().window = nullptr;
        if (o == Get().document) Get().document = nullptr;
        if (o->_class && o->_class->deallocate)
            o->_class->deallocate(o);
        else
            delete o;
    }
    static bool Evaluate(NPP, NPObject*, NPString* script, NPVariant* result) {
        // An NPString need not end in a zero byte, so its length decides how much is copied.
        Get().evaluated.emplace_back(script->UTF8Characters, script->UTF8Length);
        // The result is filled even when evaluateResult makes the call report failure.
        result->type = NPVariantType_Int32;
        result->value.intValue = 1;
        return Get().evaluateResult;
    }
    static bool GetProperty(NPP, NPObject*, NPIdentifier, NPVariant* result) {
        // The property name is ignored: the answer is the document, or a null variant when
        // documentIsObject is off. Both cases return true, so the caller has to look at the
        // variant's type.
        ZFakeBrowser& b = Get();
        if (!b.documentIsObject) {
            result->type = NPVariantType_Null;
            return true;
        }
        if (!b.document)
            b.document = CreateObject(nullptr, &b.plainClass);
        else
            RetainObject(b.document);
        result->type = NPVariantType_Object;
        result->value.objectValue = b.document;
        return true;
    }
    static void ReleaseVariantValue(NPVariant* v) {
        ++Get().releasedVariants;
        // The characters must come from MemAlloc, since MemFree passes them on to free.
        if (v->type == NPVariantType_String)
            MemFree(const_cast<NPUTF8*>(v->value.stringValue.UTF8Characters));
        if (v->type == NPVariantType_Object) ReleaseObject(v->value.objectValue);
        // With the type now void, a second release of the same variant only raises
        // releasedVariants and leaves counts and blocks alone.
        v->type = NPVariantType_Void;
    }

    static NPNetscapeFuncs Table(uint16_t minor) {
        // Value-initialised, so the entries not assigned below are null.
        NPNetscapeFuncs t{};
        t.size = sizeof t;
        t.version = minor;
        t.geturl = GetURL;
        t.geturlnotify = GetURLNotify;
        t.destroystream = DestroyStream;
        t.memalloc = MemAlloc;
        t.memfree = MemFree;
        t.getvalue = GetValue;
        t.setvalue = SetValue;
        t.invalidaterect = InvalidateRect;
        t.forceredraw = ForceRedraw;
        t.getstringidentifier = GetStringIdentifier;
        t.createobject = CreateObject;
        t.retainobject = RetainObject;
        t.releaseobject = ReleaseObject;
        t.evaluate = Evaluate;
        t.getproperty = GetProperty;
        t.releasevariantvalue = ReleaseVariantValue;
        return t;
    }
};

// ---- The host window ------------------------------------------------------------------------

class ZFakeHostWindow {
public:
    // The lambdas capture nothing, as they must to become plain function pointers, and find this
    // object through window.host. Rows are packed: a width of 160 gives a stride of 640 bytes.
    ZFakeHostWindow(int32_t width, int32_t height) {
        services.size = sizeof services;
        services.version = ZHOST_WINDOW_VERSION;
        services.now_ms = [](ZHostWindow* w) { return Self(w).now; };
        services.set_timer = [](ZHostWindow* w, uint32_t id, uint32_t interval, ZHostTimerProc proc,
                                void* user) {
            // Setting an id again replaces its timer. Only the first due time is kept, not the
            // interval: 16 ms set at 1000 is due at 1016.
            Self(w).timers[id] = Timer{Self(w).now + interval, proc, user};
            return int32_t{1};
        };
        // Answers 1 when the timer existed and 0 when it did not.
        services.kill_timer = [](ZHostWindow* w, uint32_t id) { return int32_t(Self(w).timers.erase(id)); };
        services.invalidate = [](ZHostWindow* w, const ZHostRect*) { ++Self(w).invalidates; };
        services.present = [](ZHostWindow* w, const ZHostRect*) { ++Self(w).presents; };
        services.set_capture = [](ZHostWindow* w, int32_t on) { Self(w).captures.push_back(on != 0); };
        // Capture, like focus below, reads as not held even after it was set; the setters only
        // record.
        services.has_capture = [](ZHostWindow*) { return int32_t{0}; };
        services.set_focus = [](ZHostWindow* w) { ++Self(w).focuses; };
        services.has_focus = [](ZHostWindow*) { return int32_t{0}; };
        services.set_cursor = [](ZHostWindow* w, uint32_t c) { Self(w).cursors.push_back(c); };
        services.message_box = [](ZHostWindow* w, const char* text, const char* caption, uint32_t) {
            Self(w).boxes.push_back(std::string(caption) + ": " + text);
            return int32_t{1};
        };
        services.set_message_handler = [](ZHostWindow* w, ZHostMessageProc proc, void* user) {
            Self(w).handler = proc;
            Self(w).user = user;
        };
        window.size = sizeof window;
        window.version = ZHOST_WINDOW_VERSION;
        window.services = &services;
        window.width = width;
        window.height = height;
        window.stride = width * 4;
        window.pixelFormat = ZHOST_PIXELS_RGBA8;
        window.host = this;
        // Bytes that nothing writes keep the value 0x77, so a test can tell them from drawn ones.
        surface.assign(static_cast<size_t>(window.stride) * static_cast<size_t>(height), 0x77);
        window.pixels = surface.data();
    }
    // Runs while window is still a live member, so the address passed is valid.
    ~ZFakeHostWindow() { ZGLDeviceContext::ForgetWindow(&window); }
    // A copy would keep host, services and pixels pointing into the original.
    ZFakeHostWindow(const ZFakeHostWindow&) = delete;
    ZFakeHostWindow& operator=(const ZFakeHostWindow&) = delete;

    int64_t Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
        // An unusual value, so that a missing handler is not mistaken for an answer of 0.
        if (!handler) return -12345;
        ZHostMessage m{message, 0, wParam, lParam};
        return handler(user, &window, &m);
    }
    // Advances the clock by ms, firing due timers as the host's loop does.
    void Run(uint64_t ms, uint64_t step = 5) {
        // The clock moves in whole steps and can pass ms: 12 ms in steps of 5 takes three steps
        // and adds 15. The step must not be 0, or the loop would not end.
        for (uint64_t t = 0; t < ms; t += step) {
            now += step;
            for (auto it = timers.begin(); it != timers.end();) {
                const uint32_t id = it->first;
                // The timer is copied and the iterator moved on before the call, because the
                // procedure may kill its own timer and so erase this entry.
                Timer timer = it->second;
                ++it;
                if (timer.due <= now && timer.proc) {
                    // Rearmed before the call, so that a kill or a new set_timer from the
                    // procedure wins. The repeat is 10 ms whatever the first interval was: in
                    // steps of 5, a timer set at 1000 with 16 ms fires at 1020 and again at 1030.
                    timers[id].due = now + 10;
                    timer.proc(timer.user, &window, id, now);
                }
            }
        }
    }
    // Does no range check. With a width of 160, the pixel (2, 1) starts at byte 640 + 8 = 648.
    const uint8_t* At(int32_t x, int32_t y) const {
        return surface.data() + static_cast<size_t>(y) * static_cast<size_t>(window.stride) +
               static_cast<size_t>(x) * 4;
    }
    // Position and clip rectangle stay 0. The record points at this object's window and must not
    // outlive it.
    NPWindow Record(NPWindowType type = NPWindowTypeWindow) {
        NPWindow r{};
        r.window = &window;
        r.width = static_cast<uint32_t>(window.width);
        r.height = static_cast<uint32_t>(window.height);
        r.type = type;
        return r;
    }

    struct Timer {
        // An absolute time on the clock of now, not the time remaining.
        uint64_t due;
        ZHostTimerProc proc;
        void* user;
    };
    ZHostServices services{};
    ZHostWindow window{};
    std::vector<uint8_t> surface;
    uint64_t now = 1000;
    std::map<uint32_t, Timer> timers;
    int invalidates = 0, presents = 0, focuses = 0;
    // True for a capture taken and false for one released, in call order.
    std::vector<bool> captures;
    std::vector<uint32_t> cursors;
    std::vector<std::string> boxes;
    ZHostMessageProc handler = nullptr;
    void* user = nullptr;

private:
    static ZFakeHostWindow& Self(ZHostWindow* w) { return *static_cast<ZFakeHostWindow*>(w->host); }
};

// The view manager of an instance's framework.
inline CZViewMgr* ViewsOf(CZWebBrowserNP* browser) {
    // Also null while the browser has no engine.
    return browser && browser->GetEngine() ? browser->GetEngine()->GetViewMgr() : nullptr;
}

// The web-integration manager as the instance reaches it: the statuses of
// the requests that ended, and the files delivered, in order.
struct ZRecordingWebIntegration : IZWebIntegrationLink {
    int32_t SetWebParam(const char*, const char*) override { return -1; }
    // Fails without touching the output arguments.
    int32_t GetWebParam(const char*, CZString&, int32_t&) override { return -1; }
    void OnRequestEnded(CZDownloadRequest*, int32_t status) override { ended.push_back(status); }
    void OnFileDelivered(CZDownloadRequest* request, const CZFilePath& path) override {
        // A path without text is stored as an empty string. The request is kept as a bare pointer,
        // which does not keep it alive.
        delivered.emplace_back(request, path.GetText() ? path.GetText() : "");
    }
    std::vector<int32_t> ended;
    std::vector<std::pair<CZDownloadRequest*, std::string>> delivered;
    static ZRecordingWebIntegration& Get() {
        static ZRecordingWebIntegration web;
        return web;
    }
    // The framework is ignored, so the requests of several instances end up in one record.
    static IZWebIntegrationLink* Link(CZFramework&) { return &Get(); }
};

// ---- The fixture ------------------------------------------------------------------------------

class ZPluginFixture : public ::testing::Test {
protected:
    void Install(uint16_t minor) {
        ZFakeBrowser::Get().Clear();
        // Kept in a member, so the address given to NP_Initialize stays valid as long as the
        // fixture.
        table = ZFakeBrowser::Table(minor);
        ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
    }
    void SetUp() override {
        Install(27);
        // The recorder is static and outlives a test, so what an earlier one left has to go.
        ZRecordingWebIntegration::Get().ended.clear();
        ZRecordingWebIntegration::Get().delivered.clear();
        ZSetWebIntegrationLink(ZRecordingWebIntegration::Link);
    }
    void TearDown() override {
        // A null pdata, as after a refused New, means there is nothing to destroy.
        for (auto& npp : instances)
            if (npp->pdata) NPP_Destroy(npp.get(), nullptr);
        instances.clear();
        windows.clear();
        ZSetWebIntegrationLink(nullptr);
        NP_Shutdown();
        ZFakeBrowser& b = ZFakeBrowser::Get();
        // Checked after NP_Shutdown, so that what the plug-in gives back while closing does not
        // count as left over.
        EXPECT_TRUE(b.blocks.empty()) << "NPN_MemAlloc blocks left";
        EXPECT_TRUE(b.objects.empty()) << "scripting objects left";
        b.Clear();
    }

    // NPP_New with the page attributes; null when the plug-in refuses.
    CZWebBrowserNP* New(std::vector<std::pair<std::string, std::string>> attributes = {},
                        uint16_t mode = NP_EMBED, NPError* result = nullptr) {
        // Held by pointer, so that the NPP keeps its address while the vector grows.
        instances.push_back(std::make_unique<NPP_t>());
        NPP npp = instances.back().get();
        // These point into the strings of attributes, which is New's own copy, and are valid only
        // until New returns.
        std::vector<char*> names, values;
        for (auto& [n, v] : attributes) {
            names.push_back(n.data());
            values.push_back(v.data());
        }
        const NPError r = NPP_New(const_cast<char*>("application/x-varnel"), npp, mode,
                                  static_cast<int16_t>(names.size()), names.data(), values.data(), nullptr);
        if (result) *result = r;
        return static_cast<CZWebBrowserNP*>(npp->pdata);
    }
    static NPP NppOf(CZWebBrowserNP* b) { return b->GetInstance(); }

    // Delivers the bytes as a stream in chunks of the sizes `next` gives,
    // as a browser does: write-ready bounds each write; a write answering 0
    // or less ends the delivery. Answers the number of bytes taken.
    template <typename Next>
    size_t Deliver(CZWebBrowserNP* b, NPStream& stream, const std::vector<uint8_t>& bytes, Next next,
                   int* zeroWrites = nullptr, NPReason* endReason = nullptr) {
        // Empty input makes no plug-in call and ends with NPRES_DONE. The stream is not destroyed
        // here: the caller gets the reason through endReason and does that itself.
        size_t at = 0;
        int stuck = 0;
        NPReason reason = NPRES_DONE;
        while (at < bytes.size()) {
            const int32_t ready = NPP_WriteReady(NppOf(b), &stream);
            if (ready <= 0) {
                reason = NPRES_NETWORK_ERR;
                break;
            }
            // The smallest of the three wins: for 10 bytes, with next giving 4 and 8 ready, the
            // plug-in is offered 4, 4 and then 2 if it takes them whole.
            size_t n = std::min<size_t>({next(), static_cast<size_t>(ready), bytes.size() - at});
            // A fresh copy for each write, gone after it, so the plug-in cannot rely on the buffer
            // once NPP_Write has returned.
            std::vector<uint8_t> chunk(bytes.begin() + static_cast<long>(at),
                                       bytes.begin() + static_cast<long>(at + n));
            const int32_t took =
                NPP_Write(NppOf(b), &stream, static_cast<int32_t>(at), static_cast<int32_t>(n), chunk.data());
            // A write that takes nothing is tried again from the same offset, with write-ready and
            // next asked anew. The 101st such write in a row ends the delivery as a network error.
            if (took == 0) {
                if (zeroWrites) ++*zeroWrites;
                if (++stuck > 100) {
                    reason = NPRES_NETWORK_ERR;
                    break;
                }
                continue;
            }
            if (took < 0) {
                reason = NPRES_NETWORK_ERR;
                break;
            }
            // Progress starts the count again, so only zero writes in a row add up.
            stuck = 0;
            // Moves on by what was taken, not by what was offered, so the rest of a partly taken
            // chunk is offered again.
            at += static_cast<size_t>(took);
        }
        if (endReason) *endReason = reason;
        return at;
    }

    // A window that outlives every instance of the test (the host destroys
    // a window only after NPP_Destroy).
    ZFakeHostWindow& MakeWindow(int32_t width, int32_t height) {
        // Held by pointer, because window.host and the references handed out need an address that
        // stays put as the vector grows.
        windows.push_back(std::make_unique<ZFakeHostWindow>(width, height));
        return *windows.back();
    }

    NPNetscapeFuncs table{};
    std::vector<std::unique_ptr<NPP_t>> instances;
    std::vector<std::unique_ptr<ZFakeHostWindow>> windows;
};

}  // namespace zplug
