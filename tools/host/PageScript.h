#pragma once
// The page of one embedded object, run by a real JavaScript interpreter
// (MuJS). The page sees `window` (the global object), `document` (with the
// element as `document.embeds[0]` and through `document.getElementById`),
// the element's scriptable object (its methods and properties forwarded
// through the plug-in's NPClass; its size in pixels, `clientWidth` and
// `clientHeight`, is the browser's), `alert` (reported) and a `host` object for
// what a user and the browser do:
//   host.advance(ms)         runs the browser for ms on its clock (streams, timers, painting)
//   host.ticks(n)            runs it until n timer ticks have fired
//   host.now()               the clock in ms since the page was made: a page made anew
//                            (the soak's next round) starts at 0, as a browser's page
//                            measures from its own start; host.advance answers the same
//   host.mouseMove(x, y), host.mouseDown(x, y[, button]), host.mouseUp(x, y[, button]),
//   host.doubleClick(x, y[, button]), host.wheel(x, y, delta)
//                            window messages, buttons 0 left, 1 middle, 2 right, delta 120 a notch
//   host.keyDown(key), host.keyUp(key)
//                            key: a virtual-key number, one character, or a name ("Shift", "Left", ...)
//   host.resize(w, h)        a new window size
//   host.frame(path)         writes the window's surface as PNG
// Texts the plug-in hands to NPN_Evaluate run in the same interpreter. An
// uncaught error, in the page or in an evaluated text, fails the run; the
// first is kept with its file and line (Error()) for the caller to report.
#include "host/NPAPI.h"
#include "tools/host/Browser.h"
#include "tools/host/InputMessages.h"
#include "tools/host/ScriptWatchdog.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

struct js_State;

namespace vhost {

class PageScript {
public:
    PageScript(Browser& browser, Browser::Instance* instance, std::ostream& report);
    ~PageScript();
    PageScript(const PageScript&) = delete;
    PageScript& operator=(const PageScript&) = delete;

    // Runs a page file; false (the run failed) on a syntax error or an uncaught error.
    bool RunFile(const std::string& path);
    // Runs a text as a page named `name` (tests, and the file's contents).
    bool RunText(const std::string& name, const std::string& source);
    // NPN_Evaluate: runs the text, its value as the result.
    bool Evaluate(std::string_view text, NPVariant* result);
    // Told whenever a script starts and ends (null: none watches).
    void SetWatchdog(ScriptWatchdog* watchdog) { m_watchdog = watchdog; }

    // The first error that failed the run ("file:line: message"), empty while none.
    const std::string& Error() const { return m_error; }
    bool Failed() const { return !m_error.empty(); }
    int Alerts() const { return m_alerts; }
    // The browser's clock since this page was made (host.now()).
    uint64_t PageTimeMs() const { return m_browser.GetClock().NowMs() - m_originMs; }

    // Used by the interpreter's callbacks.
    struct Access;

private:
    bool Protected(const char* name, const std::string& source, bool evaluated, NPVariant* result);
    void Fail(std::string message);
    static std::string DescribeError(const char* name, const std::string& text, const std::string& trace);
    void PushVariant(const NPVariant& value);
    bool ToVariant(int index, NPVariant& out);
    void PushObject(NPObject* object, bool element);

    Browser& m_browser;
    Browser::Instance* m_instance;
    std::ostream& m_report;
    uint64_t m_originMs;  // the browser's clock when the page was made
    js_State* m_js = nullptr;
    InputTracker m_input;
    std::string m_error;
    std::string m_scratch;  // an error text handed to the interpreter
    int m_alerts = 0;
    int m_evaluating = 0;  // nesting of NPN_Evaluate texts
    ScriptWatchdog* m_watchdog = nullptr;
};

}  // namespace vhost
