/*
 * Builds the table of general settings from a list of section ids in display order and a map from
 * section id to the cell ids of its rows. Index paths are turned into cell ids, and cellOfID picks
 * the builder for an id: first the table of switch rows, then blocks of rising ids for units, GPS,
 * items, others and the application. The builders read TRSettingsDAO and turn its values to text
 * with the textOf functions. An id that no builder takes ends as an empty row.
 */
#include "settings/TRMiscViewController.h"

#include <cmath>
#include <filesystem>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "browser/cells/TRItemCell.h"
#include "detail/editors/TRColorViews.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSLocale.h"
#include "location/gps/TRGPSActivityType.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "settings/TRIconCells.h"
#include "settings/TRSettingsLinks.h"
#include "settings/TRSettingsSeams.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/icons/TRIconSelectionCell.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// The smallest a value's text shrinks to, of its font's size.
constexpr double kMiscValueMinimumScale = 0.7;

// Titles are held as string table keys in this file and become text here, when a cell or title is
// asked for.
std::string miscLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Holds string table keys, not texts. The array below is read at the section id minus 1, so its
// order must follow the ids 1 to 7.
struct MiscSectionTexts {
    const char* header;
    const char* footer;
};

// Headers and footers of sections 1 to 7; section 8 has the program's name.
const MiscSectionTexts kMiscSectionTexts[] = {
    {"WorkingFolder_Section_Header", "WorkingFolder_Section_Footer"},
    {"Measure_Unit_Header", "Measure_Unit_Footer"},
    {"Set_GPS_Header", "Set_GPS_Footer"},
    {"Set_Download_Section_Header", "Set_Download_Section_Footer"},
    {"Set_Default_Styles_Header", "Set_Default_Styles_Footer"},
    {"DataItem_Set_Header", "DataItem_Set_Footer"},
    {"Other_Set_Header", "Other_Set_Footer"},
};

// A switch row: its reuse identifier, switch id, texts and whether a reused
// cell is returned as it is.
struct MiscSwitchRow {
    uint32_t cellID;
    const char* reuseIdentifier;
    // Handed to the switch cell together with the delegate, so that one delegate can tell the
    // switches apart; each row has its own number, from 0 to 13.
    int64_t switchID;
    const char* title;
    // Null for a row with no second line, which then gets the Default cell style instead of
    // Subtitle.
    const char* subtitle;
    // When true, a dequeued cell keeps the switch id, delegate and state it got when it was made,
    // and switchCell ignores the state it is handed. This needs an identifier that no other row
    // uses.
    bool createdOnce;
};

// Searched by cell id before the other builders, so a row listed here does not reach the range
// tests of cellOfID. A new entry also needs a case in miscSwitchState, else its switch shows off.
// The first three entries share one identifier and are therefore set up again on each use.
const MiscSwitchRow kMiscSwitchRows[] = {
    {TRMiscCellIDGPSAutoStart, "cell.gps.switch", 0, "Set_GPS_Autostart_TT",
     "Set_GPS_Autostart_MSG", false},
    {TRMiscCellIDGPSAddLastPoint, "cell.gps.switch", 1, "Set_GPS_AddLastPoint_TT",
     "Set_GPS_AddLastPoint_MSG", false},
    {TRMiscCellIDGPSStartEditAfterSave, "cell.gps.switch", 2, "Set_GPS_StartEditAfter_Save_TT",
     "Set_GPS_StartEditAfter_Save_MSG", false},
    {TRMiscCellIDGPSCurrentPositionSimpleMode, "cell.gps.simple", 13,
     "Set_GPS_CurrentPos_SimpleMode_TT", "Set_GPS_CurrentPos_SimpleMode_MSG", true},
    {TRMiscCellIDDownloadWiFiOnly, "cell.downloadtiledmap.useWiFiOnly", 3, "Set_Download_WiFi_Only",
     "Set_Download_WiFi_Only_Desc", true},
    {TRMiscCellIDSnapToPlace, "cell.item.switch.snap", 7, "DataItem_Set_Enable_Snap_To_Place_TT",
     "DataItem_Set_Enable_Snap_To_Place_MSG", true},
    {TRMiscCellIDSetTimeForPlace, "cell.item.switch.settimeforplace", 8,
     "DataItem_Set_Set_Time_For_Place_TT", "DataItem_Set_Set_Time_For_Place_MSG", true},
    {TRMiscCellIDAutoMapCacheClear, "cell.item.switch.cacheclear", 12,
     "DataItem_Set_Auto_Map_Cache_Clear_TT", "DataItem_Set_Auto_Map_Cache_Clear_MSG", true},
    {TRMiscCellIDScreenAlwaysOn, "cell.others.switch.screenalwayson", 4,
     "Other_Set_Screen_Always_On_TT", "Other_Set_Screen_Always_On_MSG", true},
    {TRMiscCellIDMapZoomOutForTripleTap, "cell.others.switch.mapzoomoutfortripletap", 5,
     "Other_Set_Map_ZoomOut_For_TripleTap_TT", nullptr, true},
    {TRMiscCellIDDisallowMapGesture, "cell.others.switch.mapgesture", 6,
     "Other_Set_Disallow_Map_Gesture_TT", "Other_Set_Disallow_Map_Gesture_MSG", true},
    {TRMiscCellIDPhotoSelectAfterShoot, "cell.others.photoselect", 10,
     "Other_Set_Photo_SelectAfterShoot_TT", "Other_Set_Photo_SelectAfterShoot_MSG", false},
    {TRMiscCellIDExternalKeyboard, "cell.others.ext.kb", 11, "Other_Set_ExtKB_Shortcut_TT",
     "Other_Set_ExtKB_Shortcut_MSG", false},
    {TRMiscCellIDCheckUpdate, "cell.app.check_updt", 9, "App_Set_Version_CheckUpdate_TT", nullptr,
     false},
};

const MiscSwitchRow* miscSwitchRowOfCellID(uint32_t cellID) {
    for (const auto& row : kMiscSwitchRows)
        if (row.cellID == cellID)
            return &row;
    return nullptr;
}

// The stored state a switch row shows.
bool miscSwitchState(uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    switch (cellID) {
    case TRMiscCellIDGPSAutoStart:
        return s.gpsAutoStart();
    case TRMiscCellIDGPSAddLastPoint:
        return s.gpsAddLastPoint();
    case TRMiscCellIDGPSStartEditAfterSave:
        return s.gpsStartEditingAfterSave();
    case TRMiscCellIDGPSCurrentPositionSimpleMode:
        return s.gpsCurrentPositionSimpleModeEnabled();
    case TRMiscCellIDDownloadWiFiOnly:
        return s.downloadTiledMapUseWiFiOnly();
    case TRMiscCellIDSnapToPlace:
        return s.enableSnapToPlaceWhenEditing();
    case TRMiscCellIDSetTimeForPlace:
        return s.setTimeWhileAddingPlace();
    case TRMiscCellIDAutoMapCacheClear:
        // Stored as a "disable" flag but shown as an "enable" switch: a stored false appears as
        // on. Code that saves this switch has to negate as well.
        return !s.disableAutoClearOnlinemapCacheAfterEdit();
    case TRMiscCellIDScreenAlwaysOn:
        return s.screenAlwaysOn();
    case TRMiscCellIDMapZoomOutForTripleTap:
        return s.mapZoomOutForTripleTap();
    case TRMiscCellIDDisallowMapGesture:
        return s.disallowRotateAndTiltMapByGesture();
    case TRMiscCellIDPhotoSelectAfterShoot:
        return s.needSelectPhotoAfterAddedToMap();
    case TRMiscCellIDExternalKeyboard:
        return s.enableExternalKeyboardControl();
    case TRMiscCellIDCheckUpdate:
        // Negated like the cache switch: the flag says not to ask, the row says to check, so a
        // stored true shows as off.
        return !s.disableAskForUpdate();
    default:
        return false;
    }
}

std::string miscOptionalText(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

} // namespace

// ---- Creation and layout ----

std::shared_ptr<TRMiscViewController>
TRMiscViewController::controllerWithSectionIDsAndSectionCellIDs(
    const SectionIDs& sectionIDs, const SectionCellIDs& sectionCellIDs) {
    return std::make_shared<TRMiscViewController>(sectionIDs, sectionCellIDs);
}

// The id list decides which sections appear and in what order; the map supplies their rows. A
// listed id with no map entry gives a section without rows, and a map entry whose id is not listed
// does not appear.
TRMiscViewController::TRMiscViewController(SectionIDs sectionIDs, SectionCellIDs sectionCellIDs)
    : m_sectionIDs(std::move(sectionIDs)), m_cellIDsInSectionID(std::move(sectionCellIDs)) {
    setTitle(miscLocalized("Misc_Title"));
}

TRMiscViewController::~TRMiscViewController() = default;

TRMiscViewController::SectionIDs TRMiscViewController::mainScreenSectionIDs() {
    return {1, 2, 3, 4, 5, 6, 7, 8};
}

TRMiscViewController::SectionCellIDs TRMiscViewController::mainScreenSectionCellIDs(bool isTablet) {
    // Rows appear in the order of this list, not by number, so the tablet rows have to be inserted
    // at this point to land after 27. Section 7 gets 13 rows, or 15 on a tablet, with 29 and 30 as
    // the third and fourth.
    std::vector<uint32_t> others{26, 27};
    if (isTablet)
        others.insert(others.end(), {29, 30});
    others.insert(others.end(), {31, 24, 32, TRMiscCellIDContactsFile, 33, 34, 35, 36, 37, 38, 39});
    // The keys are the section ids of mainScreenSectionIDs. Each inner list is in display order,
    // which can differ from number order: section 3 starts 8, 9, 7 and puts 18 before 16.
    return {
        {1, {0}},
        {2, {1, 2, 3, 4, 5, 6}},
        {3, {8, 9, 7, 10, 11, 12, 13, 14, 15, 18, 16, 17}},
        {4, {19, 20}},
        {5, {21, 25}},
        {6, {22, 23}},
        {7, others},
        {8, {40, 41, 42, 44, 45, 46}},
    };
}

std::string TRMiscViewController::shortTitle() const {
    return miscLocalized("Back");
}

void TRMiscViewController::didMoveToParentViewController(platform::ViewController* parent) {
    TRBasicTableViewController::didMoveToParentViewController(parent);
    // A null parent means the screen has been taken out of its container; that is when the
    // settings store is told to synchronize.
    if (!parent)
        TRSettingsDAO::sharedDAO().synchronize();
}

// ---- Table model ----

uint8_t TRMiscViewController::sectionIDOfSection(int64_t section) const {
    // An index outside the list gives 0, which is no section id of the main screen. The callers
    // need no check of their own: the row count becomes 0, the titles nullopt and the cell id
    // UINT32_MAX.
    if (section < 0 || section >= sectionCount())
        return 0;
    return m_sectionIDs[size_t(section)];
}

int64_t TRMiscViewController::sectionOfSectionID(uint8_t sectionID) const {
    for (size_t i = 0; i < m_sectionIDs.size(); ++i)
        if (m_sectionIDs[i] == sectionID)
            return int64_t(i);
    return KSNotFound;
}

uint32_t TRMiscViewController::cellIDAtIndexPath(platform::IndexPath indexPath) const {
    // Goes from section index to section id to row list. On the main screen index path {2, 2}
    // gives section id 3, whose list starts 8, 9, 7, so the cell id is 7.
    auto it = m_cellIDsInSectionID.find(sectionIDOfSection(indexPath.section));
    // UINT32_MAX stands for no such row; it is no switch row and lies above the range tests in
    // cellOfID, so it ends as an empty row.
    if (it == m_cellIDsInSectionID.end() || indexPath.row < 0 ||
        indexPath.row >= int64_t(it->second.size()))
        return UINT32_MAX;
    return it->second[size_t(indexPath.row)];
}

std::optional<platform::IndexPath> TRMiscViewController::indexPathOfCellID(uint32_t cellID) const {
    // Finds the id in a section's rows first, then that section's place on screen. On the main
    // screen id 25 is row 1 of section id 5, which is shown at index 4, giving {4, 1}.
    for (const auto& [sectionID, cellIDs] : m_cellIDsInSectionID) {
        for (size_t row = 0; row < cellIDs.size(); ++row) {
            if (cellIDs[row] != cellID)
                continue;
            int64_t section = sectionOfSectionID(sectionID);
            // The map may hold a section that the screen does not list; its rows have no index
            // path.
            if (section == KSNotFound)
                return std::nullopt;
            return platform::IndexPath{section, int64_t(row)};
        }
    }
    return std::nullopt;
}

// ---- Texts ----

std::string TRMiscViewController::textOfTrackLineWidth(float width) {
    // Zero or less reads as the automatic width; a width of 3 reads "3", with no decimals.
    if (width <= 0)
        return miscLocalized("Shape_LineWidth_Auto");
    return KSFormat("%.0f", double(width));
}

std::string TRMiscViewController::textOfMinTrackInterval(double seconds) {
    // Exactly 0 means no limit. Other values are written as a short duration, and if the formatter
    // returns nothing the text is empty.
    if (seconds == 0)
        return miscLocalized("Set_GPS_MinTrackInterval_NoLimit");
    return miscOptionalText(
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(seconds, 3, true));
}

std::string TRMiscViewController::textOfInfoPanelPosition(int32_t position) {
    // Ordered by the stored position numbers 1 to 8, line by line from the top left with the
    // centre left out: 5 reads entry 4, the right side. A value outside that range, such as 0,
    // reads as the pop-around choice.
    static const char* const positions[] = {
        "Position_Top_Left", "Position_Top",         "Position_Top_Right", "Position_Left",
        "Position_Right",    "Position_Bottom_Left", "Position_Bottom",    "Position_Bottom_Right"};
    if (position >= 1 && position <= 8)
        return miscLocalized(positions[position - 1]);
    return miscLocalized("Position_PopAround");
}

std::string TRMiscViewController::textOfInfoPanelWidth(double fraction) {
    const double percent = fraction * 100;
    // Both sides are compared as whole percents, with a margin of 0.01. If the minimum were 0.25
    // the limit would be 25.01: a fraction of 0.254 rounds to 25 and reads as the system width,
    // while 0.26 rounds to 26 and reads "26%".
    const double smallest = std::round(TRSettingsMinInfoPanelWidthPercentage() * 100) + 0.01;
    if (std::round(percent) <= smallest)
        return miscLocalized("Other_Set_InfoPanel_WidthPercent_System");
    return KSFormat("%.0f%%", percent);
}

std::string TRMiscViewController::textOfSearchSuggestionCount(uint32_t count) {
    // A stored 0 means no limit, not a list without suggestions.
    if (count == 0)
        return miscLocalized("Other_Set_Search_Suggestion_NoLimit");
    return KSFormat("%d", int(count));
}

std::string TRMiscViewController::textOfRegionDetect(int64_t type, int64_t lastRegion) {
    // A fixed choice, 1 or 2, decides alone; lastRegion is then ignored.
    if (type == 1)
        return miscLocalized("Other_Set_Use_Region_Detect_Opt_InChina");
    if (type == 2)
        return miscLocalized("Other_Set_Use_Region_Detect_Opt_OutChina");
    if (type != 0)
        return miscLocalized("N/A");
    // Type 0 is automatic, so the text also tells the last region: type 0 with region 2 reads as
    // automatic, outside China. A region other than 0 to 2 reads as not available.
    switch (lastRegion) {
    case 0:
        return miscLocalized("Other_Set_Use_Region_Detect_Opt_Auto");
    case 1:
        return miscLocalized("Other_Set_Use_Region_Detect_Opt_AutoInChina");
    case 2:
        return miscLocalized("Other_Set_Use_Region_Detect_Opt_AutoOutChina");
    default:
        return miscLocalized("N/A");
    }
}

std::string TRMiscViewController::textOfSpeechLanguage(int64_t language) {
    static const char* const languages[] = {"Other_Set_Speech_Language_Opt_Auto",
                                            "Other_Set_Speech_Language_Opt_EN_US",
                                            "Other_Set_Speech_Language_Opt_ZH_CN"};
    // The stored number is the index into the list, so its range is checked first; a number
    // outside 0 to 2 leaves the value empty.
    return language >= 0 && language <= 2 ? miscLocalized(languages[language]) : std::string();
}

std::string TRMiscViewController::textOfSearchAPI(int64_t api) {
    static const char* const services[] = {
        "Other_Set_Search_API_Opt_Google", "Other_Set_Search_API_Opt_Apple",
        "Other_Set_Search_API_Opt_Baidu", "Other_Set_Search_API_Opt_AutoNav"};
    return api >= 0 && api <= 3 ? miscLocalized(services[api]) : std::string();
}

std::optional<std::string> TRMiscViewController::textOfMailShareAddresses() {
    auto addresses = TRSettingsDAO::sharedDAO().mailShareAddresses();
    // A missing list and an empty one both give nullopt, which otherCell takes as the sign to show
    // "None" and to pick another cell style.
    if (!addresses || addresses->empty())
        return std::nullopt;
    std::string joined;
    // The separator goes before each address but the first, told by joined still being empty: two
    // entries a and b give "a, b".
    for (const std::string& address : *addresses)
        joined += (joined.empty() ? "" : ", ") + address;
    return joined;
}

const std::vector<std::shared_ptr<TRGPSActivityType>>& TRMiscViewController::gpsActivityTypes() {
    // Built on the first call and kept on the heap for the life of the program, so the returned
    // reference stays valid even while other statics are destroyed at exit.
    static const auto* types =
        new std::vector<std::shared_ptr<TRGPSActivityType>>(TRGPSActivityType::settingChoices());
    return *types;
}

std::shared_ptr<TRGPSActivityType> TRMiscViewController::gpsActivityTypeOfType(int64_t type) {
    // Compares the stored number with each choice; null, for a number that is not offered, makes
    // gpsCell show an empty value.
    for (const auto& entry : gpsActivityTypes())
        if (entry->type() == type)
            return entry;
    return nullptr;
}

std::string TRMiscViewController::systemVoiceLanguageDisplayName() {
    // The voice speaks the first preferred language; its name is given in
    // that language too ("English", "简体中文" reads "中文").
    const std::string language = KSLocale::preferredLanguage();
    std::string locale = language;
    // ICU locale ids separate their parts with underscores: "zh-Hans-CN" becomes "zh_Hans_CN".
    for (char& c : locale)
        if (c == '-')
            c = '_';
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    // The locale is passed twice: as the language to name and as the language to name it in. A
    // name longer than 128 units sets a failure status and gives an empty result.
    int32_t length = uloc_getDisplayLanguage(locale.c_str(), locale.c_str(), name, 128, &status);
    if (U_FAILURE(status) || length <= 0)
        return std::string();
    char utf8[512];
    int32_t utf8Length = 0;
    // Cleared so that the check after the conversion judges that call alone; the first call may
    // have left a warning.
    status = U_ZERO_ERROR;
    // One UTF-16 unit needs at most 3 bytes of UTF-8, so 128 units take no more than 384 bytes and
    // fit in 512.
    u_strToUTF8(utf8, sizeof(utf8), &utf8Length, name, length, &status);
    if (U_FAILURE(status) || utf8Length <= 0 || utf8Length >= int32_t(sizeof(utf8)))
        return std::string();
    // ICU answers the code itself for a language it does not know.
    std::string text(utf8, size_t(utf8Length));
    return text == locale ? std::string() : text;
}

// ---- Table ----

int64_t TRMiscViewController::numberOfSectionsInTableView(platform::TableView&) {
    return sectionCount();
}

int64_t TRMiscViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                             int64_t section) {
    // Uses the same lookup as cellIDAtIndexPath, so each row counted here has a cell id.
    auto it = m_cellIDsInSectionID.find(sectionIDOfSection(section));
    return it == m_cellIDsInSectionID.end() ? 0 : int64_t(it->second.size());
}

std::optional<std::string>
TRMiscViewController::tableViewTitleForHeaderInSection(platform::TableView&, int64_t section) {
    const uint8_t sectionID = sectionIDOfSection(section);
    // The range test guards the array index: ids 1 to 7 read entries 0 to 6. The application
    // section is handled apart, as its header is the program's name, and other ids have no title.
    if (sectionID >= TRMiscSectionIDWorkingFolder && sectionID <= TRMiscSectionIDOthers)
        return miscLocalized(kMiscSectionTexts[sectionID - 1].header);
    if (sectionID == TRMiscSectionIDApplication)
        return TRAppInfo::appName();
    return std::nullopt;
}

std::optional<std::string>
TRMiscViewController::tableViewTitleForFooterInSection(platform::TableView&, int64_t section) {
    const uint8_t sectionID = sectionIDOfSection(section);
    if (sectionID >= TRMiscSectionIDWorkingFolder && sectionID <= TRMiscSectionIDOthers)
        return miscLocalized(kMiscSectionTexts[sectionID - 1].footer);
    if (sectionID == TRMiscSectionIDApplication)
        return miscLocalized("App_Set_Footer");
    return std::nullopt;
}

double TRMiscViewController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                              platform::IndexPath) {
    return kRowHeight;
}

std::shared_ptr<platform::TableViewCell>
TRMiscViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                     platform::IndexPath indexPath) {
    if (auto cell = cellOfID(tableView, cellIDAtIndexPath(indexPath)))
        return cell;
    // An id this screen does not know: an empty row rather than none.
    return std::make_shared<TRSimpleCell>("cell.unknown");
}

std::shared_ptr<platform::TableViewCell> TRMiscViewController::cellOfID(platform::TableView& table,
                                                                        uint32_t cellID) {
    // Switch rows are looked up first because their ids lie among the ranges tested below; the
    // simple mode row is even the upper bound of the GPS range.
    if (const MiscSwitchRow* row = miscSwitchRowOfCellID(cellID)) {
        const auto style = row->subtitle ? platform::TableViewCellStyle::Subtitle
                                         : platform::TableViewCellStyle::Default;
        auto cell = switchCell(table, row->reuseIdentifier, style, row->switchID, row->createdOnce,
                               miscSwitchState(cellID));
        cell->textLabel()->setText(miscLocalized(row->title));
        if (row->subtitle)
            cell->detailTextLabel()->setText(miscLocalized(row->subtitle));
        return cell;
    }
    // From here each test relies on those before it: the ids rise in blocks, and a block is known
    // by its last id. A new id has to fit into its block, or the wrong builder gets it.
    if (cellID <= TRMiscCellIDAssistCoordinateType)
        return unitCell(table, cellID);
    if (cellID <= TRMiscCellIDGPSCurrentPositionSimpleMode)
        return gpsCell(table, cellID);
    if (cellID <= TRMiscCellIDDirectionRouteStyle)
        return itemCell(table, cellID);
    if (cellID <= TRMiscCellIDExternalKeyboard)
        return otherCell(table, cellID);
    if (cellID <= TRMiscCellIDAbout)
        return appCell(table, cellID);
    // Tested by equality after the ranges, so it is reached only with an id above that of the
    // about row, although mainScreenSectionCellIDs puts the row in section 7.
    if (cellID == TRMiscCellIDContactsFile) {
        auto cell = valueCell(table, "cell.others.contacts", TRSimpleCellAccessoryTypeEdit);
        cell->textLabel()->setText(miscLocalized("Other_Set_Contacts_File_TT"));
        cell->detailTextLabel()->setText(textOfContactsFile());
        return cell;
    }
    return nullptr;
}

std::string TRMiscViewController::textOfContactsFile() {
    auto path = TRSettingsDAO::sharedDAO().contactsFilePath();
    // An unset path and an empty one both read as no file; else just the last part of the path is
    // shown, "contacts.vcf" for "/data/contacts.vcf".
    if (!path || path->empty())
        return miscLocalized("Other_Set_Contacts_File_None");
    return std::filesystem::path(*path).filename().string();
}

std::shared_ptr<TRSimpleCell> TRMiscViewController::valueCell(platform::TableView& table,
                                                              const std::string& reuseIdentifier,
                                                              int32_t accessory) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        table.dequeueReusableCellWithIdentifier(reuseIdentifier));
    if (!cell) {
        cell =
            std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1, reuseIdentifier);
        // Set at creation only, so an identifier must go with one accessory: a reused cell keeps
        // the accessory it has, whatever is passed.
        cell->setAccessoryViewOfType(accessory);
        // A long unit name ("Square kilometers and square meters") beside
        // its title leaves a phone's row too little room: it grows smaller
        // to be read whole before it is cut.
        if (auto* value = cell->detailTextLabel()) {
            value->setAdjustsFontSizeToFitWidth(true);
            value->setMinimumScaleFactor(kMiscValueMinimumScale);
        }
    }
    return cell;
}

std::shared_ptr<TRSwitchCell> TRMiscViewController::switchCell(platform::TableView& table,
                                                               const std::string& reuseIdentifier,
                                                               platform::TableViewCellStyle style,
                                                               int64_t switchID, bool createdOnce,
                                                               bool isOn) {
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(
        table.dequeueReusableCellWithIdentifier(reuseIdentifier));
    if (cell && createdOnce)
        return cell;
    if (!cell)
        cell = std::make_shared<TRSwitchCell>(style, reuseIdentifier);
    // Reached by new cells and, on each use, by those of rows without createdOnce: a cell last
    // used for switch 0 may now serve switch 2 and needs that id and state.
    cell->setSwitchIDDelegateIsOn(switchID, selfAs<TRMiscViewController>(), isOn);
    return cell;
}

std::shared_ptr<platform::TableViewCell> TRMiscViewController::unitCell(platform::TableView& table,
                                                                        uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    // Handled first: this row shows an item, not a unit, and its id 0 has no entry in titles,
    // which is read at the id minus 1.
    if (cellID == TRMiscCellIDWorkingFolder) {
        auto cell = std::dynamic_pointer_cast<TRItemCell>(
            table.dequeueReusableCellWithIdentifier("cell.workingfolder"));
        if (!cell) {
            cell = std::make_shared<TRItemCell>("cell.workingfolder", false, nullptr);
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        }
        cell->setItem(TRConfigurationsDAO::sharedDAO().workingCategory());
        return cell;
    }
    // In the order of the ids 1 to 6; the switch below has to pair its values with the same ids.
    static const char* const titles[] = {"Measure_Unit_Coodinate_TT", "Measure_Unit_Altitude_TT",
                                         "Measure_Unit_Distance_TT",  "Measure_Unit_Speed_TT",
                                         "Measure_Unit_Area_TT",      "AssistCType_Set_TT"};
    std::optional<std::string> value;
    switch (cellID) {
    case TRMiscCellIDCoordinateFormat:
        value =
            TRMeasurementFormatter::titleOfCoordinateFormat(TRCoordinateFormat(s.latlngFormat()));
        break;
    case TRMiscCellIDAltitudeFormat:
        value = TRMeasurementFormatter::titleOfAltitudeFormat(s.altitudeFormat());
        break;
    case TRMiscCellIDDistanceFormat:
        value = TRMeasurementFormatter::titleOfDistanceFormat(s.distanceFormat());
        break;
    case TRMiscCellIDSpeedFormat:
        value = TRMeasurementFormatter::titleOfSpeedFormat(s.speedFormat());
        break;
    case TRMiscCellIDAreaFormat:
        value = TRMeasurementFormatter::titleOfAreaFormat(s.areaFormat());
        break;
    default:
        // Takes the one unit id not named above, the assist coordinate type, as larger ids do not
        // get here.
        value = TRMeasurementFormatter::stringFromAssistCoordinateType(s.assistCoordinateType());
        break;
    }
    auto cell = valueCell(table, "cell.units", TRSimpleCellAccessoryTypeEdit);
    cell->textLabel()->setText(miscLocalized(titles[cellID - 1]));
    cell->detailTextLabel()->setText(miscOptionalText(value));
    return cell;
}

std::shared_ptr<platform::TableViewCell> TRMiscViewController::gpsCell(platform::TableView& table,
                                                                       uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    // The colour and icon rows return early because each needs its own cell class; the rows after
    // them are a title and a text and share one identifier.
    if (cellID == TRMiscCellIDGPSTrackLineColor) {
        auto cell = std::dynamic_pointer_cast<TRColorCell>(
            table.dequeueReusableCellWithIdentifier("cell.gps.color"));
        if (!cell) {
            cell = std::make_shared<TRColorCell>("cell.gps.color");
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        }
        cell->textLabel()->setText(miscLocalized("Set_GPS_TrackLineColor_TT"));
        cell->setCellColor(s.gpsDefaultTrackLineColor());
        return cell;
    }
    if (cellID == TRMiscCellIDGPSCurrentPositionColorIndex) {
        auto cell = std::dynamic_pointer_cast<TRIconValueCell>(
            table.dequeueReusableCellWithIdentifier("cell.gps.iconidx"));
        if (!cell) {
            cell = std::make_shared<TRIconValueCell>("cell.gps.iconidx");
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        }
        cell->textLabel()->setText(miscLocalized("Set_GPS_CurrentPos_ColorIndex_TT"));
        cell->setValueIcon(TRMapCurrentPositionAnnotation::iconImageOfColorIndex(
            s.gpsCurrentPositionColorIndex()));
        return cell;
    }
    std::string title;
    std::string value;
    switch (cellID) {
    case TRMiscCellIDGPSAccuracy:
        title = "Set_GPS_Accuracy_TT";
        value = miscOptionalText(TRMeasurementFormatter::titleOfLocationAccuracy(s.gpsAccuracy()));
        break;
    case TRMiscCellIDGPSActivityType: {
        title = "Set_GPS_Activity_Type_TT";
        auto type = gpsActivityTypeOfType(s.gpsActivityType());
        value = type ? type->title() : std::string();
        break;
    }
    case TRMiscCellIDGPSMinTrackInterval:
        title = "Set_GPS_MinTrackInterval_TT";
        value = textOfMinTrackInterval(s.gpsTrackMinTimeToRecord());
        break;
    case TRMiscCellIDGPSMinTrackDistance:
        title = "Set_GPS_MinTrackDistance_TT";
        value = TRStringFromDistance(true, s.gpsTrackMinDistanceToRecord());
        break;
    case TRMiscCellIDGPSTrackLineWidth:
        title = "Set_GPS_TrackLineWidth_TT";
        value = textOfTrackLineWidth(s.gpsDefaultTrackLineWidth());
        break;
    case TRMiscCellIDGPSCurrentPositionAlpha:
        title = "Set_GPS_CurrentPos_Alpha_TT";
        // The stored alpha is a fraction: 0.5 reads "50%".
        value = KSFormat("%.0f%%", double(s.gpsCurrentPositionMaxAlpha()) * 100);
        break;
    default:
        // Returns before a cell is dequeued; the null ends as an empty row in the table.
        return nullptr;
    }
    auto cell = valueCell(table, "cell.gps.value", TRSimpleCellAccessoryTypeEdit);
    cell->textLabel()->setText(miscLocalized(title));
    cell->detailTextLabel()->setText(value);
    return cell;
}

std::shared_ptr<platform::TableViewCell> TRMiscViewController::itemCell(platform::TableView& table,
                                                                        uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    if (cellID == TRMiscCellIDDownloadConcurrentCount) {
        auto cell = valueCell(table, "cell.downloadtiledmap.concurrentCount",
                              TRSimpleCellAccessoryTypeEdit);
        cell->textLabel()->setText(miscLocalized("Set_Download_Max_Concurrent_Count_TT"));
        cell->detailTextLabel()->setText(
            KSFormat("%ld", long(s.downloadTiledMapMaxConcurrentCount())));
        return cell;
    }
    if (cellID == TRMiscCellIDPlacemarkDefaultIcon) {
        auto cell = std::dynamic_pointer_cast<TRIconSelectionCell>(
            table.dequeueReusableCellWithIdentifier("cell.item.icon.placemark"));
        if (!cell) {
            cell = std::make_shared<TRIconSelectionCell>(platform::TableViewCellStyle::Subtitle,
                                                         "cell.item.icon.placemark");
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        }
        cell->textLabel()->setText(miscLocalized("DataItem_Set_Placemark_Default_Icon"));
        const uint64_t iconID = s.placemarkDefaultIconID();
        // Icon id 0 stands for the default icon; other ids are looked up with the cache turned
        // off.
        std::shared_ptr<TRUserImage> icon =
            iconID == 0
                ? TRUserImage::defaultUserIcon()
                : TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageList, false);
        // The lookup may give null; setIcon is then still called, with null, instead of being
        // skipped on a cell that may have shown another icon.
        cell->setIcon(icon ? icon->image() : nullptr);
        return cell;
    }
    if (cellID == TRMiscCellIDDirectionRouteStyle) {
        auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
            table.dequeueReusableCellWithIdentifier("cell.item.direction.route"));
        if (!cell) {
            cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Default,
                                                  "cell.item.direction.route");
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
        }
        cell->textLabel()->setText(miscLocalized("DataItem_Set_Direction_Route_Style_TT"));
        return cell;
    }
    return nullptr;
}

std::shared_ptr<platform::TableViewCell>
TRMiscViewController::searchAPIKeyCell(platform::TableView& table) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto cell = valueCell(table, "cell.others.searchAPIKey", TRSimpleCellAccessoryTypeEdit);
    cell->textLabel()->setText(miscLocalized("Other_Set_Search_API_Opt_Google") +
                               miscLocalized("Other_Set_Search_API_SetKey_Title_Subfix"));
    // Both branches set both colours as well as the text, because a reused cell keeps the colours
    // of its last use: once a key is removed the title must turn red, and once one is entered it
    // must turn back.
    if (s.hasValidGoogleSearchAPIKey()) {
        cell->textLabel()->setTextColor(scheme.cellDefaultTitleColor());
        cell->detailTextLabel()->setTextColor(scheme.cellValueColor());
        cell->detailTextLabel()->setText(miscOptionalText(s.coveredGoogleSearchAPIKey()));
    } else {
        cell->textLabel()->setTextColor(scheme.cellValueRedColor());
        cell->detailTextLabel()->setTextColor(scheme.cellDisabledTitleColor());
        cell->detailTextLabel()->setText(miscLocalized("None"));
    }
    return cell;
}

std::shared_ptr<platform::TableViewCell> TRMiscViewController::otherCell(platform::TableView& table,
                                                                         uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    if (cellID == TRMiscCellIDSearchAPIKey)
        return searchAPIKeyCell(table);
    if (cellID == TRMiscCellIDMailShareAddresses) {
        auto addresses = textOfMailShareAddresses();
        // Made new each time instead of dequeued: the cell style is chosen at construction and
        // depends on whether there are addresses. With some, they stand on a second line under the
        // title; with none, "None" stands beside it.
        auto cell =
            std::make_shared<TRSimpleCell>(addresses ? platform::TableViewCellStyle::Subtitle
                                                     : platform::TableViewCellStyle::Value1,
                                           std::string());
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        cell->textLabel()->setText(miscLocalized("Other_Set_Mail_Share_Address_TT"));
        // Cuts a long list in the middle, so that its start and its end stay in view.
        cell->detailTextLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
        cell->detailTextLabel()->setText(addresses.value_or(miscLocalized("None")));
        return cell;
    }
    // Filled by the switch with one identifier, title key and finished text per row. The two
    // pointers stay null only on the default path, which returns before they are read.
    const char* reuse = nullptr;
    const char* title = nullptr;
    std::string value;
    switch (cellID) {
    case TRMiscCellIDInfoPanelWidth:
        reuse = "cell.others.infopanel.default.width";
        title = "Other_Set_Onmap_InfoPanel_Default_Width";
        value = textOfInfoPanelWidth(s.onmapInfoPanelDefaultWidthPercentage());
        break;
    case TRMiscCellIDInfoPanelPosition:
        reuse = "cell.others.infopanel.default.position";
        title = "Other_Set_Onmap_InfoPanel_Default_Position";
        value = textOfInfoPanelPosition(s.onmapInfoPanelDefaultPosition());
        break;
    case TRMiscCellIDSearchSuggestionCount:
        reuse = "cell.others.searchsuggestioncount";
        title = "Other_Set_Search_Suggestion_Count_TT";
        value = textOfSearchSuggestionCount(s.maxSearchSuggestionCount());
        break;
    case TRMiscCellIDRegionDetect:
        reuse = "cell.others.cnSearch";
        title = "Other_Set_Use_Region_Detect_TT";
        value = textOfRegionDetect(s.useRegionDetectType(), s.lastUseRegion());
        break;
    case TRMiscCellIDSpeechLanguage:
        reuse = "cell.others.speechlang";
        title = "Other_Set_Speech_Language_TT";
        value = textOfSpeechLanguage(s.directionRouteSpeechLanguage());
        break;
    case TRMiscCellIDSearchAPI:
        reuse = "cell.others.searchAPI";
        title = "Other_Set_Search_API_TT";
        value = textOfSearchAPI(s.searchAPI());
        break;
    case TRMiscCellIDPhotoQuality:
        reuse = "cell.others.photoquality";
        title = "Other_Set_Photo_Quality_TT";
        value = miscOptionalText(KSPhotoQualityTitle(uint8_t(s.photoQuality())));
        break;
    default:
        return nullptr;
    }
    auto cell = valueCell(table, reuse, TRSimpleCellAccessoryTypeEdit);
    cell->textLabel()->setText(miscLocalized(title));
    cell->detailTextLabel()->setText(value);
    return cell;
}

std::shared_ptr<platform::TableViewCell> TRMiscViewController::appCell(platform::TableView& table,
                                                                       uint32_t cellID) {
    if (cellID == TRMiscCellIDVersion) {
        auto cell = valueCell(table, "cell.app.ver", TRSimpleCellAccessoryTypeSpacer);
        cell->textLabel()->setText(miscLocalized("App_Set_Version_TT"));
        cell->detailTextLabel()->setText(
            TRAppInfo::appVersionString().value_or(miscLocalized("N/A")));
        return cell;
    }
    // The about row has its own identifier because the accessory is set at creation only: its
    // spacer must not turn up on one of the four rows that share "cell.app", nor their indicator
    // on it.
    const bool about = cellID == TRMiscCellIDAbout;
    const char* reuse = about ? "cell.app.copyright" : "cell.app";
    auto cell =
        std::dynamic_pointer_cast<TRSimpleCell>(table.dequeueReusableCellWithIdentifier(reuse));
    if (!cell) {
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, reuse);
        cell->setAccessoryViewOfType(about ? TRSimpleCellAccessoryTypeSpacer
                                           : TRSimpleCellAccessoryTypeIndicator);
    }
    std::string title;
    // Left empty for the help, error log and about rows and still written to the cell below, so
    // that a cell reused from the rate or contact row does not keep that row's second line.
    std::string detail;
    switch (cellID) {
    case TRMiscCellIDOnlineHelp:
        title = "App_Set_OnlineHelp_TT";
        break;
    case TRMiscCellIDRate:
        title = "App_Set_Rate_TT";
        detail = miscLocalized("App_Set_Rate_MSG");
        break;
    case TRMiscCellIDContactUs:
        title = "App_Set_ContactUs_TT";
        detail = TRSettingsLinks::addressForInfoKey(TRSettingsLinks::kSupportMailAddressInfoKey);
        break;
    case TRMiscCellIDErrorLog:
        title = "App_Set_ErrorLog_TT";
        break;
    case TRMiscCellIDAbout:
        title = "App_Set_About_TT";
        break;
    default:
        return nullptr;
    }
    cell->textLabel()->setText(miscLocalized(title));
    cell->detailTextLabel()->setText(detail);
    return cell;
}
