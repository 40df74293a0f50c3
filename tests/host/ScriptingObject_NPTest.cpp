/*
 * Drives the plug-in's scriptable object the way a browser does, through the function table of its
 * NPClass, and checks what comes back and what is passed on. The fixture installs a recording
 * manager behind the web-integration link, creates an instance and asks it for the object; the
 * tests then call methods and properties with hand-built variants. Method calls end up as text
 * lines in the recorder, while UniverseURL is answered without it. Strings handed back belong to
 * the caller and are released through the fake browser. A last test checks the number formatting
 * on its own.
 */
#include "host/ScriptingObject_NP.h"

#include "foundation/text/String.h"
#include "host/PluginEntry.h"
#include "host/WebBrowserNP.h"
#include "tests/host/PluginInstanceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace scripting_object_nptest {

using namespace zplug;

// The web-integration manager as page script's calls reach it: every call
// recorded, answers chosen by the test.
struct ZRecordingWebParams : IZWebIntegrationLink {
    int32_t SetWebParam(const char* name, const char* value) override {
        calls.push_back(std::string("set ") + name + " = " + value);
        return setResult;
    }
    // Fills text and length before returning getResult, even when that is a failure, which lets a
    // test see whether the text survives a failed get. The length leaves out the terminating NUL.
    int32_t GetWebParam(const char* name, CZString& text, int32_t& length) override {
        calls.push_back(std::string("get ") + name);
        text = CZString(getText.c_str());
        length = static_cast<int32_t>(getText.size());
        return getResult;
    }
    void OnRequestEnded(CZDownloadRequest*, int32_t) override {}
    std::vector<std::string> calls;
    // The default of 7 counts as success; the tests use -1 for failure.
    int32_t setResult = 7, getResult = 7;
    std::string getText = "42.00";
};
// The link is installed as a plain function with no context argument, so the current test's
// recorder has to be reached through a global. SetUp points it at the fixture's member and
// TearDown clears it before that member dies.
ZRecordingWebParams* g_params = nullptr;
IZWebIntegrationLink* ParamsLink(CZFramework&) {
    return g_params;
}

// Borrows s without copying, so s must outlive the variant, and such a variant must not be
// released. strlen stops at the first NUL, so a text with a NUL inside has to be built by hand.
NPVariant Str(const char* s) {
    NPVariant v{};
    v.type = NPVariantType_String;
    v.value.stringValue = NPString{s, static_cast<uint32_t>(std::strlen(s))};
    return v;
}
NPVariant Num(double d) {
    NPVariant v{};
    v.type = NPVariantType_Double;
    v.value.doubleValue = d;
    return v;
}
NPVariant Int(int32_t i) {
    NPVariant v{};
    v.type = NPVariantType_Int32;
    v.value.intValue = i;
    return v;
}
NPVariant Bool(bool b) {
    NPVariant v{};
    v.type = NPVariantType_Bool;
    v.value.boolValue = b;
    return v;
}
// Sets the type but no object pointer, so it suits just those calls that refuse an object by its
// type.
NPVariant Obj() {
    NPVariant v{};
    v.type = NPVariantType_Object;
    return v;
}
// Goes by the stored length, as an NPString need not end in NUL. The marker keeps a result of
// another type apart from an empty string.
std::string TextOf(const NPVariant& v) {
    return v.type == NPVariantType_String
               ? std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length)
               : "<not a string>";
}

class ScriptingObject : public ZPluginFixture {
protected:
    // The link is in place before the instance is created. NPP_GetValue hands over a reference of
    // its own, which TearDown gives back.
    void SetUp() override {
        ZPluginFixture::SetUp();
        g_params = &params;
        ZSetWebIntegrationLink(ParamsLink);
        browser = New();
        ASSERT_NE(browser, nullptr);
        ASSERT_EQ(NPP_GetValue(NppOf(browser), NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
        ASSERT_NE(object, nullptr);
        cls = object->_class;
    }
    // Runs even when an ASSERT stopped SetUp halfway, hence the check of object. The reference is
    // dropped while the fake browser and the plug-in are still up, before the base class tears
    // them down.
    void TearDown() override {
        if (object) ZFakeBrowser::ReleaseObject(object);
        ZSetWebIntegrationLink(nullptr);
        g_params = nullptr;
        ZPluginFixture::TearDown();
    }
    NPIdentifier Id(const char* name) { return ZFakeBrowser::GetStringIdentifier(name); }
    // args is a copy that lives until the call returns, so the array passed to the plug-in stays
    // valid throughout.
    bool Invoke(const char* method, std::vector<NPVariant> args, NPVariant& result) {
        return cls->invoke(object, Id(method), args.data(), static_cast<uint32_t>(args.size()), &result);
    }

    ZRecordingWebParams params;
    CZWebBrowserNP* browser = nullptr;
    NPObject* object = nullptr;
    NPClass* cls = nullptr;
};

// The same object answers every request, retained once per request.
TEST_F(ScriptingObject, OneObjectRetainedPerRequest) {
    NPObject* again = nullptr;
    ASSERT_EQ(NPP_GetValue(NppOf(browser), NPPVpluginScriptableNPObject, &again), NPERR_NO_ERROR);
    EXPECT_EQ(again, object);
    // One reference is the instance's, one came from SetUp and one from the request above; the
    // release below brings the count back to 2.
    EXPECT_EQ(object->referenceCount, 3u) << "the instance's and two of the browser's";
    ZFakeBrowser::ReleaseObject(again);
    EXPECT_EQ(cls->structVersion, 1u);
    EXPECT_TRUE(cls->hasMethod(object, Id("GetWebParam")));
    EXPECT_TRUE(cls->hasMethod(object, Id("SetWebParam")));
    // The names are kept apart: UniverseURL is a property and not a method, and it cannot be
    // removed.
    EXPECT_FALSE(cls->hasMethod(object, Id("UniverseURL")));
    EXPECT_TRUE(cls->hasProperty(object, Id("UniverseURL")));
    EXPECT_FALSE(cls->removeProperty(object, Id("UniverseURL")));
    NPVariant r{};
    EXPECT_TRUE(cls->invokeDefault(object, nullptr, 0, &r));
    EXPECT_EQ(r.type, NPVariantType_Void);
}

// Each call: (answer, result, what the manager received).
TEST_F(ScriptingObject, CallsReachTheManagerAsPageText) {
    struct Case {
        const char* what;
        const char* method;
        std::vector<NPVariant> args;
        bool answer;
        std::string result;  // empty: void
        std::string call;    // empty: none
    };
    // Arguments are checked by count and type before anything is passed on, so refused rows expect
    // no recorded call. Accepted values become text: booleans Yes or No, numbers two decimals
    // unless that loses the value, so 2.5 gives "2.50" but 0.004 stays "0.004" rather than "0.00".
    // The second row has length 5, yet the manager sees just the "Ab" before the NUL.
    const std::vector<Case> cases = {
        {"get", "GetWebParam", {Str("Speed")}, true, "42.00", "get Speed"},
        {"get, name cut at NUL",
         "GetWebParam",
         {NPVariant{NPVariantType_String, {.stringValue = {"Ab\0cd", 5}}}},
         true,
         "42.00",
         "get Ab"},
        {"get with a number", "GetWebParam", {Num(1)}, false, "", ""},
        {"get with two arguments", "GetWebParam", {Str("a"), Str("b")}, false, "", ""},
        {"set true", "SetWebParam", {Str("On"), Bool(true)}, true, "", "set On = Yes"},
        {"set false", "SetWebParam", {Str("On"), Bool(false)}, true, "", "set On = No"},
        {"set long", "SetWebParam", {Str("N"), Int(-12)}, true, "", "set N = -12"},
        {"set 2.5", "SetWebParam", {Str("X"), Num(2.5)}, true, "", "set X = 2.50"},
        {"set 0.004", "SetWebParam", {Str("X"), Num(0.004)}, true, "", "set X = 0.004"},
        {"set string", "SetWebParam", {Str("S"), Str("text")}, true, "", "set S = text"},
        {"set object", "SetWebParam", {Str("S"), Obj()}, false, "", ""},
        {"set one argument", "SetWebParam", {Str("S")}, false, "", ""},
        {"set number name", "SetWebParam", {Num(1), Str("v")}, false, "", ""},
        {"unknown method", "Other", {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params.calls.clear();
        NPVariant result{};
        // Starts as a type that no row expects, so a void result proves that the call wrote it, in
        // refused calls too.
        result.type = NPVariantType_Int32;
        EXPECT_EQ(Invoke(c.method, c.args, result), c.answer);
        if (c.result.empty()) {
            EXPECT_EQ(result.type, NPVariantType_Void);
        } else {
            EXPECT_EQ(TextOf(result), c.result);
            // The returned string is the caller's to free.
            ZFakeBrowser::ReleaseVariantValue(&result);
        }
        EXPECT_EQ(params.calls,
                  c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }
    // A failing manager makes the call fail; the get still hands back a string.
    params.setResult = -1;
    params.getResult = -1;
    NPVariant result{};
    EXPECT_FALSE(Invoke("SetWebParam", {Str("a"), Str("b")}, result));
    // False does not mean there is nothing to free: the result still holds a string.
    EXPECT_FALSE(Invoke("GetWebParam", {Str("a")}, result));
    EXPECT_EQ(TextOf(result), "42.00");
    ZFakeBrowser::ReleaseVariantValue(&result);
}

// Without a manager (no framework has one yet) every call answers false.
TEST_F(ScriptingObject, WithoutAManagerCallsFail) {
    // Replaces the link that SetUp installed. The get then fails with an empty string, not with
    // void, so it is released as well.
    ZSetWebIntegrationLink(nullptr);
    NPVariant result{};
    EXPECT_FALSE(Invoke("SetWebParam", {Str("a"), Str("b")}, result));
    EXPECT_FALSE(Invoke("GetWebParam", {Str("a")}, result));
    EXPECT_EQ(TextOf(result), "");
    ZFakeBrowser::ReleaseVariantValue(&result);
}

// UniverseURL: empty before a stream, refused without the stream
// extension, stored otherwise; after invalidate nothing answers.
TEST_F(ScriptingObject, UniverseURLProperty) {
    NPVariant result{};
    ASSERT_TRUE(cls->getProperty(object, Id("UniverseURL"), &result));
    EXPECT_EQ(TextOf(result), "");
    ZFakeBrowser::ReleaseVariantValue(&result);

    NPVariant bad = Str("notes.txt");
    // The value is a string, but its extension is not one of a stream, so the property stays
    // empty.
    EXPECT_FALSE(cls->setProperty(object, Id("UniverseURL"), &bad));
    NPVariant good = Str("world.ivx");
    EXPECT_TRUE(cls->setProperty(object, Id("UniverseURL"), &good));
    EXPECT_TRUE(ZFakeBrowser::Get().urls.empty()) << "no reload before the page's stream ended";
    NPVariant number = Num(3);
    // A refused value leaves the stored one alone, as the read below shows with "world.ivx".
    EXPECT_FALSE(cls->setProperty(object, Id("UniverseURL"), &number));
    ASSERT_TRUE(cls->getProperty(object, Id("UniverseURL"), &result));
    EXPECT_EQ(TextOf(result), "world.ivx");
    ZFakeBrowser::ReleaseVariantValue(&result);
    EXPECT_FALSE(cls->getProperty(object, Id("Other"), &result));

    // The browser's reference outlives this call, so the object can still be called and must
    // refuse; TearDown releases it later.
    cls->invalidate(object);
    EXPECT_FALSE(cls->getProperty(object, Id("UniverseURL"), &result));
    EXPECT_FALSE(cls->setProperty(object, Id("UniverseURL"), &good));
    EXPECT_FALSE(Invoke("GetWebParam", {Str("a")}, result));
    // Covers the whole test: neither the property accesses nor the call after invalidate reached
    // the manager.
    EXPECT_TRUE(params.calls.empty());
}

TEST(ScriptingObjectNumbers, TwoDecimalsOrTheShortestExactText) {
    // Two decimals are kept when they give the value back, as "0.10" does for 0.1. Otherwise the
    // text is exact to float precision, not double: 1/3 gives the eight digits 0.33333334.
    const std::pair<double, const char*> cases[] = {{2.5, "2.50"}, {0.004, "0.004"},
                                                    {1.0, "1.00"}, {-3.25, "-3.25"},
                                                    {0.1, "0.10"}, {1.0 / 3.0, "0.33333334"}};
    for (const auto& [value, text] : cases) {
        char out[64];
        CZScriptingObject_NP::FormatNumber(value, out, sizeof out);
        EXPECT_STREQ(out, text) << value;
    }
}

}  // namespace scripting_object_nptest
