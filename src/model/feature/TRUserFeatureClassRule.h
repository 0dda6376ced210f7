#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/item/TRUserNonMapItem.h"
#include "model/style/TRFeatureStyle.h"

class DTExpression;

// One conditional style of a feature class: when the condition holds for a
// member item, the style values are laid over the class's base values. The
// title and subtitle name the rule in the class screens.
class TRUserFeatureClassRule : public TRUserNonMapItem, public TRContentThumbnailSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Compiled with the shared condition grammar; nil or an empty text
    // leaves the rule without a condition (it never applies).
    void setExpressionWithString(std::optional<std::string_view> text);
    // The text the condition was compiled from; nil without one.
    std::optional<std::string> expressionString() const;
    const std::shared_ptr<DTExpression>& expression() const { return expression_; }
    void setExpression(std::shared_ptr<DTExpression> expression) {
        expression_ = std::move(expression);
    }

    TRStyleDictionary& styleValues() { return styleValues_; }
    const TRStyleDictionary& styleValues() const { return styleValues_; }

    // Titles, subtitles and condition texts (a text on one side only
    // differs), then the style values; two nulls are equal.
    static bool ruleIsEqualToRule(const TRUserFeatureClassRule* a, const TRUserFeatureClassRule* b);

    // The non-zero place icon id (style 111) of the rule.
    std::set<uint64_t> allPlaceIconIDsUsedByStyle() const;

    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override;

    std::string debugDescription() const override;

private:
    std::shared_ptr<DTExpression> expression_;
    TRStyleDictionary styleValues_;
};
