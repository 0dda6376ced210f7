#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/plane/KSGTypes.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/plane/KSGAffineFit.h"
#include "io/import/TRImporterRegistry.h"
#include "platform/Value.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRDocumentItem;
class TRGDALLayer;
class TRLayerMapping;
class TRSimpleCell;
class TRUserItemImportDAO;

// What the screen makes of the importer class of the file: the tables of
// sections and defaults go by it.
enum class TRImportOptionImporterKind : uint8_t {
    None,
    TiledMap,
    Image,
    Video,
    TRZ,
    KML,
    CSV,
    GPX,
    GarminOrOzi,
    MapInfo,
    ShapeFileOrGeoJSON,
    GML,
    DWG,
    DXF,
    OtherGDAL,
    Other,
};

// The screen every file passes before it is imported: it shows the file and
// what it holds, and lets the user choose how it is read (what an image or
// a CSV file becomes, positions and regions, text encoding, projection,
// CRS and calibration, the GIS layers, visibility, target folder, further
// switches). The choices go into the import option dictionary, most of
// them also into the import settings, and are handed with the folder to the
// completion; the caller runs the import. Main thread only; made with
// std::make_shared.
class TRImportOptionViewController : public TRBasicTableViewController,
                                     public TRSwitchCellDelegate {
public:
    using Completion = std::function<void(uint64_t categoryID, const platform::Dictionary& options,
                                          bool cancelled)>;

    // Section IDs.
    static constexpr uint64_t kSectionFile = 0;
    static constexpr uint64_t kSectionImportAs = 1;
    static constexpr uint64_t kSectionCoordinate = 2;
    static constexpr uint64_t kSectionRegion = 3;
    static constexpr uint64_t kSectionCharset = 4;
    static constexpr uint64_t kSectionOther = 5;
    static constexpr uint64_t kSectionVisibility = 6;
    static constexpr uint64_t kSectionLayers = 7;
    static constexpr uint64_t kSectionFolder = 8;
    // The switch of a layer row.
    static constexpr int64_t kLayerSwitchID = 32;
    // Sizes that change the defaults.
    static constexpr uint64_t kQRCodeDecodeMaxFileSize = 104857600;
    static constexpr uint64_t kRemoveOriginalFileMinSize = 1073741824;
    static constexpr uint64_t kHideItemsFileSize = 2097152;
    static constexpr uint64_t kHideItemsFeatureCount = 10000;
    static constexpr size_t kMaxCalibrationPairs = 3;

    TRImportOptionViewController(const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
                                 const std::optional<platform::Dictionary>& options,
                                 bool enableSetRemoveFile, Completion completion);
    static std::shared_ptr<TRImportOptionViewController>
    initWithDocumentItemCategoryIDOptionsEnableSetRemoveFileOnCompletion(
        const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
        const std::optional<platform::Dictionary>& options, bool enableSetRemoveFile,
        Completion completion) {
        return std::make_shared<TRImportOptionViewController>(
            item, categoryID, options, enableSetRemoveFile, std::move(completion));
    }
    ~TRImportOptionViewController() override;

    // --- Class methods.
    static void setCheckmarkStyleForCell(bool selected, TRSimpleCell& cell);
    // The region the image covers when laid into the main map's viewport
    // (the whole viewport for a zero size); the invalid region without a
    // main map.
    static TRCoordinateRegionWithType imageRegionOnMapOfSize(KSGSize size);
    // The first two points of each line as a pair, at most three pairs.
    static std::vector<std::shared_ptr<KSGPointValuePair>>
    calibrationPointPairsFromString(const std::string& text);
    // Whether the region is one the import accepts.
    static bool isAcceptableImageRegion(const TRCoordinateRegion& region);
    static TRImportOptionImporterKind importerKindOfClass(const TRImporterClassRef& importerClass);
    // The layer mapping a GIS layer starts with.
    static std::shared_ptr<TRLayerMapping> layerMappingOfLayer(const TRGDALLayer& layer,
                                                               bool isGeoJSON);

    // --- State.
    const std::shared_ptr<TRDocumentItem>& item() const { return m_item; }
    const TRImporterClassRef& importorClass() const { return m_importorClass; }
    TRImportOptionImporterKind importerKind() const { return m_importerKind; }
    const std::optional<platform::Dictionary>& fileDetailInfos() const { return m_fileDetailInfos; }
    const std::vector<uint64_t>& sectionIDs() const { return m_sectionIDs; }
    const std::map<uint64_t, std::vector<uint64_t>>& cellIDsInSectionID() const {
        return m_cellIDsInSectionID;
    }
    // The row IDs of the section; empty when the section is not shown.
    std::vector<uint64_t> cellIDsOfSectionID(uint64_t sectionID) const;
    // The table section of the ID; nil when it is not shown.
    std::optional<int64_t> sectionOfSectionID(uint64_t sectionID) const;
    std::optional<platform::IndexPath> indexPathOfCellID(uint64_t sectionID, uint64_t cellID) const;
    uint64_t categoryID() const { return m_categoryID; }
    const platform::Dictionary& options() const { return m_options; }
    platform::Dictionary& mutableOptions() { return m_options; }
    bool enableSetRemoveFile() const { return m_enableSetRemoveFile; }
    bool isUpdateContent() const { return m_isUpdateContent; }
    bool needConstructImageRange() const { return m_needConstructImageRange; }
    bool canImportImageAsQRCode() const { return m_canImportImageAsQRCode; }
    bool tiledMapSourceTypeIsMBTiles() const { return m_tiledMapSourceTypeIsMBTiles; }
    bool tiledMapSourceTypeIsTRTiles() const { return m_tiledMapSourceTypeIsTRTiles; }
    const std::optional<std::string>& calibrationPointCoordinatesString() const {
        return m_calibrationPointCoordinatesString;
    }
    // Whether the file lies in the cloud container (or is a cloud document).
    bool isFileInCloud() const;
    // The metadata and detail infos are being read.
    bool isLoadingDetailInfos() const { return m_loadingDetailInfos; }
    // The QR code of an image is being looked for.
    bool isDecodingQRCode() const { return m_decodingQRCode; }

    // --- Screen.
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;
    void onClickBackOperation() override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;

    // --- Select-all of the layers.
    bool showSelectAllButtonInHeaderForSection(int64_t section) override;
    bool selectAllButtonHiddenInSection(int64_t section) override;
    bool selectAllButtonSelectedInSection(int64_t section) override;
    void didClickSelectAllButtonWithSelectedInSection(bool selected, int64_t section) override;

    void switchCellDidChange(TRSwitchCell& cell) override;

    // --- Choices as the rows and input screens make them.
    void selectCellOfID(uint64_t sectionID, uint64_t cellID);
    void setImportImageAsType(uint16_t type);
    void setImportCSVAsType(uint16_t type);
    void setVisibility(uint16_t visibility);
    // Answers whether the region was taken; *message is the refusal.
    bool setImageRegion(const TRCoordinateRegion& region, std::optional<std::string>* message);
    void setMapProjectionID(uint32_t projection);
    void setCalibrationPointCoordinatesString(const std::string& text);
    void setCategoryID(uint64_t categoryID);
    // The QR decoder's answer for the image.
    void didDecodeQRCode(const std::optional<std::string>& payload);

    // --- Layout.
    void reloadTableData();
    void updateTable();
    void reloadSectionOfIDsWithRowAnimation(const std::vector<uint64_t>& sectionIDs,
                                            platform::TableViewRowAnimation animation);
    void asyncLoadFileMetadatasAndDetailInfos();

    std::string className() const override { return "TRImportOptionViewController"; }

private:
    // This screen as one of the roles it hands to its cells (not retained
    // by them).
    template <typename T> std::shared_ptr<T> roleAs() {
        auto self = sharedResponder();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    // Creation.
    void classifyTiledMap(const std::string& path);
    // Layout.
    void appendSectionWithRows(uint64_t sectionID, std::vector<uint64_t> rows);
    bool layoutRowsOfImporter();
    void layoutCSVRows();
    void appendCommonTail(bool fileCarriesVisibility);
    // Defaults once the view is loaded.
    void settleDefaults();
    void settleImageDefaults();
    void settlePlacemarkIcon();
    void startQRCodeDecoding();
    void constructImageRegion();
    TRCoordinate2D viewportCentreCoordinate() const;
    // Detail infos.
    void didLoadMetadataAndDetailInfos(bool metadataReadNow,
                                       std::optional<platform::Dictionary> infos);
    void applyLayersOfDetailInfos();
    // Cells.
    std::shared_ptr<platform::TableViewCell> cellOfID(platform::TableView& tableView,
                                                      uint64_t sectionID, uint64_t cellID);
    std::shared_ptr<platform::TableViewCell> checkCell(platform::TableView& tableView,
                                                       uint64_t cellID);
    std::shared_ptr<platform::TableViewCell> valueCell(platform::TableView& tableView,
                                                       uint64_t cellID);
    std::shared_ptr<platform::TableViewCell> switchCell(platform::TableView& tableView,
                                                        uint64_t cellID);
    std::shared_ptr<platform::TableViewCell> fileCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> iconCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> folderCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> layerCell(platform::TableView& tableView,
                                                       uint64_t index);
    std::optional<std::string> valueTextOfCellID(uint64_t cellID) const;
    bool checkRowIsSelected(uint64_t cellID) const;
    // Row actions.
    void pushCoordinateInput(bool latitude);
    void pushRegionInput();
    void pushCoordinateTypeInput();
    void pushEncodingInput();
    void pushIconChooser();
    void pushProjectionInput();
    void pushCRSInput();
    void pushGMLSwapInput();
    void pushCalibrationInput();
    void pushCADFormatInput();
    void showCategoryPicker();
    void openLayerMappingAtIndex(uint64_t index);
    void reloadCellOfID(uint64_t sectionID, uint64_t cellID);
    void refreshCheckmarksOfSection(uint64_t sectionID);
    void rememberLayersMappingConfiguration() const;
    bool isGDALImporter() const;
    std::string filePath() const;
    std::vector<std::shared_ptr<TRLayerMapping>> layerMappings() const;

    std::shared_ptr<TRDocumentItem> m_item;
    TRImporterClassRef m_importorClass;
    std::optional<platform::Dictionary> m_fileDetailInfos;
    std::vector<uint64_t> m_sectionIDs;
    std::map<uint64_t, std::vector<uint64_t>> m_cellIDsInSectionID;
    uint64_t m_categoryID = 0;
    platform::Dictionary m_options;
    bool m_enableSetRemoveFile = false;
    bool m_isUpdateContent = false;
    bool m_needConstructImageRange = false;
    bool m_canImportImageAsQRCode = true;
    bool m_tiledMapSourceTypeIsMBTiles = false;
    bool m_tiledMapSourceTypeIsTRTiles = false;
    Completion completionBlock;
    std::function<void()> blockForPopOut;
    std::optional<std::string> m_calibrationPointCoordinatesString;

    TRImportOptionImporterKind m_importerKind = TRImportOptionImporterKind::None;
    // Ozi waypoint, event and point files offer the placemark icon.
    bool m_importerOffersIcon = false;
    bool m_isOfflineTileDatabase = false;
    bool m_csvIsNewVersion = false;
    bool m_loadingDetailInfos = false;
    bool m_decodingQRCode = false;
};
