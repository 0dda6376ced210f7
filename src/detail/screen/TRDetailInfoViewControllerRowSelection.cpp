/*
 * Turns a tap on a row of the detail screen into its action. The section picks the handler; an
 * information row then goes by its cell ID to the agency's actions, the data records, a route
 * step, a copy menu or an editor. What can be done depends on the kind of item_ and on the edit
 * state, and row numbers are checked against the list behind them before they are used. An
 * information row that is not editable offers at most a copy menu. Addresses taken from the item
 * must pass the URL checks at the top before they become an action.
 */
#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>

#include "detail/editors/TRExpressionEditorView.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/log/KSFileLog.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserDataTableItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/KSTableViewCell.h"
#include "uikit/menu/KSMenuController.h"

namespace {

// System properties of a transit step's agency.
constexpr uint64_t kRowSelectionAgencyPhoneProperty = 331;
constexpr uint64_t kRowSelectionAgencyWebProperty = 332;

std::string rowSelectionLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Whether the text can stand as a URL at all: a scheme, a colon and no
// blanks or control characters, as the platform's URL parser would have it.
bool rowSelectionFormsURL(const std::string& text) {
    // The first colon ends the scheme. At position 0 the scheme would be empty, so ":80" is
    // refused just like text with no colon.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    auto schemeChar = [](char c) {
        // The cast is needed because std::isalnum is undefined for negative values, and a UTF-8
        // byte is negative wherever char is signed.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    // A scheme has to begin with a letter, so "3x:y" is refused although each character before its
    // colon is allowed.
    if (!std::isalpha(static_cast<unsigned char>(text[0])) ||
        !std::all_of(text.begin(), text.begin() + std::ptrdiff_t(colon), schemeChar))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Compared as unsigned, bytes of 0x80 and above pass, so UTF-8 letters do not refuse the
        // text; as signed values they would fall below 0x20.
        return u > 0x20 && u != 0x7F;
    });
}

// The form is checked first, so malformed text never reaches the platform's question.
bool rowSelectionCanOpen(const std::string& url) {
    return rowSelectionFormsURL(url) && platform::Application::shared().canOpenURL(url);
}

// The agency's web address comes with the route from outside: only a web
// page is opened, never a local file or another program's scheme.
bool rowSelectionIsWebPage(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The whole scheme is compared, so one that merely begins with "http", such as "httpx", is
    // refused.
    return (scheme == "http" || scheme == "https") && rowSelectionCanOpen(url);
}

// A phone number as written for people ("+49 30 1234567") calls without
// its blanks, as the custom-property rows call theirs.
std::string rowSelectionPhoneURL(const std::string& number) {
    std::string digits;
    // Only the space character is dropped: "+49 30 1234567" becomes "tel:+49301234567", while
    // hyphens and brackets stay. A tab stays too, and rowSelectionFormsURL then refuses the
    // result.
    std::copy_if(number.begin(), number.end(), std::back_inserter(digits),
                 [](char c) { return c != ' '; });
    return "tel:" + digits;
}

bool rowSelectionIsCoordinateRow(int64_t cellID) {
    return cellID == TRDetailCellIDLatitude || cellID == TRDetailCellIDLongitude;
}

} // namespace

void TRDetailInfoViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    // Cleared before any handler runs, so the path of an earlier edit does not outlast a tap on
    // another row.
    currentEditingIndexPath_ = std::nullopt;
    // Done while the path still matches the table, since a handler below may rebuild the rows.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    switch (indexPath.section) {
    case TRDetailInfoSectionInformations:
        didSelectInformationRowAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionConditionExpression:
        // This section has a single row, so the row number does not matter: the tap moves the
        // input focus into the expression view if that view accepts it.
        if (expressionEditView_->canBecomeFirstResponder())
            expressionEditView_->becomeFirstResponder();
        break;
    case TRDetailInfoSectionStyles:
        // Outside editing, a tap on a style only deselects the row.
        if (tableView.isEditing())
            didSelectStyleRowAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionCustomProperties:
        didSelectCustomPropertyRowAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionFields:
    case TRDetailInfoSectionSubItems:
    case TRDetailInfoSectionAssociatedFeatureClass:
    case TRDetailInfoSectionClassRelations:
    case TRDetailInfoSectionParent:
    case TRDetailInfoSectionLinks:
        didSelectStructureRowAtIndexPath(tableView, indexPath);
        break;
    default:
        // Title, photo, notes, operations, text, parameters, tags and the
        // closing row act through their own views and cells.
        break;
    }
}

// Handles a tap on a style row while the table is being edited. Rows within the style dictionary
// open that style, and the row after the last one adds a new one: with 3 styles, rows 0 to 2 are
// styles and row 3 inserts. This matches the extra row that tableViewNumberOfRowsInSection counts
// while editing.
void TRDetailInfoViewController::didSelectStyleRowAtIndexPath(platform::TableView& tableView,
                                                              platform::IndexPath indexPath) {
    // Points into the item's own dictionary, so it is good only as long as the item keeps that
    // dictionary.
    const TRStyleDictionary* styles = nullptr;
    if (auto* featureClass = dynamic_cast<TRUserFeatureClass*>(item_.get()))
        styles = &featureClass->baseStyleValues();
    else if (auto* rule = dynamic_cast<TRUserFeatureClassRule*>(item_.get()))
        styles = &rule->styleValues();
    if (!KSExpect(styles != nullptr))
        return;
    // The size is cast to the signed type of the row, so that the comparison stays signed.
    if (indexPath.row >= 0 && indexPath.row < int64_t(styles->size()))
        tableViewDidSelectRowOfStyleValuesAtIndexPath(tableView, *styles, indexPath);
    else
        tableViewCommitEditingStyleForRowAtIndexPath(
            tableView, platform::TableViewCellEditingStyle::Insert, indexPath);
}

void TRDetailInfoViewController::didSelectInformationRowAtIndexPath(platform::TableView& tableView,
                                                                    platform::IndexPath indexPath) {
    if (!KSExpect(indexPath.row >= 0 && size_t(indexPath.row) < informations_.size()))
        return;
    // Held: a handler may rebuild the list.
    std::shared_ptr<TRDetailListItem> row = informations_[size_t(indexPath.row)];
    // The rows named here act whether or not they are editable, and return. Only the others go on
    // to the copy menu or an editor.
    switch (row->cellID()) {
    case TRDetailCellIDTransitLineAgency:
        showTransitAgencyActionsOfRowAtIndexPath(tableView, *row, indexPath);
        return;
    case TRDetailCellIDData:
        // A table without records has nothing to list, so the tap does nothing.
        if (auto* table = dynamic_cast<TRUserDataTableItem*>(item_.get());
            table && table->dataCount() > 0)
            showDataTableRecordsOfItem();
        return;
    case TRDetailCellIDDirectionStep: {
        auto* route = dynamic_cast<TRUserDirectionRoute*>(item_.get());
        if (!KSExpect(route != nullptr))
            return;
        // The row carries the index of its step in intValue(). The table's row number would not
        // do, as it counts every information row and not just the steps. With 4 steps, the values
        // 0 to 3 pass.
        const auto& steps = route->steps();
        if (!KSExpect(row->intValue() >= 0 && size_t(row->intValue()) < steps.size()))
            return;
        handleDidSelectItem(steps[size_t(row->intValue())]);
        return;
    }
    default:
        break;
    }
    if (!row->editable()) {
        // The optional is tested before it is read. A row that supports copying but has no value,
        // or an empty one, shows no menu.
        auto copy = row->valueForCopy();
        if (row->supportValueCopy() && copy && !copy->empty())
            showCopyMenuOfRowAtIndexPath(tableView, *row, indexPath);
        return;
    }
    openEditorOfInformationRowAtIndexPath(tableView, *row, indexPath);
}

// Collects up to two actions, calling the agency and visiting its web page, and offers them in a
// sheet at the tapped row. Each is left out if its property is missing or empty, or if its URL
// cannot be opened.
void TRDetailInfoViewController::showTransitAgencyActionsOfRowAtIndexPath(
    platform::TableView& tableView, const TRDetailListItem& row, platform::IndexPath indexPath) {
    KSPopAlertActions actions;
    auto phone = item_->stringPropertyValueOfID(kRowSelectionAgencyPhoneProperty);
    if (phone && !phone->empty()) {
        // The same string is tested and then copied into the handler, so the handler does not
        // depend on this method's locals. The action's title shows the number as it was written,
        // blanks included.
        std::string url = rowSelectionPhoneURL(*phone);
        if (rowSelectionCanOpen(url))
            actions.push_back(KSPopAlertAction::actionWithTitleHandler(
                KSFormat(rowSelectionLocalized("Detail_Operation_CallPhone"), *phone),
                [url] { platform::Application::shared().openURL(url); }));
    }
    auto web = item_->stringPropertyValueOfID(kRowSelectionAgencyWebProperty);
    if (web && !web->empty() && rowSelectionIsWebPage(*web)) {
        std::string url = *web;
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            rowSelectionLocalized("Detail_Operation_VisitAgencyWeb"),
            [url] { platform::Application::shared().openURL(url); }));
    }
    // With neither action available, the tap shows nothing rather than an empty sheet.
    if (actions.empty())
        return;
    std::shared_ptr<platform::View> anchor = tableView.cellForRowAtIndexPath(indexPath);
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        row.textValue(), actions, this, anchor);
}

// Offers the row's own value to copy and, for a latitude or longitude row of an annotation, the
// whole coordinate in both orders. Each entry holds its own copy of the text, so it works after
// the row has been rebuilt.
void TRDetailInfoViewController::showCopyMenuOfRowAtIndexPath(platform::TableView& tableView,
                                                              const TRDetailListItem& row,
                                                              platform::IndexPath indexPath) {
    auto cell =
        std::dynamic_pointer_cast<KSTableViewCell>(tableView.cellForRowAtIndexPath(indexPath));
    // No cell at this path, or one of another class, leaves the menu without a place to appear.
    if (!cell)
        return;
    // Maps each title to what choosing it does, so two entries need different titles.
    auto items = std::make_shared<KSMutableOrderedDictionary<std::string, std::function<void()>>>();
    std::string copy = row.valueForCopy().value_or("");
    items->setObjectForKey([copy] { platform::Pasteboard::generalPasteboard().setString(copy); },
                           rowSelectionLocalized("Copy"));
    auto* annotation = dynamic_cast<TRMapAnnotation*>(item_.get());
    if (annotation && rowSelectionIsCoordinateRow(row.cellID())) {
        // The row shows one half of the position, so the pair is read from the annotation and not
        // from the row.
        TRCoordinate3D recorded = annotation->recordCoordinate();
        TRLocationCoordinate where = recorded.latlng;
        auto latLng = TRDecimalLatLngString(true, where);
        auto lngLat = TRDecimalLngLatString(true, where);
        // Both strings are optional and are read only after this test. A coordinate that fails any
        // part of it leaves just the plain copy.
        if (recorded.type != TRCoordinateTypeInvalid && TRLocationCoordinateIsValid(where) &&
            latLng && lngLat) {
            items->setObjectForKey(
                [text = *latLng] { platform::Pasteboard::generalPasteboard().setString(text); },
                rowSelectionLocalized("Detail_Copy_LatitudeAndLongitude"));
            items->setObjectForKey(
                [text = *lngLat] { platform::Pasteboard::generalPasteboard().setString(text); },
                rowSelectionLocalized("Detail_Copy_LongitudeAndLatitude"));
        }
    }
    // The menu points at the value label if the cell has one, else at the whole cell. The label's
    // bounds are in its own coordinates and must be converted, because the menu takes the
    // rectangle in those of the cell.
    platform::Rect target = cell->bounds();
    if (platform::Label* label = cell->detailTextLabel())
        target = cell->convertRectFromView(label->bounds(), label);
    KSMenuController::showItemsAtTargetRectInViewAnimated(items, target, cell, true);
}

// Sorts an editable row by its cell ID into one of three groups: coordinates, time and region, or
// tile layer and drawing order. The method of that group receives the same row and path.
void TRDetailInfoViewController::openEditorOfInformationRowAtIndexPath(
    platform::TableView& tableView, const TRDetailListItem& row, platform::IndexPath indexPath) {
    (void)tableView;
    int64_t id = row.cellID();
    switch (id) {
    case TRDetailCellIDLatitude:
    case TRDetailCellIDLongitude:
    case TRDetailCellIDTextTargetLatitude:
    case TRDetailCellIDTextTargetLongitude:
    case TRDetailCellIDUTM:
    case TRDetailCellIDMGRS:
    case TRDetailCellIDPlusCode:
    case TRDetailCellIDCoordinateType:
    case TRDetailCellIDTextCoordinateType:
    case TRDetailCellIDRegionCoordinateType:
    case TRDetailCellIDAltitude:
        editCoordinateRowAtIndexPath(row, indexPath);
        return;
    case TRDetailCellIDTimestamp:
    case TRDetailCellIDTimeZone:
    case TRDetailCellIDRegionNorth:
    case TRDetailCellIDRegionEast:
    case TRDetailCellIDRegionWest:
    case TRDetailCellIDRegionSouth:
    case TRDetailCellIDCenterLatitude:
    case TRDetailCellIDCenterLongitude:
    case TRDetailCellIDRadiusNorth:
    case TRDetailCellIDRadiusWest:
    case TRDetailCellIDRadius:
    case TRDetailCellIDTextBounding:
        editTimeOrRegionRowAtIndexPath(row, indexPath);
        return;
    // The order and zoom rows of shapes and layers share their editing method with the tile
    // layer's fields.
    case TRDetailCellIDShapeZOrder:
    case TRDetailCellIDLayerMinZoom:
    case TRDetailCellIDLayerMaxZoom:
    case TRDetailCellIDLayerZOrder:
        editTiledMapOrOrderRowAtIndexPath(row, indexPath);
        return;
    // The tile layer's fields are matched below by ranges of IDs, so the order of those constants
    // matters: a new ID placed between the ends of a range is taken along with it.
    default:
        break;
    }
    // The tile layer's fields.
    bool tiledMapField =
        (id >= TRDetailCellIDTiledMapType && id <= TRDetailCellIDTiledMapZOrder) ||
        (id >= TRDetailCellIDTiledMapMinZoom && id <= TRDetailCellIDMapProjection) ||
        id == TRDetailCellIDValidDuration || id == TRDetailCellIDCacheSize ||
        id == TRDetailCellIDURL ||
        (id >= TRDetailCellIDServerParts && id <= TRDetailCellIDAuthPassword);
    if (tiledMapField)
        editTiledMapOrOrderRowAtIndexPath(row, indexPath);
    // Any other editable row (speed, for one) has no editor.
}
