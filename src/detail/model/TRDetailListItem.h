#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "detail/model/TRDetailCellID.h"
#include "foundation/values/KSColor.h"

// One row of the detail screen's information section (and of the parameter,
// class-relation and route-step rows, which share the cell-id space). Rows
// are shared: the screen's list and the updates refer to the same object.
class TRDetailListItem {
public:
    TRDetailListItem() = default;
    TRDetailListItem(const TRDetailListItem&) = delete;
    TRDetailListItem& operator=(const TRDetailListItem&) = delete;

    // Text none, integer 0, copy support NO.
    static std::shared_ptr<TRDetailListItem> itemWithIDEditable(int64_t cellID, bool editable);
    static std::shared_ptr<TRDetailListItem> itemWithIDWithTextValueSupportCopyValueForCopyEditable(
        int64_t cellID, std::optional<std::string> textValue, bool supportCopy,
        std::optional<std::string> valueForCopy, bool editable);
    // Copy support NO, no copy text.
    static std::shared_ptr<TRDetailListItem>
    itemWithIDWithTextValueEditable(int64_t cellID, std::optional<std::string> textValue,
                                    bool editable);

    int64_t cellID() const { return cellID_; }
    void setCellID(int64_t cellID) { cellID_ = cellID; }
    // Explicit title; none asks the screen's catalogue.
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::optional<std::string>& textValue() const { return textValue_; }
    void setTextValue(std::optional<std::string> text) { textValue_ = std::move(text); }
    // On/off of switch rows, the step index of step rows.
    int32_t intValue() const { return intValue_; }
    void setIntValue(int32_t value) { intValue_ = value; }
    // Spare values the screen never sets.
    int64_t integerValue() const { return integerValue_; }
    void setIntegerValue(int64_t value) { integerValue_ = value; }
    double floatValue() const { return floatValue_; }
    void setFloatValue(double value) { floatValue_ = value; }
    bool boolValue() const { return boolValue_; }
    void setBoolValue(bool value) { boolValue_ = value; }
    KSColor colorValue() const { return colorValue_; }
    void setColorValue(KSColor color) { colorValue_ = color; }
    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool supportValueCopy() const { return supportValueCopy_; }
    void setSupportValueCopy(bool support) { supportValueCopy_ = support; }

    // The stored copy text when one is set or the row offers no copying;
    // otherwise the shown text, so a copyable row copies what it shows.
    std::optional<std::string> valueForCopy() const;
    void setValueForCopy(std::optional<std::string> value) { valueForCopy_ = std::move(value); }

private:
    int64_t cellID_ = 0;
    std::optional<std::string> title_;
    std::optional<std::string> textValue_;
    int32_t intValue_ = 0;
    int64_t integerValue_ = 0;
    double floatValue_ = 0;
    bool boolValue_ = false;
    KSColor colorValue_ = 0;
    bool editable_ = false;
    bool supportValueCopy_ = false;
    std::optional<std::string> valueForCopy_;
};
