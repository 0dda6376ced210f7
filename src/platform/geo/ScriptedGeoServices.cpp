/*
 * Plays a geocoding and directions service from scripts that a test supplies, and records the
 * requests and cancels it sees. A request is logged and its script run on the caller's thread; the
 * completion follows on the global queue. Geocode answers can be delayed, or held until
 * releaseHeldAnswers or a cancel wakes them through changed_, while directions answers go out
 * without a wait. The geocoders and directions objects share ownership of the services, whose
 * mutex guards the scripts, logs, counters and cancel flags.
 */
#include "platform/geo/ScriptedGeoServices.h"

#include <chrono>

#include "platform/Dispatch.h"

namespace platform {

class ScriptedGeoServices::ScriptedGeocoder : public Geocoder {
public:
    explicit ScriptedGeocoder(std::shared_ptr<ScriptedGeoServices> services)
        : services_(std::move(services)) {}

    void geocodeAddressStringInRegion(const std::string& address,
                                      const std::optional<CircularRegion>& region,
                                      GeocodeCompletion completion) override {
        GeocodeCall call;
        call.address = address;
        call.region = region;
        run(call, std::move(completion));
    }
    void reverseGeocodeLocation(GeoCoordinate location, GeocodeCompletion completion) override {
        GeocodeCall call;
        call.reverse = true;
        call.location = location;
        run(call, std::move(completion));
    }
    void cancelGeocode() override {
        std::shared_ptr<bool> running;
        {
            std::lock_guard lock(services_->mutex_);
            running = running_;
            // Without an earlier request there is no flag to set, but the cancel is still counted
            // below.
            if (running)
                *running = true;
        }
        // Called after the scope ends because noteCancel takes the same mutex. The flag is set
        // before its notify, so a woken waiter sees it.
        services_->noteCancel();
    }

private:
    void run(const GeocodeCall& call, GeocodeCompletion completion) {
        auto cancelled = std::make_shared<bool>(false);
        int64_t generation = 0;
        {
            std::lock_guard lock(services_->mutex_);
            // Each request gets its own flag, and cancelGeocode reaches the one stored last.
            running_ = cancelled;
            // Read before the answer is queued, so an early release is not lost: if 0 is read here
            // and a release makes it 1 before the block waits, the wait ends at once.
            generation = services_->releaseGeneration_;
        }
        GeocodeAnswer answer = services_->answerOf(call);
        // The block takes the services and not the geocoder, which may be destroyed while an
        // answer is still pending.
        auto services = services_;
        DispatchQueue::global()->async([services, cancelled, generation, answer = std::move(answer),
                                        completion = std::move(completion)] {
            bool answered = services->waitForAnswer(answer, cancelled, generation);
            if (!completion)
                return;
            if (!answered)
                completion({}, KSError(GeoErrorDomain, GeoErrorGeocodeCanceled));
            else
                completion(answer.placemarks, answer.error);
        });
    }

    std::shared_ptr<ScriptedGeoServices> services_;
    std::shared_ptr<bool> running_; // under the services' mutex
};

class ScriptedGeoServices::ScriptedDirections : public Directions {
public:
    explicit ScriptedDirections(std::shared_ptr<ScriptedGeoServices> services)
        : services_(std::move(services)) {}

    void calculateDirectionsWithCompletionHandler(const DirectionsRequest& request,
                                                  DirectionsCompletion completion) override {
        DirectionsAnswer answer = services_->answerOf(request);
        DispatchQueue::global()->async(
            [answer = std::move(answer), completion = std::move(completion)] {
                if (completion)
                    completion(answer.response, answer.error);
            });
    }

private:
    std::shared_ptr<ScriptedGeoServices> services_;
};

void ScriptedGeoServices::setGeocodeScript(GeocodeScript script) {
    std::lock_guard lock(mutex_);
    geocodeScript_ = std::move(script);
}

void ScriptedGeoServices::setDirectionsScript(DirectionsScript script) {
    std::lock_guard lock(mutex_);
    directionsScript_ = std::move(script);
}

std::vector<ScriptedGeoServices::GeocodeCall> ScriptedGeoServices::geocodeCalls() const {
    std::lock_guard lock(mutex_);
    return geocodeCalls_;
}

std::vector<DirectionsRequest> ScriptedGeoServices::directionsRequests() const {
    std::lock_guard lock(mutex_);
    return directionsRequests_;
}

int64_t ScriptedGeoServices::cancelCount() const {
    std::lock_guard lock(mutex_);
    return cancelCount_;
}

void ScriptedGeoServices::releaseHeldAnswers() {
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag, so a release frees the requests made before it and later
        // ones are held again.
        ++releaseGeneration_;
    }
    changed_.notify_all();
}

void ScriptedGeoServices::noteCancel() {
    {
        std::lock_guard lock(mutex_);
        ++cancelCount_;
    }
    changed_.notify_all();
}

std::shared_ptr<Geocoder> ScriptedGeoServices::makeGeocoder() {
    // shared_from_this throws std::bad_weak_ptr unless a shared_ptr already owns the services, so
    // create them with make_shared.
    return std::make_shared<ScriptedGeocoder>(shared_from_this());
}

std::shared_ptr<Directions> ScriptedGeoServices::makeDirections() {
    return std::make_shared<ScriptedDirections>(shared_from_this());
}

ScriptedGeoServices::GeocodeAnswer ScriptedGeoServices::answerOf(const GeocodeCall& call) {
    GeocodeScript script;
    {
        std::lock_guard lock(mutex_);
        geocodeCalls_.push_back(call);
        // The script is copied under the lock and run outside it, so it may call setGeocodeScript
        // or geocodeCalls without a deadlock, and its own call is already in the log.
        script = geocodeScript_;
    }
    if (!script) {
        GeocodeAnswer answer;
        answer.error = KSError(GeoErrorDomain, GeoErrorGeocodeFoundNoResult);
        return answer;
    }
    return script(call);
}

ScriptedGeoServices::DirectionsAnswer
ScriptedGeoServices::answerOf(const DirectionsRequest& request) {
    DirectionsScript script;
    {
        std::lock_guard lock(mutex_);
        directionsRequests_.push_back(request);
        script = directionsScript_;
    }
    // Without a script the request is still logged and fails with "directions not found".
    if (!script) {
        DirectionsAnswer answer;
        answer.error = KSError(DirectionsErrorDomain, DirectionsErrorDirectionsNotFound);
        return answer;
    }
    return script(request);
}

// Blocks the queue's thread until the answer is due and returns false only for a cancelled
// request.
bool ScriptedGeoServices::waitForAnswer(const GeocodeAnswer& answer,
                                        const std::shared_ptr<bool>& cancelled,
                                        int64_t generation) {
    // A held answer nobody releases goes out after kLongestWait, so a test cannot hang on it.
    // Longer delays are cut to that limit, and a negative one such as -1 becomes 0.
    double seconds = answer.hold ? kLongestWait : std::min(answer.delaySeconds, kLongestWait);
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(std::max(0.0, seconds)));
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] {
        // Every waiter wakes on any notify and checks its own flag and generation. A release does
        // not shorten a plain delay; only a cancel does.
        return *cancelled || (answer.hold && releaseGeneration_ != generation);
    });
    // The flag decides, not the reason for waking, so a wait that simply ran out counts as
    // answered.
    return !*cancelled;
}

} // namespace platform
