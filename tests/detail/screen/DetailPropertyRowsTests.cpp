/*
 * Runs the detail screen's property rows end to end: tests write a feature class, an item and its
 * values to a real store, open the screen with show() in view or edit mode, then tap rows, names,
 * accessory buttons, menu entries and alert actions. Results are checked in up to three places,
 * which can differ: the screen on top, the row's relation object and the store itself. The helpers
 * work on the latest screen that show() kept, so show() comes before them. Pickers, the URL opener
 * and the file actions are process-wide hooks, replaced by recorders and put back in TearDown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "detail/cells/TRFilePropertyRelationCell.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "detail/input/TRInputTimeStampViewController.h"
#include "detail/properties/PropertyScreensSupport.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "detail/properties/TRPropertyValueActions.h"
#include "detail/screen/DetailStoreSupport.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailPickerSeams.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "support/HeldSharedStore.h"
#include "support/ScopedTimeZone.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/table/KSSimpleCellSection.h"

namespace {

using platform::IndexPath;
using property_screens_test::localized;
using property_screens_test::PropertyScreenTest;

// A 4 x 4 orange PNG.
const char* const kRowsPNGHex = "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309"
                                "290000001049444154789c63f8dfc000470cc471007ea217f15da16005000000"
                                "0049454e44ae426082";

// The detail screen over a real store: a feature class with fields of each
// kind, items of the class and public properties; pickers bound to makers
// that keep what they were asked.
class DetailPropertyRowsTest : public PropertyScreenTest, protected DetailStoreBuilders {
protected:
    // The base runs first, then the process-wide hooks are replaced. The lambdas capture this
    // fixture, so every hook set here has to be cleared again in TearDown before the fixture is
    // destroyed.
    void SetUp() override {
        PropertyScreenTest::SetUp();
        // Records the address in place of opening it and reports success, so a test can compare
        // the exact string the screen handed over.
        platform::Application::shared().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        platform::Application::shared().setURLCanOpenChecker([](const std::string& url) {
            return url.starts_with("tel:") || url.starts_with("https:");
        });
        // Each maker keeps a copy of the request and returns a plain screen to stand in for the
        // picker. Nothing is picked by itself; a test plays the user by calling the kept request's
        // onPick or onCancel.
        TRDetailSetPickerMakers(
            [this](const TRDetailAlbumPickRequest& r) {
                albumRequests.push_back(r);
                return std::make_shared<TRTestScreen>();
            },
            [this](const TRDetailDocumentPickRequest& r) {
                documentRequests.push_back(r);
                return std::make_shared<TRTestScreen>();
            });
    }
    // Undoes SetUp and whatever single tests set, also when a test stopped at a failed assertion.
    // The screen and the feature classes are released before the base is torn down, which goes
    // last as it was set up first.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        TRDetailSetPickerMakers(nullptr, nullptr);
        // An empty binding also drops callbacks that refer to a test's local variables, which no
        // longer exist at this point.
        TRPropertyActionsSetBinding({});
        platform::Application::shared().setURLOpener(nullptr);
        platform::Application::shared().setURLCanOpenChecker(nullptr);
        platform::photos::PhotoLibrary::setShared(nullptr);
        TRSystemCamera::setCameraSourceAvailableForTesting(false);
        TRFilePropertyRelationCell::setDocumentLoaderForTesting(nullptr);
        detail.reset();
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropertyScreenTest::TearDown();
    }

    // Reads the value from the shared store and not from the row, so a test can tell a written
    // value from one only shown. A value that was never written comes back null.
    static DTValue stored(uint64_t itemID, uint64_t propertyID) {
        return tervio::test::heldSharedStore()->customPropertyValueForItemOfIDPropertyID(itemID,
                                                                                    propertyID);
    }
    // Writes the small picture under the given name and returns its path. Calling it again with
    // the same name writes the file anew, so a source that was deleted after an import does no
    // harm.
    static std::string png(const std::string& name) {
        std::string folder = platform::paths::home() + "/sources";
        std::filesystem::create_directories(folder);
        // Two hex digits make one byte, for example "ff" becomes 255. The bound i + 1 keeps substr
        // from reading a pair that lacks its second digit.
        std::string hex = kRowsPNGHex, bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        std::string path = folder + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed on.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A stored image made of the same small picture each time.
    static uint64_t storedImage(const std::string& name) {
        // The ID is read from the object only after the update has run. Two calls give two
        // different IDs for pictures with the same bytes, which the accessory menu test depends
        // on.
        auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addUserImageWithFilePathDeleteSourceOnProgressQuit(image, png(name), true, {},
                                                                        nullptr, e);
        });
        return image->imageID();
    }

    // Makes a new screen for the item, pushes it and makes it the one all other helpers act on. A
    // test that changes the store calls it again to get a screen built after the change.
    std::shared_ptr<TRDetailInfoViewController> show(const std::shared_ptr<TRItem>& item,
                                                     int32_t mode = TRDetailOpenModeView) {
        detail =
            TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, mode, nullptr);
        pushOnStack(detail);
        return detail;
    }
    // Finds the row by property name and takes the first match. An unknown name records a failure
    // and falls back to row 0, so the test is marked as failed but goes on.
    IndexPath rowOf(const std::string& name) const {
        const auto& list = *detail->customProperties();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->property()->name() == name)
                return {TRDetailInfoSectionCustomProperties, int64_t(i)};
        ADD_FAILURE() << "no row " << name;
        return {TRDetailInfoSectionCustomProperties, 0};
    }
    std::shared_ptr<TRPropertyRelationItem> relationOf(const std::string& name) const {
        return (*detail->customProperties())[size_t(rowOf(name).row)];
    }
    // Calls the table's delegate method directly, so the row need not be visible, then advances
    // the driver once so that a pushed screen or an alert is there to be checked.
    void tapRow(const std::string& name) {
        detail->tableViewDidSelectRowAtIndexPath(*detail->tableView(), rowOf(name));
        driver->advance(1);
    }
    // The row's cell, scrolled on screen.
    std::shared_ptr<TRCustomPropertyRelationCell> cellOf(const std::string& name) {
        // The row is scrolled to the middle without animation and the layout settled first,
        // because a table only hands out cells for rows it has on screen. The result is null if
        // the cell is of another type.
        auto& table = *detail->tableView();
        table.scrollToRowAtIndexPathAtScrollPositionAnimated(
            rowOf(name), platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        return std::dynamic_pointer_cast<TRCustomPropertyRelationCell>(
            table.cellForRowAtIndexPath(rowOf(name)));
    }

    // Returns the alert only if exactly one is visible, so null stands for none and also for two
    // or more. Tests therefore dismiss each alert before they bring up the next.
    static std::shared_ptr<KSPopAlertController> shownAlert() {
        const auto& shown = KSPopAlertController::currentVisibleAlerts();
        return shown.size() == 1 ? *shown.begin() : nullptr;
    }
    // Joins title and message, so a check does not depend on which of the two carries the text.
    static std::string textOf(const KSPopAlertController& alert) {
        return alert.alertTitle().value_or("") + alert.alertMessage().value_or("");
    }
    // Leaves out the cancel action, so an empty list means either no single alert or an alert with
    // nothing but cancel.
    static std::vector<std::string> actionTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    titles.push_back(action->title());
        return titles;
    }
    // Does what a tap on an alert's button does. A failed ASSERT here only leaves this helper, and
    // the calling test goes on.
    void runAction(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << title;
        for (const auto& action : alert->actions())
            if (action->title() == title) {
                // The handler is copied and the alert dismissed before the handler runs. In the
                // other order, an alert opened by the handler itself would be dismissed along with
                // the old one.
                auto handler = action->handler();
                KSPopAlertController::dismissAllAlertControllersAnimated(false);
                handler();
                driver->advance(1);
                return;
            }
        ADD_FAILURE() << "no action " << title;
    }

    // The menu is looked up among the direct subviews of the detail screen's view; null means that
    // none is open.
    std::shared_ptr<TRShadowMenu> shownMenu() const {
        for (const auto& sub : detail->view()->subviews())
            if (auto menu = std::dynamic_pointer_cast<TRShadowMenu>(sub))
                return menu;
        return nullptr;
    }
    std::vector<std::string> menuTitles() const {
        std::vector<std::string> titles;
        // Sections can be null, so both the menu and its sections are checked. The titles come out
        // in the order shown, across all sections.
        if (auto menu = shownMenu(); menu && menu->sections())
            for (const auto& section : *menu->sections())
                for (const auto& cell : section->cells())
                    titles.push_back(cell->textLabel()->text());
        return titles;
    }
    void chooseInMenu(const std::string& title) {
        auto menu = shownMenu();
        ASSERT_NE(menu, nullptr);
        for (const auto& section : *menu->sections())
            for (const auto& cell : section->cells())
                if (cell->textLabel()->text() == title) {
                    // The block is run directly, then the menu is closed. Closing touches only
                    // shadow menus, so an alert that the entry brought up stays for the test to
                    // inspect.
                    auto select = cell->didSelectRowBlock();
                    ASSERT_TRUE(select);
                    select(*cell, nullptr, nullptr);
                    KSUIView::dismissAllSubShadowMenuAnimated(*detail->view(), false);
                    driver->advance(1);
                    return;
                }
        ADD_FAILURE() << "no entry " << title;
    }
    // Goes through the visible cell, so it also proves that the row has an edit button in the
    // current mode.
    void tapAccessory(const std::string& name) {
        auto cell = cellOf(name);
        ASSERT_NE(cell, nullptr);
        // The row's own edit button, as a finger reaches it.
        ASSERT_NE(cell->editingAccessoryView(), nullptr);
        tapView(*cell->editingAccessoryView());
    }

    // Null until show() is called; rowOf, relationOf and the tap helpers dereference it without a
    // check.
    std::shared_ptr<TRDetailInfoViewController> detail;
    std::vector<std::string> opened;
    // Requests pile up in the order they were made over a whole test, so a test reads the newest
    // one at the last index and checks the size first.
    std::vector<TRDetailAlbumPickRequest> albumRequests;
    std::vector<TRDetailDocumentPickRequest> documentRequests;
};

// Gives 0 for a value without an image, which is what the tests compare with after a clear.
uint64_t imageIDOf(const DTValue& value) {
    return TRPropertyRelationItem::imageIDFromValue(&value);
}
uint64_t fileIDOf(const DTValue& value) {
    return TRPropertyRelationItem::fileIDFromValue(&value);
}

// Whole seconds since 1970, with the fraction cut off, so comparisons with it need some tolerance.
double nowSeconds() {
    return double(std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

} // namespace

// While editing, each value type gets its editor: time stamps (date-only
// for dates, now for an empty one, 0 stored when cleared, wall-clock
// seconds stored), booleans with exactly two suggestions, integers refusing
// a fraction, photos from the album or a file of images, files from the
// document picker, and a class's script only on the class itself.
TEST_F(DetailPropertyRowsTest, EditingOpensTheEditorOfTheValueType) {
    // The zone is fixed so that the 9-hour offset below holds on every machine, whatever its own
    // setting.
    tervio::test::ScopedTimeZone zone("Asia/Tokyo");
    auto cls = featureClass("Tree");
    classField(cls, "Planted", TRPropertyValueTypeDate);
    const uint64_t checked = classField(cls, "Checked", TRPropertyValueTypeDateTime);
    classField(cls, "Healthy", TRPropertyValueTypeBool);
    const uint64_t count = classField(cls, "Count", TRPropertyValueTypeInteger);
    classField(cls, "Photo", TRPropertyValueTypePhoto);
    classField(cls, "Sheet", TRPropertyValueTypeFile);
    classField(cls, "Label", TRPropertyValueTypeScript);
    auto tree = place("Oak", cls->itemID());
    // 2026-03-01 12:00 wall clock in Tokyo.
    const double wall = 1772366400;
    // "%.0f" writes the double without a fraction or an exponent, so the stored text is
    // "1772366400".
    DTValue checkedValue =
        DTValue::stringValueOfIntentValueType(KSFormat("%.0f", wall), DTValueIntentTypeDateTime);
    setValue(tree->itemID(), checked, checkedValue);
    show(tree, TRDetailOpenModeEdit);
    ASSERT_TRUE(detail->isEditing());

    tapRow("Planted");
    auto date = std::dynamic_pointer_cast<TRInputTimeStampViewController>(topScreen());
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(date->onlyShowDate());
    EXPECT_TRUE(date->canBeCleared());
    // A date-only field may lose its time of day, so the value may lie up to one day (86400
    // seconds) from now, with 5 seconds more for the run itself.
    EXPECT_NEAR(date->dateOfComponents(date->dateComponents()), nowSeconds(), 86400 + 5);
    tapTool(*date, TRInputTimeStampViewController::kClearToolViewID);
    driver->advance(1);
    EXPECT_EQ(relationOf("Planted")->timestampValue(), 0);
    EXPECT_EQ(topScreen(), detail);

    tapRow("Checked");
    auto stamp = std::dynamic_pointer_cast<TRInputTimeStampViewController>(topScreen());
    ASSERT_NE(stamp, nullptr);
    EXPECT_FALSE(stamp->onlyShowDate());
    // The store keeps wall-clock seconds, while the editor works with the real instant. Noon in
    // Tokyo is 03:00 UTC, so 1772366400 - 32400 = 1772334000 is expected.
    EXPECT_EQ(stamp->dateOfComponents(stamp->dateComponents()), wall - 9 * 3600);
    tapTool(*stamp, 71);
    driver->advance(1);
    // Saving turns the instant back into wall-clock seconds: 1772334000 + 32400 = 1772366400. An
    // unchanged stamp must come back as the same number, or each save would shift it by 9 hours.
    DTValue saved = stored(tree->itemID(), checked);
    EXPECT_EQ(saved.secondsValueSince1970WithDefaultValue(0), wall);
    EXPECT_EQ(topScreen(), detail);

    tapRow("Healthy");
    auto boolean = std::dynamic_pointer_cast<TRInputTextWithOptionsViewController>(topScreen());
    ASSERT_NE(boolean, nullptr);
    // Comparing whole lists fixes the order and the number of suggestions as well as their titles.
    std::vector<std::string> options;
    for (const auto& o : boolean->options())
        options.push_back(TRInputTextWithOptionsViewController::titleOfOption(o));
    EXPECT_EQ(options, (std::vector<std::string>{"True", "False"}));
    EXPECT_EQ(boolean->inputDescription(),
              localized("Detail_Custom_Property_Set_Bool_O_1_Value_MSG"));
    stack->popViewControllerAnimated(false);
    driver->advance(1);

    tapRow("Count");
    auto integer = std::dynamic_pointer_cast<TRInputTextWithOptionsViewController>(topScreen());
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->inputDescription(), localized("Detail_Custom_Property_Set_Int_Value_MSG"));
    // Typed text goes to the field that has the focus, so the field must become first responder
    // before the driver types.
    integer->textInputView()->textField()->becomeFirstResponder();
    driver->typeText("1.5");
    integer->onClickKeyOperation();
    driver->advance(1);
    // The refusal has three sides: the alert carries the property's own validation text, the
    // editor stays open so the input can be corrected, and the store still holds nothing.
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage(),
              relationOf("Count")->property()->validationStringForText("1.5"));
    EXPECT_EQ(topScreen(), integer);
    EXPECT_TRUE(stored(tree->itemID(), count).isNull());
    // The alert and the editor are removed by hand, because the refused input closed neither and
    // the next row has to be tapped on the detail screen.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    stack->popViewControllerAnimated(false);
    driver->advance(1);

    // The camera never shows up as a source here.
    TRSystemCamera::setCameraSourceAvailableForTesting(true);
    platform::photos::PhotoLibrary::setShared(
        std::make_shared<platform::photos::FolderPhotoLibrary>(platform::paths::home() + "/album"));
    tapRow("Photo");
    EXPECT_EQ(textOf(*shownAlert()), "Photo");
    EXPECT_EQ(actionTitles(),
              (std::vector<std::string>{localized("Detail_Operation_AddImage_From_Album2"),
                                        localized("Detail_Operation_AddImage_From_File2")}));
    runAction(localized("Detail_Operation_AddImage_From_File2"));
    ASSERT_EQ(documentRequests.size(), 1u);
    EXPECT_EQ(documentRequests[0].tag, 1);
    EXPECT_EQ(documentRequests[0].contentType, 1);
    // The filter decides by document type what can be picked: images pass, while types 5 and 1 are
    // refused. The file row further down sends no filter at all.
    ASSERT_TRUE(documentRequests[0].enableBlock);
    EXPECT_TRUE(documentRequests[0].enableBlock(TRDocumentItemTypeImage));
    EXPECT_FALSE(documentRequests[0].enableBlock(5));
    EXPECT_FALSE(documentRequests[0].enableBlock(1));
    // The screen remembers which row asked while the picker is open, since the result arrives
    // later through a callback that has to find its row again.
    EXPECT_EQ(detail->currentEditingIndexPath(), rowOf("Photo"));
    // The picker is left without a pick or a cancel, and the following tap on the same row must
    // still work.
    stack->popToViewControllerAnimated(detail.get(), false);
    driver->advance(1);
    tapRow("Photo");
    runAction(localized("Detail_Operation_AddImage_From_Album2"));
    ASSERT_EQ(albumRequests.size(), 1u);
    EXPECT_EQ(albumRequests[0].mode, 3);
    EXPECT_EQ(albumRequests[0].filter, 1);
    EXPECT_EQ(albumRequests[0].tag, 1);
    {
        // An album asset whose file is gone: the export fails and leaves
        // nothing in the shared import folder.
        const auto importFolder =
            std::filesystem::path(platform::paths::temporary()) / "com.kesora.tervio.import";
        // Counts the entries in the import folder. The error code form of the iterator is used so
        // that a folder which does not exist yet counts as 0 and does not throw.
        auto countFiles = [&] {
            std::error_code ec;
            size_t n = 0;
            for (auto it = std::filesystem::directory_iterator(importFolder, ec);
                 !ec && it != std::filesystem::directory_iterator(); ++it)
                ++n;
            return n;
        };
        // The count is compared with this starting value and not with 0, because the folder is
        // shared and may already hold files.
        const size_t before = countFiles();
        platform::photos::Asset gone;
        gone.localIdentifier = "gone";
        gone.mediaType = platform::photos::AssetMediaTypeImage;
        // The asset claims to be an image, but its path leads to no file, so the failure shows up
        // only when the picture is exported.
        gone.fileURL =
            (std::filesystem::path(platform::paths::temporary()) / "no-such.jpg").string();
        albumRequests[0].onPick(
            {KSMediaItem::mediaWithAsset(std::make_shared<const platform::photos::Asset>(gone))});
        // Waits for at most 500 rounds of 10 ms, about 5 seconds, and ends sooner once the row is
        // forgotten or the folder holds as many files as before.
        for (int i = 0; i < 500 && detail->currentEditingIndexPath() && countFiles() != before;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            driver->advance(1);
        }
        // Further steps without a sleep let work still queued for the screen run before the folder
        // and the alert are checked.
        for (int i = 0; i < 50; ++i)
            driver->advance(1);
        EXPECT_EQ(countFiles(), before);
        ASSERT_NE(shownAlert(), nullptr);
        EXPECT_EQ(shownAlert()->alertMessage(), localized("Detail_Operation_AddImage_Failed_MSG"));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(1);
    }
    stack->popToViewControllerAnimated(detail.get(), false);
    driver->advance(1);

    tapRow("Sheet");
    // The count is 2 because the photo row's request for a file is still in the list; the album
    // request went to the other list.
    ASSERT_EQ(documentRequests.size(), 2u);
    EXPECT_EQ(documentRequests[1].tag, 2);
    EXPECT_FALSE(documentRequests[1].enableBlock);
    EXPECT_EQ(detail->currentEditingIndexPath(), rowOf("Sheet"));
    stack->popToViewControllerAnimated(detail.get(), false);
    driver->advance(1);

    // The class's script computes the item's value: nothing opens.
    tapRow("Label");
    EXPECT_EQ(topScreen(), detail);
    EXPECT_EQ(shownAlert(), nullptr);
}

// The same tap on an item's row opens nothing, because there the script is computed. On the class
// the script is the value being defined, so it opens in an editor that starts editing at once.
TEST_F(DetailPropertyRowsTest, AClassEditsItsOwnScriptInTheMultiLineEditor) {
    auto cls = featureClass("Tree");
    classField(cls, "Label", TRPropertyValueTypeScript);
    show(cls, TRDetailOpenModeEdit);
    ASSERT_TRUE(detail->isEditing());
    tapRow("Label");
    auto editor = std::dynamic_pointer_cast<TRInputMultilineViewController>(topScreen());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->inputDescription(), localized("Detail_Custom_Property_Set_Script_Value_MSG"));
    EXPECT_TRUE(editor->startEditImmediately());
}

// Outside editing a value offers copy, open for web addresses and a call
// for phone numbers (without blanks); a blank value or an ellipsis offers
// nothing; the title breaks after the colon only beyond 32 characters.
TEST_F(DetailPropertyRowsTest, ViewingOffersCopyOpenAndCallByTheValue) {
    // The actions are listed in the order they appear, without cancel. The url is what the last
    // action must open, and it stays empty where no address is opened.
    struct Case {
        const char* value;
        std::vector<std::string> actions;
        std::string url;
    };
    const std::string copy = localized("Detail_Custom_Property_String_Operation_CopyValue");
    const std::string open = localized("Open_HTTP_URL");
    const std::string call = KSFormat(localized("Make_PhoneCall"), std::string("030 1234 567"));
    const Case cases[] = {
        {"https://x.org", {copy, open}, "https://x.org"},
        {"030 1234 567", {copy, call}, "tel://0301234567"},
        {"plain words", {copy}, ""},
        {"   ", {}, ""},
    };
    auto web = addPublicProperty("Web", TRPropertyValueTypeText);
    auto tree = place("Oak");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setValue(tree->itemID(), web->propertyID(),
                 DTValue::stringValueOf(std::string_view(c.value)));
        show(tree);
        // Addresses from an earlier case must go, since the check below compares the whole list
        // with a single entry.
        opened.clear();
        tapRow("Web");
        EXPECT_EQ(actionTitles(), c.actions);
        // With two actions the last one is open or call, so it is run and its address checked.
        // With one it is copy, which must put the unchanged value on the pasteboard. The blank
        // value has none to run.
        if (c.actions.size() > 1) {
            runAction(c.actions.back());
            EXPECT_EQ(opened, std::vector<std::string>{c.url});
        } else if (c.actions.size() == 1) {
            runAction(copy);
            EXPECT_EQ(platform::Pasteboard::generalPasteboard().string(), c.value);
        }
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }

    // The title: one line up to 32 characters.
    const std::string caption = localized("Detail_Custom_Property_String_Operation_TT");
    // Both sides of the limit are tried: with 32 characters a space follows the colon, with 33 a
    // line break does. The value stands in quotation marks either way.
    for (size_t length : {32u, 33u}) {
        std::string value(length, 'a');
        setValue(tree->itemID(), web->propertyID(), DTValue::stringValueOf(value));
        show(tree);
        tapRow("Web");
        ASSERT_NE(shownAlert(), nullptr);
        EXPECT_EQ(textOf(*shownAlert()),
                  caption + ":" + (length > 32 ? "\n" : " ") + "\"" + value + "\"");
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }

    // A row showing its value as an ellipsis offers nothing.
    setValue(tree->itemID(), web->propertyID(), DTValue::stringValueOf(std::string_view("x")));
    show(tree);
    auto cell = cellOf("Web");
    ASSERT_NE(cell, nullptr);
    // The stored "x" alone would offer copy. Only the cell's own state is switched to the ellipsis
    // here, so the tap has to ask the cell and not just the value. The test must use this same
    // screen, as a new one would have a new cell.
    cell->setPropertyRelationEnableEditValueShowValueAsEllipsis(relationOf("Web"), true, true);
    tapRow("Web");
    EXPECT_EQ(shownAlert(), nullptr);
}

// A file field without a file does nothing when viewed.
TEST_F(DetailPropertyRowsTest, ViewingAnEmptyFileFieldDoesNothing) {
    auto cls = featureClass("Tree");
    classField(cls, "Sheet", TRPropertyValueTypeFile);
    auto tree = place("Oak", cls->itemID());
    show(tree);
    tapRow("Sheet");
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(topScreen(), detail);
    // The document picker belongs to editing, so a tap in view mode must not even ask for it.
    EXPECT_TRUE(documentRequests.empty());
}

// The accessory menu by the value against the class's value: Reset only
// where they differ (photos by content), Clear only for a value; Edit
// alone starts editing without a menu.
TEST_F(DetailPropertyRowsTest, AccessoryMenuOffersResetAndClearByTheClassValue) {
    auto cls = featureClass("Tree");
    DTValue kind = DTValue::stringValueOf(std::string_view("oak"));
    const uint64_t kindID = classField(cls, "Kind", TRPropertyValueTypeText, &kind);
    classField(cls, "Note", TRPropertyValueTypeText);
    // The two images have equal bytes but different IDs, so a comparison by ID would wrongly call
    // the item's photo changed.
    const uint64_t first = storedImage("a.png");
    const uint64_t second = storedImage("b.png");
    ASSERT_NE(first, second);
    DTValue classPhoto = TRPropertyRelationItem::valueOfImageID(first);
    const uint64_t photoID = classField(cls, "Photo", TRPropertyValueTypePhoto, &classPhoto);
    // The IDs 7 and 8 are written without adding any document. They only have to differ for the
    // menu to treat the item's file as changed.
    DTValue classFile = TRPropertyRelationItem::valueOfFileID(7);
    const uint64_t fileID = classField(cls, "Sheet", TRPropertyValueTypeFile, &classFile);
    auto tree = place("Oak", cls->itemID());
    setValue(tree->itemID(), kindID, kind);
    setValue(tree->itemID(), photoID, TRPropertyRelationItem::valueOfImageID(second));
    setValue(tree->itemID(), fileID, TRPropertyRelationItem::valueOfFileID(8));
    show(tree, TRDetailOpenModeEdit);

    const std::string edit = localized("Detail_Action_Edit_Value");
    const std::string reset = localized("Detail_Action_Edit_ResetDefault");
    struct Case {
        const char* row;
        std::vector<std::string> entries;
    };
    // "Kind" holds "oak" on both sides and the photos show the same picture, so neither offers
    // Reset. "Sheet" has file 8 against the class's 7, so it does. All three hold a value and
    // offer a clear.
    const Case cases[] = {
        {"Kind", {edit, localized("Detail_Action_Edit_ClearValue")}},
        {"Photo", {edit, localized("Detail_Action_Edit_ClearFile")}},
        {"Sheet", {edit, reset, localized("Detail_Action_Edit_ClearFile")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        tapAccessory(c.row);
        EXPECT_EQ(menuTitles(), c.entries);
        // The open menu must go before the next row is tapped, because shownMenu() returns the
        // first one it finds.
        KSUIView::dismissAllSubShadowMenuAnimated(*detail->view(), false);
        driver->advance(1);
    }

    // Edit alone: the editor at once.
    tapAccessory("Note");
    EXPECT_EQ(shownMenu(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TRInputTextWithOptionsViewController>(topScreen()),
              nullptr);
}

// Reset asks first and writes a copy of the class's value; a photo is
// cleared at once, a file after its question.
TEST_F(DetailPropertyRowsTest, ResetAndClearWriteTheStore) {
    auto cls = featureClass("Tree");
    DTValue kind = DTValue::stringValueOf(std::string_view("oak"));
    const uint64_t kindID = classField(cls, "Kind", TRPropertyValueTypeText, &kind);
    const uint64_t photoID = classField(cls, "Photo", TRPropertyValueTypePhoto);
    auto tree = place("Oak", cls->itemID());
    // The item's "elm" differs from the class's "oak"; without that difference the menu would have
    // no Reset entry to choose.
    setValue(tree->itemID(), kindID, DTValue::stringValueOf(std::string_view("elm")));
    const uint64_t image = storedImage("p.png");
    setValue(tree->itemID(), photoID, TRPropertyRelationItem::valueOfImageID(image));
    show(tree, TRDetailOpenModeEdit);

    tapAccessory("Kind");
    chooseInMenu(localized("Detail_Action_Edit_ResetDefault"));
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(),
              localized("Detail_Custom_Property_Reset_Confirm_Alert_TT"));
    // The question alone must change nothing, so the store still has "elm" until Reset is
    // confirmed. Then the store and the row must both say "oak".
    EXPECT_EQ(stored(tree->itemID(), kindID).stringValue(), "elm");
    runAction(localized("Reset"));
    EXPECT_EQ(stored(tree->itemID(), kindID).stringValue(), "oak");
    EXPECT_EQ(relationOf("Kind")->formattedPropertyValue(), "oak");

    tapAccessory("Photo");
    chooseInMenu(localized("Detail_Action_Edit_ClearFile"));
    // No question comes up for a photo, so row and store are checked straight after the menu
    // choice, without waiting.
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(relationOf("Photo")->imageIDValue(), 0u);
    EXPECT_EQ(imageIDOf(stored(tree->itemID(), photoID)), 0u);
}

// Puts a real file into the row first, then clears it through the menu. The store must keep the
// file while the question is open and lose it only after Delete.
TEST_F(DetailPropertyRowsTest, ClearingAFileAsksFirst) {
    auto cls = featureClass("Tree");
    const uint64_t sheetID = classField(cls, "Sheet", TRPropertyValueTypeFile);
    auto tree = place("Oak", cls->itemID());
    show(tree, TRDetailOpenModeEdit);
    bool done = false;
    // The import reports through a callback that writes to a local variable, so the test has to
    // wait for it before it reads the row or leaves this scope.
    detail->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relationOf("Sheet"), tree->itemID(), png("sheet.png"), false,
        [&](bool, bool, const KSError&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_NE(relationOf("Sheet")->fileIDValue(), 0u);

    tapAccessory("Sheet");
    chooseInMenu(localized("Detail_Action_Edit_ClearFile"));
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), localized("Detail_Action_Edit_ClearFile_Confirm_TT"));
    EXPECT_NE(fileIDOf(stored(tree->itemID(), sheetID)), 0u);
    runAction(localized("Delete"));
    // Clearing a file finishes some time after the confirmation, unlike clearing a photo, so the
    // row is polled before the store is read.
    ASSERT_TRUE(waitFor([&] { return relationOf("Sheet")->fileIDValue() == 0; }));
    EXPECT_EQ(fileIDOf(stored(tree->itemID(), sheetID)), 0u);
}

// A clear the store refuses says so as every refused write does, and keeps
// the value and the photo's preview; once the store takes it the preview
// goes.
TEST_F(DetailPropertyRowsTest, AClearTheStoreRefusesShowsItsAlertAndKeepsThePreview) {
    auto cls = featureClass("Tree");
    const uint64_t photoID = classField(cls, "Photo", TRPropertyValueTypePhoto);
    const uint64_t sheetID = classField(cls, "Sheet", TRPropertyValueTypeFile);
    auto tree = place("Oak", cls->itemID());
    const uint64_t image = storedImage("p.png");
    setValue(tree->itemID(), photoID, TRPropertyRelationItem::valueOfImageID(image));
    show(tree, TRDetailOpenModeEdit);
    bool done = false;
    detail->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relationOf("Sheet"), tree->itemID(), png("sheet.png"), false,
        [&](bool, bool, const KSError&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    const uint64_t file = relationOf("Sheet")->fileIDValue();
    ASSERT_NE(file, 0u);

    int previewLoads = 0;
    // The loader runs only when the cache has no entry, so previewLoads counts misses. A second
    // call that leaves the count alone proves that the entry is still there.
    auto preview = [&] {
        return TRCacheManager::cachedImageOfIDForUsage(image, TRUserImageUsageMediaProperty, [&] {
            ++previewLoads;
            return std::make_shared<TRUserImage>(TRUserImageTypePhoto);
        });
    };
    // The row's own preview made first; then ours stands in the cache.
    driver->advance(1);
    // The entry is removed first so that the next call has to load, which gives a known starting
    // count of 1.
    TRCacheManager::removeAllMediaPropertyPreviewCacheOfImageID(image);
    preview();
    ASSERT_EQ(previewLoads, 1);
    // A value is written by REPLACE (an insert), cleared files by update.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        update([&](TRUserDataDAO& d, KSError*) {
            return d.sqliteDB()->executeUpdate(
                KSFormat("CREATE TRIGGER refuse_%s BEFORE %s ON t_property_lkp BEGIN SELECT "
                         "RAISE(ABORT, 'refused'); END",
                         event, event));
        });

    struct Case {
        const char* row;
        bool asksFirst;
    };
    // The photo is cleared at once and the file after its question, but both refusals must end in
    // the same general error alert.
    for (const Case& c : {Case{"Photo", false}, Case{"Sheet", true}}) {
        SCOPED_TRACE(c.row);
        tapAccessory(c.row);
        chooseInMenu(localized("Detail_Action_Edit_ClearFile"));
        if (c.asksFirst)
            runAction(localized("Delete"));
        ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
        EXPECT_EQ(shownAlert()->alertTitle(), localized("Common_Error_TT"));
        EXPECT_EQ(shownAlert()->alertMessage(), localized("Common_Error_MSG"));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(1);
        // A busy screen left standing after the failure would keep the user from going on, so it
        // has to be gone in both cases.
        EXPECT_FALSE(detail->isShowingBusyScreen());
    }
    // Rows and store are compared with the IDs from before, so a row emptied ahead of the refused
    // write would be noticed.
    EXPECT_EQ(relationOf("Photo")->imageIDValue(), image);
    EXPECT_EQ(imageIDOf(stored(tree->itemID(), photoID)), image);
    EXPECT_EQ(relationOf("Sheet")->fileIDValue(), file);
    EXPECT_EQ(fileIDOf(stored(tree->itemID(), sheetID)), file);
    preview();
    EXPECT_EQ(previewLoads, 1); // still cached

    // The triggers are dropped under the same names they were created with; the clear that follows
    // could not succeed while they exist.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        update([&](TRUserDataDAO& d, KSError*) {
            return d.sqliteDB()->executeUpdate(KSFormat("DROP TRIGGER refuse_%s", event));
        });
    tapAccessory("Photo");
    chooseInMenu(localized("Detail_Action_Edit_ClearFile"));
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(imageIDOf(stored(tree->itemID(), photoID)), 0u);
    preview();
    EXPECT_EQ(previewLoads, 2); // dropped with the value
}

// On a class, a picked but unsaved file is only dropped and the class
// marked for Done.
TEST_F(DetailPropertyRowsTest, ClearingAPickedFileOfAClassOnlyDropsIt) {
    auto cls = featureClass("Tree");
    classField(cls, "Sheet", TRPropertyValueTypeFile);
    show(cls, TRDetailOpenModeEdit);
    bool done = false;
    detail->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relationOf("Sheet"), cls->itemID(), png("sheet.png"), false,
        [&](bool, bool, const KSError&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // On a class the picked document is kept by the screen until Done, which is why it is looked
    // up there and not in the store.
    ASSERT_EQ(detail->featureClassPropertyDocumentItems().size(), 1u);
    // Picking may have set the mark already. It is taken back here, so that finding it set at the
    // end proves that the clear did it.
    detail->setNeedToApplyFeatureClassWhileDone(false);

    tapAccessory("Sheet");
    // Reset is missing because the class's own value is the default that items are reset to.
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{localized("Detail_Action_Edit_Value"),
                                                      localized("Detail_Action_Edit_ClearFile")}));
    chooseInMenu(localized("Detail_Action_Edit_ClearFile"));
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_TRUE(detail->featureClassPropertyDocumentItems().empty());
    EXPECT_TRUE(detail->needToApplyFeatureClassWhileDone());
}

// The name opens the definition: editable on a class being edited, in view
// mode with Edit for a public property of an item, without Edit for a
// class's field on an item.
TEST_F(DetailPropertyRowsTest, TheNameOpensTheDefinitionWithItsEditRights) {
    auto cls = featureClass("Tree");
    classField(cls, "Kind", TRPropertyValueTypeText);
    auto web = addPublicProperty("Web", TRPropertyValueTypeText);
    auto tree = place("Oak", cls->itemID());
    setValue(tree->itemID(), web->propertyID(), DTValue::stringValueOf(std::string_view("x")));
    // The two flags are separate: viewMode tells how the definition opens, editable whether it may
    // be edited at all. A public property seen from an item has both set.
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        int32_t mode;
        const char* row;
        bool viewMode;
        bool editable;
    };
    const Case cases[] = {
        {"class being edited", cls, TRDetailOpenModeEdit, "Kind", false, true},
        {"public property of an item", tree, TRDetailOpenModeView, "Web", true, true},
        {"class field on an item", tree, TRDetailOpenModeView, "Kind", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.item, c.mode);
        auto cell = cellOf(c.row);
        ASSERT_NE(cell, nullptr);
        tapView(*cell->nameButton());
        auto screen = std::dynamic_pointer_cast<TRPropertyDetailViewController>(topScreen());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->viewMode(), c.viewMode);
        EXPECT_EQ(screen->editable(), c.editable);
        // The name shows that the definition belongs to the tapped row and not to a neighbour.
        EXPECT_EQ(screen->oldPropertyItem()->name(), c.row);
    }
}

// A type change in the definition empties the row's value.
TEST_F(DetailPropertyRowsTest, ATypeChangeInTheDefinitionEmptiesTheRow) {
    auto cls = featureClass("Tree");
    classField(cls, "Kind", TRPropertyValueTypeText);
    show(cls, TRDetailOpenModeEdit);
    auto relation = relationOf("Kind");
    // The row gets a text value first, so that there is something the type change has to remove.
    relation->setPropertyValueWithFormattedString(std::string("oak"));
    // ID and name stay the same and only the value type changes from text to integer, so the row
    // is still the same property afterwards.
    auto changed = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        relation->property()->propertyID(), TRItemPropertyTypeUserDefine,
        TRPropertyValueTypeInteger, "Kind");
    // This screen is never shown. It only serves as the sender of the delegate call below, which
    // is made directly, as if an edit had just been finished there.
    auto screen =
        TRPropertyDetailViewController::viewControllerWithPropertyBelongsToFeatureClassDelegate(
            relation->property(), cls, nullptr);
    detail->vcDidEditPropertyNewProperty(*screen, relation->property(), changed);
    EXPECT_TRUE(relationOf("Kind")->hasNullValue());
    EXPECT_EQ(relationOf("Kind")->property()->valueType(), TRPropertyValueTypeInteger);
    // The new definition is not applied at once; the class is only marked so that Done will do it.
    EXPECT_TRUE(detail->needToApplyFeatureClassWhileDone());
}

// Viewed, a file row offers preview, open in and share of its file.
TEST_F(DetailPropertyRowsTest, ViewingAFileRowOffersPreviewOpenInAndShare) {
    TRPropertyActionsBinding binding;
    // Both checks answer yes for every path, so preview and open in are offered without depending
    // on the machine. Sharing records just the file name, since the folder is up to the store.
    binding.canPresentPreview = [](const std::string&) { return true; };
    binding.canPresentOpenInMenu = [](const std::string&) { return true; };
    std::vector<std::string> shared;
    binding.shareFile = [&shared](const std::string&, const std::string& path, const std::string&,
                                  const std::shared_ptr<TRBasicViewController>&,
                                  const std::shared_ptr<platform::View>&) {
        shared.push_back(std::filesystem::path(path).filename().string());
    };
    TRPropertyActionsSetBinding(binding);
    auto cls = featureClass("Tree");
    classField(cls, "Sheet", TRPropertyValueTypeFile);
    auto tree = place("Oak", cls->itemID());
    show(tree, TRDetailOpenModeEdit);
    bool done = false;
    detail->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relationOf("Sheet"), tree->itemID(), png("sheet.png"), false,
        [&](bool, bool, const KSError&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The file had to be added in edit mode; a second screen in view mode then shows the row as a
    // reader sees it.
    show(tree);
    tapRow("Sheet");
    auto titles = actionTitles();
    // Three entries are expected with preview first and share last, which leaves the middle place
    // to open in.
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles.front(), localized("Import_Operation_Preview"));
    EXPECT_EQ(titles.back(), localized("Import_Operation_Share"));
    runAction(localized("Import_Operation_Share"));
    // The stored copy is shared under the name of the picked file.
    EXPECT_EQ(shared, std::vector<std::string>{"sheet.png"});
}

// A file picked for a file row becomes the row's stored value and the
// screen forgets the row; a cancelled pick only forgets it.
TEST_F(DetailPropertyRowsTest, APickedFileBecomesTheRowsValue) {
    auto cls = featureClass("Tree");
    const uint64_t sheetID = classField(cls, "Sheet", TRPropertyValueTypeFile);
    auto tree = place("Oak", cls->itemID());
    show(tree, TRDetailOpenModeEdit);
    tapRow("Sheet");
    ASSERT_EQ(documentRequests.size(), 1u);
    // Cancelling must make the screen forget the row, or a later result could be taken for one
    // that belongs to it.
    documentRequests[0].onCancel();
    EXPECT_FALSE(detail->currentEditingIndexPath());

    tapRow("Sheet");
    ASSERT_EQ(documentRequests.size(), 2u);
    auto document = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(png("plan.png")));
    ASSERT_NE(document, nullptr);
    documentRequests[1].onPick(document);
    // The import runs on after onPick returns. The forgotten row is the sign that it is done, so
    // only then are the row and the store read.
    ASSERT_TRUE(waitFor([&] { return !detail->currentEditingIndexPath(); }));
    EXPECT_NE(relationOf("Sheet")->fileIDValue(), 0u);
    // The row and the store must name the same file; a nonzero ID in the row alone would not show
    // that it was saved.
    EXPECT_EQ(fileIDOf(stored(tree->itemID(), sheetID)), relationOf("Sheet")->fileIDValue());
    EXPECT_EQ(shownAlert(), nullptr);
}
