// 2D texts: what each setter does to the picture (counted through a font
// hook), records read from hand-built bytes (tools/fixtures/text_records.py)
// and written back byte for byte, hostile records, and, on a real OpenGL
// port (OSMesa), the pixels an image object draws for a text: exactly the
// set bits of a fresh render, at the corner GLM projects, in the text's
// colour; a material that uses a text binds no texture.
#include "render/media/2DText.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "render/overlays/FontBitmap.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/services/NullServices.h"
#include "scene/world/DrawContext.h"
#include "tests/TestPaths.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace text2d_test {

// ---- A counting font hook ---------------------------------------------------------

struct ZRenderLog {
    int32_t renders = 0;
    std::string lastFace;
    // Starts at -1 because 0 is a real style, so a text that never rendered cannot pass for one
    // rendered as normal.
    int32_t lastStyle = -1;
    int32_t lastPoints = -1;
};

// Logs the arguments and then lets the real renderer work, so the pictures stay genuine. The log
// is held by reference in the text because an unload drops the bitmap, while the count has to go
// on across rebuilds.
class ZCountingBitmap : public CZFontBitmap {
public:
    explicit ZCountingBitmap(ZRenderLog& log) : m_log(log) {}
    int32_t RenderText(const char* face, int32_t style, int32_t points, const char* text) override {
        ++m_log.renders;
        // A null face is logged as an empty string, since a std::string cannot be assigned from
        // null.
        m_log.lastFace = face ? face : "";
        m_log.lastStyle = style;
        m_log.lastPoints = points;
        return CZFontBitmap::RenderText(face, style, points, text);
    }

private:
    ZRenderLog& m_log;
};

class ZCountingText : public CZ2DText {
public:
    ZRenderLog log;

protected:
    // The text asks here for its bitmap object, which is how each render ends up in log.
    std::unique_ptr<CZFontBitmap> NewFontBitmap() override { return std::make_unique<ZCountingBitmap>(log); }
};

// ---- Records ----------------------------------------------------------------------------

std::string RecordPath(const std::string& name) {
    return std::string(ztestpaths::GenDataDir()) + "/text_records/" + name;
}

// Binary mode keeps line ends as they are, which the exact comparisons need. A file that cannot be
// opened reads as an empty string and reports nothing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One fixture: the stream version to read it with, the values the text should hold afterwards, and
// the raw record bytes.
struct ZTextCase {
    std::string name;
    int16_t major = 0, minor = 0, build = 0;
    int32_t style = 0, size = 0;
    CZColor colour;
    std::string text, font;
    std::vector<uint8_t> record;
};

// Each manifest line holds the name, three version numbers, style, size and four colour parts.
// Text and font have files of their own, because a text such as "Hello, world" would be split at
// its space by the stream operator. A missing manifest gives an empty list without a failure.
std::vector<ZTextCase> TextCases() {
    std::vector<ZTextCase> out;
    std::ifstream in(RecordPath("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ZTextCase c;
        words >> c.name >> c.major >> c.minor >> c.build >> c.style >> c.size >> c.colour.r >> c.colour.g >>
            c.colour.b >> c.colour.a;
        c.text = ReadText(RecordPath(c.name + ".text"));
        c.font = ReadText(RecordPath(c.name + ".font"));
        c.record = mediatest::ReadFile(RecordPath(c.name + ".rec"));
        out.push_back(std::move(c));
    }
    return out;
}

ZTextCase TextCase(const std::string& name) {
    for (ZTextCase& c : TextCases())
        if (c.name == name) return c;
    // The failure is recorded but the caller carries on with an empty record, so the checks after
    // it are likely to fail as well.
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// Reads with the fixture's own version, set on the stream before the text sees it. allTaken tells
// whether the reader stopped exactly at the end, which a result of 7 alone does not show.
int32_t ReadRecord(CZ2DText& text, const ZTextCase& c, bool* allTaken = nullptr) {
    CZIMemoryStream in(c.record.data(), c.record.size());
    in.SetVersion(c.major, c.minor, c.build, 0);
    in.SetPhase(2);
    const int32_t result = text.ReadData(in);
    if (allTaken) *allTaken = in.BytesRemaining() == 0;
    return result;
}

// Writes with version 5.0.7 whatever version the text was read with. The check is an EXPECT
// because a fatal assertion cannot be used in a function that returns a value.
std::vector<uint8_t> WriteRecord(CZ2DText& text) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    EXPECT_EQ(text.WriteData(out), 7);
    return out.Bytes();
}

// Turns a null text into an empty one, since EXPECT_STREQ tells null from "" and comparing a
// std::string with null is undefined.
const char* Str(const CZString& s) {
    return s.GetText() ? s.GetText() : "";
}

// ---- Setters ------------------------------------------------------------------------------

TEST(Text2DTest, EachSetterUnloadsAndRendersAgainOnlyWhenThePictureChanges) {
    struct Row {
        const char* what;
        std::function<int32_t(CZ2DText&)> change;  // answers the setter's result, or -1 when it has none
        int32_t result;
        bool unloads;       // the bitmap goes and a rebuild is due
        int32_t changes;    // changes counted
        bool rendersAgain;  // the next EnsureLoaded renders
    };
    // Each row changes one thing against the text set up in the loop below: "Label", Arial, size
    // 12, style 1 and colour (0.25, 0.5, 0.75, 1). The rows named "the same" give that value again
    // and must count no change.
    const Row rows[] = {
        {"the same size", [](CZ2DText& t) { return t.SetSize(12); }, 0, false, 0, false},
        {"a new size", [](CZ2DText& t) { return t.SetSize(20); }, 1, true, 1, true},
        {"the same style", [](CZ2DText& t) { return t.SetStyle(1); }, 0, false, 0, false},
        {"a new style", [](CZ2DText& t) { return t.SetStyle(2); }, 1, true, 1, true},
        {"the same text", [](CZ2DText& t) { return t.SetText("Label"); }, 0, false, 0, false},
        {"a new text", [](CZ2DText& t) { return t.SetText("Other"); }, 1, true, 1, true},
        {"a new font name alone",
         [](CZ2DText& t) {
             // Counts as a change yet leaves the bitmap in place, so the old face stays on show
             // until something else causes a rebuild.
             t.SetFontName("Times New Roman");
             return -1;
         },
         -1, false, 1, false},
        {"the same font name",
         [](CZ2DText& t) {
             t.SetFontName("Arial");
             return -1;
         },
         -1, false, 0, false},
        {"the same colour",
         [](CZ2DText& t) {
             t.SetColor(CZColor(0.25f, 0.5f, 0.75f, 1.0f));
             return -1;
         },
         -1, false, 0, false},
        {"a colour that differs in alpha only",
         [](CZ2DText& t) {
             // A difference of 0.001 in alpha alone is enough to count as a change.
             t.SetColor(CZColor(0.25f, 0.5f, 0.75f, 0.999f));
             return -1;
         },
         -1, false, 1, false},
        // Through the parameters, as actions and page script reach them.
        {"a new size parameter",
         [](CZ2DText& t) {
             t.SetLong(CZ2DText::kSizeParam, 0, 9);
             return -1;
         },
         -1, true, 1, true},
        {"a new text parameter",
         [](CZ2DText& t) {
             t.SetString(CZ2DText::kTextParam, 0, "Param");
             return -1;
         },
         -1, true, 1, true},
        {"a new colour parameter",
         [](CZ2DText& t) {
             t.SetColor(CZ2DText::kColorParam, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
             return -1;
         },
         -1, false, 1, false},
    };
    // Every row gets a new text, so no row sees the changes of another. For "a new size" the path
    // is: SetSize(20) answers 1, the counter rises by 1, the bitmap is gone with load state 2, and
    // the next EnsureLoaded brings renders from 1 to 2 and the state back to 1.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZCountingText text;
        text.SetText("Label");
        text.SetFontName("Arial");
        text.SetSize(12);
        text.SetStyle(1);
        text.SetColor(CZColor(0.25f, 0.5f, 0.75f, 1.0f));
        text.EnsureLoaded();
        ASSERT_NE(text.GetBitmap(), nullptr);
        // Five setters ran but only one render happened: setters mark the text as due and
        // EnsureLoaded does the work.
        ASSERT_EQ(text.log.renders, 1);
        ASSERT_EQ(text.GetLoadState(), 1);
        // Taken after the set-up, because the setters above may already have moved the counter;
        // only the difference is compared.
        const int32_t counter = text.GetChangeCounter();
        const int32_t width = text.GetWidth();

        EXPECT_EQ(row.change(text), row.result);
        EXPECT_EQ(text.GetChangeCounter() - counter, row.changes);
        EXPECT_EQ(text.GetBitmap() == nullptr, row.unloads);
        EXPECT_EQ(text.GetLoadState(), row.unloads ? 2 : 1);
        text.EnsureLoaded();
        EXPECT_EQ(text.log.renders, row.rendersAgain ? 2 : 1);
        EXPECT_EQ(text.GetLoadState(), 1);
        if (!row.rendersAgain) {
            EXPECT_EQ(text.GetWidth(), width) << "the picture stays as it was";
            // This matters for the row with the new font name alone, where the name is already
            // another but the picture is still Arial's.
            EXPECT_EQ(text.log.lastFace, "Arial");
        }
    }
}

TEST(Text2DTest, ANewFontNameShowsAtTheNextChangeOfTextSizeOrStyle) {
    ZCountingText text;
    text.SetText("Font");
    text.SetFontName("Courier New");
    text.EnsureLoaded();
    EXPECT_EQ(text.log.lastFace, "Courier New");
    EXPECT_EQ(text.log.lastPoints, CZ2DText::kDefaultSize);
    EXPECT_EQ(text.log.lastStyle, 0);
    text.SetFontName("Times New Roman");
    text.EnsureLoaded();
    // The name alone does not make the text due, so this EnsureLoaded found the old bitmap and
    // kept it.
    EXPECT_EQ(text.log.renders, 1);
    // The style change causes the rebuild, and the rebuild picks up the font name that was
    // waiting.
    text.SetStyle(3);
    text.EnsureLoaded();
    EXPECT_EQ(text.log.renders, 2);
    EXPECT_EQ(text.log.lastFace, "Times New Roman");
    EXPECT_EQ(text.log.lastStyle, 3);
}

TEST(Text2DTest, AnEmptyTextIsLoadedWithSizeZeroAndAnEmptyBitmap) {
    ZCountingText text;
    EXPECT_EQ(text.GetLoadState(), 2) << "a new text is due to be built";
    text.EnsureLoaded();
    // An empty text still gets a bitmap object and counts as loaded. That sets it apart from a
    // render that fails, which leaves a null bitmap and load state 0, as the hostile records below
    // show.
    ASSERT_NE(text.GetBitmap(), nullptr);
    EXPECT_FALSE(text.GetBitmap()->HasBits());
    EXPECT_TRUE(text.IsLoaded());
    EXPECT_TRUE(text.HasPixels());
    EXPECT_EQ(text.GetLoadState(), 1);
    EXPECT_EQ(text.GetWidth(), 0);
    EXPECT_EQ(text.GetHeight(), 0);
    EXPECT_EQ(text.GetPixelWidth(), 0);
}

TEST(Text2DTest, AsAnImageMapTheTextAnswersItsColourAndNeverATexture) {
    CZ2DText text;
    text.SetText("Colour");
    text.SetColor(CZColor(0.5f, 0.25f, 1.0f, 0.75f));
    CZColor average;
    text.GetAverageColor(average, true);
    EXPECT_TRUE(average.IsEqual(CZColor(0.5f, 0.25f, 1.0f, 0.75f)));
    // The sample starts transparent and hasAlpha starts true, both unlike the expected answers, so
    // the checks pass only if SampleColor writes to each of them.
    CZColor sample(0.0f, 0.0f, 0.0f, 0.0f);
    bool hasAlpha = true;
    text.SampleColor(0.3, 0.7, true, true, true, sample, hasAlpha);
    EXPECT_TRUE(sample.IsEqual(average));
    EXPECT_FALSE(hasAlpha);
    EXPECT_EQ(text.GetPixelKind(), 8);
    // The alpha range stays at 1 although the text's colour has alpha 0.75; that alpha is part of
    // the colour answers only.
    EXPECT_EQ(text.GetMinAlpha(), 1.0f);
    EXPECT_EQ(text.GetMaxAlpha(), 1.0f);
    EXPECT_FALSE(text.IsDownloading());
    EXPECT_EQ(text.GetBitmap(), nullptr) << "the colour needs no bitmap";
    text.EnsureLoaded();
    EXPECT_EQ(text.GetOriginX(), 0);
    ASSERT_NE(text.GetBitmap(), nullptr);
    // The origin comes from the bitmap, so it is checked only after EnsureLoaded has built one.
    EXPECT_EQ(text.GetOriginY(), text.GetBitmap()->GetYOrigin());
    EXPECT_GT(text.GetOriginY(), 0) << "the descent of the default face";
    EXPECT_TRUE(text.IsKindOf(126));
    EXPECT_TRUE(text.IsKindOf(129));
    EXPECT_FALSE(text.IsKindOf(127));
    // The name cannot be written as a parameter, which is why the setter rows above change it
    // through SetFontName only.
    EXPECT_FALSE(text.IsParamWritable(CZ2DText::kFontNameParam));
    EXPECT_TRUE(text.IsParamAnimatable(CZ2DText::kTextParam));
    EXPECT_FALSE(text.IsParamAnimatable(CZ2DText::kSizeParam));
}

TEST(Text2DTest, CopyTextFromTakesEverythingAndBuildsButNotFromNullOrItself) {
    CZ2DText source;
    source.SetFileName("label.txt");
    source.SetText("Copied");
    source.SetFontName("Courier New");
    source.SetStyle(2);
    source.SetSize(15);
    source.SetColor(CZColor(0.0f, 1.0f, 0.5f, 1.0f));

    // Only the target counts its renders. The source is never loaded in this test, so the bitmap
    // found at the end must have been built by the target itself.
    ZCountingText text;
    text.SetText("Mine");
    text.EnsureLoaded();
    const int32_t counter = text.GetChangeCounter();
    text.CopyTextFrom(nullptr);
    // Copying from itself must be a no-op: the text, the change counter and the render count all
    // stay as they were after the first load.
    text.CopyTextFrom(&text);
    EXPECT_STREQ(Str(text.GetText()), "Mine");
    EXPECT_EQ(text.GetChangeCounter(), counter);
    EXPECT_EQ(text.log.renders, 1);

    text.CopyTextFrom(&source);
    EXPECT_STREQ(Str(text.GetFileName()), "label.txt");
    EXPECT_STREQ(Str(text.GetText()), "Copied");
    EXPECT_STREQ(Str(text.GetFontName()), "Courier New");
    EXPECT_EQ(text.GetStyle(), 2);
    EXPECT_EQ(text.GetSize(), 15);
    EXPECT_TRUE(text.GetColor().IsEqual(source.GetColor()));
    EXPECT_EQ(text.log.renders, 2) << "the copy is built at once";
    EXPECT_EQ(text.log.lastFace, "Courier New");
    ASSERT_NE(text.GetBitmap(), nullptr);
    EXPECT_TRUE(text.GetBitmap()->HasBits());
}

TEST(Text2DTest, ResetEmptiesTheTextAndDropsTheBitmap) {
    CZ2DText text;
    text.SetText("Gone");
    text.SetFontName("Arial");
    text.EnsureLoaded();
    ASSERT_NE(text.GetBitmap(), nullptr);
    text.Reset();
    EXPECT_EQ(text.GetBitmap(), nullptr);
    EXPECT_TRUE(text.GetText().IsEmpty());
    EXPECT_TRUE(text.GetFontName().IsEmpty());
}

TEST(Text2DTest, ATextDeletedWithItsBitmapLeaksNothing) {
    // LeakSanitizer reports the rows if the destructor leaves them.
    auto text = std::make_unique<CZ2DText>();
    text->SetText("Leak check");
    text->EnsureLoaded();
    // Without bits there would be nothing to leak and the test would prove nothing.
    ASSERT_TRUE(text->GetBitmap() && text->GetBitmap()->HasBits());
    // Deletes without calling Reset, so the destructor alone has to free the bitmap.
    text.reset();
}

// ---- Records ------------------------------------------------------------------------------

TEST(Text2DTest, RecordsReadFromHandBuiltBytes) {
    const std::vector<ZTextCase> cases = TextCases();
    // Guards against a missing or shortened manifest, with which the loop below would check little
    // or nothing and still pass.
    ASSERT_GE(cases.size(), 9u);
    for (const ZTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZCountingText text;
        bool allTaken = false;
        ASSERT_EQ(ReadRecord(text, c, &allTaken), 7);
        // A reader that stops short could still answer 7, so the leftover bytes are checked
        // separately.
        EXPECT_TRUE(allTaken);
        EXPECT_EQ(Str(text.GetText()), c.text);
        EXPECT_EQ(Str(text.GetFontName()), c.font);
        EXPECT_EQ(text.GetStyle(), c.style);
        EXPECT_EQ(text.GetSize(), c.size);
        EXPECT_TRUE(text.GetColor().IsEqual(c.colour));
        EXPECT_EQ(text.GetLoadState(), 2) << "read, the text is due to be rendered";
        EXPECT_EQ(text.log.renders, 0) << "nothing is rendered while reading";
    }
    // The file name and object name have no field in ZTextCase, so the loop above cannot check
    // them and this one fixture is compared by hand.
    CZ2DText named;
    ASSERT_EQ(ReadRecord(named, TextCase("current_named_file")), 7);
    EXPECT_STREQ(Str(named.GetFileName()), "caption.txt");
    EXPECT_STREQ(Str(named.GetName()), "Caption");
}

TEST(Text2DTest, TheCurrentLayoutIsWrittenBackByteForByte) {
    // Only records that should match what WriteRecord produces are listed. With style_255 among
    // them, an unknown style must survive reading and writing unchanged, even though it is drawn
    // as normal.
    for (const char* name : {"current", "current_named_file", "current_empty", "style_255"}) {
        SCOPED_TRACE(name);
        const ZTextCase c = TextCase(name);
        CZ2DText text;
        ASSERT_EQ(ReadRecord(text, c), 7);
        EXPECT_EQ(WriteRecord(text), c.record);
    }
}

TEST(Text2DTest, ACutRecordAnswersTheReadFailureAndKeepsWhatWasRead) {
    const ZTextCase c = TextCase("current");
    // The four-byte size field ends 16 bytes before the end of the record. The cuts therefore lose
    // the last byte, then everything after the size, then also the size and one byte before it.
    for (size_t cut : {c.record.size() - 1, c.record.size() - 16, c.record.size() - 21}) {
        SCOPED_TRACE(cut);
        ZTextCase shorter = c;
        shorter.record.resize(cut);
        CZ2DText text;
        EXPECT_LT(ReadRecord(text, shorter), 0);
        // The text lies before all three cuts, so it must be in place although the read failed.
        EXPECT_STREQ(Str(text.GetText()), "Hello, world");
    }
}

TEST(Text2DTest, HostileRecordsLeaveNoBitmapOrAnEmptyOne) {
    struct Row {
        const char* name;
        bool bitmap;  // a bitmap remains once prepared
    };
    // Reading accepts all of these; the bad values are refused only when the picture is prepared.
    // A refused one ends in load state 0, neither loaded (1) nor due (2), and with a pixel size of
    // zero.
    const Row rows[] = {{"size_max", false},
                        {"size_negative", false},
                        {"size_zero", false},
                        {"long_text", false},
                        {"style_255", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ZTextCase c = TextCase(row.name);
        CZ2DText text;
        ASSERT_EQ(ReadRecord(text, c), 7);
        text.PreparePicture();
        EXPECT_EQ(text.GetBitmap() != nullptr, row.bitmap);
        EXPECT_EQ(text.GetLoadState(), row.bitmap ? 1 : 0);
        if (!row.bitmap) {
            EXPECT_EQ(text.GetPixelWidth(), 0);
            EXPECT_EQ(text.GetPixelHeight(), 0);
        }
    }
    // The same values from page script or an action, through the parameters,
    // over a text that is shown.
    for (int32_t size : {2147483647, -5, 0}) {
        SCOPED_TRACE(size);
        CZ2DText text;
        text.SetText("Shown");
        text.PreparePicture();
        // A bitmap must exist first, so that the null further down shows the old picture was
        // dropped and not left on show with a size it does not have.
        ASSERT_NE(text.GetBitmap(), nullptr);
        text.SetLong(CZ2DText::kSizeParam, 0, size);
        text.PreparePicture();
        EXPECT_EQ(text.GetBitmap(), nullptr);
        EXPECT_EQ(text.GetLoadState(), 0);
    }
    {
        CZ2DText text;
        // A run of 100000 letters reaches the same refusal through the text parameter as the
        // long_text record does through reading.
        text.SetString(CZ2DText::kTextParam, 0, std::string(100000, 'W').c_str());
        text.PreparePicture();
        EXPECT_EQ(text.GetBitmap(), nullptr);
    }
    // A style the renderer does not know renders as normal.
    const ZTextCase styled = TextCase("style_255");
    CZ2DText text;
    ASSERT_EQ(ReadRecord(text, styled), 7);
    text.PreparePicture();
    // Rendered apart from the text with style 0 and the fixture's other values. Width is compared
    // along with the bits, because equal bits laid out in another width would be another picture.
    CZFontBitmap normal;
    ASSERT_EQ(normal.Render(styled.font.c_str(), 0, styled.size, styled.text.c_str()), 7);
    ASSERT_NE(text.GetBitmap(), nullptr);
    EXPECT_EQ(text.GetBitmap()->GetBitmap().bits, normal.GetBitmap().bits);
    EXPECT_EQ(text.GetWidth(), normal.GetWidth());
}

TEST(Text2DTest, ARecordReadAgainWithANewSizeRendersAgain) {
    // The same text with another size, as a substituting download reads it
    // over a text already shown.
    const ZTextCase c = TextCase("current");
    ZCountingText text;
    ASSERT_EQ(ReadRecord(text, c), 7);
    text.EnsureLoaded();
    ASSERT_EQ(text.log.renders, 1);
    ZTextCase bigger = c;
    // Steps back over the 16 bytes that follow the size and the four bytes of the size itself, to
    // its first byte. The low byte is stored first, so setting that byte to 30 gives size 30 as
    // long as the fixture's size is below 256.
    const size_t sizeAt = bigger.record.size() - 16 - 4;
    bigger.record[sizeAt] = 30;
    ASSERT_EQ(ReadRecord(text, bigger), 7);
    EXPECT_EQ(text.GetSize(), 30);
    // The text and font are the same as before, so a reader that compared only those would wrongly
    // keep the old bitmap.
    EXPECT_EQ(text.GetLoadState(), 2);
    text.EnsureLoaded();
    EXPECT_EQ(text.log.renders, 2);
    EXPECT_EQ(text.log.lastPoints, 30);
}

// ---- On a real port -----------------------------------------------------------------------

constexpr int32_t kPortSize = 96;

// Gives each test a 96 by 96 port with a perspective camera at the origin, and checks drawn pixels
// against positions worked out by GLM instead of the code under test.
class Text2DPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no GL call is made without an
        // open port.
        ASSERT_EQ(t.result, 7);
        ASSERT_EQ(port.MakeCurrent(), 7);
        camera.SetKS(&cameraPose);
        camera.SetWorldIndex(1);
        camera.SetOrthographic(false);
        camera.SetAspect(1.0f);
        camera.SetNear(kNear);
        camera.SetFar(kFar);
        // The angle is in radians, as glm::perspective takes it: 0.9 is about 51.6 degrees.
        camera.SetFieldOfView(kFov);
        frame.Show(&camera);
    }
    void TearDown() override { camera.Reset(); }

    // Draws the object for the camera on a black port.
    void Draw(CZImageObject& object) {
        port.SetClearColor(0.0f, 0.0f, 0.0f);
        port.Clear(0, false);
        // Tests draw more than once on the same port; without a depth test, depth left by an
        // earlier draw cannot hide a later one.
        port.DisableDepthTest();
        camera.ApplyProjection(port, true);
        port.LoadIdentity();
        // Places the object's pose for this camera, so it has to come before the drawing itself
        // and before CornerPixel reads that pose.
        object.DrawForCamera(&camera, &port);
        CZDrawContext context;
        object.Draw(&context, &port);
        port.Finish();
    }

    // The window pixel of the object's placed corner (its pose position),
    // projected by GLM with the camera's lens; the camera stands at the
    // origin looking along -z.
    glm::ivec2 CornerPixel(CZImageObject& object) {
        // Valid only after Draw, since the tests give a screen position and leave the pose to be
        // filled in by DrawForCamera.
        const CZVector3 p = object.GetKS()->GetPosition();
        const glm::mat4 view = glm::lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0, 1, 0));
        const glm::mat4 projection = glm::perspective(kFov, 1.0f, kNear, kFar);
        const glm::vec3 w =
            glm::project(glm::vec3(p.x, p.y, p.z), view, projection, glm::vec4(0, 0, kPortSize, kPortSize));
        // Rounds down to the pixel that contains the point: a corner at 20.5 lies in pixel 20.
        return {static_cast<int32_t>(std::floor(w.x)), static_cast<int32_t>(std::floor(w.y))};
    }

    // Every pixel of the port: the set bits of the bitmap placed with its
    // lower-left corner at corner show the colour, every other pixel black.
    void ExpectExactly(const ZTextBitmap& bits, glm::ivec2 corner, const uint8_t* colour) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kPortSize) * kPortSize * 4);
        // Rows come bottom first, the same direction as the bitmap's y. A row is 96 * 4 = 384
        // bytes, a multiple of every pack alignment GL allows, so no padding slips in.
        glReadPixels(0, 0, kPortSize, kPortSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int32_t lit = 0, wrong = 0;
        for (int32_t y = 0; y < kPortSize; ++y)
            for (int32_t x = 0; x < kPortSize; ++x) {
                const uint8_t* px = &pixels[(static_cast<size_t>(y) * kPortSize + x) * 4];
                // Most port pixels fall outside the bitmap: with the corner at (20, 30), port
                // pixel (0, 0) asks for (-20, -30). GetPixel has to answer false there for the
                // background check to hold.
                const bool set = bits.GetPixel(x - corner.x, y - corner.y);
                const uint8_t black[3] = {0, 0, 0};
                const uint8_t* want = set ? colour : black;
                lit += set;
                bool same = true;
                // One step of tolerance covers rounding of colour parts, such as 0.5 * 255 =
                // 127.5. Alpha is not compared.
                for (int c = 0; c < 3; ++c) same = same && std::abs(px[c] - want[c]) <= 1;
                // Only the first five wrong pixels are printed, but all of them are counted, so a
                // shifted text does not flood the output.
                if (!same && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(px[0]) << " " << int(px[1])
                                  << " " << int(px[2])
                                  << (set ? ", not the text's colour" : ", not the background");
            }
        EXPECT_EQ(wrong, 0);
        // An empty bitmap would match a black port perfectly, so a minimum of lit pixels is
        // required.
        EXPECT_GT(lit, 20) << "the text has bits on the port";
    }

    static constexpr float kNear = 1.0f;
    static constexpr float kFar = 50.0f;
    static constexpr float kFov = 0.9f;
    imagetest::ZFakeMediaFramework locator;
    imagetest::ZFakeCameraViewFramework frame;
    ZTestPort t{kPortSize, kPortSize};
    // Refers into t, so it must stay declared after it: members are initialised in the order of
    // declaration.
    CZGraphPort_OGL& port = t.port;
    CZFullKS cameraPose;
    CZCamera camera;
};

TEST_F(Text2DPortTest, AnImageObjectDrawsExactlyTheTextsBitsInItsColourAtItsCorner) {
    const ZTextCase c = TextCase("current");
    CZ2DText text;
    text.SetFramework(&locator);
    ASSERT_EQ(ReadRecord(text, c), 7);

    CZFullKS pose;
    CZImageObject object;
    object.SetFramework(&frame);
    object.SetKS(&pose);
    object.SetImage(&text);
    // Pinned half a pixel into pixel (20, 30), the picture above and right
    // of its corner (left and bottom alignment).
    object.SetVct2(CZImageObject::kScreenPosition, 0, CZVector2{20.5f / kPortSize, 30.5f / kPortSize});
    object.SetLong(CZImageObject::kHorizontalAlignment, 0, 0);
    object.SetLong(CZImageObject::kVerticalAlignment, 0, 2);
    Draw(object);

    // Rendered from the manifest's values and not from the text, so a value misread from the
    // record shows up as wrong pixels.
    CZFontBitmap fresh;
    ASSERT_EQ(fresh.Render(c.font.c_str(), c.style, c.size, c.text.c_str()), 7);
    ASSERT_EQ(text.GetPixelWidth(), fresh.GetWidth());
    ASSERT_EQ(text.GetPixelHeight(), fresh.GetHeight());
    const glm::ivec2 corner = CornerPixel(object);
    // The screen position was 20.5/96 and 30.5/96, the middle of the pixel, so small rounding
    // errors in the projection cannot tip the corner into a neighbour.
    EXPECT_EQ(corner, glm::ivec2(20, 30));
    const uint8_t orange[3] = {255, 191, 64};  // (1, 0.75, 0.25)
    {
        SCOPED_TRACE("the record's colour");
        ExpectExactly(fresh.GetBitmap(), corner, orange);
    }

    // A new colour: the same pixels take it, and nothing is rendered again.
    const CZFontBitmap* before = text.GetBitmap();
    text.SetColor(CZColor(0.0f, 1.0f, 0.5f, 1.0f));
    Draw(object);
    // The same bitmap object after a draw in the new colour shows that colour is applied while
    // drawing and is not part of the bitmap.
    EXPECT_EQ(text.GetBitmap(), before);
    const uint8_t green[3] = {0, 255, 128};
    {
        SCOPED_TRACE("a new colour");
        ExpectExactly(fresh.GetBitmap(), corner, green);
    }

    // A new text through its parameter shows at the next draw.
    text.SetString(CZ2DText::kTextParam, 0, "Changed!");
    Draw(object);
    CZFontBitmap changed;
    ASSERT_EQ(changed.Render(c.font.c_str(), c.style, c.size, "Changed!"), 7);
    {
        SCOPED_TRACE("a new text");
        // The corner is worked out afresh because this draw has placed the object again for a text
        // of another width.
        ExpectExactly(changed.GetBitmap(), CornerPixel(object), green);
    }
    object.Reset();
}

TEST_F(Text2DPortTest, AnEmptyTextDrawsNothing) {
    const ZTextCase c = TextCase("current_empty");
    CZ2DText text;
    text.SetFramework(&locator);
    ASSERT_EQ(ReadRecord(text, c), 7);
    CZFullKS pose;
    CZImageObject object;
    object.SetFramework(&frame);
    object.SetKS(&pose);
    object.SetImage(&text);
    object.SetVct2(CZImageObject::kScreenPosition, 0, CZVector2{0.5f, 0.5f});
    Draw(object);
    // Shows that the text was built, so the black port below comes from its emptiness and not from
    // a draw that was skipped for want of a bitmap.
    EXPECT_TRUE(text.IsLoaded());
    std::vector<uint8_t> pixels(static_cast<size_t>(kPortSize) * kPortSize * 4);
    glReadPixels(0, 0, kPortSize, kPortSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int32_t drawn = 0;
    // Adds one for each pixel with any red, green or blue; alpha is left out because only colour
    // shows whether something was drawn.
    for (size_t i = 0; i < pixels.size(); i += 4) drawn += pixels[i] || pixels[i + 1] || pixels[i + 2];
    EXPECT_EQ(drawn, 0);
    object.Reset();
}

TEST_F(Text2DPortTest, AMaterialThatUsesATextBindsNoTextureAndTakesItsColour) {
    CZ2DText text;
    text.SetFramework(&locator);
    ASSERT_EQ(ReadRecord(text, TextCase("current")), 7);
    CZMaterial material;
    material.SetExplicitColors(true);
    // A grey unlike the text's colour, so the values checked at the end can only have come from
    // the text.
    material.SetMainColorRGB({0.5f, 0.5f, 0.5f, 1.0f});
    material.SetImageMap(&text);
    // The layer is switched on so that BeginTexture's refusal is due to the text and not to a
    // disabled layer.
    material.GetTextureLayer().SetEnabled(true);
    material.GetTextureLayer().SetApplyMode(1);  // replace
    // Starts from no texture, so a binding of 0 afterwards means that BeginTexture bound none.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_FALSE(material.BeginTexture(port));
    // Starts at -1 so that a query that writes nothing is not taken for an unbound texture.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(GLEnabled(GL_TEXTURE_2D));
    for (bool hardware : {false, true})
        for (bool mipmapped : {false, true}) EXPECT_EQ(text.GetTextureId(hardware, mipmapped), -1);
    material.EndTexture(port);
    CZColor colour;
    material.GetColorWithAlpha(false, 0.0f, colour);
    EXPECT_FLOAT_EQ(colour.r, 1.0f);
    EXPECT_FLOAT_EQ(colour.g, 0.75f);
    EXPECT_FLOAT_EQ(colour.b, 0.25f);
    material.Reset();
}

}  // namespace text2d_test
