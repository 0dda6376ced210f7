/*
 * Implements the bricks of a tool bar: a base view that knows its ID and delegate, and a button
 * version that looks up its title, image and colour by that ID. Creating a button view or changing
 * its ID leaves the button blank; applying a style fills it in and records the size later reported
 * to the container. A tap goes from the button through handleClickButton to the weakly held
 * delegate. The spacer ID has no button, so methods that touch button_ check it first.
 */
#include "uikit/toolbar/TRToolView.h"

#include <map>

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

// Either pointer may be null, so it has to be tested before a std::string is built from it.
struct TRToolViewIDEntry {
    const char* titleKey;  // null: none
    const char* imageName; // null: none
};

// Default title key and image of every tool view ID.
const std::map<int64_t, TRToolViewIDEntry>& trtoolviewTable() {
    // Built once on first use and never deleted, so entries stay valid even while other statics
    // are destroyed at exit. The IDs have gaps: 1, 48 and 71 have no entry. Several IDs can share
    // a title or an image, as 38 and 39 share a title but differ in image, so neither identifies
    // an ID.
    static const auto* table = new std::map<int64_t, TRToolViewIDEntry>{
        {2, {"Tool_Title_Zoom", "tool_operation_zoom"}},
        {3, {"Tool_Title_DataList", "tool_operation_datalist"}},
        {4, {"Tool_Title_StartRecord", "tool_operation_record"}},
        {5, {"Tool_Title_StopRecord", "tool_operation_record_stop"}},
        {6, {"Tool_Title_DiscardRecord", "tool_operation_delete"}},
        {7, {"Tool_Title_SaveAndStartRecord", "tool_operation_record_stop_start"}},
        {8, {"Tool_Title_Stop", "tool_operation_stop"}},
        {9, {"Tool_Title_Resume", "tool_operation_resume"}},
        {10, {"Tool_Title_Graph", "tool_operation_graph"}},
        {11, {"Tool_Title_Previous", "tool_operation_prev"}},
        {12, {"Tool_Title_Next", "tool_operation_next"}},
        {13, {"Tool_Title_Route_Start", "tool_operation_direction_start"}},
        {14, {"Tool_Title_Route_Stop", "tool_operation_direction_stop"}},
        {15, {"Tool_Title_Mute", "tool_operation_mute"}},
        {16, {"Tool_Title_UnMute", "tool_operation_unmute"}},
        {17, {"Tool_Title_Slideshow", "tool_operation_slideshow"}},
        {18, {"Tool_Title_AddFav", "tool_operation_fav"}},
        {19, {"Tool_Title_Discard", "tool_operation_delete"}},
        {20, {"Tool_Title_Delete", "tool_operation_delete"}},
        {21, {"Tool_Title_Delete", "tool_operation_delete"}},
        {22, {"Tool_Title_Copy", "tool_operation_copy"}},
        {23, {"Tool_Title_Delete_Point", "tool_operation_delete_point"}},
        {24, {"Tool_Title_Edit", "tool_operation_edit"}},
        {25, {"Tool_Title_Edit_Menu", "tool_operation_edit_menu"}},
        {26, {"Tool_Title_SaveEdit", "tool_operation_done"}},
        {27, {"Tool_Title_CancelEdit", "tool_operation_rollback"}},
        {28, {"Tool_Title_QuitEdit", "tool_operation_done"}},
        {29, {"Tool_Title_ResetMeasure", "tool_operation_rollback"}},
        {30, {"Tool_Title_SaveMeasure", "tool_operation_fav"}},
        {31, {"Tool_Title_ViewPoints", "tool_operation_points"}},
        {32, {"Tool_Title_QuitViewPoint", "tool_operation_points_done"}},
        {33, {"Tool_Title_ShowOnMap", nullptr}},
        {34, {"Tool_Title_Hide", "tool_operation_hide"}},
        {35, {"Tool_Title_Reload", "tool_operation_reset"}},
        {36, {"Tool_Title_SelectOnMap", "tool_operation_sel_on_map"}},
        {37, {"Tool_Title_LocationOff", "tool_operation_location_off"}},
        {38, {"Tool_Title_AutoRotate", "tool_operation_auto_rotate_off"}},
        {39, {"Tool_Title_AutoRotate", "tool_operation_auto_rotate_on"}},
        {40, {"Tool_Title_TowardFollowing", "tool_operation_auto_toward_off"}},
        {41, {"Tool_Title_TowardFollowing", "tool_operation_auto_toward_on"}},
        {42, {"Tool_Title_Hide", "tool_operation_delete"}},
        {43, {"DownloadMap_Tool_Quit_Set", nullptr}},
        {44, {"DownloadMap_Tool_StartDownload", nullptr}},
        {45, {"DownloadMap_Tool_PrevStep", "tool_operation_prev"}},
        {46, {"DownloadMap_Tool_NextStep", "tool_operation_next"}},
        {47, {"DownloadMap_Tool_Open_HowTo", nullptr}},
        {49, {"DownloadMap_Tool_Region_Change", nullptr}},
        {50, {"DownloadMap_Tool_Region_Use_Select", nullptr}},
        {51, {"DownloadMap_Tool_Region_DeletePoint", nullptr}},
        {52, {"DownloadMap_Tool_DefaultZoom", nullptr}},
        {53, {"DownloadMap_Tool_Downloading_Option_TT", nullptr}},
        {54, {"DownloadMap_Tool_DownloadDiscard", nullptr}},
        {55, {"DownloadMap_Tool_DownloadPause", nullptr}},
        {56, {"DownloadMap_Tool_DownloadContinue", nullptr}},
        {57, {"DownloadMap_Tool_DownloadDoneAndShow", nullptr}},
        {58, {"DownloadMap_Tool_DownloadDoneAndNotShow", nullptr}},
        {59, {"Tool_Title_Sort", "tool_operation_orderby"}},
        {60, {"Tool_Title_Refresh", "tool_operation_reset"}},
        {61, {"Tool_Title_Upload", "tool_operation_upload"}},
        {62, {"Tool_Title_Share", "tool_operation_share"}},
        {63, {"Tool_Title_Detail", "tool_operation_detail"}},
        {64, {"Tool_Title_Analyse", "tool_operation_analyse"}},
        {65, {"Tool_Title_Tool", "tool_operation_tool"}},
        {66, {"more", "tool_operation_more"}},
        {67, {"Tool_Title_Measure_SetLine", "tool_operation_measure_setline"}},
        {68, {"Tool_Title_Measure_SetStartPoint", "tool_operation_measure_setstart"}},
        {69, {"Tool_Title_Measure_SetEndPoint", "tool_operation_measure_setend"}},
        {70, {"Tool_Title_Back", "tool_operation_prev"}},
        {72, {nullptr, "tool_operation_close"}},
        {73, {"Refresh", "tool_operation_reset"}},
        {74, {"Detail_WebButton_Back", "tool_operation_prev"}},
        {75, {"Detail_WebButton_Forward", "tool_operation_next"}},
        {76, {"Cancel", nullptr}},
        {77, {"Save", nullptr}},
        {78, {"Share", nullptr}},
        {79, {"ChooseIcon_Nav_Edit_Button_Title", nullptr}},
        {80, {"ChooseIcon_Nav_Done_Button_Title", "tool_operation_done"}},
        {81, {"ChooseIcon_Operation_Button_Title", "tool_operation_edit_menu"}},
        {82, {"ChooseIcon_Add_Button_Title", "tool_operation_fav"}},
        {83, {"Clear", nullptr}},
        {84, {"Media_Shoot_Location", "tool_operation_sel_on_map"}},
        {85, {"Media_Photo_Markup", "tool_operation_edit_markup"}},
        {86, {"MyMap_Tool_Title_Add", "tool_operation_add_more"}},
        {87, {"MyMap_Tool_Title_MoreForChoosed", "tool_operation_operate_more"}},
        {88, {"MyMap_Tool_Title_Style", "tool_operation_edit_style_menu"}},
        {89, {"MyMap_Tool_Title_Share", "tool_operation_share"}},
        {90, {"MyMap_Tool_Title_BeginChoose", "tool_operation_selection"}},
        {91, {"MyMap_Tool_Title_EndSelect", "tool_operation_selection_more"}},
        {92, {"MyMap_Tool_Title_Selection", "tool_operation_select_common"}},
        {93, {"MyMap_Tool_Title_SelectAll", "tool_operation_select_all"}},
        {94, {"MyMap_Tool_Title_DeselectAll", "tool_operation_deselect_all"}},
    };
    return *table;
}

// Returns null for an ID outside the table, such as 48. The pointer may be kept, since the map is
// neither changed nor destroyed.
const TRToolViewIDEntry* trtoolviewEntry(int64_t viewID) {
    auto it = trtoolviewTable().find(viewID);
    return it == trtoolviewTable().end() ? nullptr : &it->second;
}

} // namespace

TRToolView::TRToolView(int64_t viewID, const std::shared_ptr<TRToolViewDelagete>& delegate)
    : View(Rect{}), delegate_(delegate), viewID_(viewID) {}

Size TRToolView::brickSizeThatFitsRowWidth(double) {
    return Size{};
}

// Does nothing once the delegate is gone. The locked pointer keeps the delegate alive for the
// length of the call.
void TRToolView::handleSizeChange() {
    if (auto d = delegate_.lock())
        d->toolViewDidChangeSize(*this);
}

TRButtonToolView::TRButtonToolView(int64_t viewID,
                                   const std::shared_ptr<TRToolViewDelagete>& delegate)
    : TRToolView(viewID, delegate) {
    // The new button has no title or image yet, because the constructor applies no style.
    if (viewID != kSpacerViewID)
        makeButton();
}

// Callers make sure that button_ is empty first; otherwise the old button would remain as a
// subview beside the new one.
void TRButtonToolView::makeButton() {
    button_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { handleClickButton(); },
        platform::ControlEventTouchUpInside);
    addSubview(button_);
}

void TRButtonToolView::setViewID(int64_t viewID) {
    // Setting the current ID again keeps the style, title and image as they are.
    if (viewID == this->viewID())
        return;
    // Stored first, so that the lookups by viewID() in a later style call use the new ID.
    TRToolView::setViewID(viewID);
    // Makes the next setButtonStyle take effect even with the previous number. If ID 8 was shown
    // in style 2 and becomes 9, setButtonStyle(2) would otherwise find the styles equal and
    // return, leaving the button blank.
    buttonStyle_ = 0;
    if (viewID == kSpacerViewID) {
        // Taken out of the view tree before the pointer is dropped, as the superview would
        // otherwise go on showing it.
        if (button_)
            button_->removeFromSuperview();
        button_.reset();
        naturalSize_ = Size{};
        return;
    }
    // Needed when a spacer turns into a button; a change between two button IDs reuses the
    // existing one.
    if (!button_)
        makeButton();
    // Removes the old ID's look, so the button does not show one operation while a tap reports
    // another. naturalSize_ keeps its old value until a style is applied.
    button_->setImageForState(nullptr, platform::ControlStateNormal);
    button_->setTitleForState(std::nullopt, platform::ControlStateNormal);
}

void TRButtonToolView::setButtonStyle(int32_t style) {
    // After construction or a change of ID the stored style is 0, so asking for 0 returns here
    // without filling the button. setButtonStyleWithTitle has no such check and applies any style,
    // also the current one with another title.
    if (style == buttonStyle_)
        return;
    setButtonStyleWithTitle(style, buttonTitleForToolViewID(viewID()));
}

void TRButtonToolView::setButtonStyleWithTitle(int32_t style,
                                               const std::optional<std::string>& title) {
    // Recorded even for a spacer, which has nothing to draw and returns next.
    buttonStyle_ = style;
    if (!button_)
        return;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // Null for IDs without an image, such as 76, so a style that shows an image can still receive
    // none.
    auto image = buttonImageForToolViewID(viewID());
    platform::Button& b = *button_;
    switch (style) {
    case TRButtonToolStyleImageAboveTitle:
        KSUIButton::setTopButtonWithImageTitleFontWidthHeightGapY(
            b, image, title, scheme.toolPanelIconButtonFont(), 50, 60, 0);
        break;
    case TRButtonToolStyleImageLeftOfTitle:
        KSUIButton::setLeftButtonWithImageTitleFontMinWidthHeight(
            b, image, title, scheme.toolPanelTextButtonFont(), 50, 48);
        break;
    case TRButtonToolStyleImageRightOfTitle:
        KSUIButton::setRightButtonWithImageTitleFontMinWidthHeight(
            b, image, title, scheme.toolPanelTextButtonFont(), 50, 48);
        break;
    case TRButtonToolStyleImageOnly:
        b.setImageForState(image, platform::ControlStateNormal);
        // The title passed in is dropped in this style. It suits an ID such as 72, which has an
        // image and no title key.
        b.setTitleForState(std::nullopt, platform::ControlStateNormal);
        // Insets and alignment are reset because the same button may have been arranged by another
        // style before.
        b.setImageEdgeInsets(platform::EdgeInsets{});
        b.setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Center);
        b.setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
        // Sets the size by hand, as no helper is called in this case; naturalSize_ below then
        // becomes 50 by 48.
        b.setBounds(Rect{0, 0, 50, 48});
        break;
    case TRButtonToolStyleTextOnly:
        KSUIButton::setTextOnlyButtonWithTitleFontMinWidthHeight(
            b, title, scheme.toolPanelTextButtonFont(), 50, 48);
        break;
    // Plain style and unknown numbers land here. No bounds are set, so naturalSize_ records the
    // size the button already has.
    default:
        b.setImageForState(image, platform::ControlStateNormal);
        b.setTitleForState(title, platform::ControlStateNormal);
        break;
    }
    // The image-only style shows no title, so title colours are left alone. In the other styles
    // the highlighted and disabled colours are derived from the ID's own colour.
    if (style != TRButtonToolStyleImageOnly) {
        platform::Color color = buttonColorForToolViewID(viewID());
        b.setTitleColorForState(color, platform::ControlStateNormal);
        b.setTitleColorForState(TRUIResourceManager::defaultActionHighlightedColorOfColor(color),
                                platform::ControlStateHighlighted);
        b.setTitleColorForState(TRUIResourceManager::defaultActionDisableColorOfColor(color),
                                platform::ControlStateDisabled);
    }
    // Must be read now: layoutSubviews later stretches the button to this view's bounds, and
    // reading them then would return the laid-out size instead of the natural one.
    naturalSize_ = Size{b.bounds().width, b.bounds().height};
    setNeedsLayout();
}

// The flag lives in the button alone, so it has no effect on a spacer and is not carried over to a
// button created later.
void TRButtonToolView::setEnable(bool enable) {
    if (button_)
        button_->setEnabled(enable);
}

void TRButtonToolView::handleClickButton() {
    // A tap often changes the tool bar, and the reload may sweep this
    // button away while the delegate still holds it: keep it for the call.
    auto keep = sharedView();
    if (auto d = delegate())
        d->didSelectToolView(*this);
}

// The row width is ignored: a button asks for the same size however narrow the row is.
Size TRButtonToolView::brickSizeThatFitsRowWidth(double) {
    return button_ ? naturalSize_ : Size{0, 1};
}

void TRButtonToolView::layoutSubviews() {
    TRToolView::layoutSubviews();
    // The button fills the whole view, so the size the container assigns is also the area that
    // takes taps.
    if (button_)
        button_->setFrame(bounds());
}

// Picks one of three colours by ID: the listed IDs, such as 20, get the scheme's destructive
// colour, 72 a fixed black that does not follow the scheme, and the rest, such as 8 or an ID
// outside the table, the normal action colour. A new destructive operation has to be added to this
// list as well as to the table.
platform::Color TRButtonToolView::buttonColorForToolViewID(int64_t viewID) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    switch (viewID) {
    case 6:
    case 19:
    case 20:
    case 21:
    case 23:
    case 27:
    case 29:
    case 42:
    case 51:
    case 54:
        return scheme.commonDistructionActionColor();
    case 72:
        return platform::Color{0, 0, 0, 1};
    default:
        return scheme.commonActionColor();
    }
}

std::optional<std::string> TRButtonToolView::buttonTitleKeyForToolViewID(int64_t viewID) {
    const TRToolViewIDEntry* entry = trtoolviewEntry(viewID);
    // Covers both an unknown ID and a known one without a title: 48 has no entry, 72 has an entry
    // with a null key.
    if (!entry || !entry->titleKey)
        return std::nullopt;
    return std::string(entry->titleKey);
}

std::optional<std::string> TRButtonToolView::buttonImageNameForToolViewID(int64_t viewID) {
    const TRToolViewIDEntry* entry = trtoolviewEntry(viewID);
    // The same two cases for images: 33 has a title key but a null image name.
    if (!entry || !entry->imageName)
        return std::nullopt;
    return std::string(entry->imageName);
}

std::shared_ptr<KSImage> TRButtonToolView::buttonImageForToolViewID(int64_t viewID) {
    auto name = buttonImageNameForToolViewID(viewID);
    // An ID without an image name gives null and no image is looked up.
    return name ? KSImageNamed(*name) : nullptr;
}

std::optional<std::string> TRButtonToolView::buttonTitleForToolViewID(int64_t viewID) {
    auto key = buttonTitleKeyForToolViewID(viewID);
    // Leaves before the lookup, so callers can tell an ID without a title from one whose text
    // comes from the main bundle.
    if (!key)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(*key, "", "");
}
