/*
 * Builds the rows and the section headers and footers of a table out of smaller views, and keeps
 * their look in step with their state. Cell setters store a value and then request a layout,
 * rebuild the backgrounds, or add and drop the editing controls; layoutSubviews later turns that
 * state into frames, working inwards from both edges and giving the labels what remains. Touches
 * on the reorder grip and taps on the editing buttons are not handled here: each climbs the view
 * tree to its cell and is passed to that cell's table, and is dropped when the cell has none.
 */
#include "ui/TableViewCell.h"

#include <algorithm>

#include "ui/TableView.h"

namespace platform {

namespace {

const Color kTvcSelectedGrey = Color::rgb(217, 217, 217);
const Color kTvcDeleteRed = Color::rgb(255, 59, 48);
const Color kTvcInsertGreen = Color::rgb(52, 199, 89);
const Color kTvcTickBlue = Color::rgb(0, 122, 255);
const Color kTvcTickRing = Color::rgb(199, 199, 204);
// Shared by cell labels and header labels, so a header's text starts at the same x as the text of
// an unindented row without an image.
constexpr double kTvcMargin = 15;
constexpr double kTvcImageGap = 15;

// The accessories the types name, drawn as small marks.
class TvcAccessoryMark : public View {
public:
    // The 20 by 20 frame matters beyond drawing: layoutSubviews reads an accessory's own frame to
    // decide how much width to take from the content.
    explicit TvcAccessoryMark(TableViewCellAccessoryType type)
        : View(Rect{0, 0, 20, 20}), type_(type) {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
        // drawRect derives its points from the bounds, so a change of size calls for a fresh
        // drawing instead of a stretched one.
        setContentMode(ViewContentMode::Redraw);
    }
    TableViewCellAccessoryType type() const { return type_; }
    void drawRect(const Rect&) override {
        GraphicsContext* ctx = GraphicsContext::current();
        if (!ctx)
            return;
        Rect b = bounds();
        Path p;
        switch (type_) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            // The points are fractions of the bounds. At 20 by 20 the chevron runs from (7, 4) to
            // its tip at (13, 10) and back to (7, 16).
            p.moveTo(Point{b.width * 0.35, b.height * 0.2});
            p.lineTo(Point{b.width * 0.65, b.height * 0.5});
            p.lineTo(Point{b.width * 0.35, b.height * 0.8});
            ctx->setStrokeColor(Color::rgb(196, 196, 199));
            break;
        case TableViewCellAccessoryType::Checkmark:
            p.moveTo(Point{b.width * 0.15, b.height * 0.5});
            p.lineTo(Point{b.width * 0.4, b.height * 0.75});
            p.lineTo(Point{b.width * 0.85, b.height * 0.25});
            ctx->setStrokeColor(Color::rgb(0, 122, 255));
            break;
        default:
            // Every remaining type shares this ring. The inset of 2 leaves room for the stroke: a
            // line of width 2 reaches 1 beyond the path, which still lies inside the bounds.
            p.addEllipseInRect(Rect{2, 2, b.width - 4, b.height - 4});
            ctx->setStrokeColor(Color::rgb(0, 122, 255));
            break;
        }
        ctx->setLineWidth(2);
        ctx->addPath(p);
        ctx->strokePath();
    }
    std::string className() const override { return "TableViewCellAccessory"; }

private:
    TableViewCellAccessoryType type_;
};

// Finds the nearest enclosing cell, starting with the view itself, or null when there is none. The
// grip and the button handlers use it because they keep no pointer to their cell, so callers must
// check the result.
TableViewCell* tvcCellOf(View* view) {
    for (View* v = view; v; v = v->superview())
        if (auto* cell = dynamic_cast<TableViewCell*>(v))
            return cell;
    return nullptr;
}

} // namespace

// --- Reorder control

TableViewCellReorderControl::TableViewCellReorderControl() : View(Rect{0, 0, 38, 44}) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    setContentMode(ViewContentMode::Redraw);
}

void TableViewCellReorderControl::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx)
        return;
    Rect b = bounds();
    ctx->setFillColor(Color::rgb(160, 160, 165));
    // Three bars, 18 wide and 1.5 high, spaced 5 apart around the centre. In a 38 by 44 grip they
    // start at x 10, with tops at 16.25, 21.25 and 26.25; subtracting 0.75 centres each bar on its
    // line.
    for (int i = -1; i <= 1; ++i)
        ctx->fillRect(Rect{b.width / 2 - 9, b.height / 2 + i * 5 - 0.75, 18, 1.5});
}

// Begin and move need a touch to read a position from, so an empty list is ignored. Only the begin
// call names the cell; the later calls rely on the table knowing which row is being dragged.
void TableViewCellReorderControl::touchesBegan(const TouchList& touches, const Event&) {
    TableViewCell* cell = tvcCellOf(this);
    if (cell && cell->tableView() && !touches.empty())
        cell->tableView()->reorderControlTouchBegan(*cell,
                                                    touches.front()->locationInView(nullptr));
}

void TableViewCellReorderControl::touchesMoved(const TouchList& touches, const Event&) {
    TableViewCell* cell = tvcCellOf(this);
    if (cell && cell->tableView() && !touches.empty())
        cell->tableView()->reorderControlTouchMoved(touches.front()->locationInView(nullptr));
}

// Ending needs no position, so the touch list is not consulted. The flag tells the table how the
// drag finished: false for a normal end, true for a cancelled one.
void TableViewCellReorderControl::touchesEnded(const TouchList&, const Event&) {
    TableViewCell* cell = tvcCellOf(this);
    if (cell && cell->tableView())
        cell->tableView()->reorderControlTouchEnded(false);
}

void TableViewCellReorderControl::touchesCancelled(const TouchList&, const Event&) {
    TableViewCell* cell = tvcCellOf(this);
    if (cell && cell->tableView())
        cell->tableView()->reorderControlTouchEnded(true);
}

// --- Cell

TableViewCell::TableViewCell() {
    initCell();
}

// The style has to be in place before initCell runs, because it decides there whether a detail
// label exists and how both labels look.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    initCell();
}

TableViewCell::~TableViewCell() = default;

// Creates the parts the rest of the class dereferences without a check: the separator, content
// view, image view and text label. The detail label is made only for styles other than Default, so
// shared code such as updateBackgrounds must test it for null, while layoutLabels may use it
// freely in the branches of those other styles.
void TableViewCell::initCell() {
    setBackgroundColor(Color::whiteColor());
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(Color::rgb(200, 199, 204));
    separator_->setUserInteractionEnabled(false);
    contentView_ = std::make_shared<View>(Rect{0, 0, bounds().width, bounds().height});
    contentView_->setBackgroundColor(std::nullopt);
    contentView_->setOpaque(false);
    addSubview(contentView_);
    addSubview(separator_);
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    textLabel_ = std::make_shared<Label>();
    contentView_->addSubview(textLabel_);
    if (style_ != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        if (style_ == TableViewCellStyle::Value1) {
            detailTextLabel_->setTextColor(Color::rgb(142, 142, 147));
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
        } else if (style_ == TableViewCellStyle::Value2) {
            textLabel_->setTextColor(Color::rgb(0, 122, 255));
            textLabel_->setTextAlignment(TextAlignment::Right);
            textLabel_->setFont(Font::boldSystemFont(12));
            detailTextLabel_->setFont(Font::boldSystemFont(15));
        } else {
            detailTextLabel_->setFont(Font::systemFont(12));
        }
        contentView_->addSubview(detailTextLabel_);
    }
}

TableView* TableViewCell::tableView() const {
    return table_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
}

// The old view is not detached here. layoutSubviews compares the wanted accessory with the one on
// show and swaps them, so every accessory setter only has to store its value and request a layout.
void TableViewCell::setAccessoryView(const std::shared_ptr<View>& view) {
    accessoryView_ = view;
    setNeedsLayout();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType type) {
    editingAccessoryType_ = type;
    setNeedsLayout();
}

void TableViewCell::setEditingAccessoryView(const std::shared_ptr<View>& view) {
    editingAccessoryView_ = view;
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_)
        backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    updateBackgrounds();
}

// Created on first use, so a cell that is never selected carries no extra view. It also means that
// setting a null selected background brings back the grey default the next time one is needed.
const std::shared_ptr<View>& TableViewCell::selectedBackgroundView() {
    if (!selectedBackgroundView_) {
        selectedBackgroundView_ = std::make_shared<View>();
        selectedBackgroundView_->setBackgroundColor(kTvcSelectedGrey);
    }
    return selectedBackgroundView_;
}

void TableViewCell::setSelectedBackgroundView(const std::shared_ptr<View>& view) {
    // The outgoing view must be detached before the member is overwritten: updateBackgrounds looks
    // only at the current members and would leave the old view in the cell.
    if (selectedBackgroundView_)
        selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    updateBackgrounds();
}

void TableViewCell::setMultipleSelectionBackgroundView(const std::shared_ptr<View>& view) {
    if (multipleSelectionBackgroundView_)
        multipleSelectionBackgroundView_->removeFromSuperview();
    multipleSelectionBackgroundView_ = view;
    updateBackgrounds();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    updateBackgrounds();
}

void TableViewCell::setIndentationLevel(int64_t level) {
    // Negative levels become 0, so with a positive indentation width the text cannot start left of
    // the margin.
    indentationLevel_ = std::max<int64_t>(0, level);
    setNeedsLayout();
}

void TableViewCell::setIndentationWidth(double width) {
    indentationWidth_ = width;
    setNeedsLayout();
}

void TableViewCell::setShouldIndentWhileEditing(bool v) {
    shouldIndentWhileEditing_ = v;
    setNeedsLayout();
}

void TableViewCell::setSeparatorInset(const EdgeInsets& insets) {
    separatorInset_ = insets;
    setNeedsLayout();
}

void TableViewCell::setSeparatorLook(TableViewCellSeparatorStyle style, const Color& color,
                                     bool multiple) {
    separator_->setHidden(style == TableViewCellSeparatorStyle::None);
    separator_->setBackgroundColor(color);
    // Switching between single and multiple selection changes which background is chosen and
    // whether the editing button is a ring or a plus or minus, so both are refreshed, but only on
    // a real change.
    if (multiple != multipleSelection_) {
        multipleSelection_ = multiple;
        updateBackgrounds();
        updateEditingControls();
    }
}

void TableViewCell::setHighlightedAnimated(bool highlighted, bool animated) {
    (void)animated;
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    updateBackgrounds();
}

void TableViewCell::setSelectedAnimated(bool selected, bool animated) {
    (void)animated;
    if (selected_ == selected)
        return;
    selected_ = selected;
    updateBackgrounds();
    // In multiple selection the button shows a tick for a selected row, so it has to follow the
    // selection. Without a button there is nothing to repaint.
    if (editingControl_)
        updateEditingControls();
}

// The selected look shows while highlighted or selected, unless the style
// is none; in multiple selection the multiple-selection background is used
// when there is one. That background is a pale tint under the row's own
// text, so the labels take their highlighted colour (light text meant for
// the solid selection) only over the selected background.
void TableViewCell::updateBackgrounds() {
    bool showSelected =
        (highlighted_ || selected_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    std::shared_ptr<View> chosen;
    // Calling selectedBackgroundView() may create the view, so the choice has to come before the
    // loop below, which reads the member directly.
    if (showSelected)
        chosen = multipleSelection_ && multipleSelectionBackgroundView_
                     ? multipleSelectionBackgroundView_
                     : selectedBackgroundView();
    for (const auto& v :
         {backgroundView_, selectedBackgroundView_, multipleSelectionBackgroundView_})
        if (v && v != chosen && v != backgroundView_)
            v->removeFromSuperview();
    if (backgroundView_ && backgroundView_->superview() != this)
        insertSubviewAtIndex(backgroundView_, 0);
    // Both backgrounds go below the content view, with the selected one directly above the plain
    // one: index 1 if there is a plain background, 0 otherwise.
    if (chosen && chosen->superview() != this)
        insertSubviewAtIndex(chosen, backgroundView_ ? 1 : 0);
    bool solid = showSelected && chosen != multipleSelectionBackgroundView_;
    textLabel_->setHighlighted(solid);
    if (detailTextLabel_)
        detailTextLabel_->setHighlighted(solid);
    imageView_->setHighlighted(solid);
    setNeedsLayout();
}

void TableViewCell::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    if (editing_ == editing)
        return;
    editing_ = editing;
    // Leaving editing also forgets a pending delete confirmation, so the Delete button does not
    // reappear when editing starts again. The field is written directly because
    // updateEditingControls runs just below and would otherwise run twice.
    if (!editing)
        showingDeleteConfirmation_ = false;
    updateEditingControls();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    if (editingStyle_ == style)
        return;
    editingStyle_ = style;
    updateEditingControls();
}

void TableViewCell::setShowsReorderControl(bool v) {
    if (showsReorderControl_ == v)
        return;
    showsReorderControl_ = v;
    updateEditingControls();
}

void TableViewCell::setShowingDeleteConfirmation(bool showing) {
    if (showingDeleteConfirmation_ == showing)
        return;
    showingDeleteConfirmation_ = showing;
    updateEditingControls();
}

// Brings the three optional controls into line with the current flags: each is created when wanted
// and missing, and removed and released when present but not wanted. Calling it again without a
// change adds nothing, so any setter may call it. layoutSubviews treats a non-null pointer as
// meaning the control is on show, which is why the pointers are reset on removal.
void TableViewCell::updateEditingControls() {
    bool wantControl = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    if (wantControl && !editingControl_) {
        editingControl_ = Button::buttonWithType(ButtonType::Custom);
        editingControl_->setFrame(Rect{0, 0, 22, 22});
        // Half of the 22 point side, which makes the button a circle.
        editingControl_->setCornerRadius(11);
        editingControl_->addTargetActionForControlEvents(
            this,
            [](Control& sender, const Event*) {
                // The handler captures nothing and finds the cell from the sender at the time of
                // the tap.
                TableViewCell* cell = tvcCellOf(&sender);
                if (cell && cell->tableView())
                    cell->tableView()->editingControlTappedInCell(*cell);
            },
            ControlEventTouchUpInside);
        addSubview(editingControl_);
    } else if (!wantControl && editingControl_) {
        editingControl_->removeFromSuperview();
        editingControl_.reset();
    }
    // Being in multiple selection does not bring up a button by itself: the cell must also be
    // editing with a style other than None. The look is set on each call, because the same button
    // can outlive a change of selection, style or mode.
    if (editingControl_ && multipleSelection_) {
        // Choosing several rows while editing: a ring, filled with a tick
        // while the row is chosen.
        editingControl_->setBackgroundColor(selected_ ? kTvcTickBlue : Color::whiteColor());
        editingControl_->setBorderColor(kTvcTickRing);
        editingControl_->setBorderWidth(selected_ ? 0 : 1.5);
        editingControl_->setTitleForState(selected_ ? "\u2713" : "", ControlStateNormal);
    } else if (editingControl_) {
        bool del = editingStyle_ == TableViewCellEditingStyle::Delete;
        editingControl_->setBackgroundColor(del ? kTvcDeleteRed : kTvcInsertGreen);
        // Clears the border the same button may still carry from its time as a ring.
        editingControl_->setBorderWidth(0);
        editingControl_->setTitleForState(del ? "\u2212" : "+", ControlStateNormal);
    }
    bool wantDelete = editing_ && showingDeleteConfirmation_;
    if (wantDelete && !deleteButton_) {
        deleteButton_ = Button::buttonWithType(ButtonType::Custom);
        deleteButton_->setBackgroundColor(kTvcDeleteRed);
        deleteButton_->setTitleForState("Delete", ControlStateNormal);
        deleteButton_->setTitleColorForState(Color::whiteColor(), ControlStateNormal);
        deleteButton_->addTargetActionForControlEvents(
            this,
            [](Control& sender, const Event*) {
                TableViewCell* cell = tvcCellOf(&sender);
                if (cell && cell->tableView())
                    cell->tableView()->deleteConfirmationTappedInCell(*cell);
            },
            ControlEventTouchUpInside);
        addSubview(deleteButton_);
    } else if (!wantDelete && deleteButton_) {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
    }
    bool wantReorder = editing_ && showsReorderControl_;
    if (wantReorder && !reorderControl_) {
        reorderControl_ = std::make_shared<TableViewCellReorderControl>();
        addSubview(reorderControl_);
    } else if (!wantReorder && reorderControl_) {
        reorderControl_->removeFromSuperview();
        reorderControl_.reset();
    }
    setNeedsLayout();
}

// Hands back the mark already on show when its type matches. layoutSubviews compares pointers, so
// a new mark on each pass would make it remove and add an accessory every time although nothing
// had changed.
std::shared_ptr<View> TableViewCell::accessoryForType(TableViewCellAccessoryType type) {
    if (type == TableViewCellAccessoryType::None)
        return nullptr;
    auto mark = std::dynamic_pointer_cast<TvcAccessoryMark>(shownAccessory_);
    if (mark && mark->type() == type)
        return mark;
    return std::make_shared<TvcAccessoryMark>(type);
}

// Resets only highlight, selection, delete confirmation and opacity. Texts, image, accessories and
// editing state survive, so whoever reuses the cell must set those again for the new row.
void TableViewCell::prepareForReuse() {
    setHighlighted(false);
    setSelected(false);
    setShowingDeleteConfirmation(false);
    setAlpha(1);
}

// Narrows the row from both sides: the editing indent moves the left edge, then the reorder grip,
// the Delete button and the accessory each move the right edge inwards, in that order. The content
// view gets the rest, never less than zero wide. In a 320 wide row with only a 20 wide accessory,
// the accessory sits at x 290 and the content view is 290 wide.
void TableViewCell::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    for (const auto& v :
         {backgroundView_, selectedBackgroundView_, multipleSelectionBackgroundView_})
        if (v && v->superview() == this)
            v->setFrame(Rect{0, 0, b.width, b.height});
    double left = 0;
    // The indent depends on the style and the indent flag, not on the button. With the flag off
    // the button is still placed, but the content starts at 0.
    if (editing_ && editingStyle_ != TableViewCellEditingStyle::None && shouldIndentWhileEditing_)
        left = kEditingControlWidth;
    if (editingControl_)
        editingControl_->setCenter(Point{kEditingControlWidth / 2 + 4, b.height / 2});
    double right = b.width;
    if (reorderControl_) {
        right -= kReorderControlWidth;
        reorderControl_->setFrame(Rect{right, 0, kReorderControlWidth, b.height});
    }
    if (deleteButton_) {
        right -= kDeleteButtonWidth;
        deleteButton_->setFrame(Rect{right, 0, kDeleteButtonWidth, b.height});
    }
    // The accessory: the editing one while editing, the plain one otherwise.
    std::shared_ptr<View> accessory =
        editing_ ? (editingAccessoryView_ ? editingAccessoryView_
                                          : accessoryForType(editingAccessoryType_))
                 : (accessoryView_ ? accessoryView_ : accessoryForType(accessoryType_));
    // The accessory gives way to the Delete button; setting it to null here makes the swap below
    // take the shown one out of the cell.
    if (deleteButton_)
        accessory = nullptr;
    if (shownAccessory_ != accessory) {
        if (shownAccessory_)
            shownAccessory_->removeFromSuperview();
        shownAccessory_ = accessory;
        if (accessory)
            addSubview(accessory);
    }
    if (accessory) {
        Rect a = accessory->frame();
        double w = std::max(a.width, 0.0);
        // The extra 10 is the gap left between the accessory and whatever lies to its right.
        right -= w + 10;
        accessory->setFrame(Rect{right, (b.height - a.height) / 2, w, a.height});
    }
    contentView_->setFrame(Rect{left, 0, std::max(0.0, right - left), b.height});
    layoutLabels(contentView_->bounds());
    // The separator follows the editing indent on the left but ignores the controls on the right,
    // so it runs on beneath the accessory up to its own right inset.
    double sepX = separatorInset_.left + left;
    separator_->setFrame(
        Rect{sepX, b.height - 0.5, std::max(0.0, b.width - sepX - separatorInset_.right), 0.5});
    // Controls and accessories are added to the cell after the separator and would cover it, so it
    // is raised again on each pass.
    bringSubviewToFront(separator_.get());
}

// Places the image and labels inside the content view's own bounds, from the indented left margin
// to the right margin. At indentation level 2 and width 10 the content starts at 15 + 20 = 35; an
// image 30 wide then moves the text to 35 + 30 + 15 = 80.
void TableViewCell::layoutLabels(const Rect& area) {
    double x = kTvcMargin + indentationLevel_ * indentationWidth_;
    double right = area.width - kTvcMargin;
    if (imageView_->image()) {
        Size s = imageView_->intrinsicContentSize();
        imageView_->setFrame(Rect{x, (area.height - s.height) / 2, s.width, s.height});
        x += s.width + kTvcImageGap;
    } else {
        imageView_->setFrame(Rect{x, 0, 0, 0});
    }
    double w = std::max(0.0, right - x);
    // The height of 1e6 stands for no limit, so the label reports what it needs at width w. Empty
    // text counts as 0, which lets the other line of a subtitle cell be centred alone.
    auto fitHeight = [w](Label& label) {
        return label.text().empty() ? 0.0 : label.sizeThatFits(Size{w, 1e6}).height;
    };
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame(Rect{x, 0, w, area.height});
        break;
    case TableViewCellStyle::Value1: {
        // Where the two texts do not fit side by side the title keeps its
        // width up to half the row, so a long value cannot push the name it
        // belongs to out of sight; each text is cut only where it needs more
        // than its half.
        const double gap = 8;
        double tw = std::min(w, textLabel_->sizeThatFits(Size{w, area.height}).width);
        double dw = std::min(w, detailTextLabel_->sizeThatFits(Size{w, area.height}).width);
        // With w 200, a title of 60 and a value of 180 overflow. Half is 96, so the title keeps
        // its 60 and the value is cut to 200 - 8 - 60 = 132. Were both wider than 96, each would
        // get 96.
        if (tw + gap + dw > w) {
            double half = std::max(0.0, (w - gap) / 2);
            if (tw <= half)
                dw = std::max(0.0, w - gap - tw);
            else if (dw <= half)
                tw = std::max(0.0, w - gap - dw);
            else
                tw = dw = half;
        }
        detailTextLabel_->setFrame(Rect{right - dw, 0, dw, area.height});
        // The title receives all the width the value leaves, not just its measured width.
        textLabel_->setFrame(Rect{x, 0, std::max(0.0, w - dw - gap), area.height});
        break;
    }
    case TableViewCellStyle::Value2: {
        // The title column is at most 67 wide whatever its text, so values line up from row to
        // row. With x 15 and w 260 the value starts at 15 + 67 + 6 = 88 and is 187 wide.
        double tw = std::min(w, 67.0);
        textLabel_->setFrame(Rect{x, 0, tw, area.height});
        detailTextLabel_->setFrame(Rect{x + tw + 6, 0, std::max(0.0, w - tw - 6), area.height});
        break;
    }
    case TableViewCellStyle::Subtitle: {
        double th = fitHeight(*textLabel_);
        double dh = fitHeight(*detailTextLabel_);
        // Centres the two lines as one block: in a 44 high row with heights 20 and 15, the title
        // starts at 4.5 and the detail at 24.5.
        double top = (area.height - th - dh) / 2;
        textLabel_->setFrame(Rect{x, top, w, th});
        detailTextLabel_->setFrame(Rect{x, top + th, w, dh});
        break;
    }
    }
}

// --- Header and footer

TableViewHeaderFooterView::TableViewHeaderFooterView() : TableViewHeaderFooterView(std::string()) {}

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 28}), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    contentView_ = std::make_shared<View>();
    contentView_->setBackgroundColor(std::nullopt);
    contentView_->setOpaque(false);
    addSubview(contentView_);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::systemFont(13));
    textLabel_->setTextColor(Color::rgb(109, 109, 114));
    contentView_->addSubview(textLabel_);
}

// Accepts null to remove the background. A new one goes in at index 0 so that it lies behind the
// content view.
void TableViewHeaderFooterView::setBackgroundView(const std::shared_ptr<View>& view) {
    if (backgroundView_)
        backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view)
        insertSubviewAtIndex(view, 0);
    setNeedsLayout();
}

// Unlike a cell, a header or footer drops its text on reuse, so an old title cannot show up in
// another section.
void TableViewHeaderFooterView::prepareForReuse() {
    textLabel_->setText("");
}

void TableViewHeaderFooterView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    if (backgroundView_)
        backgroundView_->setFrame(Rect{0, 0, b.width, b.height});
    contentView_->setFrame(Rect{0, 0, b.width, b.height});
    // The margin is taken off both sides: at a width of 320 the label is 290 wide, and below 30 it
    // shrinks to zero instead of going negative.
    textLabel_->setFrame(Rect{kTvcMargin, 0, std::max(0.0, b.width - 2 * kTvcMargin), b.height});
}

} // namespace platform
