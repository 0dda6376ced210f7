#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/xml/KSXMLParser.h"
#include "geometry/coordinates/TRCoordinateTypes.h"

// The error domain of the Google readers' own errors (an "error_message" of
// the service).
inline constexpr const char* kGoogleXMLParserErrorDomain = "kGoogleXMLParserErrorDomain";

// Status of an answer, from the text of its "status" element.
using TRGoogleXMLParseResultStatus = int32_t;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusNone = 0;
// "UNKNOWN_ERROR" and any text not known.
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusUnknownError = 1;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusOK = 2;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusNotFound = 3;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusZeroResults = 4;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusOverQueryLimit = 5;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusRequestDenied = 6;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusInvalidRequest = 7;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusMaxWaypointsExceeded = 8;
inline constexpr TRGoogleXMLParseResultStatus TRGoogleXMLParseResultStatusCanceled = 9;

// The base of the readers of the Google maps web service's XML answers:
// the answer's status and the coordinate types given to points read inside
// and outside mainland China. Readers are made through the creation
// templates of KSXMLParser (initWithData<P>, initWithURLStringTimeout<P>,
// ...) and read results after the parse has ended.
class TRGoogleXMLParser : public KSXMLParser {
public:
    TRGoogleXMLParser();
    explicit TRGoogleXMLParser(std::shared_ptr<KSConnection> connection);

    // 1 for a text the table does not know.
    static TRGoogleXMLParseResultStatus parseResultStatusForValue(std::string_view value);

    TRGoogleXMLParseResultStatus parseResultStatus() const { return m_parseResultStatus.load(); }
    void setParseResultStatus(TRGoogleXMLParseResultStatus status) {
        m_parseResultStatus.store(status);
    }
    // "OK" or "ZERO_RESULTS".
    bool parserContentIsValid() const;

    // GCJ-02 and WGS-84 unless set otherwise.
    TRCoordinateType coordinateTypeForMainlandChina() const {
        return _coordinateTypeForMainlandChina;
    }
    void setCoordinateTypeForMainlandChina(TRCoordinateType type) {
        _coordinateTypeForMainlandChina = type;
    }
    TRCoordinateType coordinateTypeForOutOfMainlandChina() const {
        return _coordinateTypeForOutOfMainlandChina;
    }
    void setCoordinateTypeForOutOfMainlandChina(TRCoordinateType type) {
        _coordinateTypeForOutOfMainlandChina = type;
    }

    // Status 9, then the parse ends as cancelled.
    bool cancel() override;

    // The type of a point read: the mainland-China type when it lies there.
    TRCoordinateType coordinateTypeByChina(TRLocationCoordinate coordinate) const;

protected:
    void didStartParse() override;
    // Takes the status from the current text.
    void readStatusOfCurrentElement();

    // Guards the result lists: filled on the parse's thread, read and
    // released (cancel) on others.
    mutable std::mutex m_resultsMutex;

private:
    std::atomic<TRGoogleXMLParseResultStatus> m_parseResultStatus{TRGoogleXMLParseResultStatusNone};
    TRCoordinateType _coordinateTypeForMainlandChina = TRCoordinateTypeGCJ02;
    TRCoordinateType _coordinateTypeForOutOfMainlandChina = TRCoordinateTypeReal;
};
