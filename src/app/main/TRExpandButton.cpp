/*
 * Draws one button of an expanding group, an icon with an optional title, and places it around the
 * group's centre. The button id selects both the icon and the title; setButtonID refreshes the two
 * views. adjustToFitGroupCenterWithDistance then measures them and stores their frames, which
 * layoutSubviews applies and centerForHitTestInView reads. After a change of id the frames stay as
 * they were until that measuring runs again. Highlighting and clicks are driven by calls from
 * outside, since the button takes no touches itself.
 */
#include "app/main/TRExpandButton.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/main/TRExpandButtonGroup.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// The icon of a button under the finger.
constexpr double kExpandHighlightScale = 1.5;
constexpr double kExpandHighlightDuration = 0.25;
// Between the icon and its title.
constexpr double kExpandTitleGap = 4;

} // namespace

// Null for an id without an icon; updateIconImage logs that and clears the picture.
const char* TRExpandButton::iconNameOfID(int32_t buttonID) {
    switch (buttonID) {
    case TRExpandButtonIDClose:
        return "ombtn_circle_close";
    case TRExpandButtonIDWaypoint:
        return "ombtn_circle_waypoint";
    case TRExpandButtonIDVoice:
        return "ombtn_circle_voice";
    case TRExpandButtonIDCamera:
        return "ombtn_circle_camera";
    case TRExpandButtonIDNote:
        return "ombtn_circle_note";
    case TRExpandButtonIDGPSRecord:
        return "ombtn_circle_gps_record";
    case TRExpandButtonIDGPSRecordOff:
        return "ombtn_circle_gps_record_off";
    case TRExpandButtonIDLocationMore:
        return "ombtn_circle_more";
    default:
        return nullptr;
    }
}

// The close button has an icon but no entry here, so it gets null and shows no title.
const char* TRExpandButton::titleKeyOfID(int32_t buttonID) {
    switch (buttonID) {
    case TRExpandButtonIDWaypoint:
        return "OnMap_ButtonTitle_AddWaypoint";
    case TRExpandButtonIDVoice:
        return "OnMap_ButtonTitle_AddVoice";
    case TRExpandButtonIDCamera:
        return "OnMap_ButtonTitle_AddCamera";
    case TRExpandButtonIDNote:
        return "Detail";
    case TRExpandButtonIDGPSRecord:
        return "OnMap_ButtonTitle_GPSRecord_Start";
    case TRExpandButtonIDGPSRecordOff:
        return "OnMap_ButtonTitle_GPSRecord_Stop";
    case TRExpandButtonIDLocationMore:
        return "OnMap_ButtonTitle_LocationMore";
    default:
        return nullptr;
    }
}

std::shared_ptr<TRExpandButton>
TRExpandButton::buttonWithIDPositionDelegate(int32_t buttonID, int32_t position,
                                             const std::shared_ptr<TRExpandButtonDelegate>& d) {
    return initWithButtonIDPositionDelegate(buttonID, position, d);
}

// An id of 0 makes no button, so callers must expect null. The position is merely stored: it takes
// effect when adjustToFitGroupCenterWithDistance runs.
std::shared_ptr<TRExpandButton>
TRExpandButton::initWithButtonIDPositionDelegate(int32_t buttonID, int32_t position,
                                                 const std::shared_ptr<TRExpandButtonDelegate>& d) {
    if (buttonID == 0)
        return nullptr;
    auto button = std::make_shared<TRExpandButton>();
    button->delegate_ = d;
    button->setButtonID(buttonID);
    button->position_ = position;
    return button;
}

TRExpandButton::TRExpandButton() {
    setBackgroundColor(std::nullopt);
    // With interaction off, touches pass the button by; its state changes through
    // setHighlightedAnimated and its click through fireClick. Autoresizing is off because
    // layoutSubviews sets both child frames itself.
    setUserInteractionEnabled(false);
    setAutoresizesSubviews(false);
}

void TRExpandButton::setButtonID(int32_t buttonID) {
    // Setting the same id again costs no image or text lookup.
    if (buttonID == buttonID_)
        return;
    buttonID_ = buttonID;
    updateIconImage();
    updateTitleLabel();
}

void TRExpandButton::updateIconImage() {
    const char* name = iconNameOfID(buttonID_);
    std::shared_ptr<KSImage> image = name ? KSImageNamed(name) : nullptr;
    if (!name)
        KSLogError("Can not find icon image for id: %ld", int64_t(buttonID_));
    // The view is made at the first image and then kept. When no image is found it is emptied
    // rather than removed, and hasIcon answers false.
    if (image) {
        if (!imageView_) {
            imageView_ = std::make_shared<platform::ImageView>();
            addSubview(imageView_);
        }
        imageView_->setImage(image);
        // The highlighted picture goes by the same name with a suffix, such as
        // ombtn_circle_note_hl; a new icon needs both.
        imageView_->setHighlightedImage(KSImageNamed(std::string(name) + "_hl"));
    } else if (imageView_) {
        imageView_->setImage(nullptr);
        imageView_->setHighlightedImage(nullptr);
    }
    setNeedsLayout();
}

void TRExpandButton::updateTitleLabel() {
    const char* key = titleKeyOfID(buttonID_);
    std::string text;
    if (key) {
        // A text the table does not have comes back as this mark.
        static const std::string missing = "\x01";
        text = platform::Bundle::main()->localizedStringForKeyValueTable(key, missing, "");
        // Without this test the mark itself would be shown as the title.
        if (text == missing)
            text.clear();
    }
    if (!text.empty()) {
        // Font and colour are read from the scheme once, when the label is first needed; later
        // titles reuse them.
        if (!titleLabel_) {
            const auto& scheme = TRUIResourceManager::currentScheme();
            titleLabel_ = std::make_shared<platform::Label>();
            titleLabel_->setFont(scheme.onmapExpandButtonTitleFont());
            titleLabel_->setTextColor(scheme.onmapExpandButtonTitleColor());
            titleLabel_->setBackgroundColor(std::nullopt);
            titleLabel_->setTextAlignment(platform::TextAlignment::Center);
            titleLabel_->setAdjustsFontSizeToFitWidth(true);
            titleLabel_->setMinimumScaleFactor(0.5);
            addSubview(titleLabel_);
        }
        titleLabel_->setText(text);
        titleLabel_->setHidden(false);
    } else if (titleLabel_) {
        // The old text stays in the hidden label, which is why hasTitle also checks for hidden.
        titleLabel_->setHidden(true);
    }
    setNeedsLayout();
}

bool TRExpandButton::hasTitle() const {
    return titleLabel_ && !titleLabel_->isHidden() && !titleLabel_->text().empty();
}

bool TRExpandButton::hasIcon() const {
    return imageView_ && !imageView_->isHidden() && imageView_->image();
}

// Null while the button sits in no view or in one that is not a group.
TRExpandButtonGroup* TRExpandButton::group() const {
    return dynamic_cast<TRExpandButtonGroup*>(superview());
}

// Puts the icon's centre, not the button's, at distance d from the given centre, so a title never
// shifts the icon. For the right position with centre (200, 200), d 100, icon 40x40 and title
// 60x12, w is 60 and h is 40 + 4 + 12 = 56. The icon starts at x 20 inside the button and the
// origin is (260, 180), which puts the icon's centre at (300, 200).
void TRExpandButton::adjustToFitGroupCenterWithDistance(platform::Point center, double d) {
    platform::Size title{0, 0};
    // The title is measured against a width of d with no limit on height; a missing or hidden one
    // counts as 0x0.
    if (hasTitle())
        title =
            titleLabel_->sizeThatFits(platform::Size{d, std::numeric_limits<double>::infinity()});
    const double tw = title.width, th = title.height;
    platform::Size icon{0, 0};
    if (hasIcon())
        icon = platform::Size{imageView_->image()->width(), imageView_->image()->height()};
    const double iw = icon.width, ih = icon.height;
    // The gap counts only between two visible parts, so an icon alone gets no empty strip under
    // it.
    const double g = (th > 0 && ih > 0) ? kExpandTitleGap : 0;
    const double w = std::max(iw, tw);
    const double h = ih + g + th;
    const double cx = center.x, cy = center.y;

    platform::Point iconOrigin{(w - iw) / 2, 0};
    platform::Point titleOrigin{(w - tw) / 2, ih + g};
    platform::Point origin{0, 0};
    switch (position_) {
    case TRExpandButtonPositionCenter:
        origin = {cx - w / 2, cy - ih / 2};
        break;
    case TRExpandButtonPositionBottom:
        // Below the centre the title stands above the icon.
        iconOrigin = {(w - iw) / 2, g + th};
        titleOrigin = {(w - tw) / 2, 0};
        // Takes off the title and gap above the icon as well: with the sizes above, y is 200 + 100
        // - 20 - 4 - 12 = 264, and the icon's centre lies 36 lower, at 300.
        origin = {cx - w / 2, cy + d - ih / 2 - g - th};
        break;
    case TRExpandButtonPositionLeft:
        // On the left the icon keeps to the outer edge and a wider title runs back towards the
        // centre; the right position mirrors this.
        iconOrigin = {0, 0};
        titleOrigin = {tw > iw ? 0 : (w - tw) / 2, ih + g};
        origin = {cx - d - iw / 2, cy - ih / 2};
        break;
    case TRExpandButtonPositionTop:
        origin = {cx - w / 2, cy - d - ih / 2};
        break;
    case TRExpandButtonPositionRight:
        iconOrigin = {w - iw, 0};
        titleOrigin = {tw > iw ? w - tw : (w - tw) / 2, ih + g};
        origin = {cx + d + iw / 2 - w, cy - ih / 2};
        break;
    default:
        break;
    }
    // Both frames are in the button's own coordinates, while the frame below is in those of its
    // superview.
    iconFrame_ = platform::Rect{iconOrigin.x, iconOrigin.y, iw, ih};
    titleFrame_ = platform::Rect{titleOrigin.x, titleOrigin.y, tw, th};
    const platform::Rect frame{origin.x, origin.y, w, h};
    // An unchanged outer frame is not set again, but the layout is still requested, since the icon
    // and title may have moved inside it.
    if (!(frame == this->frame()))
        setFrame(frame);
    setNeedsLayout();
}

// Aims at the icon, so the title does not pull the point aside: an icon frame of (20, 0, 40, 40)
// in a 60x56 button gives (40, 20), not the middle (30, 28). Without an icon the middle of the
// bounds is used.
platform::Point TRExpandButton::centerForHitTestInView(const platform::View* view) const {
    platform::Point p;
    if (iconFrame_.width > 0 && iconFrame_.height > 0)
        p = {iconFrame_.x + iconFrame_.width / 2, iconFrame_.y + iconFrame_.height / 2};
    else
        p = {bounds().x + bounds().width / 2, bounds().y + bounds().height / 2};
    return convertPointToView(p, view);
}

void TRExpandButton::fireClick() {
    if (auto d = delegate())
        d->expandButtonDidFire(*this);
}

// Scales by transform and leaves iconFrame_ alone, so a 40-wide icon shows 60 wide while hit
// testing and layout keep their numbers.
void TRExpandButton::applyIconHighlight() {
    if (!imageView_)
        return;
    imageView_->setHighlighted(highlighted_);
    imageView_->setTransform(highlighted_ ? platform::affineTransformMakeScale(
                                                kExpandHighlightScale, kExpandHighlightScale)
                                          : platform::AffineTransform{});
}

void TRExpandButton::setHighlighted(bool highlighted) {
    setHighlightedAnimated(highlighted, false);
}

void TRExpandButton::setHighlightedAnimated(bool highlighted, bool animated) {
    // Repeated calls with the same state end here and do not start the animation again.
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    if (animated)
        platform::View::animateWithDurationAnimations(kExpandHighlightDuration,
                                                      [this] { applyIconHighlight(); });
    else
        applyIconHighlight();
}

// Measures nothing: it applies the frames last stored by adjustToFitGroupCenterWithDistance.
void TRExpandButton::layoutSubviews() {
    platform::View::layoutSubviews();
    if (titleLabel_)
        titleLabel_->setFrame(titleFrame_);
    if (imageView_) {
        // The frame is set unscaled so the scale stays about the icon's centre.
        const platform::AffineTransform t = imageView_->transform();
        // The transform is saved, cleared and put back, so a layout in the middle of a highlight
        // keeps the enlarged icon.
        imageView_->setTransform(platform::AffineTransform{});
        imageView_->setFrame(iconFrame_);
        imageView_->setTransform(t);
    }
}
