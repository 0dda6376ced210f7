/*
 * Feeds short XML answers, held as string literals, to the geocode, place search, place details
 * and autocomplete readers and checks the status, placemarks and attributions that come back.
 * Tests that need no special setup take an already parsed reader from parsedReader; those that
 * configure or subclass the reader build it with initWithUTF8String and call parseWithError
 * themselves. The two long answers at the top are shared by several tests, so an edited value
 * there can break expectations far from it. A missing value and an empty one are different results
 * here, and the checks keep them apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "GoogleReaderTestSupport.h"
#include "location/google/TRGoogleAutocompleteXMLParser.h"
#include "location/google/TRGoogleGeocodeXMLParser.h"
#include "location/google/TRGooglePlaceDetailsXMLParser.h"
#include "location/google/TRGooglePlaceXMLParser.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"

using tervio::test::parsedReader;

namespace {

// A reverse-geocoding answer in the service's documented XML form: a rural
// road in Germany, then a sight in Beijing whose viewport reaches south out
// of the mainland.
const char* kGeocodeAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<GeocodeResponse>
 <status>OK</status>
 <result>
  <type>route</type>
  <formatted_address>Unnamed Road, Lindenberg</formatted_address>
  <address_component>
   <long_name>Unnamed Road</long_name>
   <short_name>Unnamed Road</short_name>
   <type>route</type>
  </address_component>
  <address_component>
   <long_name>Lindenberg</long_name>
   <short_name>Lindenberg</short_name>
   <type>locality</type>
   <type>political</type>
  </address_component>
  <address_component>
   <short_name>LI</short_name>
   <type>sublocality_level_1</type>
  </address_component>
  <address_component>
   <long_name>Bayern</long_name>
   <short_name>BY</short_name>
   <type>administrative_area_level_1</type>
   <type>political</type>
  </address_component>
  <address_component>
   <long_name>Germany</long_name>
   <short_name>DE</short_name>
   <type>country</type>
   <type>political</type>
  </address_component>
  <address_component>
   <long_name>88161</long_name>
   <short_name>88161</short_name>
   <type>postal_code</type>
  </address_component>
  <geometry>
   <location>
    <lat>47.6012345</lat>
    <lng>9.8876543</lng>
   </location>
   <location_type>GEOMETRIC_CENTER</location_type>
   <viewport>
    <southwest>
     <lat>47.5998855</lat>
     <lng>9.8863053</lng>
    </southwest>
    <northeast>
     <lat>47.6025835</lat>
     <lng>9.8890033</lng>
    </northeast>
   </viewport>
  </geometry>
 </result>
 <result>
  <type>tourist_attraction</type>
  <formatted_address>Dongcheng, Beijing, China</formatted_address>
  <address_component>
   <long_name>Tiananmen</long_name>
   <short_name>Tiananmen</short_name>
   <type>tourist_attraction</type>
   <type>establishment</type>
   <type>point_of_interest</type>
  </address_component>
  <address_component>
   <long_name>Forbidden City</long_name>
   <short_name>Forbidden City</short_name>
   <type>point_of_interest</type>
  </address_component>
  <address_component>
   <long_name>Dongcheng</long_name>
   <short_name>Dongcheng</short_name>
   <type>sublocality_level_1</type>
   <type>sublocality</type>
  </address_component>
  <address_component>
   <long_name>Beijing</long_name>
   <short_name>Beijing</short_name>
   <type>locality</type>
   <type>political</type>
  </address_component>
  <geometry>
   <location>
    <lat>39.9087202</lat>
    <lng>116.3974799</lng>
   </location>
   <viewport>
    <southwest>
     <lat>10.0</lat>
     <lng>100.0</lng>
    </southwest>
    <northeast>
     <lat>39.91</lat>
     <lng>116.40</lng>
    </northeast>
   </viewport>
  </geometry>
 </result>
</GeocodeResponse>
)";

// The first result is complete; the second has no name, formatted address or viewport and an empty
// type, to show what the reader does with gaps. The malformed-answer test cuts the text at
// "<vicinity>Am Markt", so that text must stay the first child of the second result. The
// attributions come after both results, so a parse stopped at the first result has not reached
// them.
const char* kPlaceSearchAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<PlaceSearchResponse>
 <status>OK</status>
 <result>
  <name>Trattoria Roma</name>
  <vicinity>Hauptstraße 3, Lindenberg</vicinity>
  <type>restaurant</type>
  <type>food</type>
  <formatted_address>Hauptstraße 3, 88161 Lindenberg, Germany</formatted_address>
  <geometry>
   <location>
    <lat>47.6031</lat>
    <lng>9.8901</lng>
   </location>
   <viewport>
    <southwest><lat>47.6017</lat><lng>9.8887</lng></southwest>
    <northeast><lat>47.6044</lat><lng>9.8914</lng></northeast>
   </viewport>
  </geometry>
  <icon>https://maps.example/icons/restaurant-71.png</icon>
  <reference>CnRsAAAA8xRef</reference>
  <id>7eae6a016a9c1c0ff2b1</id>
 </result>
 <result>
  <vicinity>Am Markt</vicinity>
  <type></type>
  <geometry>
   <location>
    <lat>47.6000</lat>
    <lng>9.8800</lng>
   </location>
  </geometry>
 </result>
 <html_attributions>Listings by Example Guides</html_attributions>
</PlaceSearchResponse>
)";

// The optional is passed on unchanged: EXPECT_FALSE on it holds only when the property is absent,
// and a property holding an empty string would fail that check.
std::optional<std::string> property(const TRUserPlacemark& place, TRSystemPropertyID id) {
    return place.stringPropertyValueOfID(id);
}

} // namespace

TEST(TRGoogleXMLParser, StatusTextsMapExactly) {
    // The right-hand side uses plain numbers instead of the constants, so renumbering the
    // constants fails here. Case and spaces count: "ok" and " OK" both give 1, the same as an
    // empty or unheard-of text.
    const std::pair<const char*, int32_t> cases[] = {
        {"UNKNOWN_ERROR", 1},
        {"OK", 2},
        {"NOT_FOUND", 3},
        {"ZERO_RESULTS", 4},
        {"OVER_QUERY_LIMIT", 5},
        {"REQUEST_DENIED", 6},
        {"INVALID_REQUEST", 7},
        {"MAX_WAYPOINTS_EXCEEDED", 8},
        {"ok", 1},
        {" OK", 1},
        {"", 1},
        {"SOMETHING_NEW", 1},
    };
    for (const auto& [text, status] : cases)
        EXPECT_EQ(TRGoogleXMLParser::parseResultStatusForValue(text), status) << text;
}

TEST(TRGoogleGeocodeXMLParser, ReadsAddressesComponentsAndGeometry) {
    KSError error;
    auto reader = parsedReader<TRGoogleGeocodeXMLParser>(kGeocodeAnswer, &error);
    EXPECT_FALSE(error) << error.description();
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    EXPECT_TRUE(reader->parserContentIsValid());
    auto places = reader->resultPlacemarks();
    // ASSERT ends the test here, because the lines below dereference the list and index it; EXPECT
    // would carry on into a missing list.
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);

    const TRUserPlacemark& road = *(*places)[0];
    EXPECT_EQ(road.annotationType(), TRAnnotationTypeSearchResult);
    EXPECT_FALSE(road.isInDB());
    // "Unnamed Road, " is dropped from the address; the road sets no route.
    EXPECT_EQ(road.subtitle(), "Lindenberg");
    // The geocode reader uses the formatted address for both the subtitle and the address
    // property, and both get the shortened text. The place search reader fills its subtitle from
    // the vicinity instead.
    EXPECT_EQ(property(road, TRSystemPropertyIDAddress), "Lindenberg");
    EXPECT_FALSE(property(road, TRSystemPropertyIDRoute));
    // This component is typed both locality and political; the extra type does not keep it from
    // setting the city.
    EXPECT_EQ(property(road, TRSystemPropertyIDCity), "Lindenberg");
    // A component without a long name takes none from the one before.
    EXPECT_FALSE(property(road, TRSystemPropertyIDSubLocality));
    // One component feeds two properties: the long name "Bayern" becomes the state and the short
    // name "BY" the area. The country below is split the same way into "Germany" and "DE".
    EXPECT_EQ(property(road, TRSystemPropertyIDState), "Bayern");
    EXPECT_EQ(property(road, TRSystemPropertyIDArea), "BY");
    EXPECT_EQ(property(road, TRSystemPropertyIDCountry), "Germany");
    EXPECT_EQ(property(road, TRSystemPropertyIDISOCountryCode), "DE");
    EXPECT_EQ(property(road, TRSystemPropertyIDZipCode), "88161");
    EXPECT_FALSE(property(road, TRSystemPropertyIDPlaceName));
    // No coordinate types were set on this reader, so these are its defaults: Real for a point
    // outside the mainland and, for the sight below, GCJ-02 inside it.
    EXPECT_EQ(road.recordCoordinate2D(),
              (TRCoordinate2D{{47.6012345, 9.8876543}, TRCoordinateTypeReal}));
    // The corners are given south-west first, then north-east, each as latitude and longitude.
    EXPECT_EQ(road.region(),
              (TRCoordinateRegionWithType{{{47.5998855, 9.8863053}, {47.6025835, 9.8890033}},
                                          TRCoordinateTypeReal}));
    // Without a name the title comes from the place details.
    ASSERT_TRUE(road.title());
    EXPECT_FALSE(road.title()->empty());
    // Comparing with the placemark's own formatter instead of a fixed text keeps the test
    // independent of how that title is worded; the check before it rules out two empty titles
    // being equal.
    EXPECT_EQ(road.title(), road.formattedTitleFromPlaceDetail());

    const TRUserPlacemark& sight = *(*places)[1];
    EXPECT_EQ(sight.subtitle(), "Dongcheng, Beijing, China");
    // Only the first establishment-like component names the place.
    EXPECT_EQ(property(sight, TRSystemPropertyIDPlaceName), "Tiananmen");
    // The component carries both sublocality_level_1 and sublocality, and the value still appears
    // once.
    EXPECT_EQ(property(sight, TRSystemPropertyIDSubLocality), "Dongcheng");
    EXPECT_EQ(property(sight, TRSystemPropertyIDCity), "Beijing");
    // A point in the mainland is GCJ-02; the region is typed at its
    // south-west corner, which lies outside.
    EXPECT_EQ(sight.recordCoordinate2D(),
              (TRCoordinate2D{{39.9087202, 116.3974799}, TRCoordinateTypeGCJ02}));
    // The point and the region of one placemark can therefore have different types, so code that
    // uses both has to look at the type of each.
    EXPECT_EQ(sight.region(),
              (TRCoordinateRegionWithType{{{10.0, 100.0}, {39.91, 116.40}}, TRCoordinateTypeReal}));
}

TEST(TRGoogleGeocodeXMLParser, TheChinaTypesCanBeChosen) {
    auto reader = KSXMLParser::initWithUTF8String<TRGoogleGeocodeXMLParser>(kGeocodeAnswer);
    // The two types are the reverse of the defaults, so the test cannot pass if the setters are
    // ignored. They are set before parsing, which is why this test does not use parsedReader.
    reader->setCoordinateTypeForMainlandChina(TRCoordinateTypeReal);
    reader->setCoordinateTypeForOutOfMainlandChina(TRCoordinateTypeGCJ02);
    // Passing nullptr also covers a caller that does not want the error.
    ASSERT_TRUE(reader->parseWithError(nullptr));
    auto places = reader->resultPlacemarks();
    ASSERT_TRUE(places && places->size() == 2);
    // The German road at index 0 now gets the outside type, GCJ-02, and the Beijing sight at index
    // 1 the mainland type, Real.
    EXPECT_EQ((*places)[0]->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ((*places)[1]->recordCoordinateType(), TRCoordinateTypeReal);
}

TEST(TRGoogleGeocodeXMLParser, UnnamedRoadIsTakenOffTheAddress) {
    // Only a match at the start counts, in upper or lower case, so "Main Road, Unnamed Road" stays
    // whole. The separator goes with the phrase, whether a comma, a space or the multi-byte one
    // written in escapes: "Unnamed Road,  " leaves "" and not ",  ". A nil input stays nil and an
    // empty one stays empty, so the two remain distinguishable.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"Unnamed Road, Town", "Town"},
        {"UNNAMED ROAD,Town", "Town"},
        {"unnamed road\xEF\xBC\x8C \xE9\x95\x87", "\xE9\x95\x87"},
        {"Unnamed Road", ""},
        {"Unnamed Road,  ", ""},
        {"Unnamed Road Town", "Town"},
        {"Main Road, Unnamed Road", "Main Road, Unnamed Road"},
        {"Unnamed", "Unnamed"},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, cleaned] : cases)
        EXPECT_EQ(TRGoogleGeocodeXMLParser::stringByRemovingUnknownRoadAtTheBeginingOf(text),
                  cleaned)
            << text.value_or("(nil)");
}

TEST(TRGoogleGeocodeXMLParser, AnAddressOfOnlyTheUnnamedRoadSetsNoAddressProperty) {
    // The result has no components and no geometry, and it still produces a placemark.
    auto reader = parsedReader<TRGoogleGeocodeXMLParser>(R"(<GeocodeResponse>
 <status>OK</status>
 <result><formatted_address>Unnamed Road</formatted_address></result>
</GeocodeResponse>)");
    auto places = reader->resultPlacemarks();
    ASSERT_TRUE(places && places->size() == 1);
    // Removing the phrase leaves "". The subtitle keeps that empty string, while the address
    // property is not set at all.
    EXPECT_EQ((*places)[0]->subtitle(), "");
    EXPECT_FALSE(property(*(*places)[0], TRSystemPropertyIDAddress));
}

TEST(TRGooglePlaceXMLParser, ReadsResultsTypesAndAttributions) {
    KSError error;
    auto reader = parsedReader<TRGooglePlaceXMLParser>(kPlaceSearchAnswer, &error);
    EXPECT_FALSE(error) << error.description();
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    // This text comes from an element beside the results, not inside one, so it belongs to the
    // whole answer and is asked of the reader.
    EXPECT_EQ(reader->attributions(), "Listings by Example Guides");
    auto places = reader->resultPlacemarks();
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);

    const TRUserPlacemark& restaurant = *(*places)[0];
    EXPECT_EQ(restaurant.annotationType(), TRAnnotationTypeSearchResult);
    EXPECT_EQ(restaurant.title(), "Trattoria Roma");
    // The subtitle is the short vicinity; the longer formatted address goes only to the address
    // property below.
    EXPECT_EQ(restaurant.subtitle(), "Hauptstraße 3, Lindenberg");
    // The type elements are joined with a comma and a space in the order they appear.
    EXPECT_EQ(property(restaurant, TRSystemPropertyIDPlaceType), "restaurant, food");
    EXPECT_EQ(property(restaurant, TRSystemPropertyIDAddress),
              "Hauptstraße 3, 88161 Lindenberg, Germany");
    // The reference and the id are separate values in the answer and land in separate properties.
    EXPECT_EQ(property(restaurant, TRSystemPropertyIDReference), "CnRsAAAA8xRef");
    EXPECT_EQ(property(restaurant, TRGooglePlacePropertyIDPlaceID), "7eae6a016a9c1c0ff2b1");
    EXPECT_EQ(restaurant.recordCoordinate2D(),
              (TRCoordinate2D{{47.6031, 9.8901}, TRCoordinateTypeReal}));
    EXPECT_EQ(restaurant.region().region,
              (TRCoordinateRegion{{47.6017, 9.8887}, {47.6044, 9.8914}}));

    // Without a name the place stays untitled; an empty type adds nothing.
    const TRUserPlacemark& market = *(*places)[1];
    // Either a nil or an empty title passes; only a title with text in it fails.
    EXPECT_FALSE(market.title() && !market.title()->empty());
    EXPECT_EQ(market.subtitle(), "Am Markt");
    EXPECT_FALSE(property(market, TRSystemPropertyIDPlaceType));
    // The vicinity "Am Markt" is not used as a substitute for the missing formatted address.
    EXPECT_FALSE(property(market, TRSystemPropertyIDAddress));
}

TEST(TRGoogleXMLParser, ZeroResultsLeaveTheListNil) {
    auto geocode = parsedReader<TRGoogleGeocodeXMLParser>(
        "<GeocodeResponse><status>ZERO_RESULTS</status></GeocodeResponse>");
    EXPECT_EQ(geocode->parseResultStatus(), TRGoogleXMLParseResultStatusZeroResults);
    // An answer without hits still counts as valid content, unlike a denied request; the absence
    // of places shows in the nil list, not in this flag.
    EXPECT_TRUE(geocode->parserContentIsValid());
    EXPECT_FALSE(geocode->resultPlacemarks());

    auto place = parsedReader<TRGooglePlaceXMLParser>(
        "<PlaceSearchResponse>\n <status>ZERO_RESULTS</status>\n <html_attributions/>\n"
        "</PlaceSearchResponse>");
    EXPECT_EQ(place->parseResultStatus(), TRGoogleXMLParseResultStatusZeroResults);
    EXPECT_FALSE(place->resultPlacemarks());

    auto details = parsedReader<TRGooglePlaceDetailsXMLParser>(
        "<PlaceDetailsResponse><status>ZERO_RESULTS</status></PlaceDetailsResponse>");
    EXPECT_EQ(details->parseResultStatus(), TRGoogleXMLParseResultStatusZeroResults);
    // The details reader returns a single placemark instead of a list, so no result means a nil
    // placemark.
    EXPECT_FALSE(details->resultPlacemark());

    auto autocomplete = parsedReader<TRGoogleAutocompleteXMLParser>(
        "<AutocompletionResponse><status>ZERO_RESULTS</status></AutocompletionResponse>");
    EXPECT_EQ(autocomplete->parseResultStatus(), TRGoogleXMLParseResultStatusZeroResults);
    EXPECT_FALSE(autocomplete->resultPlacemarks());
}

TEST(TRGoogleXMLParser, DeniedAndUnknownStatusesAreNotValidContent) {
    auto denied = parsedReader<TRGoogleGeocodeXMLParser>(
        "<GeocodeResponse><status>REQUEST_DENIED</status></GeocodeResponse>");
    EXPECT_EQ(denied->parseResultStatus(), TRGoogleXMLParseResultStatusRequestDenied);
    EXPECT_FALSE(denied->parserContentIsValid());
    auto unknown = parsedReader<TRGooglePlaceXMLParser>(
        "<PlaceSearchResponse><status>BUSY</status></PlaceSearchResponse>");
    // "BUSY" is not a known status text and maps to UnknownError. That differs from None, which
    // the last case expects when the answer has no status of its own.
    EXPECT_EQ(unknown->parseResultStatus(), TRGoogleXMLParseResultStatusUnknownError);
    // A nested element that only ends in "status" is not the answer's status.
    auto nestedOnly = parsedReader<TRGooglePlaceXMLParser>(
        "<PlaceSearchResponse><x><status>OK</status></x></PlaceSearchResponse>");
    EXPECT_EQ(nestedOnly->parseResultStatus(), TRGoogleXMLParseResultStatusNone);
}

TEST(TRGoogleXMLParser, AnotherRootFailsWithTheContentErrorAndNothingRead) {
    KSError error;
    // Starts as true so that the false checked below must have been written by the parse.
    bool ok = true;
    // The geocode answer is well-formed and says OK, so what makes a place search reader refuse it
    // is the name of its root element.
    auto reader = parsedReader<TRGooglePlaceXMLParser>(kGeocodeAnswer, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.domain(), KSErrorDomainXMLParser);
    EXPECT_EQ(error.code(), KSXMLParserErrorContent);
    // The OK inside the refused answer must not show up here.
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusNone);
    EXPECT_FALSE(reader->resultPlacemarks());
}

TEST(TRGoogleXMLParser, MalformedAnswersKeepWhatWasReadBeforeTheFault) {
    std::string cut = kPlaceSearchAnswer;
    // The text now ends just after the second result opens, leaving tags unclosed. If the search
    // text were no longer found, substr would return the whole answer and the check for a failed
    // parse below would catch it.
    cut = cut.substr(0, cut.find("<vicinity>Am Markt"));
    KSError error;
    bool ok = true;
    auto reader = parsedReader<TRGooglePlaceXMLParser>(cut, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error);
    // The status stands before the results, so it was read before the cut.
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    auto places = reader->resultPlacemarks();
    ASSERT_TRUE(places);
    // The second result was opened but never closed, so it is not in the list.
    ASSERT_EQ(places->size(), 1u);
    EXPECT_EQ((*places)[0]->title(), "Trattoria Roma");
}

namespace {

// Cancels itself once the first result has been read, as a search that the
// user stops in the middle of an answer.
class CancelingPlaceReader : public TRGooglePlaceXMLParser {
public:
    using TRGooglePlaceXMLParser::TRGooglePlaceXMLParser;
    // Holds what cancel() returned, and also serves as the guard that stops further calls once one
    // has succeeded.
    bool cancelAnswer = false;

protected:
    void didEndElement(const std::string& elementName) override {
        // The base class handles the end tag first, so the result is complete before the cancel;
        // in the other order the test would not show that finished results are released.
        TRGooglePlaceXMLParser::didEndElement(elementName);
        // If cancel() returned false, the flag would stay false and the end of the next result
        // would try again.
        if (elementName == "result" && !cancelAnswer)
            cancelAnswer = cancel();
    }
};

} // namespace

TEST(TRGoogleXMLParser, CancelReleasesTheResultsAndSetsStatus9) {
    auto reader = KSXMLParser::initWithUTF8String<CancelingPlaceReader>(kPlaceSearchAnswer);
    KSError error;
    // A canceled parse returns false but leaves the error unset, so a caller can tell it from a
    // real failure by the error or by the status.
    EXPECT_FALSE(reader->parseWithError(&error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(reader->cancelAnswer);
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusCanceled);
    EXPECT_FALSE(reader->resultPlacemarks());
    EXPECT_FALSE(reader->attributions());
}

TEST(TRGooglePlaceDetailsXMLParser, KeepsTheFirstResultWithItsDetails) {
    auto reader = parsedReader<TRGooglePlaceDetailsXMLParser>(R"(<?xml version="1.0"?>
<PlaceDetailsResponse>
 <status>OK</status>
 <result>
  <name>Stadtbücherei</name>
  <vicinity>Marktplatz 1, Lindenberg</vicinity>
  <type>library</type>
  <type>establishment</type>
  <formatted_address>Marktplatz 1, 88161 Lindenberg, Germany</formatted_address>
  <formatted_phone_number>08381 1234</formatted_phone_number>
  <international_phone_number>+49 8381 1234</international_phone_number>
  <geometry>
   <location><lat>47.6020</lat><lng>9.8870</lng></location>
   <viewport>
    <southwest><lat>1</lat><lng>2</lng></southwest>
    <northeast><lat>3</lat><lng>4</lng></northeast>
   </viewport>
  </geometry>
  <reference>CpQBRef</reference>
  <website>https://library.example/</website>
 </result>
 <result><name>Second</name></result>
</PlaceDetailsResponse>)");
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    auto place = reader->resultPlacemark();
    // The answer holds two results, and the title check below shows that "Second" does not replace
    // the first.
    ASSERT_TRUE(place);
    EXPECT_EQ(place->title(), "Stadtbücherei");
    EXPECT_EQ(place->subtitle(), "Marktplatz 1, Lindenberg");
    EXPECT_EQ(property(*place, TRSystemPropertyIDPlaceType), "library, establishment");
    EXPECT_EQ(property(*place, TRSystemPropertyIDAddress),
              "Marktplatz 1, 88161 Lindenberg, Germany");
    // The national and international numbers have their own properties and keep their spaces as
    // written.
    EXPECT_EQ(property(*place, TRSystemPropertyIDPhone), "08381 1234");
    EXPECT_EQ(property(*place, TRSystemPropertyIDInternationalPhone), "+49 8381 1234");
    EXPECT_EQ(property(*place, TRSystemPropertyIDReference), "CpQBRef");
    EXPECT_EQ(property(*place, TRSystemPropertyIDWebUrl), "https://library.example/");
    EXPECT_EQ(place->recordCoordinate2D(), (TRCoordinate2D{{47.6020, 9.8870}, 0}));
    // The details reader reads no viewport.
    EXPECT_EQ(place->region().type, TRCoordinateTypeInvalid);
}

TEST(TRGoogleAutocompleteXMLParser, ReadsPredictions) {
    auto reader = parsedReader<TRGoogleAutocompleteXMLParser>(R"(<?xml version="1.0"?>
<AutocompletionResponse>
 <status>OK</status>
 <prediction>
  <description>Lindenberg im Allgäu, Germany</description>
  <type>locality</type>
  <type>political</type>
  <type>geocode</type>
  <reference>CkQxRef</reference>
  <id>ab12cd</id>
  <term><value>Lindenberg im Allgäu</value><offset>0</offset></term>
 </prediction>
 <prediction>
  <description>Lindau, Germany</description>
 </prediction>
</AutocompletionResponse>)");
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    auto places = reader->resultPlacemarks();
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);
    const TRUserPlacemark& first = *(*places)[0];
    EXPECT_EQ(first.annotationType(), TRAnnotationTypeSearchResult);
    // Predictions have no name element; the description becomes the title. The nested term, which
    // repeats part of it, does not change the title.
    EXPECT_EQ(first.title(), "Lindenberg im Allgäu, Germany");
    EXPECT_EQ(property(first, TRSystemPropertyIDPlaceType), "locality, political, geocode");
    EXPECT_EQ(property(first, TRSystemPropertyIDReference), "CkQxRef");
    EXPECT_EQ(property(first, TRGooglePlacePropertyIDPlaceID), "ab12cd");
    EXPECT_EQ((*places)[1]->title(), "Lindau, Germany");
    // A prediction with nothing but a description still makes a placemark, and its type property
    // stays absent instead of empty.
    EXPECT_FALSE(property(*(*places)[1], TRSystemPropertyIDPlaceType));
}
