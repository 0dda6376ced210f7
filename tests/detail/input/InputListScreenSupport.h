#pragma once

#include <memory>
#include <string>
#include <vector>

#include "detail/input/TRInputTextsViewController.h"
#include "ui/NavigationController.h"
#include "uikit/screen/TRScreenTestSupport.h"

// A phone window with a navigation stack whose root is a plain screen; the
// screen under test is pushed on it, so its pops show.
class TRInputListScreenTest : public TRScreenTest {
protected:
    void pushOnStack(const std::shared_ptr<TRBasicViewController>& pushed) {
        makeWindow(platform::Size{390, 844});
        stackRoot = std::make_shared<TRTestScreen>();
        stackRoot->setTitle("Root");
        stack = std::make_shared<platform::NavigationController>(stackRoot);
        window->setRootViewController(stack);
        driver->settle();
        stackRoot->pushViewControllerAnimated(pushed, false);
        driver->advance(1);
    }
    std::shared_ptr<platform::ViewController> topScreen() const {
        return stack ? stack->topViewController() : nullptr;
    }
    void tapView(const platform::View& view) { driver->tap(middle(inWindow(view))); }
    // Taps the shown alert's button and lets it close.
    void closeAlertWithButton(size_t index) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        ASSERT_LT(index, view->buttons().size());
        tapView(*view->buttons()[index]);
        driver->advance(1);
    }
    void TearDown() override {
        stackRoot.reset();
        stack.reset();
        TRScreenTest::TearDown();
    }

    std::shared_ptr<TRTestScreen> stackRoot;
    std::shared_ptr<platform::NavigationController> stack;
};

// Keeps what the list screen hands on.
class TRInputListRecorder : public TRInputTextsViewControllerDelegate {
public:
    void inputTextsViewControllerDidClickKeyOperationWithValues(
        TRInputTextsViewController&, const std::vector<std::string>& values) override {
        results.push_back(values);
    }
    std::vector<std::vector<std::string>> results;
};
