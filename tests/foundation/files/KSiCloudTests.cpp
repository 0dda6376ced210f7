#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/files/KSiCloud.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

// One test: the shared instance and its first lookup exist once per process.
TEST(KSiCloud, FirstLookupAnswersWaitersOnceAndAccountChangesPostTheNewRoot) {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::atomic<int> posted{0};
    std::vector<std::optional<std::string>> rootsPosted;
    auto token = center.addObserver(KSiCloudRootURLChangeNotification, nullptr,
                                    [&](const platform::Notification& n) {
                                        EXPECT_TRUE(platform::isMainThread());
                                        EXPECT_EQ(n.object, KSiCloud::sharedInstance());
                                        rootsPosted.push_back(KSiCloud::rootURL());
                                        ++posted;
                                    });
    // The lookup publishes through the main queue, which has not run yet:
    // this callback waits for the first lookup.
    int waited = 0;
    std::optional<std::string> rootSeen = "unset";
    KSiCloud::getRootURLOnCompletion([&] {
        EXPECT_TRUE(platform::isMainThread());
        ++waited;
        rootSeen = KSiCloud::rootURL();
    });
    KSiCloud::getRootURLOnCompletion(nullptr);
    EXPECT_EQ(waited, 0);
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return posted.load() == 1; }, 5));
    EXPECT_EQ(waited, 1);
    EXPECT_FALSE(rootSeen); // no cloud container on this machine
    EXPECT_FALSE(KSiCloud::rootURL());

    // Afterwards a callback runs at once, on the calling thread.
    bool atOnce = false;
    std::thread([&] { KSiCloud::getRootURLOnCompletion([&] { atOnce = true; }); }).join();
    EXPECT_TRUE(atOnce);

    // An account change looks again and posts the new root.
    KSiCloud::setContainerLookup([] { return std::optional<std::string>("file:///cloud/Docs/"); });
    center.post(KSUbiquityIdentityDidChangeNotification);
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return posted.load() == 2; }, 5));
    EXPECT_EQ(KSiCloud::rootURL(), "file:///cloud/Docs/");
    EXPECT_EQ(rootsPosted.back(), "file:///cloud/Docs/");
    KSiCloud::setContainerLookup(nullptr);
    std::thread([&] { center.post(KSUbiquityIdentityDidChangeNotification); }).join();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return posted.load() == 3; }, 5));
    EXPECT_FALSE(KSiCloud::rootURL());
    EXPECT_EQ(waited, 1);
    center.removeObserver(token);
}
