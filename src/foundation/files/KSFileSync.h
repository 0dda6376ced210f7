#pragma once

#include <functional>
#include <string>

#include "platform/KSError.h"

namespace platform {
class FileHandle;
}

// Durability at commit points. A rename or a write is only in the page cache
// until the file system writes it back; a power loss before that can leave a
// renamed file empty or a new name missing. Writers that replace data the
// user relies on sync the new file before they rename it into place, and its
// folder afterwards (plus every folder they made on the way), so that after
// a crash either the old or the new state is on disk.
//
// Each sync retries an interrupted call; a failure is logged, filled into
// the optional error and answered false: the data may not be on disk.

// Syncs an open descriptor's data and size; `path` names it in logs and to
// the test observer.
bool KSFileSyncDescriptor(int fd, const std::string& path, KSError* error);
// Syncs the regular file at the path (opened for reading, synced, closed).
bool KSFileSyncFileAtPath(const std::string& path, KSError* error);
// Starts writing the file's data back without waiting for it: a writer
// about to sync many files starts them all first, so their writes overlap
// instead of each sync waiting for its own. Best effort; the sync that
// follows is what makes the data durable.
void KSFileStartWritebackOfFileAtPath(const std::string& path);
// Syncs a folder: the names it holds, so that entries created, renamed or
// removed in it survive a crash.
bool KSFileSyncDirectoryAtPath(const std::string& folder, KSError* error);
// Syncs the folder that holds the path.
bool KSFileSyncParentDirectoryOfPath(const std::string& path, KSError* error);
// Syncs `folder` and each folder above it up to and including `top` (which
// must be `folder` itself or one of its parents): the chain of folders that
// a writer made below an existing `top`, whose new entries must reach the
// disk as well as the file's.
bool KSFileSyncDirectoryChain(const std::string& folder, const std::string& top, KSError* error);
// The nearest folder at or above the path that exists now. Taken before a
// write that may create missing folders, it is the `top` of the chain to
// sync afterwards.
std::string KSFileExistingAncestorOfPath(const std::string& path);

// The commit point of a document written to a work file beside its
// destination: syncs and closes the work file's handle, renames it over the
// destination and, when `syncFolder` is set, syncs the destination's folder.
// Answers false at the first step that fails (the handle is closed in any
// case); the work file, if still there, is the caller's to remove.
bool KSFileCommitWorkFile(platform::FileHandle& handle, const std::string& workPath,
                          const std::string& path, bool syncFolder = true);

// Renames without replacing: false with EEXIST in `errnoOut` when something
// exists at `to` (two writers can never take one name). On a file system
// without the no-replace rename it links and unlinks, which refuses an
// existing name as well.
bool KSFileRenameNoReplace(const std::string& from, const std::string& to, int* errnoOut);
// Exchanges two paths (files or folders) in one step, so that no crash can
// leave either name missing. False with EINVAL (or ENOSYS) in `errnoOut`
// where the file system cannot exchange; nothing has changed then.
bool KSFileExchangePaths(const std::string& a, const std::string& b, int* errnoOut);

// Tests watch the syncs through this observer: it is called with the path
// just before each sync. An empty function removes it.
void KSFileSetSyncObserverForTesting(std::function<void(const std::string& path)> observer);
