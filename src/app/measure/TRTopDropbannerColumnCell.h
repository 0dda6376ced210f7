#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRTopDropbannerColumnCell;

class TRTopDropbannerColumnCellDelegate {
public:
    virtual ~TRTopDropbannerColumnCellDelegate() = default;
    virtual void topDropbannerColumnCellDidTapValueButton(TRTopDropbannerColumnCell&,
                                                          platform::Button&) {}
};

// One column of the measuring banner: a small title at the top, a large
// value (or a button with the value) in the middle and a small unit word
// at the bottom, at the left edge or centred.
class TRTopDropbannerColumnCell : public platform::View {
public:
    TRTopDropbannerColumnCell(uint64_t cellID, const std::string& title,
                              const std::optional<std::string>& value,
                              const std::optional<std::string>& subtitle, bool centerlize = false,
                              bool bold = false);

    uint64_t cellID() const { return cellID_; }
    bool centerlize() const { return centerlize_; }
    // Not retained.
    void setDelegate(TRTopDropbannerColumnCellDelegate* delegate) { delegate_ = delegate; }

    std::string value() const { return valueLabel_->text(); }
    void setTitle(const std::string& title);
    // The value text is the value button's title too.
    void setValueSubtitle(const std::optional<std::string>& value,
                          const std::optional<std::string>& subtitle);
    // Shows the button instead of the label.
    void setValueTappable(bool tappable);
    void handleClickValueButton();

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& valueLabel() const { return valueLabel_; }
    const std::shared_ptr<platform::Button>& valueButton() const { return valueButton_; }
    const std::shared_ptr<platform::Label>& subtitleLabel() const { return subtitleLabel_; }

    void layoutSubviews() override;
    std::string className() const override { return "TRTopDropbannerColumnCell"; }

protected:
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> valueLabel_;
    std::shared_ptr<platform::Button> valueButton_;
    std::shared_ptr<platform::Label> subtitleLabel_;

private:
    uint64_t cellID_;
    bool centerlize_;
    TRTopDropbannerColumnCellDelegate* delegate_ = nullptr;
};

// A column whose value is a square coloured button with an optional image;
// the colour, image and subtitle fall back to the ones it was made with.
class TRTopDropbannerButtonColumnCell : public TRTopDropbannerColumnCell {
public:
    using Action = std::function<void(TRTopDropbannerButtonColumnCell&)>;

    TRTopDropbannerButtonColumnCell(uint64_t cellID, const std::string& title,
                                    const std::optional<std::string>& subtitle, bool centerlize,
                                    bool bold, const std::optional<platform::Color>& buttonColor,
                                    double buttonRadius, std::shared_ptr<KSImage> buttonImage,
                                    Action action);

    void loadSubViewsWithButtonColor(const std::optional<platform::Color>& color, double radius,
                                     const std::shared_ptr<KSImage>& image, bool bold);
    // Nil falls back to the default of each.
    void setButtonColorImageSubtitle(const std::optional<platform::Color>& color,
                                     std::shared_ptr<KSImage> image,
                                     const std::optional<std::string>& subtitle);

    const std::shared_ptr<KSImage>& defaultButtonImage() const { return defaultButtonImage_; }
    const std::optional<platform::Color>& defaultButtonColor() const {
        return defaultButtonColor_;
    }
    const std::optional<std::string>& defaultSubstitle() const { return defaultSubstitle_; }
    const std::shared_ptr<platform::Button>& button() const { return button_; }

    void layoutSubviews() override;
    std::string className() const override { return "TRTopDropbannerButtonColumnCell"; }

private:
    std::shared_ptr<KSImage> defaultButtonImage_;
    std::optional<platform::Color> defaultButtonColor_;
    std::optional<std::string> defaultSubstitle_;
    std::shared_ptr<platform::Button> button_;
    Action action_;
};
