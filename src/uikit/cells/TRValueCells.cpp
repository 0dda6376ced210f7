/*
 * Builds four kinds of table row and places their parts by hand. Each layout first runs the base
 * class's, then moves the labels, images or buttons within the content view's bounds, so sizes are
 * worked out afresh when the row or its text changes. Setters store the new content and, where
 * sizes may change, ask for a layout instead of moving views themselves. Taps go from a button to
 * a member of the row, and from there to a stored block or a weakly held delegate.
 */
#include "uikit/cells/TRValueCells.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "ui/ImageView.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

// A button of the cell calling one of its members; the cell owns it.
template <typename Cell>
void trvcOnTap(platform::Button& button, Cell* cell, void (Cell::*member)()) {
    // The cell is both the target key and a plain captured pointer. The destructors use the same
    // key to remove the action, so a button that outlives its cell can't call into it.
    button.addTargetActionForControlEvents(
        cell, [cell, member](platform::Control&, const platform::Event*) { (cell->*member)(); },
        platform::ControlEventTouchUpInside);
}

// The room an information text keeps from either side of its row.
constexpr double kInfoTextMargin = 10;

} // namespace

// --- TRNameAndButtonCellTableViewCell

TRNameAndButtonCellTableViewCell::TRNameAndButtonCellTableViewCell(
    platform::TableViewCellStyle style, int32_t backgroundStyle, std::string reuseIdentifier)
    : TRTableViewCell(style, backgroundStyle, std::move(reuseIdentifier)) {
    // layoutSubviews() sets the frames itself, so automatic resizing must not move them in
    // between.
    contentView()->setAutoresizesSubviews(false);
    // An accessory view without width, which leaves the row's right side to the button.
    setAccessoryView(std::make_shared<platform::View>(Rect{0, 0, 0, 1}));
    rightButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    rightButton_->titleLabel()->setFont(platform::Font::systemFont(13));
    rightButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    // A long button title may shrink from 13 down to 6.5 points before it is cut.
    rightButton_->titleLabel()->setMinimumScaleFactor(0.5);
    // Only the size matters here: layoutSubviews() reads the width back to find the button's left
    // edge.
    rightButton_->setBounds(Rect{0, 0, kButtonWidth, kButtonHeight});
    trvcOnTap(*rightButton_, this, &TRNameAndButtonCellTableViewCell::onTapButton);
    contentView()->addSubview(rightButton_);
}

TRNameAndButtonCellTableViewCell::~TRNameAndButtonCellTableViewCell() {
    // The button can be held elsewhere through rightButton(), so its action must go before the
    // cell does.
    if (rightButton_)
        rightButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

std::shared_ptr<TRNameAndButtonCellTableViewCell>
TRNameAndButtonCellTableViewCell::cellWithOnTapBlock(DidTapBlock block) {
    auto cell = std::make_shared<TRNameAndButtonCellTableViewCell>(
        platform::TableViewCellStyle::Subtitle, TRTableViewCellBackgroundStyleDefault,
        std::string());
    // Set after construction, as the constructor takes no block; until then a tap does nothing.
    cell->didTapBlock_ = std::move(block);
    return cell;
}

void TRNameAndButtonCellTableViewCell::
    setButtonWithTitleSubtitleCornerRadiusButtonBGColorTextButtonTextColorEnable(
        const std::string& title, const std::optional<std::string>& subtitle, double cornerRadius,
        const std::optional<platform::Color>& buttonBGColor, const std::optional<std::string>& text,
        const std::optional<platform::Color>& buttonTextColor, bool enable) {
    textLabel()->setText(title);
    // The detail label can be missing, depending on the cell style. A missing subtitle clears the
    // old one, whereas a missing colour or button text below leaves what the button already has.
    if (detailTextLabel())
        detailTextLabel()->setText(subtitle.value_or(""));
    // The colour is drawn into an image of the button's standard 80 by 30 size, which is how it
    // gets its rounded corners.
    if (buttonBGColor)
        rightButton_->setBackgroundImageForState(
            KSImageProcess::imageOfRoundRectWithSizeRadiusColor(
                KSGSize{kButtonWidth, kButtonHeight}, cornerRadius, buttonBGColor),
            platform::ControlStateNormal);
    if (text)
        rightButton_->setTitleForState(*text, platform::ControlStateNormal);
    if (buttonTextColor)
        rightButton_->setTitleColorForState(*buttonTextColor, platform::ControlStateNormal);
    rightButton_->setEnabled(enable);
    setNeedsLayout();
}

void TRNameAndButtonCellTableViewCell::onTapButton() {
    if (didTapBlock_) {
        // Called through a copy, because the block may call setDidTapBlock() on this cell and so
        // destroy the stored function while it is still running.
        DidTapBlock block = didTapBlock_;
        block(*this);
    }
}

void TRNameAndButtonCellTableViewCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    Rect b = contentView()->bounds();
    Rect bounds = rightButton_->bounds();
    Size size{bounds.width, bounds.height};
    // An image on the button sets the size it is drawn at; otherwise the bounds do.
    if (auto image = rightButton_->currentImage())
        size = Size{image->width(), image->height()};
    // With a row 320 wide and the 80 wide button, x is 320 - 10 - 80 = 230. In a cell 44 high, a
    // button 30 high gets y = 7.
    double x = b.width - 10 - bounds.width;
    double y = (this->bounds().height - size.height) / 2;
    rightButton_->setFrame(Rect{x, y, size.width, size.height});
    for (platform::Label* label : {textLabel(), detailTextLabel()}) {
        if (!label)
            continue;
        Rect f = label->frame();
        // Both labels get the width from the title's left edge to 10 before the button: with x at
        // 230 and the title at 15, that is 205. In a very narrow row it stops at 0.
        f.width = std::max(0.0, x - 10 - textLabel()->frame().x);
        label->setFrame(f);
    }
}

// --- TRValueDeletableCell

TRValueDeletableCell::TRValueDeletableCell(
    const std::string& title, const std::optional<std::string>& value,
    const std::shared_ptr<TRValueDeletableCellDelegate>& delegate, std::string reuseIdentifier)
    : TRTableViewCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleDefault,
                      std::move(reuseIdentifier)),
      delegate_(delegate), value_(value) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The built-in label shows nothing to the user; its left edge serves as the inset at which
    // layoutSubviewsInBounds() starts the title.
    textLabel()->setText(" ");
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.cellTitleFont());
    titleLabel_->setTextColor(scheme.cellDefaultTitleColor());
    titleLabel_->setText(title);
    valueLabel_ = std::make_shared<platform::Label>();
    valueLabel_->setFont(scheme.cellTitleFont());
    valueLabel_->setTextColor(scheme.cellValueTitleColor());
    // Cutting in the middle keeps both the start and the end of a long value readable.
    valueLabel_->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
    // The label shows no value and an empty value alike; value_ keeps the two apart.
    valueLabel_->setText(value.value_or(""));
    addButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    addButton_->setImageForState(KSImageNamed("property_add_link"), platform::ControlStateNormal);
    trvcOnTap(*addButton_, this, &TRValueDeletableCell::handleDidClickAddButton);
    deleteButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    deleteButton_->setImageForState(KSImageNamed("property_delete_link"),
                                    platform::ControlStateNormal);
    trvcOnTap(*deleteButton_, this, &TRValueDeletableCell::handleDidClickDeleteButton);
    // The element type is spelled out because labels and buttons are mixed, and a plain braced
    // list could not settle on one type.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             titleLabel_, valueLabel_, addButton_, deleteButton_})
        contentView()->addSubview(view);
    // Has to come after both buttons and the value label exist, as it sets which of them are
    // hidden.
    updateUIForValueChangeAnimated(false);
}

TRValueDeletableCell::~TRValueDeletableCell() {
    // Both buttons are handed out by accessors and may outlive the cell, so their actions are
    // removed here.
    for (const auto& button : {addButton_, deleteButton_})
        if (button)
            button->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void TRValueDeletableCell::setTitleAndValueAnimated(const std::string& title,
                                                    const std::optional<std::string>& value,
                                                    bool animated) {
    titleLabel_->setText(title);
    setValueAnimated(value, animated);
}

void TRValueDeletableCell::setValueAnimated(const std::optional<std::string>& value,
                                            bool animated) {
    // Stored before the update below, which decides from value_ what to show.
    value_ = value;
    valueLabel_->setText(value.value_or(""));
    updateUIForValueChangeAnimated(animated);
}

void TRValueDeletableCell::updateUIForValueChangeAnimated(bool animated) {
    (void)animated;
    // Presence counts, not content: an empty string still shows the delete button and hides the
    // add button.
    bool hasValue = value_.has_value();
    addButton_->setHidden(hasValue);
    deleteButton_->setHidden(!hasValue);
    valueLabel_->setHidden(!hasValue);
    // Hidden views take no room in the layout, so a change of visibility moves the others.
    setNeedsLayout();
}

void TRValueDeletableCell::handleDidClickAddButton() {
    if (auto delegate = delegate_.lock())
        delegate->valueDeletableCellDidClickValueButton(*this);
}

void TRValueDeletableCell::handleDidClickDeleteButton() {
    if (auto delegate = delegate_.lock())
        delegate->valueDeletableCellDidClickDeleteButton(*this);
}

void TRValueDeletableCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    layoutSubviewsInBounds(contentView()->bounds());
}

void TRValueDeletableCell::layoutSubviewsInBounds(const Rect& bounds) {
    // Works from right to left: `right` is the edge still free, and each visible view moves it to
    // its own left side. Hidden views get a frame too, but leave `right` alone.
    double W = bounds.width, H = bounds.height;
    platform::Label* inset = textLabel();
    // Converted to the content view's coordinates, in which the frames below are set.
    double x0 = inset->convertRectToView(inset->bounds(), contentView()).x;
    // A row lower than 40 shrinks the buttons' height to its own; their width stays 40.
    double b = std::min(H, kButtonSide);
    double midY = bounds.y + H / 2;
    double right = bounds.x + W - 10;
    addButton_->setFrame(Rect{right - kButtonSide, midY - b / 2, kButtonSide, b});
    if (!addButton_->isHidden())
        right = addButton_->frame().x;
    Size v = valueLabel_->sizeThatFits(Size{W, H});
    // The leftmost place for the delete button when the value is long, a little left of the
    // middle. In a row 320 wide with x0 at 15 it is 160 - 15 - 8 = 137.
    double limit = bounds.x + W / 2 - x0 - 8;
    double r = right - 8;
    // In a narrow row the limit can leave less than nothing: no room, not a
    // negative width.
    double width = r - v.width - 40 < limit ? std::max(0.0, r - limit - 40) : v.width;
    valueLabel_->setFrame(Rect{r - width, (H - v.height) / 2, width, v.height});
    if (!valueLabel_->isHidden())
        right = valueLabel_->frame().x;
    deleteButton_->setFrame(Rect{right - kButtonSide, midY - b / 2, kButtonSide, b});
    if (!deleteButton_->isHidden())
        right = deleteButton_->frame().x;
    Size t = titleLabel_->sizeThatFits(Size{W, H});
    // The title gets what is left: with the delete button at 137 and x0 at 15, at most 122.
    // Without a value the add button starts at 270 and the title may take 255.
    double titleWidth = t.width > right - x0 ? std::max(right - x0, 0.0) : t.width;
    titleLabel_->setFrame(Rect{x0, (H - t.height) / 2, titleWidth, t.height});
}

// --- TRInfomationCell

void TRInfomationCell::setInfoTextWithFont(const std::optional<std::string>& text,
                                           const std::optional<platform::Font>& font) {
    if (infoLabel_) {
        // Leaves before the resize and the layout request, so setting the same text on each
        // refresh costs little.
        if (infoLabel_->text() == text.value_or(""))
            return;
        infoLabel_->setText(text.value_or(""));
    } else {
        const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
        infoLabel_ = std::make_shared<platform::Label>();
        // The label is made on the first call, even for a missing text, and keeps this font
        // afterwards.
        infoLabel_->setFont(font ? *font : scheme.cellTitleFont());
        infoLabel_->setLineBreakMode(platform::LineBreakMode::TruncateTail);
        infoLabel_->setNumberOfLines(1);
        infoLabel_->setTextAlignment(platform::TextAlignment::Left);
        infoLabel_->setTextColor(scheme.cellDescriptionColor());
        infoLabel_->setHighlightedTextColor(platform::Color::whiteColor());
        infoLabel_->setBackgroundColor(platform::Color::clearColor());
        infoLabel_->setText(text.value_or(""));
        contentView()->addSubview(infoLabel_);
    }
    // Its own text's size, not within the width an earlier text left it.
    const Size own = infoLabel_->intrinsicContentSize();
    infoLabel_->setBounds(Rect{0, 0, own.width, own.height});
    setNeedsLayout();
}

void TRInfomationCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    // Nothing to place until a text has been set.
    if (!infoLabel_)
        return;
    Rect b = contentView()->bounds();
    // Sized for its own text each time, not within the width an earlier,
    // shorter text left it: a reused cell's "No Items" would cut "No
    // Results". Only a text wider than the row itself is cut.
    const Size text = infoLabel_->intrinsicContentSize();
    // In a row 320 wide a text may take 300: one of 90 keeps its 90, one of 400 is cut to 300 with
    // its tail dropped. A row narrower than both margins gives 0.
    const double width = std::min(text.width, std::max(0.0, b.width - 2 * kInfoTextMargin));
    infoLabel_->setBounds(Rect{0, 0, width, text.height});
    // Bounds carry the size and the centre the place, so the text stays in the middle whatever its
    // width.
    infoLabel_->setCenter(platform::Point{b.x + b.width / 2, b.y + b.height / 2});
}

// --- TRTextButtonCell

TRTextButtonCell::TRTextButtonCell(const std::shared_ptr<KSImage>& icon,
                                   const std::shared_ptr<KSImage>& highlightedIcon,
                                   const std::string& title, std::string reuseIdentifier)
    : TRTableViewCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleDefault,
                      std::move(reuseIdentifier)) {
    imageView()->setImage(icon);
    // Without a highlighted icon the image view's setting is left untouched.
    if (highlightedIcon)
        imageView()->setHighlightedImage(highlightedIcon);
    textLabel()->setText(title);
}

void TRTextButtonCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    Rect b = contentView()->bounds();
    double W = b.width, H = b.height;
    const auto& image = imageView()->image();
    // A row without an icon counts as having one of zero size.
    Size icon = image ? Size{image->width(), image->height()} : Size{0, 0};
    // The icon's width is taken off first, so a long title is measured against the room beside it.
    Size title = KSUILabel::sizeThatFitsMaxSize(*textLabel(), Size{W - icon.width, H});
    // Icon, gap and title are centred as one block. In a row 320 wide, an icon of 20 and a title
    // of 100 make 125, so the icon starts at 97.5 and the title at 122.5.
    double x0 = (W - (icon.width + title.width + kGap)) / 2;
    imageView()->setFrame(Rect{x0, H / 2 - icon.height / 2, icon.width, icon.height});
    textLabel()->setFrame(
        Rect{x0 + icon.width + kGap, H / 2 - title.height / 2, title.width, title.height});
}
