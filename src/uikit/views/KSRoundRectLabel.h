#pragma once

#include "foundation/values/KSColor.h"
#include "ui/Label.h"

// A label drawn on a rounded badge, with an optional white border and drop
// shadow, and an optional glossy upper half. Without a background (alpha 0
// or no colour) it draws as a plain label.
class KSRoundRectLabel : public platform::Label {
public:
    explicit KSRoundRectLabel(const platform::Rect& frame = {});

    // Alpha in percent.
    KSColor roundRectBGColor() const { return roundRectBGColor_; }
    void setRoundRectBGColor(KSColor color);
    bool hasBorder() const { return hasBorder_; }
    void setHasBorder(bool v);
    bool hasGradient() const { return hasGradient_; }
    void setHasGradient(bool v);
    bool hasBG() const { return hasBG_; }
    void setHasBG(bool v) { hasBG_ = v; }
    bool indentTextFromBG() const { return indentTextFromBG_; }
    void setIndentTextFromBG(bool v);

    // Whether a badge is drawn at all.
    bool drawsBadge() const;
    // The badge for the text rect, before it is cut to the rect, and the
    // size of the text in it.
    platform::Rect badgeRectForTextRect(const platform::Rect& rect,
                                        platform::Size* textSize = nullptr) const;

    void drawTextInRect(const platform::Rect& rect) override;
    std::string className() const override { return "KSRoundRectLabel"; }

private:
    KSColor roundRectBGColor_ = KSColorBlack;
    bool hasBorder_ = false;
    bool hasGradient_ = false;
    bool hasBG_ = true;
    bool indentTextFromBG_ = false;
};
