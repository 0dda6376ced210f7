// The readers of the Google maps web service's XML answers, each over the
// same bytes. Oracle for the directions reader: every step and segment of a
// route covers points the route's line has.
#include <memory>

#include "FuzzSupport.h"
#include "location/google/TRGoogleAutocompleteXMLParser.h"
#include "location/google/TRGoogleDirectionsXMLParser.h"
#include "location/google/TRGoogleGeocodeXMLParser.h"
#include "location/google/TRGooglePlaceDetailsXMLParser.h"
#include "location/google/TRGooglePlaceXMLParser.h"
#include "location/google/TRGoogleWeatherXMLParser.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"

namespace {

// The outcome of parsing is ignored on purpose: the status and the results are asked for even
// after malformed XML, so the accessors must cope with a reader that is only partly filled.
template <typename P>
std::shared_ptr<P> parse(const std::shared_ptr<const platform::Bytes>& bytes) {
    auto reader = KSXMLParser::initWithData<P>(bytes);
    KSError error;
    reader->parseWithError(&error);
    reader->parseResultStatus();
    return reader;
}

// Subtracting instead of adding location and length avoids wrap-around with huge values, and the
// first test keeps the subtraction from going below zero. With 10 points, location 4 and length 6
// pass, length 7 fails, and an empty range at 10 passes.
bool rangeInLine(KSRange range, uint64_t count) {
    return range.location <= count && range.length <= count - range.location;
}

// The texts are built only to run their code on parsed data; their results are dropped.
void checkRoute(const TRUserDirectionRoute& route) {
    uint64_t count = route.pointCount();
    for (const auto& step : route.steps()) {
        FUZZ_CHECK(rangeInLine(step->indexRangeInPoints(), count));
        step->instructionForDistance();
        step->titleForList();
    }
    for (const auto& segment : route.segments())
        FUZZ_CHECK(rangeInLine(segment->indexRangeInPoints(), count));
    route.stringForDistanceAndDuration();
    route.stringForStartAndEndAddress();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tervio::fuzz::scratchFolder();
    // One read-only buffer serves all six readers, so none gets bytes altered by another.
    auto bytes = std::make_shared<const platform::Bytes>(data, data + size);

    parse<TRGoogleGeocodeXMLParser>(bytes)->resultPlacemarks();
    // Kept in a variable because two results are read from the same parse.
    auto places = parse<TRGooglePlaceXMLParser>(bytes);
    places->resultPlacemarks();
    places->attributions();
    parse<TRGooglePlaceDetailsXMLParser>(bytes)->resultPlacemark();
    parse<TRGoogleAutocompleteXMLParser>(bytes)->resultPlacemarks();
    parse<TRGoogleWeatherXMLParser>(bytes)->resultWeatherCondition();

    // An answer without routes gives nothing to check.
    auto directions = parse<TRGoogleDirectionsXMLParser>(bytes);
    if (auto routes = directions->resultRoutes())
        for (const auto& route : *routes)
            checkRoute(*route);
    return 0;
}
