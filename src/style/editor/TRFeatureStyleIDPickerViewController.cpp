/*
 * Lists feature styles in two table sections and reports the one the user picks. Both lists are
 * filled in the constructor and do not change afterwards. Filling a cell, allowing a selection and
 * handling a pick all turn the row into a style through styleIDAtIndexPath, so they agree on which
 * style a row means. Excluded styles stay visible but dimmed, and they are refused both before and
 * during selection. A pick goes to the delegate if it is still alive, otherwise to the pick block.
 */
#include "style/editor/TRFeatureStyleIDPickerViewController.h"

#include "model/feature/TRUserFeatureClass.h"
#include "model/style/TRFeatureStyle.h"
#include "model/style/TRFeatureStyleIcons.h"
#include "platform/Bundle.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

std::string stylePickerLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

std::shared_ptr<TRFeatureStyleIDPickerViewController>
TRFeatureStyleIDPickerViewController::controllerWithPreferTypeExcludedStyleIDsDelegate(
    uint8_t preferType, const platform::IndexSet& excludedStyleIDs, const Delegate& delegate) {
    return std::make_shared<TRFeatureStyleIDPickerViewController>(preferType, excludedStyleIDs,
                                                                  delegate);
}

// The delegate is held weakly, so the caller has to keep it alive for as long as it wants picks
// reported to it.
TRFeatureStyleIDPickerViewController::TRFeatureStyleIDPickerViewController(
    uint8_t preferType, platform::IndexSet excludedStyleIDs, const Delegate& delegate)
    : preferType_(preferType), excludedStyleIDs_(std::move(excludedStyleIDs)),
      delegate_(delegate), behaviorStyles_{TRFeatureStyleIDTappable, TRFeatureStyleIDNeatCallout},
      styles_(TRUserFeatureClass::stylesForPreferType(preferType)) {
    setTitle(stylePickerLocalized("FeatureStyleID_Picker_Title"));
    setShortTitle(stylePickerLocalized("Back"));
}

// Zero means no style. It is the answer for a negative row, a row past the end, a missing style
// list and a section other than 0 or 1. With two behaviour styles, section 0 row 1 gives the
// second of them and row 2 gives 0.
uint32_t
TRFeatureStyleIDPickerViewController::styleIDAtIndexPath(platform::IndexPath indexPath) const {
    if (indexPath.row < 0)
        return 0;
    size_t row = size_t(indexPath.row);
    if (indexPath.section == 0)
        return row < behaviorStyles_.size() ? behaviorStyles_[row] : 0;
    if (indexPath.section == 1)
        return styles_ && row < styles_->size() ? (*styles_)[row] : 0;
    return 0;
}

int64_t TRFeatureStyleIDPickerViewController::numberOfSectionsInTableView(platform::TableView&) {
    return 2;
}

// The counts come from the same vectors that styleIDAtIndexPath reads, so the two stay in step. A
// missing style list gives an empty section, not an error.
int64_t TRFeatureStyleIDPickerViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                             int64_t section) {
    if (section == 0)
        return int64_t(behaviorStyles_.size());
    if (section == 1)
        return styles_ ? int64_t(styles_->size()) : 0;
    return 0;
}

std::optional<std::string>
TRFeatureStyleIDPickerViewController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                       int64_t section) {
    if (section == 0)
        return stylePickerLocalized("FeatureStyleID_Picker_SectionBehavior_Header");
    if (section == 1)
        return stylePickerLocalized("FeatureStyleID_Picker_SectionStyle_Header");
    return std::nullopt;
}

std::optional<std::string>
TRFeatureStyleIDPickerViewController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                       int64_t section) {
    if (section == 0)
        return stylePickerLocalized("FeatureStyleID_Picker_SectionBehavior_Footer");
    if (section == 1)
        return stylePickerLocalized("FeatureStyleID_Picker_SectionStyle_Footer");
    return std::nullopt;
}

std::shared_ptr<platform::TableViewCell>
TRFeatureStyleIDPickerViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    // A recycled cell still carries the colours, alpha and selection style of its last row. That
    // is why both the excluded and the normal value are written below, and not only the excluded
    // one. An empty queue or a cell of another type yields null, and a new cell is made.
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, 1,
                                              kReuseIdentifier, nullptr);
    uint32_t styleID = styleIDAtIndexPath(indexPath);
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    bool excluded = excludedStyleIDs_.count(styleID) != 0;
    cell->textLabel()->setText(TRFeatureStyle::titleForStyleOfID(styleID).value_or(""));
    cell->detailTextLabel()->setText(TRFeatureStyle::descriptionForStyleOfID(styleID).value_or(""));
    cell->textLabel()->setTextColor(excluded ? scheme.cellDisabledTitleColor()
                                             : scheme.cellDefaultTitleColor());
    cell->detailTextLabel()->setTextColor(excluded ? scheme.cellDisabledTitleColor()
                                                   : scheme.cellSubtitleColor());
    if (auto* icon = cell->imageView()) {
        icon->setImage(TRFeatureStyleIconForStyleOfID(styleID));
        icon->setHighlightedImage(TRFeatureStyleHightlightedIconForStyleOfID(styleID));
        icon->setAlpha(excluded ? 0.2 : 1.0);
    }
    cell->setSelectionStyle(excluded ? platform::TableViewCellSelectionStyle::None
                                     : platform::TableViewCellSelectionStyle::Default);
    return cell;
}

std::optional<platform::IndexPath>
TRFeatureStyleIDPickerViewController::tableViewWillSelectRowAtIndexPath(
    platform::TableView&, platform::IndexPath indexPath) {
    // Returning no index path tells the table to refuse the selection; other rows are passed back
    // unchanged.
    if (excludedStyleIDs_.count(styleIDAtIndexPath(indexPath)) != 0)
        return std::nullopt;
    return indexPath;
}

void TRFeatureStyleIDPickerViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    // Deselecting comes before the checks, so the highlight goes away even when the pick is then
    // refused.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    uint32_t styleID = styleIDAtIndexPath(indexPath);
    // A disabled row never gets here through a tap; a direct call is refused too.
    if (styleID == 0 || excludedStyleIDs_.count(styleID) != 0)
        return;
    auto keep = sharedScreen(); // the delegate may drop the last reference
    // The block runs only when no delegate was set or it has been destroyed, so one pick is not
    // reported twice. The locked pointer also keeps the delegate alive during its own callback.
    if (auto d = delegate())
        d->vcDidPickFeatureStyleOfID(*this, styleID);
    else if (pickBlock_)
        pickBlock_(*this, styleID);
}
