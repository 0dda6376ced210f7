#pragma once

#include <vector>

#include "markup/editors/MUEditor.h"

// Nine dots of growing size; each stands for one width of the range, the
// chosen one shown disabled.
class MULineWidthEditor : public MUBarEditor {
public:
    double minLineWidth() const { return minLineWidth_; }
    double maxLineWidth() const { return maxLineWidth_; }
    uint64_t stepCount() const { return stepCount_; }
    const std::vector<std::shared_ptr<platform::Button>>& widthButtons() const {
        return widthButtons_;
    }
    platform::Button* highlightedBtn() const { return highlightedBtn_; }

    void setMinLineWidthMaxLineWidthWithCurrentValue(double minimum, double maximum, double value);
    void selectButtonOfLineWidth(double value);
    // The width a button stands for, rounded.
    double lineWidthForTag(int64_t tag) const;
    std::string className() const override { return "MULineWidthEditor"; }

protected:
    void loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                          const Options& option) override;

private:
    void buttonTapped(platform::Button* button);
    void highlightButton(platform::Button* button);

    double minLineWidth_ = 1;
    double maxLineWidth_ = 60;
    uint64_t stepCount_ = 9;
    std::vector<std::shared_ptr<platform::Button>> widthButtons_;
    platform::Button* highlightedBtn_ = nullptr;
};
