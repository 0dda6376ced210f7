/*
 * Lets tests drive the item browser by taps and check both what it offers to a style screen and
 * what ends up in the database. The fixture puts its own factories into the shared screen binding;
 * each one records its arguments in screens and returns an empty controller. A test then calls the
 * completion kept in the record, which runs the browser's callback and may pop the controller.
 * Edits run as jobs, so the waiting helpers belong between an answer and a look at the stored
 * rows. The binding refers to the fixture and is cleared before the base class is torn down.
 */
#pragma once

// The item browser over a real store with the style screens above it
// replaced by stand-ins that record what they were offered and let the test
// answer as the user would. Rows are read back by python3's sqlite3.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/screen/SearchBrowserTestSupport.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/panel/TRProgressPanel.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace styles_test {

using namespace search_browser_test;
using Items = TRUserItemViewController::Items;
constexpr int64_t kItems = TRUserItemViewController::kItemSection;

// What a style screen above the browser was opened with.
struct OfferedScreen {
    // Names the factory that made the record: "options", "range", "color", "icon" or
    // "featureclass". Only the fields that factory fills are meaningful, and the others keep their
    // defaults.
    std::string kind;
    std::string title;
    std::string subTitle;
    std::vector<uint32_t> keys;
    std::vector<std::string> keyTitles;
    uint32_t selectedKey = 0;
    double initValue = 0, minValue = 0, maxValue = 0, stepValue = 0;
    std::function<std::string(float)> format;
    uint32_t color = 0, invalidColor = 0;
    bool disableAlpha = true;
    // Starts at 99, so a 0 found in an icon record was passed by the browser.
    uint64_t previousIconID = 99;
    bool showDefaultIcon = false;
    Items items;
    // Shared by the options and the color screens, as a key and a color are both 32-bit values.
    // Returns true when the screen is to close.
    std::function<bool(uint32_t)> chooseKeyOrColor;
    std::function<bool(double)> chooseValue;
    // Has no answer to give back, so choosing an icon closes the screen in every case.
    std::function<void(const std::shared_ptr<TRUserImage>&)> chooseIcon;
};

// An empty screen whose class name lets a test recognize it on top of the navigation stack.
class StandInScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "StandInScreen"; }
};

// The edit notifications posted while it lives.
class EditPosts {
public:
    // The observer captures this, so the object must not move while it is registered, and the
    // destructor has to remove the observer before the memory goes.
    EditPosts() {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) { posts.push_back(n); });
    }
    ~EditPosts() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    platform::IndexSet idsOf(size_t index) const {
        const auto& info = posts.at(index).userInfo;
        auto found = info.find(TRNotificationKeyItemIDs);
        // A post without the key gives an empty set, the same as a post that carries an empty one.
        return found == info.end() ? platform::IndexSet{} : found->second.indexSet();
    }
    uint64_t operationOf(size_t index) const {
        const auto& info = posts.at(index).userInfo;
        auto found = info.find(TRNotificationKeyMapOperation);
        // A post without an operation gives UINT64_MAX, which keeps it apart from an operation of
        // 0.
        return found == info.end() ? UINT64_MAX : found->second.uint64Value();
    }
    std::vector<platform::Notification> posts;

private:
    platform::NotificationCenter::Token token_ = 0;
};

// The order in use is: store items, open and select, tap the tool, answer through screens, wait
// for the job, read the rows.
class StylesTest : public SearchBrowserTest {
protected:
    void SetUp() override {
        SearchBrowserTest::SetUp();
        TRBrowserScreenBinding binding;
        // The stand-in closes when the completion answers YES, as the
        // real screens do.
        auto push = [this](OfferedScreen offered) {
            auto screen = std::make_shared<StandInScreen>();
            // The completions are kept in screens for as long as the fixture lives. Through a weak
            // pointer they don't keep a popped controller alive.
            std::weak_ptr<StandInScreen> weak = screen;
            auto close = [this, weak] {
                if (auto shown = weak.lock(); shown && navigation->topViewController() == shown)
                    navigation->popViewControllerAnimated(false);
            };
            // c takes a copy of the browser's callback before the member is overwritten, so the
            // wrapper calls that copy and not itself. A callback that was not given stays empty.
            if (auto c = offered.chooseKeyOrColor)
                offered.chooseKeyOrColor = [c, close](uint32_t v) {
                    // The callback runs while the screen is still on top. When it returns false
                    // the screen stays, and the test can answer again with another value.
                    const bool closes = c(v);
                    if (closes)
                        close();
                    return closes;
                };
            if (auto c = offered.chooseValue)
                offered.chooseValue = [c, close](double v) {
                    const bool closes = c(v);
                    if (closes)
                        close();
                    return closes;
                };
            if (auto c = offered.chooseIcon)
                offered.chooseIcon = [c, close](const std::shared_ptr<TRUserImage>& icon) {
                    close();
                    c(icon);
                };
            // Added only after the completions are wrapped, so tests get the closing versions.
            // Opening another screen may move the vector's contents, so take a fresh reference
            // afterwards.
            screens.push_back(std::move(offered));
            return screen;
        };
        binding.makeStyleOptionsInput =
            [push](const std::string& title, const std::string& sub,
                   const std::vector<uint32_t>& keys, const std::vector<std::string>& titles,
                   uint32_t selected,
                   std::function<bool(uint32_t)> c) -> std::shared_ptr<platform::ViewController> {
            OfferedScreen o;
            o.kind = "options";
            o.title = title;
            o.subTitle = sub;
            o.keys = keys;
            o.keyTitles = titles;
            o.selectedKey = selected;
            o.chooseKeyOrColor = std::move(c);
            return push(std::move(o));
        };
        binding.makeStyleRangeInput =
            [push](const std::string& title, const std::string& sub, double init, double min,
                   double max, double step, std::function<std::string(float)> format,
                   std::function<bool(double)> c) -> std::shared_ptr<platform::ViewController> {
            OfferedScreen o;
            o.kind = "range";
            o.title = title;
            o.subTitle = sub;
            o.initValue = init;
            o.minValue = min;
            o.maxValue = max;
            o.stepValue = step;
            // Kept so that a test can ask how a given value would be worded.
            o.format = std::move(format);
            o.chooseValue = std::move(c);
            return push(std::move(o));
        };
        binding.makeStyleColorInput =
            [push](const std::string& title, const std::string& sub, uint32_t color,
                   uint32_t invalid, bool disableAlpha,
                   std::function<bool(uint32_t)> c) -> std::shared_ptr<platform::ViewController> {
            OfferedScreen o;
            o.kind = "color";
            o.title = title;
            o.subTitle = sub;
            o.color = color;
            o.invalidColor = invalid;
            o.disableAlpha = disableAlpha;
            o.chooseKeyOrColor = std::move(c);
            return push(std::move(o));
        };
        binding.makeChooseIconScreen =
            [push](uint64_t previous, bool showDefault,
                   std::function<void(const std::shared_ptr<TRUserImage>&)> c)
            -> std::shared_ptr<platform::ViewController> {
            OfferedScreen o;
            o.kind = "icon";
            o.previousIconID = previous;
            o.showDefaultIcon = showDefault;
            o.chooseIcon = std::move(c);
            return push(std::move(o));
        };
        // This screen has no completion, so nothing here pops it, and it stays until the test
        // takes it away.
        binding.makeFeatureClassApplyScreen =
            [push](const Items& items) -> std::shared_ptr<platform::ViewController> {
            OfferedScreen o;
            o.kind = "featureclass";
            o.items = items;
            return push(std::move(o));
        };
        // Replaces the whole binding, not just single factories. Those not assigned above are left
        // as a default binding has them.
        TRBrowserSetScreenBinding(std::move(binding));
    }
    void TearDown() override {
        // The factories capture the fixture, so an empty binding is put back while the fixture is
        // still whole.
        TRBrowserSetScreenBinding({});
        SearchBrowserTest::TearDown();
    }

    // ---- Items

    std::shared_ptr<TRUserPlacemark> placemark(const std::string& title, uint32_t displayMode,
                                               uint64_t parentID = TRUserCategoryIDUserRoot,
                                               bool shown = false) {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(title);
        place->setDisplayMode(displayMode);
        place->setShowOnMap(shown);
        place->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0},
                                             TRCoordinateTypeReal);
        // Stored before it is returned, so the caller can use its itemID right away, for instance
        // to read its row.
        add(place, parentID);
        return place;
    }
    // Needs a Shape with a default constructor. No geometry is set, so these items serve tests of
    // style and selection, not of position.
    template <typename Shape>
    std::shared_ptr<Shape> shape(const std::string& title, uint32_t displayMode,
                                 uint64_t parentID = TRUserCategoryIDUserRoot, bool shown = false) {
        auto item = std::make_shared<Shape>();
        item->setTitle(title);
        item->setDisplayMode(displayMode);
        item->setShowOnMap(shown);
        add(item, parentID);
        return item;
    }

    // ---- The browser

    // Opens the browser on a folder (the user root when nil) and selects
    // the rows whose titles are given.
    void openAndSelect(const std::shared_ptr<TRUserCategory>& folder,
                       const std::vector<std::string>& selected) {
        open();
        if (folder)
            goInto(folder);
        // Selecting mode is turned on after the folder is entered, and the titles are read after
        // that, because rows are positions in the list as it stands then.
        browser->setSelectingAnimated(true, false);
        driver->advance(0.3);
        std::vector<int64_t> rows;
        const auto list = titles();
        for (const auto& title : selected)
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] == title)
                    rows.push_back(int64_t(i));
        // A title that isn't listed gives too few rows, and one listed twice gives too many:
        // asking for {"A"} with two rows named A finds 2 against 1. A failed assertion leaves only
        // this method, so the calling test goes on without the selection.
        ASSERT_EQ(rows.size(), selected.size());
        selectRows(rows);
    }
    // Finds the first row with the title. If there is none, the test is marked as failed and 0 is
    // returned, so the caller carries on with the first row.
    int64_t rowTitled(const std::string& title) {
        for (size_t i = 0; i < browser->items().size(); ++i)
            if (browser->items()[i]->title().value_or("") == title)
                return int64_t(i);
        ADD_FAILURE() << "no row " << title;
        return 0;
    }
    // The listed item of the row titled `title` (a link's origin).
    template <typename T = TRItem> std::shared_ptr<T> listed(const std::string& title) {
        // Null when the item is not a T.
        return std::dynamic_pointer_cast<T>(
            TRUserItemViewController::itemOfEntry(browser->items().at(size_t(rowTitled(title)))));
    }
    Items selectedItems() {
        Items items;
        for (const auto& entry : browser->selectedItemsExceptLayerMember(true))
            items.push_back(std::dynamic_pointer_cast<TRItem>(entry));
        return items;
    }
    void tapStyle() { tapTool(TRUserItemViewController::kStyleToolViewID); }

    // The menu's rows as keys, a separator as "|".
    std::vector<std::string> menuKeys(const std::vector<std::string>& candidates) {
        std::vector<std::string> out;
        for (const auto& cell : menuCells()) {
            const std::string text = cell->textLabel()->text();
            // A cell without text counts as a separator.
            if (text.empty()) {
                out.push_back("|");
                continue;
            }
            // The "?" stays only if no candidate's localized text matches. If two candidates share
            // a wording, the later one in the list is reported.
            std::string key = "?" + text;
            for (const auto& candidate : candidates)
                if (sbLocalized(candidate) == text)
                    key = candidate;
            out.push_back(key);
        }
        return out;
    }

    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        // Buttons are matched by the text they show, so callers pass localized titles.
        for (const auto& button : alert->alertView()->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middleOf(*button));
                // Gives the alert time to close and the button's action time to run before the
                // test goes on.
                driver->advance(1);
                return;
            }
        FAIL() << "no alert button " << title;
    }

    // ---- Jobs

    // The job has handed back and the busy screen is gone.
    void waitForJob() {
        // The count is zero before a job starts as well as after it ends. If the start is delayed,
        // for example by a closing sheet, wait for a visible effect of the job first.
        ASSERT_TRUE(waitUntil([&] { return browser->busyScreenCount() == 0; }));
        driver->advance(0.5);
    }

    // ---- Rows as python3 reads them

    static std::string stored(const std::string& sql) {
        // The statement is pasted into a double-quoted Python string, so it must not contain
        // double quotes, backslashes or line breaks. Only the first column of the first row is
        // returned: "missing" when there is no row, and "None" for a NULL.
        std::string out = tervio::test::pythonOverStore("db = sqlite3.connect(path)\n"
                                                        "row = db.execute(\"" +
                                                        sql +
                                                        "\").fetchone()\n"
                                                        "print(row[0] if row else 'missing')\n");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    static uint32_t storedDisplayMode(uint64_t itemID) {
        // std::stoull throws on "missing" or "None", so an absent row ends the test instead of
        // passing for mode 0.
        return uint32_t(std::stoull(
            stored("SELECT display_mode FROM t_item WHERE id = " + std::to_string(itemID))));
    }
    static std::string storedShape(uint64_t itemID, const std::string& column) {
        // The column name becomes part of the statement as it is, and the value comes back as the
        // text Python prints, numbers included.
        return stored("SELECT " + column +
                      " FROM t_shape WHERE item_id = " + std::to_string(itemID));
    }

    // One record for each screen built, oldest first. Nothing here empties it, so a test that
    // opens several screens looks at the later indexes.
    std::vector<OfferedScreen> screens;
};

} // namespace styles_test
