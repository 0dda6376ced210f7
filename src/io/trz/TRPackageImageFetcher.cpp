/*
 * Takes the photos of an archive out on a worker thread while the importing thread asks for them
 * by name. The two sides meet in entries_, guarded by mutex_: the worker moves an entry from
 * Waiting to Taking and then to Taken or Left, while an ask moves a Waiting entry to Left, which
 * the worker skips. Asks block until the worker has published its list, and changed_ wakes them
 * then and after each photo it has tried.
 */
#include "io/trz/TRPackageImageFetcher.h"

#include <exception>
#include <sys/statvfs.h>
#include <utility>

#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/zip/KSZipArchive.h"
#include "store/files/TRUserDataDirManager.h"

TRPackageImageFetcher::TRPackageImageFetcher(const std::string& packagePath,
                                             const std::string& password,
                                             const std::string& workFolder)
    : workFolder_(workFolder) {
    try {
        // Started in the body, once every other member is built, since run() uses them at once;
        // std::thread keeps its own copies of the two strings.
        thread_ = std::thread(&TRPackageImageFetcher::run, this, packagePath, password);
    } catch (const std::exception& e) {
        // No thread: every photo is left to the asker.
        KSLogError("No thread to take out a package's photos: %@", std::string(e.what()));
        std::lock_guard<std::mutex> lock(mutex_);
        // With listed_ set and entries_ empty, each ask returns false at once instead of waiting
        // forever.
        listed_ = true;
    }
}

TRPackageImageFetcher::~TRPackageImageFetcher() {
    // The flag also reaches the unzip call in run(), so the join need not wait for a whole large
    // photo.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool TRPackageImageFetcher::fetched(const std::string& entryName) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return listed_; });
    auto entry = entries_.find(entryName);
    if (entry == entries_.end())
        return false;
    // Claimed under the lock the worker takes for its own check, so just one side gets the photo.
    if (entry->second == State::Waiting)
        entry->second = State::Left; // the asker takes it out
    changed_.wait(lock, [&] { return entry->second != State::Taking; });
    return entry->second == State::Taken;
}

bool TRPackageImageFetcher::roomAhead(uint64_t size) const {
    struct statvfs disk;
    if (::statvfs(workFolder_.c_str(), &disk) != 0)
        return false;
    uint64_t free = uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize);
    // The first test keeps the unsigned subtraction from wrapping. With 300 MiB free and the 256
    // MiB margin, a photo of 44 MiB fits and one of 45 MiB does not.
    return free >= kFetchMargin && free - kFetchMargin >= size;
}

void TRPackageImageFetcher::run(std::string packagePath, std::string password) {
    std::vector<std::pair<std::string, uint64_t>> order;
    std::shared_ptr<KSZipArchive> archive;
    try {
        KSError error;
        archive = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(
            packagePath, password, true, &error);
        std::string folder = std::string(TRUserDataDirImageFolder) + "/";
        if (archive)
            for (auto& entry : archive->entryNamesAndSizes()) {
                const std::string& name = entry.first;
                // Only direct children pass: for a folder "f", "f/a" does, but "f/" and "f/a/b" do
                // not.
                if (name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
                    name.find('/', folder.size()) == std::string::npos)
                    order.push_back(std::move(entry));
            }
    } catch (const std::exception& e) {
        KSLogError("The package's photos could not be listed: %@", std::string(e.what()));
        order.clear();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : order)
            entries_.emplace(entry.first, State::Waiting);
        listed_ = true;
    }
    changed_.notify_all();
    for (const auto& [name, size] : order) {
        // Photos taken ahead leave the disk a margin for the rows: on a
        // nearly full disk the rest come only as the import asks for them.
        if (stop_ || !roomAhead(size))
            break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            State& state = entries_[name];
            // Left by an ask, or a name listed twice whose first turn is over.
            if (state != State::Waiting)
                continue;
            state = State::Taking;
        }
        bool taken = false;
        try {
            KSError error;
            taken = archive->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
                name, workFolder_, nullptr, &stop_, &error);
        } catch (const std::exception& e) {
            KSLogError("A package's photo %@ could not be taken out: %@", name,
                       std::string(e.what()));
        }
        // The store syncs each photo it takes at its commit: the writing to
        // the disk starts now, while the rows are copied, and the commit
        // then waits for little.
        if (auto target = KSZipArchive::targetPathOfEntryName(workFolder_, name); taken && target)
            KSFileStartWritebackOfFileAtPath(*target);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_[name] = taken ? State::Taken : State::Left;
        }
        changed_.notify_all();
    }
    if (archive)
        archive->close();
}
