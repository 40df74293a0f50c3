// The measurement print's page texts and label numbers from arbitrary bytes.
// An input is four parts separated by zero bytes: a label-stack text, a
// fraction-style text, a measured-object text (macro-object ids of a world
// holding five macro objects, one of them a group) and raw bytes read four
// at a time as label lengths, the first of them the format scale.
// Checks: the stacks and the layout hold together, a style is always
// letter, '.', digit, the measured list holds only objects of the world,
// and every inch label is a whole part with an optional reduced fraction.
#include "render/overlays/MeasureLabels.h"
#include "render/viewers/MeasurementViewer.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/NullObject.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/framework/StreamFramework.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The product framework's universe with one world (the scene's own, taken
// out again before the framework unloads its worlds) holding four null
// objects and a group of two as macro objects.
struct ZScene {
    ZScene() {
        universe.AddWorld(&world);
        universe.SetCurrentWorldIndex(0);
        for (CZNullObject& o : objects) world.AddObject(&o);
        world.AddObject(&group);
        for (CZNullObject& o : children) {
            world.AddObject(&o);
            (void)group.AppendChild(&o);  // a fresh child under a fresh group: never refused
        }
        for (int i = 0; i < 4; ++i)
            world.AddMacroObject(i == 2 ? static_cast<CZObject*>(&group) : &objects[i]);
        world.AddMacroObject(&objects[2]);
        // A viewer that cannot start would leave every input untested.
        if (viewer.Initialize(false, &framework, nullptr) < 0) std::abort();
    }
    ~ZScene() {
        viewer.Reset();
        universe.RemoveWorld(&world);
    }
    bool Holds(const CZObject* object) const {
        for (const CZNullObject& o : objects)
            if (&o == object) return true;
        for (const CZNullObject& o : children)
            if (&o == object) return true;
        return false;
    }
    ZStreamFramework framework;
    CZUniverse& universe = framework.universe;
    CZWorld world;
    CZNullObject objects[4];
    CZCompositeObject group;
    CZNullObject children[2];
    CZMeasurementViewer viewer;
};

// "[-]whole" or "[-]whole numerator/denominator" with 0 < n < d, d a power
// of two and n odd.
bool IsInchLabel(const char* text) {
    const char* p = text;
    if (*p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    if (!*p) return true;
    long n = 0, d = 0;
    int used = 0;
    if (std::sscanf(p, " %ld/%ld%n", &n, &d, &used) != 2 || p[used] != 0) return false;
    return n > 0 && n < d && (n & 1) == 1 && (d & (d - 1)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZScene scene;
    std::vector<std::string> parts(3);
    size_t at = 0;
    for (std::string& part : parts) {
        while (at < size && data[at] != 0) part.push_back(static_cast<char>(data[at++]));
        if (at < size) ++at;
    }

    // Label stacks and the layout they leave.
    CZMeasurePrintSettings settings;
    settings.SetLabelStacks(parts[0].c_str());
    size_t lines = 0;
    for (const auto& stack : settings.labelStacks) {
        if (stack->side < 0 || stack->side > 3) __builtin_trap();
        lines += stack->strings.size();
    }
    if (settings.labelStacks.size() > parts[0].size() + 1) __builtin_trap();
    int32_t image[2];
    float offset[2], area[2];
    settings.GetLayout(image, offset, area);
    const float expected = static_cast<float>(settings.imageWidth) - 4.0f;
    if (lines == 0 && (area[0] != expected || offset[0] != 0.0f)) __builtin_trap();

    // A fraction style is always three characters of the right form.
    CZString style;
    const bool valid = ZFormatFractionStyle(parts[1].c_str(), style);
    const char* s = style.GetText();
    if (std::strlen(s) != 3 || (s[0] != 'M' && s[0] != 'I') || s[1] != '.' || s[2] < '0' || s[2] > '9')
        __builtin_trap();
    if (valid && parts[1].size() != 3) __builtin_trap();

    // Measured objects: only the world's.
    scene.viewer.SetMeasuredObjectsFromText(parts[2].c_str());
    // An id given twice measures its tree twice; each id adds at most the
    // group's two children.
    if (!scene.viewer.IsMeasuredListBuilt() ||
        scene.viewer.GetObjectCount() > 2 * static_cast<int32_t>(parts[2].size() / 2 + 1))
        __builtin_trap();
    for (int32_t i = 0; i < scene.viewer.GetObjectCount(); ++i)
        if (!scene.Holds(scene.viewer.GetObject(i))) __builtin_trap();

    // Label values, at the format scale the page may set (raised to 1).
    float scale = 80.0f;
    if (size - at >= 4) {
        std::memcpy(&scale, data + at, 4);
        at += 4;
        scene.viewer.SetTextStyle("Arial", 6, CZColor{}, s, scale);
        scale = scene.viewer.GetPrintSettings().formatScale;
        if (!(scale >= 1.0f)) __builtin_trap();
    }
    for (; size - at >= 4; at += 4) {
        float length = 0.0f;
        std::memcpy(&length, data + at, 4);
        for (const char* labelStyle : {"M.0", "M.9", "I.0", "I.4", "I.9", s}) {
            CZString text;
            ZFormatMeasureLabel(length, scale, labelStyle, text);
            if (labelStyle[0] == 'I' && !IsInchLabel(text.GetText())) __builtin_trap();
        }
    }
    return 0;
}
