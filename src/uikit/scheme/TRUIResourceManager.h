/*
 * Holds the one shared set of colours, fonts and bar images that screens read, and offers
 * factories for buttons, keyboard bars and separator lines. Its values form two layers: ten base
 * fonts set once at construction, and the rest, rewritten as a whole whenever the scheme ID really
 * changes. Many values of the second layer are copies of base fonts or of common colours, taken at
 * that moment. A setter therefore changes its own field and nothing derived from it, and in the
 * second layer it lasts until the next change. A small second class offers a single instance whose
 * reset methods do nothing.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/Value.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Text.h"

// The views the stock controls are made of come with the view layer.
namespace platform {
// Only shared pointers to these types appear below, so their names are enough here. Code that uses
// a returned view or button needs the full headers.
class View;
class Button;
} // namespace platform
// A screen that passes itself as delegate needs the full type too, as its pointer cannot be
// converted to an incomplete base.
class TRKeyboardButtonAccessoryViewDelegate;

// The program's look: every screen takes its colours and fonts from the
// shared scheme instead of naming them. There is one scheme; any scheme ID
// gives its values. A scheme change replaces the values; whoever took one
// earlier keeps the old value. Main thread only.
class TRUIResourceManager {
public:
    // The first caller already gets a complete scheme with ID 1. The reference stays valid until
    // the process ends and may be kept.
    static TRUIResourceManager& currentScheme();

    // Tells which ID was asked for last, not whether the values are still the stock ones: setters
    // change values without touching it.
    int64_t schemeID() const { return schemeID_; }
    // Changes the scheme when the ID differs from the current one.
    void setSchemeID(int64_t schemeID);
    // Stores the ID and assigns every scheme value, unless it is current.
    void changeShemeID(int64_t schemeID);

    // The highlighted (darker) and disabled (half-transparent) tints of an
    // action colour; nil for nil.
    static std::optional<platform::Color>
    defaultActionHighlightedColorOfColor(const std::optional<platform::Color>& color);
    // Halves the alpha it is given, so applying it twice leaves a quarter: 1 becomes 0.5, then
    // 0.25. Pass the plain action colour, not one that is already dimmed.
    static std::optional<platform::Color>
    defaultActionDisableColorOfColor(const std::optional<platform::Color>& color);

    // Stock controls: the text-and-icon button, the hide-keyboard accessory
    // bar (the action runs on touch-up inside) and the one-point separator.
    // The four key bars of the input screens (TRKeyboardButtonAccessoryView)
    // have the asking screen or view as delegate, held weakly.
    std::shared_ptr<platform::Button>
    defaultButtonWithTitleIcon(const std::optional<std::string>& title,
                               const std::optional<std::string>& icon) const;
    // The width is a starting value, as the bar stretches with its container and its parts follow.
    // The height starts at 23 points plus one device pixel. An empty action is allowed and gives a
    // button that does nothing when tapped.
    std::shared_ptr<platform::View>
    defaultKeyboardAccessoryViewWithSelectorTarget(const std::function<void()>& action,
                                                   double width) const;
    // Because the delegate is held weakly, the caller has to keep it alive for as long as the bar
    // should report to it; an object made just for this call would be gone right after it.
    std::shared_ptr<platform::View> coordinateKeyboardAccessoryViewWithDelagte(
        const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const;
    // Takes the same delegate type as the coordinate bar, so one screen can serve several bars
    // with one implementation.
    std::shared_ptr<platform::View> expressionKeyboardAccessoryViewWithDelagte(
        const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const;
    // Loaded from a nib of its own, separate from the plain expression bar, so a change to one
    // layout does not show in the other.
    std::shared_ptr<platform::View> conditionExpressionKeyboardAccessoryViewWithDelagte(
        const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const;
    // Like its three siblings it reads no scheme value itself, so colour and font setters here do
    // not act on it through this call.
    std::shared_ptr<platform::View> htmlKeyboardAccessoryViewWithDelagte(
        const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const;
    // Starts as 1 x 1 point, so the caller has to stretch it along one side before it looks like a
    // line.
    std::shared_ptr<platform::View> defaultSeperatorLineView() const;

    // The getters return references into the scheme. Copy the value to keep it, since a held
    // reference shows whatever a later setter or scheme change puts in the field.
    const platform::Font& hugeTextFont() const { return hugeTextFont_; }
    // The ten base fonts, down to smallBoldTextFont, keep a value set here across scheme changes.
    // Fonts copied from them lag behind: after setBigTextFont, menuCellTitleFont stays as it was
    // until the scheme ID next changes.
    void setHugeTextFont(const platform::Font& v) { hugeTextFont_ = v; }
    // The 20-point font, copied into toolPanelTextButtonFont.
    const platform::Font& largeTextFont() const { return largeTextFont_; }
    void setLargeTextFont(const platform::Font& v) { largeTextFont_ = v; }
    // Source of the menu cell, navigation bar and list cell titles, and of the cell detail value
    // and editor fonts. The stock button reads it directly, so the next button made follows a new
    // font at once.
    const platform::Font& bigTextFont() const { return bigTextFont_; }
    void setBigTextFont(const platform::Font& v) { bigTextFont_ = v; }
    // Source of the map callout message font and the page header title font.
    const platform::Font& normalTextFont() const { return normalTextFont_; }
    void setNormalTextFont(const platform::Font& v) { normalTextFont_ = v; }
    // Source of six fonts: the map button title, menu cell subtitle, menu section title, tool
    // panel icon button, cell detail title and cell description.
    const platform::Font& smallTextFont() const { return smallTextFont_; }
    void setSmallTextFont(const platform::Font& v) { smallTextFont_ = v; }
    // This font, the huge one and the three bold ones feed no other scheme value, so replacing one
    // has no later effect on the derived fonts.
    const platform::Font& gridTitleFont() const { return gridTitleFont_; }
    void setGridTitleFont(const platform::Font& v) { gridTitleFont_ = v; }
    // Source of onmapExpandButtonTitleFont, which makes that title 10 points against 12 for the
    // other map buttons.
    const platform::Font& miniTextFont() const { return miniTextFont_; }
    void setMiniTextFont(const platform::Font& v) { miniTextFont_ = v; }
    const platform::Font& largeBoldTextFont() const { return largeBoldTextFont_; }
    void setLargeBoldTextFont(const platform::Font& v) { largeBoldTextFont_ = v; }
    const platform::Font& bigBoldTextFont() const { return bigBoldTextFont_; }
    void setBigBoldTextFont(const platform::Font& v) { bigBoldTextFont_ = v; }
    const platform::Font& smallBoldTextFont() const { return smallBoldTextFont_; }
    void setSmallBoldTextFont(const platform::Font& v) { smallBoldTextFont_ = v; }
    // From here down, values belong to the layer that a scheme change rewrites. One set by hand is
    // lost when the ID changes, so it has to be set again afterwards. Asking for the current ID
    // again changes nothing and so neither loses nor restores it.
    const platform::Color& commonContentBGColor() const { return commonContentBGColor_; }
    void setCommonContentBGColor(const platform::Color& v) { commonContentBGColor_ = v; }
    const platform::Color& commonContentLightBGColor() const { return commonContentLightBGColor_; }
    void setCommonContentLightBGColor(const platform::Color& v) { commonContentLightBGColor_ = v; }
    const platform::Color& commonContentDrakBGColor() const { return commonContentDrakBGColor_; }
    void setCommonContentDrakBGColor(const platform::Color& v) { commonContentDrakBGColor_ = v; }
    // Copied into the menu cell background; list cells have a white of their own, so the two can
    // be changed apart.
    const platform::Color& commonOpaqueBarBGColor() const { return commonOpaqueBarBGColor_; }
    void setCommonOpaqueBarBGColor(const platform::Color& v) { commonOpaqueBarBGColor_ = v; }
    // Copied into the menu section separator, and read directly by defaultSeperatorLineView. List
    // cells do not use it: cellSeperatorLineColor is a separate literal.
    const platform::Color& commonSeperatorLineColor() const { return commonSeperatorLineColor_; }
    void setCommonSeperatorLineColor(const platform::Color& v) { commonSeperatorLineColor_ = v; }
    // Feeds three values at a scheme change: the selected backgrounds of menu and list cells, and
    // the selected title of list cells. To recolour selection after that, all three have to be set
    // as well.
    const platform::Color& commonSelectedBGColor() const { return commonSelectedBGColor_; }
    void setCommonSelectedBGColor(const platform::Color& v) { commonSelectedBGColor_ = v; }
    // Black at 30 percent opacity. The dark transparent page header and the black transparent
    // toolbar start as copies of it.
    const platform::Color& commonBlackTransparentBarBGColor() const {
        return commonBlackTransparentBarBGColor_;
    }
    void setCommonBlackTransparentBarBGColor(const platform::Color& v) {
        commonBlackTransparentBarBGColor_ = v;
    }
    // White at 90 percent opacity, copied into the white transparent page header and the white
    // toolbar.
    const platform::Color& commonWhiteTransparentBarBGColor() const {
        return commonWhiteTransparentBarBGColor_;
    }
    void setCommonWhiteTransparentBarBGColor(const platform::Color& v) {
        commonWhiteTransparentBarBGColor_ = v;
    }
    // A grey of 85 at 30 percent opacity. No other scheme value is copied from it.
    const platform::Color& commonBlackTransparentBarLineColor() const {
        return commonBlackTransparentBarLineColor_;
    }
    void setCommonBlackTransparentBarLineColor(const platform::Color& v) {
        commonBlackTransparentBarLineColor_ = v;
    }
    // A dark grey of 49 out of 255, copied into the menu cell title and into
    // pageHeaderBlackTitleColor, which is therefore not pure black. Pure black is
    // commonTitleDarkColor.
    const platform::Color& commonTitleColor() const { return commonTitleColor_; }
    void setCommonTitleColor(const platform::Color& v) { commonTitleColor_ = v; }
    const platform::Color& commonTitleDarkColor() const { return commonTitleDarkColor_; }
    void setCommonTitleDarkColor(const platform::Color& v) { commonTitleDarkColor_ = v; }
    // A mid grey of 166, which menu cell subtitles and menu section titles both start from.
    const platform::Color& commonTitleLightColor() const { return commonTitleLightColor_; }
    void setCommonTitleLightColor(const platform::Color& v) { commonTitleLightColor_ = v; }
    // The three text greys are 150 here, 127 for the dark one and 200 for the light one; a lower
    // number is darker. They are independent literals, so changing this one does not shift the
    // other two.
    const platform::Color& commonTextColor() const { return commonTextColor_; }
    void setCommonTextColor(const platform::Color& v) { commonTextColor_ = v; }
    const platform::Color& commonTextDarkColor() const { return commonTextDarkColor_; }
    void setCommonTextDarkColor(const platform::Color& v) { commonTextDarkColor_ = v; }
    const platform::Color& commonTextLightColor() const { return commonTextLightColor_; }
    void setCommonTextLightColor(const platform::Color& v) { commonTextLightColor_ = v; }
    const platform::Color& commonTextErrorColor() const { return commonTextErrorColor_; }
    void setCommonTextErrorColor(const platform::Color& v) { commonTextErrorColor_ = v; }
    const platform::Color& commonTextDynamicColor() const { return commonTextDynamicColor_; }
    void setCommonTextDynamicColor(const platform::Color& v) { commonTextDynamicColor_ = v; }
    // The stock button reads this when it is made and works out its pressed and disabled title
    // colours from it. Set it before making the button; existing buttons keep the colours they
    // were given.
    const platform::Color& commonActionColor() const { return commonActionColor_; }
    void setCommonActionColor(const platform::Color& v) { commonActionColor_ = v; }
    const platform::Color& commonDataAcionColor() const { return commonDataAcionColor_; }
    void setCommonDataAcionColor(const platform::Color& v) { commonDataAcionColor_ = v; }
    const platform::Color& commonDistructionActionColor() const {
        return commonDistructionActionColor_;
    }
    void setCommonDistructionActionColor(const platform::Color& v) {
        commonDistructionActionColor_ = v;
    }
    // A solid light grey of 220. The stock button does not use it: its disabled title is the
    // action colour at half opacity.
    const platform::Color& commonDisabledActionColor() const { return commonDisabledActionColor_; }
    void setCommonDisabledActionColor(const platform::Color& v) { commonDisabledActionColor_ = v; }
    // Courier-Bold at 10 points where that font is found, else the bold system font at 10, so its
    // letter widths may differ between systems.
    const platform::Font& overlapTextFontOnMapIcon() const { return overlapTextFontOnMapIcon_; }
    void setOverlapTextFontOnMapIcon(const platform::Font& v) { overlapTextFontOnMapIcon_ = v; }
    const platform::Font& onmapCalloutMsgFont() const { return onmapCalloutMsgFont_; }
    void setOnmapCalloutMsgFont(const platform::Font& v) { onmapCalloutMsgFont_ = v; }
    const platform::Font& onmapButtonTitleFont() const { return onmapButtonTitleFont_; }
    void setOnmapButtonTitleFont(const platform::Font& v) { onmapButtonTitleFont_ = v; }
    // Black here, while the expand button below has white; both are literals and follow no common
    // colour.
    const platform::Color& onmapButtonTitleColor() const { return onmapButtonTitleColor_; }
    void setOnmapButtonTitleColor(const platform::Color& v) { onmapButtonTitleColor_ = v; }
    const platform::Font& onmapExpandButtonTitleFont() const { return onmapExpandButtonTitleFont_; }
    void setOnmapExpandButtonTitleFont(const platform::Font& v) { onmapExpandButtonTitleFont_ = v; }
    const platform::Color& onmapExpandButtonTitleColor() const {
        return onmapExpandButtonTitleColor_;
    }
    void setOnmapExpandButtonTitleColor(const platform::Color& v) {
        onmapExpandButtonTitleColor_ = v;
    }
    const platform::Font& menuCellTitleFont() const { return menuCellTitleFont_; }
    void setMenuCellTitleFont(const platform::Font& v) { menuCellTitleFont_ = v; }
    const platform::Color& menuCellTitleColor() const { return menuCellTitleColor_; }
    void setMenuCellTitleColor(const platform::Color& v) { menuCellTitleColor_ = v; }
    // White of its own, to be read against menuCellSelectedBGColor. If that background is set to
    // something light, this has to be changed with it.
    const platform::Color& menuCellTextColorHL() const { return menuCellTextColorHL_; }
    void setMenuCellTextColorHL(const platform::Color& v) { menuCellTextColorHL_ = v; }
    const platform::Font& menuCellSubtitleFont() const { return menuCellSubtitleFont_; }
    void setMenuCellSubtitleFont(const platform::Font& v) { menuCellSubtitleFont_ = v; }
    const platform::Color& menuCellSubtitleColor() const { return menuCellSubtitleColor_; }
    void setMenuCellSubtitleColor(const platform::Color& v) { menuCellSubtitleColor_ = v; }
    const platform::Color& menuCellBGColor() const { return menuCellBGColor_; }
    void setMenuCellBGColor(const platform::Color& v) { menuCellBGColor_ = v; }
    const platform::Color& menuCellSelectedBGColor() const { return menuCellSelectedBGColor_; }
    void setMenuCellSelectedBGColor(const platform::Color& v) { menuCellSelectedBGColor_ = v; }
    // Starts as the same 12-point font as the menu subtitles, but is held apart, so either can be
    // changed alone.
    const platform::Font& menuCellSectionTitleFont() const { return menuCellSectionTitleFont_; }
    void setMenuCellSectionTitleFont(const platform::Font& v) { menuCellSectionTitleFont_ = v; }
    const platform::Color& menuCellSectionTitleColor() const { return menuCellSectionTitleColor_; }
    void setMenuCellSectionTitleColor(const platform::Color& v) { menuCellSectionTitleColor_ = v; }
    const platform::Color& menuCellSectionSeperatorColor() const {
        return menuCellSectionSeperatorColor_;
    }
    void setMenuCellSectionSeperatorColor(const platform::Color& v) {
        menuCellSectionSeperatorColor_ = v;
    }
    // Icon buttons start at 12 points and text buttons at 20, copied from the small and large base
    // fonts.
    const platform::Font& toolPanelIconButtonFont() const { return toolPanelIconButtonFont_; }
    void setToolPanelIconButtonFont(const platform::Font& v) { toolPanelIconButtonFont_ = v; }
    const platform::Font& toolPanelTextButtonFont() const { return toolPanelTextButtonFont_; }
    void setToolPanelTextButtonFont(const platform::Font& v) { toolPanelTextButtonFont_ = v; }
    // The default and edit header backgrounds are solid literals, a near-black and a green. The
    // two transparent ones further down are copies of the common bar colours.
    const platform::Color& pageHeaderBGColorDefault() const { return pageHeaderBGColorDefault_; }
    void setPageHeaderBGColorDefault(const platform::Color& v) { pageHeaderBGColorDefault_ = v; }
    const platform::Color& pageHeaderBGColorEdit() const { return pageHeaderBGColorEdit_; }
    void setPageHeaderBGColorEdit(const platform::Color& v) { pageHeaderBGColorEdit_ = v; }
    const platform::Color& pageHeaderBGColorDarkTransparent() const {
        return pageHeaderBGColorDarkTransparent_;
    }
    void setPageHeaderBGColorDarkTransparent(const platform::Color& v) {
        pageHeaderBGColorDarkTransparent_ = v;
    }
    const platform::Color& pageHeaderBGColorWhiteTransparent() const {
        return pageHeaderBGColorWhiteTransparent_;
    }
    void setPageHeaderBGColorWhiteTransparent(const platform::Color& v) {
        pageHeaderBGColorWhiteTransparent_ = v;
    }
    const platform::Font& pageHeaderTitleFont() const { return pageHeaderTitleFont_; }
    void setPageHeaderTitleFont(const platform::Font& v) { pageHeaderTitleFont_ = v; }
    // White, for the dark header backgrounds. On the white transparent header it would hardly
    // show; pageHeaderBlackTitleColor is the dark counterpart.
    const platform::Color& pageHeaderTitleColor() const { return pageHeaderTitleColor_; }
    void setPageHeaderTitleColor(const platform::Color& v) { pageHeaderTitleColor_ = v; }
    const platform::Color& pageHeaderEditSubtitleColor() const {
        return pageHeaderEditSubtitleColor_;
    }
    void setPageHeaderEditSubtitleColor(const platform::Color& v) {
        pageHeaderEditSubtitleColor_ = v;
    }
    const platform::Color& pageHeaderBlackTitleColor() const { return pageHeaderBlackTitleColor_; }
    void setPageHeaderBlackTitleColor(const platform::Color& v) { pageHeaderBlackTitleColor_ = v; }
    // The hierarchy header colours are all literals, so replacing a common colour does not affect
    // them, not even at the next scheme change.
    const platform::Color& pageHeaderHierarchyTitleColor() const {
        return pageHeaderHierarchyTitleColor_;
    }
    void setPageHeaderHierarchyTitleColor(const platform::Color& v) {
        pageHeaderHierarchyTitleColor_ = v;
    }
    const platform::Color& pageHeaderHierarchySubtitleColor() const {
        return pageHeaderHierarchySubtitleColor_;
    }
    void setPageHeaderHierarchySubtitleColor(const platform::Color& v) {
        pageHeaderHierarchySubtitleColor_ = v;
    }
    const platform::Color& pageHeaderHierarchyItemColor() const {
        return pageHeaderHierarchyItemColor_;
    }
    void setPageHeaderHierarchyItemColor(const platform::Color& v) {
        pageHeaderHierarchyItemColor_ = v;
    }
    const platform::Color& pageHeaderHierarchyTabButtonColor() const {
        return pageHeaderHierarchyTabButtonColor_;
    }
    void setPageHeaderHierarchyTabButtonColor(const platform::Color& v) {
        pageHeaderHierarchyTabButtonColor_ = v;
    }
    const platform::Font& navBarTitleFont() const { return navBarTitleFont_; }
    void setNavBarTitleFont(const platform::Font& v) { navBarTitleFont_ = v; }
    const platform::Color& navBarTitleColor() const { return navBarTitleColor_; }
    void setNavBarTitleColor(const platform::Color& v) { navBarTitleColor_ = v; }
    // The pointer can be null if the image was not found or null was set, so check it before use.
    // A copied pointer keeps the old image alive after the scheme has moved on to another.
    const std::shared_ptr<KSImage>& navBarBackgroundImage() const { return navBarBackgroundImage_; }
    void setNavBarBackgroundImage(const std::shared_ptr<KSImage>& v) { navBarBackgroundImage_ = v; }
    const std::shared_ptr<KSImage>& navBarTransparentBackgroundImage() const {
        return navBarTransparentBackgroundImage_;
    }
    void setNavBarTransparentBackgroundImage(const std::shared_ptr<KSImage>& v) {
        navBarTransparentBackgroundImage_ = v;
    }
    // False after each scheme change; whoever wants it on has to set it again afterwards.
    bool enableGlassBarStyle() const { return enableGlassBarStyle_; }
    void setEnableGlassBarStyle(bool v) { enableGlassBarStyle_ = v; }
    // Starts equal to pageHeaderBGColorDarkTransparent, since both copy the same common colour.
    // Setting one leaves the other alone.
    const platform::Color& toolbarTransparentBlackTransparentBGColor() const {
        return toolbarTransparentBlackTransparentBGColor_;
    }
    void setToolbarTransparentBlackTransparentBGColor(const platform::Color& v) {
        toolbarTransparentBlackTransparentBGColor_ = v;
    }
    const platform::Color& toolbarTransparentWhiteBGColor() const {
        return toolbarTransparentWhiteBGColor_;
    }
    void setToolbarTransparentWhiteBGColor(const platform::Color& v) {
        toolbarTransparentWhiteBGColor_ = v;
    }
    const platform::Color& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(const platform::Color& v) { cellBackgroundColor_ = v; }
    // Starts as the common selection blue. The cell's white highlighted title stands out on it,
    // whereas cellSelectedTitleColor starts as that same blue.
    const platform::Color& cellBackgroundSelectedColor() const {
        return cellBackgroundSelectedColor_;
    }
    void setCellBackgroundSelectedColor(const platform::Color& v) {
        cellBackgroundSelectedColor_ = v;
    }
    // A slightly bluish light grey, a little darker than the neutral 243 of the common separator.
    const platform::Color& cellSeperatorLineColor() const { return cellSeperatorLineColor_; }
    void setCellSeperatorLineColor(const platform::Color& v) { cellSeperatorLineColor_ = v; }
    // Starts with the same components as cellValueTitleColor. They are two fields, so a change
    // meant for both has to be made twice.
    const platform::Color& cellDefaultTitleColor() const { return cellDefaultTitleColor_; }
    void setCellDefaultTitleColor(const platform::Color& v) { cellDefaultTitleColor_ = v; }
    const platform::Color& cellValueTitleColor() const { return cellValueTitleColor_; }
    void setCellValueTitleColor(const platform::Color& v) { cellValueTitleColor_ = v; }
    const platform::Color& cellHightlightedTitleColor() const {
        return cellHightlightedTitleColor_;
    }
    void setCellHightlightedTitleColor(const platform::Color& v) {
        cellHightlightedTitleColor_ = v;
    }
    // A copy of the common selection colour as it was at the last scheme change.
    const platform::Color& cellSelectedTitleColor() const { return cellSelectedTitleColor_; }
    void setCellSelectedTitleColor(const platform::Color& v) { cellSelectedTitleColor_ = v; }
    const platform::Color& cellDisabledTitleColor() const { return cellDisabledTitleColor_; }
    void setCellDisabledTitleColor(const platform::Color& v) { cellDisabledTitleColor_ = v; }
    // The greys for cell text are literals: 187 here, 160 for descriptions, 103 for headers and
    // 200 for footers, so the header is the darkest and the footer the faintest.
    const platform::Color& cellSubtitleColor() const { return cellSubtitleColor_; }
    void setCellSubtitleColor(const platform::Color& v) { cellSubtitleColor_ = v; }
    const platform::Color& cellValueColor() const { return cellValueColor_; }
    void setCellValueColor(const platform::Color& v) { cellValueColor_ = v; }
    const platform::Color& cellDescriptionColor() const { return cellDescriptionColor_; }
    void setCellDescriptionColor(const platform::Color& v) { cellDescriptionColor_ = v; }
    const platform::Color& cellHeaderColor() const { return cellHeaderColor_; }
    void setCellHeaderColor(const platform::Color& v) { cellHeaderColor_ = v; }
    const platform::Color& cellFooterColor() const { return cellFooterColor_; }
    void setCellFooterColor(const platform::Color& v) { cellFooterColor_ = v; }
    const platform::Color& cellValueGreenColor() const { return cellValueGreenColor_; }
    void setCellValueGreenColor(const platform::Color& v) { cellValueGreenColor_ = v; }
    // The same pure red as commonDistructionActionColor, but written out separately, so changing
    // that one does not change this.
    const platform::Color& cellValueRedColor() const { return cellValueRedColor_; }
    void setCellValueRedColor(const platform::Color& v) { cellValueRedColor_ = v; }
    const platform::Color& cellTitleShowOnMapColor() const { return cellTitleShowOnMapColor_; }
    void setCellTitleShowOnMapColor(const platform::Color& v) { cellTitleShowOnMapColor_ = v; }
    // Titles, detail values and editors start at 16 points, detail titles and descriptions at 12.
    // Each is its own copy, so enlarging cell text by hand means setting all five.
    const platform::Font& cellTitleFont() const { return cellTitleFont_; }
    void setCellTitleFont(const platform::Font& v) { cellTitleFont_ = v; }
    const platform::Font& cellDetailValueFont() const { return cellDetailValueFont_; }
    void setCellDetailValueFont(const platform::Font& v) { cellDetailValueFont_ = v; }
    const platform::Font& cellDetailTitleFont() const { return cellDetailTitleFont_; }
    void setCellDetailTitleFont(const platform::Font& v) { cellDetailTitleFont_ = v; }
    const platform::Font& cellEditorFont() const { return cellEditorFont_; }
    void setCellEditorFont(const platform::Font& v) { cellEditorFont_ = v; }
    const platform::Font& cellDescriptionFont() const { return cellDescriptionFont_; }
    void setCellDescriptionFont(const platform::Font& v) { cellDescriptionFont_ = v; }

private:
    // Private, so that currentScheme is the one place that makes a scheme. It leaves the scheme
    // values unassigned, and the maker has to follow it with a change to a nonzero ID.
    TRUIResourceManager();
    // Does not compare IDs itself; changeShemeID does that before calling it. It overwrites the
    // whole second layer without a look at what was set by hand.
    void assignSchemeValues();

    // The start value counts as the current scheme, so a change to 0 on a new object would be
    // skipped and assign nothing.
    int64_t schemeID_ = 0;
    // These ten are filled by the constructor body and are the sources of most derived fonts
    // below.
    platform::Font hugeTextFont_;
    platform::Font largeTextFont_;
    platform::Font bigTextFont_;
    platform::Font normalTextFont_;
    platform::Font smallTextFont_;
    platform::Font gridTitleFont_;
    platform::Font miniTextFont_;
    platform::Font largeBoldTextFont_;
    platform::Font bigBoldTextFont_;
    platform::Font smallBoldTextFont_;
    // From here to cellDescriptionFont_, each field gets its value in assignSchemeValues. A new
    // field needs a line there as well, placed after any field it copies, or it would take the
    // value left from before the change.
    platform::Color commonContentBGColor_;
    platform::Color commonContentLightBGColor_;
    platform::Color commonContentDrakBGColor_;
    platform::Color commonOpaqueBarBGColor_;
    platform::Color commonSeperatorLineColor_;
    platform::Color commonSelectedBGColor_;
    platform::Color commonBlackTransparentBarBGColor_;
    platform::Color commonWhiteTransparentBarBGColor_;
    platform::Color commonBlackTransparentBarLineColor_;
    platform::Color commonTitleColor_;
    platform::Color commonTitleDarkColor_;
    platform::Color commonTitleLightColor_;
    platform::Color commonTextColor_;
    platform::Color commonTextDarkColor_;
    platform::Color commonTextLightColor_;
    platform::Color commonTextErrorColor_;
    platform::Color commonTextDynamicColor_;
    platform::Color commonActionColor_;
    platform::Color commonDataAcionColor_;
    platform::Color commonDistructionActionColor_;
    platform::Color commonDisabledActionColor_;
    // The one derived font here that is looked up by name instead of being copied from a base
    // font.
    platform::Font overlapTextFontOnMapIcon_;
    platform::Font onmapCalloutMsgFont_;
    platform::Font onmapButtonTitleFont_;
    platform::Color onmapButtonTitleColor_;
    platform::Font onmapExpandButtonTitleFont_;
    platform::Color onmapExpandButtonTitleColor_;
    platform::Font menuCellTitleFont_;
    platform::Color menuCellTitleColor_;
    platform::Color menuCellTextColorHL_;
    platform::Font menuCellSubtitleFont_;
    platform::Color menuCellSubtitleColor_;
    platform::Color menuCellBGColor_;
    platform::Color menuCellSelectedBGColor_;
    platform::Font menuCellSectionTitleFont_;
    platform::Color menuCellSectionTitleColor_;
    platform::Color menuCellSectionSeperatorColor_;
    platform::Font toolPanelIconButtonFont_;
    platform::Font toolPanelTextButtonFont_;
    platform::Color pageHeaderBGColorDefault_;
    platform::Color pageHeaderBGColorEdit_;
    platform::Color pageHeaderBGColorDarkTransparent_;
    platform::Color pageHeaderBGColorWhiteTransparent_;
    platform::Font pageHeaderTitleFont_;
    platform::Color pageHeaderTitleColor_;
    platform::Color pageHeaderEditSubtitleColor_;
    platform::Color pageHeaderBlackTitleColor_;
    platform::Color pageHeaderHierarchyTitleColor_;
    platform::Color pageHeaderHierarchySubtitleColor_;
    platform::Color pageHeaderHierarchyItemColor_;
    platform::Color pageHeaderHierarchyTabButtonColor_;
    platform::Font navBarTitleFont_;
    platform::Color navBarTitleColor_;
    // Both image pointers are null until the first assignment. The scheme shares ownership, so
    // replacing one frees the old image only when no one else holds it.
    std::shared_ptr<KSImage> navBarBackgroundImage_;
    std::shared_ptr<KSImage> navBarTransparentBackgroundImage_;
    bool enableGlassBarStyle_ = false;
    platform::Color toolbarTransparentBlackTransparentBGColor_;
    platform::Color toolbarTransparentWhiteBGColor_;
    platform::Color cellBackgroundColor_;
    platform::Color cellBackgroundSelectedColor_;
    platform::Color cellSeperatorLineColor_;
    platform::Color cellDefaultTitleColor_;
    platform::Color cellValueTitleColor_;
    platform::Color cellHightlightedTitleColor_;
    platform::Color cellSelectedTitleColor_;
    platform::Color cellDisabledTitleColor_;
    platform::Color cellSubtitleColor_;
    platform::Color cellValueColor_;
    platform::Color cellDescriptionColor_;
    platform::Color cellHeaderColor_;
    platform::Color cellFooterColor_;
    platform::Color cellValueGreenColor_;
    platform::Color cellValueRedColor_;
    platform::Color cellTitleShowOnMapColor_;
    platform::Font cellTitleFont_;
    platform::Font cellDetailValueFont_;
    platform::Font cellDetailTitleFont_;
    platform::Font cellEditorFont_;
    platform::Font cellDescriptionFont_;
};

// The common library's hook for shared UI resources; nothing reads it.
class KSSharedUIResource {
public:
    // Hands out the same object on each call. The private constructor keeps other code from making
    // a second one.
    static KSSharedUIResource& sharedResource();
    // Empty, but the constructor runs it, so anything added here would also run when the instance
    // is first made.
    void resetAsDefault() {}
    // The value is ignored; the cast to void just keeps the compiler from warning about an unused
    // parameter.
    void resetFromPlist(const platform::Value& plist) { (void)plist; }

private:
    KSSharedUIResource() { resetAsDefault(); }
};
