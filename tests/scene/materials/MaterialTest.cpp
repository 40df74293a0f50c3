/*
 * Exercises CZMaterial: its parameters by id, the colours derived from them, its images and users,
 * its calls on a drawing port and its binary records. Expected colours come from double-precision
 * functions that take the same base colour, emission share and highlight size as the material and
 * are compared within small tolerances. Images, ports and frameworks are recording test objects,
 * so a test acts on the material and then reads back owner lists, call names or deletion queues.
 * Where a material would outlive a local image it holds, the test detaches the two first, because
 * they point at each other.
 */
#include "scene/materials/Material.h"

#include "scene/entity/CustomParamSet.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/DrawContext.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace material_test {

// The single-precision quarter turn the engine computes with.
constexpr double kHalfPi = static_cast<double>(1.5707964f);

double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// The colour rules written out again in double precision.
double ShininessOracle(double size) {
    // Size 0.5 gives the angle 0.5283 × kHalfPi, a cosine near 0.675 and a result of about 0.0199.
    // Size 0 works out to about 1.97, which the final clamp cuts to 1.
    const double s = Clamp01(size);
    const double c = Clamp01(std::cos((1.0 - (1.0 - s) / 1.06) * kHalfPi));
    // At size 1 the angle is the whole of kHalfPi. Rounded to single precision, that constant lies
    // just above the true quarter turn, so its cosine is slightly negative and has been clamped to
    // 0. Returning here keeps the logarithm of 0 out of the division.
    return c <= 0.0 ? 0.0 : Clamp01(-1.0 / (128.0 * std::log(c)));
}

// Expected red, green and blue for the four colours of a material. There is no alpha slot; tests
// that care about alpha check it on its own.
struct Colors {
    double ambient[3], diffuse[3], specular[3], emission[3];
};

// Splits the base colour between reflection and emission. Base 0.8 with share 0.3 gives ambient
// and diffuse 0.56 and emission 0.24, so the two parts add up to the base again. Specular is a
// grey equal to the shininess and takes no tint from the base.
Colors SimpleOracle(const double base[3], double share, double shininess) {
    const double a = Clamp01(share);
    Colors c{};
    for (int i = 0; i < 3; ++i) {
        c.ambient[i] = c.diffuse[i] = Clamp01(base[i] * (1 - a));
        c.specular[i] = Clamp01(shininess);
        c.emission[i] = Clamp01(base[i] * a);
    }
    return c;
}

// Ambient and emission split the base as in the simple rule, while diffuse and specular also
// depend on the highlight size s. The share is clamped here but s is not, so callers must pass a
// size from 0 to 1. With s = 0.5, d is 2^-8 and f is 0.5.
Colors GeneralOracle(const double base[3], double share, double s) {
    const double a = Clamp01(share);
    const double d = std::pow(1 - s, 8), f = 1 - 3 * s * s + 2 * s * s * s;
    Colors c{};
    for (int i = 0; i < 3; ++i) {
        c.ambient[i] = Clamp01(base[i] * (1 - a));
        // At size 0 the second factor is 0 and diffuse vanishes; at size 1 both size factors are 1
        // and the share alone scales the base. At 0.5 the factor (1 - 0.5^32) is practically 1,
        // and 0.7 × 0.125 + 0.3 leaves 0.3875.
        c.diffuse[i] = Clamp01(base[i] * (1 - std::pow(1 - s, 32)) * (0.7 * s * s * s + 0.3) * (1 - a));
        // The term d × f adds white that does not depend on the base. At size 0 both d and f are
        // 1, so specular is pure white for every base colour; at size 1 f is 0 and specular is
        // black.
        c.specular[i] = Clamp01(base[i] * (1 - d) * f + d * f);
        c.emission[i] = Clamp01(base[i] * a);
    }
    return c;
}

// Compares three channels with one absolute tolerance and ignores alpha, so a wrong alpha passes
// unnoticed unless the caller checks it separately. An eps of 0 demands exact equality.
void ExpectRGB(const CZColor& got, const double want[3], const char* what, double eps = 2e-6) {
    EXPECT_NEAR(got.r, want[0], eps) << what << " red: got " << got.r << " want " << want[0];
    EXPECT_NEAR(got.g, want[1], eps) << what << " green: got " << got.g << " want " << want[1];
    EXPECT_NEAR(got.b, want[2], eps) << what << " blue: got " << got.b << " want " << want[2];
}

// Takes literal channels and widens them to double for the array overload. The expected values
// therefore carry single-precision rounding, which the default tolerance absorbs.
void ExpectRGB(const CZColor& got, float r, float g, float b, const char* what, double eps = 2e-6) {
    const double want[3] = {r, g, b};
    ExpectRGB(got, want, what, eps);
}

// The selection info (class id 20), which shows a marker material.
class CZTestSelectionInfo : public CZTestObject, public IZMaterialUser {
public:
    Z_DECLARE_CLASS_ID(20, CZTestObject)
    void ForgetMaterial(CZMaterial* m) override {
        // Only a marker that points at the announced material is cleared; a marker for another
        // material has to survive the call.
        if (m == marker) marker = nullptr;
    }
    CZMaterial* marker = nullptr;
};

// Texture-layer bytes of the form a version writes: enabled, apply mode 1,
// wrap s off, wrap t on, no linear filter, variant off, sphere mapping (or
// mapping 2 and value 5), offset (0.5, 0.25), rotation 0.1, scale (2, 4).
ZBytes LayerBytes(int16_t major, int16_t minor, int16_t build) {
    // Compares versions part by part: the major number decides if it differs, then the minor, and
    // the build counts only when both are equal. So 4.0.0 is at least 3.0.14 although its build is
    // lower, and it is not yet at least 4.5.7.
    auto atLeast = [&](int a, int b, int c) {
        return major != a ? major > a : (minor != b ? minor > b : build >= c);
    };
    ZBytes l;
    l.U8(1).U8(1).U8(0).U8(1);
    if (!atLeast(1, 0, 805)) {
        // The last two floats are 1/2 and 1/4, the reciprocals of the scale (2, 4) that the newer
        // form stores directly.
        l.U8(0).U8(1).F32s({0.5f, 0.25f, 0.1f, 0.5f, 0.25f});  // reciprocal scale
        return l;
    }
    // From 3.0.14 on, one byte packs two flags; before that it holds the linear filter alone. Both
    // are off here, so the byte is 0 either way.
    if (atLeast(3, 0, 14))
        l.U8(0x00);  // linear filter, variant
    else
        l.U8(0);  // linear filter
    // Newer records hold a mapping mode and a further value, one byte each, while older ones hold
    // a single flag byte. A wrong choice shifts all the floats that follow by one byte.
    if (atLeast(4, 5, 7))
        l.U8(2).U8(5);
    else
        l.U8(1);
    l.F32s({0.5f, 0.25f, 0.1f, 2.0f, 4.0f});
    return l;
}

// Checks the values LayerBytes encodes. The mapping is a parameter because the older single flag
// reads back as mode 4 while the newer form names mode 2 itself. Exact float comparison works
// because the values pass through the record unrounded.
void ExpectLayer(const CZTextureLayerParams& layer, int32_t mapping) {
    EXPECT_TRUE(layer.IsEnabled());
    EXPECT_EQ(layer.GetApplyMode(), 1);
    EXPECT_FALSE(layer.GetWrapS());
    EXPECT_TRUE(layer.GetWrapT());
    EXPECT_FALSE(layer.GetLinearFilter());
    EXPECT_EQ(layer.GetMappingMode(), mapping);
    EXPECT_EQ(layer.GetOffset(), (CZVector2{0.5f, 0.25f}));
    EXPECT_EQ(layer.GetRotation(), 0.1f);
    EXPECT_EQ(layer.GetScale(), (CZVector2{2.0f, 4.0f}));
}

TEST(Material, ANewMaterialAnswersItsDefaults) {
    CZMaterial m;
    EXPECT_TRUE(m.IsKindOf(1) && m.IsKindOf(4) && m.IsKindOf(5) && m.IsKindOf(48) && m.IsKindOf(50));
    EXPECT_FALSE(m.IsKindOf(49));
    EXPECT_EQ(m.GetRecordTag(), 4100);
    EXPECT_EQ(m.GetRecordEndTag(), 4101);
    EXPECT_TRUE(m.MayReplaceInPlace());
    CZColor c;
    m.GetColor(CZMaterial::kMainColor, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(1.0f, 0.78431374f, 0.0f, 1.0f)));
    EXPECT_EQ(m.GetFloat(CZMaterial::kHighlightSize, 0), 0.5f);
    // The parameter holds a list index, not the model code: index 0 stands for code 2, as the test
    // of the parameter table shows.
    EXPECT_EQ(m.GetLong(CZMaterial::kLightingModel, 0), 0);
    EXPECT_EQ(m.GetFloat(CZMaterial::kReflectivity, 0), 0.0f);
    // The shininess default is not a number of its own but follows from the default highlight size
    // of 0.5, which gives about 0.0199.
    EXPECT_NEAR(m.GetFloat(CZMaterial::kShininess, 0), ShininessOracle(0.5), 1e-6);
    EXPECT_EQ(m.GetFloat(CZMaterial::kToonAngle, 0), 1.5707964f);
    EXPECT_EQ(m.GetFloat(CZMaterial::kValue20001013, 0), 1.0f);
    EXPECT_EQ(m.GetFloat(CZMaterial::kEnvironmentStrength, 0), 0.3f);
    EXPECT_EQ(m.GetLong(CZMaterial::kLevel, 0), 1);
    EXPECT_TRUE(m.GetBool(CZMaterial::kFlag20001016) && m.GetBool(CZMaterial::kFlag20001017) &&
                m.GetBool(CZMaterial::kFlag20001019));
    EXPECT_EQ(m.GetFloat(CZMaterial::kConstant1e9, 0), 1e9f);
    EXPECT_EQ(m.GetFloat(CZMaterial::kConstant1, 0), 1.0f);
    EXPECT_FALSE(m.GetBool(CZMaterial::kConstantFalse));
    EXPECT_TRUE(m.IsExposedByName());
    // A material is exposed by name until it is made anonymous; this flag is one of the bits
    // stored in records.
    m.SetAnonymous(true);
    EXPECT_FALSE(m.IsExposedByName());
    EXPECT_TRUE(m.IsLoaded());
}

TEST(Material, DerivedColoursFollowTheLightingChoice) {
    // Smooth and toon materials split the base colour whatever the flag
    // 20001019 says (it is only stored); every other model takes the general
    // model.
    struct Case {
        int32_t model;
        bool simpleFlag;
        bool simple;
        float base[3];
        float share;
        float size;
    };
    // Covers both rules at the ends of their ranges: shares 0 and 1.5, the latter acting as 1, and
    // highlight sizes 0 and 1, where the cosine and the powers reach their limits. The flag varies
    // within models 2 and 3 to show that it does not select the rule.
    const Case cases[] = {
        {2, true, true, {0.8f, 0.5f, 0.2f}, 0.3f, 0.3f},
        {2, false, true, {0.8f, 0.5f, 0.2f}, 0.3f, 0.3f},
        {3, false, true, {0.8f, 0.5f, 0.2f}, 0.3f, 0.3f},
        {3, true, true, {0.6f, 0.9f, 0.1f}, 0.0f, 0.8f},
        {3, true, true, {0.6f, 0.9f, 0.1f}, 1.5f, 0.8f},
        {1, true, false, {0.8f, 0.5f, 0.2f}, 0.3f, 0.3f},
        {5, true, false, {0.25f, 0.5f, 1.0f}, 0.1f, 0.05f},
        {8, true, false, {0.25f, 0.5f, 1.0f}, 0.1f, 0.95f},
        {2, false, true, {1.0f, 1.0f, 1.0f}, 0.0f, 0.0f},
        {2, false, true, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f},
        {1, false, false, {1.0f, 1.0f, 1.0f}, 0.0f, 0.0f},
        {5, false, false, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " flag " << c.simpleFlag << " share "
                                        << c.share << " size " << c.size);
        CZMaterial m;
        m.SetLightingModel(c.model);
        m.SetBool(CZMaterial::kFlag20001019, c.simpleFlag);
        // The base, share and size are set one after another, so the colours must be right after
        // the last setter whatever intermediate colours the earlier ones derived.
        m.SetMainColorRGB(CZColor(c.base[0], c.base[1], c.base[2], 1.0f));
        m.SetEmissionShare(c.share);
        m.SetHighlightSize(c.size);
        EXPECT_EQ(m.UsesSimpleLighting(), c.simple);
        const double base[3] = {c.base[0], c.base[1], c.base[2]};
        // The simple rule takes the shininess computed from the size, the general rule takes the
        // size itself. Passing the wrong one would change the specular result completely: 0.5
        // against about 0.0199.
        const Colors want = c.simple ? SimpleOracle(base, c.share, ShininessOracle(c.size))
                                     : GeneralOracle(base, c.share, c.size);
        ExpectRGB(m.GetAmbient(), want.ambient, "ambient");
        ExpectRGB(m.GetDiffuse(), want.diffuse, "diffuse");
        // Under the simple rule specular is the shininess, which goes through a cosine, a
        // logarithm and a reciprocal. Single-precision rounding grows along that way, so this
        // channel gets ten times the default tolerance.
        ExpectRGB(m.GetSpecular(), want.specular, "specular", 2e-5);
        ExpectRGB(m.GetEmission(), want.emission, "emission");
        EXPECT_EQ(m.GetSpecular().a, 1.0f);
    }
}

TEST(Material, SimpleSplitAndGeneralModelAtKnownValues) {
    CZMaterial toon;
    toon.SetLightingModel(3);
    // The untouched main colour (1, 0.784, 0) is the base, and with share 0 the factor 1 - a is 1,
    // so ambient must equal it.
    ExpectRGB(toon.GetAmbient(), 1.0f, 0.78431374f, 0.0f,
              "a toon material with share 0 keeps its base colour");
    ExpectRGB(toon.GetEmission(), 0.0f, 0.0f, 0.0f, "and emits nothing");
    toon.SetEmissionShare(3.0f);
    ExpectRGB(toon.GetEmission(), 1.0f, 0.78431374f, 0.0f, "a share above 1 acts as 1");
    ExpectRGB(toon.GetDiffuse(), 0.0f, 0.0f, 0.0f, "so nothing is left for diffuse");

    // A smooth material keeps the simple split with the flag 20001019
    // cleared: base (1, 0, 0) gives diffuse (1, 0, 0), not the general
    // model's (0.3875, 0, 0); specular is the shininess of size 0.5.
    CZMaterial smooth;
    smooth.SetBool(CZMaterial::kFlag20001019, false);
    smooth.SetColor(CZMaterial::kMainColor, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(smooth.GetBool(CZMaterial::kFlag20001019));
    EXPECT_TRUE(smooth.UsesSimpleLighting());
    ExpectRGB(smooth.GetDiffuse(), 1.0f, 0.0f, 0.0f, "diffuse");
    ExpectRGB(smooth.GetAmbient(), 1.0f, 0.0f, 0.0f, "ambient");
    // Specular is grey here, so the one shininess value serves as red, green and blue although the
    // base colour is pure red.
    const float e = static_cast<float>(ShininessOracle(0.5));
    ExpectRGB(smooth.GetSpecular(), e, e, e, "specular");
    smooth.SetBool(CZMaterial::kFlag20001019, true);
    ExpectRGB(smooth.GetDiffuse(), 1.0f, 0.0f, 0.0f, "the flag changes no colour");

    // General model (style 1) at highlight size 0.5: diffuse factor 0.3875,
    // specular = base × (1 - 2^-8) × 0.5 + 2^-8 × 0.5.
    CZMaterial general;
    general.SetLightingModel(1);
    EXPECT_FALSE(general.UsesSimpleLighting());
    ExpectRGB(general.GetDiffuse(), 0.3875f, 0.78431374f * 0.3875f, 0.0f, "diffuse");
    // Red has base 1, so both terms sum to exactly 0.5. Blue has base 0, so only the white term
    // 2^-8 × 0.5 = 0.001953125 is left. Green mixes both, with 255/256 × 0.5 = 0.498046875 as the
    // factor of its base.
    ExpectRGB(general.GetSpecular(), 0.5f, 0.78431374f * 0.498046875f + 0.001953125f, 0.001953125f,
              "specular");
}

TEST(Material, ShininessAndHighlightSizeConvertBothWays) {
    for (float s : {0.0f, 0.05f, 0.25f, 0.5f, 0.75f, 0.99f, 1.0f})
        EXPECT_NEAR(ZShininessFromHighlightSize(s), ShininessOracle(s), 4e-6) << s;
    // Sizes below the range act as 0 instead of giving an angle outside the quarter turn.
    EXPECT_EQ(ZShininessFromHighlightSize(-3.0f), ZShininessFromHighlightSize(0.0f));
    EXPECT_EQ(ZShininessFromHighlightSize(1.0f), 0.0f) << "a quarter-turn highlight has no exponent";
    // Size 1 maps to shininess 0, so 0 and anything below it must map back to size 1. Inverting
    // the formula directly would divide by 0 here.
    EXPECT_EQ(ZHighlightSizeFromShininess(0.0f), 1.0f);
    EXPECT_EQ(ZHighlightSizeFromShininess(-1.0f), 1.0f);
    // The round trip is tested in the middle of the range only. Below a size of roughly 0.024 the
    // shininess is clamped to 1, so different sizes share one value and no inverse can tell them
    // apart.
    for (float s : {0.1f, 0.3f, 0.5f, 0.7f}) {
        const float e = ZShininessFromHighlightSize(s);
        EXPECT_NEAR(ZHighlightSizeFromShininess(e), s, 1e-4) << s;
    }
}

TEST(Material, ExplicitColoursSplitBackIntoBaseAndShareAsStored) {
    struct Case {
        CZColor diffuse, emission;
        float share;
        float base[3];
    };
    // The split keeps the arithmetic of stored files: below a share of 0.5
    // the base colour is diffuse × (1 - q), not diffuse / (1 - q).
    const Case cases[] = {
        {CZColor(0.2f, 0.4f, 0.1f, 1), CZColor(0, 0, 0, 1), 0.0f, {0.2f, 0.4f, 0.1f}},
        {CZColor(0.6f, 0.3f, 0.1f, 1), CZColor(0.2f, 0.1f, 0.0f, 1), 0.25f, {0.45f, 0.225f, 0.075f}},
        {CZColor(0.1f, 0.1f, 0.1f, 1), CZColor(0.3f, 0.3f, 0.3f, 1), 0.75f, {0.4f, 0.4f, 0.4f}},
        {CZColor(0.5f, 0.2f, 0.2f, 1), CZColor(0.5f, 0.1f, 0.1f, 1), 0.5f, {1.0f, 0.2f, 0.2f}},
        {CZColor(0.00004f, 0, 0, 1), CZColor(0.00004f, 0, 0, 1), 0.0f, {0.00004f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // The outputs start with values that no row expects, so a channel or share left unwritten
        // makes the comparison fail.
        CZColor base(9, 9, 9, 0.5f);
        float share = -1.0f;
        ZSplitExplicitColors(c.diffuse, c.emission, base, share);
        EXPECT_NEAR(share, c.share, 1e-6);
        ExpectRGB(base, c.base[0], c.base[1], c.base[2], "base");
        EXPECT_EQ(base.a, 0.5f) << "the base colour's alpha is kept";
    }
}

TEST(Material, ReflectivitySetsHighlightSizeAndEnvironmentLevel) {
    struct Case {
        float r, size;
        int32_t level;
    };
    // The size follows (1 - sqrt(r)) / 2 with r limited to 0..1: 0.25 gives (1 - 0.5) / 2 = 0.25
    // and 0.81 gives (1 - 0.9) / 2 = 0.05. No reflectivity therefore means size 0.5, and full
    // reflectivity means 0. The environment level rises with r in steps, from 0 at 0.04 to 4 at
    // 0.95.
    const Case cases[] = {{0.25f, 0.25f, 1}, {0.81f, 0.05f, 2}, {0.04f, 0.4f, 0}, {0.95f, 0.0126603f, 4},
                          {1.0f, 0.0f, 4},   {0.0f, 0.5f, 0},   {-2.0f, 0.5f, 0}, {7.0f, 0.0f, 4}};
    for (const Case& c : cases) {
        CZMaterial m;
        m.SetFloat(CZMaterial::kReflectivity, 0, c.r);
        EXPECT_NEAR(m.GetHighlightSize(), c.size, 1e-6) << c.r;
        EXPECT_EQ(m.GetEnvironmentLevel(), c.level) << c.r;
        // Changing the reflectivity must carry the shininess along with the new size, otherwise
        // the two would describe different highlights.
        EXPECT_NEAR(m.GetShininess(), ZShininessFromHighlightSize(m.GetHighlightSize()), 1e-7);
    }
    CZMaterial m;
    m.SetFloat(CZMaterial::kReflectivity, 0, 0.81f);
    // Reading goes the other way, from size to reflectivity: (1 - 2 × 0.05)^2 = 0.81. That is why
    // a material with the default size of 0.5 reports a reflectivity of 0.
    EXPECT_NEAR(m.GetFloat(CZMaterial::kReflectivity, 0), 0.81f, 1e-6);
    EXPECT_FALSE(m.GetReflectionFlag()) << "a highlight size of 0.05 reflects nothing";
    const CZColor diffuseBefore = m.GetDiffuse();
    // The new reflectivity of 0.09 gives (1 - 0.3) / 2 = 0.35, a size at which the reflection flag
    // comes on, unlike the 0.05 before.
    m.SetFloat(CZMaterial::kReflectivity, 0, 0.09f);  // size 0.35
    EXPECT_TRUE(m.GetReflectionFlag());
    EXPECT_TRUE(m.GetDiffuse().IsEqual(diffuseBefore)) << "the colours are not derived again";
}

TEST(Material, ParametersClampAndMapAsTheTableSays) {
    CZMaterial m;
    // The parameter takes an index from 0 to 4 and is clamped to that range before it is
    // translated, so 7 acts as 4 (code 8) and -3 acts as 0 (code 2).
    m.SetLong(CZMaterial::kLightingModel, 0, 7);
    EXPECT_EQ(m.GetLightingModel(), 8);
    EXPECT_EQ(m.GetLong(CZMaterial::kLightingModel, 0), 4);
    m.SetLong(CZMaterial::kLightingModel, 0, -3);
    EXPECT_EQ(m.GetLightingModel(), 2);
    // The position in this array is the parameter value and the entry is the code the material
    // works with. The order is not numeric, so index and code must not be mixed up: SetLong takes
    // the index, SetLightingModel the code.
    const int32_t codes[5] = {2, 3, 1, 5, 8};
    for (int32_t i = 0; i < 5; ++i) {
        m.SetLong(CZMaterial::kLightingModel, 0, i);
        EXPECT_EQ(m.GetLightingModel(), codes[i]);
        EXPECT_EQ(m.GetLong(CZMaterial::kLightingModel, 0), i);
    }
    // The loop ended on code 8, and 8 is what the material reports after being given a code that
    // is not in the list.
    m.SetLightingModel(4);  // not a model code
    EXPECT_EQ(m.GetLightingModel(), 8);

    struct FloatCase {
        CZParamID id;
        float set, want;
    };
    // Most rows go past an end of a range and expect the nearest limit; 0.25 and 0.4 lie inside
    // and must come back unchanged. The two constant parameters swallow the write: 5 is set, and
    // 1e9 and 1 are still read.
    const FloatCase floats[] = {
        {CZMaterial::kValue20001013, 25.0f, 20.0f}, {CZMaterial::kValue20001013, -1.0f, 0.0f},
        {CZMaterial::kValue20001014, 1.5f, 1.0f},   {CZMaterial::kTransparency, 2.0f, 1.0f},
        {CZMaterial::kTransparency, -0.5f, 0.0f},   {CZMaterial::kEnvironmentStrength, 3.0f, 1.0f},
        {CZMaterial::kHighlightSize, 1.5f, 1.0f},   {CZMaterial::kToonAngle, 0.25f, 0.25f},
        {CZMaterial::kEmissionShare, -0.5f, 0.0f},  {CZMaterial::kEmissionShare, 0.4f, 0.4f},
        {CZMaterial::kConstant1e9, 5.0f, 1e9f},     {CZMaterial::kConstant1, 5.0f, 1.0f},
    };
    for (const FloatCase& c : floats) {
        m.SetFloat(c.id, 0, c.set);
        EXPECT_EQ(m.GetFloat(c.id, 0), c.want) << c.id << " <- " << c.set;
    }
    m.SetFloat(CZMaterial::kShininess, 0, 0.9f);  // through the setter, although not writable
    EXPECT_EQ(m.GetShininess(), 0.9f);
    // Setting the shininess moves the highlight size too, through the inverse conversion, so the
    // pair stays matched whichever side is written.
    EXPECT_NEAR(m.GetHighlightSize(), ZHighlightSizeFromShininess(0.9f), 1e-7);

    // The level is held between 1 and 3. The environment level has a lower limit of 0, while 6 is
    // still accepted there.
    m.SetLong(CZMaterial::kLevel, 0, 0);
    EXPECT_EQ(m.GetLong(CZMaterial::kLevel, 0), 1);
    m.SetLong(CZMaterial::kLevel, 0, 9);
    EXPECT_EQ(m.GetLong(CZMaterial::kLevel, 0), 3);
    m.SetLong(CZMaterial::kEnvironmentLevel, 0, -4);
    EXPECT_EQ(m.GetLong(CZMaterial::kEnvironmentLevel, 0), 0);
    m.SetLong(CZMaterial::kEnvironmentLevel, 0, 6);
    EXPECT_EQ(m.GetLong(CZMaterial::kEnvironmentLevel, 0), 6);

    for (CZParamID id : {CZMaterial::kToon, CZMaterial::kFlag20001016, CZMaterial::kFlag20001017,
                         CZMaterial::kFlag20001019, CZMaterial::kReflection}) {
        // Each flag is inverted from whatever value it has now, so the check does not depend on
        // the defaults or on the calls above.
        const bool before = m.GetBool(id);
        m.SetBool(id, !before);
        EXPECT_EQ(m.GetBool(id), !before) << id;
    }
    m.SetBool(CZMaterial::kConstantFalse, true);
    EXPECT_FALSE(m.GetBool(CZMaterial::kConstantFalse));

    CZColor outline(0.1f, 0.2f, 0.3f, 0.4f);
    m.SetColor(CZMaterial::kColor20001012, 0, outline);
    CZColor got;
    m.GetColor(CZMaterial::kColor20001012, 0, got);
    EXPECT_TRUE(got.IsEqual(outline)) << "all four components";
    // The alpha of 0 passed in is dropped and the stored 1 remains, unlike the colour before it,
    // which takes all four components.
    m.SetColor(CZMaterial::kReferenceColor, 0, CZColor(0.5f, 0.6f, 0.7f, 0.0f));
    m.GetColor(CZMaterial::kReferenceColor, 0, got);
    EXPECT_TRUE(got.IsEqual(CZColor(0.5f, 0.6f, 0.7f, 1.0f))) << "red, green, blue; alpha kept";

    // Texture-layer ids are answered first, by the layer.
    EXPECT_EQ(m.GetParamType(20001505), CZValueKind::Vct2);
    // A scale component may not come closer to zero than 0.01, and its sign is kept: 0 becomes
    // 0.01 and -0.001 becomes -0.01.
    m.SetVct2(20001507, 0, {0.0f, -0.001f});
    CZVector2 scale;
    m.GetVct2(20001507, 0, scale);
    EXPECT_EQ(scale, (CZVector2{0.01f, -0.01f}));
    // The apply mode is clamped as well: 9 ends as 2, the highest of the three modes.
    m.SetLong(20001501, 0, 9);
    EXPECT_EQ(m.GetLong(20001501, 0), 2);
}

TEST(Material, ParameterKindsAndWritability) {
    CZMaterial m;
    struct Row {
        CZParamID id;
        CZValueKind kind;
    };
    // Id 20001008 has no kind of its own until a custom parameter with that id is declared, which
    // happens at the end of this test.
    const Row rows[] = {
        {20001000, CZValueKind::Color}, {20001001, CZValueKind::Color}, {20001004, CZValueKind::Float},
        {20001005, CZValueKind::Color}, {20001008, CZValueKind::None},  {20001009, CZValueKind::Long},
        {20001010, CZValueKind::Bool},  {20001018, CZValueKind::Float}, {20001022, CZValueKind::Bool},
        {20001025, CZValueKind::Color}, {20001026, CZValueKind::Long},  {20001029, CZValueKind::Bool},
        {20001500, CZValueKind::Bool},  {20001501, CZValueKind::Long},  {20001506, CZValueKind::Float},
        {20001030, CZValueKind::None}};
    for (const Row& r : rows) EXPECT_EQ(m.GetParamType(r.id), r.kind) << r.id;

    for (CZParamID id : {20001004, 20001020, 20001021, 20001022, -2})
        EXPECT_FALSE(m.IsParamWritable(id)) << id;
    // Being writable does not require a kind: 20001008 is accepted here although its kind is still
    // None.
    for (CZParamID id : {20001005, 20001007, 20001018, 20001500, 20001511, 20001008})
        EXPECT_TRUE(m.IsParamWritable(id)) << id;
    // These four ids are computed from the base colour while explicit colours are off, so a
    // written value would not last. Turning explicit colours on makes them writable and animatable
    // together.
    for (CZParamID id = 20001000; id <= 20001003; ++id) EXPECT_FALSE(m.IsParamWritable(id)) << id;
    m.SetBool(CZMaterial::kExplicitColors, true);
    for (CZParamID id = 20001000; id <= 20001003; ++id) {
        EXPECT_TRUE(m.IsParamWritable(id)) << id;
        EXPECT_TRUE(m.IsParamAnimatable(id)) << id;
    }

    // With lighting model 1 explicit colours cannot be switched on.
    CZMaterial wire;
    wire.SetLightingModel(1);
    wire.SetBool(CZMaterial::kExplicitColors, true);
    EXPECT_FALSE(wire.HasExplicitColors());
    EXPECT_FALSE(wire.IsParamWritable(CZMaterial::kAmbient));

    // 20001001 and 20001008 belong to the entity's custom parameters.
    CZTypedValue v;
    v.SetColor(CZColor(0.5f, 0.5f, 0.5f, 1.0f));
    // The declaration has to come first: only then is there an entry in which the entity can store
    // the value written through the id.
    m.EnsureCustomParams().Add(20001001, "declared", v);
    m.SetColor(20001001, 0, CZColor(0.25f, 0.0f, 0.0f, 1.0f));
    CZColor got;
    m.GetColor(20001001, 0, got);
    EXPECT_EQ(got.r, 0.25f);
    // The same value object is reused with another type. Its type at the moment of Add decides the
    // kind reported for 20001008 below, which turns from None to Float.
    v.SetFloat(3.0f);
    m.EnsureCustomParams().Add(20001008, "other", v);
    m.SetFloat(20001008, 0, 4.0f);
    EXPECT_EQ(m.GetFloat(20001008, 0), 4.0f);
    EXPECT_EQ(m.GetParamType(20001008), CZValueKind::Float);
}

TEST(Material, ChangeCounterMovesOnlyOnRealChanges) {
    CZMaterial m;
    struct Step {
        const char* what;
        std::function<void(CZMaterial&)> apply;
        int32_t delta;
    };
    // All steps run on one material in this order, and a row marked "same" relies on the step
    // before it having set that value. The three flags do change from true to false but leave the
    // counter alone, so a cache keyed on the counter will not notice them.
    const Step steps[] = {
        {"main colour", [](CZMaterial& x) { x.SetMainColorRGB(CZColor(0.1f, 0.2f, 0.3f, 1)); }, 1},
        {"same main colour, other alpha",
         [](CZMaterial& x) { x.SetMainColorRGB(CZColor(0.1f, 0.2f, 0.3f, 0)); }, 0},
        {"transparency", [](CZMaterial& x) { x.SetFloat(CZMaterial::kTransparency, 0, 0.5f); }, 1},
        {"same transparency", [](CZMaterial& x) { x.SetFloat(CZMaterial::kTransparency, 0, 0.5f); }, 0},
        {"flag 20001016", [](CZMaterial& x) { x.SetBool(CZMaterial::kFlag20001016, false); }, 0},
        {"flag 20001017", [](CZMaterial& x) { x.SetBool(CZMaterial::kFlag20001017, false); }, 0},
        {"flag 20001019", [](CZMaterial& x) { x.SetBool(CZMaterial::kFlag20001019, false); }, 0},
        {"highlight size", [](CZMaterial& x) { x.SetHighlightSize(0.2f); }, 1},
        {"same highlight size", [](CZMaterial& x) { x.SetHighlightSize(0.2f); }, 0},
        {"level", [](CZMaterial& x) { x.SetLong(CZMaterial::kLevel, 0, 2); }, 1},
        {"lighting model", [](CZMaterial& x) { x.SetLightingModel(3); }, 1},
        {"same lighting model", [](CZMaterial& x) { x.SetLightingModel(3); }, 0},
    };
    for (const Step& step : steps) {
        // The difference is measured around each step, so the counter's starting value and the
        // earlier steps do not matter.
        const int32_t before = m.GetChangeCounter();
        step.apply(m);
        EXPECT_EQ(m.GetChangeCounter() - before, step.delta) << step.what;
    }
}

TEST(Material, SwitchingExplicitColoursAndModelsKeepsTheColoursConsistent) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZMaterial m;
    m.SetFramework(&fw);
    m.SetMainColorRGB(CZColor(0.8f, 0.4f, 0.2f, 1));
    m.SetEmissionShare(0.25f);
    // Switching on fills the explicit colours from the current look: 0.8 × 0.75 = 0.6 for red
    // diffuse and 0.8 × 0.25 = 0.2 for red emission. The share must be set before this, because it
    // is ignored afterwards.
    m.SetBool(CZMaterial::kExplicitColors, true);
    ASSERT_TRUE(m.HasExplicitColors());
    ExpectRGB(m.GetDiffuse(), 0.6f, 0.3f, 0.15f, "explicit colours start as the simple split");
    ExpectRGB(m.GetEmission(), 0.2f, 0.1f, 0.05f, "emission");

    // Explicit colours are written directly; the main colour is the diffuse one.
    m.SetColor(CZMaterial::kAmbient, 0, CZColor(0.1f, 0.1f, 0.1f, 0.3f));
    ExpectRGB(m.GetAmbient(), 0.1f, 0.1f, 0.1f, "ambient");
    m.SetColor(CZMaterial::kMainColor, 0, CZColor(0.9f, 0.3f, 0.0f, 1));
    ExpectRGB(m.GetDiffuse(), 0.9f, 0.3f, 0.0f, "diffuse");
    m.SetEmissionShare(0.9f);
    EXPECT_EQ(m.GetEmissionShare(), 0.25f) << "the share is ignored while explicit colours are on";

    // Switching off splits diffuse (0.9, 0.3, 0) and emission (0.2, 0.1,
    // 0.05) back: green is the channel both colours lead, q = 0.1 / 0.4.
    m.SetBool(CZMaterial::kExplicitColors, false);
    // With q = 0.25 below 0.5, the base is diffuse × 0.75, so red becomes 0.675 and green 0.225.
    // The base differs from the one before switching on because the main colour was rewritten in
    // between.
    EXPECT_NEAR(m.GetEmissionShare(), 0.25f, 1e-6);
    ExpectRGB(m.GetBaseColor(), 0.675f, 0.225f, 0.0f, "base", 1e-6);

    // A model without explicit colours switches them off and tells the shaders.
    m.SetBool(CZMaterial::kExplicitColors, true);
    // Emptying the list here leaves only the refresh caused by the model change to be counted.
    fw.fake.refreshedMaterials.clear();
    m.SetLightingModel(5);
    EXPECT_FALSE(m.HasExplicitColors());
    ASSERT_EQ(fw.fake.refreshedMaterials.size(), 1u);
    EXPECT_EQ(fw.fake.refreshedMaterials[0], &m);
    // The base and share are read from the material after the switch, since leaving explicit
    // colours has just recomputed them. The check is that the derived diffuse matches them under
    // the general rule.
    const double base[3] = {m.GetBaseColor().r, m.GetBaseColor().g, m.GetBaseColor().b};
    ExpectRGB(m.GetDiffuse(), GeneralOracle(base, m.GetEmissionShare(), m.GetHighlightSize()).diffuse,
              "derived by the general model");
}

// The images the framework's factory makes (class 127): test images whose
// load answers `loadResult`; the last one made kept (the factory's makers
// are plain functions).
struct ZImageMaker {
    static inline CZTestImage* made = nullptr;
    static inline CZEntity* madeEntity = nullptr;  // the same, as the framework lists and deletes it
    static inline int32_t loadResult = 7;
    static CZEntity* Make(uint16_t) {
        // The entity pointer is taken while the image is alive. After a failed load the tests
        // compare only this stored pointer, so no conversion is made from an image that has been
        // deleted.
        made = new CZTestImage;
        made->loadResult = loadResult;
        madeEntity = made;
        return made;
    }
};

TEST(Material, EnvironmentImageIsMadeThroughTheFramework) {
    CZTestImage*& made = ZImageMaker::made;
    CZEntity*& madeEntity = ZImageMaker::madeEntity;
    int32_t& loadResult = ZImageMaker::loadResult;
    // The maker's members are static and keep their values between tests, so both are set again
    // before the first image is made.
    made = nullptr;
    loadResult = 7;
    ZStreamFramework fw([](CZEntityFactory& factory) { factory.RegisterClass(127, ZImageMaker::Make); });
    std::vector<CZWorld*> worlds;
    // Four worlds with the material in the last one: an image registered in the first world by
    // default, or in all of them, would be caught below.
    for (int i = 0; i < 4; ++i) worlds.push_back(fw.AddEmptyWorld());
    ASSERT_EQ(worlds[3]->GetWorldIndex(), 3);
    CZMaterial m;
    m.SetFramework(&fw);
    m.SetWorldIndex(3);
    int32_t revision = m.GetRenderRevision();
    // Setting the flag triggers the whole path: the framework makes an image of class 127, the
    // image loads once, it is listed in the material's world, and the material attaches it and
    // enters itself as owner.
    m.SetBool(CZMaterial::kUseEnvironmentImage, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->loads, 1);
    EXPECT_EQ(m.GetEnvironmentImage(), made);
    EXPECT_TRUE(m.HasEnvironmentImage());
    EXPECT_EQ(made->owners, (std::vector<CZEntity*>{&m}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(worlds[i]->GetDataMaps().Find(madeEntity) >= 0, i == 3)
            << "listed in the material's world alone";
    EXPECT_GT(m.GetRenderRevision(), revision);

    // Whether the image is used and whether it is attached are separate states. Turning the flag
    // off only stops the use, so code must ask HasEnvironmentImage and not just test the pointer.
    m.SetBool(CZMaterial::kUseEnvironmentImage, false);
    EXPECT_FALSE(m.HasEnvironmentImage());
    EXPECT_EQ(m.GetEnvironmentImage(), made) << "the image stays attached";

    // A failed load deletes the new image again.
    CZMaterial other;
    other.SetFramework(&fw);
    // The result has to be set before the flag, because the maker copies it into the image at
    // creation and the load follows at once.
    loadResult = -1;
    made = nullptr;
    revision = other.GetRenderRevision();
    other.SetBool(CZMaterial::kUseEnvironmentImage, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::count(fw.deleted.begin(), fw.deleted.end(), madeEntity), 1) << "deleted again";
    // The failed image must be gone from every world's list as well, or a deleted entity would
    // stay reachable there.
    for (CZWorld* w : worlds) EXPECT_LT(w->GetDataMaps().Find(madeEntity), 0);
    EXPECT_EQ(other.GetEnvironmentImage(), nullptr);
    // The request stays on although no image could be loaded, so the flag alone does not prove
    // that there is an image to draw with.
    EXPECT_TRUE(other.GetBool(CZMaterial::kUseEnvironmentImage));
    EXPECT_GT(other.GetRenderRevision(), revision) << "the render revision moves in every case";
    m.Reset();
}

TEST(Material, RenderRevisionFollowsCountersAndImages) {
    CZMaterial m;
    CZTestImage image;
    const int32_t r0 = m.GetRenderRevision();
    // GetRenderRevision compares the material, its texture layer and its images with what it last
    // saw, so two calls with no change between them must agree.
    EXPECT_EQ(m.GetRenderRevision(), r0) << "nothing changed";
    m.SetImageMap(&image);
    EXPECT_EQ(image.owners, (std::vector<CZEntity*>{&m}));
    const int32_t r1 = m.GetRenderRevision();
    EXPECT_GT(r1, r0);
    CZTestImage second;
    m.SetImageMap(&second);
    EXPECT_EQ(m.GetImageMap(), &image) << "an attached image map is not replaced";
    // The refused image must not list the material as its owner, or the two sides would disagree
    // about the link.
    EXPECT_TRUE(second.owners.empty());
    image.revision = 5;
    // The image's revision jumps to 5, yet the material's moves by one: a difference is counted
    // once, whatever its size.
    const int32_t r2 = m.GetRenderRevision();
    EXPECT_EQ(r2, r1 + 1);
    m.GetTextureLayer().SetWrapS(false);
    EXPECT_EQ(m.GetRenderRevision(), r2 + 1) << "the texture layer counts";
    m.SetFloat(CZMaterial::kTransparency, 0, 0.5f);
    EXPECT_EQ(m.GetRenderRevision(), r2 + 2) << "the change counter counts";

    // With true, the material lets go of the image but stays in the image's owner list, so the
    // caller has to remove that entry. The test does this by hand before it attaches the image
    // again.
    m.DropImageReference(&image, true);
    EXPECT_EQ(m.GetImageMap(), nullptr);
    EXPECT_EQ(image.owners.size(), 1u) << "kept in the owner list on request";
    image.owners.clear();
    m.SetImageMap(&image);
    // With false, both ends of the link are undone in one call.
    m.DropImageReference(&image, false);
    EXPECT_TRUE(image.owners.empty());
}

TEST(Material, ColourWithAlphaCombinesTheTextureByApplyMode) {
    CZMaterial m;
    m.SetMainColorRGB(CZColor(0.8f, 0.6f, 0.4f, 1));
    CZColor out;
    // The second argument is a transparency, so alpha is 1 - 0.25 = 0.75. At 1.5 the difference
    // would be -0.5 and is clamped to 0.
    m.GetColorWithAlpha(false, 0.25f, out);
    EXPECT_TRUE(out.IsEqual(CZColor(0.8f, 0.6f, 0.4f, 0.75f)));
    m.GetColorWithAlpha(false, 1.5f, out);
    EXPECT_EQ(out.a, 0.0f);

    CZTestImage image;
    image.average = CZColor(0.5f, 1.0f, 0.0f, 0.5f);
    m.SetImageMap(&image);
    struct Case {
        int32_t mode;
        int32_t pixelKind;
        CZColor want;
    };
    // The image's average colour is combined with (0.8, 0.6, 0.4) and alpha 0.75. Mode 0
    // multiplies: 0.8 × 0.5 = 0.4, alpha 0.75 × 0.5 = 0.375. Mode 1 takes the image's colour, and
    // its alpha only for pixel kind 3; kind 2 has no alpha, so 0.75 stays. Mode 2 lands halfway
    // for this image, 0.65 from 0.8 and 0.5, and keeps the material's alpha.
    const Case cases[] = {
        {0, 3, CZColor(0.4f, 0.6f, 0.0f, 0.375f)},
        {1, 3, CZColor(0.5f, 1.0f, 0.0f, 0.5f)},
        {1, 2, CZColor(0.5f, 1.0f, 0.0f, 0.75f)},
        {2, 3, CZColor(0.65f, 0.8f, 0.2f, 0.75f)},
    };
    for (const Case& c : cases) {
        m.GetTextureLayer().SetApplyMode(c.mode);
        image.pixelKind = c.pixelKind;
        m.GetColorWithAlpha(true, 0.25f, out);
        EXPECT_NEAR(out.r, c.want.r, 1e-6) << "mode " << c.mode;
        EXPECT_NEAR(out.g, c.want.g, 1e-6) << "mode " << c.mode;
        EXPECT_NEAR(out.b, c.want.b, 1e-6) << "mode " << c.mode;
        EXPECT_NEAR(out.a, c.want.a, 1e-6) << "mode " << c.mode;
    }
    // Each of the four cases passed true as its first argument, which prepares the image once per
    // call.
    EXPECT_EQ(image.prepared, 4) << "the variant prepares the image first";
    m.GetTextureLayer().SetEnabled(false);
    m.GetColorWithAlpha(false, 0.0f, out);
    EXPECT_EQ(out.r, 0.8f) << "a disabled layer leaves the colour alone";
    m.Reset();
}

TEST(Material, TexturedTransparencyFollowsTheAlphaOfTheImage) {
    CZMaterial m;
    EXPECT_EQ(m.GetTexturedTransparency1(0.3f), 0.3f) << "no image";
    CZTestImage image;
    image.minAlpha = 0.2f;
    image.maxAlpha = 0.9f;
    m.SetImageMap(&image);
    struct Case {
        int32_t mode;
        float first, second;
    };
    // The first function uses the image's lowest alpha and the second its highest. At transparency
    // 0.5, mode 0 multiplies the opacities, giving 1 - 0.2 × 0.5 = 0.9 and 1 - 0.9 × 0.5 = 0.55.
    // Mode 1 uses the image's alpha alone, giving 0.8 and 0.1. Mode 2 keeps the 0.5 passed in.
    const Case cases[] = {{0, 1 - 0.2f * 0.5f, 1 - 0.9f * 0.5f}, {1, 0.8f, 0.1f}, {2, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        m.GetTextureLayer().SetApplyMode(c.mode);
        EXPECT_NEAR(m.GetTexturedTransparency1(0.5f), c.first, 1e-6) << c.mode;
        EXPECT_NEAR(m.GetTexturedTransparency2(0.5f), c.second, 1e-6) << c.mode;
    }
    image.pixelKind = 2;  // RGB: no alpha channel
    EXPECT_EQ(m.GetTexturedTransparency1(0.5f), 0.5f);
    image.pixelKind = 9;
    image.ready = false;
    EXPECT_EQ(m.GetTexturedTransparency2(0.5f), 0.5f);
    m.Reset();
}

TEST(Material, ApplyToPortSetsTheMaterialOnlyUnderLighting) {
    CZMaterial m;
    CZRecordingPort port;
    // Without lighting, the port receives just the main colour, with alpha 1 - 0.25 = 0.75. No
    // SetMaterial call may appear in the list.
    m.ApplyToPort(port, 0.25f);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"SetColor"}));
    EXPECT_TRUE(port.colors[0].IsEqual(CZColor(1.0f, 0.78431374f, 0.0f, 0.75f)));
    port.lighting = true;
    // A transparency of -1 would give alpha 2; the clamp brings it to 1. The plain colour is still
    // sent last, after the lit material.
    m.ApplyToPort(port, -1.0f);
    ASSERT_EQ(port.materials.size(), 1u);
    const auto& set = port.materials[0];
    EXPECT_TRUE(set.ambient.IsEqual(m.GetAmbient()));
    EXPECT_EQ(set.diffuse.a, 1.0f) << "alpha 1 - transparency, clamped";
    // The channels go to the port unchanged, so the tolerance is 0; only the alpha of diffuse is
    // replaced.
    ExpectRGB(set.diffuse, m.GetDiffuse().r, m.GetDiffuse().g, m.GetDiffuse().b, "diffuse", 0);
    EXPECT_EQ(set.shininess, m.GetShininess());
    EXPECT_EQ(port.calls.back(), "SetColor");
}

TEST(Material, ResetReleasesUsersAndImages) {
    CZMaterial m;
    CZTestShape shape;
    CZTestSelectionInfo selection;
    CZTestObject plain;
    // The shape registers itself through SetMaterial, whereas the selection needs its marker and
    // its owner entry set by hand. The plain object is an owner that does not use materials, so
    // Reset must remove it without calling ForgetMaterial on it.
    shape.SetMaterial(&m);
    selection.marker = &m;
    m.AddOwner(&selection);
    m.AddOwner(&plain);
    CZTestImage image, environment;
    m.SetImageMap(&image);
    m.SetEnvironmentImage(&environment);
    m.SetName("gold");
    // The counter is not zeroed with the other state but moves on by one, so whoever remembers the
    // old value sees that the material changed.
    const int32_t counter = m.GetChangeCounter();
    m.Reset();
    EXPECT_EQ(m.GetOwnerCount(), 0);
    EXPECT_EQ(shape.material, nullptr);
    EXPECT_EQ(shape.forgotten, 1);
    EXPECT_EQ(selection.marker, nullptr);
    EXPECT_TRUE(image.owners.empty() && environment.owners.empty());
    EXPECT_EQ(m.GetImageMap(), nullptr);
    EXPECT_EQ(m.GetEnvironmentImage(), nullptr);
    EXPECT_EQ(m.GetChangeCounter(), counter + 1);
    EXPECT_STREQ(m.GetNameText(), "");
}

// A real shape leaves the material through SetMaterial with none, so the
// view chooses its shaders again; the toon ramp's textures go to the
// framework's deletion queues and the ramp itself goes.
TEST(Material, ResetGivesItsShapesNoMaterialAndFreesTheToonRamp) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZMaterial m;
    m.SetFramework(&fw);
    CZShape shape;
    shape.SetFramework(&fw);
    shape.SetMaterial(&m, false);
    ASSERT_EQ(m.GetOwnerCount(), 1);
    std::vector<CZLight*> none;
    // An empty light list is enough to build the ramp; without this call there would be nothing to
    // bind below.
    m.UpdateToonRamp(none);
    CZRecordingPort hardware;
    m.BindToonRamp(hardware);
    CZRecordingPort soft;
    // The second port is a software one and hands out texture 9. The ramp keeps one texture for
    // each kind of port, and on Reset the hardware one goes to the deletion queue and the software
    // one to the queue for shared textures.
    soft.hardware = false;
    soft.nextTexture = 9;
    m.BindToonRamp(soft);
    // Assigning the material may already have refreshed the shape's shaders; clearing leaves only
    // what Reset causes.
    fw.fake.shaderRefreshes.clear();
    m.Reset();
    EXPECT_EQ(shape.GetMaterial(), nullptr);
    EXPECT_EQ(m.GetOwnerCount(), 0);
    ASSERT_EQ(fw.fake.shaderRefreshes.size(), 1u);
    EXPECT_EQ(fw.fake.shaderRefreshes[0].first, &shape);
    EXPECT_EQ(fw.fake.shaderRefreshes[0].second, &m);
    EXPECT_EQ(m.GetToonRamp(), nullptr);
    EXPECT_EQ(fw.fake.deletedTextures, std::vector<int32_t>{5});
    EXPECT_EQ(fw.fake.deletedSharedTextures, std::vector<int32_t>{9});
    float first = 1, second = 1;
    m.GetToonRampRange(first, second);
    EXPECT_EQ(first + second, 0.0f) << "no ramp: (0, 0)";
}

TEST(Material, CopyTakesEveryPersistedValueAndCopyFromAlsoTheImages) {
    CZMaterial source;
    source.SetLightingModel(3);
    // Explicit colours have to be on before the specular is written, because until then it is
    // derived from the other values.
    source.SetBool(CZMaterial::kExplicitColors, true);
    source.SetColor(CZMaterial::kSpecular, 0, CZColor(0.3f, 0.2f, 0.1f, 1));
    source.SetFloat(CZMaterial::kValue20001014, 0, 0.5f);
    source.GetTextureLayer().SetRotation(0.75f);
    CZTestImage image;
    source.SetImageMap(&image);

    CZMaterial copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetLightingModel(), 3);
    EXPECT_TRUE(copy.HasExplicitColors());
    EXPECT_TRUE(copy.GetSpecular().IsEqual(source.GetSpecular()));
    EXPECT_EQ(copy.GetFloat(CZMaterial::kValue20001014, 0), 0.5f);
    EXPECT_EQ(copy.GetTextureLayer().GetRotation(), 0.75f);
    EXPECT_EQ(copy.GetImageMap(), &image);
    // Two owners, the source and the copy: CopyFrom must register the new material with the image
    // as well as copy the pointer.
    EXPECT_EQ(image.owners.size(), 2u);

    CZMaterial updated;
    updated.UpdateFrom(source);
    EXPECT_EQ(updated.GetLightingModel(), 3);
    EXPECT_EQ(updated.GetImageMap(), nullptr) << "UpdateFrom leaves the images";
    // The source is declared before the image and so is destroyed after it. Resetting it here
    // drops its pointer while the image still exists.
    source.Reset();
    copy.Reset();
}

TEST(Material, RecordsOfEveryVersionReadIntoTheirFields) {
    struct Row {
        int16_t major, minor, build;
        std::function<void(ZBytes&)> body;  // after the entity fields
        std::function<void(CZMaterial&)> check;
    };
    const Row rows[] = {
        // Before 1.0.819: four colours, the shininess, one boolean.
        {1, 0, 810,
         [](ZBytes& b) {
             // The old record has explicit colours but no flag for them, so they are split at
             // once: q = 0.2 / 0.8 = 0.25 and base 0.6 × 0.75 = 0.45. The transparency comes from
             // the diffuse alpha, 1 - 0.75 = 0.25. The diffuse derived afterwards is base × 0.75
             // again, so it is darker than the stored colour.
             b.Rgba(0.1f, 0.1f, 0.1f, 1).Rgba(0.6f, 0.3f, 0.1f, 0.75f).Rgba(0.2f, 0.2f, 0.2f, 1);
             b.Rgba(0.2f, 0.1f, 0.0f, 1).F32(0.02f).U8(0);
         },
         [](CZMaterial& m) {
             EXPECT_EQ(m.GetLightingModel(), 2);
             EXPECT_FALSE(m.HasExplicitColors());
             EXPECT_NEAR(m.GetEmissionShare(), 0.25f, 1e-6);
             ExpectRGB(m.GetBaseColor(), 0.45f, 0.225f, 0.075f, "base from the split");
             ExpectRGB(m.GetReferenceColor(), 0.45f, 0.225f, 0.075f, "reference");
             EXPECT_EQ(m.GetTransparency(), 0.25f);
             EXPECT_EQ(m.GetShininess(), 0.02f);
             EXPECT_NEAR(m.GetHighlightSize(), ZHighlightSizeFromShininess(0.02f), 1e-7);
             ExpectRGB(m.GetDiffuse(), 0.45f * 0.75f, 0.225f * 0.75f, 0.075f * 0.75f, "derived diffuse");
         }},
        // 1.0.819 to 1.0.838: the model, colours, shininess, toon values, two bits.
        {1, 0, 830,
         [](ZBytes& b) {
             // Here too the diffuse alpha of 0.5 carries the transparency, and the material's own
             // diffuse alpha becomes 1. Both bits of the last byte are set, which gives an
             // anonymous material with explicit colours.
             b.U8(3).Rgba(0.1f, 0.1f, 0.1f, 1).Rgba(0.6f, 0.3f, 0.1f, 0.5f).Rgba(0.2f, 0.2f, 0.2f, 1);
             b.Rgba(0.2f, 0.1f, 0.0f, 1).F32(0.05f).F32(0.7f).Rgba(0.1f, 0.2f, 0.3f, 1).F32(2.5f).F32(0.125f);
             b.U8(0x03);
         },
         [](CZMaterial& m) {
             EXPECT_EQ(m.GetLightingModel(), 3);
             EXPECT_TRUE(m.HasExplicitColors());
             EXPECT_TRUE(m.IsAnonymous());
             ExpectRGB(m.GetDiffuse(), 0.6f, 0.3f, 0.1f, "explicit diffuse");
             EXPECT_EQ(m.GetDiffuse().a, 1.0f);
             EXPECT_EQ(m.GetTransparency(), 0.5f);
             ExpectRGB(m.GetReferenceColor(), 0.6f, 0.3f, 0.1f, "reference");
             EXPECT_EQ(m.GetFloat(CZMaterial::kToonAngle, 0), 0.7f);
             EXPECT_EQ(m.GetFloat(CZMaterial::kValue20001013, 0), 2.5f);
         }},
        // Up to 1.5.117: two flag bits; explicit colours under model 1 are split back.
        {1, 5, 100,
         [](ZBytes& b) {
             // Bit 0x02 asks for explicit colours, but model 1 does not allow them. The reader
             // still has to take all four colours from the stream and then split them: emission is
             // black, so the share is 0 and the base equals diffuse. Transparency now has its own
             // float, 0.25, after the shininess.
             b.U8(1).U8(0x02).Rgba(0.1f, 0.1f, 0.1f, 1).Rgba(0.2f, 0.4f, 0.1f, 1).Rgba(0.5f, 0.5f, 0.5f, 1);
             b.Rgba(0, 0, 0, 1).F32(0.3f).F32(0.25f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_EQ(m.GetLightingModel(), 1);
             EXPECT_FALSE(m.HasExplicitColors());
             EXPECT_EQ(m.GetEmissionShare(), 0.0f);
             ExpectRGB(m.GetBaseColor(), 0.2f, 0.4f, 0.1f, "base");
             EXPECT_EQ(m.GetShininess(), 0.3f);
             EXPECT_EQ(m.GetTransparency(), 0.25f);
             EXPECT_EQ(m.GetLevel(), 1) << "no level before 3.0.35";
         }},
        // Up to 3.0.14: four bits.
        {3, 0, 14,
         [](ZBytes& b) {
             // With bit 0x02 clear, a single base colour and the share replace the four colours.
             // Bit 0x08 sets the flag 20001016, while 20001017 has its own bit, clear here, and
             // turns off although its default is on.
             b.U8(2).U8(0x08).Rgba(0.5f, 0.5f, 0.5f, 1).F32(0.1f).F32(0.4f);
             b.F32(0.0f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_TRUE(m.GetSimpleLightingFlag()) << "keeps its default before 3.0.15";
             EXPECT_TRUE(m.GetBool(CZMaterial::kFlag20001016));
             EXPECT_FALSE(m.GetBool(CZMaterial::kFlag20001017));
             EXPECT_EQ(m.GetEmissionShare(), 0.1f);
             EXPECT_EQ(m.GetShininess(), 0.4f);
             EXPECT_EQ(m.GetEnvironmentLevel(), 0);
         }},
        // 3.0.15: five bits, then a legacy reflectivity (no level, nothing skipped).
        {3, 0, 15,
         [](ZBytes& b) {
             // The shininess of 0.4 and the reflectivity of 0.81 both determine the highlight
             // size. The reflectivity wins because it is applied last, giving (1 - 0.9) / 2 =
             // 0.05. In the flags 0x0C the fifth bit, 0x10, is clear, so the simple-lighting flag
             // goes off.
             b.U8(2).U8(0x0C).Rgba(0.5f, 0.5f, 0.5f, 1).F32(0.0f).F32(0.4f).F32(0.81f);
             b.F32(0.0f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_FALSE(m.GetSimpleLightingFlag());
             EXPECT_NEAR(m.GetHighlightSize(), 0.05f, 1e-6) << "the reflectivity is applied after the record";
             EXPECT_EQ(m.GetEnvironmentLevel(), 2);
         }},
        // 3.0.20: six bits (the sixth ignored), legacy reflectivity, two skipped floats.
        {3, 0, 20,
         [](ZBytes& b) {
             b.U8(2).U8(0x30).Rgba(0.5f, 0.5f, 0.5f, 1).F32(0.0f).F32(0.4f).F32(0.25f);
             // These two floats must be consumed but not stored. If they were not skipped, 99
             // would be taken for the transparency and the 0.5 after them would land in the wrong
             // field.
             b.F32(99.0f).F32(98.0f);
             b.F32(0.5f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_TRUE(m.GetSimpleLightingFlag());
             EXPECT_FALSE(m.GetReflectionFlag()) << "transparent: no reflection";
             EXPECT_NEAR(m.GetHighlightSize(), 0.25f, 1e-6);
             EXPECT_EQ(m.GetEnvironmentLevel(), 1);
             EXPECT_EQ(m.GetTransparency(), 0.5f);
         }},
        // 3.0.34: seven bits (sixth ignored, seventh reflection), reference
        // colour, highlight size, strength and level, two skipped floats.
        {3, 0, 34,
         [](ZBytes& b) {
             // The flags 0x60 set the ignored sixth bit and the seventh, which is the reflection.
             // The size of 0.3 is stored directly now, so the shininess is computed from it and no
             // longer read.
             b.U8(2).U8(0x60).Rgba(0.5f, 0.5f, 0.5f, 1).F32(0.0f).Rgba(0.1f, 0.2f, 0.3f, 1).F32(0.3f);
             b.F32(0.6f).I32(3).F32(1.0f).F32(2.0f);
             b.F32(0.0f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_TRUE(m.GetReflectionFlag());
             ExpectRGB(m.GetReferenceColor(), 0.1f, 0.2f, 0.3f, "reference");
             EXPECT_EQ(m.GetHighlightSize(), 0.3f);
             EXPECT_NEAR(m.GetShininess(), ShininessOracle(0.3), 1e-6);
             EXPECT_EQ(m.GetEnvironmentStrength(), 0.6f);
             EXPECT_EQ(m.GetEnvironmentLevel(), 3);
         }},
        // 3.0.40: the level, seven bits, nothing skipped.
        {3, 0, 40,
         [](ZBytes& b) {
             // The level byte sits between the model and the flags from this form on. The
             // reflection is still the seventh bit, 0x40, as in 3.0.34.
             b.U8(8).U8(3).U8(0x40).Rgba(0.5f, 0.5f, 0.5f, 1).F32(0.0f).Rgba(0, 0, 0, 1).F32(0.3f);
             b.F32(0.6f).I32(1).F32(0.0f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_EQ(m.GetLightingModel(), 8);
             EXPECT_EQ(m.GetLevel(), 3);
             EXPECT_TRUE(m.GetReflectionFlag());
         }},
        // 4.0.0: six bits ending with the reflection flag.
        {4, 0, 0,
         [](ZBytes& b) {
             // The reflection has moved to 0x20. The same byte 0x20 in a 3.0.34 record would set
             // only the ignored bit, so the flags cannot be read without the version.
             b.U8(2).U8(2).U8(0x20).Rgba(0.5f, 0.5f, 0.5f, 1).F32(0.0f).Rgba(0, 0, 0, 1).F32(0.3f);
             b.F32(0.6f).I32(1).F32(0.0f).F32(1.0f).Rgba(0, 0, 0, 1).F32(1.0f).F32(0.0f);
         },
         [](CZMaterial& m) {
             EXPECT_TRUE(m.GetReflectionFlag());
             EXPECT_FALSE(m.GetBool(CZMaterial::kUseEnvironmentImage));
         }},
        // 5.0.7: the current form.
        {5, 0, 7,
         [](ZBytes& b) {
             // The flags 0x7E set every bit but the lowest, so the material is not anonymous, has
             // explicit colours and uses an environment image through 0x40. The four explicit
             // colours are followed by the reference colour (1, 1, 1), then the size of 0.3.
             b.U8(3).U8(2).U8(0x7E).Rgba(0.1f, 0.2f, 0.3f, 1).Rgba(0.4f, 0.5f, 0.6f, 1);
             b.Rgba(0.7f, 0.8f, 0.9f, 1).Rgba(0.0f, 0.1f, 0.0f, 1).Rgba(1, 1, 1, 1).F32(0.3f);
             b.F32(0.6f).I32(1).F32(0.125f).F32(0.5f).Rgba(0, 0, 1, 1).F32(3.0f).F32(0.25f);
         },
         [](CZMaterial& m) {
             EXPECT_TRUE(m.HasExplicitColors());
             ExpectRGB(m.GetSpecular(), 0.7f, 0.8f, 0.9f, "explicit specular");
             EXPECT_TRUE(m.GetBool(CZMaterial::kUseEnvironmentImage));
             EXPECT_EQ(m.GetTransparency(), 0.125f);
             EXPECT_EQ(m.GetExtraColor().b, 1.0f);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "version " << row.major << "." << row.minor << "." << row.build);
        ZBytes b;
        // The entity's own fields come first, the texture layer last; a row's body supplies only
        // the material part between them.
        b.U8(0x01).Str("mat");  // has a name (and, from 1.5.123, no custom parameters)
        row.body(b);
        b.Append(LayerBytes(row.major, row.minor, row.build));
        ZVersionedInput input(b.b, row.major, row.minor, row.build);
        CZMaterial m;
        ASSERT_EQ(m.ReadData(input.in), 7);
        // All bytes must be used up. A field read with the wrong width, or a float that was not
        // skipped, shows here even if the checked values happen to be right.
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_STREQ(m.GetNameText(), "mat");
        // The rows before version 5 store the sphere flag, which becomes mode 4; the 5.0.7 row
        // stores mode 2.
        ExpectLayer(m.GetTextureLayer(), row.major > 4 ? 2 : 4);
        row.check(m);
    }
}

TEST(Material, ATruncatedRecordFailsWithoutDerivingColours) {
    ZBytes b;
    // No name, model 2, level 1, no flags and the base colour are complete; the share that should
    // follow is missing, so reading stops with -4.
    b.U8(0x00).U8(2).U8(1).U8(0x00).Rgba(0.5f, 0.5f, 0.5f, 1);  // ends inside the share
    ZVersionedInput input(b.b, 5, 0, 7);
    CZMaterial m;
    const CZColor ambient = m.GetAmbient();
    EXPECT_EQ(m.ReadData(input.in), -4);
    // The base colour was already in the stream before the failure, yet ambient is still the
    // default: deriving colours is the last step and runs only after a complete read.
    EXPECT_TRUE(m.GetAmbient().IsEqual(ambient));
}

TEST(Material, CurrentRecordsWriteAndReadBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestImage image, environment;
    image.SetStreamAddress(0x00030001);
    environment.SetStreamAddress(0x00030002);
    // Records refer to images by stream address. The framework's table turns those addresses back
    // into the same two images when the copy is read.
    fw.fake.entities[0x00030001] = &image;
    fw.fake.entities[0x00030002] = &environment;
    for (bool explicitColors : {false, true}) {
        SCOPED_TRACE(explicitColors ? "explicit colours" : "derived colours");
        CZMaterial m;
        m.SetFramework(&fw);
        m.SetName("steel");
        m.SetLightingModel(3);
        m.SetMainColorRGB(CZColor(0.3f, 0.6f, 0.9f, 1));
        // The share is set before explicit colours because it would be ignored after them. This
        // order gives both passes of the loop the same starting look.
        m.SetEmissionShare(0.2f);
        m.SetBool(CZMaterial::kExplicitColors, explicitColors);
        m.SetFloat(CZMaterial::kReflectivity, 0, 0.3f);
        m.SetLong(CZMaterial::kLevel, 0, 2);
        m.SetBool(CZMaterial::kFlag20001017, false);
        m.GetTextureLayer().SetOffset({0.5f, 0.5f});
        m.SetImageMap(&image);
        m.SetEnvironmentImage(&environment);

        ZCurrentOutput first;
        ASSERT_EQ(m.WriteRecord(first.out), 7);
        const Bytes& bytes = first.out.Bytes();
        ZVersionedInput input(bytes, 5, 0, 7);
        uint16_t tag = 0;
        // The tag is read by the caller; ReadRecord begins with what follows it.
        ASSERT_EQ(input.in.ReadTag(tag), 7);
        EXPECT_EQ(tag, 4100);
        CZMaterial copy;
        copy.SetFramework(&fw);
        ASSERT_EQ(copy.ReadRecord(input.in), 7);
        EXPECT_EQ(copy.GetImageMap(), &image);
        EXPECT_EQ(copy.GetEnvironmentImage(), &environment);
        ZCurrentOutput second;
        ASSERT_EQ(copy.WriteRecord(second.out), 7);
        // Comparing bytes covers every stored field at once, including those without a getter
        // check here, and shows that reading loses or alters nothing.
        EXPECT_EQ(second.out.Bytes(), bytes);
        // The images are shared by both passes of the loop, so the materials have to leave their
        // owner lists before they are destroyed.
        m.Reset();
        copy.Reset();
    }
}

TEST(Material, OldReferenceFormCarriesOnlyTheImageMap) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestImage image;
    fw.fake.entities[0x00030001] = &image;
    // One byte announces that an image map follows, then comes its address. There is no entry for
    // an environment image in this form.
    const Bytes bytes = ZBytes().U8(0x01).I32(0x00030001).b;
    ZVersionedInput input(bytes, 4, 5, 7);
    CZMaterial m;
    m.SetFramework(&fw);
    const int32_t revision = m.GetRenderRevision();
    ASSERT_EQ(m.ReadRefs(input.in), 7);
    EXPECT_EQ(input.in.BytesRemaining(), 0);
    EXPECT_EQ(m.GetImageMap(), &image);
    EXPECT_GT(m.GetRenderRevision(), revision);
    m.Reset();
}

// A pass with an environment: the secondary view camera turned and moved,
// the default material of the pass with its environment image, and the
// material drawn with a highlight size of 0.2, so that its layer blend is
// (1 - 0.4)^2 = 0.36.
struct ZEnvironmentPass {
    ZEnvironmentPass() {
        rotation = Eigen::AngleAxisf(0.7f, Eigen::Vector3f(1.0f, 2.0f, 3.0f).normalized()).toRotationMatrix();
        CZMatrix3 m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] = rotation(r, c);
        CZOrientation o;
        o.SetMatrix(m);
        cameraPose.SetOrientation(o);
        cameraPose.SetPosition(CZVector3{4.0f, -2.0f, 7.0f});
        camera.SetKS(&cameraPose);
        fw.fake.secondaryCamera = &camera;
        environment.SetEnvironmentImage(&image);
        // The environment image belongs to the material of the pass, not to the one being drawn.
        // Tests that swap the image or the layer flags must therefore change `environment`, and
        // those that change the highlight or reflection must change `material`.
        context.material = &environment;
        material.SetFramework(&fw);
        // The layer blend is the reflectivity belonging to this size, (1 - 2 × 0.2)^2 = 0.36.
        material.SetHighlightSize(0.2f);
    }
    // The links between the members are cut here, while all of them still exist. Left to the
    // members' own destruction, the material and the environment would go at different times from
    // the image and camera they refer to.
    ~ZEnvironmentPass() {
        material.Reset();
        environment.Reset();
        camera.Reset();
    }
    Eigen::Matrix3f rotation;
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZFullKS cameraPose;
    CZTestPictureCamera camera;
    CZTestImage image;
    CZMaterial environment;
    CZDrawContext context;
    CZMaterial material;
    CZRecordingPort port;
};

// Runs a full Begin and End for three surfaces and checks the exact port calls, since their order
// matters in a drawing API that keeps state. The constant colour k is 1 minus the blend of 0.36,
// which the strength scales only when the reflection flag is on: 0.64 without it, 1 - 0.36 × 0.5 =
// 0.82 with it.
TEST(Material, EnvironmentMapSetsUpUnitOneForEachModeAndEndUndoesIt) {
    struct Row {
        const char* what;
        bool textured, reflection, environmentVariant;
        float k;
        std::vector<std::string> begin;
    };
    // A textured surface already uses unit 0, so Begin selects unit 1 first and returns to unit 0
    // at the end. Without a texture unit 1 simply stays selected. The last filter call follows the
    // variant flag of the environment's layer, and the push comes before the multiplication so
    // that End can restore the matrix.
    const Row rows[] = {
        {"untextured, no reflection flag",
         false,
         false,
         true,
         1.0f - 0.36f,
         {"SetupTextureUnit 1 9 3", "SetCombineSources 1 2 4", "MatrixModeTexture", "PushMatrix",
          "MultMatrix", "MatrixModeModelView", "SetLinearFilter 1"}},
        {"untextured, reflection at strength 0.5, variant flag off",
         false,
         true,
         false,
         1.0f - 0.36f * 0.5f,
         {"SetupTextureUnit 1 9 3", "SetCombineSources 1 2 4", "MatrixModeTexture", "PushMatrix",
          "MultMatrix", "MatrixModeModelView", "SetLinearFilter 0"}},
        {"textured, reflection at strength 0.5",
         true,
         true,
         true,
         1.0f - 0.36f * 0.5f,
         {"SelectTextureUnit 1", "SetupTextureUnit 1 9 3", "SetCombineSources 3 2 4", "MatrixModeTexture",
          "PushMatrix", "MultMatrix", "MatrixModeModelView", "SetLinearFilter 1", "SelectTextureUnit 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZEnvironmentPass pass;
        CZTestImage texture;
        if (row.textured) {
            pass.material.SetImageMap(&texture);
            // The surface texture has to be active before the environment is set up, since that
            // decides which of the call sequences is used.
            ASSERT_TRUE(pass.material.BeginTexture(pass.port));
        }
        pass.material.SetBool(CZMaterial::kReflection, row.reflection);
        // The strength is 0.5 in all rows, so the first row also shows that it has no effect
        // without the reflection flag.
        pass.material.SetFloat(CZMaterial::kEnvironmentStrength, 0, 0.5f);
        pass.environment.GetTextureLayer().SetVariantFlag(row.environmentVariant);
        // Drops the calls of BeginTexture; the expected lists start with the environment itself.
        pass.port.calls.clear();
        // Taken after BeginTexture, so that End is measured against the state in which the
        // surface's own texture is still on.
        const CZRecordingPort::TextureState before = pass.port.GetTextureState();

        ASSERT_TRUE(pass.material.BeginEnvironmentMap(&pass.context, pass.port));
        EXPECT_TRUE(pass.material.IsEnvironmentMapActive());
        EXPECT_EQ(pass.port.calls, row.begin);
        EXPECT_EQ(pass.image.prepared, 1);
        EXPECT_EQ(pass.image.cubeMapVariants, std::vector<int32_t>{row.environmentVariant ? 1 : 0});
        ASSERT_EQ(pass.port.unitColors.size(), 1u);
        const CZColor& constant = pass.port.unitColors[0];
        for (float c : {constant.r, constant.g, constant.b, constant.a})
            EXPECT_NEAR(c, row.k, 1e-6) << "constant colour of unit 1: got " << c << " want " << row.k;
        // The texture matrix turns eye-space reflections into the world: the
        // camera's rotation, column-major as OpenGL reads it.
        ASSERT_EQ(pass.port.lastMatrix.size(), 16u);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                const float want = r < 3 && c < 3 ? pass.rotation(r, c) : (r == c ? 1.0f : 0.0f);
                // Index c × 4 + r walks down the columns: element 1 is row 1 of column 0. Reading
                // it row by row would give the transposed rotation, which turns the reflections
                // the opposite way. The camera's position must not appear, so the fourth column
                // stays (0, 0, 0, 1).
                EXPECT_NEAR(pass.port.lastMatrix[static_cast<size_t>(c * 4 + r)], want, 1e-6)
                    << "texture matrix row " << r << " column " << c;
            }
        const CZRecordingPort::TextureState during = pass.port.GetTextureState();
        EXPECT_EQ(during.depth[1], before.depth[1] + 1) << "unit 1's texture matrix is pushed";
        EXPECT_TRUE(during.on[1]);
        EXPECT_EQ(during.matrixMode, 0) << "back on the model-view stack";
        EXPECT_EQ(during.selectedUnit, row.textured ? 0 : 1);

        pass.port.calls.clear();
        pass.material.EndEnvironmentMap(&pass.context, pass.port);
        // The matrix is popped while unit 1 is still selected, because the texture stack belongs
        // to the selected unit. Unit 0 is selected only after that.
        EXPECT_EQ(pass.port.calls,
                  (std::vector<std::string>{"DisableTextureUnit 1", "MatrixModeTexture", "PopMatrix",
                                            "MatrixModeModelView", "SelectTextureUnit 0"}));
        EXPECT_FALSE(pass.material.IsEnvironmentMapActive());
        EXPECT_EQ(pass.port.GetTextureState(), before) << "End undoes Begin";
        pass.port.calls.clear();
        // A second pop without a matching push would upset the stack, so End has to do nothing
        // when no environment map is active.
        pass.material.EndEnvironmentMap(&pass.context, pass.port);
        EXPECT_TRUE(pass.port.calls.empty()) << "nothing to undo twice";
        if (row.textured) pass.material.EndTexture(pass.port);
        // The texture is declared after the pass and is destroyed first, so the material must let
        // go of it here. In the untextured rows it was never attached and the call finds nothing
        // to drop.
        pass.material.DropImageReference(&texture, false);
    }
}

// Goes through the refusals one by one and checks that each leaves the port untouched, so a caller
// that gets false has nothing to undo. The same pass then succeeds once all conditions hold.
TEST(Material, EnvironmentMapIsRefusedWithoutUnitsImageOrCubeMapAndSetUpOnce) {
    ZEnvironmentPass pass;
    CZDrawContext bare;
    EXPECT_FALSE(pass.material.BeginEnvironmentMap(&bare, pass.port)) << "the pass names no material";
    EXPECT_FALSE(pass.material.BeginEnvironmentMap(nullptr, pass.port));
    CZDrawContext plain;
    CZMaterial noImage;
    plain.material = &noImage;
    EXPECT_FALSE(pass.material.BeginEnvironmentMap(&plain, pass.port))
        << "its material has no environment image";
    pass.port.textureUnits = 1;
    EXPECT_FALSE(pass.material.BeginEnvironmentMap(&pass.context, pass.port)) << "one texture unit";
    // With a single unit the refusal comes before the image is even prepared, which the count of 0
    // below confirms.
    EXPECT_TRUE(pass.port.calls.empty());
    EXPECT_EQ(pass.image.prepared, 0);

    pass.port.textureUnits = 4;
    pass.image.ready = false;
    EXPECT_FALSE(pass.material.BeginEnvironmentMap(&pass.context, pass.port));
    EXPECT_EQ(pass.image.prepared, 1) << "prepared, not ready yet";
    EXPECT_TRUE(pass.port.calls.empty());

    pass.image.ready = true;
    // The image is ready but has no cube map to offer. The handle has to be checked before the
    // first port call, or unit 1 would be left half set up.
    pass.image.cubeMapHandle = -1;
    EXPECT_FALSE(pass.material.BeginEnvironmentMap(&pass.context, pass.port)) << "no cube map for the port";
    EXPECT_TRUE(pass.port.calls.empty());
    pass.material.EndEnvironmentMap(&pass.context, pass.port);
    EXPECT_TRUE(pass.port.calls.empty()) << "nothing was set up";

    pass.image.cubeMapHandle = 12;
    ASSERT_TRUE(pass.material.BeginEnvironmentMap(&pass.context, pass.port));
    // The handle passed to the port is the image's current one, 12 here.
    EXPECT_EQ(pass.port.calls[0], "SetupTextureUnit 1 12 3");
    pass.port.calls.clear();
    // A repeated Begin reports success but sets up nothing. A second push would need a second End,
    // and End works only once.
    EXPECT_TRUE(pass.material.BeginEnvironmentMap(&pass.context, pass.port)) << "already active";
    EXPECT_TRUE(pass.port.calls.empty());
    EXPECT_EQ(pass.port.textureDepth[1], 1) << "pushed once";

    // The environment image goes away between Begin and End: End still
    // undoes what Begin set up.
    pass.environment.DropImageReference(&pass.image, false);
    pass.material.EndEnvironmentMap(&pass.context, pass.port);
    EXPECT_EQ(pass.port.textureDepth[1], 0);
    EXPECT_FALSE(pass.port.unitOn[1]);
    EXPECT_EQ(pass.port.selectedUnit, 0);
}

TEST(Material, EnvironmentMapWithoutASecondaryCameraKeepsTheTextureMatrix) {
    ZEnvironmentPass pass;
    pass.fw.fake.secondaryCamera = nullptr;
    ASSERT_TRUE(pass.material.BeginEnvironmentMap(&pass.context, pass.port));
    const CZMatrix4 identity;
    // The identity is still multiplied in, so the push and the pop stay paired as in the case with
    // a camera, and the reflections keep their eye-space directions.
    EXPECT_EQ(pass.port.lastMatrix, std::vector<float>(identity.Data(), identity.Data() + 16));
    pass.material.EndEnvironmentMap(&pass.context, pass.port);
    EXPECT_EQ(pass.port.textureDepth[1], 0);
}

}  // namespace material_test
