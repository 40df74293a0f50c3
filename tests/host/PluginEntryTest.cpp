/*
 * Plays the browser's side of the plug-in interface to check how the plug-in's entry points answer
 * it. A typical test builds a table of fake browser functions, hands it to NP_Initialize, then
 * calls NPN_ and NPP_ functions and compares their return codes and what the fakes recorded. The
 * copied browser table and the process's new-handler outlive a single call, so a test that depends
 * on them initializes with its own table first. The last test calls no plug-in code and instead
 * lists the symbols the built library exports.
 */
#include "host/PluginEntry.h"

#include "foundation/memory/OutOfMemory.h"
#include "host/BrowserFuncs.h"
#include "tests/host/HostTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace plugin_entry_test {

// What the fake browser functions saw.
struct Calls {
    int getURLNotify = 0;
    int destroyStream = 0;
    // In call order, which the comparisons rely on. The second member is the value as passed, or
    // 0x100 | byte when a pointer to a byte was passed.
    std::vector<std::pair<NPPVariable, void*>> setValues;
};
// Global because the fakes are plain function pointers with no context argument for the test's
// data. Tests that read it reset it after NP_Initialize and before the calls they count.
Calls g_calls;

NPError FakeGetURLNotify(NPP, const char*, const char*, void*) {
    ++g_calls.getURLNotify;
    return NPERR_NO_ERROR;
}
NPError FakeDestroyStream(NPP, NPStream*, NPReason) {
    ++g_calls.destroyStream;
    return NPERR_NO_ERROR;
}
NPError FakeSetValue(NPP, NPPVariable variable, void* value) {
    // Pointers are read at once: they only need to live for the call.
    void* seen = value;
    // 0 and 1 are the two booleans passed as the value itself; anything larger is taken as the
    // address of a byte. The 0x100 bit keeps the two forms apart: a direct true is recorded as 1,
    // a pointer to a byte holding 1 as 0x101.
    if (value && reinterpret_cast<uintptr_t>(value) > 1) {
        seen = reinterpret_cast<void*>(static_cast<uintptr_t>(*static_cast<unsigned char*>(value)) | 0x100);
    }
    g_calls.setValues.emplace_back(variable, seen);
    return NPERR_NO_ERROR;
}
// This fake and the next do nothing; the tests compare their addresses to see which table entries
// were copied.
void FakeReleaseVariantValue(NPVariant*) {}
void FakeSetException(NPObject*, const NPUTF8*) {}

// Entries not assigned here stay null through the value initialization, and the test of left-out
// functions depends on that.
NPNetscapeFuncs FullTable(uint16_t version) {
    NPNetscapeFuncs t{};
    t.size = sizeof t;
    t.version = version;
    t.geturlnotify = FakeGetURLNotify;
    t.destroystream = FakeDestroyStream;
    t.setvalue = FakeSetValue;
    t.releasevariantvalue = FakeReleaseVariantValue;
    t.setexception = FakeSetException;
    return t;
}

// A browser table of exactly `size` bytes (at least its 4-byte header) in its
// own allocation, so that AddressSanitizer stops any read past its end.
struct ShortTable {
    ShortTable(uint16_t version, uint16_t size)
        : bytes(std::max<size_t>(size, 4)), block(static_cast<unsigned char*>(std::malloc(bytes))) {
        NPNetscapeFuncs full = FullTable(version);
        // The table reports the requested size even where the block is larger: a size of 3 or 0
        // still gets 4 bytes, so the header can be read and the size refused.
        full.size = size;
        std::memset(block.get(), 0, bytes);
        // Copies no more than both sides hold. A size below the full table cuts off the last
        // entries, and one above it leaves the tail zero from the memset.
        std::memcpy(block.get(), &full, std::min(bytes, sizeof full));
    }
    NPNetscapeFuncs* table() const { return reinterpret_cast<NPNetscapeFuncs*>(block.get()); }

    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    // Must stay declared before block: members are initialized in declaration order, and the
    // malloc for block uses this count.
    size_t bytes;
    std::unique_ptr<unsigned char, Free> block;
};

// Each test leaves the process as it found it: NP_Shutdown puts back the
// allocation-failure handler NP_Initialize installed.
class PluginEntry : public ::testing::Test {
protected:
    // Runs after a failed assertion too, and often after a test has already shut down, so
    // NP_Shutdown has to accept repeated calls.
    void TearDown() override { NP_Shutdown(); }
};

// Major in the high byte, minor in the low one: Version(2, 27) is 2 * 256 + 27 = 539. A minor
// above 255 would spill into the major.
constexpr uint16_t Version(int major, int minor) {
    return static_cast<uint16_t>(major << 8 | minor);
}
constexpr uint16_t kFull = sizeof(NPNetscapeFuncs);
constexpr uint16_t kEntry = sizeof(void*);

TEST_F(PluginEntry, InitializeChecksTheBrowserVersionAndTableSize) {
    // The 32-bit figures of the interface (a 164-byte table of 40 entries,
    // the plug-in needing the first 39) map to their 64-bit sizes.
    const struct {
        // The size rows sit on both sides of the limit: exactly the minimum passes, one byte or
        // one entry less is refused. The last row is wrong on both counts, major 1 and 4 bytes,
        // and expects the version error, so the version has to be judged before the size.
        uint16_t version, size;
        NPError expected;
    } cases[] = {
        {Version(0, 27), kFull, NPERR_NO_ERROR},
        {Version(0, 12), kFull, NPERR_NO_ERROR},
        {Version(0, 0), kFull, NPERR_NO_ERROR},
        {Version(1, 0), kFull, NPERR_INCOMPATIBLE_VERSION_ERROR},
        {Version(2, 27), kFull, NPERR_INCOMPATIBLE_VERSION_ERROR},
        {Version(0, 27), kFull + 64, NPERR_NO_ERROR},  // a newer browser's longer table
        {Version(0, 27), static_cast<uint16_t>(kMinBrowserFuncsSize), NPERR_NO_ERROR},  // no setexception
        {Version(0, 27), static_cast<uint16_t>(kMinBrowserFuncsSize - kEntry), NPERR_INVALID_FUNCTABLE_ERROR},
        {Version(0, 27), static_cast<uint16_t>(kMinBrowserFuncsSize - 1), NPERR_INVALID_FUNCTABLE_ERROR},
        {Version(0, 27), 8, NPERR_INVALID_FUNCTABLE_ERROR},
        {Version(0, 27), 3, NPERR_INVALID_FUNCTABLE_ERROR},
        {Version(0, 27), 0, NPERR_INVALID_FUNCTABLE_ERROR},
        {Version(1, 0), 4, NPERR_INCOMPATIBLE_VERSION_ERROR},
    };
    // Ties the minimum to the layout: a table of that size ends right where setexception begins,
    // which the rows above take for granted.
    ASSERT_EQ(kMinBrowserFuncsSize, offsetof(NPNetscapeFuncs, setexception));
    for (const auto& c : cases) {
        const ShortTable browser(c.version, c.size);
        EXPECT_EQ(NP_Initialize(browser.table()), c.expected)
            << "version " << (c.version >> 8) << '.' << (c.version & 0xFF) << ", size " << c.size;
    }
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

// Three initializations in a row, each checked through the plug-in's copy: a short table leaves
// setexception null, a refused one changes nothing, and a full one replaces the copy.
TEST_F(PluginEntry, InitializeCopiesOnlyTheEntriesTheSizeCoversAndARefusalKeepsTheCopy) {
    const ShortTable shorter(Version(0, 21), static_cast<uint16_t>(kMinBrowserFuncsSize));
    ASSERT_EQ(NP_Initialize(shorter.table()), NPERR_NO_ERROR);
    EXPECT_EQ(ZGetBrowserFuncs().version, Version(0, 21));
    EXPECT_EQ(ZGetBrowserFuncs().releasevariantvalue, FakeReleaseVariantValue);
    EXPECT_EQ(ZGetBrowserFuncs().setexception, nullptr);

    NPNetscapeFuncs newer = FullTable(Version(1, 2));
    EXPECT_EQ(NP_Initialize(&newer), NPERR_INCOMPATIBLE_VERSION_ERROR);
    EXPECT_EQ(ZGetBrowserFuncs().version, Version(0, 21));

    NPNetscapeFuncs full = FullTable(Version(0, 22));
    ASSERT_EQ(NP_Initialize(&full), NPERR_NO_ERROR);
    EXPECT_EQ(ZGetBrowserFuncs().setexception, FakeSetException);
    // -1 matches none of the expected numbers, so an output that NPN_Version failed to write would
    // show up.
    int pluginMajor = -1, pluginMinor = -1, browserMajor = -1, browserMinor = -1;
    NPN_Version(&pluginMajor, &pluginMinor, &browserMajor, &browserMinor);
    EXPECT_EQ(pluginMajor, 0);
    EXPECT_EQ(pluginMinor, 14);
    EXPECT_EQ(browserMajor, 0);
    EXPECT_EQ(browserMinor, 22);
}

// Throws because operator new calls its handler again and again for as long as the handler
// returns. The test compares just its address.
void HostHandler() {
    throw std::bad_alloc();
}

TEST_F(PluginEntry, InitializeInstallsTheOutOfMemoryHandlerAndShutdownPutsBackTheHosts) {
    const std::new_handler before = std::set_new_handler(HostHandler);
    NPNetscapeFuncs newer = FullTable(Version(1, 0));
    // A refused table must leave the handler alone, so HostHandler is still current afterwards.
    EXPECT_EQ(NP_Initialize(&newer), NPERR_INCOMPATIBLE_VERSION_ERROR);
    EXPECT_EQ(std::get_new_handler(), HostHandler);
    NPNetscapeFuncs table = FullTable(Version(0, 27));
    ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
    EXPECT_EQ(std::get_new_handler(), ZGetOutOfMemoryHandler());
    // A browser that initializes twice still gets its own handler back.
    ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
    // At the second NP_Initialize the current handler was already the plug-in's own. Had that call
    // saved it as the host's, this shutdown would put the wrong one back.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(std::get_new_handler(), HostHandler);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(std::get_new_handler(), HostHandler);
    std::set_new_handler(before);
}

TEST_F(PluginEntry, GetEntryPointsFillsATableOfAtLeastItsOwnSize) {
    // A size of 0 is accepted as "not filled in", and the call writes the real size into it.
    NPPluginFuncs zero{};
    ASSERT_EQ(NP_GetEntryPoints(&zero), NPERR_NO_ERROR);
    EXPECT_EQ(zero.size, sizeof(NPPluginFuncs));
    EXPECT_EQ(zero.version, 14);
    EXPECT_EQ(zero.newp, NPP_New);
    EXPECT_EQ(zero.destroy, NPP_Destroy);
    EXPECT_EQ(zero.setwindow, NPP_SetWindow);
    EXPECT_EQ(zero.newstream, NPP_NewStream);
    EXPECT_EQ(zero.destroystream, NPP_DestroyStream);
    EXPECT_EQ(zero.asfile, NPP_StreamAsFile);
    EXPECT_EQ(zero.writeready, NPP_WriteReady);
    EXPECT_EQ(zero.write, NPP_Write);
    EXPECT_EQ(zero.print, NPP_Print);
    EXPECT_EQ(zero.event, NPP_HandleEvent);
    EXPECT_EQ(zero.urlnotify, NPP_URLNotify);
    EXPECT_EQ(zero.javaClass, nullptr);
    EXPECT_EQ(zero.getvalue, NPP_GetValue);
    EXPECT_EQ(zero.setvalue, NPP_SetValue);

    // One entry short (the 32-bit 56 bytes): refused, nothing filled.
    NPPluginFuncs shorter{};
    // The offset of the last entry is the size of a table that stops just before it.
    shorter.size = offsetof(NPPluginFuncs, setvalue);
    EXPECT_EQ(NP_GetEntryPoints(&shorter), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(shorter.version, 0);
    EXPECT_EQ(shorter.newp, nullptr);

    // Stands for a browser with a longer table. The call must keep the larger reported size and
    // write nothing beyond the part it knows, which more[0] staying null checks.
    struct Longer {
        NPPluginFuncs funcs;
        void* more[4];
    } longer{};
    longer.funcs.size = sizeof longer;
    EXPECT_EQ(NP_GetEntryPoints(&longer.funcs), NPERR_NO_ERROR);
    EXPECT_EQ(longer.funcs.size, sizeof longer);
    EXPECT_EQ(longer.funcs.setvalue, NPP_SetValue);
    EXPECT_EQ(longer.more[0], nullptr);

    EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    // No NP_Initialize came before this in the test, and shutting down still has to succeed.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
}

// The table has both entries set in every row, so a refusal can come from the minor version alone.
// The rows straddle the two limits: stream destruction passes from 8 on, URL notification from 9
// on.
TEST_F(PluginEntry, BrowserCallsAreGatedByTheBrowserMinorVersion) {
    const struct {
        int minor;
        bool urlNotifyReaches, destroyStreamReaches;
    } cases[] = {{7, false, false}, {8, false, true}, {9, true, true}, {12, true, true}, {27, true, true}};
    for (const auto& c : cases) {
        NPNetscapeFuncs table = FullTable(Version(0, c.minor));
        ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
        g_calls = Calls{};
        NPP_t npp{};
        const NPError notify = NPN_GetURLNotify(&npp, "a.ivx", nullptr, nullptr);
        const NPError destroy = NPN_DestroyStream(&npp, nullptr, NPRES_USER_BREAK);
        EXPECT_EQ(g_calls.getURLNotify, c.urlNotifyReaches ? 1 : 0) << "minor " << c.minor;
        EXPECT_EQ(notify, c.urlNotifyReaches ? NPERR_NO_ERROR : NPERR_INCOMPATIBLE_VERSION_ERROR) << c.minor;
        EXPECT_EQ(g_calls.destroyStream, c.destroyStreamReaches ? 1 : 0) << "minor " << c.minor;
        EXPECT_EQ(destroy, c.destroyStreamReaches ? NPERR_NO_ERROR : NPERR_INCOMPATIBLE_VERSION_ERROR)
            << c.minor;
    }
}

TEST_F(PluginEntry, BrowserFunctionsTheBrowserLeftOutAnswerFailureInsteadOfCrashing) {
    // Minor 27 passes the version gate, so the null entry decides the answer: a generic error, not
    // the incompatible-version one. The other functions called below were never set by FullTable.
    NPNetscapeFuncs table = FullTable(Version(0, 27));
    table.geturlnotify = nullptr;
    ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
    NPP_t npp{};
    EXPECT_EQ(NPN_GetURLNotify(&npp, "a.ivx", nullptr, nullptr), NPERR_GENERIC_ERROR);
    EXPECT_EQ(NPN_GetURL(&npp, "a.ivx", "_blank"), NPERR_GENERIC_ERROR);
    EXPECT_EQ(NPN_MemAlloc(16), nullptr);
    EXPECT_EQ(NPN_GetStringIdentifier("document"), nullptr);
    EXPECT_EQ(NPN_CreateObject(&npp, nullptr), nullptr);
    EXPECT_FALSE(NPN_Evaluate(&npp, nullptr, nullptr, nullptr));
    EXPECT_FALSE(NPN_GetProperty(&npp, nullptr, nullptr, nullptr));
    // These three return nothing; the check is that they come back at all with a null entry behind
    // them.
    NPN_InvalidateRect(&npp, nullptr);
    NPN_ForceRedraw(&npp);
    NPN_ReleaseObject(nullptr);
}

TEST_F(PluginEntry, NewAsksForWindowlessDrawingInTheBrowsersOwnForm) {
    char windowless[] = "Windowless";
    char truth[] = "true";
    char upper[] = "TRUE";
    char* names[] = {windowless};
    char* yes[] = {truth};
    // The value is compared with case: "TRUE" does not count as true, so the last row expects no
    // setvalue calls at all.
    char* no[] = {upper};
    const struct {
        int minor;
        char** values;
        std::vector<std::pair<NPPVariable, void*>> expected;
    } cases[] = {
        // As values: false is a null pointer, true the pointer value 1.
        {27, yes, {{NPPVpluginWindowBool, nullptr}, {NPPVpluginTransparentBool, reinterpret_cast<void*>(1)}}},
        // Minor version 12 reads pointers to bytes holding 0 and 1 (recorded as 0x100 | byte).
        {12,
         yes,
         {{NPPVpluginWindowBool, reinterpret_cast<void*>(0x100)},
          {NPPVpluginTransparentBool, reinterpret_cast<void*>(0x101)}}},
        {27, no, {}},
    };
    for (const auto& c : cases) {
        NPNetscapeFuncs table = FullTable(Version(0, c.minor));
        ASSERT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
        g_calls = Calls{};
        NPP_t npp{};
        char mime[] = "application/x-VarnelPlayerStream-TAVO";
        EXPECT_EQ(NPP_New(mime, &npp, NP_EMBED, 1, names, c.values, nullptr), NPERR_NO_ERROR);
        // NPP_New hangs the instance data on pdata, and NPP_Destroy must clear it again so that no
        // stale pointer stays behind in the browser's struct.
        EXPECT_NE(npp.pdata, nullptr);
        EXPECT_EQ(g_calls.setValues, c.expected) << "minor " << c.minor;
        EXPECT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(npp.pdata, nullptr);
    }
    char mime[] = "application/x-VarnelPlayerStream-TAVO";
    EXPECT_EQ(NPP_New(mime, nullptr, NP_EMBED, 1, names, yes, nullptr), NPERR_INVALID_INSTANCE_ERROR);
}

TEST_F(PluginEntry, CallbacksWithoutInstanceDataAnswerTheInterfacesCodes) {
    // pdata is null here, as in an instance that NPP_New never set up. The codes differ by
    // callback: NPP_Destroy and NPP_SetValue refuse a null instance but accept null pdata, the
    // write pair answers -1, and an event counts as not handled with 0.
    NPP_t npp{};
    NPStream stream{};
    uint16_t type = NP_NORMAL;
    NPWindow window{};
    char mime[] = "application/x-VarnelPlayerStream-TAVO";
    char data[4] = {};
    const char* text = nullptr;
    EXPECT_EQ(NPP_Destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_Destroy(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_EQ(NPP_SetWindow(&npp, &window), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_NewStream(&npp, mime, &stream, 0, &type), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_DestroyStream(&npp, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_WriteReady(&npp, &stream), -1);
    EXPECT_EQ(NPP_Write(&npp, &stream, 0, 4, data), -1);
    EXPECT_EQ(NPP_HandleEvent(&npp, nullptr), 0);
    EXPECT_EQ(NPP_GetValue(&npp, NPPVpluginNameString, &text), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_SetValue(nullptr, NPNVWindowNPObject, nullptr), NPERR_INVALID_INSTANCE_ERROR);
    EXPECT_EQ(NPP_SetValue(&npp, NPNVWindowNPObject, nullptr), NPERR_NO_ERROR);
    NPP_StreamAsFile(&npp, &stream, "/tmp/a.ivx");
    NPP_Print(&npp, nullptr);
    NPP_URLNotify(&npp, "a.ivx", NPRES_DONE, nullptr);
    // The refused NPP_GetValue above must not have touched its output.
    EXPECT_EQ(text, nullptr);
}

TEST_F(PluginEntry, GetValueAnswersTheNameAndTheDescription) {
    // A plain int serves as instance data, since these queries need just a non-null pdata. It
    // would no longer do if NPP_GetValue began to read the instance through that pointer.
    int instanceData = 0;
    NPP_t npp{&instanceData, nullptr};
    const char* text = nullptr;
    ASSERT_EQ(NPP_GetValue(&npp, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Varnel 3D Viewer");
    ASSERT_EQ(NPP_GetValue(&npp, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Varnel 3D Viewer - Mozilla Plug-In v5.0.7.0");
    EXPECT_EQ(NPP_GetValue(&npp, NPPVpluginWindowBool, &text), NPERR_GENERIC_ERROR);
    EXPECT_EQ(NPP_GetValue(&npp, NPPVpluginNeedsXEmbed, &text), NPERR_GENERIC_ERROR);
}

// Uses no fixture because nothing in this process is initialized. The comparison is exact, so an
// extra exported symbol fails it just as an absent entry point does.
TEST(PluginLibrary, ExportsExactlyTheThreeEntryPoints) {
    const std::string command = std::string(VARNEL_NM) + " -D --defined-only " + VARNEL_PLUGIN_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A symbol line has three fields, as in "0000000000001139 T NP_Initialize", and the third
        // is kept. Lines with fewer fields are skipped.
        if (fields >> address >> kind >> name) symbols.insert(name);
    }
    // Checked before the symbols, so that a failed nm run is reported with its command and not as
    // a wrong export list.
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(symbols, (std::set<std::string>{"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"}));
}

}  // namespace plugin_entry_test
