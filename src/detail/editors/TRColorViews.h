#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/values/KSColor.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/collection/KSCollectionScrollView.h"
#include "uikit/views/KSCustomDrawView.h"

// The platform colour of a packed colour; none for "no colour".
std::optional<platform::Color> TRPlatformColorOfKSColor(KSColor color);

// One swatch of the colour grid: a rounded slot with the colour inset by
// the padding; the slot shows the selected colour while selected or
// highlighted. Main thread only.
class TRColorSlot : public KSCollectionScrollCell {
public:
    explicit TRColorSlot(const platform::Rect& frame);
    // A zero frame, padding 4 and the colour.
    static std::shared_ptr<TRColorSlot> slotWithColor(KSColor color);

    KSColor color() const { return color_; }
    void setColor(KSColor color);
    double padding() const { return padding_; }
    void setPadding(double padding);
    const std::shared_ptr<platform::View>& colorView() const { return colorView_; }

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    void prepareForReuse() override {}
    void layoutSubviews() override;
    std::string className() const override { return "TRColorSlot"; }

private:
    void updateBackgroundAnimated(bool animated);

    KSColor color_ = KSColorNone;
    double padding_ = 0;
    std::shared_ptr<platform::View> colorView_;
};

// A table row showing a colour value at its right edge: a 30-point swatch
// with a white border, or a red cross for "no colour" (the invalid colour,
// when it is a real one, or any value of alpha byte 0xFF). Main thread only.
class TRColorCell : public TRSimpleCell, public KSCustomDrawViewDrawer {
public:
    static constexpr double kSwatchSide = 30;

    explicit TRColorCell(const std::string& reuseIdentifier,
                         const std::shared_ptr<TRSimpleCellDelegate>& delegate = nullptr);

    KSColor invalidColor() const { return invalidColor_; }
    void setInvalidColor(KSColor color) { invalidColor_ = color; }
    void setCellColor(KSColor color);
    // What the swatch draws; none draws white with the red cross.
    const std::optional<platform::Color>& drawColor() const { return drawColor_; }
    const std::shared_ptr<KSCustomDrawView>& swatchView() const { return swatch_; }

    void drawCustomViewInRect(KSCustomDrawView& view, const platform::Rect& rect) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRColorCell"; }

private:
    KSColor invalidColor_ = KSColorNone;
    std::optional<platform::Color> drawColor_;
    std::shared_ptr<KSCustomDrawView> swatch_;
};
