/*
 * Pushes the item style editor for one item after another on a phone navigation and compares what
 * it shows with fixed expectations: its catalogue of section and row ids, the texts of its cells
 * and the notifications it posts. The fixture builds the shared user-data store before a test and
 * destroys it afterwards. open() replaces the fixture's current editor, and the helpers that read
 * sections, rows and cells work on that editor, so it must be open before they are called. Many
 * expected ids are raw numbers, so the tests pin the values of the section and cell constants as
 * well as their order.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "foundation/image/KSImageNamed.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/editor/StyleItemsSupport.h"
#include "style/editor/TRItemStyleViewController.h"
#include "support/NavigationScreenTest.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

using Cells = std::vector<int64_t>;

// The editor counting the rows it builds, to see which notifications
// reload rows.
class CountingStyleEditor : public TRItemStyleViewController {
public:
    using TRItemStyleViewController::TRItemStyleViewController;
    // Counts first and then hands over to the base class, whose cell is returned unchanged.
    // Requests by the table and direct calls by a test raise the same counter.
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override {
        ++builtCells;
        return TRItemStyleViewController::tableViewCellForRowAtIndexPath(tableView, indexPath);
    }
    // Runs on from construction and is not reset, so a test keeps an earlier value and compares
    // differences.
    int builtCells = 0;
};

// Real stored items of every kind and the editor pushed on a phone
// navigation.
class ItemStyleSectionsTest : public NavigationScreenTest, protected StyleItemBuilders {
protected:
    // The device id is set before the shared DAO is built. A failed ASSERT_TRUE here makes
    // googletest skip the test body, so no test runs without a store.
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    }
    // The fixture lets go of its editor, then the base class tears down, and the shared DAO goes
    // last, so that a screen being closed does not outlive the store it reads.
    void TearDown() override {
        editor.reset();
        NavigationScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    // The overlay is built but not stored; callers pass it through stored() for that. The line
    // width also stands for the border: with 0, section 4 lists its stroke row alone, with 1 it
    // lists two more.
    static std::shared_ptr<TRUserTextOverlay> textOverlay(bool autoFont, float lineWidth) {
        auto text = std::make_shared<TRUserTextOverlay>();
        text->setTitle(std::string("Gate"));
        text->setEnableAutoAdjustFontSize(autoFont);
        text->setLineWidth(lineWidth);
        return text;
    }

    // Each call pushes a further editor on top of the earlier ones and the fixture keeps the
    // newest. The push is not animated and the driver settles before the caller reads anything.
    void open(const std::shared_ptr<TRItem>& item, uint8_t mode = TRItemStyleEditModeStoredItem,
              bool editing = false) {
        editor = TRItemStyleViewController::initWithItemEditModeIsEditing(item, mode, editing);
        navigation->pushViewControllerAnimated(editor, false);
        driver->settle();
    }
    // Ids in catalogue order, taken without touching the table; the list is empty for an item that
    // has no sections.
    std::vector<int64_t> sectionIDs() const {
        std::vector<int64_t> ids;
        for (const auto& [id, cells] : editor->catalogue())
            ids.push_back(id);
        return ids;
    }
    // A section missing from the catalogue gives {-1}, so it cannot be mistaken for one that is
    // present without rows. No expected list holds -1.
    Cells cellsOf(int64_t sectionID) const {
        for (const auto& [id, cells] : editor->catalogue())
            if (id == sectionID)
                return cells;
        return {-1};
    }
    // Asks the editor, not the table, for the cell, so each call runs the row-building code again.
    // An id pair without a path records a failure and gives null, which callers have to check.
    std::shared_ptr<platform::TableViewCell> cell(int64_t sectionID, int64_t cellID) {
        auto path = editor->indexPathOfSectionIDAndCellID(sectionID, cellID);
        EXPECT_TRUE(path) << sectionID << "/" << cellID;
        if (!path)
            return nullptr;
        return editor->tableViewCellForRowAtIndexPath(*editor->tableView(), *path);
    }
    // Title first, value second. A row without a detail label has an empty value; a missing row,
    // already reported by cell(), gives two empty strings.
    std::pair<std::string, std::string> texts(int64_t sectionID, int64_t cellID) {
        auto row = cell(sectionID, cellID);
        if (!row || !row->textLabel())
            return {};
        return {row->textLabel()->text(),
                row->detailTextLabel() ? row->detailTextLabel()->text() : ""};
    }

    // The helpers above dereference this unchecked, so open() or the test itself must set it
    // first.
    std::shared_ptr<TRItemStyleViewController> editor;
};

// A line and an area share one order, 0, 3, 2, 1, in which the icon section 1 stands last, while a
// placemark has it second and ends with section 5. The position marker has section 3 alone and a
// category has no sections.
TEST_F(ItemStyleSectionsTest, EachKindListsItsSectionsInItsOrder) {
    auto marker = std::make_shared<TRMapCurrentPositionAnnotation>();
    auto category = std::make_shared<TRUserCategory>();
    category->setTitle(std::string("Trips"));
    const struct {
        const char* name;
        std::shared_ptr<TRItem> item;
        std::vector<int64_t> sections;
    } cases[] = {
        {"placemark", stored(placemark()), {0, 1, 2, 3, 5}},
        {"line", stored(shape<TRUserPolyline>(0)), {0, 3, 2, 1}},
        {"area", stored(shape<TRUserPolygon>(3)), {0, 3, 2, 1}},
        {"text overlay", stored(textOverlay(false, 1)), {0, 2, 3, 4, 1}},
        {"current-position marker", marker, {3}},
        {"unknown kind", stored(category), {}},
    };
    for (const auto& c : cases) {
        // The marker is not stored and needs its own edit mode. The pointers are compared, so just
        // that one object gets it.
        open(c.item,
             c.item == marker ? TRItemStyleEditModeCurrentPosition : TRItemStyleEditModeStoredItem);
        EXPECT_EQ(sectionIDs(), c.sections) << c.name;
        // The table has to report as many sections as the catalogue lists, 0 for the category.
        EXPECT_EQ(editor->numberOfSectionsInTableView(*editor->tableView()),
                  int64_t(c.sections.size()))
            << c.name;
        // The icon row comes last for shapes and text overlays.
        if (c.sections.size() >= 4 && c.sections.back() == TRItemStyleSectionIcon)
            EXPECT_EQ(cellsOf(TRItemStyleSectionIcon), Cells{TRItemStyleCellIcon}) << c.name;
    }
}

// Checks one section's row ids for each state that changes them. When a placemark's part is hidden
// its first row stays and the others go, {1, 2, 3, 4} becoming {1} and {5, 6, 7, 8, 9} becoming
// {5}, so the part can be switched on again.
TEST_F(ItemStyleSectionsTest, HiddenPartsHideTheirRows) {
    auto iconHidden = placemark();
    iconHidden->setNeedDisplayIconOnMap(false);
    auto labelHidden = placemark();
    labelHidden->setNeedDisplayTextOnMap(false);
    // Next to the plain line's {16, 20, 21, 22, 17, 18}, this track is expected to gain row 19 and
    // lose row 17.
    auto gradient = shape<TRUserTrackPath>(1);
    gradient->setGradientType(2);
    // The number given to shape() is a set of display-mode bits: 1 strokes, 2 fills, 4 dashes. The
    // dashed line's 1 | 4 = 5 therefore loses rows 20 and 21. Clearing the stroke bit takes rows
    // 16, 17 and 18 from an area but not from a line, which has no stroke switch row 15.
    const struct {
        const char* name;
        std::shared_ptr<TRItem> item;
        int64_t section;
        Cells cells;
    } cases[] = {
        {"placemark, icon hidden", stored(iconHidden), 1, {1}},
        {"placemark, icon shown", stored(placemark()), 1, {1, 2, 3, 4}},
        {"placemark, label hidden", stored(labelHidden), 2, {5}},
        {"placemark, label shown", stored(placemark()), 2, {5, 6, 7, 8, 9}},
        {"area, stroke off, fill on", stored(shape<TRUserPolygon>(2)), 3, {15, 23, 24}},
        {"area, stroke on, fill off", stored(shape<TRUserPolygon>(1)), 3, {15, 16, 17, 18, 23}},
        {"line, stroke bit clear", stored(shape<TRUserPolyline>(0)), 3, {16, 20, 21, 22, 17, 18}},
        {"dashed line", stored(shape<TRUserPolyline>(1 | 4)), 3, {16, 22, 17, 18}},
        {"gradient track without dash", stored(gradient), 3, {16, 20, 21, 19, 22, 18}},
        {"text overlay, auto font size", stored(textOverlay(true, 1)), 2, {31}},
        {"text overlay, fixed font size", stored(textOverlay(false, 1)), 2, {31, 9}},
        {"text overlay, line width 0", stored(textOverlay(false, 0)), 4, {15}},
        {"text overlay, line width 1", stored(textOverlay(false, 1)), 4, {15, 17, 18}},
    };
    for (const auto& c : cases) {
        open(c.item);
        EXPECT_EQ(cellsOf(c.section), c.cells) << c.name;
    }
    // The ids above do not show what the remaining row says, so its title is compared for both
    // hidden parts.
    open(iconHidden);
    EXPECT_EQ(texts(1, TRItemStyleCellShowIcon).first, localized("PlaceStyle_Cell_Title_ShowIcon"));
    open(labelHidden);
    EXPECT_EQ(texts(2, TRItemStyleCellShowLabel).first,
              localized("PlaceStyle_Cell_Title_ShowText"));
}

TEST_F(ItemStyleSectionsTest, ValuesShowInTheirFormats) {
    // Width 0 on a shape means an automatic width and shows as a word. The shape is stored here
    // and not in the table below because it is opened once more at the end.
    auto autoWidth = shape<TRUserPolyline>(1);
    autoWidth->setLineWidth(0);
    stored(autoWidth);
    auto width2 = textOverlay(false, 2);
    auto width25 = textOverlay(false, 2.5f);
    auto textScale = textOverlay(false, 1);
    textScale->setTextScale(0.125f);
    auto labelScale = placemark();
    labelScale->setLabelScale(2);
    auto rotated = placemark();
    // The item holds radians and the row shows degrees: pi / 2 is 90°.
    rotated->setIconRotate(float(std::numbers::pi / 2));
    auto alpha = placemark();
    // The byte is a percentage and not a share of 255, so 40 reads as "40%".
    alpha->setIconAlphaByte(40);
    const struct {
        const char* name;
        std::shared_ptr<TRItem> item;
        int64_t section;
        int64_t cellID;
        std::string value;
    } cases[] = {
        {"shape width 0", autoWidth, 3, TRItemStyleCellLineWidth,
         localized("Shape_LineWidth_Auto")},
        {"text-overlay width 2", stored(width2), 4, TRItemStyleCellLineWidth, "2.0"},
        {"text-overlay width 2.5", stored(width25), 4, TRItemStyleCellLineWidth, "3.0"},
        {"text scale 0.125", stored(textScale), 2, TRItemStyleCellLabelScale, "0.125 X"},
        {"label scale 2", stored(labelScale), 2, TRItemStyleCellLabelScale, "2.0 X"},
        {"rotation pi/2", stored(rotated), 3, TRItemStyleCellRotation, "90°"},
        {"icon alpha 40", stored(alpha), 1, TRItemStyleCellIconAlpha, "40%"},
        {"empty short name", stored(placemark()), 2, TRItemStyleCellLabelText, localized("Auto")},
    };
    for (const auto& c : cases) {
        open(c.item);
        EXPECT_EQ(texts(c.section, c.cellID).second, c.value) << c.name;
    }
    // The automatic width is the greyed placeholder.
    open(autoWidth);
    auto row = cell(3, TRItemStyleCellLineWidth);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detailTextLabel()->textColor(),
              TRUIResourceManager::currentScheme().cellDisabledTitleColor());
}

TEST_F(ItemStyleSectionsTest, TheIconRowShowsTheIconOrTheErrorImage) {
    auto missing = placemark();
    // This id is meant to have no icon record, so the row has to fall back to the error image.
    missing->setMapIconID(987654);
    auto missingRow = stored(missing);
    auto defaultIcon = stored(placemark());
    open(missingRow);
    auto row = cell(1, TRItemStyleCellIcon);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->imageView()->image(), KSImageNamed("icon_error"));
    open(defaultIcon);
    row = cell(1, TRItemStyleCellIcon);
    ASSERT_TRUE(row);
    // Checking the record as well as the image rules out a row that shows some other icon which
    // happens to load.
    EXPECT_EQ(editor->iconRecordOfItem(), TRUserImage::defaultUserIcon());
    ASSERT_TRUE(row->imageView()->image());
    EXPECT_NE(row->imageView()->image(), KSImageNamed("icon_error"));
    // The row's icon may be at most 30 wide.
    EXPECT_LE(row->imageView()->image()->width(), 30);
}

// The not-stored mode refuses editing even when it is opened with true. The stored mode starts as
// asked and toggles with the key button. The current-position mode edits even when opened with
// false, and like the first it offers no button title.
TEST_F(ItemStyleSectionsTest, EditModeOneIsReadOnlyAndModeZeroSwitchesWithTheKeyButton) {
    auto place = stored(placemark());
    open(place, TRItemStyleEditModeNotStored, true);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(editor->titleForKeyOperationButton());
    // Called although no button is offered: the action itself must leave the editor read-only.
    editor->onClickKeyOperation();
    EXPECT_FALSE(editor->isEditing());
    // Outside editing, a flag is shown as a word in the value label.
    EXPECT_EQ(texts(1, TRItemStyleCellShowIcon).second, localized("Enabled"));
    EXPECT_EQ(texts(5, TRItemStyleCellPhotoMode).second, localized("Disabled"));
    auto path = editor->indexPathOfSectionIDAndCellID(3, TRItemStyleCellIconScale);
    ASSERT_TRUE(path);
    // The same tap pushes an input when the editor is editing; here the editor has to stay on top.
    editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), *path);
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), editor);

    open(place, TRItemStyleEditModeStoredItem, false);
    EXPECT_EQ(editor->titleForKeyOperationButton(), localized("Detail_Button_Edit"));
    EXPECT_FALSE(editor->tableViewTitleForFooterInSection(*editor->tableView(), 0));
    editor->onClickKeyOperation();
    driver->settle();
    EXPECT_TRUE(editor->isEditing());
    // The editor's own flag and the table's editing state have to change together.
    EXPECT_TRUE(editor->tableView()->isEditing());
    EXPECT_EQ(editor->titleForKeyOperationButton(), localized("Detail_Button_Done"));
    EXPECT_EQ(editor->tableViewTitleForFooterInSection(*editor->tableView(), 0),
              localized("PlaceStyle_Preview_Footer"));

    open(std::make_shared<TRMapCurrentPositionAnnotation>(), TRItemStyleEditModeCurrentPosition,
         false);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_FALSE(editor->titleForKeyOperationButton());
}

// The builds counted per notification show which ids matter. An edit reloads two rows if it names
// the item's icon 4321; a deletion does so for the unrelated 77 too, but not for an empty set.
TEST_F(ItemStyleSectionsTest, OnlyTheItemsOwnIconEditReloadsWhileAnyDeleteDoes) {
    auto place = placemark();
    place->setMapIconID(4321);
    stored(place);
    // Constructed directly because the counting subclass is needed, with observation started by
    // hand before the push.
    auto counting = std::make_shared<CountingStyleEditor>(place, TRItemStyleEditModeStoredItem);
    counting->startObserveDefaultNotifications();
    editor = counting;
    navigation->pushViewControllerAnimated(editor, false);
    driver->settle();
    // Taken once the push has settled, so the rows built for the first display are left out.
    const int before = counting->builtCells;
    TRDataChangeNotifications::postNotificationForDidEditIconOfIDs(nullptr, {77});
    // Settling after each post gives a deferred reload time to happen, so both a missing and a
    // needless one show in the count.
    driver->settle();
    EXPECT_EQ(counting->builtCells, before) << "an icon the item does not use";
    TRDataChangeNotifications::postNotificationForDidEditIconOfIDs(nullptr, {4321});
    driver->settle();
    EXPECT_EQ(counting->builtCells, before + 2) << "preview and icon rows";
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(nullptr, {77});
    driver->settle();
    EXPECT_EQ(counting->builtCells, before + 4) << "any deleted icon";
    TRDataChangeNotifications::postNotificationForDidDeleteIconOfIDs(nullptr, {});
    driver->settle();
    EXPECT_EQ(counting->builtCells, before + 4) << "an empty set";
}

// The first half checks the map operation that handleDidEdit posts for three items, the second how
// a label hidden in the item reaches the catalogue, the table and the preview.
TEST_F(ItemStyleSectionsTest, AChangeRefreshesThePreviewAndRowsAndPostsTheEdit) {
    std::vector<uint64_t> operations;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        TRItemEditNotification, nullptr, [&](const platform::Notification& n) {
            // A post without the operation key is recorded as 99, which no case expects, so it
            // fails instead of going unnoticed.
            auto entry = n.userInfo.find(TRNotificationKeyMapOperation);
            operations.push_back(entry == n.userInfo.end() ? 99 : entry->second.uint64Value());
        });
    auto shown = placemark();
    shown->setShowOnMap(true);
    stored(shown);
    auto hidden = stored(placemark());
    const struct {
        const char* name;
        std::shared_ptr<TRItem> item;
        uint8_t mode;
        uint64_t operation;
    } cases[] = {
        {"placemark shown on the map", shown, TRItemStyleEditModeStoredItem, 4},
        {"placemark not shown", hidden, TRItemStyleEditModeStoredItem, 5},
        {"current-position marker", std::make_shared<TRMapCurrentPositionAnnotation>(),
         TRItemStyleEditModeCurrentPosition, 4},
    };
    for (const auto& c : cases) {
        open(c.item, c.mode);
        // Cleared after open(), so anything posted while the editor opens is left out.
        operations.clear();
        editor->handleDidEdit();
        driver->settle();
        // Comparing the whole list also checks that there was exactly one post.
        EXPECT_EQ(operations, std::vector<uint64_t>{c.operation}) << c.name;
    }

    // The label hidden in the item: its rows leave, the preview loses the
    // label image, the table follows the catalogue.
    open(hidden, TRItemStyleEditModeStoredItem, true);
    auto preview = std::dynamic_pointer_cast<TRPlacemarkStylePreviewCell>(cell(0, 0));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->iconTextView()->image());
    // The item is changed directly, without the editor taking part. updateCellsOfSection then
    // brings the rows into line and handleDidEdit announces the edit; both the update and the row
    // count take a section index, which is looked up from the id first.
    hidden->setNeedDisplayTextOnMap(false);
    const int64_t section = editor->sectionOfSectionID(TRItemStyleSectionLabel);
    editor->updateCellsOfSection(section);
    editor->handleDidEdit();
    driver->settle();
    EXPECT_EQ(cellsOf(TRItemStyleSectionLabel), Cells{TRItemStyleCellShowLabel});
    // The label section stays with its one row, so the order of sections must not change.
    EXPECT_EQ(sectionIDs(), (std::vector<int64_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(editor->tableView()->numberOfRowsInSection(section), 1);
    // Asked for again, since the preview taken above was filled before the change.
    preview = std::dynamic_pointer_cast<TRPlacemarkStylePreviewCell>(cell(0, 0));
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->iconTextView()->image());
    // The observer's block refers to the local list of operations, so it is removed before that
    // list goes.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Both items are opened from memory. The image overlay has the tiled map's five rows with the
// rotation, 11, put in before 30.
TEST_F(ItemStyleSectionsTest, TiledMapsListTheirRowsAndAnImageOverlayItsRotation) {
    auto tiled = std::make_shared<TRMapTiledMap>();
    // A tiled map's alpha is a fraction, unlike a placemark's icon alpha: 0.4 reads as "40%".
    tiled->setAlpha(0.4f);
    open(tiled, TRItemStyleEditModeNotStored);
    EXPECT_EQ(sectionIDs(), std::vector<int64_t>{TRItemStyleSectionAppearance});
    EXPECT_EQ(cellsOf(3), (Cells{26, 27, 28, 29, 30}));
    EXPECT_EQ(texts(3, TRItemStyleCellTiledMapAlpha).second, "40%");

    auto overlay = std::make_shared<TRMapImageOverlay>();
    overlay->setRotation(float(std::numbers::pi / 2));
    open(overlay, TRItemStyleEditModeNotStored);
    EXPECT_EQ(cellsOf(3), (Cells{26, 27, 28, 29, 11, 30}));
    // The title is compared too, because the rotation row takes a tiled-map title here.
    EXPECT_EQ(texts(3, TRItemStyleCellRotation),
              std::make_pair(localized("Detail_Title_TiledMap_Rotation"), std::string("90°")));
}

} // namespace
