/*
 * Builds a small item database with attached files: two placemarks, a track, an overlay, a
 * shortcut, a feature class with one rule, and a placemark bound to that class. The builder runs
 * three stages in a fixed order, and each stores items through TRUserDataDAO and writes their ids
 * into the shared RoundTripFixture. Later stages read those ids back as parents, icons and link
 * ends, so reordering them would pass ids that are not set yet. Source pictures and documents are
 * first written to the scratch folder and then handed to the store. The first step that fails ends
 * the build with false.
 */
#include "io/trzroundtrip/RoundTripFixture.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/values/DTValue.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace tervio::test {

namespace {

using Step = std::function<bool(TRUserDataDAO& dao, KSError* error)>;

// Every write below goes through here as a separate updateWithBlock call, so an id stored by one
// call can be used by the next.
bool run(KSError* error, const Step& step) {
    return TRUserDataDAO::updateWithBlock(error, step);
}

// A picture of one colour with a pattern, so no two pictures are equal.
std::shared_ptr<KSImage> pictureOf(uint32_t width, uint32_t height, uint8_t red) {
    // The cast comes before the multiplication, so the byte count is worked out in size_t and not
    // in 32 bits.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        // i / 4 is the pixel number, and the remainder keeps it within a byte: pixel 250 gets 250,
        // pixel 251 starts again at 0. Pictures of the same size differ only in red, so callers
        // must pass a different red for each.
        rgba[i + 1] = uint8_t(i / 4 % 251);
        rgba[i + 2] = 80;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(width, height, std::move(rgba));
}

bool writeJPEG(const std::string& path, uint8_t red) {
    auto data = KSImageCodecEncodeJPEG(*pictureOf(64, 48, red), {}, 0.9f, false);
    // The encoder's result is tested before it is dereferenced; without data no file is written
    // and the caller gets false.
    return data && KSFileWriteContents(path, *data);
}

bool writePNG(const std::string& path, uint32_t width, uint32_t height, uint8_t red) {
    auto data = KSImageCodecEncodePNG(*pictureOf(width, height, red), {});
    return data && KSFileWriteContents(path, *data);
}

// Stores the item under parentID and reads the new id back from the same object. An id of 0 counts
// as failure even when the dao reports success, because later steps use the id as a parent or link
// end.
bool addItem(const std::shared_ptr<TRItem>& item, uint64_t parentID, uint64_t* idTo,
             KSError* error) {
    bool ok = run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
    *idTo = item->itemID();
    return ok && *idTo != 0;
}

bool addCategory(const std::string& title, uint64_t* idTo, KSError* error) {
    auto category = std::make_shared<TRUserCategory>();
    category->setTitle(title);
    return addItem(category, TRUserCategoryIDUserRoot, idTo, error);
}

// Only builds the object. It has no place in the tree until the caller passes it to addItem, so
// the caller can still change the subtitle, visibility or class before it is stored.
std::shared_ptr<TRUserPlacemark> placemarkAt(const std::string& title, double latitude,
                                             double longitude, uint64_t iconID) {
    auto placemark = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, longitude},
                                                       TRCoordinateTypeReal, 30);
    placemark->setTitle(title);
    placemark->setMapIconID(iconID);
    return placemark;
}

// Loads the item by its id, so callers need not keep the object. It stops at the first text that
// cannot be added; an empty list succeeds as long as the item exists.
bool tag(uint64_t itemID, const std::vector<std::string>& texts, KSError* error) {
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        std::shared_ptr<TRItem> item = dao.itemOfIDWithDetail(itemID, false, e);
        if (!item)
            return false;
        for (const std::string& text : texts)
            if (!dao.addTagToItem(text, item, e))
                return false;
        return true;
    });
}

// The false argument keeps the source picture in the scratch folder after the store has taken its
// content.
bool setPhoto(uint64_t itemID, const std::string& path, KSError* error) {
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            itemID, path, false, {}, nullptr, e);
    });
}

bool addPublicProperty(const std::string& name, TRPropertyValueType valueType, uint64_t* idTo,
                       KSError* error) {
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
            name, TRItemPropertyTypeUserDefine, valueType, std::nullopt, idTo, e);
    });
}

// Describes a class field that is not stored yet, hence the property id 0. The default is given as
// text and parsed by value type, so "4.5" becomes a number for a number field while "M" stays
// text.
std::shared_ptr<TRPropertyRelationItem>
fieldOf(const std::string& name, TRPropertyValueType valueType, const char* defaultText) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        0, TRItemPropertyTypeUserDefine, valueType, name);
    DTValue value = TRPropertyItem::valueWithFormattedStringOfValueType(
        std::optional<std::string_view>(defaultText), valueType);
    return TRPropertyRelationItem::relationWithPropertyAndValue(property, &value);
}

// The class as the class screen saves it: a bare class first, then its
// fields and rule written over it.
bool addFeatureClass(RoundTripFixture* f, KSError* error) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle(std::string("Hydrant class"));
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    if (!addItem(featureClass, TRUserCategoryIDUserRoot, &f->featureClassID, error))
        return false;

    // Fields and rules are set on a freshly loaded copy with its details, not on the object
    // created above. The query block returns nothing, so a failed load or a wrong type shows up as
    // a null pointer.
    std::shared_ptr<TRUserFeatureClass> stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao.itemOfIDWithDetail(f->featureClassID, true, nullptr));
    });
    if (!stored)
        return false;
    stored->customPropertyRelations() = {fieldOf("size", TRPropertyValueTypeText, "M"),
                                         fieldOf("pressure", TRPropertyValueTypeNumber, "4.5")};
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setTitle(std::string("large"));
    // The expression refers to the field by its title, so "size" must match the field defined
    // above. The default "M" does not meet the rule; the hydrant's own "L" does.
    rule->setExpressionWithString(std::string_view("size = 'L'"));
    rule->styleValues() = {{TRFeatureStyleIDPlaceScale, platform::Value(2.0)}};
    stored->rules() = {rule};
    bool ok = run(error, [&](TRUserDataDAO& dao, KSError* e) {
        // The update call needs both sets to write into; their content is not used here.
        platform::IndexSet changed, shown;
        return dao
            .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                stored, 0, {}, &changed, &shown, {}, nullptr, e);
    });
    if (!ok)
        return false;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // The rule's id is taken from the class's children in the store. Only one rule was saved,
        // so the first child is the one wanted; no children gives 0, which makes the function
        // fail.
        auto subitems = dao.subItemIDsOfID(f->featureClassID);
        f->ruleID = subitems && !subitems->empty() ? subitems->front() : 0;
    });
    return f->ruleID != 0;
}

// The hydrant: bound to the class, with its own values of both fields.
bool addHydrant(RoundTripFixture* f, KSError* error) {
    auto hydrant = placemarkAt("Hydrant", 35.3, 139.6, f->builtInIconID);
    hydrant->setAssociatedClassID(f->featureClassID);
    if (!addItem(hydrant, f->networkID, &f->hydrantID, error))
        return false;
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        // The field ids were not kept when the class was saved, so they are looked up by name,
        // type, value type and class. The class must therefore be saved with its fields before
        // this runs.
        uint64_t sizeID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
            "size", TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, f->featureClassID);
        uint64_t pressureID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
            "pressure", TRItemPropertyTypeUserDefine, TRPropertyValueTypeNumber, f->featureClassID);
        DTValue size = DTValue::stringValueOf("L");
        DTValue pressure = TRPropertyItem::valueWithFormattedStringOfValueType(
            std::optional<std::string_view>("6.25"), TRPropertyValueTypeNumber);
        // Both ids are checked before the first write, so no value is stored under property 0. The
        // values differ from the class defaults ("L" against "M", 6.25 against 4.5), so an own
        // value can be told from an inherited one.
        return sizeID != 0 && pressureID != 0 &&
               dao.updatePropertyOfIDWithValueForItemOfID(sizeID, &size, f->hydrantID, e) &&
               dao.updatePropertyOfIDWithValueForItemOfID(pressureID, &pressure, f->hydrantID, e);
    });
}

bool addSurvey(const std::string& folder, RoundTripFixture* f, KSError* error) {
    std::string wellPhoto = folder + "/well.jpg";
    std::string gatePhoto = folder + "/gate.jpg";
    std::string webIcon = folder + "/pin.png";
    if (!writeJPEG(wellPhoto, 30) || !writeJPEG(gatePhoto, 90) || !writePNG(webIcon, 24, 24, 200))
        return false;

    // An id up to 10000 marks a fixed row, which the compare program expects to keep its id; the
    // web icon below gets its id from the store instead.
    f->builtInIconID = 300;
    f->webIconURL = "http://example.com/icons/pin.png";
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    icon->setOriginalFileType("png");
    icon->setHref(f->webIconURL);
    bool ok = run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addBundleImageOfID(f->builtInIconID, e) &&
               dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(icon, webIcon, false, {},
                                                                      nullptr, e);
    });
    // The id is known only after the icon has been added, and the gate placemark below needs it.
    f->webIconID = icon->imageID();
    if (!ok || f->webIconID == 0 || !addCategory("Survey", &f->surveyID, error))
        return false;

    // The two placemarks differ on purpose in what they cover: the well has a built-in icon and a
    // subtitle, the gate the web icon and is hidden on the map. Both share the tag "survey".
    auto well = placemarkAt("Well", 35.1, 139.2, f->builtInIconID);
    well->setSubtitle(std::string("deep well"));
    auto gate = placemarkAt("Gate", 35.2, 139.4, f->webIconID);
    gate->setShowOnMap(false);
    // Items come first in the chain because photos and tags are attached by item id.
    if (!addItem(well, f->surveyID, &f->wellID, error) ||
        !addItem(gate, f->surveyID, &f->gateID, error) || !setPhoto(f->wellID, wellPhoto, error) ||
        !setPhoto(f->gateID, gatePhoto, error) || !tag(f->wellID, {"survey", "water"}, error) ||
        !tag(f->gateID, {"survey"}, error))
        return false;
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addLinkWithTypeFromItemOfIDToItemOfID(1, f->wellID, f->gateID, e);
    });
}

bool addTrack(const std::string& folder, RoundTripFixture* f, KSError* error) {
    std::string report = folder + "/Report.pdf";
    std::string snapshot = folder + "/snapshot.jpg";
    // Text that deflates well, so a compressed entry would show.
    std::string text = "%PDF-1.4\n";
    // 200 lines of 18 bytes after a 9-byte header make a file of 3609 bytes.
    for (int line = 0; line < 200; ++line)
        text += "field report line\n";
    if (!KSFileWriteContents(report, platform::Bytes(text.begin(), text.end())) ||
        !writeJPEG(snapshot, 150))
        return false;
    // The track starts at the well's coordinates and ends at the gate's.
    std::vector<TRLocationCoordinate> points = {{35.1, 139.2}, {35.15, 139.3}, {35.2, 139.4}};
    auto track = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    track->setTitle(std::string("Track"));
    // Both properties must exist before the files below can be attached under their ids.
    if (!addItem(track, f->surveyID, &f->trackID, error) ||
        !addPublicProperty("Report", TRPropertyValueTypeFile, &f->reportPropertyID, error) ||
        !addPublicProperty("Snapshot", TRPropertyValueTypePhoto, &f->snapshotPropertyID, error) ||
        !tag(f->trackID, {"route"}, error))
        return false;
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        // These ids only prove that a file and an image were really stored; they are checked after
        // both calls and not kept in the fixture.
        uint64_t fileID = 0, imageID = 0;
        return dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                   report, f->reportPropertyID, f->trackID, false, {}, &fileID, nullptr, e) &&
               dao.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                   snapshot, f->snapshotPropertyID, f->trackID, false, {}, &imageID, nullptr, e) &&
               fileID != 0 && imageID != 0;
    });
}

bool addNetwork(const std::string& folder, RoundTripFixture* f, KSError* error) {
    std::string plan = folder + "/Plan.png";
    if (!writePNG(plan, 120, 80, 60) || !addCategory("Elsewhere", &f->elsewhereID, error) ||
        !addCategory("Network", &f->networkID, error))
        return false;
    auto depot = placemarkAt("Depot", 36.0, 140.0, f->builtInIconID);
    if (!addItem(depot, f->elsewhereID, &f->depotID, error))
        return false;

    // The shortcut sits in "Network" while its origin sits in "Elsewhere", so the reference
    // crosses categories. The depot is stored first so that it already has an id when it becomes
    // the origin.
    auto shortcut = std::make_shared<TRUserShortcut>();
    shortcut->setOriginItem(depot);
    if (!addItem(shortcut, f->networkID, &f->shortcutID, error))
        return false;

    auto overlay = std::make_shared<TRUserImageOverlay>();
    overlay->setTitle(std::string("Plan"));
    overlay->setFilePath(plan);
    overlay->setRecordBoundingRegionWithType(TRCoordinateRegion{{35.2, 139.5}, {0.1, 0.1}},
                                             TRCoordinateTypeReal);
    bool ok = run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addImageOverlayWithHrefToCategoryOfID(overlay, std::string("http://h/plan"),
                                                         f->networkID, e);
    });
    // The overlay has its own add call, which takes the href, so addItem's check for id 0 is
    // repeated here. The class must then come before the hydrant, which is bound to it.
    f->overlayID = overlay->itemID();
    if (!ok || f->overlayID == 0 || !addFeatureClass(f, error) || !addHydrant(f, error))
        return false;
    // This link joins an item in "Network" to the track in "Survey", so it relies on addTrack
    // having run.
    return run(error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addLinkWithTypeFromItemOfIDToItemOfID(1, f->hydrantID, f->trackID, e);
    });
}

} // namespace

bool buildRoundTripFixture(const std::string& scratchFolder, RoundTripFixture* fixture,
                           KSError* error) {
    // Registration comes before anything is stored or loaded, since an overlay from the tiled map
    // headers is among the items.
    TRMapRegisterTiledMapItemClasses();
    if (!KSFileCreateDirectoryAtPath(scratchFolder, error))
        return false;
    return addSurvey(scratchFolder, fixture, error) && addTrack(scratchFolder, fixture, error) &&
           addNetwork(scratchFolder, fixture, error);
}

} // namespace tervio::test
