/*
 * Runs a page's script in a MuJS interpreter and connects it with a plug-in in both directions.
 * The constructor registers the page as the interpreter's context, through which the C callbacks
 * find it again, and then builds the globals. Script values reach the plug-in through ToVariant
 * and come back through PushVariant; a plug-in object is seen by the script as a wrapper that owns
 * one browser reference. Host functions that run the browser or send messages stop the script
 * afterwards if the run has failed. Pages and evaluated texts both go through Protected, which
 * records the first error.
 */
#include "tools/host/PageScript.h"

#include "tools/host/PngFile.h"

#include <mujs.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

// MuJS reports errors by longjmp: the callbacks below keep no object with a
// destructor alive across a call that may throw (js_error, js_to..., js_push...).

namespace vhost {

// Lets the C callbacks, which are plain functions outside the class, reach the page's private
// members. It relies on the context pointer set in the constructor, so no callback may run before
// js_setcontext.
struct PageScript::Access {
    static PageScript& Of(js_State* J) { return *static_cast<PageScript*>(js_getcontext(J)); }
    static Browser& BrowserOf(js_State* J) { return Of(J).m_browser; }
    static void PushVariant(js_State* J, const NPVariant& v) { Of(J).PushVariant(v); }
    static bool ToVariant(js_State* J, int index, NPVariant& out) { return Of(J).ToVariant(index, out); }
    static InputTracker& Input(js_State* J) { return Of(J).m_input; }
    static Browser::Instance* Instance(js_State* J) { return Of(J).m_instance; }
    static int& Alerts(js_State* J) { return Of(J).m_alerts; }
    static std::ostream& Report(js_State* J) { return Of(J).m_report; }
    static void PushObject(js_State* J, NPObject* object, bool element) { Of(J).PushObject(object, element); }
    static bool Evaluating(js_State* J) { return Of(J).m_evaluating > 0; }
    // js_error leaves by longjmp and would skip the destructor of a local string. The text is
    // therefore moved into the page, where the pointer stays valid until the next text is kept.
    static const char* KeepText(js_State* J, std::string text) {
        Of(J).m_scratch = std::move(text);
        return Of(J).m_scratch.c_str();
    }
    static const char* FirstError(js_State* J) { return Of(J).m_error.c_str(); }
    static double PageTime(js_State* J) { return static_cast<double>(Of(J).PageTimeMs()); }
    static bool WriteFrame(js_State* J, const std::string& path, std::string& why) {
        PageScript& page = Of(J);
        Window* window = page.m_browser.WindowOf(page.m_instance);
        // An instance without a window fails here with why left empty.
        return window && WritePng(path, *window, why);
    }
};

namespace {

using Access = PageScript::Access;

constexpr const char* kObjectTag = "NPObject";
// This sizes a plain array on the stack; a growing container would lose its memory when a MuJS
// error jumps past its destructor.
constexpr int kMaxArguments = 16;

// A scriptable object of the plug-in as the page holds it: one browser
// reference for as long as the page's value lives.
struct Wrapped {
    NPObject* object;
    bool element;  // the page's embedded element, which also has its size
};
// One of its methods, taken as a value (plugin.GetWebParam).
struct Method {
    NPObject* object;
    NPIdentifier id;
};

bool Usable(js_State* J, NPObject* object) {
    // The browser is asked first, and the class pointer is read only from an object it reports as
    // alive.
    return object && Access::BrowserOf(J).IsAlive(object) && object->_class;
}

void ReleaseArguments(js_State* J, NPVariant* args, int count) {
    for (int i = 0; i < count; ++i) Access::BrowserOf(J).ReleaseVariantValue(&args[i]);
}

// Converts the arguments, calls the class's invoke and pushes the result. The target comes from
// the function's own data and not from the script's this, so a method stored in a variable still
// reaches its object.
void InvokeMethod(js_State* J) {
    auto* m = static_cast<Method*>(js_currentfunctiondata(J));
    // Slot 0 holds this, so three arguments give a top of 4 and a count of 3.
    const int count = js_gettop(J) - 1;
    // Refused before anything is converted, so the jump leaves no argument unreleased.
    if (count > kMaxArguments) js_rangeerror(J, "more than %d arguments to a plug-in method", kMaxArguments);
    NPVariant args[kMaxArguments] = {};
    for (int i = 0; i < count; ++i) Access::ToVariant(J, i + 1, args[i]);
    NPVariant result{};
    NPObject* o = m->object;
    const bool ok = Usable(J, o) && o->_class->invoke &&
                    o->_class->invoke(o, m->id, args, static_cast<uint32_t>(count), &result);
    // Must come before js_error, which does not return.
    ReleaseArguments(J, args, count);
    if (!ok) {
        Access::BrowserOf(J).ReleaseVariantValue(&result);
        js_error(J, "Error calling method on NPObject.");
    }
    Access::PushVariant(J, result);
    // The push has made its own copy or taken its own reference, so the plug-in's result can be
    // given back.
    Access::BrowserOf(J).ReleaseVariantValue(&result);
}

void FinalizeMethod(js_State* J, void* data) {
    auto* m = static_cast<Method*>(data);
    Access::BrowserOf(J).ReleaseObject(m->object);
    delete m;
}

// The element's own size in pixels, as a browser's element gives it
// (clientWidth, clientHeight): the window's size, which host.resize changes.
// Answers whether name is one of them (its value pushed).
bool PushElementSize(js_State* J, const char* name) {
    const bool width = std::strcmp(name, "clientWidth") == 0;
    if (!width && std::strcmp(name, "clientHeight") != 0) return false;
    Window* window = Access::BrowserOf(J).WindowOf(Access::Instance(J));
    js_pushnumber(J, window ? (width ? window->Width() : window->Height()) : 0);
    return true;
}

// Tests the name without touching the stack, as the put and delete callbacks need; PushElementSize
// would leave a value behind.
bool IsElementSize(const char* name) {
    return std::strcmp(name, "clientWidth") == 0 || std::strcmp(name, "clientHeight") == 0;
}

// MuJS calls this to look a name up: 1 means the value has been pushed, 0 sends the lookup on to
// the wrapper's ordinary properties and its prototype. Methods are tried before properties, so a
// name that is both reads as a function.
int HasProperty(js_State* J, void* data, const char* name) {
    const Wrapped* w = static_cast<Wrapped*>(data);
    // The element's own properties come before the plug-in's, as in a browser.
    if (w->element && PushElementSize(J, name)) return 1;
    NPObject* o = w->object;
    if (!Usable(J, o)) return 0;
    Browser& browser = Access::BrowserOf(J);
    NPIdentifier id = browser.GetStringIdentifier(name);
    if (o->_class->hasMethod && o->_class->hasMethod(o, id)) {
        // Each read makes a new function with its own reference, so the method can outlive the
        // wrapper it was read from. Its length of 0 keeps MuJS from padding missing arguments with
        // undefined, and the plug-in gets the real count.
        auto* m = new Method{browser.RetainObject(o), id};
        js_newcfunctionx(J, InvokeMethod, name, 0, m, FinalizeMethod);
        return 1;
    }
    if (o->_class->hasProperty && o->_class->hasProperty(o, id)) {
        NPVariant result{};
        if (!o->_class->getProperty || !o->_class->getProperty(o, id, &result)) {
            browser.ReleaseVariantValue(&result);
            js_error(J, "Error getting property on NPObject.");
        }
        Access::PushVariant(J, result);
        browser.ReleaseVariantValue(&result);
        return 1;
    }
    return 0;
}

// Handles an assignment, whose value is on top of the stack. Only names the plug-in reports as
// properties go to setProperty; for others, 0 lets MuJS store an ordinary property on the wrapper.
int PutProperty(js_State* J, void* data, const char* name) {
    const Wrapped* w = static_cast<Wrapped*>(data);
    if (w->element && IsElementSize(name)) return 1;  // read-only: an assignment does nothing
    NPObject* o = w->object;
    if (!Usable(J, o)) return 0;
    Browser& browser = Access::BrowserOf(J);
    NPIdentifier id = browser.GetStringIdentifier(name);
    if (!o->_class->hasProperty || !o->_class->hasProperty(o, id)) return 0;
    NPVariant value{};
    Access::ToVariant(J, -1, value);
    const bool ok = o->_class->setProperty && o->_class->setProperty(o, id, &value);
    browser.ReleaseVariantValue(&value);
    if (!ok) js_error(J, "Error setting property on NPObject.");
    return 1;
}

// Splits names as assignment does: the element's sizes ignore the delete, names the plug-in lacks
// fall through to MuJS, and a property it has but does not remove raises an error.
int DeleteProperty(js_State* J, void* data, const char* name) {
    const Wrapped* w = static_cast<Wrapped*>(data);
    if (w->element && IsElementSize(name)) return 1;
    NPObject* o = w->object;
    if (!Usable(J, o)) return 0;
    NPIdentifier id = Access::BrowserOf(J).GetStringIdentifier(name);
    if (!o->_class->hasProperty || !o->_class->hasProperty(o, id)) return 0;
    if (!o->_class->removeProperty || !o->_class->removeProperty(o, id))
        js_error(J, "Error removing property on NPObject.");
    return 1;
}

// Runs when the wrapper is collected or the interpreter is freed, and gives back the reference
// PushObject took.
void FinalizeObject(js_State* J, void* data) {
    auto* w = static_cast<Wrapped*>(data);
    Access::BrowserOf(J).ReleaseObject(w->object);
    delete w;
}

// ---- the page's globals ----

void Alert(js_State* J) {
    // alert() without an argument reports an empty text, not the word undefined.
    const char* text = js_isundefined(J, 1) ? "" : js_tostring(J, 1);
    Access::Report(J) << "alert: " << text << '\n';
    ++Access::Alerts(J);
    js_pushundefined(J);
}

void GetElementById(js_State* J) {
    const char* id = js_tostring(J, 1);
    Browser& browser = Access::BrowserOf(J);
    Browser::Instance* instance = Access::Instance(J);
    const bool match =
        browser.AttributeOf(instance, "id") == id || browser.AttributeOf(instance, "name") == id;
    // An empty id answers null even if an empty attribute equals it.
    if (match && *id) {
        js_getregistry(J, "element");
    } else {
        js_pushnull(J);
    }
}

// The browser runs while the page waits; never from inside a plug-in call.
void NeedPageLevel(js_State* J, const char* what) {
    // A plug-in that evaluates a text is still inside its own call, and running the browser from
    // there would enter it again.
    if (Access::Evaluating(J)) js_error(J, "%s cannot run inside a text the plug-in evaluates", what);
}

void StopOnFailure(js_State* J) {
    // Browser work can lead the plug-in to evaluate a text that fails, which is only recorded.
    // This error then stops the page itself; Fail keeps the earlier message, so the cause is not
    // replaced.
    if (*Access::FirstError(J)) js_error(J, "the run failed: %s", Access::FirstError(J));
}

double Milliseconds(js_State* J, int index) {
    const double ms = js_tonumber(J, index);
    // The negated range also refuses NaN, which is what a missing argument turns into.
    if (!(ms >= 0 && ms <= 1e9)) js_rangeerror(J, "a time of 0 to 1e9 ms, not %g", ms);
    return ms;
}

void HostAdvance(js_State* J) {
    NeedPageLevel(J, "host.advance");
    const double ms = Milliseconds(J, 1);
    // The fraction is dropped: 16.7 runs 16 ms.
    Access::BrowserOf(J).RunFor(static_cast<uint64_t>(ms));
    StopOnFailure(J);
    js_pushnumber(J, Access::PageTime(J));
}

void HostTicks(js_State* J) {
    NeedPageLevel(J, "host.ticks");
    const int ticks = js_tointeger(J, 1);
    if (ticks < 0 || ticks > 1000000) js_rangeerror(J, "0 to 1000000 ticks, not %d", ticks);
    const int fired = Access::BrowserOf(J).RunTicks(ticks);
    StopOnFailure(J);
    js_pushnumber(J, fired);
}

void HostNow(js_State* J) {
    js_pushnumber(J, Access::PageTime(J));
}

int32_t Coordinate(js_State* J, int index) {
    const double v = js_tonumber(J, index);
    if (!(v >= -32768 && v <= 32767)) js_rangeerror(J, "a window coordinate of -32768 to 32767, not %g", v);
    // Rounds down and not toward zero, so -0.5 becomes -1 and stays outside the window. The range
    // checked above is what PointLParam's 16 bits can carry.
    return static_cast<int32_t>(std::floor(v));
}

int ButtonArgument(js_State* J, int index) {
    // The button may be left out, as in mouseDown(10, 20), and is then the left one. The check
    // below keeps the number inside InputTracker's table of three.
    const int button = js_isundefined(J, index) ? 0 : js_tointeger(J, index);
    if (!InputTracker::ValidButton(button))
        js_rangeerror(J, "button 0 (left), 1 (middle) or 2 (right), not %d", button);
    return button;
}

void Send(js_State* J, const InputMessage& m) {
    Access::BrowserOf(J).SendInput(Access::Instance(J), m.message, m.wParam, m.lParam);
}

void HostMouseMove(js_State* J) {
    NeedPageLevel(J, "host.mouseMove");
    Send(J, Access::Input(J).Move(Coordinate(J, 1), Coordinate(J, 2)));
    StopOnFailure(J);
    js_pushundefined(J);
}

void MouseButton(js_State* J, bool down) {
    NeedPageLevel(J, down ? "host.mouseDown" : "host.mouseUp");
    const int32_t x = Coordinate(J, 1), y = Coordinate(J, 2);
    // Every argument is checked before Button changes the held buttons, so a refused call leaves
    // the tracker as it was.
    Send(J, Access::Input(J).Button(x, y, ButtonArgument(J, 3), down));
    StopOnFailure(J);
    js_pushundefined(J);
}
void HostMouseDown(js_State* J) {
    MouseButton(J, true);
}
void HostMouseUp(js_State* J) {
    MouseButton(J, false);
}

void HostDoubleClick(js_State* J) {
    NeedPageLevel(J, "host.doubleClick");
    const int32_t x = Coordinate(J, 1), y = Coordinate(J, 2);
    const int button = ButtonArgument(J, 3);
    // Each call below updates the held buttons, so the four messages carry this button's flag as
    // set, clear, set, clear, and it ends up released.
    InputTracker& input = Access::Input(J);
    // What a window receives of two quick clicks: down, up, double click, up.
    Send(J, input.Button(x, y, button, true));
    Send(J, input.Button(x, y, button, false));
    Send(J, input.DoubleClick(x, y, button));
    Send(J, input.Button(x, y, button, false));
    StopOnFailure(J);
    js_pushundefined(J);
}

void HostWheel(js_State* J) {
    NeedPageLevel(J, "host.wheel");
    const int32_t x = Coordinate(J, 1), y = Coordinate(J, 2);
    const double delta = js_tonumber(J, 3);
    // The delta travels as a signed 16-bit number above the flags in wParam, where -120 becomes
    // 0xFF88. NaN is refused too, as its conversion to an integer would be undefined.
    if (!(delta >= -32768 && delta <= 32767))
        js_rangeerror(J, "a wheel delta of -32768 to 32767, not %g", delta);
    Send(J, Access::Input(J).Wheel(x, y, static_cast<int32_t>(delta)));
    StopOnFailure(J);
    js_pushundefined(J);
}

struct NamedKey {
    const char* name;
    uint32_t vk;
};
// Names match exactly, case included. These keys type no character, so "Space" sends the key
// message alone while " " sends a character as well.
constexpr NamedKey kNamedKeys[] = {
    {"Backspace", kVkBack},  {"Tab", kVkTab},       {"Enter", kVkReturn},  {"Shift", kVkShift},
    {"Control", kVkControl}, {"Alt", kVkMenu},      {"Escape", kVkEscape}, {"Space", kVkSpace},
    {"PageUp", kVkPrior},    {"PageDown", kVkNext}, {"End", kVkEnd},       {"Home", kVkHome},
    {"Left", kVkLeft},       {"Up", kVkUp},         {"Right", kVkRight},   {"Down", kVkDown},
    {"Insert", kVkInsert},   {"Delete", kVkDelete},
};

// A key argument: its virtual key, and the character it types (0 for none).
uint32_t KeyArgument(js_State* J, int index, uint32_t& character) {
    character = 0;
    // A number is a virtual key and a string is text: 7 is key code 7, while "7" is the digit key,
    // code 55, and types a character.
    if (js_isnumber(J, index)) {
        const int vk = js_tointeger(J, index);
        if (vk < 1 || vk > 254) js_rangeerror(J, "a virtual key of 1 to 254, not %d", vk);
        return static_cast<uint32_t>(vk);
    }
    const char* text = js_tostring(J, index);
    if (std::strlen(text) == 1) {
        const unsigned char c = static_cast<unsigned char>(text[0]);
        character = c;
        // Both cases of a letter share one key: "a" gives code 65 with character 97, "A" gives
        // code 65 with character 65.
        if (std::isalpha(c)) return static_cast<uint32_t>(std::toupper(c));
        if (std::isdigit(c)) return c;
        if (c == ' ') return kVkSpace;
    }
    for (const NamedKey& k : kNamedKeys)
        if (std::strcmp(k.name, text) == 0) {
            character = 0;
            return k.vk;
        }
    // Reached by unknown names and by single characters without a key here, such as "+". The call
    // does not return, so no value has to follow it.
    js_rangeerror(J, "no such key: %s", text);
}

// Sends the key message first, then the character for a press that types one. The character is the
// one the page wrote: a held Shift shows in later mouse flags but does not turn "a" into "A".
void Key(js_State* J, bool down) {
    NeedPageLevel(J, down ? "host.keyDown" : "host.keyUp");
    uint32_t character = 0;
    const uint32_t vk = KeyArgument(J, 1, character);
    Send(J, Access::Input(J).Key(vk, down));
    // A window translates a typed key into its character.
    if (down && character) Send(J, InputMessage{ZWM_CHAR, character, 1});
    StopOnFailure(J);
    js_pushundefined(J);
}
void HostKeyDown(js_State* J) {
    Key(J, true);
}
void HostKeyUp(js_State* J) {
    Key(J, false);
}

void HostResize(js_State* J) {
    NeedPageLevel(J, "host.resize");
    const int w = js_tointeger(J, 1), h = js_tointeger(J, 2);
    // A missing side becomes 0 and is refused by the lower bound.
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        js_rangeerror(J, "a window of 1 to 16384 pixels a side, not %dx%d", w, h);
    Access::BrowserOf(J).Resize(Access::Instance(J), w, h);
    StopOnFailure(J);
    js_pushundefined(J);
}

// Answers null on success, otherwise the kept reason. Being a separate function, it destroys its
// string before HostFrame raises the error by longjmp. Callers test the pointer, since the reason
// may be empty.
const char* FrameError(js_State* J, const char* path) {
    std::string why;
    if (Access::WriteFrame(J, path, why)) {
        Access::Report(J) << "frame written: " << path << '\n';
        return nullptr;
    }
    return Access::KeepText(J, why);
}

void HostFrame(js_State* J) {
    NeedPageLevel(J, "host.frame");
    const char* path = js_tostring(J, 1);
    if (!*path) js_error(J, "host.frame needs a file name");
    if (const char* why = FrameError(J, path)) js_error(J, "host.frame: %s", why);
    js_pushundefined(J);
}

// Expects the receiving object on top of the stack and leaves it there, as js_setproperty pops
// only the function.
void DefineFunction(js_State* J, js_CFunction f, const char* name, int length) {
    js_newcfunction(J, f, name, length);
    js_setproperty(J, -2, name);
}

void DefineGlobals(js_State* J) {
    // The global object becomes its own window property, so window.x and a global x are the same
    // variable.
    js_pushglobal(J);
    js_setglobal(J, "window");
    js_newcfunction(J, Alert, "alert", 1);
    js_setglobal(J, "alert");

    js_newobject(J);
    DefineFunction(J, HostAdvance, "advance", 1);
    DefineFunction(J, HostTicks, "ticks", 1);
    DefineFunction(J, HostNow, "now", 0);
    DefineFunction(J, HostMouseMove, "mouseMove", 2);
    // The declared length makes MuJS fill missing arguments with undefined, which ButtonArgument
    // reads as the left button.
    DefineFunction(J, HostMouseDown, "mouseDown", 3);
    DefineFunction(J, HostMouseUp, "mouseUp", 3);
    DefineFunction(J, HostDoubleClick, "doubleClick", 3);
    DefineFunction(J, HostWheel, "wheel", 3);
    DefineFunction(J, HostKeyDown, "keyDown", 1);
    DefineFunction(J, HostKeyUp, "keyUp", 1);
    DefineFunction(J, HostResize, "resize", 2);
    DefineFunction(J, HostFrame, "frame", 1);
    js_setglobal(J, "host");

    // The element: the plug-in's scriptable object, or a plain object when it has none.
    if (NPObject* object = Access::BrowserOf(J).ScriptableObject(Access::Instance(J))) {
        Access::PushObject(J, object, true);
    } else {
        js_newobject(J);
    }
    // Scripts cannot reach the registry, so getElementById still finds the element after a page
    // overwrites document. It is the same wrapper as embeds[0], and the two compare equal.
    js_setregistry(J, "element");

    js_newobject(J);
    js_newarray(J);
    js_getregistry(J, "element");
    js_setindex(J, -2, 0);
    js_setproperty(J, -2, "embeds");
    DefineFunction(J, GetElementById, "getElementById", 1);
    js_setglobal(J, "document");
    // A MuJS C function returns the value on top of its stack, so one is pushed although the
    // constructor drops it.
    js_pushundefined(J);
}

}  // namespace

PageScript::PageScript(Browser& browser, Browser::Instance* instance, std::ostream& report)
    : m_browser(browser), m_instance(instance), m_report(report), m_originMs(browser.GetClock().NowMs()) {
    m_js = js_newstate(nullptr, nullptr, 0);
    if (!m_js) {
        // Failed() is now true before any page runs, and Protected refuses every text while m_js
        // is null.
        m_error = "the page's interpreter could not be made";
        return;
    }
    // Must come before the globals are made, because DefineGlobals already finds the browser
    // through it.
    js_setcontext(m_js, this);
    // The globals are made under the interpreter's protection (it reports failures by longjmp).
    js_newcfunction(m_js, DefineGlobals, "globals", 0);
    js_pushundefined(m_js);
    if (js_pcall(m_js, 0) != 0) m_error = "the page's globals could not be made";
    // js_pcall leaves one value either way, the result or the error.
    js_pop(m_js, 1);
}

// The finalizers run by js_freestate still use m_browser, so the browser must outlive the page.
PageScript::~PageScript() {
    // Frees every page value, and with them the page's references to the plug-in's objects.
    if (m_js) js_freestate(m_js);
}

// Wraps an object under Object.prototype, so scripts can use the usual object methods on it. A new
// wrapper is made on each call, so the same plug-in object pushed twice gives two values that are
// not equal in script.
void PageScript::PushObject(NPObject* object, bool element) {
    js_State* J = m_js;
    js_getglobal(J, "Object");
    js_getproperty(J, -1, "prototype");
    // Drops Object from under its prototype; js_newuserdatax then takes the prototype off the
    // stack.
    js_rot2pop1(J);
    auto* w = new Wrapped{m_browser.RetainObject(object), element};
    js_newuserdatax(J, kObjectTag, w, HasProperty, PutProperty, DeleteProperty, FinalizeObject);
}

// Pushes the script's form of a variant, which stays the caller's to release. A void or unknown
// type becomes undefined.
void PageScript::PushVariant(const NPVariant& v) {
    js_State* J = m_js;
    switch (v.type) {
        case NPVariantType_Null:
            js_pushnull(J);
            return;
        case NPVariantType_Bool:
            js_pushboolean(J, v.value.boolValue);
            return;
        case NPVariantType_Int32:
            js_pushnumber(J, v.value.intValue);
            return;
        case NPVariantType_Double:
            js_pushnumber(J, v.value.doubleValue);
            return;
        case NPVariantType_String:
            if (v.value.stringValue.UTF8Characters) {
                // The length is passed along because an NPString need not end in a null byte, and
                // it is capped because MuJS takes an int.
                js_pushlstring(
                    J, v.value.stringValue.UTF8Characters,
                    static_cast<int>(std::min<uint32_t>(v.value.stringValue.UTF8Length, INT32_MAX)));
            } else {
                js_pushliteral(J, "");
            }
            return;
        case NPVariantType_Object:
            if (v.value.objectValue && m_browser.IsAlive(v.value.objectValue) &&
                !m_browser.IsPageObject(v.value.objectValue)) {
                PushObject(v.value.objectValue, false);
            } else {
                js_pushnull(J);
            }
            return;
        default:
            js_pushundefined(J);
    }
}

// Fills out with a value the caller owns and must give to ReleaseVariantValue. False means that a
// string or a page object could not be made.
bool PageScript::ToVariant(int index, NPVariant& out) {
    js_State* J = m_js;
    out = NPVariant{};
    switch (js_type(J, index)) {
        case JS_ISUNDEFINED:
            out.type = NPVariantType_Void;
            return true;
        case JS_ISNULL:
            out.type = NPVariantType_Null;
            return true;
        case JS_ISBOOLEAN:
            out.type = NPVariantType_Bool;
            out.value.boolValue = js_toboolean(J, index) != 0;
            return true;
        case JS_ISNUMBER: {
            const double d = js_tonumber(J, index);
            // Whole numbers in range go out as Int32, the rest as Double: 3 is an Int32, while
            // 2147483648, 0.5 and NaN are Doubles. Negative zero stays a Double, since an integer
            // would lose its sign.
            if (d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX && !(d == 0 && std::signbit(d))) {
                out.type = NPVariantType_Int32;
                out.value.intValue = static_cast<int32_t>(d);
            } else {
                out.type = NPVariantType_Double;
                out.value.doubleValue = d;
            }
            return true;
        }
        case JS_ISSTRING:
            out = m_browser.MakeString(js_tostring(J, index));
            return out.type == NPVariantType_String;
        default:
            if (js_isuserdata(J, index, kObjectTag)) {
                auto* w = static_cast<Wrapped*>(js_touserdata(J, index, kObjectTag));
                if (m_browser.IsAlive(w->object)) {
                    out.type = NPVariantType_Object;
                    // The variant gets its own reference, separate from the wrapper's.
                    out.value.objectValue = m_browser.RetainObject(w->object);
                    return true;
                }
                out.type = NPVariantType_Null;
                return true;
            }
            // Any other script object: a page object the plug-in can hold but not look into.
            out.type = NPVariantType_Object;
            out.value.objectValue = m_browser.MakePageObject(m_instance);
            return out.value.objectValue != nullptr;
    }
}

// "file:line: message" from the first frame of the trace that names a line
// of script (a syntax error's text names it already).
std::string PageScript::DescribeError(const char* name, const std::string& text, const std::string& trace) {
    std::string where;
    // Takes the first frame that ends in a line number. From "at draw (page.js:12)" the
    // parentheses yield "page.js:12", and the message begins with that; a frame without a colon
    // and digits at its end is passed over.
    for (size_t at = trace.find("at "); at != std::string::npos && where.empty();
         at = trace.find("at ", at + 3)) {
        const size_t end = trace.find('\n', at);
        std::string frame = trace.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
        if (const size_t open = frame.rfind('('); open != std::string::npos && frame.back() == ')')
            frame = frame.substr(open + 1, frame.size() - open - 2);
        const size_t colon = frame.rfind(':');
        if (colon != std::string::npos && colon + 1 < frame.size() &&
            frame.find_first_not_of("0123456789", colon + 1) == std::string::npos)
            where = frame;
    }
    if (!where.empty()) return where + ": " + text;
    // With no usable frame, a text that already names the script is kept as it is. Otherwise,
    // throwing the string boom in page.js gives "page.js: uncaught boom".
    if (text.find(std::string(name) + ":") != std::string::npos) return text;
    return std::string(name) + ": uncaught " + text;
}

// Only kept: the embedding program reports the first error once, where it
// reports every failure of the run.
void PageScript::Fail(std::string message) {
    if (m_error.empty()) m_error = std::move(message);
}

// Compiles and runs a text so that a script error ends here as a recorded failure and a false
// return. It can be nested, when a page calls the plug-in and the plug-in evaluates a text.
bool PageScript::Protected(const char* name, const std::string& source, bool evaluated, NPVariant* result) {
    js_State* J = m_js;
    if (!J) return false;
    bool ok = js_ploadstring(J, name, source.c_str()) == 0;
    if (ok) {
        // The compiled script is on the stack; this undefined is the this value js_pcall expects
        // above it.
        js_pushundefined(J);
        if (evaluated) ++m_evaluating;
        if (m_watchdog) m_watchdog->Enter(name);
        // js_pcall returns normally even when the script throws, so the watchdog's Leave and the
        // nesting count below stay paired with their starts.
        ok = js_pcall(J, 0) == 0;
        if (m_watchdog) m_watchdog->Leave();
        if (evaluated) --m_evaluating;
    }
    if (!ok) {
        // The thrown value. An error's stack trace names the file and line of
        // each frame; it is read before the value is turned into text, which
        // replaces it on the interpreter's stack.
        std::string trace;
        if (js_iserror(J, -1)) {
            js_getproperty(J, -1, "stackTrace");
            if (js_isstring(J, -1)) trace = js_tostring(J, -1);
            js_pop(J, 1);
        }
        const std::string text = js_trystring(J, -1, "an error that cannot be shown");
        js_pop(J, 1);
        Fail(DescribeError(name, text, trace));
        return false;
    }
    // The script's value is still on top of the stack, so it has to be converted before the pop.
    if (result) ToVariant(-1, *result);
    js_pop(J, 1);
    return true;
}

bool PageScript::RunText(const std::string& name, const std::string& source) {
    // An evaluated text can fail while the page itself runs to its end, so the recorded error is
    // checked as well. After one failure, later texts also answer false.
    return Protected(name.c_str(), source, false, nullptr) && !Failed();
}

bool PageScript::RunFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(path + ": cannot read the page");
        return false;
    }
    // Read in binary mode so the bytes reach the interpreter unchanged. The path serves as the
    // script's name, which is how errors come to show it.
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return RunText(path, source);
}

bool PageScript::Evaluate(std::string_view text, NPVariant* result) {
    // Set first, so the caller finds a void result if the text fails.
    if (result) result->type = NPVariantType_Void;
    // The copy supplies the terminating null that a string_view does not promise and c_str()
    // needs.
    return Protected("evaluate", std::string(text), true, result);
}

}  // namespace vhost
