#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/View.h"

namespace platform {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int64_t numberOfComponentsInPickerView(PickerView& picker) = 0;
    virtual int64_t pickerViewNumberOfRowsInComponent(PickerView& picker, int64_t component) = 0;
};

// Sizes answer a negative number when not given (the picker's own).
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual double pickerViewWidthForComponent(PickerView& picker, int64_t component) {
        (void)picker;
        (void)component;
        return -1;
    }
    virtual double pickerViewRowHeightForComponent(PickerView& picker, int64_t component) {
        (void)picker;
        (void)component;
        return -1;
    }
    virtual std::string pickerViewTitleForRowForComponent(PickerView& picker, int64_t row,
                                                          int64_t component) {
        (void)picker;
        (void)row;
        (void)component;
        return {};
    }
    virtual void pickerViewDidSelectRowInComponent(PickerView& picker, int64_t row,
                                                   int64_t component) {
        (void)picker;
        (void)row;
        (void)component;
    }
};

// Wheels side by side, one per component, each with a selected row in the
// middle band. A tap on a row above or below the band turns the wheel to
// it, a drag turns it by the rows dragged; either tells the delegate.
class PickerView : public View {
public:
    static constexpr double kDefaultRowHeight = 32;
    static constexpr double kComponentSpacing = 5;
    static constexpr double kDefaultHeight = 216;

    PickerView();
    explicit PickerView(const Rect& frame);

    // Not retained: one that is gone is skipped.
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource);
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate);
    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }

    int64_t numberOfComponents() const;
    int64_t numberOfRowsInComponent(int64_t component) const;
    Size rowSizeForComponent(int64_t component) const;
    void reloadAllComponents();
    void reloadComponent(int64_t component);
    // -1 when the component has no rows (or does not exist).
    int64_t selectedRowInComponent(int64_t component) const;
    // From code: the delegate hears nothing; rows beyond the ends clamp.
    void selectRowInComponentAnimated(int64_t row, int64_t component, bool animated);
    bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
    void setShowsSelectionIndicator(bool v) { showsSelectionIndicator_ = v; }
    // The component's column in the picker.
    Rect rectForComponent(int64_t component) const;

    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    std::string className() const override { return "PickerView"; }

private:
    void ensureLoaded() const;
    int64_t componentAtX(double x) const;
    void userSelect(int64_t component, int64_t row);
    double widthForComponent(int64_t component) const;
    double rowHeightForComponent(int64_t component) const;

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    mutable bool loaded_ = false;
    mutable std::vector<int64_t> rows_;
    mutable std::vector<int64_t> selected_;
    bool showsSelectionIndicator_ = true;
    Point touchStart_;
};

} // namespace platform
