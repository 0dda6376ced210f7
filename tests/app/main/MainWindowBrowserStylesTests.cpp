// The item browser opened from the main screen of the running program, its
// three placemarks selected and their labels turned off from the style
// menu: back on the map the labels' ink above the pins is gone, and turned
// on again it comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

constexpr double kMwbSeconds = 60;

struct MwbPlace {
    const char* title;
    double latitude, longitude;
};
// Far enough apart on the first look at the whole world that no label
// reaches another pin.
constexpr MwbPlace kMwbPlaces[] = {
    {"Ashwell", 40, -100}, {"Elmbrook", 0, 0}, {"Oakmere", -30, 100}};

// A home whose store holds the three placemarks, shown with their labels.
void mwbMakeStoreForHome(const std::string& home) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    for (const MwbPlace& p : kMwbPlaces) {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(std::string(p.title));
        place->setRecordCoordinateRecordType(TRLocationCoordinate{p.latitude, p.longitude},
                                             TRCoordinateTypeReal);
        place->setNeedDisplayTextOnMap(true);
        place->setShowOnMap(true);
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, 1, e);
        }));
    }
    ASSERT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
}

// The middle of the first shown view whose line holds `text` (after the
// first one holding `after`, when given).
std::optional<std::pair<int, int>> mwbMiddleOf(const std::string& dump, const std::string& text,
                                               const std::string& after = "") {
    bool passed = after.empty();
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump)) {
        if (!passed) {
            passed = v.line.find(after) != std::string::npos;
            continue;
        }
        if (v.line.find(text) != std::string::npos && v.line.find(" hidden") == std::string::npos)
            return std::make_pair(int(v.x + v.width / 2), int(v.y + v.height / 2));
    }
    return std::nullopt;
}

// Something drawn part-transparent is still fading in or out.
bool mwbIsFading(const std::string& dump) {
    return dump.find(" alpha=0.") != std::string::npos &&
           dump.find("TRShadowMenu (") != std::string::npos;
}

std::string mwbText(const char* key) {
    return "text=\"" + platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "") +
           "\"";
}

// Whether the browser's row of `title` carries the selection's tick.
bool mwbRowIsSelected(const std::string& dump, const std::string& title) {
    const size_t at = dump.find("text=\"" + title + "\"");
    if (at == std::string::npos)
        return false;
    const size_t start = dump.rfind("TRItemCell (", at);
    const size_t end = dump.find("TRItemCell (", at);
    return start != std::string::npos &&
           dump.substr(start, end == std::string::npos ? std::string::npos : end - start)
                   .find("text=\"\u2713\"") != std::string::npos;
}

// The dark pixels of a label drawn above a pin (window points, the pin's
// view as laid out with its label), counted in the blue channel so the
// blue pin itself counts for nothing. -1 when there is no reading: a
// screenshot a busy display failed to take is no answer, so the wait
// goes on with the next one.
int mwbLabelInk(const std::string& shot, std::pair<int, int> origin,
                const tervio::test::DumpView& pin) {
    const int x = origin.first + int(pin.x) - 20, y = origin.second + int(pin.y) - 6;
    const auto r = runCommand(KSFormat("timeout 10 convert %@ -crop %dx%d+%d+%d -channel B "
                                       "-separate +channel -threshold 35%% -format "
                                       "'%%[fx:int(w*h*(1-mean)+0.5)]' info:",
                                       shellQuoted(shot), int(pin.width) + 40, 16, x, y));
    int ink = -1;
    char rest = 0;
    if (r.status != 0 || std::sscanf(r.output.c_str(), "%d %c", &ink, &rest) != 1)
        return -1;
    return ink;
}

class MainWindowBrowserStyles : public tervio::test::MainWindowTest {
protected:
    // Clicks the view holding `text` (after the one holding `after`) until
    // `done` holds: a menu or screen still moving in takes no click yet, so
    // a click that changed nothing within a few seconds is made again (not
    // sooner: a row's tick taken late and clicked again would go off).
    void clickUntil(HostProgram& program, const std::string& window, const std::string& text,
                    const std::string& after, const std::function<bool()>& done) {
        bool reached = hostWaitUntil(
            [&] {
                if (done())
                    return true;
                const std::string dump = program.dump();
                auto at = mwbMiddleOf(dump, text, after);
                if (!at || mwbIsFading(dump))
                    return false;
                // No wait for a motion: the pointer may stand there already.
                display_->run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1",
                                       window, at->first, at->second));
                return hostWaitUntil(done, 6);
            },
            kMwbSeconds);
        ASSERT_TRUE(reached) << text << "\n" << program.dump();
    }
    bool dumpHas(HostProgram& program, const std::string& text) {
        return program.dump().find(text) != std::string::npos;
    }
};

TEST_F(MainWindowBrowserStyles, LabelsTurnedOffInTheBrowserLeaveTheMap) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwbMakeStoreForHome(home));
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwbSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("TRiOSAnnotationView (") != std::string::npos; },
        kMwbSeconds))
        << program.dump();
    // The pins once the map has stood still over three dumps a fifth of a
    // second apart: the places the labels are drawn at.
    std::vector<tervio::test::DumpView> pins;
    int still = 0;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            std::vector<tervio::test::DumpView> now;
            for (const tervio::test::DumpView& v :
                 tervio::test::dumpViewsInWindowPoints(program.dump()))
                if (v.line.find("TRiOSAnnotationView (") != std::string::npos)
                    now.push_back(v);
            bool same = now.size() == pins.size();
            for (size_t i = 0; same && i < now.size(); ++i)
                same = now[i].line == pins[i].line;
            still = now.size() == 3 && same ? still + 1 : 0;
            pins = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return still >= 2;
        },
        kMwbSeconds))
        << program.dump();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    // Every label inked (or none), once the screen has caught up.
    auto labelsAre = [&](bool shown, const char* name) {
        std::string inks;
        bool reached = hostWaitUntil(
            [&] {
                const std::string shot = display_->screenshot(name);
                inks.clear();
                bool all = true;
                for (const tervio::test::DumpView& pin : pins) {
                    const int ink = mwbLabelInk(shot, *origin, pin);
                    inks += std::to_string(ink) + " ";
                    // The pin's ring (dark on its white disc) reaches
                    // into the band by a few pixels; a label inks far more.
                    all = all && (shown ? ink >= 8 : ink >= 0 && ink <= 3);
                }
                return all;
            },
            kMwbSeconds);
        EXPECT_TRUE(reached) << name << ": " << inks << "\n" << program.dump();
        return reached;
    };
    ASSERT_TRUE(labelsAre(true, "main-window-browser-labels-shown"));

    const std::string browser = "controller: TRUserItemViewController";
    // The browser from the map's button, the three rows selected, the
    // labels turned on or off from the style menu, and back to the map.
    auto labelsFromBrowser = [&](bool on) {
        clickUntil(program, *window, "text=\"id=2 mode=", "",
                   [&] { return dumpHas(program, browser); });
        clickUntil(program, *window, mwbText("MyMap_Tool_Title_BeginChoose"), "",
                   [&] { return dumpHas(program, mwbText("MyMap_Tool_Title_EndSelect")); });
        for (const MwbPlace& p : kMwbPlaces)
            clickUntil(program, *window, std::string("text=\"") + p.title + "\"", "",
                       [&] { return mwbRowIsSelected(program.dump(), p.title); });
        ASSERT_TRUE(dumpHas(program, mwbText("MyMap_Tool_Title_DeselectAll"))) << program.dump();
        // For more than one item the menu's label row asks which way.
        const std::string row = mwbText("MyMap_EditStyle_DisplayLabel_ALL");
        const std::string answer = mwbText(on ? "Enable" : "Disable");
        clickUntil(program, *window, mwbText("MyMap_Tool_Title_Style"), "",
                   [&] { return dumpHas(program, row); });
        clickUntil(program, *window, row, "", [&] { return dumpHas(program, answer); });
        clickUntil(program, *window, answer, "", [&] { return !dumpHas(program, answer); });
        clickUntil(program, *window, mwbText("MyMap_Tool_Title_EndSelect"), "",
                   [&] { return dumpHas(program, mwbText("MyMap_Tool_Title_BeginChoose")); });
        // The footer's first tool goes back to the map.
        clickUntil(program, *window, "TRButtonToolView (", "TRToolViewContainer",
                   [&] { return !dumpHas(program, browser); });
    };
    ASSERT_NO_FATAL_FAILURE(labelsFromBrowser(false));
    ASSERT_TRUE(labelsAre(false, "main-window-browser-labels-off"));
    ASSERT_NO_FATAL_FAILURE(labelsFromBrowser(true));
    ASSERT_TRUE(labelsAre(true, "main-window-browser-labels-on-again"));
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwbSeconds), 0) << program.output();
}

} // namespace

#endif
