#pragma once

#include <optional>

#include "ui/Control.h"

namespace platform {

// A row of dots, one per page, the current one bright. A tap on the left
// half goes a page back, on the right half a page on, reporting
// value-changed when the page changed. Main thread only.
class PageControl : public Control {
public:
    static constexpr double kDotDiameter = 7;
    static constexpr double kDotSpacing = 16; // centre to centre
    static constexpr double kHeight = 37;

    PageControl();
    explicit PageControl(const Rect& frame);

    int64_t numberOfPages() const { return pages_; }
    void setNumberOfPages(int64_t pages);
    // Clamped into 0 ..< numberOfPages.
    int64_t currentPage() const { return current_; }
    void setCurrentPage(int64_t page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool v);
    std::optional<Color> pageIndicatorTintColor() const { return dotTint_; }
    void setPageIndicatorTintColor(std::optional<Color> c);
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c);

    static Size sizeForNumberOfPages(int64_t pages);
    // The dot of a page, in bounds coordinates.
    Rect dotRectForPage(int64_t page) const;

    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "PageControl"; }
    std::string debugText() const override;

private:
    int64_t pages_ = 0;
    int64_t current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> dotTint_;
    std::optional<Color> currentTint_;
};

} // namespace platform
