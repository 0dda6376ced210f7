#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "uikit/container/KSRowContainerView.h"
#include "uikit/info/TRInfoView.h"

// The rows of info views of the on-map overlay and the main map header,
// stacked top to bottom in subview order. The owner rebuilds them in the
// reload pass: rows it adds or finds stay, in the order it asks for them
// when it reorders; the rest are swept, and a swept row's pending load
// goes stale.
class TRInfoViewContainer : public KSRowContainerView {
public:
    // Not retained; handed to every row made here.
    explicit TRInfoViewContainer(const std::shared_ptr<TRInfoViewDelagete>& delegate = nullptr);
    ~TRInfoViewContainer() override;

    std::shared_ptr<TRInfoViewDelagete> delegate() const { return delegate_.lock(); }

    // The row of the ID (kept by the sweep), moved to the end when
    // `reorder`, or a new row of class T at the end. `alreadyExist`, when
    // given, tells which. Null when the row of the ID is of another class.
    template <typename T = TRInfoView>
    std::shared_ptr<T> addOrFindInfoViewOfIDWithClassAlreadyExistReorder(int64_t viewID,
                                                                         bool* alreadyExist,
                                                                         bool reorder) {
        return std::dynamic_pointer_cast<T>(addOrFindInfoViewOfIDMakingAlreadyExistReorder(
            viewID,
            [](int64_t rowID, const std::shared_ptr<TRInfoViewDelagete>& delegate) {
                return std::static_pointer_cast<TRInfoView>(
                    TRInfoView::viewWithID<T>(rowID, delegate));
            },
            alreadyExist, reorder));
    }
    template <typename T = TRInfoView>
    std::shared_ptr<T> addOrFindInfoViewOfIDWithClassReorder(int64_t viewID, bool reorder) {
        return addOrFindInfoViewOfIDWithClassAlreadyExistReorder<T>(viewID, nullptr, reorder);
    }

    std::string className() const override { return "TRInfoViewContainer"; }

protected:
    void willRemoveSubview(platform::View* subview) override;

private:
    using RowMaker = std::function<std::shared_ptr<TRInfoView>(
        int64_t, const std::shared_ptr<TRInfoViewDelagete>&)>;
    std::shared_ptr<TRInfoView> addOrFindInfoViewOfIDMakingAlreadyExistReorder(int64_t viewID,
                                                                               const RowMaker& make,
                                                                               bool* alreadyExist,
                                                                               bool reorder);

    std::weak_ptr<TRInfoViewDelagete> delegate_;
};
