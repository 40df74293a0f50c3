// Page texts of room planning through their parsers and setters. The first
// byte picks what the rest is:
//   0: a snap descriptor's pieces ("key=value" separated by "&", as
//      "ZMO_AddSnapSource" and "ZMO_AddSnapTarget" pass them) filled into a
//      new source or target (bit 7) of an info on a posed object; its
//      features are then computed and its record must read back into the
//      same bytes;
//   1: a translation or rotation mode text (bit 7): every listed mode must
//      be a value of its table, listed once;
//   2: a snap type text set on an info and on a descriptor, the two tested
//      against each other;
//   3: a program of additions, removals and key writes on an info's
//      descriptors through its parameters: every descriptor must stay held
//      by exactly one block, and the info's record must read back the same.
#include "foundation/math/Box3D.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct ZPosedInfo {
    ZPosedInfo() {
        pose.SetPositionXYZ(1.0f, -2.0f, 0.5f);
        pose.SetEulerXYZ(0.3f, -1.1f, 2.0f);
        pose.SetScaleXYZ(2.0f, 0.5f, 1.5f);
        object.SetKS(&pose);
        info.AddOwner(&object);
        info.SetOwnerObject(&object);
        box.min = {-1.0f, -0.5f, 0.0f};
        box.max = {1.0f, 0.5f, 2.0f};
    }
    ~ZPosedInfo() {
        info.Reset();
        object.Reset();
    }
    CZFullKS pose;
    CZNullObject object;
    CZMacroObjectInfo info;
    CZBox3D box;
};

std::vector<uint8_t> Record(CZMacroObjectInfo& info) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    if (info.WriteData(out) != 7) __builtin_trap();
    return out.Bytes();
}

// The info's record read into a fresh info must write the same bytes (the
// marks, which reading clears, taken off first).
void CheckRoundTrip(CZMacroObjectInfo& info) {
    for (int32_t i = 0; i < info.GetDescriptorCount(); ++i)
        info.UnmarkParam(CZMacroObjectInfo::kDescriptors, i);
    const std::vector<uint8_t> bytes = Record(info);
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    CZMacroObjectInfo again;
    if (again.ReadData(in) != 7 || in.BytesRemaining() != 0) __builtin_trap();
    if (Record(again) != bytes) __builtin_trap();
}

void CheckBlocks(const CZMacroObjectInfo& info) {
    std::vector<int> held(static_cast<size_t>(info.GetDescriptorCount()), 0);
    for (int32_t entry : info.GetBlocks()) {
        if (entry < -1 || entry >= info.GetDescriptorCount()) __builtin_trap();
        if (entry >= 0) ++held[static_cast<size_t>(entry)];
    }
    for (int n : held)
        if (n != 1) __builtin_trap();
}

void FillDescriptor(const std::string& text, bool target) {
    ZPosedInfo p;
    CZSnapDescriptor* d = p.info.AddSnapDescriptor(target);
    if (!d) __builtin_trap();
    CZStringPtrFArray pieces(text.c_str(), "&", -1);
    const int32_t result = ZParseSnapDescriptor(*d, pieces);
    if (result != 7 && result != -1) __builtin_trap();
    if (d->IsTarget() != target) __builtin_trap();
    p.info.RebuildSnapGeometry(&p.box);
    CheckRoundTrip(p.info);
}

void ParseModes(const std::string& text, bool rotation) {
    CZMacroObjectInfo info;
    if (rotation)
        info.SetRotationModes(text.c_str());
    else
        info.SetTranslationModes(text.c_str());
    const CZIntFArray& list = rotation ? info.GetRotationModes() : info.GetTranslationModes();
    const std::span<const int32_t> table = rotation ? ZRotationModeValues() : ZTranslationModeValues();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        bool known = false;
        for (int32_t v : table) known = known || v == list[i];
        if (!known || list.Find(list[i]) != i) __builtin_trap();
    }
}

void SetSnapTypes(const std::string& text) {
    CZMacroObjectInfo info;
    info.SetString(CZMacroObjectInfo::kSnapTypes, 0, text.c_str());
    CZSnapDescriptor d(false);
    d.SetString(zsnap::kSnapType, text.c_str());
    if (ZSnapTypesIntersect(info, d.GetSnapTypes()) != d.SharesSnapType(d)) __builtin_trap();
    for (int32_t i = 0; i < d.GetSnapTypes().GetCount(); ++i)
        if (d.GetSnapTypes()[i]->IsEmpty()) __builtin_trap();
}

// Each step is three bytes: an operation, a descriptor or block number, a value.
void RunProgram(const uint8_t* data, size_t size) {
    ZPosedInfo p;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t op = data[i] % 6, n = data[i + 1], v = data[i + 2];
        const CZParamID param = CZMacroObjectInfo::kFirstDescriptorParam + 100 * (n % 16) + v % 26;
        switch (op) {
            case 0:
            case 1:
                p.info.AddSnapDescriptor(op == 1);
                break;
            case 2:
                p.info.RemoveSnapDescriptor(n % 20);
                break;
            case 3:
                p.info.SetLong(param, 0, static_cast<int8_t>(data[i + 2]));
                break;
            case 4:
                p.info.SetBool(param, (v & 1) != 0);
                p.info.SetFloat(param, 0, static_cast<float>(static_cast<int8_t>(v)) / 8.0f);
                break;
            default:
                p.info.MarkParam(CZMacroObjectInfo::kDescriptors, n % 20);
                p.info.RebuildSnapGeometry(&p.box);
                break;
        }
        CheckBlocks(p.info);
    }
    CheckRoundTrip(p.info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool high = (data[0] & 0x80) != 0;
    switch (data[0] & 3) {
        case 0:
            FillDescriptor(text.c_str(), high);
            break;
        case 1:
            ParseModes(text.c_str(), high);
            break;
        case 2:
            SetSnapTypes(text.c_str());
            break;
        default:
            RunProgram(data + 1, size - 1);
            break;
    }
    return 0;
}
