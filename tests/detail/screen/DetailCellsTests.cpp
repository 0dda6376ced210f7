/*
 * Checks which cells, accessory marks, header buttons and texts the item detail screen gives its
 * rows, for maps, data tables, feature classes, places, text overlays and routes. A test builds
 * its items with the fixture's helpers, writes their data, opens a screen on one and then takes a
 * cell either from the screen directly or from the table that laid it out; the table is asked
 * where reuse matters. Item data is written before the screen that shows it is opened. Feature
 * classes, cached labels and the step cell binding are shared beyond one test, so TearDown clears
 * the first two and the step test puts the binding back itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "browser/cells/TRItemCell.h"
#include "browser/tags/TRTagContainerView.h"
#include "detail/cells/TRCustomPropertyRelationCell.h"
#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/editors/TRNoteView.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/image/KSImageNamed.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/style/TRFeatureStyle.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;
using platform::IndexPath;

namespace {

// Adds to the store fixture the builders and readers these tests share. The builders are static
// and write through the base's `add` and `update`, so they belong in a test body, after SetUp has
// run. The readers turn a cell's accessory views into short words, which lets a table of cases
// state its expectation as one string.
class DetailCellsTest : public DetailStoreTest {
protected:
    void SetUp() override {
        // Registered ahead of the base set-up, so the tiled map classes are known before a test
        // stores or opens a map.
        TRMapRegisterTiledMapItemClasses();
        DetailStoreTest::SetUp();
    }
    void TearDown() override {
        // The class manager is a shared object that `pointClass` adds to; without this, one test's
        // classes would still be registered when the next one starts with a new store.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        // Labels are cached by item id, and the next test's store hands out
        // the same ids.
        TRTextLabelExpressionManager::sharedManager()->clearAllCaches();
        // The base goes last, so both shared managers are cleared while its set-up still stands.
        DetailStoreTest::TearDown();
    }

    // Opened with its table loaded (edit mode 4 starts editing).
    static std::shared_ptr<TRDetailInfoViewController>
    shown(const std::shared_ptr<TRItem>& item, int32_t mode = TRDetailOpenModeView,
          const std::shared_ptr<TRItem>& parent = nullptr,
          const std::shared_ptr<TRDetailInfoViewControllerDelegate>& delegate = nullptr) {
        // A null parent picks the factory that takes no parent, instead of passing null to the
        // other one. Only ParentRowMarks gives a parent of its own.
        auto screen =
            parent ? TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
                         item, parent, mode, delegate)
                   : TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, mode,
                                                                                    delegate);
        // The table is loaded here so that callers can count rows and ask for cells at once; the
        // returned table is not needed, as they reach it through the screen.
        loadedTable(*screen);
        return screen;
    }
    static std::shared_ptr<platform::TableViewCell> cellAt(TRDetailInfoViewController& screen,
                                                           int64_t section, int64_t row) {
        // Asks the screen for the cell instead of the table, so the row need not be laid out on
        // screen. Such a call says nothing about reuse; tests of reuse go through the table's own
        // cellForRowAtIndexPath.
        return screen.tableViewCellForRowAtIndexPath(*screen.tableView(), IndexPath{section, row});
    }
    static int64_t rowOfInformation(const TRDetailInfoViewController& screen, int64_t cellID) {
        int64_t row = screen.firstCellRowIndexForInformationWithCellID(cellID);
        // INT64_MAX means that the screen has no such row. The check can't be a fatal ASSERT,
        // because those only work in functions that return void, so the value is returned after
        // the failure is reported.
        EXPECT_NE(row, INT64_MAX) << cellID;
        return row;
    }

    // What an accessory view shows, by the bundle image it carries.
    static std::string accessoryOf(const std::shared_ptr<platform::View>& view) {
        // A missing view gets its own word, kept apart from "other", so an unexpected view can't
        // pass for no view.
        if (!view)
            return "none";
        if (auto button = std::dynamic_pointer_cast<platform::Button>(view)) {
            auto image = button->imageForState(platform::ControlStateNormal);
            // Images are compared as objects, not by their pixels, so this relies on KSImageNamed
            // giving the same object for the same name. A button with a different image, or with
            // none, reads as "button".
            return image && image == KSImageNamed("tool_button_delete") ? "delete" : "button";
        }
        if (auto imageView = std::dynamic_pointer_cast<platform::ImageView>(view)) {
            // An image view whose picture is missing or is neither of these two falls through to
            // "other", which no case expects, so a changed image fails the test.
            if (imageView->image() && imageView->image() == KSImageNamed("accessary_indicator"))
                return "disclosure";
            if (imageView->image() && imageView->image() == KSImageNamed("accessary_edit"))
                return "edit";
        }
        return "other";
    }
    // The viewing accessory comes first and the editing one second: "none / edit" is a row that is
    // bare while the table is viewed and carries the edit mark while it is edited.
    static std::string accessoriesOf(const platform::TableViewCell& cell) {
        return accessoryOf(cell.accessoryView()) + " / " + accessoryOf(cell.editingAccessoryView());
    }

    // An online map filled in before it is stored, so that the title, type and address are part of
    // what `add` is given. The braces in the address are the slots for zoom level, column and row.
    static std::shared_ptr<TRUserOnlineTiledMap> onlineMap() {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(std::string("Topo"));
        map->setTiledMapType(TRTiledMapTypeOnlineURL);
        map->setUrl(std::string("https://tiles.test/{z}/{x}/{y}.png"));
        return add(map, TRUserCategoryIDUserRoot);
    }

    // A data table item on its own table file holding `rows` rows.
    static std::shared_ptr<TRUserDataTableItem> dataTable(const std::string& name, int rows) {
        auto table = std::make_shared<TRUserDataTableItem>();
        table->setTitle(name);
        add(table, TRUserCategoryIDUserRoot);
        // The table opens files that exist.
        std::string path = tervio::test::testHome() + "/" + name + ".sqlite";
        // Opening an output stream creates the file, or empties one already there; the temporary
        // stream is closed again at the end of the statement, before the table opens the path.
        std::ofstream(path).flush();
        KSError error;
        EXPECT_TRUE(table->initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
            path, {"Species", "Height"}, &error))
            << error.description();
        // Heights count up from 0, so `rows` of 2 stores "0" and "1". With 0 the loop is skipped
        // and the table keeps its two fields but has no data, which is the case the empty data row
        // needs.
        for (int i = 0; i < rows; ++i)
            EXPECT_TRUE(
                table->addValues({{"Species", "Oak"}, {"Height", std::to_string(i)}}, &error))
                << error.description();
        return table;
    }

    // Puts a user-defined property of the given class into the store and returns the ID that the
    // insert writes back, or 0 if it writes none. Only the class's ID is passed, so a class object
    // already in memory is not touched; a test that needs the property on the object has to add it
    // there too. A null default value is handed on as null.
    static uint64_t addClassProperty(const std::string& name, TRPropertyValueType valueType,
                                     uint64_t featureClassID, const DTValue* defaultValue) {
        uint64_t propertyID = 0;
        update([&](TRUserDataDAO& d, KSError* e) {
            return d
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    name, TRItemPropertyTypeUserDefine, valueType, std::nullopt, defaultValue,
                    featureClassID, nullptr, &propertyID, e);
        });
        return propertyID;
    }

    // A class for point items, both stored and registered with the shared manager. The
    // registration outlives the test's own pointers until TearDown empties the manager.
    static std::shared_ptr<TRUserFeatureClass> pointClass(const std::string& title) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(title);
        cls->setPreferType(TRFeatureClassPreferTypePoint);
        add(cls, TRUserCategoryIDUserRoot);
        TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
        return cls;
    }
};

// Overrides the one answer that decides whether the parent row may lead to a folder; the rest of
// the delegate is inherited.
class JumpingDelegate : public TRDetailInfoViewControllerDelegate {
public:
    bool respondsToJumpToFolderOfItem() const override { return true; }
};

// The first button of a header view, searched through its tree.
std::shared_ptr<platform::Button> headerButton(const std::shared_ptr<platform::View>& view) {
    // Null in gives null out, so a section without a header counts as one without a button and the
    // caller needs no check of its own.
    if (!view)
        return nullptr;
    if (auto button = std::dynamic_pointer_cast<platform::Button>(view))
        return button;
    // Goes depth first in subview order: a button nested in the first subview is found before one
    // that is a direct but later child.
    for (const auto& sub : view->subviews())
        if (auto button = headerButton(sub))
            return button;
    return nullptr;
}

// The section title of a header: its shown label outside the button.
std::shared_ptr<platform::Label> headerLabel(const std::shared_ptr<platform::View>& view) {
    // Looks only below the given view, which must not be null, and doesn't test the view itself.
    for (const auto& sub : view->subviews()) {
        // Buttons are skipped with everything in them, so the label that draws a button's own
        // title is not taken for the section's. Hidden views are skipped the same way, with their
        // subtrees.
        if (sub->isHidden() || std::dynamic_pointer_cast<platform::Button>(sub))
            continue;
        if (auto label = std::dynamic_pointer_cast<platform::Label>(sub))
            return label;
        if (auto label = headerLabel(sub))
            return label;
    }
    return nullptr;
}

} // namespace

// The delete image of an editable cache size, a data row that leads to the
// table only when it has data, and the field rows of a data table.
TEST_F(DetailCellsTest, InformationAndFieldRowAccessories) {
    auto map = onlineMap();
    auto empty = dataTable("Empty", 0);
    auto filled = dataTable("Filled", 2);
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        int32_t mode;
        int64_t cellID;
        std::string accessories;
    };
    // The cache size row is listed in both modes, since its delete image depends on how the screen
    // was opened: both accessory views have it in edit mode and neither in view mode. The two data
    // rows differ only in whether the table holds rows.
    const Case cases[] = {
        {"cache size, editing", map, TRDetailOpenModeEdit, TRDetailCellIDCacheSize,
         "delete / delete"},
        {"cache size, viewing", map, TRDetailOpenModeView, TRDetailCellIDCacheSize, "none / none"},
        {"zoom delta, editing", map, TRDetailOpenModeEdit, TRDetailCellIDZoomDelta, "edit / edit"},
        {"data of an empty table", empty, TRDetailOpenModeView, TRDetailCellIDData, "none / none"},
        {"data of a filled table", filled, TRDetailOpenModeView, TRDetailCellIDData,
         "disclosure / disclosure"},
    };
    for (const auto& c : cases) {
        auto screen = shown(c.item, c.mode);
        auto cell =
            cellAt(*screen, TRDetailInfoSectionInformations, rowOfInformation(*screen, c.cellID));
        ASSERT_TRUE(cell) << c.what;
        EXPECT_EQ(accessoriesOf(*cell), c.accessories) << c.what;
        // Both data cases come through here, so the disabled colour is expected with and without
        // data; only the accessory tells the two apart.
        if (c.cellID == TRDetailCellIDData)
            EXPECT_EQ(cell->detailTextLabel()->textColor(),
                      TRUIResourceManager::currentScheme().cellDisabledTitleColor())
                << c.what;
    }
    auto screen = shown(filled);
    // One row for each field that `dataTable` creates, in their given order: row 0 is "Species"
    // and row 1 is "Height".
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionFields), 2);
    auto field = cellAt(*screen, TRDetailInfoSectionFields, 1);
    EXPECT_EQ(field->textLabel()->text(), "Height");
    // The screen was opened for viewing, yet the editing accessory is already set; it is the
    // viewing one that stays empty.
    EXPECT_EQ(accessoriesOf(*field), "none / edit");
}

// A script field of the item's class shows what its script computes while
// viewing, not while editing, and is never editable; a public property is.
TEST_F(DetailCellsTest, ClassScriptFieldShowsItsValueOnlyWhileViewing) {
    auto cls = pointClass("Trees");
    // The brackets make the sum come first, so the script gives "h=42"; without them, joining from
    // left to right would give "h=402". The result differs from the source text, so a row that
    // shows the script itself can't pass.
    DTValue script = DTValue::javascriptStringValueOf("'h=' + (40 + 2)");
    uint64_t sum = addClassProperty("Sum", TRPropertyValueTypeScript, cls->itemID(), &script);
    uint64_t visited = addProperty("Visited", TRPropertyValueTypeText);
    auto oak = placemark("Oak");
    // Set before the placemark is stored, so the link to the class is part of what is written; it
    // is what brings the class's "Sum" field to this item.
    oak->setAssociatedClassID(cls->itemID());
    add(oak, TRUserCategoryIDUserRoot);
    // Values are keyed by item and property ID, so both properties and the placemark have to be
    // stored first.
    setValue(oak->itemID(), sum, script);
    setValue(oak->itemID(), visited, DTValue::stringValueOf("Twice"));

    for (int32_t mode : {TRDetailOpenModeView, TRDetailOpenModeEdit}) {
        auto screen = shown(oak, mode);
        ASSERT_TRUE(screen->customProperties()) << mode;
        const auto& relations = *screen->customProperties();
        // The order of the rows is not assumed, so properties are picked out by name. These flags
        // make the test fail if either one is missing, where the loop alone would pass without
        // checking anything.
        bool sawScript = false, sawText = false;
        for (size_t row = 0; row < relations.size(); ++row) {
            auto cell = cellAt(*screen, TRDetailInfoSectionCustomProperties, int64_t(row));
            auto property = relations[row]->property();
            ASSERT_TRUE(property);
            if (property->name() == "Sum") {
                sawScript = true;
                auto scriptCell = std::dynamic_pointer_cast<TRScriptPropertyRelationCell>(cell);
                ASSERT_TRUE(scriptCell) << mode;
                EXPECT_FALSE(scriptCell->enableEditValue()) << mode;
                // One comparison covers both modes: while viewing the text must equal "h=42", and
                // while editing it must be something else. What the editing text is exactly is
                // left open.
                EXPECT_EQ(scriptCell->detailTextLabel()->text() == "h=42",
                          mode == TRDetailOpenModeView)
                    << mode << " shows " << scriptCell->detailTextLabel()->text();
            } else if (property->name() == "Visited") {
                sawText = true;
                auto textCell = std::dynamic_pointer_cast<TRCustomPropertyRelationCell>(cell);
                ASSERT_TRUE(textCell) << mode;
                // The cast above would also accept a derived cell class, so the name is compared
                // to pin down the plain cell.
                EXPECT_EQ(textCell->className(), "TRCustomPropertyRelationCell");
                EXPECT_TRUE(textCell->enableEditValue()) << mode;
            }
        }
        EXPECT_TRUE(sawScript && sawText) << mode;
    }
}

// The parent row: the edit mark only for the user root and the person's
// own folders, never for a GIS layer; the disclosure only for a delegate
// that shows folders.
TEST_F(DetailCellsTest, ParentRowMarks) {
    auto walks = folder("Walks");
    auto place = add(placemark("Bridge"), walks->itemID());
    auto layer = std::make_shared<TRMapGISLayer>();
    // This layer is never added to the store, so it is given an ID by hand.
    layer->setItemID(20001);
    auto root = TRUserCategory::categoryWithID(TRUserCategoryIDUserRoot);
    auto jumping = std::make_shared<JumpingDelegate>();
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> parent;
        std::shared_ptr<TRDetailInfoViewControllerDelegate> delegate;
        std::string accessories;
    };
    // The GIS layer is paired with the folder-showing delegate on purpose: its disclosure appears,
    // which shows that the missing edit mark comes from the kind of parent and not from the
    // delegate. The user root has no delegate and so has the edit mark alone.
    const Case cases[] = {
        {"user root", root, nullptr, "none / edit"},
        {"own folder, folder-showing delegate", walks, jumping, "disclosure / edit"},
        {"GIS layer", layer, jumping, "disclosure / none"},
    };
    for (const auto& c : cases) {
        auto screen = shown(place, TRDetailOpenModeView, c.parent, c.delegate);
        ASSERT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionParent), 1)
            << c.what;
        auto cell =
            std::dynamic_pointer_cast<TRItemCell>(cellAt(*screen, TRDetailInfoSectionParent, 0));
        ASSERT_TRUE(cell) << c.what;
        // The place is stored in "Walks" in each case, so this also shows that the row uses the
        // parent handed to the screen and not the folder the item lies in.
        EXPECT_EQ(cell->item(), c.parent) << c.what;
        EXPECT_EQ(accessoriesOf(*cell), c.accessories) << c.what;
    }
}

// The title, photo and tag rows each reuse one cell that shows the
// screen's single content view; the notes row follows the editing.
TEST_F(DetailCellsTest, ContentRowsReuseOneCellEach) {
    auto place = add(placemark("Bridge"), TRUserCategoryIDUserRoot);
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        place, TRDetailOpenModeEdit, nullptr);
    // Tall enough that every row is on screen.
    screen->view()->setFrame({0, 0, 390, 3000});
    // Lays the screen out at the new height, so that the table holds real cells before they are
    // asked for. `shown` is not used here because the frame has to be set first.
    screen->view()->layoutIfNeeded();
    auto& table = *screen->tableView();
    struct Case {
        int64_t section;
        std::shared_ptr<platform::View> content;
    };
    const Case cases[] = {
        {TRDetailInfoSectionTitle, screen->titleView()},
        {TRDetailInfoSectionImage, screen->imageContentView()->view()},
        {TRDetailInfoSectionTags, screen->tagContainerView()},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(table.numberOfRowsInSection(c.section), 1) << c.section;
        auto first = std::dynamic_pointer_cast<KSTableViewCell>(
            table.cellForRowAtIndexPath(IndexPath{c.section, 0}));
        ASSERT_TRUE(first) << c.section;
        EXPECT_EQ(first->subContentView(), c.content) << c.section;
        // The reload makes the table ask for its rows again, and the layout makes that happen now,
        // before the next lookup. Getting the same cell object back afterwards is what proves the
        // reuse.
        table.reloadData();
        table.layoutIfNeeded();
        auto again = table.cellForRowAtIndexPath(IndexPath{c.section, 0});
        EXPECT_EQ(again, first) << c.section;
    }
    // The notes row looks like an input while editing, and its view edits
    // with the screen.
    for (int32_t mode : {TRDetailOpenModeView, TRDetailOpenModeEdit}) {
        // Written by ID before the new screen is made, so the note is in the store when that
        // screen loads its table.
        update([&](TRUserDataDAO& d, KSError*) {
            return d.updateItemOfIDNote(place->itemID(), std::string("Dusk"));
        });
        auto notes =
            TRDetailInfoViewController::controllerWithItemOpenModeDelegate(place, mode, nullptr);
        loadedTable(*notes);
        auto cell =
            std::dynamic_pointer_cast<TRTableViewCell>(cellAt(*notes, TRDetailInfoSectionNotes, 0));
        ASSERT_TRUE(cell) << mode;
        // The one flag drives both expectations below, so the cell's background and the note
        // view's state can't drift apart unnoticed.
        bool editing = mode == TRDetailOpenModeEdit;
        EXPECT_EQ(cell->backgroundStyle(), editing ? TRTableViewCellBackgroundStyleInput
                                                   : TRTableViewCellBackgroundStyleSingle);
        EXPECT_EQ(notes->noteView()->isEditing(), editing);
        EXPECT_GT(notes->lastNoteViewHeight(), 0);
    }
    // The closing row has no height, so it is never on screen to reuse.
    auto bottom = cellAt(*screen, TRDetailInfoSectionBottom, 0);
    // The cell came from the screen through `cellAt`, as the table has no laid-out cell to give
    // for this row.
    EXPECT_EQ(bottom->reuseIdentifier(), "tr.dummy");
}

// The notes header carries the preview button beside its title; the page
// has the feature script in front when the notes need one.
TEST_F(DetailCellsTest, NotesPreviewButtonOpensThePageWithItsScript) {
    struct Case {
        const char* notes;
        bool scripted;
    };
    // The first note reads `feature.title` in a script and so needs `feature` defined before it
    // runs; the second has no script, and its page must go without the extra block.
    const Case cases[] = {
        {"<p id=t></p><script>t.innerText = feature.title</script>", true},
        {"Walk across at dusk.", false},
    };
    for (const auto& c : cases) {
        auto place = add(placemark("Bridge"), TRUserCategoryIDUserRoot);
        update([&](TRUserDataDAO& d, KSError*) {
            return d.updateItemOfIDNote(place->itemID(), std::string(c.notes));
        });
        auto screen = open(place);
        // The page is opened on this navigation controller, and the test finds it there as the top
        // controller. No window is needed for that.
        auto navigation = std::make_shared<platform::NavigationController>(screen);
        loadedTable(*screen);
        auto& table = *screen->tableView();
        auto header = screen->tableViewViewForHeaderInSection(table, TRDetailInfoSectionNotes);
        ASSERT_TRUE(header) << c.notes;
        // The header was asked for directly and is not placed by the table, so it has no size
        // until it gets one here. Layout runs on the header and then on its direct subviews, since
        // the positions checked below are read from the frames.
        header->setFrame({0, 0, 390, 30});
        header->layoutIfNeeded();
        for (const auto& sub : header->subviews())
            sub->layoutIfNeeded();
        auto button = headerButton(header);
        ASSERT_TRUE(button) << c.notes;
        EXPECT_EQ(button->titleForState(platform::ControlStateNormal), "HTML Preview");
        EXPECT_GE(button->frame().width, 48);
        EXPECT_EQ(button->frame().height, 24);
        auto label = headerLabel(header);
        ASSERT_TRUE(label);
        // The button starts 30 points after the title ends: a label at x 16 that is 50 wide puts
        // it at 96, give or take half a point. The frames are compared without conversion, which
        // has a meaning only while both lie in the same parent view.
        EXPECT_NEAR(button->frame().x, label->frame().x + label->frame().width + 30, 0.5);
        EXPECT_NEAR(button->frame().y + button->frame().height / 2,
                    label->frame().y + label->frame().height / 2, 0.5);

        // Sends the button's action without a touch, then drains the main queue so that work
        // queued by the action is done before the top controller is read.
        button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
        platform::RunLoop::drainMain();
        auto web = std::dynamic_pointer_cast<TRFullScreenWebViewController>(
            navigation->topViewController());
        ASSERT_TRUE(web) << c.notes;
        EXPECT_EQ(web->title(), "Notes - HTML Preview");
        std::string page = web->originalHTMLString().value_or("");
        std::string notes = c.notes;
        // The page shown: the page's style and layout hook, then ours.
        size_t prelude = page.find("<script>var feature = feature || {};\n");
        // The block has to be there exactly when the note needs it, so a plain note with the block
        // fails just as a scripted one without it does.
        EXPECT_EQ(prelude != std::string::npos, c.scripted) << page;
        if (c.scripted) {
            // The search starts at the block, so a title set earlier in the page doesn't count.
            EXPECT_NE(page.find("feature.title=\"Bridge\"", prelude), std::string::npos);
            // With a script in front, the expected ending grows by the closing tag and a line
            // break. This shows that the notes follow the block directly, with nothing in between.
            notes = "</script>\n" + notes;
        }
        // The sizes are unsigned, so for a page shorter than the notes the subtraction below would
        // wrap round to a huge offset; the fatal check stops before that. Equal sizes fail too, as
        // the page must hold more than the notes.
        ASSERT_GT(page.size(), notes.size());
        EXPECT_EQ(page.substr(page.size() - notes.size()), notes);
    }
}

// A text overlay's text header offers the expression only while viewing an
// overlay whose text is an expression.
TEST_F(DetailCellsTest, TextOverlayExpressionButton) {
    struct Case {
        const char* what;
        std::optional<std::string> text;
        int32_t mode;
        bool button;
    };
    // The first two cases share one text and differ only in mode, so the missing button in the
    // second is due to editing. The last has no text at all, which is not the same as an empty
    // one.
    const Case cases[] = {
        {"expression, viewing", std::string("'Low' + ' bridge'"), TRDetailOpenModeView, true},
        {"expression, editing", std::string("'Low' + ' bridge'"), TRDetailOpenModeEdit, false},
        {"plain text", std::string("Harbour"), TRDetailOpenModeView, false},
        {"no text", std::nullopt, TRDetailOpenModeView, false},
    };
    for (const auto& c : cases) {
        auto overlay = std::make_shared<TRUserTextOverlay>();
        overlay->setTitle(std::string("Quay"));
        overlay->setText(c.text);
        add(overlay, TRUserCategoryIDUserRoot);
        auto screen = shown(overlay, c.mode);
        auto header = screen->tableViewViewForHeaderInSection(*screen->tableView(),
                                                              TRDetailInfoSectionTextContent);
        auto button = headerButton(header);
        // A missing header and a header without a button both come out as null here. The cases
        // that expect no button end after this check.
        EXPECT_EQ(button != nullptr, c.button) << c.what;
        if (!button)
            continue;
        EXPECT_EQ(button->titleForState(platform::ControlStateNormal), "Expression");
        button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
        // The panel is expected as a child of the detail screen, not as a pushed page; the newest
        // child is the last one in the list.
        ASSERT_FALSE(screen->childViewControllers().empty()) << c.what;
        auto panel = std::dynamic_pointer_cast<TRSimpleTablePanelController>(
            screen->childViewControllers().back());
        ASSERT_TRUE(panel) << c.what;
        EXPECT_EQ(panel->title(), "Text Expression");
        EXPECT_EQ(panel->cellCount(), 1u);
    }
}

// Rows whose own cells come later: a plain row per style value, an item
// row per rule; a file property gets the file row.
TEST_F(DetailCellsTest, RowsOfLaterCellsShowPlainly) {
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle("Trees");
    cls->setPreferType(TRFeatureClassPreferTypePoint);
    // A single style value, so the styles section must have exactly one row.
    cls->baseStyleValues()[TRFeatureStyleIDNeatCallout] = platform::Value(true);
    add(cls, TRUserCategoryIDUserRoot);
    TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setTitle(std::string("Tall"));
    // Added to the object after it was stored. The screen still lists the rule, because it is
    // opened on this same object.
    cls->rules().push_back(rule);
    uint64_t plan = addClassProperty("Plan", TRPropertyValueTypeFile, cls->itemID(), nullptr);
    // The screen lists what the class object holds, as a read of the class
    // fills it.
    cls->customPropertyRelations().push_back(TRPropertyRelationItem::relationWithPropertyAndValue(
        TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
            plan, TRItemPropertyTypeUserDefine, TRPropertyValueTypeFile, "Plan", cls->itemID()),
        nullptr));
    auto screen = shown(cls);
    auto& table = *screen->tableView();

    ASSERT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionStyles), 1);
    auto style = cellAt(*screen, TRDetailInfoSectionStyles, 0);
    EXPECT_EQ(style->className(), "TRSimpleCell");
    // If the style had no title, the expected text would be "?", so a blank row can't match a
    // missing title by accident. The value below is handled the same way.
    EXPECT_EQ(style->textLabel()->text(),
              TRFeatureStyle::titleForStyleOfID(TRFeatureStyleIDNeatCallout).value_or("?"));
    EXPECT_EQ(style->detailTextLabel()->text(),
              TRFeatureStyle::formattedStringOfValueForStyleOfID(platform::Value(true),
                                                                 TRFeatureStyleIDNeatCallout)
                  .value_or("?"));

    ASSERT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionSubItems), 1);
    auto ruleCell =
        std::dynamic_pointer_cast<TRItemCell>(cellAt(*screen, TRDetailInfoSectionSubItems, 0));
    ASSERT_TRUE(ruleCell);
    EXPECT_EQ(ruleCell->item(), rule);
    // Both accessory views have the disclosure, so the rule can be followed from a viewed and from
    // an edited table alike.
    EXPECT_EQ(accessoriesOf(*ruleCell), "disclosure / disclosure");

    ASSERT_TRUE(screen->customProperties());
    ASSERT_EQ(screen->customProperties()->size(), 1u);
    auto fileCell = cellAt(*screen, TRDetailInfoSectionCustomProperties, 0);
    EXPECT_EQ(fileCell->className(), "TRFilePropertyRelationCell");
    EXPECT_EQ(fileCell->reuseIdentifier(), "tr.customproperty.file.pp");

    // The class's own GUID heads its links.
    auto guid = cellAt(*screen, TRDetailInfoSectionLinks, 0);
    EXPECT_EQ(guid->detailTextLabel()->text(), cls->guid().value_or("(none)"));
}

// Step rows come from the route's step cell: the picked step is marked, a
// reloaded table hands its step rows back for other steps instead of
// making new ones.
TEST_F(DetailCellsTest, StepRowsMarkThePickedStepAndAreReused) {
    // A cell that only records what the binding is told, so the test can read back the step and
    // its marks. Its fixed identifier has to match the one the screen asks for, or the table could
    // not hand it back for a step row.
    struct StepRow : platform::TableViewCell {
        StepRow()
            : platform::TableViewCell(platform::TableViewCellStyle::Default, "tr.info.step") {}
        std::shared_ptr<TRMapDirectionStepAnnotation> step;
        bool current = false;
        bool selected = false;
    };
    int made = 0;
    // The binding is shared by detail screens in general, so the present one is kept here and put
    // back at the end of the test.
    const TRDetailStepCellBinding saved = TRDetailStepCellBindingBound();
    TRDetailStepCellBinding binding;
    // Counts the cells made, by reference to the local `made`. The count is the proof of reuse: a
    // recycled row goes through `setStep` and leaves it unchanged.
    binding.makeCell = [&made](const std::string& identifier,
                               const std::shared_ptr<TRMapDirectionStepAnnotation>& step, bool) {
        EXPECT_EQ(identifier, "tr.info.step");
        ++made;
        auto row = std::make_shared<StepRow>();
        row->step = step;
        return row;
    };
    // The plain cast holds because `makeCell` above returns nothing but StepRow objects, so the
    // step cells handed back are of that type.
    binding.setStep = [](platform::TableViewCell& cell,
                         const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                         bool) { static_cast<StepRow&>(cell).step = step; };
    binding.markStep = [](platform::TableViewCell& cell, bool current, bool selected) {
        static_cast<StepRow&>(cell).current = current;
        static_cast<StepRow&>(cell).selected = selected;
    };
    // Has to be in place before the screen is opened and loaded, since that is when the step cells
    // are made.
    TRDetailSetStepCellBinding(binding);

    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTitle("Walk");
    auto start = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{51.50, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
    start->setInstructionWithSpeechActionAndDetailAction("Head north", std::nullopt);
    std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}};
    TRCoordinateList list(points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size()));
    route->addStepWithCoordinateList(start, &list);
    auto end = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{51.51, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
    end->setInstructionWithSpeechActionAndDetailAction("Arrive", std::nullopt);
    route->addEndStep(end);
    // As the route readers number them.
    start->setIndexInRoute(0);
    end->setIndexInRoute(1);
    add(route, TRUserCategoryIDUserRoot);

    // Opened with the second step picked, so the selected mark must fall on index 1 and not on
    // index 0. A mark on the first row would be harder to tell from a default.
    auto screen = TRDetailInfoViewController::controllerWithItemAndSelectedSubitemOpenModeDelegate(
        route, route->steps()[1], TRDetailOpenModeView, nullptr);
    auto& table = loadedTable(*screen);
    // The steps share their section with other information rows, so they are picked by cell ID;
    // the index in `informations` is also the row number. Cells come from the table, because
    // asking the screen would fetch further cells and upset the count. A row that is not laid out
    // shows up as null and fails the checks below.
    auto rowsOfSteps = [&] {
        std::vector<std::shared_ptr<StepRow>> rows;
        for (size_t row = 0; row < screen->informations().size(); ++row)
            if (screen->informations()[row]->cellID() == TRDetailCellIDDirectionStep)
                rows.push_back(std::dynamic_pointer_cast<StepRow>(table.cellForRowAtIndexPath(
                    IndexPath{TRDetailInfoSectionInformations, int64_t(row)})));
        return rows;
    };
    auto rows = rowsOfSteps();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i]) << i;
        EXPECT_EQ(rows[i]->step, route->steps()[i]) << i;
        EXPECT_EQ(rows[i]->selected, i == 1) << i;
        EXPECT_FALSE(rows[i]->current) << i;
    }
    // Taken after the first layout, so that only cells made by the reload would change the count.
    int madeBefore = made;
    table.reloadData();
    table.layoutIfNeeded();
    rows = rowsOfSteps();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(made, madeBefore);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i]) << i;
        // Recycled rows may come back in a different order, so each must have been given the right
        // step and mark again and not just kept its old ones.
        EXPECT_EQ(rows[i]->step, route->steps()[i]) << i;
        EXPECT_EQ(rows[i]->selected, i == 1) << i;
    }
    // Puts the earlier binding back, and with it drops the lambda that refers to this test's
    // `made`.
    TRDetailSetStepCellBinding(saved);
}

// Drawn in a window: the preview button shows in the action colour beside
// the notes title, and a tap on it opens the page.
TEST_F(DetailCellsTest, NotesPreviewButtonIsDrawnAndTapped) {
    auto place = add(placemark("Bridge"), TRUserCategoryIDUserRoot);
    update([&](TRUserDataDAO& d, KSError*) {
        return d.updateItemOfIDNote(place->itemID(), std::string("Walk across at dusk."));
    });
    auto screen = open(place);
    auto window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
    auto navigation = std::make_shared<platform::NavigationController>(screen);
    navigation->setNavigationBarHidden(true);
    std::unique_ptr<platform::TestDriver> driver;
    showInTestWindow(window, driver, navigation);
    platform::RunLoop::drainMain();
    driver->settle();

    // Here the window has laid the table out, so the header is taken from the table as it is
    // drawn, without setting a frame by hand.
    auto* header = screen->tableView()->headerViewForSection(TRDetailInfoSectionNotes);
    ASSERT_TRUE(header);
    auto button = headerButton(header->sharedView());
    ASSERT_TRUE(button);
    // Converting to null gives window coordinates, which both the pixel search and the tap below
    // use.
    platform::Rect rect = button->convertRectToView(button->bounds(), nullptr);
    std::string path = tervio::test::testHome() + "/detail-notes-header.png";
    KSError error;
    EXPECT_TRUE(driver->renderPNG(path, &error)) << error.description();
    tervio::test::keepScreenshot(path, "detail-notes-header.png");
    // Some pixels of the title are in the action colour.
    platform::Color action = TRUIResourceManager::currentScheme().commonActionColor();
    auto bitmap = driver->render();
    int actionPixels = 0;
    // The window has a scale of 2, so points are doubled to get pixels: a button at x 100 that is
    // 80 wide covers columns 200 to 359.
    for (uint32_t x = uint32_t(rect.x * 2); x < uint32_t((rect.x + rect.width) * 2); ++x)
        for (uint32_t y = uint32_t(rect.y * 2); y < uint32_t((rect.y + rect.height) * 2); ++y) {
            auto pixel = platform::pixelAt(*bitmap, x, y);
            // Colour parts run from 0 to 1 and pixels from 0 to 255, hence the factor. The margin
            // of 40 per channel lets in pixels that text smoothing has blended slightly with the
            // background.
            if (std::abs(pixel.r - action.red * 255) < 40 &&
                std::abs(pixel.g - action.green * 255) < 40 &&
                std::abs(pixel.b - action.blue * 255) < 40)
                ++actionPixels;
        }
    // Asks for more than 20 pixels, so a few stray ones of a similar colour are not enough to pass
    // for a drawn title.
    EXPECT_GT(actionPixels, 20) << rect.x << "," << rect.y;

    // A real touch in the middle of the button, unlike the action sent directly in the test above,
    // so it also shows that nothing covers the button.
    driver->tap({rect.x + rect.width / 2, rect.y + rect.height / 2});
    platform::RunLoop::drainMain();
    driver->settle();
    EXPECT_TRUE(
        std::dynamic_pointer_cast<TRFullScreenWebViewController>(navigation->topViewController()));
    // The controller is let go before the window and driver are closed, the same order as in
    // DetailRowsScreenTest::TearDown. This fixture doesn't own a window, so the test has to do it
    // itself.
    navigation.reset();
    closeTestWindow(window, driver);
}
