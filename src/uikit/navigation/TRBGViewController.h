/*
 * Declares a screen that fills its view with a stored colour, and a controller that reports its
 * own dismissal to a weakly held delegate. The two classes do not depend on each other.
 */
#pragma once

#include <memory>

#include "ui/ViewController.h"

// A plain coloured placeholder screen.
class TRBGViewController : public platform::ViewController {
public:
    static std::shared_ptr<TRBGViewController> viewControllerWithBGColor(const platform::Color& c);

    const platform::Color& bgColor() const { return bgColor_; }
    // Changes the stored value alone: a view that loadView has already made keeps its old colour.
    void setBgColor(const platform::Color& c) { bgColor_ = c; }
    void loadView() override;
    std::string className() const override { return "TRBGViewController"; }

private:
    platform::Color bgColor_;
};

class KSViewController;

class KSViewControllerDelegate {
public:
    virtual ~KSViewControllerDelegate() = default;
    // Does nothing by default, so a delegate overrides it just when it cares.
    virtual void viewControllerDidDismiss(KSViewController& controller) { (void)controller; }
};

// A controller that tells its delegate after it was dismissed.
class KSViewController : public platform::ViewController {
public:
    std::shared_ptr<KSViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSViewControllerDelegate>& d) { delegate_ = d; }
    void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);
    std::string className() const override { return "KSViewController"; }

private:
    // Weak, so a controller does not keep its delegate alive; delegate() answers null once it is
    // gone.
    std::weak_ptr<KSViewControllerDelegate> delegate_;
};
