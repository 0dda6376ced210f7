// Documents the writer produces as other software reads them: xmllint
// checks the XML, and GDAL's two KML drivers list the features, which
// ogr2ogr hands over as GeoJSON (read here with nlohmann::json).

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "KMLExportTestSupport.h"
#include "foundation/values/DTValue.h"
#include "model/property/TRPropertyItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

// The geometry type and a single vertex to look for, enough to catch swapped axes without
// depending on vertex order.
struct Expected {
    std::string geometryType;
    std::vector<double> position; // longitude and latitude of one vertex
};

// Whether a GeoJSON geometry's coordinates hold the position (readers may
// start a ring anywhere).
bool holdsPosition(const nlohmann::json& coordinates, const std::vector<double>& position) {
    // An array that starts with a number is one position; a third number, the altitude, is
    // ignored. The tolerance of 1e-7 degrees absorbs rounding in the seventh decimal, as in
    // 10.1234567.
    if (coordinates.is_array() && coordinates.size() >= 2 && coordinates[0].is_number())
        return std::fabs(coordinates[0].get<double>() - position[0]) < 1e-7 &&
               std::fabs(coordinates[1].get<double>() - position[1]) < 1e-7;
    // Other arrays are searched depth first, so one function serves a Point's flat pair, a
    // LineString's list and a Polygon's list of rings.
    if (coordinates.is_array())
        for (const auto& part : coordinates)
            if (holdsPosition(part, position))
                return true;
    return false;
}

// Whether a JSON value is a whole number, a fraction or else.
std::string jsonKind(const nlohmann::json& value) {
    // Integers are tested first, signed and unsigned alike, so 42 gives "integer" and 12.5 gives
    // "real"; anything else gives the library's type name, such as "string".
    if (value.is_number_integer())
        return "integer";
    return value.is_number_float() ? "real" : value.type_name();
}

// A value of a public property as the item editor stores what was typed.
struct TypedValue {
    std::string property;
    TRPropertyValueType valueType;
    std::string text;
};

// One field of a feature as GDAL's LIBKML driver reads it: the type ogrinfo
// names, the value it prints and the JSON kind ogr2ogr gives it.
struct ReadField {
    std::string name;
    std::string ogrType;
    std::string ogrValue;
    nlohmann::json json;
};

// Stores all values for one item in a single update and stops at the first failure.
void storeValues(uint64_t itemID, const std::vector<TypedValue>& values) {
    KSError error;
    EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        for (const TypedValue& v : values) {
            // An id of 0 means no such property yet, and only then is one added. The lookup goes
            // by name and value type, so when the second item also has "Count" it reuses the first
            // one's property instead of declaring another.
            uint64_t propertyID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
                v.property, TRItemPropertyTypeUserDefine, v.valueType, 0);
            if (propertyID == 0 && !dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                                       v.property, TRItemPropertyTypeUserDefine, v.valueType,
                                       std::nullopt, &propertyID, e))
                return false;
            // The typed text is converted by the property's value type, so "42" for an Int32
            // property is stored as a value of that type and not as text.
            DTValue value = TRPropertyItem::valueWithFormattedStringOfValueType(
                std::optional<std::string_view>(v.text), v.valueType);
            if (!dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e))
                return false;
        }
        return true;
    })) << error.description();
}

} // namespace

// Stores one item of each geometry kind, exports them once, then compares what the XML tools and
// both GDAL drivers make of the file.
TEST_F(KMLExportTest, OtherSoftwareReadsOurFiles) {
    auto layer = category("Sites");
    // The title holds characters XML must escape, and the "Note" value "a<b" below does the same
    // for property data. The readers must give both back unescaped.
    auto well = add(placemark("Well <A> & B", 45.7654321, 10.1234567), layer->itemID());
    auto gate = add(placemark("Gate", -33.5, -70.25), layer->itemID());
    auto canal = std::make_shared<TRUserPolyline>();
    TRLocationCoordinate points[] = {{45.0, 10.0}, {45.25, 10.5}, {45.5, 11.0}};
    canal->setCoordinateList(
        std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 3));
    canal->setTitle(std::string("Canal"));
    canal->setShowOnMap(true);
    add(canal, layer->itemID());
    auto park = std::make_shared<TRUserRegion>();
    // The two pairs are opposite corners, latitude first. The vertex expected below, longitude
    // 4.25 and latitude 0.5, joins the second corner's longitude with the first one's latitude.
    park->setRecordBoundingRegionWithType({{0.5, 0.5}, {4.75, 4.25}}, TRCoordinateTypeReal);
    park->setTitle(std::string("Park"));
    park->setShowOnMap(true);
    add(park, layer->itemID());
    storeValues(well->itemID(), {{"Count", TRPropertyValueTypeInt32, "42"},
                                 {"Depth", TRPropertyValueTypeDouble, "12.5"},
                                 {"Height", TRPropertyValueTypeNumber, "-3.25"},
                                 {"Checked", TRPropertyValueTypeBool, "1"},
                                 {"Note", TRPropertyValueTypeText, "a<b"}});
    storeValues(gate->itemID(), {{"Count", TRPropertyValueTypeInt32, "-7"},
                                 {"Checked", TRPropertyValueTypeBool, "0"}});

    platform::Dictionary options = baseOptions();
    // baseOptions() turns this off; the Schema and field checks below depend on it.
    options[TRExportOptionCustomPropertiesToExtendedData] = platform::Value(true);
    KSError error;
    ASSERT_TRUE(exportItems({layer}, options, &error)) << error.description();
    // Standard error is merged into the output so that a failed check shows xmllint's own message.
    CommandResult lint = runCommand("xmllint --noout " + shellQuoted(destination_) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;
    // The types our Schema declares, which the readers below go by.
    std::string declared = runPython(R"PY(
import sys, json, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
root = ET.parse(sys.stdin.read()).getroot()
print(json.dumps({f.get('name'): f.get('type') for s in root.iter(K + 'Schema')
                  if s.get('id') == 'TervioCustomProperties' for f in s.iter(K + 'SimpleField')}))
)PY",
                                     destination_);
    // JSON objects compare without regard to key order, so the order of the declarations doesn't
    // matter. Output that can't be parsed is discarded and compares unequal, which fails the check
    // and prints it.
    EXPECT_EQ(nlohmann::json::parse(declared, nullptr, false),
              nlohmann::json::parse(R"({"Count": "int", "Depth": "double", "Height": "double",
                                        "Checked": "bool", "Note": "string"})"))
        << declared;

    // Positions are longitude first, the reverse of the coordinates stored above. The canal is
    // looked up by its last point, stored as {45.5, 11.0}.
    const std::map<std::string, Expected> expected = {
        {"Well <A> & B", {"Point", {10.1234567, 45.7654321}}},
        {"Gate", {"Point", {-70.25, -33.5}}},
        {"Canal", {"LineString", {11.0, 45.5}}},
        {"Park", {"Polygon", {4.25, 0.5}}},
    };
    // Fields typed by our Schema: int as Integer, both kinds of double as
    // Real; LIBKML has no Boolean kind and reads bool as Integer.
    const std::map<std::string, std::vector<ReadField>> fields = {
        {"Well <A> & B",
         {{"Count", "Integer", "42", 42},
          {"Depth", "Real", "12.5", 12.5},
          {"Height", "Real", "-3.25", -3.25},
          {"Checked", "Integer", "1", 1},
          {"Note", "String", "a<b", "a<b"}}},
        {"Gate", {{"Count", "Integer", "-7", -7}, {"Checked", "Integer", "0", 0}}},
    };
    // Each driver in turn, the other one skipped.
    for (const char* skipped : {"LIBKML", "KML"}) {
        // Adds the skipped driver's name to every failure in this pass, since both passes run the
        // same checks.
        SCOPED_TRACE(skipped);
        CommandResult listed =
            runCommand(KSFormat("ogrinfo --config GDAL_SKIP %s -ro -al -q %@ 2>&1", skipped,
                                shellQuoted(destination_)));
        ASSERT_EQ(listed.status, 0) << listed.output;
        for (const auto& [name, shape] : expected)
            EXPECT_NE(listed.output.find(name), std::string::npos) << name << listed.output;
        // Skipping KML leaves LIBKML to open the file, and that is the pass in which the typed
        // fields must appear.
        bool readsSchemaData = std::string(skipped) == "KML";
        for (const auto& [name, read] : fields)
            for (const ReadField& field : read) {
                // For example "  Count (Integer) = 42" and a line break. The break keeps 42 from
                // matching a longer number such as 421. The whole listing is searched, which works
                // because the two placemarks have different values for the fields they share.
                std::string line =
                    "  " + field.name + " (" + field.ogrType + ") = " + field.ogrValue + "\n";
                // GDAL's KML driver reads no SimpleData at all.
                EXPECT_EQ(listed.output.find(line) != std::string::npos, readsSchemaData)
                    << name << " " << line << listed.output;
            }

        // Standard error is dropped here, unlike above, because a warning mixed into standard
        // output would spoil the GeoJSON.
        CommandResult converted = runCommand(
            KSFormat("ogr2ogr --config GDAL_SKIP %s -f GeoJSON /vsistdout/ %@ 2>/dev/null", skipped,
                     shellQuoted(destination_)));
        ASSERT_EQ(converted.status, 0) << converted.output;
        auto json = nlohmann::json::parse(converted.output, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << converted.output;
        std::map<std::string, nlohmann::json> byName;
        // Takes "Name", else "name", else an empty string as the key, so either spelling of the
        // field works.
        for (const auto& feature : json["features"])
            byName[feature["properties"].value("Name", feature["properties"].value("name", ""))] =
                feature;
        // An extra feature under another name, or one without a name, would raise the count above
        // the four expected.
        EXPECT_EQ(byName.size(), expected.size()) << converted.output;
        for (const auto& [name, shape] : expected) {
            // Checked before the lookup, because operator[] on the map would insert an empty entry
            // for a missing name.
            ASSERT_TRUE(byName.count(name)) << name << converted.output;
            const auto& geometry = byName[name]["geometry"];
            std::string type = geometry["type"];
            // A substring match, so a reader may also hand the shape over as the Multi form, such
            // as MultiLineString.
            EXPECT_NE(type.find(shape.geometryType), std::string::npos) << name << " " << type;
            EXPECT_TRUE(holdsPosition(geometry["coordinates"], shape.position))
                << name << geometry.dump();
        }
        for (const auto& [name, read] : fields) {
            const auto& properties = byName[name]["properties"];
            for (const ReadField& field : read) {
                // The other driver must not show the field at all, so there is no value to
                // compare.
                if (!readsSchemaData) {
                    EXPECT_FALSE(properties.contains(field.name)) << name << properties.dump();
                    continue;
                }
                ASSERT_TRUE(properties.contains(field.name)) << name << properties.dump();
                EXPECT_EQ(properties[field.name], field.json) << name << " " << field.name;
                // JSON equality treats 42 and 42.0 as equal, so the kind is compared as well to
                // catch an integer that was read as a real.
                EXPECT_EQ(jsonKind(properties[field.name]), jsonKind(field.json))
                    << name << " " << field.name << properties.dump();
            }
        }
    }
}
