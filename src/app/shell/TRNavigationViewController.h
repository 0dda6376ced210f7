#pragma once

#include <memory>

#include "ui/NavigationController.h"

// The window's navigation: its own delegate and the delegate of its
// interactive pop gesture, which it keeps off while only the root screen is
// on the stack, so the main screen cannot be swiped away. Status bar and
// rotation follow the top screen. Main thread only; made with
// std::make_shared.
class TRNavigationViewController : public platform::NavigationController,
                                   public platform::NavigationControllerDelegate,
                                   public platform::GestureRecognizerDelegate {
public:
    explicit TRNavigationViewController(const std::shared_ptr<platform::ViewController>& root);

    void viewDidLoad() override;
    void pushViewControllerAnimated(const std::shared_ptr<platform::ViewController>& controller,
                                    bool animated) override;
    void
    navigationControllerDidShowViewControllerAnimated(platform::NavigationController& navigation,
                                                      platform::ViewController& controller,
                                                      bool animated) override;

    bool shouldAutorotate() const override;
    uint64_t supportedInterfaceOrientations() const override;
    platform::StatusBarStyle preferredStatusBarStyle() const override;

    // The chain of key commands ends at the application, which keeps no
    // delegate in it: the window's navigation hands them to the
    // application's delegate, which decides what the keyboard may do now.
    std::vector<platform::KeyCommand> keyCommands() const override;
    bool performKeyCommand(const platform::KeyCommand& command) override;

    std::string className() const override { return "TRNavigationViewController"; }
};
