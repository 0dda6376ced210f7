// A day's work in the real window, on a store of some thousands of items
// imported from a KML file: a placemark's title changed on its detail
// screen, the placemark dragged, a distance measured, a track recorded
// from a replayed walk and saved, and a folder exported as KML. What each step
// leaves is read back from the store file and the export with tools of
// their own; a screenshot after each step stays beside the test's log.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "app/main/MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

namespace {

constexpr double kDayStartSeconds = 60;
// Two survey folders; the placemark worked on stands alone in the first,
// where the equator meets the prime meridian, in the middle of the first
// look at the whole world. The others lie in a grid over the Alps.
constexpr int kDayNorthPlacemarks = 1999;
constexpr int kDaySouthPlacemarks = 1000;
constexpr int kDayGridColumns = 50;
constexpr double kDayGridStep = 0.05;
constexpr const char* kDayNorthFolder = "Survey North";
constexpr const char* kDaySouthFolder = "Survey South";
constexpr const char* kDayTitle = "Boundary Stone";
constexpr const char* kDayNewTitle = "Boundary Stone East";

std::string dayKML() {
    std::string kml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>Survey</name>\n";
    auto folder = [&](const char* name, int count, int first, double latitude) {
        kml += KSFormat("<Folder><name>%s</name>\n", name);
        for (int i = 0; i < count; ++i)
            kml += KSFormat("<Placemark><name>Well %d</name><Point><coordinates>%.6f,%.6f,0"
                            "</coordinates></Point></Placemark>\n",
                            first + i, 6.0 + (i % kDayGridColumns) * kDayGridStep,
                            latitude + (i / kDayGridColumns) * 0.02);
    };
    folder(kDayNorthFolder, kDayNorthPlacemarks, 1, 46.5);
    kml += KSFormat("<Placemark><name>%s</name><Point><coordinates>0,0,0</coordinates></Point>"
                    "</Placemark>\n</Folder>\n",
                    kDayTitle);
    folder(kDaySouthFolder, kDaySouthPlacemarks, kDayNorthPlacemarks + 1, 45.5);
    kml += "</Folder>\n</Document></kml>\n";
    return kml;
}

// The home of the next program with the KML imported into its store, as
// the program's own import does it.
void dayMakeHome(const std::string& home) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    const std::string kml =
        tervio::test::writeFileMakingFolders(testHome() + "/survey.kml", dayKML());
    platform::Dictionary options;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    ASSERT_TRUE(TRKMLParser::initWithFilePath(kml)
                    ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                        1, options, true, {}, &results, nullptr, &error))
        << error.description();
    // The keyboard's commands, as the person turned them on in the settings.
    TRSettingsDAO::sharedDAO().setEnableExternalKeyboardControl(true);
    ASSERT_TRUE(service.stop(10));
    std::filesystem::create_directories(home);
    std::filesystem::copy(testHome() + "/Library", home + "/Library",
                          std::filesystem::copy_options::recursive);
}

std::string dayStore(const std::string& home) {
    return home + "/Library/com.kesora.tervio/database/data.sdb";
}

std::string daySQL(const std::string& home, const std::string& sql) {
    return runCommand("sqlite3 " + shellQuoted(dayStore(home)) + " " + shellQuoted(sql)).output;
}

// The walk replayed as the window's position: due north from the
// equator, 20 m every 10 s, replayed twenty times faster.
constexpr int kDayWalkPoints = 40;
constexpr int kDayWalkSpeed = 20;
// How long the replay takes from its first fix to its last.
constexpr double kDayWalkSeconds = (kDayWalkPoints - 1) * 10.0 / kDayWalkSpeed;

std::string dayWriteWalk(const std::string& path) {
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"tests\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < kDayWalkPoints; ++i)
        gpx += KSFormat("<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>400</ele>"
                        "<time>2026-05-01T10:%02d:%02dZ</time><hdop>1</hdop></trkpt>\n",
                        -20 + i * 20 / 111195.0, 20.0, i * 10 / 60, i * 10 % 60);
    gpx += "</trkseg></trk></gpx>\n";
    return tervio::test::writeFileMakingFolders(path, gpx);
}

class DayWork : public tervio::test::MainWindowTest {
protected:
    bool shows(const std::string& text) const {
        return program_->dump().find(text) != std::string::npos;
    }
    // A press and a release at the middle of the frame, the pointer moved
    // there first (from a corner, so that the move is seen even when it
    // stood there already).
    void click(const std::vector<double>& f) {
        const int x = int(f[0] + f[2] / 2), y = int(f[1] + f[3] / 2);
        ASSERT_EQ(
            display_
                ->run(KSFormat("xdotool mousemove --window %@ 1 1 mousemove --window %@ --sync "
                               "%d %d sleep 0.2 mousedown 1 sleep 0.1 mouseup 1",
                               *window_, *window_, x, y))
                .status,
            0);
    }
    // Clicks the frame `find` answers until `done` holds: a click a busy
    // window missed changes nothing, so it is made again (the frame read
    // anew, a point aside so the pointer moves) after `retryAfter`
    // seconds, a few times at most.
    void clickFrameUntil(const std::function<std::optional<std::vector<double>>()>& find,
                         const std::function<bool()>& done, const std::string& what,
                         double retryAfter = 20) {
        for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
            auto frame = find();
            ASSERT_TRUE(frame) << what << "\n" << program_->dump();
            (*frame)[0] += attempt;
            ASSERT_NO_FATAL_FAILURE(click(*frame));
            hostWaitUntil(done, attempt == 2 ? kDayStartSeconds : retryAfter);
        }
        ASSERT_TRUE(done()) << "clicked " << what << "\n" << program_->dump();
    }
    // The same for the last view holding `text`, once it has stood still
    // for a second (menus and banners move in; the tree dump of a large
    // map comes seldom, so two dumps alike say little).
    void clickUntil(const std::string& text, const std::function<bool()>& done,
                    double retryAfter = 20) {
        clickFrameUntil(
            [&] { return tervio::test::settledFrame(*program_, text, kDayStartSeconds, 5); }, done,
            text, retryAfter);
    }
    // A screenshot kept for a person once the screen has caught up with the
    // tree: three shots in a row the same.
    std::string shot(const std::string& name) {
        const std::string kept = "day-" + name;
        std::string before = display_->screenshot(kept + "-before");
        std::string path;
        int same = 0;
        hostWaitUntil(
            [&] {
                path = display_->screenshot(kept);
                const auto compared =
                    runCommand("timeout 10 compare -metric AE " + shellQuoted(before) + " " +
                               shellQuoted(path) + " null: 2>&1");
                same = compared.output == "0" ? same + 1 : 0;
                std::filesystem::rename(path, before);
                return same >= 2;
            },
            15);
        std::filesystem::rename(before, path);
        return path;
    }

    std::unique_ptr<HostProgram> program_;
    std::optional<std::string> window_;
};

std::string dayText(const std::string& text) {
    return "text=\"" + text + "\"";
}

// The lone placemark's pin: the lowest of the pins, far south of the
// others, once all have stood still over three looks of the program; `span` takes the window points
// from the westmost to the eastmost of the others.
std::optional<std::vector<double>> dayLonePin(HostProgram& program, double* span) {
    std::optional<std::vector<double>> pin;
    std::string last;
    std::optional<std::filesystem::file_time_type> lastLook;
    int still = 0;
    hostWaitUntil(
        [&] {
            // Only a new look of the program at its tree counts.
            const auto look = program.dumpLookedAt();
            if (!look || look == lastLook) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return false;
            }
            lastLook = look;
            std::string pins;
            std::optional<std::vector<double>> lowest;
            for (const auto& v : tervio::test::dumpViewsInWindowPoints(program.dump()))
                if (v.line.find("TRiOSAnnotationView (") != std::string::npos) {
                    pins += v.line;
                    if (!lowest || v.y > (*lowest)[1])
                        lowest = std::vector<double>{v.x, v.y, v.width, v.height};
                }
            still = !pins.empty() && pins == last ? still + 1 : 0;
            last = pins;
            if (still >= 2) {
                pin = lowest;
                double west = 1e9, east = -1e9;
                for (const auto& v : tervio::test::dumpViewsInWindowPoints(program.dump()))
                    if (v.line.find("TRiOSAnnotationView (") != std::string::npos &&
                        v.y < (*lowest)[1] - 100) {
                        west = std::min(west, v.x);
                        east = std::max(east, v.x);
                    }
                *span = east - west;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return pin.has_value();
        },
        kDayStartSeconds);
    return pin;
}

TEST_F(DayWork, ADaysWorkInTheWindowLeavesItsRowsAndExport) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(dayMakeHome(home));
    ASSERT_EQ(daySQL(home, "SELECT count(*) FROM t_item WHERE type = 2"), "3000\n");
    const std::string placeID =
        daySQL(home, std::string("SELECT id FROM t_item WHERE name = '") + kDayTitle + "'");
    ASSERT_FALSE(placeID.empty());
    const std::string walk = dayWriteWalk(home + "/walk.gpx");
    program_ = std::make_unique<HostProgram>(
        HostProgramKind::Program, display_,
        std::vector<std::string>{"--replay", walk, "--speed", KSFormat("%d", kDayWalkSpeed)}, home);
    ASSERT_TRUE(program_->started());
    window_ = display_->waitForWindow("Tervio", kDayStartSeconds);
    ASSERT_TRUE(window_) << program_->output();
    double gridPoints = 0;
    auto pin = dayLonePin(*program_, &gridPoints);
    ASSERT_TRUE(pin) << program_->dump();
    shot("0-start");

    // 1. The placemark's detail screen from its overlay; its title edited.
    ASSERT_NO_FATAL_FAILURE(
        clickFrameUntil([&] { return pin; }, [&] { return shows(dayText(kDayTitle)); }, "pin"));
    const std::string details = "controller: TRDetailInfoViewController";
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Detail"), [&] { return shows(details); }));
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Edit"), [&] { return shows(dayText("Done")); }));
    shot("1-detail");
    // The title's field (the one text field shown) emptied key by key and
    // typed into, until it holds the new title.
    const auto titleField = [&] {
        std::optional<tervio::test::DumpView> field;
        for (const auto& v : tervio::test::dumpViewsInWindowPoints(program_->dump()))
            if (v.line.find("TextField (") != std::string::npos && v.width > 0 && v.height > 0)
                field = v;
        return field;
    };
    const std::string newTitle = dayText(kDayNewTitle);
    const auto typed = [&] {
        auto field = titleField();
        return field && field->line.find(newTitle) != std::string::npos;
    };
    for (int attempt = 0; attempt < 3 && !typed(); ++attempt) {
        auto field = titleField();
        ASSERT_TRUE(field) << program_->dump();
        const size_t at = field->line.find("text=\"");
        const size_t length = at == std::string::npos ? 0 : field->line.size() - at - 7;
        ASSERT_NO_FATAL_FAILURE(click({field->x, field->y, field->width, field->height}));
        // Keys go to the focused window: sent to a window by id they are
        // marked as sent, and the toolkit drops them.
        ASSERT_EQ(display_
                      ->run(KSFormat("xdotool key End key --repeat %d --delay 20 BackSpace "
                                     "type --delay 20 %@",
                                     int(length) + 1, shellQuoted(kDayNewTitle)))
                      .status,
                  0);
        hostWaitUntil(typed, 5);
    }
    shot("1-title-typed");
    const auto stored = [&] {
        return daySQL(home, "SELECT name FROM t_item WHERE id = " + placeID) ==
               std::string(kDayNewTitle) + "\n";
    };
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Done"), stored));
    // Back on the map, the overlay titled anew.
    ASSERT_NO_FATAL_FAILURE(
        clickUntil("TRButtonToolView (0, 6, 50, 48)", [&] { return !shows(details); }));
    ASSERT_TRUE(hostWaitUntil([&] { return shows(newTitle); }, kDayStartSeconds));
    // The screen follows the tree: the detail screen's dark title bar gives
    // way to the light overlay, though every frame of the map's thousands
    // of pins takes long to draw.
    auto top = display_->pointerAt(*window_, 195, 12);
    ASSERT_TRUE(top);
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            const auto p = tervio::test::hostPixelAt(display_->screenshot("day-1-back"), top->first,
                                                     top->second);
            return p.r > 200 && p.g > 200 && p.b > 200;
        },
        kDayStartSeconds))
        << "the detail screen stayed on the screen";
    shot("1-title-changed");

    // Back to the plain map: a click on an empty part of it ends the
    // selection.
    const std::string overlay = "TRItemTitleInfoView (";
    ASSERT_NO_FATAL_FAILURE(clickFrameUntil(
        [] {
            return std::vector<double>{40, 400, 20, 20};
        },
        [&] { return !shows(overlay); }, "the empty map"));

    // 2. The placemark dragged in the editing mode, from its edit menu: it
    // lands where the pointer left it, as the map projects the grid.
    const std::string editing = dayText("Editing: Tap an Item");
    ASSERT_NO_FATAL_FAILURE(
        clickUntil("text=\"id=3 ", [&] { return shows(dayText("Edit Items")); }));
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Edit Items"), [&] { return shows(editing); }));
    ASSERT_NO_FATAL_FAILURE(
        clickFrameUntil([&] { return pin; }, [&] { return shows(dayText("Edit")); }, "pin"));
    ASSERT_NO_FATAL_FAILURE(
        clickUntil(dayText("Edit"), [&] { return shows(dayText("Drag on Map")); }));
    ASSERT_NO_FATAL_FAILURE(clickUntil(
        dayText("Drag on Map"), [&] { return shows(dayText("Drag to move the placemark")); }));
    const auto place = [&] {
        return daySQL(home, "SELECT latitude, longitude FROM t_place WHERE item_id = " + placeID);
    };
    const std::string unmoved = place();
    const int fromX = int((*pin)[0] + (*pin)[2] / 2), fromY = int((*pin)[1] + (*pin)[3] / 2);
    constexpr int kDayDragX = 68, kDayDragY = -125;
    for (int attempt = 0; attempt < 3 && place() == unmoved; ++attempt) {
        // Held until the pin lifts, then moved in steps and let go. A window
        // busy drawing takes the press late: the moves wait until it has
        // looked at its tree twice after the hold (a move taken before the
        // pin lifted would pan the map instead).
        ASSERT_EQ(display_
                      ->run(KSFormat("xdotool mousemove --window %@ 1 1 mousemove --window %@ "
                                     "--sync %d %d sleep 0.3 mousedown 1 sleep 0.8",
                                     *window_, *window_, fromX, fromY))
                      .status,
                  0);
        auto look = program_->dumpLookedAt();
        int looks = 0;
        hostWaitUntil(
            [&] {
                const auto now = program_->dumpLookedAt();
                if (now != look) {
                    look = now;
                    ++looks;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return looks >= 2;
            },
            kDayStartSeconds);
        std::string steps;
        for (int step = 1; step <= 4; ++step)
            steps += KSFormat(" mousemove --window %@ %d %d sleep 0.2", *window_,
                              fromX + kDayDragX * step / 4, fromY + kDayDragY * step / 4);
        ASSERT_EQ(display_->run(KSFormat("xdotool%@ sleep 0.3 mouseup 1", steps)).status, 0);
        hostWaitUntil([&] { return place() != unmoved; }, 20);
    }
    // The pin stands where it was let go (lifted a little above the
    // pointer while it moved); the store holds the place under it, as the
    // map projects the grid.
    double unusedSpan = 0;
    auto dropped = dayLonePin(*program_, &unusedSpan);
    ASSERT_TRUE(dropped) << program_->dump();
    const double movedX = (*dropped)[0] - (*pin)[0], movedY = (*dropped)[1] - (*pin)[1];
    EXPECT_NEAR(movedX, kDayDragX, 3);
    EXPECT_LT(movedY, kDayDragY / 2);
    const double pointsPerDegree = gridPoints / ((kDayGridColumns - 1) * kDayGridStep);
    double latitude = 0, longitude = 0;
    ASSERT_EQ(std::sscanf(place().c_str(), "%lf|%lf", &latitude, &longitude), 2) << place();
    EXPECT_NEAR(longitude, movedX / pointsPerDegree, 0.2);
    // Up the screen the map's projection stretches: its inverse.
    const double mercator = -movedY / pointsPerDegree * M_PI / 180;
    EXPECT_NEAR(latitude, std::atan(std::sinh(mercator)) * 180 / M_PI, 0.2);
    shot("2-dragged");
    const std::string moved = place();
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Quit"), [&] { return !shows(editing); }));
    ASSERT_NO_FATAL_FAILURE(clickFrameUntil(
        [] {
            return std::vector<double>{40, 400, 20, 20};
        },
        [&] { return !shows(overlay); }, "the empty map"));

    // 3. Measuring from the tools: two clicks on the map, their distance
    // shown.
    ASSERT_NO_FATAL_FAILURE(clickUntil("text=\"id=3 ", [&] { return shows(dayText("Tools")); }));
    ASSERT_NO_FATAL_FAILURE(
        clickUntil(dayText("Tools"), [&] { return shows(dayText("Measure")); }));
    ASSERT_NO_FATAL_FAILURE(
        clickUntil(dayText("Measure"), [&] { return !shows(dayText("Measure")); }));
    shot("3-measuring");
    const auto points = [&](const char* count) {
        const std::string dump = program_->dump();
        const size_t at = dump.find(dayText("Points"));
        return at != std::string::npos &&
               dump.substr(at, 200).find(dayText(count)) != std::string::npos;
    };
    const double equator = (*pin)[1] + (*pin)[3] / 2;
    ASSERT_NO_FATAL_FAILURE(clickFrameUntil(
        [&] {
            return std::vector<double>{59, equator - 1, 2, 2};
        },
        [&] { return points("1"); }, "the first point"));
    ASSERT_NO_FATAL_FAILURE(clickFrameUntil(
        [&] {
            return std::vector<double>{329, equator - 1, 2, 2};
        },
        [&] { return points("2"); }, "the second point"));
    shot("3-measured");
    // 270 points along the equator; the grid's columns give the points of
    // a degree there.
    const double degrees = 270 / (gridPoints / ((kDayGridColumns - 1) * kDayGridStep));
    const double expectedKm = degrees * 111.319;
    std::string value, unit;
    {
        const std::string dump = program_->dump();
        const size_t at = dump.find(dayText("Distance"));
        ASSERT_NE(at, std::string::npos) << dump;
        std::istringstream lines(dump.substr(at));
        // The column's title, its value (repeated by its button) and unit.
        std::vector<std::string> texts;
        for (std::string line; std::getline(lines, line) && texts.size() < 5;) {
            const size_t t = line.find("text=\"");
            if (t != std::string::npos)
                texts.push_back(line.substr(t + 6, line.rfind('"') - t - 6));
        }
        ASSERT_EQ(texts.size(), 5u) << dump;
        value = texts[1];
        unit = texts[4];
    }
    EXPECT_EQ(unit, "kilometers");
    EXPECT_NEAR(std::stod(value), expectedKm, expectedKm * 0.02)
        << value << " " << unit << program_->dump();
    ASSERT_NO_FATAL_FAILURE(
        clickUntil("text=\"id=10 ", [&] { return shows(dayText("Quit Measuring")); }));
    ASSERT_NO_FATAL_FAILURE(
        clickUntil(dayText("Quit Measuring"), [&] { return !shows("TRMeasureBannerView"); }));

    // 4. A track recorded from the replayed walk: locating on, T, the walk
    // over, T again saves it.
    const std::string marker = "TRiOSCurrentPositionAnnotationView";
    ASSERT_NO_FATAL_FAILURE(clickUntil("text=\"id=1 ", [&] { return shows(marker); }));
    // The replay began at the latest with the marker's first fix.
    const auto walkStarted = std::chrono::steady_clock::now();
    // T starts the recording and selects the track: its overlay shows. A
    // T the window missed changes nothing, so it is pressed again; a second
    // one taken would stop the recording, so each waits long enough.
    const auto recording = [&] { return shows(dayText("Current Track")); };
    for (int attempt = 0; attempt < 3 && !recording(); ++attempt) {
        ASSERT_EQ(display_->run("xdotool key t").status, 0);
        hostWaitUntil(recording, 15);
    }
    ASSERT_TRUE(recording()) << program_->dump();
    shot("4-recording");
    // The walk over: its time has passed since its first fix, and then the
    // selection's mark at the track's start stands still for some seconds,
    // while the map following the fixes moved it every half second (a
    // window busy drawing thousands of pins may stand still as long in the
    // middle of the walk, and take the fixes due meanwhile at once).
    std::this_thread::sleep_until(walkStarted + std::chrono::duration<double>(kDayWalkSeconds + 1));
    ASSERT_TRUE(tervio::test::settledFrame(*program_, "TRiOSCalloutAnnotationView",
                                           3 * kDayStartSeconds, 15, false))
        << program_->dump();
    const auto tracks = [&] { return daySQL(home, "SELECT count(*) FROM t_item WHERE type = 10"); };
    ASSERT_EQ(tracks(), "0\n");
    for (int attempt = 0; attempt < 3 && tracks() == "0\n"; ++attempt) {
        ASSERT_EQ(display_->run("xdotool key t").status, 0);
        hostWaitUntil([&] { return tracks() == "1\n"; }, 15);
    }
    EXPECT_TRUE(hostWaitUntil([&] { return tracks() == "1\n"; }, kDayStartSeconds))
        << program_->output();
    // The recording's overlay goes with the recording.
    EXPECT_TRUE(hostWaitUntil([&] { return !recording(); }, kDayStartSeconds)) << program_->dump();
    shot("4-track-saved");
    // The track's points as the store keeps them (the list's blob: a
    // header, then latitude and longitude of each point): the walk's, in
    // its order, to its last.
    const std::string trackPoints = tervio::test::runPython(
        "import sqlite3, struct, sys\n"
        "c = sqlite3.connect(sys.stdin.read().strip())\n"
        "blob, = c.execute('SELECT s.coordinates FROM t_shape s JOIN t_item i ON i.id = "
        "s.item_id WHERE i.type = 10').fetchone()\n"
        "version, mask, geometry, n, parts = struct.unpack_from('<HBBII', blob)\n"
        "points = [struct.unpack_from('<dd', blob, 12 + 16 * k) for k in range(n)]\n"
        "north = all(b[0] >= a[0] for a, b in zip(points, points[1:]))\n"
        "on = all(abs(p[1] - 20) < 1e-6 and -20.0001 < p[0] < -19.99 for p in points)\n"
        "last = abs(points[-1][0] - (-20 + 39 * 20 / 111195.0)) < 1e-6\n"
        "print(n >= 20, north, on, last)\n",
        dayStore(home));
    EXPECT_EQ(trackPoints, "True True True True\n") << tervio::test::runPython(
        "import sqlite3, struct, sys\n"
        "c = sqlite3.connect(sys.stdin.read().strip())\n"
        "blob, = c.execute('SELECT s.coordinates FROM t_shape s JOIN t_item i ON i.id = "
        "s.item_id WHERE i.type = 10').fetchone()\n"
        "version, mask, geometry, n, parts = struct.unpack_from('<HBBII', blob)\n"
        "print(version, mask, geometry, n, parts, len(blob))\n"
        "print([struct.unpack_from('<dd', blob, 12 + 16 * k) for k in range(n)])\n",
        dayStore(home));

    // 5. The folder exported from the browser as KML into Documents.
    const std::string browser = "controller: TRUserItemViewController";
    ASSERT_NO_FATAL_FAILURE(clickUntil("text=\"id=2 ", [&] { return shows(browser); }));
    ASSERT_NO_FATAL_FAILURE(
        clickUntil(dayText("Survey"), [&] { return shows(dayText(kDayNorthFolder)); }));
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Select"), [&] { return shows(dayText("Share")); }));
    const auto ticked = [&] {
        const std::string dump = program_->dump();
        const size_t at = dump.find(dayText(kDayNorthFolder));
        const size_t start = dump.rfind("TRItemCell (", at);
        const size_t end = dump.find("TRItemCell (", at);
        return at != std::string::npos && start != std::string::npos &&
               dump.substr(start, end == std::string::npos ? std::string::npos : end - start)
                       .find("text=\"\u2713\"") != std::string::npos;
    };
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText(kDayNorthFolder), ticked));
    shot("5-folder-selected");
    ASSERT_NO_FATAL_FAILURE(
        clickUntil(dayText("Share"), [&] { return shows(dayText("Copy to Documents")); }));
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Copy to Documents"), [&] {
        return shows("controller: TRExportOptionViewController");
    }));
    // The file type row opens the list of types; KML is chosen from it.
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("TRZ"), [&] { return shows(dayText("GeoJSON")); }));
    const std::string kmlName = std::string(kDayNorthFolder) + ".kml";
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("KML"), [&] { return shows(dayText(kmlName)); }));
    shot("5-export-options");
    const std::string exported = home + "/Documents/" + kmlName;
    const std::string done = "text=\"Exported as \"" + kmlName + "\".\"";
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("Continue"), [&] { return shows(done); }));
    shot("5-exported");
    ASSERT_NO_FATAL_FAILURE(clickUntil(dayText("OK"), [&] { return !shows(done); }));
    const std::string placemarks = tervio::test::runPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "ns = {'k': 'http://www.opengis.net/kml/2.2'}\n"
        "path, new, old = sys.stdin.read().split('\\n')[:3]\n"
        "root = ET.parse(path).getroot()\n"
        "marks = root.findall('.//k:Placemark', ns)\n"
        "names = [m.findtext('k:name', '', ns) for m in marks]\n"
        "mine = [m for m in marks if m.findtext('k:name', '', ns) == new]\n"
        "where = mine[0].findtext('.//k:coordinates', '', ns).split(',') if mine else [0, 0]\n"
        "print(len(marks), names.count(new), names.count(old), '%.6f %.6f' % (float(where[1]), "
        "float(where[0])))\n",
        exported + "\n" + kDayNewTitle + "\n" + kDayTitle + "\n");
    EXPECT_EQ(placemarks,
              KSFormat("%d 1 0 %.6f %.6f\n", kDayNorthPlacemarks + 1, latitude, longitude));

    // The placemark where it stands, under its new title; the store whole
    // after the program's clean end.
    EXPECT_EQ(place(), moved);
    program_->sendSignal(SIGTERM);
    EXPECT_EQ(program_->waitForExit(kDayStartSeconds), 0) << program_->output();
    EXPECT_EQ(daySQL(home, "PRAGMA integrity_check"), "ok\n");
}

} // namespace
#endif
