#pragma once

#include <cstdint>

#include <pthread.h>

// A many-readers, one-writer lock that can be switched off, in which case
// every call succeeds at once without locking. It is the POSIX lock with
// default attributes: not recursive (a thread must not take it again while
// holding it); a writer excludes readers and other writers; readers share it.
// Every lockForRead or lockForWrite is paired with one unlock on the same
// thread. Switch it on or off only while no thread holds or waits for it.
class KSReadWriteLock {
public:
    KSReadWriteLock();
    explicit KSReadWriteLock(bool lockEnable);
    ~KSReadWriteLock();
    KSReadWriteLock(const KSReadWriteLock&) = delete;
    KSReadWriteLock& operator=(const KSReadWriteLock&) = delete;

    bool isLockEnabled() const { return isLockEnabled_; }
    // No change when the flag already has that value; switching on creates
    // the POSIX lock, switching off destroys it.
    void setLockEnable(bool lockEnable);

    // The POSIX status (0 for success); 0 without locking when disabled.
    int32_t lockForRead();
    int32_t lockForWrite();
    int32_t unlock();
    // True when disabled, else whether the lock was taken at once.
    bool tryReadLock();
    bool tryWriteLock();

private:
    bool isLockEnabled_ = false;
    pthread_rwlock_t rwLock_;
};
