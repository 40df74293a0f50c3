/*
 * Checks ZIsMediaFileName against a table of texts and kinds, then against two names on either
 * side of its length limit. The rows cover plain names, URLs, blanks around a name, non-ASCII and
 * control characters, and null. Both tests call the function directly and share no state.
 */
#include "foundation/streams/MediaFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace media_file_name_test {

TEST(MediaFileNameTest, NamesAndUrlsAreTestedByTheLowerCasedExtensionOfTheirLastElement) {
    struct Case {
        const char* text;
        // A plain int32_t rather than a named kind, so that rows can also pass the bare numbers 2
        // and 0, which must answer false even for "a.ivx".
        int32_t kind;
        bool match;
    } const cases[] = {
        {"PHOTO.JPG", kMediaImage, true},
        {"movie.gif", kMediaImage, true},
        {"movie.gif", kMediaMovie, true},
        {"movie.gif", kMediaSound, false},
        {"photo.peg", kMediaImage, true},  // a substring of ".jpeg|"
        {"a.jpg?x=1", kMediaImage, false},
        {"ftp://host/a.jpg", kMediaImage, false},
        {"http://host/dir/world.ivx", kMediaStream, true},
        {"https://host/sound.MP3", kMediaSound, true},
        {"file:///C:/My Files/a.ivx", kMediaStream, true},
        {"  models/a.ivx \t\n", kMediaStream, true},
        {"HTTP://host/a.ivx", kMediaStream, false},  // the scheme's case matters
        {"http://a://b.ivx", kMediaStream, false},   // three pieces
        {"://a.ivx", kMediaStream, false},           // no scheme: not a URL
        {"dir.ivx/readme", kMediaStream, false},     // the extension of the last element only
        {"C:a.ivx", kMediaStream, true},
        {"a.", kMediaStream, false},
        {"a.x", kMediaImage, false},  // an extension of one character
        {"a.if", kMediaImage, true},  // within ".gif|"
        {"noextension", kMediaStream, false},
        {"a.ivx", 2, false},
        {"a.ivx", 0, false},
        {"", kMediaStream, false},
        {"   ", kMediaStream, false},
        {nullptr, kMediaStream, false},
        {"a\x01.ivx", kMediaStream, false},
        {"caf\xC3\xA9.ivx", kMediaStream, false},
        {"a.ivx\x7F", kMediaStream, false},
    };
    // All rows run through this one assertion, so the text and kind are added to the message to
    // tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(ZIsMediaFileName(c.text, c.kind), c.match)
            << (c.text ? c.text : "(null)") << " kind " << c.kind;
}

TEST(MediaFileNameTest, TextsLongerThan8192CharactersAreRefused) {
    // 8188 letters and the four characters of ".ivx" make exactly 8192, which is still accepted;
    // the "b" put in front makes 8193.
    std::string name(8188, 'a');
    name += ".ivx";
    EXPECT_TRUE(ZIsMediaFileName(name.c_str(), kMediaStream));
    name.insert(0, "b");
    EXPECT_FALSE(ZIsMediaFileName(name.c_str(), kMediaStream));
}

}  // namespace media_file_name_test
