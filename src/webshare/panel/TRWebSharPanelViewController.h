#pragma once

#include <memory>
#include <string>

#include "http/core/HTTPServer.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/controls/KSResizableButton.h"
#include "uikit/panel/TRBasicPanelController.h"

// The panel shown while a web share runs: the address to type into a
// browser (retried every second while there is none) and a button that
// stops the share. The panel owns the running server and keeps the screen
// awake while it is shown. Main thread only; made with std::make_shared.
class TRWebSharPanelViewController : public TRBasicPanelController {
public:
    static constexpr int64_t kKeepAwakeReason = 1;
    static constexpr double kRetryInterval = 1.0;
    static constexpr double kPanelWidth = 296;
    static constexpr double kInstructionWidth = 264;
    static constexpr double kFixedHeight = 152;

    TRWebSharPanelViewController(std::shared_ptr<HTTPServer> server, std::string title,
                                 std::string instruction);
    ~TRWebSharPanelViewController() override;

    const std::shared_ptr<HTTPServer>& server() const { return server_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& addressLabel() const { return addressLabel_; }
    const std::shared_ptr<platform::Label>& instructionLabel() const { return instructionLabel_; }
    const std::shared_ptr<KSResizableButton>& stopButton() const { return stopButton_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& busyIndicator() const {
        return busyIndicator_;
    }

    void updateURLAddress();
    void clickStop();
    void clickBackground() override {}
    int32_t layoutPosition() const override { return TRLayoutPositionFullWidth; }

    void loadPanelView() override;
    void viewDidLoad() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                const platform::Rect& bounds) override;
    std::string className() const override { return "TRWebSharPanelViewController"; }

private:
    void cancelPendingUpdate();

    std::shared_ptr<HTTPServer> server_;
    std::string title_;
    std::string instruction_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> addressLabel_;
    std::shared_ptr<platform::ImageView> addressBG_;
    std::shared_ptr<platform::Label> instructionLabel_;
    std::shared_ptr<KSResizableButton> stopButton_;
    std::shared_ptr<platform::ActivityIndicatorView> busyIndicator_;
};
