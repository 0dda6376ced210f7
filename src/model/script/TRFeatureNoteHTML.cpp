/*
 * Builds the script that gives a feature's note page its data, and carries out link requests that
 * select features or set properties. The note's script blocks are searched as plain text for the
 * names that use each part of the `feature` object; the parts found are read from the store and
 * written as JavaScript literals, with the bundled library script after them. Table queries are
 * picked out of the same text, so their rows are in the page before its scripts ask for them. Link
 * parameters either become a selection on the map or go one by one to a registered action.
 */
#include "model/script/TRFeatureNoteHTML.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringNumbers.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRItemStore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Value.h"

namespace {

constexpr std::string_view kQueryTableBy = "QueryTableBy";
constexpr std::string_view kScannerWhitespace = " \t\n\r\v\f";

// Folds ASCII letters only and ignores the locale. The bytes of multi-byte UTF-8 characters pass
// unchanged, so positions stay those of the original text.
char lowered(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The answer is a byte position in the text as given. An empty part is never found, unlike with
// string_view::find, and a start past the end finds nothing.
size_t findIgnoringCase(std::string_view text, std::string_view part, size_t from) {
    if (part.empty() || text.size() < part.size())
        return std::string_view::npos;
    for (size_t i = from; i + part.size() <= text.size(); ++i) {
        bool equal = true;
        for (size_t k = 0; k < part.size() && equal; ++k)
            equal = lowered(text[i + k]) == lowered(part[k]);
        if (equal)
            return i;
    }
    return std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        if (text.find(part) != std::string_view::npos)
            return true;
    return false;
}

bool containsAnyIgnoringCase(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
        if (findIgnoringCase(text, part, 0) != std::string_view::npos)
            return true;
    return false;
}

// Answers the text's size, not npos, when only whitespace is left, so callers can compare the
// position or search on from it without a special case.
size_t skipWhitespace(std::string_view text, size_t at) {
    size_t next = text.find_first_not_of(kScannerWhitespace, at);
    return next == std::string_view::npos ? text.size() : next;
}

std::string_view trimmedEnd(std::string_view text) {
    size_t end = text.find_last_not_of(kScannerWhitespace);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Reads "(<arguments>)" of a call whose kind starts at `at`; the position
// after the call, or npos when the call breaks the form.
size_t readCall(std::string_view script, size_t at, TRQueryTableByCall& call) {
    // With "Field("T1", "Species", "Kind")" from `at` on, the kind becomes Field, the arguments
    // become the text between the parentheses with its quotes, and the answer is the position
    // after the closing one.
    at = skipWhitespace(script, at);
    size_t open = script.find('(', at);
    if (open == std::string_view::npos)
        return std::string_view::npos;
    std::string_view kind = trimmedEnd(script.substr(at, open - at));
    if (kind.empty())
        return std::string_view::npos;
    size_t argumentsAt = skipWhitespace(script, open + 1);
    size_t close = script.find(')', argumentsAt);
    // An empty or blank argument list breaks the form as well: after skipping the blanks in "( )"
    // the closing parenthesis stands right where the arguments should begin.
    if (close == std::string_view::npos || close == argumentsAt)
        return std::string_view::npos;
    call.kind = std::string(kind);
    call.arguments = std::string(script.substr(argumentsAt, close - argumentsAt));
    return close + 1;
}

// The prelude's library script, read once.
const std::optional<std::string>& libraryScript() {
    // Made once, even when several threads ask first together, and never freed, so the reference
    // stays good until the process ends. A missing resource is remembered as no script and not
    // looked for again.
    static std::optional<std::string>* script = [] {
        auto* text = new std::optional<std::string>;
        std::optional<std::string> path =
            platform::Bundle::main()->pathForResourceOfType("feature-note", "js", "js");
        if (path) {
            std::ifstream in(*path, std::ios::binary);
            if (in)
                *text = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }();
    return *script;
}

// Removes what earlier previews left and makes the folder again with its "files" subfolder. Error
// codes are used so that a file system failure does not throw.
std::optional<std::string> resetPreviewFolder() {
    namespace fs = std::filesystem;
    std::string folder = TRFeatureNotePreviewFolderPath();
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        KSLogError("Can not remove temp html preview folder with error: %@", ec.message());
    ec.clear();
    fs::create_directories(fs::path(folder) / "files", ec);
    // The closing slash makes the URL name the folder itself, so relative addresses resolve inside
    // it.
    return "file://" + folder + "/";
}

std::shared_ptr<TRUserFeatureClass> featureClassOfItem(const TRItem& item) {
    // Items that are not classified have no class and give null, which the callers pass on as it
    // is.
    if (const auto* classified = dynamic_cast<const TRClassifiedItem*>(&item))
        return TRUserFeatureClassManager::sharedManager().featureClassOfID(
            classified->associatedClassID());
    return nullptr;
}

std::shared_ptr<TRPropertyRelationItem> relationNamed(const TRPropertyRelationList& relations,
                                                      const std::string& name) {
    for (const auto& relation : relations)
        if (relation && relation->property() && relation->property()->name() == name)
            return relation;
    return nullptr;
}

// Pairs names and values by index, so there must be a value for every name; the caller checks
// that. Values are written as texts, numbers too: {"Species":"Oak", "Height":"12"}.
std::string rowObject(const std::vector<std::string>& fieldNames,
                      const std::vector<std::string>& values) {
    std::string text = "{";
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        if (i)
            text += ", ";
        text +=
            KSString::jsonQuotedString(fieldNames[i]) + ":" + KSString::jsonQuotedString(values[i]);
    }
    return text + "}";
}

std::shared_ptr<TRUserDataTableItem> dataTableOfGUID(const std::string& guid) {
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return nullptr;
    // Held for the lookup alone and released on return. A GUID that names another kind of item
    // fails the cast and gives null.
    TRItemStoreReadLock lock(store);
    return std::dynamic_pointer_cast<TRUserDataTableItem>(
        store->itemOfGUIDWithDetail(guid, true, nullptr));
}

// Read and replaced only while linkParameterActionLock is held. Like the lock, it is made on first
// use and never destroyed, so it remains usable during static initialisation and at exit.
TRItemPropertyLinkParameterAction& linkParameterAction() {
    static auto* action = new TRItemPropertyLinkParameterAction;
    return *action;
}

std::mutex& linkParameterActionLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace

// ---- Scanning ----

std::vector<TRQueryTableByCall> TRQueryTableByCallsOfScript(std::string_view script) {
    std::vector<TRQueryTableByCall> calls;
    size_t at = script.find(kQueryTableBy);
    while (at != std::string_view::npos) {
        TRQueryTableByCall call;
        size_t end = readCall(script, at + kQueryTableBy.size(), call);
        // A call that breaks the form ends the scan: the calls before it are kept and later ones
        // are not looked for.
        if (end == std::string_view::npos)
            break;
        calls.push_back(std::move(call));
        // In "QueryTableByA(1)QueryTableByB(2)" the second call starts right where the first ends,
        // so only the first is answered; with a semicolon between them both are.
        size_t next = script.find(kQueryTableBy, end);
        // A call must be followed by some text before the next one.
        if (next == std::string_view::npos || skipWhitespace(script, end) >= next)
            break;
        at = next;
    }
    return calls;
}

// Answers one part more than there are commas, so callers can judge a call by the count: "a,,b"
// gives three parts with an empty middle one, and an empty text gives one empty part.
std::vector<std::string> TRQueryTableByArguments(std::string_view arguments) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = arguments.find(',', start);
        std::string_view part = arguments.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Blanks and quotes are stripped together from both ends, in whatever order they come, so
        // "T1", 'T1' and a bare T1 all give T1.
        size_t first = part.find_first_not_of(" \t\n\r\"'");
        size_t last = part.find_last_not_of(" \t\n\r\"'");
        parts.emplace_back(first == std::string_view::npos ? std::string_view()
                                                           : part.substr(first, last - first + 1));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// Takes blocks opened by the bare tag, in upper or lower case; a tag with attributes does not
// match.
std::vector<std::string> TRFeatureNoteScriptBlocks(std::string_view note) {
    constexpr std::string_view kOpen = "<script>", kClose = "</script>";
    std::vector<std::string> blocks;
    size_t at = findIgnoringCase(note, kOpen, 0);
    while (at != std::string_view::npos) {
        size_t start = at + kOpen.size();
        size_t end = findIgnoringCase(note, kClose, start);
        // A block without a closing tag runs to the end of the note.
        std::string_view block = note.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty first block answers no blocks at all, whatever follows it; an empty later block
        // is kept.
        if (blocks.empty() && block.empty())
            return {};
        blocks.emplace_back(block);
        if (end == std::string_view::npos)
            break;
        // The search goes on behind the closing tag, so an opening tag written inside a block does
        // not start another.
        at = findIgnoringCase(note, kOpen, end + kClose.size());
    }
    return blocks;
}

TRFeatureNoteScriptNeeds
TRFeatureNoteScriptNeedsOfNote(std::string_view note,
                               const std::function<std::string(const std::string&)>& fieldValue) {
    TRFeatureNoteScriptNeeds needs;
    for (const std::string& block : TRFeatureNoteScriptBlocks(note)) {
        // Needs add up over the blocks, and one mention is enough. The search does not parse the
        // script, so a name in a comment counts too, which merely adds data. The title names match
        // in any case, the names below exactly.
        needs.title =
            needs.title || containsAnyIgnoringCase(block, {"${\"", "feature.title", "Title()",
                                                           "feature.subtitle", "Subtitle()"});
        needs.properties =
            needs.properties ||
            containsAny(block, {"feature.property[", "AllProperties()", "ValueOf", "SetInnerHTML",
                                "SelectHTMLFor", "SortByField", "vesk.set", "@vesk@"});
        needs.children = needs.children ||
                         containsAny(block, {"AllChildren()", "CountOfChildren(", "ValueOfChild("});
        needs.connectFroms = needs.connectFroms || containsAny(block, {"AllConnectFrom()"});
        needs.connectTos = needs.connectTos || containsAny(block, {"AllConnectTo()"});
        for (const TRQueryTableByCall& call : TRQueryTableByCallsOfScript(block)) {
            std::vector<std::string> arguments = TRQueryTableByArguments(call.arguments);
            // A query needs exactly three arguments; a call with another count is left out without
            // ending the walk.
            if (arguments.size() != 3)
                continue;
            // Here the third argument names a property of the feature, and its value takes its
            // place: if Kind is Oak, QueryTableByField("T1", "Species", "Kind") asks T1 for the
            // rows whose Species is Oak. Other kinds keep the argument as written. The properties
            // are then written for the page as well.
            if (call.kind == "Field") {
                arguments[2] = fieldValue ? fieldValue(arguments[2]) : "null";
                needs.properties = true;
            }
            needs.tableQueries.push_back({arguments[0], arguments[1], arguments[2]});
        }
    }
    return needs;
}

std::string TRQueryTableFieldValueOfProperty(const TRPropertyRelationList& relations,
                                             const std::string& propertyName) {
    std::shared_ptr<TRPropertyRelationItem> relation = relationNamed(relations, propertyName);
    if (!relation)
        return "null";
    std::string value;
    if (relation->property()->valueType() != TRPropertyValueTypeScript) {
        value = relation->formattedPropertyValueForJSON();
    } else {
        std::string result = TREvaluateScriptPropertyValue(relations, propertyName);
        // These results stay bare. Other texts are quoted, so that they take the same way through
        // the unquoting below as the formatted values of ordinary properties.
        if (result == "null" || result == "undefined" || KSString::isNumber(result))
            value = result;
        else
            value = KSString::jsonQuotedString(result);
    }
    // A quoted value is looked up, and matched with the page's own
    // condition, as itself: its JSON escapes are undone with the quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        // For example, "5\" pipe" in its JSON quotes becomes 5" pipe. Text that merely looks
        // quoted and does not decode loses just its outer quotes, and a bare 12 passes unchanged.
        std::optional<platform::Value> decoded = platform::Value::fromJSON(value);
        value =
            decoded && decoded->isString() ? decoded->string() : value.substr(1, value.size() - 2);
    }
    return value;
}

// ---- Arrays of the prelude ----

std::string TRLinkedFeaturesScriptArray(uint64_t itemID, uint32_t linkType, bool fromOthers,
                                        bool skipImages, bool skipFiles, bool copyImages,
                                        bool withGUID) {
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return "[]";
    // One lock for the whole array; the relation reads below do not relock.
    TRItemStoreReadLock lock(store);
    std::vector<std::shared_ptr<TRItem>> linked;
    // Just one side of the links is collected: the items that link to this one for `fromOthers`,
    // otherwise those it links to. The null pointer leaves the other side out.
    store->getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
        linkType, itemID, fromOthers ? &linked : nullptr, fromOthers ? nullptr : &linked, false);
    std::string text;
    for (const auto& item : linked) {
        if (!item)
            continue;
        TRScriptObjectEntries preset;
        // An item without a GUID gets an empty text here, so the entry is present whenever it was
        // asked for.
        if (withGUID)
            preset.emplace_back(":guid", KSString::jsonQuotedString(
                                             store->itemGUIDOfID(item->itemID()).value_or("")));
        TRPropertyRelationList relations = TRCustomPropertyRelationsOfItem(
            item->itemID(), featureClassOfItem(*item), false, false);
        // The empty text doubles as the mark of the first object, so a skipped item leaves no
        // stray comma, and a list without usable items ends as "[]" below.
        text += text.empty() ? "[" : ",";
        text +=
            TRFeaturePropertiesScriptObject(relations, skipImages, skipFiles, copyImages, preset);
    }
    return text.empty() ? "[]" : text + "]";
}

std::string TRDataTableRowsScriptArray(const std::shared_ptr<TRUserDataTableItem>& table,
                                       const std::optional<std::string>& fieldName,
                                       const std::optional<std::string>& value) {
    // Without a field or a value there is no condition, and the answer is an empty array instead
    // of the whole table.
    if (!table || !fieldName || !value)
        return "[]";
    platform::Dictionary conditions;
    conditions[*fieldName] = platform::Value(platform::Array{platform::Value(*value)});
    std::shared_ptr<TRDataTableDAO::Rows> rows =
        table->valuesOfFieldNamesForCondition(std::nullopt, conditions);
    if (!rows)
        return "[]";
    std::vector<std::string> fieldNames = table->fieldNames();
    std::string text = "[\n";
    bool first = true;
    for (const auto& pair : *rows) {
        // rowObject pairs by index, so a row whose number of values differs from the number of
        // field names is left out.
        if (!pair || !pair->value() || pair->value()->size() != fieldNames.size())
            continue;
        const std::vector<std::string>& values = *pair->value();
        // The comma depends on rows already written, not on the position in the list, because rows
        // can be skipped.
        text += first ? "" : ",\n";
        text += rowObject(fieldNames, values);
        first = false;
    }
    return text + "]";
}

std::string TRDataTableQueriesScriptArray(const std::vector<TRDataTableQuery>& queries) {
    if (queries.empty())
        return "[]";
    // Table and condition pairs already handled, so a query repeated in several places of a note
    // puts its rows into the page once.
    std::set<std::pair<std::string, std::string>> written;
    std::string text = "[\n";
    bool first = true;
    for (const TRDataTableQuery& query : queries) {
        std::string condition = KSFormat("%@=%@", query.fieldName, query.value);
        // The pair is noted before the table is looked up, so a table that cannot be found is not
        // searched for again under the same condition.
        if (!written.insert({query.tableGUID, condition}).second)
            continue;
        std::shared_ptr<TRUserDataTableItem> table = dataTableOfGUID(query.tableGUID);
        if (!table)
            continue;
        text += first ? "" : ",\n";
        // One entry reads {"table":"T1", "condition":"Species=Oak", "data":[...]}, with the
        // condition made up of the field name, an equals sign and the value.
        text += "{" + KSString::jsonQuotedString("table") + ":" +
                KSString::jsonQuotedString(query.tableGUID) + ", " +
                KSString::jsonQuotedString("condition") + ":" +
                KSString::jsonQuotedString(condition) + ", " + KSString::jsonQuotedString("data") +
                ":" + TRDataTableRowsScriptArray(table, query.fieldName, query.value) + "}";
        first = false;
    }
    return text + "]";
}

// ---- The prelude ----

std::optional<std::string> TRFeatureNoteScriptOfItem(const std::shared_ptr<TRItem>& item,
                                                     const std::optional<std::string>& note,
                                                     bool preview,
                                                     std::optional<std::string>* previewFolder) {
    // Cleared before anything can return, so the caller never sees the folder of an earlier call.
    if (previewFolder)
        *previewFolder = std::nullopt;
    // An item not stored yet has nothing of its own to give a note.
    if (!item || item->itemID() == 0 || !note)
        return std::nullopt;
    // Read on first use and then kept: the table queries met while scanning and the property
    // object below may both want the relations, and many notes want neither.
    std::optional<TRPropertyRelationList> relations;
    auto relationsOfItem = [&]() -> const TRPropertyRelationList& {
        if (!relations)
            relations = TRPropertyRelationsOfFeature(item);
        return *relations;
    };
    TRFeatureNoteScriptNeeds needs =
        TRFeatureNoteScriptNeedsOfNote(*note, [&](const std::string& name) {
            return TRQueryTableFieldValueOfProperty(relationsOfItem(), name);
        });
    // A note that uses none of the data gets no script, not even the library, and the preview
    // folder is left as it was.
    if (needs.empty())
        return std::nullopt;

    // This comes before the objects below are built, because in a preview they are asked to copy
    // images; a later reset would delete any copies put in the folder.
    if (preview) {
        std::optional<std::string> folder = resetPreviewFolder();
        if (previewFolder)
            *previewFolder = folder;
    }
    // Keeps a `feature` object the page may already have and makes an empty one otherwise, so the
    // assignments below always have something to write to.
    std::string script = "var feature = feature || {};\n";
    if (needs.title) {
        script += "feature.title=" + KSString::jsonQuotedString(item->title().value_or("")) + ";\n";
        script +=
            "feature.subtitle=" + KSString::jsonQuotedString(item->subtitle().value_or("")) + ";\n";
    }
    if (needs.properties)
        script += "feature.property=" +
                  TRFeaturePropertiesScriptObject(relationsOfItem(), false, false, preview, {}) +
                  ";\n";
    uint64_t itemID = item->itemID();
    // Children are the items this one links to logically. The two connect lists below use physical
    // links, one for each direction.
    if (needs.children)
        script += "feature.children=" +
                  TRLinkedFeaturesScriptArray(itemID, TRFeatureNoteLinkTypeLogical, false, false,
                                              false, preview, true) +
                  ";\n";
    if (needs.connectFroms)
        script += "feature.connectFroms=" +
                  TRLinkedFeaturesScriptArray(itemID, TRFeatureNoteLinkTypePhysical, true, false,
                                              false, preview, true) +
                  ";\n";
    if (needs.connectTos)
        script += "feature.connectTos=" +
                  TRLinkedFeaturesScriptArray(itemID, TRFeatureNoteLinkTypePhysical, false, false,
                                              false, preview, true) +
                  ";\n";
    if (!needs.tableQueries.empty())
        script += "feature.tables=" + TRDataTableQueriesScriptArray(needs.tableQueries) + ";\n";
    // The library goes last, so the data is in place when it runs. Without it the data is still
    // returned alone.
    if (const std::optional<std::string>& library = libraryScript())
        script += *library;
    return script;
}

// ---- Link actions ----

void TRSelectFeaturesOfLink(TRFeatureSelecting& mapViewManager,
                            const std::map<std::string, std::string>& parameters) {
    // A missing parameter reads as an empty text, so the checks below treat absent and empty
    // alike.
    auto parameter = [&](const char* name) {
        auto found = parameters.find(name);
        return found == parameters.end() ? std::string() : found->second;
    };
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return;
    std::string guid = parameter("guid");
    // A GUID takes precedence: once it is given, the class, field and value are ignored, even if
    // no item has that GUID.
    if (!guid.empty()) {
        uint64_t itemID = 0;
        {
            // The inner block releases the store before the map is called, so the selection does
            // not run under this read lock. The class search below does the same.
            TRItemStoreReadLock lock(store);
            itemID = store->itemIDOfGUID(guid);
        }
        if (itemID)
            mapViewManager.selectFeatureOfIDAnimated(itemID, true);
        return;
    }
    std::string classGUID = parameter("class"), field = parameter("field"),
                value = parameter("value");
    // The search needs all three: the class to look in, the property to compare and the value it
    // must have. With any of them empty nothing is selected.
    if (classGUID.empty() || field.empty() || value.empty())
        return;
    std::shared_ptr<TRUserFeatureClass> featureClass =
        TRUserFeatureClassManager::sharedManager().featureClassOfGUID(classGUID);
    if (!featureClass)
        return;
    std::optional<std::map<uint64_t, std::vector<DTValue>>> found;
    {
        TRItemStoreReadLock lock(store);
        found =
            store
                ->itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
                    {field}, featureClass, {{field, {value}}}, true, {}, nullptr);
    }
    if (!found || found->empty())
        return;
    // The map is keyed by item ID, so each feature is listed once and in ascending order of ID.
    std::vector<uint64_t> itemIDs;
    for (const auto& [itemID, values] : *found)
        itemIDs.push_back(itemID);
    mapViewManager.selectFeatureOfIDsAnimated(itemIDs, true);
}

void TRSelectFeaturesOfLinkRequest(TRFeatureSelecting& mapViewManager,
                                   const net::URLRequest& request) {
    std::optional<std::map<std::string, std::string>> parameters =
        KSURLRequest::httpParams(request);
    // A request whose parameters cannot be read leaves the selection as it is.
    if (parameters)
        TRSelectFeaturesOfLink(mapViewManager, *parameters);
}

// Replaces the action for the whole process. An empty one switches the handling off, since
// requests then return before touching the item.
void TRSetItemPropertyLinkParameterAction(TRItemPropertyLinkParameterAction action) {
    std::lock_guard<std::mutex> guard(linkParameterActionLock());
    linkParameterAction() = std::move(action);
}

void TRSetItemPropertiesFromLinkRequest(const std::shared_ptr<TRItem>& item, void* presentingScreen,
                                        void* sourceView, const net::URLRequest& request) {
    // A feature class can arrive as an item too, but link parameters are not applied to it.
    if (!item || std::dynamic_pointer_cast<TRUserFeatureClass>(item))
        return;
    TRItemPropertyLinkParameterAction action;
    {
        std::lock_guard<std::mutex> guard(linkParameterActionLock());
        // The action is copied under the lock and called outside it, so it may take its time or
        // register another action without a deadlock.
        action = linkParameterAction();
    }
    std::optional<std::map<std::string, std::string>> parameters =
        KSURLRequest::httpParams(request);
    if (!action || !parameters)
        return;
    // The relations are read once, before the walk, and the same list is handed to the action for
    // each parameter.
    TRPropertyRelationList relations =
        TRCustomPropertyRelationsOfItem(item->itemID(), featureClassOfItem(*item), false, true);
    // The map hands the parameters over sorted by name, not in the order of the link: "b=1&a=2"
    // acts on a first. If a fails, b is not tried; if b fails, what the action did for a stays.
    for (const auto& [name, value] : *parameters) {
        KSError error;
        if (action(item, relations, name, value, presentingScreen, sourceView, &error))
            continue;
        // A parameter that cannot be acted on ends the walk.
        if (error)
            KSLog("Setting property %@ from link failed: %@", name, error);
        break;
    }
}
