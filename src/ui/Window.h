#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "ui/View.h"

namespace platform {

class ViewController;

// Orientations of the interface, numbered as the status bar's.
enum class InterfaceOrientation : int32_t {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
};

// The root of a view tree on the screen: its size and scale, the unsafe
// borders, the orientation, the first responder and the root controller.
// The key window's size and scale are the main screen's
// (platform::mainScreenSize, the device's window width). It delivers
// touches (hit testing, then gesture recognisers, then views), key presses
// and typed text, runs the layout pass and renders itself headless.
class Window : public View {
public:
    // Posted (object: the window) after the orientation changed; user info
    // "orientation" (the new one) and "oldOrientation".
    static constexpr const char* orientationDidChangeNotification =
        "WindowInterfaceOrientationDidChangeNotification";

    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    static std::shared_ptr<Window> makeWindow(Size size, double scale = 2);

    // All windows alive, oldest first, and the key one.
    static std::vector<std::shared_ptr<Window>> windows();
    static std::shared_ptr<Window> keyWindow();
    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // Size in points (the window's bounds) and scale (pixels per point).
    Size size() const { return Size{bounds().width, bounds().height}; }
    void setSize(Size size);
    double scale() const { return scale_; }
    void setScale(double scale);
    // The unsafe borders of the screen (status bar, home indicator).
    EdgeInsets windowSafeAreaInsets() const { return safeArea_; }
    void setWindowSafeAreaInsets(const EdgeInsets& insets);

    // Landscape whenever wider than tall; setting an orientation of the
    // other kind swaps width and height.
    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(InterfaceOrientation orientation);
    bool isLandscape() const;

    // The root controller: its view fills the window (ViewController.cpp
    // installs it).
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<ViewController>& controller);

    // The first responder of this window (not retained).
    Responder* firstResponder() const;
    // For Responder: records the new first responder, or none.
    void setFirstResponderRecord(Responder* responder);
    // The Esc key: offered to the shown views front to back (a later
    // subview before an earlier one, subviews before their superview) until
    // one closes as its cancel button would; answers whether one did.
    bool performEscape();

    Responder* nextResponder() const override;
    Window* responderWindow() const override { return const_cast<Window*>(this); }

    // Touch delivery: each began touch is hit tested and keeps its view;
    // recognisers see the touches first and decide what the views get.
    void sendEvent(const Event& event);
    // Delivers touches to their views' handlers now (the recognisers'
    // dispatch calls this, later too for delayed touches). A view with
    // multiple touch off gets only one finger at a time.
    void deliverTouchesToViews(TouchPhase phase, const TouchList& touches, const Event& event);
    // A key press: the first key command that matches, along the responder
    // chain from the first responder (or the root controller's view); "\b"
    // deletes backward in text input. Answers whether something handled it.
    bool handleKeyPress(const std::string& input, uint64_t modifierFlags);
    // Typed text to the first responder when it takes text.
    bool typeText(const std::string& text);

    // The layout pass: runs every pending layoutSubviews, top-down. It runs
    // by itself from the main queue after a setNeedsLayout (host clock) and
    // from the test driver.
    void layoutPass();
    bool needsLayoutPass() const { return layoutPassPending_; }
    void scheduleLayoutPass();

    // Headless rendering at the window's scale (size x scale pixels);
    // unchanged views come from their caches, an unchanged window from the
    // last image.
    std::shared_ptr<const Bitmap> renderBitmap();
    bool writePNG(const std::string& path, KSError* error);
    // What lies above views whose pixels the host draws over the window
    // (web pages): what is painted after the first of them, transparent
    // elsewhere, each later one clearing what lies under it. For the host
    // to lay over those pages; nothing when none of them is drawn.
    std::shared_ptr<const Bitmap> renderBitmapAbove(const std::vector<const View*>& covers);

    std::string className() const override { return "Window"; }

private:
    friend class ViewController;
    void screenChanged();
    bool viewHasActiveTouch(const View* view) const;

    double scale_ = 2;
    EdgeInsets safeArea_;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    std::shared_ptr<ViewController> root_;
    std::weak_ptr<Responder> firstResponder_;
    bool layoutPassPending_ = false;
    uint64_t renderedGeneration_ = 0;
    std::shared_ptr<const Bitmap> rendered_;
    uint64_t renderedAboveGeneration_ = 0;
    std::vector<const View*> renderedAboveCovers_;
    std::shared_ptr<const Bitmap> renderedAbove_;
    // Touches delivered to views and not yet ended.
    std::vector<std::weak_ptr<Touch>> viewTouches_;
};

} // namespace platform
