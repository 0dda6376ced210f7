#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/Color.h"
#include "ui/Button.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"

class KSTableViewCellContentView;

// The common library's cell: an optional custom content view that measures
// its own height for a width, accessory views built in one call (image,
// text, image button, switch), and the edit-menu controller reached through
// the cell while the cell is its target. Main thread only.
class KSTableViewCell : public platform::TableViewCell {
public:
    // Width of a row's fixed part (margins and indicator room) in sizing.
    static constexpr double kFixedRowWidth = 40;
    // Room beside a row image: its gap to the text.
    static constexpr double kImageGap = 16;

    KSTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
    ~KSTableViewCell() override;

    // The platform style the cell was made with.
    int64_t initializedStyle() const { return initializedStyle_; }

    // A view that also adopts KSTableViewCellContentView, or nil.
    const std::shared_ptr<platform::View>& subContentView() const { return subContentView_; }
    void setSubContentView(const std::shared_ptr<platform::View>& view);

    void setEditingAnimated(bool editing, bool animated) override;
    // Zero for a non-positive side; callers read the height.
    platform::Size sizeThatFits(platform::Size size) const override;

    // A size component below 0 (editing: 0 or below) takes the image's own.
    void setAccessoryViewWithImageHightedImgaeSize(const std::shared_ptr<KSImage>& image,
                                                   const std::shared_ptr<KSImage>& highlighted,
                                                   platform::Size size);
    void
    setEditingAccessoryViewWithImageHightedImgaeSize(const std::shared_ptr<KSImage>& image,
                                                     const std::shared_ptr<KSImage>& highlighted,
                                                     platform::Size size);
    // Nil text removes the accessory; colour and font default to the title's.
    void setAccessoryViewWithTextColorFont(const std::optional<std::string>& text,
                                           const std::optional<platform::Color>& color,
                                           const std::optional<platform::Font>& font);
    void setEditingAccessoryViewWithTextColorFont(const std::optional<std::string>& text,
                                                  const std::optional<platform::Color>& color,
                                                  const std::optional<platform::Font>& font);
    void setAccessoryViewWithButtonOfImageSize(const std::shared_ptr<KSImage>& image,
                                               platform::Size size);
    void setEditingAccessoryViewWithButtonOfImageSize(const std::shared_ptr<KSImage>& image,
                                                      platform::Size size);
    void setAccessoryViewWithSwitch(bool on);
    void setEditingAccessoryViewWithSwitch(bool on);

    // Hooks for subclasses: an accessory button tapped, a switch changed.
    virtual void handleTapButtonAccessoryView(platform::Button& button);
    virtual void handleChangeSwitchAccessoryView(platform::Switch& theSwitch);

    bool canBecomeFirstResponder() const override;
    // YES while the cell is the menu controller's target and the action is
    // one of its item actions; such actions are passed on to it.
    bool canPerformActionWithSender(const std::string& action, const void* sender) const;
    bool performAction(const std::string& action, platform::Responder* sender) override;

    std::string className() const override { return "KSTableViewCell"; }

protected:
    // The custom content as its protocol, when it sits in the content view.
    KSTableViewCellContentView* installedContent() const;

private:
    std::shared_ptr<platform::View> makeImageAccessory(
        const std::shared_ptr<platform::View>& current, const std::shared_ptr<KSImage>& image,
        const std::shared_ptr<KSImage>& highlighted, platform::Size size, bool editing);
    std::shared_ptr<platform::View>
    makeTextAccessory(const std::shared_ptr<platform::View>& current, const std::string& text,
                      const std::optional<platform::Color>& color,
                      const std::optional<platform::Font>& font);
    std::shared_ptr<platform::View>
    makeButtonAccessory(const std::shared_ptr<platform::View>& current,
                        const std::shared_ptr<KSImage>& image, platform::Size size, bool editing);
    std::shared_ptr<platform::View>
    makeSwitchAccessory(const std::shared_ptr<platform::View>& current, bool on);

    int64_t initializedStyle_ = 0;
    std::shared_ptr<platform::View> subContentView_;
};
