/*
 * Declares the views a table is built from: the row cell, the handle that drags it, and the view
 * used above or below a section. The table pushes state into a cell through the setters kept apart
 * under the table's own heading, while screens use the rest. A cell stores no index path of its
 * own; the table keys its visible cells by path and gives them new keys when rows move. Child
 * views are held by shared pointers in private fields, and many getters hand them out as plain
 * pointers.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace platform {

enum class TableViewCellStyle : int32_t { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
// Zero means None here, not Default, so a zero-initialized value is not the state a new cell
// starts from; selectionStyle_ begins as Default, which is 3.
enum class TableViewCellSelectionStyle : int32_t { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellEditingStyle : int32_t { None = 0, Delete = 1, Insert = 2 };
enum class TableViewCellAccessoryType : int32_t {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3,
    DetailButton = 4,
};
enum class TableViewCellSeparatorStyle : int32_t { None = 0, SingleLine = 1 };

// A forward declaration is enough because the cell only stores and returns a pointer to its table,
// so this header does not need the table's own.
class TableView;

// The drag handle at the right of a row while editing; the table follows
// its touches.
class TableViewCellReorderControl : public View {
public:
    TableViewCellReorderControl();
    void drawRect(const Rect& rect) override;
    // All four touch phases are overridden, so a drag that is cancelled reaches the control just
    // as one that ends with a lift does.
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesMoved(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    void touchesCancelled(const TouchList& touches, const Event& event) override;
    // driverDumpView starts a view's line with this name, so changing the string changes the tree
    // dumps that tests compare. A subclass that does not override it is dumped under its parent's
    // name.
    std::string className() const override { return "TableViewCellReorderControl"; }
};

// One row of a table: a content view holding the image, text and detail
// labels laid out by the style, an accessory at the right, backgrounds for
// the plain, selected and multiple-selection looks, and while editing a
// delete or insert control at the left, an indentation and the reorder
// control at the right. Cells are reused by identifier: prepareForReuse
// runs before a cell is handed out again.
class TableViewCell : public View {
public:
    static constexpr double kEditingControlWidth = 38;
    static constexpr double kReorderControlWidth = 38;
    static constexpr double kAccessoryWidth = 30;
    static constexpr double kDeleteButtonWidth = 74;

    TableViewCell();
    // The style and the identifier are chosen here: neither has a public setter.
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    // Returns a reference into the cell, so copy the string if it must outlive the cell.
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // The plain pointers here and below stay owned by the cell. Do not delete them, and do not
    // keep them after the cell is gone.
    View* contentView() const { return contentView_.get(); }
    Label* textLabel() const { return textLabel_.get(); }
    // Nil in the default style.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    ImageView* imageView() const { return imageView_.get(); }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // This is a reference to the cell's own pointer, not a copy. Copy the shared pointer to hold
    // on to the view across a later setAccessoryView.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(const std::shared_ptr<View>& view);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType type);
    const std::shared_ptr<View>& editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(const std::shared_ptr<View>& view);

    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);
    // A plain grey one by default, made on first use.
    const std::shared_ptr<View>& selectedBackgroundView();
    void setSelectedBackgroundView(const std::shared_ptr<View>& view);
    // Returns the stored pointer as it is, so it can be null; unlike selectedBackgroundView, it
    // builds no view on demand.
    const std::shared_ptr<View>& multipleSelectionBackgroundView() const {
        return multipleSelectionBackgroundView_;
    }
    void setMultipleSelectionBackgroundView(const std::shared_ptr<View>& view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    int64_t indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int64_t level);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double width);
    bool shouldIndentWhileEditing() const { return shouldIndentWhileEditing_; }
    void setShouldIndentWhileEditing(bool v);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& insets);

    bool isHighlighted() const { return highlighted_; }
    // The short form is not virtual and forwards with animated false. A subclass that overrides
    // setHighlightedAnimated therefore sees both kinds of call; selection and editing follow the
    // same pattern.
    void setHighlighted(bool highlighted) { setHighlightedAnimated(highlighted, false); }
    virtual void setHighlightedAnimated(bool highlighted, bool animated);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelectedAnimated(selected, false); }
    virtual void setSelectedAnimated(bool selected, bool animated);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    virtual void setEditingAnimated(bool editing, bool animated);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool v);
    bool isShowingDeleteConfirmation() const { return showingDeleteConfirmation_; }

    // The editing controls, present while editing shows them (for tests
    // and the table's touch handling).
    Button* editingControl() const { return editingControl_.get(); }
    // Null as long as no button has been made, so test the result before using it; the same holds
    // for the reorder control.
    Button* deleteConfirmationButton() const { return deleteButton_.get(); }
    TableViewCellReorderControl* reorderControl() const { return reorderControl_.get(); }

    // Virtual so that a subclass can also reset state of its own before the cell shows another
    // row.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    std::string className() const override { return "TableViewCell"; }

    // --- Set by the table that shows the cell.
    TableView* tableView() const;
    // Stores the pointer and nothing more: no ownership is taken and no layout is asked for. The
    // table has to outlive the cell's use of it, or set null here first.
    void setTableView(TableView* table) { table_ = table; }
    void setEditingStyle(TableViewCellEditingStyle style);
    void setShowingDeleteConfirmation(bool showing);
    void setSeparatorLook(TableViewCellSeparatorStyle style, const Color& color, bool multiple);

private:
    void initCell();
    void updateBackgrounds();
    void updateEditingControls();
    void layoutLabels(const Rect& area);
    std::shared_ptr<View> accessoryForType(TableViewCellAccessoryType type);

    TableViewCellStyle style_ = TableViewCellStyle::Default;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> editingAccessoryView_;
    std::shared_ptr<View> shownAccessory_;
    std::shared_ptr<View> backgroundView_;
    // Empty until a view is set or the getter is first called. The getter fills it in, which is
    // why that getter is not const.
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> multipleSelectionBackgroundView_;
    std::shared_ptr<View> separator_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    int64_t indentationLevel_ = 0;
    double indentationWidth_ = 10;
    bool shouldIndentWhileEditing_ = true;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    bool highlighted_ = false;
    bool selected_ = false;
    bool editing_ = false;
    bool multipleSelection_ = false;
    // Starts as Delete rather than None, so a cell that has been given no style reports Delete.
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::Delete;
    bool showsReorderControl_ = false;
    bool showingDeleteConfirmation_ = false;
    // These three start out empty, and the getters above then return null.
    std::shared_ptr<Button> editingControl_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<TableViewCellReorderControl> reorderControl_;
    TableView* table_ = nullptr;
};

// A section's header or footer: a text label over a background, reused by
// identifier like cells.
class TableViewHeaderFooterView : public View {
public:
    TableViewHeaderFooterView();
    // Explicit, so a plain string is not silently turned into a view where one is expected.
    explicit TableViewHeaderFooterView(std::string reuseIdentifier);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View* contentView() const { return contentView_.get(); }
    Label* textLabel() const { return textLabel_.get(); }
    // Can be null, since the field starts empty and the getter creates nothing.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& view);
    virtual void prepareForReuse();
    void layoutSubviews() override;
    std::string className() const override { return "TableViewHeaderFooterView"; }

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<View> backgroundView_;
};

} // namespace platform
