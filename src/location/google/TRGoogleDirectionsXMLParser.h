#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location/google/TRGoogleXMLParser.h"

class TRUserDirectionRoute;
class TRMapDirectionStepAnnotation;

using TRGoogleDirectionRoutes = std::vector<std::shared_ptr<TRUserDirectionRoute>>;

// Reads a directions answer ("DirectionsResponse") into routes, one per
// "route", built step by step while the answer streams in: each step and
// leg becomes objects at its end and leaves the element tree at once, so a
// long route never sits in memory as XML. Steps with sub-steps become
// segment markers over their sub-steps. An "error_message" ends the parse
// with that message (domain "kGoogleXMLParserErrorDomain", the status as
// code); the routes read before it stay.
class TRGoogleDirectionsXMLParser : public TRGoogleXMLParser {
public:
    TRGoogleDirectionsXMLParser();
    explicit TRGoogleDirectionsXMLParser(std::shared_ptr<KSConnection> connection);

    // Nil until the first route has been read (or a synchronous parse began).
    std::optional<TRGoogleDirectionRoutes> resultRoutes() const;
    // Empties the result list, parses synchronously and answers the routes;
    // nil with the error when the parse fails.
    std::optional<TRGoogleDirectionRoutes> parseResultRoutesWithError(KSError* error);
    // Travel mode, instruction, distance, duration and the transit details
    // of a step from its element.
    void setupStepWithElementData(const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                                  const KSXMLElementData& data);

    // Releases the routes read so far, cancels and resets the counts.
    bool cancel() override;

protected:
    void didStartParse() override;
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    void resetIndexes();
    void startRoute();
    void readStep(const KSXMLElementData& data);
    // A step of the route from a step element; null when the route did not
    // take it (no points).
    std::shared_ptr<TRMapDirectionStepAnnotation> addStepOfElement(const KSXMLElementData& data,
                                                                   TRLocationCoordinate start,
                                                                   TRCoordinateType type);
    void readLeg(const KSXMLElementData& data);
    void finishRoute();
    void readTransitDetails(TRMapDirectionStepAnnotation& step, const KSXMLElementData& details);
    void readErrorMessage();

    std::shared_ptr<TRUserDirectionRoute> m_currentParsingRoute;
    TRLocationCoordinate m_lastLegEndCoordinate = TRLocationCoordinateInvalid;
    std::optional<std::string> m_lastLegEndAddress;
    int32_t m_stepIndexInLeg = 0;
    int32_t m_stepIndexInRoute = 0;
    int32_t m_routeIndexInResults = 0;
    int32_t m_stepIndexInRouteOfFirstStepInLeg = 0;
    int32_t m_segmentIndexInRoute = 0;
    int32_t m_transitCountInRoute = 0;
    std::optional<std::string> m_firstTransitLineNameInRoute;
    std::optional<std::string> m_lastStepArrivalAddressInRoute;
    std::optional<TRGoogleDirectionRoutes> m_resultRoutes;
};
