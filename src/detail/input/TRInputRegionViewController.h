#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/screen/TRBasicViewController.h"

// A geographic region as four bounds, each typed as a latitude or
// longitude in any form the coordinate parser reads. Nothing reaches the
// completion block until all four read as valid and the south lies at or
// below the north; west above east stays allowed (the region crosses the
// antimeridian).
class TRInputRegionViewController : public TRBasicViewController,
                                    public TRKeyboardButtonAccessoryViewDelegate,
                                    public platform::TextFieldDelegate {
public:
    using Completion =
        std::function<bool(const TRCoordinateRegion& region, std::optional<std::string>* message)>;

    static std::shared_ptr<TRInputRegionViewController>
    inputViewControllerWithTitleSubTitleInitRegionCompletion(
        const std::string& title, const std::optional<std::string>& subTitle,
        const TRCoordinateRegion& initRegion, Completion completion);

    TRInputRegionViewController(const std::string& title,
                                const std::optional<std::string>& subTitle,
                                const TRCoordinateRegion& initRegion, Completion completion);

    // A left label "<title>: " in the field's font and colour, always shown.
    void addTitleToTextField(const std::string& title, platform::TextField& field);
    // YES for a readable value; with popAlert an invalid one is told.
    bool checkIsValidLatitudeInTextFiledPopAlert(platform::TextField* field, bool popAlert);
    bool checkIsValidLongitudeInTextFiledPopAlert(platform::TextField* field, bool popAlert);
    // YES when all four bounds read; the region is then in inputRegion.
    bool saveRegion();

    const std::string& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }
    const TRCoordinateRegion& inputRegion() const { return inputRegion_; }
    const std::shared_ptr<platform::View>& innerContentView() const { return innerContentView_; }
    const std::shared_ptr<platform::Label>& inputTitleLabel() const { return inputTitleLabel_; }
    const std::shared_ptr<platform::Label>& inputDescriptionLabel() const {
        return inputDescriptionLabel_;
    }
    const std::shared_ptr<platform::TextField>& inputNorthField() const { return northField_; }
    const std::shared_ptr<platform::TextField>& inputSouthField() const { return southField_; }
    const std::shared_ptr<platform::TextField>& inputWestField() const { return westField_; }
    const std::shared_ptr<platform::TextField>& inputEastField() const { return eastField_; }

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool needLayoutWithKeyboard() const override { return true; }
    std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() override {
        return inputDescriptionLabel_;
    }
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    std::shared_ptr<platform::View> keyboardAccessoryView() override;
    void handleLayoutContentAtScrollable(const platform::Rect& rect, bool scrollable) override;

    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    std::string className() const override { return "TRInputRegionViewController"; }

private:
    // The south bound refused for lying above a readable north bound.
    bool southLiesAboveNorth() const;
    void showInvalidAlert(const std::string& key);

    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::Label> inputTitleLabel_;
    std::shared_ptr<platform::Label> inputDescriptionLabel_;
    std::shared_ptr<platform::TextField> northField_;
    std::shared_ptr<platform::TextField> southField_;
    std::shared_ptr<platform::TextField> westField_;
    std::shared_ptr<platform::TextField> eastField_;
    std::string inputTitle_;
    std::optional<std::string> inputDescription_;
    TRCoordinateRegion inputRegion_;
    std::shared_ptr<platform::View> innerContentView_;
    Completion completionBlock_;
    std::shared_ptr<platform::View> coordinateAccessory_;
};
