// Copying one row, image or attached file from a source store into this
// store (the target). Three situations: one store (duplicating), into the
// shared store (a package's database beside its unpacked folder), and into
// another store (a new package, whose files go to the caller's copy
// callback). Nothing here opens a transaction: the caller's runner rolls
// back rows and files together.
//
// Current maxima: a new row takes *currentMax + 1 and raises *currentMax to
// the id used, so a caller that raises it again to the same id loses nothing.
// A failed copy removes the row it inserted and leaves the maximum alone:
// callers that go on after such a failure (a property value written NULL)
// keep no half-made row.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"

using namespace TRUserDataDAOQueries;

namespace {

// These values are compared with the low byte of t_image.type, and decide() picks from them
// whether an image row is reused or copied. A type not listed here is copied as a new row.
constexpr uint32_t kImageTypeBuiltInIcon = 1;
constexpr uint32_t kImageTypeUserIcon = 2;
constexpr uint32_t kImageTypeIconThumbnail = 7;
constexpr uint32_t kImageTypeOverlayPicture = 8;

enum class Situation { SameStore, IntoShared, IntoOther };

// Stores are told apart by the address of their DAO object. The same-store test comes first, so
// duplicating inside the shared store is SameStore and not IntoShared.
Situation situationOf(const TRUserDataDAO& target, const TRUserDataDAO& source) {
    if (&target == &source)
        return Situation::SameStore;
    return TRUserDataDAO::sharedDAO().get() == &target ? Situation::IntoShared
                                                       : Situation::IntoOther;
}

// A moved source file is gone from its store: only a package's unpacked
// folder may give its files away.
bool sourceGivesFilesAway(const TRUserDataDAO& target, const TRUserDataDAO& source) {
    // With the shared store as source the answer is false, so its files are copied and stay where
    // they are.
    return &target != &source && TRUserDataDAO::sharedDAO().get() != &source;
}

// Returns false in every case, so a caller can return its result directly. The function and line
// reported are those of this helper; the expectation text and the message are what tell the
// callers apart.
bool missingSourceRow(const char* expectation, const std::string& message, KSError* error) {
    ks_detail::expectationFailed(expectation, __PRETTY_FUNCTION__, __FILE__, __LINE__);
    KSLogError("%@", message);
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

// Keeps an error that is already set, so the first cause is the one that reaches the caller.
void setQueryError(KSSqliteDatabase& db, KSError* error) {
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            KSSqliteDatabaseErrorDomain, KSSqliteErrorQueryFailed, db.lastErrorMessage(),
            std::nullopt);
}

// The first row of the id query; nothing with *failed when the query could
// not run, nothing alone when there is no row.
std::optional<platform::Dictionary> firstRow(KSSqliteDatabase& db, const std::string& table,
                                             const std::string& idColumn, uint64_t idValue,
                                             bool* failed, KSError* error) {
    *failed = false;
    auto rs = db.executeQueryWithIDValueIdColumnInTable(idValue, idColumn, table);
    if (rs && rs->next()) {
        auto row = rs->values();
        // Closed as soon as the row is read, because the caller goes on to write and the source
        // and target may share one connection.
        rs->close();
        return row;
    }
    // next() gives false both at the end of the rows and on a failed step; hadError() tells the
    // two apart. Callers report a missing row only when *failed stays false.
    if (!rs || db.hadError()) {
        *failed = true;
        setQueryError(db, error);
    }
    return std::nullopt;
}

// A missing column, a NULL and a value that is not a number all read as 0, the same as a stored 0.
// A row without a usable type therefore falls into the default case of decide().
uint64_t unsignedValue(const platform::Dictionary& row, const std::string& column) {
    auto it = row.find(column);
    return it == row.end() || !it->second.isNumber() ? 0 : it->second.uint64Value();
}

// A missing column, a NULL and a value that is not text all read as an empty string, so a user
// icon with such a key counts as having no key.
std::string textValue(const platform::Dictionary& row, const std::string& column) {
    auto it = row.find(column);
    return it == row.end() || !it->second.isString() ? std::string() : it->second.string();
}

bool isURLKey(std::string_view key) {
    auto hasPrefix = [&](std::string_view prefix) {
        if (key.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return hasPrefix("http://") || hasPrefix("https://");
}

// Two image rows are the same icon when they differ only in their identity
// and dates.
bool sameIconRow(platform::Dictionary a, platform::Dictionary b) {
    // The parameters are copies, so erasing these columns leaves the caller's rows whole. Any
    // other column that differs, or is present on one side only, makes the rows different.
    for (const char* column : {"id", "tr_id", "insert_date", "update_date"}) {
        a.erase(column);
        b.erase(column);
    }
    return a == b;
}

// Used for updates of an existing row: the candidate takes the source's other columns but must
// keep its own id, which items in the target may refer to.
platform::Dictionary withoutID(platform::Dictionary row) {
    row.erase("id");
    return row;
}

// Only a plain file of the source's folder is an image or attachment to take
// over: a folder, a device, a pipe or a link found there is none (a pipe
// would block every later reader, a link would lead out of the folder).
bool isPlainFile(const std::string& path) {
    struct stat st;
    // lstat describes a link itself, where stat would follow it and report the file behind it. An
    // empty path, as given for a store without a folder, is refused before the call.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool fileExists(const std::shared_ptr<TRUserDataDirManager>& folder, const std::string& path) {
    return folder && isPlainFile(path);
}

// The picture type of the first item that shows the image as its icon.
std::optional<uint32_t> pictureTypeOfItemWithIcon(KSSqliteDatabase& db, uint64_t imageID) {
    // Goes from the image as an item's icon to that same item's picture and reads the picture's
    // type. An icon that no item shows, or whose item has no picture row, gives nothing, as does a
    // query that fails.
    auto rs = db.executeQuery("SELECT t_image.type AS image_type FROM t_image, t_item WHERE "
                              "t_image.id = t_item.image_id AND t_item.icon_id = ?",
                              imageID);
    if (!rs || !rs->next())
        return std::nullopt;
    uint32_t type = rs->uintForColumn("image_type");
    rs->close();
    return type;
}

// One image import; the members are the call's arguments.
class ImageImport {
public:
    // Callbacks are kept as references and the quit flag as a pointer, so the object must not
    // outlive the call whose arguments it was given.
    ImageImport(TRUserDataDAO& target, TRUserDataDAO& source, uint64_t sourceID,
                const TRUserDataDAO::ExportRelativeFileBlock& onRelativeFile,
                const TRUserDataDAO::ImportRelativeFileBlock& onImportRelativeFile,
                const KSQuitFlag* quit)
        : target_(target), source_(source), sourceID_(sourceID), onRelativeFile_(onRelativeFile),
          onImportRelativeFile_(onImportRelativeFile), quit_(quit),
          situation_(situationOf(target, source)) {}

    bool run(uint64_t* currentMax, TRUserDataDAO::IDMap& imageIDs, bool replaceExist,
             platform::IndexSet* changedIconIDs, uint64_t* targetID, KSError* error);

    // The source row as read, without the new id or changed reference. It is empty until run() has
    // found the row.
    const platform::Dictionary& row() const { return row_; }

private:
    // Reuse means that *reuseID names an existing target row and nothing is inserted. NewRow
    // leaves insertion and files to run(). Failed ends the import; the error is set for a query or
    // update that failed, but left as it was on a requested quit.
    enum class Decision { Reuse, NewRow, Failed };

    Decision decide(TRUserDataDAO::IDMap& imageIDs, bool replaceExist,
                    platform::IndexSet* changedIconIDs, uint64_t* reuseID, KSError* error);
    Decision decideThumbnail(TRUserDataDAO::IDMap& imageIDs, uint64_t* reuseID, KSError* error);
    Decision matchIcon(bool replaceExist, platform::IndexSet* changedIconIDs, uint64_t* reuseID,
                       KSError* error);
    bool takeURLCandidate(const platform::Dictionary& candidate, bool replaceExist,
                          platform::IndexSet* changedIconIDs, KSError* error);
    bool takeNameCandidate(const platform::Dictionary& candidate, bool replaceExist,
                           platform::IndexSet* changedIconIDs, KSError* error);
    bool insertNewRow(uint64_t newID, KSError* error);
    bool placeFiles(uint64_t newID, KSError* error);
    bool placeImageFile(uint64_t targetID, KSError* error);

    void fetchSourceImageOnce();
    // Gives an empty path for a source without a folder, which isPlainFile() answers with false.
    std::string sourceImagePath() const {
        return source_.dirManager() ? source_.dirManager()->imageFilePathOfID(sourceID_) : "";
    }
    std::string sourceOriginPath() const {
        return source_.dirManager() ? source_.dirManager()->originImageFilePathOfID(sourceID_) : "";
    }
    // The file may appear only once the import callback has delivered it, so
    // fetchSourceImageOnce() has to run before this is asked.
    bool sourceHasImageFile() const { return fileExists(source_.dirManager(), sourceImagePath()); }
    bool targetHasImageFile(uint64_t imageID) const {
        return target_.dirManager() && target_.dirManager()->existImageOfID(imageID);
    }

    TRUserDataDAO& target_;
    TRUserDataDAO& source_;
    uint64_t sourceID_;
    const TRUserDataDAO::ExportRelativeFileBlock& onRelativeFile_;
    const TRUserDataDAO::ImportRelativeFileBlock& onImportRelativeFile_;
    const KSQuitFlag* quit_;
    Situation situation_;
    platform::Dictionary row_;
    // Shared by matchIcon() and placeFiles(), which both need the file: whichever comes first
    // fetches it.
    bool fetched_ = false;
    // Set when the new row names another picture than the source row.
    std::optional<platform::Value> referenceID_;
};

void ImageImport::fetchSourceImageOnce() {
    if (fetched_)
        return;
    // Set before the callback runs, so a fetch that fails is not tried again for the next
    // candidate. The callback's result is ignored; whether the file is there afterwards is what
    // counts.
    fetched_ = true;
    // A picture the package cannot give is imported without its file.
    if (onImportRelativeFile_)
        onImportRelativeFile_(TRUserDataDirManager::imageRelativeFilePathOfID(sourceID_), nullptr);
}

// Reads the source row, lets decide() choose between an existing target row and a new one, and for
// a new one inserts the row before placing its files. The maximum and *targetID are set only after
// both steps succeed.
bool ImageImport::run(uint64_t* currentMax, TRUserDataDAO::IDMap& imageIDs, bool replaceExist,
                      platform::IndexSet* changedIconIDs, uint64_t* targetID, KSError* error) {
    bool failed = false;
    auto row = firstRow(*source_.sqliteDB(), "t_image", "id", sourceID_, &failed, error);
    if (!row) {
        return failed ? false
                      : missingSourceRow(
                            "[rsSource next]",
                            KSFormat("No data exits in source for image with id %lu", sourceID_),
                            error);
    }
    row_ = std::move(*row);

    uint64_t reuseID = 0;
    Decision decision = decide(imageIDs, replaceExist, changedIconIDs, &reuseID, error);
    if (decision == Decision::Failed)
        return false;
    // A reused row leaves the maximum as it is, since no id was taken.
    if (decision == Decision::Reuse) {
        *targetID = reuseID;
        return true;
    }
    uint32_t type = uint32_t(unsignedValue(row_, "type")) & 0xFF;
    // A built-in icon keeps its id across stores, and decide() asks for a new row only when the
    // target lacks that id. With a maximum of 40, a user icon gets 41, while built-in icon 12
    // stays 12.
    uint64_t newID = type == kImageTypeBuiltInIcon ? sourceID_ : *currentMax + 1;
    if (!insertNewRow(newID, error))
        return false;
    if (!placeFiles(newID, error)) {
        // The caller may go on without this image: leave no row or file of it.
        if (target_.dirManager())
            target_.dirManager()->removeImageFileOfID(newID, nullptr);
        // The results of both removals are ignored and neither is given the error, so the caller
        // still sees why placing the files failed.
        target_.sqliteDB()->executeUpdate("DELETE FROM t_image WHERE id = ?", newID);
        return false;
    }
    // The test matters for built-in icons: id 12 under a maximum of 40 must not lower it, while id
    // 50 raises it to 50, so the next new row takes 51.
    if (newID > *currentMax)
        *currentMax = newID;
    *targetID = newID;
    return true;
}

// Chooses by type and situation whether the target already has this image. It inserts no row
// itself, but matchIcon() may update the existing row it settles on, and decideThumbnail() may set
// the reference that insertNewRow() writes.
ImageImport::Decision ImageImport::decide(TRUserDataDAO::IDMap& imageIDs, bool replaceExist,
                                          platform::IndexSet* changedIconIDs, uint64_t* reuseID,
                                          KSError* error) {
    // Only the low byte selects the kind: a stored 0x107 is handled as 7, an icon thumbnail. The
    // higher bits stay in row_ and are copied with it.
    uint32_t type = uint32_t(unsignedValue(row_, "type")) & 0xFF;
    bool same = situation_ == Situation::SameStore;
    switch (type) {
    // Within one store the copy shares the overlay picture's row. Into another store each call
    // makes a new row, so keeping it to one per picture rests with the caller, for instance by way
    // of its id map.
    case kImageTypeOverlayPicture:
        if (!same)
            return Decision::NewRow;
        *reuseID = sourceID_;
        return Decision::Reuse;
    case kImageTypeIconThumbnail:
        return decideThumbnail(imageIDs, reuseID, error);
    case kImageTypeBuiltInIcon:
        if (!same) {
            // The answer has three states: no value means the query failed, false means the id is
            // free in the target, and true means the icon is already there and is reused.
            auto exists = TRUserDataDAOQueries::exists(
                *target_.sqliteDB(), error, "SELECT 1 FROM t_image WHERE id = ?", sourceID_);
            if (!exists)
                return Decision::Failed;
            if (!*exists)
                return Decision::NewRow;
        }
        *reuseID = sourceID_;
        return Decision::Reuse;
    case kImageTypeUserIcon:
        // Without a key there is nothing to match by, so the icon is copied, even when duplicating
        // inside one store.
        if (textValue(row_, "key").empty())
            return Decision::NewRow;
        if (same) {
            *reuseID = sourceID_;
            return Decision::Reuse;
        }
        // Matching against existing icons is done only for the shared store. In another target
        // every keyed icon gets its own row.
        if (situation_ == Situation::IntoOther)
            return Decision::NewRow;
        return matchIcon(replaceExist, changedIconIDs, reuseID, error);
    default:
        return Decision::NewRow;
    }
}

// Only the thumbnail of an overlay picture can be shared; any other thumbnail is copied as a new
// row. Across stores the picture has to be imported first and its new id put into imageIDs, which
// this code only reads.
ImageImport::Decision ImageImport::decideThumbnail(TRUserDataDAO::IDMap& imageIDs,
                                                   uint64_t* reuseID, KSError* error) {
    auto pictureType = pictureTypeOfItemWithIcon(*source_.sqliteDB(), sourceID_);
    bool ofOverlay = pictureType && (*pictureType & 0xFF) == kImageTypeOverlayPicture;
    if (!ofOverlay)
        return Decision::NewRow;
    if (situation_ == Situation::SameStore) {
        *reuseID = sourceID_;
        return Decision::Reuse;
    }
    // The thumbnail follows its picture: one thumbnail per imported picture.
    auto mapped = imageIDs.find(unsignedValue(row_, "reference_id"));
    // If source picture 5 became target picture 12, a thumbnail with reference_id 5 looks for a
    // target row with reference_id 12. If there is one it is reused, otherwise the new row is
    // written with 12.
    if (!KSExpect(mapped != imageIDs.end())) {
        // An empty value that is set differs from no value at all: it makes insertNewRow() clear
        // reference_id, where an unset referenceID_ would carry the source's id into a store in
        // which it may name another picture.
        referenceID_ = platform::Value();
        return Decision::NewRow;
    }
    auto rs =
        query(*target_.sqliteDB(), error,
              "SELECT id FROM t_image WHERE reference_id = ? ORDER BY id LIMIT 1", mapped->second);
    if (!rs) {
        setQueryError(*target_.sqliteDB(), error);
        return Decision::Failed;
    }
    if (rs->next()) {
        *reuseID = rs->unsignedIntegerForColumn("id");
        rs->close();
        return Decision::Reuse;
    }
    referenceID_ = platform::Value(mapped->second);
    return Decision::NewRow;
}

// Looks for an icon of the same type and key in the shared store, lowest id first. For a URL key
// the first candidate is taken whatever its picture; for any other key the pictures must be equal
// too. With candidates 3 and 8, a URL key takes 3, while a name key takes 8 if only that picture
// matches.
ImageImport::Decision ImageImport::matchIcon(bool replaceExist, platform::IndexSet* changedIconIDs,
                                             uint64_t* reuseID, KSError* error) {
    KSSqliteDatabase& db = *target_.sqliteDB();
    std::string key = textValue(row_, "key");
    // Compares the whole type value, not just the low byte that decide() switches on.
    auto rs = query(db, error, "SELECT * FROM t_image WHERE type = ? AND key = ? ORDER BY id",
                    unsignedValue(row_, "type"), key);
    if (!rs) {
        setQueryError(db, error);
        return Decision::Failed;
    }
    // Candidates are read first: their rows may be updated while walking.
    std::vector<platform::Dictionary> candidates;
    while (rs->next())
        if (auto values = rs->values())
            candidates.push_back(std::move(*values));
    // The loop above also ends when a step fails. Without this check a partly read list would pass
    // for the full one, and an icon that exists could be added again.
    if (db.hadError()) {
        setQueryError(db, error);
        return Decision::Failed;
    }
    bool urlKey = isURLKey(key);
    for (const auto& candidate : candidates) {
        // Asked before each candidate, since comparing pictures reads files. A quit ends as Failed
        // with the error untouched.
        if (KSQuitRequested(quit_))
            return Decision::Failed;
        fetchSourceImageOnce();
        bool taken = false;
        if (urlKey) {
            if (!takeURLCandidate(candidate, replaceExist, changedIconIDs, error))
                return Decision::Failed;
            taken = true;
        } else {
            uint64_t candidateID = unsignedValue(candidate, "id");
            // Both files must be there before they are compared. If either is missing the icons do
            // not count as equal, so a name key with no picture to compare leads to a new row.
            bool equal = sourceHasImageFile() && targetHasImageFile(candidateID) &&
                         target_.dirManager()->compareImageOfIDToDirManagerImageOfID(
                             candidateID, *source_.dirManager(), sourceID_);
            if (equal) {
                if (!takeNameCandidate(candidate, replaceExist, changedIconIDs, error))
                    return Decision::Failed;
                taken = true;
            }
        }
        if (taken) {
            *reuseID = unsignedValue(candidate, "id");
            return Decision::Reuse;
        }
    }
    return Decision::NewRow;
}

// True means the candidate stands for the source icon, whether or not it was changed. A candidate
// without a file is filled from the source even when replaceExist is false; one with a file is
// replaced only when replaceExist is true. If the source has no file, the candidate stays as it
// is.
bool ImageImport::takeURLCandidate(const platform::Dictionary& candidate, bool replaceExist,
                                   platform::IndexSet* changedIconIDs, KSError* error) {
    uint64_t candidateID = unsignedValue(candidate, "id");
    bool candidateHasFile = targetHasImageFile(candidateID);
    if (!sourceHasImageFile() || (candidateHasFile && !replaceExist))
        return true;
    KSSqliteDatabase& db = *target_.sqliteDB();
    platform::Dictionary where{{"id", platform::Value(candidateID)}};
    if (!db.executeUpdateTableWithValuesConditions("t_image", withoutID(row_), where, error))
        return false;
    if (candidateHasFile) {
        // candidate was read before the update above, so this still compares the old row with the
        // source's. When row and picture are both the same, the file is left alone and the id is
        // not reported as changed.
        if (sameIconRow(candidate, row_) &&
            target_.dirManager()->compareImageOfIDToDirManagerImageOfID(
                candidateID, *source_.dirManager(), sourceID_))
            return true;
        if (!target_.dirManager()->removeImageFileOfID(candidateID, error))
            return false;
    }
    // Reached only when the candidate gets a file it lacked, or when its row or picture differed.
    if (changedIconIDs)
        changedIconIDs->insert(candidateID);
    return placeImageFile(candidateID, error);
}

// The pictures were found equal by matchIcon(), so only the row is brought up to date and no file
// is touched. The id is reported as changed only if a column other than the identity and dates
// differs.
bool ImageImport::takeNameCandidate(const platform::Dictionary& candidate, bool replaceExist,
                                    platform::IndexSet* changedIconIDs, KSError* error) {
    if (!replaceExist)
        return true;
    uint64_t candidateID = unsignedValue(candidate, "id");
    platform::Dictionary where{{"id", platform::Value(candidateID)}};
    if (!target_.sqliteDB()->executeUpdateTableWithValuesConditions("t_image", withoutID(row_),
                                                                    where, error))
        return false;
    if (changedIconIDs && !sameIconRow(candidate, row_))
        changedIconIDs->insert(candidateID);
    return true;
}

bool ImageImport::insertNewRow(uint64_t newID, KSError* error) {
    // Works on a copy, because row_ is still needed for the file type afterwards and for the type
    // and key that the caller reads through row().
    platform::Dictionary values = row_;
    values["id"] = platform::Value(newID);
    if (referenceID_)
        values["reference_id"] = *referenceID_;
    return target_.sqliteDB()->executeInsertIntoTableWithValues("t_image", values, error);
}

// Used both for a new row and for an existing icon that gets the source's picture. The source file
// is moved or copied as sourceGivesFilesAway() decides.
bool ImageImport::placeImageFile(uint64_t targetID, KSError* error) {
    return target_.dirManager()->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        targetID, sourceImagePath(), sourceGivesFilesAway(target_, source_),
        textValue(row_, "file_type"), {}, quit_, error);
}

// Puts the image, and then its origin image if there is one, into the target's folder or hands
// both to the export callback. A missing image is no failure: the row stays without a file and the
// origin is not asked for.
bool ImageImport::placeFiles(uint64_t newID, KSError* error) {
    fetchSourceImageOnce();
    if (!sourceHasImageFile())
        return true;
    // The origin image is optional, so the fetch result is ignored and only the file's presence
    // counts. It is called after the image itself has been placed.
    auto fetchOrigin = [&] {
        if (onImportRelativeFile_)
            onImportRelativeFile_(TRUserDataDirManager::originImageRelativeFilePathOfID(sourceID_),
                                  nullptr);
        return fileExists(source_.dirManager(), sourceOriginPath());
    };
    // Duplicating in a store without a folder goes to the export callback instead, as for another
    // store.
    bool intoFolder = situation_ == Situation::IntoShared ||
                      (situation_ == Situation::SameStore && target_.dirManager());
    if (intoFolder) {
        // A shared store without a folder keeps the new row without files, and the import still
        // succeeds.
        if (!KSExpect(target_.dirManager() != nullptr))
            return true;
        if (!placeImageFile(newID, error))
            return false;
        if (!fetchOrigin())
            return true;
        return target_.dirManager()
            ->addOriginImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
                newID, sourceOriginPath(), sourceGivesFilesAway(target_, source_),
                textValue(row_, "file_type"), {}, quit_, error);
    }
    if (!onRelativeFile_)
        return true;
    if (!onRelativeFile_(sourceImagePath(), TRUserDataDirManager::imageRelativeFilePathOfID(newID),
                         error))
        return false;
    if (!fetchOrigin())
        return true;
    return onRelativeFile_(sourceOriginPath(),
                           TRUserDataDirManager::originImageRelativeFilePathOfID(newID), error);
}

// The extension a copied file row keeps: one that could not be a file name
// part (a path separator, "..", NUL, anything the folder would not use) is
// dropped, and the file is stored under its bare id.
platform::Value safeExtensionValue(const platform::Value& extension) {
    // NULL stays NULL and an empty text stays empty. The duplicate search in t_file compares with
    // IS, which treats these two as different.
    if (!extension.isString() || extension.string().empty())
        return extension;
    // The sanitized form serves only as a test. An extension that sanitizing would change is
    // dropped whole, not stored in its changed form.
    if (TRUserDataDirManager::sanitizedFileExtension(extension.string()) == extension.string())
        return extension;
    KSLogError("File extension %@ dropped while importing", extension);
    return platform::Value();
}

} // namespace

// Copies one row and rewrites only idColumn: with "item_id", 7 and 31, the row of item 7 is
// written again for item 31 with its other columns unchanged. A missing source row is an error
// here.
bool TRUserDataDAO::importRowOfTableFromDAOIdColumnIdValueIdNewValue(
    const std::string& tableName, TRUserDataDAO& sourceDAO, const std::string& idColumn,
    uint64_t idValue, uint64_t idNewValue, KSError* error) {
    bool failed = false;
    auto row = firstRow(*sourceDAO.sqliteDB(), tableName, idColumn, idValue, &failed, error);
    if (!row) {
        return failed ? false
                      : missingSourceRow(
                            "[rs next]",
                            KSFormat("No data exits in source for id %lu in column %@ of table "
                                     "%@ map",
                                     idValue, idColumn, tableName),
                            error);
    }
    (*row)[idColumn] = platform::Value(idNewValue);
    return m_sqliteDB->executeInsertIntoTableWithValues(tableName, *row, error);
}

// Copies every row that has the id, with idColumn rewritten in each. Unlike the copy of a single
// row, finding none is a success.
bool TRUserDataDAO::importRowsOfTableFromDAOIdColumnIdValueIdNewValue(
    const std::string& tableName, TRUserDataDAO& sourceDAO, const std::string& idColumn,
    uint64_t idValue, uint64_t idNewValue, KSError* error) {
    KSSqliteDatabase& sourceDB = *sourceDAO.sqliteDB();
    auto rs = sourceDB.executeQueryWithIDValueIdColumnInTable(idValue, idColumn, tableName);
    if (!rs) {
        setQueryError(sourceDB, error);
        return false;
    }
    // Read first: source and target may be one connection.
    std::vector<platform::Dictionary> rows;
    while (rs->next())
        if (auto values = rs->values())
            rows.push_back(std::move(*values));
    // Checked before anything is written, so a read that broke off part-way does not pass for a
    // complete set.
    if (sourceDB.hadError()) {
        setQueryError(sourceDB, error);
        return false;
    }
    for (auto& row : rows) {
        row[idColumn] = platform::Value(idNewValue);
        if (!m_sqliteDB->executeInsertIntoTableWithValues(tableName, row, error))
            return false;
    }
    return true;
}

bool TRUserDataDAO::
    importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
        uint64_t imageID, TRUserDataDAO& sourceDAO, uint64_t* currentMaxImageID, IDMap& imageIDs,
        uint64_t* targetImageIDTo, bool replaceExist, const ExportRelativeFileBlock& onRelativeFile,
        const ImportRelativeFileBlock& onImportRelativeFile, platform::IndexSet* changedIconIDs,
        std::optional<std::string>* needDownloadHref, const KSQuitFlag* quit, KSError* error) {
    // Cleared first, so a failed import or an image that needs no download leaves no address from
    // an earlier call.
    if (needDownloadHref)
        needDownloadHref->reset();
    uint64_t maxScratch = 0;
    uint64_t* currentMax = currentMaxImageID ? currentMaxImageID : &maxScratch;
    ImageImport import(*this, sourceDAO, imageID, onRelativeFile, onImportRelativeFile, quit);
    uint64_t targetID = 0;
    if (!import.run(currentMax, imageIDs, replaceExist, changedIconIDs, &targetID, error))
        return false;
    if (targetImageIDTo)
        *targetImageIDTo = targetID;

    uint32_t type = uint32_t(unsignedValue(import.row(), "type")) & 0xFF;
    std::string key = textValue(import.row(), "key");
    // Asked after the import, so it covers a file just placed as well as one that a reused icon
    // already had.
    bool targetHasFile = m_dirManager && m_dirManager->existImageOfID(targetID);
    // A remote icon that was imported without its picture reports its key as the address to load
    // it from. Built-in icons are left out even if their key is a URL.
    if (needDownloadHref && type != kImageTypeBuiltInIcon && isURLKey(key) && !targetHasFile)
        *needDownloadHref = key;
    return true;
}

// Reuses a file row with the same name, extension and hash, or else inserts a new row and places
// the attached file. Unlike an image, an attachment bound for the shared store's folder fails the
// import when its file is missing.
bool TRUserDataDAO::
    importFileOfIDFromDAOCurrentMaxFileIDFileIDDictionaryTargetFileIDToOnRelativeFileOnImportRelativeFileQuit(
        uint64_t fileID, TRUserDataDAO& sourceDAO, uint64_t* currentMaxFileID, IDMap&,
        uint64_t* targetFileIDTo, const ExportRelativeFileBlock& onRelativeFile,
        const ImportRelativeFileBlock& onImportRelativeFile, const KSQuitFlag* quit,
        KSError* error) {
    Situation situation = situationOf(*this, sourceDAO);
    // Within one store the copy shares the attached file, so the id is handed back without reading
    // the row.
    if (situation == Situation::SameStore) {
        if (targetFileIDTo)
            *targetFileIDTo = fileID;
        return true;
    }
    bool failed = false;
    auto row = firstRow(*sourceDAO.sqliteDB(), "t_file", "id", fileID, &failed, error);
    if (!row) {
        return failed
                   ? false
                   : missingSourceRow(
                         "[rsSource next]",
                         KSFormat("No data exits in source for file with id %lu", fileID), error);
    }
    platform::Value extension = row->count("extension") ? (*row)["extension"] : platform::Value();
    // Built from the extension as the source row has it, because that is the name to look up in
    // the source. This has to come before the extension may be dropped below.
    std::string sourceRelativePath = TRUserDataDirManager::relativeFilePathOfIDWithExtension(
        fileID, extension.isString() ? extension.string() : std::string());
    // From here on the row, the search for a duplicate and the target's path use the checked
    // extension, so a second import of the same file finds the row the first one wrote.
    extension = safeExtensionValue(extension);
    (*row)["extension"] = extension;

    // "IS" compares NULL with NULL as equal: a missing value matches a missing one.
    auto rs = query(*m_sqliteDB, error,
                    "SELECT id FROM t_file WHERE name IS ? AND extension IS ? AND sha1 IS ? "
                    "ORDER BY id LIMIT 1",
                    row->count("name") ? (*row)["name"] : platform::Value(), extension,
                    row->count("sha1") ? (*row)["sha1"] : platform::Value());
    if (!rs) {
        setQueryError(*m_sqliteDB, error);
        return false;
    }
    // The lowest matching id is reused. Nothing is fetched or copied, and the maximum stays as it
    // was.
    if (rs->next()) {
        uint64_t existing = rs->unsignedIntegerForColumn("id");
        rs->close();
        if (targetFileIDTo)
            *targetFileIDTo = existing;
        return true;
    }

    uint64_t maxScratch = 0;
    uint64_t* currentMax = currentMaxFileID ? currentMaxFileID : &maxScratch;
    // With a maximum of 40 the row is inserted as 41. The maximum itself is raised only after the
    // file is placed, so after a failure 41 is free for the next file.
    uint64_t newID = *currentMax + 1;
    (*row)["id"] = platform::Value(newID);
    if (!m_sqliteDB->executeInsertIntoTableWithValues("t_file", *row, error))
        return false;

    auto placeFile = [&]() -> bool {
        // A fetch that fails ends the import with the callback's error, where a failed image fetch
        // is passed over.
        if (onImportRelativeFile && !onImportRelativeFile(sourceRelativePath, error))
            return false;
        auto sourceFolder = sourceDAO.dirManager();
        // A source without a folder, or a relative path it cannot resolve, gives an empty path,
        // which the plain-file check below turns into an error for the shared store.
        std::string sourcePath =
            sourceFolder ? sourceFolder->pathOfRelativePath(sourceRelativePath).value_or("") : "";
        std::string targetRelativePath = TRUserDataDirManager::relativeFilePathOfIDWithExtension(
            newID, extension.isString() ? extension.string() : std::string());
        if (situation == Situation::IntoOther) {
            // Without an export callback only the row is copied, and that counts as success.
            return !onRelativeFile || onRelativeFile(sourcePath, targetRelativePath, error);
        }
        if (!KSExpect(m_dirManager != nullptr))
            return true;
        // Checked before the file is handed to the folder, so a missing file, a folder or a link
        // is logged and reported with EINVAL.
        if (!isPlainFile(sourcePath)) {
            KSLogError("No plain file to attach at %@", sourcePath);
            KSSetError(error, KSFileSystemError(EINVAL, sourcePath));
            return false;
        }
        // The source path carries the safe extension, which names the target file.
        return m_dirManager->addFileOfIDWithPathDeleteSourceOnProgressQuit(
            newID, sourcePath, sourceGivesFilesAway(*this, sourceDAO), {}, quit, error);
    };
    if (!placeFile()) {
        // Runs for each way placeFile can fail, so no row is left naming a file that was not
        // placed.
        m_sqliteDB->executeUpdate("DELETE FROM t_file WHERE id = ?", newID);
        return false;
    }
    if (newID > *currentMax)
        *currentMax = newID;
    if (targetFileIDTo)
        *targetFileIDTo = newID;
    return true;
}
