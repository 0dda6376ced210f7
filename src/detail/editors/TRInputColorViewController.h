/*
 * Describes a colour entry screen and the label with a shadow that it uses. The factory supplies
 * the starting colour, the value for "no colour" and the completion, and the views come later,
 * when the screen loads. One current colour is the state shared by sliders, fields, preview and
 * grid. The screen itself takes the roles of preview drawer, text field delegate, grid data source
 * and grid handler, so drawing, typing and picking a cell all come back to the same object.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "detail/editors/TRColorViews.h"
#include "foundation/values/KSColor.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Slider.h"
#include "ui/TextField.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/views/KSCustomDrawView.h"

// A label whose text casts a hard shadow one point down.
class TRInputColorTextLabel : public platform::Label {
public:
    using platform::Label::Label;
    const std::optional<platform::Color>& textShadowColor() const { return shadow_; }
    void setTextShadowColor(const std::optional<platform::Color>& color);
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "TRInputColorTextLabel"; }

private:
    // Empty until a colour is set, so "no shadow" needs no reserved colour value.
    std::optional<platform::Color> shadow_;
};

// The screen on which a colour is entered: four sliders and fields (red,
// green and blue 0-255, alpha 0-100 percent), a preview with the hex text,
// 16 palette colours and, once there are any, 8 recent ones. The caller's
// invalid colour stands for "no colour". Save hands the colour to the
// completion; an accepted one goes first into the recent colours. Main
// thread only.
class TRInputColorViewController : public TRBasicViewController,
                                   public KSCustomDrawViewDrawer,
                                   public platform::TextFieldDelegate,
                                   public KSCollectionScrollViewHandler,
                                   public KSCollectionScrollViewDataSource {
public:
    // The chosen colour (0xFFFFFFFF for "no colour") and a message
    // out-parameter (nil at first); YES closes.
    using Completion = std::function<bool(KSColor color, std::optional<std::string>& message)>;

    // The grid is 36 points taller with recent colours, 116 against 80; code that places views
    // under the grid has to use the height that matches its content.
    static constexpr double kGridHeightWithRecents = 116;
    static constexpr double kGridHeightWithoutRecents = 80;
    // Valid recent indexes run from 0 to 7. Together with the 16 palette colours the grid has at
    // most 16 + 8 = 24 cells.
    static constexpr uint64_t kRecentSlots = 8;
    static constexpr uint64_t kPaletteSize = 16;

    // The screen comes back in a shared pointer, which roleOfScreen needs in order to hand out
    // pointers that share its ownership. The completion is taken by value, so a caller can move
    // its function object in.
    static std::shared_ptr<TRInputColorViewController>
    inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
        const std::string& title, const std::optional<std::string>& subTitle, KSColor color,
        KSColor invalidColor, bool disableAlpha, Completion completion);

    // The palette; the no-colour value past index 15.
    static KSColor systemColorOfIndex(uint64_t index);
    // The stored recent colours; the no-colour value past index 7.
    static KSColor recentColorOfIndex(uint64_t index);
    // A member, unlike the two static lookups above, so its answer can depend on the state of this
    // screen, such as whether recent colours are shown.
    KSColor colorAtIndex(uint64_t index) const;

    KSColor color() const { return color_; }
    void setColor(KSColor color);
    KSColor invalidColor() const { return invalidColor_; }
    bool disableAlpha() const { return disableAlpha_; }
    bool showRecentColor() const { return showRecentColor_; }
    const std::optional<std::string>& inputTitle() const { return inputTitle_; }
    const std::optional<std::string>& inputDescription() const { return inputDescription_; }

    // The views of the screen's layout (after the view loaded).
    const std::shared_ptr<platform::View>& innerContentView() const { return innerContentView_; }
    // The view getters return references to the members, null until the views are made. Copy the
    // shared pointer if the view has to outlive the screen.
    const std::shared_ptr<platform::Label>& inputTitleLabel() const { return inputTitleLabel_; }
    const std::shared_ptr<platform::Label>& inputDescriptionLabel() const {
        return inputDescriptionLabel_;
    }
    const std::shared_ptr<TRInputColorTextLabel>& noneLabel() const { return noneLabel_; }
    const std::shared_ptr<platform::Label>& redLabel() const { return labels_[0]; }
    const std::shared_ptr<platform::Label>& greenLabel() const { return labels_[1]; }
    const std::shared_ptr<platform::Label>& blueLabel() const { return labels_[2]; }
    const std::shared_ptr<platform::Label>& alphaLabel() const { return labels_[3]; }
    const std::shared_ptr<platform::Label>& alphaPercentLabel() const { return alphaPercentLabel_; }
    const std::shared_ptr<platform::Slider>& redSlider() const { return sliders_[0]; }
    const std::shared_ptr<platform::Slider>& greenSlider() const { return sliders_[1]; }
    const std::shared_ptr<platform::Slider>& blueSlider() const { return sliders_[2]; }
    const std::shared_ptr<platform::Slider>& alphaSlider() const { return sliders_[3]; }
    const std::shared_ptr<platform::TextField>& inputRedField() const { return fields_[0]; }
    const std::shared_ptr<platform::TextField>& inputGreenField() const { return fields_[1]; }
    const std::shared_ptr<platform::TextField>& inputBlueField() const { return fields_[2]; }
    const std::shared_ptr<platform::TextField>& inputAlphaField() const { return fields_[3]; }
    const std::shared_ptr<KSCustomDrawView>& previewView() const { return previewView_; }
    const std::shared_ptr<platform::ImageView>& roundRectBGImage() const { return panelImage_; }
    const std::shared_ptr<platform::ImageView>& inputAlphaFieldBGImage() const {
        return alphaFieldImage_;
    }
    const std::shared_ptr<platform::View>& colorGridContainerView() const { return gridContainer_; }
    const std::shared_ptr<KSGridVerticalScrollView>& colorGridView() const { return gridView_; }

    void updateAllUIWithCurrentColor();
    void changeSliderValue(platform::Slider& slider);

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    bool needLayoutWithKeyboard() const override { return true; }
    // Null as long as the description label has not been made, so a caller has to allow for that
    // before the view has loaded.
    std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() override {
        return inputDescriptionLabel_;
    }

    // --- Preview, fields and grid.
    void drawCustomViewInRect(KSCustomDrawView& view, const platform::Rect& rect) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView& view) override;
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override;
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t index) override;

    std::string className() const override { return "TRInputColorViewController"; }

private:
    // Gives the screen as one of its roles, where T has to be a base of this class. The result
    // shares the reference count of sharedScreen() but points at the T part of this object, so
    // holding it keeps the whole screen alive. The cast matters because, with several bases, the T
    // part may lie at another address than the object itself. If sharedScreen() gives null, the
    // result is null too.
    template <typename T> std::shared_ptr<T> roleOfScreen() {
        auto self = sharedScreen();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    bool showsNoColour() const;
    void loadSliderRows(platform::View& holder);
    void placeGridAndDescription();
    int fieldIndex(const platform::TextField& field) const;

    // Both colours start out equal, so a screen on which neither has been set counts as having no
    // colour.
    KSColor color_ = KSColorNone;
    KSColor invalidColor_ = KSColorNone;
    bool disableAlpha_ = false;
    bool showRecentColor_ = false;
    // Optional, because a screen created without the factory has no title yet.
    std::optional<std::string> inputTitle_;
    std::optional<std::string> inputDescription_;
    // Empty until it is set. Calling an empty std::function throws, so it has to be tested before
    // the call.
    Completion completionBlock_;

    std::shared_ptr<platform::View> innerContentView_;
    std::shared_ptr<platform::Label> inputTitleLabel_;
    std::shared_ptr<platform::Label> inputDescriptionLabel_;
    std::shared_ptr<TRInputColorTextLabel> noneLabel_;
    // All three arrays use the same order: 0 red, 1 green, 2 blue, 3 alpha. One index therefore
    // reaches the label, slider and field of a channel, and the named getters above depend on this
    // order.
    std::shared_ptr<platform::Label> labels_[4];
    std::shared_ptr<platform::Slider> sliders_[4];
    std::shared_ptr<platform::TextField> fields_[4];
    // The percent label, like the alpha field image further down, belongs to the alpha row alone
    // and so stands outside the arrays. Code that hides or moves index 3 has to treat these two as
    // well.
    std::shared_ptr<platform::Label> alphaPercentLabel_;
    std::shared_ptr<KSCustomDrawView> previewView_;
    std::shared_ptr<platform::ImageView> panelImage_;
    std::shared_ptr<platform::ImageView> alphaFieldImage_;
    std::shared_ptr<platform::View> gridContainer_;
    std::shared_ptr<KSGridVerticalScrollView> gridView_;
};
