/*
 * Turns small numeric accessory kinds into real views for a cell and forwards accessory taps to a
 * weakly held delegate. The shorthand setters fill in the common size or the scheme's title font
 * and pass the work to the base class builders. Both public type setters meet in
 * applyAccessoryType, where one flag picks the normal or the editing accessory. Reuse advances
 * syncFlag_, which asynchronous fills compare with the value they saved at their start. The plain
 * content view at the end only reports its height and stores the editing state.
 */
#include "uikit/cells/TRSimpleCell.h"

#include "foundation/image/KSImageNamed.h"
#include "ui/ImageView.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr Size kTrscAccessorySize{TRSimpleCell::kAccessorySide, TRSimpleCell::kAccessorySide};

// Clear and as tall as the other accessories, so only the width matters: kAccessorySide reserves
// an empty 36 point slot, while 0 gives a view that exists but takes no width.
std::shared_ptr<platform::View> trscSpacer(double width) {
    auto view = std::make_shared<platform::View>(Rect{0, 0, width, TRSimpleCell::kAccessorySide});
    view->setBackgroundColor(platform::Color::clearColor());
    return view;
}

} // namespace

TRSimpleCell::TRSimpleCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                           std::string reuseIdentifier,
                           const std::shared_ptr<TRSimpleCellDelegate>& delegate)
    : TRTableViewCell(style, backgroundStyle, std::move(reuseIdentifier)), delegate_(delegate) {}

TRSimpleCell::TRSimpleCell(platform::TableViewCellStyle style, std::string reuseIdentifier,
                           const std::shared_ptr<TRSimpleCellDelegate>& delegate)
    : TRSimpleCell(style, TRTableViewCellBackgroundStyleDefault, std::move(reuseIdentifier),
                   delegate) {}

TRSimpleCell::TRSimpleCell(std::string reuseIdentifier,
                           const std::shared_ptr<TRSimpleCellDelegate>& delegate)
    : TRSimpleCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleDefault,
                   std::move(reuseIdentifier), delegate) {}

std::shared_ptr<TRSimpleCell> TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier(
    const std::string& reuseIdentifier, const std::shared_ptr<TRSimpleCellDelegate>& delegate) {
    // Value1 is chosen because the detail label is used below without a null check; a style that
    // has no such label would fail there.
    auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1,
                                               TRTableViewCellBackgroundStyleDefault,
                                               reuseIdentifier, delegate);
    cell->textLabel()->setText(" ");
    cell->detailTextLabel()->setText(" ");
    return cell;
}

void TRSimpleCell::setAccessoryViewWithImageHightedImgae(
    const std::shared_ptr<KSImage>& image, const std::shared_ptr<KSImage>& highlighted) {
    setAccessoryViewWithImageHightedImgaeSize(image, highlighted, kTrscAccessorySize);
}

void TRSimpleCell::setEditingAccessoryViewWithImageHightedImgae(
    const std::shared_ptr<KSImage>& image, const std::shared_ptr<KSImage>& highlighted) {
    setEditingAccessoryViewWithImageHightedImgaeSize(image, highlighted, kTrscAccessorySize);
}

void TRSimpleCell::setAccessoryViewWithButtonOfImage(const std::shared_ptr<KSImage>& image) {
    setAccessoryViewWithButtonOfImageSize(image, kTrscAccessorySize);
}

void TRSimpleCell::setEditingAccessoryViewWithButtonOfImage(const std::shared_ptr<KSImage>& image) {
    setEditingAccessoryViewWithButtonOfImageSize(image, kTrscAccessorySize);
}

void TRSimpleCell::setAccessoryViewWithTextTextColor(const std::optional<std::string>& text,
                                                     const std::optional<platform::Color>& color) {
    // The font is read from the scheme at the moment of the call, so a later scheme change needs
    // another call to show.
    setAccessoryViewWithTextColorFont(text, color,
                                      TRUIResourceManager::currentScheme().cellTitleFont());
}

void TRSimpleCell::setEditingAccessoryViewWithTextTextColor(
    const std::optional<std::string>& text, const std::optional<platform::Color>& color) {
    setEditingAccessoryViewWithTextColorFont(text, color,
                                             TRUIResourceManager::currentScheme().cellTitleFont());
}

// The two lambdas hide the choice between normal and editing setters, so each kind is described
// once in the switch and cannot differ between the two states.
void TRSimpleCell::applyAccessoryType(int32_t type, bool editing) {
    auto setView = [&](const std::shared_ptr<platform::View>& view) {
        if (editing)
            setEditingAccessoryView(view);
        else
            setAccessoryView(view);
    };
    // The highlighted image is found by name: "accessary_edit" is paired with "accessary_edit_hl".
    // A new image kind therefore needs both names.
    auto setImages = [&](const char* name) {
        std::string plain(name);
        auto image = KSImageNamed(plain);
        auto highlighted = KSImageNamed(plain + "_hl");
        if (editing)
            setEditingAccessoryViewWithImageHightedImgae(image, highlighted);
        else
            setAccessoryViewWithImageHightedImgae(image, highlighted);
    };
    switch (type) {
    case TRSimpleCellAccessoryTypeNone:
        // A null view takes away a custom accessory set earlier, which the no-change kind does not
        // do.
        setView(nullptr);
        break;
    case TRSimpleCellAccessoryTypeIndicator:
        setImages("accessary_indicator");
        break;
    case TRSimpleCellAccessoryTypeSpacer:
        setView(trscSpacer(kAccessorySide));
        break;
    case TRSimpleCellAccessoryTypeZeroSpacer:
        setView(trscSpacer(0));
        break;
    case TRSimpleCellAccessoryTypeEdit:
        setImages("accessary_edit");
        break;
    case TRSimpleCellAccessoryTypeCheckmark:
        setImages("accessary_checkmark");
        break;
    case TRSimpleCellAccessoryTypeDetailButton:
        if (editing)
            setEditingAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_detail"));
        else
            setAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_detail"));
        break;
    default:
        // Returns rather than breaks, so an unknown kind leaves the accessory alone and asks for
        // no layout pass.
        return;
    }
    setNeedsLayout();
}

void TRSimpleCell::setAccessoryViewOfType(int32_t type) {
    applyAccessoryType(type, false);
}

void TRSimpleCell::setEditingAccessoryViewOfType(int32_t type) {
    applyAccessoryType(type, true);
}

void TRSimpleCell::handleTapButtonAccessoryView(platform::Button& button) {
    (void)button;
    // The locked pointer keeps the delegate alive for the whole call, even if the handler drops
    // the last other reference to it.
    if (auto delegate = delegate_.lock())
        delegate->cellDidTapAccessory(*this);
}

void TRSimpleCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    platform::ImageView* image = imageView();
    Rect f = image->frame();
    // Runs after the base layout, which has placed the image view. The left edge moves in by 1
    // while the right edge stays: x 0, width 40 becomes x 1, width 39. An image that already
    // starts elsewhere is not moved, so repeated passes do not keep shrinking it.
    if (f.x == 0 && f.width > 1) {
        f.x = 1;
        f.width -= 1;
    }
    // Here both edges move in: y 0, height 44 becomes y 1, height 42. The test for more than 2
    // keeps the remaining height positive.
    if (f.y == 0 && f.height > 2) {
        f.y = 1;
        f.height -= 2;
    }
    image->setFrame(f);
}

void TRSimpleCell::prepareForReuse() {
    // Advanced before the base reset, so code that runs during the reset already sees the new
    // generation.
    ++syncFlag_;
    TRTableViewCell::prepareForReuse();
}

TRDefaultCellContentView::TRDefaultCellContentView(const Rect& frame) : platform::View(frame) {
    setAutoresizesSubviews(true);
}

// The width plays no part: the answer is the height the view has now, so whoever creates the view
// must give it a frame of the wanted height.
double TRDefaultCellContentView::bestHeightThatFitsWidth(double width) {
    (void)width;
    return bounds().height;
}

void TRDefaultCellContentView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
}
