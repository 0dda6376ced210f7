#include "io/gdal/TRGDALEnvironment.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/projection/TRUserProjection.h"
#include "io/gdal/TRGDALLibrary.h"
#include "platform/Bundle.h"

namespace {

// The program's vector formats; GDAL's other drivers are never offered a
// file. There is deliberately no "DWG" here.
const char* const gdalEnvAllowedDrivers[] = {"MapInfo File", "ESRI Shapefile", "DXF", "GML",
                                             "GeoJSON", nullptr};

std::string gdalEnvFolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// GDAL's data: the bundle's copy when it has one, else GDAL's own
// installed folder (found through one of its files).
std::optional<std::string> gdalEnvDataFolder() {
    if (auto bundled = platform::Bundle::main()->pathForResourceOfType("gdal", "", "share"))
        return bundled;
    if (const char* found = CPLFindFile("gdal", "gdalvrt.xsd"))
        return gdalEnvFolderOf(found);
    for (const char* folder : {"/usr/share/gdal", "/usr/local/share/gdal"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec))
            return std::string(folder);
    }
    return std::nullopt;
}

// Where the program's own PROJ finder looks: the bundle's "share/proj",
// then the folder PROJ's database was found in.
std::vector<std::string> gdalEnvPROJFolders() {
    std::vector<std::string> folders;
    if (auto bundled = platform::Bundle::main()->pathForResourceOfType("proj", "", "share"))
        folders.push_back(*bundled);
    if (auto database = TRProjFindFile("proj.db"); database && *database != "proj.db") {
        std::string folder = gdalEnvFolderOf(*database);
        if (folders.empty() || folders.front() != folder)
            folders.push_back(folder);
    }
    return folders;
}

// GDAL's messages go to the program's log, not to the console.
void CPL_STDCALL gdalEnvLogError(CPLErr level, CPLErrorNum number, const char* message) {
    if (level >= CE_Failure)
        KSLogError("GDAL error %d: %s", int(number), message ? message : "");
    else
        KSLog("GDAL message %d: %s", int(number), message ? message : "");
}

void gdalEnvRunSetup() {
    CPLSetErrorHandler(gdalEnvLogError);
    TRProjInstallFileFinder();
    if (auto folder = gdalEnvDataFolder())
        CPLSetConfigOption("GDAL_DATA", folder->c_str());
    std::vector<std::string> projFolders = gdalEnvPROJFolders();
    if (!projFolders.empty()) {
        std::vector<const char*> list;
        for (const auto& folder : projFolders)
            list.push_back(folder.c_str());
        list.push_back(nullptr);
        OSRSetPROJSearchPaths(list.data());
    }
    // Block inserts stay features of their own.
    CPLSetConfigOption("DXF_INLINE_BLOCKS", "FALSE");
    // An import never reaches the network: no application schema is
    // fetched for a WFS answer and no remote element is resolved.
    CPLSetConfigOption("GML_DOWNLOAD_WFS_SCHEMA", "NO");
    CPLSetConfigOption("GML_SKIP_RESOLVE_ELEMS", "ALL");
    GDALAllRegister();
}

// The one regular file an archive holds; nil for none or several.
std::optional<std::string> gdalEnvOnlyFileInZip(const std::string& zipPath) {
    std::string root = "/vsizip/" + zipPath;
    char** entries = VSIReadDirRecursive(root.c_str());
    std::optional<std::string> only;
    int files = 0;
    for (char** entry = entries; entry && *entry; ++entry) {
        std::string name = *entry;
        if (name.empty() || name.back() == '/')
            continue;
        VSIStatBufL stat;
        std::string inner = root + "/" + name;
        if (VSIStatL(inner.c_str(), &stat) != 0 || !VSI_ISREG(stat.st_mode))
            continue;
        ++files;
        only = inner;
    }
    CSLDestroy(entries);
    return files == 1 ? only : std::nullopt;
}

} // namespace

void TRGDALEnvironmentSetup() {
    static std::once_flag once;
    std::call_once(once, gdalEnvRunSetup);
}

const char* const* TRGDALAllowedDrivers() {
    return gdalEnvAllowedDrivers;
}

std::string TRGDALOpenPathOfFileAtPath(const std::string& path) {
    std::string extension = KSString::lowercaseString(KSString::pathExtension(path));
    if (extension == "zip") {
        TRGDALEnvironmentSetup();
        if (auto inner = gdalEnvOnlyFileInZip(path))
            return *inner;
        return path;
    }
    if (extension == "gz")
        return "/vsigzip/" + path;
    return path;
}

std::optional<std::string> TRGDALIdentifiedDriverNameOfFileAtPath(const std::string& path) {
    TRGDALEnvironmentSetup();
    std::string openPath = TRGDALOpenPathOfFileAtPath(path);
    GDALDriverH driver = GDALIdentifyDriverEx(openPath.c_str(), GDAL_OF_VECTOR,
                                              const_cast<char**>(gdalEnvAllowedDrivers), nullptr);
    if (!driver)
        return std::nullopt;
    const char* name = GDALGetDriverShortName(driver);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

KSError TRGDALErrorWithCodeKey(int64_t code, const char* key) {
    std::string text = platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::string(TRGDALErrorDomain), code, text, std::nullopt);
}

KSError TRGDALErrorWithCodeText(int64_t code, const std::string& text) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::string(TRGDALErrorDomain), code, text, std::nullopt);
}
