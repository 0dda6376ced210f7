/*
 * Makes menu rows that wear the current scheme's menu colours and fonts and show an accessory
 * image chosen by type. The static makers add nothing of their own to the row: they fill in the
 * fixed button size and pass the factory below to the inherited makers, then cast the result back
 * to this class. Check state travels from setChecked through setAccessoryViewOfType to an image,
 * and a flag makes sure the first call always installs one.
 */
#include "uikit/shadow/TRShadowMenuCell.h"

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "ui/Label.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Passed to the inherited makers as their cell factory, so that they build this class while
// knowing only KSSimpleCell. A maker that left it out could not use the cast below.
std::shared_ptr<KSSimpleCell> trsmcMake(platform::TableViewCellStyle style,
                                        const std::string& reuseIdentifier) {
    return std::make_shared<TRShadowMenuCell>(style, reuseIdentifier);
}

// The cast has no runtime check: it holds only for cells that came out of trsmcMake, so hand it
// nothing else.
std::shared_ptr<TRShadowMenuCell> trsmcCast(const std::shared_ptr<KSSimpleCell>& cell) {
    return std::static_pointer_cast<TRShadowMenuCell>(cell);
}

const platform::Size kTrsmcButtonSize{TRShadowMenuCell::kButtonSide, TRShadowMenuCell::kButtonSide};
// An image's own size.
const platform::Size kTrsmcNaturalSize{-1, -1};

// The unchecked row's stand-in for the check mark: fully transparent, of the
// mark's size, so the row keeps the checked row's text width and shows
// nothing where the mark would be. One for the process, made on first use.
std::shared_ptr<KSImage> trsmcClearCheckmarkStandIn() {
    // The pointer is kept on the heap and never freed, so no destructor runs for it at process
    // exit. The lambda runs once, and a null result from a missing mark image is kept as well.
    static auto* standIn = new std::shared_ptr<KSImage>([] {
        auto mark = KSImageNamed("accessary_checkmark");
        // Pixel size and scale are both copied, because together they give the size in points that
        // the row reserves.
        return mark ? std::make_shared<KSImage>(mark->pixelWidth(), mark->pixelHeight(),
                                                mark->scale())
                    : nullptr;
    }());
    return *standIn;
}

} // namespace

// The scheme is read once, during construction, and its values are copied into the row's views.
// The row starts without a check accessory, since neither the mark nor its placeholder is set
// here.
TRShadowMenuCell::TRShadowMenuCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : KSSimpleCell(style, std::move(reuseIdentifier)) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    setBackgroundColor(scheme.menuCellBGColor());
    auto selected = std::make_shared<platform::View>();
    selected->setBackgroundColor(scheme.menuCellSelectedBGColor());
    setSelectedBackgroundView(selected);
    platform::Label* title = textLabel();
    title->setFont(scheme.menuCellTitleFont());
    title->setTextColor(scheme.menuCellTitleColor());
    title->setHighlightedTextColor(scheme.menuCellTextColorHL());
    title->setBackgroundColor(platform::Color::clearColor());
    // The subtitle label may be null, depending on the cell style, so its styling is conditional.
    if (platform::Label* subtitle = detailTextLabel()) {
        subtitle->setFont(scheme.menuCellSubtitleFont());
        subtitle->setTextColor(scheme.menuCellSubtitleColor());
        subtitle->setHighlightedTextColor(scheme.menuCellTextColorHL());
        subtitle->setBackgroundColor(platform::Color::clearColor());
    }
    // False here lets a first setChecked(false) get past the early return there and install the
    // placeholder.
    hasInitializedCheckStatus_ = false;
}

std::shared_ptr<TRShadowMenuCell>
TRShadowMenuCell::cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
    const std::string& title, const std::optional<std::string>& subtitle,
    const std::optional<std::string>& iconName, const ImagePtr& buttonImage,
    DidSelectRowBlock didSelect, DidTapButtonBlock didTap) {
    return trsmcCast(
        cellWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
            title, subtitle, iconName, buttonImage, kTrsmcButtonSize, std::move(didSelect),
            std::move(didTap), trsmcMake));
}

// Same row without a subtitle: nullopt goes on to the maker above, which supplies the button size
// and the factory.
std::shared_ptr<TRShadowMenuCell>
TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
    const std::string& title, const std::optional<std::string>& iconName,
    const ImagePtr& buttonImage, DidSelectRowBlock didSelect, DidTapButtonBlock didTap) {
    return cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
        title, std::nullopt, iconName, buttonImage, std::move(didSelect), std::move(didTap));
}

// Takes the icon as a ready image instead of a name, for icons that are not looked up by name.
std::shared_ptr<TRShadowMenuCell>
TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
    const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
    const ImagePtr& buttonImage, DidSelectRowBlock didSelect, DidTapButtonBlock didTap) {
    return trsmcCast(
        cellWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
            title, subtitle, icon, buttonImage, kTrsmcButtonSize, std::move(didSelect),
            std::move(didTap), trsmcMake));
}

// Takes no block for button taps, and so goes through a different inherited maker from the
// variants above.
std::shared_ptr<TRShadowMenuCell>
TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& iconName,
    const ImagePtr& buttonImage, DidSelectRowBlock didSelect) {
    return trsmcCast(initWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlock(
        title, std::nullopt, iconName, buttonImage, kTrsmcButtonSize, std::move(didSelect),
        trsmcMake));
}

std::shared_ptr<TRShadowMenuCell>
TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
    const ImagePtr& buttonImage, DidSelectRowBlock didSelect) {
    return trsmcCast(initWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlock(
        title, subtitle, icon, buttonImage, kTrsmcButtonSize, std::move(didSelect), trsmcMake));
}

// The separator colour is taken from the scheme that is current at the time of the call.
std::shared_ptr<TRShadowMenuCell> TRShadowMenuCell::seperatorLineCell() {
    return trsmcCast(seperatorLineCellWithColor(
        TRUIResourceManager::currentScheme().commonSeperatorLineColor(), trsmcMake));
}

void TRShadowMenuCell::setChecked(bool checked) {
    // Both tests are needed. On a new row whose state is already false, setChecked(false) must
    // still go on to set the placeholder; a second setChecked(false) then stops here and the
    // images are not looked up again.
    if (checked == isChecked() && hasInitializedCheckStatus_)
        return;
    KSSimpleCell::setChecked(checked);
    hasInitializedCheckStatus_ = true;
    setAccessoryViewOfType(checked ? TRShadowMenuCellAccessoryTypeChecked
                                   : TRShadowMenuCellAccessoryTypeUnchecked);
}

void TRShadowMenuCell::setAccessoryViewOfType(uint8_t type) {
    // Sets the normal and highlighted images from one base name: "accessary_edit" also looks up
    // "accessary_edit_hl". A new accessory needs both names to follow this pattern.
    auto images = [this](const std::string& name) {
        setAccessoryViewWithImageHightedImgaeSize(KSImageNamed(name), KSImageNamed(name + "_hl"),
                                                  kTrsmcNaturalSize);
    };
    switch (type) {
    case TRShadowMenuCellAccessoryTypeNone:
        setAccessoryView(nullptr);
        break;
    case TRShadowMenuCellAccessoryTypeIndicator:
        images("accessary_indicator");
        break;
    case TRShadowMenuCellAccessoryTypeEdit:
        images("accessary_edit");
        break;
    case TRShadowMenuCellAccessoryTypeChecked:
        images("accessary_checkmark");
        break;
    case TRShadowMenuCellAccessoryTypeUnchecked:
        // No highlighted image is given, as the placeholder has nothing to show in either state.
        setAccessoryViewWithImageHightedImgaeSize(trsmcClearCheckmarkStandIn(), nullptr,
                                                  kTrsmcNaturalSize);
        break;
    default:
        break;
    }
}
