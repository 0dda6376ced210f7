/*
 * Runs small KML texts through the reader and checks what comes out, either as rows in a scratch
 * database or as unsaved items in memory. An import test builds a body from string helpers, writes
 * it under the test home, imports it below category 1 and then queries the store with SQL or typed
 * item lookups. The fixture holds the current store and the captured console lines, and each
 * import replaces the store, so a check must run before the next import. Parse-only tests need no
 * store, and two of them use a parser subclass that measures the element tree while reading, to
 * prove that finished elements are released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/TestHome.h"

namespace fs = std::filesystem;
using namespace tervio::test;

namespace {

// Both namespaces are declared here so that bodies may use the gx: prefix without declaring it
// themselves. The body is pasted in unescaped and must already be well-formed XML.
std::string kmlDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
           "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n" +
           body + "\n</kml>\n";
}

// The name is written before the inner elements, so tests that need a late or missing name spell
// out their own markup. Nothing is escaped: a description with HTML has to bring its own CDATA
// section.
std::string placemark(const std::string& name, const std::string& inner,
                      const std::string& idAttribute = "") {
    // An empty id leaves the attribute out altogether instead of writing id="", so the reader sees
    // a placemark without an id.
    std::string id = idAttribute.empty() ? "" : " id=\"" + idAttribute + "\"";
    return "<Placemark" + id + "><name>" + name + "</name>" + inner + "</Placemark>";
}

// Looks the key up with no default value. DuplicatedIDs compares the result with the key itself to
// notice a text that is not in the bundle.
std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Missing parent folders are created first, because an ofstream does not create them. The stream
// is a temporary that closes at the end of its statement, so the file is complete on disk when the
// caller starts to parse it. Binary mode keeps the bytes and line ends exactly as given.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A small real PNG picture.
void writePNG(const std::string& path) {
    // 4 by 4 pixels of four bytes each make 64 bytes, all 0xff. The tests need a picture that
    // decodes, not particular content.
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xff);
    auto png = KSImageCodecEncodePNG(KSImage(4, 4, std::move(rgba)), {});
    ASSERT_TRUE(png);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// Members are public: the case tables' checks use them.
class KMLReaderTest : public ::testing::Test {
public:
    // The sink captures this fixture, so everything logged through the console during a test lands
    // in console_, where logged() and loggedCount() search it.
    void SetUp() override {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationEventLog("log/events.log");
        KSSetupApplicationErrorLog("log/errors.log");
    }
    // The store is released while the sink is still in place, so a line logged during its closing
    // still finds a live console_. The sink must then be cleared, because its lambda holds a
    // pointer to a fixture that is about to be destroyed.
    void TearDown() override {
        dao_.reset();
        platform::setConsoleSink(nullptr);
    }

    std::string homePath(const std::string& relative) const {
        return platform::paths::join(testHome(), relative);
    }

    // A blank package store, as the import's scratch database.
    void makeScratch() {
        // The counter goes up before use, giving scratch1, scratch2 and so on. Every import in a
        // table thus starts from an empty store, and ids or counts from an earlier case cannot
        // leak into a later check.
        std::string path = homePath(KSFormat("scratch%@/data.sdb", ++scratchCount_));
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path).close();
        // Assigning here drops the fixture's hold on the previous store. Items and ids fetched
        // from that one do not belong to the new one.
        dao_ = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(path, 0x8002);
        ASSERT_TRUE(dao_);
        ASSERT_TRUE(dao_->dirManager()->createSubDirectory());
        // Done before any item is stored, because the GUID checks expect NULL for items whose
        // element had no id.
        dao_->disableCreateGUIDByItemID();
    }

    // Reads the document (written to the relative path in the home) into a
    // new scratch store under category 1.
    bool importKML(const std::string& body, bool syncWithGUID, KSError* error,
                   const std::string& relativePath = "import/doc.kml") {
        // Only the database is fresh for each call. Files written under the home stay for the
        // whole test, which is how the image tests can lay out pictures once and import many
        // documents beside them.
        makeScratch();
        std::string path = homePath(relativePath);
        writeText(path, kmlDocument(body));
        platform::Dictionary options;
        // With this type given, coordinates are taken as they stand even inside China, as
        // CoordinateTypeIsDecidedAtTheFirstValidCoordinate shows. Checks can therefore compare
        // with the literal numbers of the document.
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        KSDictionary::setSyncWithGUID(options, syncWithGUID);
        // With 2, each placemark's own visibility element decides;
        // ShowOnMapFollowsTheVisibilityOption covers the other values.
        KSDictionary::setVisibility(options, 2);
        auto parser = TRKMLParser::initWithFilePath(path);
        // Category 1 is the target, so top-level items show up in tree() as "name>1". The null
        // arguments are outputs and a quit flag these tests have no use for; the network link test
        // makes its own call to receive the hrefs.
        return parser
            ->importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
                dao_, 1, options, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, error);
    }
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's checks still
    // run and add their own failures after the error text printed here.
    void importOK(const std::string& body, bool syncWithGUID = false) {
        KSError error;
        ASSERT_TRUE(importKML(body, syncWithGUID, &error)) << error.description();
    }

    // A query with no value gives "(null)", so a missing row shows up as readable text in a
    // failure message and cannot pass for an empty string.
    std::string text(const std::string& sql) {
        return dao_->sqliteDB()->queryString(sql).value_or("(null)");
    }
    // The fallback for a query without a result is the largest value, not 0, so a missing row
    // cannot satisfy a check that expects a count or flag of 0.
    uint64_t number(const std::string& sql) {
        return dao_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql);
    }
    // Answers 0 for an unknown name, which the tests read as "not imported". When several items
    // share a name the lowest id wins: for a MultiGeometry that is the category, since it is
    // stored before its children of the same name.
    uint64_t idOfName(const std::string& name) {
        return dao_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_item WHERE name = ? ORDER BY id LIMIT 1", name);
    }
    // Null means either that no item has the name or that it is of another type, so one
    // ASSERT_TRUE on the result checks both existence and kind.
    template <typename T> std::shared_ptr<T> itemNamed(const std::string& name) {
        uint64_t itemID = idOfName(name);
        if (itemID == 0)
            return nullptr;
        return std::dynamic_pointer_cast<T>(dao_->itemOfIDWithDetail(itemID, true, nullptr));
    }
    // "name>parent name" of every item, in id order.
    std::string tree() {
        // The inner query fixes the id order before the names are joined, so the text also shows
        // the order of creation. A parent without a named row is printed by its id: a folder F in
        // the target holding P gives "F>1 P>F". Parents appear by name alone, so two folders with
        // the same title look alike here.
        return text("SELECT group_concat(c.name || '>' || IFNULL(p.name, c.parent_id), ' ') FROM "
                    "(SELECT * FROM t_item ORDER BY id) c LEFT JOIN t_item p ON "
                    "p.id = c.parent_id WHERE c.id > 0");
    }
    // Matches a part of any line, so checks need not know what the logger puts around the message.
    // It sees all lines since the sink was set or console_ was last cleared.
    bool logged(const std::string& piece) const {
        for (const auto& line : console_)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }
    // Counts matching lines, not matches: a piece found twice in one line counts once.
    size_t loggedCount(const std::string& piece) const {
        size_t count = 0;
        for (const auto& line : console_)
            if (line.find(piece) != std::string::npos)
                ++count;
        return count;
    }

    // The store of the latest import; null until the first makeScratch and again after TearDown.
    std::shared_ptr<TRUserDataDAO> dao_;
    // Grows over the whole test, as imports do not clear it. A test that runs several imports and
    // looks for a log line per case must clear it itself.
    std::vector<std::string> console_;
    int scratchCount_ = 0;
};

// ---- Geometry ----

struct GeometryCase {
    const char* label;
    // The inside of the kml element; the loop passes it to importOK, which adds the wrapper.
    std::string body;
    // Receives the fixture as an argument because the lambdas capture nothing. An ASSERT that
    // fails in one returns from that lambda only, and the table goes on with the next case.
    std::function<void(KMLReaderTest&)> check;
};

TEST_F(KMLReaderTest, GeometryTable) {
    // Each row is imported alone into a new store. Many rows test what makes nothing, so the
    // limits are visible side by side: a line needs two valid coordinates, a ring more than two, a
    // track more than one time.
    std::vector<GeometryCase> cases = {
        {"line skips the out-of-range tuple and keeps altitudes",
         placemark("L", "<LineString><coordinates>10,20,30 11,21 200,95 12,22"
                        "</coordinates></LineString>"),
         [](KMLReaderTest& t) {
             auto line = t.itemNamed<TRUserPolyline>("L");
             ASSERT_TRUE(line);
             auto list = line->coordinateList();
             // KML writes longitude first, so "200,95" has latitude 95, beyond 90. That tuple is
             // left out and the other three of the four keep their order.
             ASSERT_EQ(list->count(), 3u);
             EXPECT_TRUE(list->is3D());
             // Pairs are latitude then longitude, the reverse of the text: "10,20,30" is expected
             // as {20, 10}.
             std::vector<std::pair<double, double>> expected = {{20, 10}, {21, 11}, {22, 12}};
             for (uint32_t i = 0; i < 3; ++i) {
                 EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(i).latitude, expected[i].first);
                 EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(i).longitude, expected[i].second);
             }
             EXPECT_FLOAT_EQ(list->altitudeAtIndex(0), 30);
             // One tuple with an altitude makes the whole list 3D, so a coordinate written without
             // one must answer the "none" value instead of 0, which would be a real height.
             EXPECT_FLOAT_EQ(list->altitudeAtIndex(1), TRCoordinateAltitudeNone);
         }},
        {"line with blanks around commas, tabs and line breaks",
         placemark("L", "<LineString><coordinates>\n\t10 , 20\t\n  11,21\n</coordinates>"
                        "</LineString>"),
         [](KMLReaderTest& t) {
             auto line = t.itemNamed<TRUserPolyline>("L");
             ASSERT_TRUE(line);
             // "10 , 20" has to be read as one coordinate although blanks also separate
             // coordinates. Splitting at the blanks alone would break it into pieces and the count
             // would not be 2.
             ASSERT_EQ(line->coordinateList()->count(), 2u);
             EXPECT_FALSE(line->coordinateList()->is3D());
             EXPECT_DOUBLE_EQ(line->coordinateList()->recordCoordinateAtIndex(1).latitude, 21);
         }},
        {"point at longitude 190 wraps to -170",
         placemark("P", "<Point><coordinates>190,10,5</coordinates></Point>"),
         [](KMLReaderTest& t) {
             auto point = t.itemNamed<TRUserPlacemark>("P");
             ASSERT_TRUE(point);
             // 190 - 360 = -170. A longitude beyond the range is brought back by full turns,
             // whereas a latitude beyond it, as in the next rows, rejects the coordinate.
             EXPECT_DOUBLE_EQ(point->recordCoordinate().latlng.longitude, -170);
             EXPECT_DOUBLE_EQ(point->recordCoordinate().latlng.latitude, 10);
             EXPECT_FLOAT_EQ(point->recordCoordinate().altitude, 5);
             EXPECT_EQ(point->annotationType(), 30);
         }},
        {"point at latitude 95 makes nothing",
         placemark("P", "<Point><coordinates>10,95</coordinates></Point>"),
         [](KMLReaderTest& t) {
             // Counts all items, not just those named P, so an item left behind under another name
             // would fail too.
             EXPECT_EQ(t.number("SELECT count(*) FROM t_item WHERE id > 0"), 0u);
             EXPECT_TRUE(t.logged("Can not import invalid coordinate: [10,95]"));
         }},
        {"point at latitude -90.5 makes nothing",
         placemark("P", "<Point><coordinates>10,-90.5</coordinates></Point>"),
         [](KMLReaderTest& t) { EXPECT_EQ(t.idOfName("P"), 0u); }},
        {"point without a latitude makes nothing",
         placemark("P", "<Point><coordinates>10</coordinates></Point>"),
         [](KMLReaderTest& t) {
             EXPECT_EQ(t.idOfName("P"), 0u);
             // The log quotes the coordinate text as it stood in the file, here a single number
             // with no latitude.
             EXPECT_TRUE(t.logged("Can not import invalid coordinate: [10]"));
         }},
        {"line of one valid coordinate makes nothing",
         placemark("L", "<LineString><coordinates>10,20 200,95</coordinates></LineString>"),
         [](KMLReaderTest& t) { EXPECT_EQ(t.idOfName("L"), 0u); }},
        {"ring of two makes nothing",
         placemark("R", "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,1"
                        "</coordinates></LinearRing></outerBoundaryIs></Polygon>"),
         [](KMLReaderTest& t) { EXPECT_EQ(t.idOfName("R"), 0u); }},
        {"polygon with a hole; a two-point hole is dropped",
         placemark("R", "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 10,0 10,10 0,0"
                        "</coordinates></LinearRing></outerBoundaryIs>"
                        "<innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1"
                        "</coordinates></LinearRing></innerBoundaryIs>"
                        "<innerBoundaryIs><LinearRing><coordinates>3,3 4,4"
                        "</coordinates></LinearRing></innerBoundaryIs></Polygon>"),
         [](KMLReaderTest& t) {
             auto polygon = t.itemNamed<TRUserPolygon>("R");
             ASSERT_TRUE(polygon);
             // Four outline points and four of the valid hole make 8, closing points included. The
             // two-point hole adds neither points nor a segment.
             EXPECT_EQ(polygon->coordinateList()->count(), 8u);
             EXPECT_EQ(polygon->coordinateList()->segmentCount(), 2u);
         }},
        {"MultiGeometry of two points and a line",
         placemark("M",
                   "<MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
                   "<Point><coordinates>3,4</coordinates></Point>"
                   "<LineString><coordinates>1,2 3,4</coordinates></LineString></MultiGeometry>",
                   "pm1"),
         [](KMLReaderTest& t) {
             // The category and its three children are all called M; this finds the category
             // because its id is the lowest.
             auto category = t.itemNamed<TRUserCategory>("M");
             ASSERT_TRUE(category);
             EXPECT_EQ(t.number(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %@ AND "
                                         "name = 'M'",
                                         category->itemID())),
                       3u);
             // Only the category takes the placemark's id as GUID and the three children stay
             // without one. Giving "pm1" to each would put the same GUID on four items.
             EXPECT_EQ(t.text("SELECT group_concat(IFNULL(guid, '-'), ' ') FROM "
                              "(SELECT guid FROM t_item WHERE id > 0 ORDER BY id)"),
                       "pm1 - - -");
         }},
        {"MultiGeometry of two polygons, the second with a hole",
         placemark("MP", "<MultiGeometry><Polygon><outerBoundaryIs><LinearRing><coordinates>"
                         "0,0 1,0 1,1 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon>"
                         "<Polygon><outerBoundaryIs><LinearRing><coordinates>5,5 9,5 9,9 5,5"
                         "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs>"
                         "<LinearRing><coordinates>6,6 7,6 7,7 6,6</coordinates></LinearRing>"
                         "</innerBoundaryIs></Polygon></MultiGeometry>"),
         [](KMLReaderTest& t) {
             // Children are stored in document order, so the smallest id below the category is the
             // first polygon and the largest is the second.
             uint64_t categoryID = t.idOfName("MP");
             auto first = std::dynamic_pointer_cast<TRUserPolygon>(t.dao_->itemOfIDWithDetail(
                 t.number(KSFormat("SELECT min(id) FROM t_item WHERE parent_id = %@", categoryID)),
                 true, nullptr));
             auto second = std::dynamic_pointer_cast<TRUserPolygon>(t.dao_->itemOfIDWithDetail(
                 t.number(KSFormat("SELECT max(id) FROM t_item WHERE parent_id = %@", categoryID)),
                 true, nullptr));
             ASSERT_TRUE(first);
             ASSERT_TRUE(second);
             // A polygon without holes reports 0 segments, not 1. Segments are counted once there
             // is a hole: the second polygon has 2, its outline and its hole.
             EXPECT_EQ(first->coordinateList()->segmentCount(), 0u);
             EXPECT_EQ(second->coordinateList()->count(), 8u);
             EXPECT_EQ(second->coordinateList()->segmentCount(), 2u);
         }},
        {"gx:Track of 3 when and 2 gx:coord split by tabs and blanks",
         placemark("T", "<gx:Track><when>2020-01-01T00:00:00Z</when>"
                        "<when>2020-01-01T00:00:10Z</when><when>2020-01-01T00:00:20Z</when>"
                        "<gx:coord>10\t20\t30</gx:coord><gx:coord>11  21 \t 31</gx:coord>"
                        "</gx:Track>"),
         [](KMLReaderTest& t) {
             auto track = t.itemNamed<TRUserTrackPath>("T");
             ASSERT_TRUE(track);
             auto list = track->coordinateList();
             // The number of when elements sets the length. The third time has no gx:coord, yet it
             // keeps its place in the list with an invalid coordinate, so code walking a track
             // must test each coordinate before using it.
             ASSERT_EQ(list->count(), 3u);
             EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(0).latitude, 20);
             EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(0).longitude, 10);
             EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(1).latitude, 21);
             EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(1).longitude, 11);
             EXPECT_FLOAT_EQ(list->altitudeAtIndex(1), 31);
             EXPECT_FALSE(TRLocationCoordinateIsValid(list->recordCoordinateAtIndex(2)));
             // 1577836800 is 2020-01-01T00:00:00Z in Unix seconds. The third time is 20 seconds
             // later and is kept although its coordinate is missing.
             EXPECT_DOUBLE_EQ(list->timestampsAtIndex(0), 1577836800);
             EXPECT_DOUBLE_EQ(list->timestampsAtIndex(2), 1577836820);
         }},
        {"gx:coord with more than three numbers keeps the first three",
         placemark("T", "<gx:Track><when>2020-01-01T00:00:00Z</when>"
                        "<when>2020-01-01T00:00:10Z</when>"
                        "<gx:coord>10 20 30 99</gx:coord><gx:coord>11 21 31 99 98</gx:coord>"
                        "</gx:Track>"),
         [](KMLReaderTest& t) {
             auto track = t.itemNamed<TRUserTrackPath>("T");
             ASSERT_TRUE(track);
             auto list = track->coordinateList();
             ASSERT_EQ(list->count(), 2u);
             // The second coordinate is checked as well, to show that surplus numbers of the first
             // do not shift the values that follow.
             EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(1).latitude, 21);
             EXPECT_DOUBLE_EQ(list->recordCoordinateAtIndex(1).longitude, 11);
             EXPECT_FLOAT_EQ(list->altitudeAtIndex(0), 30);
             EXPECT_FLOAT_EQ(list->altitudeAtIndex(1), 31);
         }},
        {"geometries with an empty coordinates element make nothing; the last one counts",
         placemark("E", "<Point><coordinates/></Point>") +
             placemark("F", "<LineString><coordinates></coordinates></LineString>") +
             placemark("G", "<Point><coordinates>1,2</coordinates>"
                            "<coordinates>3,4</coordinates></Point>"),
         [](KMLReaderTest& t) {
             EXPECT_EQ(t.idOfName("E"), 0u);
             EXPECT_EQ(t.idOfName("F"), 0u);
             auto point = t.itemNamed<TRUserPlacemark>("G");
             ASSERT_TRUE(point);
             // Of two coordinates elements in one Point the later one counts: "3,4" gives latitude
             // 4, where "1,2" would give 2.
             EXPECT_DOUBLE_EQ(point->recordCoordinate().latlng.latitude, 4);
         }},
        {"gx:Track with one when makes nothing",
         placemark("T", "<gx:Track><when>2020-01-01T00:00:00Z</when>"
                        "<gx:coord>10 20 30</gx:coord><gx:coord>11 21 31</gx:coord></gx:Track>"),
         [](KMLReaderTest& t) { EXPECT_EQ(t.idOfName("T"), 0u); }},
        {"gx:MultiTrack of two tracks",
         placemark("MT",
                   "<gx:MultiTrack><gx:Track><when>2020-01-01T00:00:00Z</when>"
                   "<when>2020-01-01T00:00:10Z</when><gx:coord>1 2</gx:coord>"
                   "<gx:coord>3 4</gx:coord></gx:Track>"
                   "<gx:Track><when>2020-01-01T00:01:00Z</when>"
                   "<when>2020-01-01T00:01:10Z</when><gx:coord>5 6</gx:coord>"
                   "<gx:coord>7 8</gx:coord></gx:Track></gx:MultiTrack>",
                   "mt1"),
         [](KMLReaderTest& t) {
             auto multi = t.itemNamed<TRUserMultiPolyline>("MT");
             ASSERT_TRUE(multi);
             EXPECT_EQ(t.number(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %@",
                                         multi->itemID())),
                       2u);
             // With exactly two children, the smallest and the largest id reach both of them.
             for (const char* sql : {"SELECT min(id) FROM t_item WHERE parent_id = %@",
                                     "SELECT max(id) FROM t_item WHERE parent_id = %@"}) {
                 auto child = t.dao_->itemOfIDWithDetail(t.number(KSFormat(sql, multi->itemID())),
                                                         true, nullptr);
                 auto track = std::dynamic_pointer_cast<TRUserTrackPath>(child);
                 ASSERT_TRUE(track);
                 EXPECT_EQ(track->coordinateList()->count(), 2u);
             }
             // As with a MultiGeometry, the id goes to the parent alone and both child tracks have
             // no GUID.
             EXPECT_EQ(t.text("SELECT group_concat(IFNULL(guid, '-'), ' ') FROM "
                              "(SELECT guid FROM t_item WHERE id > 0 ORDER BY id)"),
                       "mt1 - -");
         }},
        {"root Document with the program's own id makes no category",
         "<Document id=\"COM.KESORA.TERVIO.x\"><name>Ignored</name><Folder><name>F</name>" +
             placemark("P", "<Point><coordinates>1,2</coordinates></Point>") +
             "</Folder></Document>",
         [](KMLReaderTest& t) {
             EXPECT_EQ(t.idOfName("Ignored"), 0u);
             // The Document is recognised by its id although that is written in capitals. It makes
             // no category, so its folder F lands directly in the target instead of one level
             // deeper.
             EXPECT_EQ(t.tree(), "F>1 P>F");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a message logged by an earlier case could satisfy a later case's logged()
        // check.
        console_.clear();
        // Synchronisation is on so that KML ids are stored as GUIDs, which the MultiGeometry and
        // MultiTrack rows read back.
        importOK(c.body, true);
        c.check(*this);
    }
}

TEST_F(KMLReaderTest, OwnIDsAreRecognisedWhateverTheirCase) {
    struct Case {
        std::optional<std::string> id;
        bool own;
    };
    // The two known ids follow different rules. The first must be the whole id or be followed by a
    // dot, so a letter straight after it fails. The second is a plain prefix, so a letter after it
    // still matches. An empty or absent id is foreign.
    std::vector<Case> cases = {{"com.kesora.tervio", true},
                               {"COM.Kesora.Tervio.doc", true},
                               {"com.halvek.root", true},
                               {"com.halvek.rootX", true},
                               {"com.kesora.tervioX", false},
                               {"kesora.tervio", false},
                               {"", false},
                               {std::nullopt, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TRKMLParser::idIsTervio(c.id), c.own) << c.id.value_or("(nil)");
}

TEST_F(KMLReaderTest, CoordinateTypeIsDecidedAtTheFirstValidCoordinate) {
    // Both points lie in China, where GCJ02, the shifted Chinese datum, applies.
    const std::string beijing = "116.40,39.90 116.41,39.91";
    // The first point is in Paris and the second in Beijing, so a result of GCJ02 would show that
    // a later coordinate had taken part in the decision.
    const std::string paris = "2.35,48.85 116.40,39.90";
    struct Case {
        std::string text;
        TRCoordinateType prefer;
        TRCoordinateType expected;
    };
    // A wish for GCJ02 holds only if the first valid coordinate is in China; for Paris it falls
    // back to real coordinates. Invalid leaves the choice to the data. A wish for real coordinates
    // is kept even in Beijing. "200,95" is not a valid coordinate, so the one after it decides.
    std::vector<Case> cases = {
        {beijing, TRCoordinateTypeGCJ02, TRCoordinateTypeGCJ02},
        {paris, TRCoordinateTypeGCJ02, TRCoordinateTypeReal},
        {beijing, TRCoordinateTypeInvalid, TRCoordinateTypeGCJ02},
        {paris, TRCoordinateTypeInvalid, TRCoordinateTypeReal},
        {"200,95 " + beijing, TRCoordinateTypeInvalid, TRCoordinateTypeGCJ02},
        {beijing, TRCoordinateTypeReal, TRCoordinateTypeReal},
    };
    // No file is given, as only the text-to-list method is used. One parser serves all rows, so a
    // decision made for one text must not carry over to the next.
    auto parser = std::make_shared<TRKMLParser>();
    for (const auto& c : cases) {
        auto list = parser->coordinateListFromStringPreferCoordinateTypeGeometryType(
            c.text, c.prefer, TRCoordinateListGeometryLine);
        ASSERT_TRUE(list) << c.text;
        EXPECT_EQ(list->recordCoordinateType(), c.expected) << c.text << " " << int(c.prefer);
        EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryLine);
    }
    // Text without a single valid coordinate gives no list at all instead of an empty one, so
    // callers have to test for null.
    EXPECT_FALSE(parser->coordinateListFromStringPreferCoordinateTypeGeometryType(
        "200,95 x,y", TRCoordinateTypeReal, TRCoordinateListGeometryLine));
    EXPECT_FALSE(parser->coordinateListFromStringPreferCoordinateTypeGeometryType(
        "", TRCoordinateTypeReal, TRCoordinateListGeometryLine));
}

// The number forms writers use, and where a coordinate text ends: a text
// that is not a number, or a comma with no number after it.
TEST_F(KMLReaderTest, CoordinateTextNumberForms) {
    struct Case {
        const char* text;
        // "latitude longitude [altitude]" of each coordinate read.
        std::vector<std::string> expected;
    };
    // A comma after the third number ends the text: "1,2,3,4 5,6" yields just the first
    // coordinate. So does "nan" or "inf", and a coordinate cut short by it is lost. A number that
    // overflows, like 1e999, costs only its own coordinate and reading goes on. 1e3 is a valid
    // longitude that wraps: 1000 - 3 * 360 = -80.
    const Case cases[] = {
        {"1e1,2E1,3e+2 +5,.5 -.5,-1.", {"20 10 300", "0.5 5", "-1 -0.5"}},
        {" 1 ,\t2 ,\n 3 \n4,5", {"2 1 3", "5 4"}},
        {"1,2,3, 4,5", {"2 1 3"}},
        {"1,2 3,4,", {"2 1", "4 3"}},
        {"1,2,3,4 5,6", {"2 1 3"}},
        {"1,2 nan,3 4,5", {"2 1"}},
        {"1,2 3,inf 4,5", {"2 1"}},
        {"1e999,2 3,4", {"4 3"}},
        {"1e3,10 1,2", {"10 -80", "2 1"}},
        {"nan,nan", {}},
    };
    auto parser = std::make_shared<TRKMLParser>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto list = parser->coordinateListFromStringPreferCoordinateTypeGeometryType(
            c.text, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
        std::vector<std::string> read;
        // The list is null when nothing was read, so it is tested before each step. The result
        // then stays empty and matches the "nan,nan" row.
        for (uint32_t i = 0; list && i < list->count(); ++i) {
            TRLocationCoordinate coordinate = list->recordCoordinateAtIndex(i);
            std::string text = KSFormat("%@ %@", coordinate.latitude, coordinate.longitude);
            // In a 3D list, coordinates without a height hold the "none" value; leaving it out of
            // the text keeps them apart from a written altitude.
            if (list->is3D() && list->altitudeAtIndex(i) != TRCoordinateAltitudeNone)
                text += KSFormat(" %@", list->altitudeAtIndex(i));
            read.push_back(text);
        }
        EXPECT_EQ(read, c.expected);
    }
}

TEST_F(KMLReaderTest, ShowOnMapFollowsTheVisibilityOption) {
    struct Case {
        uint16_t option;
        std::string placemarkVisibility;
        uint64_t shown;
    };
    // 0 hides and 1 shows, each tested against a placemark that says the opposite. With 2 the
    // placemark decides: no visibility element counts as shown, and "-1" as hidden.
    std::vector<Case> cases = {{0, "1", 0}, {1, "0", 1}, {2, "0", 0},
                               {2, "1", 1}, {2, "", 1},  {2, "-1", 0}};
    for (const auto& c : cases) {
        // The import is spelled out here because importKML fixes the visibility option at 2.
        makeScratch();
        std::string path = homePath("import/visibility.kml");
        // An empty value means that the element is left out, not that an empty one is written.
        std::string visibility = c.placemarkVisibility.empty()
                                     ? ""
                                     : "<visibility>" + c.placemarkVisibility + "</visibility>";
        writeText(path, kmlDocument(placemark("P", visibility + "<Point><coordinates>1,2"
                                                                "</coordinates></Point>")));
        platform::Dictionary options;
        KSDictionary::setCoordinateType(options, 0);
        KSDictionary::setSyncWithGUID(options, false);
        KSDictionary::setVisibility(options, c.option);
        KSError error;
        ASSERT_TRUE(
            TRKMLParser::initWithFilePath(path)
                ->importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
                    dao_, 1, options, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    &error))
            << error.description();
        EXPECT_EQ(number("SELECT show_on_map FROM t_item WHERE name = 'P'"), c.shown)
            << c.option << " " << c.placemarkVisibility;
    }
}

// ---- Containers ----

TEST_F(KMLReaderTest, ContainersTakeNamesAndNotes) {
    // The names and notes stand after the children, so they arrive when the category already has
    // items in it and must still be applied to it.
    importOK("<Document><Folder>" +
             placemark("P1", "<Point><coordinates>1,2</coordinates></Point>") +
             "<name>Late name</name><description>Folder note</description></Folder>"
             "<Folder><Document><name>Inner</name></Document></Folder>"
             "<Folder><Folder/></Folder>"
             "<name>Trip</name><description>Trip note</description></Document>");
    // Read in id order, which is the order in which elements open. The second folder has no name
    // and holds Inner; the third has none either and holds another unnamed folder, hence "Untitled
    // Folder>Untitled Folder" at the end.
    EXPECT_EQ(tree(), "Trip>1 Late name>Trip P1>Late name Untitled Folder>Trip "
                      "Inner>Untitled Folder Untitled Folder>Trip "
                      "Untitled Folder>Untitled Folder");
    EXPECT_EQ(dao_->noteOfItemID(idOfName("Trip")).value_or(""), "Trip note");
    EXPECT_EQ(dao_->noteOfItemID(idOfName("Late name")).value_or(""), "Folder note");
}

TEST_F(KMLReaderTest, DocumentWithoutNameIsTitledWithTheFileName) {
    KSError error;
    // The file is "My Places.kml"; the title is its name without folder and extension. Only the
    // Document gets it, since a nameless Folder becomes "Untitled Folder".
    ASSERT_TRUE(importKML("<Document>" +
                              placemark("P", "<Point><coordinates>1,2</coordinates></Point>") +
                              "</Document>",
                          false, &error, "import/My Places.kml"));
    EXPECT_EQ(tree(), "My Places>1 P>My Places");
}

TEST_F(KMLReaderTest, ItemsWithoutDocumentGoIntoTheTarget) {
    // With no Document there is nothing to title, so no category is made from the file name and
    // both items go straight below category 1.
    importOK(placemark("P", "<Point><coordinates>1,2</coordinates></Point>") +
             "<Folder><name>F</name></Folder>");
    EXPECT_EQ(tree(), "P>1 F>1");
}

// Only one root feature is KML, but a foreign root Document after the
// program's own one must still close: what follows it is not inside it.
TEST_F(KMLReaderTest, EveryRootDocumentEndsItsCategory) {
    importOK("<Document id=\"com.kesora.tervio.a\"><Folder><name>A</name></Folder></Document>"
             "<Document><Folder><name>B</name></Folder></Document>" +
             placemark("P", "<Point><coordinates>1,2</coordinates></Point>"));
    // The first Document leaves no trace because of its id, so A sits in the target. The second
    // has no name and is called "doc" after doc.kml. P comes after its end and must be back at the
    // target; "P>doc" would mean that the category had stayed open.
    EXPECT_EQ(tree(), "A>1 doc>1 B>doc P>1");
}

TEST_F(KMLReaderTest, NetworkLinkHrefIsKeptOnItsCategory) {
    makeScratch();
    std::string path = homePath("import/doc.kml");
    writeText(path, kmlDocument("<Document><NetworkLink><name>More</name><Link>"
                                "<href>more.kml</href></Link></NetworkLink></Document>"));
    auto parser = TRKMLParser::initWithFilePath(path);
    platform::Dictionary options;
    KSDictionary::setCoordinateType(options, 0);
    KSDictionary::setSyncWithGUID(options, false);
    // Filled by the import with one entry per link, from the id of the category made for it to the
    // href. Fetching the target is left to the caller.
    TRKMLParser::NetworkLinkHrefs hrefs;
    KSError error;
    ASSERT_TRUE(
        parser
            ->importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
                dao_, 1, options, {}, nullptr, nullptr, nullptr, nullptr, &hrefs, nullptr, &error))
        << error.description();
    uint64_t linkID = idOfName("More");
    // 0 stands for "not found"; stopping here keeps the comparison below from being made with a
    // key of 0.
    ASSERT_NE(linkID, 0u);
    // The href is handed over as written, still relative, and the whole map is compared so that an
    // extra entry would fail.
    EXPECT_EQ(hrefs, (TRKMLParser::NetworkLinkHrefs{{linkID, "more.kml"}}));
}

// ---- Styles ----

TEST_F(KMLReaderTest, StyleUrlAndInlineStylePrecedence) {
    const std::string line = "<LineString><coordinates>1,2 3,4</coordinates></LineString>";
    // KML colours run alpha, blue, green, red, so this is opaque red and the next one opaque
    // green. They differ in width too.
    const std::string styleA = "<Style><LineStyle><color>ff0000ff</color><width>3</width>"
                               "</LineStyle></Style>";
    // Has the same values as the shared style "b", so a placemark styled through a URL can be
    // compared with refB.
    const std::string styleB = "<Style><LineStyle><color>ff00ff00</color><width>5</width>"
                               "</LineStyle></Style>";
    // Style "b" and both maps are defined ahead of the placemarks that use them. Map "m" points
    // its highlight at a style that does not exist, which must not matter while its normal style
    // is found. Map "h" has no normal pair at all.
    const std::string body =
        "<Document><Style id=\"b\"><LineStyle><color>ff00ff00</color><width>5</width>"
        "</LineStyle></Style>"
        "<StyleMap id=\"m\"><Pair><key>normal</key><styleUrl>#b</styleUrl></Pair>"
        "<Pair><key>highlight</key><styleUrl>#nothing</styleUrl></Pair></StyleMap>"
        "<StyleMap id=\"h\"><Pair><key>highlight</key><styleUrl>#b</styleUrl></Pair></StyleMap>" +
        placemark("refA", styleA + line) + placemark("refB", styleB + line) +
        placemark("inlineThenUrl", styleA + "<styleUrl>#b</styleUrl>" + line) +
        placemark("urlThenInline", "<styleUrl>#b</styleUrl>" + styleA + line) +
        placemark("url", "<styleUrl>#b</styleUrl>" + line) +
        placemark("styleMapUrl", "<styleUrl>#m</styleUrl>" + line) +
        placemark("highlightOnly", "<styleUrl>#h</styleUrl>" + line) +
        placemark("inlineStyleMap",
                  "<StyleMap><Pair><key>normal</key>" + styleB + "</Pair></StyleMap>" + line) +
        placemark("other1", "<styleUrl>other.kml#s1</styleUrl>" + line) +
        placemark("other2", "<styleUrl>other.kml#s1</styleUrl>" + line) +
        placemark("other3", "<styleUrl>other.kml#s1</styleUrl>" + line) + "</Document>";
    importOK(body);
    // Joins stored colour and width, for example "colour/width", so one comparison covers both.
    // Expected values come from refA and refB, so the test does not depend on how the store
    // encodes a colour.
    auto style = [&](const std::string& name) {
        return text(KSFormat("SELECT line_color || '/' || line_width FROM t_shape WHERE "
                             "item_id = %@",
                             idOfName(name)));
    };
    std::string a = style("refA");
    std::string b = style("refB");
    // If the two references were equal, none of the comparisons below would tell the styles apart.
    ASSERT_NE(a, b);
    struct Case {
        const char* name;
        std::string expected;
    };
    // An inline style beats a styleUrl whichever comes first. A map answers with its normal style,
    // and with the highlight one when it has no normal pair.
    std::vector<Case> cases = {{"inlineThenUrl", a}, {"urlThenInline", a}, {"url", b},
                               {"styleMapUrl", b},   {"highlightOnly", b}, {"inlineStyleMap", b}};
    for (const auto& c : cases)
        EXPECT_EQ(style(c.name), c.expected) << c.name;
    EXPECT_NE(style("other1"), a);
    EXPECT_NE(style("other1"), b);
    // Three placemarks share the unknown URL but the message appears once, so a large file with
    // one missing style does not flood the log.
    EXPECT_EQ(loggedCount("Style Not found for styleUrl: other.kml#s1"), 1u);
}

// ---- Descriptions ----

TEST_F(KMLReaderTest, NoteFromDescription) {
    struct Case {
        std::string description;
        std::string note;
    };
    // The data script is removed only when it opens the text and has an end tag; its case does not
    // matter. What follows is kept to the byte, so the line break before the paragraph stays. A
    // script later in the text, or one without an end, leaves the description unchanged.
    std::vector<Case> cases = {
        {"<script id=\"feature-data\">{\"a\":1}</script>\n<p>Hello</p>", "\n<p>Hello</p>"},
        {"<SCRIPT ID=\"feature-data\">x</script><b>B</b>", "<b>B</b>"},
        {"<script id=\"feature-data\">no end", "<script id=\"feature-data\">no end"},
        {"<p>plain <i>html</i></p>", "<p>plain <i>html</i></p>"},
        {"text <script id=\"feature-data\">x</script>",
         "text <script id=\"feature-data\">x</script>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRKMLParser::noteFromDescriptionString(c.description), c.note) << c.description;

    // The same rule seen through a whole import. CDATA hands the markup to the reader as text, so
    // it is not parsed as child elements.
    importOK(placemark("P", "<description><![CDATA[<script id=\"feature-data\">{}</script>"
                            "<p>Note</p>]]></description><Point><coordinates>1,2</coordinates>"
                            "</Point>"));
    EXPECT_EQ(dao_->noteOfItemID(idOfName("P")).value_or(""), "<p>Note</p>");
}

TEST_F(KMLReaderTest, ImageInSubFolderBecomesThePhoto) {
    // The picture lies beside import/doc.kml, because the image source is resolved against the
    // folder of the KML file.
    writePNG(homePath("import/photos/p.png"));
    importOK(placemark("P", "<description><![CDATA[<p>See</p><img src=\"photos/p.png\">]]>"
                            "</description><Point><coordinates>1,2</coordinates></Point>"));
    uint64_t itemID = idOfName("P");
    EXPECT_NE(dao_->mediaIDOfItemID(itemID), 0u);
    auto point = itemNamed<TRUserPlacemark>("P");
    ASSERT_TRUE(point);
    EXPECT_TRUE(point->isPhotoModeEnable());
    EXPECT_TRUE(fs::exists(homePath("import/photos/p.png"))) << "the source is kept";
    // The note keeps its img tag although the picture has also become the item's photo.
    EXPECT_EQ(dao_->noteOfItemID(itemID).value_or(""), "<p>See</p><img src=\"photos/p.png\">");
}

TEST_F(KMLReaderTest, HostileImageSourcesGiveNoMedia) {
    // A real picture one level above the import folder. As it would decode, a refusal can only be
    // due to where it lies.
    writePNG(homePath("secret.png"));
    writePNG(homePath("import/photos/ok.png"));
    // The reverse case: the right folder and the right extension, but content that is no picture.
    writeText(homePath("import/photos/text.png"), "not an image at all");
    // The path of the link lies inside the import folder and its target outside, so looking at the
    // path text alone would not be enough to refuse it.
    fs::create_symlink(homePath("secret.png"), homePath("import/photos/link.png"));
    struct Case {
        std::string src;
        bool media;
    };
    // What counts is where a path ends up, not whether it contains "..": the last row goes up and
    // down again, stays inside the import folder and is accepted. Absolute paths and URLs give no
    // media, even when the file they name exists.
    std::vector<Case> cases = {
        {"../secret.png", false},
        {"photos/../../secret.png", false},
        {homePath("secret.png"), false},
        {"photos/link.png", false},
        {"file://" + homePath("secret.png"), false},
        {"http://127.0.0.1:9/secret.png", false},
        {"photos/text.png", false},
        {"photos/missing.png", false},
        {"", false},
        {"photos/ok.png", true},
        {"./photos/../photos/ok.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        importOK(placemark("P", "<description><![CDATA[<img src=\"" + c.src +
                                    "\">]]></description><Point><coordinates>1,2</coordinates>"
                                    "</Point>"));
        EXPECT_EQ(dao_->mediaIDOfItemID(idOfName("P")) != 0, c.media);
        // The image table is checked as well as the item, so a refused source must not leave a row
        // that no item uses.
        EXPECT_EQ(number("SELECT count(*) FROM t_image") > 0, c.media);
    }
    // A hostile first image does not stop a good one after it.
    importOK(placemark("P", "<description><![CDATA[<img src=\"../secret.png\">"
                            "<img src=\"photos/ok.png\">]]></description>"
                            "<Point><coordinates>1,2</coordinates></Point>"));
    EXPECT_NE(dao_->mediaIDOfItemID(idOfName("P")), 0u);
}

// ---- Synchronisation by GUID ----

TEST_F(KMLReaderTest, DuplicatedIDs) {
    struct Case {
        const char* label;
        std::string body;
        bool sync;
        std::string elementName;
        std::string kmlID;
        // The part of the message that names the second item, with its leading comma. It is empty
        // when that item has no title, as in the last two rows.
        std::string namePart;
    };
    const std::string point = "<Point><coordinates>1,2</coordinates></Point>";
    std::vector<Case> cases = {
        {"two placemarks", placemark("A", point, "dup") + placemark("B", point, "dup"), true,
         "Placemark", "dup", ", name: \"B\""},
        {"placemark without title",
         placemark("A", point, "dup") + "<Placemark id=\"dup\">" + point + "</Placemark>", true,
         "Placemark", "dup", ""},
        {"two folders", "<Folder id=\"f\"><name>F1</name></Folder><Folder id=\"f\"/>", true,
         "Folder", "f", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        KSError error;
        // With synchronisation the id becomes the GUID, which has to be unique, so a repeated id
        // fails the import instead of being dropped silently.
        EXPECT_FALSE(importKML(c.body, true, &error));
        EXPECT_EQ(error.domain(), "KSErrorDomainXMLParser");
        EXPECT_EQ(error.code(), 1);
        // Built from the same localized format as the reader's message, so the test holds in any
        // language. The last argument is the title of the option that caused the check.
        EXPECT_EQ(error.localizedFailureReason().value_or(""),
                  KSFormat(localized("KML_Import_Error_DuplicatedID_MSG"), c.elementName, c.kmlID,
                           c.namePart, localized("ImportOption_SyncWithGUID_TT")));
        // If the text were missing, the lookup could answer the key on both sides above and the
        // comparison would still pass. This line rules that out.
        EXPECT_NE(localized("KML_Import_Error_DuplicatedID_MSG"),
                  "KML_Import_Error_DuplicatedID_MSG");
    }
    // Without synchronisation both are imported, without GUIDs.
    importOK(placemark("A", point, "dup") + placemark("B", point, "dup"), false);
    EXPECT_EQ(tree(), "A>1 B>1");
    EXPECT_EQ(number("SELECT count(*) FROM t_item WHERE guid IS NOT NULL AND id > 0"), 0u);
}

TEST_F(KMLReaderTest, ParseStopsAtTheDuplicatedID) {
    const std::string point = "<Point><coordinates>1,2</coordinates></Point>";
    KSError error;
    // C has an id of its own and would import without trouble, so its absence shows that the
    // failure at B kept it out.
    EXPECT_FALSE(importKML(placemark("A", point, "dup") + placemark("B", point, "dup") +
                               placemark("C", point, "c"),
                           true, &error));
    EXPECT_EQ(idOfName("C"), 0u);
}

// ---- Parse only ----

TEST_F(KMLReaderTest, ParseOnlyAnswersUnsavedItems) {
    std::string path = homePath("parse/track.kml");
    writeText(path,
              kmlDocument("<Document><name>D</name><Folder><name>F</name>" +
                          placemark("L", "<Style><LineStyle><width>7</width></LineStyle></Style>"
                                         "<LineString><coordinates>1,2 3,4 5,6</coordinates>"
                                         "</LineString>") +
                          placemark("M", "<MultiGeometry><Point><coordinates>1,2</coordinates>"
                                         "</Point><Point><coordinates>3,4</coordinates></Point>"
                                         "</MultiGeometry>") +
                          "</Folder></Document>"));
    auto parser = TRKMLParser::initWithFilePath(path);
    KSError error;
    // Needs no database or options; the items come back as one flat list, with containers ahead of
    // what they hold.
    auto items = parser->parseResultItems(&error);
    ASSERT_TRUE(items) << error.description();
    std::vector<std::string> kinds;
    for (const auto& item : *items) {
        // An id of 0 marks an item that is not stored.
        EXPECT_EQ(item->itemID(), 0u);
        std::string kind = std::dynamic_pointer_cast<TRUserCategory>(item)    ? "category"
                           : std::dynamic_pointer_cast<TRUserPolyline>(item)  ? "line"
                           : std::dynamic_pointer_cast<TRUserPlacemark>(item) ? "point"
                                                                              : "other";
        kinds.push_back(kind + ":" + item->title().value_or(""));
    }
    // The three-part structure is flat here: the MultiGeometry gives its category first and then
    // two points, all titled M after the placemark.
    EXPECT_EQ(kinds, (std::vector<std::string>{"category:D", "category:F", "line:L", "category:M",
                                               "point:M", "point:M"}));
    auto line = std::dynamic_pointer_cast<TRUserPolyline>((*items)[2]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->coordinateList()->count(), 3u);
    // The inline width reaches the unsaved item directly, without a shape row in a store.
    EXPECT_DOUBLE_EQ(line->lineWidth(), 7);
    // Finished elements left the tree.
    auto root = parser->rootElementData();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->hasSubElements());
}

// Watches the element tree while the reader streams.
class TreeProbeParser : public TRKMLParser {
public:
    using TRKMLParser::TRKMLParser;
    // The largest number of children the Document had at the end of any placemark. A maximum is
    // kept because a later release would hide a temporary pile-up.
    size_t maxDocumentChildren = 0;
    // The largest number of children still attached to a gx:Track when it ended.
    size_t maxTrackChildren = 0;
    // Turns false at the first placemark that ends without the Schema in the tree and stays so. It
    // has meaning only for documents that define a Schema with id "s".
    bool schemaAlwaysReachable = true;

protected:
    void didEndElement(const std::string& elementName) override {
        // Measured before the base class handles the end, while the track is still the current
        // element.
        if (elementName == "gx:Track" && currentElementData()->subElements())
            maxTrackChildren =
                std::max(maxTrackChildren, currentElementData()->subElements()->size());
        // The Document is measured after this call, so the count shows what remains once the
        // reader has finished with the placemark.
        TRKMLParser::didEndElement(elementName);
        if (elementName != "Placemark")
            return;
        // The lookup starts at the root, so placemarks inside a Folder measure the Document too.
        auto document = rootElementData()->subElementDataAtPath("Document");
        if (!document || !document->subElements())
            return;
        maxDocumentChildren = std::max(maxDocumentChildren, document->subElements()->size());
        // The Schema is a finished element as well, but it must outlive the placemarks that
        // follow, which may refer to it.
        if (!rootElementData()->subElementDataAtPathWithAttributeIsEqualTo("Document>Schema", "id",
                                                                           "s"))
            schemaAlwaysReachable = false;
    }
};

TEST_F(KMLReaderTest, FinishedElementsLeaveTheTree) {
    std::string body = "<Document><name>D</name><Schema id=\"s\"><SimpleField name=\"a\" "
                       "type=\"int\"/></Schema><Style id=\"st\"/>";
    std::string track = "<gx:Track>";
    // Minutes and seconds come from i / 60 and i % 60, so the last of the 300 times is 00:04:59.
    // All times come before all coordinates, so neither kind may wait in the tree for its
    // counterpart.
    for (int i = 0; i < 300; ++i)
        track += KSFormat("<when>2020-01-01T00:%02d:%02dZ</when>", i / 60, i % 60);
    for (int i = 0; i < 300; ++i)
        track += KSFormat("<gx:coord>%d 1 0</gx:coord>", i % 90);
    body += placemark("T", track + "</gx:Track>");
    for (int i = 0; i < 500; ++i)
        body += placemark(KSFormat("P%@", i), "<Point><coordinates>1,2</coordinates></Point>");
    body += "<Folder>";
    // The same number again inside a Folder, because finished placemarks have to be released at
    // both levels.
    for (int i = 0; i < 500; ++i)
        body += placemark(KSFormat("Q%@", i), "<Point><coordinates>1,2</coordinates></Point>");
    body += "</Folder></Document>";
    std::string path = homePath("parse/many.kml");
    writeText(path, kmlDocument(body));
    // The subclass is named as template argument so that the factory builds the probe and not a
    // plain TRKMLParser.
    auto parser = KSXMLParser::initWithFilePath<TreeProbeParser>(path);
    KSError error;
    auto items = parser->parseResultItems(&error);
    ASSERT_TRUE(items) << error.description();
    // Document, track, 500 points, folder and 500 more points: 1003 items, so releasing elements
    // early has lost none of them.
    EXPECT_EQ(items->size(), 1u + 1u + 500u + 1u + 500u);
    // The bound does not depend on the number of placemarks. Were they kept, the count would pass
    // 500.
    EXPECT_LE(parser->maxDocumentChildren, 4u) << "name, Schema, Style and the open element";
    EXPECT_LE(parser->maxTrackChildren, 1u);
    EXPECT_TRUE(parser->schemaAlwaysReachable);
}

// A Placemark inside another is no KML, but a file of them must not keep
// the outer ones: the inner one ends the placemark, so the outer one ends
// outside any.
TEST_F(KMLReaderTest, PlacemarksInsidePlacemarksLeaveTheTreeToo) {
    std::string body = "<Document><name>D</name>";
    // Each round opens an outer placemark, completes an inner one and then adds a Point before the
    // outer end tag.
    for (int i = 0; i < 300; ++i)
        body += "<Placemark><name>outer</name>" +
                placemark(KSFormat("P%@", i), "<Point><coordinates>1,2</coordinates></Point>") +
                "<Point><coordinates>3,4</coordinates></Point></Placemark>";
    body += "</Document>";
    std::string path = homePath("parse/nested.kml");
    writeText(path, kmlDocument(body));
    auto parser = KSXMLParser::initWithFilePath<TreeProbeParser>(path);
    KSError error;
    auto items = parser->parseResultItems(&error);
    ASSERT_TRUE(items) << error.description();
    // The Document and the 300 inner points. The outer placemarks make no items, since their Point
    // comes after the inner one has already ended the placemark.
    EXPECT_EQ(items->size(), 1u + 300u);
    EXPECT_LE(parser->maxDocumentChildren, 2u) << "name and the open element";
}

TEST_F(KMLReaderTest, ParseOnlyFailsOnOtherRootElements) {
    std::string path = homePath("parse/other.kml");
    // Well-formed XML with another root element, so the failure comes from the root check and not
    // from a syntax error.
    writeText(path, "<?xml version=\"1.0\"?><gpx><trk/></gpx>");
    KSError error;
    EXPECT_FALSE(TRKMLParser::initWithFilePath(path)->parseResultItems(&error));
    // The failure must also fill in the error, as the empty result alone does not tell the caller
    // why.
    EXPECT_TRUE(error);
}

} // namespace
