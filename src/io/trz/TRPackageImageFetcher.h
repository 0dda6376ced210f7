#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/KSFileUtilities.h"

// The photos of a package taken out of its archive on a thread of their
// own while the import copies the rows: a package's photos are most of its
// bytes, and the rows do not wait for them until the import asks for each.
// The fetcher reads the archive through a reader of its own, in the
// archive's order, into the import's work folder; an ask for a photo it is
// taking out waits for it, and a photo it has not started on is left to
// the asker (who takes it out as before), so no photo is taken out twice.
class TRPackageImageFetcher {
public:
    // Starts on the photos (entries of the store's image folder) of the
    // archive at `packagePath`, read with `password`.
    TRPackageImageFetcher(const std::string& packagePath, const std::string& password,
                          const std::string& workFolder);
    // Stops: the photo being taken out is cancelled (and removed).
    ~TRPackageImageFetcher();
    TRPackageImageFetcher(const TRPackageImageFetcher&) = delete;
    TRPackageImageFetcher& operator=(const TRPackageImageFetcher&) = delete;

    // Whether the entry is in the work folder, taken out whole by the
    // fetcher (waited for while it is being taken out). False when the
    // asker is to take it out itself: not started on (then never by the
    // fetcher), failed, or no photo of the archive.
    bool fetched(const std::string& entryName);

private:
    enum class State { Waiting, Taking, Taken, Left };
    // What the disk keeps free beyond the photos taken ahead.
    static constexpr uint64_t kFetchMargin = uint64_t(256) << 20;
    void run(std::string packagePath, std::string password);
    bool roomAhead(uint64_t size) const;

    std::string workFolder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, State> entries_;
    // Set before the entries are known: until then every ask waits.
    bool listed_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
