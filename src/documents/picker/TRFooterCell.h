#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/GraphicsTypes.h"
#include "ui/Label.h"
#include "uikit/cells/TRTableViewCell.h"

// A wrapped explanatory text under a list, on a clear background that
// does not highlight. Main thread only.
class TRFooterCell : public TRTableViewCell {
public:
    static constexpr double kMaxTextHeight = 320;
    static platform::EdgeInsets defaultEdgePadding() { return platform::EdgeInsets{6, 10, 0, 10}; }

    explicit TRFooterCell(std::string reuseIdentifier);
    TRFooterCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
    TRFooterCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                 std::string reuseIdentifier);
    TRFooterCell(const std::optional<std::string>& text, std::string reuseIdentifier);
    TRFooterCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                 std::string reuseIdentifier, const platform::EdgeInsets& edgePadding,
                 const std::optional<std::string>& text);

    // The paddings alone for no text or a width no wider than the side
    // paddings; the text's height is at most 320.
    static double bestHeightThatFitsWidthTextEdgePadding(double width,
                                                         const std::optional<std::string>& text,
                                                         const platform::EdgeInsets& edgePadding);

    const std::shared_ptr<platform::Label>& footerLabel() const { return footerLabel_; }
    const platform::EdgeInsets& edgePadding() const { return edgePadding_; }
    void setEdgePadding(const platform::EdgeInsets& p) { edgePadding_ = p; }

    void layoutSubviews() override;
    std::string className() const override { return "TRFooterCell"; }

private:
    platform::EdgeInsets edgePadding_;
    std::shared_ptr<platform::Label> footerLabel_;
};
