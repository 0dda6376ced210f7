#pragma once

#include <vector>

#include "markup/editors/MUEditor.h"

// Colour buttons in a column: the image button, the no-colour button, the
// recent colours, then the palette. Reports the colour, the clear colour
// for "no colour" or nil for "fill with an image".
class MUColorEditor : public MUBarEditor {
public:
    enum ButtonTag : int64_t { NoColor = 1, ImagePicker = 2, Recent = 3, Palette = 4 };

    bool allowClearColor() const { return allowClearColor_; }
    bool allowImagePicker() const { return allowImagePicker_; }
    const std::shared_ptr<platform::Button>& noColorButton() const { return noColorButton_; }
    const std::shared_ptr<platform::Button>& imagePickerButton() const {
        return imagePickerButton_;
    }
    const std::vector<std::shared_ptr<platform::Button>>& recentColorButtons() const {
        return recentColorButtons_;
    }
    const std::vector<std::shared_ptr<platform::Button>>& userColorButtons() const {
        return userColorButtons_;
    }
    const std::optional<platform::Color>& lastSelectedColor() const { return lastSelectedColor_; }

    // Shared by every colour editor for the whole run: at most three recent
    // colours, oldest first, and the fifteen palette colours.
    static void pushRecentColor(const platform::Color& color);
    static std::vector<platform::Color> recentColors();
    static void removeAllRecentColors();
    static const std::vector<platform::Color>& paletteColors();

    std::string className() const override { return "MUColorEditor"; }

protected:
    void loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                          const Options& option) override;
    void editorWillShow() override { lastSelectedColor_.reset(); }
    void editorDidDismiss() override;

private:
    std::shared_ptr<platform::Button> addColorButton(int64_t tag,
                                                     std::optional<platform::Color> color,
                                                     const std::string& imageName, double* y);
    void buttonTapped(platform::Button* button);

    bool allowClearColor_ = false;
    bool allowImagePicker_ = false;
    std::shared_ptr<platform::Button> noColorButton_;
    std::shared_ptr<platform::Button> imagePickerButton_;
    std::vector<std::shared_ptr<platform::Button>> recentColorButtons_;
    std::vector<std::shared_ptr<platform::Button>> userColorButtons_;
    std::optional<platform::Color> lastSelectedColor_;
};
