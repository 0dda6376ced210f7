#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/ActivityIndicatorView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

// A list row saying that something is loading: a spinner beside a centred
// information text. Main thread only.
class TRBusyCell : public platform::TableViewCell {
public:
    explicit TRBusyCell(const std::string& reuseIdentifier = "TRBusyCell");

    const std::shared_ptr<platform::Label>& infomationLabel() const { return infomationLabel_; }
    void setInfomationText(const std::string& text);
    // Null until the first style is set.
    const std::shared_ptr<platform::ActivityIndicatorView>& busyIndicator() const {
        return busyIndicator_;
    }
    // The first call makes and starts the spinner; later ones change the
    // style when it differs and the colour when one is given.
    void setBusyIndicatorStyleColor(platform::ActivityIndicatorViewStyle style,
                                    const std::optional<platform::Color>& color);

    void layoutSubviews() override;
    std::string className() const override { return "TRBusyCell"; }

private:
    std::shared_ptr<platform::Label> infomationLabel_;
    std::shared_ptr<platform::ActivityIndicatorView> busyIndicator_;
};
