#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/net/KSOperation.h"
#include "location/directions/TRGeoQuery.h"
#include "location/google/TRGoogleXMLParser.h"

// The back end over the Google maps web service in its XML form: each
// operation is one GET request whose answer a Google reader downloads and
// parses in one streaming pass. Every request carries the user's own API
// key; without one nothing is sent. With the in-China setting on, requests
// go through the maker's proxy.
class TRGoogleGeoQuery : public TRGeoQuery {
public:
    TRGoogleGeoQuery() = default;
    ~TRGoogleGeoQuery() override;

    // ---- Pieces requests are built from ----
    static std::string queryStringOfBOOL(bool value);
    // "%.6f,%.6f" latitude, longitude; GCJ-02 inside mainland China.
    static std::string queryStringOfCoordinate(const TRCoordinate2D& coordinate);
    // "%9.6f,%9.6f|%9.6f,%9.6f": south-west, north-east, in GCJ-02 when a
    // corner lies in mainland China, else in WGS-84.
    static std::string queryStringOfRegion(const TRCoordinateRegionWithType& region);
    // The service's language from the first preferred language.
    static std::string queryStringOfSystemLocale();
    // The place types whose synonyms equal the trimmed text (case ignored),
    // in the table's order; only-one takes the first. Nil for none.
    static std::optional<std::string> queryTypesOfInputStringOnlyOneType(const std::string& text,
                                                                         bool onlyOneType);
    // 28 upper-case letters derived from the current time, checked by the
    // maker's proxy.
    static std::string timeStampSignature();
    static std::string timeStampSignatureForTime(double secondsSince1970);
    // The reader status as a query status.
    static TRGeoQueryStatus queryStatusOfParseResultStatus(TRGoogleXMLParseResultStatus status);

    bool checkCurrentAPIKeyIsValidForSearch() const;
    // The request URL with the key, through the proxy in China; nil for an
    // empty URL.
    std::optional<std::string> accessAPIUrlForGoogleMapAPIOf(const std::string& url) const;

    // The running reader; empty when idle. Not owned.
    std::shared_ptr<KSOperation> curOperation() const;

    // ---- TRGeoQuery ----
    void cancel() override;
    void geocodeAddressStringRegionMaxCountCompletionHandler(
        const std::optional<std::string>& address, const TRCoordinateRegionWithType& region,
        int32_t maxCount, TRGeoQueryPlacemarksCompletion completionHandler) override;
    void reverseGeocodeCoordinateCompletionHandler(
        const TRCoordinate2D& coordinate,
        TRGeoQueryPlacemarksCompletion completionHandler) override;
    void
    directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
        const std::vector<TRGeoQueryDirectionConditionRef>& locations,
        TRGeoQueryTravelMode travelMode, double arrivalTime, double departureTime,
        bool alternatives, TRGeoQueryAvoid avoid,
        TRGeoQueryRoutesCompletion completionHandler) override;
    bool isSupportedTypeKeywords(const std::string& keywords) override;
    void searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
        const std::string& keywords, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) override;
    void searchNearByWithTextCoordinateRadiusInMeterCompletionHandler(
        const std::string& text, const TRCoordinate2D& coordinate, double radiusInMeter,
        TRGeoQueryPlacemarksCompletion completionHandler) override;

private:
    template <typename Reader>
    void startPlacemarkReader(const std::string& url, TRGeoQueryPlacemarksCompletion handler);
    void searchPlaces(const std::string& path, const std::string& parameters,
                      const TRCoordinate2D& coordinate, double radius,
                      TRGeoQueryPlacemarksCompletion handler);
    // Points at the reader without keeping it: the reader's own block
    // holds it until its parse ends, then clears the slot, which may outlive
    // this object.
    struct OperationSlot {
        std::mutex mutex;
        std::weak_ptr<KSOperation> operation;
    };
    void startReader(const std::shared_ptr<KSXMLParser>& reader,
                     std::function<void(const KSError& error)> finish);

    std::shared_ptr<OperationSlot> slot_ = std::make_shared<OperationSlot>();
};
