#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Room on a disk for files copied onto it while others are copied too.
// Each copy reserves what it will write before its first byte, in one
// process-wide ledger under one lock, gives back what it wrote as it goes
// (the disk counts that itself) and the rest when it ends. A copy's room is
// the disk's free space less what the copies running beside it are still to
// write: copies confirmed together cannot each take the room kept spare.

// What copies leave free on the disk beside the live data they join: the
// store's journal and its next commit must still fit.
constexpr uint64_t KSFreeSpaceSpareBytes = 8u << 20;

// What a copy that did not fit asked for and found: the bytes it needed
// free (the file in whole blocks, with the margin kept spare) and the bytes
// left for it (the free space less what other copies still write).
struct KSFreeSpaceShortage {
    uint64_t needed = 0;
    uint64_t left = 0;
    // Bytes other copies held of the free space when it was measured.
    uint64_t heldByOthers = 0;

    // "it needs 8.0 MB free, 5.9 MB left" (binary units, "." in every
    // locale), and what other copies held when there were any.
    std::string description() const;
};

class KSFreeSpaceReservation {
public:
    // Reserves room for `bytes` on the disk of the open file or folder `fd`
    // with `margin` bytes left free beside everything reserved; nothing when
    // the disk cannot hold them, `shortage` then says why. A disk that
    // cannot be measured answers a reservation that holds nothing: the
    // writes will tell.
    static std::unique_ptr<KSFreeSpaceReservation>
    reserveOnDiskOf(int fd, uint64_t bytes, uint64_t margin, KSFreeSpaceShortage* shortage);
    // The same for the disk holding `folder`, or the nearest folder above
    // it that exists.
    static std::unique_ptr<KSFreeSpaceReservation> reserveBelow(const std::string& folder,
                                                                uint64_t bytes, uint64_t margin,
                                                                KSFreeSpaceShortage* shortage);

    // Gives back what is left of the reservation.
    ~KSFreeSpaceReservation();
    KSFreeSpaceReservation(const KSFreeSpaceReservation&) = delete;
    KSFreeSpaceReservation& operator=(const KSFreeSpaceReservation&) = delete;

    // `bytes` more were written: the disk's free space counts them now.
    void didWrite(uint64_t bytes);

    KSFreeSpaceReservation(uint64_t id, bool holds) : id_(id), holds_(holds) {}

private:
    uint64_t id_;
    bool holds_;
};
