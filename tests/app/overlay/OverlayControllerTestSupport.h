#pragma once

// The overlay under test: a small form that stacks the rows, the tools and
// the close button in the view it is shown in and holds its animations
// until the test ends them, and a main screen that records what the overlay
// tells it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "model/item/TRItem.h"
#include "platform/Format.h"

namespace overlay_test {

class StackedOverlayForm : public TROnMapOverlayViewController {
public:
    using TROnMapOverlayViewController::TROnMapOverlayViewController;

    void addViewsToPresenteeView(const std::shared_ptr<platform::View>& view) override {
        view->addSubview(infoViewContainer());
        view->addSubview(toolViewContainer());
        view->addSubview(closeButton());
        TROnMapOverlayViewController::addViewsToPresenteeView(view);
    }
    void removeViewsFromPresenteeView() override {
        infoViewContainer()->removeFromSuperview();
        toolViewContainer()->removeFromSuperview();
        closeButton()->removeFromSuperview();
        TROnMapOverlayViewController::removeViewsFromPresenteeView();
    }
    void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                       const platform::Rect& targetRect) override {
        ++layouts;
        const double width = viewport.width;
        const double rows =
            infoViewContainer()->contentSizeThatFits(platform::Size{width, 10000}).height;
        infoViewContainer()->setFrame(platform::Rect{viewport.x, viewport.y, width, rows});
        const double tools =
            toolViewContainer()->contentSizeThatFits(platform::Size{width, 10000}).height;
        toolViewContainer()->setFrame(platform::Rect{viewport.x, viewport.y + rows, width, tools});
        closeButton()->setFrame(platform::Rect{viewport.x + width - kCloseButtonSide, viewport.y,
                                               kCloseButtonSide, kCloseButtonSide});
        infoViewContainer()->layoutIfNeeded();
        toolViewContainer()->layoutIfNeeded();
        TROnMapOverlayViewController::resizeToFitViewportTargetRect(viewport, targetRect);
    }
    void playPresentAnimationWithCompletion(std::function<void()> completion) override {
        ++presentAnimations;
        pendingPresent = std::move(completion);
        if (instantAnimations)
            finishPresent();
    }
    void playDismissAnimationWithCompletion(std::function<void()> completion) override {
        ++dismissAnimations;
        pendingDismiss = std::move(completion);
        if (instantAnimations)
            finishDismiss();
    }
    void finishPresent() {
        if (auto done = std::exchange(pendingPresent, nullptr))
            done();
    }
    void finishDismiss() {
        if (auto done = std::exchange(pendingDismiss, nullptr))
            done();
    }

    bool instantAnimations = true;
    int layouts = 0;
    int presentAnimations = 0;
    int dismissAnimations = 0;
    std::function<void()> pendingPresent;
    std::function<void()> pendingDismiss;
};

// Every call as a line: "<call> <item title or ->".
class RecordingOverlayOwner : public TROnMapOverlayViewControllerDelegate {
public:
    void controllerDidSelectToShowDetailOfItem(const Controller&, const Item& item) override {
        note("detail", item);
    }
    bool controllerEnableShowStyleOfItem(const Controller&, const Item&) override {
        return enableStyle;
    }
    void controllerDidSelectToShowStyleOfItem(const Controller&, const Item& item) override {
        note("style", item);
    }
    void controllerDidDidTapPhotoOfItem(const Controller&, const Item& item) override {
        note("photo", item);
    }
    void controllerDidSelectedOperationOfIDOnItem(const Controller&, int64_t operationID,
                                                  const Item& item) override {
        note(KSFormat("operation %lld", (long long)operationID), item);
    }
    void controllerDidClickBelongsToOnItemWithParentItem(const Controller&, const Item& item,
                                                         const Item& parent) override {
        note("belongs to " + (parent ? parent->title().value_or("") : std::string("-")), item);
    }
    void controllerDidClickFeatureClassOnItemWithFeatureClass(
        const Controller&, const Item& item, const std::shared_ptr<TRUserFeatureClass>&) override {
        note("feature class", item);
    }
    void controllerDidDismiss(const Controller&) override { calls.push_back("dismissed"); }
    void controllerDidAppear(const Controller&) override { calls.push_back("appeared"); }
    void controllerWillChangeOccupySize(const Controller&) override { ++occupySizeChanges; }
    bool controllerHeadingInfoIsValid(const Controller&) override { return true; }
    double contentMarginTopForController(const Controller&) override { return 0; }
    double contentMarginBottomForController(const Controller&) override { return 0; }
    double contentMarginLeftForController(const Controller&) override { return 0; }
    double contentMarginRightForController(const Controller&) override { return 0; }

    std::vector<std::string> calls;
    int occupySizeChanges = 0;
    bool enableStyle = false;

private:
    void note(const std::string& call, const Item& item) {
        calls.push_back(call + " " + (item ? item->title().value_or("") : std::string("-")));
    }
};

// The view IDs of a container's subviews, in order.
inline std::vector<int64_t> overlayViewIDs(const KSContainerView& container) {
    std::vector<int64_t> ids;
    for (const auto& view : container.containerSubviews())
        if (auto* keyed = KSContainerView::containerSubviewOf(view.get()))
            ids.push_back(keyed->viewID());
    return ids;
}

} // namespace overlay_test
