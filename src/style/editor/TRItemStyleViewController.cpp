/*
 * Shows the style settings of one map item as table rows and refreshes them after a change. The
 * shared state is catalogue_, an ordered list of section IDs, each with its cell IDs, derived from
 * the item's type and current settings. Table callbacks use it to turn an index path into an ID,
 * and cellOfCellID builds the cell for that ID from the live item or the application settings.
 * After an edit, handleDidEdit renews the preview and posts a notification, while
 * updateCellsOfSection rebuilds one section's row list and animates the difference. An edit that
 * makes rows appear or vanish needs that second call too, or the catalogue no longer matches the
 * item.
 */
#include "style/editor/TRItemStyleViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "detail/editors/TRColorViews.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCell;

namespace {

// Shape display-mode bits.
constexpr uint32_t kStyleShapeStroke = 1;
constexpr uint32_t kStyleShapeFill = 2;
constexpr uint32_t kStyleShapeDash = 4;
// This bit has the opposite sense to the others: setting it hides the ends of a track, so the
// switch in the path-ends row shows its negation.
constexpr uint32_t kStyleShapeTrackEndsHidden = 8;
constexpr uint32_t kStyleShapeEdge = 128;
constexpr uint32_t kStyleShapeArrows = 256;
constexpr uint32_t kStyleShapeLineEnds = 512;
constexpr double kStyleContentThumbWidth = 240;
constexpr double kStyleContentThumbHeight = 100;
constexpr double kStyleIconThumbSide = 60;
constexpr uint32_t kStyleGradientStyleID = 235;
// Sent by handleDidEdit when the item is on the map; the next value is sent when it is not.
constexpr uint32_t kStyleOnMapReload = 4;
constexpr uint32_t kStyleOnMapInfoOnly = 5;

std::string styleLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::string styleFormat(const char* format, double value) {
    return platform::cPrintf(format, value);
}

// For example, a stored rotation of pi / 2 is shown as 90.
double styleDegrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

// Icons larger than the row (content thumbnails) are drawn down to fit it.
std::shared_ptr<KSImage> styleRowIcon(const std::shared_ptr<KSImage>& image) {
    constexpr double side = 30;
    // An image that already fits within 30 by 30 is returned as it is, so small icons are never
    // enlarged. A null image passes through as null.
    if (!image || (image->width() <= side && image->height() <= side))
        return image;
    // The longer side sets the factor, which keeps the proportions: a 240 by 100 thumbnail gives
    // 30 / 240 = 0.125 and is drawn at 30 by 12.5.
    const double fit = side / std::max(image->width(), image->height());
    const double w = image->width() * fit, h = image->height() * fit;
    auto small = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        w, h, false, image->scale(), [&](platform::GraphicsContext& context) {
            KSImageProcess::drawImageInRect(context, *image, platform::Rect{0, 0, w, h});
        });
    // If drawing yields nothing, the full-size image is used, so the row still has a picture.
    return small ? small : image;
}

bool styleShapeBit(const TRMapShape& shape, uint32_t bit) {
    return (shape.displayMode() & bit) != 0;
}

// Derives the row order of a shape's appearance section from its type and display bits. A line
// shape has no stroke switch and lists its stroke rows unconditionally; other shapes list theirs
// only while the stroke bit is set. An undashed, open TRUserPolyline line gives dash, edge,
// arrows, path ends, line colour and line width; once dashed, it loses edge and arrows.
std::vector<int64_t> styleShapeAppearanceCells(const TRMapShape& shape) {
    std::vector<int64_t> cells;
    const bool line = shape.isLineShape();
    const bool dashed = styleShapeBit(shape, kStyleShapeDash);
    const auto* track = dynamic_cast<const TRMapTrackPath*>(&shape);
    if (!line)
        cells.push_back(TRItemStyleCellStroke);
    if (line || styleShapeBit(shape, kStyleShapeStroke)) {
        cells.push_back(TRItemStyleCellDash);
        // These rows exist only for undashed lines, so switching the dash on or off changes the
        // length of the section and calls for updateCellsOfSection.
        if (line && !dashed) {
            cells.push_back(TRItemStyleCellStrokeEdge);
            cells.push_back(TRItemStyleCellDirectionArrows);
            if (track)
                cells.push_back(TRItemStyleCellGradient);
        }
        if (line && (track || dynamic_cast<const TRUserPolyline*>(&shape)))
            cells.push_back(TRItemStyleCellPathEnds);
        // A gradient track colours its line by the gradient.
        if (!(track && !dashed && track->gradientType() != 0))
            cells.push_back(TRItemStyleCellLineColor);
        cells.push_back(TRItemStyleCellLineWidth);
    }
    // This test does not depend on the stroke rows above. With the fill bit clear a closed shape
    // shows just the fill switch, which has to stay so that the fill can be turned on again.
    if (shape.isClosedShape()) {
        cells.push_back(TRItemStyleCellFill);
        if (styleShapeBit(shape, kStyleShapeFill))
            cells.push_back(TRItemStyleCellFillColor);
    }
    return cells;
}

// The two show switches stay listed whatever their state, because they are the way to bring the
// rows under them back. Hiding the icon shrinks its section from four rows to one, and hiding the
// label shrinks its section from five to one. The order of the returned list is the order of the
// sections on screen.
TRItemStyleViewController::SectionMap stylePlacemarkCatalogue(const TRUserPlacemark& place) {
    std::vector<int64_t> icon{TRItemStyleCellShowIcon};
    if (place.needDisplayIconOnMap())
        icon.insert(icon.end(),
                    {TRItemStyleCellIcon, TRItemStyleCellIconColor, TRItemStyleCellIconAlpha});
    std::vector<int64_t> label{TRItemStyleCellShowLabel};
    if (place.needDisplayTextOnMap())
        label.insert(label.end(), {TRItemStyleCellLabelText, TRItemStyleCellLabelColor,
                                   TRItemStyleCellLabelAlpha, TRItemStyleCellLabelScale});
    return {
        {TRItemStyleSectionPreview, {TRItemStyleCellPreview}},
        {TRItemStyleSectionIcon, icon},
        {TRItemStyleSectionLabel, label},
        {TRItemStyleSectionAppearance, {TRItemStyleCellIconScale, TRItemStyleCellRotation}},
        {TRItemStyleSectionMapBehaviour,
         {TRItemStyleCellPhotoMode, TRItemStyleCellScaleWithMap, TRItemStyleCellRotateWithMap}}};
}

// A shape's label section has at most four rows, since it has no alpha row like a placemark's. Its
// icon row does not depend on a show switch.
TRItemStyleViewController::SectionMap styleShapeCatalogue(const TRMapShape& shape) {
    std::vector<int64_t> label{TRItemStyleCellShowLabel};
    if (shape.needDisplayTextOnMap())
        label.insert(label.end(), {TRItemStyleCellLabelText, TRItemStyleCellLabelColor,
                                   TRItemStyleCellLabelScale});
    return {{TRItemStyleSectionPreview, {TRItemStyleCellPreview}},
            {TRItemStyleSectionAppearance, styleShapeAppearanceCells(shape)},
            {TRItemStyleSectionLabel, label},
            {TRItemStyleSectionIcon, {TRItemStyleCellIcon}}};
}

// Reuses cell IDs that shapes and placemarks also use, so cellOfCellID has to tell the types
// apart. The manual scale row is left out while the font size adjusts itself. A line width of zero
// stands for no border: the stroke switch then reads off, and the border colour and width rows are
// not listed.
TRItemStyleViewController::SectionMap styleTextOverlayCatalogue(const TRMapTextOverlay& text) {
    std::vector<int64_t> fitting{TRItemStyleCellFitTextToBox};
    if (!text.enableAutoAdjustFontSize())
        fitting.push_back(TRItemStyleCellLabelScale);
    std::vector<int64_t> border{TRItemStyleCellStroke};
    if (text.lineWidth() > 0)
        border.insert(border.end(), {TRItemStyleCellLineColor, TRItemStyleCellLineWidth});
    return {{TRItemStyleSectionPreview, {TRItemStyleCellPreview}},
            {TRItemStyleSectionLabel, fitting},
            {TRItemStyleSectionAppearance,
             {TRItemStyleCellFitBoxToText, TRItemStyleCellLabelColor, TRItemStyleCellHaloColor,
              TRItemStyleCellFillColor}},
            {TRItemStyleSectionBorder, border},
            {TRItemStyleSectionIcon, {TRItemStyleCellIcon}}};
}

// Zero means that the item has no icon of its own, and an item outside the database gets this
// answer without a query. The block writes into a local variable by reference, so the result
// depends on the block having run before queryWithBlock returns.
uint64_t styleStoredIconID(const TRItem& item) {
    if (!item.isInDB())
        return 0;
    uint64_t iconID = 0;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { iconID = dao.iconIDOfItemID(item.itemID()); });
    return iconID;
}

} // namespace

// The edit mode overrides the flag in two cases: the current position is opened for editing and an
// item that is not stored is opened read-only, whatever isEditing says. Other modes take the flag
// as given. Observation starts here, once a shared pointer owns the screen, and not in the
// constructor.
std::shared_ptr<TRItemStyleViewController>
TRItemStyleViewController::initWithItemEditModeIsEditing(const std::shared_ptr<TRItem>& item,
                                                         uint8_t editMode, bool isEditing) {
    auto screen = std::make_shared<TRItemStyleViewController>(item, editMode);
    if (editMode == TRItemStyleEditModeCurrentPosition)
        screen->setEditing(true);
    else if (editMode == TRItemStyleEditModeNotStored)
        screen->setEditing(false);
    else
        screen->setEditing(isEditing);
    screen->startObserveDefaultNotifications();
    return screen;
}

TRItemStyleViewController::TRItemStyleViewController(const std::shared_ptr<TRItem>& item,
                                                     uint8_t editMode)
    : item_(item), editMode_(editMode) {
    // The catalogue has to be built before the lookup below, which decides whether a preview image
    // is needed. Tiled maps and the current-position marker have no preview section, so no image
    // is made for them. The preview view itself is created in either case.
    catalogue_ = sectionIDAndCellIDsDatas();
    previewCellView_ = std::make_shared<TRItemStylePreviewCellView>();
    if (indexPathOfSectionIDAndCellID(TRItemStyleSectionPreview, TRItemStyleCellPreview))
        updatePreviewCellView();
    const std::string style = styleLocalized("Style");
    setTitle(item_ ? style + " - " + item_->titleForList() : style);
    setShortTitle(style);
}

TRItemStyleViewController::~TRItemStyleViewController() {
    // Balances the start in initWithItemEditModeIsEditing, so that notifications do not reach a
    // destroyed screen.
    stopObserveDefaultNotifications();
}

// --- Row catalogue.

TRItemStyleViewController::SectionMap TRItemStyleViewController::sectionIDAndCellIDsDatas() const {
    // The type tests run in order and the first match wins, so a new type that derives from one
    // already listed must be tested before its base. Without an item, or with a type not listed,
    // the result is empty and the table has no sections.
    const TRItem* item = item_.get();
    if (!item)
        return {};
    if (dynamic_cast<const TRMapCurrentPositionAnnotation*>(item))
        return {{TRItemStyleSectionAppearance,
                 {TRItemStyleCellIconColor, TRItemStyleCellIconAlpha, TRItemStyleCellIconScale,
                  TRItemStyleCellSimpleMode, TRItemStyleCellScaleWithMap}}};
    if (const auto* place = dynamic_cast<const TRUserPlacemark*>(item))
        return stylePlacemarkCatalogue(*place);
    if (const auto* shape = dynamic_cast<const TRMapShape*>(item))
        return styleShapeCatalogue(*shape);
    if (const auto* tiled = dynamic_cast<const TRMapTiledMap*>(item)) {
        std::vector<int64_t> cells{TRItemStyleCellTiledMapAlpha, TRItemStyleCellBackgroundColor,
                                   TRItemStyleCellInvertColors, TRItemStyleCellShowBounds};
        // Only an image overlay gets the rotation row. The matching branch in cellOfCellID casts
        // to TRMapImageOverlay and uses the result directly, so this row must not be listed for
        // other tiled maps.
        if (dynamic_cast<const TRMapImageOverlay*>(tiled))
            cells.push_back(TRItemStyleCellRotation);
        cells.push_back(TRItemStyleCellTopLayer);
        return {{TRItemStyleSectionAppearance, cells}};
    }
    if (const auto* text = dynamic_cast<const TRMapTextOverlay*>(item))
        return styleTextOverlayCatalogue(*text);
    return {};
}

// An index outside the catalogue is reported through KSExpect and answered with -1, which
// updateCellsOfSection takes as its signal to stop.
int64_t TRItemStyleViewController::sectionIDOfSection(int64_t section) const {
    if (!KSExpect(section >= 0 && size_t(section) < catalogue_.size()))
        return -1;
    return catalogue_[size_t(section)].first;
}

// A missing section is a normal answer here and is not reported: looking up the preview section of
// a tiled map simply gives -1.
int64_t TRItemStyleViewController::sectionOfSectionID(int64_t sectionID) const {
    for (size_t i = 0; i < catalogue_.size(); ++i)
        if (catalogue_[i].first == sectionID)
            return int64_t(i);
    return -1;
}

int64_t TRItemStyleViewController::cellIDOfIndexPath(IndexPath indexPath) const {
    if (!KSExpect(indexPath.section >= 0 && size_t(indexPath.section) < catalogue_.size()))
        return -1;
    const auto& cells = catalogue_[size_t(indexPath.section)].second;
    if (!KSExpect(indexPath.row >= 0 && size_t(indexPath.row) < cells.size()))
        return -1;
    return cells[size_t(indexPath.row)];
}

// Returns nothing when either the section or the cell is not listed at the moment, such as the
// icon row of a placemark whose icon is hidden. Callers use this to skip reloading rows that do
// not exist.
std::optional<IndexPath>
TRItemStyleViewController::indexPathOfSectionIDAndCellID(int64_t sectionID, int64_t cellID) const {
    const int64_t section = sectionOfSectionID(sectionID);
    if (section < 0)
        return std::nullopt;
    const auto& cells = catalogue_[size_t(section)].second;
    for (size_t row = 0; row < cells.size(); ++row)
        if (cells[row] == cellID)
            return IndexPath{section, int64_t(row)};
    return std::nullopt;
}

// --- Cell makers.

std::shared_ptr<TRSimpleCell>
TRItemStyleViewController::textCellWithTitleText(const std::string& title,
                                                 const std::string& text) {
    // The row makers create a new cell for each request and the table callback does not dequeue,
    // so there is no state from an earlier row to reset.
    auto cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier("", nullptr);
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(text);
    return cell;
}

// Shows the placeholder in the disabled colour when the text is empty, so that a word such as the
// one for automatic is not taken for a stored value. Both choices test the text passed in and not
// the text shown, which is no longer empty after the substitution.
std::shared_ptr<TRSimpleCell> TRItemStyleViewController::textCellWithTitleTextIfTextIsEmpty(
    const std::string& title, const std::string& text, const std::string& placeholder) {
    auto cell = textCellWithTitleText(title, text.empty() ? placeholder : text);
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    cell->detailTextLabel()->setTextColor(text.empty() ? scheme.cellDisabledTitleColor()
                                                       : scheme.cellValueColor());
    return cell;
}

std::shared_ptr<TRSwitchCell>
TRItemStyleViewController::boolCellWithTitleIsOn(const std::string& title, bool isOn) {
    // The screen passes itself as the delegate, so switch changes are reported back to it. The
    // cell is also given the localized texts for its on and off states.
    return TRSwitchCell::cellWithTitleIsOnAutoEditingStatusWithOnTextAndOffTextDelegate(
        title, isOn, styleLocalized("Enabled"), styleLocalized("Disabled"),
        selfAs<TRItemStyleViewController>());
}

// The last argument is the value that stands for no colour. The icon tint row passes kIconNoColor
// for it and the other colour rows pass kNoColor, so the two must not be swapped.
std::shared_ptr<TableViewCell> TRItemStyleViewController::colorCellWithTitleColorInvalidColor(
    const std::string& title, KSColor color, KSColor invalidColor) {
    auto cell = std::make_shared<TRColorCell>("");
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    cell->textLabel()->setText(title);
    cell->setInvalidColor(invalidColor);
    cell->setCellColor(color);
    return cell;
}

// A placemark carries its icon ID itself, while the ID of other items is looked up in the
// database. The handler for edited icons compares this value with the IDs in the notification.
uint64_t TRItemStyleViewController::iconIDOfItem() const {
    if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item_))
        return place->mapIconID();
    return item_ ? styleStoredIconID(*item_) : 0;
}

// Finds the picture for the icon row. A placemark uses its own icon, or the default user icon when
// its ID is 0. Other items try a stored icon first, then a content thumbnail requested at 60 by
// 60, then the default list image. The last two are plain images and are wrapped in a new record,
// so callers deal with one type. The result can be null.
std::shared_ptr<TRUserImage> TRItemStyleViewController::iconRecordOfItem() const {
    if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item_)) {
        if (place->mapIconID() == 0)
            return TRUserImage::defaultUserIcon();
        return TRUserImage::imageWithIDForUsageUseCache(place->mapIconID(), TRUserImageUsageList,
                                                        true);
    }
    if (!item_)
        return nullptr;
    if (const uint64_t iconID = styleStoredIconID(*item_))
        return TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageList, true);
    if (const auto* content = dynamic_cast<const TRContentThumbnailSupportItem*>(item_.get())) {
        if (auto thumb =
                content->contentThumbnailForSize(kStyleIconThumbSide, kStyleIconThumbSide)) {
            auto record = std::make_shared<TRUserImage>(TRUserImageTypeItemIcon);
            record->setImage(thumb);
            return record;
        }
    }
    auto image = item_->defaultIconImageForList();
    if (!image)
        return nullptr;
    auto record = std::make_shared<TRUserImage>(TRUserImageTypeMemoryIcon);
    record->setImage(image);
    return record;
}

// --- Cells.

std::shared_ptr<TableViewCell> TRItemStyleViewController::placemarkPreviewCell() {
    // The cast result is used without a test, so this may be called only for a placemark;
    // cellOfCellID checks the type first.
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    auto cell = TRPlacemarkStylePreviewCell::initWithReuseIdentifier("");
    cell->setDelegate(selfAs<TRItemStyleViewController>());
    auto icon = place->iconForPreview();
    // Stays null when the label is hidden on the map, and the preview then gets no text image.
    std::shared_ptr<KSImage> textImage;
    if (place->needDisplayTextOnMap()) {
        auto label =
            TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemUseCache(*place, false);
        // The text is rendered with an alpha of 1 because the label's alpha is handed to the cell
        // separately below. Applying it in both places would fade the text twice: 0.5 would come
        // out as 0.25.
        textImage = TRUserImage::previewImageOfTextColorAlphaScale(
            label.value_or(""), place->labelOpaqueColor(), 1.0f, place->labelScale());
    }
    // Without an icon the hotspot falls back to 0.5 in both directions, the middle of the unit
    // square.
    cell->setOriginalImageAlphaTextImageTextAlphaHotspotFxHotspotFyScaleRotate(
        icon ? icon->image() : nullptr, place->iconAlpha(), textImage, place->labelAlpha(),
        icon ? icon->hotspotXOfUnitFraction() : 0.5, icon ? icon->hotspotYOfUnitFraction() : 0.5,
        place->iconScale(), place->iconRotate());
    return cell;
}

std::shared_ptr<TableViewCell> TRItemStyleViewController::otherPreviewCell() {
    auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Default, 6, "");
    // The same view goes into each new preview cell, so updatePreviewCellView can change the image
    // first and a reload of the row then shows it.
    cell->setSubContentView(previewCellView_);
    return cell;
}

// Builds the row for one cell ID. The casts below double as type tests: an ID shared by several
// types checks which pointer is set, while an ID listed for a single type uses its pointer
// directly. The catalogue is therefore a precondition, and an ID may be listed only for types that
// its branch here can handle.
std::shared_ptr<TableViewCell> TRItemStyleViewController::cellOfCellID(int64_t cellID) {
    const TRItem* item = item_.get();
    const auto* marker = dynamic_cast<const TRMapCurrentPositionAnnotation*>(item);
    const auto* place = dynamic_cast<const TRUserPlacemark*>(item);
    const auto* shape = dynamic_cast<const TRMapShape*>(item);
    const auto* text = dynamic_cast<const TRMapTextOverlay*>(item);
    const auto* tiled = dynamic_cast<const TRMapTiledMap*>(item);
    const auto* interpolate = dynamic_cast<const TRMapMultiLineInterpolate*>(item);
    const auto* track = dynamic_cast<const TRMapTrackPath*>(item);
    auto L = [](const char* key) { return styleLocalized(key); };
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    switch (cellID) {
    case TRItemStyleCellPreview:
        if (place)
            return placemarkPreviewCell();
        return otherPreviewCell();
    case TRItemStyleCellShowIcon:
        return boolCellWithTitleIsOn(L("PlaceStyle_Cell_Title_ShowIcon"),
                                     place->needDisplayIconOnMap());
    case TRItemStyleCellIcon: {
        auto cell = textCellWithTitleText(L("FeatureClass_StyleTT_PlaceIcon"), "");
        auto record = iconRecordOfItem();
        auto image = record ? record->image() : nullptr;
        // A missing record and a record without an image end up the same way, with the error icon
        // in the row.
        cell->imageView()->setImage(image ? styleRowIcon(image) : KSImageNamed("icon_error"));
        return cell;
    }
    case TRItemStyleCellIconColor:
        // The marker's values come from the application settings and not from the item, here and
        // in the other marker branches.
        if (marker) {
            auto cell = textCellWithTitleText(L("Set_GPS_CurrentPos_ColorIndex_TT"), "");
            cell->imageView()->setImage(TRMapCurrentPositionAnnotation::iconImageOfColorIndex(
                settings.gpsCurrentPositionColorIndex()));
            return cell;
        }
        return colorCellWithTitleColorInvalidColor(L("PlaceStyle_Cell_Title_IconColor"),
                                                   place->iconOpaqueColor(), kIconNoColor);
    case TRItemStyleCellIconAlpha:
        if (marker)
            return textCellWithTitleText(
                L("Set_GPS_CurrentPos_Alpha_TT"),
                styleFormat("%.0f%%", settings.gpsCurrentPositionMaxAlpha() * 100.0));
        return textCellWithTitleText(L("PlaceStyle_Cell_Title_IconAlpha"),
                                     styleFormat("%.0f%%", place->iconAlphaByte()));
    case TRItemStyleCellShowLabel:
        // Placemarks and shapes both list this row, so the flag is read through TRMapItem, and
        // only the title depends on the type.
        return boolCellWithTitleIsOn(
            L(place ? "PlaceStyle_Cell_Title_ShowText" : "Detail_Title_ShowLabel"),
            dynamic_cast<const TRMapItem*>(item)->needDisplayTextOnMap());
    case TRItemStyleCellLabelText: {
        if (place)
            return textCellWithTitleTextIfTextIsEmpty(L("PlaceStyle_Cell_Title_ShortName"),
                                                      place->labelText().value_or(""), L("Auto"));
        // The label text of a shape is read from the database each time the row is built. A
        // missing text and an empty one look alike: both show the placeholder.
        std::optional<std::string> stored;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { stored = dao.labelTextOfItemID(item->itemID()); });
        return textCellWithTitleTextIfTextIsEmpty(L("Detail_Title_LabelText"), stored.value_or(""),
                                                  L("Auto"));
    }
    case TRItemStyleCellLabelColor:
        if (place)
            return colorCellWithTitleColorInvalidColor(L("PlaceStyle_Cell_Title_TextColor"),
                                                       place->labelOpaqueColor(), kNoColor);
        // Placemarks, text overlays and shapes are the only types that list this row, so after
        // these two tests the item must be a shape.
        if (text)
            return colorCellWithTitleColorInvalidColor(L("Detail_Title_Text_Color"),
                                                       text->textColor(), kNoColor);
        return colorCellWithTitleColorInvalidColor(L("Detail_Edit_Shape_LableColor_TT"),
                                                   shape->labelColor(), kNoColor);
    case TRItemStyleCellLabelAlpha:
        return textCellWithTitleText(L("PlaceStyle_Cell_Title_TextAlpha"),
                                     styleFormat("%.0f%%", place->labelAlphaByte()));
    case TRItemStyleCellLabelScale:
        if (place)
            return textCellWithTitleText(L("PlaceStyle_Cell_Title_TextScale"),
                                         styleFormat("%.1f X", place->labelScale()));
        // This format drops trailing zeros, unlike the other two scale rows: a factor of 2 reads
        // "2 X" here and "2.0 X" there.
        if (text)
            return textCellWithTitleText(L("Detail_Title_Text_Scale"),
                                         styleFormat("%g X", text->textScale()));
        return textCellWithTitleText(L("Detail_Edit_Shape_LableScale_TT"),
                                     styleFormat("%.1f X", shape->labelScale()));
    case TRItemStyleCellIconScale:
        if (marker)
            return textCellWithTitleText(
                L("Set_GPS_CurrentPos_Scale_TT"),
                TRMapCurrentPositionAnnotation::titleOfIconSize(settings.gpsCurrentPositionSize())
                    .value_or(""));
        return textCellWithTitleText(L("PlaceStyle_Cell_Title_IconScale"),
                                     styleFormat("%.1f X", place->iconScale()));
    // Both kinds of rotation are held in radians and shown as whole degrees, so pi / 4 reads 45°.
    case TRItemStyleCellRotation:
        if (place)
            return textCellWithTitleText(L("PlaceStyle_Cell_Title_IconRotate"),
                                         styleFormat("%.0f°", styleDegrees(place->iconRotate())));
        return textCellWithTitleText(
            L("Detail_Title_TiledMap_Rotation"),
            styleFormat("%.0f°",
                        styleDegrees(dynamic_cast<const TRMapImageOverlay*>(item)->rotation())));
    case TRItemStyleCellPhotoMode:
        return boolCellWithTitleIsOn(L("PlaceStyle_Cell_Title_PhotoMode"),
                                     place->isPhotoModeEnable());
    case TRItemStyleCellScaleWithMap:
        return boolCellWithTitleIsOn(L("PlaceStyle_Cell_Title_IconScaleWithMap"),
                                     marker ? settings.gpsCurrentPositionScaleWithMap()
                                            : place->needScaleWithMap());
    case TRItemStyleCellRotateWithMap:
        return boolCellWithTitleIsOn(L("PlaceStyle_Cell_Title_IconRotateWithMap"),
                                     place->needRotateWithMap());
    case TRItemStyleCellStroke:
        if (text)
            return boolCellWithTitleIsOn(L("Detail_Title_Text_Show_Border"), text->lineWidth() > 0);
        return boolCellWithTitleIsOn(
            L(interpolate ? "Detail_Edit_HasConnectStroke_TT" : "Detail_Edit_HasStroke_TT"),
            styleShapeBit(*shape, kStyleShapeStroke));
    case TRItemStyleCellDash:
        return boolCellWithTitleIsOn(L("Detail_Edit_StrokeWithDash_TT"),
                                     styleShapeBit(*shape, kStyleShapeDash));
    case TRItemStyleCellLineColor:
        if (shape)
            return colorCellWithTitleColorInvalidColor(
                L(interpolate ? "Detail_Title_InterpolateColor" : "Detail_Title_LineColor"),
                shape->lineColor(), kNoColor);
        return colorCellWithTitleColorInvalidColor(L("Detail_Title_Text_LineColor"),
                                                   text->lineColor(), kNoColor);
    case TRItemStyleCellLineWidth:
        // A width of zero or less means automatic: the empty string makes the helper show its
        // placeholder, whereas a width of 2 is shown as 2.0.
        if (shape)
            return textCellWithTitleTextIfTextIsEmpty(
                L(interpolate ? "Detail_Title_InterpolateWidth" : "Detail_Title_LineWidth"),
                shape->lineWidth() > 0 ? styleFormat("%.1f", shape->lineWidth()) : "",
                L("Shape_LineWidth_Auto"));
        // The border width is rounded to a whole number before it is formatted, so 2.6 reads 3.0.
        return textCellWithTitleText(L("Detail_Title_Text_LineWidth"),
                                     styleFormat("%.1f", std::round(text->lineWidth())));
    case TRItemStyleCellGradient:
        // Title and value both come from the definition of one feature style, so this row needs no
        // texts of its own. Only tracks list it, which is why the track pointer is used without a
        // test.
        return textCellWithTitleText(
            TRFeatureStyle::titleForStyleOfID(kStyleGradientStyleID).value_or(""),
            TRFeatureStyle::formattedStringOfValueForStyleOfID(
                platform::Value(uint32_t(track->gradientType())), kStyleGradientStyleID)
                .value_or(""));
    case TRItemStyleCellStrokeEdge:
        return boolCellWithTitleIsOn(L("Detail_Edit_StrokeWithEdge_TT"),
                                     styleShapeBit(*shape, kStyleShapeEdge));
    case TRItemStyleCellDirectionArrows:
        return boolCellWithTitleIsOn(L("Detail_Edit_StrokeWithDirArrow_TT"),
                                     styleShapeBit(*shape, kStyleShapeArrows));
    case TRItemStyleCellPathEnds:
        // The two kinds of line use different bits with opposite senses. With a display mode of 0
        // a track reads as on, because nothing hides its ends, while a polyline reads as off,
        // because nothing asks for them.
        if (track)
            return boolCellWithTitleIsOn(L("Detail_Title_ShowTrackAnno"),
                                         !styleShapeBit(*shape, kStyleShapeTrackEndsHidden));
        return boolCellWithTitleIsOn(L("Detail_Title_DrawLineEnds"),
                                     styleShapeBit(*shape, kStyleShapeLineEnds));
    case TRItemStyleCellFill:
        return boolCellWithTitleIsOn(L("Detail_Edit_HasFill_TT"),
                                     styleShapeBit(*shape, kStyleShapeFill));
    case TRItemStyleCellFillColor:
        // Closed shapes and text overlays both list this row, and the shape is tested first.
        if (shape)
            return colorCellWithTitleColorInvalidColor(L("Detail_Title_FillColor"),
                                                       shape->fillColor(), kNoColor);
        return colorCellWithTitleColorInvalidColor(L("Detail_Title_Text_FillColor"),
                                                   text->fillColor(), kNoColor);
    // Only the current-position marker lists this row. Its maker takes a subtitle that explains
    // the setting, where the other switches take texts for on and off.
    case TRItemStyleCellSimpleMode:
        return TRSwitchCell::cellWithTitleSubtitleIsOnDelegate(
            L("Set_GPS_CurrentPos_SimpleMode_TT"), L("Set_GPS_CurrentPos_SimpleMode_MSG"),
            settings.gpsCurrentPositionSimpleModeEnabled(), selfAs<TRItemStyleViewController>());
    case TRItemStyleCellTiledMapAlpha:
        return textCellWithTitleText(L("Detail_Title_TiledMap_Alpha"),
                                     styleFormat("%.0f%%", tiled->alpha() * 100.0));
    case TRItemStyleCellBackgroundColor:
        return colorCellWithTitleColorInvalidColor(L("Detail_Title_TiledMap_BGColor"),
                                                   tiled->backgroundColor(), kNoColor);
    case TRItemStyleCellInvertColors:
        return boolCellWithTitleIsOn(L("Detail_Title_TiledMap_InvertColorMode"),
                                     tiled->isInvertColorModeEnbale());
    case TRItemStyleCellShowBounds:
        return boolCellWithTitleIsOn(L("Detail_Title_TiledMap_ShowBounds"),
                                     tiled->isDrawBoundsEnable());
    case TRItemStyleCellTopLayer:
        return boolCellWithTitleIsOn(L("PlaceStyle_Cell_Title_LabelLayer"),
                                     tiled->isTopLayerEnable());
    case TRItemStyleCellFitTextToBox:
        return boolCellWithTitleIsOn(L("Detail_Title_Text_AutoAdjustSizeToFitBox"),
                                     text->enableAutoAdjustFontSize());
    case TRItemStyleCellFitBoxToText:
        return boolCellWithTitleIsOn(L("Detail_Title_Text_AutoAdjustBoxSizeToFitText"),
                                     text->enableAutoAdjustBoxHeight());
    case TRItemStyleCellHaloColor:
        return colorCellWithTitleColorInvalidColor(L("Detail_Title_Text_HaloColor"),
                                                   text->haloColor(), kNoColor);
    default:
        break;
    }
    // Reached only by an ID that has no case above. The table still needs a cell for the row, so
    // an empty one is returned after the report.
    KSExpect(false);
    return std::make_shared<TRSimpleCell>();
}

// --- Refresh after a change.

void TRItemStyleViewController::updatePreviewCellView() {
    // A placemark gives its detail icon and other items give a content thumbnail requested at 240
    // by 100. An item that offers neither leaves the view as it was, whereas a null image from one
    // of the two is passed on to the view.
    std::shared_ptr<KSImage> image;
    if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item_))
        image = place->iconImageForDetail();
    else if (const auto* content = dynamic_cast<const TRContentThumbnailSupportItem*>(item_.get()))
        image = content->contentThumbnailForSize(kStyleContentThumbWidth, kStyleContentThumbHeight);
    else
        return;
    previewCellView_->setImage(image);
}

void TRItemStyleViewController::handleDidEdit() {
    // To be called once the item already holds its new values: it refreshes what is shown and
    // tells the rest of the application, but does not store the change itself. It needs an item,
    // since the ID is read without a test, whereas a missing table only skips the reloads.
    TableView* table = tableView();
    if (auto preview =
            indexPathOfSectionIDAndCellID(TRItemStyleSectionPreview, TRItemStyleCellPreview)) {
        // The image is replaced before the row is reloaded, because the reload asks for the row
        // height again and, except for placemarks, that height comes from the preview view.
        updatePreviewCellView();
        if (table)
            table->reloadRowsAtIndexPathsWithRowAnimation({*preview},
                                                          platform::TableViewRowAnimation::Fade);
    }
    const bool placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_) != nullptr;
    if (!placemark && dynamic_cast<const TRContentThumbnailSupportItem*>(item_.get())) {
        // With no icon of its own the icon row shows the content thumbnail.
        auto icon = indexPathOfSectionIDAndCellID(TRItemStyleSectionIcon, TRItemStyleCellIcon);
        // The order of the tests saves work: the database is queried only when the icon row is
        // listed. An item with a stored icon keeps its row, since an edit to its content does not
        // alter that icon.
        if (icon && styleStoredIconID(*item_) == 0 && table)
            table->reloadRowsAtIndexPathsWithRowAnimation({*icon},
                                                          platform::TableViewRowAnimation::Fade);
    }
    // The current-position marker counts as being on the map without being asked. Other items
    // count only if they support being shown there and are shown at the moment; the rest send the
    // code for a change of information only.
    bool onMap = dynamic_cast<const TRMapCurrentPositionAnnotation*>(item_.get()) != nullptr;
    if (const auto* showable = dynamic_cast<const TRShowOnMapSupportItem*>(item_.get()))
        onMap = onMap || showable->isShowOnMap();
    platform::IndexSet ids;
    ids.insert(item_->itemID());
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        ids, item_, onMap ? kStyleOnMapReload : kStyleOnMapInfoOnly);
}

void TRItemStyleViewController::updateCellsOfSection(int64_t section) {
    const int64_t sectionID = sectionIDOfSection(section);
    if (sectionID < 0)
        return;
    // The whole catalogue is computed again, but only the requested section is taken from it; the
    // others keep their old rows until they are updated themselves. If the section is no longer
    // present, the new list stays empty and all its rows go.
    const SectionMap fresh = sectionIDAndCellIDsDatas();
    std::vector<int64_t> newCells;
    for (const auto& [id, cells] : fresh)
        if (id == sectionID)
            newCells = cells;
    // The old list is copied before it is overwritten, because the comparison needs both. The
    // catalogue has to change before the table is updated, since the table asks for row counts and
    // cells during the animation and must get the new ones.
    std::vector<int64_t> oldCells = catalogue_[size_t(section)].second;
    catalogue_[size_t(section)].second = newCells;
    // Rows are matched by cell ID. When a placemark's icon is switched off, the four rows of the
    // icon section become one, so the switch stays and the three rows below it fade out.
    if (TableView* table = tableView())
        KSUITableView::
            updateRowsInSectionByComparingCellsWithOldCellsUsingComparatorWithRowAnimation<int64_t>(
                *table, section, newCells, oldCells,
                [](const int64_t& a, const int64_t& b) { return a < b ? -1 : (a > b ? 1 : 0); },
                platform::TableViewRowAnimation::Fade);
}

// --- Screen.

std::optional<std::string> TRItemStyleViewController::titleForKeyOperationButton() const {
    // Only a stored item has this button, and onClickKeyOperation makes the same test, so the two
    // must be changed together. The title names the action that a tap performs, not the current
    // state.
    if (editMode_ != TRItemStyleEditModeStoredItem)
        return std::nullopt;
    return styleLocalized(isEditing() ? "Detail_Button_Done" : "Detail_Button_Edit");
}

void TRItemStyleViewController::onClickKeyOperation() {
    if (editMode_ != TRItemStyleEditModeStoredItem)
        return;
    // Input in progress is ended first, so a field gives up the keyboard before the rows change
    // mode.
    if (auto root = view())
        root->endEditing(true);
    setTableViewEditingAnimated(!isEditing(), true);
    // The footer of the preview depends on isEditing(), both in its text and in its height, so
    // this section is reloaded and only after the mode has been switched. Items without a preview
    // section skip this step.
    const int64_t preview = sectionOfSectionID(TRItemStyleSectionPreview);
    if (preview >= 0 && tableView())
        tableView()->reloadSectionsWithRowAnimation({preview},
                                                    platform::TableViewRowAnimation::Fade);
    reloadAllToolViews();
}

// --- Table.

int64_t TRItemStyleViewController::numberOfSectionsInTableView(TableView&) {
    return int64_t(catalogue_.size());
}

int64_t TRItemStyleViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section) {
    // A plain range check: an unknown section has no rows and is not reported, unlike in the ID
    // lookups.
    if (section < 0 || size_t(section) >= catalogue_.size())
        return 0;
    return int64_t(catalogue_[size_t(section)].second.size());
}

std::shared_ptr<TableViewCell>
TRItemStyleViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    return cellOfCellID(cellIDOfIndexPath(indexPath));
}

std::optional<std::string>
TRItemStyleViewController::tableViewTitleForFooterInSection(TableView&, int64_t section) {
    // The hint is shown only while a placemark is being edited. The footer height below uses the
    // opposite editing test to remove the space when there is no hint, so the two conditions must
    // be kept in step.
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item_) && isEditing() &&
        sectionIDOfSection(section) == TRItemStyleSectionPreview)
        return styleLocalized("PlaceStyle_Preview_Footer");
    return std::nullopt;
}

double TRItemStyleViewController::tableViewEstimatedHeightForRowAtIndexPath(TableView& tableView,
                                                                            IndexPath indexPath) {
    // The estimate is the real height, so the scroll extent does not shift as rows come into view.
    // The price is that the preview is measured for estimates as well.
    return tableViewHeightForRowAtIndexPath(tableView, indexPath);
}

double TRItemStyleViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                   IndexPath indexPath) {
    // Three cases: ordinary rows and the placemark preview have fixed heights, while the other
    // previews are measured for the present table width and so can change when the table is
    // resized.
    if (sectionIDOfSection(indexPath.section) != TRItemStyleSectionPreview)
        return kRowHeight;
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item_))
        return kPlacemarkPreviewHeight;
    return previewCellView_->bestHeightThatFitsWidth(tableView.bounds().width);
}

double TRItemStyleViewController::tableViewHeightForHeaderInSection(TableView& tableView,
                                                                    int64_t section) {
    // This is the smallest positive normal double, about 2.2e-308, and not a negative number. The
    // header collapses to nothing visible while its height stays above zero, because a table may
    // read a height of zero as a request for the default.
    if (sectionIDOfSection(section) == TRItemStyleSectionPreview)
        return std::numeric_limits<double>::min();
    return TRBasicTableViewController::tableViewHeightForHeaderInSection(tableView, section);
}

double TRItemStyleViewController::tableViewHeightForFooterInSection(TableView& tableView,
                                                                    int64_t section) {
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item_) && !isEditing() &&
        sectionIDOfSection(section) == TRItemStyleSectionPreview)
        return 0;
    return TRBasicTableViewController::tableViewHeightForFooterInSection(tableView, section);
}

bool TRItemStyleViewController::tableViewShowSperatorLineInHeaderOfSection(TableView&,
                                                                           int64_t section) {
    return sectionIDOfSection(section) != TRItemStyleSectionPreview;
}

// --- Notifications.

uint32_t TRItemStyleViewController::implementedDataNotificationHandlers() const {
    // These bits name the two icon handlers below; a handler for another kind of notification
    // needs its bit added here.
    return TRHandlesDidEditIcons | TRHandlesDidDeleteIcons;
}

void TRItemStyleViewController::reloadPreviewAndIconRows() {
    std::vector<IndexPath> rows;
    // Only a placemark's preview draws the icon, so for other items just the icon row is reloaded.
    // Rows not listed are left out: a placemark whose icon is hidden reloads its preview alone.
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item_))
        if (auto preview =
                indexPathOfSectionIDAndCellID(TRItemStyleSectionPreview, TRItemStyleCellPreview))
            rows.push_back(*preview);
    if (auto icon = indexPathOfSectionIDAndCellID(TRItemStyleSectionIcon, TRItemStyleCellIcon))
        rows.push_back(*icon);
    // Both rows go into one call so that they fade together. With no rows or no table yet there is
    // nothing to do.
    if (!rows.empty() && tableView())
        tableView()->reloadRowsAtIndexPathsWithRowAnimation(rows,
                                                            platform::TableViewRowAnimation::Fade);
}

void TRItemStyleViewController::handleDidEditIconsNotification(const platform::Notification& n) {
    // The entry must be present, hold an index set and not be empty, tested in that order because
    // each test relies on the one before it.
    auto entry = n.userInfo.find(TRNotificationKeyIconIDs);
    if (entry == n.userInfo.end() || !entry->second.isIndexSet() ||
        entry->second.indexSet().empty())
        return;
    // Edits to icons that this item does not use are ignored, which avoids needless reloads and
    // flicker.
    if (entry->second.indexSet().count(iconIDOfItem()) == 0)
        return;
    reloadPreviewAndIconRows();
}

void TRItemStyleViewController::handleDidDeleteIconsNotification(const platform::Notification& n) {
    auto entry = n.userInfo.find(TRNotificationKeyIconIDs);
    if (entry == n.userInfo.end() || !entry->second.isIndexSet() ||
        entry->second.indexSet().empty())
        return;
    // Unlike the handler above, this one does not compare the IDs with the item's icon. If the
    // item's reference had already been cleared, iconIDOfItem() would give 0 and a comparison
    // would miss the change, so a deletion of one or more icons leads to a reload.
    reloadPreviewAndIconRows();
}
