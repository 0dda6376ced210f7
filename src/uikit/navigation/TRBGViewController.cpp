/*
 * Builds a screen filled with one colour, and passes word of a dismissal on to a controller's
 * delegate.
 */
#include "uikit/navigation/TRBGViewController.h"

#include "platform/Device.h"

std::shared_ptr<TRBGViewController>
TRBGViewController::viewControllerWithBGColor(const platform::Color& c) {
    auto vc = std::make_shared<TRBGViewController>();
    vc->bgColor_ = c;
    return vc;
}

void TRBGViewController::loadView() {
    const auto device = platform::currentDevice();
    // Sized to the whole screen; the colour is read here, once, when the view is made.
    auto v = std::make_shared<platform::View>(
        platform::Rect{0, 0, device.screenWidth, device.screenHeight});
    v->setBackgroundColor(bgColor_);
    setView(v);
}

void KSViewController::dismissViewControllerAnimatedCompletion(bool animated,
                                                               std::function<void()> completion) {
    platform::ViewController::dismissViewControllerAnimatedCompletion(animated,
                                                                      std::move(completion));
    // Told once the base call returns, separately from the completion. The locked pointer keeps
    // the delegate alive during the call.
    if (auto d = delegate())
        d->viewControllerDidDismiss(*this);
}
