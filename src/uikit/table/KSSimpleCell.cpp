/*
 * Fills in menu rows and passes on the events of their button or switch. All the content makers
 * end in one general maker, which creates the cell, sets its texts and icons and stores the
 * selection block; the others resolve icon names first or add a button, a switch or a check state
 * afterwards. Separator rows skip that path and carry only a type and a colour. Accessory events
 * go to the event handler while it lives, otherwise to the stored block. The selection block is
 * only stored here, for the menu to run.
 */
#include "uikit/table/KSSimpleCell.h"

#include "foundation/image/KSImageNamed.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

// Presence decides, not content: an empty string still gives the Subtitle style, and only nullopt
// gives Default.
platform::TableViewCellStyle kssStyleFor(const std::optional<std::string>& subtitle) {
    return subtitle ? platform::TableViewCellStyle::Subtitle
                    : platform::TableViewCellStyle::Default;
}

// Never answers null: with no maker, or with one that returns null, a plain KSSimpleCell is made.
// The makers rely on this and use the cell without a check.
std::shared_ptr<KSSimpleCell> kssMake(const KSSimpleCell::CellMaker& make,
                                      platform::TableViewCellStyle style,
                                      const std::string& reuseIdentifier) {
    if (make)
        if (auto cell = make(style, reuseIdentifier))
            return cell;
    return std::make_shared<KSSimpleCell>(style, reuseIdentifier);
}

// The name "home" gives the image "home", or "home_hl" when highlighted. A missing or empty name
// gives no image, without a lookup.
std::shared_ptr<KSImage> kssIconNamed(const std::optional<std::string>& name, bool highlighted) {
    if (!name || name->empty())
        return nullptr;
    return KSImageNamed(highlighted ? *name + "_hl" : *name);
}

} // namespace

KSSimpleCell::KSSimpleCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : KSTableViewCell(style, std::move(reuseIdentifier)) {}

// The subclass part is already destroyed at this point, so only this class's own blocks are
// dropped.
KSSimpleCell::~KSSimpleCell() {
    prepareForDismiss();
}

std::shared_ptr<KSSimpleCell>
KSSimpleCell::cellWithTitleSubtitleIconImageHighLightedIconImageDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
    const ImagePtr& highlightedIcon, DidSelectRowBlock didSelect, const CellMaker& make) {
    // The reuse identifier is empty: the cell is built for one row with its own blocks, not under
    // a shared identifier.
    auto cell = kssMake(make, kssStyleFor(subtitle), std::string());
    cell->textLabel()->setText(title);
    // The style asked for should bring a detail label, but a custom maker may return a cell
    // without one; the subtitle is then left out.
    if (subtitle && cell->detailTextLabel())
        cell->detailTextLabel()->setText(*subtitle);
    // Either image may be null, which leaves the row without that icon.
    cell->imageView()->setImage(icon);
    cell->imageView()->setHighlightedImage(highlightedIcon);
    cell->didSelectRowBlock_ = std::move(didSelect);
    return cell;
}

std::shared_ptr<KSSimpleCell> KSSimpleCell::cellWithTitleSubtitleIconNameDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle,
    const std::optional<std::string>& iconName, DidSelectRowBlock didSelect,
    const CellMaker& make) {
    // One name yields both the normal and the highlighted icon. The image makers below pass null
    // for the highlighted one instead.
    return cellWithTitleSubtitleIconImageHighLightedIconImageDidSelectRowBlock(
        title, subtitle, kssIconNamed(iconName, false), kssIconNamed(iconName, true),
        std::move(didSelect), make);
}

std::shared_ptr<KSSimpleCell>
KSSimpleCell::cellWithTitleIconNameDidSelectRowBlock(const std::string& title,
                                                     const std::optional<std::string>& iconName,
                                                     DidSelectRowBlock didSelect) {
    // Passing nullopt rather than an empty string keeps the Default style, with no subtitle line.
    return cellWithTitleSubtitleIconNameDidSelectRowBlock(title, std::nullopt, iconName,
                                                          std::move(didSelect));
}

std::shared_ptr<KSSimpleCell>
KSSimpleCell::cellWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
    const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
    const ImagePtr& buttonImage, platform::Size buttonSize, DidSelectRowBlock didSelect,
    DidTapButtonBlock didTap, const CellMaker& make) {
    auto cell = initWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlock(
        title, subtitle, icon, buttonImage, buttonSize, std::move(didSelect), make);
    // Stored even when buttonImage was null and no button was made. It then stays unused until a
    // button is added.
    cell->didTapButtonBlock_ = std::move(didTap);
    return cell;
}

std::shared_ptr<KSSimpleCell>
KSSimpleCell::cellWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
    const std::string& title, const std::optional<std::string>& subtitle,
    const std::optional<std::string>& iconName, const ImagePtr& buttonImage,
    platform::Size buttonSize, DidSelectRowBlock didSelect, DidTapButtonBlock didTap,
    const CellMaker& make) {
    auto cell = initWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlock(
        title, subtitle, iconName, buttonImage, buttonSize, std::move(didSelect), make);
    cell->didTapButtonBlock_ = std::move(didTap);
    return cell;
}

// Takes no cell maker, so the result is a plain KSSimpleCell.
std::shared_ptr<KSSimpleCell> KSSimpleCell::
    cellWithTitleSubtitleIconImageSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        bool switchOn, bool turnOnSwitchWhenSelected, DidSelectRowBlock didSelect,
        DidChangeSwitchBlock didChange) {
    auto cell = cellWithTitleSubtitleIconImageHighLightedIconImageDidSelectRowBlock(
        title, subtitle, icon, nullptr, std::move(didSelect));
    // Only stored: selecting the row does not move the switch from within this class. Whoever
    // shows the cell reads the flag and acts on it.
    cell->turnOnSwitchWhenSelected_ = turnOnSwitchWhenSelected;
    cell->didChangeSwitchBlock_ = std::move(didChange);
    // The switch goes in last, when the flag and the change block are already in place.
    cell->setAccessoryViewWithSwitch(switchOn);
    return cell;
}

std::shared_ptr<KSSimpleCell> KSSimpleCell::
    cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, bool switchOn, bool turnOnSwitchWhenSelected,
        DidSelectRowBlock didSelect, DidChangeSwitchBlock didChange) {
    auto cell = cellWithTitleSubtitleIconNameDidSelectRowBlock(title, subtitle, iconName,
                                                               std::move(didSelect));
    // Same steps as in the image version above; the one difference is that the icon name also
    // brings a highlighted icon.
    cell->turnOnSwitchWhenSelected_ = turnOnSwitchWhenSelected;
    cell->didChangeSwitchBlock_ = std::move(didChange);
    cell->setAccessoryViewWithSwitch(switchOn);
    return cell;
}

std::shared_ptr<KSSimpleCell> KSSimpleCell::cellWithTitleSubtitleIconNameCheckedDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle,
    const std::optional<std::string>& iconName, bool checked, DidSelectRowBlock didSelect) {
    auto cell = cellWithTitleSubtitleIconNameDidSelectRowBlock(title, subtitle, iconName,
                                                               std::move(didSelect));
    // Written directly, not through setChecked. No cell maker is passed, so the cell is a plain
    // KSSimpleCell and there is no override to miss.
    cell->checked_ = checked;
    return cell;
}

std::shared_ptr<KSSimpleCell> KSSimpleCell::cellWithTitleSubtitleIconImageCheckedDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
    bool checked, DidSelectRowBlock didSelect) {
    auto cell = cellWithTitleSubtitleIconImageHighLightedIconImageDidSelectRowBlock(
        title, subtitle, icon, nullptr, std::move(didSelect));
    cell->checked_ = checked;
    return cell;
}

// Sets no text, icon or block. The type is what makes isSeperatorLineCell() true and sizeThatFits
// answer a height of 1; the None style keeps the line from lighting up when touched.
std::shared_ptr<KSSimpleCell> KSSimpleCell::seperatorLineCellWithColor(const platform::Color& color,
                                                                       const CellMaker& make) {
    auto cell = kssMake(make, platform::TableViewCellStyle::Default, "seperator");
    cell->type_ = kTypeSeperatorLine;
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(color);
    return cell;
}

// Creates a new cell like the other makers, despite its name. The tap block is left empty for the
// caller to set.
std::shared_ptr<KSSimpleCell>
KSSimpleCell::initWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
    const ImagePtr& buttonImage, platform::Size buttonSize, DidSelectRowBlock didSelect,
    const CellMaker& make) {
    auto cell = cellWithTitleSubtitleIconImageHighLightedIconImageDidSelectRowBlock(
        title, subtitle, icon, nullptr, std::move(didSelect), make);
    // Without an image no accessory is installed, and buttonSize is ignored.
    if (buttonImage)
        cell->setAccessoryViewWithButtonOfImageSize(buttonImage, buttonSize);
    return cell;
}

std::shared_ptr<KSSimpleCell>
KSSimpleCell::initWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlock(
    const std::string& title, const std::optional<std::string>& subtitle,
    const std::optional<std::string>& iconName, const ImagePtr& buttonImage,
    platform::Size buttonSize, DidSelectRowBlock didSelect, const CellMaker& make) {
    // Goes through the name maker, so this version has a highlighted icon where the image version
    // has none.
    auto cell = cellWithTitleSubtitleIconNameDidSelectRowBlock(title, subtitle, iconName,
                                                               std::move(didSelect), make);
    if (buttonImage)
        cell->setAccessoryViewWithButtonOfImageSize(buttonImage, buttonSize);
    return cell;
}

// Releases what the blocks captured, which breaks a cycle if a block holds the cell or its menu.
// May be called repeatedly. The event handler stays set, so accessory events still reach it
// afterwards.
void KSSimpleCell::prepareForDismiss() {
    didSelectRowBlock_ = nullptr;
    didTapButtonBlock_ = nullptr;
    didChangeSwitchBlock_ = nullptr;
}

double KSSimpleCell::heightOfRowThatFitsWidth(double width) const {
    (void)width;
    // Separator rows get -1 as well; their height of 1 comes only from sizeThatFits.
    return -1;
}

platform::Size KSSimpleCell::sizeThatFits(platform::Size size) const {
    // The offered size is ignored: 320 by 44 gives 0 by 1. The width of 0 means the caller has to
    // stretch the line itself.
    if (isSeperatorLineCell())
        return platform::Size{0, 1};
    return KSTableViewCell::sizeThatFits(size);
}

void KSSimpleCell::handleTapButtonAccessoryView(platform::Button& button) {
    // The locked pointer keeps the handler alive during the call. The block is skipped even if
    // set; once the handler is gone, the lock fails and the block is used again.
    if (auto handler = accessoryEventHandler_.lock()) {
        handler->cellDidTapAccessoryButton(*this, button);
        return;
    }
    if (didTapButtonBlock_) {
        // A copy: the block may drop itself through the cell.
        DidTapButtonBlock block = didTapButtonBlock_;
        // The dismiss pointer is null here, so a block must test it before writing.
        block(*this, button, nullptr);
    }
}

void KSSimpleCell::handleChangeSwitchAccessoryView(platform::Switch& theSwitch) {
    // Same precedence as for the button: a living handler takes the event alone.
    if (auto handler = accessoryEventHandler_.lock()) {
        handler->cellDidChangeSwitch(*this, theSwitch);
        return;
    }
    if (didChangeSwitchBlock_) {
        // Copied because the block may replace or clear didChangeSwitchBlock_, which would destroy
        // the function while it runs.
        DidChangeSwitchBlock block = didChangeSwitchBlock_;
        block(*this, theSwitch, nullptr);
    }
}
