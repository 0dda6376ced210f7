// The local-notification centre with a desktop service behind it: requests
// are shown once due, a replaced or removed one never, and the permission
// is the service's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/UserNotificationCenter.h"

namespace {

using Clock = std::chrono::steady_clock;

class UNCRecordingPresenter : public platform::UserNotificationPresenter {
public:
    platform::NotificationAuthorizationStatus status =
        platform::NotificationAuthorizationStatus::Denied;
    struct Shown {
        std::string identifier;
        std::string body;
        Clock::time_point at;
    };
    std::vector<Shown> shown;
    bool failNext = false;

    platform::NotificationAuthorizationStatus authorizationStatus() override { return status; }
    bool presentNotificationRequest(const platform::NotificationRequest& request,
                                    KSError* error) override {
        if (failNext) {
            failNext = false;
            KSSetError(error, KSError("test", 1));
            return false;
        }
        shown.push_back({request.identifier, request.body, Clock::now()});
        return true;
    }
};

class UserNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        center().removeAllPendingNotificationRequests();
        center().setPresenter(presenter);
    }
    void TearDown() override {
        center().setPresenter(nullptr);
        center().removeAllPendingNotificationRequests();
        platform::RunLoop::drainMain();
    }
    static platform::UserNotificationCenter& center() {
        return platform::UserNotificationCenter::current();
    }
    static platform::NotificationRequest request(const std::string& id, const std::string& body,
                                                 double delay) {
        platform::NotificationRequest r;
        r.identifier = id;
        r.title = "Reminder";
        r.body = body;
        r.triggerTimeInterval = delay;
        return r;
    }
    std::shared_ptr<UNCRecordingPresenter> presenter = std::make_shared<UNCRecordingPresenter>();
};

} // namespace

// A request waits for its trigger interval, is shown once and then no longer
// waits; a request replaced under the same identifier before it was due is
// shown only in its new form, and a removed one not at all.
TEST_F(UserNotificationCenterTest, RequestsShowOnceDueAndOnlyInTheirLastForm) {
    Clock::time_point added = Clock::now();
    center().addNotificationRequest(request("a", "first", 0.3));
    center().addNotificationRequest(request("a", "second", 0.3));
    center().addNotificationRequest(request("gone", "never", 0.1));
    center().removePendingNotificationRequestsWithIdentifiers({"gone"});
    EXPECT_EQ(center().pendingNotificationRequests().size(), 1u);

    platform::RunLoop::runMainUntil([&] { return !presenter->shown.empty(); }, 10);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].identifier, "a");
    EXPECT_EQ(presenter->shown[0].body, "second");
    EXPECT_GE(presenter->shown[0].at - added, std::chrono::milliseconds(300));
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
}

// A service that cannot show a request leaves nothing waiting and the next
// request still shows.
TEST_F(UserNotificationCenterTest, AFailedShowDoesNotBlockTheNext) {
    presenter->failNext = true;
    center().addNotificationRequest(request("x", "lost", 0));
    center().addNotificationRequest(request("y", "shown", 0.05));
    platform::RunLoop::runMainUntil([&] { return !presenter->shown.empty(); }, 10);
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].body, "shown");
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
}

// The permission is the service's, asked off the caller's thread each time,
// and a request for it is granted only when the service shows notifications;
// without a service the centre answers its own (authorised); the completion
// of an added request comes once it waits.
TEST_F(UserNotificationCenterTest, PermissionIsTheServicesAndTheAddCompletionComes) {
    struct Case {
        bool withPresenter;
        platform::NotificationAuthorizationStatus presenterStatus;
        platform::NotificationAuthorizationStatus expected;
    } cases[] = {
        {true, platform::NotificationAuthorizationStatus::Denied,
         platform::NotificationAuthorizationStatus::Denied},
        {true, platform::NotificationAuthorizationStatus::Authorized,
         platform::NotificationAuthorizationStatus::Authorized},
        {false, platform::NotificationAuthorizationStatus::Denied,
         platform::NotificationAuthorizationStatus::Authorized},
    };
    for (const Case& c : cases) {
        presenter->status = c.presenterStatus;
        center().setPresenter(c.withPresenter ? presenter : nullptr);
        std::mutex mutex;
        std::optional<platform::NotificationAuthorizationStatus> answer;
        center().getNotificationSettingsWithCompletionHandler(
            [&](platform::NotificationAuthorizationStatus status) {
                std::lock_guard lock(mutex);
                answer = status;
            });
        auto answered = [&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        };
        std::atomic<int> granted{-1};
        center().requestAuthorizationWithOptionsCompletionHandler(
            platform::NotificationAuthorizationOptionAlert, [&](bool g) { granted = g ? 1 : 0; });
        platform::RunLoop::runMainUntil([&] { return answered() && granted.load() >= 0; }, 10);
        std::lock_guard lock(mutex);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected) << "presenter " << c.withPresenter;
        EXPECT_EQ(granted.load(),
                  c.expected == platform::NotificationAuthorizationStatus::Authorized ? 1 : 0)
            << "presenter " << c.withPresenter;
    }

    center().setPresenter(nullptr);
    std::atomic<bool> completed{false};
    center().addNotificationRequestWithCompletionHandler(request("c", "kept", 0),
                                                         [&](const KSError& error) {
                                                             EXPECT_FALSE(error);
                                                             completed = true;
                                                         });
    platform::RunLoop::runMainUntil([&] { return completed.load(); }, 10);
    EXPECT_TRUE(completed.load());
    // Without a service the request stays as a record of what was asked.
    ASSERT_EQ(center().pendingNotificationRequests().size(), 1u);
    EXPECT_EQ(center().pendingNotificationRequests()[0].body, "kept");
}
