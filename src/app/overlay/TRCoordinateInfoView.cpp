/*
 * Shows a coordinate as one line of text behind a coloured badge that is drawn as an image.
 * defaultInit builds the label and the image view and has to run before the other instance
 * methods, which use both without a null check. setCoordinateAndAssistType then fills the two and
 * sizes the badge, and layoutSubviews reads that size back to find where the text starts. The
 * badge's text and colour come from two static functions that branch on the same pair of values,
 * so a new form needs a look at both.
 */
#include "app/overlay/TRCoordinateInfoView.h"

#include <algorithm>

#include "store/format/TRMeasurementFormatter.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// The row's fixed height, and also the cap on the text's height in layoutSubviews.
constexpr double kCoordinateInfoHeight = 18;
// Between the badge and the text.
constexpr double kCoordinateInfoBadgeGap = 4;
// The badge's round rect: the text's size plus this much, and its corners.
constexpr double kCoordinateInfoBadgePadX = 6;
constexpr double kCoordinateInfoBadgePadY = 2;
constexpr double kCoordinateInfoBadgeRadius = 3;
constexpr double kCoordinateInfoBadgeFontSize = 9;
// The text centred on the round rect.
constexpr int64_t kCoordinateInfoBadgeAlignment = 8;

// Green goes with the real type and with the grid forms, yellow with GCJ02, and grey with other
// types shown as latitude and longitude.
const Color kCoordinateInfoBadgeGreen = Color::rgb(128, 231, 101);
const Color kCoordinateInfoBadgeYellow = Color::rgb(246, 199, 68);
const Color kCoordinateInfoBadgeGrey = Color::rgb(100, 100, 100);

// Draws white text over a round rect sized from it: text of 30 by 11 gives a box of 36 by 13.
std::shared_ptr<KSImage> coordinateInfoBadge(const std::string& text, const Color& color) {
    // The system's heavy weight is the bold face of our font set.
    auto label = KSImageProcess::imageOfTextFontColor(
        text, platform::Font::boldSystemFont(kCoordinateInfoBadgeFontSize), Color{1, 1, 1, 1});
    Size textSize = label ? Size{label->width(), label->height()} : Size{};
    auto box = KSImageProcess::imageOfRoundRectWithSizeRadiusColor(
        KSGSizeMake(textSize.width + kCoordinateInfoBadgePadX,
                    textSize.height + kCoordinateInfoBadgePadY),
        kCoordinateInfoBadgeRadius, color);
    // Without a text image the size counts as zero, and the bare 6 by 2 box is the result.
    if (!label)
        return box;
    return KSImageProcess::imageOverlappedByAlignment(box, label, kCoordinateInfoBadgeAlignment);
}

} // namespace

void TRCoordinateInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 8;
    insets.bottom = 0;
    setMargin(insets);

    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    coordinateLabel_ = std::make_shared<platform::Label>();
    coordinateLabel_->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    coordinateLabel_->setFont(scheme.smallTextFont());
    coordinateLabel_->setMinimumScaleFactor(0.5);
    coordinateLabel_->setAdjustsFontSizeToFitWidth(true);
    coordinateLabel_->setTextColor(scheme.commonTextDarkColor());
    coordinateLabel_->setTextAlignment(platform::TextAlignment::Left);
    addSubview(coordinateLabel_);

    coordinateTypeIcon_ = std::make_shared<platform::ImageView>();
    addSubview(coordinateTypeIcon_);
}

// The datum matters for assist type 0 alone; a grid form is named by its kind whatever the type.
// An empty result tells the setter to show no badge.
std::string TRCoordinateInfoView::badgeTextForCoordinateTypeAssistType(TRCoordinateType type,
                                                                       int64_t assistType) {
    switch (assistType) {
    case 0:
        if (type == TRCoordinateTypeReal)
            return "WGS84";
        // A type that is neither of the two still gets a badge, with question marks for its name.
        return type == TRCoordinateTypeGCJ02 ? "GCJ02" : "???";
    case TRGridKindUTM:
        return "UTM";
    case TRGridKindMGRS:
        return "MGRS";
    case TRGridKindOpenLocationCode:
        return "PLUS CODE";
    default:
        return "";
    }
}

// The assist type is tested first, so GCJ02 shown as UTM is green while GCJ02 with assist type 0
// is yellow.
Color TRCoordinateInfoView::badgeColorForCoordinateTypeAssistType(TRCoordinateType type,
                                                                  int64_t assistType) {
    if (assistType != 0 || type == TRCoordinateTypeReal)
        return kCoordinateInfoBadgeGreen;
    return type == TRCoordinateTypeGCJ02 ? kCoordinateInfoBadgeYellow : kCoordinateInfoBadgeGrey;
}

void TRCoordinateInfoView::setCoordinateAndAssistType(const TRCoordinate3D& coordinate,
                                                      int64_t assistType) {
    coordinateLabel_->setText(
        assistType == 0
            ? TRStringFromCoordinate(coordinate.latlng.latitude, coordinate.latlng.longitude)
            : TRGridStringFromCoordinate(coordinate.type, assistType, coordinate.latlng));
    std::string text = badgeTextForCoordinateTypeAssistType(coordinate.type, assistType);
    std::shared_ptr<KSImage> badge;
    if (!text.empty())
        badge = coordinateInfoBadge(
            text, badgeColorForCoordinateTypeAssistType(coordinate.type, assistType));
    coordinateTypeIcon_->setImage(badge);
    // Without a badge the bounds go to zero, so the width of an earlier one does not linger. The
    // position is left to layoutSubviews, which sets the centre.
    coordinateTypeIcon_->setBounds(
        Rect{0, 0, badge ? badge->width() : 0, badge ? badge->height() : 0});
    setNeedsLayout();
}

// The text stays on one line and shrinks instead of wrapping, so the height does not depend on how
// wide the row is.
double TRCoordinateInfoView::heightThatFitsRowWidth(double width) {
    return width > 0 ? kCoordinateInfoHeight : 0;
}

void TRCoordinateInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const Rect B = bounds();
    const Rect badge = coordinateTypeIcon_->bounds();
    coordinateTypeIcon_->setCenter(platform::Point{badge.width / 2, B.height / 2});
    // A badge 36 wide starts the text at 40; without an image the gap goes too and the text starts
    // at 0.
    double x = coordinateTypeIcon_->image() ? badge.width + kCoordinateInfoBadgeGap : 0;
    Size text = coordinateLabel_->sizeThatFits(Size{std::max(0.0, B.width - x), 0});
    // The label may ask for more than is left beside the badge. Holding its frame to that room is
    // what makes the font shrink, down to half its size.
    text.width = std::min(text.width, std::max(0.0, B.width - x));
    text.height = std::min(text.height, kCoordinateInfoHeight);
    coordinateLabel_->setFrame(Rect{x, (B.height - text.height) / 2, text.width, text.height});
}
