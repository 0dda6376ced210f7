#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"

// The journal folder inside a managed folder, and its three parts.
inline constexpr const char* KSDirectoryJournalName = ".com.kesora.journal";
inline constexpr const char* KSDirectoryJournalAddName = "add";
inline constexpr const char* KSDirectoryJournalRemoveName = "remove";
inline constexpr const char* KSDirectoryJournalUpdateName = "update";
// The commit tag of a transaction, a file at the top of the journal.
inline constexpr const char* KSDirectoryJournalTagName = "tag";

// Answers whether the transaction that wrote the tag has committed elsewhere
// (in the database that owns the folder).
using KSDirectoryCommittedProbe = std::function<bool(uint64_t tag)>;

// One folder whose files are always written through paths relative to it,
// optionally with file transactions: between beginTransaction() and commit()
// or rollback() the first change of every path is journalled in
// ".com.kesora.journal" (add/ an empty marker for a new file, remove/ and
// update/ the file as it was), so that rollback() puts the folder back as it
// was at the beginning. A journal left behind by a crash is rolled back when
// a manager with transactions opens the folder.
//
// Commit tags: a folder that commits after a database can lose committed
// files to that rollback when the process dies between the two commits.
// beginTransactionWithCommitTag() keeps a tag in the journal (on disk before
// it answers); the database writes the same tag in its own transaction. A
// journal found at open (or by a begin, left by a failed commit or rollback)
// whose tag the committed probe confirms is finished as a commit: its files
// stay and the journal goes. A journal without a tag, with an unreadable
// one, or one the probe denies (or no probe) is rolled back.
//
// The probe is asked before the new transaction begins: a begin with a tag
// should be called before the database records that new tag.
//
// Durability: each journal entry is synced before the change it guards, and
// a commit or rollback syncs every file and folder the journal names before
// the journal goes (its removal synced last), so a power loss at any point
// leaves the state before the transaction or the state after it. Outside a
// transaction, createFileAtRelativePathContents syncs its file and folder
// before it answers; moves, copies and links act as the file operations do.
// Inside one, a move takes its source only when the transaction commits, so
// a rollback leaves the caller's file where it was.
//
// Relative paths must be non-empty, must not start with "/", and must not
// hold "." or ".." components; the journal's own name is reserved. Such
// paths are refused before anything is written.
class KSDirectoryManager {
public:
    static std::shared_ptr<KSDirectoryManager> managerWithDirAtPath(const std::string& path);
    explicit KSDirectoryManager(std::string path, bool enableTransaction = false,
                                KSDirectoryCommittedProbe committedProbe = {});
    virtual ~KSDirectoryManager() = default;
    KSDirectoryManager(const KSDirectoryManager&) = delete;
    KSDirectoryManager& operator=(const KSDirectoryManager&) = delete;

    const std::string& dirPath() const { return dirPath_; }
    // Nil (with a failed expectation) for an empty relative path.
    std::optional<std::string> pathOfRelativePath(const std::string& relativePath) const;

    bool inTransaction() const;
    bool beginTransaction();
    bool beginTransactionWithCommitTag(uint64_t tag);
    // Puts every change of the open transaction on disk and keeps the
    // journal: called before the owning database commits, so that a journal
    // its tag confirms after a power loss keeps complete files.
    bool prepareCommit();
    bool commit();
    bool rollback();

    bool createFileAtRelativePathContents(const std::string& relativePath,
                                          const platform::Bytes& contents, KSError* error);
    // format 0 PNG, 1 JPEG; quality 0 to 1 for JPEG.
    bool createFileAtRelativePathWithImageMetadataSaveFormatCompressionQuality(
        const std::string& relativePath, const std::shared_ptr<KSImage>& image,
        const platform::Dictionary& metadata, uint32_t saveFormat, float compressionQuality,
        KSError* error);
    bool moveFileAtPathToRelativePath(const std::string& path, const std::string& relativePath,
                                      KSError* error);
    bool copyFileAtPathToRelativePathOnProgressQuit(const std::string& path,
                                                    const std::string& relativePath,
                                                    const KSProgressBlock& progress,
                                                    const KSQuitFlag* quit, KSError* error);
    bool linkFileAtPathToRelativePath(const std::string& path, const std::string& relativePath,
                                      KSError* error);
    bool removeFileAtRelativePath(const std::string& relativePath, KSError* error);
    // Not journalled: a rollback leaves created folders in place.
    bool createDirectoryAtRelativePath(const std::string& relativePath, KSError* error);

    // The journalling step that runs before a path is written (for
    // subclasses that write files of their own).
    virtual bool prepareAddOrUpdateTransactionOfRelativePath(const std::string& relativePath);
    bool relativePathExistInTransactionDir(const std::string& relativePath) const;
    // Journals files about to be created, all at once: each path that holds
    // nothing and has no entry yet gets its add marker, and the markers'
    // folders are synced once for all of them instead of once per file. A
    // path never written later costs nothing (a rollback finds nothing to
    // remove, a commit nothing to sync). Outside a transaction it does nothing.
    bool journalNewRelativePaths(const std::vector<std::string>& relativePaths);

    std::string transactionDirPath() const;
    std::string transactionAddDirPath() const;
    std::string transactionRemoveDirPath() const;
    std::string transactionUpdateDirPath() const;
    std::string transactionTagPath() const;
    // The tag of the journal on disk; nil without a journal or a readable tag.
    std::optional<uint64_t> journalCommitTag() const;

    // Whether a relative path may be written through a manager.
    static bool isValidRelativePath(const std::string& relativePath);

protected:
    std::recursive_mutex& lock() const { return lock_; }

private:
    bool checkTransactionsEnabled() const;
    // The full path of a relative path that may be written, else nil (logged).
    std::optional<std::string> writablePath(const std::string& relativePath) const;
    // writablePath() once the manager's own write of it is journalled.
    std::optional<std::string> journalledWritablePath(const std::string& relativePath);
    bool journalEntry(const std::string& relativePath, const std::string& full, KSError* error,
                      bool removing = false);
    bool syncManagedPaths(const std::vector<std::string>& relativePaths) const;
    std::vector<std::string> journalledRelativePaths() const;
    bool restoreJournal();
    bool placeSourceUntilCommit(const std::string& path, const std::string& full, KSError* error);
    // Removes the sources of the transaction's moves when it committed; a
    // rollback keeps them.
    void finishSourcesOfMoves(bool committed);
    // Finishes a journal left behind: a commit when its tag is confirmed,
    // else a rollback.
    bool recoverJournal();
    bool beginJournal(std::optional<uint64_t> tag);
    bool writeCommitTag(uint64_t tag);
    bool discardJournal(const std::string& journal);
    void removeDiscardedJournal() const;

    std::string dirPath_;
    bool m_enableTransaction;
    KSDirectoryCommittedProbe m_committedProbe;
    bool m_inTransaction = false;
    // Set when prepareCommit put every journalled path on disk; any write
    // through the manager after it clears it, so commit syncs again only
    // when something changed in between.
    mutable std::atomic<bool> m_syncedForCommit{false};
    std::vector<std::string> m_sourcesRemovedAtCommit;
    mutable std::recursive_mutex lock_;
};

// A relative file below a root folder.
struct KSRelativeFileURL {
    std::string relativePath;
    std::string path;
};

// The regular files (and links) below a folder, hidden ones included, as
// paths relative to it; folders are walked, not answered.
class KSDirectoryTransactionEnumerator {
public:
    // Empty when the folder cannot be enumerated.
    static std::shared_ptr<KSDirectoryTransactionEnumerator>
    enumeratorAtPath(const std::string& path);
    explicit KSDirectoryTransactionEnumerator(std::string root,
                                              std::filesystem::recursive_directory_iterator it);

    std::optional<KSRelativeFileURL> nextObject();

private:
    std::string m_dirURL;
    std::filesystem::recursive_directory_iterator m_directoryEnumerator;
    bool started_ = false;
};
