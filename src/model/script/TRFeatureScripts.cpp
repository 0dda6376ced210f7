/*
 * Turns an item's properties into the text of a JavaScript object and evaluates single properties
 * against such an object. Relations are read from the item store, merged with the templates of the
 * item's feature class, and written out as one "key:value" entry each; script properties become
 * functions, so one script can reach the other values through `this`. Evaluation puts that object
 * text before a small lookup function and hands both to the JavaScript evaluator as one script.
 * Store reads happen under a read lock, except where a caller asks to go without it. For a
 * preview, writing an image entry also links the image file into a temporary folder.
 */
#include "model/script/TRFeatureScripts.h"

#include <set>
#include <system_error>

#include <filesystem>
#include <unistd.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/store/TRItemStore.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"

namespace {

constexpr int kMaxNameSuffix = 199;

// A relation without a property counts as undefined, so a switch over the type ends in its default
// branch instead of reading a null property.
TRPropertyValueType valueTypeOf(const TRPropertyRelationItem& relation) {
    return relation.property() ? relation.property()->valueType() : TRPropertyValueTypeUndefined;
}

// A copy of the class's relation: a script keeps the class's script, every
// other property starts without a value.
std::shared_ptr<TRPropertyRelationItem> classTemplateRelation(const TRPropertyRelationItem& r) {
    DTValue none;
    const DTValue* value = valueTypeOf(r) == TRPropertyValueTypeScript ? &r.value() : &none;
    return TRPropertyRelationItem::relationWithPropertyAndValue(r.property(), value);
}

// Device "AB", image 7 and extension "png" give "DABM7.png"; without a device ID the name starts
// "DM7".
std::string imageFileName(uint64_t imageID, const std::string& extension) {
    std::string device = TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or("");
    return KSFormat("D%@M%llu.%@", device, imageID, extension);
}

// A hard link to the stored file in the preview folder, replacing an old
// one; failures are logged and the name is used all the same.
void linkImageIntoPreviewFolder(const std::string& storedPath, const std::string& name) {
    namespace fs = std::filesystem;
    // The "files" subfolder must match the "files/" prefix that imageValueText writes, as the page
    // finds the image by that relative address.
    fs::path folder = fs::path(TRFeatureNotePreviewFolderPath()) / "files";
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::path target = folder / name;
    // Creating a hard link fails when the target exists, so an earlier link has to go first.
    // Removing a name that isn't there is no error.
    fs::remove(target, ec);
    // Only the result of the link itself decides whether something is logged; a failed folder
    // creation shows up there as well.
    ec.clear();
    fs::create_hard_link(storedPath, target, ec);
    if (ec)
        KSLogError("Can not create temp file for HTML preview with error: %@", ec.message());
}

// Gives the quoted relative address of the image, or "null" when it is skipped, unset, or not of
// an image file type. Only `copy` touches the disk; without it the same address is written and no
// link is made.
std::string imageValueText(const TRPropertyRelationItem& relation, bool skip, bool copy) {
    uint64_t imageID = relation.imageIDValue();
    if (skip || imageID == 0)
        return "null";
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return "null";
    std::optional<std::string> fileType, storedPath;
    {
        // The lock covers just the two store reads and ends with the block, so the file work below
        // doesn't hold it.
        TRItemStoreReadLock lock(store);
        fileType = store->imageOriginalFileTypeOfID(imageID);
        storedPath = store->userImageFilePathOfImageID(imageID);
    }
    if (!fileType || !KSString::isImageFileExtension(*fileType))
        return "null";
    std::string name = imageFileName(imageID, *fileType);
    if (copy && storedPath)
        linkImageIntoPreviewFolder(*storedPath, name);
    else if (copy)
        KSLogError("Can not create temp file for HTML preview with error: %@", "no stored file");
    // The time defeats the web view's cache of an earlier preview.
    return "\"" + KSFormat("files/%@?t=%.0f", name, platform::wallSeconds()) + "\"";
}

// Only the file's name goes into the script, never its content or path. It is escaped as a JSON
// string because a file name may hold quotes.
std::string fileValueText(const TRPropertyRelationItem& relation, bool skip) {
    uint64_t fileID = relation.fileIDValue();
    if (skip || fileID == 0)
        return "null";
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store)
        return "null";
    std::optional<std::string> name;
    {
        TRItemStoreReadLock lock(store);
        name = store->nameWithExtensionOfFileID(fileID);
    }
    return name ? KSString::jsonQuotedString(*name) : "null";
}

std::string valueTextOfRelation(const TRPropertyRelationItem& relation, bool skipImages,
                                bool skipFiles, bool copyImages) {
    switch (valueTypeOf(relation)) {
    case TRPropertyValueTypePhoto:
        return imageValueText(relation, skipImages, copyImages);
    case TRPropertyValueTypeFile:
        return fileValueText(relation, skipFiles);
    case TRPropertyValueTypeScript:
        // The line break before the closing brace matters: a script ending in a "//" comment would
        // otherwise swallow the brace and break the whole object.
        return "function(){\n" + TRFeatureScriptFunctionText(relation.value().stringValue()) +
               "\n}";
    default:
        return relation.formattedPropertyValueForJSON();
    }
}

// Finds a key not yet written: a second "Size" becomes "Size(1)", a third "Size(2)". When all
// suffixes up to kMaxNameSuffix are taken the plain name is returned, and in a JavaScript object
// the last entry of equal keys wins.
std::string uniqueName(const std::string& name, const std::set<std::string>& written) {
    if (!written.count(name))
        return name;
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        std::string candidate = name + KSFormat("(%d)", n);
        if (!written.count(candidate))
            return candidate;
    }
    return name;
}

// Defines ValueOf over the object named `objectName` and calls it with the
// name as an escaped literal: a quote in an imported name stays text.
std::string valueOfScript(const std::string& objectName, const std::string& propertyName) {
    // The function is called with the object as `this`, as a normal method call would do. Testing
    // for undefined and null by name keeps 0 and false as values, while an unknown property gives
    // an empty text. The closing ValueOf call is the value of the whole script.
    return KSFormat("function ValueOf(name) {\n"
                    "  var value = %@[name];\n"
                    "  if (typeof value === 'function')\n"
                    "    value = value.call(%@);\n"
                    "  if (value === undefined || value === null)\n"
                    "    value = '';\n"
                    "  return value;\n"
                    "}\n"
                    "ValueOf(%@);",
                    objectName, objectName, KSString::jsonQuotedString(propertyName));
}

} // namespace

std::string TRFeatureNotePreviewFolderPath() {
    return platform::paths::join(platform::paths::temporary(), TRFeatureNotePreviewFolderName);
}

// Reads the item's own relations and, if the class has script properties, lays them over the
// class's templates. Passing false for `lock` leaves the locking to the caller. Without a store
// the item counts as having no relations of its own.
TRPropertyRelationList
TRCustomPropertyRelationsOfItem(uint64_t itemID,
                                const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                bool onlyPrivate, bool lock) {
    TRPropertyRelationList own;
    if (std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO()) {
        std::optional<TRPropertyRelationList> read;
        if (lock) {
            TRItemStoreReadLock guard(store);
            read = store->customPropertyRelationsForItemOfIDOnlyPrivate(itemID, onlyPrivate);
        } else {
            read = store->customPropertyRelationsForItemOfIDOnlyPrivate(itemID, onlyPrivate);
        }
        if (read)
            own = std::move(*read);
    }
    if (!featureClass || !featureClass->hasScriptCustomProperties())
        return own;

    // The class's scripts reach the item even where it has no rows.
    TRPropertyRelationList merged;
    for (const auto& relation : featureClass->customPropertyRelations())
        if (relation)
            merged.push_back(classTemplateRelation(*relation));
    for (const auto& relation : own) {
        if (!relation)
            continue;
        // Equal comparableReplacement() values mark the same property. An own relation takes the
        // template's place, so the class order stays; others follow at the end. Class A, B with
        // own B, C gives A from the class, then the item's B and C.
        platform::Value key = relation->comparableReplacement();
        bool replaced = false;
        for (auto& entry : merged) {
            if (entry->comparableReplacement() == key) {
                entry = relation;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            merged.push_back(relation);
    }
    return merged;
}

TRPropertyRelationList TRPropertyRelationsOfFeature(const std::shared_ptr<TRItem>& item) {
    if (!item)
        return {};
    // A feature class is an item too, so this test comes first: it answers with the relations it
    // defines, not with stored rows and a class of its own.
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item))
        return featureClass->customPropertyRelations();
    std::shared_ptr<TRUserFeatureClass> featureClass;
    if (const auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get()))
        featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
            classified->associatedClassID());
    return TRCustomPropertyRelationsOfItem(item->itemID(), featureClass, false, true);
}

// Makes a function body from a script text. A one-line expression such as "a + b" becomes "return
// (a + b);", while a text with several lines or a return of its own is used as written.
std::string TRFeatureScriptFunctionText(const std::optional<std::string>& script) {
    if (!script)
        return "return \"\";";
    std::string trimmed = KSString::stringByTrimmingCharactersInSet(
        *script, KSCharacterSet::whitespaceAndNewlineCharacterSet());
    // A blank text is no text: "return ();" would break the whole object.
    if (trimmed.empty())
        return "return \"\";";
    // Judged on the trimmed text, so a line break at the end doesn't turn a single expression into
    // a body that returns nothing.
    bool spansLines = trimmed.find_first_of("\n\r") != std::string::npos;
    bool returnsItself = false;
    for (const char* keyword : {"return ", "return(", "return[", "return{"})
        returnsItself = returnsItself || script->find(keyword) != std::string::npos;
    if (spansLines || returnsItself)
        return *script;
    return "return (" + *script + ");";
}

// Preset entries go first and claim their names: a property that shares one gets a suffix, so
// presets keep their exact keys. Relations without a property or a name are left out. The result
// may hold functions, so it is JavaScript and not strict JSON.
std::string TRFeaturePropertiesScriptObject(const TRPropertyRelationList& relations,
                                            bool skipImages, bool skipFiles, bool copyImages,
                                            const TRScriptObjectEntries& presetEntries) {
    std::string text;
    std::set<std::string> written;
    auto append = [&](const std::string& key, const std::string& value) {
        text += text.empty() ? "{\n" : ",\n";
        text += "  " + KSString::jsonQuotedString(key) + ":" + value;
        written.insert(key);
    };
    for (const auto& [key, value] : presetEntries)
        append(key, value);
    for (const auto& relation : relations) {
        if (!relation || !relation->property() || relation->property()->name().empty())
            continue;
        std::string name = uniqueName(relation->property()->name(), written);
        append(name, valueTextOfRelation(*relation, skipImages, skipFiles, copyImages));
    }
    return text.empty() ? "{}" : text + "\n}";
}

// The map's keys are already distinct, so no suffixes are needed here. A null dictionary, or one
// with only an empty key, gives "{}".
std::string TRJSONObjectTextOfValueDictionary(const std::map<std::string, DTValue>* dictionary) {
    std::string text;
    if (dictionary) {
        for (const auto& [key, value] : *dictionary) {
            if (key.empty())
                continue;
            text += text.empty() ? "{\n" : ",\n";
            text += KSString::jsonQuotedString(key) + ": " + value.formattedValueForJson();
        }
    }
    return text.empty() ? "{}" : text + "\n}";
}

// Images and files are skipped, so they read as null and ValueOf turns them into an empty text;
// evaluation thus needs no store access for them and creates no preview links.
std::string TREvaluateScriptPropertyValue(const TRPropertyRelationList& relations,
                                          const std::string& propertyName) {
    std::string object = TRFeaturePropertiesScriptObject(relations, true, true, false, {});
    return KSJavaScriptEvaluator::evaluateScriptOnce("var properties = " + object + ";\n" +
                                                     valueOfScript("properties", propertyName));
}

// Works like TREvaluateScriptPropertyValue, but over plain values under the variable name "dict".
std::string TRJavaScriptValueInDictionary(const std::map<std::string, DTValue>& dictionary,
                                          const std::string& propertyName) {
    std::string object = TRJSONObjectTextOfValueDictionary(&dictionary);
    return KSJavaScriptEvaluator::evaluateScriptOnce("var dict = " + object + ";\n" +
                                                     valueOfScript("dict", propertyName));
}
