#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Color.h"
#include "ui/View.h"

class KSCustomDrawView;

// Draws a custom view in its draw pass.
class KSCustomDrawViewDrawer {
public:
    virtual ~KSCustomDrawViewDrawer() = default;
    virtual void drawCustomViewInRect(KSCustomDrawView& view, const platform::Rect& rect) = 0;
};

// A view whose drawing is handed to a block or, without one, to a drawer.
class KSCustomDrawView : public platform::View {
public:
    using DrawBlock = std::function<void(KSCustomDrawView& view, const platform::Rect& rect)>;

    explicit KSCustomDrawView(const platform::Rect& frame = {});
    KSCustomDrawView(const platform::Rect& frame, DrawBlock drawBlock);
    KSCustomDrawView(const platform::Rect& frame,
                     const std::shared_ptr<KSCustomDrawViewDrawer>& drawer);

    int64_t viewID() const { return viewID_; }
    void setViewID(int64_t viewID) { viewID_ = viewID; }
    const DrawBlock& drawBlock() const { return drawBlock_; }
    void setDrawBlock(DrawBlock block) { drawBlock_ = std::move(block); }
    // Not retained. Setting one always asks for display.
    std::shared_ptr<KSCustomDrawViewDrawer> drawer() const { return drawer_.lock(); }
    void setDrawer(const std::shared_ptr<KSCustomDrawViewDrawer>& drawer);

    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "KSCustomDrawView"; }

private:
    int64_t viewID_ = 0;
    DrawBlock drawBlock_;
    std::weak_ptr<KSCustomDrawViewDrawer> drawer_;
};

// A filled rounded rectangle (white until told otherwise).
class KSRoundRectView : public platform::View {
public:
    explicit KSRoundRectView(const platform::Rect& frame = {});

    const platform::Color& rectColor() const { return rectColor_; }
    void setRectColor(const platform::Color& color);

    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "KSRoundRectView"; }

private:
    platform::Color rectColor_{1, 1, 1, 1};
    double cornerRadius_ = 0;
};
