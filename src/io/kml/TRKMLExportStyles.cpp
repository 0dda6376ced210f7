/*
 * Gives style records met during a KML export a Style element in the output and answers the "#id"
 * text by which items refer to it. Both entry points go through the registry in the state: a known
 * record answers its id at once, a new one is turned into XML, given an id, registered and
 * written. The default record must be registered before any lookup, which is why both begin with
 * ensureDefaultRecord. When files are exported too, the icon is copied before the element is
 * written, so that the text names the file as it was really stored. Failed writes end up in a flag
 * of the state and do not change the answer.
 */
#include <algorithm>
#include <string_view>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "io/kml/TRKMLExportState.h"
#include "model/item/TRMapItem.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Cannot collide with a numbered id, since those have only digits after "style".
constexpr const char* kLandscapeStyleID = "tervio.style.landscapepoint";
// The path starts below the Style element itself, so Style is not part of it.
constexpr std::string_view kIconHrefPath = "IconStyle>Icon>href";

// The registry hands the empty id to the default record, so an item that
// looks like the default gets no styleUrl at all.
void ensureDefaultRecord(TRKMLExportState& state) {
    // try_emplace leaves an existing entry alone, so repeated calls do no harm. With only this
    // entry present the registry's size is 1, and the first numbered style becomes "style1".
    state.styleIDs.try_emplace(TRUserItemStyleData::defaultData(), std::string());
}

bool hasStyleID(const TRKMLExportState& state, const std::string& styleID) {
    // The registry is keyed by record, so finding an id means going through the values. This
    // happens for records not yet registered, not for each item.
    return std::any_of(state.styleIDs.begin(), state.styleIDs.end(),
                       [&](const auto& entry) { return entry.second == styleID; });
}

// "style<n>" with n the registry's size, so numbers taken by fixed ids are
// skipped; a free number is looked for should one ever be taken.
std::string nextStyleID(const TRKMLExportState& state) {
    // With the default and the landscape record registered the size is 2 and the next id is
    // "style2"; "style1" is never used then. The loop ends because a registry of n entries cannot
    // hold all of n + 1 different candidates.
    for (size_t n = state.styleIDs.size();; ++n) {
        std::string styleID = KSFormat("style%lu", static_cast<unsigned long>(n));
        if (!hasStyleID(state, styleID))
            return styleID;
    }
}

bool isRemoteHref(std::string_view href) {
    // The prefix has to be given in lower case: only the characters of the href are lowered before
    // the comparison.
    auto startsWith = [&](std::string_view prefix) {
        return href.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), href.begin(), [](char a, char b) {
                   // std::tolower is undefined for negative values, which a plain char above 127
                   // may have; hence the cast.
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    return startsWith("http://") || startsWith("https://") || startsWith("ftp://");
}

void writeStyleElement(TRKMLExportState& state, const KSXMLElementData& element) {
    // Without an output the style still gets its id and its registry entry, so references come out
    // the same.
    if (!state.output)
        return;
    std::string text = "\n" + element.xmlStringWithBaseIndentation(2);
    if (!state.output->writeBytes(text.data(), text.size())) {
        KSLogError("Can not write style %@ of KML export", element.attributeNamed("id"));
        state.outputFailed = true;
    }
}

void setStyleID(KSXMLElementData& element, const std::string& styleID) {
    // The element gets a new attribute set with nothing but the id in it.
    auto attributes = std::make_shared<KSXMLAttributes>();
    attributes->setObjectForKey(styleID, "id");
    element.setAttributes(attributes);
}

// Copies the stored icon file below the export folder and answers the href
// the style is to carry: the copy's relative path, or the stored href when
// the copy failed.
std::string copiedIconHref(TRKMLExportState& state, uint64_t iconID, const std::string& href) {
    // For "icons/pin.png" the folder part is "icons" and the last component "pin.png". A plain
    // "pin.png" has an empty folder part and goes directly into the export folder.
    std::string relative = TRKMLExportHrefInsideFolder(href);
    size_t slash = relative.find_last_of('/');
    std::string folderPart = slash == std::string::npos ? "" : relative.substr(0, slash);
    std::string lastComponent = slash == std::string::npos ? relative : relative.substr(slash + 1);
    std::string folder = folderPart.empty() ? state.dirPath : state.dirPath + "/" + folderPart;
    KSError error;
    if (!KSDirectoryExistAtPath(folder) && !KSFileCreateDirectoryAtPath(folder, &error)) {
        KSLogError("Can not create folder for icon %@ of KML export, error: %@", href, error);
        return href;
    }
    // Two icons may share a file name. The copy takes a free name in the folder, and that name,
    // not the stored one, goes into the answer.
    std::optional<std::string> chosen = KSFileUniqueNameInDirectory(folder, lastComponent);
    std::optional<std::string> source = state.dao->userImageFilePathOfImageID(iconID);
    if (!chosen || !source || !KSFileCopyItem(*source, folder + "/" + *chosen, &error)) {
        KSLogError("Can not copy icon %@ for KML export, error: %@", href, error);
        return href;
    }
    return folderPart.empty() ? *chosen : folderPart + "/" + *chosen;
}

// KMZ mode: every stored icon is copied once; later styles of the same icon
// take the href its first copy ended with.
void placeIconFile(TRKMLExportState& state, const TRUserItemStyleData& record,
                   KSXMLElementData& element) {
    KSXMLElementDataRef hrefElement = element.subElementDataAtPath(kIconHrefPath);
    if (!hrefElement || !hrefElement->content() || hrefElement->content()->empty() ||
        isRemoteHref(*hrefElement->content()) || record.iconID == 0)
        return;
    // Tested before the store is asked, so a shared icon costs one copy however many styles use
    // it.
    auto known = state.iconPaths.find(record.iconID);
    if (known != state.iconPaths.end()) {
        hrefElement->setContent(known->second);
        return;
    }
    if (!state.dao || !state.dao->existUserImageFileOfID(record.iconID))
        return;
    std::string finalHref = copiedIconHref(state, record.iconID, *hrefElement->content());
    // The stored href is remembered as well when the copy failed, so the same icon is not tried
    // again for the next style.
    state.iconPaths[record.iconID] = finalHref;
    hrefElement->setContent(finalHref);
}

// An item with id 0 has no row in the store, so no media is looked up for it.
bool itemHasImageMedia(TRKMLExportState& state, const TRMapItem& item) {
    if (!state.dao || item.itemID() == 0)
        return false;
    std::shared_ptr<KSMediaItem> media = state.dao->mediaOfItemID(item.itemID());
    return media && media->isImage();
}

} // namespace

// The record is taken by value because a photo changes it before the lookup. Nil means the item
// gets no styleUrl. Two items with equal records share one Style: the first call writes it, the
// second finds the id in the registry.
std::optional<std::string> TRKMLStyleURLOfItem(TRKMLExportState& state, const TRMapItem& item,
                                               TRUserItemStyleData record) {
    ensureDefaultRecord(state);
    // Photos are shown as landscape markers.
    if (state.extendFiles && !record.iconHref && itemHasImageMedia(state, item)) {
        // Changed before the lookup, so photos with otherwise equal styles share an entry. The id
        // 0 also makes placeIconFile leave the landscape href as it is.
        record.iconID = 0;
        record.iconHref = TRUserItemStyleData::landscapeData().iconHref;
    }
    auto found = state.styleIDs.find(record);
    if (found != state.styleIDs.end()) {
        if (found->second.empty())
            return std::nullopt;
        return "#" + found->second;
    }
    KSXMLElementDataRef element = record.styleXMLElementData();
    if (!element || !element->hasSubElements())
        return std::nullopt;
    // The number comes from the registry's size, so it has to be chosen before the record is added
    // below.
    std::string styleID =
        record == TRUserItemStyleData::landscapeData() ? kLandscapeStyleID : nextStyleID(state);
    setStyleID(*element, styleID);
    if (state.extendFiles)
        placeIconFile(state, record, *element);
    // The key is the record as it was looked up, not the element with its changed href; otherwise
    // the next equal item would miss it.
    state.styleIDs.emplace(record, styleID);
    writeStyleElement(state, *element);
    return "#" + styleID;
}

// Unlike the item variant this one always answers a reference. A record already registered by an
// item as "style3" answers "#style3", and the fixed id stays unused.
std::string TRKMLStyleURLOfFixedRecord(TRKMLExportState& state, const TRUserItemStyleData& record,
                                       const std::string& fixedID, bool onlyWhenIDFree) {
    ensureDefaultRecord(state);
    auto found = state.styleIDs.find(record);
    if (found != state.styleIDs.end() && !found->second.empty())
        return "#" + found->second;
    // An id in a document names one Style; a second record never takes it.
    if (found != state.styleIDs.end() || hasStyleID(state, fixedID))
        return "#" + fixedID;
    (void)onlyWhenIDFree;
    KSXMLElementDataRef element = record.styleXMLElementData();
    if (!element || !element->hasSubElements())
        return "#" + fixedID;
    setStyleID(*element, fixedID);
    // Later items with an equal style find this entry and refer to the fixed id instead of getting
    // a number.
    state.styleIDs.emplace(record, fixedID);
    writeStyleElement(state, *element);
    return "#" + fixedID;
}

// Keeps a relative path whose components are all ordinary names and reduces everything else to a
// file name below "files". "icons/pin.png" stays as it is, while "../icons/pin.png" becomes
// "files/" and the cleaned form of "pin.png".
std::string TRKMLExportHrefInsideFolder(const std::string& storedHref) {
    bool plain = !storedHref.empty() && storedHref.front() != '/' &&
                 storedHref.find_first_of(std::string_view(":\\\0", 3)) == std::string::npos;
    // The end position itself is still visited, so a trailing slash yields an empty component and
    // the path is not plain.
    for (size_t start = 0; plain && start <= storedHref.size();) {
        // Without a further slash find answers npos, which min turns into the end of the text.
        size_t end = std::min(storedHref.find('/', start), storedHref.size());
        std::string_view component(storedHref.data() + start, end - start);
        plain = !component.empty() && component != "." && component != "..";
        start = end + 1;
    }
    if (plain)
        return storedHref;
    // All three separators count here, so "C:\icons\pin.png" is cut down to "pin.png".
    size_t cut = storedHref.find_last_of(std::string_view("/\\:", 3));
    std::string last = cut == std::string::npos ? storedHref : storedHref.substr(cut + 1);
    return "files/" + KSFileSafeFileName(last, true);
}
