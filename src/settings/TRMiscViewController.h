#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputTextsViewController.h"
#include "platform/IndexPath.h"
#include "platform/Value.h"
#include "ui/MailComposer.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRGPSActivityType;
class TRInputOptionsViewController;

// Section ids of the settings screen: they choose the header and footer.
enum TRMiscSectionID : uint8_t {
    TRMiscSectionIDWorkingFolder = 1,
    TRMiscSectionIDUnits = 2,
    TRMiscSectionIDGPS = 3,
    TRMiscSectionIDDownload = 4,
    TRMiscSectionIDDefaultStyles = 5,
    TRMiscSectionIDDataItem = 6,
    TRMiscSectionIDOthers = 7,
    TRMiscSectionIDApplication = 8,
};

// Cell ids: one setting or one command each.
enum TRMiscCellID : uint32_t {
    TRMiscCellIDWorkingFolder = 0,
    TRMiscCellIDCoordinateFormat = 1,
    TRMiscCellIDAltitudeFormat = 2,
    TRMiscCellIDDistanceFormat = 3,
    TRMiscCellIDSpeedFormat = 4,
    TRMiscCellIDAreaFormat = 5,
    TRMiscCellIDAssistCoordinateType = 6,
    TRMiscCellIDGPSAccuracy = 7,
    TRMiscCellIDGPSAutoStart = 8,
    TRMiscCellIDGPSActivityType = 9,
    TRMiscCellIDGPSMinTrackInterval = 10,
    TRMiscCellIDGPSMinTrackDistance = 11,
    TRMiscCellIDGPSAddLastPoint = 12,
    TRMiscCellIDGPSStartEditAfterSave = 13,
    TRMiscCellIDGPSTrackLineColor = 14,
    TRMiscCellIDGPSTrackLineWidth = 15,
    TRMiscCellIDGPSCurrentPositionAlpha = 16,
    TRMiscCellIDGPSCurrentPositionColorIndex = 17,
    TRMiscCellIDGPSCurrentPositionSimpleMode = 18,
    TRMiscCellIDDownloadConcurrentCount = 19,
    TRMiscCellIDDownloadWiFiOnly = 20,
    TRMiscCellIDPlacemarkDefaultIcon = 21,
    TRMiscCellIDSnapToPlace = 22,
    TRMiscCellIDSetTimeForPlace = 23,
    TRMiscCellIDAutoMapCacheClear = 24,
    TRMiscCellIDDirectionRouteStyle = 25,
    TRMiscCellIDScreenAlwaysOn = 26,
    TRMiscCellIDMapZoomOutForTripleTap = 27,
    TRMiscCellIDDisallowMapGesture = 28,
    TRMiscCellIDInfoPanelWidth = 29,
    TRMiscCellIDInfoPanelPosition = 30,
    TRMiscCellIDSearchSuggestionCount = 31,
    TRMiscCellIDMailShareAddresses = 32,
    TRMiscCellIDRegionDetect = 33,
    TRMiscCellIDSpeechLanguage = 34,
    TRMiscCellIDSearchAPI = 35,
    TRMiscCellIDSearchAPIKey = 36,
    TRMiscCellIDPhotoQuality = 37,
    TRMiscCellIDPhotoSelectAfterShoot = 38,
    TRMiscCellIDExternalKeyboard = 39,
    TRMiscCellIDOnlineHelp = 40,
    TRMiscCellIDRate = 41,
    TRMiscCellIDContactUs = 42,
    TRMiscCellIDErrorLog = 43,
    TRMiscCellIDCheckUpdate = 44,
    TRMiscCellIDVersion = 45,
    TRMiscCellIDAbout = 46,
    // The vCard file the search screens' contacts come from.
    TRMiscCellIDContactsFile = 47,
};

// The settings screen: a table whose sections and rows are handed in by the
// caller as section ids and, per section id, cell ids; every cell id shows
// one setting or command and acts on it. What a row shows is read from the
// settings store each time it is drawn; what the user chooses is stored at
// once and told to whoever must follow it (the map, the track recorder, the
// tile downloads, the speech, the unit and GPS notifications). Main thread
// only; made with std::make_shared through its factory.
class TRMiscViewController : public TRBasicTableViewController,
                             public TRSwitchCellDelegate,
                             public TRInputTextsViewControllerDelegate,
                             public platform::MailComposeViewControllerDelegate {
public:
    using SectionIDs = std::vector<uint8_t>;
    using SectionCellIDs = std::map<uint8_t, std::vector<uint32_t>>;

    static constexpr double kRowHeight = 44;
    // The reason the screen stays awake by the screen-always-on setting.
    static constexpr int64_t kScreenAlwaysOnReason = -100;
    // The manual's topic of the search-service key.
    static constexpr int64_t kSearchAPIKeyManualTopic = 5;

    static constexpr const char* unitChangeNotification = "com.kesora.tervio.unitChange";
    static constexpr const char* gpsAccuracyChangeNotification = "com.kesora.tervio.gpsAccChange";
    static constexpr const char* gpsActivityTypeChangeNotification =
        "com.kesora.tervio.gpsActivityTypeChange";

    static std::shared_ptr<TRMiscViewController>
    controllerWithSectionIDsAndSectionCellIDs(const SectionIDs& sectionIDs,
                                              const SectionCellIDs& sectionCellIDs);
    TRMiscViewController(SectionIDs sectionIDs, SectionCellIDs sectionCellIDs);
    ~TRMiscViewController() override;

    // The table the main map screen opens: sections 1 to 8, the info-panel
    // rows only on a tablet.
    static SectionIDs mainScreenSectionIDs();
    static SectionCellIDs mainScreenSectionCellIDs(bool isTablet);

    // ---- Table model.
    int64_t sectionCount() const { return int64_t(m_sectionIDs.size()); }
    uint8_t sectionIDOfSection(int64_t section) const;
    // KSNotFound when the id is not shown.
    int64_t sectionOfSectionID(uint8_t sectionID) const;
    uint32_t cellIDAtIndexPath(platform::IndexPath indexPath) const;
    std::optional<platform::IndexPath> indexPathOfCellID(uint32_t cellID) const;

    // ---- Texts of the rows (also what the tests read).
    static std::string textOfTrackLineWidth(float width);
    static std::string textOfMinTrackInterval(double seconds);
    static std::string textOfInfoPanelPosition(int32_t position);
    static std::string textOfInfoPanelWidth(double fraction);
    static std::string textOfSearchSuggestionCount(uint32_t count);
    static std::string textOfRegionDetect(int64_t type, int64_t lastRegion);
    static std::string textOfSpeechLanguage(int64_t language);
    static std::string textOfSearchAPI(int64_t api);
    static std::optional<std::string> textOfMailShareAddresses();
    // The chosen contacts file's name, or the text for none.
    static std::string textOfContactsFile();
    // The five activity types in the order offered, built once.
    static const std::vector<std::shared_ptr<TRGPSActivityType>>& gpsActivityTypes();
    static std::shared_ptr<TRGPSActivityType> gpsActivityTypeOfType(int64_t type);
    // The display name of the system voice's language ("English"); empty
    // when it has none.
    static std::string systemVoiceLanguageDisplayName();

    // ---- Screen.
    std::string shortTitle() const override;
    bool needLayoutWithKeyboard() const override { return true; }
    // Leaving its parent writes the settings to disk.
    void didMoveToParentViewController(platform::ViewController* parent) override;

    // ---- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    // ---- Actions.
    void switchCellDidChange(TRSwitchCell& cell) override;
    void inputTextsViewControllerDidClickKeyOperationWithValues(
        TRInputTextsViewController& controller, const std::vector<std::string>& values) override;
    void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                  platform::MailComposeResult result,
                                                  const KSError& error) override;
    void handleUnitDidChange();
    // Acts on a row as its selection does.
    void selectCellID(uint32_t cellID);

    std::string className() const override { return "TRMiscViewController"; }

private:
    // Cells (TRMiscViewController.cpp).
    std::shared_ptr<platform::TableViewCell> cellOfID(platform::TableView& tableView,
                                                      uint32_t cellID);
    std::shared_ptr<platform::TableViewCell> unitCell(platform::TableView& tableView,
                                                      uint32_t cellID);
    std::shared_ptr<platform::TableViewCell> gpsCell(platform::TableView& tableView,
                                                     uint32_t cellID);
    std::shared_ptr<platform::TableViewCell> itemCell(platform::TableView& tableView,
                                                      uint32_t cellID);
    std::shared_ptr<platform::TableViewCell> otherCell(platform::TableView& tableView,
                                                       uint32_t cellID);
    std::shared_ptr<platform::TableViewCell> appCell(platform::TableView& tableView,
                                                     uint32_t cellID);
    std::shared_ptr<TRSimpleCell> valueCell(platform::TableView& tableView,
                                            const std::string& reuseIdentifier, int32_t accessory);
    std::shared_ptr<TRSwitchCell> switchCell(platform::TableView& tableView,
                                             const std::string& reuseIdentifier,
                                             platform::TableViewCellStyle style, int64_t switchID,
                                             bool createdOnce, bool isOn);
    std::shared_ptr<platform::TableViewCell> searchAPIKeyCell(platform::TableView& tableView);

    // Selection (TRMiscViewControllerActions.cpp). Each editor's completion
    // stores the value and reloads the row of `cellID`.
    std::shared_ptr<TRInputOptionsViewController>
    makeChoice(const std::string& title, const std::optional<std::string>& message,
               const std::vector<platform::Value>& keys, const std::vector<std::string>& titles,
               const platform::Value& selected, uint32_t cellID,
               std::function<void(const platform::Value& key)> store);
    void showChoice(const std::string& titleKey, const std::string& messageKey,
                    const std::vector<platform::Value>& keys,
                    const std::vector<std::string>& titles, const platform::Value& selected,
                    uint32_t cellID, std::function<void(const platform::Value& key)> store);
    void showSlider(const std::string& titleKey, const std::string& messageKey, double initial,
                    double minimum, double maximum, double step,
                    std::function<std::string(float value)> format, uint32_t cellID,
                    std::function<void(double value)> store);
    bool selectUnitCell(uint32_t cellID);
    bool selectGPSCell(uint32_t cellID);
    bool selectEditorCell(uint32_t cellID);
    bool selectOtherCell(uint32_t cellID);
    void showWorkingCategoryPicker();
    void showTrackLineColorInput();
    void showDefaultIconChooser();
    void showSpeechLanguageChoice();
    void showSearchAPIChoice();
    void showSearchAPIKeyInput();
    void showMailAddressesInput();
    void showContactsFilePicker();
    void didChooseRegionDetectType();
    void didChooseSearchAPI(int64_t api);
    void applyTrackStyle();
    void applyCurrentPositionMarker();
    void reloadCellID(uint32_t cellID);
    void postNotification(const char* name);

    // Application rows (TRMiscViewControllerAppRows.cpp).
    bool selectAppCell(uint32_t cellID);
    void showContactSheet();
    void presentMailComposer(bool errorReport);
    void openStorePage();
    void openRatingPage();
    void showAbout();
    void previewErrorLog();
    void showExternalKeyboardShortcuts();

    SectionIDs m_sectionIDs;
    SectionCellIDs m_cellIDsInSectionID;
};
