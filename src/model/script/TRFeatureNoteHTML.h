#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/KSNetExtensions.h"
#include "model/script/TRFeatureScripts.h"
#include "platform/KSError.h"

class TRItem;
class TRUserDataTableItem;

// HTML notes with <script> blocks: the prelude that gives their scripts the
// item's data (title, properties, linked items, data-table rows) followed
// by the library script "js/feature-note", and the actions of the links of
// note pages.

// One call "QueryTableBy<kind>(<arguments>)" of a note script.
struct TRQueryTableByCall {
    std::string kind;
    std::string arguments; // the text between the parentheses
};
// The calls of one script block, read until the first that breaks the form.
std::vector<TRQueryTableByCall> TRQueryTableByCallsOfScript(std::string_view script);
// The arguments split at "," and trimmed of blanks, line ends and quotes.
std::vector<std::string> TRQueryTableByArguments(std::string_view arguments);

// The texts of the script blocks ("<script>" exactly, letters in either
// case, up to "</script>"); none when the first block is empty.
std::vector<std::string> TRFeatureNoteScriptBlocks(std::string_view note);

// A data-table query of a note: table GUID, field name and value.
struct TRDataTableQuery {
    std::string tableGUID;
    std::string fieldName;
    std::string value;
    bool operator==(const TRDataTableQuery&) const = default;
};

// What the prelude of a note must hold.
struct TRFeatureNoteScriptNeeds {
    bool title = false;
    bool properties = false;
    bool children = false;
    bool connectFroms = false;
    bool connectTos = false;
    std::vector<TRDataTableQuery> tableQueries;
    bool empty() const {
        return !title && !properties && !children && !connectFroms && !connectTos &&
               tableQueries.empty();
    }
};
// The needs of the note's blocks; `fieldValue` turns the property named by
// a QueryTableByField call into its value text.
TRFeatureNoteScriptNeeds
TRFeatureNoteScriptNeedsOfNote(std::string_view note,
                               const std::function<std::string(const std::string&)>& fieldValue);
// The value QueryTableByField compares with: a property's JSON text, the
// result of a script property, "null" for an unknown name; one quoted
// text loses its quotes.
std::string TRQueryTableFieldValueOfProperty(const TRPropertyRelationList& relations,
                                             const std::string& propertyName);

// Link types of the linked-item arrays.
inline constexpr uint32_t TRFeatureNoteLinkTypePhysical = 1;
inline constexpr uint32_t TRFeatureNoteLinkTypeLogical = 4;

// The properties objects of the items linked to (`fromOthers` NO) or from
// the item, "[]" for none; each with its ":guid" first when asked.
std::string TRLinkedFeaturesScriptArray(uint64_t itemID, uint32_t linkType, bool fromOthers,
                                        bool skipImages, bool skipFiles, bool copyImages,
                                        bool withGUID);
// The rows of the table whose field equals the value, as JSON objects.
std::string TRDataTableRowsScriptArray(const std::shared_ptr<TRUserDataTableItem>& table,
                                       const std::optional<std::string>& fieldName,
                                       const std::optional<std::string>& value);
// One object per distinct table and condition; unknown tables left out.
std::string TRDataTableQueriesScriptArray(const std::vector<TRDataTableQuery>& queries);

// The prelude of the note, nothing when the note needs none. A preview
// copies the images it names into a fresh preview folder, whose file
// address goes to `previewFolder` (when given).
std::optional<std::string> TRFeatureNoteScriptOfItem(const std::shared_ptr<TRItem>& item,
                                                     const std::optional<std::string>& note,
                                                     bool preview,
                                                     std::optional<std::string>* previewFolder);

// ---- Link actions of note pages ----

// Selects items on the map; the map view manager adopts it.
class TRFeatureSelecting {
public:
    virtual ~TRFeatureSelecting() = default;
    // Both answer whether anything was found to select.
    virtual bool selectFeatureOfIDAnimated(uint64_t itemID, bool animated) = 0;
    virtual bool selectFeatureOfIDsAnimated(const std::vector<uint64_t>& itemIDs,
                                            bool animated) = 0;
};

// "guid" selects that item; else "class", "field" and "value" select the
// visible members of the class with that value.
void TRSelectFeaturesOfLink(TRFeatureSelecting& mapViewManager,
                            const std::map<std::string, std::string>& parameters);
void TRSelectFeaturesOfLinkRequest(TRFeatureSelecting& mapViewManager,
                                   const net::URLRequest& request);

// The per-parameter action of the property screens: sets the property of
// that name, or runs "PICK" / "VIEW" for images and files. The screens
// bind it; screen and view are theirs, passed through untouched.
using TRItemPropertyLinkParameterAction =
    std::function<bool(const std::shared_ptr<TRItem>& item, const TRPropertyRelationList& relations,
                       const std::string& name, const std::string& value, void* presentingScreen,
                       void* sourceView, KSError* error)>;
void TRSetItemPropertyLinkParameterAction(TRItemPropertyLinkParameterAction action);

// Hands the parameters of the request to the bound action, one by one,
// until it answers false; nothing for a feature class or without an action.
void TRSetItemPropertiesFromLinkRequest(const std::shared_ptr<TRItem>& item, void* presentingScreen,
                                        void* sourceView, const net::URLRequest& request);
