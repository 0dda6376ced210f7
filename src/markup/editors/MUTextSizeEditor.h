#pragma once

#include "markup/editors/MUEditor.h"

// The text size track: a white wedge, wide at the top where sizes are large.
class MUTextSizeGradientView : public platform::View {
public:
    MUTextSizeGradientView();
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "MUTextSizeGradientView"; }
};

// A text size between two limits: the maximum at the top of the track.
class MUTextSizeEditor : public MUBarEditor {
public:
    double textSizeValue() const { return textSizeValue_; }
    double textSizeMinValue() const { return textSizeMinValue_; }
    double textSizeMaxValue() const { return textSizeMaxValue_; }
    const std::shared_ptr<MUTextSizeGradientView>& gradientView() const { return gradientView_; }
    const std::shared_ptr<platform::ImageView>& dragView() const { return dragView_; }
    double sliderYForValue(double value) const;
    // The size a touch at y (scroll view) chooses.
    double valueForY(double y) const;
    std::string className() const override { return "MUTextSizeEditor"; }

protected:
    void loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                          const Options& option) override;
    void layoutContentViews() override;

private:
    void panAtY(double y, bool ended);
    void tapAtY(double y);
    void moveSlider();

    std::shared_ptr<platform::ImageView> dragView_;
    std::shared_ptr<MUTextSizeGradientView> gradientView_;
    double textSizeValue_ = 48;
    double textSizeMinValue_ = 0;
    double textSizeMaxValue_ = 0;
};
