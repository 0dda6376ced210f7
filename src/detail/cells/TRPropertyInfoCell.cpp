/*
 * Shows one named value in a small view, either side by side or, in the large form, as name, value
 * and unit stacked. In the small form the name's measured width decides where the value starts,
 * and a caller may move that start, for instance to line up several cells. Changing the name
 * measures it again and discards such a start. The setters skip unchanged text and otherwise only
 * request a layout; frames are set in layoutSubviews.
 */
#include "detail/cells/TRPropertyInfoCell.h"

#include <algorithm>
#include <cmath>

#include "foundation/runtime/KSDevice.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Points between the end of the name and the start of the value.
constexpr double kPicNameGap = 4;

// Keys of the cell IDs 1 to 51; 52 is the empty name.
const char* const kPicNameKeys[] = {
    "Detail_Title_Position",
    "Detail_Title_Latitude",
    "Detail_Title_Longitude",
    "Detail_Title_Altitude",
    "Detail_Title_Timestamp",
    "Detail_Title_Floor",
    "Detail_Title_Heading",
    "Detail_Title_Speed",
    "Detail_Title_HorizontalAccuracy",
    "Detail_Title_VerticalAccuracy",
    "Detail_Title_Sunrise",
    "Detail_Title_Sunset",
    "Detail_Title_KeyPointCount",
    "Detail_Title_Area",
    "Detail_Title_Perimeter",
    "Detail_Title_Radius",
    "Detail_Title_Distance",
    "Detail_Title_DistanceToStart",
    "Detail_Title_DistanceToPrev",
    "Detail_Title_DistanceToNext",
    "Detail_Title_DistanceToEnd",
    "Detail_Title_MinAltitude",
    "Detail_Title_MaxAltitude",
    "Detail_Title_TotalClimbUp",
    "Detail_Title_TotalClimbDown",
    "Detail_Title_AvgSpeed",
    "Detail_Title_Duration",
    "Detail_Title_RegionSize",
    "Detail_Title_InStep_Distance",
    "Detail_Title_InStep_Duration",
    "Detail_Title_Left_Distance",
    "Detail_Title_Left_Duration",
    "Detail_Title_From_CurPos",
    "Detail_Title_LineNumber",
    "Detail_Title_StopCount",
    "Detail_Title_Camera_ImagePixelSize",
    "Detail_Title_Camera_ExposureTime",
    "Detail_Title_Camera_FName",
    "Detail_Title_Camera_FocalLength",
    "Detail_Title_Camera_ISO",
    "Detail_Title_Camera_ModelName",
    "Detail_Title_Camera_ShootParam",
    "Detail_Title_Camera_ImageDescription",
    "Detail_Title_Camera_XPTitle",
    "Detail_Title_Camera_XPSubject",
    "Detail_Title_Camera_XPComment",
    "Detail_Title_Download_EstimatedCount",
    "Detail_Title_Download_EstimatedSize",
    "Detail_Title_Download_DownloadSize",
    "Detail_Title_Download_DownloadProgress",
    "Detail_Title_Download_Failed",
};

std::string picLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// IDs count from 1, so ID 2 reads entry 1, "Detail_Title_Latitude", and in a window 320 wide
// "Detail_Title_Latitude_Short". Zero and IDs above 52 give nullopt, which is distinct from the
// deliberately empty name of 52.
std::optional<std::string> TRPropertyInfoCell::defaultNameForCellID(uint64_t cellID) {
    // Follows the table's length, so adding a key also moves the ID of the empty name up by one.
    // The order of the keys is part of the contract with callers.
    constexpr uint64_t count = sizeof(kPicNameKeys) / sizeof(kPicNameKeys[0]);
    if (cellID == count + 1)
        return std::string();
    if (cellID < 1 || cellID > count)
        return std::nullopt;
    std::string key = kPicNameKeys[cellID - 1];
    // Latitude, longitude, altitude and heading have short names for
    // narrow windows.
    bool hasShort = cellID == 2 || cellID == 3 || cellID == 4 || cellID == 7;
    // The width is read at call time; a name already set on a cell does not change when the window
    // is resized.
    if (hasShort && KSDevice::currentDeviceWindowWidth() < 360)
        key += "_Short";
    return picLocalized(key);
}

std::shared_ptr<platform::Label> TRPropertyInfoCell::makeInfoLabel(const platform::Color& color) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto label = std::make_shared<platform::Label>();
    label->setFont(scheme.smallTextFont());
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    label->setTextColor(color);
    return label;
}

TRPropertyInfoCell::TRPropertyInfoCell(uint64_t cellID, const std::optional<std::string>& name,
                                       const std::optional<std::string>& value)
    : cellID_(cellID) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    setBackgroundColor(platform::Color::clearColor());
    // The frames come from layoutSubviews alone, so automatic resizing must not alter them.
    setAutoresizesSubviews(false);
    nameLabel_ = makeInfoLabel(scheme.commonTextLightColor());
    nameLabel_->setText(name.value_or(""));
    addSubview(nameLabel_);
    valueLabel_ = makeInfoLabel(scheme.commonTextDarkColor());
    // A value too long for its space may shrink to half its font size before it is cut.
    valueLabel_->setMinimumScaleFactor(0.5);
    valueLabel_->setAdjustsFontSizeToFitWidth(true);
    valueLabel_->setText(value.value_or(""));
    addSubview(valueLabel_);
    // Also sets the first start of the value, which the layout needs.
    updateNameLabelWidth();
}

// A new text resets the value's start to its minimum, so a start set by setOriginXForValueLabel
// has to be set again afterwards. The same text leaves it untouched.
void TRPropertyInfoCell::setName(const std::string& name) {
    if (nameLabel_->text() == name)
        return;
    nameLabel_->setText(name);
    updateNameLabelWidth();
    setNeedsLayout();
}

// Needs no new measurement, as the value's start depends only on the name.
void TRPropertyInfoCell::setValue(const std::string& value) {
    if (valueLabel_->text() == value)
        return;
    valueLabel_->setText(value);
    setNeedsLayout();
}

// Ignored while the value is empty, and the colour is not remembered: set the value first.
void TRPropertyInfoCell::setValueColor(const platform::Color& color) {
    if (!valueLabel_->text().empty())
        valueLabel_->setTextColor(color);
}

// The start is not checked against minOriginOXForValueLabel. A smaller one narrows the name: with
// x at 20 it gets 16 points.
void TRPropertyInfoCell::setOriginXForValueLabel(double x) {
    if (originXForValueLabel_ == x)
        return;
    originXForValueLabel_ = x;
    setNeedsLayout();
}

// Without a name there is no gap either, and the value starts at 0.
double TRPropertyInfoCell::minOriginOXForValueLabel() const {
    return nameLabelWidth_ > 0 ? nameLabelWidth_ + kPicNameGap : 0;
}

void TRPropertyInfoCell::updateNameLabelWidth() {
    nameLabelWidth_ = 0;
    // Rounded up so that a fraction of a point does not cut the name. A width of 37.2 becomes 38,
    // and the value then starts at 42.
    if (!nameLabel_->text().empty())
        nameLabelWidth_ =
            std::ceil(KSUILabel::sizeThatFitsMaxSize(*nameLabel_, platform::Size{1e7, 1e7}).width);
    originXForValueLabel_ = minOriginOXForValueLabel();
    setNeedsLayout();
}

void TRPropertyInfoCell::layoutSubviews() {
    platform::View::layoutSubviews();
    platform::Rect b = bounds();
    // With the value starting at 42 in a cell 100 wide, the name gets 38 and the value 58. The
    // clamps keep both widths from going negative, as with an empty name, where the start is 0.
    nameLabel_->setFrame(
        platform::Rect{0, 0, std::max(0.0, originXForValueLabel_ - kPicNameGap), b.height});
    valueLabel_->setFrame(platform::Rect{originXForValueLabel_, 0,
                                         std::max(0.0, b.width - originXForValueLabel_), b.height});
}

TRLargePropertyInfoCell::TRLargePropertyInfoCell(uint64_t cellID,
                                                 const std::optional<std::string>& name,
                                                 const std::optional<std::string>& value)
    : TRPropertyInfoCell(cellID, name, value) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // Replaces the small font that makeInfoLabel gave the value in the base constructor.
    valueLabel()->setFont(scheme.hugeTextFont());
    unitLabel_ = makeInfoLabel(scheme.commonTextLightColor());
    unitLabel_->setMinimumScaleFactor(0.5);
    unitLabel_->setAdjustsFontSizeToFitWidth(true);
    addSubview(unitLabel_);
    // The name over the value has only the cell's width, narrow in a row of
    // four ("Distance" showed as "Dista…"): it grows smaller as the unit
    // does before it is cut.
    nameLabel()->setMinimumScaleFactor(0.5);
    nameLabel()->setAdjustsFontSizeToFitWidth(true);
    // This class's layout does not use the width, but minOriginOXForValueLabel still reports from
    // it.
    updateNameLabelWidth();
}

void TRLargePropertyInfoCell::setUnit(const std::string& unit) {
    if (unitLabel_->text() == unit)
        return;
    unitLabel_->setText(unit);
    setNeedsLayout();
}

void TRLargePropertyInfoCell::layoutSubviews() {
    // Calls the plain view's layout and skips TRPropertyInfoCell's, which would place name and
    // value side by side.
    platform::View::layoutSubviews();
    double width = bounds().width;
    double y = 0;
    // The rows have fixed heights from the top, starting at 0, 14 and 40 and ending at 54; the
    // cell's own height is not consulted.
    for (const auto& [label, height] : {std::pair{nameLabel(), 14.0}, std::pair{valueLabel(), 26.0},
                                        std::pair{unitLabel_, 14.0}}) {
        // An absent label takes no height, so the next one moves up into its place.
        if (!label)
            continue;
        label->setFrame(platform::Rect{0, y, width, height});
        y += height;
    }
}
