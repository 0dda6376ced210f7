/*
 * Answers the table's questions about the layout of the detail screen: the rows of each section,
 * its header and footer texts, its heights and its separator lines. The row counts come from the
 * kind of item, the edit state and the lists the screen holds. Most other answers build on them: a
 * section without rows has no header title, and a header's height depends on whether there is a
 * title. The counts include rows for adding an entry, which lie past the end of the list, so code
 * that looks up a row has to check its number first.
 */
#include <limits>

#include "browser/tags/TRTagContainerView.h"
#include "detail/cells/TRRemindInfoCell.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/config/TRConfigurationsDAO.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"

namespace {

// The height of an ordinary row, and the fallback wherever a row has no content to measure.
constexpr double kDetailRowHeight = 44;
constexpr double kDetailRuleRowHeight = 88;
// The two photo heights apply to custom-property rows that have a picture to show; the photo
// section asks its own view instead.
constexpr double kDetailPhotoRowHeightPhone = 228;
constexpr double kDetailPhotoRowHeightTablet = 404;
// A custom property counts as a photo only if its value type equals this number.
constexpr int32_t kDetailPhotoValueType = 20;

std::optional<std::string> detailSectionLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The style values a feature class or rule shows; none for other items and
// for a class whose prefer type offers no style ids.
std::optional<const TRStyleDictionary*> detailShownStyleValues(const TRItem* item) {
    // The pointer leads into the item and is good only while the item lives. No value means that
    // the section is not shown at all, while an empty dictionary still gives it a row.
    if (const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(item)) {
        auto styles = TRUserFeatureClass::stylesForPreferType(featureClass->preferType());
        // A missing list of style ids and an empty one both count as offering none.
        if (!styles || styles->empty())
            return std::nullopt;
        return &featureClass->baseStyleValues();
    }
    // A rule has no such test: it shows its styles even when there are none yet.
    if (const auto* rule = dynamic_cast<const TRUserFeatureClassRule*>(item))
        return &rule->styleValues();
    return std::nullopt;
}

// Makes the same prefer-type test as detailShownStyleValues, but answers false for a rule: it
// decides whether the sub-item section appears, and that section is for feature classes only.
bool detailFeatureClassOffersStyles(const TRItem* item) {
    const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(item);
    if (!featureClass)
        return false;
    auto styles = TRUserFeatureClass::stylesForPreferType(featureClass->preferType());
    return styles && !styles->empty();
}

} // namespace

// ---- Counts and texts ----

int64_t TRDetailInfoViewController::numberOfSectionsInTableView(platform::TableView& tableView) {
    (void)tableView;
    // Every section is there for any item, and one that does not apply has zero rows. The section
    // numbers thus always match the constants used in the switches.
    return item_ ? TRDetailInfoSectionCount : 0;
}

// Decides which sections are visible, since zero rows hide one. The header title and the header
// and footer heights call this method, so a change here reaches them too.
int64_t TRDetailInfoViewController::tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                                                   int64_t section) {
    // Either item may be null. A dynamic_cast of a null pointer gives null, so the flags below are
    // then simply false.
    const TRItem* item = item_.get();
    bool editing = tableView.isEditing();
    bool featureClass = dynamic_cast<const TRUserFeatureClass*>(item) != nullptr;
    bool rule = dynamic_cast<const TRUserFeatureClassRule*>(item) != nullptr;
    bool parentIsLayer = dynamic_cast<const TRMapGISLayer*>(parentItem_.get()) != nullptr;
    switch (section) {
    case TRDetailInfoSectionTitle:
        return 1;
    case TRDetailInfoSectionImage:
        // Tested before the edit state, so that editing does not bring up a photo row for a
        // feature class or a rule.
        if (featureClass || rule)
            return 0;
        return (hasImage() || editing) ? 1 : 0;
    case TRDetailInfoSectionNotes:
        if (rule)
            return 0;
        // While editing, the row is there even without notes, so that there is a place to enter
        // them.
        return (hasNotes() || editing) ? 1 : 0;
    case TRDetailInfoSectionOperations:
        if (parentIsLayer || editing)
            return 0;
        return int64_t(operations_.size());
    case TRDetailInfoSectionTextContent:
        return dynamic_cast<const TRMapTextOverlay*>(item) ? 1 : 0;
    case TRDetailInfoSectionInformations:
        return int64_t(informations_.size());
    case TRDetailInfoSectionConditionExpression:
        return rule ? 1 : 0;
    case TRDetailInfoSectionStyles: {
        auto styles = detailShownStyleValues(item);
        if (!styles)
            return 0;
        int64_t count = int64_t((*styles)->size());
        // Editing adds one row for a new style; otherwise an empty dictionary still shows a single
        // row. So 3 styles give 4 rows while editing and 3 otherwise, and no styles give 1 row in
        // both cases.
        return editing ? count + 1 : std::max<int64_t>(count, 1);
    }
    case TRDetailInfoSectionFields:
        if (const auto* table = dynamic_cast<const TRUserDataTableItem*>(item))
            return int64_t(table->fieldNames().size());
        return 0;
    case TRDetailInfoSectionSubItems:
        if (!detailFeatureClassOffersStyles(item))
            return 0;
        // A missing list counts as empty. While editing, one more row follows the last entry.
        return int64_t(subitems_ ? subitems_->size() : 0) + (editing ? 1 : 0);
    case TRDetailInfoSectionCustomProperties: {
        int64_t count = int64_t(customProperties_ ? customProperties_->size() : 0);
        // The extra row needs an item that is already in the database and is not a rule. With 2
        // properties, a stored item shows 3 rows while editing, and one not yet stored shows 2.
        if (editing && item && item->isInDB() && !rule)
            ++count;
        return count;
    }
    case TRDetailInfoSectionParameters:
        return parentIsLayer ? 0 : int64_t(parameters_.size());
    case TRDetailInfoSectionTags:
        if (hasTag())
            return 1;
        // Without tags the row appears only while editing, and not for a fixed sub-item or a rule.
        return (editing && !isFixedSubitem_ && !rule) ? 1 : 0;
    case TRDetailInfoSectionAssociatedFeatureClass: {
        if (!dynamic_cast<const TRClassifiedItem*>(item))
            return 0;
        auto type = TRItemTypeOfClass(item->itemClass());
        // An item whose type is 0 or subordinate gets no row, even while editing.
        if (type == 0 || TRItemTypeIsSubordinate(type))
            return 0;
        return (associatedFeatureClass_ || editing) ? 1 : 0;
    }
    case TRDetailInfoSectionClassRelations:
        // These rows disappear while editing, and other kinds of item never have them.
        return (featureClass && !editing) ? int64_t(relationCellIDs_.size()) : 0;
    case TRDetailInfoSectionParent:
        if (rule || !parentItem_ || !parentItem_->isInDB())
            return 0;
        // A stored parent is shown only if its ID is 1 or above 10000: 10001 gets a row, 10000
        // does not.
        return (parentItem_->itemID() > 10000 || parentItem_->itemID() == 1) ? 1 : 0;
    case TRDetailInfoSectionLinks: {
        if (!item || !item->isInDB() || rule)
            return 0;
        // Annotations are limited to the two types below; any other stored item that is not a rule
        // passes without this test.
        if (const auto* annotation = dynamic_cast<const TRMapAnnotation*>(item)) {
            auto type = annotation->annotationType();
            if (type != TRAnnotationTypeUserPlacemark && type != TRAnnotationTypeSearchResult)
                return 0;
        }
        // One row more than there are links, in or out of editing, so an item without links still
        // has one row here.
        return int64_t(linkInfos_.size()) + 1;
    }
    case TRDetailInfoSectionBottom:
        return 1;
    default:
        return 0;
    }
}

std::optional<std::string>
TRDetailInfoViewController::tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                             int64_t section) {
    // Keeps a hidden section from leaving its heading behind. It also means that the cases below
    // run only for sections that have rows.
    if (tableViewNumberOfRowsInSection(tableView, section) == 0)
        return std::nullopt;
    const TRItem* item = item_.get();
    switch (section) {
    case TRDetailInfoSectionNotes:
        // The notes of a route step are headed as an instruction; the rows are counted in the same
        // way as for other items.
        return detailSectionLocalized(dynamic_cast<const TRMapDirectionStepAnnotation*>(item)
                                          ? "Detail_Title_Instruction"
                                          : "Detail_Title_Notes");
    case TRDetailInfoSectionTextContent:
        return detailSectionLocalized("Detail_Title_Text_Content");
    case TRDetailInfoSectionConditionExpression:
        return detailSectionLocalized("PropertyDetail_Condition_Section_Expression_Header");
    case TRDetailInfoSectionStyles:
        if (dynamic_cast<const TRUserFeatureClass*>(item))
            return detailSectionLocalized("Detail_Header_Title_FeatureClassBasicStyles");
        if (dynamic_cast<const TRUserFeatureClassRule*>(item))
            return detailSectionLocalized("Detail_Header_Title_FeatureClassStyles");
        return std::nullopt;
    case TRDetailInfoSectionFields:
        return detailSectionLocalized("Detail_Title_Fields");
    case TRDetailInfoSectionSubItems:
        return detailSectionLocalized(dynamic_cast<const TRUserFeatureClass*>(item)
                                          ? "Detail_Header_Title_ConditionalStyle"
                                          : "Detail_Header_Title_SubItems");
    case TRDetailInfoSectionCustomProperties:
        return detailSectionLocalized("Detail_Title_CustomProperty");
    case TRDetailInfoSectionTags:
        return detailSectionLocalized("Detail_Title_Tags");
    case TRDetailInfoSectionAssociatedFeatureClass:
        return detailSectionLocalized("Detail_Header_Title_Associated_FeatureClass");
    case TRDetailInfoSectionClassRelations:
        return detailSectionLocalized("ClassRelation_Section_Header");
    case TRDetailInfoSectionParent:
        // The heading follows the kind of parent, and a parent that is neither a category nor a
        // layer gets the general one.
        if (dynamic_cast<const TRUserCategory*>(parentItem_.get()))
            return detailSectionLocalized("Detail_Cell_Title_Folder");
        if (dynamic_cast<const TRMapGISLayer*>(parentItem_.get()))
            return detailSectionLocalized("Detail_Cell_Title_Layer");
        return detailSectionLocalized("Detail_Cell_Title_Parent");
    // Sections without a case, such as operations, parameters and links, show their rows without a
    // title.
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRDetailInfoViewController::tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                             int64_t section) {
    (void)tableView;
    switch (section) {
    case TRDetailInfoSectionClassRelations:
        return detailSectionLocalized("ClassRelation_Section_Footer");
    case TRDetailInfoSectionConditionExpression:
        return detailSectionLocalized("PropertyDetail_Condition_Section_Expression_Footer");
    case TRDetailInfoSectionTextContent:
        // This footer comes and goes with the edit state, so the section's footer height changes
        // with it.
        if (isEditing())
            return detailSectionLocalized("Detail_Edit_Text_Content_MSG");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// ---- Heights ----

double TRDetailInfoViewController::tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                                                     int64_t section) {
    // The smallest positive height: no gap above the title, yet not the
    // table's default height that 0 would mean.
    if (section == TRDetailInfoSectionTitle)
        return std::numeric_limits<double>::min();
    if (section == TRDetailInfoSectionImage || section == TRDetailInfoSectionBottom)
        return 0;
    if (tableViewNumberOfRowsInSection(tableView, section) == 0)
        return 0;
    auto title = tableViewTitleForHeaderInSection(tableView, section);
    // A titled section gets 30, and one without a title gets 15 as a plain gap. Notes with a row
    // thus get 30 and links 15; a title that is an empty string counts as none.
    return (title && !title->empty()) ? 30 : 15;
}

double TRDetailInfoViewController::tableViewHeightForFooterInSection(platform::TableView& tableView,
                                                                     int64_t section) {
    if (section == TRDetailInfoSectionTitle || section == TRDetailInfoSectionBottom)
        return 0;
    auto footer = tableViewTitleForFooterInSection(tableView, section);
    // A footer with text leaves its height to the base class. Without text it is only a gap of 10
    // below a section that has rows.
    if (footer && !footer->empty())
        return TRBasicTableViewController::tableViewHeightForFooterInSection(tableView, section);
    return tableViewNumberOfRowsInSection(tableView, section) > 0 ? 10 : 0;
}

// Sections filled by a view of their own ask that view how high it must be at the table's width,
// so those views have to exist before the table asks. The other rows have fixed heights, apart
// from route steps and the reminder, which are measured by the code that belongs to their cells.
double TRDetailInfoViewController::tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                                    platform::IndexPath indexPath) {
    double width = tableView.bounds().width;
    switch (indexPath.section) {
    case TRDetailInfoSectionTitle:
        return titleView_->bestHeightThatFitsWidth(width);
    case TRDetailInfoSectionImage:
        return imageContentView_->bestHeightThatFitsWidth(width);
    case TRDetailInfoSectionNotes:
        return noteView_->bestHeightThatFitsWidth(width);
    case TRDetailInfoSectionTextContent:
        return textContentView_->bestHeightThatFitsWidth(width);
    case TRDetailInfoSectionInformations: {
        // A row number outside the list gets the ordinary height instead of reading past the end.
        if (indexPath.row < 0 || size_t(indexPath.row) >= informations_.size())
            return kDetailRowHeight;
        const auto& row = informations_[size_t(indexPath.row)];
        auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item_);
        const auto& binding = TRDetailStepCellBindingBound();
        // Only a step row of a route is measured, and only if a measuring function has been bound.
        // In all other cases the row keeps the ordinary height.
        if (row->cellID() != TRDetailCellIDDirectionStep || !route || !binding.bestHeight)
            return kDetailRowHeight;
        const auto& steps = route->steps();
        // The step is found by the row's stored value, as when it is tapped, and not by its place
        // in the section. That value is checked against the route's present steps first.
        if (row->intValue() < 0 || size_t(row->intValue()) >= steps.size())
            return kDetailRowHeight;
        return binding.bestHeight(width, *steps[size_t(row->intValue())], true);
    }
    case TRDetailInfoSectionConditionExpression:
        return expressionEditView_->bestHeightThatFitsWidth(width);
    case TRDetailInfoSectionSubItems: {
        // Only the rules of a feature class are taller. With 2 rules, rows 0 and 1 are 88 high,
        // and the row added while editing, row 2, is 44.
        bool ruleRow = dynamic_cast<const TRUserFeatureClass*>(item_.get()) && subitems_ &&
                       indexPath.row < int64_t(subitems_->size());
        return ruleRow ? kDetailRuleRowHeight : kDetailRowHeight;
    }
    case TRDetailInfoSectionCustomProperties: {
        // The row for adding a property lies past the end of the list, so this test must come
        // before the lookup.
        if (!customProperties_ || indexPath.row >= int64_t(customProperties_->size()))
            return kDetailRowHeight;
        const auto& relation = (*customProperties_)[size_t(indexPath.row)];
        bool photo = relation && relation->property() &&
                     relation->property()->valueType() == kDetailPhotoValueType;
        // A photo property is shown large once it has an image; an image ID of 0 means that it has
        // none.
        bool shown = photo && relation->imageIDValue() != 0;
        // For a feature class, a property without an image ID may still have a document item. It
        // is looked up by the address of the relation, so an equal copy of the relation would not
        // be found.
        if (photo && !shown && dynamic_cast<const TRUserFeatureClass*>(item_.get()))
            shown = featureClassPropertyDocumentItems_.contains(relation.get());
        // A photo property with no picture takes no more room than any other property.
        if (!shown)
            return kDetailRowHeight;
        return platform::currentDevice().isTablet ? kDetailPhotoRowHeightTablet
                                                  : kDetailPhotoRowHeightPhone;
    }
    case TRDetailInfoSectionParameters: {
        if (indexPath.row < int64_t(parameters_.size()) &&
            parameters_[size_t(indexPath.row)] == TRDetailCellIDReminder) {
            const auto* remind = dynamic_cast<const TRRemindSupportItem*>(item_.get());
            // An item that does not support reminders counts as one with its reminder off. The
            // cell works out the height from that state and is given the ordinary height for the
            // disabled one.
            return TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(
                remind && remind->isRemindEnable(), kDetailRowHeight);
        }
        return kDetailRowHeight;
    }
    case TRDetailInfoSectionTags:
        // The same two states in which the tag row can exist: the item has tags, or the table is
        // being edited.
        if (hasTag() || tableView.isEditing())
            return tagContainerView_->bestHeightThatFitsWidth(width);
        return 0;
    case TRDetailInfoSectionBottom:
        return 0;
    default:
        return kDetailRowHeight;
    }
}

// Goes by the section and the kind of item alone, without counting rows, so true does not mean
// that the section has anything to show.
bool TRDetailInfoViewController::tableViewShowSperatorLineInHeaderOfSection(
    platform::TableView& tableView, int64_t section) {
    (void)tableView;
    const TRItem* item = item_.get();
    switch (section) {
    case TRDetailInfoSectionOperations:
    case TRDetailInfoSectionInformations:
    case TRDetailInfoSectionSubItems:
    case TRDetailInfoSectionCustomProperties:
    case TRDetailInfoSectionParameters:
    case TRDetailInfoSectionTags:
    case TRDetailInfoSectionAssociatedFeatureClass:
    case TRDetailInfoSectionClassRelations:
    case TRDetailInfoSectionParent:
    case TRDetailInfoSectionLinks:
        // In this group only the class relations depend on the item, which must be a feature
        // class; the other sections always have the line.
        return section != TRDetailInfoSectionClassRelations ||
               dynamic_cast<const TRUserFeatureClass*>(item);
    case TRDetailInfoSectionConditionExpression:
        return dynamic_cast<const TRUserFeatureClassRule*>(item) != nullptr;
    case TRDetailInfoSectionStyles:
        return dynamic_cast<const TRUserFeatureClass*>(item) != nullptr;
    case TRDetailInfoSectionFields:
        return dynamic_cast<const TRUserDataTableItem*>(item) != nullptr;
    // The title, photo, notes, text content and closing sections, among others, have no line.
    default:
        return false;
    }
}
