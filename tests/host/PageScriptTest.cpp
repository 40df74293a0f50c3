// The page's script against the recording plug-in: what a page does reaches
// the plug-in as the window contract says, and the plug-in's object answers
// the page through its class.
#include "tools/host/PageScript.h"

#include "tests/host/RecordingPage.h"

#include <gtest/gtest.h>

namespace page_script_test {

using hosttest::RecordingPage;
using Strings = std::vector<std::string>;

using PageScriptTest = RecordingPage;

// With a 30 ms timer, two ticks bring the clock to 60 and the advance of 45 brings it to 105. That
// passes the due time 90 but not 120, so there are three calls, each stamped with its due time and
// not with the end of the advance.
TEST_F(PageScriptTest, ClockStepsArriveAsTimerTicks) {
    Open({{"Timer", "30"}});
    ASSERT_TRUE(script->RunText("page.js",
                                "host.ticks(2); var t = host.now(); host.advance(45);\n"
                                "if (t !== 60 || host.now() !== 105) throw new Error('clock ' + t);"))
        << script->Error();
    EXPECT_EQ(Lines("timer"), (Strings{"timer id=1 now=30", "timer id=1 now=60", "timer id=1 now=90"}));
}

TEST_F(PageScriptTest, APageMadeAnewMeasuresFromItsOwnStartWhileTheBrowsersClockRunsOn) {
    Open({{"Timer", "30"}});
    ASSERT_TRUE(script->RunText("first.js", "host.advance(95);")) << script->Error();
    // The next page (a soak's next round, a page loaded again) on the same browser.
    script = std::make_unique<vhost::PageScript>(*browser, instance, report);
    // The new script is built before the assignment destroys the old one, so for a moment both
    // exist on the same browser and instance. The new page starts at 0 although the browser
    // already stands at 95, and advance returns the page's own time, 40.
    ASSERT_TRUE(
        script->RunText("second.js",
                        "var t0 = host.now(), t1 = host.advance(40);\n"
                        "if (t0 !== 0 || t1 !== 40 || host.now() !== 40) throw new Error(t0 + ' ' + t1);"))
        << script->Error();
    // 95 from the first page plus 40 from the second. A timer restarted with the new page would
    // have ticked at 125 instead of 120.
    EXPECT_EQ(browser->GetClock().NowMs(), 135u);
    // The plug-in's timer kept the browser's clock throughout.
    EXPECT_EQ(Lines("timer").back(), "timer id=1 now=120");
}

TEST_F(PageScriptTest, MouseAndKeysArriveAsTheWindowContractsMessages) {
    Open({});
    // Held keys and buttons add up in wParam: right button 2, Shift 4, Control 8 and middle button
    // 16 make 30 at the middle press, and the right release still reports 16. Coordinates are
    // packed as 16-bit halves: (5, 6) gives 6 * 65536 + 5 = 393221, and x = -1 becomes 65535, so
    // (-1, 7) gives 524287. A wheel delta of -120 becomes 65416 << 16 = 4287102976.
    ASSERT_TRUE(script->RunText("page.js",
                                "host.mouseDown(3, 4); host.mouseMove(5, 6); host.mouseUp(5, 6);\n"  // a drag
                                "host.wheel(1, 2, -120); host.wheel(1, 2, 240);\n"
                                "host.keyDown('Shift'); host.mouseMove(-1, 7); host.mouseDown(0, 0, 2);\n"
                                "host.keyDown('Control'); host.mouseDown(0, 0, 1); host.keyUp('Control');\n"
                                "host.keyUp('Shift'); host.mouseUp(0, 0, 2); host.mouseUp(0, 0, 1);\n"
                                "host.keyDown('a'); host.keyDown('a'); host.keyUp('a'); host.keyDown(37);\n"
                                "host.doubleClick(7, 8);"))
        << script->Error();
    // Mouse: wParam the MK_ flags, lParam x | y << 16; wheel: delta << 16 in wParam.
    // Keys: lParam repeat 1, bit 30 the previous state, bit 31 on release; a
    // typed character follows its key as WM_CHAR.
    const Strings expected = {
        "message 0x201 wParam=1 lParam=262147",
        "message 0x200 wParam=1 lParam=393221",
        "message 0x202 wParam=0 lParam=393221",
        "message 0x20a wParam=4287102976 lParam=131073",
        "message 0x20a wParam=15728640 lParam=131073",
        "message 0x100 wParam=16 lParam=1",
        "message 0x200 wParam=4 lParam=524287",
        "message 0x204 wParam=6 lParam=0",
        "message 0x100 wParam=17 lParam=1",
        "message 0x207 wParam=30 lParam=0",
        "message 0x101 wParam=17 lParam=3221225473",
        "message 0x101 wParam=16 lParam=3221225473",
        "message 0x205 wParam=16 lParam=0",
        "message 0x208 wParam=0 lParam=0",
        "message 0x100 wParam=65 lParam=1",
        "message 0x102 wParam=97 lParam=1",
        "message 0x100 wParam=65 lParam=1073741825",
        "message 0x102 wParam=97 lParam=1",
        "message 0x101 wParam=65 lParam=3221225473",
        "message 0x100 wParam=37 lParam=1",
        "message 0x201 wParam=1 lParam=524295",
        "message 0x202 wParam=0 lParam=524295",
        "message 0x203 wParam=1 lParam=524295",
        "message 0x202 wParam=0 lParam=524295",
    };
    // The second press of 'a' without a release sets bit 30, giving 1073741825. Shift, Control and
    // key code 37 type nothing, so no 0x102 follows them. A double click is four messages, with
    // 0x203 in place of the second press. The list is compared whole and in order, so an extra
    // message fails too.
    const Strings messages = Messages();
    EXPECT_EQ(messages, expected);
}

TEST_F(PageScriptTest, AWindowlessElementGetsItsInputThroughHandleEvent) {
    Open({{"Windowless", "true"}});
    ASSERT_TRUE(script->RunText("page.js", "host.mouseDown(1, 2); host.keyDown('Left');")) << script->Error();
    // The shortened number selects events by their first digits. Left types no character, so no
    // 0x102 may join 0x100 in the second list.
    EXPECT_EQ(Lines("NPP_HandleEvent event=0x2"), (Strings{"NPP_HandleEvent event=0x201"}));
    EXPECT_EQ(Lines("NPP_HandleEvent event=0x1"), (Strings{"NPP_HandleEvent event=0x100"}));
}

TEST_F(PageScriptTest, ResizingSendsTheSizeAndANewWindowRecord) {
    Open({});
    ASSERT_TRUE(script->RunText("page.js", "host.resize(20, 10);")) << script->Error();
    // The height goes in the upper half: 10 * 65536 + 20 = 655380. In the window record below, the
    // stride of 80 is 20 pixels of 4 bytes.
    EXPECT_EQ(Lines("message 0x5"), (Strings{"message 0x5 wParam=0 lParam=655380"}));
    EXPECT_EQ(Lines("NPP_SetWindow").back(),
              "NPP_SetWindow type=1 size=20x10 clip=0,0,20,10 window-version=1 surface=20x10 stride=80");
}

TEST_F(PageScriptTest, TheElementAnswersItsSizeInPixelsAndFollowsAResize) {
    Open({}, 48, 20);
    // The write of 5 must neither throw nor stick. join() gives '48,20' for numbers and strings
    // alike, so typeof checks separately for a real number.
    ASSERT_TRUE(script->RunText("page.js",
                                "var e = document.embeds[0];\n"
                                "var first = [e.clientWidth, e.clientHeight];\n"
                                "e.clientWidth = 5;\n"
                                "host.resize(20, 10);\n"
                                "var now = [e.clientWidth, e.clientHeight];\n"
                                "if (first.join() !== '48,20' || now.join() !== '20,10' || "
                                "typeof now[0] !== 'number')\n"
                                "  throw new Error(first + ' then ' + now);"))
        << script->Error();
    // The size is the browser's, and read-only: the plug-in's object is neither asked nor told.
    EXPECT_TRUE(Lines("get client").empty());
    EXPECT_TRUE(Lines("set client").empty());
}

TEST_F(PageScriptTest, TheElementsMethodsAndPropertyGoThroughItsClass) {
    Open({{"src", "file:///pages/first.ivx"}, {"web:Greeting", "hello"}});
    // GetWebParam finds the web:Greeting parameter without its prefix, and UniverseURL starts as
    // the src value. The number 3 stored under 'n' comes back from the plug-in as the text '3'.
    ASSERT_TRUE(
        script->RunText("page.js",
                        "var e = document.embeds[0];\n"
                        "if (e.GetWebParam('Greeting') !== 'hello') throw new Error('get');\n"
                        "if (e.UniverseURL !== 'file:///pages/first.ivx') throw new Error(e.UniverseURL);\n"
                        "e.UniverseURL = 'second.ivx';\n"
                        "if (e.UniverseURL !== 'second.ivx') throw new Error('set');\n"
                        "e.SetWebParam('n', 3); e.SetWebParam('x', 2.5); e.SetWebParam('b', true);\n"
                        "e.SetWebParam('s', 'text'); e.SetWebParam('o', {}); e.SetWebParam('z', null);\n"
                        "if (e.GetWebParam('n') !== '3') throw new Error('round trip');"))
        << script->Error();
    // One call for each kind of value: 3 crosses as an int and 2.5 as a double, though script has
    // a single number type for both, and {} crosses as an object without any text.
    EXPECT_EQ(Lines("invoke SetWebParam"),
              (Strings{"invoke SetWebParam string:n int:3", "invoke SetWebParam string:x double:2.5",
                       "invoke SetWebParam string:b bool:true", "invoke SetWebParam string:s string:text",
                       "invoke SetWebParam string:o object", "invoke SetWebParam string:z null"}));
    EXPECT_EQ(Lines("set UniverseURL"), (Strings{"set UniverseURL string:second.ivx"}));
    EXPECT_EQ(script->Alerts(), 0);
}

TEST_F(PageScriptTest, ATextThePluginEvaluatesRunsAPageFunctionInTheSameInterpreter) {
    // The plug-in evaluates its text in the page's document when a stream ends.
    const std::string stream = (dir / "scene.ivx").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the browser opens it.
    std::ofstream(stream, std::ios::binary) << std::string(100, 'v');
    Open({{"EvaluateAtEnd", "Loaded(41)"}});
    browser->OpenStream(instance, vhost::Browser::FileUrl(stream));
    // The stream is opened before this script runs, but it ends during advance(50), when seen and
    // Loaded are already defined. Loaded(41) then sets seen to 42, which the page can check as
    // soon as advance returns.
    ASSERT_TRUE(script->RunText("page.js",
                                "var seen = 0;\n"
                                "function Loaded(n) { seen = n + 1; alert('loaded ' + seen); return seen; }\n"
                                "host.advance(50);\n"
                                "if (seen !== 42) throw new Error('not called: ' + seen);"))
        << script->Error();
    EXPECT_EQ(Lines("evaluate"), (Strings{"evaluate window=1 document=1 result=1"}));
    EXPECT_NE(report.str().find("alert: loaded 42\n"), std::string::npos) << report.str();
}

TEST_F(PageScriptTest, AnEvaluatedTextThatThrowsFailsTheRun) {
    const std::string stream = (dir / "scene.ivx").string();
    std::ofstream(stream, std::ios::binary) << std::string(100, 'v');
    Open({{"EvaluateAtEnd", "Missing()"}});
    browser->OpenStream(instance, vhost::Browser::FileUrl(stream));
    // Missing() throws inside the evaluated text, yet the page's run stops at the advance: 'went
    // on' is never shown and the alert count stays 0. The error names evaluate:1 and not page.js,
    // and the plug-in gets result 0.
    EXPECT_FALSE(script->RunText("page.js", "host.advance(50);\nalert('went on');"));
    EXPECT_EQ(script->Error(), "evaluate:1: ReferenceError: 'Missing' is not defined");
    EXPECT_EQ(Lines("evaluate"), (Strings{"evaluate window=1 document=1 result=0"}));
    EXPECT_EQ(script->Alerts(), 0);
}

// The name becomes part of the generated test's name, so it must be unique and free of spaces and
// punctuation. The error is the whole expected text, compared exactly.
struct ScriptError {
    const char* name;
    const char* source;
    const char* error;
};

class PageScriptErrors : public RecordingPage, public ::testing::WithParamInterface<ScriptError> {};

TEST_P(PageScriptErrors, FailTheRunWithFileAndLine) {
    Open({});
    EXPECT_FALSE(script->RunText("page.js", GetParam().source));
    EXPECT_EQ(script->Error(), GetParam().error);
    // Kept, not reported: the program running the page reports it once, in its one failure line.
    EXPECT_EQ(report.str().find(GetParam().error), std::string::npos) << report.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageScriptErrors,
    ::testing::Values(
        ScriptError{"SyntaxError", "var a = 1;\nvar b = ;",
                    "SyntaxError: page.js:2: unexpected token in expression: ';'"},
        ScriptError{"UndefinedMethod", "\nfunction f() {\n  document.embeds[0].Nothing();\n}\nf();",
                    "page.js:3: TypeError: undefined is not callable"},
        // The plug-in answers false: the browser raises a script error.
        ScriptError{"MethodRefused", "var e = document.embeds[0];\n\ne.GetWebParam(4);",
                    "page.js:3: Error: Error calling method on NPObject."},
        ScriptError{"PropertyRefused", "document.embeds[0].UniverseURL = 'page.html';",
                    "page.js:1: Error: Error setting property on NPObject."},
        ScriptError{"NoSuchButton", "host.mouseDown(1, 1, 5);",
                    "page.js:1: RangeError: button 0 (left), 1 (middle) or 2 (right), not 5"},
        ScriptError{"NoSuchKey", "host.keyDown('Hyper');", "page.js:1: RangeError: no such key: Hyper"},
        ScriptError{"NegativeTime", "host.advance(-1);",
                    "page.js:1: RangeError: a time of 0 to 1e9 ms, not -1"},
        ScriptError{"ThrownText", "throw 'plain';", "page.js: uncaught plain"}),
    [](const ::testing::TestParamInfo<ScriptError>& info) { return std::string(info.param.name); });

TEST_F(PageScriptTest, RetainsReleasesAndMemoryBlocksBalance) {
    Open({{"web:Name", "value"}});
    // Each round fetches the method as a value, calls it detached from e and reads a property, so
    // a reference or block lost per round would add up to 50 by the end.
    ASSERT_TRUE(
        script->RunText("page.js",
                        "var e = document.embeds[0];\n"
                        "for (var i = 0; i < 50; ++i) { var m = e.GetWebParam; m('Name'); e.UniverseURL; }\n"
                        "e.SetWebParam('o', {});\n"
                        "if (document.getElementById('nothing') !== null) throw new Error('id');"))
        << script->Error();
    // The counts below are taken after closing, because an open page and instance may still
    // rightly hold references and blocks.
    Close();
    EXPECT_EQ(browser->LiveBlocks(), 0u);
    EXPECT_EQ(browser->LiveObjects(), 0u);
    // Every reference came back through release: none was freed for the plug-in.
    EXPECT_EQ(report.str().find("still referenced"), std::string::npos) << report.str();
    EXPECT_EQ(report.str().find("not alive"), std::string::npos) << report.str();
    // One pair for the whole run: the 50 rounds share a single object, and it is freed once.
    EXPECT_EQ(Lines("scriptable"), (Strings{"scriptable allocate", "scriptable deallocate"}));
}

}  // namespace page_script_test
