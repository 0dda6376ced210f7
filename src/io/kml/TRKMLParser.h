#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/xml/KSXMLParser.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/document/TRUserItemImportSupport.h"

class TRItem;
class TRMapItem;
class TRUserCategory;
class TRUserDataDAO;
class TRUserFeatureClass;
class TRPropertyItem;
class TRPropertyRelationItem;
class TRCoordinateList;
class TRKMLPathPolicy;

namespace net {
class URLSession;
}

// Reads a KML document (KML 2.2 with the gx: track elements) into items:
// a category for every Document, Folder and NetworkLink, placemarks,
// polylines, polygons with holes, categories for MultiGeometry, track paths
// for gx:Track, multi-polylines for gx:MultiTrack and image overlays for
// GroundOverlay, with shared and inline styles, notes and photos from
// descriptions, and extended data as typed custom properties.
//
// An import reads the file twice (a style pass, then the main pass) into a
// scratch item database of the package format, together with every file
// its NetworkLinks reach, and then copies the scratch database into the
// user's store in one transaction: the file lands whole or not at all.
// Finished elements leave the element tree, so memory stays flat on large
// files.
class TRKMLParser : public KSXMLParser, public TRUserItemImportFromFileSupport {
public:
    using RelationList = std::vector<std::shared_ptr<TRPropertyRelationItem>>;
    using FeatureClassMap = std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>;
    using RelationMap = std::map<uint64_t, RelationList>;
    using GUIDMap = std::map<uint64_t, std::vector<std::string>>;
    // Category id of a NetworkLink -> its Link>href text.
    using NetworkLinkHrefs = std::map<uint64_t, std::string>;
    // Field name -> the property receiving the field's values.
    using FieldMap = std::map<std::string, std::shared_ptr<TRPropertyItem>>;

    // Under the temporary directory: the scratch folders of imports.
    static constexpr const char* kImportFolderName = "com.kesora.tervio.import";

    // A reader without file (parse of a connection set up by the caller).
    TRKMLParser();
    // Over any connection (the base class's creation helpers use this).
    explicit TRKMLParser(std::shared_ptr<KSConnection> connection);
    // Reads the file at the path (a file connection).
    static std::shared_ptr<TRKMLParser> initWithFilePath(const std::string& path);
    ~TRKMLParser() override;

    // Whether a KML id is one the program writes for its own elements.
    static bool idIsTervio(const std::optional<std::string>& kmlID);

    const std::optional<std::string>& filePath() const { return m_filePath; }

    // Files the reader may read (icons, photos, overlays, NetworkLinks):
    // shared by every reader of one import. Without one, the folder of the
    // top-level file is the only root.
    void setPathPolicy(std::shared_ptr<TRKMLPathPolicy> policy) {
        m_pathPolicy = std::move(policy);
    }
    const std::shared_ptr<TRKMLPathPolicy>& pathPolicy() const { return m_pathPolicy; }

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return true; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

    // Reads this one file into the given store under the category: the
    // style pass, then the main pass; then adds its deferred maps and
    // NetworkLink hrefs to the given ones.
    bool
    importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
        const std::shared_ptr<TRUserDataDAO>& userDataDAO, uint64_t categoryID,
        const platform::Dictionary& options, const KSProgressBlock& onProgress,
        FeatureClassMap* itemIDWithFeatureClass,
        RelationMap* itemIDWithFeatureClassPropertyRelations, GUIDMap* itemIDWithLinkFromItemGUIDs,
        GUIDMap* itemIDWithLinkToItemGUIDs, NetworkLinkHrefs* networkLinkHrefsAddTo,
        const KSQuitFlag* quit, KSError* error);

    // Parse only: one pass without style pass and without store; the items
    // read (unsaved, without ids), nil on failure.
    std::optional<std::vector<std::shared_ptr<TRItem>>> parseResultItems(KSError* error);

    bool cancel() override;

    // Coordinate text of LineString and LinearRing; nil when no coordinate
    // is valid.
    std::shared_ptr<TRCoordinateList> coordinateListFromStringPreferCoordinateTypeGeometryType(
        std::string_view text, TRCoordinateType preferType, uint8_t geometryType) const;
    TRCoordinateRegion
    coordinateRegionFromLatLngBoxPreferCoordinateType(const KSXMLElementDataRef& latLonBox,
                                                      TRCoordinateType preferType) const;
    // The shared Style element a "#id" URL names (through one StyleMap).
    KSXMLElementDataRef sharedStyleOfStyleUrl(const std::optional<std::string>& styleUrl) const;
    // Strips the feature-data script block the program's writer puts first.
    static std::string noteFromDescriptionString(const std::string& description);

protected:
    void didStartParse() override;
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;
    bool needIgnoreCommonError() override { return m_ignoreCommonError; }

private:
    void initDefaults();
    void buildSchemaTypeTables();

    // Element steps (TRKMLParser.cpp).
    void containerStepWithDefaultTitleKey(const std::string& elementName,
                                          const KSXMLAttributesRef& attributes,
                                          const char* defaultTitleKey);
    void multiGeometryStep(const KSXMLAttributesRef& attributes);
    void renameCurrentCategory(const std::string& title);
    void noteCurrentCategory(const std::string& description);
    void resolveStyleUrl(const std::string& styleUrl);
    void styleMapInPlacemark(const KSXMLElementDataRef& styleMap);
    void pushCategory(uint64_t categoryID);
    void pushCategoryItem(const std::shared_ptr<TRItem>& category);
    bool hasCurrentCategory() const;
    void popCategory();
    // End-element rows: containers and document-level elements (true when
    // a row took the element), then the rows inside a Placemark.
    bool didEndContainerElement(const std::string& elementName);
    void didEndPlacemarkElement(const std::string& elementName);
    void resetPlacemarkState();
    // Whether the geometry ending now belongs to a MultiGeometry or
    // gx:MultiTrack (it waits for the end of its Placemark).
    bool isInMultiGeometry() const;

    // Geometry and item steps (TRKMLParserGeometry.cpp, TRKMLParserItems.cpp).
    void pointStep(const KSXMLElementDataRef& element);
    void lineStringStep(const KSXMLElementDataRef& element);
    void ringStep(const KSXMLElementDataRef& element);
    void trackWhenStep(const std::string& text);
    void trackCoordStep(const std::string& text);
    void trackEndStep();
    void placemarkEndStep();
    void addGeometryItem(const std::shared_ptr<TRItem>& item);
    bool processGeometryItemDefaultTitle(const std::shared_ptr<TRItem>& item,
                                         const std::optional<std::string>& defaultTitle);
    void storeMediaOfDescription(const std::shared_ptr<TRItem>& item,
                                 const std::string& description);
    // Sets the KML id as GUID; false when the parse was stopped for a
    // duplicated id.
    bool syncGUIDOfItemIDElementNameTitle(uint64_t itemID, const std::string& elementName,
                                          const std::string& kmlID, const std::string& title,
                                          const char* otherFailureLog);
    void stopWithDuplicatedIDError(const std::string& elementName, const std::string& kmlID,
                                   const std::string& namePart);
    void addItemToResultArraies(const std::shared_ptr<TRItem>& item);
    void updateResultTitleOfItemID(const std::string& title, uint64_t itemID);

    // Ground overlays (TRKMLGroundOverlay.cpp).
    void groundOverlayStep(const KSXMLElementDataRef& element);
    std::optional<std::string> downloadWithDefaultSessionForURL(const std::string& url);

    // Extended data (TRKMLParserExtendedData.cpp).
    void saveExtendedDataFromElementToItemOfID(const KSXMLElementDataRef& element, uint64_t itemID);

    // Import (TRKMLParserImport.cpp).
    // The URL to fetch for an http(s) href: the text itself when it is
    // already a valid URL, else its percent-encoding; nil for other hrefs.
    static std::optional<std::string> webURLOfHref(const std::string& href);
    bool readNetworkLinkWavesWithOptions(const std::shared_ptr<TRUserDataDAO>& scratchDAO,
                                         const platform::Dictionary& options,
                                         const KSProgressBlock& onProgress, const KSQuitFlag* quit,
                                         KSError* error);

    // Parse state (fields of the whole reader).
    bool m_addToDB = false;
    std::shared_ptr<TRUserDataDAO> m_userDataDAO;
    std::optional<std::string> m_filePath;
    std::vector<uint64_t> m_currentCategoryIDs;
    // The open categories themselves: without a store they have no ids to
    // find them by when their name arrives.
    std::vector<std::shared_ptr<TRItem>> m_currentCategoryItems;
    uint64_t m_currentCategoryID = 1;
    bool m_needAddRootDocument = true;
    std::map<std::string, FieldMap> m_sharedSchemasByUrl;
    std::map<std::string, std::shared_ptr<TRUserFeatureClass>> m_sharedFeatureClassesByUrl;
    std::map<std::string, std::vector<std::shared_ptr<TRPropertyItem>>>
        m_sharedFeatureClassPropertiesByUrl;
    FeatureClassMap m_itemIDWithFeatureClass;
    RelationMap m_itemIDWithFeatureClassPropertyRelations;
    GUIDMap m_itemIDWithLinkFromItemGUIDs;
    GUIDMap m_itemIDWithLinkToItemGUIDs;
    std::map<uint64_t, std::string> m_imageInfosNeedDownload;
    std::map<std::string, uint64_t> m_existIconIDForHref;
    std::shared_ptr<TRCoordinateList> m_currentCoordinate4DList;
    uint64_t m_currentCoordinate4DIndex = 0;
    // Geometries of a MultiGeometry or gx:MultiTrack waiting for the end of
    // their Placemark: (category id, item).
    std::vector<std::pair<uint64_t, std::shared_ptr<TRItem>>> m_currentSubItems;
    // Exists only in parse-only mode.
    std::optional<std::vector<std::shared_ptr<TRItem>>> m_resultItemArray;
    TRCoordinateType m_coordinateType = 0;
    bool m_syncWithGUID = false;
    uint16_t m_visibility = 2;
    bool m_ignoreCommonError = false;
    NetworkLinkHrefs m_networkLinkHrefs;
    std::vector<std::shared_ptr<TRItem>> m_showOnMapItems;
    std::unordered_map<std::string, uint32_t> m_schemaFieldTypes;
    std::unordered_map<std::string, uint32_t> m_schemaFieldArrayTypes;
    std::shared_ptr<TRKMLPathPolicy> m_pathPolicy;

    // State of the element being read.
    bool xml_isInPlacemark = false;
    bool currentPlacemarkVisibility = true;
    KSXMLElementDataRef currentPlacemarkStyle;
    std::optional<std::string> currentPlacemarkName;
    std::optional<std::string> currentPlacemarkDescription;
    KSXMLElementDataRef currentPlacemarkExtendedData;
    KSXMLElementDataRef currentGXTrackExtendedData;
    std::optional<std::string> currentStyleUrl;
    std::optional<std::string> currentID;
    std::map<std::string, std::string> sharedStyleMapDict;
    std::map<std::string, KSXMLElementDataRef> sharedStyleDataDict;
    // Schema id -> Schema element, collected by the style pass (a Schema may
    // follow the Placemarks that use it).
    std::map<std::string, KSXMLElementDataRef> sharedSchemaDataDict;
    std::shared_ptr<TRItem> currentItem;
    std::shared_ptr<net::URLSession> downloadSession;
    std::mutex downloadSessionMutex;
    std::set<std::string> errorLogSetNotFoundStyleUrls;
    std::optional<std::string> importFolderPath;
    std::optional<std::string> importFileName;
};
