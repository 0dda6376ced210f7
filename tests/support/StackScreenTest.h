#pragma once

#include <memory>

#include "ui/NavigationController.h"
#include "uikit/screen/TRScreenTestSupport.h"

// A phone window with a navigation stack whose root is a plain screen; the
// screen under test is pushed on it, so its pops show.
class TRStackScreenTest : public TRScreenTest {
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
    void TearDown() override {
        stackRoot.reset();
        stack.reset();
        TRScreenTest::TearDown();
    }

    std::shared_ptr<TRTestScreen> stackRoot;
    std::shared_ptr<platform::NavigationController> stack;
};
