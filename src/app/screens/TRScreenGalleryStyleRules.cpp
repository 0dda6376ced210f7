/*
 * Shows a rule's detail screen and a style-ID picker for point classes. The rule scene binds the
 * app's parts, then builds a class with two text fields and one rule in memory and opens the rule
 * with the class as its parent. The picker scene needs no model, only a preferred type and the
 * styles to exclude.
 */
#include "app/screens/TRScreenGalleryStyleRules.h"

#include <memory>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "app/shell/TRStyleEditingBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Dispatch.h"
#include "style/editor/TRFeatureStyleIDPickerViewController.h"

using platform::TestDriver;
using platform::View;

namespace TRScreenGalleryStyleRules {

void ruleCondition(View& root, TestDriver& driver) {
    // Both bindings are made before the detail screen is created.
    TRDetailScreenBindAppParts();
    TRStyleEditingBindAppParts();
    // A class of its own in memory: its fields make the condition's
    // references, functions and texts take their colours.
    auto wells = std::make_shared<TRUserFeatureClass>();
    wells->setTitle(std::string("Wells"));
    wells->setPreferType(TRFeatureClassPreferTypePoint);
    // The condition below refers to these two names in brackets, so a renamed field has to be
    // renamed there as well.
    for (const char* name : {"Depth", "Name"})
        wells->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(0, TRItemPropertyTypeUserDefine,
                                                                    TRPropertyValueTypeText, name),
                nullptr));
    auto deep = std::make_shared<TRUserFeatureClassRule>();
    deep->setTitle(std::string("Deep wells"));
    // Here max(20, 5 * 3) compares 20 with 15 and gives 20, so the condition reads as a depth
    // above 20 and a name starting with W.
    deep->setExpressionWithString("[Depth] > max(20, 5 * 3) && [Name].beginswith(\"W\")");
    wells->rules().push_back(deep);
    auto screen = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
        deep, wells, TRDetailOpenModeView, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // Runs what is queued on the main loop before settling, so work the screen put off is done
    // first.
    platform::RunLoop::drainMain();
    driver.settle();
}

void styleIDPicker(View& root, TestDriver& driver) {
    auto picker =
        TRFeatureStyleIDPickerViewController::controllerWithPreferTypeExcludedStyleIDsDelegate(
            TRFeatureClassPreferTypePoint,
            {TRFeatureStyleIDNeatCallout, TRFeatureStyleIDPlaceIconDisplay}, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, picker);
    driver.settle();
}

} // namespace TRScreenGalleryStyleRules
