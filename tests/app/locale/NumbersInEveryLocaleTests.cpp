// Numbers in files, links and page data under a decimal-comma locale. The
// desktop toolkit takes the user's locale from the environment when the
// window host starts it, and a German desktop then writes "48,85" wherever a
// C library conversion meets a number. The scenario below runs the main
// paths in a child process three times: under C.UTF-8; under de_DE.UTF-8
// with the locale exactly as the toolkit leaves it (so our own conversions
// must not depend on it); and under de_DE.UTF-8 started as the window host
// starts. Every file it writes must be the same in the three runs, and
// independent readers (python3, ogrinfo) must read the numbers back.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#if TERVIO_HAVE_GTK_HOST
#include <gtk/gtk.h>

#include "host/HostApplication.h"
#endif

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/import/TRUserItemImportDAO.h"
#include "location/search/TRNavigationHandOff.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/CNumbers.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/Application.h"
#include "webshare/json/TRWebShareJSONQuery.h"

using namespace tervio::test;

namespace {

// Set in the child: the folder the scenario writes into and how the
// process takes its locale ("toolkit" or "host").
constexpr const char* kScenarioFolderVariable = "TERVIO_LOCALE_SCENARIO_FOLDER";
constexpr const char* kScenarioStartVariable = "TERVIO_LOCALE_SCENARIO_START";

constexpr TRLocationCoordinate kTower{48.85837, 2.294481};
constexpr TRLocationCoordinate kLakeGate{30.25, 120.15};

// The shortest text that reads back as the same double, whatever the
// locale: what the scenario itself writes must not hide a fault.
std::string exact(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void takeLocaleAsTheProgramDoes(const std::string& start) {
#if TERVIO_HAVE_GTK_HOST
    // No display: the toolkit still takes the environment's locale first.
    // The host's start-up is what the program runs, whether a display opens
    // or not.
    if (start == "host")
        platform::host::openDisplay();
    else
        gtk_init_check();
#else
    std::setlocale(LC_ALL, "");
    if (start == "host")
        platform::keepCNumbersInProcessLocale();
#endif
}

class LocaleScenario {
public:
    explicit LocaleScenario(std::string folder) : folder_(std::move(folder)) {}

    void run() {
        const struct lconv* numbers = std::localeconv();
        write("decimal-point.txt", numbers->decimal_point);
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        coordinateReadings();
        handOffLinks();
        exports();
        imports();
        itemShare();
        settings();
        TRUserDataDAO::destorySharedDAO();
    }

private:
    void write(const std::string& name, const std::string& text) {
        writeFileMakingFolders(platform::paths::join(folder_, name), text);
    }
    std::string path(const std::string& name) const { return platform::paths::join(folder_, name); }
    template <typename T> std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        })) << error.description();
        return item;
    }

    // The place search's readings of typed coordinates: their titles and
    // the points they found.
    void coordinateReadings() {
        std::string out;
        for (const char* keyword :
             {"30.5, 120.25",
              "30.5\xEF\xBC\x8C"
              "120.25",
              "-33.8568, 151.2153", "51 n 236545.5 3378449.25", "51RUQ3654578449", "8FW4V75V+8Q"}) {
            out += std::string(keyword) + "\n";
            for (const auto& place :
                 TRSearchPlaceViewController::coordinatePlacesOfKeyword(keyword, kLakeGate)) {
                TRLocationCoordinate c = place->recordCoordinate().latlng;
                out += "  " + place->title().value_or("<none>") + " | " + exact(c.latitude) + " " +
                       exact(c.longitude) + "\n";
            }
        }
        write("readings.txt", out);
    }

    // The links handed to other navigation programs and the street-level
    // page of a point in Paris and one in Hangzhou.
    void handOffLinks() {
        auto& app = platform::Application::shared();
        // Every navigation program is installed; nothing is opened.
        app.setURLOpener([](const std::string&) { return true; });
        app.setURLCanOpenChecker([](const std::string&) { return true; });
        TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string("key"));
        std::string out;
        for (TRLocationCoordinate c : {kTower, kLakeGate}) {
            auto item = std::make_shared<TRUserPlacemark>(c, TRCoordinateTypeReal, 30);
            item->setTitle(std::string("Gate"));
            for (const auto& row : TRRouteToOtherAppsActionsOfItem(*item))
                out += row.titleKey + " " + row.url + "\n";
            std::optional<std::string> page = TRStreetViewHTMLOfItem(*item);
            write("streetview-" + exact(c.latitude) + ".html", page.value_or("<none>"));
        }
        app.setURLOpener({});
        app.setURLCanOpenChecker({});
        write("handoff.txt", out);
    }

    std::shared_ptr<TRItem> trip() {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Trip");
        add(category, TRUserCategoryIDUserRoot);
        auto tower = std::make_shared<TRUserPlacemark>(kTower, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        tower->setTitle(std::string("Tower"));
        tower->setRecordAltitude(33.25f);
        add(tower, category->itemID());
        std::vector<TRLocationCoordinate> points = {
            {48.8566, 2.3522}, {48.8575, 2.35375}, {48.85875, 2.355}};
        std::vector<float> altitudes = {35.5f, 36.25f, 37.75f};
        std::vector<double> times = {1700000000.5, 1700000060.25, 1700000120.75};
        auto walk = std::make_shared<TRUserTrackPath>();
        walk->setTitle(std::string("Walk"));
        walk->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(), 7,
            TRCoordinateListGeometryLine, uint32_t(points.size())));
        add(walk, category->itemID());
        return category;
    }

    // KML, GPX, CSV and GeoJSON of one folder, as the export screen writes
    // them.
    void exports() {
        auto folder = trip();
        const std::vector<std::pair<TRItemExportType, std::string>> kinds = {
            {TRItemExportTypeKML, "trip.kml"},
            {TRItemExportTypeGPX, "trip.gpx"},
            {TRItemExportTypeCSV, "trip.csv"},
            {TRItemExportTypeGeoJSON, "trip.geojson"},
        };
        for (const auto& [type, name] : kinds) {
            const std::string file = path(name);
            ASSERT_TRUE(KSFileTruncateOrCreate(file));
            platform::Dictionary options;
            KSDictionary::setAttributeNameForSystemField(options, std::string("Title"), 1);
            KSError error;
            EXPECT_TRUE(TRUserItemExportDAO::
                            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                                {folder}, type, &options, file, {}, nullptr, &error))
                << name << ": " << error.description();
        }
    }

    void importFile(const std::string& name, const std::string& content, bool csv) {
        const std::string file = platform::paths::join(importFolder(), name);
        writeFileMakingFolders(file, content);
        auto front = TRUserItemImportDAO::initWithFilePath(file);
        ASSERT_TRUE(front) << name;
        platform::Dictionary options;
        KSDictionary::setVisibility(options, 2);
        KSDictionary::setCoordinateType(options, 0);
        if (csv) {
            KSDictionary::setImportCSVAsType(options, 0);
            KSDictionary::setTextFileEncoding(options, 4);
            KSDictionary::setImportPlaceWithLonAndLatColumn(options, true);
        }
        KSError error;
        EXPECT_TRUE(front->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            TRUserCategoryIDUserRoot, options, {}, nullptr, nullptr, &error))
            << name << ": " << error.description();
    }

    static std::string importFolder() { return platform::paths::join(testHome(), "import"); }

    // A CSV and a KML file with decimals everywhere, then what the store
    // holds of them as python's sqlite3 reads it.
    void imports() {
        auto sheet = KSImageCodecEncodePNG(KSImage(6, 4), {});
        ASSERT_TRUE(sheet);
        writeFileMakingFolders(platform::paths::join(importFolder(), "sheet.png"),
                               std::string(sheet->begin(), sheet->end()));
        importFile("spots.csv",
                   "NAME,LATITUDE,LONGITUDE,ALTITUDE,GEOMETRY\r\n"
                   "Spring,47.123456,11.654321,812.75,\r\n"
                   "Ridge,,,,\"LINESTRING (11.5 47.25, 11.625 47.375, 11.75 47.5)\"\r\n",
                   true);
        importFile("spots.kml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>Spots</name>\n"
                   "<Placemark><name>Hut</name><Point><coordinates>11.2575,47.0125,2105.5"
                   "</coordinates></Point></Placemark>\n"
                   "<Placemark><name>Path</name><LineString><coordinates>11.25,47.5,600.25 "
                   "11.375,47.625,650.75</coordinates></LineString></Placemark>\n"
                   "<GroundOverlay><name>Sheet</name><Icon><href>sheet.png</href></Icon>"
                   "<LatLonBox><north>47.75</north><south>47.25</south><east>11.875</east>"
                   "<west>11.125</west><rotation>12.5</rotation></LatLonBox></GroundOverlay>\n"
                   "</Document></kml>\n",
                   false);
        write("store.txt",
              runPython("import sqlite3, sys\n"
                        "c = sqlite3.connect(sys.stdin.read())\n"
                        "for r in c.execute('SELECT i.name, p.latitude, p.longitude, "
                        "p.altitude, p.time FROM t_item i JOIN t_place p ON p.item_id = i.id "
                        "ORDER BY i.id'):\n"
                        "    print(repr(r))\n"
                        "for r in c.execute('SELECT i.name, hex(s.coordinates), s.line_width "
                        "FROM t_item i JOIN t_shape s ON s.item_id = i.id ORDER BY i.id'):\n"
                        "    print(repr(r))\n"
                        "for r in c.execute('SELECT i.name, hex(t.bounding), t.rotation, "
                        "t.scale, t.alpha FROM t_item i JOIN t_tiled_map t ON t.item_id = i.id "
                        "ORDER BY i.id'):\n"
                        "    print(repr(r))\n"
                        "for r in c.execute('SELECT i.name, hex(l.value) FROM t_item i JOIN "
                        "t_property_lkp l ON l.item_id = i.id ORDER BY i.id, l.property_id'):\n"
                        "    print(repr(r))\n",
                        TRUserDataDAO::databaseFilePath()));
    }

    // What the item share answers a browser for the exported folder and its
    // items on the map.
    void itemShare() {
        TRWebShareJSONQuery query(nullptr);
        auto idNamed = [](const char* name) {
            uint64_t id = 0;
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                id = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
                    0, std::string("SELECT id FROM t_item WHERE name = '") + name + "'");
            });
            return std::to_string(id);
        };
        const std::string folderID = idNamed("Trip");
        std::string ids;
        for (const char* name : {"Tower", "Walk", "Spring", "Ridge", "Hut", "Path"})
            ids += (ids.empty() ? "" : ",") + idNamed(name);
        write("share-category.json",
              query.JSONForRequestParameters({{"operation", "category"}, {"id", folderID}})
                  .value_or("<none>"));
        write("share-map.json",
              query.JSONForRequestParameters({{"operation", "mapjson"}, {"ids", ids}})
                  .value_or("<none>"));
    }

    // The settings file with a map region and decimal settings, and what
    // a new start reads from it.
    void settings() {
        auto& settings = TRSettingsDAO::sharedDAO();
        settings.setMapRegion(TRCoordinateRegionMake(48.8125, 2.25, 48.90625, 2.4375));
        settings.setRealtimeGraphTimeRange(90.5);
        settings.setGpsTrackMinDistanceToRecord(12.75);
        ASSERT_TRUE(settings.synchronize());
        write("settings.json", readFile(platform::UserDefaults::standard().filePath()));
        TRSettingsDAO::resetSharedDAOForTesting();
        auto& again = TRSettingsDAO::sharedDAO();
        TRCoordinateRegion region = again.mapRegion();
        write("settings-read.txt",
              exact(region.southwest.latitude) + " " + exact(region.southwest.longitude) + " " +
                  exact(region.northeast.latitude) + " " + exact(region.northeast.longitude) + " " +
                  exact(again.realtimeGraphTimeRange()) + " " +
                  exact(again.gpsTrackMinDistanceToRecord()) + "\n");
    }

    std::string folder_;
};

struct ScenarioRun {
    std::string name;
    std::string locale;
    std::string start;
    std::string decimalPoint;
};

// What rightly differs between the runs is masked: the moments the runs
// wrote (an export's time, the settings' launch dates and the next
// reminder, at most weeks ahead), and the data table in a KML placemark's
// balloon, which a person reads in the user's own region format like every
// measure the program shows.
class RunMask {
public:
    RunMask(double start, double end) : start_(start - 5), end_(end + 40 * 86400) {}

    std::string operator()(std::string text) const {
        text = maskBalloons(std::move(text));
        static const std::regex isoTime(
            "(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?Z");
        text = replaced(text, isoTime, [](const std::smatch& m) {
            std::tm tm{};
            tm.tm_year = std::stoi(m[1]) - 1900;
            tm.tm_mon = std::stoi(m[2]) - 1;
            tm.tm_mday = std::stoi(m[3]);
            tm.tm_hour = std::stoi(m[4]);
            tm.tm_min = std::stoi(m[5]);
            tm.tm_sec = std::stoi(m[6]);
            return double(timegm(&tm));
        });
        static const std::regex epochSeconds("\\b1\\d{9}(\\.\\d+)?\\b");
        return replaced(text, epochSeconds,
                        [](const std::smatch& m) { return platform::cStrtod(m.str().c_str()); });
    }

private:
    template <typename Seconds>
    std::string replaced(const std::string& text, const std::regex& pattern,
                         Seconds seconds) const {
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
            double at = seconds(*it);
            out.append(last, (*it)[0].first);
            out += at >= start_ && at <= end_ ? std::string("<now>") : it->str();
            last = (*it)[0].second;
        }
        out.append(last, text.cend());
        return out;
    }
    static std::string maskBalloons(std::string text) {
        const std::string open = "<description><![CDATA[";
        for (size_t at = text.find(open); at != std::string::npos;
             at = text.find(open, at + open.size())) {
            size_t close = text.find("]]>", at);
            if (close == std::string::npos)
                break;
            text.replace(at + open.size(), close - at - open.size(), "<balloon>");
        }
        return text;
    }

    double start_;
    double end_;
};

// Every file of a folder by name.
std::map<std::string, std::string> filesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

// The numbers of the exports as python3 reads them: the tower's point and
// the walk's first point with altitude and time from each format.
constexpr const char* kExportReaders = R"(import csv, json, re, sys
import xml.etree.ElementTree as ET
try:
    import gpxpy
except ImportError:
    sys.path.append('/usr/lib/python3/dist-packages')
    import gpxpy
folder = sys.stdin.read()
k = {'k': 'http://www.opengis.net/kml/2.2'}
kml = ET.parse(folder + '/trip.kml').getroot()
for p in kml.iter('{http://www.opengis.net/kml/2.2}Placemark'):
    name = p.find('k:name', k).text
    for c in p.iter('{http://www.opengis.net/kml/2.2}coordinates'):
        first = c.text.split()[0]
        print('kml', name, [float(x) for x in first.split(',')])
g = gpxpy.parse(open(folder + '/trip.gpx', encoding='utf-8').read())
for w in g.waypoints:
    print('gpx', w.name, w.latitude, w.longitude, w.elevation)
for t in g.tracks:
    p = t.segments[0].points[0]
    print('gpx', t.name, p.latitude, p.longitude, p.elevation, p.time.timestamp())
rows = list(csv.DictReader(open(folder + '/trip.csv', encoding='utf-8-sig', newline='')))
for r in rows:
    numbers = re.findall(r'-?[0-9]+(?:[.][0-9]+)?', r['GEOMETRY'])
    print('csv', r['NAME'], [float(x) for x in numbers[:3]], r['WHEN'])
doc = json.load(open(folder + '/trip.geojson', encoding='utf-8'))
for f in doc['features']:
    c = f['geometry']['coordinates']
    while isinstance(c[0], list):
        c = c[0]
    print('geojson', f['properties'].get('Title'), [float(x) for x in c])
)";

} // namespace

TEST(NumbersInEveryLocale, MainPathsWriteAndReadTheSameUnderADecimalCommaLocale) {
    // In the child: the scenario alone.
    if (const char* folder = std::getenv(kScenarioFolderVariable)) {
        const char* start = std::getenv(kScenarioStartVariable);
        takeLocaleAsTheProgramDoes(start ? start : "host");
        LocaleScenario(folder).run();
        return;
    }
    CommandResult locales = runCommand("locale -a");
    ASSERT_NE(locales.output.find("de_DE.utf8"), std::string::npos)
        << "the de_DE.UTF-8 locale is missing (Debian's locales-all)";
    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<ScenarioRun> runs = {
        {"c", "C.UTF-8", "host", "."},
        {"de-toolkit", "de_DE.UTF-8", "toolkit", ","},
        {"de-host", "de_DE.UTF-8", "host", "."},
    };
    std::map<std::string, std::map<std::string, std::string>> written;
    std::map<std::string, std::string> readBack;
    const double start = platform::wallSeconds();
    for (const ScenarioRun& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string folder = platform::paths::join(testHome(), run.name);
        // No display: the toolkit takes the locale and then finds none, as
        // on a machine without a desktop; the program carries on without a
        // window. The toolkit's own allocations are not the test's leaks.
        CommandResult child =
            runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LANG=" + run.locale +
                       " LC_ALL=" + run.locale + " " + kScenarioFolderVariable + "=" +
                       shellQuoted(folder) + " " + kScenarioStartVariable + "=" + run.start +
                       " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " + shellQuoted(program) +
                       " --gtest_filter=NumbersInEveryLocale."
                       "MainPathsWriteAndReadTheSameUnderADecimalCommaLocale");
        ASSERT_EQ(child.status, 0) << child.output;
        ASSERT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
        written[run.name] = filesOf(folder);
        // The child really ran with the locale's decimal separator where the
        // toolkit leaves it, so the runs below compare something.
        EXPECT_EQ(written[run.name]["decimal-point.txt"], run.decimalPoint);
        written[run.name].erase("decimal-point.txt");
        readBack[run.name] = runPython(kExportReaders, folder);
        for (const char* name : {"trip.kml", "trip.gpx", "trip.csv", "trip.geojson"}) {
            // The KML's fields are its balloons (see RunMask).
            const bool kml = std::string(name) == "trip.kml";
            CommandResult ogr = runCommand(
                std::string("ogrinfo -ro -al -q ") + (kml ? "-fields=NO " : "") +
                shellQuoted(platform::paths::join(folder, name)) + " | grep -v '^INFO: Open of'");
            readBack[run.name] += std::string(name) + "\n" + ogr.output;
        }
    }
    // The balloons do follow the region format: the runs differ there.
    EXPECT_NE(written["de-host"]["trip.kml"].find("<td>33,2&nbsp;meters</td>"), std::string::npos);
    EXPECT_NE(written["c"]["trip.kml"].find("<td>33.2&nbsp;meters</td>"), std::string::npos);
    const RunMask mask(start, platform::wallSeconds());
    for (auto& [run, files] : written)
        for (auto& [name, content] : files)
            content = mask(content);
    for (auto& [run, text] : readBack)
        text = mask(text);
    const auto& expected = written["c"];
    ASSERT_GE(expected.size(), 10u);
    for (const ScenarioRun& run : runs) {
        SCOPED_TRACE(run.name);
        for (const auto& [name, content] : expected) {
            auto found = written[run.name].find(name);
            ASSERT_NE(found, written[run.name].end()) << name;
            EXPECT_EQ(found->second, content) << name;
        }
        EXPECT_EQ(readBack[run.name], readBack["c"]);
    }
    // What the C run wrote is itself right: the readers find the numbers.
    const std::string& c = expected.at("readings.txt");
    EXPECT_NE(c.find("30.500000, 120.250000 | 30.5 120.25"), std::string::npos) << c;
    EXPECT_NE(expected.at("handoff.txt").find("waze://?ll=48.85837,2.29448&navigate=yes"),
              std::string::npos)
        << expected.at("handoff.txt");
    EXPECT_NE(expected.at("streetview-48.85837.html").find("48.858370,2.294481"),
              std::string::npos);
    for (const char* reading :
         {"kml Tower [2.294481, 48.85837", "gpx Tower 48.85837 2.294481",
          "csv Tower [2.294481, 48.85837", "geojson Tower [2.294481, 48.85837"})
        EXPECT_NE(readBack["c"].find(reading), std::string::npos) << reading << "\n"
                                                                  << readBack["c"];
    EXPECT_NE(expected.at("store.txt").find("('Spring', 47.123456, 11.654321, 812.75"),
              std::string::npos)
        << expected.at("store.txt");
    EXPECT_NE(expected.at("store.txt").find("('Hut', 47.0125, 11.2575, 2105.5"), std::string::npos)
        << expected.at("store.txt");
    // The overlay's rotation of 12.5 degrees, kept in radians as a float.
    EXPECT_NE(expected.at("store.txt").find("('Sheet', "), std::string::npos);
    EXPECT_NE(expected.at("store.txt").find(", 0.218166157"), std::string::npos);
    EXPECT_EQ(expected.at("settings-read.txt"), "48.8125 2.25 48.90625 2.4375 90.5 12.75\n");
}
