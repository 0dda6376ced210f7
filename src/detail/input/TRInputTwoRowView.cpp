/*
 * Shows a form of two value rows between separators, with a description above and Cancel and Done
 * below, and passes clicks and text edits to a weakly held delegate. The constructor builds the
 * subviews inside one scroll view, and setDelegate decides whether the fields are observed. A
 * single method does the layout arithmetic both for measuring and for placing, so the reported
 * height and the real positions cannot drift apart.
 */
#include "detail/input/TRInputTwoRowView.h"

#include <algorithm>
#include <limits>

#include "detail/input/TRInputTextPanelView.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kTwoRowMargin = 20;
constexpr double kTwoRowFieldHeight = 40;
constexpr double kTwoRowButtonWidth = 84;
constexpr double kTwoRowButtonHeight = 42;

// A label's fitting size placed with its centre at `centreY`.
Rect twoRowCentred(double x, double centreY, const Size& size) {
    return Rect{x, centreY - size.height / 2, size.width, size.height};
}

} // namespace

TRInputTwoRowView::TRInputTwoRowView(const Rect& frame) : View(frame) {
    // Comes first because the description, buttons, separators and rows are all added to this
    // scroll view.
    scrollView_ = TRInputPanelScrollView(*this);
    descriptioLabel_ = TRInputPanelDescriptionLabel(*scrollView_);
    TRInputPanelActionButtons buttons = TRInputPanelAddCancelAndDone(
        *scrollView_, this,
        [this] {
            // The locked pointer keeps the delegate alive during the call; once the delegate is
            // gone, a click does nothing.
            if (auto delegate = delegate_.lock())
                delegate->inputViewDidClickCancel(*this);
        },
        [this] {
            if (auto delegate = delegate_.lock())
                delegate->inputViewDidClickDone(*this);
        });
    cancelButton_ = buttons.cancel;
    saveButton_ = buttons.done;

    for (auto& seperator : seperators_) {
        seperator = std::make_shared<platform::View>(Rect{});
        seperator->setBackgroundColor(Color::white(247 / 255.0));
        scrollView_->addSubview(seperator);
    }
    titleLabel1_ = makeRowLabel(platform::TextAlignment::Left);
    valueField1_ = makeValueField();
    unitLabel1_ = makeRowLabel(platform::TextAlignment::Right);
    titleLabel2_ = makeRowLabel(platform::TextAlignment::Left);
    valueField2_ = makeValueField();
    unitLabel2_ = makeRowLabel(platform::TextAlignment::Right);
}

// The observers and button actions capture this as a raw pointer, and the accessors share the
// buttons, which may therefore outlive the view. Both kinds of callback have to be removed here.
TRInputTwoRowView::~TRInputTwoRowView() {
    stopObservingTextChanges();
    cancelButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
    saveButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

std::shared_ptr<platform::Label>
TRInputTwoRowView::makeRowLabel(platform::TextAlignment alignment) {
    auto label = std::make_shared<platform::Label>(Rect{});
    label->setFont(platform::Font::systemFont(18));
    label->setTextColor(Color::white(47 / 255.0));
    label->setBackgroundColor(Color::whiteColor());
    label->setTextAlignment(alignment);
    scrollView_->addSubview(label);
    return label;
}

std::shared_ptr<platform::TextField> TRInputTwoRowView::makeValueField() {
    return TRInputPanelValueField(*scrollView_, platform::TextAlignment::Left);
}

// Token 0 means not observing. Resetting each token makes a repeated call harmless and keeps
// isObservingTextChanges right.
void TRInputTwoRowView::stopObservingTextChanges() {
    for (auto& token : observers_) {
        if (token != 0)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
        token = 0;
    }
}

void TRInputTwoRowView::setDelegate(const std::shared_ptr<TRInputTwoRowViewDelegate>& delegate) {
    // Both tests are needed. If the old delegate has died, a new one at the same address matches
    // the raw pointer but not the empty lock; setting null matches the empty lock but not the raw
    // pointer, and must still remove the observers.
    if (delegate.get() == delegateIdentity_ && delegate_.lock() == delegate)
        return;
    delegate_ = delegate;
    delegateIdentity_ = delegate.get();
    stopObservingTextChanges();
    // The delegate is asked once, when it is set; a later change of its answer has no effect while
    // it stays the delegate.
    if (!delegate || !delegate->respondsToInputViewDidChangeFiled())
        return;
    platform::TextField* fields[2] = {valueField1_.get(), valueField2_.get()};
    for (int i = 0; i < 2; ++i) {
        platform::TextField* field = fields[i];
        // Each observer is tied to one field, so the delegate learns which one changed. The raw
        // field pointer stays valid because the view owns the field and removes the observer in
        // its destructor.
        observers_[i] = platform::NotificationCenter::defaultCenter().addObserver(
            platform::TextField::textDidChangeNotification, field,
            [this, field](const platform::Notification&) {
                if (auto current = delegate_.lock())
                    current->inputViewDidChangeFiled(*this, *field);
            },
            this);
    }
}

double TRInputTwoRowView::caculateHeightAndLayoutSubviewsForBounds(bool layout,
                                                                   const Rect& bounds) {
    const double width = bounds.width;
    const double rightEdge = bounds.x + width;
    if (layout)
        scrollView_->setFrame(bounds);
    Size description = descriptioLabel_->sizeThatFits(
        Size{std::max(0.0, width - 2 * kTwoRowMargin), std::numeric_limits<double>::max()});
    if (layout)
        descriptioLabel_->setFrame(
            Rect{kTwoRowMargin, kTwoRowMargin, description.width, description.height});
    // A description 30 high gives top = 70; an empty one takes no room and leaves top = 20.
    double top = description.height > 0 ? description.height + 2 * kTwoRowMargin : kTwoRowMargin;
    if (layout)
        for (int i = 0; i < 3; ++i)
            seperators_[i]->setFrame(Rect{0, top + 49 * i, width, 1});
    // For top = 70 the separators lie at 70, 119 and 168. Each is 1 high, so the free bands are 71
    // to 119 and 120 to 168, with centres 95 and 144.
    const double rowCentres[2] = {top + 25, top + 74};

    double left = 0;
    platform::Label* titles[2] = {titleLabel1_.get(), titleLabel2_.get()};
    for (int i = 0; i < 2; ++i) {
        Size fit = titles[i]->sizeThatFits(Size{width, kTwoRowFieldHeight});
        if (layout)
            titles[i]->setFrame(twoRowCentred(kTwoRowMargin, rowCentres[i], fit));
        // Both fields share one left edge, set by the wider title: widths 50 and 70 give 110. An
        // empty title asks for one margin only.
        left = std::max(left, fit.width + (fit.width > 0 ? 2 * kTwoRowMargin : kTwoRowMargin));
    }
    double right = rightEdge - kTwoRowMargin;
    bool firstUnit = true;
    platform::Label* units[2] = {unitLabel1_.get(), unitLabel2_.get()};
    for (int i = 0; i < 2; ++i) {
        Size fit = units[i]->sizeThatFits(Size{width, kTwoRowFieldHeight});
        double x = rightEdge - kTwoRowMargin - fit.width;
        if (layout)
            units[i]->setFrame(twoRowCentred(x, rowCentres[i], fit));
        // The wider unit likewise limits both fields. For a right edge of 300, a unit 30 wide
        // gives x = 250 and candidate 230, an empty one gives 280, and the smaller, 230, wins.
        double candidate = fit.width > 0 ? x - kTwoRowMargin : x;
        right = firstUnit ? candidate : std::min(right, candidate);
        firstUnit = false;
    }
    if (layout) {
        platform::TextField* fields[2] = {valueField1_.get(), valueField2_.get()};
        // In a narrow view the titles and units may leave no room; the width then stops at 0 and
        // does not go negative.
        for (int i = 0; i < 2; ++i)
            fields[i]->setFrame(Rect{left, rowCentres[i] - kTwoRowFieldHeight / 2,
                                     std::max(right - left, 0.0), kTwoRowFieldHeight});
        double buttonsTop = top + 119;
        cancelButton_->setFrame(
            Rect{kTwoRowMargin, buttonsTop, kTwoRowButtonWidth, kTwoRowButtonHeight});
        saveButton_->setFrame(Rect{rightEdge - kTwoRowMargin - kTwoRowButtonWidth, buttonsTop,
                                   kTwoRowButtonWidth, kTwoRowButtonHeight});
    }
    // Must match the button position above: for top = 70 the buttons start at 189 and the height
    // is 189 + 42 + 20 = 251.
    return top + 119 + kTwoRowButtonHeight + kTwoRowMargin;
}

// A pure measurement that moves no view. The height of 0 does not matter, since it is used only
// when placing the scroll view.
Size TRInputTwoRowView::contentSizeThatFits(Size size) {
    return Size{size.width,
                caculateHeightAndLayoutSubviewsForBounds(false, Rect{0, 0, size.width, 0})};
}

void TRInputTwoRowView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    // With an empty width or height the content size stays as it was, but the subviews are still
    // placed below.
    if (b.width > 0 && b.height > 0)
        scrollView_->setContentSize(
            Size{b.width, caculateHeightAndLayoutSubviewsForBounds(false, b)});
    caculateHeightAndLayoutSubviewsForBounds(true, b);
}
