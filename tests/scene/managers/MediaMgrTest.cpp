/*
 * Checks that the media manager finds sounds and movies by exact text and removes them by pointer.
 * Sound and Movie only return fixed answers and keep the literals' pointers without copying them.
 * The one test works on a single manager, so each lookup depends on the additions and removals
 * before it.
 */
#include "scene/managers/MediaMgr.h"

#include <gtest/gtest.h>

namespace media_mgr_test {

struct Sound : IZMediaSound {
    explicit Sound(const char* n) : name(n) {}
    const char* GetFileName() const override { return name; }
    void ServiceTick() override {}
    const char* name;
};

struct Movie : IZMediaMovie {
    Movie(bool f, const char* a, const char* b) : flag(f), first(a), second(b) {}
    bool GetMatchFlag() const override { return flag; }
    const char* GetMatchText() const override { return first; }
    const char* GetFlaggedMatchText() const override { return second; }
    void ServiceTick() override {}
    bool flag;
    const char* first;
    const char* second;
};

TEST(MediaMgr, FindsMediaByNameAndFlag) {
    CZMediaMgr m;
    Sound a("a.wav"), b("b.wav"), a2("a.wav");
    m.AddSound(&a);
    m.AddSound(&b);
    m.AddSound(&a2);
    EXPECT_EQ(m.FindSoundByFileName("a.wav"), &a);
    EXPECT_EQ(m.FindSoundByFileName("A.wav"), nullptr) << "case-sensitive";
    EXPECT_EQ(m.FindSoundByFileName(""), nullptr);
    EXPECT_EQ(m.FindSoundByFileName(nullptr), nullptr);
    m.RemoveSound(&a);
    // Two sounds share the name a.wav: the first one added wins until it is removed.
    EXPECT_EQ(m.FindSoundByFileName("a.wav"), &a2);
    m.RemoveSound(&a);  // not present: nothing changes
    EXPECT_EQ(m.GetSoundCount(), 2);

    Movie plain(false, "intro", "x"), flagged(true, "intro", "intro.mov");
    m.AddMovie(&flagged);
    m.AddMovie(&plain);
    // The flagged movie was added first with the same text, yet the unflagged search passes over
    // it.
    EXPECT_EQ(m.FindMovieByName("intro"), &plain);
    EXPECT_EQ(m.FindFlaggedMovieByName("intro.mov"), &flagged);
    EXPECT_EQ(m.FindFlaggedMovieByName("x"), nullptr);
    m.RemoveMovie(&plain);
    EXPECT_EQ(m.FindMovieByName("intro"), nullptr);
}

}  // namespace media_mgr_test
