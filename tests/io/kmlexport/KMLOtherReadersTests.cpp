// Documents the writer produces as other software reads them: xmllint
// checks the XML, and GDAL's two KML drivers list the features, which
// ogr2ogr hands over as GeoJSON (read here with nlohmann::json).

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "KMLExportTestSupport.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

struct Expected {
    std::string geometryType;
    std::vector<double> position; // longitude and latitude of one vertex
};

// Whether a GeoJSON geometry's coordinates hold the position (readers may
// start a ring anywhere).
bool holdsPosition(const nlohmann::json& coordinates, const std::vector<double>& position) {
    if (coordinates.is_array() && coordinates.size() >= 2 && coordinates[0].is_number())
        return std::fabs(coordinates[0].get<double>() - position[0]) < 1e-7 &&
               std::fabs(coordinates[1].get<double>() - position[1]) < 1e-7;
    if (coordinates.is_array())
        for (const auto& part : coordinates)
            if (holdsPosition(part, position))
                return true;
    return false;
}

} // namespace

TEST_F(KMLExportTest, OtherSoftwareReadsOurFiles) {
    auto layer = category("Sites");
    add(placemark("Well <A> & B", 45.7654321, 10.1234567), layer->itemID());
    add(placemark("Gate", -33.5, -70.25), layer->itemID());
    auto canal = std::make_shared<TRUserPolyline>();
    TRLocationCoordinate points[] = {{45.0, 10.0}, {45.25, 10.5}, {45.5, 11.0}};
    canal->setCoordinateList(
        std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 3));
    canal->setTitle(std::string("Canal"));
    canal->setShowOnMap(true);
    add(canal, layer->itemID());
    auto park = std::make_shared<TRUserRegion>();
    park->setRecordBoundingRegionWithType({{0.5, 0.5}, {4.75, 4.25}}, TRCoordinateTypeReal);
    park->setTitle(std::string("Park"));
    park->setShowOnMap(true);
    add(park, layer->itemID());

    KSError error;
    ASSERT_TRUE(exportItems({layer}, baseOptions(), &error)) << error.description();
    CommandResult lint = runCommand("xmllint --noout " + shellQuoted(destination_) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;

    const std::map<std::string, Expected> expected = {
        {"Well <A> & B", {"Point", {10.1234567, 45.7654321}}},
        {"Gate", {"Point", {-70.25, -33.5}}},
        {"Canal", {"LineString", {11.0, 45.5}}},
        {"Park", {"Polygon", {4.25, 0.5}}},
    };
    // Each driver in turn, the other one skipped.
    for (const char* skipped : {"LIBKML", "KML"}) {
        SCOPED_TRACE(skipped);
        CommandResult listed =
            runCommand(KSFormat("ogrinfo --config GDAL_SKIP %s -ro -al -q %@ 2>&1", skipped,
                                shellQuoted(destination_)));
        ASSERT_EQ(listed.status, 0) << listed.output;
        for (const auto& [name, shape] : expected)
            EXPECT_NE(listed.output.find(name), std::string::npos) << name << listed.output;

        CommandResult converted = runCommand(
            KSFormat("ogr2ogr --config GDAL_SKIP %s -f GeoJSON /vsistdout/ %@ 2>/dev/null", skipped,
                     shellQuoted(destination_)));
        ASSERT_EQ(converted.status, 0) << converted.output;
        auto json = nlohmann::json::parse(converted.output, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << converted.output;
        std::map<std::string, nlohmann::json> byName;
        for (const auto& feature : json["features"])
            byName[feature["properties"].value("Name", feature["properties"].value("name", ""))] =
                feature;
        EXPECT_EQ(byName.size(), expected.size()) << converted.output;
        for (const auto& [name, shape] : expected) {
            ASSERT_TRUE(byName.count(name)) << name << converted.output;
            const auto& geometry = byName[name]["geometry"];
            std::string type = geometry["type"];
            EXPECT_NE(type.find(shape.geometryType), std::string::npos) << name << " " << type;
            EXPECT_TRUE(holdsPosition(geometry["coordinates"], shape.position))
                << name << geometry.dump();
        }
    }
}
