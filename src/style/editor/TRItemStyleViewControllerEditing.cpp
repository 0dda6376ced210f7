/*
 * Turns edits made on the style screen of one map item into changes of that item and of its
 * persistent data. A tapped row is resolved to a cell ID and dispatched on the item's dynamic type
 * to a factory that builds an input controller; for items in the store, its completion applies the
 * value, writes it and can undo it. Switches take a similar dispatch but mostly change
 * display-mode flags. Preview gestures change a placemark live, keep the value from before the
 * gesture in a member, and save once at the end. The current-position marker goes another way: its
 * values are kept in the settings, with no transaction and no undo.
 */
#include <cmath>
#include <numbers>

#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "foundation/text/KSStringSearch.h"
#include "geometry/math/KSMathHelpers.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/TRStyleEditing.h"
#include "style/icons/TRChooseIconViewController.h"
#include "style/editor/TRItemStyleViewController.h"
#include "ui/TableView.h"

// What a tap, a switch or a preview gesture does to the edited item. The
// item changes first, then one store call in one transaction; a refused
// write puts the item and the row back and posts nothing, so the screen,
// the map and the store never disagree.

namespace {

// Rotations are held in radians by the items but entered in degrees, so the rotation editors
// convert both ways: 90 degrees becomes 90 * pi / 180, about 1.5708.
constexpr double kStyleRowsPi = std::numbers::pi;

// Text overlay columns written one at a time.
constexpr uint32_t kOverlayColumnTextScale = 6;
// These codes go unchanged to updateColumnOfTextOverlay, so they have to agree with the numbering
// the store uses and can't be renumbered here alone.
constexpr uint32_t kOverlayColumnTextColor = 7;
constexpr uint32_t kOverlayColumnHaloColor = 8;
constexpr uint32_t kOverlayColumnFillColor = 9;
constexpr uint32_t kOverlayColumnLineColor = 10;
constexpr uint32_t kOverlayColumnLineWidth = 11;

// The invalid colour handed to the editors of shape labels, text overlays and tiled-map
// backgrounds. Placemark colours and the line and fill of shapes use kNoColor or kIconNoColor
// instead.
constexpr KSColor kStyleRowsClearColor = 0x00000000;
constexpr int64_t kStyleRowsDefaultKeyboard = 0;
constexpr int32_t kStyleRowsExpressionContent = 2;
// Numbered colours run from 1 to this value and key 0 stands for the default, so the colour list
// has seven entries.
constexpr int32_t kMarkerColorCount = 6;

std::string styleRowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Halves away from zero, as the rows show whole numbers.
double styleRowsRounded(double value) {
    // 2.5 gives 3 here, while the nearbyint call in placemarkAlphaOfValue gives 2 under the
    // default rounding mode. The two aren't interchangeable.
    return std::round(value);
}

// The scale rows of a placemark: above 0, and what shows as 1.0 is 1.
std::optional<float> placemarkScaleOfValue(double value, std::optional<std::string>* message) {
    // Written as a negated test so that NaN, for which every comparison is false, is refused along
    // with 0 and negative numbers. The caller sees the empty result and keeps the item as it is.
    if (!(value > 0)) {
        if (message)
            *message = styleRowsLocalized("InputText_Error_Range_GE_0");
        return std::nullopt;
    }
    // The comparison is made on the printed text, not on the number: 0.96 and 1.04 both print as
    // "1.0" and become exactly 1, while 1.06 prints as "1.1" and is kept as 1.06.
    if (KSFormat("%.1f", value) == "1.0")
        return 1.0f;
    return float(value);
}

// Percent rows of a placemark: rounded halves to even, 1 to 100.
std::optional<uint8_t> placemarkAlphaOfValue(double value, std::optional<std::string>* message) {
    // Rounding comes before the range test, so the limits apply to the whole number: 0.5 rounds to
    // 0 and is refused, 1.5 becomes 2, and 100.5 rounds to 100 and is accepted.
    const double rounded = std::nearbyint(value);
    // The test has to precede the cast at the end, because converting a double that doesn't fit
    // into uint8_t is undefined. NaN fails it too.
    if (!(rounded >= 1 && rounded <= 100)) {
        if (message)
            *message = styleRowsLocalized("InputText_Error_Range_BETWEEN_1_100");
        return std::nullopt;
    }
    return uint8_t(rounded);
}

// Expects a value that is a percentage already; a caller holding a fraction multiplies by 100
// first, so 0.25 arrives as 25 and prints as "25%".
std::string styleRowsPercentText(float value) {
    return KSFormat("%.0f%%", double(value));
}

std::string styleRowsScaleText(float value) {
    return KSFormat("%.1f X", double(value));
}

} // namespace

// ---- Taps ----

void TRItemStyleViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                                 platform::IndexPath indexPath) {
    // Deselecting comes before the editing check, so a tap on a screen that isn't in editing mode
    // still leaves no row highlighted.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (!isEditing())
        return;
    // A null editor means that the row has nothing to open for this item, and the tap ends there.
    auto editor = editorOfCellIDAtIndexPath(cellIDOfIndexPath(indexPath), indexPath);
    if (editor)
        pushViewControllerAnimated(editor, true);
}

// Picks the factory for the row. The icon row is settled first, for whatever type the item has;
// after that the first matching cast wins, so the order matters for an item that would match more
// than one. The factories cast item_ again and use the result without a null check, so they depend
// on being reached through this dispatch.
std::shared_ptr<platform::ViewController>
TRItemStyleViewController::editorOfCellIDAtIndexPath(int64_t cellID, platform::IndexPath path) {
    if (cellID == TRItemStyleCellIcon)
        return iconEditorAtIndexPath(path);
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item_))
        return markerEditorOfCellID(cellID, path);
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item_))
        return placemarkEditorOfCellID(cellID, path);
    if (std::dynamic_pointer_cast<TRMapShape>(item_))
        return shapeEditorOfCellID(cellID, path);
    if (std::dynamic_pointer_cast<TRMapTiledMap>(item_))
        return tiledMapEditorOfCellID(cellID, path);
    if (std::dynamic_pointer_cast<TRMapTextOverlay>(item_))
        return textOverlayEditorOfCellID(cellID, path);
    return nullptr;
}

// Common last step for edits of a single row. The item must carry the new value before the call,
// since the write functions read it from there. A null revert is allowed and means there is
// nothing in memory to put back. The result tells whether the value was stored.
bool TRItemStyleViewController::commitEditOfRow(
    platform::IndexPath path, const std::function<void()>& revert,
    const std::function<bool(TRUserDataDAO& dao)>& write) {
    KSError error;
    const bool stored =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
            return write(dao);
        });
    // The undo has to come before the row is reloaded; the other way round, the row would be
    // redrawn with the value the store has just refused.
    if (!stored && revert)
        revert();
    // Reloaded after success and after failure alike: once to show the new value, once to show the
    // restored one.
    reloadRowAtIndexPath(path);
    if (!stored) {
        showAlertWithTitleMessage(styleRowsLocalized("Common_Error_TT"),
                                  styleRowsLocalized("Common_Error_MSG"));
        return false;
    }
    // Reached only once the write has succeeded, so whoever is told about the edit finds the item
    // and the store in agreement.
    handleDidEdit();
    return true;
}

// The table may be absent, in which case there is no row to redraw and the edit carries on without
// it.
void TRItemStyleViewController::reloadRowAtIndexPath(platform::IndexPath path) {
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({path}, platform::TableViewRowAnimation::Fade);
}

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::iconEditorAtIndexPath(platform::IndexPath path) {
    // The completion holds the screen weakly so that an open editor doesn't keep it alive, and
    // holds the item strongly so that the choice lands on the item the editor was opened for.
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    auto item = item_;
    return TRItemStyleChooseIconViewControllerForItem(item, [weak, item, path](uint64_t iconID) {
        auto self = weak.lock();
        if (!self)
            return;
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
        // Read when an icon is chosen rather than when the editor is built, so a refused second
        // choice falls back to the first one. For an item that isn't a placemark nothing changes
        // in memory, and only the icon ID is written.
        const uint64_t oldIcon = placemark ? placemark->mapIconID() : 0;
        const uint32_t oldMode = placemark ? placemark->displayMode() : 0;
        bool showIcon = false;
        if (placemark) {
            placemark->setMapIconID(iconID);
            // Choosing an icon also makes it visible if it was hidden. showIcon records that the
            // display mode has changed, so that the mode is written only in that case.
            showIcon = !placemark->needDisplayIconOnMap();
            if (showIcon)
                placemark->setNeedDisplayIconOnMap(true);
        }
        self->commitEditOfRow(
            path,
            [placemark, oldIcon, oldMode] {
                // Putting back the whole display mode also hides the icon again if the choice had
                // turned it on.
                if (placemark) {
                    placemark->setMapIconID(oldIcon);
                    placemark->setDisplayMode(oldMode);
                }
            },
            [item, placemark, iconID, showIcon](TRUserDataDAO& dao) {
                // Both writes run in the same block, so a failure of either one refuses the whole
                // edit. showIcon can be true only when the placemark exists, which is why the
                // second write can use it without a check.
                if (!dao.updateItemOfIDIconID(item->itemID(), iconID, nullptr))
                    return false;
                return !showIcon ||
                       dao.updateItemOfIDDisplayMode(item->itemID(), placemark->displayMode());
            });
    });
}

// Builds the editor behind the colour rows. apply is used twice, with the chosen colour and, if
// the write is refused, with the old one, so it must be a plain setter that can be repeated. write
// gets no colour and has to read it from the item.
std::shared_ptr<platform::ViewController>
TRItemStyleViewController::colorEditor(const std::string& titleKey, const std::string& messageKey,
                                       KSColor color, KSColor invalidColor, bool disableAlpha,
                                       platform::IndexPath path,
                                       std::function<void(KSColor)> apply,
                                       std::function<bool(TRUserDataDAO& dao)> write) {
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    // The colour the editor opens with is also the one an undo returns to.
    const KSColor old = color;
    return TRInputColorViewController::
        inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
            styleRowsLocalized(titleKey), styleRowsLocalized(messageKey), color, invalidColor,
            disableAlpha,
            [weak, path, old, apply = std::move(apply), write = std::move(write)](
                KSColor chosen, std::optional<std::string>&) {
                // With the screen gone the choice is dropped before apply runs, so neither the
                // item nor the store changes.
                auto self = weak.lock();
                if (!self)
                    return true;
                // Must run before the commit: the write function reads the colour back from the
                // item, and in the other order it would store the old one.
                apply(chosen);
                self->commitEditOfRow(path, [apply, old] { apply(old); }, write);
                // True is returned even when the store refused the write, because commitEditOfRow
                // has already undone the change and shown the alert.
                return true;
            });
}

// ---- Placemark ----

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::placemarkScaleEditor(int64_t cellID, platform::IndexPath path) {
    // Not checked for null, as this is called from placemarkEditorOfCellID, which is itself
    // reached only for a placemark.
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    // One editor serves both scale rows. This flag chooses the limits, the texts, the setter and
    // the store call, so all of them have to follow it together.
    const bool label = cellID == TRItemStyleCellLabelScale;
    auto& settings = TRSettingsDAO::sharedDAO();
    // Label limits are fixed at 0.1 and 20, while icon limits come from the settings and are read
    // each time the editor is built. The completion itself tests only that the value is above 0.
    const double minValue = label ? 0.1 : settings.minIconScale();
    const double maxValue = label ? 20 : settings.maxIconScale();
    const float old = label ? placemark->labelScale() : placemark->iconScale();
    auto set = [placemark, label](float scale) {
        label ? placemark->setLabelScale(scale) : placemark->setIconScale(scale);
    };
    return TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            styleRowsLocalized(label ? "PlaceStyle_Cell_Title_TextScale"
                                     : "PlaceStyle_Cell_Title_IconScale"),
            styleRowsLocalized(label ? "PlaceStyle_Edit_LabelScale_MSG"
                                     : "PlaceStyle_Edit_IconScale_MSG"),
            old, minValue, maxValue, 0.1, styleRowsScaleText,
            [weak, path, placemark, label, old, set](double value,
                                                     std::optional<std::string>* message) {
                auto self = weak.lock();
                auto scale = placemarkScaleOfValue(value, message);
                // Two exits in one: if the screen is gone the result is true whatever the value
                // is, and if the screen is there but the value was refused the result is false,
                // with the message already filled in. Entering 0 on a live screen therefore
                // returns false and changes nothing.
                if (!self || !scale)
                    return !self;
                set(*scale);
                self->commitEditOfRow(
                    path, [set, old] { set(old); },
                    [placemark, label](TRUserDataDAO& dao) {
                        // Reads the scale back from the placemark, so a value such as 1.04 that
                        // was turned into 1 is stored as 1.
                        return label ? dao.updatePlaceOfIDLabelScale(placemark->itemID(),
                                                                     placemark->labelScale())
                                     : dao.updatePlaceOfIDIconScale(placemark->itemID(),
                                                                    placemark->iconScale());
                    });
                return true;
            });
}

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::placemarkAlphaEditor(int64_t cellID, platform::IndexPath path) {
    // Works like the scale editor, with one flag for the two rows. The alpha byte holds a
    // percentage from 1 to 100, not a fraction and not 0 to 255, so it goes to the editor and back
    // without conversion.
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    const bool label = cellID == TRItemStyleCellLabelAlpha;
    const uint8_t old = label ? placemark->labelAlphaByte() : placemark->iconAlphaByte();
    auto set = [placemark, label](uint8_t alpha) {
        label ? placemark->setLabelAlphaByte(alpha) : placemark->setIconAlphaByte(alpha);
    };
    return TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            styleRowsLocalized(label ? "PlaceStyle_Cell_Title_TextAlpha"
                                     : "PlaceStyle_Cell_Title_IconAlpha"),
            styleRowsLocalized(label ? "PlaceStyle_Edit_TextAlpha_MSG"
                                     : "PlaceStyle_Edit_IconAlpha_MSG"),
            old, 1, 100, 1, styleRowsPercentText,
            [weak, path, placemark, label, old, set](double value,
                                                     std::optional<std::string>* message) {
                auto self = weak.lock();
                auto alpha = placemarkAlphaOfValue(value, message);
                // Same double exit as in the scale editor: true when the screen is gone, false
                // when the percentage was refused.
                if (!self || !alpha)
                    return !self;
                set(*alpha);
                self->commitEditOfRow(
                    path, [set, old] { set(old); },
                    [placemark, label](TRUserDataDAO& dao) {
                        // Colour and alpha are written as one combined value. It is taken from the
                        // placemark after the setter has run, so the colour part goes along
                        // unchanged with the new alpha.
                        return label ? dao.updatePlaceOfIDLabelColorAndAlpha(
                                           placemark->itemID(), placemark->labelColorAndAlpha())
                                     : dao.updateItemOfIDIconColorAndAlpha(
                                           placemark->itemID(), placemark->iconColorAndAlpha());
                    });
                return true;
            });
}

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::placemarkEditorOfCellID(int64_t cellID, platform::IndexPath path) {
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    switch (cellID) {
    case TRItemStyleCellIconColor:
        // Alpha is disabled in this editor because it has a row of its own. The setter takes an
        // opaque colour, yet the store call still writes colour and alpha together, read from the
        // placemark.
        return colorEditor(
            "PlaceStyle_Cell_Title_IconColor", "PlaceStyle_Edit_IconColor_MSG",
            placemark->iconOpaqueColor(), kIconNoColor, true, path,
            [placemark](KSColor c) { placemark->setIconOpaqueColor(c); },
            [placemark](TRUserDataDAO& dao) {
                return dao.updateItemOfIDIconColorAndAlpha(placemark->itemID(),
                                                           placemark->iconColorAndAlpha());
            });
    // Same pattern as the icon colour, but with kNoColor as the invalid colour and with the store
    // call for labels.
    case TRItemStyleCellLabelColor:
        return colorEditor(
            "PlaceStyle_Cell_Title_TextColor", "PlaceStyle_Edit_TextColor_MSG",
            placemark->labelOpaqueColor(), kNoColor, true, path,
            [placemark](KSColor c) { placemark->setLabelOpaqueColor(c); },
            [placemark](TRUserDataDAO& dao) {
                return dao.updatePlaceOfIDLabelColorAndAlpha(placemark->itemID(),
                                                             placemark->labelColorAndAlpha());
            });
    case TRItemStyleCellIconAlpha:
    case TRItemStyleCellLabelAlpha:
        return placemarkAlphaEditor(cellID, path);
    case TRItemStyleCellLabelScale:
    case TRItemStyleCellIconScale:
        return placemarkScaleEditor(cellID, path);
    case TRItemStyleCellLabelText: {
        // The label is optional, and the undo hands this same optional back, so a placemark that
        // had no label returns to having none rather than an empty one.
        const auto old = placemark->labelText();
        return TRInputTextViewController::
            controllerWithTitleSubTitleInitValueKeyboardTypeContentTypeCompleton(
                styleRowsLocalized("PlaceStyle_Cell_Title_ShortName"),
                styleRowsLocalized("PlaceStyle_Edit_ShortName_MSG"), old,
                kStyleRowsDefaultKeyboard, kStyleRowsExpressionContent,
                [weak, path, placemark, old](const std::string& text,
                                             std::optional<std::string>*) {
                    auto self = weak.lock();
                    if (!self)
                        return true;
                    // Blank input removes the label instead of keeping an empty text. The write
                    // below reads the result from the placemark and so passes on the same missing
                    // value.
                    placemark->setLabelText(KSString::isBlank(text)
                                                ? std::nullopt
                                                : std::optional<std::string>(text));
                    self->commitEditOfRow(
                        path, [placemark, old] { placemark->setLabelText(old); },
                        [placemark](TRUserDataDAO& dao) {
                            return dao.updateItemOfIDLabelText(placemark->itemID(),
                                                               placemark->labelText());
                        });
                    return true;
                });
    }
    case TRItemStyleCellRotation: {
        // Held in radians and kept unconverted for the undo, which avoids the small change that a
        // trip through degrees and back could bring. The editor opens with degrees: a rotation of
        // about 1.5708 shows as 90.
        const float old = placemark->iconRotate();
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("PlaceStyle_Cell_Title_IconRotate"),
                styleRowsLocalized("PlaceStyle_Edit_IconRotate_MSG"),
                double(old) * 180 / kStyleRowsPi, 0, 360, 1,
                [](float v) { return KSFormat("%.0f", double(v)); },
                [weak, path, placemark, old](double value, std::optional<std::string>* message) {
                    auto self = weak.lock();
                    if (!self)
                        return true;
                    // The bounds are inclusive, so 360 is accepted and kept as a full turn of 2 pi
                    // rather than turned into 0. NaN fails the test as well.
                    if (!(value >= 0 && value <= 360)) {
                        if (message)
                            *message = styleRowsLocalized("InputText_Error_Range_BETWEEN_0_360");
                        return false;
                    }
                    // Converted only after the range test, which works in degrees: 180 is set as
                    // about 3.1416.
                    placemark->setIconRotate(float(value * kStyleRowsPi / 180));
                    self->commitEditOfRow(
                        path, [placemark, old] { placemark->setIconRotate(old); },
                        [placemark](TRUserDataDAO& dao) {
                            return dao.updatePlaceOfIDIconRotate(placemark->itemID(),
                                                                 placemark->iconRotate());
                        });
                    return true;
                });
    }
    default:
        return nullptr;
    }
}

// ---- Shapes ----

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::shapeEditorOfCellID(int64_t cellID, platform::IndexPath path) {
    // As with placemarks, the cast relies on the dispatch in editorOfCellIDAtIndexPath and isn't
    // checked.
    auto shape = std::dynamic_pointer_cast<TRMapShape>(item_);
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    switch (cellID) {
    case TRItemStyleCellLabelText: {
        // The starting text has to be fetched from the store each time the editor is built. It
        // stays empty if the query delivers nothing.
        std::optional<std::string> stored;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { stored = dao.labelTextOfItemID(shape->itemID()); });
        auto polyline = std::dynamic_pointer_cast<TRMapPolyline>(shape);
        // Only the wording depends on this: an open polyline is addressed as a line, while a
        // closed one, or a shape of another class, is addressed as a shape. The stored value is
        // handled the same way for both.
        const bool line = polyline && !polyline->closeSubpath();
        return TRInputTextViewController::
            controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeContentTypeCompleton(
                styleRowsLocalized(line ? "FeatureClass_StyleTT_LineLabelText"
                                        : "FeatureClass_StyleTT_ShapeLabelText"),
                styleRowsLocalized(line ? "FeatureClass_StyleTT_LineLabelText_DS"
                                        : "FeatureClass_StyleTT_ShapeLabelText_DS"),
                stored, false, std::nullopt, kStyleRowsDefaultKeyboard,
                kStyleRowsExpressionContent,
                [weak, path, shape](const std::string& text, std::optional<std::string>*) {
                    // The shape object holds no label text: only the store changes.
                    if (auto self = weak.lock())
                        self->commitEditOfRow(path, nullptr, [shape, text](TRUserDataDAO& dao) {
                            // The text is written as typed, empty input included, and not replaced
                            // by a missing value as in the placemark row. With no object changed
                            // beforehand, the commit is given a null revert.
                            return dao.updateItemOfIDLabelText(shape->itemID(), text);
                        });
                    return true;
                });
    }
    // Label colour and label scale are both saved through updateEncodedStylesForItem, which takes
    // the whole shape, whereas line colour, fill colour and line width each have their own store
    // call.
    case TRItemStyleCellLabelColor:
        return colorEditor(
            "Detail_Edit_Shape_LableColor_TT", "Detail_Edit_Shape_LableColor_MSG",
            shape->labelColor(), kStyleRowsClearColor, false, path,
            [shape](KSColor c) { shape->setLabelColor(c); },
            [shape](TRUserDataDAO& dao) { return dao.updateEncodedStylesForItem(shape); });
    case TRItemStyleCellLabelScale: {
        const float old = shape->labelScale();
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("Detail_Edit_Shape_LableScale_TT"),
                styleRowsLocalized("Detail_Edit_Shape_LableScale_MSG"), old, 0.1, 20, 0.1,
                styleRowsScaleText,
                [weak, path, shape, old](double value, std::optional<std::string>* message) {
                    auto self = weak.lock();
                    if (!self)
                        return true;
                    // Only 0, negative numbers and NaN are refused. Unlike the placemark scale
                    // there is no snapping to 1: 1.04 is kept as 1.04, although the editor's
                    // format prints it as "1.0 X".
                    if (!(value > 0)) {
                        if (message)
                            *message = styleRowsLocalized("InputText_Error_Range_GE_0");
                        return false;
                    }
                    shape->setLabelScale(float(value));
                    self->commitEditOfRow(
                        path, [shape, old] { shape->setLabelScale(old); },
                        [shape](TRUserDataDAO& dao) {
                            return dao.updateEncodedStylesForItem(shape);
                        });
                    return true;
                });
    }
    case TRItemStyleCellLineColor:
        return colorEditor(
            "Detail_Title_LineColor", "Detail_Edit_LineColor_MSG", shape->lineColor(), kNoColor,
            false, path, [shape](KSColor c) { shape->setLineColor(c); },
            [shape](TRUserDataDAO& dao) { return dao.updateLineColorOfShape(shape); });
    case TRItemStyleCellFillColor:
        return colorEditor(
            "Detail_Title_FillColor", "Detail_Edit_FillColor_MSG", shape->fillColor(), kNoColor,
            false, path, [shape](KSColor c) { shape->setFillColor(c); },
            [shape](TRUserDataDAO& dao) { return dao.updateFillColorOfShape(shape); });
    // A width of 0 is a valid choice here and stands for the automatic width, so the range starts
    // at 0 and the completion has no lower-bound test.
    case TRItemStyleCellLineWidth: {
        const double old = shape->lineWidth();
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("Detail_Title_LineWidth"),
                styleRowsLocalized("Detail_Edit_LineWidth_MSG"), old, 0, 30, 1,
                [](float v) {
                    // Positive widths print as whole numbers, 2.5 as "3", and 0 prints as the
                    // localized word for automatic.
                    return v > 0 ? KSFormat("%.0f", styleRowsRounded(v))
                                 : styleRowsLocalized("Shape_LineWidth_Auto");
                },
                [weak, path, shape, old](double value, std::optional<std::string>*) {
                    if (auto self = weak.lock()) {
                        // Rounded with the same function as the label, so what is kept is the
                        // number the editor showed: 2.5 is set as 3.
                        shape->setLineWidth(styleRowsRounded(value));
                        self->commitEditOfRow(
                            path, [shape, old] { shape->setLineWidth(old); },
                            [shape](TRUserDataDAO& dao) {
                                return dao.updateLineWidthOfShape(shape);
                            });
                    }
                    return true;
                });
    }
    case TRItemStyleCellGradient: {
        // Only track paths have a gradient. For another shape the row opens no editor, even though
        // its cell ID is known here.
        auto track = std::dynamic_pointer_cast<TRMapTrackPath>(shape);
        if (!track)
            return nullptr;
        const auto styleID = TRFeatureStyleIDLineStrokeWithGradient;
        std::vector<platform::Value> keys;
        std::vector<std::string> values;
        // Keys and texts are matched by position, so each key must add exactly one text; a key
        // without a formatted text gets an empty one instead of being skipped.
        for (uint32_t key = 0; key <= 2; ++key) {
            keys.emplace_back(key);
            values.push_back(TRFeatureStyle::formattedStringOfValueForStyleOfID(
                                 platform::Value(key), styleID)
                                 .value_or(""));
        }
        const uint32_t old = track->gradientType();
        return TRInputOptionsViewController::
            inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
                TRFeatureStyle::titleForStyleOfID(styleID).value_or(""),
                TRFeatureStyle::descriptionForStyleOfID(styleID), keys, values,
                platform::Value(old),
                [weak, path, track, old](const platform::Value& key, const std::string&,
                                                  std::optional<std::string>*) {
                    auto self = weak.lock();
                    if (!self)
                        return true;
                    KSError error;
                    // This edit doesn't use commitEditOfRow, because the whole section has to be
                    // refreshed afterwards rather than one row. The store helper receives both the
                    // value and the track, so the completion doesn't set the gradient on the track
                    // itself beforehand.
                    const bool stored = TRUserDataDAO::updateWithBlock(
                        &error, [&](TRUserDataDAO& dao, KSError*) {
                            bool changed = false;
                            return dao.checkAndSaveEncodedStyleOfIDWithValueForItemChanged(
                                TRFeatureStyleIDLineStrokeWithGradient, platform::Value(uint32_t(key.uint64Value())), track,
                                &changed);
                        });
                    // Put back before the section is refreshed, so that the rows are rebuilt from
                    // the old gradient.
                    if (!stored)
                        track->setGradientType(old);
                    // The line-colour row follows the gradient.
                    self->updateCellsOfSection(path.section);
                    // Checked a second time because the refresh above is needed in both outcomes,
                    // while the alert belongs only to the refused write.
                    if (!stored) {
                        self->showAlertWithTitleMessage(styleRowsLocalized("Common_Error_TT"),
                                                        styleRowsLocalized("Common_Error_MSG"));
                        return true;
                    }
                    self->handleDidEdit();
                    return true;
                });
    }
    default:
        return nullptr;
    }
}

// ---- Text overlays ----

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::textOverlayEditorOfCellID(int64_t cellID, platform::IndexPath path) {
    // Reached only for text overlays, so the cast isn't checked. The second cast tells an overlay
    // that lives in the store from one that doesn't.
    auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(item_);
    const bool stored = std::dynamic_pointer_cast<TRUserTextOverlay>(item_) != nullptr;
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    // Only a stored overlay is written; another one changes in memory.
    auto column = [overlay, stored](uint32_t code) {
        // Builds the write function for one column. For an overlay that isn't stored it reports
        // success without using the dao, so commitEditOfRow keeps the new value, reloads the row
        // and reports the edit as usual.
        return std::function<bool(TRUserDataDAO&)>([overlay, stored, code](TRUserDataDAO& dao) {
            return !stored || dao.updateColumnOfTextOverlay(code, overlay);
        });
    };
    switch (cellID) {
    case TRItemStyleCellLabelScale: {
        const float old = overlay->textScale();
        // This helper hands its completion a finished float and expects no result, so unlike the
        // range editors there is neither a message nor a refusal to deal with here.
        return TRItemStyleInputViewControllerForTextScale(
            styleRowsLocalized("Detail_Edit_Text_Scale_TT"),
            styleRowsLocalized("Detail_Edit_Text_Scale_MSG"), old,
            [weak, path, overlay, old, column](float scale) {
                if (auto self = weak.lock()) {
                    overlay->setTextScale(scale);
                    self->commitEditOfRow(
                        path, [overlay, old] { overlay->setTextScale(old); },
                        column(kOverlayColumnTextScale));
                }
            });
    }
    case TRItemStyleCellLabelColor:
        // The four overlay colours follow one pattern: alpha may be edited, since it has no
        // separate row here, and they differ only in texts, accessors and column code. A code that
        // doesn't match its setter would write a column that hadn't changed.
        return colorEditor(
            "Detail_Edit_Text_Color_TT", "Detail_Edit_Text_Color_MSG", overlay->textColor(),
            kStyleRowsClearColor, false, path,
            [overlay](KSColor c) { overlay->setTextColor(c); }, column(kOverlayColumnTextColor));
    case TRItemStyleCellLineColor:
        return colorEditor(
            "Detail_Edit_Text_Line_Color_TT", "Detail_Edit_Text_Line_Color_MSG",
            overlay->lineColor(), kStyleRowsClearColor, false, path,
            [overlay](KSColor c) { overlay->setLineColor(c); }, column(kOverlayColumnLineColor));
    case TRItemStyleCellFillColor:
        return colorEditor(
            "Detail_Edit_Text_Fill_Color_TT", "Detail_Edit_Text_Fill_Color_MSG",
            overlay->fillColor(), kStyleRowsClearColor, false, path,
            [overlay](KSColor c) { overlay->setFillColor(c); }, column(kOverlayColumnFillColor));
    case TRItemStyleCellHaloColor:
        return colorEditor(
            "Detail_Edit_Text_Halo_Color_TT", "Detail_Edit_Text_Halo_Color_MSG",
            overlay->haloColor(), kStyleRowsClearColor, false, path,
            [overlay](KSColor c) { overlay->setHaloColor(c); }, column(kOverlayColumnHaloColor));
    // The range starts at 1 because a width of 0 is how the stroke switch in
    // applyTextOverlaySwitch turns the border off.
    case TRItemStyleCellLineWidth: {
        const float old = overlay->lineWidth();
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("Detail_Edit_Text_Line_Width_TT"),
                styleRowsLocalized("Detail_Edit_Text_Line_Width_MSG"), old, 1, 30, 1,
                [](float v) { return KSFormat("%.1f", styleRowsRounded(v)); },
                [weak, path, overlay, old, column](double value, std::optional<std::string>*) {
                    if (auto self = weak.lock()) {
                        // Kept as a whole number, in line with the editor's label: 2.5 is printed
                        // as "3.0" and set as 3.
                        overlay->setLineWidth(float(styleRowsRounded(value)));
                        self->commitEditOfRow(
                            path, [overlay, old] { overlay->setLineWidth(old); },
                            column(kOverlayColumnLineWidth));
                    }
                    return true;
                });
    }
    default:
        return nullptr;
    }
}

// ---- Tiled maps ----

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::tiledMapEditorOfCellID(int64_t cellID, platform::IndexPath path) {
    // Also covers image overlays, which the rotation row below treats as a special kind of tiled
    // map.
    auto map = std::dynamic_pointer_cast<TRMapTiledMap>(item_);
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    switch (cellID) {
    case TRItemStyleCellTiledMapAlpha: {
        // A fraction, not a percentage as in placemarks. The editor works on the fraction in steps
        // of 0.01 and multiplies by 100 only for the label, so its lowest value, 0.01, shows as
        // "1%".
        const float old = map->alpha();
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("Detail_Edit_TiledMap_Alpha_TT"),
                styleRowsLocalized("Detail_Edit_TiledMap_Alpha_MSG"), old, 0.01, 1, 0.01,
                [](float v) { return styleRowsPercentText(v * 100); },
                [weak, path, map, old](double value, std::optional<std::string>*) {
                    if (auto self = weak.lock()) {
                        map->setAlpha(float(value));
                        self->commitEditOfRow(
                            path, [map, old] { map->setAlpha(old); },
                            [map](TRUserDataDAO& dao) {
                                // The tiled-map calls take the value first and the item ID second,
                                // the reverse of the placemark calls. Two numeric arguments in the
                                // wrong order could pass the compiler unnoticed.
                                return dao.updateTileMapAlphaOfItemID(map->alpha(),
                                                                      map->itemID());
                            });
                    }
                    return true;
                });
    }
    case TRItemStyleCellBackgroundColor:
        return colorEditor(
            "Detail_Edit_TiledMap_BG_TT", "Detail_Edit_TiledMap_BG_MSG", map->backgroundColor(),
            kStyleRowsClearColor, false, path,
            [map](KSColor c) { map->setBackgroundColor(c); },
            [map](TRUserDataDAO& dao) {
                return dao.updateTileMapBackgroundColorOfItemID(map->backgroundColor(),
                                                                map->itemID());
            });
    case TRItemStyleCellRotation: {
        // Rotation applies to image overlays alone; another tiled map gets no editor for this row.
        auto image = std::dynamic_pointer_cast<TRMapImageOverlay>(map);
        if (!image)
            return nullptr;
        // The undo uses this value in radians as it was, while the editor opens with its
        // equivalent in degrees.
        const float old = image->rotation();
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("Detail_Edit_TiledMap_ImageRotation_TT"),
                styleRowsLocalized("Detail_Edit_TiledMap_ImageRotation_MSG"),
                double(old) * 180 / kStyleRowsPi, -360, 360, 1,
                [](float v) { return KSFormat("%.0f°", double(v)); },
                [weak, path, image, old](double value, std::optional<std::string>*) {
                    if (auto self = weak.lock()) {
                        // The range runs from -2 pi to 2 pi, so negative turns are allowed here,
                        // unlike for placemark icons: -90 degrees is about -1.5708 and lies inside
                        // it. The wrapping moves a value outside the range by whole turns of 2 pi.
                        const double radians =
                            KSWrapValueIntoRange(true, value * kStyleRowsPi / 180,
                                                 -2 * kStyleRowsPi, 2 * kStyleRowsPi,
                                                 2 * kStyleRowsPi);
                        image->setRotation(float(radians));
                        self->commitEditOfRow(
                            path, [image, old] { image->setRotation(old); },
                            [image](TRUserDataDAO& dao) {
                                return dao.updateTileMapRotationOfItemID(image->rotation(),
                                                                         image->itemID());
                            });
                    }
                    return true;
                });
    }
    default:
        return nullptr;
    }
}

// ---- Current-position marker (settings, never the item store) ----

std::shared_ptr<platform::ViewController>
TRItemStyleViewController::markerEditorOfCellID(int64_t cellID, platform::IndexPath path) {
    // Each choice is applied twice, to the marker for the display and to the settings for keeping.
    // There is no transaction that could be refused, so these completions hold no old value and
    // bypass commitEditOfRow.
    auto marker = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item_);
    std::weak_ptr<TRItemStyleViewController> weak = selfAs<TRItemStyleViewController>();
    auto& settings = TRSettingsDAO::sharedDAO();
    // Shared last step of the three marker editors. Only this part depends on the screen: if it is
    // gone, the marker and the settings have still been updated, and just the row reload and the
    // edit notice are left out.
    auto after = [weak, path] {
        if (auto self = weak.lock()) {
            self->reloadRowAtIndexPath(path);
            self->handleDidEdit();
        }
    };
    switch (cellID) {
    case TRItemStyleCellIconColor: {
        std::vector<platform::Value> keys;
        std::vector<std::string> values;
        // The upper bound is included, which gives keys 0 to 6. Key 0 gets the word for the
        // default, and the others get a name formatted from their number.
        for (int32_t key = 0; key <= kMarkerColorCount; ++key) {
            keys.emplace_back(key);
            values.push_back(
                key == 0 ? styleRowsLocalized("Default")
                         : KSFormat(styleRowsLocalized("Set_GPS_CurrentPos_ColorIndex_ColorName_Fmt"),
                                    int64_t(key)));
        }
        int32_t selected = settings.gpsCurrentPositionColorIndex();
        // A saved index above the last colour, such as 7, has no entry in the list, so the default
        // is shown as selected. The saved setting itself stays as it is until a colour is chosen.
        if (selected > kMarkerColorCount)
            selected = 0;
        auto editor = TRInputOptionsViewController::
            inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
                styleRowsLocalized("Set_GPS_CurrentPos_ColorIndex_TT"),
                styleRowsLocalized("Set_GPS_CurrentPos_ColorIndex_MSG"), keys, values,
                platform::Value(selected),
                [marker, after](const platform::Value& key, const std::string&,
                                std::optional<std::string>*) {
                    // The keys went in as int32_t and are read back as a 64-bit value, so they are
                    // narrowed again; with keys from 0 to 6 nothing is lost.
                    const auto index = int32_t(key.int64Value());
                    marker->setColorIndex(index);
                    TRSettingsDAO::sharedDAO().setGpsCurrentPositionColorIndex(index);
                    after();
                    return true;
                });
        // The icon block can be attached only to an editor that was actually created. It turns the
        // key of an entry into the marker image for that colour.
        if (editor)
            editor->setIconBlock([](const platform::Value& key) {
                return TRMapCurrentPositionAnnotation::iconImageOfColorIndex(
                    int32_t(key.int64Value()));
            });
        return editor;
    }
    // The setting is a fraction while the editor works in percent: 0.5 opens as 50. The conversion
    // back takes place in the completion.
    case TRItemStyleCellIconAlpha:
        return TRInputRangeViewController::
            inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
                styleRowsLocalized("Set_GPS_CurrentPos_Alpha_TT"),
                styleRowsLocalized("Set_GPS_CurrentPos_Alpha_MSG"),
                double(settings.gpsCurrentPositionMaxAlpha()) * 100, 10, 100, 1,
                [](float v) { return styleRowsPercentText(float(styleRowsRounded(v))); },
                [marker, after](double value, std::optional<std::string>*) {
                    // Limits the fraction again independently of the editor's own range: 5 percent
                    // would become 0.05 and is raised to 0.1, and anything above 100 percent ends
                    // at 1.
                    const float alpha = float(std::clamp(value / 100, 0.1, 1.0));
                    marker->setMaxAlpha(alpha);
                    TRSettingsDAO::sharedDAO().setGpsCurrentPositionMaxAlpha(alpha);
                    after();
                    return true;
                });
    case TRItemStyleCellIconScale: {
        std::vector<platform::Value> keys;
        std::vector<std::string> values;
        // The sequence sets only the order of the entries on screen. The keys themselves are what
        // is saved as the size, so entries may be rearranged, but the numbers must keep their
        // meaning. A missing title becomes an empty text so that keys and titles stay paired.
        for (int64_t key : {1, 0, 2}) {
            keys.emplace_back(key);
            values.push_back(TRMapCurrentPositionAnnotation::titleOfIconSize(key).value_or(""));
        }
        return TRInputOptionsViewController::
            inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
                styleRowsLocalized("Set_GPS_CurrentPos_Scale_TT"),
                styleRowsLocalized("Set_GPS_CurrentPos_Scale_MSG"), keys, values,
                platform::Value(settings.gpsCurrentPositionSize()),
                [marker, after](const platform::Value& key, const std::string&,
                                std::optional<std::string>*) {
                    marker->setIconSize(key.int64Value());
                    TRSettingsDAO::sharedDAO().setGpsCurrentPositionSize(key.int64Value());
                    after();
                    return true;
                });
    }
    default:
        return nullptr;
    }
}

// ---- Switches ----

void TRItemStyleViewController::switchCellDidChange(TRSwitchCell& cell) {
    auto* table = tableView();
    // The cell doesn't carry its own position, so the table is asked for it. Without a table, or
    // for a cell the table can't place, the change is ignored, since there is no way to tell which
    // setting it belongs to.
    auto path = table ? table->indexPathForCell(&cell) : std::nullopt;
    if (!path)
        return;
    applySwitchOfCellID(cellIDOfIndexPath(*path), cell.isOn(), cell, *path);
}

// True means that the switch belongs to this item and was dealt with, which includes a refused
// change and a failed write. False means that the cell ID isn't a switch for this kind of item,
// and then nothing has been changed.
bool TRItemStyleViewController::applySwitchOfCellID(int64_t cellID, bool isOn, TRSwitchCell& cell,
                                                    platform::IndexPath path) {
    if (auto marker = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item_)) {
        auto& settings = TRSettingsDAO::sharedDAO();
        if (cellID == TRItemStyleCellScaleWithMap) {
            // As in the marker editors, the marker and the setting are changed together and no
            // undo is needed.
            marker->setNeedScaleWithMap(isOn);
            settings.setGpsCurrentPositionScaleWithMap(isOn);
        } else if (cellID == TRItemStyleCellSimpleMode) {
            marker->setUseSimpleDisplayMode(isOn);
            settings.setGpsCurrentPositionSimpleModeEnabled(isOn);
        } else {
            return false;
        }
        handleDidEdit();
        return true;
    }
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item_))
        return applyPlacemarkSwitch(cellID, isOn, cell, path);
    if (std::dynamic_pointer_cast<TRMapShape>(item_))
        return applyShapeSwitch(cellID, isOn, cell, path);
    if (std::dynamic_pointer_cast<TRMapTextOverlay>(item_))
        return applyTextOverlaySwitch(cellID, isOn, path);
    auto map = std::dynamic_pointer_cast<TRMapTiledMap>(item_);
    if (!map)
        return false;
    // Taken before one of the setters runs. The undo restores the whole display mode, so it works
    // for whichever of the three flags was switched.
    const uint32_t old = map->displayMode();
    // Each known ID changes one flag and falls through to the shared commit; an unknown one leaves
    // before the commit, so nothing is written for it.
    if (cellID == TRItemStyleCellInvertColors)
        map->setInvertColorModeEnbale(isOn);
    else if (cellID == TRItemStyleCellShowBounds)
        map->setDrawBoundsEnbale(isOn);
    else if (cellID == TRItemStyleCellTopLayer)
        map->setIsTopLayerEnable(isOn);
    else
        return false;
    commitDisplayModeOfSwitch(path, [map, old] { map->setDisplayMode(old); }, false);
    return true;
}

// Meant for refusing to switch something off, because it moves the control back to on regardless
// of its earlier state. It has to be called before the item is changed, as it undoes nothing in
// the item and doesn't touch the store.
void TRItemStyleViewController::refuseSwitch(TRSwitchCell& cell, const std::string& messageKey) {
    showAlertWithTitleMessage(std::nullopt, styleRowsLocalized(messageKey));
    // Back on without a second round through the delegate.
    cell.setOnAnimatedTellDelegate(true, true, false);
}

// Counterpart of commitEditOfRow for switches. The item must already hold its new display mode,
// which is written as a whole, so one call covers several changed flags. On success the row isn't
// reloaded, because the control already shows its new state.
void TRItemStyleViewController::commitDisplayModeOfSwitch(platform::IndexPath path,
                                                          const std::function<void()>& revert,
                                                          bool updateSection) {
    // An item that isn't a TRMapItem has no display mode to write. The short circuit below then
    // skips the store and takes the same path as a refused write, with undo and alert.
    auto item = std::dynamic_pointer_cast<TRMapItem>(item_);
    KSError error;
    const bool stored =
        item && TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
            return dao.updateItemOfIDDisplayMode(item->itemID(), item->displayMode());
        });
    if (!stored) {
        // The switch follows the item back.
        if (revert)
            revert();
        reloadRowAtIndexPath(path);
        showAlertWithTitleMessage(styleRowsLocalized("Common_Error_TT"),
                                  styleRowsLocalized("Common_Error_MSG"));
        return;
    }
    // Requested by callers whose switch can affect other rows of the same section. It runs before
    // the edit is reported, so the screen is up to date by then.
    if (updateSection)
        updateCellsOfSection(path.section);
    handleDidEdit();
}

bool TRItemStyleViewController::applyPlacemarkSwitch(int64_t cellID, bool isOn,
                                                     TRSwitchCell& cell,
                                                     platform::IndexPath path) {
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    // Covers every flag changed below with a single undo, including photo mode, which changes more
    // than one property.
    const uint32_t old = placemark->displayMode();
    auto revert = [placemark, old] { placemark->setDisplayMode(old); };
    switch (cellID) {
    case TRItemStyleCellShowIcon:
    case TRItemStyleCellShowLabel: {
        const bool icon = cellID == TRItemStyleCellShowIcon;
        // At least one of icon and label has to stay visible. Switching the icon off with the
        // label hidden gives isOn false and otherShown false, and is refused before anything
        // changes; with the label shown it goes through.
        const bool otherShown =
            icon ? placemark->needDisplayTextOnMap() : placemark->needDisplayIconOnMap();
        if (!isOn && !otherShown) {
            refuseSwitch(cell, "PlaceStyle_Cell_Invisible_Warning");
            return true;
        }
        icon ? placemark->setNeedDisplayIconOnMap(isOn) : placemark->setNeedDisplayTextOnMap(isOn);
        commitDisplayModeOfSwitch(path, revert, true);
        return true;
    }
    case TRItemStyleCellPhotoMode:
        // Auto grouping follows photo mode in both directions. Both are set before the commit
        // below, so they are saved by one write.
        placemark->setPhotoModeOn(isOn);
        placemark->setAutoGroupingEnable(isOn);
        break;
    case TRItemStyleCellScaleWithMap:
        placemark->setNeedScaleWithMap(isOn);
        break;
    case TRItemStyleCellRotateWithMap:
        placemark->setNeedRotateWithMap(isOn);
        break;
    // Leaves before the commit below, so an unknown cell ID neither writes nor reports an edit.
    default:
        return false;
    }
    commitDisplayModeOfSwitch(path, revert, false);
    return true;
}

bool TRItemStyleViewController::applyShapeSwitch(int64_t cellID, bool isOn, TRSwitchCell& cell,
                                                 platform::IndexPath path) {
    auto shape = std::dynamic_pointer_cast<TRMapShape>(item_);
    // The undo puts back this complete mode rather than flipping one bit, so it doesn't matter
    // which case below made the change.
    const uint32_t old = shape->displayMode();
    auto revert = [shape, old] { shape->setDisplayMode(old); };
    // Changes one bit and commits at once. It captures local variables by reference and so may
    // only be used during this call. Its constant result lets the cases return it directly.
    auto setBit = [&](TRMapItemDisplayMode bit, bool on, bool updateSection) {
        shape->setDisplayModeMaskEnable(bit, on);
        commitDisplayModeOfSwitch(path, revert, updateSection);
        return true;
    };
    switch (cellID) {
    case TRItemStyleCellShowLabel:
        shape->setNeedDisplayTextOnMap(isOn);
        commitDisplayModeOfSwitch(path, revert, true);
        return true;
    case TRItemStyleCellStroke:
        // A closed shape must keep its stroke or its fill. With the fill off, switching the stroke
        // off is refused; with the fill on, the stroke bit is cleared. An open line isn't held to
        // this rule here.
        if (!isOn && shape->isClosedShape() &&
            !shape->isDisplayModeMaskEnable(TRShapeDisplayModeFill)) {
            refuseSwitch(cell, "Detail_Edit_Shape_NoStrokeAndFill_Warning");
            return true;
        }
        return setBit(TRShapeDisplayModeStroke, isOn, true);
    case TRItemStyleCellFill:
        // The mirror of the stroke rule, without the test for a closed shape: switching the fill
        // off while the stroke is off is refused for every shape.
        if (!isOn && !shape->isDisplayModeMaskEnable(TRShapeDisplayModeStroke)) {
            refuseSwitch(cell, "Detail_Edit_Shape_NoStrokeAndFill_Warning");
            return true;
        }
        return setBit(TRShapeDisplayModeFill, isOn, true);
    case TRItemStyleCellDash:
        return setBit(TRShapeDisplayModeDash, isOn, true);
    case TRItemStyleCellStrokeEdge:
        return setBit(TRShapeDisplayModeStrokeEdge, isOn, true);
    case TRItemStyleCellDirectionArrows:
        return setBit(TRShapeDisplayModeDirectionArrows, isOn, true);
    case TRItemStyleCellPathEnds:
        // The same row maps to opposite bits. Tracks store that the ends are hidden, so the switch
        // is inverted: on clears the bit. User polylines store that the ends are shown, so the
        // value goes in directly. For other shapes the row isn't handled and nothing changes.
        if (std::dynamic_pointer_cast<TRMapTrackPath>(shape))
            return setBit(TRShapeDisplayModeHidePathEnds, !isOn, false);
        if (std::dynamic_pointer_cast<TRUserPolyline>(shape))
            return setBit(TRShapeDisplayModeLineEnds, isOn, false);
        return false;
    default:
        return false;
    }
}

bool TRItemStyleViewController::applyTextOverlaySwitch(int64_t cellID, bool isOn,
                                                       platform::IndexPath path) {
    auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(item_);
    const bool stored = std::dynamic_pointer_cast<TRUserTextOverlay>(item_) != nullptr;
    // The border of a text overlay has no flag of its own; its width decides. On sets 1 and off
    // sets 0, so a width of 5 that is switched off and on again comes back as 1. That makes this a
    // column write rather than a display-mode write.
    if (cellID == TRItemStyleCellStroke) {
        const float old = overlay->lineWidth();
        overlay->setLineWidth(isOn ? 1.0f : 0.0f);
        // Only a stored overlay is written; another one changes in memory.
        KSError error;
        // For an overlay outside the store the first operand is already true, so no transaction is
        // opened and the edit counts as successful.
        const bool ok =
            !stored || TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
                return dao.updateColumnOfTextOverlay(kOverlayColumnLineWidth, overlay);
            });
        // The width goes back first, so that the reloaded row shows the switch in the state the
        // restored width stands for.
        if (!ok) {
            overlay->setLineWidth(old);
            reloadRowAtIndexPath(path);
            showAlertWithTitleMessage(styleRowsLocalized("Common_Error_TT"),
                                      styleRowsLocalized("Common_Error_MSG"));
            return true;
        }
        updateCellsOfSection(path.section);
        handleDidEdit();
        return true;
    }
    // The remaining IDs are sorted out before a setter runs, because the conditional below treats
    // whatever isn't the first ID as the second.
    if (cellID != TRItemStyleCellFitTextToBox && cellID != TRItemStyleCellFitBoxToText)
        return false;
    const bool fitText = cellID == TRItemStyleCellFitTextToBox;
    const uint32_t old = overlay->displayMode();
    fitText ? overlay->setEnableAutoAdjustFontSize(isOn)
            : overlay->setEnableAutoAdjustBoxHeight(isOn);
    // commitDisplayModeOfSwitch would write by item ID, so an overlay that isn't stored has to
    // leave before it and only reports the edit.
    if (!stored) {
        handleDidEdit();
        return true;
    }
    // fitText doubles as the request to refresh the section: fitting the text to the box updates
    // the other rows, fitting the box to the text doesn't.
    commitDisplayModeOfSwitch(path, [overlay, old] { overlay->setDisplayMode(old); }, fitText);
    return true;
}

// ---- Preview gestures (placemark) ----

void TRItemStyleViewController::placemarkStylePreviewCellIsChangingScale(
    TRPlacemarkStylePreviewCell&, double scale) {
    // Runs for each step of the gesture, so it only changes the placemark and reloads the row.
    // Writing to the store is left to the end of the gesture.
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    if (!placemark)
        return;
    // Only the first step records the old scale. With steps 1.2 and 1.5 on a scale of 1.0, the
    // member keeps 1.0; recording every step would leave 1.2, and an undo would stop halfway.
    if (!scaleBeforeGesture_)
        scaleBeforeGesture_ = placemark->iconScale();
    placemark->setIconScale(float(scale));
    // The row is looked up by section and cell ID because its position depends on which rows are
    // present. If it isn't there, the placemark still keeps the new scale.
    if (auto path = indexPathOfSectionIDAndCellID(TRItemStyleSectionAppearance,
                                                  TRItemStyleCellIconScale))
        reloadRowAtIndexPath(*path);
}

void TRItemStyleViewController::placemarkStylePreviewCellDidChangeScale(
    TRPlacemarkStylePreviewCell& cell, double scale) {
    // Goes through the handler for a single step first, so a gesture that reports nothing but its
    // end still records the old scale and applies the final one. Saving first would store an
    // outdated value.
    placemarkStylePreviewCellIsChangingScale(cell, scale);
    saveGestureValue(TRItemStyleCellIconScale);
}

void TRItemStyleViewController::placemarkStylePreviewCellIsChangingRotate(
    TRPlacemarkStylePreviewCell&, double rotate) {
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    if (!placemark)
        return;
    // Recorded in the first step only, for the same reason as the scale, and in a separate member
    // so that the two gestures don't overwrite each other's old value.
    if (!rotateBeforeGesture_)
        rotateBeforeGesture_ = placemark->iconRotate();
    // The gesture may report negative angles or more than one turn. Wrapping brings them into the
    // 0 to 2 pi range the rotation editor uses: -pi/2 becomes 3 pi/2, which is 270 degrees.
    placemark->setIconRotate(
        float(KSWrapValueIntoRange(false, rotate, 0, 2 * kStyleRowsPi, 2 * kStyleRowsPi)));
    if (auto path =
            indexPathOfSectionIDAndCellID(TRItemStyleSectionAppearance, TRItemStyleCellRotation))
        reloadRowAtIndexPath(*path);
}

void TRItemStyleViewController::placemarkStylePreviewCellDidChangeRotate(
    TRPlacemarkStylePreviewCell& cell, double rotate) {
    // Same order as for the scale: apply the final angle, then save what the placemark holds.
    placemarkStylePreviewCellIsChangingRotate(cell, rotate);
    saveGestureValue(TRItemStyleCellRotation);
}

// The gesture's value is in the item already; a refused write puts back
// the value from before the gesture, so the preview and the row show what
// the store holds.
void TRItemStyleViewController::saveGestureValue(int64_t cellID) {
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    // Whatever isn't the icon scale is treated as the rotation, so the method may be called with
    // these two cell IDs only.
    const bool scale = cellID == TRItemStyleCellIconScale;
    // A reference to the member, so that the reset below clears the right one of the two. The
    // value is copied first because the undo still needs it after the reset.
    auto& before = scale ? scaleBeforeGesture_ : rotateBeforeGesture_;
    const std::optional<float> old = before;
    // Cleared before the early return and before the write, so that the next gesture records its
    // own starting value whatever happens here. A leftover value would send a later undo back too
    // far.
    before.reset();
    if (!placemark)
        return;
    KSError error;
    const bool stored = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        return scale ? dao.updatePlaceOfIDIconScale(placemark->itemID(), placemark->iconScale())
                     : dao.updatePlaceOfIDIconRotate(placemark->itemID(), placemark->iconRotate());
    });
    // The row was reloaded during the gesture, so after a successful write only the edit has to be
    // reported.
    if (stored) {
        handleDidEdit();
        return;
    }
    // Empty if no step of the gesture was recorded; then there is nothing to return to and the
    // placemark stays as it is.
    if (old)
        scale ? placemark->setIconScale(*old) : placemark->setIconRotate(*old);
    // Comes after the undo, because the preview and both rows are to be drawn from the restored
    // value. Each row is reloaded only if it is present at the moment.
    updatePreviewCellView();
    if (auto path = indexPathOfSectionIDAndCellID(TRItemStyleSectionPreview, TRItemStyleCellPreview))
        reloadRowAtIndexPath(*path);
    if (auto path = indexPathOfSectionIDAndCellID(TRItemStyleSectionAppearance, cellID))
        reloadRowAtIndexPath(*path);
    showAlertWithTitleMessage(styleRowsLocalized("Common_Error_TT"),
                              styleRowsLocalized("Common_Error_MSG"));
}
