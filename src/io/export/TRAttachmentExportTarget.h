#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/zip/KSZipArchive.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// The names of the entries written into one archive: a name already used in
// its folder gets "(n)" before its extension, counting up from 1 until the
// name is free, so that no entry hides another when the archive is opened.
class TRArchiveEntryNames {
public:
    // The entry name of the next file with this relative path; recorded as
    // used. A path that would climb out of the archive's top ("..") keeps
    // only its file name.
    std::string entryNameOfRelativePath(const std::string& relativePath);

private:
    std::map<std::string, std::set<std::string>> usedNamesOfFolder_;
};

// Where the files an attachment export prepares end up: entries of one zip
// archive, or files below an existing folder that never replace what is
// there already.
class TRAttachmentExportTarget {
public:
    struct Settings {
        bool makeArchive = true;
        bool use64bit = false;
        // zlib level of the entries: 0 stores them (media are compressed
        // already), -1 the compressor's default.
        int level = -1;
        // Domain of the error of an archive grown too large without Zip64.
        std::string errorDomain;
        // Uncompressed bytes an archive without Zip64 may hold.
        uint64_t sizeLimitWithout64bit = KSZipArchiveZip64Threshold;
    };

    // The archive options both attachment exporters read, with the entry
    // level and the error domain of their kind.
    static Settings settingsOfOptionsLevelErrorDomain(const platform::Dictionary& options,
                                                      int level, std::string errorDomain);

    // The prepared file's absolute path and its path relative to the store's
    // work folder; answers whether to go on.
    using FileStep = std::function<bool(const std::string& path, const std::string& relativePath,
                                        KSError* error)>;
    // Opens the target, runs the store's walk with the step that puts each
    // prepared file in place, and closes the target (also after a failed
    // walk). YES only when both went well.
    static bool exportToPathSettingsQuitWalk(const std::string& path, const Settings& settings,
                                             const KSQuitFlag* quit, KSError* error,
                                             const std::function<bool(const FileStep&)>& walk);

    // Null when the archive cannot be created; the failure is logged.
    static std::unique_ptr<TRAttachmentExportTarget>
    targetAtPathSettingsQuit(const std::string& path, Settings settings, const KSQuitFlag* quit,
                             KSError* error);

    // Puts one prepared file in place; the prepared file is gone afterwards
    // when it was taken in. NO stops the export.
    bool addPreparedFileAtPathRelativePath(const std::string& path, const std::string& relativePath,
                                           KSError* error);
    // Finishes the archive; YES for a folder. An archive that cannot be put
    // in place answers NO with the zip error.
    bool close(KSError* error);

private:
    TRAttachmentExportTarget(std::string path, Settings settings, const KSQuitFlag* quit)
        : path_(std::move(path)), settings_(std::move(settings)), quit_(quit) {}

    bool addToArchive(const std::string& path, const std::string& relativePath, KSError* error);
    bool moveIntoFolder(const std::string& path, const std::string& relativePath, KSError* error);

    std::string path_;
    Settings settings_;
    const KSQuitFlag* quit_;
    std::shared_ptr<KSZipArchive> archive_;
    TRArchiveEntryNames entryNames_;
};
