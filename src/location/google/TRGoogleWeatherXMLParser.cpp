/*
 * Fills one weather record from an answer that carries its values in "data" attributes, so the
 * reading happens when elements start and not when they end. Values go to the current conditions
 * or to the forecast slot that m_forecastIndex points at; the end of each forecast element moves
 * the index on. The record is shared with callers under m_resultsMutex, while the index and the
 * unit system are touched without it.
 */
#include "location/google/TRGoogleWeatherXMLParser.h"

#include <algorithm>
#include <strings.h>

#include "foundation/text/KSStringCore.h"

namespace {

int16_t temperatureOf(const std::string& text) {
    int32_t value = KSString::intValue(text);
    // Clamped before narrowing, since a plain cast would wrap: 70000 becomes 32767 here instead of
    // 4464.
    return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

TRGoogleWeatherXMLParser::TRGoogleWeatherXMLParser() {
    setExpectedRootElement("xml_api_reply");
}

TRGoogleWeatherXMLParser::TRGoogleWeatherXMLParser(std::shared_ptr<KSConnection> connection)
    : TRGoogleXMLParser(std::move(connection)) {
    setExpectedRootElement("xml_api_reply");
}

TRGoogleWeatherCondition TRGoogleWeatherXMLParser::resultWeatherCondition() const {
    std::lock_guard lock(m_resultsMutex);
    return m_resultWeatherCondition;
}

bool TRGoogleWeatherXMLParser::cancel() {
    {
        std::lock_guard lock(m_resultsMutex);
        // Assigning a new record clears the current conditions and the forecast slots together.
        m_resultWeatherCondition = TRGoogleWeatherCondition();
    }
    return TRGoogleXMLParser::cancel();
}

void TRGoogleWeatherXMLParser::didStartParse() {
    TRGoogleXMLParser::didStartParse();
    // Each parse fills the forecast slots from the first one again.
    m_forecastIndex = 0;
}

void TRGoogleWeatherXMLParser::didStartElementAttributes(const std::string&,
                                                         const KSXMLAttributesRef& attributes) {
    if (!attributes)
        return;
    // Elements without this attribute, such as mere containers, carry nothing to read.
    auto data = attributes->objectForKey("data");
    if (!data)
        return;
    // Only "US", in any case, selects the US system; any other text counts as SI.
    if (currentPathMatch("weather>forecast_information>unit_system"))
        m_unitSystem = strcasecmp(data->c_str(), "US") == 0 ? TRGoogleWeatherUnitSystemUS
                                                            : TRGoogleWeatherUnitSystemSI;
    else
        readCurrentCondition(*data);
}

void TRGoogleWeatherXMLParser::readCurrentCondition(const std::string& data) {
    // Held through the call to readForecastCondition below, which therefore must not take the lock
    // itself.
    std::lock_guard lock(m_resultsMutex);
    TRGoogleWeatherCondition& current = m_resultWeatherCondition;
    if (currentPathMatch("weather>current_conditions>condition"))
        current.condition = data;
    else if (currentPathMatch("weather>current_conditions>temp_c"))
        current.temperatureC = temperatureOf(data);
    else if (currentPathMatch("weather>current_conditions>humidity"))
        current.humidity = data;
    else if (currentPathMatch("weather>current_conditions>icon"))
        current.iconUrl = data;
    else if (currentPathMatch("weather>current_conditions>wind_condition"))
        current.windCondition = data;
    else
        readForecastCondition(data);
}

// Called with the results lock held.
void TRGoogleWeatherXMLParser::readForecastCondition(const std::string& data) {
    // The record has four slots; later forecasts have nowhere to go.
    if (m_forecastIndex < 0 ||
        m_forecastIndex >= int32_t(m_resultWeatherCondition.forecastCondition.size()))
        return;
    // The index stays put until the forecast element ends, so its fields land in the same slot in
    // whatever order they come. The third forecast is read with index 2.
    TRGoogleForecastCondition& day = m_resultWeatherCondition.forecastCondition[m_forecastIndex];
    if (currentPathMatch("weather>forecast_conditions>day_of_week"))
        day.dayOfWeek = data;
    else if (currentPathMatch("weather>forecast_conditions>low"))
        day.temperatureLowC = temperatureOf(data);
    else if (currentPathMatch("weather>forecast_conditions>high"))
        day.temperatureHighC = temperatureOf(data);
    else if (currentPathMatch("weather>forecast_conditions>icon"))
        day.iconUrl = data;
    else if (currentPathMatch("weather>forecast_conditions>condition"))
        day.condition = data;
}

void TRGoogleWeatherXMLParser::didEndElement(const std::string& elementName) {
    // The end of the current conditions is what sets the status to OK; forecasts alone don't.
    // Forecasts beyond the last slot are still counted, and the INT32_MAX test keeps that count
    // from overflowing.
    if (elementName == "current_conditions" && currentPathMatch("weather>current_conditions"))
        setParseResultStatus(TRGoogleXMLParseResultStatusOK);
    else if (elementName == "forecast_conditions" &&
             currentPathMatch("weather>forecast_conditions") && m_forecastIndex < INT32_MAX)
        ++m_forecastIndex;
}
