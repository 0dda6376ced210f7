// Extended data of KML files read into the scratch store: schema fields as
// typed public properties, their values, untyped Data, track arrays, the
// marks of the program's own writer and feature-class bindings.

#include <nlohmann/json.hpp>

#include "io/kmlextended/KMLExtendedDataTestSupport.h"

namespace tervio::test {
namespace {

using ExtendedDataTest = KMLExtendedDataTest;

TEST_F(ExtendedDataTest, SchemaFieldTypesGivePropertiesOfTheirValueTypes) {
    // Both SchemaData elements of the placemark are empty, so the properties must come from the
    // reference to a schema alone, without any value. The schema "unused" is referred to by
    // nothing and must leave no property behind.
    std::string kml = kmlDocument(
        "<Schema id=\"s1\" name=\"s1\">"
        "<SimpleField name=\"Depth\" type=\"xsd:double\"><displayName>Water depth</displayName>"
        "</SimpleField>"
        "<SimpleField name=\"Count\" type=\"uint\"/>"
        "<SimpleField name=\"Picture\" type=\"dtx:mediaref\"/>"
        "<SimpleField name=\"Kind\" type=\"long\"/>"
        "<SimpleField name=\"Open\" type=\"xsd:bool\"/>"
        "<SimpleField name=\"Manual\" type=\"dtx:fileref\"/>"
        "<SimpleField name=\"Untyped\"/>"
        "<SimpleField name=\"Hidden\" type=\"string\" id=\"com.kesora.tervio.field\"/>"
        "<gx:SimpleArrayField name=\"Speeds\" type=\"float\"/>"
        "<gx:SimpleArrayField name=\"Notes\" type=\"long\"/>"
        "</Schema>"
        "<Schema id=\"com.kesora.tr.custom-property.media\"><SimpleField name=\"Snapshot\" "
        "type=\"int\"/></Schema>"
        "<Schema id=\"unused\"><SimpleField name=\"NeverUsed\" type=\"int\"/></Schema>" +
        placemark("P", "<SchemaData schemaUrl=\"#s1\"/>"
                       "<SchemaData schemaUrl=\"#com.kesora.tr.custom-property.media\"/>"));
    ASSERT_TRUE(read(kml).ok);

    // Read back by python3's sqlite3: name -> [property type, value type].
    std::string output =
        runPython("import sqlite3, sys, json\n"
                  "c = sqlite3.connect(sys.stdin.read())\n"
                  "print(json.dumps({n: [t, v] for n, t, v in c.execute("
                  "'SELECT name, type, value_type FROM t_property WHERE type IN (2, 4)')}))\n",
                  scratchFolder_ + "/data.sdb");
    nlohmann::json properties = nlohmann::json::parse(output);

    struct Case {
        const char* property;
        int propertyType;
        int valueType;
    };
    // A display name replaces the field's name, so "Depth" is looked for as "Water depth". A field
    // without a type gets the same value type as a "long" one, 1. Array fields differ in the
    // property type, 4 instead of 2. "Snapshot" is declared as int, but its schema's id makes it
    // 20, the value type that dtx:mediaref gives "Picture".
    const Case cases[] = {
        {"Water depth", 2, 13}, {"Count", 2, 11},    {"Picture", 2, 20}, {"Kind", 2, 1},
        {"Open", 2, 12},        {"Manual", 2, 21},   {"Untyped", 2, 1},  {"Speeds", 4, 113},
        {"Notes", 4, 110},      {"Snapshot", 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_TRUE(properties.contains(c.property)) << output;
        EXPECT_EQ(properties[c.property][0], c.propertyType);
        EXPECT_EQ(properties[c.property][1], c.valueType);
    }
    // Each name is missing for its own reason: "Depth" gave way to its display name, "Hidden" has
    // an id with the program's own prefix, and "NeverUsed" belongs to a schema that no placemark
    // refers to.
    for (const char* absent : {"Depth", "Hidden", "NeverUsed"})
        EXPECT_FALSE(properties.contains(absent)) << absent << " in " << output;
}

TEST_F(ExtendedDataTest, SimpleDataValuesLandOnTheirFieldsOnly) {
    std::string schema = "<Schema id=\"s1\">"
                         "<SimpleField name=\"Depth\" type=\"xsd:double\"><displayName>Water "
                         "depth</displayName></SimpleField>"
                         "<SimpleField name=\"Count\" type=\"uint\"/>"
                         "<SimpleField name=\"Kind\" type=\"long\"/>"
                         "</Schema>";
    // "abc" in a field of type long shows that the text is kept even when it is no number. "Nope"
    // has no field in the schema. The second "Kind" bears an id of the program's own and must not
    // replace "abc" with "own".
    std::string values = "<SimpleData name=\"Depth\">2.5</SimpleData>"
                         "<SimpleData name=\"Count\">7</SimpleData>"
                         "<SimpleData name=\"Kind\">abc</SimpleData>"
                         "<SimpleData name=\"Nope\">x</SimpleData>"
                         "<SimpleData name=\"Kind\" id=\"com.kesora.tervio.v\">own</SimpleData>";
    // The three placemarks hold identical values and differ only in the schemaUrl: a fragment that
    // resolves, the same id without "#", and a fragment that names no schema. Only the first may
    // store anything.
    std::string kml = kmlDocument(
        schema + placemark("Good", "<SchemaData schemaUrl=\"#s1\">" + values + "</SchemaData>") +
        placemark("NoHash", "<SchemaData schemaUrl=\"s1\">" + values + "</SchemaData>") +
        placemark("Missing", "<SchemaData schemaUrl=\"#nothing\">" + values + "</SchemaData>"));
    ASSERT_TRUE(read(kml).ok);

    struct Case {
        const char* item;
        const char* property;
        std::optional<std::string> value;
    };
    // Empty braces stand for no stored value, which is not the same as an empty text.
    const Case cases[] = {
        {"Good", "Water depth", "2.5"}, {"Good", "Count", "7"},         {"Good", "Kind", "abc"},
        {"NoHash", "Water depth", {}},  {"NoHash", "Kind", {}},         {"Missing", "Kind", {}},
        {"Good", "Nope", {}},           {"Missing", "Water depth", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.property);
        uint64_t itemID = scratchItemNamed(c.item);
        // An item that was not imported would also have no values, so without this check the rows
        // that expect none could pass for the wrong reason.
        ASSERT_NE(itemID, 0u);
        EXPECT_EQ(scratchValueText(itemID, c.property), c.value);
    }
}

// GIS writers put a layer's Schema after its Placemarks; the first pass
// finds it, and a Schema inside the tree wins over a later namesake.
TEST_F(ExtendedDataTest, ASchemaAfterThePlacemarksUsingItStillTypesTheirValues) {
    std::string late = "<Schema id=\"late\"><SimpleField name=\"Depth\" type=\"xsd:double\"/>"
                       "</Schema>";
    // The two placemarks lie in separate folders, both before the schema, so the definition has to
    // be known from the first item on and still hold in the next folder.
    std::string kml = kmlDocument(
        "<Folder>" +
        placemark("First", "<SchemaData schemaUrl=\"#late\"><SimpleData name=\"Depth\">2.5"
                           "</SimpleData></SchemaData>") +
        "</Folder><Folder>" +
        placemark("Second", "<SchemaData schemaUrl=\"#late\"><SimpleData name=\"Depth\">4"
                            "</SimpleData></SchemaData>") +
        "</Folder>" + late);
    ASSERT_TRUE(read(kml).ok);
    EXPECT_EQ(scratchValueText(scratchItemNamed("First"), "Depth"), "2.5");
    EXPECT_EQ(scratchValueText(scratchItemNamed("Second"), "Depth"), "4");
    std::string output =
        runPython("import sqlite3, sys\n"
                  "c = sqlite3.connect(sys.stdin.read())\n"
                  "print(c.execute(\"SELECT value_type FROM t_property WHERE name = 'Depth'\")"
                  ".fetchall())\n",
                  scratchFolder_ + "/data.sdb");
    // Exactly one row means that both placemarks share one property. The 13 is the value type a
    // double field also gets when its schema comes first; an untyped field would give 1.
    EXPECT_EQ(output, "[(13,)]\n");
}

TEST_F(ExtendedDataTest, DataElementsStoreNamedValuesOfAnyType) {
    struct Case {
        const char* data;
        const char* property;
        std::optional<std::string> value;
    };
    // The display name wins over the name attribute, which serves when there is none. An element
    // without a value stores nothing, with or without a display name, and neither does one whose
    // id has the program's own prefix.
    const Case cases[] = {
        {"<Data name=\"code\"><displayName>Site code</displayName><value>A-7</value></Data>",
         "Site code", "A-7"},
        {"<Data name=\"plain\"><value>42</value></Data>", "plain", "42"},
        {"<Data name=\"novalue\"><displayName>No value</displayName></Data>", "No value", {}},
        {"<Data name=\"novalue2\"/>", "novalue2", {}},
        {"<Data name=\"own\" id=\"com.kesora.tervio.d\"><value>x</value></Data>", "own", {}},
    };
    std::string body;
    // One placemark per case, D0 to D4, lets a single read cover the whole table; the second loop
    // finds each item again by the same name.
    for (size_t i = 0; i < std::size(cases); ++i)
        body += placemark(KSFormat("D%d", int(i)), cases[i].data);
    ASSERT_TRUE(read(kmlDocument(body)).ok);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.data);
        uint64_t itemID = scratchItemNamed(KSFormat("D%d", int(i)));
        ASSERT_NE(itemID, 0u);
        EXPECT_EQ(scratchValueText(itemID, c.property), c.value);
        // The value type is 9 even for "42", since Data declares no type and none is guessed from
        // the text. Cases that store nothing are left out because they need not have a property;
        // the default of -1 tells a missing row from a wrong type.
        if (c.value) {
            EXPECT_EQ(scratch_->sqliteDB()->queryIntWithDefaultValueSql(
                          -1, "SELECT value_type FROM t_property WHERE name = ?", c.property),
                      9);
        }
    }
}

TEST_F(ExtendedDataTest, TrackArraysAreJoinedWhenTheyHoldMoreThanOneCharacter) {
    struct Case {
        std::vector<std::string> values;
        std::optional<std::string> stored;
    };
    // Values are joined with commas. To keep the joined text unambiguous, a comma inside a value
    // becomes a backslash and "1", and a backslash is doubled: "a,b" and "c" give a\1b,c. The
    // length that counts is that of the joined text, so "1" alone is dropped, while "12" alone and
    // "1" with "2", joined to the three characters 1,2, are stored.
    const Case cases[] = {
        {{"1"}, std::nullopt},
        {{"1", "2"}, "1,2"},
        {{"a,b", "c"}, "a\\1b,c"},
        {{"12"}, "12"},
        // One character of two bytes is still one character.
        {{"\xC3\xA9"}, std::nullopt},
        {{"\xC3\xA9", "\xC3\xA8"}, "\xC3\xA9,\xC3\xA8"},
        {{"a\\b", "c"}, "a\\\\b,c"},
    };
    std::string body = "<Schema id=\"t\"><gx:SimpleArrayField name=\"Notes\" type=\"string\"/>"
                       "</Schema>";
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The values go into the XML unescaped, so a new case must not contain "<" or "&" in plain
        // form.
        std::string array = "<gx:SimpleArrayData name=\"Notes\">";
        for (const std::string& value : cases[i].values)
            array += "<gx:value>" + value + "</gx:value>";
        array += "</gx:SimpleArrayData>";
        body += trackPlacemark(KSFormat("T%d", int(i)),
                               "<SchemaData schemaUrl=\"#t\">" + array + "</SchemaData>");
    }
    ASSERT_TRUE(read(kmlDocument(body)).ok);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        uint64_t itemID = scratchItemNamed(KSFormat("T%d", int(i)));
        ASSERT_NE(itemID, 0u);
        EXPECT_EQ(scratchValueText(itemID, "Notes"), cases[i].stored);
    }
}

// The program's writer puts its own SchemaData beside the one of the
// arrays; the arrays are read from the SchemaData that holds them.
TEST_F(ExtendedDataTest, TrackArraysAreKeptWhenAnotherSchemaDataFollows) {
    std::string arrays = "<SchemaData schemaUrl=\"#t\"><gx:SimpleArrayData name=\"Speeds\">"
                         "<gx:value>1.5</gx:value><gx:value>2</gx:value>"
                         "</gx:SimpleArrayData></SchemaData>";
    // The document declares no Schema for this url; it is one of the program's own marks and is
    // recognised by its name.
    std::string label = "<SchemaData schemaUrl=\"#TervioSystemData\">"
                        "<SimpleData name=\"LABEL_EXPR\">x</SimpleData></SchemaData>";
    // Both orders are tried, since a reader that keeps only the first or only the last SchemaData
    // would pass one of them and lose the arrays in the other.
    ASSERT_TRUE(read(kmlDocument("<Schema id=\"t\"><gx:SimpleArrayField name=\"Speeds\" "
                                 "type=\"float\"/></Schema>" +
                                 trackPlacemark("First", arrays + label) +
                                 trackPlacemark("Last", label + arrays)))
                    .ok);
    for (const char* name : {"First", "Last"}) {
        SCOPED_TRACE(name);
        uint64_t itemID = scratchItemNamed(name);
        ASSERT_NE(itemID, 0u);
        // The values keep the text they had in the file: "2" stays "2" although the field is a
        // float.
        EXPECT_EQ(scratchValueText(itemID, "Speeds"), std::optional<std::string>("1.5,2"));
    }
}

TEST_F(ExtendedDataTest, LinkGUIDsAreRecordedOnlyWhenSynchronisingByGUID) {
    // The lists are separated by commas, and the spaces around an entry do not belong to it: "a ,
    // b" gives "a" and "b", and " c" gives "c".
    std::string kml =
        kmlDocument(placemark("L", "<SchemaData schemaUrl=\"#TervioSystemRelationship\">"
                                   "<SimpleData name=\"LINK_FROM\">a , b</SimpleData>"
                                   "<SimpleData name=\"LINK_TO\"> c</SimpleData>"
                                   "</SchemaData>"));
    struct Case {
        bool sync;
        std::vector<std::string> from;
        std::vector<std::string> to;
    };
    // The same document is read with and without synchronising, so the flag alone accounts for the
    // difference.
    const Case cases[] = {{true, {"a", "b"}, {"c"}}, {false, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sync);
        Read result = read(kml, c.sync);
        ASSERT_TRUE(result.ok);
        uint64_t itemID = scratchItemNamed("L");
        ASSERT_NE(itemID, 0u);
        // The count comes first because operator[] would insert an empty list for a missing item,
        // and the size check below would then find one entry where none was recorded.
        EXPECT_EQ(result.linkFrom.count(itemID) ? result.linkFrom[itemID]
                                                : std::vector<std::string>(),
                  c.from);
        EXPECT_EQ(result.linkTo.count(itemID) ? result.linkTo[itemID] : std::vector<std::string>(),
                  c.to);
        // Without synchronising there must be no entry at all, not merely an empty list for the
        // item.
        EXPECT_EQ(result.linkFrom.size(), c.from.empty() ? 0u : 1u);
    }
}

TEST_F(ExtendedDataTest, LabelExpressionOfTheProgramsWriterBecomesTheLabelText) {
    ASSERT_TRUE(read(kmlDocument(placemark("E", "<SchemaData schemaUrl=\"#TervioSystemData\">"
                                                "<SimpleData name=\"LABEL_EXPR\">[Name] "
                                                "m</SimpleData></SchemaData>")))
                    .ok);
    uint64_t itemID = scratchItemNamed("E");
    ASSERT_NE(itemID, 0u);
    // The expression is stored as written: "[Name]" is not replaced with the item's name, "E",
    // during the import.
    EXPECT_EQ(
        scratch_->sqliteDB()->queryString("SELECT short_name FROM t_item WHERE id = ?", itemID),
        std::optional<std::string>("[Name] m"));
}

} // namespace
} // namespace tervio::test
