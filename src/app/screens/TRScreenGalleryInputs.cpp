/*
 * Builds three sample screens of tables, text fields and pickers from fixed data. A table screen
 * fills a source with sections and rows, hands it to a table that keeps it alive, and lets the
 * table ask the source for counts, cells and titles. The time picker is put together the same way,
 * with the picker owning the object that feeds it. States such as a selection, an open delete
 * confirmation or a focused field are applied after the driver has settled, when the views they
 * act on are in place.
 */
#include "app/screens/TRScreenGalleryInputs.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/DatePicker.h"
#include "ui/PickerView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/TextView.h"

using namespace platform;

namespace {

// One table row. The detail text appears only if the cell of the chosen style has a detail label,
// so rows of the default style leave it empty.
struct GiRow {
    std::string title;
    std::string detail;
    TableViewCellStyle style = TableViewCellStyle::Default;
    TableViewCellAccessoryType accessory = TableViewCellAccessoryType::None;
};

// Header and footer are passed to the table as they are; nullopt means the section has none.
struct GiSection {
    std::optional<std::string> header;
    std::optional<std::string> footer;
    std::vector<GiRow> rows;
};

// Rows from a fixed list; the table keeps its source, since tables do not
// hold theirs and the gallery draws after building.
class GiSource : public TableViewDataSource, public TableViewDelegate {
public:
    // Section and row indexes are used on these vectors without a range check, so the table may
    // only ask for positions within the counts reported below. Fill this before the table loads.
    std::vector<GiSection> sections;
    // Applies to the whole table, the insert row included.
    bool movable = false;
    // The default of -1, -1 equals no real row, so in editing each row gets the delete control
    // until this is set.
    IndexPath insertRow{-1, -1};

    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(sections.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t s) override {
        return int64_t(sections[size_t(s)].rows.size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath ip) override {
        const GiRow& row = sections[size_t(ip.section)].rows[size_t(ip.row)];
        // A cell's style is fixed when it is built, so the style number serves as the reuse
        // identifier. A row then only gets back a cell with the labels its style needs, never a
        // subtitle cell for a default row.
        std::string id = std::to_string(int(row.style));
        auto cell = table.dequeueReusableCellWithIdentifier(id);
        if (!cell)
            cell = std::make_shared<TableViewCell>(row.style, id);
        // Title, detail and accessory are written on reused cells too, because a cell may still
        // hold the content of the row it showed before.
        cell->textLabel()->setText(row.title);
        // Styles without a detail label return null here.
        if (cell->detailTextLabel())
            cell->detailTextLabel()->setText(row.detail);
        cell->setAccessoryType(row.accessory);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t s) override {
        return sections[size_t(s)].header;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int64_t s) override {
        return sections[size_t(s)].footer;
    }
    bool tableViewCanMoveRowAtIndexPath(TableView&, IndexPath) override { return movable; }
    TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                     IndexPath ip) override {
        return ip == insertRow ? TableViewCellEditingStyle::Insert
                               : TableViewCellEditingStyle::Delete;
    }
};

// A table that owns its source. The constructor only stores it; the table has no data until
// attach() is called.
class GiTable : public TableView {
public:
    GiTable(const Rect& frame, TableViewStyle style, std::shared_ptr<GiSource> source)
        : TableView(frame, style), source_(std::move(source)) {}
    void attach() {
        // One object plays both roles, so the rows and their editing styles come from the same
        // lists.
        setDataSource(source_);
        setTableDelegate(source_);
    }

private:
    std::shared_ptr<GiSource> source_;
};

// A wheel for hours, minutes and seconds in five components: the even ones hold numbers, the odd
// ones a single ":" row. The widths add up to 3 × 40 + 2 × 20 = 160.
class GiTimeWheel : public PickerViewDataSource, public PickerViewDelegate {
public:
    int64_t numberOfComponentsInPickerView(PickerView&) override { return 5; }
    int64_t pickerViewNumberOfRowsInComponent(PickerView&, int64_t c) override {
        // Component 0 gets 24 rows, components 2 and 4 get 60, and the separators 1 and 3 get one.
        return c % 2 ? 1 : (c == 0 ? 24 : 60);
    }
    double pickerViewWidthForComponent(PickerView&, int64_t c) override { return c % 2 ? 20 : 40; }
    double pickerViewRowHeightForComponent(PickerView&, int64_t) override { return 30; }
    std::string pickerViewTitleForRowForComponent(PickerView&, int64_t row, int64_t c) override {
        // Numbers below ten are padded, so row 9 reads "09" and row 41 reads "41".
        return c % 2 ? ":" : (row < 10 ? "0" : "") + std::to_string(row);
    }
};

// Keeps its wheel alive in the same way as the table above, and likewise needs attach() before it
// has any rows.
class GiPicker : public PickerView {
public:
    explicit GiPicker(const Rect& frame)
        : PickerView(frame), wheel_(std::make_shared<GiTimeWheel>()) {}
    void attach() {
        setDataSource(wheel_);
        setDelegate(wheel_);
    }

private:
    std::shared_ptr<GiTimeWheel> wheel_;
};

std::shared_ptr<GiTable> giAddTable(View& root, TableViewStyle style,
                                    std::shared_ptr<GiSource> source) {
    auto table = std::make_shared<GiTable>(root.bounds(), style, std::move(source));
    table->setContentInset(EdgeInsets{47, 0, 34, 0});
    // The inset alone leaves room at the top; the offset of -47 scrolls to the start of that room,
    // so the first content begins 47 points down. Change both values together.
    table->setContentOffset(Point{0, -47});
    table->attach();
    root.addSubview(table);
    return table;
}

} // namespace

namespace TRScreenGalleryInputs {

void groupedTable(View& root, TestDriver& driver) {
    auto source = std::make_shared<GiSource>();
    using S = TableViewCellStyle;
    using A = TableViewCellAccessoryType;
    // Between them the rows use the default, value 1, value 2 and subtitle styles, and four kinds
    // of accessory, so changing a row may drop a variant from the picture.
    source->sections = {
        {"Map",
         std::nullopt,
         {{"Base layer", "Satellite", S::Value1, A::DisclosureIndicator},
          {"Overlay", "Contours", S::Value1, A::DisclosureIndicator},
          {"Grid", "", S::Default, A::None}}},
        {"Units",
         "Distances and areas follow the chosen system.",
         {{"Metric", "", S::Default, A::Checkmark},
          {"Imperial", "", S::Default, A::None},
          {"Nautical", "", S::Default, A::None}}},
        {"Track",
         std::nullopt,
         {{"Morning survey", "12.4 km, 3 h 05 min", S::Subtitle, A::DetailDisclosureButton},
          {"Recorded", "14 Dec", S::Value2, A::None}}},
    };
    auto table = giAddTable(root, TableViewStyle::Grouped, source);
    driver.settle();
    // Selects "Overlay", the second row of the first section, without animation or scrolling, so
    // the layout just settled stays as it is.
    table->selectRowAtIndexPathAnimatedScrollPosition(IndexPath{0, 1}, false,
                                                      TableViewScrollPosition::None);
    driver.settle();
}

void editingTable(View& root, TestDriver& driver) {
    auto source = std::make_shared<GiSource>();
    source->movable = true;
    source->sections = {{"Waypoints", std::nullopt, {}}};
    for (const char* name : {"Camp", "Bridge", "Spring", "Summit cairn", "Trailhead"})
        source->sections[0].rows.push_back(GiRow{name, "", TableViewCellStyle::Default,
                                                 TableViewCellAccessoryType::DisclosureIndicator});
    source->sections[0].rows.push_back(
        GiRow{"Add waypoint", "", TableViewCellStyle::Default, TableViewCellAccessoryType::None});
    // The five names take rows 0 to 4, so "Add waypoint" is row 5. This index must follow when a
    // name is added or removed, or the insert control lands on another row.
    source->insertRow = IndexPath{0, 5};
    auto table = giAddTable(root, TableViewStyle::Plain, source);
    // Editing is switched on without animation, and settling afterwards gives the table its cells
    // before one is looked up below.
    table->setEditingAnimated(true, false);
    driver.settle();
    // The second row asks for confirmation, as after a tap on its control.
    if (auto cell = table->cellForRowAtIndexPath(IndexPath{0, 1}))
        table->editingControlTappedInCell(*cell);
    driver.settle();
}

void textInputs(View& root, TestDriver& driver) {
    // Adds a rounded field to the root and returns it, so the caller can put it into a special
    // state.
    auto add = [&](const Rect& frame, const std::string& text, const std::string& placeholder) {
        auto field = std::make_shared<TextField>(frame);
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setText(text);
        field->setPlaceholder(placeholder);
        root.addSubview(field);
        return field;
    };
    add(Rect{20, 70, 350, 36}, "", "Name of the point");
    auto composing = add(Rect{20, 120, 350, 36}, "Camp ", "");
    // "Camp " is ordinary text, while "ni" is still being composed; the equal ends of the range
    // put the caret after its two letters.
    composing->setMarkedTextSelectedRange("ni", TextRange{2, 2});
    auto secure = add(Rect{20, 170, 350, 36}, "secret", "");
    secure->setSecureTextEntry(true);
    auto clearing = add(Rect{20, 220, 350, 36}, "Summit cairn", "");
    // This mode shows the clear button even though the field is not being edited.
    clearing->setClearButtonMode(TextFieldViewMode::Always);
    auto selecting = add(Rect{20, 270, 350, 36}, "Trail to the upper lake", "");
    auto view = std::make_shared<TextView>(Rect{20, 320, 350, 110});
    view->setFont(Font::systemFont(15));
    view->setText("Notes: the spring runs dry in late summer.\nCarry water from the bridge.");
    view->setCornerRadius(8);
    root.addSubview(view);
    auto wheel = std::make_shared<GiPicker>(Rect{20, 440, 350, 180});
    // Comes before the selections, because the rows they refer to are supplied by the wheel.
    wheel->attach();
    // Only the number components are set, giving 09:41:05; the separators have a single row and
    // need no selection.
    wheel->selectRowInComponentAnimated(9, 0, false);
    wheel->selectRowInComponentAnimated(41, 2, false);
    wheel->selectRowInComponentAnimated(5, 4, false);
    root.addSubview(wheel);
    auto date = std::make_shared<DatePicker>(Rect{20, 620, 350, 180});
    // The date below is midnight UTC, so the zone is fixed at zero; an offset behind UTC would
    // show the 13th.
    date->setTimeZoneOffset(0);
    date->setDatePickerMode(DatePickerMode::Date);
    date->setDate(1765670400); // 14 December 2025
    root.addSubview(date);
    driver.settle();
    // The field takes the focus before its selection is set. Counting from 0, character 9 is the
    // "t" of "the".
    selecting->becomeFirstResponder();
    selecting->setSelectedTextRange(TextRange{9, 12});
    driver.settle();
}

} // namespace TRScreenGalleryInputs
