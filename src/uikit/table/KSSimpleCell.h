/*
 * Declares a menu row that carries its own behaviour, and the interface that can take over its
 * accessory events. A row is normally obtained from a static maker, which returns it filled in,
 * and may then be adjusted through the setters. The menu reads the selection block, check state
 * and switch flag from the cell and acts on them, while button and switch events enter through the
 * two handle methods. When the menu goes away, prepareForDismiss releases the blocks.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/cells/KSTableViewCell.h"

// Declared early because the block types and the handler interface refer to the cell before its
// definition.
class KSSimpleCell;

// What a row's selection block asks the menu to do with the row's check
// state: 0 nothing, 1 check, 2 uncheck, 3 set it again unchanged.
using KSSimpleCellCheckAction = int32_t;

// Takes the button and switch events of the cells it is set on. Once set it gets both kinds, so an
// implementation that cares for one of them must still deal with the other, as the cell's block no
// longer runs. The cell holds it weakly, so someone else has to keep it alive.
class KSSimpleCellAccessoryEventHandler {
public:
    virtual ~KSSimpleCellAccessoryEventHandler() = default;
    virtual void cellDidTapAccessoryButton(KSSimpleCell& cell, platform::Button& button) = 0;
    virtual void cellDidChangeSwitch(KSSimpleCell& cell, platform::Switch& theSwitch) = 0;
};

// A self-describing row of a menu or short option list: the blocks to run
// when it is selected, its accessory button tapped or its switch changed.
// The menu showing the cell passes its dismiss flag and check action; when
// the cell runs a block itself those pointers are null. Main thread only.
class KSSimpleCell : public KSTableViewCell {
public:
    using DidSelectRowBlock =
        std::function<void(KSSimpleCell& cell, bool* dismiss, KSSimpleCellCheckAction* action)>;
    using DidTapButtonBlock =
        std::function<void(KSSimpleCell& cell, platform::Button& button, bool* dismiss)>;
    using DidChangeSwitchBlock =
        std::function<void(KSSimpleCell& cell, platform::Switch& theSwitch, bool* dismiss)>;
    using ImagePtr = std::shared_ptr<KSImage>;
    // Makes the empty cell a maker fills in. A subclass passes its own, so
    // the makers answer cells of its class; none: a plain simple cell.
    using CellMaker = std::function<std::shared_ptr<KSSimpleCell>(
        platform::TableViewCellStyle style, const std::string& reuseIdentifier)>;

    // The type is a plain int32_t and setType checks nothing. Only the value 1 is treated
    // specially; any other behaves as a normal row.
    enum : int32_t { kTypeNormal = 0, kTypeSeperatorLine = 1 };

    // Leaves texts, icons and blocks empty. Mainly for the makers and for a subclass's CellMaker.
    KSSimpleCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
    ~KSSimpleCell() override;

    // The general maker behind the other content makers. A null subtitle selects the Default
    // style; a present one, even empty, the Subtitle style.
    static std::shared_ptr<KSSimpleCell>
    cellWithTitleSubtitleIconImageHighLightedIconImageDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        const ImagePtr& highlightedIcon, DidSelectRowBlock didSelect, const CellMaker& make = {});
    // Looks up the icon by name and the highlighted icon by the same name with "_hl" added.
    static std::shared_ptr<KSSimpleCell> cellWithTitleSubtitleIconNameDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, DidSelectRowBlock didSelect,
        const CellMaker& make = {});
    // The short form: no subtitle and no CellMaker, so the result is a plain KSSimpleCell.
    static std::shared_ptr<KSSimpleCell>
    cellWithTitleIconNameDidSelectRowBlock(const std::string& title,
                                           const std::optional<std::string>& iconName,
                                           DidSelectRowBlock didSelect);
    // The button appears only if buttonImage is not null. didTap is stored either way, and runs
    // only while no event handler is set.
    static std::shared_ptr<KSSimpleCell>
    cellWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        const ImagePtr& buttonImage, platform::Size buttonSize, DidSelectRowBlock didSelect,
        DidTapButtonBlock didTap, const CellMaker& make = {});
    // As above with the icon given by name, which adds the highlighted icon.
    static std::shared_ptr<KSSimpleCell>
    cellWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlockDidTapButtonBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, const ImagePtr& buttonImage,
        platform::Size buttonSize, DidSelectRowBlock didSelect, DidTapButtonBlock didTap,
        const CellMaker& make = {});
    // switchOn is the switch's starting state. turnOnSwitchWhenSelected is a wish for the menu to
    // carry out, not something the cell does itself.
    static std::shared_ptr<KSSimpleCell>
    cellWithTitleSubtitleIconImageSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        bool switchOn, bool turnOnSwitchWhenSelected, DidSelectRowBlock didSelect,
        DidChangeSwitchBlock didChange);
    static std::shared_ptr<KSSimpleCell>
    cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, bool switchOn, bool turnOnSwitchWhenSelected,
        DidSelectRowBlock didSelect, DidChangeSwitchBlock didChange);
    // checked sets the starting state without a call to setChecked, so nothing is notified of it.
    static std::shared_ptr<KSSimpleCell> cellWithTitleSubtitleIconNameCheckedDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, bool checked, DidSelectRowBlock didSelect);
    static std::shared_ptr<KSSimpleCell> cellWithTitleSubtitleIconImageCheckedDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        bool checked, DidSelectRowBlock didSelect);
    // A thin line in the given colour that shows no selection. Pass a CellMaker when the list
    // expects cells of a subclass.
    static std::shared_ptr<KSSimpleCell> seperatorLineCellWithColor(const platform::Color& color,
                                                                    const CellMaker& make = {});
    // A static maker as well, for callers that have no tap block yet: set one later with
    // setDidTapButtonBlock or use an event handler.
    static std::shared_ptr<KSSimpleCell>
    initWithTitleSubtitleIconImageButtonImageButtonSizeDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        const ImagePtr& buttonImage, platform::Size buttonSize, DidSelectRowBlock didSelect,
        const CellMaker& make = {});
    static std::shared_ptr<KSSimpleCell>
    initWithTitleSubtitleIconNameButtonImageButtonSizeDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, const ImagePtr& buttonImage,
        platform::Size buttonSize, DidSelectRowBlock didSelect, const CellMaker& make = {});

    int32_t type() const { return type_; }
    // Changes only the type, and with it the size answered. Turning a normal row into a separator
    // this way does not set the colour or switch off the selection style, as
    // seperatorLineCellWithColor does.
    void setType(int32_t type) { type_ = type; }
    bool isChecked() const { return checked_; }
    // Subclasses that draw the check state follow it here.
    virtual void setChecked(bool checked) { checked_ = checked; }
    bool turnOnSwitchWhenSelected() const { return turnOnSwitchWhenSelected_; }
    void setTurnOnSwitchWhenSelected(bool v) { turnOnSwitchWhenSelected_ = v; }
    // A reference to the cell's own block, possibly empty. Test it before calling, and run a copy,
    // since the block may replace or drop itself through the cell.
    const DidSelectRowBlock& didSelectRowBlock() const { return didSelectRowBlock_; }
    // An empty function or nullptr removes the block.
    void setDidSelectRowBlock(DidSelectRowBlock block) { didSelectRowBlock_ = std::move(block); }
    const DidTapButtonBlock& didTapButtonBlock() const { return didTapButtonBlock_; }
    void setDidTapButtonBlock(DidTapButtonBlock block) { didTapButtonBlock_ = std::move(block); }
    const DidChangeSwitchBlock& didChangeSwitchBlock() const { return didChangeSwitchBlock_; }
    void setDidChangeSwitchBlock(DidChangeSwitchBlock block) {
        didChangeSwitchBlock_ = std::move(block);
    }
    // Not retained; when set, accessory events go to it instead of the blocks.
    std::shared_ptr<KSSimpleCellAccessoryEventHandler> accessoryEventHandler() const {
        // Null both when no handler was set and when the one set has been destroyed.
        return accessoryEventHandler_.lock();
    }
    void setAccessoryEventHandler(const std::shared_ptr<KSSimpleCellAccessoryEventHandler>& h) {
        accessoryEventHandler_ = h;
    }

    // Drops the three blocks (the menu showing the cell goes away).
    void prepareForDismiss();
    bool isSeperatorLineCell() const { return type_ == kTypeSeperatorLine; }
    // -1: the table's own row height.
    double heightOfRowThatFitsWidth(double width) const;
    // Answers 0 by 1 for a separator; other rows use the base class's measure.
    platform::Size sizeThatFits(platform::Size size) const override;

    // Both overrides offer the event to the handler first, then to the block, and do nothing if
    // neither is there.
    void handleTapButtonAccessoryView(platform::Button& button) override;
    void handleChangeSwitchAccessoryView(platform::Switch& theSwitch) override;
    std::string className() const override { return "KSSimpleCell"; }

private:
    int32_t type_ = kTypeNormal;
    // Holds the state only; drawing a check mark is left to subclasses that override setChecked.
    bool checked_ = false;
    bool turnOnSwitchWhenSelected_ = false;
    // Never run by the cell itself, unlike the two blocks below.
    DidSelectRowBlock didSelectRowBlock_;
    DidTapButtonBlock didTapButtonBlock_;
    DidChangeSwitchBlock didChangeSwitchBlock_;
    // Weak, so a handler that owns its cells does not form a cycle with them.
    std::weak_ptr<KSSimpleCellAccessoryEventHandler> accessoryEventHandler_;
};
