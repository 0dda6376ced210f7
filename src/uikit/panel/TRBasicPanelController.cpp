/*
 * Shows a panel in the middle of a half-dark backdrop and closes it on a tap outside or on its
 * close button. loadView prepares a transparent root; loadContentView then builds the backdrop,
 * the panel, any nib content and the close button, in that order. Layout of the backdrop sizes the
 * panel around its centre, and the controller, as the panel's layouter, gives the content size and
 * places what is inside.
 */
#include "uikit/panel/TRBasicPanelController.h"

#include "foundation/image/KSImageNamed.h"
#include "foundation/plane/KSGTypes.h"
#include "uikit/screen/KSCustomLayoutView.h"

namespace {

constexpr double kTrbpcPanelWidth = 296;
constexpr double kTrbpcPanelHeight = 200;
constexpr double kTrbpcClosePadding = 24;

} // namespace

TRBasicPanelController::TRBasicPanelController() {
    setPreferredStatusBarStyle(platform::StatusBarStyle::LightContent);
}

TRBasicPanelController::~TRBasicPanelController() = default;

void TRBasicPanelController::loadView() {
    TRBasicViewController::loadView();
    prepareRootView(*view());
}

// The root starts with alpha 0, so nothing in it can be seen until the alpha is raised.
void TRBasicPanelController::prepareRootView(platform::View& root) {
    root.setBackgroundColor(std::nullopt);
    root.setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                             platform::ViewAutoresizingFlexibleHeight);
    root.setAlpha(0);
}

void TRBasicPanelController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
}

// The space is the same 24 points that set the close button in from the right edge, and nothing
// without a button.
double TRBasicPanelController::bottomPadding() const {
    return willLoadCloseButtonWhenInit() ? kTrbpcClosePadding : 0;
}

// The early return keeps a panel that already exists. The layouter pointer shares ownership with
// the controller's own, and is null when the controller is not held by a shared pointer.
void TRBasicPanelController::loadPanelView() {
    if (panelView_)
        return;
    auto self = selfAs<TRBasicPanelController>();
    panelView_ = std::make_shared<TRBasicPanel>(
        self ? std::shared_ptr<TRBasicPanelLayouter>(self, self.get()) : nullptr);
    // Taps on the backdrop are the screen's, not the panel's.
    panelView_->setEnableAutoDismissWhenTouchInside(false);
    panelView_->setEnableAutoDismissWhenTouchOutside(false);
}

// Each part is made only if it is still missing, so a backdrop or panel set up earlier is kept.
// The panel has to come before the nib content and the close button, because both are added to it.
void TRBasicPanelController::loadContentView() {
    TRBasicViewController::loadContentView();
    if (!contentView()) {
        auto backdrop = std::make_shared<KSCustomLayoutView>(view()->bounds(),
                                                             selfAs<KSCustomLayoutViewLayouter>());
        backdrop->setBackgroundColor(platform::Color{0, 0, 0, 0.5});
        backdrop->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                      platform::ViewAutoresizingFlexibleHeight);
        setContentView(backdrop);
    }
    if (!panelView_)
        loadPanelView();
    // The panel takes the size of the nib content as its starting bounds.
    if (nibContent_) {
        panelView_->setBounds(nibContent_->bounds());
        panelView_->addSubview(nibContent_);
    }
    const auto& content = contentView();
    // Index 0 puts the panel beneath whatever else the backdrop holds; a panel already there keeps
    // its place.
    if (panelView_->superview() != content.get())
        content->insertSubviewAtIndex(panelView_, 0);
    if (willLoadCloseButtonWhenInit() && !closeButton_)
        loadCloseButton();
}

void TRBasicPanelController::loadCloseButton() {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setImageForState(KSImageNamed("onmap_panel_close2"), platform::ControlStateNormal);
    button->setImageForState(KSImageNamed("onmap_panel_close2_hl"),
                             platform::ControlStateHighlighted);
    button->setBounds(platform::Rect{0, 0, kCloseButtonSide, kCloseButtonSide});
    // The controller keeps the button, so a strong pointer in the action would form a cycle; the
    // weak one makes a late tap do nothing.
    std::weak_ptr<TRBasicPanelController> weak = selfAs<TRBasicPanelController>();
    button->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                self->clickCloseButton();
        },
        platform::ControlEventTouchUpInside);
    closeButton_ = button;
    panelView_->addSubview(button);
}

void TRBasicPanelController::clickCloseButton() {
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

// Handles the backdrop alone and leaves other views to the base class. The target is an empty
// rectangle at the middle: in a 320 by 480 backdrop it lies at (160, 240).
bool TRBasicPanelController::layoutSubviewsOfView(platform::View& v) {
    if (&v != contentView().get())
        return TRBasicViewController::layoutSubviewsOfView(v);
    if (!panelView_)
        return true;
    const platform::Rect b = v.bounds();
    const platform::Rect centre{b.x + b.width / 2, b.y + b.height / 2, 0, 0};
    panelView_->resizeToFitViewportTargetRect(b, centre);
    return true;
}

// The answer is a fixed 296 by 200, whatever size is offered.
KSGSize TRBasicPanelController::panelEstimatedContentSizeThatFit(TRBasicPanel& panel,
                                                                 KSGSize size) {
    (void)panel;
    (void)size;
    return KSGSize{kTrbpcPanelWidth, kTrbpcPanelHeight};
}

void TRBasicPanelController::panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                                    const platform::Rect& bounds) {
    (void)panel;
    // The button's centre lies on the lower edge, so half of it hangs below the content: for
    // bounds of 296 by 200 from the origin the centre is (272, 200).
    if (closeButton_)
        closeButton_->setCenter(platform::Point{bounds.maxX() - kTrbpcClosePadding, bounds.maxY()});
    if (nibContent_)
        nibContent_->setFrame(bounds);
}

// A touch event with two or more touches does not close the panel. The point is read in the
// panel's own coordinates, and its edges count as inside: on a panel 296 wide from x 0, x 296 is
// kept and 297 closes it.
void TRBasicPanelController::touchesBegan(const platform::TouchList& touches,
                                          const platform::Event& event) {
    TRBasicViewController::touchesBegan(touches, event);
    if (touches.size() != 1 || !panelView_)
        return;
    const platform::Point p = touches.front()->locationInView(panelView_.get());
    const platform::Rect b = panelView_->bounds();
    if (p.x < b.x || p.y < b.y || p.x > b.maxX() || p.y > b.maxY())
        clickBackground();
}

void TRBasicPanelController::clickBackground() {
    // Not through clickCloseButton: subclasses add their own steps to each.
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}
