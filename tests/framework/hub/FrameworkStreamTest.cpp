// A stream read by the stream reader into a framework taken from the pool
// (with the plug-in's class hook) gives, in every download mode, the
// universe that a framework built directly reads: both write the same
// universe bytes. The second scene carries web
// parameters in two groups (a 5.0.7 universe section).
#include "foundation/streams/OStream.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkMgr.h"
#include "geometry/GeometryClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/Shape.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/framework/StreamFramework.h"
#include "tests/scene/entity/WebParamGroupRows.h"
#include "tests/scene/stream/SceneStreamFixture.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framework_stream_test {

using zfixture::Bytes;

class ZRequester : public IZDownloadRequester {
public:
    explicit ZRequester(CZEntity* target) : m_target(target) {}
    void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(m_target.GetEntity()); }
    void SetTarget(CZObject*) override {}

private:
    CZEntityAddr m_target;
};

// The incoming scene with three web parameters on its objects, grouped.
Bytes IncomingWithWebParams() {
    zfixture::ZSceneDesc desc = zfixture::ZIncomingSceneDesc();
    using zfixture::Address;
    desc.webParams = zwebparam_test::GroupRows(Address(0, 0, 0), Address(0, 0, 1), Address(0, 0, 2))[0].bytes;
    return zfixture::ZSceneStream(desc).Build();
}

// Reads the base scene (for the modes that merge into a running universe)
// and then the incoming one in the mode.
int32_t Load(IZFramework& fw, CZUniverse& universe, int32_t mode) {
    if (mode != CZReaderZWS::kModeReplace) {
        CZReaderZWS first;
        const int32_t r = zfixture::ZPlayDownload(zfixture::ZSceneStream().Build(), first, &fw).code;
        if (r != 7) return r;
    }
    std::unique_ptr<ZRequester> requester;
    if (mode == CZReaderZWS::kModeAttach) {
        auto* target = dynamic_cast<CZShape*>(universe.GetCurrentWorld()->GetObjects()[0]);
        requester = std::make_unique<ZRequester>(target);
    }
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    return zfixture::ZPlayDownload(IncomingWithWebParams(), reader, &fw, requester.get()).code;
}

Bytes Universe(CZInterfacePersister& persister) {
    persister.ClearAll();
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(2);
    EXPECT_EQ(persister.WriteUniverse(out), 7);
    return out.Bytes();
}

TEST(FrameworkStream, EveryDownloadModeGivesAPooledFrameworkTheUniverseOfADirectlyBuiltOne) {
    for (int32_t mode = CZReaderZWS::kModeReplace; mode <= CZReaderZWS::kModeAttach; ++mode) {
        ZStreamFramework reference;
        ASSERT_EQ(Load(reference, reference.universe, mode), 7) << "mode " << mode;

        CZFrameworkMgr& pool = CZFrameworkMgr::GetInstance();
        CZFramework* fw = pool.CreateFramework(false, false, nullptr);
        fw->Build();
        ASSERT_EQ(Load(*fw, *fw->GetUniverse(), mode), 7) << "mode " << mode;
        EXPECT_EQ(fw->GetUniverse()->GetWorldCount(), reference.universe.GetWorldCount()) << "mode " << mode;
        if (mode == CZReaderZWS::kModeReplace) {
            EXPECT_EQ(fw->WebIntegration().GetWebParamCount(), 3);
            EXPECT_EQ(fw->WebIntegration().GetGroupCount(), 2);
            EXPECT_EQ(fw->WebIntegration().GetGroupPositions(0), (std::vector<int32_t>{0, 1}));
        }
        const Bytes mine = Universe(*fw->GetPersister()), theirs = Universe(reference.persister);
        size_t at = 0;
        while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) ++at;
        EXPECT_EQ(mine, theirs) << "mode " << mode << ": first difference at byte " << at << " of "
                                << mine.size() << " and " << theirs.size();
        fw->Teardown();
        pool.ReleaseFramework(fw);
    }
}

}  // namespace framework_stream_test
