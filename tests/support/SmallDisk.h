#pragma once

// A small disk of the test's own: a tmpfs of a given size mounted on a
// folder (which needs root; tests skip without it), and a watch on its free
// space while something runs, so a test sees whether anything was written
// at all, not only what is left at the end.

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace tervio::test {

class SmallDisk {
public:
    SmallDisk(const std::string& folder, uint64_t bytes) : folder_(folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return why_; }
    uint64_t freeBytes() const {
        struct statvfs fs {};
        if (::statvfs(folder_.c_str(), &fs) != 0)
            return 0;
        return uint64_t(fs.f_bavail) * fs.f_frsize;
    }

    // The least free space seen, every 100 µs, while the watch lives.
    class Watch {
    public:
        explicit Watch(const SmallDisk& disk) : disk_(disk), least_(disk.freeBytes()) {
            thread_ = std::thread([this] {
                while (!stop_) {
                    uint64_t now = disk_.freeBytes();
                    if (now < least_)
                        least_ = now;
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
        }
        ~Watch() { stop(); }
        uint64_t stop() {
            stop_ = true;
            if (thread_.joinable())
                thread_.join();
            return least_;
        }

    private:
        const SmallDisk& disk_;
        std::atomic<uint64_t> least_;
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace tervio::test
