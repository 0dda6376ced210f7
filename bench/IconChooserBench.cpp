// The icon chooser opened on a store of 2,000 custom icons: pushed on a
// navigation in the 390 x 844 window at scale 2, its lists read on the
// background queue and swapped in on the main queue, until the first screen
// of cells is laid out and drawn; against the anchor, the same t_image rows
// read through the SQLite C API and the icons of that first screen decoded
// from their files, in the same run. Rounds (5 unless TERVIO_BENCH_ROUNDS
// says otherwise) take turns; both medians and the ratio are printed at the
// end. Goal: within 1.5x.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "style/icons/TRChooseIconViewController.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

using namespace platform;

// Fills a store with generated icons and times two ways to a first screen: pushing the real
// chooser until it is drawn, and reading the rows with SQLite and decoding as many files as that
// screen shows. Both passes share one ChooserBenchScreen, whose visibleCells is measured by the
// chooser and sets how many icons the anchor decodes. That is why main makes an untimed pass
// before the rounds. Each chooser pass pops its controller again, so the next one starts from the
// same empty root.
constexpr int kChooserBenchIcons = 2000;

// A 48-pixel disc whose colour follows the index, so no two files match.
platform::Bytes chooserBenchPicture(int index) {
    const uint32_t side = 48;
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Distances are taken from pixel centres to the middle at 24. The corner pixel is
            // about 33 away and keeps its zero alpha; on row 23 the pixel at x = 4 is about 19.5
            // away and is painted.
            if (std::hypot(x + 0.5 - 24, y + 0.5 - 24) > 20)
                continue;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            // The casts wrap at 256, so index 7 gives a red of 259 - 256 = 3.
            p[0] = uint8_t(index * 37);
            p[1] = uint8_t(index * 11 + x);
            p[2] = uint8_t(index / 7 + y);
            p[3] = 255;
        }
    KSImage image(side, side, std::move(rgba), 2.0);
    return KSImageCodecEncodePNG(image, {}).value_or(platform::Bytes{});
}

bool chooserBenchFillStore() {
    // All the icons go in through one update block. The first one that cannot be added ends the
    // loop with false, and main then gives up.
    return TRUserDataDAO::updateWithBlock(nullptr, [](TRUserDataDAO& dao, KSError* e) {
        for (int i = 0; i < kChooserBenchIcons; ++i) {
            auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
            icon->setHref("files/icon-" + std::to_string(i) + ".png");
            icon->setOriginalFileType("png");
            icon->setHotspotX(0.5f);
            icon->setHotspotY(1.0f);
            // With fraction units the hotspot is relative to the image: 0.5 and 1.0 mean half its
            // width and its full height, whatever its pixel size.
            icon->setHotspotXUnit(TRImageHotspotUnitFraction);
            icon->setHotspotYUnit(TRImageHotspotUnitFraction);
            if (!dao.addUserImageWithImageData(icon, chooserBenchPicture(i), e))
                return false;
        }
        return true;
    });
}

// An empty screen under the chooser, so each pass has something to push on and to pop back to.
class ChooserBenchRoot : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<View>()); }
};

struct ChooserBenchScreen {
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<NavigationController> navigation;
    // The cells of the first screen, counted on the first pass.
    uint64_t visibleCells = 0;
};

ChooserBenchScreen& chooserBenchScreen() {
    // Allocated and not deleted, so no destructor runs at program exit; main releases the members
    // itself in a chosen order.
    static auto* screen = new ChooserBenchScreen;
    return *screen;
}

// Runs as the body of a timing loop driven by the caller, so it pauses and resumes the timer but
// has no loop of its own.
void chooserPass(benchmark::State& state) {
    auto& s = chooserBenchScreen();
    auto chooser = TRChooseIconViewController::controllerWithPreviousIconID(
        0, false, [](const std::shared_ptr<TRUserImage>&) {});
    s.navigation->pushViewControllerAnimated(chooser, false);
    // The wait must keep the main loop running, because the lists are handed over there; a plain
    // blocking wait would hold up the very step it waits for.
    if (!RunLoop::runMainUntil([&] { return chooser->hasLoaded(); }, 60))
        state.SkipWithError("the chooser did not load");
    // Layout comes after loading and before rendering, so the cells for the new lists are in place
    // when the screen is drawn.
    s.window->layoutIfNeeded();
    benchmark::DoNotOptimize(s.driver->render());
    // The checks and the teardown are kept out of the measured time.
    state.PauseTiming();
    if (chooser->customIcons().size() != size_t(kChooserBenchIcons))
        state.SkipWithError("the chooser listed too few icons");
    s.visibleCells = chooser->gridView()->visibleCellCount();
    s.navigation->popViewControllerAnimated(false);
    // Drops this function's reference after the pop; settling and draining then let queued work
    // finish here instead of inside the next timed pass.
    chooser.reset();
    s.driver->settle();
    RunLoop::drainMain();
    state.ResumeTiming();
}

struct ChooserBenchRow {
    int64_t id = 0;
    std::string key;
    std::string fileType;
    double hotspotX = 0, hotspotY = 0;
};

void readAndDecodePass(benchmark::State& state) {
    auto& s = chooserBenchScreen();
    sqlite3* db = nullptr;
    std::vector<ChooserBenchRow> rows;
    if (sqlite3_open_v2(TRUserDataDAO::databaseFilePath().c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM t_image WHERE type = 2", -1, &statement, nullptr);
        const int columns = statement ? sqlite3_column_count(statement) : 0;
        // The query selects every column, so positions are looked up by name and do not depend on
        // the table's column order. A name that is not found gives -1.
        auto column = [&](const char* name) {
            for (int c = 0; c < columns; ++c)
                if (std::string(sqlite3_column_name(statement, c)) == name)
                    return c;
            return -1;
        };
        const int id = column("id"), key = column("key"), type = column("file_type"),
                  hx = column("hotspot_x"), hy = column("hotspot_y");
        // If preparing fails the statement is null, the loop is skipped and the row count check
        // below reports it.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            ChooserBenchRow row;
            row.id = sqlite3_column_int64(statement, id);
            // SQL NULL comes back as a null pointer and leaves the string empty. The text is
            // copied now because SQLite may reuse its memory at the next step.
            if (auto* text = sqlite3_column_text(statement, key))
                row.key = reinterpret_cast<const char*>(text);
            if (auto* text = sqlite3_column_text(statement, type))
                row.fileType = reinterpret_cast<const char*>(text);
            row.hotspotX = sqlite3_column_double(statement, hx);
            row.hotspotY = sqlite3_column_double(statement, hy);
            rows.push_back(std::move(row));
        }
        // The statement has to be finalized first, since sqlite3_close refuses a connection that
        // still has one.
        sqlite3_finalize(statement);
    }
    // Stands outside the condition because a failed open can still hand back a handle that needs
    // closing; closing null does nothing.
    sqlite3_close(db);
    if (rows.size() != size_t(kChooserBenchIcons))
        state.SkipWithError("the rows read short");
    auto dao = TRUserDataDAO::sharedDAO();
    // Takes rows in query order up to the cell count measured by the chooser, and stops early if
    // there are fewer rows.
    for (uint64_t i = 0; i < s.visibleCells && i < rows.size(); ++i) {
        auto path = dao->userImageFilePathOfImageID(uint64_t(rows[i].id));
        // A missing path and a file that will not decode both end as a null image, which marks the
        // run as failed.
        auto image = path ? KSImageCodecDecodeFile(*path, {}, nullptr) : nullptr;
        if (!image)
            state.SkipWithError("an icon did not decode");
        benchmark::DoNotOptimize(image);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (UserDataBenchMakeHome().empty() || !UserDataBenchOpenStore())
        return 1;
    TRMapRegisterTiledMapItemClasses();
    if (!chooserBenchFillStore()) {
        std::fprintf(stderr, "the icons could not be stored\n");
        return 1;
    }
    auto& s = chooserBenchScreen();
    s.window = Window::makeWindow(Size{390, 844}, 2);
    s.driver = std::make_unique<TestDriver>(s.window);
    s.navigation = std::make_shared<NavigationController>(std::make_shared<ChooserBenchRoot>());
    s.navigation->setNavigationBarHidden(true);
    s.window->setRootViewController(s.navigation);
    // Settles the first showing of the window, so that work does not fall into the first chooser
    // pass.
    s.driver->settle();
    // One untimed pass counts the first screen's cells for the anchor.
    {
        auto chooser = TRChooseIconViewController::controllerWithPreviousIconID(
            0, false, [](const std::shared_ptr<TRUserImage>&) {});
        s.navigation->pushViewControllerAnimated(chooser, false);
        RunLoop::runMainUntil([&] { return chooser->hasLoaded(); }, 60);
        s.window->layoutIfNeeded();
        s.driver->render();
        // Read after layout and before the pop, while the grid still shows its first screen.
        s.visibleCells = chooser->gridView()->visibleCellCount();
        s.navigation->popViewControllerAnimated(false);
        s.driver->settle();
        RunLoop::drainMain();
    }
    std::printf("first screen: %llu cells\n", (unsigned long long)s.visibleCells);
    RunTwoSidedWholePass("BM_ChooserFirstScreen", chooserPass, "BM_ReadRowsDecodeVisible",
                         readAndDecodePass, BenchRounds(),
                         "The icon chooser on 2,000 custom icons until its first screen is drawn "
                         "against reading the t_image rows and decoding the visible icons",
                         1.5);
    // The window lets go of the navigation first, then the driver goes before the window it was
    // built on. The whole interface is released before the shared DAO is.
    s.window->setRootViewController(nullptr);
    s.navigation.reset();
    s.driver.reset();
    s.window.reset();
    benchmark::Shutdown();
    TRUserDataDAO::destorySharedDAO();
    return 0;
}
