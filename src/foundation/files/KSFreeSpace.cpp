/*
 * Keeps a process-wide account of disk space promised to copies still running. Free space comes
 * from fstatvfs, less the sum of the ledger's holds on the same device, and must cover the
 * footprint plus the margin; a fit adds a hold whose id the returned object carries. didWrite
 * shrinks that hold and the destructor erases it. All of this runs under the ledger's one mutex,
 * so the sum cannot change between measuring and adding the new hold.
 */
#include "foundation/files/KSFreeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "platform/Format.h"

namespace {

struct FreeSpaceHold {
    dev_t device = 0;
    uint64_t bytes = 0;
};

// Ids start at 1, so the id 0 of a reservation that holds nothing never names an entry.
struct FreeSpaceLedger {
    std::mutex mutex;
    std::map<uint64_t, FreeSpaceHold> holds;
    uint64_t nextID = 1;
};

FreeSpaceLedger& freeSpaceLedger() {
    static auto* ledger = new FreeSpaceLedger; // lives for the whole process
    return *ledger;
}

// Under the ledger's lock.
uint64_t freeSpaceHeldOn(const FreeSpaceLedger& ledger, dev_t device) {
    uint64_t held = 0;
    // The sum stops at UINT64_MAX; if it wrapped to a small number, a fully promised disk would
    // look free.
    for (const auto& [id, hold] : ledger.holds)
        if (hold.device == device)
            held = hold.bytes > UINT64_MAX - held ? UINT64_MAX : held + hold.bytes;
    return held;
}

uint64_t freeSpaceSaturatingAdd(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// What a file of `bytes` takes of a disk of `block`-sized blocks: whole
// blocks and one more for its records.
uint64_t freeSpaceFootprint(uint64_t bytes, uint64_t block) {
    if (block == 0)
        block = 4096;
    // With 4096-byte blocks, 10000 bytes give 2 + 1 = 3 blocks (12288), 8192 bytes also give 3,
    // and an empty file gives 1.
    uint64_t blocks = bytes / block + 1;
    return blocks > UINT64_MAX / block ? UINT64_MAX : blocks * block;
}

std::string freeSpaceSize(uint64_t bytes) {
    return KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(bytes, 1, 0)
        .value_or(KSFormat("%llu bytes", (unsigned long long)bytes));
}

} // namespace

std::string KSFreeSpaceShortage::description() const {
    std::string text =
        KSFormat("it needs %@ free, %@ left", freeSpaceSize(needed), freeSpaceSize(left));
    if (heldByOthers > 0)
        text += KSFormat(" beside %@ for other files being copied", freeSpaceSize(heldByOthers));
    return text;
}

std::unique_ptr<KSFreeSpaceReservation>
KSFreeSpaceReservation::reserveOnDiskOf(int fd, uint64_t bytes, uint64_t margin,
                                        KSFreeSpaceShortage* shortage) {
    struct stat info {};
    FreeSpaceLedger& ledger = freeSpaceLedger();
    // Measured under the lock: a copy that measures after another reserved
    // sees what that one holds.
    std::lock_guard<std::mutex> lock(ledger.mutex);
    struct statvfs disk {};
    if (::fstat(fd, &info) != 0 || ::fstatvfs(fd, &disk) != 0)
        return std::make_unique<KSFreeSpaceReservation>(0, false);
    const uint64_t free = uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize);
    const uint64_t footprint = freeSpaceFootprint(bytes, disk.f_frsize);
    const uint64_t held = freeSpaceHeldOn(ledger, info.st_dev);
    // Holds can exceed the free space when something else fills the disk, and the unsigned
    // subtraction would then wrap to a huge number.
    const uint64_t left = free > held ? free - held : 0;
    const uint64_t needed = freeSpaceSaturatingAdd(footprint, margin);
    if (left < needed) {
        if (shortage)
            *shortage = KSFreeSpaceShortage{needed, left, held};
        return nullptr;
    }
    const uint64_t id = ledger.nextID++;
    // The margin is tested but not held, so copies share one margin. With 100 MB free and a margin
    // of 8, two copies of about 40 MB fit (48 of 100, then 48 of 60); a third finds 20 and is
    // refused.
    ledger.holds[id] = FreeSpaceHold{info.st_dev, footprint};
    return std::make_unique<KSFreeSpaceReservation>(id, true);
}

std::unique_ptr<KSFreeSpaceReservation>
KSFreeSpaceReservation::reserveBelow(const std::string& folder, uint64_t bytes, uint64_t margin,
                                     KSFreeSpaceShortage* shortage) {
    std::string existing = folder;
    int fd = -1;
    // Any failure to open moves one folder up, until parentPath gives nothing new.
    while ((fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        std::string parent = ks_files::parentPath(existing);
        if (parent.empty() || parent == existing)
            return std::make_unique<KSFreeSpaceReservation>(0, false);
        existing = parent;
    }
    auto reservation = reserveOnDiskOf(fd, bytes, margin, shortage);
    ::close(fd);
    return reservation;
}

KSFreeSpaceReservation::~KSFreeSpaceReservation() {
    if (!holds_)
        return;
    FreeSpaceLedger& ledger = freeSpaceLedger();
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.holds.erase(id_);
}

void KSFreeSpaceReservation::didWrite(uint64_t bytes) {
    if (!holds_)
        return;
    FreeSpaceLedger& ledger = freeSpaceLedger();
    std::lock_guard<std::mutex> lock(ledger.mutex);
    auto it = ledger.holds.find(id_);
    // Writing more than was reserved stops at zero, and the entry stays until the destructor
    // erases it.
    if (it != ledger.holds.end())
        it->second.bytes = it->second.bytes > bytes ? it->second.bytes - bytes : 0;
}
