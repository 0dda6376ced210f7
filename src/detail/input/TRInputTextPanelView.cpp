/*
 * Builds a card that asks for one text, from free functions that make its styled buttons, label,
 * field and scroll view. The view creates its children once, in the constructor, and passes clicks
 * to a weakly held delegate; text changes are observed only for a delegate that says it wants
 * them. A single routine both measures and places the children, so the reported height and the
 * actual layout follow the same arithmetic. Button actions and the observer capture the view by
 * plain pointer, and the destructor removes them.
 */
#include "detail/input/TRInputTextPanelView.h"

#include <algorithm>
#include <limits>

#include "platform/Bundle.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kTextPanelMargin = 20;
// The layout adds a gap of 8 above this row, which is where its step of 48 comes from.
constexpr double kTextPanelRowHeight = 40;
constexpr double kTextPanelButtonWidth = 84;
constexpr double kTextPanelButtonHeight = 42;

std::string textPanelLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

platform::Color TRInputPanelCancelColor() {
    return Color::white(62 / 255.0);
}

platform::Color TRInputPanelDoneColor() {
    return Color::rgb(22, 221, 45);
}

// The button is returned unattached. Its fills are 1 by 1 images of a plain colour stretched over
// the button, so clipping must be on for the corner radius to round them. The highlighted fill is
// derived from the given colour, so a caller passes just one.
std::shared_ptr<platform::Button> TRInputPanelActionButton(const std::string& title,
                                                           const platform::Color& color) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->titleLabel()->setFont(platform::Font::systemFont(20));
    button->setTitleForState(title, platform::ControlStateNormal);
    button->setTitleColorForState(Color::whiteColor(), platform::ControlStateNormal);
    button->setBackgroundImageForState(KSImageProcess::imageOfSizeColor(KSGSize{1, 1}, color),
                                       platform::ControlStateNormal);
    button->setBackgroundImageForState(
        KSImageProcess::imageOfSizeColor(
            KSGSize{1, 1}, TRUIResourceManager::defaultActionHighlightedColorOfColor(color)),
        platform::ControlStateHighlighted);
    button->setCornerRadius(4);
    button->setClipsToBounds(true);
    return button;
}

// The view is attached to the owner here; callers must not add it again.
std::shared_ptr<platform::ScrollView> TRInputPanelScrollView(platform::View& owner) {
    auto scrollView = std::make_shared<platform::ScrollView>(Rect{});
    scrollView->setBackgroundColor(Color::whiteColor());
    scrollView->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    owner.addSubview(scrollView);
    return scrollView;
}

std::shared_ptr<platform::Label> TRInputPanelDescriptionLabel(platform::View& parent) {
    auto label = std::make_shared<platform::Label>(Rect{});
    label->setFont(platform::Font::systemFont(14));
    label->setTextColor(Color::white(160 / 255.0));
    label->setBackgroundColor(Color::whiteColor());
    label->setTextAlignment(platform::TextAlignment::Left);
    // The line limit also bounds the height that sizeThatFits can report to the layout.
    label->setNumberOfLines(8);
    parent.addSubview(label);
    return label;
}

// The field is attached to the parent and starts with the decimal pad; a caller that needs other
// characters must change the keyboard type on the returned field.
std::shared_ptr<platform::TextField> TRInputPanelValueField(platform::View& parent,
                                                            platform::TextAlignment alignment) {
    auto field = std::make_shared<platform::TextField>(Rect{});
    field->setTextColor(Color::white(47 / 255.0));
    field->setFont(platform::Font::systemFont(18));
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    field->setTextAlignment(alignment);
    field->setReturnKeyType(platform::ReturnKeyType::Done);
    field->setKeyboardType(platform::KeyboardType::DecimalPad);
    platform::TextInputTraits& traits = field->traits();
    traits.autocorrectionType = 1;     // no
    traits.autocapitalizationType = 0; // none
    traits.smartDashesType = 1;        // no
    traits.smartQuotesType = 1;        // no
    parent.addSubview(field);
    return field;
}

// The owner pointer serves as the key under which both actions are registered, so an owner
// captured by the callbacks must remove its targets with that same pointer before it dies. Both
// callbacks must be non-empty, since a click calls them unchecked.
TRInputPanelActionButtons TRInputPanelAddCancelAndDone(platform::View& parent, const void* owner,
                                                       std::function<void()> onCancel,
                                                       std::function<void()> onDone) {
    TRInputPanelActionButtons buttons;
    buttons.cancel =
        TRInputPanelActionButton(textPanelLocalized("Cancel"), TRInputPanelCancelColor());
    buttons.cancel->addTargetActionForControlEvents(
        owner,
        [onCancel = std::move(onCancel)](platform::Control&, const platform::Event*) {
            onCancel();
        },
        platform::ControlEventTouchUpInside);
    parent.addSubview(buttons.cancel);
    buttons.done = TRInputPanelActionButton(textPanelLocalized("Done"), TRInputPanelDoneColor());
    buttons.done->addTargetActionForControlEvents(
        owner,
        [onDone = std::move(onDone)](platform::Control&, const platform::Event*) { onDone(); },
        platform::ControlEventTouchUpInside);
    parent.addSubview(buttons.done);
    return buttons;
}

TRInputTextPanelView::TRInputTextPanelView(const Rect& frame) : View(frame) {
    initializeSubViews();
}

// Others may still hold the buttons after this view is gone, so their actions, which capture this,
// are removed along with the observer.
TRInputTextPanelView::~TRInputTextPanelView() {
    stopObservingTextChanges();
    if (cancelButton_)
        cancelButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
    if (saveButton_)
        saveButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void TRInputTextPanelView::initializeSubViews() {
    setUserInteractionEnabled(true);
    // The scroll view must come first, as the parent of the rest.
    scrollView_ = TRInputPanelScrollView(*this);
    descriptioLabel_ = TRInputPanelDescriptionLabel(*scrollView_);
    textField_ = TRInputPanelValueField(*scrollView_, platform::TextAlignment::Center);

    suffixLabel_ = std::make_shared<platform::Label>(Rect{});
    suffixLabel_->setFont(platform::Font::systemFont(18));
    suffixLabel_->setTextColor(Color::white(160 / 255.0));
    suffixLabel_->setBackgroundColor(Color::whiteColor());
    scrollView_->addSubview(suffixLabel_);

    underlineView_ = std::make_shared<platform::View>(Rect{});
    underlineView_->setBackgroundColor(Color::white(247 / 255.0));
    scrollView_->addSubview(underlineView_);

    TRInputPanelActionButtons buttons = TRInputPanelAddCancelAndDone(
        *scrollView_, this,
        [this] {
            // The delegate is looked up at the moment of the click, so replacing it needs no new
            // wiring, and a click after its death does nothing.
            if (auto delegate = delegate_.lock())
                delegate->inputViewDidClickCancel(*this);
        },
        [this] {
            if (auto delegate = delegate_.lock())
                delegate->inputViewDidClickDone(*this);
        });
    cancelButton_ = buttons.cancel;
    saveButton_ = buttons.done;
}

// A token of 0 stands for no observer. Resetting it makes a repeated call harmless.
void TRInputTextPanelView::stopObservingTextChanges() {
    if (observer_ != 0)
        platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    observer_ = 0;
}

void TRInputTextPanelView::setDelegate(
    const std::shared_ptr<TRInputTextPanelViewDelegate>& delegate) {
    // Both tests are needed. If the old delegate died and null is passed, the lock alone would
    // report no change and leave the observer in place. If a new delegate lands at the dead one's
    // address, the pointer alone would match, but the lock gives null and the change goes through.
    if (delegate.get() == delegateIdentity_ && delegate_.lock() == delegate)
        return;
    delegate_ = delegate;
    delegateIdentity_ = delegate.get();
    stopObservingTextChanges();
    // The delegate is asked just once, here; a later change of its answer has no effect until
    // another delegate is set.
    if (!delegate || !delegate->respondsToInputViewDidChangeText() || !textField_)
        return;
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, textField_.get(),
        [this](const platform::Notification&) {
            if (auto current = delegate_.lock())
                current->inputViewDidChangeText(*this, textField_->text());
        },
        this);
}

// Returns the full content height, and moves the children only when layout is true. With a
// description 34 high, y becomes 54, the row spans 62 to 102, the underline sits at 102, the
// buttons span 122 to 164 and the result is 184.
double TRInputTextPanelView::caculateHeightAndLayoutSubviewsForBounds(bool layout,
                                                                      const Rect& bounds) {
    const double width = bounds.width;
    if (layout)
        scrollView_->setFrame(bounds);
    double y = kTextPanelMargin;
    // Clamped because a card narrower than the two margins, 40 in all, would otherwise ask for a
    // negative width.
    Size description = descriptioLabel_->sizeThatFits(
        Size{std::max(0.0, width - 2 * kTextPanelMargin), std::numeric_limits<double>::max()});
    if (layout)
        descriptioLabel_->setFrame(
            Rect{kTextPanelMargin, kTextPanelMargin, description.width, description.height});
    // A description measuring zero high leaves y at the top margin, so the row starts at 28 and
    // the total is 150.
    if (description.height > 0)
        y = description.height + kTextPanelMargin;

    Size suffix = suffixLabel_->sizeThatFits(
        Size{std::max(0.0, width - 2 * kTextPanelMargin), kTextPanelRowHeight});
    if (layout) {
        // The suffix sits against the right margin and the field takes what remains. At width 300
        // with a suffix 30 wide, the field runs from 20 to 250 and the suffix from 250 to 280. A
        // suffix 22 high is lowered by 9 to centre it in the row.
        double rowTop = y + 8;
        suffixLabel_->setFrame(Rect{width - kTextPanelMargin - suffix.width,
                                    rowTop + (kTextPanelRowHeight - suffix.height) / 2,
                                    suffix.width, suffix.height});
        textField_->setFrame(Rect{kTextPanelMargin, rowTop,
                                  std::max(0.0, width - 2 * kTextPanelMargin - suffix.width),
                                  kTextPanelRowHeight});
    }
    y += 48;
    if (layout)
        underlineView_->setFrame(Rect{0, y, width, 1});
    y += 20;
    if (layout) {
        cancelButton_->setFrame(
            Rect{kTextPanelMargin, y, kTextPanelButtonWidth, kTextPanelButtonHeight});
        saveButton_->setFrame(Rect{bounds.x + width - kTextPanelMargin - kTextPanelButtonWidth, y,
                                   kTextPanelButtonWidth, kTextPanelButtonHeight});
    }
    y += kTextPanelButtonHeight;
    return y + kTextPanelMargin;
}

// Widths above 400 become 400, those from 160 to 400 lose 40, and smaller ones are kept: 500 gives
// 400, 320 gives 280, 150 stays 150. The offered height is ignored, so the result can be taller
// than it.
Size TRInputTextPanelView::contentSizeThatFits(Size size) {
    double width = size.width;
    if (width > 400)
        width = 400;
    else if (width >= 160)
        width = width - 40;
    return Size{width, caculateHeightAndLayoutSubviewsForBounds(false, Rect{0, 0, width, 0})};
}

void TRInputTextPanelView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    // The content size is the measured height, not that of the bounds, so the card scrolls when it
    // is given less room than it needs. Empty bounds leave the previous content size in place.
    if (b.width > 0 && b.height > 0)
        scrollView_->setContentSize(
            Size{b.width, caculateHeightAndLayoutSubviewsForBounds(false, b)});
    caculateHeightAndLayoutSubviewsForBounds(true, b);
}
