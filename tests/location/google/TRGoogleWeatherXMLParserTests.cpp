/*
 * Builds weather replies as XML text and checks how the reader turns them into one record of
 * current conditions and four forecast slots. One helper writes a single day, the other wraps a
 * run of days in a complete reply, and the tests read the unit system and the record from the
 * parsed reader. The values are carried in data attributes, not in element text, so new sample
 * elements must follow that form.
 */
#include <gtest/gtest.h>

#include <string>

#include "GoogleReaderTestSupport.h"
#include "location/google/TRGoogleWeatherXMLParser.h"

using tervio::test::parsedReader;

namespace {

// The day and condition are inserted without escaping, so they must not contain quotes, ampersands
// or angle brackets. The condition is used twice: "rain" also gives the icon path
// "/ig/images/weather/rain.gif".
std::string forecast(const char* day, int low, int high, const char* condition) {
    return std::string("<forecast_conditions><day_of_week data=\"") + day + "\"/><low data=\"" +
           std::to_string(low) + "\"/><high data=\"" + std::to_string(high) +
           "\"/><icon data=\"/ig/images/weather/" + condition + ".gif\"/><condition data=\"" +
           condition + "\"/></forecast_conditions>";
}

// The forecasts follow the current conditions and reuse the element names condition and icon, so
// the tests can notice if a forecast overwrites a current value.
std::string weatherReply(const std::string& unitSystem, const std::string& forecasts) {
    return "<?xml version=\"1.0\"?><xml_api_reply version=\"1\"><weather module_id=\"0\" "
           "tab_id=\"0\"><forecast_information><city data=\"Lindenberg\"/>"
           "<unit_system data=\"" +
           unitSystem +
           "\"/></forecast_information><current_conditions>"
           "<condition data=\"Partly Cloudy\"/><temp_f data=\"50\"/><temp_c data=\"10\"/>"
           "<humidity data=\"Humidity: 71%\"/><icon data=\"/ig/images/weather/cloudy.gif\"/>"
           "<wind_condition data=\"Wind: W at 8 mph\"/></current_conditions>" +
           forecasts + "</weather></xml_api_reply>";
}

} // namespace

TEST(TRGoogleWeatherXMLParser, ReadsTheCurrentWeatherAndFourForecasts) {
    std::string forecasts = forecast("Mon", 35, 52, "rain") + forecast("Tue", 33, 48, "snow") +
                            forecast("Wed", 30, 45, "sunny") + forecast("Thu", 28, 40, "fog");
    KSError error;
    auto reader = parsedReader<TRGoogleWeatherXMLParser>(weatherReply("US", forecasts), &error);
    EXPECT_FALSE(error) << error.description();
    // The reply contains no status element; OK is concluded from what was read.
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    EXPECT_EQ(reader->unitSystem(), TRGoogleWeatherUnitSystemUS);
    auto weather = reader->resultWeatherCondition();
    EXPECT_EQ(weather.condition, "Partly Cloudy");
    // The sample gives both 50 Fahrenheit and 10 Celsius, and the Celsius number is expected even
    // though the unit system is US.
    EXPECT_EQ(weather.temperatureC, 10);
    // The label is part of the value and is kept, as in the wind text below.
    EXPECT_EQ(weather.humidity, "Humidity: 71%");
    EXPECT_EQ(weather.iconUrl, "/ig/images/weather/cloudy.gif");
    EXPECT_EQ(weather.windCondition, "Wind: W at 8 mph");
    const char* days[] = {"Mon", "Tue", "Wed", "Thu"};
    const int lows[] = {35, 33, 30, 28};
    const int highs[] = {52, 48, 45, 40};
    const char* conditions[] = {"rain", "snow", "sunny", "fog"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Stored as given, whatever the unit system.
        EXPECT_EQ(weather.forecastCondition[i].dayOfWeek, days[i]);
        EXPECT_EQ(weather.forecastCondition[i].temperatureLowC, lows[i]);
        EXPECT_EQ(weather.forecastCondition[i].temperatureHighC, highs[i]);
        EXPECT_EQ(weather.forecastCondition[i].condition, conditions[i]);
        EXPECT_EQ(weather.forecastCondition[i].iconUrl,
                  std::string("/ig/images/weather/") + conditions[i] + ".gif");
    }
}

// The record has room for four forecasts: later ones are ignored instead of
// being written past it.
TEST(TRGoogleWeatherXMLParser, ForecastsAfterTheFourthAreIgnored) {
    std::string forecasts;
    // The last five days differ from the first four in name and condition, and the lows run from 0
    // to 8, so a late forecast landing in any slot would be noticed.
    for (int i = 0; i < 9; ++i)
        forecasts += forecast(i < 4 ? "Day" : "Late", i, 40 + i, i < 4 ? "sunny" : "storm");
    auto reader = parsedReader<TRGoogleWeatherXMLParser>(weatherReply("SI", forecasts));
    EXPECT_EQ(reader->unitSystem(), TRGoogleWeatherUnitSystemSI);
    auto weather = reader->resultWeatherCondition();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(weather.forecastCondition[i].dayOfWeek, "Day");
        EXPECT_EQ(weather.forecastCondition[i].temperatureLowC, i);
        EXPECT_EQ(weather.forecastCondition[i].condition, "sunny");
    }
    // Also checks that no "storm" from the surplus days ended up in the current conditions.
    EXPECT_EQ(weather.condition, "Partly Cloudy");
}

TEST(TRGoogleWeatherXMLParser, UnitsAndTemperaturesOutOfRange) {
    auto reader = parsedReader<TRGoogleWeatherXMLParser>(
        "<xml_api_reply><weather><forecast_information><unit_system data=\"us\"/>"
        "</forecast_information><current_conditions><temp_c data=\"99999\"/>"
        "</current_conditions>" +
        forecast("Mon", -70000, 12, "rain") + "</weather></xml_api_reply>");
    // The unit system is matched without regard to case, unlike the status texts of the other
    // readers.
    EXPECT_EQ(reader->unitSystem(), TRGoogleWeatherUnitSystemUS);
    auto weather = reader->resultWeatherCondition();
    // Out-of-range numbers stop at the limits of a signed 16-bit integer. Plain truncation would
    // instead turn 99999 into -31073 and -70000 into -4464, which look like ordinary numbers.
    EXPECT_EQ(weather.temperatureC, 32767);
    EXPECT_EQ(weather.forecastCondition[0].temperatureLowC, -32768);
    // Without current conditions nothing says the reply was read.
    auto empty = parsedReader<TRGoogleWeatherXMLParser>(
        "<xml_api_reply><weather><problem_cause data=\"\"/></weather></xml_api_reply>");
    EXPECT_EQ(empty->parseResultStatus(), TRGoogleXMLParseResultStatusNone);
}
