/*
 * Draws the browser's item rows, the picker's slots and the picker panels over a small set of
 * made-up items. Each picture first builds its items, which are also saved when the store belongs
 * to the gallery, then lays out views at fixed positions and runs the main queue until icons and
 * counts have arrived. The answer about the store is worked out once and shared by all the
 * helpers. Without such a store the items exist in memory only, and the waits end at once.
 */
#include "app/screens/TRScreenGalleryBrowserCells.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "browser/cells/TRCategoryTreeCell.h"
#include "browser/cells/TRItemCell.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "browser/picker/TRItemSlot.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Label.h"
#include "uikit/image/KSImageProcessExtension.h"

using namespace platform;

namespace {

const Color kBrowserInk{0.13, 0.13, 0.15, 1};

// Stores the gallery makes itself live in temporary folders named so.
constexpr const char* kGalleryStoreMark = "tervio-screens-";
// Begins with kGalleryStoreMark, the text by which a store is recognised as the gallery's.
constexpr const char* kGalleryStorePrefix = "tervio-screens-browser-";

// The pictures' items live in a store of their own in a fresh temporary
// home, so that drawing them never touches a person's own items; a store the
// gallery's other pictures made is shared. A store some other part of the
// program opened is left alone (the rows then show what needs no store).
bool galleryBrowserStoreIsOurs() {
    // Decided on the first call and kept for the whole run, so a refusal or a failed build is not
    // tried again.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            // The gallery's other pictures may have made it already.
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            // The mark may stand anywhere in the path. A store without a database or without a
            // path counts as not the gallery's.
            return path && path->find(kGalleryStoreMark) != std::string::npos;
        }
        // The home is the gallery's only while the store opens (the open
        // store keeps its paths); its folder goes when the process ends.
        TRScreenGalleryTemporaryHome home(kGalleryStorePrefix);
        if (!home.ready())
            return false;
        TRMapRegisterTiledMapItemClasses();
        KSError error;
        const bool built = TRUserDataDAO::buildSharedDAO(&error);
        return built;
    }();
    return ours;
}

// Adds to the gallery's own store; nothing without one.
void galleryBrowserAdd(const std::shared_ptr<TRItem>& item,
                       uint64_t parentID = TRUserCategoryIDUserRoot) {
    if (!galleryBrowserStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

// Saves a disc of the given colour as a user icon and answers its image ID. Without the gallery's
// store the answer is 0, which galleryBrowserPlace then sets as the icon ID.
uint64_t galleryBrowserIcon(const Color& colour) {
    if (!galleryBrowserStoreIsOurs())
        return 0;
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    image->setOriginalFileType("png");
    image->setImage(KSImageProcess::imageOfCircleWithRadiusColorAlpha(15, colour, 1));
    TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* e) { return dao.addUserImage(image, e); });
    return image->imageID();
}

// Builds a placemark, saves it under the parent and returns it. The object comes back even when
// nothing could be saved, so the rows always have an item to show.
std::shared_ptr<TRUserPlacemark> galleryBrowserPlace(const std::string& title,
                                                     std::optional<std::string> subtitle,
                                                     const Color& colour, bool shown,
                                                     uint64_t parentID = TRUserCategoryIDUserRoot) {
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(title);
    place->setSubtitle(std::move(subtitle));
    // The icon is saved before the place, since the place refers to it by ID alone.
    place->setMapIconID(galleryBrowserIcon(colour));
    place->setShowOnMap(shown);
    // Every place gets the same point; these pictures list the items and draw no map.
    place->setRecordCoordinateRecordType(TRLocationCoordinate{47.37, 8.54}, TRCoordinateTypeReal);
    galleryBrowserAdd(place, parentID);
    return place;
}

// The folder is added before it is returned, so callers can pass its itemID as the parent of
// further items.
std::shared_ptr<TRUserCategory> galleryBrowserFolder(const std::string& title) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(title);
    galleryBrowserAdd(folder);
    return folder;
}

// Answers a point that belongs to a layer, for the row that describes a layer member. The point is
// returned even if it was not saved.
std::shared_ptr<TRUserPlacemark> galleryBrowserLayerMember() {
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(std::string("Water wells"));
    layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    auto point = std::make_shared<TRUserPlacemark>();
    point->setTitle(std::string("Well 14"));
    point->setRecordCoordinateRecordType(TRLocationCoordinate{47.37, 8.54}, TRCoordinateTypeReal);
    if (galleryBrowserStoreIsOurs())
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            // Both adds share one update block. The layer goes first because the point is added to
            // it, and if the layer fails the && skips the point and the block answers false.
            return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
                   dao.addMapItemToGISLayer(point, layer, e);
        });
    return point;
}

// Rows under a delegate show their accessories.
class GalleryBrowserRowsDelegate : public TRCategoryTreeCellDelegate {};

// One delegate serves all the rows. It is allocated once and never freed, so it outlives every
// cell whether or not the cells keep it alive.
std::shared_ptr<GalleryBrowserRowsDelegate>& galleryBrowserDelegate() {
    static auto* delegate = new std::shared_ptr<GalleryBrowserRowsDelegate>(
        std::make_shared<GalleryBrowserRowsDelegate>());
    return *delegate;
}

void galleryBrowserCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{16, y, 358, 22});
    label->setText(text);
    label->setFont(Font::boldSystemFont(13));
    label->setTextColor(kBrowserInk);
    root.addSubview(label);
}

// Runs the main queue until the background reads of the rows and slots
// have landed (a few seconds at most).
void galleryBrowserWaitForLoads(const std::function<bool()>& loaded) {
    // Returns after 5 seconds even if the condition never held, so a lost icon delays the picture
    // but does not hang it.
    RunLoop::runMainUntil(loaded, 5);
}

} // namespace

namespace TRScreenGalleryBrowserCells {

// Stacks seven rows and then three groups of slots down the root view, with y carrying the next
// free position. Every cell and slot is also kept in a vector, so that the wait at the end can
// inspect them.
void cellsAndSlots(View& root, TestDriver& driver) {
    auto spring = galleryBrowserPlace("Spring", std::string("Under the old oak"),
                                      Color{0.1, 0.6, 0.3, 1}, true);
    // The link needs its target first: spring has already been through galleryBrowserAdd when it
    // becomes the origin item.
    auto link = std::make_shared<TRUserShortcut>();
    link->setOriginItem(spring);
    galleryBrowserAdd(link);
    auto trees = std::make_shared<TRUserFeatureClass>();
    trees->setTitle(std::string("Trees"));
    trees->setSubtitle(std::string("Feature class"));
    galleryBrowserAdd(trees);
    auto empty = galleryBrowserFolder("Empty folder");
    auto trips = galleryBrowserFolder("Trips");
    // These three places sit inside Trips, so the folder has subitems for its count label, which
    // the wait below looks for.
    for (const char* day : {"Day 1", "Day 2", "Day 3"})
        galleryBrowserPlace(day, std::nullopt, Color{0.9, 0.5, 0.1, 1}, false, trips->itemID());
    // The recent search is made in memory and not added to the store.
    auto recent = TRRecentItem::recentItemForStringDate("coffee near the lake", std::nullopt);
    auto greyed = galleryBrowserPlace("Fence post", std::string("Cannot be picked here"),
                                      Color{0.8, 0.2, 0.2, 1}, false);
    auto member = galleryBrowserLayerMember();

    galleryBrowserCaption(root, "Item rows", 56);
    struct Row {
        std::shared_ptr<TRItem> item;
        bool enabled;
    };
    // The order matters: the wait below reaches the empty folder as cells[2] and the layer member
    // as cells[5]. A row inserted before them means changing those indexes too.
    const std::vector<Row> rows = {{link, true},   {trees, true},   {empty, true},
                                   {recent, true}, {greyed, false}, {member, true}};
    std::vector<std::shared_ptr<TRItemCell>> cells;
    double y = 80;
    for (const Row& row : rows) {
        auto cell = std::make_shared<TRItemCell>("item", galleryBrowserDelegate());
        cell->setFrame(Rect{0, y, root.bounds().width, 56});
        cell->setEnabled(row.enabled);
        cell->setItem(row.item);
        root.addSubview(cell);
        cells.push_back(cell);
        // Six rows of 56 starting at 80 bring y to 416, where the folder-tree row goes.
        y += 56;
    }
    auto tree = std::make_shared<TRCategoryTreeCell>("tree", galleryBrowserDelegate());
    tree->setFrame(Rect{0, y, root.bounds().width, 56});
    tree->setIndentationLevel(2);
    tree->setItem(trips);
    tree->setHasChildren(true);
    tree->setExpanded(true);
    root.addSubview(tree);
    // Pushed last, so that cells.back() in the wait below is the tree row.
    cells.push_back(tree);
    // The tree row takes 56 and leaves a gap of 8, which puts the slots' caption at 480 and the
    // first slots at 504.
    y += 64;

    galleryBrowserCaption(root, "Slots: rows, icons, large titles", y);
    y += 24;
    std::vector<std::shared_ptr<TRItemSlot>> slots;
    // Places a slot, sets its selected state and records it for the wait. It captures by
    // reference, so it may only be used inside this method.
    auto addSlot = [&](const std::shared_ptr<TRItemSlot>& slot, Rect frame, bool selected) {
        slot->setFrame(frame);
        slot->setSelected(selected);
        root.addSubview(slot);
        slots.push_back(slot);
    };
    addSlot(TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(spring), Rect{0, y, 390, 52}, false);
    addSlot(TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(trips), Rect{0, y + 52, 390, 52}, true);
    // Two rows of 52 plus a gap of 8, so the icon slots start at 616.
    y += 112;
    // Five items fill one line: slot i starts at 3 + 77 * i, so the last spans 311 to 388. A sixth
    // would run past the 390 the row slots use.
    std::vector<std::shared_ptr<TRItem>> gridItems = {spring, trips, trees, greyed, member};
    for (size_t i = 0; i < gridItems.size(); ++i)
        addSlot(TRItemSlot::slotWithItem<TRItemIconSlot>(gridItems[i]),
                Rect{3 + 77.0 * double(i), y, 77, 94}, i == 2);
    y += 100;
    for (size_t i = 0; i < gridItems.size(); ++i)
        addSlot(TRItemSlot::slotWithItem<TRItemLargeTitleSlot>(gridItems[i]),
                Rect{3 + 77.0 * double(i), y, 77, 64}, i == 0);

    // Polls the views themselves for signs that the background reads have landed. The vectors are
    // captured by reference, which holds because the wait finishes inside this method.
    galleryBrowserWaitForLoads([&] {
        // Without the store there are no saved icons or counts to wait for.
        if (!galleryBrowserStoreIsOurs())
            return true;
        // Slots whose maximum icon width is 0 are passed over, since they would otherwise keep the
        // wait going to its limit.
        for (const auto& slot : slots)
            if (slot->maxIconSize().width > 0 && !slot->iconView()->image())
                return false;
        // A row that still shows this placeholder counts as not loaded, so one such row is enough
        // to keep waiting.
        auto placeholder = KSImageNamed("list_icon_none");
        for (const auto& cell : cells)
            if (cell->imageView()->image() == placeholder)
                return false;
        // Icons alone are not enough. The empty folder and the tree row must have their count
        // labels, and the layer member its detail text.
        return cells[2]->subitemsCountLabel() && cells.back()->subitemsCountLabel() &&
               !cells[5]->detailTextLabel()->text().empty();
    });
    // Every icon and count has landed by now or never will.
    RunLoop::drainMain();
    driver.settle();
}

// Presents the same five items in two picker panels, one above the other, and waits until the
// slots in both have icons.
void pickerPanels(View& root, TestDriver& driver) {
    // A braced list is evaluated from left to right, so the items are saved in the order written
    // here.
    std::vector<std::shared_ptr<TRItem>> items = {
        galleryBrowserPlace("Spring", std::string("Under the old oak"), Color{0.1, 0.6, 0.3, 1},
                            true),
        galleryBrowserPlace("Well 14", std::string("Dry in August"), Color{0.2, 0.4, 0.9, 1},
                            false),
        galleryBrowserFolder("Trips"),
        galleryBrowserPlace("Gate to the lane", std::nullopt, Color{0.9, 0.5, 0.1, 1}, false),
        galleryBrowserPlace("Old oak", std::nullopt, Color{0.5, 0.3, 0.1, 1}, true),
    };
    galleryBrowserCaption(root, "Item picker: icons", 56);
    galleryBrowserCaption(root, "Item picker: rows", 420);
    struct Shown {
        int64_t mode;
        Rect viewport;
        Rect target;
    };
    // The viewports span 80 to 410 and 444 to 824, leaving room for the second caption at 420.
    // Each target is centred at 195, half of 390, on the top edge of its viewport.
    const std::vector<Shown> shown = {
        {TRItemPickerListModeIcons, Rect{0, 80, 390, 330}, Rect{180, 80, 30, 10}},
        {TRItemPickerListModeRows, Rect{0, 444, 390, 380}, Rect{180, 444, 30, 10}},
    };
    // The panels have to outlive this method, because the picture is taken from views that are
    // still up. The vector is never freed, so nothing is torn down at exit.
    static std::vector<std::shared_ptr<TRItemPickerPanel>>* panels =
        new std::vector<std::shared_ptr<TRItemPickerPanel>>();
    // Drops this vector's hold on the panels of an earlier call before new ones are added.
    panels->clear();
    for (const Shown& s : shown) {
        auto panel = TRItemPickerPanel::panelWithItems(items, s.mode, nullptr);
        panel->setEnableAutoDismissWhenTouchOutside(false);
        panel->presentInViewViewportTargetRectAnimation(&root, s.viewport, s.target, 0);
        panels->push_back(panel);
    }
    // Lets the panels lay out first. With no cells yet, the check below would find no missing icon
    // and pass at once.
    driver.settle();
    galleryBrowserWaitForLoads([&] {
        if (!galleryBrowserStoreIsOurs())
            return true;
        for (const auto& panel : *panels) {
            const auto& view = *panel->itemPicker()->view();
            for (uint64_t i = 0; i < view.cellCount(); ++i) {
                // An index that yields no cell, or a cell of another type, gives null here and is
                // not waited for.
                auto slot = std::dynamic_pointer_cast<TRItemSlot>(view.cellAtIndex(i));
                if (slot && slot->iconView() && !slot->iconView()->image())
                    return false;
            }
        }
        return true;
    });
    // Handles what is still queued on the main thread, so that late updates reach the views before
    // the last settle.
    RunLoop::drainMain();
    driver.settle();
}

} // namespace TRScreenGalleryBrowserCells
