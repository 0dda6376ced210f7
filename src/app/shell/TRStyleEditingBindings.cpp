/*
 * Hands the detail screen a set of factory functions for the screens that edit styles, icons, text
 * scale, style IDs and feature classes. The detail code asks for a screen through the binding,
 * while this function names the concrete controllers. The outer lambdas capture nothing and build
 * a controller only when called, so binding at start-up creates no screen. The binding is filled
 * first and installed last, in one move.
 */
#include "app/shell/TRStyleEditingBindings.h"

#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "model/item/TRUserImage.h"
#include "style/TRStyleEditing.h"
#include "style/editor/TRItemStyleViewController.h"
#include "style/icons/TRChooseIconViewController.h"
#include "style/editor/TRStyleRuleEditing.h"
#include "style/featureclass/TRFeatureClassLinkRelationshipBuildViewController.h"
#include "style/featureclass/TRFeatureClassPropertyMergeViewController.h"

void TRStyleEditingBindAppParts() {
    TRDetailStyleEditingBinding binding;
    binding.makeStyleEditor = [](const std::shared_ptr<TRItem>& item, uint8_t editMode,
                                 bool editing) -> std::shared_ptr<platform::ViewController> {
        return TRItemStyleViewController::initWithItemEditModeIsEditing(item, editMode, editing);
    };
    binding.makeIconChooser = [](const std::shared_ptr<TRItem>& item,
                                 std::function<void(uint64_t)> onChanged)
        -> std::shared_ptr<platform::ViewController> {
        // The callback arrives by value and is used once, so it is moved on instead of copied; the
        // text-scale and style ID factories below do the same.
        return TRItemStyleChooseIconViewControllerForItem(item, std::move(onChanged));
    };
    binding.makeStyleIconChooser = [](uint64_t previousIconID, bool showDefaultIcon,
                                      std::function<void(uint64_t)> onChosen)
        -> std::shared_ptr<platform::ViewController> {
        // The chooser reports an image object, while the binding promises a bare ID, so the inner
        // lambda translates between the two. It owns onChosen, because the choice comes after this
        // factory has returned and its parameters are gone.
        return TRChooseIconViewController::controllerWithPreviousIconID(
            previousIconID, showDefaultIcon,
            [onChosen = std::move(onChosen)](const std::shared_ptr<TRUserImage>& icon) {
                // A null icon has no ID to pass on, so onChosen is then not called at all.
                if (icon)
                    onChosen(icon->imageID());
            });
    };
    binding.makeTextScaleInput = [](const std::string& title,
                                    const std::optional<std::string>& subTitle, float initValue,
                                    std::function<void(float)> completion)
        -> std::shared_ptr<platform::ViewController> {
        return TRItemStyleInputViewControllerForTextScale(title, subTitle, initValue,
                                                          std::move(completion));
    };
    binding.makeStyleIDPicker =
        [](uint64_t preferType, const std::vector<uint32_t>& excludedStyleIDs,
           std::function<void(const std::shared_ptr<platform::ViewController>&, uint32_t)> onPick)
        -> std::shared_ptr<platform::ViewController> {
        return TRFeatureStyleIDPickerForDetail(preferType, excludedStyleIDs, std::move(onPick));
    };
    binding.ruleCell = TRFeatureClassRuleCellForDetail;
    binding.makePropertyMergeScreen = [](const std::shared_ptr<TRUserFeatureClass>& featureClass)
        -> std::shared_ptr<platform::ViewController> {
        return TRFeatureClassPropertyMergeViewController::initWithFeatureClass(featureClass);
    };
    binding.makeLinkBuilderScreen = [](const std::shared_ptr<TRUserFeatureClass>& featureClass)
        -> std::shared_ptr<platform::ViewController> {
        return TRFeatureClassLinkRelationshipBuildViewController::initWithFeatureClass(featureClass);
    };
    TRDetailSetStyleEditingBinding(std::move(binding));
}
