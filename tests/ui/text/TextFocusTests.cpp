// One caret, in the text input that has the focus: a field or text view
// that leaves its window while editing (a table reloading its rows) or is
// dropped by a forced end of editing stops editing, so that it draws no
// caret and a later becomeFirstResponder really makes it the first
// responder. And the Esc key: offered to the shown views front to back,
// never typed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Text.h"
#include "support/WindowSurfaceTest.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// The caret's blue, as a person sees it: no other part of a plain field
// on a white page draws it.
bool textFocusIsCaretBlue(const uint8_t* p) {
    return p[0] < 40 && p[1] > 100 && p[1] < 145 && p[2] > 225;
}

// Pixels of the caret's blue inside a rect of the window (one pixel a
// point).
int textFocusCaretPixels(Window& window, const Rect& rect) {
    window.layoutPass();
    auto bitmap = window.renderBitmap();
    if (!bitmap)
        return -1;
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    int count = 0;
    for (int y = int(rect.y); y < int(rect.maxY()); ++y)
        for (int x = int(rect.x); x < int(rect.maxX()); ++x)
            if (x >= 0 && y >= 0 && x < int(bitmap->width()) && y < int(bitmap->height()) &&
                textFocusIsCaretBlue(&rgba[(size_t(y) * bitmap->width() + size_t(x)) * 4]))
                ++count;
    return count;
}

class EndingDelegate : public TextFieldDelegate {
public:
    bool refuseEnd = false;
    int ended = 0;
    bool textFieldShouldEndEditing(TextField&) override { return !refuseEnd; }
    void textFieldDidEndEditing(TextField&) override { ++ended; }
};

// Three fields in a row holder, as the directions screen's conditions
// sit in a table cell.
class TextFocusTest : public WindowViewsTest {
protected:
    void SetUp() override {
        setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
        WindowViewsTest::SetUp();
        page = View::make(Rect{0, 0, 390, 844});
        page->setBackgroundColor(Color::whiteColor());
        window->addSubview(page);
        holder = View::make(Rect{0, 100, 390, 200});
        page->addSubview(holder);
        for (int i = 0; i < 3; ++i) {
            auto field = std::make_shared<TextField>(Rect{20, 10 + 50.0 * i, 300, 40});
            field->setText("row " + std::to_string(i));
            field->setDelegate(delegate);
            holder->addSubview(field);
            fields.push_back(field);
        }
        driver->settle();
    }
    // Where each field's caret shows, in the window.
    int caretPixelsOf(const TextField& field) {
        return textFocusCaretPixels(*window, field.convertRectToView(field.bounds(), nullptr));
    }
    std::string editingFields() const {
        std::string text;
        for (size_t i = 0; i < fields.size(); ++i)
            text += fields[i]->isEditing() ? std::to_string(i) : "-";
        return text;
    }

    std::shared_ptr<View> page;
    std::shared_ptr<View> holder;
    std::vector<std::shared_ptr<TextField>> fields;
    std::shared_ptr<EndingDelegate> delegate = std::make_shared<EndingDelegate>();
};

} // namespace

TEST_F(TextFocusTest, AFieldThatLeftTheWindowEditingDrawsNoCaretAndTakesTheFocusAgain) {
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    EXPECT_GT(caretPixelsOf(*fields[0]), 10);
    // The rows' holder leaves and comes back, as a table reload does.
    holder->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(fields[0]->isEditing());
    // Not called back in the middle of the tree's change (a delegate that
    // reloads a table there would pull the cells from under the reload).
    EXPECT_EQ(delegate->ended, 0);
    page->addSubview(holder);
    EXPECT_EQ(editingFields(), "---");
    EXPECT_EQ(caretPixelsOf(*fields[0]), 0);

    // The focus moves on: one field edits, one caret shows, and typing
    // reaches that field only.
    ASSERT_TRUE(fields[2]->becomeFirstResponder());
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    EXPECT_EQ(editingFields(), "-1-");
    EXPECT_EQ(caretPixelsOf(*fields[0]), 0);
    EXPECT_GT(caretPixelsOf(*fields[1]), 10);
    EXPECT_EQ(caretPixelsOf(*fields[2]), 0);
    EXPECT_TRUE(driver->typeText("x"));
    EXPECT_EQ(fields[0]->text(), "row 0");
    EXPECT_EQ(fields[1]->text(), "row 1x");
    EXPECT_EQ(fields[2]->text(), "row 2");

    // The first field takes the focus again for real.
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    EXPECT_EQ(window->firstResponder(), fields[0].get());
    EXPECT_EQ(editingFields(), "0--");
    EXPECT_TRUE(driver->typeText("y"));
    EXPECT_EQ(fields[0]->text(), "row 0y");
}

TEST_F(TextFocusTest, AForcedEndOfEditingEndsEvenARefusingField) {
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    delegate->refuseEnd = true;
    EXPECT_FALSE(page->endEditing(false));
    EXPECT_TRUE(fields[1]->isEditing());
    EXPECT_TRUE(page->endEditing(true));
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(fields[1]->isEditing());
    EXPECT_EQ(delegate->ended, 0);
    EXPECT_EQ(caretPixelsOf(*fields[1]), 0);
    // Typing goes nowhere now.
    EXPECT_FALSE(driver->typeText("z"));
    EXPECT_EQ(fields[1]->text(), "row 1");
    delegate->refuseEnd = false;
}

TEST_F(TextFocusTest, ATextViewThatLeftTheWindowStopsEditing) {
    auto view = std::make_shared<TextView>(Rect{20, 400, 300, 120});
    view->setText("notes");
    page->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_TRUE(view->isEditing());
    view->removeFromSuperview();
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(window->firstResponder(), nullptr);
    page->addSubview(view);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    EXPECT_FALSE(view->isEditing());
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_EQ(window->firstResponder(), view.get());
    EXPECT_EQ(editingFields(), "---");
    view->removeFromSuperview();
}

namespace {

// A view that closes on Esc while it is open, logging the order asked.
class EscapeView : public View {
public:
    EscapeView(const Rect& frame, std::string name, std::shared_ptr<std::string> log)
        : View(frame), name_(std::move(name)), log_(std::move(log)) {}
    bool open = true;
    bool accessibilityPerformEscape() override {
        *log_ += name_ + (open ? "!" : "") + " ";
        if (!open)
            return false;
        open = false;
        return true;
    }

private:
    std::string name_;
    std::shared_ptr<std::string> log_;
};

} // namespace

TEST_F(TextFocusTest, EscGoesToTheFrontmostViewThatClosesAndIsNeverTyped) {
    auto log = std::make_shared<std::string>();
    auto back = std::make_shared<EscapeView>(Rect{0, 0, 390, 400}, "back", log);
    auto menu = std::make_shared<EscapeView>(Rect{10, 10, 100, 100}, "menu", log);
    auto inner = std::make_shared<EscapeView>(Rect{0, 0, 50, 50}, "inner", log);
    auto hidden = std::make_shared<EscapeView>(Rect{0, 0, 50, 50}, "hidden", log);
    auto alert = std::make_shared<EscapeView>(Rect{0, 0, 390, 844}, "alert", log);
    hidden->setHidden(true);
    page->addSubview(back);
    back->addSubview(menu);
    menu->addSubview(inner);
    inner->open = false;
    window->addSubview(alert);
    window->addSubview(hidden);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());

    // The alert, last on the window, closes first; a hidden view is not
    // asked. Then the menu's own subview is asked before the menu.
    EXPECT_TRUE(driver->pressKey("\x1b"));
    EXPECT_EQ(*log, "alert! ");
    log->clear();
    EXPECT_TRUE(driver->pressKey("\x1b"));
    EXPECT_EQ(*log, "alert inner menu! ");
    log->clear();
    EXPECT_TRUE(driver->pressKey("\x1b"));
    EXPECT_EQ(*log, "alert inner menu back! ");
    log->clear();
    // Nothing left to close: the key is not handled and types nothing.
    EXPECT_FALSE(driver->pressKey("\x1b"));
    EXPECT_EQ(fields[0]->text(), "row 0");
    alert->removeFromSuperview();
    hidden->removeFromSuperview();
}
