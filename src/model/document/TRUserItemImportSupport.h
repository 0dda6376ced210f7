#pragma once

#include <cstdint>
#include <optional>

#include "foundation/files/KSFileUtilities.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// What every importer offers. An importer never shows anything: it answers
// false with an error, runs in one store transaction when asked, rolls back
// on failure or when the quit flag is set, and records what it changed in
// the results (only in the containers the caller put there).
class TRUserItemImportSupport {
public:
    virtual ~TRUserItemImportSupport() = default;

    // Whether the importer calls its progress block.
    virtual bool isSupportedProgress() const = 0;
    // Options: an empty dictionary lets every option take its default.
    // Progress: fractions from 0 to 1 (may be empty). Results (the containers
    // of TRUserItemImportOptions.h) and quit may be null.
    virtual bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) = 0;
};

// Importers that read one file. Each importer is made for the path of its
// file by a factory of its own.
class TRUserItemImportFromFileSupport : public TRUserItemImportSupport {
public:
    // What the document list shows of the file (keys of TRDocumentItem.h);
    // nil when the file cannot be described.
    virtual std::optional<platform::Dictionary> fileMetadatas(KSError* error) = 0;
    // Layer descriptions of GIS files for the import option screen; none
    // from importers that have no layers.
    virtual std::optional<platform::Dictionary>
    fileDetailInfosWithOptions(const platform::Dictionary& options, KSError* error);
};

inline constexpr const char* TRErrorDomainUserItemImport = "TRErrorDomainUserItemImport";

enum TRUserItemImportErrorCode : int64_t {
    TRUserItemImportErrorUnknown = 0,
    TRUserItemImportErrorNoImporter = 1,
    TRUserItemImportErrorConnect = 2,
    TRUserItemImportErrorParse = 3,
    TRUserItemImportErrorContent = 4,
};

// Errors of importers: the localised text of the code's key as the
// description, no failure reason. Codes without a key (1, and any code
// past 4) have no description.
class TRUserItemImportError : public KSError {
public:
    static KSError errorWithCode(int64_t code);
};
