// The program in a window on a private display, started with a CSV file
// as a file manager starts it: after the import options' Continue the
// window tells the rows the import left out, their lines and why, and the
// other rows are in the store. A file every row of which was left out is
// refused with the rows' reason, not with what a heading needs.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "app/main/MainWindowDumpViews.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"

namespace {

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::testHome;

constexpr double kLeftOutSeconds = 60;

// The placemark names of the program's store, as python's sqlite3 reads it.
std::string leftOutStoredNames(const std::string& home) {
    return tervio::test::runPython(
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.stdin.read())\n"
        "print(' '.join(r[0] for r in c.execute(\"SELECT name FROM t_item JOIN t_place ON "
        "item_id = id WHERE t_item.type = 2 AND name IN ('Gate', 'Ridge', 'Hut', 'Cairn') "
        "ORDER BY name\")))\n",
        home + "/Library/com.kesora.tervio/database/data.sdb");
}

// Started with the file, Continue clicked on the import options (the
// button found in the tree dump), until the dump holds every text.
void importUntilShown(HostDisplay& display, HostProgram& program,
                      const std::vector<std::string>& texts) {
    ASSERT_TRUE(program.started());
    auto window = display.waitForWindow("Tervio", kLeftOutSeconds);
    ASSERT_TRUE(window) << program.output();
    const auto shown = [&] {
        const std::string dump = program.dump();
        for (const auto& text : texts)
            if (dump.find(text) == std::string::npos)
                return false;
        return true;
    };
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            if (shown())
                return true;
            const std::string dump = program.dump();
            if (dump.find("controller: TRImportOptionViewController") == std::string::npos)
                return false;
            auto frame = tervio::test::lastFrameWithText(dump, "text=\"Continue\"");
            if (!frame)
                return false;
            display.run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1", *window,
                                 int((*frame)[0] + (*frame)[2] / 2),
                                 int((*frame)[1] + (*frame)[3] / 2)));
            return hostWaitUntil(shown, 6);
        },
        kLeftOutSeconds))
        << program.dump() << "\n"
        << program.output();
    // Looked at as a person sees it: the busy screen gone, the alert come
    // to rest.
    EXPECT_TRUE(hostWaitUntil(
        [&] { return program.dump().find("text=\"Importing\"") == std::string::npos; },
        kLeftOutSeconds))
        << program.dump();
    EXPECT_TRUE(tervio::test::settledFrame(program, texts.back(), kLeftOutSeconds, 3, false))
        << program.dump();
}

TEST(CSVRowsLeftOutWindow, TheWindowTellsTheRowsLeftOutAndWhy) {
    HostDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display (xvfb-run, openbox)";
    const std::string csv = testHome() + "/Survey points.csv";
    std::ofstream(csv) << "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                          "Gate,48.1,11.5,512\n"
                          "Ridge,48.2,11.6,12 m\n"
                          "Hut,48.3,11.7,\n"
                          "Cairn,48.4,11.8,\"1.234,5\"\n";
    std::string home;
    {
        HostProgram program(HostProgramKind::Program, &display, {csv});
        home = program.home();
        importUntilShown(display, program,
                         {"Some Rows Were Not Imported",
                          "2 rows were skipped: ALTITUDE does not read as a number on lines 3 "
                          "and 5."});
        // In place of the tip that the file was imported: it was not, whole.
        EXPECT_TRUE(hostWaitUntil(
            [&] { return program.dump().find("The file was imported.") == std::string::npos; },
            kLeftOutSeconds))
            << program.dump();
        display.screenshot("csv-rows-left-out");
        EXPECT_EQ(leftOutStoredNames(home), "Gate Hut\n");
        program.sendSignal(SIGTERM);
        EXPECT_EQ(program.waitForExit(kLeftOutSeconds), std::optional<int>(0)) << program.output();
    }

    // Every row left out: refused, with the rows' reason.
    const std::string every = testHome() + "/Every row.csv";
    std::ofstream(every) << "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                            "Ridge,48.2,11.6,12 m\n"
                            "Cairn,48.4,11.8,\"1.234,5\"\n";
    HostProgram program(HostProgramKind::Program, &display, {every}, home);
    importUntilShown(display, program,
                     {"Import Failed", "2 rows were skipped: ALTITUDE does not read as a number "
                                       "on lines 2 and 3."});
    EXPECT_EQ(program.dump().find("The heading row needs"), std::string::npos);
    display.screenshot("csv-every-row-left-out");
    EXPECT_EQ(leftOutStoredNames(home), "Gate Hut\n");
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kLeftOutSeconds), std::optional<int>(0)) << program.output();
}

} // namespace
#endif
