#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/View.h"

// Lays out the subviews of a custom-layout view in its stead.
class KSCustomLayoutViewLayouter {
public:
    virtual ~KSCustomLayoutViewLayouter() = default;
    virtual bool layoutSubviewsOfView(platform::View& view) = 0;
};

// The root view of every screen: its layout pass is done by a block or by
// its layouter (the screen), else by the platform. Main thread only.
class KSCustomLayoutView : public platform::View {
public:
    using LayoutBlock = std::function<void(KSCustomLayoutView& view)>;

    explicit KSCustomLayoutView(const platform::Rect& frame = {});
    KSCustomLayoutView(const platform::Rect& frame, LayoutBlock layoutSubviewsBlock);
    KSCustomLayoutView(const platform::Rect& frame,
                       const std::shared_ptr<KSCustomLayoutViewLayouter>& layouter);
    ~KSCustomLayoutView() override;

    int64_t viewID() const { return viewID_; }
    void setViewID(int64_t viewID) { viewID_ = viewID; }
    // Not retained.
    std::shared_ptr<KSCustomLayoutViewLayouter> layouter() const { return layouter_.lock(); }
    void setLayouter(const std::shared_ptr<KSCustomLayoutViewLayouter>& layouter);
    const LayoutBlock& layoutSubviewsBlock() const { return layoutSubviewsBlock_; }
    void setLayoutSubviewsBlock(LayoutBlock block) { layoutSubviewsBlock_ = std::move(block); }
    // Zero unless a subclass sets it.
    platform::Size contentSize() const { return contentSize_; }

    bool isCustomLayoutSubviewsEnable() const;
    void layoutSubviews() override;
    std::string className() const override { return "KSCustomLayoutView"; }

protected:
    void setContentSize(platform::Size size) { contentSize_ = size; }

private:
    int64_t viewID_ = 0;
    std::weak_ptr<KSCustomLayoutViewLayouter> layouter_;
    bool hasLayouter_ = false;
    LayoutBlock layoutSubviewsBlock_;
    platform::Size contentSize_;
};
