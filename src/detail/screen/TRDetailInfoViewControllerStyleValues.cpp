/*
 * Shows the style values of the edited feature class or rule as table rows and changes them one at
 * a time. A tapped row or a picked style ID becomes a request with the ID, a present or starting
 * value and an apply callback; styleValuesEditorFor turns it into a colour, range, text, bound or
 * options editor, whose completion runs the callback. The callback finds the screen through a weak
 * pointer, writes into the dictionary from editedStyleValues and then updates the table. Rows
 * follow the dictionary's order, so a row number holds only while no key before it is added or
 * removed.
 */
#include <cmath>

#include "detail/editors/TRColorViews.h"
#include "detail/editors/TRInputColorViewController.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/files/KSValueObject.h"
#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/style/TRFeatureStyle.h"
#include "model/style/TRFeatureStyleIcons.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/UIClock.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCell;
using platform::Value;

// The style values of a feature class or of one of its rules: their rows,
// the editor each style opens, and a new style picked for the list. The
// values change only in memory; Done writes and re-applies the class.

namespace {

// Seconds the row of a picked style stays selected before the timer in applyPickedFeatureStyleOfID
// deselects it.
constexpr double kStyleValuesDeselectDelay = 0.5;

using StyleApply = std::function<void(const std::optional<Value>& value)>;

std::string styleValuesLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A linear search through a short literal list, so that each predicate below reads as its own
// table of IDs.
bool styleValuesIsOneOf(TRFeatureStyleID id, std::initializer_list<TRFeatureStyleID> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Styles whose value is a boolean. The options editor offers them as Enabled and Disabled and
// stores a boolean, where the other enumerations store a number.
bool styleValuesIsSwitch(TRFeatureStyleID id) {
    return styleValuesIsOneOf(id,
                              {1, 2, 110, 120, 140, 141, 142, 220, 230, 233, 234, 330, 409, 410});
}
// Colours whose opacity is a style of its own: the colour is always opaque.
bool styleValuesIsOpaqueColor(TRFeatureStyleID id) {
    return styleValuesIsOneOf(id, {112, 121, 211, 311, 321});
}
// Colours that keep the alpha the user picks. An ID has to be in this list or in the opaque one to
// get the colour editor and the colour cell at all.
bool styleValuesIsAlphaColor(TRFeatureStyleID id) {
    return styleValuesIsOneOf(id, {231, 332, 404, 405, 406, 407});
}
// Text edited on a single line. TRFeatureStyleIDTextContent is left out because it gets the
// multiline editor, so code that means both kinds tests for it separately.
bool styleValuesIsText(TRFeatureStyleID id) {
    return styleValuesIsOneOf(id, {123, 150, 151, 152, 221, 331});
}
// These angles are stored in radians but edited in degrees; the range editor asks this to know
// when to convert.
bool styleValuesIsRotation(TRFeatureStyleID id) {
    return id == TRFeatureStyleIDPlaceRotate || id == TRFeatureStyleIDTextRotate;
}

// Limits in the unit the editor shows, which for rotations is degrees and not the stored radians.
struct StyleValuesRange {
    double min, max, step;
};

// No range is an answer too: styleValuesEditorFor then goes on to the text, bound and options
// editors.
std::optional<StyleValuesRange> styleValuesRangeOf(TRFeatureStyleID id) {
    if (styleValuesIsOneOf(id, {113, 122, 212, 312, 322}))
        return StyleValuesRange{0, 1, 0.01};
    if (id == TRFeatureStyleIDPlaceScale)
        return StyleValuesRange{0.1, 10, 0.1};
    // Whole degrees on the control: 90 is stored as about 1.571.
    if (styleValuesIsRotation(id))
        return StyleValuesRange{0, 360, 1};
    if (styleValuesIsOneOf(id, {144, 232, 333}))
        return StyleValuesRange{0.1, 32, 0.1};
    if (styleValuesIsOneOf(id, {213, 313, 408}))
        return StyleValuesRange{0, 30, 1};
    return std::nullopt;
}

// Two parallel lists, where titles[i] names keys[i]. They must grow together, which the add lambda
// below takes care of.
struct StyleValuesOptions {
    std::vector<Value> keys;
    std::vector<std::string> titles;
};

// The fixed choices of the enumerated styles; none for other ids.
std::optional<StyleValuesOptions> styleValuesOptionsOf(TRFeatureStyleID id) {
    StyleValuesOptions options;
    auto add = [&](uint32_t key, std::string title) {
        options.keys.emplace_back(key);
        options.titles.push_back(std::move(title));
    };
    if (id == TRFeatureStyleIDPlaceIconColorBlendMode) {
        // The keys are the stored values and not positions in the list, hence the gaps: choosing
        // "Soft Light", the fifth entry, stores 8.
        const std::pair<uint32_t, const char*> modes[] = {
            {0, "Normal"},     {1, "Multiply"}, {2, "Screen"}, {3, "Overlay"},
            {8, "Soft Light"}, {12, "Hue"},     {14, "Color"}};
        for (const auto& [key, title] : modes)
            add(key, title);
    } else if (id == TRFeatureStyleIDLineStrokeMode) {
        add(1, styleValuesLocalized("FeatureStyle_LineMode_Solid"));
        add(2, styleValuesLocalized("FeatureStyle_LineMode_Dash"));
    } else if (id == TRFeatureStyleIDShapeStrokeMode) {
        // A shape's outline can be switched off with 0, while the line modes above start at 1 and
        // offer no such choice.
        add(0, styleValuesLocalized("FeatureStyle_LineMode_None"));
        add(1, styleValuesLocalized("FeatureStyle_LineMode_Solid"));
        add(2, styleValuesLocalized("FeatureStyle_LineMode_Dash"));
    } else if (id == TRFeatureStyleIDShapeFillMode) {
        add(0, styleValuesLocalized("FeatureStyle_FillMode_None"));
        add(1, styleValuesLocalized("FeatureStyle_FillMode_Fill"));
    } else if (id == TRFeatureStyleIDLineStrokeWithGradient) {
        // The titles come from the formatter that the table row also uses, so a choice reads the
        // same in the list and in its row.
        for (uint32_t key = 0; key <= 2; ++key)
            add(key,
                TRFeatureStyle::formattedStringOfValueForStyleOfID(Value(key), id).value_or(""));
    } else {
        return std::nullopt;
    }
    return options;
}

// Whether the options preselect the present value: the blend mode and the
// gradient always, the other enumerations only when an existing row is
// changed.
bool styleValuesPreselects(TRFeatureStyleID id, bool isNew) {
    return !isNew || id == TRFeatureStyleIDPlaceIconColorBlendMode ||
           id == TRFeatureStyleIDLineStrokeWithGradient;
}

// What the colour screen's answer stores. The no-colour value stays as it
// is: forcing full opacity onto it would turn "no colour" into white. A new
// style gets no value for it, so no row without a value appears.
std::optional<Value> styleValuesColorValue(TRFeatureStyleID id, KSColor color, bool isNew) {
    // A changed row stores KSColorNone as a number, so its key and its row stay in place. For a
    // new style the empty result tells applyPickedFeatureStyleOfID to insert nothing.
    if (KSColorIsNone(color))
        return isNew ? std::nullopt : std::optional<Value>(Value(uint32_t(KSColorNone)));
    // Full opacity is 100 on this scale, not 255. An opaque style given a colour with alpha 40
    // keeps its red, green and blue and is stored with alpha 100.
    if (styleValuesIsOpaqueColor(id) && KSColorAlphaByte(color) != 100)
        color = KSColorMake(KSColorRedByte(color), KSColorGreenByte(color), KSColorBlueByte(color),
                            100);
    return KSValueObjectFromColor(color);
}

// All that an editor needs to know about one style. Both entry points fill it in: a tap on an
// existing row, which leaves isNew false, and the style picker.
struct StyleValuesEditorRequest {
    TRFeatureStyleID styleID = 0;
    // The present (or starting) value; none when there is none.
    std::optional<Value> value;
    bool isNew = false;
    // Read only by the multiline editor of the text content; the other editors ignore it.
    bool startEditingText = true;
    // Runs when the editor completes. Only the colour editor can pass an empty value, and only for
    // a new style left without a colour.
    StyleApply apply;
};

// Offers a fixed list of choices, either the two of a switch or those from styleValuesOptionsOf,
// and hands the chosen key to apply in the type the style stores.
std::shared_ptr<platform::ViewController>
styleValuesOptionsEditor(const StyleValuesEditorRequest& request, const std::string& title,
                         const std::optional<std::string>& subTitle) {
    TRFeatureStyleID id = request.styleID;
    StyleValuesOptions options;
    // Stays empty when no choice is to be preselected, as for a new switch.
    Value selected;
    // Switches are handled first because styleValuesOptionsOf does not list them and would return
    // nothing for them.
    if (styleValuesIsSwitch(id)) {
        options.keys = {Value(true), Value(false)};
        options.titles = {styleValuesLocalized("Enabled"), styleValuesLocalized("Disabled")};
        if (!request.isNew && request.value)
            selected = Value(KSBoolFromValueObject(*request.value));
    } else {
        auto found = styleValuesOptionsOf(id);
        // A style without an editor ends up here. The null travels back through
        // styleValuesEditorFor, and the callers then push no screen.
        if (!found)
            return nullptr;
        options = std::move(*found);
        if (styleValuesPreselects(id, request.isNew)) {
            Value present = request.value.value_or(Value());
            // The gradient is read by a function that knows the style ID. The other enumerations
            // take the plain number, and a missing or non-numeric value counts as 0, which is
            // "Normal" for the blend mode.
            uint32_t key = id == TRFeatureStyleIDLineStrokeWithGradient
                               ? uint32_t(TRFeatureStyleIntValue(present, id))
                               : (present.isNumber() ? KSUnsignedIntFromValueObject(present) : 0);
            selected = Value(key);
        }
    }
    bool isSwitch = styleValuesIsSwitch(id);
    // Copied, because the request is a local of the caller and is gone by the time the user
    // chooses.
    auto apply = request.apply;
    return TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            title, subTitle, options.keys, options.titles, selected,
            [apply, isSwitch](const Value& key, const std::string&, std::optional<std::string>*) {
                // The key is brought back to the stored type: a boolean for switches, a 32-bit
                // unsigned number for the rest.
                apply(isSwitch ? Value(key.boolValue()) : Value(uint32_t(key.uint64Value())));
                return true;
            });
}

// Edits a number within fixed limits. For rotations the start value, the label and the result each
// cross between radians and degrees, so the three conversions have to be changed together.
std::shared_ptr<platform::ViewController>
styleValuesRangeEditor(const StyleValuesEditorRequest& request, const StyleValuesRange& range,
                       const std::string& title, const std::optional<std::string>& subTitle) {
    TRFeatureStyleID id = request.styleID;
    bool degrees = styleValuesIsRotation(id);
    // A missing value goes in as an empty Value, and TRFeatureStyleFloatValue decides the starting
    // number for this ID.
    double start = TRFeatureStyleFloatValue(request.value.value_or(Value()), id);
    // Stored radians become degrees for the control: 1.5708 turns into about 90, which fits the
    // range of 0 to 360.
    if (degrees)
        start = start * 180 / M_PI;
    auto apply = request.apply;
    // The formatter expects the stored unit, so the control's degrees are turned back before the
    // label is made: 45 is formatted as about 0.785.
    auto format = [id, degrees](float value) {
        double shown = degrees ? double(value) * M_PI / 180 : double(value);
        return TRFeatureStyle::formattedStringOfValueForStyleOfID(Value(float(shown)), id)
            .value_or("");
    };
    return TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            title, subTitle, start, range.min, range.max, range.step, format,
            [apply, degrees](double value, std::optional<std::string>*) {
                // The result is stored as a float in the style's own unit; 180 on a rotation
                // control becomes about 3.1416.
                apply(Value(float(degrees ? value * M_PI / 180 : value)));
                return true;
            });
}

std::shared_ptr<platform::ViewController>
styleValuesColorEditor(const StyleValuesEditorRequest& request, const std::string& title,
                       const std::optional<std::string>& subTitle) {
    TRFeatureStyleID id = request.styleID;
    // Without a value the editor starts from KSColorNone, the same colour that is passed below as
    // the invalid one, so "no colour" has a single representation going in and coming out.
    KSColor start = request.value ? KSColorFromValueObject(*request.value) : KSColorNone;
    auto apply = request.apply;
    bool isNew = request.isNew;
    return TRInputColorViewController::
        inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
            title, subTitle, start, KSColorNone, styleValuesIsOpaqueColor(id),
            [apply, id, isNew](KSColor color, std::optional<std::string>&) {
                // The callback gets the cleaned-up value and not the raw colour: the rules for
                // opacity and for "no colour" are applied here, before anything reaches the
                // dictionary.
                apply(styleValuesColorValue(id, color, isNew));
                return true;
            });
}

// The result always holds a string. A missing value or one of another type, such as a number,
// starts the editor with empty text.
std::optional<std::string> styleValuesStartText(const std::optional<Value>& value) {
    if (value && value->isString())
        return value->string();
    return std::string();
}

std::shared_ptr<platform::ViewController>
styleValuesTextEditor(const StyleValuesEditorRequest& request, const std::string& title,
                      const std::optional<std::string>& subTitle) {
    auto apply = request.apply;
    auto start = styleValuesStartText(request.value);
    // The text content may span lines and gets the multiline editor, which opens the keyboard at
    // once only if the request asks for it.
    if (request.styleID == TRFeatureStyleIDTextContent)
        return TRInputMultilineViewController::
            inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
                title, subTitle, start, TRInputContentType(2), request.startEditingText,
                [apply](const std::string& text, std::optional<std::string>&) {
                    apply(Value(text));
                    return true;
                });
    // The other texts fit on one line. Empty input is accepted here; a text style whose formatted
    // value is empty shows "Auto" in its row.
    return TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeContentTypeCompleton(
            title, subTitle, start, false, std::nullopt, 0, 2,
            [apply](const std::string& text, std::optional<std::string>*) {
                apply(Value(text));
                return true;
            });
}

// The icon chooser and the text-scale input live with the style editor on a
// floor above: they come through the program's bindings.
std::shared_ptr<platform::ViewController>
styleValuesBoundEditor(const StyleValuesEditorRequest& request, const std::string& title,
                       const std::optional<std::string>& subTitle) {
    // Each function in the binding may be unset, and then the style has no editor and a tap on its
    // row opens nothing.
    auto binding = TRDetailStyleEditingBindingBound();
    auto apply = request.apply;
    if (request.styleID == TRFeatureStyleIDPlaceIcon) {
        if (!binding.makeStyleIconChooser)
            return nullptr;
        // 0 stands for no previous icon. It is used for a new style and for a value that is not a
        // number.
        uint64_t previous = 0;
        if (!request.isNew && request.value && request.value->isNumber())
            previous = KSUnsignedIntegerFromValueObject(*request.value);
        // A new style is exempt from the same-icon check: its previous ID is 0, and choosing an
        // icon with ID 0 must still reach apply so that the row gets added.
        bool isNew = request.isNew;
        return binding.makeStyleIconChooser(previous, true, [apply, previous, isNew](uint64_t id) {
            // The same icon again changes nothing, so nothing is pending.
            if (!isNew && id == previous)
                return;
            apply(Value(uint64_t(id)));
        });
    }
    if (request.styleID == TRFeatureStyleIDTextScale) {
        if (!binding.makeTextScaleInput)
            return nullptr;
        // Without a present or default value the scale input starts from 0.
        float start = request.value ? KSFloatFromValueObject(*request.value) : 0;
        return binding.makeTextScaleInput(title, subTitle, start,
                                          [apply](float scale) { apply(Value(scale)); });
    }
    return nullptr;
}

// The editor of one style, or none for a style without one (401 and ids
// outside the catalogue).
std::shared_ptr<platform::ViewController>
styleValuesEditorFor(const StyleValuesEditorRequest& request) {
    // The kind of value is tested step by step, and the options editor comes last because it is
    // the one that answers an unknown ID with null.
    TRFeatureStyleID id = request.styleID;
    std::string title = TRFeatureStyle::titleForStyleOfID(id).value_or("");
    auto subTitle = TRFeatureStyle::descriptionForStyleOfID(id);
    if (styleValuesIsOpaqueColor(id) || styleValuesIsAlphaColor(id))
        return styleValuesColorEditor(request, title, subTitle);
    if (auto range = styleValuesRangeOf(id))
        return styleValuesRangeEditor(request, *range, title, subTitle);
    if (styleValuesIsText(id) || id == TRFeatureStyleIDTextContent)
        return styleValuesTextEditor(request, title, subTitle);
    if (id == TRFeatureStyleIDPlaceIcon || id == TRFeatureStyleIDTextScale)
        return styleValuesBoundEditor(request, title, subTitle);
    return styleValuesOptionsEditor(request, title, subTitle);
}

TRUIResourceManager& styleValuesScheme() {
    return TRUIResourceManager::currentScheme();
}

// Sets everything that depends on the style ID, so a recycled cell keeps no icon or title from its
// last row. Callers put in the value afterwards and may overwrite what is set here.
void styleValuesDecorate(TRSimpleCell& cell, TRFeatureStyleID id) {
    cell.imageView()->setImage(TRFeatureStyleIconForStyleOfID(id));
    cell.imageView()->setHighlightedImage(TRFeatureStyleHightlightedIconForStyleOfID(id));
    cell.textLabel()->setText(TRFeatureStyle::titleForStyleOfID(id).value_or(""));
    cell.textLabel()->setTextColor(styleValuesScheme().cellDefaultTitleColor());
    // The two accessories belong to the two table states: a spacer while viewing, an indicator
    // while editing.
    cell.setAccessoryViewOfType(TRSimpleCellAccessoryTypeZeroSpacer);
    cell.setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
}

// Shows the chosen icon itself in place of a text value, and the default icon when the value is 0,
// is not a number or names an image that cannot be found.
std::shared_ptr<TableViewCell> styleValuesIconCell(TableView& tableView, TRFeatureStyleID id,
                                                   const Value& value) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier("feature.style.image"));
    if (!cell) {
        cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier("feature.style.image",
                                                                         nullptr);
        // Once per cell is enough here: only the place icon style uses this reuse identifier, so
        // the title never changes.
        styleValuesDecorate(*cell, id);
    }
    std::shared_ptr<TRUserImage> icon;
    uint64_t imageID = value.isNumber() ? KSUnsignedIntegerFromValueObject(value) : 0;
    if (imageID != 0)
        icon = TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageList, true);
    if (!icon)
        icon = TRUserImage::defaultUserIcon();
    // The chosen icon is the row's value: it takes the image place.
    cell->imageView()->setImage(icon ? icon->image() : nullptr);
    // Without this, the highlighted image set by styleValuesDecorate would replace the chosen icon
    // while the row is pressed.
    cell->imageView()->setHighlightedImage(nullptr);
    return cell;
}

std::shared_ptr<TableViewCell> styleValuesColorCell(TableView& tableView, TRFeatureStyleID id,
                                                    const Value& value) {
    auto cell = std::dynamic_pointer_cast<TRColorCell>(
        tableView.dequeueReusableCellWithIdentifier("feature.style.color"));
    if (!cell)
        cell = std::make_shared<TRColorCell>("feature.style.color");
    // Done on each use and not only on creation, because colour styles share one reuse identifier
    // and a recycled cell may still carry another style's title.
    styleValuesDecorate(*cell, id);
    // A value that is not a number is shown as no colour.
    cell->setCellColor(value.isNumber() ? KSColorFromValueObject(value) : KSColorNone);
    return cell;
}

// The general row, with the title on one side and the formatted value on the other. It also serves
// switches, ranges and keys outside the catalogue.
std::shared_ptr<TableViewCell> styleValuesTextCell(TableView& tableView, TRFeatureStyleID id,
                                                   const Value& value) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier("feature.style.text"));
    if (!cell)
        cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier("feature.style.text",
                                                                         nullptr);
    styleValuesDecorate(*cell, id);
    std::string text = TRFeatureStyle::formattedStringOfValueForStyleOfID(value, id).value_or("");
    // Only text styles read "Auto" when their value is empty. A number or a switch that formats to
    // nothing leaves the value side blank.
    bool autoText = text.empty() && (styleValuesIsText(id) || id == TRFeatureStyleIDTextContent);
    cell->detailTextLabel()->setText(autoText ? styleValuesLocalized("Auto") : text);
    // Both cases set a colour, since a recycled cell may still have the dimmed one from an "Auto"
    // row.
    cell->detailTextLabel()->setTextColor(autoText ? styleValuesScheme().cellDisabledTitleColor()
                                                   : styleValuesScheme().cellValueColor());
    return cell;
}

} // namespace

// Points into the object behind item_, so a write changes the item at once. Null when the item is
// neither a class nor a rule. The callbacks ask for it anew each time and do not keep the pointer.
TRStyleDictionary* TRDetailInfoViewController::editedStyleValues() {
    if (auto* featureClass = dynamic_cast<TRUserFeatureClass*>(item_.get()))
        return &featureClass->baseStyleValues();
    if (auto* rule = dynamic_cast<TRUserFeatureClassRule*>(item_.get()))
        return &rule->styleValues();
    return nullptr;
}

// The section shows the values first and one extra row after them. With three values, rows 0 to 2
// are values and row 3 is the one for adding a style.
std::shared_ptr<TableViewCell>
TRDetailInfoViewController::tableViewCellForStyleSectionAtIndexPath(TableView& tableView,
                                                                    IndexPath indexPath) {
    const TRStyleDictionary* values = editedStyleValues();
    size_t count = values ? values->size() : 0;
    // Only outside editing does an empty section show this hint. While editing, row 0 of an empty
    // section is already the adding row.
    if (!tableView.isEditing() && count == 0 && indexPath.row == 0) {
        auto cell = std::dynamic_pointer_cast<TRInfomationCell>(
            tableView.dequeueReusableCellWithIdentifier("tr.info.style.empty"));
        if (!cell)
            cell = std::make_shared<TRInfomationCell>("tr.info.style.empty");
        cell->setInfoText(styleValuesLocalized("Detail_Title_FeatureClassStyles_None"));
        return cell;
    }
    if (values && indexPath.row >= 0 && size_t(indexPath.row) < count)
        return tableViewCellForRowOfStyleValuesAtIndexPath(tableView, *values, indexPath);
    // Any row past the values, or the whole section when the item has no style values, becomes the
    // adding row. Its text depends on whether the item is a class or a rule.
    auto cell = std::make_shared<TRSimpleCell>();
    cell->textLabel()->setTextColor(styleValuesScheme().cellDefaultTitleColor());
    cell->textLabel()->setText(styleValuesLocalized(
        dynamic_cast<const TRUserFeatureClass*>(item_.get()) ? "FeatureStyle_Add_BasicStyle_Button"
                                                             : "FeatureStyle_Add_Style_Button"));
    return cell;
}

std::shared_ptr<TableViewCell>
TRDetailInfoViewController::tableViewCellForRowOfStyleValuesAtIndexPath(
    TableView& tableView, const TRStyleDictionary& styleValues, IndexPath indexPath) {
    // The row comes from the table and could be out of step with the dictionary; a blank cell is
    // returned rather than stepping past the last entry.
    if (!KSExpect(indexPath.row >= 0 && size_t(indexPath.row) < styleValues.size()))
        return std::make_shared<TRSimpleCell>();
    // The row number is the entry's position in iteration order, the same order the picker counts
    // in when it works out where a new row goes.
    auto entry = std::next(styleValues.begin(), indexPath.row);
    TRFeatureStyleID id = entry->first;
    if (id == TRFeatureStyleIDPlaceIcon)
        return styleValuesIconCell(tableView, id, entry->second);
    if (styleValuesIsOpaqueColor(id) || styleValuesIsAlphaColor(id))
        return styleValuesColorCell(tableView, id, entry->second);
    // A key outside the catalogue shows its raw value under its number, so
    // it can be seen and deleted.
    if (TRFeatureStyle::valueTypeOfStyleID(id) == TRFeatureStyleValueTypeNone) {
        auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
            styleValuesTextCell(tableView, id, entry->second));
        // Must come after styleValuesTextCell, which has already set a title and a formatted value
        // that mean nothing for such a key.
        cell->textLabel()->setText(std::to_string(id));
        cell->detailTextLabel()->setText(entry->second.stringValue());
        return cell;
    }
    return styleValuesTextCell(tableView, id, entry->second);
}

// Opens the editor for the value of the tapped row. The row stays where it is, because an edit
// replaces the value under the same key.
void TRDetailInfoViewController::tableViewDidSelectRowOfStyleValuesAtIndexPath(
    TableView& tableView, const TRStyleDictionary& styleValues, IndexPath indexPath) {
    if (!KSExpect(indexPath.row >= 0 && size_t(indexPath.row) < styleValues.size()))
        return;
    auto entry = std::next(styleValues.begin(), indexPath.row);
    StyleValuesEditorRequest request;
    // ID and value are copied out of the entry, so the editor does not depend on the iterator
    // after this call returns.
    request.styleID = entry->first;
    request.value = entry->second;
    // Outside editing the text content opens without the keyboard, so it can be read first.
    request.startEditingText = tableView.isEditing();
    // The editor keeps the callback, and a strong pointer in it would keep this screen alive for
    // as long as the editor exists.
    std::weak_ptr<platform::Responder> weak = weak_from_this();
    TRFeatureStyleID id = entry->first;
    request.apply = [weak, id, indexPath](const std::optional<Value>& value) {
        auto self = std::dynamic_pointer_cast<TRDetailInfoViewController>(weak.lock());
        // An empty value is dropped here, so the existing row keeps what it had.
        if (self && value)
            self->updateFeatureStyleOfIDWithValueAtIndexPath(id, value, indexPath);
    };
    if (auto editor = styleValuesEditorFor(request))
        pushViewControllerAnimated(editor, true);
}

// Writes one value, refreshes what shows it and marks the class as changed. It expects indexPath
// to be the row of styleID.
void TRDetailInfoViewController::updateFeatureStyleOfIDWithValueAtIndexPath(
    uint32_t styleID, const std::optional<Value>& value, IndexPath indexPath) {
    TRStyleDictionary* values = editedStyleValues();
    if (!values)
        return;
    // Both callbacks in this file pass a value for a key that is already there, so the number of
    // rows stays the same and reloading a single row is enough.
    if (value)
        (*values)[styleID] = *value;
    else
        values->erase(styleID);
    auto table = tableView();
    table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                  platform::TableViewRowAnimation::Fade);
    // Some styles also change how the item's own icon looks. The icon is set again for those, and
    // the sub-item section is reloaded with it.
    if (TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(styleID)) {
        setItemIcon();
        table->reloadSectionsWithRowAnimation({TRDetailInfoSectionSubItems},
                                              platform::TableViewRowAnimation::Fade);
    }
    // While this is set on a class, the editing tool bar offers Discard in place of Back and an
    // apply title on Done.
    setNeedToApplyFeatureClassWhileDone(true);
}

// The starting value of a new style: the class's CAD block properties are
// read through an expression when the class has them.
std::optional<Value>
TRDetailInfoViewController::startValueOfNewFeatureStyleOfID(uint32_t styleID) const {
    // Stays null for other styles, which go straight to the default at the end.
    const char* propertyName = nullptr;
    if (styleID == TRFeatureStyleIDPlaceCADBlockName)
        propertyName = "BlockName";
    else if (styleID == TRFeatureStyleIDPlaceCADBlockScale)
        propertyName = "BlockScale";
    else if (styleID == TRFeatureStyleIDPlaceCADBlockAngle)
        propertyName = "BlockAngle";
    if (propertyName && customProperties_) {
        for (const auto& relation : *customProperties_) {
            // The name must match exactly, and empty relations are skipped. A class with a
            // property named "BlockScale" starts the scale style with the text "[BlockScale]" and
            // not with a number.
            if (relation && relation->property() && relation->property()->name() == propertyName)
                return Value("[" + std::string(propertyName) + "]");
        }
    }
    return TRFeatureStyle::defaultValueForStyleOfID(styleID);
}

// Handles a style chosen in the picker, whether the item already has it or not: it works out the
// row, prepares the request and pushes the editor on top of the picker.
void TRDetailInfoViewController::featureStyleIDPickerDidPickFeatureStyleOfID(
    const std::shared_ptr<platform::ViewController>& picker, uint32_t styleID) {
    TRStyleDictionary* values = editedStyleValues();
    if (styleID == 0 || !picker || !KSExpect(values != nullptr))
        return;
    // Counts the keys below styleID, which is the row the style has or will get. With keys 110,
    // 150 and 211, picking 121 stops at 150 with row 1 and not present; picking 150 gives row 1
    // and present. This relies on the dictionary iterating in ascending order.
    int64_t row = 0;
    bool present = false;
    for (const auto& [key, value] : *values) {
        (void)value;
        if (key == styleID) {
            present = true;
            break;
        }
        if (key > styleID)
            break;
        ++row;
    }
    StyleValuesEditorRequest request;
    request.styleID = styleID;
    request.isNew = !present;
    // A style that is already there is edited from its own value, so picking it again does not
    // reset it to the default.
    request.value = present ? std::optional<Value>(values->at(styleID))
                            : startValueOfNewFeatureStyleOfID(styleID);
    std::weak_ptr<platform::Responder> weak = weak_from_this();
    IndexPath indexPath{TRDetailInfoSectionStyles, row};
    // The row and the present flag are fixed at the time of picking. They hold only if the
    // dictionary does not change while the editor is open.
    request.apply = [weak, styleID, present, indexPath](const std::optional<Value>& value) {
        auto self = std::dynamic_pointer_cast<TRDetailInfoViewController>(weak.lock());
        if (self)
            self->applyPickedFeatureStyleOfID(styleID, value, present, indexPath);
    };
    auto editor = styleValuesEditorFor(request);
    if (!editor)
        return;
    // The picker's own navigation controller is used, since the picker is the screen on top at
    // this moment.
    if (auto* navigation = picker->navigationController())
        navigation->pushViewControllerAnimated(editor, true);
}

// Stores the result for a picked style, then takes the user back to this screen and points out the
// row. A style that was present goes through the normal update; a new one also needs its row
// inserted.
void TRDetailInfoViewController::applyPickedFeatureStyleOfID(uint32_t styleID,
                                                             const std::optional<Value>& value,
                                                             bool present, IndexPath indexPath) {
    TRStyleDictionary* values = editedStyleValues();
    if (!values)
        return;
    if (present) {
        if (value)
            updateFeatureStyleOfIDWithValueAtIndexPath(styleID, value, indexPath);
    } else if (value) {
        (*values)[styleID] = *value;
        // The key is stored before this call because the new row's cell is built from the
        // dictionary entry at that position.
        tableView()->insertRowsAtIndexPathsWithRowAnimation(
            {indexPath}, platform::TableViewRowAnimation::Bottom);
        if (TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(styleID)) {
            setItemIcon();
            tableView()->reloadSectionsWithRowAnimation({TRDetailInfoSectionSubItems},
                                                        platform::TableViewRowAnimation::None);
        }
        setNeedToApplyFeatureClassWhileDone(true);
        handleDidEditItemAndNotifyMapIfNecessary(false);
    }
    // Back on the screen, the row flashes selected for a moment. Without a
    // value (no colour for a new style) the screen comes back unchanged.
    std::weak_ptr<platform::Responder> weak = weak_from_this();
    // With no value for a new style there is no row at indexPath to select, so the flash is
    // skipped.
    bool flash = present || value.has_value();
    // The editor's completion is still running at this point. Going back on a later turn of the
    // main queue lets it return before its screen is removed.
    platform::DispatchQueue::main()->async([weak, indexPath, flash] {
        auto self = std::dynamic_pointer_cast<TRDetailInfoViewController>(weak.lock());
        if (!self)
            return;
        // Goes straight back to this screen, taking the editor and the picker off in one step.
        if (auto* navigation = self->navigationController())
            navigation->popToViewControllerAnimated(self.get(), true);
        if (!flash)
            return;
        // One more turn of the queue, so the row is selected only after the way back has been
        // started.
        platform::DispatchQueue::main()->async([weak, indexPath] {
            auto self = std::dynamic_pointer_cast<TRDetailInfoViewController>(weak.lock());
            if (!self)
                return;
            self->tableView()->selectRowAtIndexPathAnimatedScrollPosition(
                indexPath, true, platform::TableViewScrollPosition::Middle);
            // The timer holds only the weak pointer, so a screen closed within the half second is
            // not kept alive for it.
            platform::UIClock::scheduleAfter(kStyleValuesDeselectDelay, [weak, indexPath] {
                if (auto self = std::dynamic_pointer_cast<TRDetailInfoViewController>(weak.lock()))
                    self->tableView()->deselectRowAtIndexPathAnimated(indexPath, true);
            });
        });
    });
}
