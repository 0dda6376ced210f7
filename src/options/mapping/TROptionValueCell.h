#pragma once

#include <string>

#include "uikit/cells/TRSimpleCell.h"

// A value row of the option screens: the title keeps its whole width (up
// to half the row) and a long value is cut at its end, so a long CRS or
// pattern never hides what the row is. Main thread only.
class TROptionValueCell : public TRSimpleCell {
public:
    explicit TROptionValueCell(std::string reuseIdentifier);

    void layoutSubviews() override;
    std::string className() const override { return "TROptionValueCell"; }
};
