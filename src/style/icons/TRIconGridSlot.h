#pragma once

#include <memory>
#include <string>

#include "browser/picker/TRItemSlot.h"

// One icon of the icon grids: the picture at most 36 points, no title, and
// separator lines at the top (just outside), right and bottom so that
// neighbouring slots share their lines as a grid.
class TRIconGridSlot : public TRItemSlot {
public:
    static constexpr double kIconSide = 36;

    platform::Size maxIconSize() const override { return platform::Size{kIconSide, kIconSide}; }
    void reloadSubviews() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRIconGridSlot"; }

    platform::View* topSeperatorLine() const { return topSeperatorLine_.get(); }
    platform::View* rightSeperatorLine() const { return rightSeperatorLine_.get(); }
    platform::View* bottomSeperatorLine() const { return bottomSeperatorLine_.get(); }

private:
    std::shared_ptr<platform::View> topSeperatorLine_;
    std::shared_ptr<platform::View> rightSeperatorLine_;
    std::shared_ptr<platform::View> bottomSeperatorLine_;
};
