#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/geo/GeoServices.h"
#include "platform/geo/ScriptedGeoServices.h"

namespace {

using platform::ScriptedGeoServices;

// The first answer of a geocoding, waited for at most 20 s.
class GeocodeWaiter {
public:
    // The callback keeps a bare pointer to this waiter, so the waiter has to live until the answer
    // has come.
    platform::GeocodeCompletion completion() {
        return [this](std::vector<platform::GeoPlacemark> placemarks, const KSError& error) {
            std::lock_guard lock(mutex_);
            answer_ = {std::move(placemarks), error};
            thread_ = std::this_thread::get_id();
            done_.notify_all();
        };
    }
    std::optional<std::pair<std::vector<platform::GeoPlacemark>, KSError>> wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers an answer that came before the wait began, whose notification
        // nobody heard. After a timeout the result is empty, so callers fail on an ASSERT instead
        // of hanging.
        done_.wait_for(lock, std::chrono::seconds(20), [this] { return answer_.has_value(); });
        return answer_;
    }
    // Meaningful once wait() has returned an answer; before that it is the default id, which
    // matches no running thread.
    std::thread::id thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<std::pair<std::vector<platform::GeoPlacemark>, KSError>> answer_;
    std::thread::id thread_;
};

TEST(GeoServices, LinuxHasNoGeocoderOrDirections) {
    platform::setGeoServicesForTesting(nullptr);
    GeocodeWaiter forward, reverse;
    auto geocoder = platform::makeGeocoder();
    geocoder->geocodeAddressStringInRegion("Paris", std::nullopt, forward.completion());
    geocoder->reverseGeocodeLocation({48.85, 2.35}, reverse.completion());
    for (auto* waiter : {&forward, &reverse}) {
        auto answer = waiter->wait();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->first.empty());
        EXPECT_EQ(answer->second.domain(), platform::GeoErrorDomain);
        EXPECT_EQ(answer->second.code(), platform::GeoErrorNotAvailable);
        // The answer must not be delivered on the caller's thread, so code that asks while holding
        // a lock is not re-entered.
        EXPECT_NE(waiter->thread(), std::this_thread::get_id());
    }

    std::mutex mutex;
    std::condition_variable done;
    std::optional<KSError> directionsError;
    // The callback writes to locals by reference, so the test has to wait for it before they go
    // away.
    platform::makeDirections()->calculateDirectionsWithCompletionHandler(
        platform::DirectionsRequest(),
        [&](std::optional<platform::DirectionsResponse> response, const KSError& error) {
            EXPECT_FALSE(response);
            std::lock_guard lock(mutex);
            directionsError = error;
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        done.wait_for(lock, std::chrono::seconds(20), [&] { return directionsError.has_value(); }));
    EXPECT_EQ(directionsError->domain(), platform::DirectionsErrorDomain);
    EXPECT_EQ(directionsError->code(), platform::DirectionsErrorNotAvailable);
}

TEST(ScriptedGeoServices, LogsCallsAndAnswersByScript) {
    auto services = ScriptedGeoServices::create();
    platform::setGeoServicesForTesting(services);
    // The script echoes its input: a forward request gets its address as the name, a reverse one
    // the word "reverse". Each answer can thus be matched to its request.
    services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall& call) {
        ScriptedGeoServices::GeocodeAnswer answer;
        platform::GeoPlacemark placemark;
        placemark.name = call.reverse ? "reverse" : call.address;
        answer.placemarks = {placemark};
        return answer;
    });
    GeocodeWaiter forward, reverse;
    auto geocoder = platform::makeGeocoder();
    geocoder->geocodeAddressStringInRegion(
        "Louvre", platform::CircularRegion{{48.86, 2.34}, 500, "none"}, forward.completion());
    // Waiting here before the second request is sent fixes the order of the log read below.
    auto first = forward.wait();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first.at(0).name, "Louvre");
    geocoder->reverseGeocodeLocation({48.85, 2.35}, reverse.completion());
    auto second = reverse.wait();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first.at(0).name, "reverse");
    auto calls = services->geocodeCalls();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].region->radius, 500);
    EXPECT_TRUE(calls[1].reverse);
    EXPECT_EQ(calls[1].location, (platform::GeoCoordinate{48.85, 2.35}));
    platform::setGeoServicesForTesting(nullptr);
}

TEST(ScriptedGeoServices, HeldAnswersWaitForCancelOrRelease) {
    auto services = ScriptedGeoServices::create();
    services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall&) {
        ScriptedGeoServices::GeocodeAnswer held;
        // A held answer is kept back even though its placemark is ready, which leaves time to
        // cancel or release it.
        held.hold = true;
        held.placemarks = {platform::GeoPlacemark()};
        return held;
    });
    GeocodeWaiter cancelled, released;
    // Taken from the services object directly, so nothing is installed globally and nothing needs
    // resetting at the end.
    auto one = services->makeGeocoder();
    one->geocodeAddressStringInRegion("a", std::nullopt, cancelled.completion());
    one->cancelGeocode();
    auto answer = cancelled.wait();
    ASSERT_TRUE(answer);
    // Cancelling still completes the request, but with the cancel error and without the placemark
    // that the script had prepared.
    EXPECT_TRUE(answer->first.empty());
    EXPECT_EQ(answer->second.code(), platform::GeoErrorGeocodeCanceled);

    auto two = services->makeGeocoder();
    two->geocodeAddressStringInRegion("b", std::nullopt, released.completion());
    services->releaseHeldAnswers();
    answer = released.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first.size(), 1u);
    // An error that tests false means success, so the released answer arrives just as the script
    // wrote it.
    EXPECT_FALSE(answer->second);
    // Only the explicit cancel counts; releasing the second answer adds nothing.
    EXPECT_EQ(services->cancelCount(), 1);
}

} // namespace
