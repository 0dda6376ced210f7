/*
 * Builds four gallery pictures of browser parts: breadcrumb headers, an item tree picker, a
 * category picker and tag chips. The sample folders, places and tags go once per run into the
 * store the whole process shares, and only after its path shows that it is one the gallery made.
 * The headers' levels are made in memory instead. Delegates and picker callbacks turn what a
 * person does into text lines for TRScreenGallery::report. Each picture puts its views or panel up
 * first and then advances the test driver.
 */
#include "app/screens/TRScreenGalleryBrowserPickers.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "browser/header/TRHierarchyHeaderView.h"
#include "browser/tags/TRTagContainerView.h"
#include "browser/tree/TRCategoryPickerPanelController.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"

using namespace platform;

namespace {

const Color kPickersInk{0.13, 0.13, 0.15, 1};
// Stores the gallery makes itself live in temporary folders named so.
constexpr const char* kPickersStoreMark = "tervio-screens-";
// Begins with kPickersStoreMark, so a store built here also passes the path check of a picture
// that looks later. A changed prefix has to keep that part.
constexpr const char* kPickersStorePrefix = "tervio-screens-browser-";

// The pictures' folders and tags live in a store the gallery made in a
// fresh temporary home, never in a person's own; a store the gallery's
// other pictures made is shared.
bool pickersGalleryStoreIsOurs() {
    // Worked out once and kept for the process: a failed build or a store elsewhere stays a no for
    // the rest of the run, and nothing here tries again.
    static bool ours = [] {
        // A store that is already open is not replaced, just judged by its path. One under a
        // folder named tervio-screens-browser-select- and so on counts as ours; a missing database
        // or path counts as not ours.
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kPickersStoreMark) != std::string::npos;
        }
        // The home is the gallery's only while the store opens (the open
        // store keeps its paths); its folder goes when the process ends.
        TRScreenGalleryTemporaryHome home(kPickersStorePrefix);
        if (!home.ready())
            return false;
        // Registered before the open, so the tiled-map item classes are known by the time the
        // store is built.
        TRMapRegisterTiledMapItemClasses();
        KSError error;
        const bool built = TRUserDataDAO::buildSharedDAO(&error);
        return built;
    }();
    return ours;
}

// Does nothing when the store is not the gallery's; the caller's item then stays an object in
// memory that was never saved. The update's result is dropped, so a failed insert goes unreported
// as well.
void pickersGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    if (!pickersGalleryStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

// Adds the folder to the store before returning it, because callers pass its itemID() on as the
// parent of the next level. Parents therefore have to be made before their children.
std::shared_ptr<TRUserCategory> pickersGalleryFolder(const std::string& title,
                                                     uint64_t parentID = TRUserCategoryIDUserRoot) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(title);
    pickersGalleryAdd(folder, parentID);
    return folder;
}

// The sample places share one coordinate and differ in title and parent alone.
std::shared_ptr<TRUserPlacemark> pickersGalleryPlace(const std::string& title, uint64_t parentID) {
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(title);
    place->setRecordCoordinateRecordType(TRLocationCoordinate{47.37, 8.54}, TRCoordinateTypeReal);
    pickersGalleryAdd(place, parentID);
    return place;
}

// The folders of the pictures, made once per run.
struct PickersGalleryFolders {
    // Keyed by title, so the titles entered must differ; a second item under the same title would
    // replace the first.
    std::map<std::string, std::shared_ptr<TRItem>> byTitle;
};

// The first call does all the inserting and later calls return the same map, so the store gets no
// duplicates. Under the root are Survey 2026, Archive and Photos; Survey 2026 holds North field
// and South field, and North field holds Wells.
const PickersGalleryFolders& pickersGalleryFolders() {
    static auto* folders = [] {
        auto* made = new PickersGalleryFolders; // lives for the whole run
        auto& t = made->byTitle;
        auto survey = pickersGalleryFolder("Survey 2026");
        auto north = pickersGalleryFolder("North field", survey->itemID());
        auto wells = pickersGalleryFolder("Wells", north->itemID());
        auto south = pickersGalleryFolder("South field", survey->itemID());
        auto archive = pickersGalleryFolder("Archive");
        t["Survey 2026"] = survey;
        t["North field"] = north;
        t["Wells"] = wells;
        t["South field"] = south;
        t["Archive"] = archive;
        t["Well 14"] = pickersGalleryPlace("Well 14", wells->itemID());
        t["Dry well"] = pickersGalleryPlace("Dry well", wells->itemID());
        t["Old oak"] = pickersGalleryPlace("Old oak", north->itemID());
        t["Gate to the lane"] = pickersGalleryPlace("Gate to the lane", south->itemID());
        t["Creek crossing"] = pickersGalleryPlace("Creek crossing", archive->itemID());
        // These last two folders are added like the others but not entered in the map, so
        // pickersGalleryItem gives null for "2025" and "Photos".
        pickersGalleryFolder("2025", archive->itemID());
        pickersGalleryFolder("Photos");
        return made;
    }();
    return *folders;
}

// Gives null for a title that is not in the map. The first lookup also makes the folders if no one
// has asked for them yet.
std::shared_ptr<TRItem> pickersGalleryItem(const std::string& title) {
    const auto& byTitle = pickersGalleryFolders().byTitle;
    auto it = byTitle.find(title);
    return it == byTitle.end() ? nullptr : it->second;
}

std::shared_ptr<Label> pickersGalleryCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{16, y, 358, 20});
    label->setText(text);
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(kPickersInk);
    root.addSubview(label);
    return label;
}

// --- Hierarchy headers --------------------------------------------------------

// The header as a list screen lays it out: the breadcrumb on top, the
// upper-level button at the left below it once there is a level to go up
// to, the title beside it, the description or the tips under the title.
class PickersGalleryHeader : public TRHierarchyHeaderView {
public:
    using TRHierarchyHeaderView::TRHierarchyHeaderView;
    // In a header 390 wide the title starts at x 60 and is 318 wide while the upper-level button
    // is needed, else it starts at 12 and is 366 wide. Downwards the breadcrumb takes 8 to 34, the
    // title 40 to 68, the description 70 to 86 and the tips 92 to 122, which fits the height of
    // 128 that pickersGalleryHeader sets.
    void customLayoutSubviews() override {
        const Rect b = bounds();
        const double left = 12;
        hierarchyView()->setFrame(Rect{left, 8, b.width - 2 * left, 26});
        buttonUpperLevel()->setFrame(Rect{6, 38, kUpperButtonSide, kUpperButtonSide});
        const double textX = needShowUpperLevel() ? 60 : left;
        titleLabel()->setFrame(Rect{textX, 40, b.width - textX - left, 28});
        descriptionLabel()->setFrame(Rect{textX, 70, b.width - textX - left, 16});
        tipsLabel()->setFrame(Rect{left, 92, b.width - 2 * left, 30});
    }
};

// Reports the title of the level clicked and sets no new items on the header.
class PickersGalleryHeaderDelegate : public TRHierarchyHeaderViewDelegate {
public:
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override {}
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(TRHierarchyHeaderView&,
                                                              const TRHierarchyItemPtr& item,
                                                              const TRHierarchyItemPtr&) override {
        TRScreenGallery::report("level: " + TRHierarchyItemShownTitle(item.get()));
    }
};

// Makes loose category objects that are not added to the store. IDs count up from 90001, so nine
// titles get 90001 to 90009; they differ within one header, and the next header starts from 90001
// again.
std::vector<TRHierarchyItemPtr> pickersGalleryLevels(const std::vector<std::string>& titles) {
    std::vector<TRHierarchyItemPtr> levels;
    uint64_t id = 90000;
    for (const std::string& title : titles)
        levels.push_back(
            TRItem::itemWithIDTitleSubtitle<TRUserCategory>(++id, title, std::nullopt));
    return levels;
}

// The frame is set before the items, so the header already has its width when the levels arrive.
// The delegate comes from the caller and is shared by the headers of a picture.
std::shared_ptr<PickersGalleryHeader>
pickersGalleryHeader(View& root, double y, const std::vector<std::string>& titles,
                     const std::shared_ptr<PickersGalleryHeaderDelegate>& delegate) {
    auto header = std::make_shared<PickersGalleryHeader>(delegate);
    header->setFrame(Rect{0, y, 390, 128});
    header->setItemsAnimated(pickersGalleryLevels(titles), false);
    root.addSubview(header);
    return header;
}

// --- Category picker ------------------------------------------------------------

// The picker as a person uses it in a window: what changes is reported.
class PickersGalleryCategoryPanel : public TRCategoryPickerPanelController {
public:
    using TRCategoryPickerPanelController::TRCategoryPickerPanelController;

    // The base class handles the tap first. The rows are read half a second later, because their
    // positions shift while a node opens or closes.
    void categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) override {
        TRCategoryPickerPanelController::categoryTreeCellDidTapTreeNode(cell);
        reportLater(0.5);
    }
    // The base call comes first, so an alert it raises for this pick is already visible when the
    // loop runs. Other alerts on screen at that moment are reported too, and one without a message
    // gives an empty text.
    void tableViewDidSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override {
        TRCategoryPickerPanelController::tableViewDidSelectRowAtIndexPath(table, indexPath);
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            TRScreenGallery::report("alert: " + alert->alertMessage().value_or(""));
    }
    // The rows once animations have settled: each with the window points
    // of its node and its title, then the table's tree.
    void reportLater(double seconds) {
        // Held weakly so the waiting block does not keep the panel alive; if the panel is gone
        // when the delay ends, nothing is reported.
        std::weak_ptr<PickersGalleryCategoryPanel> weak = selfAs<PickersGalleryCategoryPanel>();
        DispatchQueue::main()->after(seconds, [weak] {
            if (auto self = weak.lock())
                self->reportRows();
        });
    }
    void reportRows() {
        const auto& table = tableView();
        if (!table)
            return;
        // Covers the rows now in view; rows scrolled out are left out, and cells of another type
        // or without an item are skipped.
        for (const auto& cell : table->visibleCells()) {
            auto row = std::dynamic_pointer_cast<TRCategoryTreeCell>(cell);
            if (!row || !row->item())
                continue;
            // A null target view means window coordinates. The point reported for the node lies 15
            // in from the button's right edge at half its height, so a button spanning x 20 to 60
            // gives 45.
            const Rect node =
                row->nodeButton().convertRectToView(row->nodeButton().bounds(), nullptr);
            const Rect title =
                row->textLabel()->convertRectToView(row->textLabel()->bounds(), nullptr);
            // The title's point is half the label's width in, but at most 40, which keeps it near
            // the start of a wide label: a label at x 50 gives 90 when it is 200 wide and 65 when
            // it is 30 wide. Fractions are cut off.
            TRScreenGallery::report(KSFormat(
                "row %@ node %d,%d title %d,%d%@", row->item()->titleForList(),
                int(node.maxX() - 15), int(node.y + node.height / 2),
                int(title.x + std::min(title.width / 2, 40.0)), int(title.y + title.height / 2),
                std::string(row->isEnabled() ? "" : " greyed")));
        }
        TRScreenGallery::report("tree:\n" + TestDriver::dumpTreeOfView(*table));
        // A fixed last line, since the tree dump before it can run over several lines and its end
        // would be hard to tell.
        TRScreenGallery::report("rows end");
    }
};

// --- Tag chips --------------------------------------------------------------------

class PickersGalleryTagsDelegate : public TRTagContainerViewDelegate {
public:
    // Answers the add button at once with a fixed name, with no prompt and without running the
    // validation block.
    void tagViewDidClickAddButtonOnValidationAndCompletion(TRTagContainerView&, ValidationBlock,
                                                           CompletionBlock completion) override {
        completion(std::string("new tag"));
    }
    void tagViewDidSelectTag(TRTagContainerView&, const std::string& tag) override {
        TRScreenGallery::report("tag on: " + tag);
    }
    void tagViewDidDeselectTag(TRTagContainerView&, const std::string& tag) override {
        TRScreenGallery::report("tag off: " + tag);
    }
};

// Adds the sample tag names once per run, and none when the store is not the gallery's. Four of
// the eight (spring, fence, gate, oak) are not on the cards, which leaves them as other known tags
// for the editing card.
void pickersGalleryTags() {
    static bool made = [] {
        if (!pickersGalleryStoreIsOurs())
            return false;
        for (const char* name :
             {"survey", "well", "spring", "water", "fence", "gate", "oak", "checked 2026"}) {
            uint64_t tagID = 0;
            // Each name has an update of its own and the result is ignored, so one that fails does
            // not stop the rest. The call needs somewhere to put the tag's ID, which is not read
            // afterwards.
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addTagIdTo(std::string(name), &tagID, e);
            });
        }
        return true;
    }();
    (void)made;
}

std::shared_ptr<TRTagContainerView>
pickersGalleryTagCard(View& root, double y, bool editing,
                      const std::shared_ptr<PickersGalleryTagsDelegate>& delegate) {
    // The height of 10 is a placeholder until the chips have been measured below.
    auto card = std::make_shared<View>(Rect{12, y, 366, 10});
    card->setBackgroundColor(Color{1, 1, 1, 1});
    card->setCornerRadius(10);
    root.addSubview(card);
    auto tags = std::make_shared<TRTagContainerView>(delegate);
    tags->setItemTagsWithFeatureClassTags(
        std::vector<std::string>{"well", "checked 2026",
                                 "a tag whose name runs on far wider than any chip may be"},
        std::vector<std::string>{"survey", "water"});
    tags->setEditingAnimated(editing, false);
    // Measured after the tags and the editing state are set, since both decide what has to fit.
    // Chips and card then get the same height, and tagChips reads it from the returned view to
    // place what comes below.
    const double height = tags->bestHeightThatFitsWidth(366);
    tags->setFrame(Rect{0, 0, 366, height});
    card->setFrame(Rect{12, y, 366, height});
    card->addSubview(tags);
    return tags;
}

} // namespace

namespace TRScreenGalleryBrowserPickers {

// Three headers, each 128 high, start 172 apart at y 78, 250 and 422. The 44 left between them
// holds the next caption.
void hierarchyHeader(View& root, TestDriver& driver) {
    // Never freed, so the delegate outlives this call and is still there when a header left on
    // screen is clicked.
    static auto* delegate = new std::shared_ptr<PickersGalleryHeaderDelegate>(
        std::make_shared<PickersGalleryHeaderDelegate>()); // lives for the whole run
    pickersGalleryCaption(root, "At the root: the description, no upper button", 54);
    auto top = pickersGalleryHeader(root, 78, {"My Items"}, *delegate);
    top->descriptionLabel()->setText("Every folder and item you keep");
    top->setTips("Tap a folder to open it; the path above leads back.");
    pickersGalleryCaption(root, "Four levels deep", 226);
    pickersGalleryHeader(root, 250, {"My Items", "Survey 2026", "North field", "Wells"}, *delegate);
    pickersGalleryCaption(root, "A deep path keeps its end in view", 398);
    // Nine levels, one with an empty title and one with an overlong title, make a path that cannot
    // fit the width.
    auto deep = pickersGalleryHeader(
        root, 422,
        {"My Items", "Survey 2026", "North field", "Wells", "Spring 2026 readings", "",
         "Pump house", "A folder whose name is far too long for its button", "Valves"},
        *delegate);
    (void)deep;
    driver.advance(1);
}

void treePicker(View& root, TestDriver& driver) {
    auto screen = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak"},
        kPickersInk);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // Comes before the panel is made, so the sample folders are in place when its tree loads.
    pickersGalleryFolders();
    auto panel = std::make_shared<TRItemPickerPanelController>(
        "Choose a place", "Only places are listed.", TRItemTypePlacemark, std::nullopt,
        pickersGalleryItem("Old oak"),
        [](const std::shared_ptr<TRItem>& item) {
            TRScreenGallery::report("picked: " + (item ? item->titleForList() : std::string()));
        },
        [] { TRScreenGallery::report("dismissed"); });
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // The condition never holds, so the main loop runs for the full 0.2 seconds. categoryPicker
    // can stop earlier, as it asks its panel whether the tree is loaded.
    RunLoop::runMainUntil([] { return false; }, 0.2);
    driver.advance(1);
}

void categoryPicker(View& root, TestDriver& driver) {
    auto screen = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak"},
        kPickersInk);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    pickersGalleryFolders();
    // South field is the current category and North field the one being moved; both lie in Survey
    // 2026. The lookup returns a plain item, hence the cast to a category.
    auto current = std::dynamic_pointer_cast<TRUserCategory>(pickersGalleryItem("South field"));
    std::vector<std::shared_ptr<TRItem>> moved;
    if (auto north = pickersGalleryItem("North field"))
        moved.push_back(north);
    auto panel = std::make_shared<PickersGalleryCategoryPanel>(
        current, moved, "Moving \"North field\" and what it holds.",
        [](const std::shared_ptr<TRUserCategory>& category) {
            TRScreenGallery::report("picked: " +
                                    (category ? category->titleForList() : std::string()));
        },
        [] { TRScreenGallery::report("dismissed"); });
    screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // Waits for the tree for at most 5 seconds, then goes on with whatever has loaded.
    RunLoop::runMainUntil([&] { return panel->isTreeLoaded(); }, 5);
    driver.advance(1);
    // Live in a window: once it shows, where the rows are.
    panel->reportLater(1);
}

void tagChips(View& root, TestDriver& driver) {
    static auto* delegate = new std::shared_ptr<PickersGalleryTagsDelegate>(
        std::make_shared<PickersGalleryTagsDelegate>()); // lives for the whole run
    // Has to run before the cards are built, so that the known tags exist when the chips are set
    // up.
    pickersGalleryTags();
    pickersGalleryCaption(root, "An item's tags: its class's (marked) first", 54);
    auto shown = pickersGalleryTagCard(root, 80, false, *delegate);
    pickersGalleryCaption(root, "Editing: the other known tags and the add chip",
                          80 + shown->frame().height + 16);
    // Placed by the measured height of the first card: a height of 100 would put the caption at y
    // 196 and this card at 222.
    pickersGalleryTagCard(root, 80 + shown->frame().height + 42, true, *delegate);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryBrowserPickers
