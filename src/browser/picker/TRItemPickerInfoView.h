#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/picker/TRItemPicker.h"
#include "uikit/info/TRInfoView.h"

// An item picker as a row of the on-map overlay: it takes the height left
// below the rows above it. Its picker is made once, from the first
// non-empty item list; later lists are refused. Main thread only.
class TRItemPickerInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    void defaultInit() override;
    // A later call is refused (logged) and keeps the picker; with
    // detectHeightChange the delegate hears of a height change, except for
    // a call without items before any picker exists.
    void setItems(const std::optional<TRItemPicker::Items>& items, int64_t listMode,
                  bool multipleSelection, const std::shared_ptr<TRItemPickerDelegate>& delegate,
                  bool detectHeightChange);

    const std::shared_ptr<TRItemPicker>& itemPicker() const { return itemPicker_; }
    KSGridVerticalScrollView* collectionView() const {
        return itemPicker_ ? itemPicker_->view().get() : nullptr;
    }
    platform::View* seperatorLine() const { return seperatorLine_.get(); }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemPickerInfoView"; }

private:
    std::shared_ptr<TRItemPicker> itemPicker_;
    std::shared_ptr<platform::View> seperatorLine_;
};
