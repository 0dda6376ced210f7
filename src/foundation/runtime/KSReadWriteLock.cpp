/*
 * Forwards each call to a POSIX read-write lock while isLockEnabled_ is true and otherwise reports
 * success at once. The flag also records whether rwLock_ is initialised, so it decides whether the
 * destructor destroys it.
 */
#include "foundation/runtime/KSReadWriteLock.h"

#include "foundation/log/KSFileLog.h"

KSReadWriteLock::KSReadWriteLock() : KSReadWriteLock(true) {}

// The flag starts as false, so true creates the lock here and false returns early, leaving rwLock_
// untouched.
KSReadWriteLock::KSReadWriteLock(bool lockEnable) {
    setLockEnable(lockEnable);
}

KSReadWriteLock::~KSReadWriteLock() {
    if (!isLockEnabled_)
        return;
    int code = pthread_rwlock_destroy(&rwLock_);
    if (code != 0)
        KSLogError("destry read write lock with error: %d", code);
}

void KSReadWriteLock::setLockEnable(bool lockEnable) {
    if (isLockEnabled_ == lockEnable)
        return;
    if (lockEnable) {
        // A lock that cannot be created leaves the object switched off
        // rather than locking an uninitialised lock.
        isLockEnabled_ = pthread_rwlock_init(&rwLock_, nullptr) == 0;
    } else {
        pthread_rwlock_destroy(&rwLock_);
        isLockEnabled_ = false;
    }
}

int32_t KSReadWriteLock::lockForRead() {
    return isLockEnabled_ ? pthread_rwlock_rdlock(&rwLock_) : 0;
}

int32_t KSReadWriteLock::lockForWrite() {
    return isLockEnabled_ ? pthread_rwlock_wrlock(&rwLock_) : 0;
}

int32_t KSReadWriteLock::unlock() {
    return isLockEnabled_ ? pthread_rwlock_unlock(&rwLock_) : 0;
}

// A non-zero status of any kind, not just a busy lock, counts as not taken; unlock only after
// true.
bool KSReadWriteLock::tryReadLock() {
    return !isLockEnabled_ || pthread_rwlock_tryrdlock(&rwLock_) == 0;
}

bool KSReadWriteLock::tryWriteLock() {
    return !isLockEnabled_ || pthread_rwlock_trywrlock(&rwLock_) == 0;
}
