#pragma once

#include <memory>
#include <string>

#include "app/main/TRMainScreenProtocols.h"
#include "uikit/container/KSContainerView.h"
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/info/TRInfoViewContainer.h"

// The main screen's header: a basic header holding a container of info
// views, as high as the container's content. It puts no info views in the
// container, so it stays empty and hidden and the map keeps the screen's
// whole height; the screen still reloads it at start-up and asks it for
// its status-bar style. Main thread only.
class TRMainMapHeaderView : public TRBasicHeaderView,
                            public KSContainerViewDataSource,
                            public TRInfoViewDelagete {
public:
    // The delegate (not retained) hears the main header's calls; when it is
    // a basic header delegate too, it also hears of style changes.
    static std::shared_ptr<TRMainMapHeaderView>
    initWithDelegate(const std::shared_ptr<TRMainMapHeaderViewDelegate>& delegate);
    TRMainMapHeaderView();

    const std::shared_ptr<TRInfoViewContainer>& infoViewContainer() const { return container_; }
    std::shared_ptr<TRMainMapHeaderViewDelegate> mainDelegate() const { return delegate_.lock(); }
    void setMainDelegate(const std::shared_ptr<TRMainMapHeaderViewDelegate>& delegate);

    void layoutSubviews() override;
    double heightThatFitsBoundSize(platform::Size size) override;
    bool isVisible() const override;
    bool isFloating() const override { return false; }

    void reloadInfoViews();
    void infoViewDidChangeHeight(TRInfoView& infoView) override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;

    std::string className() const override { return "TRMainMapHeaderView"; }

private:
    void tellContentDidChangeHeight();

    std::shared_ptr<TRInfoViewContainer> container_;
    std::weak_ptr<TRMainMapHeaderViewDelegate> delegate_;
};
