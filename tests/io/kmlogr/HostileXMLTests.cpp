// KML files that attack the XML layer: entity expansion bombs, external
// entities and XIncludes naming a local file, and nesting far too deep.
// Whatever the reader answers, it answers in bounded time and memory, and
// neither an expansion nor the file's text reaches an item, in a whole
// import (store read with the sqlite3 program, the store file's bytes
// searched) or in the parse-only mode.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "KMLOGRTestSupport.h"
#include "model/item/TRItem.h"

using namespace tervio::test;

namespace {

constexpr const char* kSecret = "TOP-SECRET-7f3a9c-do-not-import";
constexpr const char* kLaugh = "lolLOLlol";

// The peak resident size of the process so far, in KiB.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A Placemark that uses `ref` in every text an item keeps (the name, the
// description that becomes the note, the values of a schema field and of
// an untyped Data), then a plain one.
std::string placemarksUsing(const std::string& ref) {
    return KSFormat(R"(<Document><name>Doc</name>
<Schema name="s" id="s"><SimpleField name="leak" type="string"/></Schema>
<Placemark><name>%@</name><description>%@</description>
<ExtendedData><SchemaData schemaUrl="#s"><SimpleData name="leak">%@</SimpleData></SchemaData>
<Data name="untyped"><value>%@</value></Data></ExtendedData>
<Point><coordinates>10,20</coordinates></Point></Placemark>
<Placemark><name>Plain</name><Point><coordinates>11,21</coordinates></Point></Placemark>
</Document>)",
                    ref, ref, ref, ref);
}

std::string kmlWithDoctype(const std::string& doctype, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE kml [\n" + doctype +
           "]>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">" + body + "</kml>\n";
}

// Ten levels of ten references each: 10^9 copies of the text once expanded.
std::string billionLaughs() {
    std::string doctype = KSFormat("<!ENTITY l0 \"%s\">\n", kLaugh);
    for (int level = 1; level <= 9; ++level) {
        std::string refs;
        for (int i = 0; i < 10; ++i)
            refs += KSFormat("&l%d;", level - 1);
        doctype += KSFormat("<!ENTITY l%d \"%@\">\n", level, refs);
    }
    return kmlWithDoctype(doctype, placemarksUsing("&l9;"));
}

// One entity of 64 KiB used 4,000 times in each of four texts: no nesting,
// 1 GB once expanded.
std::string quadraticBlowup() {
    std::string big;
    while (big.size() < 65536)
        big += kLaugh;
    std::string refs;
    for (int i = 0; i < 4000; ++i)
        refs += "&big;";
    std::string doctype = "<!ENTITY big \"" + big + "\">\n";
    std::string body = placemarksUsing(refs);
    return kmlWithDoctype(doctype, body);
}

std::string externalEntity(const std::string& secretPath) {
    return kmlWithDoctype(KSFormat("<!ENTITY secret SYSTEM \"file://%@\">\n", secretPath),
                          placemarksUsing("&secret;"));
}

// A parameter entity reads the secret file into the internal subset, and
// an entity carries it on.
std::string externalParameterEntity(const std::string& secretPath) {
    return kmlWithDoctype(KSFormat("<!ENTITY %% ext SYSTEM \"file://%@\">\n%%ext;\n"
                                   "<!ENTITY secret \"[%%ext;]\">\n",
                                   secretPath),
                          placemarksUsing("&secret;"));
}

std::string externalDTD(const std::string& dtdPath) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE kml SYSTEM \"file://" + dtdPath +
           "\">\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">" + placemarksUsing("&secret;") +
           "</kml>\n";
}

// Folders nested far deeper than any real file, around one Placemark.
std::string deepNesting() {
    std::string body = "<Document>";
    for (int i = 0; i < 100000; ++i)
        body += "<Folder><name>deep</name>";
    body += "<Placemark><name>Plain</name><Point><coordinates>11,21</coordinates></Point>"
            "</Placemark>";
    for (int i = 0; i < 100000; ++i)
        body += "</Folder>";
    return "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">" + body +
           "</Document></kml>\n";
}

struct HostileCase {
    const char* label;
    // The forbidden text that must reach no item.
    const char* forbidden;
    std::string (*document)(const std::string& home);
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.label;
}

const HostileCase kHostileCases[] = {
    {"BillionLaughs", "lolLOLlollolLOLlol", [](const std::string&) { return billionLaughs(); }},
    {"QuadraticBlowup", "lolLOLlollolLOLlol", [](const std::string&) { return quadraticBlowup(); }},
    {"ExternalEntity", kSecret,
     [](const std::string& home) { return externalEntity(home + "/secret.txt"); }},
    {"ExternalParameterEntity", kSecret,
     [](const std::string& home) { return externalParameterEntity(home + "/secret.txt"); }},
    {"ExternalDTD", kSecret,
     [](const std::string& home) { return externalDTD(home + "/secret.dtd"); }},
    {"XInclude", kSecret,
     [](const std::string& home) {
         return kmlWithDoctype(
             "", placemarksUsing("<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
                                 "href=\"file://" +
                                 home + "/secret.txt\" parse=\"text\"/>"));
     }},
    {"DeepNesting", "lolLOLlollolLOLlol", [](const std::string&) { return deepNesting(); }},
};

class HostileXMLTest : public KMLImportTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        KMLImportTest::SetUp();
        ASSERT_TRUE(writeHomeFile("secret.txt", kSecret));
        // A DTD whose only use would be to bring the secret in.
        ASSERT_TRUE(writeHomeFile("secret.dtd", KSFormat("<!ENTITY secret SYSTEM \"file://%@\">\n",
                                                         homePath("secret.txt"))));
        path_ = homePath("hostile.kml");
        ASSERT_TRUE(writeHomeFile("hostile.kml", GetParam().document(testHome())));
    }

    // Runs the step, expecting it to end within the time and to raise the
    // process's peak memory by less than the bound.
    template <typename Step> void bounded(const char* what, Step step) {
        long before = peakResidentKiB();
        auto start = std::chrono::steady_clock::now();
        step();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 30.0) << what;
        EXPECT_LT(peakResidentKiB() - before, 256L * 1024) << what << ": peak memory grew (KiB)";
    }

    std::string path_;
};

TEST_P(HostileXMLTest, ImportKeepsNeitherExpansionNorFileText) {
    std::string forbidden = GetParam().forbidden;
    // Strict, then going on past the XML errors that are not fatal.
    size_t imports = 0;
    for (bool ignoreCommonError : {false, true}) {
        platform::Dictionary options = defaultOptions();
        KSDictionary::setIgnoreCommonError(options, ignoreCommonError);
        bool imported = false;
        KSError error;
        bounded("import", [&] { imported = importKML(path_, &error, options); });
        expectNoImportLeftovers();
        if (!imported) {
            EXPECT_FALSE(error.description().empty()) << "a failed import says why";
            continue;
        }
        // What does not depend on the entities comes in, once per import.
        EXPECT_EQ(sqliteRows("SELECT i.id FROM t_item i JOIN t_place p ON p.item_id = i.id "
                             "WHERE i.name = 'Plain' AND p.latitude = 21 AND p.longitude = 11")
                      .size(),
                  ++imports)
            << "ignoreCommonError " << ignoreCommonError;
    }

    // The texts items keep: names, styles and property values (the note is
    // one of them).
    for (const auto& row : sqliteRows(
             "SELECT name AS text FROM t_item UNION ALL SELECT description FROM t_item UNION ALL "
             "SELECT style FROM t_item UNION ALL SELECT CAST(value AS TEXT) FROM t_property_lkp "
             "UNION ALL SELECT name FROM t_property")) {
        if (row["text"].is_string()) {
            std::string text = row["text"];
            EXPECT_EQ(text.find(forbidden), std::string::npos) << text.substr(0, 200);
            EXPECT_EQ(text.find(kLaugh), std::string::npos) << text.substr(0, 200);
        }
    }
    // Nor anywhere in the store file's bytes.
    std::string bytes = readFile(TRUserDataDAO::databaseFilePath());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find(forbidden), std::string::npos);
    EXPECT_EQ(bytes.find(kLaugh), std::string::npos);
    // The store keeps working.
    EXPECT_EQ(sqliteRows("PRAGMA integrity_check")[0]["integrity_check"], "ok");
}

TEST_P(HostileXMLTest, ParseOnlyKeepsNeitherExpansionNorFileText) {
    std::string forbidden = GetParam().forbidden;
    std::optional<std::vector<std::shared_ptr<TRItem>>> items;
    KSError error;
    bounded("parse",
            [&] { items = TRKMLParser::initWithFilePath(path_)->parseResultItems(&error); });
    if (!items)
        return;
    for (const auto& item : *items) {
        std::string title = item->title().value_or("");
        std::string subtitle = item->subtitle().value_or("");
        EXPECT_EQ(title.find(forbidden), std::string::npos) << title.substr(0, 200);
        EXPECT_EQ(title.find(kLaugh), std::string::npos) << title.substr(0, 200);
        EXPECT_EQ(subtitle.find(forbidden), std::string::npos) << subtitle.substr(0, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileXMLTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
