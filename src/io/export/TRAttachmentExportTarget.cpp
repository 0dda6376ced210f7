#include "io/export/TRAttachmentExportTarget.h"

#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "io/export/TRExportOptions.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::string localizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Relative paths come from titles and file names users typed: empty and "."
// components are dropped, and a path with a ".." component keeps only its
// file name, so nothing lands beside or above the export's folder.
std::vector<std::string> containedComponents(const std::string& relativePath) {
    std::vector<std::string> parts;
    bool climbs = false;
    size_t start = 0;
    while (start <= relativePath.size()) {
        size_t end = relativePath.find('/', start);
        if (end == std::string::npos)
            end = relativePath.size();
        std::string part = relativePath.substr(start, end - start);
        if (part == "..")
            climbs = true;
        else if (!part.empty() && part != "." && part.find('\0') == std::string::npos)
            parts.push_back(std::move(part));
        start = end + 1;
    }
    if (parts.empty())
        return {"untitled"};
    if (climbs)
        return {KSFileSafeFileName(parts.back(), true)};
    return parts;
}

std::string joinedFolderPart(const std::vector<std::string>& parts) {
    std::string folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        folder += (folder.empty() ? "" : "/") + parts[i];
    return folder;
}

std::string numberedName(const std::string& name, uint32_t number) {
    std::string extension = KSString::pathExtension(name);
    if (extension.empty())
        return KSFormat("%@(%u)", name, number);
    std::string base = name.substr(0, name.size() - extension.size() - 1);
    return KSFormat("%@(%u).%@", base, number, extension);
}

} // namespace

std::string TRArchiveEntryNames::entryNameOfRelativePath(const std::string& relativePath) {
    std::vector<std::string> parts = containedComponents(relativePath);
    std::string folder = joinedFolderPart(parts);
    std::set<std::string>& used = usedNamesOfFolder_[folder];
    std::string name = parts.back();
    for (uint32_t number = 1; used.count(name); ++number)
        name = numberedName(parts.back(), number);
    used.insert(name);
    return folder.empty() ? name : folder + "/" + name;
}

std::unique_ptr<TRAttachmentExportTarget>
TRAttachmentExportTarget::targetAtPathSettingsQuit(const std::string& path, Settings settings,
                                                   const KSQuitFlag* quit, KSError* error) {
    std::unique_ptr<TRAttachmentExportTarget> target(
        new TRAttachmentExportTarget(path, std::move(settings), quit));
    if (!target->settings_.makeArchive)
        return target;
    target->archive_ = KSZipArchive::archiveWithFileAtPathPasswordUse64bit(
        path, "", target->settings_.use64bit, error);
    if (!target->archive_) {
        KSLogError("Create zip file failed, at path: [%@].", path);
        return nullptr;
    }
    return target;
}

bool TRAttachmentExportTarget::addPreparedFileAtPathRelativePath(const std::string& path,
                                                                 const std::string& relativePath,
                                                                 KSError* error) {
    if (archive_)
        return addToArchive(path, relativePath, error);
    return moveIntoFolder(path, relativePath, error);
}

bool TRAttachmentExportTarget::addToArchive(const std::string& path,
                                            const std::string& relativePath, KSError* error) {
    std::string entryName = entryNames_.entryNameOfRelativePath(relativePath);
    bool added = archive_->addFileAtPathNewFileNameLevelOnProgressQuit(
        path, entryName, settings_.level, {}, quit_, error);
    KSFileRemoveIfExistAtPath(path);
    if (!added)
        return false;
    if (!settings_.use64bit &&
        archive_->zipCurrentUncompressedSize() > settings_.sizeLimitWithout64bit) {
        std::string message = KSFormat(localizedString("Export_Opt_64Bit_Archive_Alert_MSG"),
                                       localizedString("Export_Opt_64Bit_Archive_TT"));
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              settings_.errorDomain, 1, message, std::nullopt));
        return false;
    }
    return true;
}

bool TRAttachmentExportTarget::moveIntoFolder(const std::string& path,
                                              const std::string& relativePath, KSError* error) {
    std::vector<std::string> parts = containedComponents(relativePath);
    std::string folderPart = joinedFolderPart(parts);
    std::string folder =
        folderPart.empty() ? path_ : KSString::stringByAppendingPathComponent(path_, folderPart);
    std::optional<std::string> name = KSFileUniqueNameInDirectory(folder, parts.back());
    if (!name) {
        KSSetError(error, KSFileUtilitiesError(KSFileErrorCreateFailed));
        return false;
    }
    return KSFileMoveItem(path, KSString::stringByAppendingPathComponent(folder, *name), error);
}

bool TRAttachmentExportTarget::close(KSError* error) {
    if (!archive_)
        return true;
    bool closed = archive_->close();
    archive_.reset();
    if (!closed)
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
    return closed;
}

TRAttachmentExportTarget::Settings
TRAttachmentExportTarget::settingsOfOptionsLevelErrorDomain(const platform::Dictionary& options,
                                                            int level, std::string errorDomain) {
    Settings settings;
    settings.makeArchive = KSDictionary::exportMakeArchive(options);
    settings.use64bit = KSDictionary::exportArchiveUse64bit(options);
    settings.level = level;
    settings.errorDomain = std::move(errorDomain);
    return settings;
}

bool TRAttachmentExportTarget::exportToPathSettingsQuitWalk(
    const std::string& path, const Settings& settings, const KSQuitFlag* quit, KSError* error,
    const std::function<bool(const FileStep&)>& walk) {
    auto target = targetAtPathSettingsQuit(path, settings, quit, error);
    if (!target)
        return false;
    bool walked =
        walk([&](const std::string& filePath, const std::string& relativePath, KSError* fileError) {
            return target->addPreparedFileAtPathRelativePath(filePath, relativePath, fileError);
        });
    bool closed = target->close(walked ? error : nullptr);
    return walked && closed;
}
