#pragma once

#include "markup/editors/MUEditor.h"
#include "ui/GestureRecognizers.h"

// The opacity track: a rounded column whose colour fades in from the top.
class MUAlphaGradientView : public platform::View {
public:
    MUAlphaGradientView();
    platform::Color color() const { return color_.value_or(platform::Color::whiteColor()); }
    void setColor(std::optional<platform::Color> color);
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "MUAlphaGradientView"; }

private:
    std::optional<platform::Color> color_;
};

// Opacity 0..1: 0 at the top of the track, 1 at the bottom.
class MUAlphaEditor : public MUBarEditor {
public:
    double alphaValue() const { return alphaValue_; }
    const std::shared_ptr<MUAlphaGradientView>& gradientView() const { return gradientView_; }
    const std::shared_ptr<platform::ImageView>& dragView() const { return dragView_; }
    // The slider's centre y for a value, in the scroll view.
    double sliderYForValue(double value) const;
    std::string className() const override { return "MUAlphaEditor"; }

protected:
    void loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                          const Options& option) override;
    void layoutContentViews() override;

private:
    void touchAtY(double y);

    std::shared_ptr<MUAlphaGradientView> gradientView_;
    std::shared_ptr<platform::ImageView> dragView_;
    double alphaValue_ = 1;
};
