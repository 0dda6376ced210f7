/*
 * Builds a replay track from GPX bytes while the XML is being parsed. When a trkpt element ends,
 * its attributes and child texts are read into a fix that joins m_track; numbers that cannot be
 * read become empty optionals, not errors. Events are added with offset 0, and
 * TRLocationReplayFinishTrack has to run on the gathered track before it is handed out. A failed
 * parse returns no track, even if points were gathered before the failure.
 */
#include "location/source/TRGPXReplayReader.h"

#include <charconv>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/xml/KSXMLParser.h"

namespace {

// Takes the whole trimmed text or nothing: " +12.5 " gives 12.5, "12.5m" gives nothing. The plus
// is stepped over by hand because std::from_chars rejects it, and isfinite is needed because
// from_chars does accept "nan" and "inf".
std::optional<double> gpxReplayNumber(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    size_t first = text->find_first_not_of(" \t\r\n");
    size_t last = text->find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = text->data() + first;
    const char* end = text->data() + last + 1;
    if (*begin == '+')
        ++begin;
    double value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> gpxReplayChildText(const KSXMLElementData& element,
                                              std::string_view name) {
    auto child = element.subElementDataAtPath(name);
    return child ? child->content() : std::nullopt;
}

class GPXReplayParser : public KSXMLParser {
public:
    explicit GPXReplayParser(std::shared_ptr<KSConnection> connection)
        : KSXMLParser(std::move(connection)) {
        setExpectedRootElement("gpx");
    }

    TRLocationReplayTrack m_track;
    bool m_truncated = false;

protected:
    void didEndElement(const std::string&) override {
        // trackPoint reads the element's attributes and children, so it must run before the
        // element's data is removed.
        if (currentPathMatch("trk>trkseg>trkpt")) {
            trackPoint();
            removeCurrentElementData();
        } else if (currentPathMatchOneOf({"trk>trkseg", "trk", "wpt", "rte"})) {
            removeCurrentElementData();
        }
    }

private:
    void trackPoint() {
        auto element = currentElementData();
        if (!element)
            return;
        std::optional<double> latitude = gpxReplayNumber(element->attributeNamed("lat"));
        std::optional<double> longitude = gpxReplayNumber(element->attributeNamed("lon"));
        if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180)
            return;
        // Parsing goes on past the limit; further points are left out and the flag lets the caller
        // log it.
        if (m_track.size() >= TRLocationReplayMaxEventCount) {
            m_truncated = true;
            return;
        }
        TRLocationFix fix;
        fix.coordinate = TRLocationCoordinateMake(*latitude, *longitude);
        std::optional<double> hdop = gpxReplayNumber(gpxReplayChildText(*element, "hdop"));
        // A missing or negative hdop counts as 1, so hdop 2.5 gives two and a half times the
        // accuracy radius of a point without one.
        fix.horizontalAccuracy =
            TRLocationReplayMetresPerDilution * (hdop && *hdop >= 0 ? *hdop : 1.0);
        if (std::optional<double> ele = gpxReplayNumber(gpxReplayChildText(*element, "ele"))) {
            fix.altitude = *ele;
            fix.verticalAccuracy = fix.horizontalAccuracy;
        }
        fix.timestamp = NAN;
        if (auto text = gpxReplayChildText(*element, "time"))
            fix.timestamp =
                KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(text, std::nullopt)
                    .value_or(NAN);
        m_track.push_back({0, fix, std::nullopt});
    }
};

} // namespace

std::optional<TRLocationReplayTrack>
TRGPXReplayTrackFromBytes(std::shared_ptr<const platform::Bytes> bytes, KSError* error) {
    auto parser = KSXMLParser::initWithData<GPXReplayParser>(std::move(bytes));
    if (!parser->parseWithError(error))
        return std::nullopt;
    if (parser->m_truncated)
        KSLog("GPX replay: only the first %lu points are played", TRLocationReplayMaxEventCount);
    TRLocationReplayFinishTrack(parser->m_track);
    return std::move(parser->m_track);
}
