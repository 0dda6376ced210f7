/*
 * Holds the condition and the style values of one class rule, and supplies list and grid
 * thumbnails drawn from those values. The condition text is not stored apart: it is compiled into
 * an expression object and read back from it, so comparison and debug output follow whatever
 * expression is set. Thumbnails, the icon id set and equality all read the same style dictionary.
 */
#include "model/feature/TRUserFeatureClassRule.h"

#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRBundleImages.h"
#include "platform/Format.h"

const TRItemClass& TRUserFeatureClassRule::classObject() {
    static const TRItemClass cls{"TRUserFeatureClassRule", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserFeatureClassRule>};
    return cls;
}

// A text that fails to compile is not reported here. The result is stored as returned, and
// debugDescription shows its lastCompileError.
void TRUserFeatureClassRule::setExpressionWithString(std::optional<std::string_view> text) {
    if (!text || text->empty()) {
        expression_ = nullptr;
        return;
    }
    expression_ = DTExpression::expressionWithStringGramma(
        text, DTExpressionComplexConditionGramma::sharedGramma());
}

std::optional<std::string> TRUserFeatureClassRule::expressionString() const {
    return expression_ ? expression_->originalString() : std::nullopt;
}

namespace {

// A text on one side only differs; two missing texts agree.
bool textsAgree(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Past this check both texts exist or both are missing, so testing a alone makes reading *b
    // valid. A missing text and an empty one differ.
    if (a.has_value() != b.has_value())
        return false;
    return !a || KSString::localizedStandardCompare(*a, *b) == 0;
}

} // namespace

// Item ids are not compared, so two separate rules with the same texts and styles are equal.
bool TRUserFeatureClassRule::ruleIsEqualToRule(const TRUserFeatureClassRule* a,
                                               const TRUserFeatureClassRule* b) {
    if (!a || !b)
        return a == b;
    if (!textsAgree(a->title(), b->title()) || !textsAgree(a->subtitle(), b->subtitle()) ||
        !textsAgree(a->expressionString(), b->expressionString()))
        return false;
    return TRUserFeatureClass::styleValuesIsEqualToStyleValues(&a->styleValues_, &b->styleValues_);
}

std::set<uint64_t> TRUserFeatureClassRule::allPlaceIconIDsUsedByStyle() const {
    std::set<uint64_t> ids;
    // Id 0 counts as no icon and is left out, so the set has at most one member.
    if (uint64_t iconID = styleValues_.imageIDStyleForID(TRFeatureStyleIDPlaceIcon))
        ids.insert(iconID);
    return ids;
}

// Only the width reaches the drawing: 30 by 50 gives the same picture as 30 by 30.
std::shared_ptr<KSImage> TRUserFeatureClassRule::contentThumbnailForSize(double width,
                                                                         double height) const {
    (void)height;
    std::shared_ptr<KSImage> image = TRFeatureClassComposedThumbnail(styleValues_, width, nullptr);
    return image ? image : TRBundleImageNamed("list_icon_none");
}

std::shared_ptr<KSImage> TRUserFeatureClassRule::iconImageForList() const {
    return contentThumbnailForSize(30, 30);
}

std::shared_ptr<KSImage> TRUserFeatureClassRule::iconImageForGrid() const {
    return contentThumbnailForSize(60, 60);
}

std::string TRUserFeatureClassRule::debugDescription() const {
    std::string base = TRUserNonMapItem::debugDescription();
    // pop_back on an empty string is undefined, hence the check.
    if (!base.empty())
        base.pop_back();
    std::optional<std::string> compileError;
    if (expression_) {
        if (KSError error = expression_->lastCompileError())
            compileError = error.description();
    }
    std::string styles =
        TRFeatureStyle::JSONEncodedStringFromStyleValues(styleValues_).value_or("{}");
    return base + "  ---- TRUserFeatureClassRule ----\n" +
           KSFormat("  expression: %@ \n", expressionString()) +
           KSFormat("  expression.lastCompileError %@ \n", compileError) +
           KSFormat("  styles:%@ \n", styles);
}
