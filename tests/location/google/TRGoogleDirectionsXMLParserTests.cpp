/*
 * Feeds directions answers in XML to the reader and checks the routes it builds: steps, segments,
 * points, titles and subtitles. Most tests parse a string synchronously and then read the status
 * and the routes from the reader; the last two go through a loopback server and wait for the
 * completion first. The steps of a route share one line of points, each holding a range in it, and
 * an arrival step without points closes the list. That is why step counts here are one above the
 * number of travelled steps. Expected subtitles are built from the same localized keys, so they
 * hold in whichever language the bundle answers.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "GoogleReaderTestSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/net/LocalHTTPServer.h"
#include "location/google/TRGoogleDirectionsXMLParser.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Format.h"

using tervio::test::localized;
using tervio::test::parsedReader;

namespace {

// Two alternatives in the service's documented XML form: a drive with a
// summary, then a transit trip without one (a walk of two sub-steps, a bus
// whose line has only a long name, a train, a walk without instructions).
const char* kDirectionsAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<DirectionsResponse>
 <status>OK</status>
 <route>
  <summary>B 308</summary>
  <leg>
   <step>
    <travel_mode>DRIVING</travel_mode>
    <start_location><lat>47.6000000</lat><lng>9.8800000</lng></start_location>
    <end_location><lat>47.6010000</lat><lng>9.8810000</lng></end_location>
    <polyline><points>_{oaH_uh{@gEgE</points></polyline>
    <duration><value>20</value><text>1 min</text></duration>
    <html_instructions>Head &lt;b&gt;northeast&lt;/b&gt;</html_instructions>
    <distance><value>134</value><text>0.1 km</text></distance>
   </step>
   <step>
    <travel_mode>DRIVING</travel_mode>
    <start_location><lat>47.6010000</lat><lng>9.8810000</lng></start_location>
    <end_location><lat>47.6050000</lat><lng>9.8850000</lng></end_location>
    <polyline><points>gapaHg{h{@gEoKwQoK</points></polyline>
    <duration><value>60</value><text>1 min</text></duration>
    <html_instructions>Turn &lt;b&gt;left&lt;/b&gt;</html_instructions>
    <distance><value>560</value><text>0.6 km</text></distance>
   </step>
   <step>
    <travel_mode>DRIVING</travel_mode>
    <start_location><lat>47.6050000</lat><lng>9.8850000</lng></start_location>
    <end_location><lat>47.6100000</lat><lng>9.8900000</lng></end_location>
    <polyline><points>gzpaHgti{@g^g^</points></polyline>
    <duration><value>2147483648</value><text>a while</text></duration>
    <html_instructions>Continue</html_instructions>
    <distance><value>670</value><text>0.7 km</text></distance>
   </step>
   <duration><value>80</value><text>1 min</text></duration>
   <distance><value>1364</value><text>1.4 km</text></distance>
   <start_location><lat>47.6000000</lat><lng>9.8800000</lng></start_location>
   <end_location><lat>47.6100000</lat><lng>9.8900000</lng></end_location>
   <start_address>Hauptstraße 1, 88161 Lindenberg, Germany</start_address>
   <end_address>Bahnhofstraße 9, 88161 Lindenberg, Germany</end_address>
  </leg>
  <copyrights>Map data ©2026 Example</copyrights>
  <overview_polyline><points>_{oaH_uh{@gEgEgEoKwQoKg^g^</points></overview_polyline>
  <warning>Tolls ahead</warning>
 </route>
 <route>
  <summary></summary>
  <leg>
   <step>
    <travel_mode>WALKING</travel_mode>
    <start_location><lat>47.6000000</lat><lng>9.8800000</lng></start_location>
    <end_location><lat>47.6020000</lat><lng>9.8830000</lng></end_location>
    <polyline><points>_{oaH_uh{@gEgEgEoK</points></polyline>
    <duration><value>150</value><text>3 mins</text></duration>
    <html_instructions>Walk to Marktplatz</html_instructions>
    <distance><value>200</value><text>0.2 km</text></distance>
    <step>
     <travel_mode>WALKING</travel_mode>
     <start_location><lat>47.6000000</lat><lng>9.8800000</lng></start_location>
     <end_location><lat>47.6010000</lat><lng>9.8810000</lng></end_location>
     <polyline><points>_{oaH_uh{@gEgE</points></polyline>
     <duration><value>90</value><text>2 mins</text></duration>
     <html_instructions>Head north</html_instructions>
     <distance><value>120</value><text>0.1 km</text></distance>
    </step>
    <step>
     <travel_mode>WALKING</travel_mode>
     <start_location><lat>47.6010000</lat><lng>9.8810000</lng></start_location>
     <end_location><lat>47.6020000</lat><lng>9.8830000</lng></end_location>
     <polyline><points>gapaHg{h{@gEoK</points></polyline>
     <duration><value>60</value><text>1 min</text></duration>
     <html_instructions>Turn right</html_instructions>
     <distance><value>80</value><text>80 m</text></distance>
    </step>
   </step>
   <step>
    <travel_mode>TRANSIT</travel_mode>
    <start_location><lat>47.6020000</lat><lng>9.8830000</lng></start_location>
    <end_location><lat>47.6100000</lat><lng>9.8900000</lng></end_location>
    <polyline><points>ogpaHwgi{@wQoKg^g^</points></polyline>
    <duration><value>300</value><text>5 mins</text></duration>
    <html_instructions>Bus towards Lindau</html_instructions>
    <distance><value>1200</value><text>1.2 km</text></distance>
    <transit_details>
     <departure_stop><location><lat>47.602</lat><lng>9.883</lng></location><name>Marktplatz</name></departure_stop>
     <arrival_stop><location><lat>47.61</lat><lng>9.89</lng></location><name>Bahnhof</name></arrival_stop>
     <departure_time><value>1765530000</value><text>10:00</text><time_zone>Europe/Berlin</time_zone></departure_time>
     <arrival_time><value>1765530300</value><text>10:05</text><time_zone>Europe/Berlin</time_zone></arrival_time>
     <headsign>Lindau</headsign>
     <num_stops>5</num_stops>
     <line>
      <name>Bus 17</name>
      <short_name></short_name>
      <color>#ff0000</color>
      <agency><name>Stadtbus</name><url>https://bus.example/</url><phone>08381 555</phone></agency>
      <vehicle><name>Bus</name><type>BUS</type><local_icon>//icons.example/bus.png</local_icon></vehicle>
     </line>
     <headway>600</headway>
    </transit_details>
   </step>
   <step>
    <travel_mode>TRANSIT</travel_mode>
    <start_location><lat>47.6100000</lat><lng>9.8900000</lng></start_location>
    <end_location><lat>47.6200000</lat><lng>9.9000000</lng></end_location>
    <polyline><points>oyqaHosj{@o}@o}@</points></polyline>
    <duration><value>600</value><text>10 mins</text></duration>
    <html_instructions>Train towards Lindau Hbf</html_instructions>
    <distance><value>1500</value><text>1.5 km</text></distance>
    <transit_details>
     <departure_stop><name>Bahnhof</name></departure_stop>
     <arrival_stop><name>Lindau Hbf</name></arrival_stop>
     <headsign>Lindau Hbf</headsign>
     <num_stops>2</num_stops>
     <line>
      <name>Regional Express 7</name>
      <short_name>RE 7</short_name>
      <vehicle><name>Train</name><type>HEAVY_RAIL</type></vehicle>
     </line>
    </transit_details>
   </step>
   <step>
    <travel_mode>WALKING</travel_mode>
    <start_location><lat>47.6200000</lat><lng>9.9000000</lng></start_location>
    <end_location><lat>47.6210000</lat><lng>9.9010000</lng></end_location>
    <polyline><points>_xsaH_rl{@gEgE</points></polyline>
    <duration><value>60</value><text>1 min</text></duration>
    <html_instructions></html_instructions>
    <distance><value>130</value><text>0.1 km</text></distance>
   </step>
   <start_address>Marktplatz 2, Lindenberg, Germany</start_address>
   <end_address>Lindau Hbf, Lindau, Germany</end_address>
   <end_location><lat>47.6210000</lat><lng>9.9010000</lng></end_location>
  </leg>
 </route>
</DirectionsResponse>
)";

// Returns the optional itself, so a property that is absent differs from one that is present but
// empty.
std::optional<std::string> property(const TRMapDirectionStepAnnotation& step, uint64_t id) {
    return step.stringPropertyValueOfID(id);
}

// A step element with the given mode, points and extra children.
std::string stepXML(const std::string& mode, const std::string& points, double lat, double lng,
                    const std::string& extra = "") {
    // The coordinates come before the points in the format, unlike in the parameter list. The
    // values go in unescaped, so `extra` can be markup. There are no instructions and no end
    // location, and each step lasts 60 and measures 100, which leaves subtitles and arrival points
    // to be derived from other data.
    return KSFormat("<step><travel_mode>%@</travel_mode>"
                    "<start_location><lat>%.6f</lat><lng>%.6f</lng></start_location>"
                    "<polyline><points>%@</points></polyline>"
                    "<duration><value>60</value></duration>"
                    "<distance><value>100</value></distance>%@</step>",
                    mode, lat, lng, points, extra);
}

} // namespace

TEST(TRGoogleDirectionsXMLParser, ReadsADriveStepByStep) {
    KSError error;
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(kDirectionsAnswer, &error);
    EXPECT_FALSE(error) << error.description();
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes);
    ASSERT_EQ(routes->size(), 2u);

    // The reference points into the list held by `routes`, so `routes` has to stay alive and
    // unchanged while the route is examined.
    const TRUserDirectionRoute& drive = *(*routes)[0];
    EXPECT_EQ(drive.indexInResponse(), 0);
    EXPECT_FALSE(drive.isInDB());
    // Three step elements plus the arrival step, which is made from the end of the leg and has no
    // element of its own.
    ASSERT_EQ(drive.steps().size(), 4u);
    const auto& steps = drive.steps();
    // 10 marks the first step of the route, 12 a step that follows, and 13 the arrival. The legs
    // test further down adds 11, for the first step of a later leg.
    const TRAnnotationType types[] = {10, 12, 12, 13};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i]->annotationType(), types[i]);
        EXPECT_EQ(steps[i]->indexInRoute(), int32_t(i));
        EXPECT_EQ(steps[i]->needRotateWithMap(), i < 3);
    }
    EXPECT_EQ(steps[0]->travelMode(), TRDirectionTravelModeDriving);
    // The XML entities are resolved once, so the markup inside the instructions stays in the
    // subtitle as literal tags.
    EXPECT_EQ(steps[0]->subtitle(), "Head <b>northeast</b>");
    EXPECT_EQ(steps[0]->durationInSeconds(), 20);
    EXPECT_EQ(steps[0]->distanceInMeters(), 134);
    // A duration that does not fit in 32 bits counts as none.
    EXPECT_EQ(steps[2]->durationInSeconds(), 0);
    EXPECT_EQ(steps[0]->recordCoordinate2D(), (TRCoordinate2D{{47.6, 9.88}, TRCoordinateTypeReal}));
    // Each step's points join the route's line; the ranges follow each other.
    EXPECT_EQ(steps[0]->indexRangeInPoints(), (KSRange{0, 2}));
    // A range is a start and a length. The second polyline holds its first point and two offsets,
    // hence 3 points starting at 2, and the third step starts at 2 + 3 = 5.
    EXPECT_EQ(steps[1]->indexRangeInPoints(), (KSRange{2, 3}));
    EXPECT_EQ(steps[2]->indexRangeInPoints(), (KSRange{5, 2}));
    // 2 + 3 + 2 = 7. The point where two steps meet is kept twice, once as the end of one and once
    // as the start of the next; the overview line, which has no such repeats, holds 5.
    EXPECT_EQ(drive.pointCount(), 7u);
    // The leg's addresses title its first step and the arrival step.
    EXPECT_EQ(steps[0]->title(), "Hauptstraße 1, 88161 Lindenberg, Germany");
    EXPECT_EQ(steps[3]->title(), "Bahnhofstraße 9, 88161 Lindenberg, Germany");
    EXPECT_EQ(steps[3]->recordCoordinate2D(),
              (TRCoordinate2D{{47.61, 9.89}, TRCoordinateTypeReal}));
    // The arrival begins just past the last point and has length 0. Code that reads the first
    // point of a step's range must allow for this, since index 7 is outside a line of 7 points.
    EXPECT_EQ(steps[3]->indexRangeInPoints(), (KSRange{7, 0}));

    EXPECT_EQ(drive.summary(), "B 308");
    EXPECT_EQ(drive.copyrights(), "Map data ©2026 Example");
    EXPECT_EQ(drive.warning(), "Tolls ahead");
    // Asserted before the dereference in the next line, because the overview line is optional.
    ASSERT_TRUE(drive.overviewPolylineCoordinates());
    EXPECT_EQ(drive.overviewPolylineCoordinates()->count(), 5u);
    // The sum is 1364, the same as the distance given for the leg, so this check holds whether the
    // route adds up its steps or takes the leg's value.
    EXPECT_EQ(drive.distanceInMeters(), 134 + 560 + 670);
    EXPECT_EQ(drive.title(), drive.stringForDistanceAndDuration());
    // The count in the subtitle is 3 although the route lists 4 steps: the arrival is not counted.
    EXPECT_EQ(drive.subtitle(),
              KSFormat(localized("Directions_SummaryWith_Steps"), "B 308", int64_t(3)));
}

TEST(TRGoogleDirectionsXMLParser, ReadsTransitSegmentsAndDetails) {
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(kDirectionsAnswer);
    auto routes = reader->resultRoutes();
    // The size is tested together with the presence, since the second route is indexed right
    // after.
    ASSERT_TRUE(routes && routes->size() == 2);
    const TRUserDirectionRoute& trip = *(*routes)[1];
    EXPECT_EQ(trip.indexInResponse(), 1);
    // An empty summary is no summary.
    EXPECT_FALSE(trip.summary() && !trip.summary()->empty());

    // The walk with sub-steps becomes a segment over two steps.
    const auto& steps = trip.steps();
    // Two walking sub-steps, the bus, the train, the last walk and the arrival. The outer walk is
    // not in this list; it exists only as the segment.
    ASSERT_EQ(steps.size(), 6u);
    ASSERT_EQ(trip.segments().size(), 1u);
    const auto& segment = *trip.segments()[0];
    EXPECT_EQ(segment.annotationType(), TRAnnotationTypeRouteSegment);
    ASSERT_EQ(segment.steps().size(), 2u);
    // Compares the pointers, so the segment must share the route's own step objects and not hold
    // copies of them.
    EXPECT_EQ(segment.steps()[0], steps[0]);
    EXPECT_EQ(segment.steps()[1], steps[1]);
    EXPECT_EQ(segment.subtitle(), "Walk to Marktplatz");
    // The two sub-steps add up to the same values, 120 + 80 = 200 here and 90 + 60 = 150 for the
    // duration, so the outer element and its parts agree.
    EXPECT_EQ(segment.distanceInMeters(), 200);
    EXPECT_EQ(segment.durationInSeconds(), 150);
    EXPECT_EQ(segment.indexInRoute(), 0);
    // The range spans the points of the sub-steps, 2 + 2 = 4, with the meeting point counted
    // twice. The outer walk's own polyline has just 3 points; adding it to the line as well would
    // shift the ranges of the steps after it.
    EXPECT_EQ(segment.indexRangeInPoints(), (KSRange{0, 4}));
    EXPECT_EQ(steps[0]->annotationType(), TRAnnotationTypeRouteStart);
    EXPECT_EQ(steps[1]->annotationType(), TRAnnotationTypeRouteStep);
    EXPECT_EQ(steps[1]->subtitle(), "Turn right");
    EXPECT_EQ(steps[1]->indexInLeg(), 1);

    // A bus line with only a long name; its vehicle names the type.
    const auto& bus = *steps[2];
    EXPECT_EQ(bus.travelMode(), TRDirectionTravelModeTransit);
    // The number is derived from the vehicle's type element: BUS gives 10, and HEAVY_RAIL gives 7
    // for the train below. The same number is also stored as text in a property of its own, next
    // to the original word.
    EXPECT_EQ(bus.verhicleType(), 10u);
    // The short name is present but empty, so the long name has to take its place; testing for
    // presence alone would leave the line nameless.
    EXPECT_EQ(property(bus, TRDirectionPropertyLineName), "Bus 17");
    EXPECT_EQ(property(bus, TRDirectionPropertyDepartureStop), "Marktplatz");
    EXPECT_EQ(property(bus, TRDirectionPropertyArrivalStop), "Bahnhof");
    EXPECT_EQ(property(bus, TRDirectionPropertyHeadSign), "Lindau");
    EXPECT_EQ(property(bus, TRDirectionPropertyHeadway), "600");
    EXPECT_EQ(property(bus, TRDirectionPropertyNumberOfStops), "5");
    EXPECT_EQ(property(bus, TRDirectionPropertyVehicleName), "Bus");
    EXPECT_EQ(property(bus, TRDirectionPropertyVehicleType), "BUS");
    EXPECT_EQ(property(bus, TRDirectionPropertyVehicleIcon), "//icons.example/bus.png");
    EXPECT_EQ(property(bus, TRDirectionPropertyAgencyName), "Stadtbus");
    EXPECT_EQ(property(bus, TRDirectionPropertyAgencyPhone), "08381 555");
    EXPECT_EQ(property(bus, TRDirectionPropertyAgencyURL), "https://bus.example/");
    EXPECT_EQ(property(bus, TRDirectionPropertyVehicleTypeText), "10");
    // The subtitle is put together from the transit details and replaces the "Bus towards Lindau"
    // of the answer. The head sign is added because "Lindau" occurs in neither the line name nor
    // the two stops.
    EXPECT_EQ(bus.subtitle(),
              KSFormat(localized("Directions_Instruction_Transit_LineName"), "Bus 17") +
                  KSFormat(localized("Directions_Instruction_Transit_From"), "Marktplatz") +
                  KSFormat(localized("Directions_Instruction_Transit_To"), "Bahnhof") +
                  KSFormat(localized("Directions_Instruction_Transit_HeadSign"), "Lindau"));

    // The head sign is not repeated when the text already holds it.
    const auto& train = *steps[3];
    EXPECT_EQ(train.verhicleType(), 7u);
    // With both names given, the short one wins over "Regional Express 7".
    EXPECT_EQ(property(train, TRDirectionPropertyLineName), "RE 7");
    // Here the head sign "Lindau Hbf" equals the arrival stop, which is already in the text, so
    // the fourth part is left out.
    EXPECT_EQ(train.subtitle(),
              KSFormat(localized("Directions_Instruction_Transit_LineName"), "RE 7") +
                  KSFormat(localized("Directions_Instruction_Transit_From"), "Bahnhof") +
                  KSFormat(localized("Directions_Instruction_Transit_To"), "Lindau Hbf"));

    // A walk without instructions after a train names the stop it starts at.
    EXPECT_EQ(steps[4]->travelMode(), TRDirectionTravelModeWalking);
    // The stop comes from the step before: the train's arrival stop is "Lindau Hbf". A step's
    // subtitle can therefore depend on its neighbour, and steps have to be handled in route order.
    EXPECT_EQ(steps[4]->subtitle(), "<b>Lindau Hbf</b>");
    // Only the name of the stop is taken over from the train; the walk gets no line of its own.
    EXPECT_FALSE(property(*steps[4], TRDirectionPropertyLineName));

    // Two transit steps and no summary: the subtitle counts them.
    auto twice = KSMeasurementFormatter::stringFromCountWithFormat(2, 4);
    // The formatter answers an optional, which is dereferenced in the next line.
    ASSERT_TRUE(twice);
    EXPECT_EQ(trip.subtitle(), KSFormat(localized("Directions_Instruction_Transit_Sth"), *twice));
    EXPECT_EQ(steps[5]->annotationType(), TRAnnotationTypeRouteEnd);
    EXPECT_EQ(steps[5]->title(), "Lindau Hbf, Lindau, Germany");
}

TEST(TRGoogleDirectionsXMLParser, SubtitlesWithoutSummaryFollowTheTransitSteps) {
    // Builds a route of one leg without a summary, so the subtitle has to come from the transit
    // steps or, failing those, from the two addresses.
    auto answer = [](const std::string& steps) {
        return "<DirectionsResponse><status>OK</status><route><leg>" + steps +
               "<start_address>Alpha Street 1</start_address>"
               "<end_address>Omega Road 2</end_address>"
               "<end_location><lat>47.605</lat><lng>9.885</lng></end_location>"
               "</leg></route></DirectionsResponse>";
    };
    std::string line = "<transit_details><line><short_name>U2</short_name></line>"
                       "</transit_details>";
    // The line has neither a long nor a short name here, only a vehicle. That separates the two
    // uses of a name: the step's instruction may fall back to the vehicle, the route's subtitle
    // may not.
    std::string noLine = "<transit_details><line><vehicle><name>Tram</name><type>TRAM</type>"
                         "</vehicle></line></transit_details>";

    auto one = parsedReader<TRGoogleDirectionsXMLParser>(
        answer(stepXML("TRANSIT", "_{oaH_uh{@gEgE", 47.6, 9.88, line)));
    auto routes = one->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    // A single transit step puts its line name into the phrase; with two, as in the test before, a
    // count goes into the same phrase.
    EXPECT_EQ((*routes)[0]->subtitle(),
              KSFormat(localized("Directions_Instruction_Transit_Sth"), "U2"));

    // Without a line name the vehicle name makes the instruction, and the
    // route is described by its addresses.
    auto tram = parsedReader<TRGoogleDirectionsXMLParser>(
        answer(stepXML("TRANSIT", "_{oaH_uh{@gEgE", 47.6, 9.88, noLine)));
    routes = tram->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    const auto& route = *(*routes)[0];
    EXPECT_EQ(route.steps()[0]->subtitle(),
              KSFormat(localized("Directions_Instruction_Transit_LineName"), "Tram"));
    // Two empty optionals compare equal, so without this the next check would also pass for a
    // route that has no description at all.
    ASSERT_TRUE(route.stringForStartAndEndAddress());
    EXPECT_EQ(route.subtitle(), route.stringForStartAndEndAddress());

    // No transit step at all ends in the same fallback as a transit step without a line name: the
    // addresses describe the route.
    auto drive = parsedReader<TRGoogleDirectionsXMLParser>(
        answer(stepXML("DRIVING", "_{oaH_uh{@gEgE", 47.6, 9.88)));
    routes = drive->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    EXPECT_EQ((*routes)[0]->subtitle(), (*routes)[0]->stringForStartAndEndAddress());
    EXPECT_EQ((*routes)[0]->steps()[0]->travelMode(), TRDirectionTravelModeDriving);
}

TEST(TRGoogleDirectionsXMLParser, LegsNumberTheirStepsAndTitleTheirStarts) {
    // Two legs with five step elements, one of them with empty points. The first leg's end address
    // and the second leg's start address are the same text, as they name the same place.
    std::string xml =
        "<DirectionsResponse><status>OK</status><route><summary>A</summary><leg>" +
        stepXML("DRIVING", "_{oaH_uh{@gEgE", 47.6, 9.88) +
        stepXML("DRIVING", "gapaHg{h{@gEoK", 47.601, 9.881) +
        "<start_address>First</start_address><end_address>Middle</end_address>"
        "<end_location><lat>47.602</lat><lng>9.883</lng></end_location></leg><leg>" +
        stepXML("WALKING", "ogpaHwgi{@wQoKg^g^", 47.602, 9.883) +
        stepXML("WALKING", "", 47.61, 9.89) +
        stepXML("BICYCLING", "oyqaHosj{@o}@o}@", 47.61, 9.89) +
        "<start_address>Middle</start_address>"
        "<end_address>\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82 \xE9\x82\xAE\xE6\x94\xBF\xE7\xBC\x96"
        "\xE7\xA0\x81: 100000</end_address>"
        "<end_location><lat>47.62</lat><lng>9.9</lng></end_location></leg>"
        "</route></DirectionsResponse>";
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(xml);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    const auto& steps = (*routes)[0]->steps();
    // The step without points is left out and not counted.
    ASSERT_EQ(steps.size(), 5u);
    // The second leg opens with an 11 at index 2. Only the end of the last leg yields an arrival
    // step; the end of the first one adds nothing between the legs.
    const TRAnnotationType types[] = {10, 12, 11, 12, 13};
    // The index restarts at 0 with each leg. The cycling step is the third element of its leg but
    // gets 1, because the step without points before it takes no number. The arrival has 0 and
    // does not continue the count.
    const int32_t inLeg[] = {0, 1, 0, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i]->annotationType(), types[i]);
        EXPECT_EQ(steps[i]->indexInRoute(), int32_t(i));
        EXPECT_EQ(steps[i]->indexInLeg(), inLeg[i]);
    }
    EXPECT_EQ(steps[0]->title(), "First");
    EXPECT_EQ(steps[2]->title(), "Middle");
    EXPECT_EQ(steps[3]->travelMode(), TRDirectionTravelModeBicycling);
    // The arrival title ends before the postal-code label.
    EXPECT_EQ(steps[4]->title(), "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82 ");
    EXPECT_EQ(steps[4]->recordCoordinate2D().latlng, (TRLocationCoordinate{47.62, 9.9}));
    // A one-letter summary is no summary.
    EXPECT_FALSE((*routes)[0]->summary());
}

TEST(TRGoogleDirectionsXMLParser, AStepPolylineCutInsideAValueKeepsThePointsBeforeIt) {
    std::string xml = "<DirectionsResponse><status>OK</status><route><leg>" +
                      stepXML("DRIVING", "_p~iF~ps|U_ulLnnqC_mqNvx", 38.5, -120.2) +
                      "<end_location><lat>40.7</lat><lng>-120.95</lng></end_location>"
                      "</leg></route></DirectionsResponse>";
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(xml);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    const auto& route = *(*routes)[0];
    // The third latitude could be decoded, but a point needs both values, so it is dropped and two
    // points remain. The step survives with the shortened range.
    ASSERT_EQ(route.pointCount(), 2u);
    EXPECT_EQ(route.steps()[0]->indexRangeInPoints(), (KSRange{0, 2}));
    auto line = route.coordinateList();
    ASSERT_TRUE(line);
    // 38.5 + 2.2 = 40.7 and -120.2 - 0.75 = -120.95. Offsets add up along the line, so a small
    // tolerance absorbs rounding.
    EXPECT_NEAR(line->recordCoordinateAtIndex(1).latitude, 40.7, 1e-9);
    EXPECT_NEAR(line->recordCoordinateAtIndex(1).longitude, -120.95, 1e-9);
}

TEST(TRGoogleDirectionsXMLParser, WithoutTheLegsEndPointTheArrivalSitsAtTheLinesEnd) {
    // One step whose line runs from 39.9, 116.4 to 48.85, 2.35, in a leg that gives an end address
    // but no end location.
    std::string xml = "<DirectionsResponse><status>OK</status><route><leg>" +
                      stepXML("DRIVING", "_~orF_kmeUo`su@nkbwT", 39.9, 116.4) +
                      "<end_address>Paris</end_address></leg></route></DirectionsResponse>";
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(xml);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    const auto& steps = (*routes)[0]->steps();
    // The arrival step is still made without an end location; its position is taken from the last
    // decoded point, and its title from the address as usual.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1]->title(), "Paris");
    // The line is typed at its first point, in Beijing.
    EXPECT_EQ(steps[1]->recordCoordinate2D(),
              (TRCoordinate2D{{48.85, 2.35}, TRCoordinateTypeGCJ02}));
}

TEST(TRGoogleDirectionsXMLParser, AnErrorMessageEndsTheParseKeepingTheRoutesRead) {
    // One complete route stands before the message and another after it, so the number of routes
    // shows where reading stopped.
    std::string xml = "<DirectionsResponse><status>REQUEST_DENIED</status><route><leg>" +
                      stepXML("DRIVING", "_{oaH_uh{@gEgE", 47.6, 9.88) +
                      "<end_location><lat>47.601</lat><lng>9.881</lng></end_location>"
                      "</leg></route>"
                      "<error_message>The provided API key is invalid.</error_message>"
                      "<route><leg>" +
                      stepXML("DRIVING", "_{oaH_uh{@gEgE", 47.6, 9.88) +
                      "</leg></route></DirectionsResponse>";
    KSError error;
    bool ok = true;
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(xml, &error, &ok);
    // The message makes the parse fail even though the XML is well formed; the status element read
    // earlier keeps its own value.
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.domain(), kGoogleXMLParserErrorDomain);
    // The code goes with the denied status here, and the message serves as both the description
    // and the failure reason.
    EXPECT_EQ(error.code(), 6);
    EXPECT_EQ(error.localizedDescription(), "The provided API key is invalid.");
    EXPECT_EQ(error.localizedFailureReason(), "The provided API key is invalid.");
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusRequestDenied);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes);
    // The route before the message is kept and the one after it is never read. A failed parse can
    // thus leave routes behind, so callers have to look at the error and not only at the list.
    EXPECT_EQ(routes->size(), 1u);

    // The synchronous form answers nil with the error.
    auto again = KSXMLParser::initWithUTF8String<TRGoogleDirectionsXMLParser>(xml);
    KSError syncError;
    // A fresh reader is used for the second parse. The return value is nil, yet the reader still
    // holds the route read before the message, as the lines below check.
    EXPECT_FALSE(again->parseResultRoutesWithError(&syncError));
    EXPECT_EQ(syncError.code(), 6);
    ASSERT_TRUE(again->resultRoutes());
    EXPECT_EQ(again->resultRoutes()->size(), 1u);

    // An empty message stops the parse all the same, without an error.
    std::string empty = "<DirectionsResponse><status>OVER_QUERY_LIMIT</status>"
                        "<error_message></error_message><route><leg>" +
                        stepXML("DRIVING", "_{oaH_uh{@gEgE", 47.6, 9.88) +
                        "</leg></route></DirectionsResponse>";
    // `error` still holds the failure from above; the helper overwrites it with the outcome of
    // this parse, so the check for no error is about the new text.
    auto stopped = parsedReader<TRGoogleDirectionsXMLParser>(empty, &error, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(error);
    EXPECT_EQ(stopped->parseResultStatus(), TRGoogleXMLParseResultStatusOverQueryLimit);
    // The message comes before the first route, so nothing was collected, and the reader answers
    // nil and not an empty list.
    EXPECT_FALSE(stopped->resultRoutes());
}

TEST(TRGoogleDirectionsXMLParser, TheSynchronousFormAnswersAnEmptyListForNoRoutes) {
    auto reader = KSXMLParser::initWithUTF8String<TRGoogleDirectionsXMLParser>(
        "<DirectionsResponse><status>ZERO_RESULTS</status></DirectionsResponse>");
    KSError error;
    auto routes = reader->parseResultRoutesWithError(&error);
    EXPECT_FALSE(error);
    // Present but empty means the service answered and found nothing, whereas nil goes with an
    // error. Callers can tell the two apart without reading the status.
    ASSERT_TRUE(routes);
    EXPECT_TRUE(routes->empty());
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusZeroResults);
}

TEST(TRGoogleDirectionsXMLParser, PointsInMainlandChinaAreTypedThere) {
    // A step in Beijing (GCJ-02 by default) and the overview with both types.
    std::string xml = "<DirectionsResponse><status>OK</status><route><leg>" +
                      stepXML("DRIVING", "_~orF_kmeU_@_@", 39.9, 116.4) +
                      "<end_location><lat>39.9001</lat><lng>116.4001</lng></end_location>"
                      "</leg><overview_polyline><points>_~orF_kmeU</points></overview_polyline>"
                      "</route></DirectionsResponse>";
    auto reader = parsedReader<TRGoogleDirectionsXMLParser>(xml);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes && routes->size() == 1);
    const auto& route = *(*routes)[0];
    // The type is chosen from the position, as the XML carries none. The step, the arrival, the
    // joined line and the overview are each checked, since mixing types within one route would
    // misplace its parts against each other.
    EXPECT_EQ(route.steps()[0]->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(route.steps()[1]->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(route.coordinateList()->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(route.overviewPolylineCoordinates()->recordCoordinateType(), TRCoordinateTypeGCJ02);
}

// The reader as the back end runs it: over a connection to a server, its
// completion on the connection's thread.
TEST(TRGoogleDirectionsXMLParser, ReadsAnAnswerFromAServer) {
    using tervio::test::HTTPAnswer;
    using tervio::test::HTTPRequest;
    // The handler ignores the path and sends the same body for any request; the request itself is
    // checked at the end, from the server's log.
    tervio::test::LocalHTTPServer server([](const HTTPRequest&) {
        HTTPAnswer answer;
        answer.headers = {{"Content-Type", "application/xml; charset=UTF-8"}};
        answer.body = kDirectionsAnswer;
        return answer;
    });
    auto reader = KSXMLParser::initWithURLStringTimeout<TRGoogleDirectionsXMLParser>(
        server.url("/maps/api/directions/xml?origin=a&destination=b"), 20);
    std::promise<std::pair<bool, KSError>> done;
    // The completion writes to `done` by reference from another thread, so the test has to wait
    // for it before leaving the scope. A promise takes one value, so a second completion would
    // throw.
    reader->startParseOnCancelOrCompletion([&done](bool canceled, const KSError& error) {
        done.set_value({canceled, error});
    });
    // Blocks until the completion has run. The status and the routes are read only after this
    // point, when the parse is over.
    auto [canceled, error] = done.get_future().get();
    EXPECT_FALSE(canceled);
    EXPECT_FALSE(error) << error.description();
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusOK);
    auto routes = reader->resultRoutes();
    ASSERT_TRUE(routes);
    EXPECT_EQ(routes->size(), 2u);
    // Exactly one request, so the reader neither retries nor asks twice, and the path keeps its
    // query string unchanged.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/maps/api/directions/xml?origin=a&destination=b");
}

TEST(TRGoogleDirectionsXMLParser, ACancelledRequestEndsWithStatus9AndNoRoutes) {
    using tervio::test::HTTPAnswer;
    using tervio::test::HTTPRequest;
    // Declared before the server, whose handler refers to it, so that it is destroyed after the
    // server.
    std::promise<void> asked;
    tervio::test::LocalHTTPServer server([&asked](const HTTPRequest&) {
        asked.set_value();
        HTTPAnswer answer;
        // The request is taken but gets no answer, which keeps the reader waiting until it is
        // cancelled.
        answer.silent = true;
        return answer;
    });
    auto reader = KSXMLParser::initWithURLStringTimeout<TRGoogleDirectionsXMLParser>(
        server.url("/maps/api/directions/xml"), 20);
    std::promise<bool> done;
    reader->startParseOnCancelOrCompletion(
        [&done](bool canceled, const KSError&) { done.set_value(canceled); });
    // Cancelling only once the request has reached the server makes this a cancel in mid-request,
    // not one before the connection exists.
    asked.get_future().wait();
    // The return value tells that there was a request to cancel. The completion still runs
    // afterwards, with its canceled flag set, so a caller gets its one call in this case too.
    EXPECT_TRUE(reader->cancel());
    EXPECT_TRUE(done.get_future().get());
    EXPECT_EQ(reader->parseResultStatus(), TRGoogleXMLParseResultStatusCanceled);
    // Nothing had arrived by then, so there is no list, not even an empty one.
    EXPECT_FALSE(reader->resultRoutes());
}
