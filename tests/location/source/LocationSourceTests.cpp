/*
 * Sends scripted fixes, headings, errors and status changes through a location source and checks
 * what its delegate is told. Sending only queues a report; it reaches the delegate when the main
 * loop is drained, so the tests send, drain and then read the recorder. Whether a report passes
 * depends on authorisation, the services and compass settings and the update switches, and a
 * switch turned off before delivery still stops a queued report.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "location/source/TRScriptedLocationSource.h"
#include "platform/Dispatch.h"

namespace {

// Records every call with the thread it came on.
class SourceRecorder : public TRLocationSourceDelegate {
public:
    void locationSourceDidUpdateLocations(TRLocationSource&,
                                          const std::vector<TRLocationFix>& fixes) override {
        // The bool adds 0 or 1, so offMain ends as the number of callbacks that came on another
        // thread; the test with a feeder thread expects 0.
        offMain += !platform::isMainThread();
        batches.push_back(fixes);
    }
    void locationSourceDidUpdateHeading(TRLocationSource&,
                                        const TRLocationHeading& heading) override {
        offMain += !platform::isMainThread();
        headings.push_back(heading);
    }
    void locationSourceDidFailWithError(TRLocationSource&, const KSError& error) override {
        offMain += !platform::isMainThread();
        EXPECT_EQ(error.domain(), TRLocationErrorDomain);
        errors.push_back(error.code());
    }
    void locationSourceDidChangeAuthorizationStatus(TRLocationSource&,
                                                    TRLocationAuthorizationStatus status) override {
        offMain += !platform::isMainThread();
        statuses.push_back(status);
    }

    // One entry per callback, so a test can tell two fixes sent together from two sent one by one.
    std::vector<std::vector<TRLocationFix>> batches;
    std::vector<TRLocationHeading> headings;
    std::vector<int64_t> errors;
    std::vector<int32_t> statuses;
    int offMain = 0;
};

TRLocationFix sourceFixAt(double latitude, double longitude, double timestamp) {
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(latitude, longitude);
    fix.horizontalAccuracy = 5;
    fix.timestamp = timestamp;
    return fix;
}

// The source does not keep its delegate alive, so the fixture holds the recorder for as long as
// the source is in use.
struct SourceFixture {
    std::shared_ptr<TRScriptedLocationSource> source = TRScriptedLocationSource::create();
    std::shared_ptr<SourceRecorder> recorder = std::make_shared<SourceRecorder>();
    SourceFixture() { source->setDelegate(recorder); }
};

} // namespace

// The rows send the same fix under different settings. Only a started source with services on and
// WhenInUse or Always lets it through. NotDetermined holds the fix back without an error, while
// Restricted, Denied or services off also report a refusal.
TEST(LocationSource, FixesPassOnlyWhileUpdatingAuthorisedAndEnabled) {
    struct Case {
        int32_t authorization;
        bool servicesEnabled;
        bool started;
        bool delivered;
        // Stands for exactly one TRLocationErrorDenied: the fix sent after a refused start is held
        // back without adding a second error.
        bool deniedAtStart;
    };
    const Case cases[] = {
        {TRLocationAuthorizationWhenInUse, true, true, true, false},
        {TRLocationAuthorizationAlways, true, true, true, false},
        {TRLocationAuthorizationNotDetermined, true, true, false, false},
        {TRLocationAuthorizationRestricted, true, true, false, true},
        {TRLocationAuthorizationDenied, true, true, false, true},
        {TRLocationAuthorizationWhenInUse, false, true, false, true},
        {TRLocationAuthorizationWhenInUse, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "authorisation " << c.authorization << ", services "
                                        << c.servicesEnabled << ", started " << c.started);
        SourceFixture f;
        f.source->setAuthorizationStatus(TRLocationAuthorizationStatus(c.authorization));
        f.source->setLocationServicesEnabled(c.servicesEnabled);
        // Delivers what the two setters queued before the start, so it cannot mix with what the
        // start and the fix cause. Errors are not cleared, so the last check would also catch one
        // raised by the set-up.
        platform::RunLoop::drainMain();
        f.recorder->statuses.clear();
        if (c.started)
            f.source->startUpdatingLocation();
        f.source->sendLocation(sourceFixAt(45, 7, 1000));
        platform::RunLoop::drainMain();
        EXPECT_EQ(f.recorder->batches.size(), c.delivered ? 1u : 0u);
        // A fix that is held back is not remembered either: location() stays empty.
        EXPECT_EQ(f.source->location().has_value(), c.delivered);
        EXPECT_EQ(f.recorder->errors, c.deniedAtStart ? std::vector<int64_t>{TRLocationErrorDenied}
                                                      : std::vector<int64_t>{});
    }
}

TEST(LocationSource, ReportsFromAnyThreadArriveInOrderOnTheMainQueue) {
    SourceFixture f;
    f.source->startUpdatingLocation();
    f.source->startUpdatingHeading();
    std::thread feeder([&] {
        f.source->sendLocations({sourceFixAt(45, 7, 1000), sourceFixAt(45.001, 7, 1001)});
        f.source->sendHeading({90, 88, 5, 1001});
        f.source->sendLocation(sourceFixAt(45.002, 7, 1002));
        for (TRLocationErrorCode code :
             {TRLocationErrorLocationUnknown, TRLocationErrorDenied, TRLocationErrorNetwork})
            f.source->sendErrorCode(code);
    });
    // The join puts all reports in the queue before the checks and ends the thread's use of f,
    // which the lambda holds by reference.
    feeder.join();
    EXPECT_TRUE(f.recorder->batches.empty()) << "nothing reaches the delegate off the main queue";
    platform::RunLoop::drainMain();

    EXPECT_EQ(f.recorder->offMain, 0);
    // sendLocations keeps its two fixes in one callback and sendLocation makes a callback of its
    // own, so three fixes arrive as two batches.
    ASSERT_EQ(f.recorder->batches.size(), 2u);
    EXPECT_EQ(f.recorder->batches[0].size(), 2u);
    EXPECT_DOUBLE_EQ(f.recorder->batches[1][0].coordinate.latitude, 45.002);
    ASSERT_EQ(f.recorder->headings.size(), 1u);
    EXPECT_DOUBLE_EQ(f.recorder->headings[0].trueHeading, 90);
    EXPECT_DOUBLE_EQ(f.recorder->headings[0].magneticHeading, 88);
    EXPECT_DOUBLE_EQ(f.recorder->headings[0].headingAccuracy, 5);
    // The codes in the order sent: LocationUnknown is 0, Denied 1, Network 2. A Denied sent this
    // way does not hold back the Network error after it.
    EXPECT_EQ(f.recorder->errors, (std::vector<int64_t>{0, 1, 2}));
    // The last of everything is kept.
    EXPECT_DOUBLE_EQ(f.source->location()->coordinate.latitude, 45.002);
    EXPECT_DOUBLE_EQ(f.source->heading()->trueHeading, 90);
}

TEST(LocationSource, HeadingsNeedHeadingUpdatesAndACompass) {
    struct Case {
        bool headingUpdates;
        bool headingAvailable;
        bool delivered;
    };
    for (const Case& c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "updates " << c.headingUpdates << ", compass " << c.headingAvailable);
        SourceFixture f;
        f.source->setHeadingAvailable(c.headingAvailable);
        // Location updates are on in each row, so the second row shows that they do not let
        // headings through on their own.
        f.source->startUpdatingLocation();
        if (c.headingUpdates)
            f.source->startUpdatingHeading();
        f.source->sendHeading({10, 12, 3, 1000});
        platform::RunLoop::drainMain();
        EXPECT_EQ(f.recorder->headings.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(f.source->heading().has_value(), c.delivered);
    }
}

// The reports are sent while updates are on; stopping before the drain is what drops them. So the
// source has to look at its switches at delivery, not only at sending.
TEST(LocationSource, StoppingDropsWhatIsStillQueued) {
    SourceFixture f;
    f.source->startUpdatingLocation();
    f.source->startUpdatingHeading();
    f.source->sendLocation(sourceFixAt(45, 7, 1000));
    f.source->sendHeading({10, 12, 3, 1000});
    f.source->sendErrorCode(TRLocationErrorNetwork);
    f.source->stopUpdatingLocation();
    f.source->stopUpdatingHeading();
    platform::RunLoop::drainMain();
    EXPECT_TRUE(f.recorder->batches.empty());
    EXPECT_TRUE(f.recorder->headings.empty());
    EXPECT_TRUE(f.recorder->errors.empty());
}

// The second start and the second stop find the switch already set and count nothing, and so does
// stopping headings that never started. Counts and states are read without a drain because they
// change within the call.
TEST(LocationSource, SwitchesCountChangesOfStateOnly) {
    SourceFixture f;
    f.source->startUpdatingLocation();
    f.source->startUpdatingLocation();
    f.source->stopUpdatingLocation();
    f.source->stopUpdatingLocation();
    f.source->stopUpdatingHeading();
    f.source->startUpdatingHeading();
    EXPECT_EQ(f.source->locationStartCount(), 1);
    EXPECT_EQ(f.source->locationStopCount(), 1);
    EXPECT_EQ(f.source->headingStartCount(), 1);
    EXPECT_EQ(f.source->headingStopCount(), 0);
    EXPECT_FALSE(f.source->isUpdatingLocation());
    EXPECT_TRUE(f.source->isUpdatingHeading());
}

TEST(LocationSource, AuthorisationRequestsAndChanges) {
    struct Case {
        int32_t before;
        // The scripted reply to a request. It takes effect from NotDetermined; the last two rows
        // show it ignored once the status is Denied or Always.
        int32_t answer;
        int32_t after;
        bool told;
    };
    const Case cases[] = {
        {TRLocationAuthorizationNotDetermined, TRLocationAuthorizationWhenInUse,
         TRLocationAuthorizationWhenInUse, true},
        {TRLocationAuthorizationNotDetermined, TRLocationAuthorizationDenied,
         TRLocationAuthorizationDenied, true},
        // Asked once: a later request changes nothing.
        {TRLocationAuthorizationDenied, TRLocationAuthorizationWhenInUse,
         TRLocationAuthorizationDenied, false},
        {TRLocationAuthorizationAlways, TRLocationAuthorizationDenied,
         TRLocationAuthorizationAlways, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " answered " << c.answer);
        SourceFixture f;
        f.source->setAuthorizationStatus(TRLocationAuthorizationStatus(c.before));
        platform::RunLoop::drainMain();
        f.recorder->statuses.clear();
        f.source->setAuthorizationRequestAnswer(TRLocationAuthorizationStatus(c.answer));
        f.source->requestWhenInUseAuthorization();
        platform::RunLoop::drainMain();
        EXPECT_EQ(f.source->authorizationStatus(), c.after);
        EXPECT_EQ(f.recorder->statuses,
                  c.told ? std::vector<int32_t>{c.after} : std::vector<int32_t>{});
    }

    // Taking location away while it runs is told twice: the new status,
    // then the refusal; fixes stop. Giving it back lets them through again.
    SourceFixture f;
    f.source->startUpdatingLocation();
    // The status changes while updates run, so the refusal comes without a new start.
    f.source->setAuthorizationStatus(TRLocationAuthorizationDenied);
    f.source->sendLocation(sourceFixAt(45, 7, 1000));
    platform::RunLoop::drainMain();
    EXPECT_EQ(f.recorder->statuses, std::vector<int32_t>{TRLocationAuthorizationDenied});
    EXPECT_EQ(f.recorder->errors, std::vector<int64_t>{TRLocationErrorDenied});
    EXPECT_TRUE(f.recorder->batches.empty());
    // Updates were never stopped, so the new status alone lets fixes pass again; the error count
    // stays at the 1 from the denial.
    f.source->setAuthorizationStatus(TRLocationAuthorizationAlways);
    f.source->sendLocation(sourceFixAt(45, 7, 1001));
    platform::RunLoop::drainMain();
    EXPECT_EQ(f.recorder->batches.size(), 1u);
    EXPECT_EQ(f.recorder->errors.size(), 1u);
}

TEST(LocationSource, ReportsOfASourceGoneBeforeTheyArriveAreDropped) {
    auto recorder = std::make_shared<SourceRecorder>();
    {
        // The block ends the source's life while its two reports are still queued, so the drain
        // below finds no source to deliver them for.
        auto source = TRScriptedLocationSource::create();
        source->setDelegate(recorder);
        source->startUpdatingLocation();
        source->sendLocation(sourceFixAt(45, 7, 1000));
        source->sendErrorCode(TRLocationErrorNetwork);
    }
    platform::RunLoop::drainMain();
    EXPECT_TRUE(recorder->batches.empty());
    EXPECT_TRUE(recorder->errors.empty());

    // And a delegate gone does not keep anything alive nor get called.
    auto source = TRScriptedLocationSource::create();
    {
        auto shortLived = std::make_shared<SourceRecorder>();
        source->setDelegate(shortLived);
    }
    // With its delegate gone the source still takes the fix and keeps it in location(); only the
    // callback falls away.
    source->startUpdatingLocation();
    source->sendLocation(sourceFixAt(45, 7, 1000));
    platform::RunLoop::drainMain();
    EXPECT_EQ(source->delegate(), nullptr);
    ASSERT_TRUE(source->location().has_value());
}
