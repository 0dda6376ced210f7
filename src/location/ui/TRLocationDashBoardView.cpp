/*
 * Shows speed and altitude side by side on a stretched background, with an optional row above them
 * for the recording state, duration and distance of a track. The text setters change only labels
 * whose text differs and then mark the size as outdated, which also asks for a layout. One
 * calculation, calculateSizeAndLayout, serves both contentSize and layoutSubviews, so the measured
 * size and the placed frames agree. The two enable flags decide which parts take room there, while
 * a shared helper fades the matching views. Fonts and most distances are doubled on large tablets
 * through style_.
 */
#include "location/ui/TRLocationDashBoardView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::Color;
using platform::Font;
using platform::Label;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kDashBoardTrackAnimation = 0.2;
// Above this short side a tablet counts as large.
constexpr double kDashBoardLargeTabletSide = 500;

const Color kDashBoardYellow{1, 0.894, 0, 1};
const Color kDashBoardGrey = Color::white(0.549);
const Color kDashBoardGreen{0, 1, 0, 1};

// Statuses other than paused and stopped get the recording image.
const char* dashBoardIndicatorImageName(int32_t status) {
    switch (status) {
    case TRLocationDashBoardRecordStatusPaused:
        return "ompnl_trk_pause";
    case TRLocationDashBoardRecordStatusStopped:
        return "ompnl_trk_stop";
    default:
        return "ompnl_trk_record";
    }
}

// The clear background lets the panel's image show through behind the text.
std::shared_ptr<Label> dashBoardLabel(const Font& font, const Color& color,
                                      platform::TextAlignment alignment) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(Color::clearColor());
    return label;
}

// Sets the text when it differs; answers whether it did.
bool dashBoardSetText(Label& label, const std::optional<std::string>& text) {
    // No text counts as an empty one, so going from one to the other is not a change.
    const std::string value = text.value_or("");
    if (label.text() == value)
        return false;
    label.setText(value);
    return true;
}

// Negative sides become 0, so a view that reports such a size takes no room instead of pulling the
// frames after it backwards.
Size dashBoardNaturalSize(const platform::View& view) {
    Size s = view.intrinsicContentSize();
    return Size{std::max(0.0, s.width), std::max(0.0, s.height)};
}

// Shows or hides views together, fading them when animated; hidden at the
// end of a fade out unless shown again meanwhile.
void dashBoardShowViews(const std::vector<platform::View*>& views, bool show, bool animated,
                        std::function<bool()> stillHidden) {
    // Alpha and hidden are set together here, so a later animated show or hide starts from a
    // matching pair.
    if (!animated) {
        for (auto* v : views) {
            v->setAlpha(show ? 1 : 0);
            v->setHidden(!show);
        }
        return;
    }
    // The completion runs after the fade, when the views may be gone, so it holds them weakly and
    // skips those that no longer exist.
    std::vector<std::weak_ptr<platform::View>> weakViews;
    for (auto* v : views) {
        // A hidden view would not be drawn during the fade in, so it is unhidden first. For a fade
        // out, hiding waits for the completion.
        if (show)
            v->setHidden(false);
        weakViews.push_back(v->sharedView());
    }
    platform::View::animateWithDurationAnimationsCompletion(
        kDashBoardTrackAnimation,
        [views, show] {
            for (auto* v : views)
                v->setAlpha(show ? 1 : 0);
        },
        [weakViews, show, stillHidden = std::move(stillHidden)](bool) {
            // The state is asked for again at the end. If a part is switched off and on again
            // within the 0.2 seconds, the completion of the first fade finds it enabled and leaves
            // it visible.
            if (show || !stillHidden())
                return;
            for (const auto& w : weakViews) {
                if (auto v = w.lock())
                    v->setHidden(true);
            }
        });
}

} // namespace

TRLocationDashBoardView::TRLocationDashBoardView() : TRLocationDashBoardView(Rect{}) {}

TRLocationDashBoardView::TRLocationDashBoardView(const Rect& frame) : platform::View(frame) {
    initDashBoard();
}

void TRLocationDashBoardView::initDashBoard() {
    setBackgroundColor(Color::clearColor());
    setAutoresizesSubviews(false);
    platform::DeviceDescription device = platform::currentDevice();
    // Both conditions must hold: a tablet of 768 by 1024 has a short side of 768, above 500, and
    // gets style 1. A device that is no tablet gets 0 whatever its screen size.
    style_ = device.isTablet &&
                     std::min(device.screenWidth, device.screenHeight) > kDashBoardLargeTabletSide
                 ? 1
                 : 0;
    // Needs style_ already set, because the fonts are scaled when the labels are made, and has to
    // run before trackBox_ is used below.
    loadSubviews();
    // Set directly, with the flag to match, so that the dashboard starts without the track row and
    // the first enabling is seen as a change.
    trackBox_->setAlpha(0);
    trackBox_->setHidden(true);
    trackInfoEnable_ = false;
}

// Each view is made only if it doesn't exist yet, so a repeated call keeps the present ones. Font
// sizes are fixed at creation from style_.
void TRLocationDashBoardView::loadSubviews() {
    const double s = style_ == 1 ? 2 : 1;
    const Font regular13 = Font::systemFont(13 * s);
    if (!bgView_) {
        // The cap insets keep the image's borders unstretched while the panel grows with its
        // contents.
        bgView_ = KSUIImageView::initWithResizeableImageCapInsets(
            KSImageNamed("ompnl_dkbg"), KSImageCapInsets{10, 12, 15, 12});
        addSubview(bgView_);
    }
    if (!trackBox_) {
        trackBox_ = std::make_shared<platform::View>();
        trackBox_->setBackgroundColor(Color::clearColor());
        trackBox_->setAutoresizesSubviews(false);
        // Added to the dashboard after bgView_ and not inside it, so the track row is drawn over
        // the background and can be faded as one view.
        addSubview(trackBox_);
    }
    if (!trackIndicator_) {
        // Status and image are set together, because the later setter leaves the image alone when
        // the status is unchanged.
        recordStatus_ = TRLocationDashBoardRecordStatusRecording;
        trackIndicator_ = std::make_shared<platform::ImageView>(
            KSImageNamed(dashBoardIndicatorImageName(recordStatus_)));
        trackBox_->addSubview(trackIndicator_);
    }
    if (!trackDurationLabel_) {
        trackDurationLabel_ =
            dashBoardLabel(regular13, kDashBoardYellow, platform::TextAlignment::Natural);
        trackDurationLabel_->setHighlightedTextColor(kDashBoardYellow);
        trackBox_->addSubview(trackDurationLabel_);
    }
    if (!trackDurationSecLabel_) {
        trackDurationSecLabel_ =
            dashBoardLabel(Font::systemFont(8 * s), kDashBoardYellow, platform::TextAlignment::Natural);
        trackDurationSecLabel_->setHighlightedTextColor(kDashBoardYellow);
        trackBox_->addSubview(trackDurationSecLabel_);
    }
    if (!trackDistanceLabel_) {
        trackDistanceLabel_ =
            dashBoardLabel(regular13, Color::whiteColor(), platform::TextAlignment::Right);
        trackBox_->addSubview(trackDistanceLabel_);
    }
    if (!trackDistanceUnitLabel_) {
        trackDistanceUnitLabel_ =
            dashBoardLabel(regular13, kDashBoardGrey, platform::TextAlignment::Natural);
        trackBox_->addSubview(trackDistanceUnitLabel_);
    }
    if (!speedLabel_) {
        speedLabel_ = dashBoardLabel(Font::boldSystemFont(28 * s), kDashBoardGreen,
                                     platform::TextAlignment::Right);
        // The speed and altitude parts are children of bgView_. It is placed at 0, 0, so their
        // frames use the same coordinates as the dashboard itself.
        bgView_->addSubview(speedLabel_);
    }
    if (!speedUnitLabel_) {
        speedUnitLabel_ =
            dashBoardLabel(Font::systemFont(10 * s), kDashBoardGrey, platform::TextAlignment::Right);
        bgView_->addSubview(speedUnitLabel_);
    }
    if (!speedSeperator_) {
        speedSeperator_ = std::make_shared<platform::View>();
        speedSeperator_->setBackgroundColor(kDashBoardGrey);
        bgView_->addSubview(speedSeperator_);
    }
    if (!altitudeLabel_) {
        altitudeLabel_ = dashBoardLabel(Font::boldSystemFont(28 * s), Color::whiteColor(),
                                        platform::TextAlignment::Left);
        bgView_->addSubview(altitudeLabel_);
    }
    if (!altitudeUnitLabel_) {
        altitudeUnitLabel_ =
            dashBoardLabel(Font::systemFont(10 * s), kDashBoardGrey, platform::TextAlignment::Left);
        bgView_->addSubview(altitudeUnitLabel_);
    }
    // The new views are visible, so the flag starts true; setAltitudeEnableAnimated would
    // otherwise see no change and leave them shown when the setting excludes altitude.
    altitudeEnable_ = true;
    if (!TRSettingsDAO::sharedDAO().areOnMapDashboardContainsAltitude())
        setAltitudeEnableAnimated(false, false);
}

// Measures only: no frame is changed and needsUpdateSize_ stays as it is.
Size TRLocationDashBoardView::contentSize() {
    return calculateSizeAndLayout(false);
}

void TRLocationDashBoardView::layoutSubviews() {
    calculateSizeAndLayout(true);
}

// Passing true also asks for a layout, and that layout clears the flag. Passing false just clears
// it.
void TRLocationDashBoardView::setNeedsUpdateSize(bool needs) {
    needsUpdateSize_ = needs;
    if (needs)
        setNeedsLayout();
}

void TRLocationDashBoardView::setTrackInfoEnableAnimated(bool enable, bool animated) {
    if (enable == trackInfoEnable_)
        return;
    // Stored before the fade starts, since the check at the end of the fade reads it.
    trackInfoEnable_ = enable;
    // Held weakly so that a running fade doesn't keep the dashboard alive; if it is gone by the
    // end, the check answers false and nothing is hidden. Without a shared owner the change is
    // made at once.
    std::weak_ptr<platform::View> weakSelf = sharedView();
    dashBoardShowViews({trackBox_.get()}, enable, animated && !weakSelf.expired(), [weakSelf] {
        auto self = std::static_pointer_cast<TRLocationDashBoardView>(weakSelf.lock());
        return self && !self->trackInfoEnable_;
    });
    setNeedsLayout();
}

void TRLocationDashBoardView::setAltitudeEnableAnimated(bool enable, bool animated) {
    if (enable == altitudeEnable_)
        return;
    altitudeEnable_ = enable;
    // Not yet held by a shared pointer (while being made): no fade.
    std::weak_ptr<platform::View> weakSelf = sharedView();
    // The separator goes with the altitude, as it has nothing to divide when the speed stands
    // alone.
    dashBoardShowViews({speedSeperator_.get(), altitudeLabel_.get(), altitudeUnitLabel_.get()},
                       enable, animated && !weakSelf.expired(), [weakSelf] {
                           auto self =
                               std::static_pointer_cast<TRLocationDashBoardView>(weakSelf.lock());
                           return self && !self->altitudeEnable_;
                       });
    setNeedsLayout();
}

void TRLocationDashBoardView::setTrackStatusDurationInSecondsDistanceDistanceUnit(
    int32_t status, double seconds, const std::optional<std::string>& distance,
    const std::optional<std::string>& distanceUnit) {
    // A status outside recording to stopped is ignored and the former icon stays. The test relies
    // on the numeric order of the statuses.
    if (status != recordStatus_ && status >= TRLocationDashBoardRecordStatusRecording &&
        status <= TRLocationDashBoardRecordStatusStopped) {
        recordStatus_ = status;
        trackIndicator_->setImage(KSImageNamed(dashBoardIndicatorImageName(status)));
    }
    // A duration that is no number reads as none.
    const long long whole = std::isfinite(seconds) && seconds > 0
                                ? (long long)std::min(seconds, 9.0e15)
                                : 0;
    // Fractions of a second are dropped: 3725.9 becomes 3725 and reads "01:02" with ":05" after
    // it. Zero, negative and infinite values read "00:00" and ":00". Hours are not cut to two
    // digits, so 360000 seconds give "100:00".
    const std::string hoursMinutes =
        KSFormat("%02lld:%02lld", whole / 3600, (whole % 3600) / 60);
    const std::string secondsText = KSFormat(":%02lld", whole % 60);
    bool changed = dashBoardSetText(*trackDurationLabel_, hoursMinutes);
    // The call stands left of the || so that it runs each time; the other way round, one changed
    // label would keep the later ones from being updated.
    changed = dashBoardSetText(*trackDurationSecLabel_, secondsText) || changed;
    changed = dashBoardSetText(*trackDistanceLabel_, distance) || changed;
    changed = dashBoardSetText(*trackDistanceUnitLabel_, distanceUnit) || changed;
    if (changed)
        setNeedsUpdateSize(true);
}

void TRLocationDashBoardView::setSpeedSpeedUnitAltitudeAltitudeUnit(
    const std::optional<std::string>& speed, const std::optional<std::string>& speedUnit,
    const std::optional<std::string>& altitude, const std::optional<std::string>& altitudeUnit) {
    // Converted before the comparison, because the label holds the uppercase form and a lowercase
    // unit would count as changed at each call. The altitude unit is shown as given.
    std::optional<std::string> upperUnit;
    if (speedUnit)
        upperUnit = KSString::uppercaseString(*speedUnit);
    bool changed = dashBoardSetText(*speedLabel_, speed);
    changed = dashBoardSetText(*speedUnitLabel_, upperUnit) || changed;
    changed = dashBoardSetText(*altitudeLabel_, altitude) || changed;
    changed = dashBoardSetText(*altitudeUnitLabel_, altitudeUnit) || changed;
    if (changed)
        setNeedsUpdateSize(true);
}

// Places the row from left to right inside trackBox_ and returns its width, without the outer
// margins. With layout false it only measures.
double TRLocationDashBoardView::layoutTrackRow(bool layout) {
    const double s = style_ == 1 ? 2 : 1;
    const double r = 12 * s;
    const Size indicator = dashBoardNaturalSize(*trackIndicator_);
    const Size duration = dashBoardNaturalSize(*trackDurationLabel_);
    const Size secondsSize = dashBoardNaturalSize(*trackDurationSecLabel_);
    const Size distance = dashBoardNaturalSize(*trackDistanceLabel_);
    const Size unit = dashBoardNaturalSize(*trackDistanceUnitLabel_);

    // Centred on the row height r, not limited to it: at scale 1 a label 16 high starts at (12 -
    // 16) / 2 = -2 and reaches 2 points past the row on both sides.
    const Rect indicatorFrame{0, (r - indicator.height) / 2, indicator.width, indicator.height};
    const Rect durationFrame{indicatorFrame.maxX() + 10, (r - duration.height) / 2, duration.width,
                             duration.height};
    // The small seconds hang on the duration's lower edge, 1 point up. With the duration from -2
    // to 14 and seconds 10 high, they start at 14 - 1 - 10 = 3.
    const Rect secondsFrame{durationFrame.maxX(), durationFrame.maxY() - 1 - secondsSize.height,
                            secondsSize.width, secondsSize.height};
    // The minimum width keeps the unit from moving while the distance text is short; the
    // right-aligned text stays next to it.
    const double distanceWidth = std::max(distance.width, 40 * s);
    const Rect distanceFrame{secondsFrame.maxX() + 12 * s, (r - distance.height) / 2,
                             distanceWidth, distance.height};
    const Rect unitFrame{distanceFrame.maxX() + 3 * s, (r - unit.height) / 2, unit.width,
                         unit.height};
    const double rowWidth = unitFrame.maxX();
    if (layout) {
        trackIndicator_->setFrame(indicatorFrame);
        trackDurationLabel_->setFrame(durationFrame);
        trackDurationSecLabel_->setFrame(secondsFrame);
        trackDistanceLabel_->setFrame(distanceFrame);
        trackDistanceUnitLabel_->setFrame(unitFrame);
        trackBox_->setFrame(Rect{15 * s, 12 * s, rowWidth, r});
    }
    return rowWidth;
}

Size TRLocationDashBoardView::calculateSizeAndLayout(bool layout) {
    const double s = style_ == 1 ? 2 : 1;
    const double r = 12 * s;
    double trackWidth = 0;
    double rowTop = 12 * s;
    if (trackInfoEnable_) {
        // The 15s is the x of trackBox_ in layoutTrackRow, so the two must change together; 12s is
        // the right margin.
        trackWidth = 15 * s + layoutTrackRow(layout) + 12 * s;
        // Top margin 12s, row 12s and a gap of 5s: the speed starts at 29 instead of 12 at scale
        // 1.
        rowTop = 2 * r + 5 * s;
    }

    const Size speed = dashBoardNaturalSize(*speedLabel_);
    const Rect speedFrame{20 * s, rowTop, std::max(speed.width, 52 * s), speed.height};
    const double separatorX = speedFrame.maxX() + 12 * s;
    Rect altitudeFrame{separatorX, rowTop, 0, 0};
    // Without the altitude the row ends 12s after the speed, in the layout
    // as in the measured size, so the background matches contentSize.
    double rowEnd = speedFrame.maxX() + 12 * s;
    if (altitudeEnable_) {
        const Size altitude = dashBoardNaturalSize(*altitudeLabel_);
        // Skips the separator, 1 point wide, and another 12s. At scale 1 a speed 40 wide is
        // widened to 52 and ends at 72, the separator stands at 84 and the altitude starts at 97.
        // With the altitude at its minimum of 52 the row ends at 161.
        altitudeFrame = Rect{separatorX + 1 + 12 * s, rowTop, std::max(altitude.width, 52 * s),
                             altitude.height};
        rowEnd = altitudeFrame.maxX() + 12 * s;
    }

    const double unitTop = rowTop + (altitudeEnable_ ? altitudeFrame.height : speedFrame.height);
    const Size speedUnit = dashBoardNaturalSize(*speedUnitLabel_);
    // Lined up with the right edge of the speed, while the altitude's unit starts at the left edge
    // of its number, so both units sit towards the separator.
    const Rect speedUnitFrame{speedFrame.maxX() - speedUnit.width, unitTop, speedUnit.width,
                              speedUnit.height};
    Rect altitudeUnitFrame{altitudeFrame.x, unitTop, 0, 0};
    if (altitudeEnable_) {
        const Size altitudeUnit = dashBoardNaturalSize(*altitudeUnitLabel_);
        altitudeUnitFrame.width = altitudeUnit.width;
        altitudeUnitFrame.height = altitudeUnit.height;
    }
    // At least r, so empty units still keep their line and the panel doesn't shrink when they are
    // missing.
    const double unitLine = std::max({speedUnitFrame.height, altitudeUnitFrame.height, r});
    const double unitBottom = unitTop + unitLine;
    const double height = unitBottom + 12 * s;
    // The widest part decides, with a minimum of 160s, or 100s without altitude. The row ending at
    // 161 gives 161; the same speed alone ends at 84 and gives 100.
    const double width =
        std::max({trackWidth, rowEnd, altitudeEnable_ ? 160 * s : 100 * s});

    if (layout) {
        speedLabel_->setFrame(speedFrame);
        altitudeLabel_->setFrame(altitudeFrame);
        speedUnitLabel_->setFrame(speedUnitFrame);
        altitudeUnitLabel_->setFrame(altitudeUnitFrame);
        // Runs from s below the top of the numbers to s above the bottom of the units: with these
        // at 12 and 58 and scale 1, from 13 to 57.
        speedSeperator_->setFrame(
            Rect{separatorX, rowTop + s, 1, std::max(0.0, unitBottom - rowTop - 2 * s)});
        bgView_->setFrame(Rect{0, 0, width, height});
        // Cleared only when frames were really set; measuring through contentSize must not hide a
        // pending update.
        needsUpdateSize_ = false;
    }
    return Size{width, height};
}
