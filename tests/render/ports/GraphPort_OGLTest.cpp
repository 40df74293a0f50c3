// The OpenGL port against OpenGL's own state on a real Mesa context, with
// GLM as the independent oracle for matrices and lights.
#include "render/ports/GraphPort_OGL.h"

#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace graph_port_ogltest {

// Both sides are 16 floats in column-major order, OpenGL's layout and GLM's, so they compare index
// by index. The tolerance is absolute, which suits small entries; the random test below resets
// matrices that grow. EXPECT rather than ASSERT lets one failure list all the wrong elements,
// tagged with the caller's text.
void ExpectMatrixNear(const float* actual, const glm::mat4& expected, const std::string& what) {
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], e[i], 1e-3f) << what << " element " << i;
}

// Compares what the port reports right after opening with what OpenGL answers in the same context,
// so a cached value that starts out wrong shows here and not in a later test that relies on it.
TEST(GraphPortOGL, OpensOnMesaAndReadsItsVersionAndCapabilities) {
    ZTestPort t;
    // 7 is the result of a successful open. ASSERT leaves the test at once, since the queries
    // below need a current context.
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    // The leading number of "4.5 (Compatibility Profile) Mesa …".
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Cuts the string at its first space, so "4.5 (Compatibility Profile) …" becomes "4.5" and
    // then 4.5. Without a space, find gives npos and substr keeps the whole string.
    EXPECT_FLOAT_EQ(port.GetGLVersion(), std::stof(version.substr(0, version.find(' '))));
    const uint8_t all = CZGraphPort_OGL::kCapSeparateSpecular | CZGraphPort_OGL::kCapEdgeClamp |
                        CZGraphPort_OGL::kCapMultitexture | CZGraphPort_OGL::kCapCubeMap |
                        CZGraphPort_OGL::kCapTexture3D | CZGraphPort_OGL::kCapBGRA;
    // Masking with the expected bits lets the port report further capabilities without failing;
    // one missing bit is enough to fail.
    EXPECT_EQ(port.GetCapabilities() & all, all);
    EXPECT_FALSE(port.HasMultisample());
    EXPECT_EQ(port.GetTextureUnitCount(), 4);  // Mesa has more; the port uses at most 4
    GLint lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    EXPECT_EQ(port.GetMaxLights(), lights);
    EXPECT_FALSE(port.IsHardwareAccelerated());  // Mesa's formats are the generic software kind
    // The default state, each cached flag matching OpenGL.
    EXPECT_TRUE(port.IsDepthTest() && GLEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(port.IsScissorTest() && GLEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(port.IsColorMaterial() && GLEnabled(GL_COLOR_MATERIAL));
    // EXPECT_FALSE over an "or" demands that both the cached flag and OpenGL's switch are off, as
    // EXPECT_TRUE over an "and" above demands that both are on.
    EXPECT_FALSE(port.IsLightingEnabled() || GLEnabled(GL_LIGHTING));
    EXPECT_FALSE(port.IsBlending() || GLEnabled(GL_BLEND));
    // The port names its mode by the query constant GL_MODELVIEW_MATRIX, not by GL_MODELVIEW, the
    // constant glMatrixMode takes.
    EXPECT_EQ(port.GetMatrixMode(), GL_MODELVIEW_MATRIX);
    GLint mode = 0;
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &mode);
    EXPECT_EQ(mode, GL_SEPARATE_SPECULAR_COLOR);
    // The windowed port clears with alpha 1.
    EXPECT_EQ(GetFloats(GL_COLOR_CLEAR_VALUE), (std::array<float, 4>{0, 0, 0, 1}));
}

// Random sequences of matrix operations in every mode and texture unit:
// after each step OpenGL's matrix, the port's copy and GLM's composition agree.
TEST(GraphPortOGL, MatrixStacksMirrorOpenGLAndGLMUnderRandomSequences) {
    ZTestPort t;
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    // The fixed seed repeats the same sequence on each run, so the mode and step in a failure
    // message can be reached again in a debugger.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    // Seven equally likely operations: 0 to 5 have their own case and 6 falls to the default, a
    // reset to identity.
    std::uniform_int_distribution<int> pick(0, 6);

    // The GLM model of one matrix stack. The back of the vector stands for OpenGL's current
    // matrix, and the vector starts with one identity, which is level 0.
    struct Mode {
        int unit;  // -1 model-view, -2 projection, else a texture unit
        std::vector<glm::mat4> stack;
        // Matrices the stack may hold, level 0 included. Pushes stop here, so this test stays
        // clear of the port's counting of surplus pushes, which the next test covers.
        int capacity;
    };
    std::vector<Mode> modes = {{-1, {glm::mat4(1)}, 8}, {-2, {glm::mat4(1)}, 5}};
    for (int u = 0; u < port.GetTextureUnitCount(); ++u) modes.push_back({u, {glm::mat4(1)}, 2});

    // Has to run before an operation or a check on the mode, because the port's matrix calls and
    // OpenGL's queries act on whatever is selected at the time.
    const auto select = [&](const Mode& m) {
        if (m.unit == -1) {
            port.MatrixModeModelView();
        } else if (m.unit == -2) {
            port.MatrixModeProjection();
        } else {
            // The unit comes first: OpenGL keeps a separate texture matrix stack for each unit,
            // and the texture mode addresses that of the active one.
            port.SelectTextureUnit(m.unit);
            port.MatrixModeTexture();
        }
    };
    // Expects the mode to be selected already, as GL_TEXTURE_MATRIX answers for the active unit.
    // OpenGL's matrix and the port's copy are each held against the GLM model, so the message
    // tells which of the two went astray.
    const auto check = [&](const Mode& m, int step) {
        const GLenum query = m.unit == -1   ? GL_MODELVIEW_MATRIX
                             : m.unit == -2 ? GL_PROJECTION_MATRIX
                                            : GL_TEXTURE_MATRIX;
        float gl[16];
        glGetFloatv(query, gl);
        const std::string what = "mode " + std::to_string(m.unit) + " step " + std::to_string(step);
        ExpectMatrixNear(gl, m.stack.back(), what + " (OpenGL)");
        const CZMatrix4& mine = m.unit == -1   ? port.GetModelViewMatrix()
                                : m.unit == -2 ? port.GetProjectionMatrix()
                                               : port.GetTextureMatrix(m.unit);
        ExpectMatrixNear(mine.Data(), m.stack.back(), what + " (port)");
    };

    for (int step = 0; step < 600; ++step) {
        Mode& m = modes[std::uniform_int_distribution<size_t>(0, modes.size() - 1)(rng)];
        select(m);
        // This reference is good only until the vector changes. A push may reallocate it and a pop
        // removes the element, so cases 4 and 5 do not touch it, and the code after the switch
        // asks for back() again.
        glm::mat4& top = m.stack.back();
        switch (pick(rng)) {
            case 0: {
                const glm::vec3 v(value(rng), value(rng), value(rng));
                port.Translate(v.x, v.y, v.z);
                top = glm::translate(top, v);
                break;
            }
            case 1: {
                // Adding 3 moves the factors from [-2, 2) to [1, 5). A factor near 0 would flatten
                // the matrix and hide errors in later steps.
                const glm::vec3 v(value(rng) + 3.0f, value(rng) + 3.0f, value(rng) + 3.0f);
                port.ScaleV(CZVector3(v.x, v.y, v.z));
                top = glm::scale(top, v);
                break;
            }
            case 2: {
                const float degrees = value(rng) * 90.0f;
                // The z part lies in [3, 7), so the axis cannot have zero length and normalize is
                // well defined.
                const glm::vec3 axis(value(rng), value(rng), value(rng) + 5.0f);
                port.Rotate(degrees, axis.x, axis.y, axis.z);
                // The port gets degrees and the raw axis, as glRotatef would; GLM needs radians
                // and a unit axis, hence the two conversions on this side alone.
                top = glm::rotate(top, glm::radians(degrees), glm::normalize(axis));
                break;
            }
            case 3: {
                float m16[16];
                // Sixteen free values in [-1, 1), so the bottom row is arbitrary too and a
                // shortcut that treats matrices as affine would be caught.
                for (float& f : m16) f = value(rng) * 0.5f;
                port.MultMatrix(m16);
                // The new matrix goes on the right, as with glMultMatrixf. The reverse order would
                // agree only for matrices that commute.
                top = top * glm::make_mat4(m16);
                break;
            }
            case 4:
                if (static_cast<int>(m.stack.size()) < m.capacity) {
                    port.PushMatrix();
                    // A push duplicates the top, so the current matrix is unchanged and the check
                    // after it must still pass.
                    m.stack.push_back(m.stack.back());
                }
                break;
            case 5:
                // Level 0 stays, so the model never becomes empty and back() remains valid.
                if (m.stack.size() > 1) {
                    port.PopMatrix();
                    m.stack.pop_back();
                }
                break;
            default:
                port.LoadIdentity();
                top = glm::mat4(1);
                break;
        }
        check(m, step);
        // Keep the products from growing without bound.
        if (glm::length(glm::vec4(m.stack.back()[3])) > 1e3f) {
            // Runs after the step's check, so the reset hides no mismatch. The trigger is the
            // length of the fourth column exceeding 1000; with larger entries, float rounding
            // would come close to the absolute tolerance. Port and model have to be reset
            // together.
            port.LoadIdentity();
            m.stack.back() = glm::mat4(1);
        }
    }
    // Each stack read back after the others moved: nothing leaked between them.
    for (Mode& m : modes) {
        // Selecting again matters, because the last random step left some other mode active. Step
        // -1 in a message marks this final pass.
        select(m);
        check(m, -1);
    }
}

// The projection stack holds levels 0 to 4. Pushes beyond that must be matched by as many pops
// before a real level is left; otherwise balanced push and pop pairs in a caller would end on the
// wrong matrix.
TEST(GraphPortOGL, APushPastAStacksTopIsCountedAndAPopAtLevelZeroDoesNothing) {
    ZTestPort t;
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    port.MatrixModeProjection();
    port.Translate(1, 0, 0);
    for (int i = 0; i < 4; ++i) port.PushMatrix();  // levels 1 … 4, the last
    // Changes level 4 alone, which now holds the translation (1, 1, 0), while level 3 below keeps
    // (1, 0, 0).
    port.Translate(0, 1, 0);
    port.PushMatrix();  // past the top: counted
    port.PushMatrix();
    // The two counted pushes saved nothing, so this lands on the same level 4 and makes it (1, 1,
    // 1).
    port.Translate(0, 0, 1);
    port.PopMatrix();  // reloads the top, which holds every translation so far
    port.PopMatrix();
    float gl[16];
    glGetFloatv(GL_PROJECTION_MATRIX, gl);
    // Elements 12 to 14 are the translation column. Had the surplus pushes been dropped uncounted,
    // the two pops would have reached level 2 and elements 13 and 14 would be 0.
    EXPECT_FLOAT_EQ(gl[12], 1.0f);
    EXPECT_FLOAT_EQ(gl[13], 1.0f);
    EXPECT_FLOAT_EQ(gl[14], 1.0f);
    port.PopMatrix();  // now the real level below: only the first translation
    glGetFloatv(GL_PROJECTION_MATRIX, gl);
    EXPECT_FLOAT_EQ(gl[13], 0.0f);
    EXPECT_FLOAT_EQ(gl[12], 1.0f);
    // From level 3, three of the ten pops move down and the other seven find level 0.
    for (int i = 0; i < 10; ++i) port.PopMatrix();  // down to level 0, then nothing
    glGetFloatv(GL_PROJECTION_MATRIX, gl);
    EXPECT_FLOAT_EQ(gl[12], 1.0f);
    // m[3][0] in the port's copy is the same element as gl[12]: column 3, row 0.
    EXPECT_FLOAT_EQ(port.GetProjectionMatrix().m[3][0], 1.0f);
    // A pop passed on to OpenGL at its lowest level would have left GL_STACK_UNDERFLOW here, and a
    // push too many GL_STACK_OVERFLOW.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A value changed behind the port's back survives a request for the value
// the port has cached (no OpenGL call) and is overwritten by any other.
// A port holding its colour material draws what a port that switches it at
// once draws, and leaves OpenGL in the same state once the hold is
// released, whatever comes between: colours, materials, draws, display lists
// (every lit draw after colour material goes off follows a material, as the
// shaders and the viewer's passes see to). Steps: E/D colour material on/off,
// r/g a colour, a/b a material, q a lit square in the next column, L a
// display list made (and run) that switches colour material on, C that list
// called again.
TEST(GraphPortOGL, AHeldColourMaterialDrawsAndEndsAsOneSwitchedAtOnce) {
    struct ZOutcome {
        std::vector<std::array<uint8_t, 4>> columns;
        bool colorMaterial = false;
        std::array<float, 4> ambient{}, diffuse{};
    };
    // Plays one string of steps on a fresh port, so nothing carries over between runs, and returns
    // what was drawn and the state left behind. The two runs of a string differ in nothing but the
    // hold.
    const auto run = [](const std::string& steps, bool held) {
        ZOutcome out;
        ZTestPort t(64, 16);
        EXPECT_EQ(t.result, 7);
        // ASSERT macros return void and cannot be used in a lambda that yields a value, so the
        // failure is noted by EXPECT and the run ends here by hand.
        if (t.result != 7 || t.port.MakeCurrent() != 7) return out;
        CZGraphPort_OGL& port = t.port;
        port.SetClearColor(0, 0, 0);
        // The black background is what lets the comparison below tell an undrawn column from a lit
        // one.
        port.Clear(0, false);
        port.DisableDepthTest();
        CZPortLight light;
        // The light shines along -z onto squares whose normal is +z, so its diffuse part counts in
        // full. With no specular part, this light gives material a a red of 0.1 × 0.3 + 0.2 × 0.8
        // = 0.19 and b one of 0.3 × 0.3 + 0.9 × 0.8 = 0.81, so a square lit with the wrong
        // material is easily seen.
        light.directional = true;
        light.direction = {0, 0, -1};
        light.ambient = {0.3f, 0.3f, 0.3f, 1};
        light.diffuse = {0.8f, 0.8f, 0.8f, 1};
        light.specular = {0, 0, 0, 1};
        port.SetLight(0, light);
        port.EnableLight(0);
        port.EnableLighting();
        if (held) port.HoldColorMaterial(true);
        const int32_t list = port.CreateDisplayList();
        int32_t column = 0;
        for (const char step : steps) {
            switch (step) {
                case 'E':
                    port.EnableColorMaterial();
                    EXPECT_TRUE(port.IsColorMaterial());
                    if (held) {
                        // The port's own flag answers at once while OpenGL's switch is still off.
                        // This holds only if a D came earlier in the string, since a port opens
                        // with colour material on.
                        EXPECT_FALSE(GLEnabled(GL_COLOR_MATERIAL)) << "waits for a call that could see it";
                    }
                    break;
                case 'D':
                    port.DisableColorMaterial();
                    break;
                case 'r':
                    port.SetColor(1, 0, 0, 1);
                    break;
                case 'g':
                    port.SetColorV(CZColor(0, 1, 0, 1));
                    break;
                case 'a':
                    port.SetMaterial({0.1f, 0.1f, 0.4f, 1}, {0.2f, 0.3f, 0.9f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                     0);
                    break;
                case 'b':
                    port.SetMaterial({0.3f, 0.1f, 0.1f, 1}, {0.9f, 0.6f, 0.1f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                                     0);
                    break;
                case 'L':
                    // The second argument true runs the commands while they are compiled. The list
                    // is compiled anew into the same name, which C later calls.
                    port.BeginDisplayList(list, true);
                    port.EnableColorMaterial();
                    port.EndDisplayList();
                    break;
                case 'C':
                    port.CallDisplayList(list);
                    break;
                case 'q': {
                    // Columns start 0.25 apart, 8 of the 64 pixels, and are 0.2 wide, 6.4 pixels.
                    // Column 1 spans x from -0.75 to -0.55, pixels 8 to 14.4. Eight squares fit; a
                    // string with more would draw outside the port.
                    const float x0 = -1.0f + 0.25f * static_cast<float>(column++), x1 = x0 + 0.2f;
                    const float n[3] = {0, 0, 1};
                    const float v[4][3] = {{x0, -0.5f, 0}, {x1, -0.5f, 0}, {x1, 0.5f, 0}, {x0, 0.5f, 0}};
                    port.BeginQuads();
                    port.Normal(n);
                    for (const auto& corner : v) port.Vertex(corner);
                    port.End();
                    break;
                }
                default:
                    ADD_FAILURE() << "unknown step " << step;
            }
        }
        // The hold has to end before the state is read, as a switch still waiting reaches OpenGL
        // by then at the latest. Strings ending in E depend on it: nothing after the E draws.
        if (held) port.HoldColorMaterial(false);
        port.Finish();
        // The sample at c * 8 + 3 lies well inside the square: pixel 11 for column 1. Row 8 is the
        // middle of the squares, which cover rows 4 to 11.
        for (int32_t c = 0; c < column; ++c) out.columns.push_back(ReadPixel(c * 8 + 3, 8));
        out.colorMaterial = GLEnabled(GL_COLOR_MATERIAL);
        // Colour material writes the current colour into ambient and diffuse, so these two show
        // whether a colour was applied or skipped at the wrong moment.
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, out.ambient.data());
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, out.diffuse.data());
        port.DeleteDisplayList(list);
        return out;
    };
    // Each string opens with D because the port starts with colour material on. Among the cases
    // are an on and off with nothing drawn between (EDb), a colour set in such a pair (ErDb),
    // repeated switches (EEDD), a final E left pending, and lists that flip the switch themselves.
    for (const std::string steps :
         {"DaqErq", "DaqEDbq", "DaqEq", "DaqErDbq", "DaqEDbqEDaqE", "DbqEgDaqrE", "DaLDbqCrq", "DaqEEDDbq"}) {
        SCOPED_TRACE(steps);
        const ZOutcome direct = run(steps, false), held = run(steps, true);
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // size of one.
        ASSERT_EQ(held.columns.size(), direct.columns.size());
        for (size_t c = 0; c < direct.columns.size(); ++c) {
            EXPECT_EQ(held.columns[c], direct.columns[c]) << "column " << c;
            // Equality alone would also hold if both runs drew nothing, so the direct run must
            // have left something other than black.
            EXPECT_NE(direct.columns[c][0] + direct.columns[c][1] + direct.columns[c][2], 0)
                << "column " << c << " is drawn";
        }
        EXPECT_EQ(held.colorMaterial, direct.colorMaterial);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(held.ambient[static_cast<size_t>(i)], direct.ambient[static_cast<size_t>(i)]);
            EXPECT_FLOAT_EQ(held.diffuse[static_cast<size_t>(i)], direct.diffuse[static_cast<size_t>(i)]);
        }
    }
}

TEST(GraphPortOGL, CachedSwitchesIssueNoCallForTheCachedValue) {
    ZTestPort t;
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    // "on" and "off" go through the port, "behind" changes OpenGL directly without the port's
    // knowledge, and "state" reads OpenGL. The gap between the port's cache and OpenGL is what
    // makes a skipped call visible.
    struct Case {
        const char* name;
        std::function<void()> on, off;
        std::function<void(bool)> behind;
        std::function<bool()> state;
    };
    // Builds the direct setter and the reader for a capability that glEnable controls. Both
    // capture the enum by value, since they outlive this call inside the case list.
    const auto cap = [](GLenum c) {
        return std::make_pair([c](bool v) { v ? glEnable(c) : glDisable(c); }, [c] { return GLEnabled(c); });
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, std::function<void()> on, std::function<void()> off, GLenum c) {
        auto [behind, state] = cap(c);
        cases.push_back({name, std::move(on), std::move(off), behind, state});
    };
    add(
        "lighting", [&] { port.EnableLighting(); }, [&] { port.DisableLighting(); }, GL_LIGHTING);
    add(
        "depth test", [&] { port.EnableDepthTest(); }, [&] { port.DisableDepthTest(); }, GL_DEPTH_TEST);
    add(
        "scissor", [&] { port.EnableScissorTest(); }, [&] { port.DisableScissorTest(); }, GL_SCISSOR_TEST);
    add(
        "culling", [&] { port.EnableBackFaceCulling(); }, [&] { port.DisableBackFaceCulling(); },
        GL_CULL_FACE);
    add(
        "blending", [&] { port.EnableBlending(); }, [&] { port.DisableBlending(); }, GL_BLEND);
    add(
        "line smooth", [&] { port.EnableLineSmooth(true); }, [&] { port.DisableLineSmooth(); },
        GL_LINE_SMOOTH);
    add(
        "point smooth", [&] { port.EnablePointSmooth(false); }, [&] { port.DisablePointSmooth(); },
        GL_POINT_SMOOTH);
    add(
        "colour material", [&] { port.EnableColorMaterial(); }, [&] { port.DisableColorMaterial(); },
        GL_COLOR_MATERIAL);
    // From here on come the states that glEnable does not cover, each with its own setter and
    // query.
    cases.push_back({"smooth shading", [&] { port.SetSmoothShading(); }, [&] { port.SetFlatShading(); },
                     [](bool v) { glShadeModel(v ? GL_SMOOTH : GL_FLAT); },
                     [] {
                         GLint m = 0;
                         glGetIntegerv(GL_SHADE_MODEL, &m);
                         return m == GL_SMOOTH;
                     }});
    cases.push_back({"depth write", [&] { port.EnableDepthWrite(); }, [&] { port.DisableDepthWrite(); },
                     [](bool v) { glDepthMask(v ? GL_TRUE : GL_FALSE); },
                     [] {
                         GLboolean m = GL_FALSE;
                         glGetBooleanv(GL_DEPTH_WRITEMASK, &m);
                         return m == GL_TRUE;
                     }});
    cases.push_back({"two-sided lighting", [&] { port.EnableTwoSidedLighting(); },
                     [&] { port.DisableTwoSidedLighting(); },
                     [](bool v) { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, v ? 1 : 0); },
                     [] {
                         GLint m = 0;
                         glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &m);
                         return m != 0;
                     }});
    cases.push_back({"colour write", [&] { port.EnableColorWrite(); }, [&] { port.DisableColorWrite(); },
                     [](bool v) { glColorMask(v, v, v, GL_TRUE); },
                     [] {
                         GLboolean m[4] = {};
                         glGetBooleanv(GL_COLOR_WRITEMASK, m);
                         // Red stands for the three colour channels. Alpha is left out because it
                         // follows blending as well, which the end of this test checks.
                         return m[0] == GL_TRUE;
                     }});
    for (const Case& c : cases) {
        // Both directions are tried, since a cache could be right for one value only. A pass ends
        // with cache and OpenGL agreeing, so the next starts from a known state.
        for (bool cached : {true, false}) {
            cached ? c.on() : c.off();
            ASSERT_EQ(c.state(), cached) << c.name;
            // With cached true, OpenGL is now off while the port still believes on. The repeated
            // request below must leave it off, which proves that no call was made.
            c.behind(!cached);
            cached ? c.on() : c.off();  // the cached value: no call
            EXPECT_EQ(c.state(), !cached) << c.name << " survives";
            // Moves the port's cache to the other value. Without this the request in the last step
            // would match the cache again, be skipped, and leave OpenGL at the wrong value.
            cached ? c.off() : c.on();  // the other value: sent
            EXPECT_EQ(c.state(), !cached) << c.name;
            cached ? c.on() : c.off();
            EXPECT_EQ(c.state(), cached) << c.name << " overwritten";
        }
    }
    // Line width and point size: sent only when they differ from the cache.
    port.SetLineWidth(2.0f);
    // The same trick with numbers: the cache says 2 and OpenGL says 5. Asking for 2 again leaves
    // 5, while asking for 3 differs from the cache and goes out.
    glLineWidth(5.0f);
    port.SetLineWidth(2.0f);
    EXPECT_EQ(GetFloats(GL_LINE_WIDTH)[0], 5.0f);
    port.SetLineWidth(3.0f);
    EXPECT_EQ(GetFloats(GL_LINE_WIDTH)[0], 3.0f);
    port.SetPointSize(4.0f);
    glPointSize(6.0f);
    port.SetPointSize(4.0f);
    EXPECT_EQ(GetFloats(GL_POINT_SIZE)[0], 6.0f);
    port.SetPointSize(1.0f);
    EXPECT_EQ(GetFloats(GL_POINT_SIZE)[0], 1.0f);
    // Alpha is never written while blending, and colour writes keep to that.
    port.EnableBlending();
    // Switching colour writes off and on again is the risky path: restoring all four channels
    // would turn alpha writing on in the middle of blending.
    port.DisableColorWrite();
    port.EnableColorWrite();
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[3], GL_FALSE);
    port.DisableBlending();
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[3], GL_TRUE);
}

// Reads the front material. GL_SHININESS fills the first element alone, and the braces keep the
// other three at 0.
std::array<float, 4> Material(GLenum pname) {
    std::array<float, 4> v{};
    glGetMaterialfv(GL_FRONT, pname, v.data());
    return v;
}

std::array<float, 4> Arr(const CZColor& c) {
    return {c.r, c.g, c.b, c.a};
}

TEST(GraphPortOGL, SetMaterialSendsOnlyChangesAndEverythingAfterDisablingColourMaterial) {
    ZTestPort t;
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    const CZColor amb(0.1f, 0.2f, 0.3f, 1), dif(0.4f, 0.5f, 0.6f, 1), spe(0.7f, 0.7f, 0.7f, 1),
        emi(0.05f, 0, 0, 1);
    // While colour material is on, OpenGL takes ambient and diffuse from the current colour, and
    // values set by SetMaterial could not be read back for them.
    port.DisableColorMaterial();
    port.SetMaterial(amb, dif, spe, emi, 0.5f);
    EXPECT_EQ(Material(GL_AMBIENT), Arr(amb));
    EXPECT_EQ(Material(GL_DIFFUSE), Arr(dif));
    EXPECT_EQ(Material(GL_SPECULAR), Arr(spe));
    EXPECT_EQ(Material(GL_EMISSION), Arr(emi));
    // Shininess is given as a fraction of OpenGL's largest exponent, 128: 0.5 × 128 = 64.
    EXPECT_FLOAT_EQ(Material(GL_SHININESS)[0], 64.0f);

    // Changed behind the port: the same material again sends nothing.
    const float other[4] = {0.9f, 0.9f, 0.1f, 1};
    for (GLenum p : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
        glMaterialfv(GL_FRONT_AND_BACK, p, other);
    // A value the port would not send for this material, so that finding 3 afterwards shows the
    // shininess was skipped as well.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 3.0f);
    port.SetMaterial(amb, dif, spe, emi, 0.5f);
    const std::array<float, 4> otherArr{0.9f, 0.9f, 0.1f, 1};
    for (GLenum p : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION}) EXPECT_EQ(Material(p), otherArr);
    EXPECT_FLOAT_EQ(Material(GL_SHININESS)[0], 3.0f);

    // Only the specular colour changes: only it is sent.
    const CZColor spe2(0.3f, 0.3f, 0.3f, 1);
    port.SetMaterial(amb, dif, spe2, emi, 0.5f);
    EXPECT_EQ(Material(GL_SPECULAR), Arr(spe2));
    EXPECT_EQ(Material(GL_AMBIENT), otherArr);
    EXPECT_EQ(Material(GL_DIFFUSE), otherArr);
    // Ambient equal to diffuse: both take the one colour.
    port.SetMaterial(dif, dif, spe2, emi, 0.5f);
    // Ambient differs from the cached colour and is sent. It must go out for ambient alone, or the
    // foreign diffuse value planted above would be overwritten.
    EXPECT_EQ(Material(GL_AMBIENT), Arr(dif));
    EXPECT_EQ(Material(GL_DIFFUSE), otherArr);  // unchanged in the cache, so not sent

    // Colour material writes the colour into the cached ambient and diffuse;
    // switching it off makes the next material go out whole.
    port.EnableColorMaterial();
    port.SetColor(0.25f, 0.5f, 0.75f, 1.0f);
    port.DisableColorMaterial();
    for (GLenum p : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
        glMaterialfv(GL_FRONT_AND_BACK, p, other);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 3.0f);
    // Specular, emission and shininess equal the cached ones here, so change detection alone would
    // skip them. The checks below pass only if switching colour material off voids the cache for
    // the whole material.
    port.SetMaterial(dif, dif, spe2, emi, 0.5f);
    EXPECT_EQ(Material(GL_AMBIENT), Arr(dif));
    EXPECT_EQ(Material(GL_DIFFUSE), Arr(dif));
    EXPECT_EQ(Material(GL_SPECULAR), Arr(spe2));
    EXPECT_EQ(Material(GL_EMISSION), Arr(emi));
    EXPECT_FLOAT_EQ(Material(GL_SHININESS)[0], 64.0f);
}

// The arguments are left, right, bottom, top, inclusive with y upwards; the results are half-open
// with y downwards. GetUpdateRect gives the current frame's area and GetDirtyRect its union with
// the previous frame's.
TEST(GraphPortOGL, DirtyRectanglesKeepThePreviousFramesArea) {
    ZTestPort t(100, 100);
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    EXPECT_EQ(port.GetDirtyRect().right, 100);  // the resize made the whole port dirty
    port.AddDirtyRect(10, 19, 0, 9);
    // On a height of 100, columns 10 to 19 become 10 to 20, and rows 0 to 9 from the bottom become
    // 100 - 1 - 9 = 90 to 100 - 0 = 100 from the top.
    const ZRect r = port.GetUpdateRect();
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{10, 90, 20, 100}));
    // Four times -1 means an empty frame. It must not stretch the union towards the origin, so the
    // union is still the previous rectangle.
    port.AddDirtyRect(-1, -1, -1, -1);
    ZRect u = port.GetDirtyRect();
    EXPECT_EQ((std::array{u.left, u.top, u.right, u.bottom}), (std::array{10, 90, 20, 100}));
    const ZRect empty = port.GetUpdateRect();
    EXPECT_EQ(empty.right - empty.left, 0);
    // A second empty frame pushes the real rectangle out of the history, and the union becomes
    // empty too.
    port.AddDirtyRect(-1, -1, -1, -1);
    u = port.GetDirtyRect();
    EXPECT_EQ((std::array{u.left, u.top, u.right, u.bottom}), (std::array{0, 0, 0, 0}));
    // Clamped to the port; the union covers both frames.
    port.AddDirtyRect(-5, 4, 95, 200);
    // The first rectangle was clamped to (0, 0, 5, 5): -5 became 0 and row 200 became 99. This one
    // becomes (90, 99, 100, 100), so the union spans both corners and with them the whole port.
    port.AddDirtyRect(90, 150, 0, 0);
    u = port.GetDirtyRect();
    EXPECT_EQ((std::array{u.left, u.top, u.right, u.bottom}), (std::array{0, 0, 100, 100}));
    port.ResetDirtyRect();
    // The reset makes the current rectangle the whole port but does not shift the old one into the
    // previous place, unlike AddDirtyRect.
    EXPECT_EQ(port.GetUpdateRect().right, 100);
    const ZRect previous = port.GetPreviousUpdateRect();  // left alone: the clamped first of the two
    EXPECT_EQ((std::array{previous.left, previous.top, previous.right, previous.bottom}),
              (std::array{0, 0, 5, 5}));
}

TEST(GraphPortOGL, ClearScissorsDrawingToTheUpdateRectangle) {
    ZTestPort t(40, 30);
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    port.SetClearColor(0, 0, 1);
    port.Clear(0, false);
    // Columns 5 to 9 and rows 10 to 14, counted from the bottom, which is also how ReadPixel
    // counts.
    port.AddDirtyRect(5, 9, 10, 14);
    port.SetClearColor(1, 0, 0);
    port.Clear(0, false);  // the whole port turns red, then drawing is scissored
    port.DisableDepthTest();
    port.SetColor(0, 1, 0, 1);
    // The square covers the whole view, so the scissor alone decides where green lands.
    port.BeginQuads();
    for (const auto& v : {std::array{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}})
        port.Vertex3f(v[0], v[1], 0);
    port.End();
    port.Finish();
    // Inside the rectangle. The next two samples sit one pixel past its left edge and one row past
    // its top, so an error of one in either limit shows.
    EXPECT_EQ(ReadPixel(7, 12), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(4, 12), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(7, 15), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // With an empty update rectangle nothing is drawn after a clear.
    port.AddDirtyRect(-1, -1, -1, -1);
    // Two empty frames, so that the previous rectangle is empty as well as the current one.
    port.AddDirtyRect(-1, -1, -1, -1);
    port.Clear(0, false);
    port.BeginQuads();
    for (const auto& v : {std::array{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}})
        port.Vertex3f(v[0], v[1], 0);
    port.End();
    // The first square left this pixel green. Red shows two things: the clear reached it despite
    // the empty rectangle, and the second green square did not.
    EXPECT_EQ(ReadPixel(7, 12), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

// A 1-bit image whose set columns are known: column c is set when c < 10.
std::vector<uint8_t> LeftColumnsBitmap(int32_t width, int32_t height) {
    // Rows are padded to 4 bytes: 64 columns take 8 bytes, and 40 columns take 5, padded to 8.
    const int32_t rowBytes = ((width + 7) / 8 + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * height, 0);
    // Sets columns 50 to 59, highest bit first: column 50 is byte 6, bit 0x80 >> 2 = 0x20. An
    // image 50 columns wide or less stays blank.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 50; x < 60 && x < width; ++x) bits[y * rowBytes + x / 8] |= 0x80 >> (x % 8);
    return bits;
}

TEST(GraphPortOGL, BitmapsLeftOfTheViewportAreShiftedOrDropped) {
    ZTestPort t(200, 20);
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    port.Clear(0, false);
    port.SetColor(1, 1, 1, 1);
    // x = −1.5 on a 200-pixel port: 50 pixels left of the edge, so the
    // bitmap's columns 50 … 59 land on columns 0 … 9.
    const std::vector<uint8_t> bits = LeftColumnsBitmap(64, 4);
    // DrawBitmap takes a position in -1 … 1 view coordinates: (-1.5 + 1) / 2 × 200 = -50. OpenGL
    // drops a bitmap whose raster position lies outside the view, so a partly visible one has to
    // be shifted by the port.
    EXPECT_TRUE(port.DrawBitmap(64, 4, 0, 0, bits.data(), CZVector3(-1.5f, -1.0f, 0.0f)));
    port.Finish();
    // Columns 10 and 11 must be black, which shows the shift is exact and not merely that
    // something was drawn.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(ReadPixel(x, 1)[0], x < 10 ? 255 : 0) << "column " << x;
    // A bitmap 40 pixels wide lies wholly left of the viewport.
    const std::vector<uint8_t> narrow = LeftColumnsBitmap(40, 4);
    EXPECT_FALSE(port.DrawBitmap(40, 4, 0, 0, narrow.data(), CZVector3(-1.5f, 0.0f, 0.0f)));
    // Positions beyond the right or the top edge are refused outright, since a bitmap extends
    // rightwards and upwards from its position and no part could be visible.
    EXPECT_FALSE(port.DrawBitmap(64, 4, 0, 0, bits.data(), CZVector3(1.01f, 0.0f, 0.0f)));
    EXPECT_FALSE(port.DrawBitmap(64, 4, 0, 0, bits.data(), CZVector3(0.0f, 1.5f, 0.0f)));
    // Below the viewport likewise: y = −3 on a 20-pixel port is 20 rows down.
    EXPECT_FALSE(port.DrawBitmap(64, 4, 0, 0, bits.data(), CZVector3(0.0f, -3.0f, 0.0f)));
    // The matrices are as before and the unpack alignment is 1 again.
    EXPECT_EQ(port.GetMatrixMode(), GL_MODELVIEW_MATRIX);
    GLint align = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    // Image rows padded to 4 bytes and tightly packed ones need different alignments, so one left
    // over from DrawBitmap would skew later uploads.
    EXPECT_EQ(align, 1);
    // Pixels of a kind without an OpenGL format are refused.
    const uint8_t rgb[12] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    // 11 is refused and 2 is accepted for the same bytes: four red pixels of three bytes each, in
    // rows of 6 bytes without padding.
    EXPECT_FALSE(port.DrawPixels(2, 2, rgb, 11, CZVector3(0, 0, 0)));
    EXPECT_TRUE(port.DrawPixels(2, 2, rgb, 2, CZVector3(0, 0, 0)));
    port.Finish();
    // Position 0 is the middle of the view, so the lower-left pixel of the image lands at column
    // 100, row 10.
    EXPECT_EQ(ReadPixel(100, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

// GL_POSITION and GL_SPOT_DIRECTION come back in eye coordinates: the
// model-view matrix at the call applied by GLM.
TEST(GraphPortOGL, LightsOfEveryKindMatchGLM) {
    ZTestPort t;
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    port.MatrixModeModelView();
    // Set before the lights because OpenGL transforms a light's position and spot direction by the
    // model-view matrix in force when they are given.
    port.Translate(1, 2, 3);
    port.Rotate(30, 0, 1, 0);
    const glm::mat4 mv = glm::rotate(glm::translate(glm::mat4(1), {1, 2, 3}), glm::radians(30.0f), {0, 1, 0});

    // Carries values for all three kinds, including ones a kind must ignore, so that leaks such as
    // attenuation on a directional light show.
    CZPortLight base;
    base.position = CZVector3(0.5f, -1, 2);
    base.direction = CZVector3(0, -1, 0.5f);
    base.constantAttenuation = 0.5f;
    base.linearAttenuation = 0.25f;
    base.quadraticAttenuation = 0.125f;
    base.spotConeAngle = 1.0f;
    base.spotExponentFactor = 0.5f;
    base.ambient = CZColor(0.1f, 0.2f, 0.3f, 1);
    base.diffuse = CZColor(0.4f, 0.5f, 0.6f, 1);
    base.specular = CZColor(0.7f, 0.8f, 0.9f, 1);
    for (int kind = 0; kind < 3; ++kind) {
        CZPortLight light = base;
        // Exactly one flag is set in each pass, and the kind doubles as the index of the light.
        light.directional = kind == 0;
        light.point = kind == 1;
        light.spot = kind == 2;
        port.SetLight(kind, light);
        const GLenum id = GL_LIGHT0 + kind;
        float v[4];
        glGetLightfv(id, GL_POSITION, v);
        // A directional light is sent as the reversed direction, (0, 1, -0.5), with w = 0, so the
        // translation has no effect on it. The other kinds send their position with w = 1.
        const glm::vec4 pos = kind == 0 ? mv * glm::vec4(0, 1, -0.5f, 0) : mv * glm::vec4(0.5f, -1, 2, 1);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], pos[i], 1e-5f) << "kind " << kind;
        float cutoff = 0, exponent = 0, att[3];
        glGetLightfv(id, GL_SPOT_CUTOFF, &cutoff);
        glGetLightfv(id, GL_SPOT_EXPONENT, &exponent);
        glGetLightfv(id, GL_CONSTANT_ATTENUATION, &att[0]);
        glGetLightfv(id, GL_LINEAR_ATTENUATION, &att[1]);
        glGetLightfv(id, GL_QUADRATIC_ATTENUATION, &att[2]);
        if (kind == 2) {
            // The port's angle is the full cone in radians, while OpenGL's cutoff is half of it in
            // degrees: 1.0 gives 0.5 radians, about 28.65 degrees. The exponent is again a
            // fraction of 128.
            EXPECT_NEAR(cutoff, glm::degrees(0.5f), 1e-3f);
            EXPECT_FLOAT_EQ(exponent, 64.0f);
            glGetLightfv(id, GL_SPOT_DIRECTION, v);
            // The upper 3 × 3 part turns the direction without translating it.
            const glm::vec3 dir = glm::mat3(mv) * glm::vec3(0, -1, 0.5f);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], dir[i], 1e-5f);
        } else {
            // 180 is OpenGL's value for a light without a cone.
            EXPECT_FLOAT_EQ(cutoff, 180.0f);
            EXPECT_FLOAT_EQ(exponent, 0.0f);
        }
        // The directional light must come out as (1, 0, 0), no fading, although the base light
        // asks for other factors.
        const std::array<float, 3> expected =
            kind == 0 ? std::array<float, 3>{1, 0, 0} : std::array<float, 3>{0.5f, 0.25f, 0.125f};
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(att[i], expected[i]) << "kind " << kind;
        glGetLightfv(id, GL_DIFFUSE, v);
        EXPECT_FLOAT_EQ(v[1], 0.5f);
        glGetLightfv(id, GL_SPECULAR, v);
        EXPECT_FLOAT_EQ(v[2], 0.9f);
    }
    port.EnableLight(2);
    EXPECT_TRUE(GLEnabled(GL_LIGHT2));
    port.DisableLight(2);
    EXPECT_FALSE(GLEnabled(GL_LIGHT2));
}

// Four frames of distinct colour bands; their average.
void DrawFrame(CZGraphPort_OGL& port, int frame) {
    // For frames 0 to 3 the colours here and below stay within 0 … 1, so nothing is clamped and
    // the frames differ from one another.
    port.SetClearColor(0.1f * frame, 0.0f, 1.0f - 0.2f * frame);
    port.Clear(0, false);
    port.DisableDepthTest();
    port.SetColor(frame % 2 ? 1.0f : 0.2f, 0.25f * frame, 0.5f, 1.0f);
    // Bands are 0.7 wide and start 0.4 apart, so neighbours overlap by 0.3 and the average mixes
    // bands with backgrounds. Frame 3 ends at 0.9, still in view.
    const float x0 = -1.0f + 0.4f * frame;
    port.BeginQuads();
    port.Vertex3f(x0, -1, 0);
    port.Vertex3f(x0 + 0.7f, -1, 0);
    port.Vertex3f(x0 + 0.7f, 1, 0);
    port.Vertex3f(x0, 1, 0);
    port.End();
    port.EnableDepthTest();
}

std::vector<uint8_t> ReadFrame(int w, int h) {
    // Sized for rows without padding. At the width of 64 used here a row is 192 bytes, a multiple
    // of 4, so OpenGL's default pack alignment adds none.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Draws the four frames, accumulates them at a quarter each and returns the resulting picture. If
// a vector is passed, it also receives the average computed from the frames as read back, scaled
// to 0 … 1.
std::vector<uint8_t> Accumulate(CZGraphPort_OGL& port, std::vector<double>* average) {
    const int w = port.GetWidth(), h = port.GetHeight();
    for (int f = 0; f < 4; ++f) {
        DrawFrame(port, f);
        if (average) {
            const std::vector<uint8_t> frame = ReadFrame(w, h);
            // The first frame fills the vector with zeros; later calls find the size unchanged and
            // keep the sums.
            average->resize(frame.size());
            for (size_t i = 0; i < frame.size(); ++i) (*average)[i] += frame[i] / 255.0 / 4.0;
        }
        // The first frame replaces whatever the accumulation held, and the other three add to it.
        // Starting with an add would mix in older contents.
        f == 0 ? port.AccumLoad(0.25f) : port.AccumAdd(0.25f);
    }
    port.AccumReturn(1.0f);
    port.Finish();
    return ReadFrame(w, h);
}

TEST(GraphPortOGL, SoftwareAccumulationIsTheAverageOfTheFramesAndMatchesTheAccumulationBuffer) {
    ZTestPort soft(64, 32, 0);
    ASSERT_EQ(soft.result, 7);
    ASSERT_FALSE(soft.port.IsHardwareAccumulation());  // fewer accumulation bits preferred: none
    std::vector<double> average;
    // The average comes from the frames themselves, so the software path is measured against plain
    // arithmetic and not against another OpenGL path.
    const std::vector<uint8_t> softFrame = Accumulate(soft.port, &average);
    for (size_t i = 0; i < softFrame.size(); ++i)
        ASSERT_NEAR(softFrame[i], average[i] * 255.0, 1.5) << "component " << i;
    // Accumulating in software must leave the port's matrix mode as it was.
    EXPECT_EQ(soft.port.GetMatrixMode(), GL_MODELVIEW_MATRIX);

    ZTestPort hard(64, 32, 1);
    ASSERT_EQ(hard.result, 7);
    ASSERT_TRUE(hard.port.IsHardwareAccumulation());
    // Both ports are alive, and the frame reads go to the current context, so the second port has
    // to be current.
    ASSERT_EQ(hard.port.MakeCurrent(), 7);
    const std::vector<uint8_t> hardFrame = Accumulate(hard.port, nullptr);
    for (size_t i = 0; i < hardFrame.size(); ++i)
        ASSERT_NEAR(hardFrame[i], softFrame[i], 2.0) << "component " << i;
}

// Each drawing covers a region that the one before left in another colour, so a draw that does
// nothing cannot pass on older pixels.
TEST(GraphPortOGL, VertexArraysAndDisplayListsDraw) {
    ZTestPort t(32, 32);
    ASSERT_EQ(t.result, 7);
    CZGraphPort_OGL& port = t.port;
    port.Clear(0, false);
    port.DisableDepthTest();
    // Interleaved C4UB_V3F: a red triangle over the lower-left half.
    struct Vertex {
        // Four colour bytes followed by three floats make 16 bytes without padding, which is what
        // the interleaved format expects.
        uint8_t c[4];
        float p[3];
    };
    const Vertex tri[3] = {
        {{255, 0, 0, 255}, {-1, -1, 0}}, {{255, 0, 0, 255}, {1, -1, 0}}, {{255, 0, 0, 255}, {-1, 1, 0}}};
    port.SetInterleavedArrays(2, tri, sizeof(Vertex));
    // The argument counts triangles, not vertices: 1 draws three vertices.
    port.DrawArrayTriangles(1);
    port.Finish();
    EXPECT_EQ(ReadPixel(4, 4), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(28, 28), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    // Separate arrays with indices.
    const uint8_t colors[4][4] = {{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};
    // The three indexed vertices cover the upper-right half. The fourth is not indexed, so the
    // index list, not the array length, decides what is drawn.
    const float positions[4][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {0, 0, 0}};
    port.SetColorVertexArrays(&colors[0][0], &positions[0][0], 0);
    const uint16_t indices[3] = {0, 1, 2};
    port.DrawIndexedTriangles(1, indices);
    port.Finish();
    EXPECT_EQ(ReadPixel(28, 28), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // A display list replays its colour.
    const int32_t list = port.CreateDisplayList();
    ASSERT_GT(list, 0);
    port.BeginDisplayList(list, false);
    // Direct OpenGL calls are recorded as well, because the list is open in the current context.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    port.EndDisplayList();
    EXPECT_EQ(ReadPixel(28, 28)[1], 0);  // compiled only
    port.CallDisplayList(list);
    port.Finish();
    EXPECT_EQ(ReadPixel(28, 28), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    port.DeleteDisplayList(list);
    EXPECT_FALSE(glIsList(static_cast<GLuint>(list)));
    // Any error raised since the port opened and not yet fetched would appear here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace graph_port_ogltest
