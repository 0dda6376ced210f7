/*
 * Keeps the status of a web service answer and picks the coordinate type for points read from it.
 * The start of a parse clears the status, readStatusOfCurrentElement sets it from the element text
 * through the lookup table, and cancel overwrites it. A caller tests parserContentIsValid once the
 * parse has ended.
 */
#include "location/google/TRGoogleXMLParser.h"

#include <map>

#include "geometry/coordinates/TRChinaOffset.h"

TRGoogleXMLParser::TRGoogleXMLParser() = default;

TRGoogleXMLParser::TRGoogleXMLParser(std::shared_ptr<KSConnection> connection)
    : KSXMLParser(std::move(connection)) {}

TRGoogleXMLParseResultStatus TRGoogleXMLParser::parseResultStatusForValue(std::string_view value) {
    // Built once; first uses can come from readers on several threads.
    static const auto* table = new std::map<std::string, TRGoogleXMLParseResultStatus, std::less<>>{
        {"UNKNOWN_ERROR", TRGoogleXMLParseResultStatusUnknownError},
        {"OK", TRGoogleXMLParseResultStatusOK},
        {"NOT_FOUND", TRGoogleXMLParseResultStatusNotFound},
        {"ZERO_RESULTS", TRGoogleXMLParseResultStatusZeroResults},
        {"OVER_QUERY_LIMIT", TRGoogleXMLParseResultStatusOverQueryLimit},
        {"REQUEST_DENIED", TRGoogleXMLParseResultStatusRequestDenied},
        {"INVALID_REQUEST", TRGoogleXMLParseResultStatusInvalidRequest},
        {"MAX_WAYPOINTS_EXCEEDED", TRGoogleXMLParseResultStatusMaxWaypointsExceeded},
    };
    // The transparent comparator std::less<> lets find take the string_view without building a
    // std::string.
    auto it = table->find(value);
    return it == table->end() ? TRGoogleXMLParseResultStatusUnknownError : it->second;
}

// An answer with zero results is valid too: the request was served and there was nothing to list.
bool TRGoogleXMLParser::parserContentIsValid() const {
    auto status = parseResultStatus();
    return status == TRGoogleXMLParseResultStatusOK ||
           status == TRGoogleXMLParseResultStatusZeroResults;
}

bool TRGoogleXMLParser::cancel() {
    // Stored before the base class cancels, so that code run by that cancel already sees the
    // cancelled status.
    setParseResultStatus(TRGoogleXMLParseResultStatusCanceled);
    return KSXMLParser::cancel();
}

void TRGoogleXMLParser::didStartParse() {
    setParseResultStatus(TRGoogleXMLParseResultStatusNone);
}

TRCoordinateType TRGoogleXMLParser::coordinateTypeByChina(TRLocationCoordinate coordinate) const {
    return TRCoordinateTypeByMainlandChina(_coordinateTypeForMainlandChina,
                                           _coordinateTypeForOutOfMainlandChina, coordinate);
}

void TRGoogleXMLParser::readStatusOfCurrentElement() {
    setParseResultStatus(parseResultStatusForValue(currentStringValue()));
}
