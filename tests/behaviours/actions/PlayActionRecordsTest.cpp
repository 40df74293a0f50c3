// The records of the play-animation, play-sound, play-movie, set-parameter
// and toggle actions, from hand-built bytes (tools/fixtures/
// play_action_records.py): one table drives reading (old and current
// layouts, saved states and stream files) and byte-exact writing of the
// current layout; truncations and corrupt values fail with -4 and leave no
// link behind.
#include "behaviours/actions/MediaActions.h"
#include "behaviours/actions/ParamActions.h"
#include "behaviours/actions/PlayAnimAction.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "render/media/Movie.h"
#include "render/media/Sound.h"
#include "scene/entity/OwnerLists.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/PlayActionTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace play_action_records_test {

using Bytes = std::vector<uint8_t>;

// A missing fixture is reported but still returns empty bytes, because an ASSERT cannot be used in
// a function that returns a value. Binary mode keeps line-end bytes unchanged for the byte
// comparison.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/action_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

enum class Kind { Anim, Sound, Movie, Set, Toggle };

struct Row {
    const char* name;
    Kind kind;
    // The version a record is read with, which selects its layout. Writing does not use it.
    int16_t major, minor, build;
    int32_t purpose;  // the persist context's purpose code (phase)
    // 7 for a record read to its end, -4 for one that is refused.
    int32_t result;
};

// clang-format off
const Row kRows[] = {
    {"anim_1_0_831",          Kind::Anim,   1, 0, 831, 2,  7},
    {"anim_1_0_838_saved",    Kind::Anim,   1, 0, 838, 1,  7},
    {"anim_1_0_838_file",     Kind::Anim,   1, 0, 838, 2,  7},
    {"anim_1_0_838_unsaved",  Kind::Anim,   1, 0, 838, 1,  7},
    {"anim_corrupt_saved",    Kind::Anim,   1, 0, 838, 1, -4},
    {"sound_1_0_815",         Kind::Sound,  1, 0, 815, 2,  7},
    {"sound_1_0_816",         Kind::Sound,  1, 0, 816, 2,  7},
    {"sound_clamped",         Kind::Sound,  1, 0, 816, 2,  7},
    {"sound_nan",             Kind::Sound,  1, 0, 816, 2,  7},
    {"movie_1_0_834",         Kind::Movie,  1, 0, 834, 2,  7},
    {"movie_1_0_835",         Kind::Movie,  1, 0, 835, 2,  7},
    {"set_1_0_808",           Kind::Set,    1, 0, 808, 2,  7},
    {"set_1_0_809",           Kind::Set,    1, 0, 809, 2,  7},
    {"set_1_0_836",           Kind::Set,    1, 0, 836, 2,  7},
    {"set_3_0_26",            Kind::Set,    3, 0,  26, 2,  7},
    {"set_3_0_27",            Kind::Set,    3, 0,  27, 1,  7},
    {"set_3_0_27_not_saved",  Kind::Set,    3, 0,  27, 1,  7},
    {"set_corrupt_saved",     Kind::Set,    3, 0,  27, 1, -4},
    {"set_corrupt_value",     Kind::Set,    3, 0,  27, 2, -4},
    {"toggle_1_0_836",        Kind::Toggle, 1, 0, 836, 2,  7},
    {"toggle_3_0_27",         Kind::Toggle, 3, 0,  27, 1,  7},
};
// clang-format on

// The entities the references name: driver 30, target 31, sound 32, movie 33.
struct World : ZPlayRigOf<ZFakeEntityServices> {  // references resolved from the table
    World() {
        Register(driver, 30);
        Register(target, 31);
        Register(sound, 32);
        Register(movie, 33);
        // Both modes start at 0 so that a change made by reading shows: old layouts turn them into
        // 5, later ones leave the 0.
        driver.afterMode = 0;
        driver.beforeMode = 0;
    }
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        // References in a record are addresses. Without this entry in the table, a record naming
        // the entity could not be linked to it.
        fw.fake.entities[address] = &e;
    }
    // No action is left among the entities' readers, writers or owners.
    void ExpectNoLinks() {
        for (CZIOEntity* e : std::initializer_list<CZIOEntity*>{&driver, &target, &sound, &movie}) {
            EXPECT_EQ(e->GetInputActions().GetCount(), 0) << e->GetStreamAddress();
            EXPECT_EQ(e->GetOutputActions().GetCount(), 0) << e->GetStreamAddress();
        }
        // Sounds and movies are tied to their actions through an owner list, which the input and
        // output lists above do not cover.
        EXPECT_EQ(ZGetOwnerList(&sound)->GetOwnerCount(), 0);
        EXPECT_EQ(ZGetOwnerList(&movie)->GetOwnerCount(), 0);
    }
    CZSound sound;
    CZMovie movie;
};

std::unique_ptr<CZAction> Make(Kind kind, IZFramework& fw) {
    std::unique_ptr<CZAction> a;
    switch (kind) {
        case Kind::Anim:
            a = std::make_unique<CZPlayAnimAction>();
            break;
        case Kind::Sound:
            a = std::make_unique<CZPlaySoundAction>();
            break;
        case Kind::Movie:
            a = std::make_unique<CZPlayMovieAction>();
            break;
        case Kind::Set:
            a = std::make_unique<CZSetParamValAction>();
            break;
        case Kind::Toggle:
            a = std::make_unique<CZToggleParamAction>();
            break;
    }
    // The framework is set before any reading, since resolving references goes through its entity
    // table.
    a->SetFramework(&fw);
    return a;
}

// Reads the first n bytes of a record, data first and then references. An n below the size makes a
// truncated record.
int32_t Read(CZAction& a, const Bytes& in, size_t n, const Row& row, int64_t* left = nullptr) {
    CZIMemoryStream s(in.data(), n);
    s.SetVersion(row.major, row.minor, row.build, 0);
    s.SetPhase(row.purpose);
    int32_t r = a.ReadData(s);
    // The references follow the data in the same stream. After a failed read the position means
    // nothing, so they are skipped and the error is passed on.
    if (r >= 0) r = a.ReadRefs(s);
    // Filled in after a failure too; callers that don't need the count pass null.
    if (left) *left = s.BytesRemaining();
    return r;
}

TEST(PlayActionRecords, EachRecordReadsAndWritesBackInTheCurrentLayoutOrFailsWithMinus4) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        {
            // The inner scope destroys the action before the links are checked, so whatever
            // remains on the entities was truly left behind.
            std::unique_ptr<CZAction> action = Make(row.kind, world.fw);
            int64_t left = -1;
            ASSERT_EQ(Read(*action, in, in.size(), row, &left), row.result);
            if (row.result >= 0) {
                // A record that reads well but leaves bytes over would have been taken for the
                // wrong layout, so the count must be 0.
                EXPECT_EQ(left, 0);
                CZOMemoryStream out;
                // The output version is the same for all rows. A record read as 1.0.831 is thus
                // written in the 5.0.7 layout, and the .write bytes can differ from the .read
                // bytes.
                out.SetVersion(5, 0, 7, 0);
                // The purpose is carried over from reading because it decides whether a saved
                // state belongs in the record.
                out.SetPhase(row.purpose);
                int32_t r = action->WriteData(out);
                if (r >= 0) r = action->WriteRefs(out);
                ASSERT_EQ(r, 7);
                EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
            }
            // Needed after a failed read as well: part of the links may already have been made
            // when the error came.
            action->Reset();
        }
        world.ExpectNoLinks();
    }
}

TEST(PlayActionRecords, EveryTruncationFailsWithMinus4AndLeavesNoLinkBehind) {
    for (const Row& row : kRows) {
        // The corrupt rows fail at full length anyway, so cutting them would prove nothing about
        // truncation.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        World world;
        const Bytes in = Fixture(row.name, ".read");
        // Runs from an empty stream to one byte short, so a 20-byte record is read with 0 to 19
        // bytes. The full length is excluded because it succeeds.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            // The action is new for each length but the world is shared, so a link left by one cut
            // shows up in the check straight after it.
            std::unique_ptr<CZAction> action = Make(row.kind, world.fw);
            EXPECT_EQ(Read(*action, in, n, row), -4);
            action->Reset();
            world.ExpectNoLinks();
        }
    }
}

TEST(PlayActionRecords, ReadRecordsCarryTheirFieldsAndLinks) {
    const auto read = [](const char* name, CZAction& a) {
        for (const Row& row : kRows)
            if (std::string(row.name) == name) {
                const Bytes in = Fixture(name, ".read");
                return Read(a, in, in.size(), row);
            }
        // An unknown name gives a code that is neither 7 nor -4, so a misspelt row fails the
        // assertion in the caller.
        return -99;
    };
    {
        World w;
        CZPlayAnimAction anim;
        anim.SetFramework(&w.fw);
        // The driver is made active beforehand, as there would otherwise be nothing for reading to
        // pause.
        w.graph.EnableProcessor(&w.driver);
        ASSERT_EQ(read("anim_1_0_831", anim), 7);
        EXPECT_EQ(anim.GetSource(0), &w.driver);
        EXPECT_FALSE(w.driver.IsActive()) << "an active driver is paused and disabled";
        EXPECT_EQ(w.driver.Calls(), "Pause");
        EXPECT_EQ(w.driver.afterMode, 5) << "old hold modes become stop modes";
        EXPECT_EQ(w.driver.beforeMode, 5);
        // The driver lists the action as an input because the action reads from it; the target
        // lists it as an output because the action writes to it.
        EXPECT_EQ(w.driver.GetInputActions().GetCount(), 1);
        EXPECT_EQ(w.target.GetOutputActions().GetCount(), 1);
        // The next action reads references to the same entities, so the first one gives up its
        // links beforehand.
        anim.Reset();
        CZPlayAnimAction saved;
        saved.SetFramework(&w.fw);
        ASSERT_EQ(read("anim_1_0_838_saved", saved), 7);
        EXPECT_TRUE(saved.IsSaved());
        // The 2.5 comes from the record and not from the target: a saved action continues with the
        // old value it had when it was written.
        EXPECT_EQ(saved.GetSavedValue().GetFloat(), 2.5f);
        saved.Reset();
    }
    {
        World w;
        CZPlaySoundAction sound;
        sound.SetFramework(&w.fw);
        ASSERT_EQ(read("sound_clamped", sound), 7);
        // The record holds values beyond the limits. They are pulled in to 1 and -1, and the
        // record is not refused.
        EXPECT_EQ(sound.GetVolume(), 1.0f);
        EXPECT_EQ(sound.GetPan(), -1.0f);
        EXPECT_EQ(sound.GetSound(), &w.sound);
        EXPECT_EQ(ZGetOwnerList(&w.sound)->GetOwnerAt(0), &sound);
        sound.Reset();
    }
    {
        World w;
        CZSetParamValAction set;
        set.SetFramework(&w.fw);
        ASSERT_EQ(read("set_1_0_836", set), 7);
        EXPECT_EQ(set.GetDriver(), &w.driver);
        EXPECT_EQ(w.driver.afterMode, 5);
        EXPECT_EQ(set.GetDurationParam(), 1.5f);
        EXPECT_EQ(set.GetTargetAddr().GetEntity(), &w.target);
        set.Reset();
        // A new world, because reading the 1.0.836 record has changed the first driver's modes to
        // 5.
        World later;
        CZSetParamValAction kept;
        kept.SetFramework(&later.fw);
        ASSERT_EQ(read("set_3_0_26", kept), 7);
        EXPECT_EQ(later.driver.afterMode, 0) << "modes of later streams stay";
        kept.Reset();
        World three;
        // The key count is set before reading, since the map is examined when the driver reference
        // is resolved. Reading still succeeds with three keys; just the driver is dropped.
        three.map.keyCount = 3;
        CZSetParamValAction dropped;
        dropped.SetFramework(&three.fw);
        ASSERT_EQ(read("set_3_0_26", dropped), 7);
        EXPECT_EQ(dropped.GetDriver(), nullptr) << "a map of three keys";
        EXPECT_EQ(dropped.GetDurationParam(), 1.5f) << "the duration stays as read";
        dropped.Reset();
    }
}

TEST(PlayActionRecords, ASavedValueWithoutAStreamFormIsWrittenAsNotSaved) {
    World w;
    CZSetParamValAction set;
    set.SetFramework(&w.fw);
    set.SetTarget(&w.target, CZTestEntity::kOwnFloat, 0);
    CZTypedValue v;
    v.SetFloat(1.0f);
    set.SetValue(v);
    w.target.own = 3.0f;
    // No driver is set, so the value is written at once and the 3 found in the target is kept as
    // the saved value.
    set.Execute(0.0f);
    ASSERT_TRUE(set.IsSaved());
    CZOMemoryStream saved;
    saved.SetVersion(5, 0, 7, 0);
    // Phase 1 is the purpose under which the saved value is written.
    saved.SetPhase(1);
    ASSERT_EQ(set.WriteData(saved), 7);

    // A target whose parameter answers no kind leaves an empty saved value.
    CZSetParamValAction odd;
    odd.SetFramework(&w.fw);
    odd.SetTarget(&w.target, 30999999, 0);
    odd.SetValue(v);
    odd.Execute(0.0f);
    ASSERT_TRUE(odd.IsSaved());
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(1);
    ASSERT_EQ(odd.WriteData(out), 7);
    // An empty value has no stream form, so a flag saying saved would announce a value that does
    // not follow. The flag is the last byte, which makes it easy to check.
    EXPECT_EQ(out.Bytes().back(), 0) << "the saved flag says not saved; no value follows";
    // Both actions hold the same set value, so the records differ in length by the saved float
    // alone, which takes 8 bytes.
    EXPECT_EQ(saved.Bytes().size(), out.Bytes().size() + 8);
    set.Reset();
    odd.Reset();
}

}  // namespace play_action_records_test
