#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uikit/cells/KSTableViewCell.h"

namespace platform {
class TableView;
}

// Background styles of product cells.
enum TRTableViewCellBackgroundStyle : int32_t {
    TRTableViewCellBackgroundStylePlatform = 0,
    TRTableViewCellBackgroundStyleDefault = 1,
    TRTableViewCellBackgroundStyleMultiSelect = 2,
    TRTableViewCellBackgroundStyleInput = 3,
    TRTableViewCellBackgroundStyleSingle = 4,
    TRTableViewCellBackgroundStyleWhiteBox = 5,
    TRTableViewCellBackgroundStyleClear = 6,
    TRTableViewCellBackgroundStyleNoLine = 7,
    TRTableViewCellBackgroundStyleMenu = 8,
    TRTableViewCellBackgroundStyleMenuSeperator = 9,
};

// The product's base cell: labels styled from the UI scheme, one of ten
// backgrounds, and the model object the row shows. Main thread only.
class TRTableViewCell : public KSTableViewCell {
public:
    TRTableViewCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                    std::string reuseIdentifier);
    // Background style 1.
    TRTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
    // Style 0, background style 1.
    explicit TRTableViewCell(std::string reuseIdentifier = {});

    template <typename T = TRTableViewCell> static std::shared_ptr<T> cell() {
        return std::make_shared<T>(platform::TableViewCellStyle::Default, std::string());
    }
    template <typename T = TRTableViewCell>
    static std::shared_ptr<T> cellWithStyle(platform::TableViewCellStyle style) {
        return std::make_shared<T>(style, std::string());
    }
    template <typename T = TRTableViewCell>
    static std::shared_ptr<T> cellWithStyleReuseIdentifier(platform::TableViewCellStyle style,
                                                           const std::string& reuseIdentifier) {
        return std::make_shared<T>(style, reuseIdentifier);
    }
    template <typename T = TRTableViewCell>
    static std::shared_ptr<T> cellWithReuseIdentifier(const std::string& reuseIdentifier) {
        return std::make_shared<T>(platform::TableViewCellStyle::Default, reuseIdentifier);
    }

    int32_t backgroundStyle() const { return backgroundStyle_; }
    // Setting the current style does nothing; 0 leaves what is there.
    void setBackgroundStyle(int32_t style);
    // An empty zero-size accessory view.
    void setDummyAccreesoryView();
    // For a cell about to show in `table`: ours of the platform, default or
    // multi-select background take the scheme's cell background, ours of
    // the other styles the table's; cells not ours are left as they are.
    static void paintBackgroundForTable(platform::TableViewCell& cell,
                                        const platform::TableView& table);

    const std::shared_ptr<void>& referObject() const { return referObject_; }
    void setReferObject(std::shared_ptr<void> object) { referObject_ = std::move(object); }

    std::string className() const override { return "TRTableViewCell"; }

private:
    void styleLabels(int32_t backgroundStyle);

    int32_t backgroundStyle_ = 0;
    std::shared_ptr<void> referObject_;
};
