/*
 * Shows a one-section table for editing the look of direction routes: rows 0 to 4 hold a colour
 * each and row 5 the line width. A tap pushes an input screen for that row; its completion block
 * writes the new value to TRSettingsDAO and then reloads the row, whose cell reads the value back
 * from there. The screen keeps no copy of a setting, so the store must be written before the
 * reload.
 */
#include "settings/TRDirectionRouteStyleViewController.h"

#include "detail/editors/TRColorViews.h"
#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"

namespace {

// Colour rows and the width row need separate identifiers, since a dequeued cell is cast to the
// class its row uses.
constexpr const char* kRouteStyleColorCellID = "color.cell";
constexpr const char* kRouteStyleTextCellID = "text.cell";

std::string routeStyleLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A format of the string table filled with the row's number (1-based).
std::string routeStyleNumbered(const std::string& key, int64_t row) {
    return KSFormat(routeStyleLocalized(key), long(row + 1));
}

} // namespace

TRDirectionRouteStyleViewController::TRDirectionRouteStyleViewController() {
    setTitle(routeStyleLocalized("DataItem_Set_Direction_Route_Style_TT"));
}

std::string TRDirectionRouteStyleViewController::shortTitle() const {
    return routeStyleLocalized("Back");
}

std::string TRDirectionRouteStyleViewController::textOfWidth(float width) {
    // Zero is the lowest value the range input offers and stands for the automatic width; 1 gives
    // "1.0".
    if (width > 0)
        return KSFormat("%.1f", double(width));
    return routeStyleLocalized("Shape_LineWidth_Auto");
}

int64_t TRDirectionRouteStyleViewController::numberOfSectionsInTableView(platform::TableView&) {
    return 1;
}

int64_t TRDirectionRouteStyleViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                            int64_t) {
    // Five colour rows and the width row after them make 6 rows, the last at index kWidthRow.
    return kColorRowCount + 1;
}

std::optional<std::string>
TRDirectionRouteStyleViewController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                      int64_t) {
    return routeStyleLocalized("DataItem_Set_Direction_Route_Style_MSG");
}

std::shared_ptr<platform::TableViewCell>
TRDirectionRouteStyleViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                    platform::IndexPath indexPath) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // Rows below 5 are colours; any other row is drawn as the width row, so a new kind of row
    // needs a test of its own here.
    if (indexPath.row < kColorRowCount) {
        auto cell = std::dynamic_pointer_cast<TRColorCell>(
            tableView.dequeueReusableCellWithIdentifier(kRouteStyleColorCellID));
        if (!cell) {
            cell = std::make_shared<TRColorCell>(kRouteStyleColorCellID);
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
        }
        cell->textLabel()->setText(
            routeStyleNumbered("Direction_Route_Style_Color_TT_Fmt", indexPath.row));
        // The store is asked with the 0-based row, while the title counts from 1: row 2 reads
        // colour 2 and is titled with 3.
        cell->setCellColor(settings.directionRouteColorOfIndex(uint64_t(indexPath.row)));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kRouteStyleTextCellID));
    if (!cell) {
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1,
                                              TRTableViewCellBackgroundStyleDefault,
                                              kRouteStyleTextCellID);
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    }
    cell->textLabel()->setText(routeStyleLocalized("Direction_Route_Style_LineWidth_TT"));
    cell->detailTextLabel()->setText(textOfWidth(settings.directionRouteDefaultWidth()));
    return cell;
}

void TRDirectionRouteStyleViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
    if (indexPath.row < kColorRowCount)
        showColorInputOfRow(indexPath.row);
    else if (indexPath.row == kWidthRow)
        showWidthInput();
}

void TRDirectionRouteStyleViewController::showColorInputOfRow(int64_t row) {
    // The completion block outlives this call, so it holds the controller weakly and does not keep
    // it alive for the sake of a reload.
    std::weak_ptr<TRDirectionRouteStyleViewController> weak =
        selfAs<TRDirectionRouteStyleViewController>();
    auto input = TRInputColorViewController::
        inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
            routeStyleNumbered("Direction_Route_Style_Color_TT_Fmt", row),
            routeStyleNumbered("Direction_Route_Style_Color_MSG_Fmt", row),
            TRSettingsDAO::sharedDAO().directionRouteColorOfIndex(uint64_t(row)), KSColorNone,
            false, [weak, row](KSColor color, std::optional<std::string>&) {
                // Stored first, as the reload reads the colour back from the store; it is stored
                // even when the controller is gone by then.
                TRSettingsDAO::sharedDAO().setDirectionRouteColorOfIndex(color, uint64_t(row));
                if (auto self = weak.lock())
                    self->reloadRow(row);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRDirectionRouteStyleViewController::showWidthInput() {
    std::weak_ptr<TRDirectionRouteStyleViewController> weak =
        selfAs<TRDirectionRouteStyleViewController>();
    // Offers 0 to 20 in steps of 1. The format block calls the function the row uses, so a value
    // reads the same in both places, with 0 as the automatic title.
    auto input = TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            routeStyleLocalized("Direction_Route_Style_LineWidth_TT"),
            routeStyleLocalized("Direction_Route_Style_LineWidth_MSG"),
            TRSettingsDAO::sharedDAO().directionRouteDefaultWidth(), 0, kMaximumWidth, 1,
            [](float value) { return textOfWidth(value); },
            [weak](double value, std::optional<std::string>*) {
                TRSettingsDAO::sharedDAO().setDirectionRouteDefaultWidth(float(value));
                if (auto self = weak.lock())
                    self->reloadRow(kWidthRow);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRDirectionRouteStyleViewController::reloadRow(int64_t row) {
    // With no table there is nothing to redraw: the row reads its setting when its cell is next
    // made ready.
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({platform::IndexPath{0, row}},
                                                      platform::TableViewRowAnimation::None);
}
