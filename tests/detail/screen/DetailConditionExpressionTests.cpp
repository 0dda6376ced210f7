// The condition row of a feature-class rule on its detail screen: typing,
// ending the editing and inserting properties and functions at the cursor,
// on a real store in a window driven by the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detail/editors/TRExpressionEditorView.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

std::string conditionTestLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class DetailConditionTest : public DetailStoreTest {
protected:
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
        // The class was handed to the process-wide manager: later tests in
        // the same process must not find it there.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        DetailStoreTest::TearDown();
    }

    // A stored class with the given fields and one rule "Depth > 2", the
    // rule's screen in edit mode under the class, as the class screen
    // opens it.
    std::shared_ptr<TRDetailInfoViewController>
    ruleScreen(const std::vector<std::string>& fieldNames) {
        featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle("Wells");
        featureClass->setPreferType(TRFeatureClassPreferTypePoint);
        add(featureClass, TRUserCategoryIDUserRoot);
        TRUserFeatureClassManager::sharedManager().addFeatureClass(featureClass);
        for (const auto& name : fieldNames)
            featureClass->customPropertyRelations().push_back(
                TRPropertyRelationItem::relationWithPropertyAndValue(
                    TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                        0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeNumber, name),
                    nullptr));
        rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(std::string("Deep"));
        rule->setExpressionWithString("Depth > 2");
        featureClass->rules().push_back(rule);
        auto screen = openUnder(rule, featureClass, TRDetailOpenModeEdit);
        // A table of cases gets a fresh window per case.
        if (window) {
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
            navigation.reset();
            closeTestWindow(window, driver);
        }
        window = platform::Window::makeWindow(platform::Size{390, 844}, 1);
        navigation = std::make_shared<platform::NavigationController>(
            std::make_shared<platform::ViewController>());
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        navigation->pushViewControllerAnimated(screen, false);
        settle();
        return screen;
    }

    void settle() {
        platform::RunLoop::drainMain();
        driver->advance(0.5);
    }

    // The editor with its text and the cursor at a UTF-16 offset.
    static void typeAt(TRExpressionEditorView& editor, const std::string& text, int64_t cursor) {
        editor.setExpressionText(text);
        editor.textView()->setSelectedRange(platform::TextRange{cursor, cursor});
    }

    std::shared_ptr<TRSimpleTablePanelController> shownPanel(TRDetailInfoViewController& screen) {
        const auto& children = screen.childViewControllers();
        return children.empty()
                   ? nullptr
                   : std::dynamic_pointer_cast<TRSimpleTablePanelController>(children.back());
    }

    void choosePanelRow(TRSimpleTablePanelController& panel, uint64_t row) {
        panel.tableViewDidSelectRowAtIndexPath(
            *panel.tableView(), platform::IndexPath::indexPathForRowInSection(int64_t(row), 0));
        settle();
    }

    static std::vector<std::string> panelTitles(TRSimpleTablePanelController& panel) {
        std::vector<std::string> titles;
        for (uint64_t row = 0; row < panel.cellCount(); ++row)
            titles.push_back(panel.cellBlock()(row)->textLabel()->text());
        return titles;
    }

    std::shared_ptr<TRUserFeatureClass> featureClass;
    std::shared_ptr<TRUserFeatureClassRule> rule;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
};

// A chosen property goes in at the cursor as a reference; a property
// without a name inserts nothing. The rule follows and waits for Done.
TEST_F(DetailConditionTest, APickedPropertyIsInsertedAtTheCursor) {
    struct Case {
        const char* name;
        const char* before;
        int64_t cursor;
        const char* after;
        bool inserted;
    };
    const Case cases[] = {
        {"Depth", "x > 1 and ", 10, "x > 1 and [Depth]", true},
        {"Depth", " > 1", 0, "[Depth] > 1", true},
        {"", "x > 1", 5, "x > 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "' into '" + c.before + "'");
        auto screen = ruleScreen({"BlockName", c.name});
        auto editor = screen->expressionEditView();
        ASSERT_TRUE(editor->isEditing());
        typeAt(*editor, c.before, c.cursor);
        editor->onClickInsertProperty();
        auto panel = shownPanel(*screen);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->title(),
                  conditionTestLocalized("PropertyDetail_Condition_Choose_Property"));
        EXPECT_EQ(panelTitles(*panel), (std::vector<std::string>{"BlockName", c.name}));
        choosePanelRow(*panel, 1);
        EXPECT_EQ(editor->expressionText(), c.after);
        EXPECT_EQ(rule->expressionString().value_or("(none)"), c.inserted ? c.after : "Depth > 2");
        EXPECT_EQ(screen->needToApplyFeatureClassWhileDone(), c.inserted);
    }
}

// Without properties there is nothing to offer: an alert says so and the
// condition stays.
TEST_F(DetailConditionTest, AClassWithoutPropertiesShowsTheNoPropertyAlert) {
    auto screen = ruleScreen({});
    auto editor = screen->expressionEditView();
    editor->onClickInsertProperty();
    settle();
    const auto& alerts = KSPopAlertController::currentVisibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ((*alerts.begin())->alertTitle().value_or(""),
              conditionTestLocalized("StyleRule_Message_No_Property_To_Pick_TT"));
    EXPECT_EQ(shownPanel(*screen), nullptr);
    EXPECT_EQ(rule->expressionString().value_or(""), "Depth > 2");
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
}

// The function list: the method-style entries first, then the others in
// order; a chosen one goes in exactly as listed, brackets included.
TEST_F(DetailConditionTest, APickedFunctionIsInsertedLiterally) {
    auto screen = ruleScreen({"Depth"});
    auto editor = screen->expressionEditView();
    typeAt(*editor, "Depth > ", 8);
    editor->onClickInsertFunction();
    auto panel = shownPanel(*screen);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), conditionTestLocalized("PropertyDetail_Condition_Choose_Function"));
    auto titles = panelTitles(*panel);
    ASSERT_EQ(titles.size(), 37u);
    EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 6),
              (std::vector<std::string>{".beginswith(x)", ".contains(x)", ".endswith(x)",
                                        ".isin(x[,...])", ".matches(x)", "abs(x)"}));
    EXPECT_EQ(titles.back(), "year(x)");
    auto absCell = panel->cellBlock()(5);
    auto* detail = absCell->detailTextLabel();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(),
              conditionTestLocalized("PropertyDetail_Condition_Expression_Abs_MSG"));

    auto max = std::find(titles.begin(), titles.end(), "max(x, y[,...])");
    ASSERT_NE(max, titles.end());
    choosePanelRow(*panel, uint64_t(max - titles.begin()));
    EXPECT_EQ(editor->expressionText(), "Depth > max(x, y[,...])");
    EXPECT_EQ(rule->expressionString().value_or(""), "Depth > max(x, y[,...])");
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
}

// An edit report that leaves the text as it was (an input method composing)
// touches neither the rule nor the flag; a changed text does both; ending
// the editing always raises the flag.
TEST_F(DetailConditionTest, OnlyChangedTextOrTheEndOfEditingRaisesTheFlag) {
    auto screen = ruleScreen({"Depth"});
    auto editor = screen->expressionEditView();
    auto compiled = rule->expression();
    editor->textViewDidChange(*editor->textView());
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
    EXPECT_EQ(rule->expression(), compiled);

    editor->textViewDidEndEditing(*editor->textView());
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
    EXPECT_EQ(rule->expressionString().value_or(""), "Depth > 2");

    screen->setNeedToApplyFeatureClassWhileDone(false);
    typeAt(*editor, "Depth > 2", 9);
    editor->textView()->insertText("0");
    EXPECT_EQ(rule->expressionString().value_or(""), "Depth > 20");
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
}

// A condition growing by a line makes the table measure its rows again
// and remember the new height.
TEST_F(DetailConditionTest, TextGrowingByALineChangesTheRowHeight) {
    auto screen = ruleScreen({"Depth"});
    auto editor = screen->expressionEditView();
    double before = screen->lastExpressionEditViewHeight();
    editor->textView()->setSelectedRange(platform::TextRange{9, 9});
    editor->textView()->insertText(" and\nDepth < 9");
    settle();
    EXPECT_GT(screen->lastExpressionEditViewHeight(), before + 1);
    auto& table = *screen->tableView();
    auto cell = table.cellForRowAtIndexPath(
        platform::IndexPath::indexPathForRowInSection(0, TRDetailInfoSectionConditionExpression));
    ASSERT_TRUE(cell);
    EXPECT_NEAR(cell->frame().height, screen->lastExpressionEditViewHeight(), 1.5);
}

} // namespace
