// New item ids for a long run of adds (an importer's rows), taken from the
// store's item sequence in blocks for as long as the scope lasts.

#pragma once

#include <cstdint>

#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"

class TRItemIDLease {
public:
    static constexpr uint32_t kItemSequenceID = 1;

    explicit TRItemIDLease(TRUserDataDAO& dao) : dao_(dao) {
        dao_.beginSequenceLeaseOfID(kItemSequenceID);
    }
    // Not ended (a failed or cancelled run): the next free id is still
    // stored when it can be, as adds one by one would have left it where no
    // rollback follows; failing that the block's end stays, past every id.
    ~TRItemIDLease() {
        if (!ended_)
            dao_.endSequenceLease(nullptr);
    }
    TRItemIDLease(const TRItemIDLease&) = delete;
    TRItemIDLease& operator=(const TRItemIDLease&) = delete;

    // Stores the next free id, as the adds one by one would have left it.
    bool end(KSError* error) {
        ended_ = true;
        return dao_.endSequenceLease(error);
    }

private:
    TRUserDataDAO& dao_;
    bool ended_ = false;
};
