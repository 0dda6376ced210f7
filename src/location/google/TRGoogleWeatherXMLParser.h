#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "location/google/TRGoogleXMLParser.h"

// One day of a weather forecast.
struct TRGoogleForecastCondition {
    std::string dayOfWeek;
    int16_t temperatureLowC = 0;
    int16_t temperatureHighC = 0;
    std::string iconUrl;
    std::string condition;
};

// The current weather and the next four days' forecasts. Temperatures are
// stored as the answer gives them, whatever its unit system.
struct TRGoogleWeatherCondition {
    std::string condition;
    int16_t temperatureC = 0;
    std::string humidity;
    std::string iconUrl;
    std::string windCondition;
    std::array<TRGoogleForecastCondition, 4> forecastCondition;
};

// Unit systems of a weather answer.
inline constexpr int32_t TRGoogleWeatherUnitSystemSI = 0;
inline constexpr int32_t TRGoogleWeatherUnitSystemUS = 1;

// Reads a weather reply ("xml_api_reply"), whose values are the "data"
// attributes of its elements. Forecasts after the fourth are ignored: the
// record has room for four.
class TRGoogleWeatherXMLParser : public TRGoogleXMLParser {
public:
    TRGoogleWeatherXMLParser();
    explicit TRGoogleWeatherXMLParser(std::shared_ptr<KSConnection> connection);

    TRGoogleWeatherCondition resultWeatherCondition() const;
    int32_t unitSystem() const { return m_unitSystem; }

    // Empties the record, then cancels.
    bool cancel() override;

protected:
    void didStartParse() override;
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    void readCurrentCondition(const std::string& data);
    void readForecastCondition(const std::string& data);

    int32_t m_unitSystem = TRGoogleWeatherUnitSystemSI;
    int32_t m_forecastIndex = 0;
    TRGoogleWeatherCondition m_resultWeatherCondition;
};
