/*
 * Builds one grouped table of sample cells in three sections and adds it to the root view. The
 * cells are made up front and gathered per section with their heights; the source then answers the
 * table's questions straight from those lists. The sections have to be complete before the source
 * is attached, as nothing here tells the table to reload afterwards.
 */
#include "app/screens/TRScreenGalleryCells.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/TableView.h"
#include "uikit/cells/TRButtonCell.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/cells/TRTextFieldCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/table/KSSimpleCell.h"
#include "uikit/table/KSSimpleCellSection.h"

using namespace platform;

namespace {

// The lists run in parallel: heights[i] belongs to cells[i]. Rows go in through gcAdd, which
// extends both; a cell pushed alone would leave its height missing and shift those of later rows.
struct GcSection {
    std::string header;
    std::vector<std::shared_ptr<TableViewCell>> cells;
    std::vector<double> heights;
};

// Ready-made cells in sections; the table keeps its source alive.
class GcSource : public TableViewDataSource, public TableViewDelegate {
public:
    // Filled before the table is attached. The methods below index it without a range check,
    // relying on the table to ask only for sections and rows within the counts it was given.
    std::vector<GcSection> sections;

    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(sections.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t s) override {
        return int64_t(sections[size_t(s)].cells.size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                  IndexPath ip) override {
        // Hands out the same cell object each time a row is asked for, with no reuse queue, so a
        // cell must not be listed for two rows.
        return sections[size_t(ip.section)].cells[size_t(ip.row)];
    }
    double tableViewHeightForRowAtIndexPath(TableView&, IndexPath ip) override {
        return sections[size_t(ip.section)].heights[size_t(ip.row)];
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t s) override {
        return sections[size_t(s)].header;
    }
};

// Holds a shared pointer to its source, so the source lasts as long as the table does, even after
// the function that built both has returned.
class GcTable : public TableView {
public:
    GcTable(const Rect& frame, std::shared_ptr<GcSource> source)
        : TableView(frame, TableViewStyle::Grouped), source_(std::move(source)) {}
    // One object serves as data source and delegate, so cells and heights come from the same
    // sections. Kept apart from the constructor so that the caller picks the moment.
    void attach() {
        setDataSource(source_);
        setTableDelegate(source_);
    }

private:
    std::shared_ptr<GcSource> source_;
};

// Rows default to a height of 44; taller ones pass their own.
void gcAdd(GcSection& section, std::shared_ptr<TableViewCell> cell, double height = 44) {
    section.cells.push_back(std::move(cell));
    section.heights.push_back(height);
}

} // namespace

namespace TRScreenGalleryCells {

void cells(View& root, TestDriver& driver) {
    auto source = std::make_shared<GcSource>();
    GcSection basics{"Simple cells", {}, {}};
    auto value = std::make_shared<TRSimpleCell>(TableViewCellStyle::Value1, "");
    value->textLabel()->setText("Base layer");
    value->detailTextLabel()->setText("Satellite");
    value->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    gcAdd(basics, value);
    auto checked = std::make_shared<TRSimpleCell>();
    checked->textLabel()->setText("Metric units");
    checked->setAccessoryViewOfType(TRSimpleCellAccessoryTypeCheckmark);
    gcAdd(basics, checked);
    auto detail = std::make_shared<TRSimpleCell>(TableViewCellStyle::Subtitle, "");
    detail->textLabel()->setText("Morning survey");
    detail->detailTextLabel()->setText("12.4 km, 3 h 05 min");
    detail->setAccessoryViewOfType(TRSimpleCellAccessoryTypeDetailButton);
    // Rows with a subtitle under the title get 54 instead of 44, here as well as for "Auto save"
    // and "Offline maps".
    gcAdd(basics, detail, 54);
    gcAdd(basics, KSSimpleCell::cellWithTitleSubtitleIconNameDidSelectRowBlock(
                      "Edit style", std::nullopt, std::string("accessary_edit"), nullptr));
    // The section is copied into the source, so a row added to basics after this would not reach
    // the table. The copy shares the cell objects themselves.
    source->sections.push_back(basics);

    GcSection inputs{"Switches and fields", {}, {}};
    auto sw = TRSwitchCell::cellWithTitleSubtitleIsOnDelegate(
        "Auto save", std::string("every minute"), true, nullptr);
    // The type is set before the update call, so that the update works from the Edit type.
    sw->setAccessoryViewType(TRSwitchCellAccessoryTypeEdit);
    sw->updateAccessoryView();
    gcAdd(inputs, sw, 54);
    gcAdd(inputs, TRSwitchCell::cellWithTitleIsOnAutoEditingStatusWithOnTextAndOffTextDelegate(
                      "Sharing", false, "Shared", "Private", nullptr));
    // Empty text with a placeholder, while the next field has text, no placeholder and no clear
    // button: together they show both states.
    auto field = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        "", "Name of the layer", TextFieldViewMode::WhileEditing, KeyboardType::Default, nullptr);
    gcAdd(inputs, field);
    auto titledField = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        "Camp 2", "", TextFieldViewMode::Never, KeyboardType::Default, nullptr);
    titledField->textLabel()->setText("Name");
    titledField->setButtonImage(KSImageNamed("cell_button_detail"));
    gcAdd(inputs, titledField);
    source->sections.push_back(inputs);

    GcSection values{"Values and actions", {}, {}};
    // The same cell twice, first without a value and then with one, to show how each looks.
    gcAdd(values, std::make_shared<TRValueDeletableCell>("Title", std::nullopt, nullptr, ""));
    gcAdd(values,
          std::make_shared<TRValueDeletableCell>("Title", std::string("NAME"), nullptr, ""));
    auto nameButton = TRNameAndButtonCellTableViewCell::cellWithOnTapBlock(nullptr);
    nameButton->setButtonWithTitleSubtitleCornerRadiusButtonBGColorTextButtonTextColorEnable(
        "Offline maps", std::string("2 regions"), 6, Color::rgb(40, 120, 220), std::string("Get"),
        Color::whiteColor(), true);
    gcAdd(values, nameButton, 54);
    auto info = std::make_shared<TRInfomationCell>(TableViewCellStyle::Default, 1, "");
    info->setInfoText(std::string("No items in this folder"));
    gcAdd(values, info);
    gcAdd(values, std::make_shared<TRTextButtonCell>(KSImageNamed("property_add_link"), nullptr,
                                                     "Add a layer", ""));
    // The two button cells differ in the background style, 0 here and 1 below, and take their
    // height from the cell class instead of gcAdd's default.
    gcAdd(values,
          TRButtonCell::cellWithTitleButtonBackgroundStyleOnClickButton("Back up now", 0, nullptr),
          TRButtonCell::defaultHeight());
    gcAdd(values,
          TRButtonCell::cellWithTitleButtonBackgroundStyleOnClickButton("Restore", 1, nullptr),
          TRButtonCell::defaultHeight());
    source->sections.push_back(values);

    auto table = std::make_shared<GcTable>(root.bounds(), source);
    // The inset and the offset belong together: with 47 of room on top, an offset of -47 puts the
    // start of the content at y = 47, while an offset of 0 would put it at the top edge, inside
    // the inset.
    table->setContentInset(EdgeInsets{47, 0, 34, 0});
    table->setContentOffset(Point{0, -47});
    // All three sections are in the source by now, so the table's first questions meet the full
    // content.
    table->attach();
    root.addSubview(table);
    driver.settle();
}

} // namespace TRScreenGalleryCells
