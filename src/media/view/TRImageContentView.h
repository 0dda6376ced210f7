#pragma once

#include <memory>
#include <optional>
#include <string>

#include "media/view/KSMediaPresentView.h"
#include "uikit/controls/KSTapGestureRecognizer.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TRImageContentView;

// The owner of a photo cell: it adds media and opens the one shown.
class TRImageContentViewController : public KSMediaPresentViewController {
public:
    virtual void imageViewDidClickAdd(TRImageContentView& view) = 0;
    virtual void imageViewDidTapImage(TRImageContentView& view) = 0;
};

// The photo of an item detail or new point in a table cell: a fixed
// picture (style 3) with an add button while there is no media, a message
// while the media has no picture, and a tap that opens the picture.
class TRImageContentView : public KSMediaPresentView, public KSTableViewCellContentView {
public:
    // The add button carries the title and the "nav_icon_add" icon.
    TRImageContentView(const platform::Rect& frame, const std::optional<std::string>& title,
                       const std::shared_ptr<TRImageContentViewController>& controller);
    ~TRImageContentView() override;

    const std::shared_ptr<platform::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }
    bool isEditing() const { return isEditing_; }
    const std::optional<std::string>& imageURL() const { return imageURL_; }
    void setImageURL(std::optional<std::string> url) { imageURL_ = std::move(url); }
    // A picture is shown.
    bool hasImage() const { return presentImage() != nullptr; }

    // Without a picture the vertical insets + 24; with one its height at
    // the width (less the horizontal insets), at least 40 and at most twice
    // the width, plus the vertical insets.
    double bestHeightThatFitsWidth(double width) override;
    // Stores the flag only.
    void setEditingAnimated(bool editing, bool animated) override;

    void layoutSubviews() override;
    std::string className() const override { return "TRImageContentView"; }

protected:
    void handleThumbnailDidChange() override;

private:
    void handleTap(platform::GestureRecognizer& recognizer);
    std::shared_ptr<TRImageContentViewController> imageController() const;

    std::shared_ptr<platform::Button> addButton_;
    std::shared_ptr<platform::Label> messageLabel_;
    std::shared_ptr<KSTapGestureRecognizer> tap_;
    bool isEditing_ = false;
    std::optional<std::string> imageURL_;
};
