#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/values/DTValue.h"

class TRItem;
class TRPropertyRelationItem;
class TRUserFeatureClass;

// An item's data as JavaScript source: the properties object (an object
// literal of the property values, script properties as functions) and the
// evaluation of one property through it. Every JavaScript property value of
// the program is computed here.

using TRPropertyRelationList = std::vector<std::shared_ptr<TRPropertyRelationItem>>;
// Entries written before the properties, in order: key and value source.
using TRScriptObjectEntries = std::vector<std::pair<std::string, std::string>>;

// The temporary folder of note previews and its sub-folder of images.
inline constexpr const char* TRFeatureNotePreviewFolderName = "com.kesora.tervio.notehtmlpreview";
std::string TRFeatureNotePreviewFolderPath();

// The item's custom property relations from the store (its lock taken only
// with `lock`). A class with script properties answers its own relations
// instead (script properties with the class's script, others without a
// value), each replaced by the item's relation of the same property and
// followed by the item's relations the class lacks.
TRPropertyRelationList
TRCustomPropertyRelationsOfItem(uint64_t itemID,
                                const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                bool onlyPrivate, bool lock);
// A feature class's own relations; any other item's relations through its
// feature class, read under the store's lock.
TRPropertyRelationList TRPropertyRelationsOfFeature(const std::shared_ptr<TRItem>& item);

// The body of a script property's function: the text itself when it spans
// lines or returns by itself, else the text as one returned expression.
std::string TRFeatureScriptFunctionText(const std::optional<std::string>& script);

// The object literal: the preset entries, then one entry per named
// relation (a repeated name gets "(1)", "(2)" ...). Names are written as
// escaped string literals, so no name can end the literal.
std::string TRFeaturePropertiesScriptObject(const TRPropertyRelationList& relations,
                                            bool skipImages, bool skipFiles, bool copyImages,
                                            const TRScriptObjectEntries& presetEntries);

// "{}" for none; else one `"key": value` per line between braces. Entries
// with an empty key are left out.
std::string TRJSONObjectTextOfValueDictionary(const std::map<std::string, DTValue>* dictionary);

// The text of the named property: its value, the result of its function
// for a script property, "" for none or an unknown name.
std::string TREvaluateScriptPropertyValue(const TRPropertyRelationList& relations,
                                          const std::string& propertyName);
// The same over a name -> value dictionary. This is the evaluator the
// script-value hook (model/script/TRScriptValueEvaluation.h) answers with
// until another one is bound.
std::string TRJavaScriptValueInDictionary(const std::map<std::string, DTValue>& dictionary,
                                          const std::string& propertyName);
