/*
 * Shows a strip of live or recorded track readings: a row with speed, altitude, distance and time
 * over a graph with its own legend. Samples go through the add methods straight into the graph,
 * and updateUIFromGraph reads the results back, formats them by the stored settings and requests a
 * layout. layoutSubviews then measures the new texts, so text always comes before placement. A
 * panel is made through loadFromNib, which builds the views first and connects the graph and the
 * tap afterwards. Presenting and dismissing keep isShow_ and tell the delegate once the panel has
 * arrived or gone.
 */
#include "location/ui/TRRealtimePanel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageNamed.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::Color;
using platform::Font;
using platform::Label;
using platform::Rect;
using platform::Size;

namespace {

// Equals the graph's top at 28 plus the 45 points the graph gets in buildLayout; change the three
// together.
constexpr double kRealtimePanelContentHeight = 73.0;
// Limits of the graph's visible time span in seconds, from one minute up to 20 hours (72000 /
// 3600).
constexpr double kRealtimePanelMinTimeRange = 60;
constexpr double kRealtimePanelMaxTimeRange = 72000;
constexpr int64_t kRealtimePanelLiveSamples = 500;
constexpr double kRealtimePanelShowDuration = 0.25;
constexpr double kRealtimePanelDismissDuration = 0.2;
// The layout: a row of four fields over the graph.
constexpr double kRealtimePanelRowTop = 4;
// The row covers 4 to 26, which leaves 2 points free above the graph at 28.
constexpr double kRealtimePanelRowHeight = 22;
constexpr double kRealtimePanelGraphTop = 28;
constexpr double kRealtimePanelIconSize = 14;
constexpr double kRealtimePanelFieldInset = 8;
constexpr double kRealtimePanelLegendHeight = 11;
constexpr double kRealtimePanelLegendInset = 7;
constexpr double kRealtimePanelShadowHeight = 4;
// Return types for the measurement formatter. A value is formatted twice, once per type, so that
// number and unit can stand in separate labels with different fonts.
constexpr int8_t kRealtimePanelNumberOnly = 1;
constexpr int8_t kRealtimePanelUnitOnly = 2;
// Duration formats, passed as a different argument from the return types above, so the shared
// value 1 has no connection.
constexpr int8_t kRealtimePanelClockFormat = 1;
constexpr int8_t kRealtimePanelLargestUnitFormat = 5;

const Color kRealtimePanelBackground{0.09, 0.1, 0.12, 0.9};
const Color kRealtimePanelUnitGrey = Color::white(0.6);
// Same red, green and blue as the speed line in live mode, see setMode. The legend keeps this
// colour in recorded mode, where the line is drawn in another one.
const Color kRealtimePanelSpeedLegend = Color::rgb(254, 192, 0);
const Color kRealtimePanelAltitudeLegend = Color::rgb(229, 243, 255);

std::shared_ptr<Label> realtimePanelLabel(const Font& font, const Color& color,
                                          platform::TextAlignment alignment) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    // Labels lie over the translucent panel or the graph, so they must not paint a background of
    // their own.
    label->setBackgroundColor(Color::clearColor());
    return label;
}

std::shared_ptr<platform::ImageView> realtimePanelIcon(const std::string& name) {
    auto icon = std::make_shared<platform::ImageView>(KSImageNamed(name));
    icon->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    return icon;
}

// A formatter result without a value becomes an empty text, which the layout then measures as zero
// wide.
void realtimePanelSetText(Label& label, const std::optional<std::string>& text) {
    label.setText(text.value_or(""));
}

// Rounded up to whole points so that a fractional text width does not cut off the last character.
double realtimePanelLabelWidth(const Label& label) {
    return label.text().empty() ? 0 : std::ceil(label.intrinsicContentSize().width);
}

// One field of the top row: icon, number and unit side by side.
struct RealtimePanelField {
    // Borrowed pointers, used only during one layout call; the panel's members own the views.
    platform::ImageView* icon;
    Label* number;
    // Null for a field without a unit, such as the time; the layout then reserves neither label
    // nor gap.
    Label* unit;
};

// The fields from the left, spread over the width with equal gaps; where
// they do not fit, the unit words give up their room first.
void realtimePanelLayoutFields(const Rect& row, const std::vector<RealtimePanelField>& fields) {
    constexpr double iconGap = 4;
    constexpr double unitGap = 2;
    constexpr double minFieldGap = 6;
    double numbers = 0;
    double units = 0;
    for (const auto& f : fields) {
        // Icon and number count at full width, since only the units may shrink. An empty number
        // still costs 18 points for its icon and gap.
        numbers += kRealtimePanelIconSize + iconGap + realtimePanelLabelWidth(*f.number);
        if (f.unit)
            units += unitGap + realtimePanelLabelWidth(*f.unit);
    }
    const double gaps = minFieldGap * double(fields.size() - 1);
    // The share of their wanted width the units may keep. With a row of 304, numbers 240, units 80
    // and three gaps of 6, it is (304 - 240 - 18) / 80 = 0.575. The clamp stops units from growing
    // in a wide row and gives 0 when the numbers alone fill it.
    const double unitScale =
        units > 0 ? std::clamp((row.width - numbers - gaps) / units, 0.0, 1.0) : 1.0;
    // Spare room is split evenly between the fields: 304 - 200 - 44 over three gaps gives 20 each.
    // The lower bound of 6 holds even when the numbers are too wide, and the row then runs past
    // its right end. A single field has no gap, which also avoids dividing by zero.
    const double gap =
        fields.size() > 1
            ? std::max(minFieldGap, (row.width - numbers - units * unitScale) /
                                        double(fields.size() - 1))
            : 0;
    double x = row.x;
    for (const auto& f : fields) {
        // Centred vertically: a 14 point icon in a 22 point row starts 4 points down.
        f.icon->setFrame(Rect{x, row.y + (row.height - kRealtimePanelIconSize) / 2,
                              kRealtimePanelIconSize, kRealtimePanelIconSize});
        x += kRealtimePanelIconSize + iconGap;
        const double numberWidth = realtimePanelLabelWidth(*f.number);
        f.number->setFrame(Rect{x, row.y, numberWidth, row.height});
        x += numberWidth;
        if (f.unit) {
            // Rounded down, so the rounding cannot take more than the share worked out above.
            const double unitWidth = std::floor(realtimePanelLabelWidth(*f.unit) * unitScale);
            // Starts 3 points lower than the number but ends at the same bottom edge, which puts
            // the smaller text nearer the foot of the digits.
            f.unit->setFrame(Rect{x + unitGap, row.y + 3, unitWidth, row.height - 3});
            x += unitGap + unitWidth;
        }
        x += gap;
    }
}

} // namespace

std::shared_ptr<TRRealtimePanel> TRRealtimePanel::loadFromNib() {
    // The panel's layout is built in code; its objects stand where a
    // layout file's top-level objects would.
    std::vector<std::shared_ptr<platform::View>> objects{std::make_shared<TRRealtimePanel>()};
    // The cast gives null if the last object is not a panel, and the caller then gets null instead
    // of a half-connected view.
    auto panel = std::dynamic_pointer_cast<TRRealtimePanel>(objects.back());
    if (!panel)
        return nullptr;
    // Runs after make_shared has returned, because it hands out shared pointers to the panel,
    // which the constructor cannot do yet.
    panel->didLoadFromNib();
    return panel;
}

// The 320 point width is only a starting size; layoutSubviews fits the parts to whatever frame is
// set later.
TRRealtimePanel::TRRealtimePanel()
    : platform::View(Rect{0, 0, 320, kRealtimePanelContentHeight}) {
    buildLayout();
}

TRRealtimePanel::~TRRealtimePanel() = default;

std::shared_ptr<TRRealtimePanel> TRRealtimePanel::sharedPanel() {
    return std::static_pointer_cast<TRRealtimePanel>(sharedView());
}

// The order of adding is the stacking order: shadow, graph, then the row and legend on top.
// Autoresizing is off because layoutSubviews sets each part's frame itself.
void TRRealtimePanel::buildLayout() {
    setBackgroundColor(kRealtimePanelBackground);
    setAutoresizesSubviews(false);

    shadowLineImageView_ = std::make_shared<platform::ImageView>(KSImageNamed("rtpanel_shadow_line"));
    shadowLineImageView_->setContentMode(platform::ViewContentMode::ScaleToFill);
    addSubview(shadowLineImageView_);

    graph_ = std::make_shared<TRTrackGraph>(Rect{0, kRealtimePanelGraphTop, 320, 45});
    graph_->setBackgroundColor(Color::clearColor());
    addSubview(graph_);

    const Font number = Font::boldSystemFont(14);
    const Font unit = Font::systemFont(9);
    const Color white = Color::whiteColor();
    const auto left = platform::TextAlignment::Left;
    speedIcon_ = realtimePanelIcon("rtpanel_icon_speed");
    speedLabel_ = realtimePanelLabel(number, white, left);
    speedUnitLabel_ = realtimePanelLabel(unit, kRealtimePanelUnitGrey, left);
    altitudeIcon_ = realtimePanelIcon("rtpanel_icon_altitude");
    altitudeLabel_ = realtimePanelLabel(number, white, left);
    altitudeUnitLabel_ = realtimePanelLabel(unit, kRealtimePanelUnitGrey, left);
    distanceIcon_ = realtimePanelIcon("rtpanel_icon_distance");
    distanceLabel_ = realtimePanelLabel(number, white, left);
    distanceUnitLabel_ = realtimePanelLabel(unit, kRealtimePanelUnitGrey, left);
    timeIcon_ = realtimePanelIcon("rtpanel_icon_time");
    timeLabel_ = realtimePanelLabel(number, white, left);
    // The element type is spelled out because the list mixes image views and labels, from which a
    // plain braced list could not deduce one type.
    for (const std::shared_ptr<platform::View>& v :
         std::vector<std::shared_ptr<platform::View>>{
             speedIcon_, speedLabel_, speedUnitLabel_, altitudeIcon_, altitudeLabel_,
             altitudeUnitLabel_, distanceIcon_, distanceLabel_, distanceUnitLabel_, timeIcon_,
             timeLabel_})
        addSubview(v);

    const Font legend = Font::boldSystemFont(9);
    const auto right = platform::TextAlignment::Right;
    maxAltitudeLabel_ = realtimePanelLabel(legend, kRealtimePanelAltitudeLegend, left);
    minAltitudeLabel_ = realtimePanelLabel(legend, kRealtimePanelAltitudeLegend, left);
    // Speed legends are right-aligned and altitude legends left-aligned, because layoutSubviews
    // puts their fixed-width boxes at opposite edges of the graph.
    maxSpeedLabel_ = realtimePanelLabel(legend, kRealtimePanelSpeedLegend, right);
    minSpeedLabel_ = realtimePanelLabel(legend, kRealtimePanelSpeedLegend, right);
    timeRangeLabel_ =
        realtimePanelLabel(legend, Color::white(1, 0.7), platform::TextAlignment::Center);
    for (const auto& label : {maxAltitudeLabel_, minAltitudeLabel_, maxSpeedLabel_,
                              minSpeedLabel_, timeRangeLabel_}) {
        // The legend lies over the graph and must not take its taps.
        label->setUserInteractionEnabled(false);
        addSubview(label);
    }
}

// Connects the finished views. The labels are filled last, after setMode has had its chance to
// empty the graph and choose its colours.
void TRRealtimePanel::didLoadFromNib() {
    auto self = sharedPanel();
    graph_->setDelegate(self);
    graph_->setMinGraphTimeRange(kRealtimePanelMinTimeRange);
    graph_->setMaxGraphTimeRange(kRealtimePanelMaxTimeRange);
    // graphDidChangeTimeRangeTo stores this value, so a span the user picked carries over to the
    // next panel.
    graph_->setGraphTimeRange(TRSettingsDAO::sharedDAO().realtimeGraphTimeRange());
    // A second call must not attach a second recognizer.
    if (!tapGesture_) {
        // The panel owns this recognizer, so the handler captures a plain pointer; a shared one
        // would form a cycle and keep the panel alive.
        tapGesture_ = std::make_shared<platform::TapGestureRecognizer>(
            [this](platform::GestureRecognizer& recognizer) { handleTapGesture(recognizer); });
        tapGesture_->setDelegate(self);
        addGestureRecognizer(tapGesture_);
    }
    setMode(TRRealtimePanelModeLive);
    contentHeight_ = kRealtimePanelContentHeight;
    updateUIFromGraph();
}

// Changing the mode discards the samples in the graph, so set it before adding data. Setting the
// current mode again returns early and keeps them. The labels are not updated here; call refresh
// or another updating method afterwards.
void TRRealtimePanel::setMode(int32_t mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    graph_->clear();
    if (mode == TRRealtimePanelModeRecorded) {
        graph_->setMaxBufferSize(0);
        graph_->setSpeedLineColor(KSColorMake(114, 255, 0, 90));
        graph_->setSpeedEndColor(KSColorMake(255, 0, 0, 100));
    } else {
        graph_->setMaxBufferSize(kRealtimePanelLiveSamples);
        graph_->setSpeedLineColor(KSColorMake(254, 192, 0, 90));
        graph_->setSpeedEndColor(KSColorMake(255, 132, 0, 100));
    }
}

// Pass false for refreshUI while adding many samples, then finish with one refreshing call;
// otherwise the readings are formatted and laid out for each sample.
void TRRealtimePanel::addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(
    TRLocationCoordinate coordinate, float altitude, double timestamp, bool refreshUI) {
    graph_->addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(coordinate, altitude,
                                                                    timestamp, refreshUI);
    if (refreshUI)
        updateUIFromGraph();
}

void TRRealtimePanel::addDataFromCoordinateListRefreshUI(const TRCoordinateList& list,
                                                         bool refreshUI) {
    graph_->addDataFromCoordinateListRefreshUI(list, refreshUI);
    if (refreshUI)
        updateUIFromGraph();
}

// The labels are worked out again at once, so that old readings do not outlast the samples they
// came from.
void TRRealtimePanel::clear() {
    graph_->clear();
    updateUIFromGraph();
}

// Brings graph and labels up to date after samples were added without refreshing, or after the
// unit settings changed.
void TRRealtimePanel::refresh() {
    graph_->setNeedsDisplay();
    updateUIFromGraph();
}

// The formats are read from the settings on each call, so a changed unit shows at the next update.
// Number and unit of a reading are made from the same value and format and therefore agree.
void TRRealtimePanel::updateUIFromGraph() {
    const TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const int8_t speedFormat = settings.speedFormat();
    const int8_t altitudeFormat = settings.altitudeFormat();
    const int8_t distanceFormat = settings.distanceFormat();
    // The sample holds speed in tenths of a metre per second: 125 becomes 12.5. Without a time
    // stamp both speed and altitude are shown as zero.
    TRTrackGraphSample current = graph_->currentData();
    // A sample without a time stamp is no sample.
    double speed = current.timestamp == 0 ? 0 : current.speed / 10.0;
    float altitude = current.timestamp == 0 ? 0 : float(current.altitude);

    using F = KSMeasurementFormatter;
    realtimePanelSetText(*speedLabel_, F::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                                           float(speed), speedFormat, true,
                                           kRealtimePanelNumberOnly));
    realtimePanelSetText(*speedUnitLabel_, F::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                                               float(speed), speedFormat, true,
                                               kRealtimePanelUnitOnly));
    realtimePanelSetText(*altitudeLabel_, F::stringFromAltitudeWithFormatReturnType(
                                              altitude, altitudeFormat, kRealtimePanelNumberOnly));
    realtimePanelSetText(*altitudeUnitLabel_, F::stringFromAltitudeWithFormatReturnType(
                                                  altitude, altitudeFormat, kRealtimePanelUnitOnly));
    // Only a recorded track shows its duration. In live mode the text is emptied, but the clock
    // icon keeps its place in the row.
    if (mode_ == TRRealtimePanelModeRecorded)
        realtimePanelSetText(*timeLabel_, F::stringFromDurationInSecondsWithFormatShortFormat(
                                              graph_->totalDuration(), kRealtimePanelClockFormat,
                                              false));
    else
        timeLabel_->setText("");
    const float distance = float(graph_->totalDistance());
    realtimePanelSetText(*distanceLabel_, F::stringFromDistanceInMetersWithFormatReturnType(
                                              distance, distanceFormat, kRealtimePanelNumberOnly));
    realtimePanelSetText(*distanceUnitLabel_, F::stringFromDistanceInMetersWithFormatReturnType(
                                                  distance, distanceFormat, kRealtimePanelUnitOnly));

    // A track at sea level has extremes of 0 m: what counts is whether any
    // real altitude came in.
    if (graph_->hasAltitudeExtremes()) {
        realtimePanelSetText(*maxAltitudeLabel_, F::stringFromAltitudeWithFormatReturnType(
                                                     float(graph_->maxAltitudeInMeter()),
                                                     altitudeFormat, kRealtimePanelNumberOnly));
        realtimePanelSetText(*minAltitudeLabel_, F::stringFromAltitudeWithFormatReturnType(
                                                     float(graph_->minAltitudeInMeter()),
                                                     altitudeFormat, kRealtimePanelNumberOnly));
    } else {
        // Emptied explicitly, or the extremes of an earlier track would stay on screen.
        maxAltitudeLabel_->setText("");
        minAltitudeLabel_->setText("");
    }
    // The maximum decides for both labels: without movement neither shows, while a minimum of 0
    // below a positive maximum is still shown.
    if (graph_->maxSpeedInMPS() > 0) {
        realtimePanelSetText(*maxSpeedLabel_, F::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                                                  float(graph_->maxSpeedInMPS()), speedFormat,
                                                  false, kRealtimePanelNumberOnly));
        realtimePanelSetText(*minSpeedLabel_, F::stringFromSpeedInMPSWithFormatShortFormatReturnType(
                                                  float(graph_->minSpeedInMPS()), speedFormat,
                                                  false, kRealtimePanelNumberOnly));
    } else {
        maxSpeedLabel_->setText("");
        minSpeedLabel_->setText("");
    }
    realtimePanelSetText(*timeRangeLabel_, F::stringFromDurationInSecondsWithFormatShortFormat(
                                               graph_->graphTimeRange(),
                                               kRealtimePanelLargestUnitFormat, false));
    // The row's label widths follow from their texts, so a longer number would be cut off in its
    // old frame.
    setNeedsLayout();
}

void TRRealtimePanel::layoutSubviews() {
    const Rect b = bounds();
    // At a width of 320 the row starts at 8 and is 304 wide. A panel narrower than both insets
    // gets a width of 0, not a negative one.
    realtimePanelLayoutFields(
        Rect{b.x + kRealtimePanelFieldInset, b.y + kRealtimePanelRowTop,
             std::max(0.0, b.width - 2 * kRealtimePanelFieldInset), kRealtimePanelRowHeight},
        {{speedIcon_.get(), speedLabel_.get(), speedUnitLabel_.get()},
         {altitudeIcon_.get(), altitudeLabel_.get(), altitudeUnitLabel_.get()},
         {distanceIcon_.get(), distanceLabel_.get(), distanceUnitLabel_.get()},
         {timeIcon_.get(), timeLabel_.get(), nullptr}});

    // The graph takes all height below the row: 45 of 73 points, and 0 if the panel is shorter
    // than 28.
    const Rect graphFrame{b.x, b.y + kRealtimePanelGraphTop, b.width,
                          std::max(0.0, b.height - kRealtimePanelGraphTop)};
    graph_->setFrame(graphFrame);
    const double legendWidth = 80;
    const double top = graphFrame.y + 3;
    // For a 73 point panel this is 73 - 3 - 11 = 59, so the lower legends end 3 points above the
    // graph's bottom edge.
    const double bottom = graphFrame.maxY() - 3 - kRealtimePanelLegendHeight;
    const double leftX = graphFrame.x + kRealtimePanelLegendInset;
    // At a width of 320 the right boxes start at 320 - 7 - 80 = 233.
    const double rightX = graphFrame.maxX() - kRealtimePanelLegendInset - legendWidth;
    maxAltitudeLabel_->setFrame(Rect{leftX, top, legendWidth, kRealtimePanelLegendHeight});
    minAltitudeLabel_->setFrame(Rect{leftX, bottom, legendWidth, kRealtimePanelLegendHeight});
    maxSpeedLabel_->setFrame(Rect{rightX, top, legendWidth, kRealtimePanelLegendHeight});
    minSpeedLabel_->setFrame(Rect{rightX, bottom, legendWidth, kRealtimePanelLegendHeight});
    // Centred on the same line as the two minimum labels. At 320 points the boxes span 7 to 87,
    // 120 to 200 and 233 to 313; below a width of 254 they begin to overlap.
    timeRangeLabel_->setFrame(Rect{graphFrame.x + graphFrame.width / 2 - legendWidth / 2, bottom,
                                   legendWidth, kRealtimePanelLegendHeight});
    // The shadow hangs below the panel, over the map.
    shadowLineImageView_->setFrame(Rect{b.x, b.maxY(), b.width, kRealtimePanelShadowHeight});
}

void TRRealtimePanel::presentInViewFrameAnimated(platform::View& view, const Rect& frame,
                                                 bool animated) {
    // Set before the check below, so calling this for a panel already in the view just moves it,
    // without a slide or another message to the delegate.
    setFrame(frame);
    if (superview() == &view)
        return;
    auto self = sharedPanel();
    view.addSubview(self);
    if (!animated) {
        // An animated dismissal leaves the alpha at 0, so a panel shown again without animation
        // has to be made opaque here.
        setTransform(platform::AffineTransform());
        setAlpha(1);
        isShow_ = true;
        if (auto delegate = delegate_.lock())
            delegate->rtPanelDidShow(*this);
        return;
    }
    setAlpha(0);
    // Starts one panel height above its place, for example 73 points up, and slides down to the
    // identity transform.
    setTransform(platform::affineTransformMakeTranslation(0, -frame.height));
    // The completion holds the panel weakly, so a pending slide does not keep it alive; if it is
    // gone by then, the delegate hears nothing.
    std::weak_ptr<TRRealtimePanel> weakSelf = self;
    platform::View::animateWithDurationAnimationsCompletion(
        kRealtimePanelShowDuration,
        [this] {
            setTransform(platform::AffineTransform());
            setAlpha(1);
        },
        [weakSelf](bool) {
            auto panel = weakSelf.lock();
            if (!panel)
                return;
            // Becomes true only when the slide ends, not when it starts. The completion ignores
            // its argument, so an interrupted animation is treated like a finished one.
            panel->isShow_ = true;
            if (auto delegate = panel->delegate_.lock())
                delegate->rtPanelDidShow(*panel);
        });
}

void TRRealtimePanel::dismissAnimated(bool animated) {
    // The superview may hold the last reference.
    auto self = sharedPanel();
    if (!animated) {
        removeFromSuperview();
        // Dismissed is dismissed, with or without the slide.
        isShow_ = false;
        if (auto delegate = delegate_.lock())
            delegate->rtPanelDidDismiss(*this);
        return;
    }
    // Read once before the animation, so the panel slides up by exactly the height it had at the
    // start.
    const double height = frame().height;
    platform::View::animateWithDurationAnimationsCompletion(
        kRealtimePanelDismissDuration,
        [this, height] {
            setTransform(platform::affineTransformMakeTranslation(0, -height));
            setAlpha(0);
        },
        [self](bool) {
            // Unlike in presenting, the completion holds a strong reference, because the panel
            // must survive its own removal until the delegate has been told.
            self->isShow_ = false;
            // Reset so that the next presentation sets its frame on an unmoved panel. The alpha
            // stays at 0 until then, which keeps the panel from flashing back before it is
            // removed.
            self->setTransform(platform::AffineTransform());
            self->removeFromSuperview();
            if (auto delegate = self->delegate_.lock())
                delegate->rtPanelDidDismiss(*self);
        });
}

// Called by the graph when its visible span changes. Only this label is rewritten, and no layout
// is needed because its box has a fixed width. The new span is stored for the next panel.
void TRRealtimePanel::graphDidChangeTimeRangeTo(TRTrackGraph&, double timeRange) {
    realtimePanelSetText(*timeRangeLabel_,
                         KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                             timeRange, kRealtimePanelLargestUnitFormat, false));
    TRSettingsDAO::sharedDAO().setRealtimeGraphTimeRange(timeRange);
}

void TRRealtimePanel::handleTapGesture(platform::GestureRecognizer&) {}

// Declines for whichever pair is passed in, so the panel's tap never asks to be recognized
// together with another gesture.
bool TRRealtimePanel::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    platform::GestureRecognizer&, platform::GestureRecognizer&) {
    return false;
}
