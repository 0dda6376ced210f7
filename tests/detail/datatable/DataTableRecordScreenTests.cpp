// The records of a data-table item kept in a real store: opened from the
// item's detail screen, paged with Previous and Next, and each value's sheet
// of copy, web link and call, all through taps of the test driver.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "detail/datatable/TRDataTableItemDataViewController.h"
#include "detail/model/TRDetailCellID.h"
#include "detail/model/TRDetailInfoSection.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/StackScreenTest.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

using platform::IndexPath;
using Screen = TRDataTableItemDataViewController;
using Record = std::vector<std::string>;

std::string dataTableText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class DataTableRecordTest : public TRStackScreenTest {
protected:
    void SetUp() override {
        TRStackScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        // Every URL asked to open is kept; what can open is up to the test.
        platform::Application::shared().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        platform::Application::shared().setURLCanOpenChecker(
            [this](const std::string& url) { return url.find(refusedPart) == std::string::npos; });
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        platform::Application::shared().setURLOpener(nullptr);
        platform::Application::shared().setURLCanOpenChecker(nullptr);
        TRStackScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRUserDataDAO::destorySharedDAO();
    }

    // A data table stored under the root with these fields and records,
    // then read back as the store hands it out.
    static std::shared_ptr<TRUserDataTableItem> storedTable(const std::string& title,
                                                            const std::vector<std::string>& fields,
                                                            const std::vector<Record>& records) {
        auto table = std::make_shared<TRUserDataTableItem>();
        table->setTitle(title);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addDataTableItemWithFieldNamesToParentOfID(table, fields,
                                                                  TRUserCategoryIDUserRoot, e);
        })) << error.description();
        for (const auto& record : records) {
            TRDataTableDAO::RowValues values;
            for (size_t i = 0; i < fields.size(); ++i)
                values[fields[i]] = record[i];
            EXPECT_TRUE(table->addValues(values, &error)) << error.description();
        }
        std::shared_ptr<TRItem> read;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            read = dao.itemOfIDWithDetail(table->itemID(), true, &error);
        });
        auto stored = std::dynamic_pointer_cast<TRUserDataTableItem>(read);
        EXPECT_NE(stored, nullptr) << error.description();
        return stored;
    }

    std::shared_ptr<Screen> showRecords(const std::shared_ptr<TRUserDataTableItem>& table) {
        auto screen = std::make_shared<Screen>(table);
        pushOnStack(screen);
        return screen;
    }

    std::shared_ptr<TRButtonToolView> tool(Screen& screen, int64_t viewID) {
        return screen.footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
    }
    bool enabled(Screen& screen, int64_t viewID) {
        auto button = tool(screen, viewID);
        return button && button->button()->isEnabled();
    }
    void tapTool(Screen& screen, int64_t viewID) {
        auto button = tool(screen, viewID);
        ASSERT_NE(button, nullptr) << "no tool " << viewID;
        driver->tap(middle(inWindow(*button->button())));
        driver->advance(1);
    }
    // The header as shown.
    static std::string header(Screen& screen) {
        auto title = std::dynamic_pointer_cast<TRTitleHeaderView>(screen.headerView());
        return title ? title->titleLabel()->text() : std::string("<no header>");
    }
    // Each row's field name and value as shown.
    static std::vector<std::pair<std::string, std::string>> rows(Screen& screen) {
        std::vector<std::pair<std::string, std::string>> shown;
        auto& table = *screen.tableView();
        for (int64_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = table.cellForRowAtIndexPath({0, row});
            if (!cell)
                shown.emplace_back("<no cell>", "");
            else
                shown.emplace_back(cell->textLabel()->text(), cell->detailTextLabel()->text());
        }
        return shown;
    }
    void tapRow(Screen& screen, int64_t row) {
        auto cell = screen.tableView()->cellForRowAtIndexPath({0, row});
        ASSERT_NE(cell, nullptr) << "no cell " << row;
        driver->tap(middle(inWindow(*cell)));
        driver->advance(1);
    }
    // The titles of the shown sheet's actions, its cancel entry left out.
    static std::vector<std::string> actionTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    titles.push_back(action->title());
        return titles;
    }
    void tapAction(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << title;
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middle(inWindow(*button)));
                driver->advance(1);
                return;
            }
        FAIL() << "no action " << title;
    }

    std::vector<std::string> opened;
    std::string refusedPart = "refused.example";
};

// Three records open at the first; Next pages to the last, where it stops
// (the disabled button and the operation itself); Previous goes back; Back
// returns to the detail screen the records were opened from.
TEST_F(DataTableRecordTest, OpensFromTheDetailScreenAndPagesOneRecordAtATime) {
    auto table = storedTable("Wells", {"Site", "Depth"},
                             {{"North well", "42.5"}, {"Mill pond", "7.8"}, {"Old quarry", "18"}});
    ASSERT_NE(table, nullptr);
    auto detail = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        table, TRDetailOpenModeView, nullptr);
    pushOnStack(detail);
    const auto& informations = detail->informations();
    int64_t dataRow = -1;
    for (size_t i = 0; i < informations.size(); ++i)
        if (informations[i]->cellID() == TRDetailCellIDData)
            dataRow = int64_t(i);
    ASSERT_GE(dataRow, 0);
    detail->tableViewDidSelectRowAtIndexPath(*detail->tableView(),
                                             {TRDetailInfoSectionInformations, dataRow});
    driver->advance(1);
    auto screen = std::dynamic_pointer_cast<Screen>(topScreen());
    ASSERT_NE(screen, nullptr);

    struct Page {
        std::string header;
        bool previous, next;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    auto expectPage = [&](const Page& page) {
        EXPECT_EQ(header(*screen), page.header);
        EXPECT_EQ(enabled(*screen, Screen::kPreviousToolViewID), page.previous);
        EXPECT_EQ(enabled(*screen, Screen::kNextToolViewID), page.next);
        EXPECT_EQ(rows(*screen), page.rows);
    };
    const Page first{"Wells (1/3)", false, true, {{"Site", "North well"}, {"Depth", "42.5"}}};
    const Page second{"Wells (2/3)", true, true, {{"Site", "Mill pond"}, {"Depth", "7.8"}}};
    const Page last{"Wells (3/3)", true, false, {{"Site", "Old quarry"}, {"Depth", "18"}}};
    {
        SCOPED_TRACE("opened");
        expectPage(first);
    }
    tapTool(*screen, Screen::kNextToolViewID);
    tapTool(*screen, Screen::kNextToolViewID);
    {
        SCOPED_TRACE("two taps on Next");
        expectPage(last);
    }
    tapTool(*screen, Screen::kNextToolViewID);
    screen->didSelectToolView(*tool(*screen, Screen::kNextToolViewID));
    driver->advance(1);
    {
        SCOPED_TRACE("Next at the last record");
        expectPage(last);
        EXPECT_EQ(screen->currentDataIndex(), 2u);
    }
    tapTool(*screen, Screen::kPreviousToolViewID);
    {
        SCOPED_TRACE("Previous");
        expectPage(second);
    }
    tapTool(*screen, Screen::kPreviousToolViewID);
    screen->didSelectToolView(*tool(*screen, Screen::kPreviousToolViewID));
    driver->advance(1);
    {
        SCOPED_TRACE("Previous at the first record");
        expectPage(first);
    }
    tapTool(*screen, TRBasicViewController::kBackToolViewID);
    EXPECT_EQ(topScreen(), detail);
}

// The sheet offers copying always, the web link only for an http(s) value
// (in any letter case) that makes a URL the system opens, and a call only
// for a phone-like value whose digits without blanks make a URL.
TEST_F(DataTableRecordTest, ValueSheetOffersCopyLinkAndCallByTheValue) {
    const std::string copy = dataTableText("Detail_Custom_Property_String_Operation_CopyValue");
    const std::string open = dataTableText("Open_HTTP_URL");
    auto call = [](const std::string& value) {
        return KSFormat(dataTableText("Make_PhoneCall"), value);
    };
    struct Case {
        std::string value;
        std::vector<std::string> actions;
        // The URL the last action opens; empty: it copies.
        std::string url;
    };
    const std::vector<Case> cases = {
        {"HTTPS://example.com/a", {copy, open}, "HTTPS://example.com/a"},
        {"http://example.com/with blank", {copy}, ""},
        {"https://refused.example/a", {copy}, ""},
        {"ftp://x", {copy}, ""},
        {"+49 30 1234567", {copy, call("+49 30 1234567")}, "tel://+49301234567"},
        {"030-123 4567", {copy, call("030-123 4567")}, "tel://030-1234567"},
        // Phone-like, but a vertical bar makes no URL.
        {"030 123|4567", {copy}, ""},
        {"1234", {copy}, ""},
        {"  Old quarry\t", {copy}, ""},
    };
    std::vector<std::string> fields;
    Record record;
    for (size_t i = 0; i < cases.size(); ++i) {
        fields.push_back(KSFormat("Field %d", int(i + 1)));
        record.push_back(cases[i].value);
    }
    auto screen = showRecords(storedTable("Contacts", fields, {record}));
    auto& pasteboard = platform::Pasteboard::generalPasteboard();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.value);
        opened.clear();
        pasteboard.setString("before");
        tapRow(*screen, int64_t(i));
        EXPECT_EQ(actionTitles(), c.actions);
        if (c.url.empty()) {
            ASSERT_NO_FATAL_FAILURE(tapAction(copy));
            // The value as stored, blanks and all.
            EXPECT_EQ(pasteboard.string(), c.value);
            EXPECT_TRUE(opened.empty());
        } else {
            ASSERT_NO_FATAL_FAILURE(tapAction(c.actions.back()));
            EXPECT_EQ(opened, std::vector<std::string>{c.url});
            EXPECT_EQ(pasteboard.string(), "before");
        }
        // The sheet's completion deselects the row.
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
    }
}

// The sheet's title puts a value of more than 32 characters (counted as the
// platform counts them, not in bytes) on a line of its own; a value of only
// blanks and tabs shows no sheet and its row is let go.
TEST_F(DataTableRecordTest, SheetTitleLinesAndBlankValues) {
    const std::string caption = dataTableText("Value");
    std::string accented;
    for (int i = 0; i < 32; ++i)
        accented += "\xC3\xA9"; // é: 32 characters in 64 bytes
    struct Case {
        std::string value;
        std::optional<std::string> title; // none: no sheet
    };
    const std::vector<Case> cases = {
        {std::string(32, 'a'), caption + ": \"" + std::string(32, 'a') + "\""},
        {std::string(33, 'a'), caption + ":\n\"" + std::string(33, 'a') + "\""},
        {accented, caption + ": \"" + accented + "\""},
        {" \t  ", std::nullopt},
        {"", std::nullopt},
    };
    std::vector<std::string> fields;
    Record record;
    for (size_t i = 0; i < cases.size(); ++i) {
        fields.push_back(KSFormat("Line %d", int(i + 1)));
        record.push_back(cases[i].value);
    }
    auto screen = showRecords(storedTable("Notes", fields, {record}));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(KSFormat("row %d", int(i)));
        tapRow(*screen, int64_t(i));
        auto alert = shownAlert();
        if (!c.title) {
            EXPECT_EQ(alert, nullptr);
            EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_FALSE(alert->alertTitle());
        EXPECT_EQ(alert->alertMessage(), c.title);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(1);
    }
}

} // namespace
