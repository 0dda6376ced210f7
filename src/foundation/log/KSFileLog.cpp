/*
 * Appends time-stamped entries to log files that roll over at a size limit, and holds the two logs
 * of the whole process, for errors and for events. KSLogError and KSLog fetch the installed log,
 * format the text and pass it to ks_detail, which writes it to the console and then to the file.
 * There, under the lock of the path, a full file is moved aside, a missing one is created with its
 * banner, and the entry is appended. A separate mutex guards the two installed pointers and is
 * released before any file is touched.
 */
#include "foundation/log/KSFileLog.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/FileHandle.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

const char* kSupportLine = "Tervio field mapping - Kesora support: support@kesora.com";
// The parentheses matter: with braces this would be the two characters 46 and '*', the text ".*".
const std::string kStars(46, '*');

std::mutex& installedMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::shared_ptr<KSFileLog>& installedErrorLog() {
    static auto* p = new std::shared_ptr<KSFileLog>();
    return *p;
}

std::shared_ptr<KSFileLog>& installedEventLog() {
    static auto* p = new std::shared_ptr<KSFileLog>();
    return *p;
}

// One lock per log file, shared by every KSFileLog writing that file.
std::mutex& lockForPath(const std::string& path) {
    static std::mutex mapMutex;
    static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>();
    std::lock_guard lock(mapMutex);
    // Entries are never erased and each mutex has its own allocation, so the returned reference
    // stays valid after mapMutex is released.
    auto& m = (*locks)[path];
    if (!m)
        m = std::make_unique<std::mutex>();
    return *m;
}

const std::string& versionText() {
    // Never destroyed: any thread may log while the process exits.
    static const std::string* version =
        new std::string(platform::Bundle::main()->shortVersionString());
    return *version;
}

double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

KSFileLog::KSFileLog(std::optional<std::string> filePath, uint64_t maximumFileSize)
    : maximumFileSize_(maximumFileSize) {
    if (filePath) {
        std::error_code ec;
        if (fs::is_directory(*filePath, ec)) {
            fs::path dir = fs::path(*filePath);
            // A trailing slash would make parent_path() name the folder itself. "/data/Logs/" is
            // first cut to "/data/Logs", so that the log becomes "/data/application.log" either
            // way.
            if (!dir.has_filename())
                dir = dir.parent_path();
            filePath = (dir.parent_path() / "application.log").string();
        }
    }
    filePath_ = std::move(filePath);
}

std::shared_ptr<KSFileLog> KSFileLog::initWithFileInDocument(std::optional<std::string> name) {
    return std::make_shared<KSFileLog>(
        platform::paths::join(platform::paths::documents(), name.value_or("default")));
}

void KSFileLog::setApplicationErrorLog(std::shared_ptr<KSFileLog> log) {
    std::lock_guard lock(installedMutex());
    installedErrorLog() = std::move(log);
}

void KSFileLog::setApplicationEventLog(std::shared_ptr<KSFileLog> log) {
    std::lock_guard lock(installedMutex());
    installedEventLog() = std::move(log);
}

std::shared_ptr<KSFileLog> KSFileLog::applicationErrorLog() {
    std::lock_guard lock(installedMutex());
    // The pointer is copied under the lock, so a caller's log lives on even if another thread
    // installs a new one meanwhile.
    return installedErrorLog();
}

std::shared_ptr<KSFileLog> KSFileLog::applicationEventLog() {
    std::lock_guard lock(installedMutex());
    return installedEventLog();
}

std::string KSFileLog::dateString(double secondsSince1970) {
    // Rounding down keeps the fraction positive before 1970 too: -0.25 is second -1 and 75
    // hundredths.
    double whole = std::floor(secondsSince1970);
    int hundredths = int((secondsSince1970 - whole) * 100.0);
    // A tiny negative time, such as -1e-20, leaves a fraction that rounds to exactly 1, which
    // would print as three digits.
    if (hundredths > 99)
        hundredths = 99;
    time_t t = time_t(whole);
    struct tm tm;
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    long offset = tm.tm_gmtoff;
    std::string zone;
    if (offset == 0) {
        zone = "Z";
    } else {
        // The sign is taken off first, since -1800 / 3600 is 0 and would lose it. An offset of
        // -12600 gives "-03:30".
        char sign = offset < 0 ? '-' : '+';
        long a = offset < 0 ? -offset : offset;
        zone = KSFormat("%c%02ld:%02ld", sign, a / 3600, (a / 60) % 60);
    }
    return KSFormat("%s.%02d%@", date, hundredths, zone);
}

// Ends without a line break because each entry begins with one.
std::string KSFileLog::bannerAt(double secondsSince1970) {
    return kStars + "\n" + KSFormat("Log File Created at %@  ", dateString(secondsSince1970)) +
           "\n" + kSupportLine + "\n" + kStars;
}

bool KSFileLog::createFileAndIntermediateDirectoryForPath(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::exists(folder, ec)) {
        // create_directories also answers false when the folder exists by now, for instance made
        // by another thread; only an error code means failure.
        if (!fs::create_directories(folder, ec) && ec)
            return false;
    }
    if (fs::exists(path, ec))
        return true;
    // O_EXCL leaves a file alone that another process created since the check, so it gets no
    // second banner; that case counts as success.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST;
    std::string banner = bannerAt(now());
    bool ok = platform::writeAllBytes(fd, banner.data(), banner.size());
    // close() stands first so that it runs even after a failed write, and it may itself report a
    // write error.
    ok = (::close(fd) == 0) && ok;
    return ok;
}

std::string KSFileLog::olderCopyPathOfPath(const std::string& path) {
    return path + ".1";
}

void KSFileLog::rollOverForEntryOfSize(const std::string& path, uint64_t entrySize) const {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0)
        return;
    const uint64_t limit = maximumFileSize();
    // With a limit of 10485760 and a file of 10485700 bytes, an entry of 60 still fits and one of
    // 61 rolls the file over. An entry above the limit is still written whole, to the fresh file.
    if (uint64_t(st.st_size) + entrySize <= limit)
        return;
    // rename() replaces the older copy in one step; should it fail, the file
    // goes on growing rather than losing entries.
    if (::rename(path.c_str(), olderCopyPathOfPath(path).c_str()) != 0)
        platform::consoleWriteLine(KSFormat("KSLog Can not roll over the log file: %@", path));
}

void KSFileLog::log(const std::string& text) {
    if (!filePath_)
        return;
    const std::string& path = *filePath_;
    // Held from the size check to the write. Otherwise two threads could both roll over, and the
    // second would replace the older copy with a nearly empty file.
    std::lock_guard lock(lockForPath(path));
    std::string entry = KSFormat("\n[%@][v%@]: %@", dateString(now()), versionText(), text);
    rollOverForEntryOfSize(path, entry.size());
    std::error_code ec;
    // After a rollover the path is free, so this is also where the fresh file gets its banner.
    if (!fs::exists(path, ec) && !createFileAndIntermediateDirectoryForPath(path))
        return;
    // There is no O_CREAT, so a file is not started here without its banner. O_APPEND writes at
    // the end even if another process has added to the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // Goes to the console only: KSLogError could come back to this path, whose lock this
        // thread already holds.
        platform::consoleWriteLine(KSFormat("KSLog Can not write to the log file: %@", path));
        return;
    }
    platform::writeAllBytes(fd, entry.data(), entry.size());
    ::close(fd);
}

uint64_t KSFileLog::fileSize() const {
    if (!filePath_)
        return 0;
    struct stat st;
    if (::stat(filePath_->c_str(), &st) != 0) {
        // No path lock is held here, so this may log even when the missing file is the error log's
        // own; the entry then creates it, while this call still answers 0.
        KSLogError("Error when get file size of :%@, %@", *filePath_, std::strerror(errno));
        return 0;
    }
    return uint64_t(st.st_size);
}

// Reads the current file only, without the rolled-over copy. A file that can not be opened gives
// no value, an empty one gives empty bytes.
std::optional<platform::Bytes> KSFileLog::contentOfFile() const {
    if (!filePath_)
        return std::nullopt;
    std::ifstream in(*filePath_, std::ios::binary);
    if (!in)
        return std::nullopt;
    return platform::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Without a name the file is "default". If both logs are set up that way they write to one file,
// and the lock by path keeps their entries apart.
void KSSetupApplicationEventLog(const std::optional<std::string>& name) {
    KSFileLog::setApplicationEventLog(KSFileLog::initWithFileInDocument(name));
}

void KSSetupApplicationErrorLog(const std::optional<std::string>& name) {
    KSFileLog::setApplicationErrorLog(KSFileLog::initWithFileInDocument(name));
}

std::optional<platform::Bytes> KSApplicationErrorLogContent() {
    auto log = KSFileLog::applicationErrorLog();
    return log ? log->contentOfFile() : std::nullopt;
}

std::optional<std::string> KSApplicationEventLogFilePath() {
    auto log = KSFileLog::applicationEventLog();
    return log ? log->filePath() : std::nullopt;
}

std::optional<std::string> KSApplicationErrorLogFilePath() {
    auto log = KSFileLog::applicationErrorLog();
    return log ? log->filePath() : std::nullopt;
}

namespace ks_detail {

// The log must not be null; KSLogError checks that. The console line comes first and appears even
// for a log without a path.
void logErrorText(const std::shared_ptr<KSFileLog>& log, std::string text) {
    if (text.empty())
        text = "[unknown error]";
    platform::consoleWriteLine(KSFormat("[KSLogError] >>>>>>>> %@", text));
    log->log(text);
}

void logEventText(const std::shared_ptr<KSFileLog>& log, const std::string& text) {
    platform::consoleWriteLine(KSFormat("[KSLog] %@", text));
    log->log(text);
}

void expectationFailed(const char* condition, const char* function, const char* file, int line) {
    std::string name = file ? file : "";
    // Keeps the part after the last slash: "src/a/b.cpp" is logged as "b.cpp".
    if (auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    KSLogError("Not meet expectation! (%s), function: %s, file %@, line %d.", condition, function,
               name, line);
}

} // namespace ks_detail
