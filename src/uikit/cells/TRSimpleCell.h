#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uikit/cells/TRTableViewCell.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRSimpleCell;

class TRSimpleCellDelegate {
public:
    virtual ~TRSimpleCellDelegate() = default;
    virtual void cellDidTapAccessory(TRSimpleCell& cell) { (void)cell; }
};

// Ready-made accessory kinds of simple cells (0 and others change nothing).
enum TRSimpleCellAccessoryType : int32_t {
    TRSimpleCellAccessoryTypeNoChange = 0,
    TRSimpleCellAccessoryTypeNone = 1,
    TRSimpleCellAccessoryTypeIndicator = 2,
    TRSimpleCellAccessoryTypeSpacer = 3,
    TRSimpleCellAccessoryTypeZeroSpacer = 4,
    TRSimpleCellAccessoryTypeEdit = 5,
    TRSimpleCellAccessoryTypeCheckmark = 6,
    TRSimpleCellAccessoryTypeDetailButton = 7,
};

// A product cell with a delegate, ready-made accessories and a generation
// counter: an asynchronous fill remembers syncFlag when it starts and drops
// its result when the cell was reused meanwhile. Main thread only.
class TRSimpleCell : public TRTableViewCell {
public:
    static constexpr double kAccessorySide = 36;

    TRSimpleCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                 std::string reuseIdentifier,
                 const std::shared_ptr<TRSimpleCellDelegate>& delegate = nullptr);
    // Background style 1.
    TRSimpleCell(platform::TableViewCellStyle style, std::string reuseIdentifier,
                 const std::shared_ptr<TRSimpleCellDelegate>& delegate = nullptr);
    // Style 0, background style 1.
    explicit TRSimpleCell(std::string reuseIdentifier = {},
                          const std::shared_ptr<TRSimpleCellDelegate>& delegate = nullptr);
    // Value-1 style, background 1, both labels holding one blank.
    static std::shared_ptr<TRSimpleCell> initWithValue1LayoutStyleAndReuseIdentifier(
        const std::string& reuseIdentifier, const std::shared_ptr<TRSimpleCellDelegate>& delegate);

    // Not retained.
    std::shared_ptr<TRSimpleCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRSimpleCellDelegate>& delegate) {
        delegate_ = delegate;
    }
    uint64_t syncFlag() const { return syncFlag_; }
    void setSyncFlag(uint64_t flag) { syncFlag_ = flag; }

    // The base builders at 36 x 36, and text in the scheme's cell title font.
    void setAccessoryViewWithImageHightedImgae(const std::shared_ptr<KSImage>& image,
                                               const std::shared_ptr<KSImage>& highlighted);
    void setEditingAccessoryViewWithImageHightedImgae(const std::shared_ptr<KSImage>& image,
                                                      const std::shared_ptr<KSImage>& highlighted);
    void setAccessoryViewWithButtonOfImage(const std::shared_ptr<KSImage>& image);
    void setEditingAccessoryViewWithButtonOfImage(const std::shared_ptr<KSImage>& image);
    void setAccessoryViewWithTextTextColor(const std::optional<std::string>& text,
                                           const std::optional<platform::Color>& color);
    void setEditingAccessoryViewWithTextTextColor(const std::optional<std::string>& text,
                                                  const std::optional<platform::Color>& color);

    void setAccessoryViewOfType(int32_t type);
    void setEditingAccessoryViewOfType(int32_t type);

    void handleTapButtonAccessoryView(platform::Button& button) override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    std::string className() const override { return "TRSimpleCell"; }

private:
    // Applies an accessory kind through the given (editing or not) setters.
    void applyAccessoryType(int32_t type, bool editing);

    std::weak_ptr<TRSimpleCellDelegate> delegate_;
    uint64_t syncFlag_ = 0;
};

// A plain custom content view of a cell: it keeps its own height and
// remembers the last editing state it was told.
class TRDefaultCellContentView : public platform::View, public KSTableViewCellContentView {
public:
    explicit TRDefaultCellContentView(const platform::Rect& frame = {});
    bool isEditing() const { return editing_; }
    double bestHeightThatFitsWidth(double width) override;
    void setEditingAnimated(bool editing, bool animated) override;
    std::string className() const override { return "TRDefaultCellContentView"; }

private:
    bool editing_ = false;
};
