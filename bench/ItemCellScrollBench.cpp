// 10,000 stored placemarks with icons listed as item rows (TRItemCell: the
// icon read and scaled on the high-priority queue through the store's read
// runner, applied on the main queue) in a 390 x 844 table at scale 2,
// scrolled in 100 steps, each frame laid out and rendered, against the same
// table of simple cells (TRSimpleCell) showing the same texts and a fixed
// icon. Rounds (5 unless TERVIO_BENCH_ROUNDS says otherwise) take turns;
// both medians and the ratio are printed at the end. Goal: within 1.5x.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "browser/cells/TRItemCell.h"
#include "foundation/image/KSImageNamed.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/image/KSImageProcessExtension.h"

namespace {

using namespace platform;

constexpr int kFrames = 100;
constexpr int kPlacemarks = 10000;
constexpr int kIcons = 24;
constexpr double kRowHeight = 56;
constexpr double kStep = 97; // points per frame: a little under two rows

std::vector<std::shared_ptr<TRItem>>& benchItems() {
    static auto* items = new std::vector<std::shared_ptr<TRItem>>();
    return *items;
}

// The placemarks and their icons, in one transaction.
bool benchFillStore() {
    std::vector<uint64_t> icons;
    bool ok = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        for (int i = 0; i < kIcons; ++i) {
            auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
            image->setOriginalFileType("png");
            image->setImage(KSImageProcess::imageOfCircleWithRadiusColorAlpha(
                24, Color{i / double(kIcons), 0.5, 1 - i / double(kIcons), 1}, 1));
            if (!dao.addUserImage(image, e))
                return false;
            icons.push_back(image->imageID());
        }
        for (int i = 0; i < kPlacemarks; ++i) {
            auto place = std::make_shared<TRUserPlacemark>();
            place->setTitle("Waypoint " + std::to_string(i));
            place->setSubtitle(std::to_string(i * 7 % 1000) + " m from camp");
            place->setMapIconID(icons[size_t(i) % icons.size()]);
            place->setRecordCoordinateRecordType(TRLocationCoordinate{47.0 + i * 1e-4, 8.0},
                                                 TRCoordinateTypeReal);
            if (!dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e))
                return false;
            benchItems().push_back(place);
        }
        return true;
    });
    return ok && benchItems().size() == size_t(kPlacemarks);
}

class ItemRows : public TableViewDataSource {
public:
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return kPlacemarks; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath ip) override {
        auto cell =
            std::dynamic_pointer_cast<TRItemCell>(table.dequeueReusableCellWithIdentifier("item"));
        if (!cell)
            cell = std::make_shared<TRItemCell>("item", nullptr);
        cell->setItem(benchItems()[size_t(ip.row)]);
        return cell;
    }
};

class SimpleRows : public TableViewDataSource {
public:
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return kPlacemarks; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath ip) override {
        auto cell = table.dequeueReusableCellWithIdentifier("simple");
        if (!cell) {
            cell = std::make_shared<TRSimpleCell>(TableViewCellStyle::Subtitle, "simple");
            cell->imageView()->setImage(icon_);
        }
        const auto& item = benchItems()[size_t(ip.row)];
        cell->textLabel()->setText(item->titleForList());
        cell->detailTextLabel()->setText(item->subtitleForList().value_or(""));
        return cell;
    }

private:
    std::shared_ptr<KSImage> icon_ =
        KSImageProcess::imageOfCircleWithRadiusColorAlpha(15, Color{0.2, 0.5, 0.8, 1}, 1);
};

// Lets the background reads still on their way land (untimed), so that a
// pass does not leave work to the next one.
void benchSettleLoads() {
    RunLoop::runMainUntil([] { return false; }, 0.05);
    RunLoop::drainMain();
}

// One pass: a fresh table, then the frames; each frame applies what the
// background reads delivered, lays out and renders.
void scrollPass(benchmark::State& state, const std::shared_ptr<TableViewDataSource>& rows) {
    state.PauseTiming();
    auto window = Window::makeWindow(Size{390, 844}, 2);
    auto driver = std::make_unique<TestDriver>(window);
    auto table = std::make_shared<TableView>(window->bounds(), TableViewStyle::Plain);
    table->setRowHeight(kRowHeight);
    table->setDataSource(rows);
    window->addSubview(table);
    driver->render();
    state.ResumeTiming();
    for (int frame = 1; frame <= kFrames; ++frame) {
        table->setContentOffset(Point{0, frame * kStep});
        RunLoop::drainMain();
        benchmark::DoNotOptimize(driver->render());
    }
    state.PauseTiming();
    benchSettleLoads();
    driver.reset();
    table->removeFromSuperview();
    state.ResumeTiming();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (UserDataBenchMakeHome().empty() || !UserDataBenchOpenStore())
        return 1;
    TRMapRegisterTiledMapItemClasses();
    if (!benchFillStore()) {
        std::fprintf(stderr, "the placemarks could not be stored\n");
        return 1;
    }
    int rounds = BenchRounds();
    auto itemRows = std::make_shared<ItemRows>();
    auto simpleRows = std::make_shared<SimpleRows>();
    RunTwoSidedWholePass(
        "BM_ItemCells100Frames", [itemRows](benchmark::State& s) { scrollPass(s, itemRows); },
        "BM_SimpleCells100Frames", [simpleRows](benchmark::State& s) { scrollPass(s, simpleRows); },
        rounds,
        "10,000 stored placemarks scrolled in 100 rendered frames: item rows against simple rows",
        1.5);
    benchmark::Shutdown();
    TRUserDataDAO::destorySharedDAO();
    return 0;
}
