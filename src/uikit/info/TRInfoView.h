#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/View.h"
#include "uikit/container/KSContainerView.h"

class TRInfoView;

// The owner of info rows: told when a row changed its height by itself.
class TRInfoViewDelagete {
public:
    virtual ~TRInfoViewDelagete() = default;
    virtual void infoViewDidChangeHeight(TRInfoView& infoView) = 0;
};

// A row describing the selection on the main map, keyed by its view ID in
// an info container. Rows are made through viewWithID, which runs
// defaultInit of the row's own class once it is built (a constructor cannot
// reach the subclass). Content a row loads off the main thread is applied
// only while its loading tag is the newest (startAsynchronizeLoading,
// checkAsynchronizeLoading), so a late result never lands in a row that has
// moved on. Main thread only.
class TRInfoView : public platform::View, public KSRowContainerSubview {
public:
    // Transparent, no touches, no autoresizing of subviews.
    TRInfoView(int64_t viewID, const std::shared_ptr<TRInfoViewDelagete>& delegate);
    explicit TRInfoView(const platform::Rect& frame = {});
    ~TRInfoView() override;

    template <typename T = TRInfoView>
    static std::shared_ptr<T> viewWithID(int64_t viewID,
                                         const std::shared_ptr<TRInfoViewDelagete>& delegate) {
        auto view = std::make_shared<T>(viewID, delegate);
        view->defaultInit();
        return view;
    }

    // Margin 0, 8, 0, 8 and layout style 0. Subclasses call the base first,
    // then set their own margin and build their subviews.
    virtual void defaultInit();
    // Tells the delegate; a row that changed its height by itself calls it.
    void handleHeightChange();

    // The base needs no room.
    double heightThatFitsRowWidth(double width) override;
    bool isVisible() const override { return true; }

    // A new tag (the old one plus 64, wrapping); every older one is stale.
    uint32_t startAsynchronizeLoading();
    bool checkAsynchronizeLoading(uint32_t tag) const { return tag == asynchronizeLoadingTag_; }
    void invalidateAsynchronizeLoading();
    uint32_t asynchronizeLoadingTag() const { return asynchronizeLoadingTag_; }

    // Not retained.
    std::shared_ptr<TRInfoViewDelagete> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRInfoViewDelagete>& delegate) { delegate_ = delegate; }
    int64_t viewID() const override { return viewID_; }
    void setViewID(int64_t viewID) override { viewID_ = viewID; }
    bool removableMark() const override { return removableMark_; }
    void setRemovableMark(bool mark) override { removableMark_ = mark; }
    platform::EdgeInsets margin() const override { return margin_; }
    void setMargin(const platform::EdgeInsets& margin) override { margin_ = margin; }
    int32_t layoutStyle() const override { return layoutStyle_; }
    void setLayoutStyle(int32_t style) override { layoutStyle_ = style; }

    std::string className() const override { return "TRInfoView"; }

private:
    void setUpView();

    uint32_t asynchronizeLoadingTag_ = 0;
    platform::EdgeInsets margin_{0, 8, 0, 8};
    bool removableMark_ = false;
    int32_t layoutStyle_ = KSRowContainerLayoutStyleStacked;
    std::weak_ptr<TRInfoViewDelagete> delegate_;
    int64_t viewID_ = 0;
};
