#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/export/TRUserItemExportSupport.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class TRItem;
struct TRItemClass;

// The export type: the code callers keep in the settings.
using TRItemExportType = uint8_t;
inline constexpr TRItemExportType TRItemExportTypeTRZ = 1;
inline constexpr TRItemExportType TRItemExportTypeKML = 2;
inline constexpr TRItemExportType TRItemExportTypeKMZ = 3;
inline constexpr TRItemExportType TRItemExportTypeGPX = 4;
inline constexpr TRItemExportType TRItemExportTypeCSV = 5;
inline constexpr TRItemExportType TRItemExportTypeMapInfo = 6;
inline constexpr TRItemExportType TRItemExportTypeShapefile = 7;
inline constexpr TRItemExportType TRItemExportTypeGML = 8;
inline constexpr TRItemExportType TRItemExportTypeGeoJSON = 9;
inline constexpr TRItemExportType TRItemExportTypeOriginalFile = 10;
inline constexpr TRItemExportType TRItemExportTypeMediaAttachments = 11;
inline constexpr TRItemExportType TRItemExportTypeDXF = 12;
inline constexpr TRItemExportType TRItemExportTypeFileAttachments = 13;

// The one door through which items leave the store as files: the exporter
// of each export type, and what the option screens ask before an export.
// Exporters are registered objects; the package writer is built in, the
// other formats register theirs when they are built.
class TRUserItemExportDAO {
public:
    // The screen-awake reason held during an export.
    static constexpr int64_t kScreenAlwaysOnReasonExport = 2;

    // The codes 1-13; built once, shared.
    static const platform::IndexSet& allValidExportTypes();
    // The exporter of the type; null outside 1-13 and for types whose
    // exporter is not registered.
    static TRUserItemExportSupportRef daoClassOfExportType(TRItemExportType type);
    // The first code (ascending) whose exporter is exactly of the type; 0 and
    // a logged expectation when none is.
    static TRItemExportType exportTypeOfExportDAOClass(std::type_index daoClass);
    template <typename T> static TRItemExportType exportTypeOfExportDAOClass() {
        return exportTypeOfExportDAOClass(std::type_index(typeid(T)));
    }

    // Runs the exporter of the type while the screen is kept awake. NO at once
    // for no root items; NO (logged, error untouched) for a type without
    // exporter; else the exporter's answer. Options may be null.
    static bool exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, TRItemExportType exportType,
        const platform::Dictionary* options, const std::string& path,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);

    // Replaces the exporter of the type; null removes it. Answers NO (and
    // logs) outside 1-13.
    static bool registerExportDAOClassForExportType(TRUserItemExportSupportRef dao,
                                                    TRItemExportType type);
    // Back to the built-in table (tests).
    static void resetForTesting();
};

// The item type ids an export type carries; nil for the types that walk the
// subtrees themselves (1, 5, 11, 13) and for unknown codes.
std::optional<platform::IndexSet> TRExportableItemTypesOfExportType(TRItemExportType type);
// Whether the item type id of the class is in the set of the type; NO for a
// type without a set.
bool TRCanExportItemAsType(const TRItemClass& itemClass, TRItemExportType type);
// The extension of the exported file; for type 10 the extension of the one
// offline map or image overlay. Nil for the folder types 6, 7, 11 and 13
// and for unknown codes.
std::optional<std::string>
TRFileExtensionOfItemExportTypeAndItems(TRItemExportType type,
                                        const std::vector<std::shared_ptr<TRItem>>& items);
