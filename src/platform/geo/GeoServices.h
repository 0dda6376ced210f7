#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"

// Our own small stand-in for the phone platform's geocoder and directions
// service: forward geocoding (optionally within a circle), reverse
// geocoding and cancel; routes between two places with their name,
// distance, time, notices and steps with lines and instructions.
// Completions run on a thread of the service, never assumed to be the main
// thread. Linux has no such service: the default one answers every request
// with GeoErrorNotAvailable / DirectionsErrorNotAvailable. Tests install a
// scripted one (ScriptedGeoServices).
namespace platform {

inline constexpr const char* GeoErrorDomain = "GeoErrorDomain";
enum GeoErrorCode : int64_t {
    GeoErrorNotAvailable = 1,
    GeoErrorNetwork = 2,
    GeoErrorGeocodeFoundNoResult = 8,
    GeoErrorGeocodeCanceled = 10,
};

inline constexpr const char* DirectionsErrorDomain = "DirectionsErrorDomain";
enum DirectionsErrorCode : int64_t {
    DirectionsErrorUnknown = 1,
    DirectionsErrorServerFailure = 2,
    DirectionsErrorPlacemarkNotFound = 4,
    DirectionsErrorDirectionsNotFound = 5,
    DirectionsErrorNotAvailable = 6,
};

// Latitude and longitude in degrees, as the service works in them.
struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoCoordinate&) const = default;
};

struct CircularRegion {
    GeoCoordinate center;
    double radius = 0; // metres
    std::string identifier;
    bool operator==(const CircularRegion&) const = default;
};

// A place the geocoder found; every text may be missing.
struct GeoPlacemark {
    GeoCoordinate location;
    std::optional<std::string> name;
    std::optional<std::string> thoroughfare;
    std::optional<std::string> subThoroughfare;
    std::optional<std::string> locality;
    std::optional<std::string> subLocality;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> subAdministrativeArea;
    std::optional<std::string> postalCode;
    std::optional<std::string> isoCountryCode;
    std::optional<std::string> country;
    std::optional<std::string> inlandWater;
    std::optional<std::string> ocean;
    std::vector<std::string> areasOfInterest;
};

// Placemarks (empty on failure) and the error ("no error" on success).
using GeocodeCompletion =
    std::function<void(std::vector<GeoPlacemark> placemarks, const KSError& error)>;

class Geocoder {
public:
    virtual ~Geocoder() = default;
    // Without a region the search is unlimited.
    virtual void geocodeAddressStringInRegion(const std::string& address,
                                              const std::optional<CircularRegion>& region,
                                              GeocodeCompletion completion) = 0;
    virtual void reverseGeocodeLocation(GeoCoordinate location, GeocodeCompletion completion) = 0;
    // A running request answers GeoErrorGeocodeCanceled.
    virtual void cancelGeocode() = 0;
};

enum class DirectionsTransportType : uint32_t {
    Automobile = 1,
    Walking = 2,
    Transit = 4,
    Any = 0x0FFFFFFF,
};

// A place of a directions request or answer.
struct MapItem {
    GeoCoordinate coordinate;
    std::optional<std::string> name;
};

struct DirectionsRequest {
    MapItem source;
    MapItem destination;
    DirectionsTransportType transportType = DirectionsTransportType::Automobile;
    bool requestsAlternateRoutes = false;
    // Seconds since 1970.
    std::optional<double> departureDate;
    std::optional<double> arrivalDate;
};

struct Polyline {
    std::vector<GeoCoordinate> points;
};

struct RouteStep {
    std::optional<Polyline> polyline;
    std::string instructions;
    double distance = 0; // metres
    DirectionsTransportType transportType = DirectionsTransportType::Automobile;
};

struct Route {
    std::string name;
    double distance = 0;           // metres
    double expectedTravelTime = 0; // seconds
    std::vector<std::string> advisoryNotices;
    DirectionsTransportType transportType = DirectionsTransportType::Automobile;
    std::vector<RouteStep> steps;
    Polyline polyline;
};

struct DirectionsResponse {
    MapItem source;
    MapItem destination;
    std::vector<Route> routes;
};

// The answer (none on failure) and the error ("no error" on success).
using DirectionsCompletion =
    std::function<void(std::optional<DirectionsResponse> response, const KSError& error)>;

class Directions {
public:
    virtual ~Directions() = default;
    virtual void calculateDirectionsWithCompletionHandler(const DirectionsRequest& request,
                                                          DirectionsCompletion completion) = 0;
};

// Makes the geocoders and directions objects of the process.
class GeoServices {
public:
    virtual ~GeoServices() = default;
    virtual std::shared_ptr<Geocoder> makeGeocoder() = 0;
    virtual std::shared_ptr<Directions> makeDirections() = 0;
};

// The services in force: the "not available" ones unless a test installed
// others. Safe from any thread.
std::shared_ptr<GeoServices> currentGeoServices();
// Test support: installs services; empty restores the default.
void setGeoServicesForTesting(std::shared_ptr<GeoServices> services);

std::shared_ptr<Geocoder> makeGeocoder();
std::shared_ptr<Directions> makeDirections();

} // namespace platform
