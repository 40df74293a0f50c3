// The play, set and toggle actions in a whole stream saved by the page's
// writer, read back by the stream reader and saved again: the same bytes,
// the targets found again (the fuzz seeds of the stream reader hold this
// stream).
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/MediaActions.h"
#include "behaviours/actions/ParamActions.h"
#include "behaviours/actions/PlayAnimAction.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace play_action_save_test {

using namespace zwriter;

// Builds five actions by hand in a writer framework, saves them, downloads the bytes into a second
// framework and saves that one again, so that the two files can be compared byte for byte. The
// read-back framework registers the geometry, render and behaviour classes with its factory before
// the reader runs. The position of an action in the world's list carries meaning here: the checks
// after reading fetch the actions by the index they were added at.
struct ZReadBackFramework : ZStreamFramework {
    ZReadBackFramework()
        : ZStreamFramework([](CZEntityFactory& f) {
              ZRegisterGeometryClasses(f);
              ZRegisterRenderClasses(f);
              ZRegisterBehaviorClasses(f);
          }) {}
};

// Creates the action through the framework's factory, as a class id in a stream would be, and
// casts it to T. The result is null when the factory gives nothing or an object of another type,
// so callers check it before use.
template <typename T>
T* Made(ZStreamFramework& fw, int32_t classId) {
    auto* t = dynamic_cast<T*>(fw.factory.CreateAction(classId));
    if (t) t->SetFramework(&fw);
    return t;
}

TEST(PlayActionSave, SetToggleAndPlayActionsSaveReadBackAndSaveAgainTheSame) {
    ZWriterFramework fw([](CZEntityFactory& f) { ZRegisterBehaviorClasses(f); });
    CZEntity* pose = fw.world->GetKS();
    ASSERT_NE(pose, nullptr);
    auto* set = Made<CZSetParamValAction>(fw, CZSetParamValAction::kClassID);
    auto* toggle = Made<CZToggleParamAction>(fw, CZToggleParamAction::kClassID);
    auto* anim = Made<CZPlayAnimAction>(fw, CZPlayAnimAction::kClassID);
    auto* sound = Made<CZPlaySoundAction>(fw, CZPlaySoundAction::kClassID);
    auto* movie = Made<CZPlayMovieAction>(fw, CZPlayMovieAction::kClassID);
    ASSERT_TRUE(set && toggle && anim && sound && movie);
    set->SetName("Lift");
    set->SetTarget(pose, CZFullKS::kPosition, 0);
    CZTypedValue up;
    up.SetVct3(0.0f, 1.5f, 0.0f);
    set->SetValue(up);
    set->SetRelative(true);
    toggle->SetName("Grow");
    toggle->SetTarget(pose, CZFullKS::kScale, 0);
    CZTypedValue on, off;
    on.SetVct3(2.0f, 2.0f, 2.0f);
    off.SetVct3(1.0f, 1.0f, 1.0f);
    toggle->SetOnValue(on);
    toggle->SetOffValue(off);
    // One half and minus one quarter are exact in binary floating point, so the pan can be
    // compared with EXPECT_EQ after the round trip.
    sound->SetVolume(0.5f);
    sound->SetPan(-0.25f);
    movie->SetLoop(false);
    // This order fixes the indices used after reading: set 0, toggle 1, anim 2, sound 3, movie 4.
    // The last three are saved without a driver, sound or movie.
    for (CZAction* a : std::initializer_list<CZAction*>{set, toggle, anim, sound, movie}) fw.AddAction(a, 0);

    ZScratchFolder folder;
    CZWriterZWS_Browser writer(folder.path);
    ASSERT_EQ(ZSave(writer, fw, "one.ivx", 1, false), 7);
    const Bytes one = ZReadFile(folder.File("one.ivx"));

    ZReadBackFramework read;
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    ASSERT_EQ(zfixture::ZPlayDownload(one, reader, &read).code, 7);
    CZWorld* world = read.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetActions().GetCount(), 5);
    auto* readSet = dynamic_cast<CZSetParamValAction*>(world->GetActions()[0]);
    auto* readToggle = dynamic_cast<CZToggleParamAction*>(world->GetActions()[1]);
    auto* readSound = dynamic_cast<CZPlaySoundAction*>(world->GetActions()[3]);
    ASSERT_TRUE(readSet && readToggle && readSound);
    // The expected pose is the one of the world just read, not the pose of the writing framework:
    // the target must have been resolved inside the loaded scene.
    EXPECT_EQ(readSet->GetTargetAddr().GetEntity(), world->GetKS());
    EXPECT_EQ(readSet->GetTargetAddr().GetParamID(), CZFullKS::kPosition);
    EXPECT_TRUE(readSet->GetRelative());
    EXPECT_EQ(readToggle->GetTargetAddr().GetEntity(), world->GetKS());
    EXPECT_EQ(readSound->GetPan(), -0.25f);

    CZWriterZWS_Browser again(folder.path);
    ASSERT_EQ(ZSave(again, read, "two.ivx", 1, false), 7);
    // Covers what has no check of its own, such as the toggle's two values or the movie's loop
    // flag: a value lost or moved on reading changes the second file.
    EXPECT_EQ(ZReadFile(folder.File("two.ivx")), one);
}

}  // namespace play_action_save_test
