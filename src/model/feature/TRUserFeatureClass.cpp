/*
 * Implements the in-memory behaviour of a feature class: the tables that turn a prefer type into a
 * title and a list of offered styles, the comparison of two classes by content, the questions
 * asked of its styles, rules and fields, and the choice of its icon. Style questions look at
 * baseStyleValues_ and then walk rules_, so both places must be handled when a style changes
 * meaning. Icons are tried in order: the user icon, a thumbnail drawn from the base styles, a
 * bundled image. No method here takes a lock itself.
 */
#include "model/feature/TRUserFeatureClass.h"

#include <array>
#include <iterator>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringSearch.h"
#include "model/expression/DTExpression.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Bundle.h"

TRUserFeatureClass::TRUserFeatureClass() {
    // This sets capacity only; the lists still start empty, so a new class has no conditional
    // styles.
    rules_.reserve(16);
    tags_.reserve(8);
    customPropertyRelations_.reserve(16);
}

const TRItemClass& TRUserFeatureClass::classObject() {
    // Being a local static, this is built on the first call, and the parent's classObject() is
    // called as part of that, so the order in which files initialise their globals does not
    // matter.
    static const TRItemClass cls{"TRUserFeatureClass", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserFeatureClass>};
    return cls;
}

namespace {

struct PreferTypeRow {
    TRFeatureClassPreferType type;
    const char* name;
};

// Each name is the tail of a localization key: "Point" is looked up as
// "FeatureClass_PreferType_Opt_Point", so renaming one loses its translation. None has a title
// here although allValidPreferTypes leaves it out.
constexpr std::array<PreferTypeRow, 9> kPreferTypes = {{
    {TRFeatureClassPreferTypeNone, "None"},
    {TRFeatureClassPreferTypePoint, "Point"},
    {TRFeatureClassPreferTypeLine, "Line"},
    {TRFeatureClassPreferTypePolygon, "Polygon"},
    {TRFeatureClassPreferTypeShape, "Shape"},
    {TRFeatureClassPreferTypeCircle, "Circle"},
    {TRFeatureClassPreferTypeRegion, "Region"},
    {TRFeatureClassPreferTypeTextOverlay, "TextOverlay"},
    {TRFeatureClassPreferTypePureData, "PureData"},
}};

// Callers receive the ids in this order, which is not numeric: 123 comes before 121 and 144 before
// 131. Sorting the list would change what they get.
constexpr TRFeatureStyleID kPointStyles[] = {110, 111, 112, 113, 120, 123, 121, 122, 130,
                                             144, 131, 140, 141, 142, 150, 151, 152};
constexpr TRFeatureStyleID kLineStyles[] = {210, 211, 212, 213, 220, 221,
                                            231, 232, 233, 234, 235, 230};
constexpr TRFeatureStyleID kAreaStyles[] = {310, 311, 312, 313, 320, 321, 322, 330, 331, 332, 333};
constexpr TRFeatureStyleID kTextStyles[] = {400, 403, 409, 410, 404, 405, 406, 407, 408};

// Numbers compare by value whatever kind they were made with.
bool numbersEqual(const platform::Value& a, const platform::Value& b) {
    // One floating operand is enough to compare both as doubles, so integer 3 equals 3.0. Integers
    // beyond 2^53 may be rounded on this path, and NaN equals nothing, itself included.
    if (a.isFloatingNumber() || b.isFloatingNumber())
        return a.doubleValue() == b.doubleValue();
    // The kind is tested before the signed read, because an unsigned value above the int64 range
    // could otherwise look negative.
    bool aNegative = !a.isUnsignedNumber() && !a.isBoolNumber() && a.int64Value() < 0;
    bool bNegative = !b.isUnsignedNumber() && !b.isBoolNumber() && b.int64Value() < 0;
    // Signs are settled before the unsigned comparison below; there -1 would have the same bits as
    // 18446744073709551615 and the two would pass as equal.
    if (aNegative || bNegative)
        return aNegative == bNegative && a.int64Value() == b.int64Value();
    return a.uint64Value() == b.uint64Value();
}

// Compares position by position, so the same elements in another order are unequal. Elements reach
// the callback as they are, null pointers included.
template <typename T, typename Equal>
bool arraysEqual(const std::vector<T>& a, const std::vector<T>& b, Equal equal) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

const std::set<TRFeatureClassPreferType>& TRUserFeatureClass::allValidPreferTypes() {
    // Allocated once and never freed, so the returned reference stays valid even during exit. A
    // new prefer type has to be added here, in kPreferTypes and in the switch of
    // stylesForPreferType.
    static const auto* types = new std::set<TRFeatureClassPreferType>{1, 2, 3, 4, 5, 6, 7, 100};
    return *types;
}

std::optional<std::string> TRUserFeatureClass::titleForPreferType(uint64_t preferType) {
    for (const PreferTypeRow& row : kPreferTypes) {
        // The 8-bit code is widened for this comparison, so 257 matches no row instead of wrapping
        // round to 1.
        if (row.type == preferType)
            return platform::Bundle::main()->localizedStringForKeyValueTable(
                std::string("FeatureClass_PreferType_Opt_") + row.name, std::nullopt);
    }
    return std::nullopt;
}

std::optional<std::vector<TRFeatureStyleID>>
TRUserFeatureClass::stylesForPreferType(uint64_t preferType) {
    switch (preferType) {
    case TRFeatureClassPreferTypePoint:
        return std::vector<TRFeatureStyleID>(std::begin(kPointStyles), std::end(kPointStyles));
    case TRFeatureClassPreferTypeLine:
        return std::vector<TRFeatureStyleID>(std::begin(kLineStyles), std::end(kLineStyles));
    // These four share one list, and they are the same codes that preferTypeIsKindOfCloseShape
    // accepts; keep the two in step.
    case TRFeatureClassPreferTypePolygon:
    case TRFeatureClassPreferTypeShape:
    case TRFeatureClassPreferTypeCircle:
    case TRFeatureClassPreferTypeRegion:
        return std::vector<TRFeatureStyleID>(std::begin(kAreaStyles), std::end(kAreaStyles));
    case TRFeatureClassPreferTypeTextOverlay:
        return std::vector<TRFeatureStyleID>(std::begin(kTextStyles), std::end(kTextStyles));
    case TRFeatureClassPreferTypePureData:
        return std::vector<TRFeatureStyleID>{};
    default:
        return std::nullopt;
    }
}

bool TRUserFeatureClass::preferTypeIsKindOfCloseShape(uint64_t preferType) {
    // Relies on the closed shapes having the adjacent codes 3 to 6. A type given a code in that
    // range would count as closed too.
    return preferType >= TRFeatureClassPreferTypePolygon &&
           preferType <= TRFeatureClassPreferTypeRegion;
}

bool TRUserFeatureClass::styleValuesIsEqualToStyleValues(const TRStyleDictionary* a,
                                                         const TRStyleDictionary* b) {
    size_t countA = a ? a->size() : 0;
    size_t countB = b ? b->size() : 0;
    if (countA == 0 && countB == 0)
        return true;
    if (countA != countB)
        return false;
    // Equal, non-zero counts mean that neither pointer is null here. Ids are unique within a
    // dictionary, so finding each entry of a in b is enough and b needs no walk of its own.
    for (const auto& [styleID, value] : *a) {
        auto other = b->find(styleID);
        if (value.isNumber()) {
            // The end test comes first, so a missing id is never dereferenced.
            if (!KSExpect(other != b->end() && other->second.isNumber()))
                return false;
            if (!numbersEqual(value, other->second))
                return false;
        } else if (value.isString()) {
            if (!KSExpect(other != b->end() && other->second.isString()))
                return false;
            if (value.string() != other->second.string())
                return false;
        } else {
            // Other kinds of value have no comparison here and make the dictionaries unequal.
            return false;
        }
    }
    return true;
}

bool TRUserFeatureClass::featureClassIsEqualToFeatureClass(const TRUserFeatureClass* a,
                                                           const TRUserFeatureClass* b) {
    if (!a || !b)
        return a == b;
    using KSString::stringIsEqualToString;
    // The item id is not part of the comparison, so two classes with different ids but the same
    // content are equal. Tags are compared in order.
    return stringIsEqualToString(a->title(), b->title()) &&
           stringIsEqualToString(a->subtitle(), b->subtitle()) &&
           stringIsEqualToString(a->guid_, b->guid_) && a->iconID_ == b->iconID_ &&
           a->preferType_ == b->preferType_ && stringIsEqualToString(a->notes_, b->notes_) &&
           a->tags_ == b->tags_ &&
           styleValuesIsEqualToStyleValues(&a->baseStyleValues_, &b->baseStyleValues_) &&
           arraysEqual(a->rules_, b->rules_,
                       [](const auto& x, const auto& y) {
                           return TRUserFeatureClassRule::ruleIsEqualToRule(x.get(), y.get());
                       }) &&
           arraysEqual(a->customPropertyRelations_, b->customPropertyRelations_,
                       [](const auto& x, const auto& y) {
                           return TRPropertyRelationItem::relationIsEqualToRelation(x.get(),
                                                                                    y.get());
                       });
}

bool TRUserFeatureClass::hasScriptCustomProperties() const {
    for (const auto& relation : customPropertyRelations_) {
        if (relation && relation->property() &&
            relation->property()->valueType() == TRPropertyValueTypeScript)
            return true;
    }
    return false;
}

std::shared_ptr<TRPropertyRelationItem>
TRUserFeatureClass::firstPrivatePropertyNamed(std::string_view name) const {
    // Slots without a relation or definition are passed over. When two fields share a name, the
    // one earlier in the list is returned.
    for (const auto& relation : customPropertyRelations_) {
        if (relation && relation->property() && relation->property()->name() == name)
            return relation;
    }
    return nullptr;
}

std::optional<std::set<std::string>> TRUserFeatureClass::allRuleReferNames() const {
    // No rules gives nil, while rules that refer to no variable give an empty set, so a caller can
    // tell the two apart.
    if (rules_.empty())
        return std::nullopt;
    std::set<std::string> names;
    for (const auto& rule : rules_) {
        if (!rule || !rule->expression())
            continue;
        if (auto referred = rule->expression()->allReferredVariableNames())
            names.insert(referred->begin(), referred->end());
    }
    return names;
}

bool TRUserFeatureClass::maybeTrueValueForBooleanFeatureStyleOfID(TRFeatureStyleID styleID) const {
    if (baseStyleValues_.booleanStyleForID(styleID))
        return true;
    // Conditions are not evaluated, so true means only that the style is possible; a particular
    // item may still end up without it.
    for (const auto& rule : rules_) {
        if (rule && rule->styleValues().booleanStyleForID(styleID))
            return true;
    }
    return false;
}

std::set<uint64_t> TRUserFeatureClass::allPlaceIconIDsUsedByStyle() const {
    std::set<uint64_t> ids;
    // An id of 0 means no icon and is kept out of the set.
    if (uint64_t iconID = baseStyleValues_.imageIDStyleForID(TRFeatureStyleIDPlaceIcon))
        ids.insert(iconID);
    for (const auto& rule : rules_) {
        if (rule)
            ids.merge(rule->allPlaceIconIDsUsedByStyle());
    }
    return ids;
}

bool TRUserFeatureClass::removeAllPlaceIconStylesThatUsesIconOfID(uint64_t iconID) {
    // Since 0 means no icon, it must not be matched against stored values.
    if (iconID == 0)
        return false;
    bool removed = false;
    auto removeFrom = [&](TRStyleDictionary& values) {
        // The presence test ensures that only a stored entry is erased and reported as removed.
        if (values.count(TRFeatureStyleIDPlaceIcon) &&
            values.imageIDStyleForID(TRFeatureStyleIDPlaceIcon) == iconID) {
            values.erase(TRFeatureStyleIDPlaceIcon);
            removed = true;
        }
    };
    removeFrom(baseStyleValues_);
    // Rules are edited in place through their shared pointers, so other holders of the same rule
    // see the change.
    for (const auto& rule : rules_) {
        if (rule)
            removeFrom(rule->styleValues());
    }
    return removed;
}

std::shared_ptr<KSImage> TRUserFeatureClass::iconImageForUsageSide(uint16_t usage,
                                                                   double side) const {
    if (iconID_ != 0) {
        std::shared_ptr<TRUserImage> icon =
            TRUserImage::imageWithIDForUsageUseCache(iconID_, usage, true);
        std::shared_ptr<KSImage> image = icon ? icon->image() : nullptr;
        // A user icon that cannot be loaded shows the unknown image; it does not fall through to
        // the thumbnail, which is for classes with no icon set.
        return image ? image : TRBundleImageNamed("list_icon_unknown");
    }
    // contentThumbnailForSize has its own bundled fallback, so the defaults below are reached only
    // when that returns nil as well.
    std::shared_ptr<KSImage> thumbnail = contentThumbnailForSize(side, side);
    if (thumbnail)
        return thumbnail;
    return usage == TRUserImageUsageGrid ? defaultIconImageForGrid() : defaultIconImageForList();
}

std::shared_ptr<KSImage> TRUserFeatureClass::iconImageForList() const {
    return iconImageForUsageSide(TRUserImageUsageList, 30);
}

std::shared_ptr<KSImage> TRUserFeatureClass::iconImageForGrid() const {
    return iconImageForUsageSide(TRUserImageUsageGrid, 60);
}

std::shared_ptr<KSImage> TRUserFeatureClass::defaultIconImageForList() const {
    return TRBundleImageNamed("list_icon_featureclass");
}

std::shared_ptr<KSImage> TRUserFeatureClass::defaultIconImageForGrid() const {
    return TRBundleImageNamed("list_icon_featureclass");
}

std::shared_ptr<KSImage> TRUserFeatureClass::contentThumbnailForSize(double width,
                                                                     double height) const {
    (void)height;
    // Only the width counts: 30 from the list takes the list badge, 60 from the grid the grid
    // badge. The limit of 45 is also where the composed thumbnail switches its background size, so
    // change both together.
    std::shared_ptr<KSImage> image = TRFeatureClassComposedThumbnail(
        baseStyleValues_, width,
        width > 45 ? "grid_icon_featureclass_bg_icon" : "list_icon_featureclass_bg_icon");
    return image ? image : TRBundleImageNamed("list_icon_featureclass");
}
