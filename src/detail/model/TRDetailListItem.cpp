/*
 * Builds detail rows through factories that delegate to one another, so the defaults for a bare
 * row are set in one place. The copy text is worked out when it is read, not when the row is
 * built.
 */
#include "detail/model/TRDetailListItem.h"

std::shared_ptr<TRDetailListItem> TRDetailListItem::itemWithIDEditable(int64_t cellID,
                                                                       bool editable) {
    auto row = std::make_shared<TRDetailListItem>();
    row->cellID_ = cellID;
    row->editable_ = editable;
    return row;
}

std::shared_ptr<TRDetailListItem>
TRDetailListItem::itemWithIDWithTextValueSupportCopyValueForCopyEditable(
    int64_t cellID, std::optional<std::string> textValue, bool supportCopy,
    std::optional<std::string> valueForCopy, bool editable) {
    auto row = itemWithIDEditable(cellID, editable);
    row->textValue_ = std::move(textValue);
    row->supportValueCopy_ = supportCopy;
    row->valueForCopy_ = std::move(valueForCopy);
    return row;
}

std::shared_ptr<TRDetailListItem> TRDetailListItem::itemWithIDWithTextValueEditable(
    int64_t cellID, std::optional<std::string> textValue, bool editable) {
    return itemWithIDWithTextValueSupportCopyValueForCopyEditable(cellID, std::move(textValue),
                                                                  false, std::nullopt, editable);
}

std::optional<std::string> TRDetailListItem::valueForCopy() const {
    // Tests whether a copy text is present, not whether it has characters: a stored empty string
    // is returned as it is and does not fall back to the shown text.
    if (valueForCopy_ || !supportValueCopy_)
        return valueForCopy_;
    return textValue_;
}
