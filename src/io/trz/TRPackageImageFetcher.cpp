#include "io/trz/TRPackageImageFetcher.h"

#include <exception>

#include "foundation/log/KSFileLog.h"
#include "foundation/zip/KSZipArchive.h"
#include "store/files/TRUserDataDirManager.h"

TRPackageImageFetcher::TRPackageImageFetcher(const std::string& packagePath,
                                             const std::string& password,
                                             const std::string& workFolder)
    : workFolder_(workFolder) {
    try {
        thread_ = std::thread(&TRPackageImageFetcher::run, this, packagePath, password);
    } catch (const std::exception& e) {
        // No thread: every photo is left to the asker.
        KSLogError("No thread to take out a package's photos: %@", std::string(e.what()));
        std::lock_guard<std::mutex> lock(mutex_);
        listed_ = true;
    }
}

TRPackageImageFetcher::~TRPackageImageFetcher() {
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
    if (entry->second == State::Waiting)
        entry->second = State::Left; // the asker takes it out
    changed_.wait(lock, [&] { return entry->second != State::Taking; });
    return entry->second == State::Taken;
}

void TRPackageImageFetcher::run(std::string packagePath, std::string password) {
    std::vector<std::string> order;
    std::shared_ptr<KSZipArchive> archive;
    try {
        KSError error;
        archive = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(
            packagePath, password, true, &error);
        std::string folder = std::string(TRUserDataDirImageFolder) + "/";
        if (archive)
            for (std::string& name : archive->entryNames())
                if (name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
                    name.find('/', folder.size()) == std::string::npos)
                    order.push_back(std::move(name));
    } catch (const std::exception& e) {
        KSLogError("The package's photos could not be listed: %@", std::string(e.what()));
        order.clear();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& name : order)
            entries_.emplace(name, State::Waiting);
        listed_ = true;
    }
    changed_.notify_all();
    for (const std::string& name : order) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            State& state = entries_[name];
            if (stop_ || state != State::Waiting)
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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_[name] = taken ? State::Taken : State::Left;
        }
        changed_.notify_all();
    }
    if (archive)
        archive->close();
}
