/*
 * Turns a KML document into map items while the XML is being read, either adding them to the store
 * or, for a parse-only read, collecting them in memory. Start tags open containers and clear
 * state; most of the reading happens at end tags, first through the container rows and then,
 * inside a Placemark, through the placemark rows. What is known of the current Placemark waits in
 * members until its geometry and its end tag use it. The category stack tells where new items
 * belong, so a push at a start tag has to be matched by the pop at the end tag.
 */
#include "io/kml/TRKMLParser.h"

#include <strings.h>

#include <filesystem>

#include "foundation/log/KSFileLog.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

std::string localizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    // The length is tested first: a string_view need not end with a NUL, and strncasecmp would
    // read past a shorter text.
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::optional<std::string> attributeOf(const KSXMLAttributesRef& attributes,
                                       const std::string& name) {
    if (!attributes)
        return std::nullopt;
    auto value = attributes->objectForKey(name);
    if (!value)
        return std::nullopt;
    return *value;
}

// The Pair a Placemark's StyleMap applies: the last "normal" one, else the
// last one.
KSXMLElementDataRef pairOfStyleMap(const KSXMLElementDataRef& styleMap) {
    auto pairs = styleMap ? styleMap->subElementDatasAtPath("Pair") : std::nullopt;
    if (!pairs || pairs->empty())
        return nullptr;
    // Searched from the back, so with the keys normal, highlight, normal the third Pair is taken.
    // With highlight alone the last Pair is taken.
    for (auto it = pairs->rbegin(); it != pairs->rend(); ++it)
        if ((*it)->objectForKeyedSubscript("key").value_or("") == "normal")
            return *it;
    return pairs->back();
}

bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// Most elements of a large file are the data of its placemarks; these tell
// at once that no row of a table can take them.
bool mayEndContainerRow(const std::string& elementName) {
    // Has to name the last path component of every row in didEndContainerElement; a row whose
    // element is missing here would never be reached.
    return isOneOf(elementName, {"name", "description", "Folder", "Document", "NetworkLink",
                                 "MultiGeometry", "gx:MultiTrack", "href"});
}

bool mayEndPlacemarkRow(const std::string& elementName) {
    // The same goes for the rows of didEndPlacemarkElement: a new row there needs its element name
    // here.
    return isOneOf(elementName, {"name", "visibility", "Style", "StyleMap", "styleUrl",
                                 "description", "ExtendedData", "Point", "LineString", "LinearRing",
                                 "when", "gx:coord", "gx:Track", "Placemark"});
}

} // namespace

TRKMLParser::TRKMLParser() {
    initDefaults();
}

TRKMLParser::TRKMLParser(std::shared_ptr<KSConnection> connection)
    : KSXMLParser(std::move(connection)) {
    initDefaults();
}

TRKMLParser::~TRKMLParser() = default;

std::shared_ptr<TRKMLParser> TRKMLParser::initWithFilePath(const std::string& path) {
    auto parser = KSXMLParser::initWithFilePath<TRKMLParser>(path);
    // didStartParse derives the import folder, the default title and the path policy from this
    // path.
    parser->m_filePath = path;
    return parser;
}

void TRKMLParser::initDefaults() {
    buildSchemaTypeTables();
    setExpectedRootElement("kml");
}

bool TRKMLParser::idIsTervio(const std::optional<std::string>& kmlID) {
    if (!kmlID)
        return false;
    // The first id has to match as a whole or go on with a dot, so "com.kesora.tervios" is not
    // accepted. The last one is a bare prefix that anything may follow. Case does not matter in
    // any of them.
    return strcasecmp(kmlID->c_str(), "com.kesora.tervio") == 0 ||
           hasPrefixIgnoringCase(*kmlID, "com.kesora.tervio.") ||
           hasPrefixIgnoringCase(*kmlID, "com.halvek.root");
}

std::optional<platform::Dictionary> TRKMLParser::fileMetadatas(KSError*) {
    return std::nullopt;
}

bool TRKMLParser::cancel() {
    // A cancelled parse-only read answers nil and drops its items once the
    // parse has ended; emptying them here, from the cancelling thread, would
    // race with the parse still adding to them.
    return KSXMLParser::cancel();
}

// ---- Reading ----

std::optional<std::vector<std::shared_ptr<TRItem>>> TRKMLParser::parseResultItems(KSError* error) {
    // Switches the parser to the mode without a store. Later steps test this flag before they
    // touch the DAO, which is gone after the next line.
    m_addToDB = false;
    m_userDataDAO.reset();
    // The outermost container is recognised by an empty stack, so entries left by an earlier read
    // would give it the wrong title.
    m_currentCategoryIDs.clear();
    // didStartParse does not empty the shared styles, so it is done here; otherwise a style of an
    // earlier document could answer for an equal id.
    sharedStyleMapDict.clear();
    sharedStyleDataDict.clear();
    m_resultItemArray.emplace();
    m_showOnMapItems.clear();
    bool parsed = parseOnProgressQuit({}, nullptr, error);
    // Taken out before the result is tested, so the items of a failed parse are released too. A
    // moved-from optional still counts as filled, hence the reset that follows.
    auto items = std::move(m_resultItemArray);
    m_resultItemArray.reset();
    m_showOnMapItems.clear();
    if (!parsed)
        return std::nullopt;
    return items;
}

// ---- Styles and notes ----

KSXMLElementDataRef
TRKMLParser::sharedStyleOfStyleUrl(const std::optional<std::string>& styleUrl) const {
    // Only references within the document are resolved. The size test also rejects a lone "#",
    // which names nothing.
    if (!styleUrl || styleUrl->size() < 2 || styleUrl->front() != '#')
        return nullptr;
    std::string styleID = styleUrl->substr(1);
    // A StyleMap id is first exchanged for the id of the style it applies, and that one is looked
    // up. If "m" maps to "s", "#m" answers the style "s"; an id without a map entry is looked up
    // directly. One level of mapping is followed.
    auto mapped = sharedStyleMapDict.find(styleID);
    if (mapped != sharedStyleMapDict.end() && !mapped->second.empty())
        styleID = mapped->second;
    auto style = sharedStyleDataDict.find(styleID);
    return style == sharedStyleDataDict.end() ? nullptr : style->second;
}

std::string TRKMLParser::noteFromDescriptionString(const std::string& description) {
    // The program's own writer puts the item's feature data in a script
    // block before the description proper.
    if (!hasPrefixIgnoringCase(description, "<script id=\"feature-data\">"))
        return description;
    static constexpr std::string_view kScriptEnd = "</script>";
    // The note is whatever follows the closing script tag. Without a closing tag the whole
    // description is kept, so no text is lost.
    size_t end = description.find(kScriptEnd);
    if (end == std::string::npos)
        return description;
    return description.substr(end + kScriptEnd.size());
}

void TRKMLParser::resolveStyleUrl(const std::string& styleUrl) {
    // On a miss the style is null and the reference itself is kept, so the Placemark still knows
    // which style it asked for.
    currentPlacemarkStyle = sharedStyleOfStyleUrl(styleUrl);
    if (!currentPlacemarkStyle)
        currentStyleUrl = styleUrl;
}

void TRKMLParser::styleMapInPlacemark(const KSXMLElementDataRef& styleMap) {
    auto pair = pairOfStyleMap(styleMap);
    if (!pair)
        return;
    // A styleUrl in the Pair goes before an inline Style, which is looked at only when there is no
    // styleUrl.
    if (auto styleUrl = pair->objectForKeyedSubscript("styleUrl"))
        resolveStyleUrl(*styleUrl);
    else
        currentPlacemarkStyle = pair->subElementDataAtPath("Style");
}

// ---- Categories ----

void TRKMLParser::pushCategory(uint64_t categoryID) {
    // The stack holds the enclosing categories, not the current one. With 1 current, pushing 7
    // leaves 1 on the stack and makes 7 current; popping brings 1 back. Its size is therefore the
    // number of open containers.
    m_currentCategoryIDs.push_back(m_currentCategoryID);
    m_currentCategoryID = categoryID;
}

void TRKMLParser::pushCategoryItem(const std::shared_ptr<TRItem>& category) {
    pushCategory(category->itemID());
    // Keeps the objects beside the ids, because unsaved categories cannot be told apart by id.
    m_currentCategoryItems.push_back(category);
}

void TRKMLParser::popCategory() {
    // The two stacks are tested separately, since pushCategory alone adds an id without an item.
    if (!m_currentCategoryItems.empty())
        m_currentCategoryItems.pop_back();
    if (m_currentCategoryIDs.empty()) {
        // With nothing left to return to, category 1 becomes the current one.
        m_currentCategoryID = 1;
        return;
    }
    m_currentCategoryID = m_currentCategoryIDs.back();
    m_currentCategoryIDs.pop_back();
}

// Opens a category for a Folder, Document or NetworkLink at its start tag, when its name has not
// been read yet. It gets a default title, which renameCurrentCategory replaces if a name follows.
void TRKMLParser::containerStepWithDefaultTitleKey(const std::string& elementName,
                                                   const KSXMLAttributesRef& attributes,
                                                   const char* defaultTitleKey) {
    auto category = std::make_shared<TRUserCategory>();
    // An empty stack means the outermost container, which is named after the file.
    if (m_currentCategoryIDs.empty())
        category->setTitle(importFileName);
    else
        category->setTitle(localizedString(defaultTitleKey));
    if (m_addToDB) {
        KSError error;
        // Stored at once and not at the end tag, because the children need the id of their parent
        // while they are being read.
        if (!m_userDataDAO->addItemToParentOfID(category, m_currentCategoryID, &error))
            KSLogError("Failed add item with name %@", category->title().value_or(""));
        auto kmlID = attributeOf(attributes, "id");
        if (m_syncWithGUID && kmlID && !kmlID->empty() && category->itemID() != 0 &&
            !syncGUIDOfItemIDElementNameTitle(category->itemID(), elementName, *kmlID, "",
                                              "Container could not update GUID."))
            return;
    }
    addItemToResultArraies(category);
    // Also reached when the store refused the category: the end tag pops in any case, and a
    // missing push would take the parent off the stack.
    pushCategoryItem(category);
}

void TRKMLParser::multiGeometryStep(const KSXMLAttributesRef& attributes) {
    auto category = std::make_shared<TRUserCategory>();
    // A nested MultiGeometry replaces name and id for itself, while geometries after it still need
    // those of the Placemark.
    auto savedName = currentPlacemarkName;
    auto savedID = currentID;
    auto parent = currentParentElementData();
    // Only a nested one takes the default name and its own id. The outer one stands for the
    // Placemark, so it keeps the Placemark's name and id and becomes the current item.
    if (parent && parent->name() == "MultiGeometry") {
        currentPlacemarkName = localizedString("KML_Import_Default_MultiGeometry_Name");
        currentID = attributeOf(attributes, "id");
    } else {
        currentItem = category;
    }
    if (!processGeometryItemDefaultTitle(category,
                                         localizedString("KML_Import_Default_MultiGeometry_Name")))
        return;
    addItemToResultArraies(category);
    currentPlacemarkName = savedName;
    currentID = savedID;
    // Pushed after it has been handled itself, so that it becomes the current container for the
    // geometries inside it and not for itself.
    pushCategoryItem(category);
}

void TRKMLParser::renameCurrentCategory(const std::string& title) {
    // An empty name keeps the default title given at the start tag.
    if (title.empty())
        return;
    if (m_addToDB) {
        // The collected result and the stored row are two records of the same category, so both
        // get the new title.
        updateResultTitleOfItemID(title, m_currentCategoryID);
        m_userDataDAO->updateItemOfIDName(m_currentCategoryID, title);
    } else if (!m_currentCategoryItems.empty()) {
        // Unsaved categories all have id 0.
        m_currentCategoryItems.back()->setTitle(title);
    }
}

bool TRKMLParser::hasCurrentCategory() const {
    // In store mode id 0 means there is no category. Without a store the id says nothing, so the
    // stack of objects decides.
    return m_addToDB ? m_currentCategoryID != 0 : !m_currentCategoryItems.empty();
}

void TRKMLParser::noteCurrentCategory(const std::string& description) {
    // Notes are written to the store only; a parse-only read drops them.
    if (!m_addToDB)
        return;
    std::string note = noteFromDescriptionString(description);
    if (!note.empty())
        m_userDataDAO->updateItemOfIDNote(m_currentCategoryID, note);
}

// ---- Element tables ----

void TRKMLParser::didStartParse() {
    importFolderPath.reset();
    importFileName.reset();
    if (m_filePath) {
        // "maps/Alps.kml" gives the folder "maps" and the name "Alps", which becomes the title of
        // the outermost category.
        std::filesystem::path path(*m_filePath);
        importFolderPath = path.parent_path().string();
        if (importFolderPath->empty())
            importFolderPath = ".";
        importFileName = path.stem().string();
        // Files named by the document are read only from its own folder
        // unless the import shares a wider policy.
        if (!m_pathPolicy)
            m_pathPolicy = std::make_shared<TRKMLPathPolicy>(*importFolderPath);
    }
    // From here on everything collected from an earlier document is emptied, since ids and
    // references are meaningful only within the document they come from.
    errorLogSetNotFoundStyleUrls.clear();
    m_sharedSchemasByUrl.clear();
    m_sharedFeatureClassesByUrl.clear();
    m_sharedFeatureClassPropertiesByUrl.clear();
    m_itemIDWithFeatureClass.clear();
    m_itemIDWithFeatureClassPropertyRelations.clear();
    m_itemIDWithLinkFromItemGUIDs.clear();
    m_itemIDWithLinkToItemGUIDs.clear();
    m_existIconIDForHref.clear();
    m_networkLinkHrefs.clear();
    m_currentCategoryItems.clear();
    m_currentSubItems.clear();
    m_currentCoordinate4DList.reset();
    m_currentCoordinate4DIndex = 0;
    currentGXTrackExtendedData.reset();
    resetPlacemarkState();
}

void TRKMLParser::didStartElementAttributes(const std::string& elementName,
                                            const KSXMLAttributesRef& attributes) {
    // The root Document has to be tested before the general row below, which would match it too
    // and miss the check for the program's own id.
    if (currentPathMatch("Document")) {
        if (idIsTervio(attributeOf(attributes, "id"))) {
            // The program's own document: its contents go straight into the
            // target category.
            m_needAddRootDocument = false;
            return;
        }
        containerStepWithDefaultTitleKey(elementName, attributes,
                                         "KML_Import_Default_Document_Name");
    } else if (currentPathEndMatch("Folder") || currentPathEndMatch("Document") ||
               currentPathEndMatch("NetworkLink")) {
        containerStepWithDefaultTitleKey(elementName, attributes, "KML_Import_Default_Folder_Name");
    } else if (currentPathEndMatch("gx:MultiTrack")) {
        currentItem = std::make_shared<TRUserMultiPolyline>();
        // Pushed like a category, because the end tag of gx:MultiTrack pops like that of a Folder.
        pushCategoryItem(currentItem);
    } else if (currentPathEndMatch("MultiGeometry")) {
        multiGeometryStep(attributes);
    } else if (currentPathEndMatch("gx:Track")) {
        // One list serves the tracks one after another. Points, coordinate type and index all have
        // to be reset, or a track would start with leftovers of the one before it.
        if (m_currentCoordinate4DList) {
            m_currentCoordinate4DList->removeAllCoordinates();
            m_currentCoordinate4DList->setRecordCoordinateType(TRCoordinateTypeInvalid);
        } else {
            m_currentCoordinate4DList = std::make_shared<TRCoordinateList>(
                512, TRCoordinateListDimension4D, TRCoordinateListGeometryLine);
            m_currentCoordinate4DList->setRecordCoordinateType(TRCoordinateTypeInvalid);
        }
        m_currentCoordinate4DIndex = 0;
    } else if (currentPathEndMatch("Placemark")) {
        // Has to come first: the reset clears the id and the flag that are set right after it.
        resetPlacemarkState();
        currentID = attributeOf(attributes, "id");
        xml_isInPlacemark = true;
    } else if (currentPathEndMatch("GroundOverlay")) {
        currentID = attributeOf(attributes, "id");
    }
}

void TRKMLParser::didEndElement(const std::string& elementName) {
    // Container rows come first even inside a Placemark, since a MultiGeometry or gx:MultiTrack
    // closes there.
    if (didEndContainerElement(elementName))
        return;
    // Outside a Placemark the geometry rows are not tried, so a stray gx:Track is thrown away
    // without becoming an item.
    if (!xml_isInPlacemark) {
        if (currentPathEndMatch("gx:Track")) {
            currentGXTrackExtendedData.reset();
            removeCurrentElementData();
        } else if (currentPathEndMatch("GroundOverlay")) {
            // The element is read before it is removed from the tree, as the step needs its
            // children.
            groundOverlayStep(currentElementData());
            removeCurrentElementData();
        } else if (currentPathEndMatch("Placemark")) {
            // A Placemark holding another ends after the inner one closed
            // the placemark: nothing is read from it, but it must not stay.
            removeCurrentElementData();
        }
        return;
    }
    didEndPlacemarkElement(elementName);
}

// Answers true when a row took the element, even if nothing was done with it; the caller then
// skips the placemark rows.
bool TRKMLParser::didEndContainerElement(const std::string& elementName) {
    if (!mayEndContainerRow(elementName))
        return false;
    // The root Document has rows of its own, ahead of the general ones, because of the extra
    // condition. For the program's own document the flag is false and the name is ignored, so the
    // target category keeps its title.
    if (currentPathMatch("Document>name")) {
        if (m_needAddRootDocument && hasCurrentCategory())
            renameCurrentCategory(currentStringValue());
    } else if (currentPathMatch("Document>description")) {
        if (m_needAddRootDocument && hasCurrentCategory())
            noteCurrentCategory(currentStringValue());
    } else if (currentPathEndMatch("Folder>name") || currentPathEndMatch("Document>name") ||
               currentPathEndMatch("NetworkLink>name")) {
        renameCurrentCategory(currentStringValue());
    } else if (currentPathEndMatch("Folder>description") ||
               currentPathEndMatch("Document>description") ||
               currentPathEndMatch("NetworkLink>description")) {
        noteCurrentCategory(currentStringValue());
    } else if (currentPathEndMatch("Folder") || currentPathEndMatch("Document") ||
               currentPathEndMatch("NetworkLink") || currentPathEndMatch("MultiGeometry") ||
               currentPathEndMatch("gx:MultiTrack")) {
        // The program's own root Document pushed no category; a root
        // Document that did is the only entry left on the stack (the flag
        // alone would keep a second, foreign root Document current for good).
        if (!currentPathMatch("Document") || !m_currentCategoryIDs.empty())
            popCategory();
        // The contents were read as their own end tags came by, so the tree of a finished
        // container is no longer needed.
        removeCurrentElementData();
    } else if (currentPathEndMatch("NetworkLink>Link>href")) {
        std::string href = currentStringValue();
        if (!href.empty()) {
            // Filed under the category opened for the NetworkLink, which is the current one until
            // its end tag.
            m_networkLinkHrefs[m_currentCategoryID] = href;
            if (m_addToDB)
                m_userDataDAO->updateSystemPropertyOfIDWithStringValueForItemOfID(
                    400, href, m_currentCategoryID, nullptr);
        }
    } else {
        return false;
    }
    return true;
}

void TRKMLParser::didEndPlacemarkElement(const std::string& elementName) {
    // Cheap test by name before the path comparisons below, which matter in files with very many
    // elements.
    if (!mayEndPlacemarkRow(elementName))
        return;
    if (currentPathEndMatch("Placemark>name")) {
        currentPlacemarkName = currentStringValue();
    } else if (currentPathEndMatch("Placemark>visibility")) {
        // "0" hides the item and "1" shows it. Without the element the value true from the reset
        // remains.
        currentPlacemarkVisibility = currentIntValue() > 0;
    } else if (currentPathEndMatch("Placemark>Style")) {
        // Assigned without a test, whereas a styleUrl counts only while there is no style. An
        // inline Style therefore wins over a styleUrl in either order.
        currentPlacemarkStyle = currentElementData();
    } else if (currentPathEndMatch("Placemark>StyleMap")) {
        styleMapInPlacemark(currentElementData());
    } else if (currentPathEndMatch("Placemark>styleUrl")) {
        std::string styleUrl = currentStringValue();
        if (!currentPlacemarkStyle && !styleUrl.empty())
            resolveStyleUrl(styleUrl);
    } else if (currentPathEndMatch("Placemark>description")) {
        currentPlacemarkDescription = currentStringValue();
    } else if (currentPathEndMatch("Placemark>ExtendedData")) {
        currentPlacemarkExtendedData = currentElementData();
    } else if (currentPathEndMatch("gx:Track>ExtendedData")) {
        // Kept apart from the data of the Placemark, which may have an ExtendedData of its own.
        currentGXTrackExtendedData = currentElementData();
    } else if (currentPathEndMatch("Point")) {
        // Matches by the last component, so a Point inside a MultiGeometry is handled the same way
        // as one directly below the Placemark.
        pointStep(currentElementData());
    } else if (currentPathEndMatch("LineString")) {
        lineStringStep(currentElementData());
    } else if (currentPathEndMatch("LinearRing")) {
        ringStep(currentElementData());
    } else if (currentPathEndMatch("gx:Track>when")) {
        // Times and coordinates are taken over one by one and removed at once. A recorded track
        // can have thousands of them, and the tree would otherwise grow with each.
        trackWhenStep(currentStringValue());
        removeCurrentElementData();
    } else if (currentPathEndMatch("gx:Track>gx:coord")) {
        trackCoordStep(currentStringValue());
        removeCurrentElementData();
    } else if (currentPathEndMatch("gx:Track")) {
        // The step runs while the track's element is still there; the removal has to follow it.
        trackEndStep();
        removeCurrentElementData();
    } else if (currentPathEndMatch("Placemark")) {
        // The last use of the collected state. It is not cleared on this line, but by the next
        // Placemark's start tag at the latest.
        placemarkEndStep();
        removeCurrentElementData();
    }
}

// Used at the start of a parse and of each Placemark, so that nothing carries over when a
// Placemark leaves out an element the one before it had.
void TRKMLParser::resetPlacemarkState() {
    currentPlacemarkName.reset();
    currentPlacemarkDescription.reset();
    currentPlacemarkStyle.reset();
    currentStyleUrl.reset();
    currentPlacemarkExtendedData.reset();
    currentGXTrackExtendedData.reset();
    currentItem.reset();
    currentID.reset();
    // A Placemark counts as visible unless its document says otherwise.
    currentPlacemarkVisibility = true;
    xml_isInPlacemark = false;
    m_currentSubItems.clear();
}
