/*
 * Runs tables of script call texts through two filters and checks both answers for each text. The
 * plain filter judges the function name and the outer shape of the call, while the safe one also
 * requires each argument to be a literal. No text in the tables passes the safe filter alone, so
 * it acts as a stricter form of the plain one.
 */
#include "foundation/text/ScriptFilter.h"

#include <gtest/gtest.h>

namespace script_filter_test {

struct Case {
    const char* text;
    bool plain;  // ZIsScriptCall
    bool safe;   // ZIsSafeScriptCall
};

void Check(const Case& c) {
    EXPECT_EQ(ZIsScriptCall(c.text), c.plain) << "plain: " << (c.text ? c.text : "(null)");
    EXPECT_EQ(ZIsSafeScriptCall(c.text), c.safe) << "safe: " << (c.text ? c.text : "(null)");
}

TEST(ScriptFilterTest, BothFiltersKeepTheAcceptedAndRefusedExamples) {
    // The name must start with a capital letter or an underscore, which is why "update()" fails
    // and "_init()" passes. Blanks around the parts and one closing semicolon are allowed, a
    // second semicolon is not.
    const Case cases[] = {
        {"Update(1, 2);", true, true},
        {"_init()", true, true},
        {"  OnLoaded ( 'a.ivx' , -1.5e3, true, false, null ) ;  ", true, true},
        {"Go(\"say \\\"hi\\\"\", 'it\\'s')", true, true},
        {"update()", false, false},
        {"Update", false, false},
        {"A.b()", false, false},
        {"", false, false},
        {"   ;", false, false},
        {nullptr, false, false},
        {"Update(1);;", false, false},
        {"Up date(1)", false, false},
        {"9Lives()", false, false},
    };
    for (const Case& c : cases) Check(c);
}

TEST(ScriptFilterTest, TheSafeFilterRefusesInjectionShapesThatThePlainFilterLetsThrough) {
    // In "F('a\');evil('')" the escaped quote keeps the string open up to the quote after evil(,
    // and the next quote is then neither a comma nor a closing bracket. With two backslashes the
    // string closes early and the call ends before ";evil", so the text after it causes the
    // refusal.
    const Case cases[] = {
        {"Go(1);evil()", true, false},
        {"F(x())", true, false},
        {"F(document.cookie)", true, false},
        {"F(')'); evil('')", true, false},
        {"F(1)(2)", true, false},
        {"F(`${evil()}`)", true, false},
        {"F(`plain`)", true, false},
        {"F('a\\');evil('')", true, false},  // the escaped quote does not end the string
        {"F(\"a\\\");evil(\"\")", true, false},
        {"F('a\\\\');evil('')", true, false},  // an escaped backslash does not escape the quote
        {"F(1, x)", true, false},
        {"F(1,)", true, false},
        {"F(,1)", true, false},
        {"F(undefined)", true, false},
        {"F(NaN)", true, false},
        {"F(trueish)", true, false},
        {"F(1 2)", true, false},
        {"F(--1)", true, false},
        {"F(1..toString())", true, false},
        {"F(0x10)", true, false},
        {"F('unterminated)", true, false},
        {"F('line\nbreak')", true, false},
        {"F('continued\\\nline')", true, false},
        {"F(a=1)", true, false},
        {"F(/x/)", true, false},
        {"F((1))", true, false},
        {"F([1])", true, false},
        {"F({})", true, false},
        {"F(1)\n//x", false, false},
        // Names with look-alikes of ASCII letters (Cyrillic A, Greek Omicron, fullwidth F).
        {"\xD0\x90pply(1)", false, false},
        {"G\xCE\x9F(1)", false, false},
        {"\xEF\xBC\xA6(1)", false, false},
        {"\xC2\xA0"
         "F(1)",
         false, false},  // a non-breaking space is not white space here
    };
    for (const Case& c : cases) Check(c);
}

TEST(ScriptFilterTest, TheSafeFilterAcceptsEveryLiteralForm) {
    // A number needs digits on only one side of its point, and an argument list may be blank.
    // Bytes above ASCII are allowed inside strings, though not in names.
    const char* accepted[] = {
        "F(0)",
        "F(-1)",
        "F(+2)",
        "F(.5)",
        "F(5.)",
        "F(1e10)",
        "F(1E-3)",
        "F(2.5e+2)",
        "F('')",
        "F(\"\")",
        "F('\\x41\\u0042\\n')",
        "F('caf\xC3\xA9')",
        "F(true,false,null)",
        "F(\t1\t)",
        "F( )",
    };
    for (const char* text : accepted) {
        EXPECT_TRUE(ZIsSafeScriptCall(text)) << text;
        EXPECT_TRUE(ZIsScriptCall(text)) << text;
    }
}

}  // namespace script_filter_test
