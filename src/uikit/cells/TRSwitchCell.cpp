/*
 * Builds a row whose switch sits at the right edge, optionally with a small image to its left, and
 * reports changes made by the user. A change enters through onSwitchChanged, which refreshes the
 * image, calls the subclass hook, queues the delegate call and then runs the block, which may undo
 * the change. Changes made in code go through setOnAnimated and stay silent unless
 * setOnAnimatedTellDelegate is asked to report. In auto editing mode the switch shows only while
 * editing, and on or off text stands in its place otherwise. Layout is done by hand after the base
 * class has placed the labels.
 */
#include "uikit/cells/TRSwitchCell.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "platform/Dispatch.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// Null means that the kind has no image; updateAccessoryView then keeps the image view but empties
// it.
const char* trswImageName(int32_t type) {
    switch (type) {
    case TRSwitchCellAccessoryTypeIndicator:
        return "accessary_indicator";
    case TRSwitchCellAccessoryTypeEdit:
        return "accessary_edit";
    default:
        return nullptr;
    }
}

} // namespace

TRSwitchCell::TRSwitchCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                           std::string reuseIdentifier)
    : TRTableViewCell(style, backgroundStyle, std::move(reuseIdentifier)) {
    initSwitchCell();
}

TRSwitchCell::TRSwitchCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : TRSwitchCell(style, TRTableViewCellBackgroundStyleDefault, std::move(reuseIdentifier)) {}

// The content view shares ownership of the switch, so the switch can outlive this body. Its action
// holds a raw pointer to the cell and has to be removed here.
TRSwitchCell::~TRSwitchCell() {
    switch_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void TRSwitchCell::initSwitchCell() {
    // layoutSubviews computes the frames itself, and automatic resizing would move the subviews a
    // second time.
    contentView()->setAutoresizesSubviews(false);
    switch_ = std::make_shared<platform::Switch>();
    // The switch lives inside the cell, so the cell outlives its reports.
    switch_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { onSwitchChanged(); },
        platform::ControlEventValueChanged);
    switch_->setOnTintColor(TRUIResourceManager::currentScheme().commonActionColor());
    contentView()->addSubview(switch_);
}

std::shared_ptr<TRSwitchCell> TRSwitchCell::cellWithTitleSubtitleIsOnDelegate(
    const std::string& title, const std::optional<std::string>& subtitle, bool isOn,
    const std::shared_ptr<TRSwitchCellDelegate>& delegate) {
    auto cell = TRSwitchCell::cell();
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(subtitle.value_or(""));
    cell->setOn(isOn);
    cell->delegate_ = delegate;
    return cell;
}

std::shared_ptr<TRSwitchCell>
TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(const std::string& title,
                                                   const std::optional<std::string>& subtitle,
                                                   bool isOn, DidChangeBlock onDidChange) {
    auto cell = TRSwitchCell::cell();
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(subtitle.value_or(""));
    cell->setOn(isOn);
    cell->didChangeBlock_ = std::move(onDidChange);
    return cell;
}

std::shared_ptr<TRSwitchCell>
TRSwitchCell::cellWithTitleIsOnAutoEditingStatusWithOnTextAndOffTextDelegate(
    const std::string& title, bool isOn, const std::string& onText, const std::string& offText,
    const std::shared_ptr<TRSwitchCellDelegate>& delegate) {
    auto cell = std::make_shared<TRSwitchCell>(platform::TableViewCellStyle::Value1, std::string());
    cell->textLabel()->setText(title);
    // The mode and both texts must be set before setOn, because setOn is what writes the detail
    // text from them.
    cell->autoEditingStatus_ = true;
    cell->onText_ = onText;
    cell->offText_ = offText;
    cell->setOn(isOn);
    cell->delegate_ = delegate;
    return cell;
}

std::shared_ptr<TRSwitchCell> TRSwitchCell::cell() {
    return cellWithReuseIdentifier("");
}

std::shared_ptr<TRSwitchCell>
TRSwitchCell::cellWithReuseIdentifier(const std::string& reuseIdentifier) {
    return std::make_shared<TRSwitchCell>(platform::TableViewCellStyle::Subtitle, reuseIdentifier);
}

void TRSwitchCell::setSwitchOnTintColor(std::optional<platform::Color> color) {
    switch_->setOnTintColor(color);
}

// Takes the state as an argument because setOnAnimated calls it before the switch has changed,
// when isOn() would still give the old value. Outside auto editing mode the detail label belongs
// to the caller and is not touched.
void TRSwitchCell::refreshDetailText(bool on) {
    if (!autoEditingStatus_ || !detailTextLabel())
        return;
    detailTextLabel()->setText(isEditing() ? "" : (on ? onText_ : offText_));
}

void TRSwitchCell::setOnAnimated(bool on, bool animated) {
    refreshDetailText(on);
    switch_->setOnAnimated(on, animated);
}

// With a live delegate this takes the same path as a tap, including the hook and the block with
// its veto. Otherwise only the image is refreshed, and the block is not run.
void TRSwitchCell::setOnAnimatedTellDelegate(bool on, bool animated, bool tellDelegate) {
    setOnAnimated(on, animated);
    if (tellDelegate && delegate_.lock())
        onSwitchChanged();
    else
        updateAccessoryView();
}

void TRSwitchCell::setSwitchIDDelegateIsOn(int64_t switchID,
                                           const std::shared_ptr<TRSwitchCellDelegate>& delegate,
                                           bool on) {
    switchCellID_ = switchID;
    delegate_ = delegate;
    setOn(on);
}

void TRSwitchCell::updateAccessoryView() {
    if (accessoryViewType_ == TRSwitchCellAccessoryTypeNone) {
        if (accessoryImage_) {
            accessoryImage_->removeFromSuperview();
            accessoryImage_ = nullptr;
        }
    } else {
        // The view is created once and reused for later kinds. A kind without an image still keeps
        // the view, so layoutSubviews goes on reserving its width.
        if (!accessoryImage_) {
            accessoryImage_ = std::make_shared<platform::ImageView>(
                Rect{0, 0, kAccessoryWidth, kAccessoryHeight});
            accessoryImage_->setContentMode(platform::ViewContentMode::Center);
            contentView()->addSubview(accessoryImage_);
        }
        if (const char* name = trswImageName(accessoryViewType_)) {
            std::string plain(name);
            std::string highlighted = plain + "_hl";
            accessoryImage_->setImage(KSImageNamed(isOn() ? plain : highlighted));
            accessoryImage_->setHighlightedImage(KSImageNamed(highlighted));
        } else {
            accessoryImage_->setImage(nullptr);
            accessoryImage_->setHighlightedImage(nullptr);
        }
    }
    setNeedsLayout();
}

// Although the delegate part stands first, the block runs before it, since the delegate call waits
// in the main queue. The delegate gets no state argument and reads the cell as it is by then.
void TRSwitchCell::onSwitchChanged() {
    bool on = isOn();
    updateAccessoryView();
    switchDidChanged(on);
    if (delegate_.lock()) {
        // Told after the current event; the cell may be gone by then.
        std::weak_ptr<platform::Responder> weakCell = weak_from_this();
        // Both references are weak, so a queued report neither prolongs the life of a closed
        // screen nor reaches a destroyed one.
        std::weak_ptr<TRSwitchCellDelegate> weakDelegate = delegate_;
        platform::DispatchQueue::main()->async([weakCell, weakDelegate] {
            auto cell = std::dynamic_pointer_cast<TRSwitchCell>(weakCell.lock());
            auto delegate = weakDelegate.lock();
            if (cell && delegate)
                delegate->switchCellDidChange(*cell);
        });
    }
    if (didChangeBlock_) {
        bool veto = false;
        // Runs a copy, because the block may replace didChangeBlock_ on this very cell and would
        // otherwise destroy itself while running.
        DidChangeBlock block = didChangeBlock_;
        block(*this, on, &veto);
        if (veto) {
            // Sets the switch directly, so undoing the change does not run the hook or the block
            // again. The image then has to be refreshed separately.
            switch_->setOnAnimated(!on, true);
            updateAccessoryView();
        }
    }
}

void TRSwitchCell::setEditingAnimated(bool editing, bool animated) {
    // The base goes first so that isEditing(), read by both the text refresh and the layout,
    // already gives the new state.
    TRTableViewCell::setEditingAnimated(editing, animated);
    if (autoEditingStatus_) {
        refreshDetailText(isOn());
        setNeedsLayout();
    }
}

void TRSwitchCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    platform::View* content = contentView();
    Rect b = content->bounds();
    // Positions are worked out from the right edge inwards. With content width 320, right margin
    // 15 and a switch 51 wide, r is 305, the switch starts at 254 and t becomes 250; an 18 wide
    // image then starts at 232 and leaves t at 228.
    double r = b.x + b.width - content->layoutMargins().right;
    double cellHeight = bounds().height;
    Rect s = switch_->frame();
    s.x = r - s.width;
    s.y = (cellHeight - s.height) / 2;
    switch_->setFrame(s);
    platform::Label* title = textLabel();
    platform::Label* detail = detailTextLabel();
    if (autoEditingStatus_) {
        switch_->setHidden(!isEditing());
        if (!isEditing() && detail) {
            Rect t = title->frame();
            Rect d = detail->frame();
            // The text may take what remains after the title less a gap of 6: with r at 305 and
            // the title ending at 115, at most 184. It is then moved to end at r.
            d.width = std::min(d.width, r - (t.x + t.width) - 6);
            d.x = r - d.width;
            detail->setFrame(d);
        }
        return;
    }
    switch_->setHidden(false);
    double t = s.x - kGap;
    if (accessoryImage_) {
        Rect a = accessoryImage_->frame();
        a.x = t - a.width;
        a.y = (cellHeight - a.height) / 2;
        accessoryImage_->setFrame(a);
        t = a.x - kGap;
    }
    Rect tf = title->frame();
    tf.width = std::max(0.0, std::min(tf.width, t - tf.x));
    title->setFrame(tf);
    if (!detail)
        return;
    Rect d = detail->frame();
    // Equal left edges mean the detail lies under the title, so each may use the full width up to
    // t. Rounding to whole points lets 14.8 and 15.2 count as the same column.
    if (std::lround(float(d.x)) == std::lround(float(tf.x))) {
        d.width = std::max(0.0, std::min(d.width, t - d.x));
    } else {
        // Title left, value right: the two share the room left of the
        // accessory as the plain value row shares its width, the title
        // keeping its own width up to half of it.
        const double gap = 6;
        const double room = std::max(0.0, t - tf.x);
        double tw = std::min(room, title->sizeThatFits(platform::Size{room, tf.height}).width);
        double dw = std::min(room, detail->sizeThatFits(platform::Size{room, d.height}).width);
        // Say room is 213, the title wants 150 and the value 100. Together with the gap that is
        // 256, and half is 103.5, so the value keeps 100 and the title gets 107. If both want more
        // than half, each gets 103.5.
        if (tw + gap + dw > room) {
            const double half = std::max(0.0, (room - gap) / 2);
            if (tw <= half)
                dw = std::max(0.0, room - gap - tw);
            else if (dw <= half)
                tw = std::max(0.0, room - gap - dw);
            else
                tw = dw = half;
        }
        tf.width = tw;
        title->setFrame(tf);
        d.width = dw;
        d.x = t - dw;
    }
    detail->setFrame(d);
}
