#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserNonMapItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/style/TRFeatureStyle.h"

struct TRStyleSetExtraParam;

// The geometry a feature class is meant for; it decides which styles the
// style editor offers.
using TRFeatureClassPreferType = uint8_t;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypeNone = 0;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypePoint = 1;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypeLine = 2;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypePolygon = 3;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypeShape = 4;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypeCircle = 5;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypeRegion = 6;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypeTextOverlay = 7;
inline constexpr TRFeatureClassPreferType TRFeatureClassPreferTypePureData = 100;

// A stored, user-defined class of items: its prefer type, the base styles
// every member gets, the ordered conditional rules, its fields (private
// properties with their defaults), notes, tags and icon.
class TRUserFeatureClass : public TRUserNonMapItem, public TRContentThumbnailSupportItem {
public:
    using Rules = std::vector<std::shared_ptr<TRUserFeatureClassRule>>;
    using Relations = std::vector<std::shared_ptr<TRPropertyRelationItem>>;

    TRUserFeatureClass();

    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // 1-7 and 100; None is no valid type of a stored class.
    static const std::set<TRFeatureClassPreferType>& allValidPreferTypes();
    // Localized; nil for unknown codes.
    static std::optional<std::string> titleForPreferType(uint64_t preferType);
    // The style ids offered for the type, in the editor's order: an empty
    // list for pure data, nil for None and unknown codes.
    static std::optional<std::vector<TRFeatureStyleID>> stylesForPreferType(uint64_t preferType);
    // The narrower lists the conversion to data model 2.6 keeps; the
    // Boolean only marks that variant.
    static std::optional<std::vector<TRFeatureStyleID>>
    stylesForPreferTypeForVersion_2_6(uint8_t preferType, bool forVersion_2_6);
    // Polygons, shapes, circles and regions.
    static bool preferTypeIsKindOfCloseShape(uint64_t preferType);

    // Nil and an empty dictionary are equal; numbers compare as numbers,
    // texts as texts. A missing or differently typed entry is logged.
    static bool styleValuesIsEqualToStyleValues(const TRStyleDictionary* a,
                                                const TRStyleDictionary* b);
    // Every stored field in order, the rules and fields position by
    // position; two nulls are equal.
    static bool featureClassIsEqualToFeatureClass(const TRUserFeatureClass* a,
                                                  const TRUserFeatureClass* b);
    // A small picture of the styles (size in points, at the screen's
    // scale); nil when the dictionary holds no style that can be drawn.
    static std::shared_ptr<KSImage> thumbnailOfStyleValuesForSize(const TRStyleDictionary& values,
                                                                  double width, double height);

    bool hasConditionalStyles() const { return !rules_.empty(); }
    // A field whose definition is a script.
    bool hasScriptCustomProperties() const;
    // Exact comparison of the definition's name.
    std::shared_ptr<TRPropertyRelationItem> firstPrivatePropertyNamed(std::string_view name) const;
    // The variables every rule's condition refers to; nil without rules.
    std::optional<std::set<std::string>> allRuleReferNames() const;
    // The base styles overlaid by the styles of every rule whose condition
    // holds for the stored item, later rules winning; always a copy. Reads
    // the shared store under its lock.
    TRStyleDictionary
    styleSetForApplyingToItemOfIDExtraParam(uint64_t itemID,
                                            const TRStyleSetExtraParam* extraParam) const;
    // Whether the base values or some rule may switch the boolean style on
    // (a missing entry reads as the catalogue default).
    bool maybeTrueValueForBooleanFeatureStyleOfID(TRFeatureStyleID styleID) const;
    // The non-zero place icon ids of the base values and of every rule.
    std::set<uint64_t> allPlaceIconIDsUsedByStyle() const;
    // Drops style 111 wherever it names the icon (a user icon being
    // deleted); NO for id 0 and when nothing used it.
    bool removeAllPlaceIconStylesThatUsesIconOfID(uint64_t iconID);

    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;
    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::shared_ptr<KSImage> defaultIconImageForGrid() const override;
    // Drawn from the base styles, never stored.
    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    bool contentThumbnailShouldLoadFromDB() const override { return false; }

    const std::optional<std::string>& guid() const { return guid_; }
    void setGuid(std::optional<std::string> guid) { guid_ = std::move(guid); }
    uint64_t iconID() const { return iconID_; }
    void setIconID(uint64_t iconID) { iconID_ = iconID; }
    TRFeatureClassPreferType preferType() const { return preferType_; }
    void setPreferType(TRFeatureClassPreferType type) { preferType_ = type; }
    const std::optional<std::string>& notes() const { return notes_; }
    void setNotes(std::optional<std::string> notes) { notes_ = std::move(notes); }

    TRStyleDictionary& baseStyleValues() { return baseStyleValues_; }
    const TRStyleDictionary& baseStyleValues() const { return baseStyleValues_; }
    Rules& rules() { return rules_; }
    const Rules& rules() const { return rules_; }
    std::vector<std::string>& tags() { return tags_; }
    const std::vector<std::string>& tags() const { return tags_; }
    Relations& customPropertyRelations() { return customPropertyRelations_; }
    const Relations& customPropertyRelations() const { return customPropertyRelations_; }

private:
    std::shared_ptr<KSImage> iconImageForUsageSide(uint16_t usage, double side) const;

    std::optional<std::string> guid_;
    uint64_t iconID_ = 0;
    TRFeatureClassPreferType preferType_ = TRFeatureClassPreferTypeNone;
    TRStyleDictionary baseStyleValues_;
    Rules rules_;
    std::optional<std::string> notes_;
    std::vector<std::string> tags_;
    Relations customPropertyRelations_;
};

// The thumbnail of a class or rule placed on the list icon's background
// (60 x 60 points when the width is above 45, else 30 x 30), with the
// class badge when a badge name is given; nil when the styles draw nothing.
std::shared_ptr<KSImage> TRFeatureClassComposedThumbnail(const TRStyleDictionary& values,
                                                         double width, const char* badgeName);
