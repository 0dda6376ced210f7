/*
 * Checks how many rows the sections of the detail screen have, how high their headers and rows are
 * and which titles they carry, for various items and open modes. A test prepares an item, opens a
 * screen on it through shown and then calls the screen's own table methods, so the answers come
 * from the screen and not from cells on display. The item and the mode are fixed when a screen
 * opens, so tests with several cases open a new screen for each one.
 */
#include <gtest/gtest.h>

#include <limits>

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Device.h"
#include "ui/TableView.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

// The wrappers ask the screen directly, as its table would, which lets a test query a section or
// row without scrolling to it.
class DetailSectionsTest : public DetailStoreTest {
protected:
    static int64_t rows(TRDetailInfoViewController& screen, int64_t section) {
        return screen.tableViewNumberOfRowsInSection(*screen.tableView(), section);
    }
    static double headerHeight(TRDetailInfoViewController& screen, int64_t section) {
        return screen.tableViewHeightForHeaderInSection(*screen.tableView(), section);
    }
    static double rowHeight(TRDetailInfoViewController& screen, int64_t section, int64_t row) {
        return screen.tableViewHeightForRowAtIndexPath(*screen.tableView(),
                                                       platform::IndexPath{section, row});
    }
    // Opened and its table loaded.
    static std::shared_ptr<TRDetailInfoViewController> shown(const std::shared_ptr<TRItem>& item,
                                                             int32_t mode = TRDetailOpenModeView) {
        auto screen = open(item, mode);
        // Called for its effect; the returned table is not needed because the wrappers fetch it
        // from the screen.
        loadedTable(*screen);
        return screen;
    }
};

// Puts the device back after a test that changes it.
class DeviceKind {
public:
    // Copies the current description and changes the tablet flag alone, so the other device values
    // stay as they were. It has to be constructed before the screen whose layout depends on it.
    explicit DeviceKind(bool tablet) : saved_(platform::currentDevice()) {
        auto device = saved_;
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
    }
    // Runs on the early return of a failed ASSERT as well, so a failing test does not leave its
    // device kind to the next one.
    ~DeviceKind() { platform::setCurrentDevice(saved_); }

private:
    platform::DeviceDescription saved_;
};

} // namespace

TEST_F(DetailSectionsTest, EighteenSectionsWithAnItemNoneWithout) {
    auto withItem = shown(add(placemark("P"), TRUserCategoryIDUserRoot));
    EXPECT_EQ(withItem->numberOfSectionsInTableView(*withItem->tableView()), 18);
    // A controller made without the factory methods has no item, which is the case that must
    // answer 0 sections.
    auto without = std::make_shared<TRDetailInfoViewController>();
    loadedTable(*without);
    EXPECT_EQ(without->numberOfSectionsInTableView(*without->tableView()), 0);
}

TEST_F(DetailSectionsTest, HeaderHeights) {
    auto place = add(placemark("P"), TRUserCategoryIDUserRoot);
    // The one stored value gives the custom properties section a row, and with it the header
    // height of 30 and the title checked below.
    uint64_t note = addProperty("note", TRPropertyValueTypeText);
    setValue(place->itemID(), note, DTValue::stringValueOf("n"));
    auto screen = shown(place);
    // These two checks hold the premise of the table below: the informations section has rows and
    // so gets a header of 15, while the condition section is empty and gets 0.
    ASSERT_GT(rows(*screen, TRDetailInfoSectionInformations), 0);
    ASSERT_EQ(rows(*screen, TRDetailInfoSectionConditionExpression), 0);
    struct Case {
        int64_t section;
        double height;
    };
    // For a double, min() is the smallest positive normal number and not the most negative one.
    // The title header is therefore expected to be invisible yet greater than zero, in contrast to
    // the sections at the end of the table, which answer exactly 0.
    const Case cases[] = {
        {TRDetailInfoSectionTitle, std::numeric_limits<double>::min()},
        {TRDetailInfoSectionCustomProperties, 30},
        {TRDetailInfoSectionInformations, 15},
        {TRDetailInfoSectionParameters, 15},
        {TRDetailInfoSectionConditionExpression, 0},
        {TRDetailInfoSectionImage, 0},
        {TRDetailInfoSectionBottom, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerHeight(*screen, c.section), c.height) << c.section;
    // The same bound written out as a number. The comparison is exact, so the minimum of a float,
    // about 1.18e-38, would not pass.
    EXPECT_EQ(headerHeight(*screen, TRDetailInfoSectionTitle), 2.2250738585072014e-308);
    // The header of a section without rows has no title either.
    EXPECT_EQ(
        screen->tableViewTitleForHeaderInSection(*screen->tableView(), TRDetailInfoSectionTags),
        std::nullopt);
    // The custom properties section has its row from the note value, so its title is present.
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*screen->tableView(),
                                                       TRDetailInfoSectionCustomProperties),
              "Properties");
}

TEST_F(DetailSectionsTest, PhotoPropertyRowsAreTallerOnATablet) {
    auto place = add(placemark("P"), TRUserCategoryIDUserRoot);
    uint64_t photo = addProperty("photo", 20);
    uint64_t text = addProperty("text", TRPropertyValueTypeText);
    // This test adds no image with ID 10001, so the expected heights do not come from the size of
    // a picture it supplies.
    setValue(place->itemID(), photo, TRPropertyRelationItem::valueOfImageID(10001));
    setValue(place->itemID(), text, DTValue::stringValueOf("t"));
    struct Case {
        bool tablet;
        double photoHeight;
    };
    // The photo row grows from 228 on a phone to 404 on a tablet, while the text row is 44 on
    // both.
    for (const Case c : {Case{false, 228}, Case{true, 404}}) {
        // Declared before the screen, so the screen is opened under the changed device and
        // destroyed before the old device is put back.
        DeviceKind device(c.tablet);
        auto screen = shown(place);
        ASSERT_EQ(rows(*screen, TRDetailInfoSectionCustomProperties), 2);
        // The order of the two rows is not assumed: the property ID tells which one is the photo.
        for (int64_t row = 0; row < 2; ++row) {
            bool isPhoto =
                (*screen->customProperties())[size_t(row)]->property()->propertyID() == photo;
            EXPECT_EQ(rowHeight(*screen, TRDetailInfoSectionCustomProperties, row),
                      isPhoto ? c.photoHeight : 44)
                << c.tablet << row;
        }
    }
}

TEST_F(DetailSectionsTest, FeatureClassStylesAndRules) {
    struct Case {
        // Names the case in failure messages and also serves as the title of the class.
        const char* what;
        TRFeatureClassPreferType preferType;
        bool withRule;
        int32_t mode;
        int64_t styles;
        int64_t rules;
    };
    // Editing adds one row behind the rules: one rule gives 1 row in view mode and 1 + 1 = 2 in
    // edit mode, and a class without rules still has 0 + 1 = 1 while editing. Classes that are not
    // of the point type here have neither style nor rule rows in either mode, even though a rule
    // is present.
    const Case cases[] = {
        {"point class, view", TRFeatureClassPreferTypePoint, true, 3, 1, 1},
        {"point class, edit", TRFeatureClassPreferTypePoint, true, 4, 1, 2},
        {"point class without rules, edit", TRFeatureClassPreferTypePoint, false, 4, 1, 1},
        {"pure data class, view", TRFeatureClassPreferTypePureData, true, 3, 0, 0},
        {"pure data class, edit", TRFeatureClassPreferTypePureData, true, 4, 0, 0},
        {"class of no type, edit", TRFeatureClassPreferTypeNone, true, 4, 0, 0},
    };
    for (const auto& c : cases) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(c.what);
        cls->setPreferType(c.preferType);
        if (c.withRule)
            cls->rules().push_back(std::make_shared<TRUserFeatureClassRule>());
        add(cls, TRUserCategoryIDUserRoot);
        auto screen = shown(cls, c.mode);
        EXPECT_EQ(rows(*screen, TRDetailInfoSectionStyles), c.styles) << c.what;
        EXPECT_EQ(rows(*screen, TRDetailInfoSectionSubItems), c.rules) << c.what;
        // A section without rows has no row whose height could be asked for.
        if (c.rules > 0) {
            bool ruleRow = c.withRule;
            // The first row is 88 high when it is a rule. Without rules it is the add row, at 44.
            EXPECT_EQ(rowHeight(*screen, TRDetailInfoSectionSubItems, 0), ruleRow ? 88 : 44)
                << c.what;
            // While editing, the last row is the add row. For the point class with one rule, row 0
            // is 88 and row 1 is 44; without rules, row 0 is first and last at once and is 44 in
            // both checks. In view mode the last row is the rule itself.
            EXPECT_EQ(rowHeight(*screen, TRDetailInfoSectionSubItems, c.rules - 1),
                      c.mode == 4 ? 44 : 88)
                << c.what;
        }
        // View mode lists the class-relation rows.
        EXPECT_EQ(rows(*screen, TRDetailInfoSectionClassRelations), c.mode == 4 ? 0 : 2) << c.what;
    }
}

TEST_F(DetailSectionsTest, ReminderRowHeightFollowsTheReminder) {
    auto place = add(placemark("P"), TRUserCategoryIDUserRoot);
    for (bool on : {true, false}) {
        // Set on the object in memory and not written to the store; the screen is opened on this
        // same object.
        place->setRemindEnable(on);
        auto screen = shown(place);
        const auto& parameters = screen->parameters();
        // The reminder's row is looked up in the screen's own list, so the test does not depend on
        // where the list places it. The check that follows must pass before the iterator is used
        // as a row number.
        auto at = std::find(parameters.begin(), parameters.end(), TRDetailCellIDReminder);
        ASSERT_NE(at, parameters.end());
        EXPECT_EQ(rowHeight(*screen, TRDetailInfoSectionParameters, at - parameters.begin()),
                  on ? 152 : 44)
            << on;
        // The first row keeps the plain height with the reminder on or off, so the extra height
        // belongs to the reminder row.
        EXPECT_EQ(rowHeight(*screen, TRDetailInfoSectionParameters, 0), 44);
    }
}

TEST_F(DetailSectionsTest, LinksSectionByKindOfPoint) {
    // The source of the links below; the place under test is their target.
    auto other = add(placemark("Other"), TRUserCategoryIDUserRoot);
    struct Case {
        const char* what;
        TRAnnotationType type;
        bool stored;
        int64_t rows;
    };
    // The stored drop pin is linked just like the first two and still has no rows, so its kind
    // decides. The unstored placemark is of a kind that does show links, so there the missing
    // storage decides.
    const Case cases[] = {
        {"stored search result", TRAnnotationTypeSearchResult, true, 2},
        {"stored user placemark", TRAnnotationTypeUserPlacemark, true, 2},
        {"stored drop pin", TRAnnotationTypeDropPin, true, 0},
        {"unstored placemark", TRAnnotationTypeUserPlacemark, false, 0},
    };
    for (const auto& c : cases) {
        auto place = placemark(c.what, c.type);
        if (c.stored) {
            add(place, TRUserCategoryIDUserRoot);
            // A link names its ends by item ID, so the place must have been added first. The
            // unstored case gets no link at all.
            link(1, other, place);
        }
        auto screen = shown(place);
        EXPECT_EQ(rows(*screen, TRDetailInfoSectionLinks), c.rows) << c.what;
    }
}

// Empty notes, photo and tags sections show one row only while editing,
// where the user can add content.
TEST_F(DetailSectionsTest, EmptyContentSectionsShowOnlyWhileEditing) {
    auto place = add(placemark("P"), TRUserCategoryIDUserRoot);
    for (int32_t mode : {TRDetailOpenModeView, TRDetailOpenModeEdit}) {
        auto screen = shown(place, mode);
        // The single row expected in edit mode is the one for adding content, since the place has
        // no note, photo or tag yet.
        int64_t expected = mode == TRDetailOpenModeEdit ? 1 : 0;
        for (int64_t section :
             {TRDetailInfoSectionNotes, TRDetailInfoSectionImage, TRDetailInfoSectionTags})
            EXPECT_EQ(rows(*screen, section), expected) << mode << " section " << section;
        // The add row of the custom properties is for stored items only.
        EXPECT_EQ(rows(*screen, TRDetailInfoSectionCustomProperties), expected) << mode;
        // The placemark is never added to the store, so the row is missing in edit mode too.
        EXPECT_EQ(rows(*shown(placemark("New"), mode), TRDetailInfoSectionCustomProperties), 0);
    }
    // The note is written by item ID and not set on place, so the row expected below depends on
    // the stored note reaching a screen opened afterwards. That screen is in view mode, where the
    // section was empty before.
    update([&](TRUserDataDAO& d, KSError*) {
        return d.updateItemOfIDNote(place->itemID(), std::string("A note"));
    });
    EXPECT_EQ(rows(*shown(place), TRDetailInfoSectionNotes), 1);
}

TEST_F(DetailSectionsTest, TextContentFooterOnlyWhileEditing) {
    auto place = add(placemark("P"), TRUserCategoryIDUserRoot);
    // Two screens on the same stored item, differing in the mode alone, so a difference between
    // their footers comes from the mode.
    auto view = shown(place);
    auto edit = shown(place, TRDetailOpenModeEdit);
    EXPECT_EQ(
        view->tableViewTitleForFooterInSection(*view->tableView(), TRDetailInfoSectionTextContent),
        std::nullopt);
    EXPECT_EQ(
        edit->tableViewTitleForFooterInSection(*edit->tableView(), TRDetailInfoSectionTextContent),
        "The text may hold an expression; it is shown as computed.");
    // Asked of a placemark's screen, so this footer text does not require the item to be a feature
    // class.
    EXPECT_EQ(edit->tableViewTitleForFooterInSection(*edit->tableView(),
                                                     TRDetailInfoSectionClassRelations),
              "These operations change every item of the feature class.");
}
