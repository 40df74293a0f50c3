/*
 * Checks the Base64 encoder against fixed answers and against the base64 command of coreutils.
 * Encode and FromText run a fresh encoder on each input and hand back a copy of its text, so tests
 * can compare plain strings. For random data the same bytes also go through a temporary file to
 * the command, and Normalise first removes the known differences in line ends.
 */
#include "foundation/streams/Base64Encoder.h"

#include "foundation/runtime/Result.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace base64_encoder_test {

std::string Encode(const std::vector<uint8_t>& bytes) {
    CZBase64Encoder encoder;
    const char* text = nullptr;
    // Starts at a wrong value, so an encoder that left the length unset for empty input would be
    // noticed.
    size_t length = 99;
    EXPECT_EQ(encoder.Encode(bytes.data(), bytes.size(), text, length), zr::kOk);
    EXPECT_EQ(std::strlen(text), length);  // NUL-terminated right after the text
    // The text belongs to the local encoder, so it is copied before the encoder is destroyed.
    return std::string(text, length);
}

std::string FromText(const char* s) {
    // The length comes from strlen, so input holding zero bytes has to go to Encode directly.
    return Encode(std::vector<uint8_t>(s, s + std::strlen(s)));
}

TEST(Base64EncoderTest, TheStandardTestVectorsEncodeWithPadding) {
    // RFC 4648, section 10.
    EXPECT_EQ(FromText(""), "");
    EXPECT_EQ(FromText("f"), "Zg==");
    EXPECT_EQ(FromText("fo"), "Zm8=");
    EXPECT_EQ(FromText("foo"), "Zm9v");
    EXPECT_EQ(FromText("foob"), "Zm9vYg==");
    EXPECT_EQ(FromText("fooba"), "Zm9vYmE=");
    EXPECT_EQ(FromText("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Encode({0x4D, 0x61, 0x6E}), "TWFu");
    EXPECT_EQ(Encode({0xFF}), "/w==");
    EXPECT_EQ(Encode({0x00, 0x80}), "AIA=");
    // These 24 bits split into the six-bit values 62, 63, 62, 63, which reach the last two
    // characters of the alphabet.
    EXPECT_EQ(Encode({0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64EncoderTest, LinesBreakAfterEvery76CharactersOfCompleteGroupsOnly) {
    // 57 bytes are 19 groups of three, and 19 * 4 = 76 characters fill the line exactly, so a
    // break follows even at the end of the data.
    const std::string line57 = Encode(std::vector<uint8_t>(57, 0));
    EXPECT_EQ(line57, std::string(76, 'A') + "\r\n");
    const std::string line58 = Encode(std::vector<uint8_t>(58, 0));
    EXPECT_EQ(line58, std::string(76, 'A') + "\r\nAA==");
    // 56 bytes are 18 complete groups, 72 characters, plus two bytes that give a padded group.
    // That also makes 76 characters, but no break follows.
    const std::string line56 = Encode(std::vector<uint8_t>(56, 0));
    EXPECT_EQ(line56, std::string(72, 'A') + "AAA=");  // the padded group does not end the line
    const std::string two = Encode(std::vector<uint8_t>(114, 0));
    EXPECT_EQ(two, std::string(76, 'A') + "\r\n" + std::string(76, 'A') + "\r\n");
}

TEST(Base64EncoderTest, TheOutputStaysValidUntilTheNextEncodeAndAllocOutputZeroFills) {
    CZBase64Encoder encoder;
    encoder.AllocOutput(8);
    const char* first = nullptr;
    size_t length = 0;
    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(zr::kOk, encoder.Encode(abc, 3, first, length));
    EXPECT_EQ(std::string(first, length), "YWJj");
    const char* second = nullptr;
    // A null pointer wins over the size of 5 and still gives a valid empty string, not a null one.
    ASSERT_EQ(zr::kOk, encoder.Encode(nullptr, 5, second, length));  // no data: nothing to encode
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(second, "");
    encoder.FreeOutput();
}

// coreutils' base64 wraps with LF and always ends non-empty output with one
// LF; ours wraps with CR LF and ends only a full last line with a break.
std::string Normalise(std::string ours) {
    std::string out;
    // Only a CR directly before an LF is dropped; a stray CR stays and makes the comparison fail.
    for (size_t i = 0; i < ours.size(); ++i)
        if (!(ours[i] == '\r' && i + 1 < ours.size() && ours[i + 1] == '\n')) out += ours[i];
    // "Zg==" gains an LF here, while a full last line already has one and empty text stays empty.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

std::string CoreutilsBase64(const std::vector<uint8_t>& bytes) {
    const auto path = std::filesystem::temp_directory_path() / ("varnel_b64_" + std::to_string(::getpid()));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string command = "base64 -w 76 '" + path.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        // pclose gives the command's exit status, so a tool that is missing or fails is reported
        // here and not just as different text.
        EXPECT_EQ(::pclose(pipe), 0);
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    std::filesystem::remove(path);
    return out;
}

TEST(Base64EncoderTest, RandomDataMatchesTheCoreutilsTool) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    for (const size_t size :
         {size_t{1}, size_t{2}, size_t{3}, size_t{56}, size_t{57}, size_t{58}, size_t{59}, size_t{113},
          size_t{114}, size_t{115}, size_t{1000}, size_t{4095}, size_t{65536}}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        EXPECT_EQ(Normalise(Encode(bytes)), CoreutilsBase64(bytes)) << size << " bytes";
    }
}

}  // namespace base64_encoder_test
