/*
 * Keeps the list of living windows and the key window, and runs each window's input, layout and
 * rendering. Touches are sorted by phase, tied to a view and its recognizers when they begin, and
 * go through the gesture dispatcher before views get them; keys walk the responder chain. Layout
 * is asked for through layoutPassPending_ and runs later on the main queue, or sooner when a
 * render finds it waiting. Finished bitmaps are kept and handed out again while the view
 * generation stands and no animation runs.
 */
#include "ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "foundation/files/KSFileSync.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Screen.h"
#include "ui/Application.h"
#include "ui/GestureRecognizer.h"
#include "ui/UIThreadCheck.h"
#include "ui/ViewInternal.h"

namespace platform {
namespace {

// Holds plain pointers and owns nothing: a window enters in its constructor and must leave in its
// destructor, or the list would point at freed memory.
struct WindowRegistry {
    std::vector<Window*> windows; // alive, oldest first
    Window* key = nullptr;
};

WindowRegistry& windowRegistry() {
    // Never deleted, so a window destroyed during process exit can still take itself off the list.
    static auto* registry = new WindowRegistry;
    return *registry;
}

bool windowIsLandscapeOrientation(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

} // namespace

Window::Window() : Window(Rect{0, 0, 0, 0}) {}

Window::Window(const Rect& frame) : View(frame) {
    View::Internal::setWindowPointer(*this, this);
    windowRegistry().windows.push_back(this);
    // Equal sides count as portrait, as in setSize().
    orientation_ = frame.width > frame.height ? InterfaceOrientation::LandscapeLeft
                                              : InterfaceOrientation::Portrait;
}

Window::~Window() {
    // Done in the body, while this window's own members still exist; the base class destructor
    // runs only after they are gone.
    detachSubviewsFromClosingWindow();
    auto& registry = windowRegistry();
    registry.windows.erase(std::remove(registry.windows.begin(), registry.windows.end(), this),
                           registry.windows.end());
    if (registry.key == this)
        registry.key = nullptr;
}

std::shared_ptr<Window> Window::makeWindow(Size size, double scale) {
    auto window = std::make_shared<Window>(Rect{0, 0, size.width, size.height});
    window->setScale(scale);
    return window;
}

std::vector<std::shared_ptr<Window>> Window::windows() {
    std::vector<std::shared_ptr<Window>> out;
    // A window no shared pointer holds, or one already being destroyed, gives null here and is
    // left out of the result.
    for (Window* w : windowRegistry().windows)
        if (auto shared = std::static_pointer_cast<Window>(w->weak_from_this().lock()))
            out.push_back(shared);
    return out;
}

std::shared_ptr<Window> Window::keyWindow() {
    Window* key = windowRegistry().key;
    // Null also when the key window is not held by a shared pointer, although isKeyWindow() on
    // that window still says true.
    return key ? std::static_pointer_cast<Window>(key->weak_from_this().lock()) : nullptr;
}

void Window::makeKeyWindow() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    windowRegistry().key = this;
    screenChanged();
}

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

bool Window::isKeyWindow() const {
    return windowRegistry().key == this;
}

// The orientation follows the shape and changes only when the window goes from wide to not wide or
// back. A window at LandscapeRight that gets another wide size stays LandscapeRight, and nothing
// is posted.
void Window::setSize(Size size) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || size.width < 0 || size.height < 0)
        return;
    setFrame(Rect{0, 0, size.width, size.height});
    bool landscape = size.width > size.height;
    if (landscape != windowIsLandscapeOrientation(orientation_)) {
        InterfaceOrientation old = orientation_;
        orientation_ =
            landscape ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait;
        NotificationCenter::defaultCenter().post(
            orientationDidChangeNotification, this,
            Dictionary{{"orientation", Value(static_cast<int32_t>(orientation_))},
                       {"oldOrientation", Value(static_cast<int32_t>(old))}});
    }
    screenChanged();
}

void Window::setScale(double scale) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // scales.
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !(scale > 0))
        return;
    scale_ = scale;
    // The pixel size alone may not show the change: a side of 100 points takes 101 pixels at scale
    // 1.002 and at 1.005. The new generation is what makes renderBitmap() draw again.
    View::Internal::bumpGeneration();
    screenChanged();
}

void Window::setWindowSafeAreaInsets(const EdgeInsets& insets) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || insets == safeArea_)
        return;
    safeArea_ = insets;
    scheduleLayoutPass(); // every view compares its safe area in the pass
}

void Window::setInterfaceOrientation(InterfaceOrientation orientation) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || orientation == orientation_ ||
        orientation == InterfaceOrientation::Unknown)
        return;
    InterfaceOrientation old = orientation_;
    Size s = size();
    bool wantLandscape = windowIsLandscapeOrientation(orientation);
    // Set before setFrame(), so code that runs on the frame change already reads the new
    // orientation.
    orientation_ = orientation;
    // A portrait window of 320 by 480 asked for LandscapeLeft becomes 480 by 320. Going from
    // LandscapeLeft to LandscapeRight keeps the frame, as does a square window, but the
    // notification is posted all the same.
    if (wantLandscape != (s.width > s.height) && s.width != s.height)
        setFrame(Rect{0, 0, s.height, s.width}); // turned: the sides swap
    NotificationCenter::defaultCenter().post(
        orientationDidChangeNotification, this,
        Dictionary{{"orientation", Value(static_cast<int32_t>(orientation_))},
                   {"oldOrientation", Value(static_cast<int32_t>(old))}});
    screenChanged();
}

bool Window::isLandscape() const {
    return bounds().width > bounds().height;
}

// The key window is the screen: the main screen's size and scale and the
// device's window width follow it.
void Window::screenChanged() {
    if (isKeyWindow() && bounds().width > 0 && bounds().height > 0)
        setMainScreenSizeScale(size(), scale_);
}

Responder* Window::firstResponder() const {
    // The shared pointer made here is gone on return, so the result is good only while someone
    // else holds the responder. Don't store it.
    return firstResponder_.lock().get();
}

void Window::setFirstResponderRecord(Responder* responder) {
    if (!responder) {
        firstResponder_.reset();
        return;
    }
    // Only a responder held by a shared pointer can be one: the window
    // keeps it weakly, so one that is gone is never called.
    firstResponder_ = responder->sharedResponder();
}

namespace {

// Front to back: a later subview before an earlier one, subviews before
// their superview; hidden and see-through views with all they hold are
// passed over.
bool windowOfferEscape(View& view) {
    if (view.isHidden() || view.alpha() < 0.01)
        return false;
    // A copy: a view that closes leaves its superview's list.
    const auto subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (*it && windowOfferEscape(**it))
            return true;
    // Reached only when no subview took the escape, so the innermost view in front gets the first
    // say.
    return view.accessibilityPerformEscape();
}

} // namespace

bool Window::performEscape() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return false;
    auto keep = sharedResponder(); // a closing view may run any code
    // The search starts at the subviews: the window's own accessibilityPerformEscape() is not
    // called. The list is copied, since a view that closes changes it.
    const auto views = subviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (*it && windowOfferEscape(**it))
            return true;
    return false;
}

Responder* Window::nextResponder() const {
    // A window has no superview to pass to, so the responder chain goes on to the application from
    // here.
    return &Application::shared();
}

// --- Touches -----------------------------------------------------------------

void Window::sendEvent(const Event& event) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    auto self = std::static_pointer_cast<Window>(weak_from_this().lock());
    TouchList byPhase[5];
    for (const auto& touch : event.allTouches()) {
        // The phase is used as an index, so it is checked against the array's size first.
        // Stationary touches are dropped: they have nothing to report.
        auto phase = static_cast<size_t>(touch->phase());
        if (phase < 5 && touch->phase() != TouchPhase::Stationary)
            byPhase[phase].push_back(touch);
    }
    // Only beginning touches are hit-tested. Later phases use the view stored here, so a finger
    // that slides off a view still reports to it.
    for (const auto& touch : byPhase[static_cast<size_t>(TouchPhase::Began)]) {
        touch->setWindow(self);
        View* hit = hitTest(touch->windowLocation(), &event);
        touch->setView(hit ? hit->sharedView() : nullptr);
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        // Recognizers are gathered from the hit view outward, so those of the innermost view come
        // first in the list.
        for (View* v = hit; v; v = v->superview())
            for (const auto& r : v->gestureRecognizers())
                recognizers.push_back(r);
        touch->setGestureRecognizers(recognizers);
    }
    // Should the delivery run after this call, the weak pointer keeps it from reaching a window
    // that has gone. The plain pointer is set only when there is no shared one to watch.
    std::weak_ptr<Window> weak = self;
    Window* raw = self ? nullptr : this; // a window not held by a pointer delivers at once
    GestureRecognizer::TouchDelivery deliver =
        [weak, raw](TouchPhase phase, const TouchList& touches, const Event& e) {
            if (auto window = weak.lock())
                window->deliverTouchesToViews(phase, touches, e);
            else if (raw)
                raw->deliverTouchesToViews(phase, touches, e);
        };
    // Phases go out in this fixed order, so when one event holds both a new and an ended touch,
    // views hear of the new one first.
    for (TouchPhase phase :
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended, TouchPhase::Cancelled}) {
        const TouchList& touches = byPhase[static_cast<size_t>(phase)];
        if (!touches.empty())
            GestureRecognizer::dispatchTouchEvent(phase, touches, event, deliver);
    }
}

// Whether a view that takes one finger at a time already has one.
bool Window::viewHasActiveTouch(const View* view) const {
    // Touches are held weakly, so one that went away without an end no longer counts as active.
    for (const auto& weak : viewTouches_)
        if (auto touch = weak.lock(); touch && touch->view() == view)
            return true;
    return false;
}

// Works in two rounds: the first updates viewTouches_ and groups the touches by view, the second
// calls the views. View code may run anything, so the records are finished before it starts, and
// the shared pointers in the groups keep the views alive meanwhile.
void Window::deliverTouchesToViews(TouchPhase phase, const TouchList& touches, const Event& event) {
    std::vector<std::pair<std::shared_ptr<View>, TouchList>> groups;
    for (const auto& touch : touches) {
        View* view = touch->view();
        if (!view)
            continue;
        if (phase == TouchPhase::Began) {
            // Two fingers landing together on a single-touch view: the first is recorded, which
            // makes the view busy for the second. That one is marked ignored and the view hears
            // none of its later phases either.
            bool busy = !view->isMultipleTouchEnabled() && viewHasActiveTouch(view);
            touch->setIgnoredByView(busy);
            if (!busy)
                viewTouches_.push_back(touch);
        }
        if (touch->isIgnoredByView())
            continue;
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
            viewTouches_.erase(std::remove_if(viewTouches_.begin(), viewTouches_.end(),
                                              [&](const auto& weak) {
                                                  auto t = weak.lock();
                                                  // Touches that no longer exist are swept out along
                                                  // with the one that ended. This happens before
                                                  // touchesEnded() or touchesCancelled(), so the view
                                                  // already counts as free of this touch there.
                                                  return !t || t == touch;
                                              }),
                               viewTouches_.end());
        auto it = std::find_if(groups.begin(), groups.end(),
                               [view](const auto& g) { return g.first.get() == view; });
        if (it == groups.end())
            groups.emplace_back(view->sharedView(), TouchList{touch});
        else
            it->second.push_back(touch);
    }
    for (auto& [view, list] : groups) {
        if (!view)
            continue;
        switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(list, event);
            break;
        case TouchPhase::Moved:
            view->touchesMoved(list, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(list, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(list, event);
            break;
        default:
            break;
        }
    }
}

// --- Keys ----------------------------------------------------------------------

bool Window::handleKeyPress(const std::string& input, uint64_t modifierFlags) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return false;
    // Caps lock and the keypad do not change which command a key means.
    const uint64_t ignored = KeyModifierAlphaShift | KeyModifierNumericPad;
    // May be null. Commands are still looked for then, but nothing can be typed.
    Responder* first = firstResponder();
    // Without a first responder the chain starts at the root view (a root
    // controller's view is the window's first subview).
    Responder* start = first                ? first
                       : subviews().empty() ? static_cast<Responder*>(this)
                                            : subviews().front().get();
    // Commands come before typing, so a key that a responder anywhere up the chain claims is not
    // inserted as text.
    for (Responder* r = start; r; r = r->nextResponder()) {
        for (const KeyCommand& command : r->keyCommands()) {
            // Both sides drop the ignored bits: a command for KeyModifierCommand matches with caps
            // lock on too, but not when KeyModifierControl is also held. The first match ends the
            // search, whatever performKeyCommand() answers.
            if (command.input == input &&
                (command.modifierFlags & ~ignored) == (modifierFlags & ~ignored))
                return r->performKeyCommand(command);
        }
    }
    // Esc no command took closes the top menu or alert; it never types.
    if (input == "\x1b")
        return performEscape();
    // Keys held with Command or Control are not typed; with no matching command they come back as
    // false, not handled.
    if (first && first->isTextInput() &&
        !(modifierFlags & (KeyModifierCommand | KeyModifierControl))) {
        if (input == "\b")
            first->deleteBackward();
        else
            first->insertText(input);
        return true;
    }
    return false;
}

bool Window::typeText(const std::string& text) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return false;
    Responder* first = firstResponder();
    if (!first || !first->isTextInput())
        return false;
    // Goes straight to the responder without looking at key commands, so control characters in the
    // text are not treated as keys.
    first->insertText(text);
    return true;
}

// --- Layout and rendering --------------------------------------------------------

void Window::scheduleLayoutPass() {
    // Many changes before the main queue gets its turn share one pass.
    if (layoutPassPending_)
        return;
    // Set even when nothing can be queued below, because renderBitmap() reads it to know that a
    // layout is due.
    layoutPassPending_ = true;
    std::weak_ptr<Window> weak = std::static_pointer_cast<Window>(weak_from_this().lock());
    if (weak.expired())
        return; // a window not held by a pointer lays out when asked
    // The flag is checked again when the block runs: a render in between may have done the pass
    // already, and then there is nothing left to do.
    DispatchQueue::main()->async([weak] {
        if (auto window = weak.lock(); window && window->layoutPassPending_)
            window->layoutPass();
    });
}

void Window::layoutPass() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return;
    // Cleared before the walk and again after it. A request made during the walk may queue another
    // block, which then finds the flag down and does nothing.
    layoutPassPending_ = false;
    View::Internal::layoutTree(*this);
    layoutPassPending_ = false; // what the pass itself marked is done
}

std::shared_ptr<const Bitmap> Window::renderBitmap() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD())
        return nullptr;
    // Layout goes first because it can move views, and the check below must see the state after
    // that.
    if (layoutPassPending_)
        layoutPass();
    // Pixel sides are rounded up, so 100.5 points at scale 1 are compared with 101 pixels. A
    // running animation rules out reuse, since what is shown changes with time.
    if (rendered_ && renderedGeneration_ == View::Internal::generation() &&
        !View::Internal::anyAnimationRunning() &&
        rendered_->width() == static_cast<uint32_t>(std::ceil(bounds().width * scale_)) &&
        rendered_->height() == static_cast<uint32_t>(std::ceil(bounds().height * scale_)))
        return rendered_;
    auto context = GraphicsContext::makeImageContext(size(), false, scale_);
    if (!context)
        return nullptr;
    // Noted before drawing: if drawing itself raises the generation, the numbers differ next time
    // and the window is drawn again.
    renderedGeneration_ = View::Internal::generation();
    View::Internal::renderTree(*this, *context, true);
    rendered_ = context->finishBitmap();
    return rendered_;
}

// Gives only what lies in front of the covering views, on a transparent ground, at the full window
// size. renderTree() draws nothing until it meets the first cover, and each later cover clears its
// own outline from what was drawn so far.
std::shared_ptr<const Bitmap> Window::renderBitmapAbove(const std::vector<const View*>& covers) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || covers.empty())
        return nullptr;
    if (layoutPassPending_)
        layoutPass();
    // A null result is remembered too, so a window with nothing to show above its covers is not
    // walked again each time. The covers are compared in order, so the same views listed
    // differently are drawn anew.
    if (renderedAboveGeneration_ == View::Internal::generation() &&
        !View::Internal::anyAnimationRunning() && renderedAboveCovers_ == covers &&
        (!renderedAbove_ ||
         (renderedAbove_->width() == static_cast<uint32_t>(std::ceil(bounds().width * scale_)) &&
          renderedAbove_->height() == static_cast<uint32_t>(std::ceil(bounds().height * scale_)))))
        return renderedAbove_;
    auto context = GraphicsContext::makeImageContext(size(), false, scale_);
    if (!context)
        return nullptr;
    renderedAboveGeneration_ = View::Internal::generation();
    renderedAboveCovers_ = covers;
    View::Internal::RenderAbove above{&covers, false};
    View::Internal::renderTree(*this, *context, true, &above);
    // Still not started means the walk met none of the covers, for instance because they are
    // hidden or not in this window.
    renderedAbove_ = above.started ? context->finishBitmap() : nullptr;
    return renderedAbove_;
}

// The error codes tell the stages apart: 1 for no bitmap, 2 for the encoding, 3 for the file when
// no earlier step gave a reason.
bool Window::writePNG(const std::string& path, KSError* error) {
    auto bitmap = renderBitmap();
    if (!bitmap) {
        KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                              "WindowRenderError", 1, std::string("The window has no pixels.")));
        return false;
    }
    auto png = KSImageCodecEncodePNG(KSImage(bitmap, scale_), {});
    if (!png) {
        KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                              "WindowRenderError", 2, std::string("PNG encoding failed.")));
        return false;
    }
    // Written whole or not at all: a temporary file, synced, renamed.
    std::string temp = KSFormat("%@.%d.tmp", path, static_cast<int>(getpid()));
    // The temporary file lies beside its target, so the rename stays within one file system, which
    // replacing a file in one step needs. The process id keeps two processes from writing the same
    // one.
    FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(png->data(), 1, png->size(), f) == png->size();
    // fclose() stands first so that the file is closed even after a short write. Its result
    // counts, because buffered bytes may fail only then.
    if (f)
        ok = std::fclose(f) == 0 && ok;
    // The order matters: the bytes are synced before the rename, so the final name never points at
    // unsynced content, and the directory after it, so the rename itself lasts.
    ok = ok && KSFileSyncFileAtPath(temp, error) && std::rename(temp.c_str(), path.c_str()) == 0 &&
         KSFileSyncParentDirectoryOfPath(path, error);
    if (!ok) {
        std::remove(temp.c_str());
        // A reason already given by a sync step is kept; this general one covers opening, writing,
        // closing and renaming.
        if (error && !*error)
            KSSetError(error,
                       KSError::errorWithDomainCodeSimpleMessage(
                           "WindowRenderError", 3, KSFormat("Could not write the file %@.", path)));
    }
    return ok;
}

} // namespace platform
