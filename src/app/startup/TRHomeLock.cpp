/*
 * Guards the home folder with a kernel lock on an open file: the lock lives as long as the
 * descriptor in fd_, so closing that descriptor is the whole release. The lock file stays on disk,
 * and its presence alone means nothing.
 */
#include "app/startup/TRHomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Format.h"
#include "platform/Paths.h"

TRHomeLock::~TRHomeLock() {
    unlock();
}

std::string TRHomeLock::lockFilePath() {
    return platform::paths::join(platform::paths::home(), "tervio.lock");
}

std::string TRHomeLock::heldByAnotherMessage() {
    return KSFormat("another program runs on the home folder %@; only one can use a home at a "
                    "time",
                    platform::paths::home());
}

bool TRHomeLock::lockForMode(std::string* failure) {
    switch (lock(failure)) {
    case Result::Held:
        return true;
    case Result::HeldByAnother:
        *failure = heldByAnotherMessage();
        return false;
    case Result::Failed:
        return false;
    }
    return false;
}

TRHomeLock::Result TRHomeLock::lock(std::string* failure) {
    // Drops a lock this object already has, so a repeated call leaks no descriptor; another
    // process may take the home in between.
    unlock();
    std::string home = platform::paths::home();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (ec) {
        *failure = KSFormat("cannot make the home folder %@: %@", home, ec.message());
        return Result::Failed;
    }
    std::string path = lockFilePath();
    // Without O_CLOEXEC, a program started by exec would inherit the descriptor and keep the home
    // locked after this process ends.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        int code = errno;
        *failure = KSFormat("the home folder %@ cannot be written: %s", home, std::strerror(code));
        return Result::Failed;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return Result::Held;
    // Saved first, since close may overwrite errno.
    int code = errno;
    ::close(fd_);
    fd_ = -1;
    // The one result that leaves `failure` unset; lockForMode fills it in.
    if (code == EWOULDBLOCK)
        return Result::HeldByAnother;
    *failure = KSFormat("cannot lock %@: %s", path, std::strerror(code));
    return Result::Failed;
}

void TRHomeLock::unlock() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
