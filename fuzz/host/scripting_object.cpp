// Page script calling the plug-in's scripting object with arbitrary
// arguments: a sequence of calls (GetWebParam, SetWebParam, reading and
// writing UniverseURL, unknown names), each with any number of arguments of
// any variant type, strings of any bytes (NULs and invalid UTF-8 included,
// not NUL-terminated, sized exactly so that a read past the stated length
// shows). The instance is a real one, made through the plug-in's entry
// points by a small browser of this target's own; its web-parameter calls
// reach a store that gives back what was set.
#include "foundation/text/String.h"
#include "host/NPAPI.h"
#include "host/PluginEntry.h"
#include "host/WebBrowserNP.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- The browser: memory, identifiers and objects with real reference counts.

std::map<std::string, std::unique_ptr<char>>& Identifiers() {
    // An identifier is the address of its map entry's heap cell. Entries are never erased, so a
    // name keeps one address for the whole process and identifiers compare as plain pointers.
    static std::map<std::string, std::unique_ptr<char>> ids;
    return ids;
}
void* MemAlloc(uint32_t size) {
    // malloc(0) may return null, which a caller would take for a failed allocation, so a size of 0
    // asks for one byte.
    return std::malloc(size ? size : 1);
}
void MemFree(void* p) {
    std::free(p);
}
NPIdentifier GetStringIdentifier(const NPUTF8* name) {
    auto& slot = Identifiers()[name ? name : ""];
    if (!slot) slot.reset(new char(0));
    return slot.get();
}
NPObject* CreateObject(NPP npp, NPClass* c) {
    NPObject* o = c && c->allocate ? c->allocate(npp, c) : new NPObject{};
    if (!o) return nullptr;
    // Set after allocate has run, so whatever the class's own allocator stored here is
    // overwritten; the caller owns the single reference.
    o->_class = c;
    o->referenceCount = 1;
    return o;
}
NPObject* RetainObject(NPObject* o) {
    if (o) ++o->referenceCount;
    return o;
}
void ReleaseObject(NPObject* o) {
    // The count drops inside the condition: from 2 to 1 the object stays, from 1 to 0 the code
    // goes on to free it.
    if (!o || --o->referenceCount) return;
    if (o->_class && o->_class->deallocate)
        o->_class->deallocate(o);
    else
        delete o;
}
// Strings go back through MemFree, so only variants whose text came from MemAlloc may be passed.
// Resetting the type to void makes a second release do nothing.
void ReleaseVariantValue(NPVariant* v) {
    if (v->type == NPVariantType_String) MemFree(const_cast<NPUTF8*>(v->value.stringValue.UTF8Characters));
    if (v->type == NPVariantType_Object) ReleaseObject(v->value.objectValue);
    v->type = NPVariantType_Void;
}
NPError GetURL(NPP, const char*, const char*) {
    return NPERR_NO_ERROR;
}
// Accepts the request but never delivers a stream or a notification, so nothing the plug-in asks
// for arrives.
NPError GetURLNotify(NPP, const char*, const char*, void*) {
    return NPERR_NO_ERROR;
}
NPError DestroyStream(NPP, NPStream*, NPReason) {
    return NPERR_NO_ERROR;
}
NPError GetValue(NPP, NPNVariable variable, void* value) {
    if (variable == NPNVnetscapeWindow) {
        *static_cast<void**>(value) = nullptr;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}
NPError SetValue(NPP, NPPVariable, void*) {
    return NPERR_NO_ERROR;
}
void InvalidateRect(NPP, NPRect*) {}
void ForceRedraw(NPP) {}

// ---- The web parameters: what was set is read back.

struct ZEchoWebParams : IZWebIntegrationLink {
    int32_t SetWebParam(const char* name, const char* value) override {
        // The plug-in has to turn down missing or unsuitable arguments itself; a null that gets
        // this far stops the target.
        if (!name || !value) __builtin_trap();
        values[name] = value;
        return 7;
    }
    int32_t GetWebParam(const char* name, CZString& text, int32_t& length) override {
        if (!name) __builtin_trap();
        const auto it = values.find(name);
        // An unknown name leaves text and length untouched.
        if (it == values.end()) return -1;
        text = CZString(it->second.c_str());
        // Stored values were assigned from C strings and hold no NUL, so this byte count,
        // terminator excluded, agrees with the text above.
        length = static_cast<int32_t>(it->second.size());
        return 7;
    }
    void OnRequestEnded(CZDownloadRequest*, int32_t) override {}
    std::map<std::string, std::string> values;
};
ZEchoWebParams g_params;
// The framework is ignored: whichever one asks gets the same store.
IZWebIntegrationLink* ParamsLink(CZFramework&) {
    return &g_params;
}

// The order matters: the function table is filled before NP_Initialize receives it, and the
// library is initialised before NPP_New makes an instance. The table and the NPP are members, so
// they stay at one address for as long as the instance is used.
struct ZInstance {
    ZInstance() {
        table.size = sizeof table;
        table.version = 27;
        table.geturl = GetURL;
        table.geturlnotify = GetURLNotify;
        table.destroystream = DestroyStream;
        table.memalloc = MemAlloc;
        table.memfree = MemFree;
        table.getvalue = GetValue;
        table.setvalue = SetValue;
        table.invalidaterect = InvalidateRect;
        table.forceredraw = ForceRedraw;
        table.getstringidentifier = GetStringIdentifier;
        table.createobject = CreateObject;
        table.retainobject = RetainObject;
        table.releaseobject = ReleaseObject;
        table.releasevariantvalue = ReleaseVariantValue;
        if (NP_Initialize(&table) != NPERR_NO_ERROR) __builtin_trap();
        // Installed before the instance exists, so none of its parameter calls can miss the store.
        ZSetWebIntegrationLink(ParamsLink);
        // A writable array, because NPP_New takes the type as a non-const char pointer.
        char type[] = "application/x-varnel";
        if (NPP_New(type, &npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) __builtin_trap();
        if (NPP_GetValue(&npp, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR || !object)
            __builtin_trap();
    }
    NPNetscapeFuncs table{};
    NPP_t npp{};
    NPObject* object = nullptr;
};

// One argument of the type the input picks; strings are copied into blocks
// of exactly their stated length.
NPVariant Argument(FuzzedDataProvider& in, std::vector<std::unique_ptr<char[]>>& blocks) {
    NPVariant v{};
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            v.type = NPVariantType_Void;
            break;
        case 1:
            v.type = NPVariantType_Null;
            break;
        case 2:
            v.type = NPVariantType_Bool;
            v.value.boolValue = in.ConsumeBool();
            break;
        case 3:
            v.type = NPVariantType_Int32;
            v.value.intValue = in.ConsumeIntegral<int32_t>();
            break;
        case 4:
            v.type = NPVariantType_Double;
            // The provider yields finite values only, so neither NaN nor infinity comes from here.
            v.value.doubleValue = in.ConsumeFloatingPoint<double>();
            break;
        case 5: {
            const std::string text = in.ConsumeRandomLengthString(512);
            // Growing the vector moves the owning pointers, not the character blocks, so string
            // variants made earlier stay valid.
            blocks.emplace_back(new char[text.size() ? text.size() : 1]);
            std::memcpy(blocks.back().get(), text.data(), text.size());
            v.type = NPVariantType_String;
            // An empty string comes in two forms, a null pointer or a real block, both with length
            // 0. The choice is drawn only when the text is empty.
            v.value.stringValue = NPString{text.empty() && in.ConsumeBool() ? nullptr : blocks.back().get(),
                                           static_cast<uint32_t>(text.size())};
            break;
        }
        // An object variant whose pointer is null: the type alone does not promise something to
        // call.
        default:
            v.type = NPVariantType_Object;
            v.value.objectValue = nullptr;
            break;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and shared by all later ones; only the parameter store is emptied
    // between inputs.
    static ZInstance instance;
    NPObject* object = instance.object;
    NPClass* cls = object->_class;
    FuzzedDataProvider in(data, size);
    g_params.values.clear();
    // An exhausted provider would keep returning the lowest values, so the loop ends with the
    // data, or after 16 calls.
    for (int calls = 0; calls < 16 && in.remaining_bytes() > 0; ++calls) {
        const int op = in.ConsumeIntegralInRange<int>(0, 4);
        // Freed at the end of each round, so the plug-in must copy any string it wants to keep
        // beyond the call.
        std::vector<std::unique_ptr<char[]>> blocks;
        std::vector<NPVariant> args;
        const size_t count = in.ConsumeIntegralInRange<size_t>(0, 3);
        for (size_t i = 0; i < count; ++i) args.push_back(Argument(in, blocks));
        NPVariant result{};
        // The result is released below even when the call fails without writing it, so it must
        // start as a type that owns nothing.
        result.type = NPVariantType_Void;
        bool answered = false;
        switch (op) {
            case 0:
            case 1:
                answered = cls->invoke(object, GetStringIdentifier(op == 0 ? "GetWebParam" : "SetWebParam"),
                                       args.data(), static_cast<uint32_t>(args.size()), &result);
                break;
            case 2:
                // setProperty needs a value to point at; with no arguments the round makes no
                // call.
                if (!args.empty())
                    answered = cls->setProperty(object, GetStringIdentifier("UniverseURL"), &args[0]);
                break;
            case 3:
                answered = cls->getProperty(object, GetStringIdentifier("UniverseURL"), &result);
                if (answered && result.type != NPVariantType_String) __builtin_trap();
                break;
            default: {
                const std::string name = in.ConsumeRandomLengthString(32);
                // The name ends at its first NUL, so five bytes reading ab, NUL, cd look up ab.
                const NPIdentifier id = GetStringIdentifier(name.c_str());
                (void)cls->hasMethod(object, id);
                (void)cls->hasProperty(object, id);
                // Invoked whatever hasMethod answered, so invoke has to cope with unknown names by
                // itself.
                answered = cls->invoke(object, id, args.data(), static_cast<uint32_t>(args.size()), &result);
                break;
            }
        }
        (void)answered;
        // Only the result is released: argument strings belong to blocks and did not come from
        // MemAlloc.
        ReleaseVariantValue(&result);
    }
    return 0;
}
