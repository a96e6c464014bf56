#include "ProcessorTestSupport.h"

#include "plugin/UpdateSettings.h"

namespace kt::test
{
using ProcessorUpdater = ProcessorFixture;

// The shipped processor keeps one updater, made on first use, that takes no updates: the
// update item opens the download page instead.
TEST_F (ProcessorUpdater, OwnsOneUpdaterThatNeverChecksInTheDeliverables)
{
    EXPECT_FALSE (processor->hasUpdater());
    Updater& updater = processor->getUpdater();
    EXPECT_EQ (&processor->getUpdater(), &updater);
    EXPECT_EQ (updater.getPlatform(), "none");
    EXPECT_FALSE (updater.isReady());
    updater.check();
    updater.download();
    EXPECT_EQ (updater.getState(), Updater::State::Idle);
    EXPECT_TRUE (updateDownloadPageUrl().startsWith ("https://"));
}
} // namespace kt::test
