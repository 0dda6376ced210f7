#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/values/KSColor.h"
#include "style/preview/TRStylePreviewCells.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRItem;
class TRUserDataDAO;
class TRUserImage;

// Edit modes of the style editor (the `editMode` byte of TRStyleSupportInfo).
enum TRItemStyleEditMode : uint8_t {
    TRItemStyleEditModeStoredItem = 0,      // the key button switches editing
    TRItemStyleEditModeNotStored = 1,       // read-only, no key button
    TRItemStyleEditModeCurrentPosition = 2, // always editing, values go to settings
};

enum TRItemStyleSectionID : int64_t {
    TRItemStyleSectionPreview = 0,
    TRItemStyleSectionIcon = 1,
    TRItemStyleSectionLabel = 2,
    TRItemStyleSectionAppearance = 3,
    TRItemStyleSectionBorder = 4,
    TRItemStyleSectionMapBehaviour = 5,
};

enum TRItemStyleCellID : int64_t {
    TRItemStyleCellPreview = 0,
    TRItemStyleCellShowIcon = 1,
    TRItemStyleCellIcon = 2,
    TRItemStyleCellIconColor = 3,
    TRItemStyleCellIconAlpha = 4,
    TRItemStyleCellShowLabel = 5,
    TRItemStyleCellLabelText = 6,
    TRItemStyleCellLabelColor = 7,
    TRItemStyleCellLabelAlpha = 8,
    TRItemStyleCellLabelScale = 9,
    TRItemStyleCellIconScale = 10,
    TRItemStyleCellRotation = 11,
    TRItemStyleCellPhotoMode = 12,
    TRItemStyleCellScaleWithMap = 13,
    TRItemStyleCellRotateWithMap = 14,
    TRItemStyleCellStroke = 15,
    TRItemStyleCellDash = 16,
    TRItemStyleCellLineColor = 17,
    TRItemStyleCellLineWidth = 18,
    TRItemStyleCellGradient = 19,
    TRItemStyleCellStrokeEdge = 20,
    TRItemStyleCellDirectionArrows = 21,
    TRItemStyleCellPathEnds = 22,
    TRItemStyleCellFill = 23,
    TRItemStyleCellFillColor = 24,
    TRItemStyleCellSimpleMode = 25,
    TRItemStyleCellTiledMapAlpha = 26,
    TRItemStyleCellBackgroundColor = 27,
    TRItemStyleCellInvertColors = 28,
    TRItemStyleCellShowBounds = 29,
    TRItemStyleCellTopLayer = 30,
    TRItemStyleCellFitTextToBox = 31,
    TRItemStyleCellFitBoxToText = 32,
    TRItemStyleCellHaloColor = 33,
};

// The style editor of one item: a placemark, a shape, a tiled map or image
// overlay, a text overlay or the current-position marker. One table whose
// sections and rows follow the item's kind and present style (hidden parts
// hide their rows). While editing, a tap on a row opens its input and a
// switch applies at once; every change is written at once, the changed rows
// refresh and the item-edit notification goes out (handleDidEdit). Made
// with initWithItemEditModeIsEditing; main thread only.
class TRItemStyleViewController : public TRBasicTableViewController,
                                  public TRSwitchCellDelegate,
                                  public TRPlacemarkStylePreviewCellDelegate {
public:
    // Section id -> cell ids, in display order of both.
    using SectionMap = std::vector<std::pair<int64_t, std::vector<int64_t>>>;

    static constexpr double kRowHeight = 44;
    static constexpr double kPlacemarkPreviewHeight = 210;
    static constexpr KSColor kNoColor = 0xFFFFFFFF;
    static constexpr KSColor kIconNoColor = 0x64FFFFFF;

    static std::shared_ptr<TRItemStyleViewController>
    initWithItemEditModeIsEditing(const std::shared_ptr<TRItem>& item, uint8_t editMode,
                                  bool isEditing);
    TRItemStyleViewController(const std::shared_ptr<TRItem>& item, uint8_t editMode);
    ~TRItemStyleViewController() override;

    const std::shared_ptr<TRItem>& item() const { return item_; }
    uint8_t editMode() const { return editMode_; }
    const std::shared_ptr<TRItemStylePreviewCellView>& previewCellView() const {
        return previewCellView_;
    }

    // --- Row catalogue.
    // The map for the item's present state.
    SectionMap sectionIDAndCellIDsDatas() const;
    const SectionMap& catalogue() const { return catalogue_; }
    int64_t sectionIDOfSection(int64_t section) const;
    // -1 when absent.
    int64_t sectionOfSectionID(int64_t sectionID) const;
    int64_t cellIDOfIndexPath(platform::IndexPath indexPath) const;
    std::optional<platform::IndexPath> indexPathOfSectionIDAndCellID(int64_t sectionID,
                                                                     int64_t cellID) const;

    // --- Cell makers.
    std::shared_ptr<TRSimpleCell> textCellWithTitleText(const std::string& title,
                                                        const std::string& text);
    std::shared_ptr<TRSimpleCell>
    textCellWithTitleTextIfTextIsEmpty(const std::string& title, const std::string& text,
                                       const std::string& placeholder);
    std::shared_ptr<TRSwitchCell> boolCellWithTitleIsOn(const std::string& title, bool isOn);
    std::shared_ptr<platform::TableViewCell>
    colorCellWithTitleColorInvalidColor(const std::string& title, KSColor color,
                                        KSColor invalidColor);

    // The record the icon row shows (none: "icon_error"), and the item's
    // icon id (0 for an unstored item other than a placemark).
    std::shared_ptr<TRUserImage> iconRecordOfItem() const;
    uint64_t iconIDOfItem() const;

    // --- Refresh after a change.
    void updatePreviewCellView();
    void handleDidEdit();
    void updateCellsOfSection(int64_t section);

    // --- Screen.
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    std::string className() const override { return "TRItemStyleViewController"; }

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
        return true;
    }
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
        return platform::TableViewCellEditingStyle::None;
    }
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView&,
                                                         platform::IndexPath) override {
        return false;
    }
    double tableViewEstimatedHeightForRowAtIndexPath(platform::TableView& tableView,
                                                     platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;

    // --- Notifications.
    uint32_t implementedDataNotificationHandlers() const override;
    void handleDidEditIconsNotification(const platform::Notification& n) override;
    void handleDidDeleteIconsNotification(const platform::Notification& n) override;

    // --- Editing rows (TRItemStyleViewControllerEditing.cpp).
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    void switchCellDidChange(TRSwitchCell& cell) override;
    void placemarkStylePreviewCellIsChangingScale(TRPlacemarkStylePreviewCell& cell,
                                                  double scale) override;
    void placemarkStylePreviewCellDidChangeScale(TRPlacemarkStylePreviewCell& cell,
                                                 double scale) override;
    void placemarkStylePreviewCellIsChangingRotate(TRPlacemarkStylePreviewCell& cell,
                                                   double rotate) override;
    void placemarkStylePreviewCellDidChangeRotate(TRPlacemarkStylePreviewCell& cell,
                                                  double rotate) override;

    // --- Editing rows: own helpers (TRItemStyleViewControllerEditing.cpp).
    // The input a tap on the row opens, nil for rows without one.
    std::shared_ptr<platform::ViewController> editorOfCellIDAtIndexPath(int64_t cellID,
                                                                        platform::IndexPath path);
    // The item already holds the new value: `write` stores it in one
    // transaction. Stored: the row reloads and the edit is posted. Refused:
    // `revert` puts the item back, the row reloads, one error alert, no post.
    bool commitEditOfRow(platform::IndexPath path, const std::function<void()>& revert,
                         const std::function<bool(TRUserDataDAO& dao)>& write);

private:
    std::shared_ptr<platform::ViewController> placemarkEditorOfCellID(int64_t cellID,
                                                                      platform::IndexPath path);
    std::shared_ptr<platform::ViewController> shapeEditorOfCellID(int64_t cellID,
                                                                  platform::IndexPath path);
    std::shared_ptr<platform::ViewController> textOverlayEditorOfCellID(int64_t cellID,
                                                                        platform::IndexPath path);
    std::shared_ptr<platform::ViewController> tiledMapEditorOfCellID(int64_t cellID,
                                                                     platform::IndexPath path);
    std::shared_ptr<platform::ViewController> markerEditorOfCellID(int64_t cellID,
                                                                   platform::IndexPath path);
    std::shared_ptr<platform::ViewController> iconEditorAtIndexPath(platform::IndexPath path);
    std::shared_ptr<platform::ViewController> placemarkScaleEditor(int64_t cellID,
                                                                   platform::IndexPath path);
    std::shared_ptr<platform::ViewController> placemarkAlphaEditor(int64_t cellID,
                                                                   platform::IndexPath path);
    std::shared_ptr<platform::ViewController>
    colorEditor(const std::string& titleKey, const std::string& messageKey, KSColor color,
                KSColor invalidColor, bool disableAlpha, platform::IndexPath path,
                std::function<void(KSColor)> apply, std::function<bool(TRUserDataDAO& dao)> write);
    // Answers whether the switch's item kind and id have a rule.
    bool applySwitchOfCellID(int64_t cellID, bool isOn, TRSwitchCell& cell,
                             platform::IndexPath path);
    bool applyPlacemarkSwitch(int64_t cellID, bool isOn, TRSwitchCell& cell,
                              platform::IndexPath path);
    bool applyShapeSwitch(int64_t cellID, bool isOn, TRSwitchCell& cell, platform::IndexPath path);
    bool applyTextOverlaySwitch(int64_t cellID, bool isOn, platform::IndexPath path);
    // A refused switch: the alert without title, the switch back on.
    void refuseSwitch(TRSwitchCell& cell, const std::string& messageKey);
    // Display mode stored; then the section (when asked) and did-edit.
    void commitDisplayModeOfSwitch(platform::IndexPath path, const std::function<void()>& revert,
                                   bool updateSection);
    void reloadRowAtIndexPath(platform::IndexPath path);
    void saveGestureValue(int64_t cellID);
    // The icon's scale and rotation before the running gesture: a refused
    // write of its end puts them back.
    std::optional<float> scaleBeforeGesture_;
    std::optional<float> rotateBeforeGesture_;

    std::shared_ptr<platform::TableViewCell> cellOfCellID(int64_t cellID);
    std::shared_ptr<platform::TableViewCell> placemarkPreviewCell();
    std::shared_ptr<platform::TableViewCell> otherPreviewCell();
    void reloadPreviewAndIconRows();

    std::shared_ptr<TRItemStylePreviewCellView> previewCellView_;
    std::shared_ptr<TRItem> item_;
    uint8_t editMode_ = TRItemStyleEditModeStoredItem;
    SectionMap catalogue_;
};
