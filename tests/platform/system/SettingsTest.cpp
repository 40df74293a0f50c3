#include "platform/system/Settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace settings_test {

namespace fs = std::filesystem;

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varnel-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "varnel3d" / "settings").string();
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(dir, error);
    }
    std::string Text() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteText(const std::string& text) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir;
    std::string path;
};

const std::vector<uint8_t> kTime{0x00, 0x1C, 0x4A, 0x6B, 0x00, 0x00, 0x00, 0x00};
constexpr const char* kKey = "Software\\Varnel Technologies\\ILVOPlayer";

// Keys and values written by one store are there for the next one, made
// after a restart: the file is private to the user and no temporary file is
// left beside it.
TEST_F(Settings, SurviveARestart) {
    {
        CZSettingsStore store(path);
        EXPECT_FALSE(store.KeyExists(kKey));
        EXPECT_FALSE(store.WriteValue(kKey, "Time", kSettingBinary, kTime)) << "the key is missing";
        ASSERT_TRUE(store.CreateKey(kKey));
        ASSERT_TRUE(store.WriteValue(kKey, "Time", kSettingBinary, kTime));
        const uint8_t one = 1;
        ASSERT_TRUE(store.WriteValue(kKey, "AutoUpgrade", kSettingBinary, {&one, 1}));
        ASSERT_TRUE(store.WriteValue(kKey, "Empty", 4, {}));
    }
    CZSettingsStore after(path);
    EXPECT_TRUE(after.KeyExists(kKey));
    EXPECT_TRUE(after.KeyExists("software\\VARNEL technologies")) << "names ignore case; a parent exists";
    EXPECT_TRUE(after.KeyExists("Software"));
    EXPECT_FALSE(after.KeyExists("Software\\Varnel"));
    EXPECT_FALSE(after.KeyExists("Software\\Varnel Technologies\\ILVOPlayer\\More"));
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(after.ReadValue(kKey, "time", type, data));
    EXPECT_EQ(type, kSettingBinary);
    EXPECT_EQ(data, kTime);
    ASSERT_TRUE(after.ReadValue(kKey, "AutoUpgrade", type, data));
    EXPECT_EQ(data, std::vector<uint8_t>{1});
    ASSERT_TRUE(after.ReadValue(kKey, "Empty", type, data));
    EXPECT_EQ(type, 4u);
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(after.ReadValue(kKey, "Missing", type, data));

    // A value written again replaces the old one.
    ASSERT_TRUE(after.WriteValue(kKey, "TIME", kSettingBinary, std::vector<uint8_t>{9}));
    ASSERT_TRUE(CZSettingsStore(path).ReadValue(kKey, "Time", type, data));
    EXPECT_EQ(data, std::vector<uint8_t>{9});

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(path).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(Files(), std::vector<std::string>{"settings"});
}

// A file written by hand in the documented form is read.
TEST_F(Settings, AHandWrittenFileIsRead) {
    WriteText(
        "# made by hand\r\n\n[Software\\Varnel Technologies\\ILVOPlayer]\r\n  AutoUpgrade=3:01\n"
        "\tTime = 3:001C4A6B00000000  \n[Other\\Key]\n");
    CZSettingsStore store(path);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(store.ReadValue(kKey, "Time", type, data));
    EXPECT_EQ(data, kTime);
    ASSERT_TRUE(store.ReadValue(kKey, "AutoUpgrade", type, data));
    EXPECT_EQ(data, std::vector<uint8_t>{1});
    EXPECT_TRUE(store.KeyExists("Other\\Key"));
}

// A malformed file holds no keys at all, and the next change replaces it
// with a sound one.
TEST_F(Settings, ACorruptFileIsMissingKeys) {
    const std::string good = "[Software\\Varnel Technologies\\ILVOPlayer]\nTime = 3:001c4a6b00000000\n";
    const std::string corrupt[] = {
        good + "AutoUpgrade = 3:0\n",                            // odd hex
        good + "AutoUpgrade = 3:0g\n",                           // not hex
        good + "AutoUpgrade = :01\n",                            // no type
        good + "AutoUpgrade = 99999999999:01\n",                 // type too large
        good + "AutoUpgrade 3:01\n",                             // no '='
        good + "Time = 3:01\n",                                  // a value twice
        good + "[software\\varnel technologies\\ilvoplayer]\n",  // a key twice
        good + "[Software\\\\Twice]\n",                          // an empty component
        good + "[Software\\Open\n",                              // no ']'
        good +
            "A\x01"
            "B = 3:01\n",                       // a control character
        "Time = 3:01\n" + good,                 // a value before any key
        good + std::string(70000, '#') + "\n",  // larger than a settings file
        std::string("\0\0\0\0", 4),
    };
    for (const std::string& text : corrupt) {
        SCOPED_TRACE(text.substr(0, 120));
        WriteText(text);
        ZSettingsContents contents;
        EXPECT_FALSE(ZParseSettings(text, contents));
        CZSettingsStore store(path);
        EXPECT_FALSE(store.KeyExists(kKey));
        EXPECT_FALSE(store.KeyExists("Software"));
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_FALSE(store.ReadValue(kKey, "Time", type, data));
        ASSERT_TRUE(store.CreateKey("Fresh\\Key"));
        ASSERT_TRUE(ZParseSettings(Text(), contents));
        ASSERT_EQ(contents.keys.size(), 1u);
        EXPECT_EQ(contents.keys[0].path, "Fresh\\Key");
    }
}

// Names that the file could not hold again are refused, and nothing is written.
TEST_F(Settings, NamesTheFileCannotHoldAreRefused) {
    CZSettingsStore store(path);
    ASSERT_TRUE(store.CreateKey("A\\B"));
    const std::string before = Text();
    for (const char* key : {"", "\\A", "A\\", "A\\\\B", "A]B", "A\nB"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store.CreateKey(key));
        EXPECT_FALSE(store.KeyExists(key));
    }
    for (const char* name : {"", "a=b", "[x", "#x", " x", "x ", "x\ny"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(store.WriteValue("A\\B", name, kSettingBinary, kTime));
    }
    EXPECT_EQ(Text(), before);
}

// The user's file lies under $XDG_CONFIG_HOME when that is absolute, else
// under ~/.config; without either there is no store, and nothing is written.
TEST_F(Settings, TheUsersFileFollowsTheConfigFolder) {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(CZSettingsStore::UserFilePath(), (dir / "config" / "varnel3d" / "settings").string());
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(CZSettingsStore::UserFilePath(), (dir / "home" / ".config" / "varnel3d" / "settings").string());
    ASSERT_TRUE(CZSettingsStore().CreateKey("Made\\Here"));
    EXPECT_TRUE(fs::exists(dir / "home" / ".config" / "varnel3d" / "settings"));
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "", 1);
    EXPECT_EQ(CZSettingsStore::UserFilePath(), "");
    CZSettingsStore none;
    EXPECT_FALSE(none.IsAvailable());
    EXPECT_FALSE(none.CreateKey("Made\\Here"));
    EXPECT_FALSE(none.KeyExists("Made\\Here"));
    for (auto& [name, value] : saved) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    // A folder that cannot be made: the change fails and nothing is left.
    std::ofstream(dir / "plain-file") << "x";
    CZSettingsStore blocked((dir / "plain-file" / "settings").string());
    EXPECT_FALSE(blocked.CreateKey("A"));
    EXPECT_FALSE(blocked.KeyExists("A"));
}

}  // namespace settings_test
