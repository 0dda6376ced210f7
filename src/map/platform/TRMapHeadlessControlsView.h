#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

class TRMapHeadlessView;

// Shows the map view manager's on-map controls (scale ruler, zoom level,
// compass, centre cross) in the view tree. The manager keeps them as
// platform-free records under its container record; this view lies over
// the map in the container and draws each visible record's picture or text
// at the record's place, alpha and transform. It takes no touches: the map
// below gets them. Its picture is made again on setNeedsDisplay.
class TRMapHeadlessControlsView : public platform::View {
public:
    explicit TRMapHeadlessControlsView(std::shared_ptr<TRMapHeadlessView> records);
    ~TRMapHeadlessControlsView() override;

    std::shared_ptr<TRMapHeadlessView> records() const { return records_.lock(); }
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "TRMapHeadlessControlsView"; }

private:
    std::weak_ptr<TRMapHeadlessView> records_;
};
