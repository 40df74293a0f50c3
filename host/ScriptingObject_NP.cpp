/*
 * Lets page script reach a plug-in instance through two methods and one property. The browser
 * enters through the function pointers in g_class: Allocate makes the record and looks up the
 * names' identifiers, and Invoke, GetProperty and SetProperty compare the requested name with them
 * before they go on to the bound CZWebBrowserNP. Text results are copied into the browser's
 * memory, because the browser frees them. Once the object is unbound or invalidated, calls that
 * need the instance answer false, while the record itself lives until Deallocate.
 */
#include "host/ScriptingObject_NP.h"

#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"
#include "host/BrowserFuncs.h"
#include "host/WebBrowserNP.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

CZScriptingObject_NP* Self(NPObject* object) {
    return object ? CZScriptingObject_NP::FromObject(object) : nullptr;
}

// Accepts null, so the entry points can clear the result before they check their arguments.
void SetVoid(NPVariant* v) {
    if (!v) return;
    v->type = NPVariantType_Void;
    v->value.objectValue = nullptr;
}

// The text (null or empty gives an empty string) copied into a block of the
// browser's memory; false, and the result void, when the block cannot be had.
bool SetStringResult(NPVariant* result, const char* text, size_t length) {
    if (!text) length = 0;
    // The block needs one byte more than the text and its size is 32 bits wide: a length of
    // 4294967295 plus 1 would become 0.
    if (length > UINT32_MAX - 1) return false;
    auto* block = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length + 1)));
    if (!block) {
        SetVoid(result);
        return false;
    }
    if (length) std::memcpy(block, text, length);
    // The closing NUL is not part of the stated length: "abc" takes a block of 4 bytes and reports
    // 3.
    block[length] = '\0';
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = block;
    result->value.stringValue.UTF8Length = static_cast<uint32_t>(length);
    return true;
}

// A string argument's characters: its stated length, cut at an earlier NUL.
std::string StringOf(const NPVariant& v) {
    const NPString& s = v.value.stringValue;
    if (!s.UTF8Characters) return {};
    // A browser string need not end in a NUL, so the search stops at the stated length. Five
    // characters "ab", NUL, "cd" give "ab".
    const void* nul = std::memchr(s.UTF8Characters, '\0', s.UTF8Length);
    const size_t n =
        nul ? static_cast<size_t>(static_cast<const char*>(nul) - s.UTF8Characters) : s.UTF8Length;
    return std::string(s.UTF8Characters, n);
}

NPObject* Allocate(NPP /*npp*/, NPClass* npClass) {
    // The nothrow form answers null, so no exception crosses into the browser's C code.
    auto* object = new (std::nothrow) CZScriptingObject_NP();
    if (!object) return nullptr;
    object->header._class = npClass;
    // The browser sets the first reference itself once this returns.
    object->header.referenceCount = 0;
    // The browser gives the same identifier for the same name, so later calls can compare pointers
    // instead of text.
    object->getWebParam = NPN_GetStringIdentifier("GetWebParam");
    object->setWebParam = NPN_GetStringIdentifier("SetWebParam");
    object->universeURL = NPN_GetStringIdentifier("UniverseURL");
    return object->GetHeader();
}

void Deallocate(NPObject* object) {
    delete Self(object);
}

// The record stays allocated, since script may still hold references; later calls find no instance
// and fail.
void Invalidate(NPObject* object) {
    if (CZScriptingObject_NP* self = Self(object)) self->instance = nullptr;
}

bool HasMethod(NPObject* object, NPIdentifier name) {
    CZScriptingObject_NP* self = Self(object);
    // The test of name matters on its own: an identifier that could not be had is null too, and a
    // null name would match it.
    return self && name && (name == self->getWebParam || name == self->setWebParam);
}

bool GetWebParam(CZScriptingObject_NP& self, const NPVariant* args, uint32_t count, NPVariant* result) {
    if (!result || count != 1 || !args || args[0].type != NPVariantType_String) return false;
    const std::string name = StringOf(args[0]);
    CZString text;
    int32_t length = 0;
    const bool queried = self.instance->GetWebParam(name.c_str(), text, length) >= 0;
    // The reported length is held between 0 and the text's real length: 10 for a text of 3
    // characters copies 3, and -1 copies none.
    const size_t n =
        std::min<size_t>(static_cast<size_t>(std::max(length, 0)), static_cast<size_t>(text.GetLength()));
    const bool copied = SetStringResult(result, text.GetText(), n);
    return queried && copied;
}

bool SetWebParam(CZScriptingObject_NP& self, const NPVariant* args, uint32_t count) {
    if (count != 2 || !args || args[0].type != NPVariantType_String) return false;
    const std::string name = StringOf(args[0]);
    std::string value;
    const NPVariant& v = args[1];
    CZTypedValue typed;
    CZString text;
    // The instance takes its values as text, so each accepted type is formatted first. Null,
    // undefined and objects have no text here and are refused.
    switch (v.type) {
        case NPVariantType_Bool:
            typed.ClearAndSetKind(CZValueKind::Bool);
            typed.SetBool(v.value.boolValue);
            typed.FormatForDisplay(text, false);
            value = text.GetText();
            break;
        case NPVariantType_Int32:
            typed.ClearAndSetKind(CZValueKind::Long);
            typed.SetLong(v.value.intValue);
            typed.FormatForDisplay(text, false);
            value = text.GetText();
            break;
        case NPVariantType_Double: {
            char buffer[64];
            CZScriptingObject_NP::FormatNumber(v.value.doubleValue, buffer, sizeof buffer);
            value = buffer;
            break;
        }
        case NPVariantType_String:
            value = StringOf(v);
            break;
        default:
            return false;
    }
    typed.ReleasePayload();
    return self.instance->SetWebParam(name.c_str(), value.c_str()) >= 0;
}

bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
    // Cleared first, so a failed call leaves a void result; a successful SetWebParam also answers
    // void, which script sees as undefined.
    SetVoid(result);
    CZScriptingObject_NP* self = Self(object);
    if (!self || !self->instance || !name) return false;
    if (name == self->getWebParam) return GetWebParam(*self, args, count, result);
    if (name == self->setWebParam) return SetWebParam(*self, args, count);
    return false;
}

// Calling the object itself as a function succeeds and gives undefined.
bool InvokeDefault(NPObject* /*object*/, const NPVariant* /*args*/, uint32_t /*count*/, NPVariant* result) {
    SetVoid(result);
    return true;
}

bool HasProperty(NPObject* object, NPIdentifier name) {
    CZScriptingObject_NP* self = Self(object);
    return self && name && name == self->universeURL;
}

bool GetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
    SetVoid(result);
    CZScriptingObject_NP* self = Self(object);
    if (!self || !self->instance || !result || !name || name != self->universeURL) return false;
    const CZString& url = self->instance->GetUniverseURL();
    return SetStringResult(result, url.GetText(), static_cast<size_t>(url.GetLength()));
}

bool SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
    CZScriptingObject_NP* self = Self(object);
    if (!self || !self->instance || !value || !name || name != self->universeURL) return false;
    // Other types are not converted: assigning a number fails, as does a name the instance
    // refuses.
    if (value->type != NPVariantType_String) return false;
    const std::string text = StringOf(*value);
    return self->instance->SetUniverseURLAndReload(text.c_str()) >= 0;
}

bool RemoveProperty(NPObject* /*object*/, NPIdentifier /*name*/) {
    return false;
}

// The entries are matched by position. The two nulls at the end are enumeration and construction,
// which belong to later structure versions than the 1 stated here.
NPClass g_class = {1,           Allocate,    Deallocate,  Invalidate,     HasMethod, Invoke, InvokeDefault,
                   HasProperty, GetProperty, SetProperty, RemoveProperty, nullptr,   nullptr};

}  // namespace

NPClass* CZScriptingObject_NP::GetClass() {
    return &g_class;
}

void CZScriptingObject_NP::FormatNumber(double value, char* out, size_t size) {
    if (!out || size == 0) return;
    // The number travels as a float, as every page number does.
    const float number = static_cast<float>(value);
    CZTypedValue typed;
    typed.ClearAndSetKind(CZValueKind::Float);
    typed.SetFloat(number);
    CZString text;
    typed.FormatForDisplay(text, false);
    typed.ReleasePayload();
    // Infinities and NaN leave here, as no number of digits would help and a NaN is unequal to
    // itself. For finite numbers, "0.25" reads back as 0.25 and is kept, while 0.004 shown as
    // "0.00" reads back as 0 and goes on.
    if (!std::isfinite(number) || std::strtof(text.GetText(), nullptr) == number) {
        std::snprintf(out, size, "%s", text.GetText());
        return;
    }
    // Two decimals lose digits: the shortest text that reads back as the float.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(out, size, "%.*g", precision, static_cast<double>(number));
        if (std::strtof(out, nullptr) == number) return;
    }
}
