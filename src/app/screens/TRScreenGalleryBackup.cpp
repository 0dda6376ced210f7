#include "app/screens/TRScreenGalleryBackup.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupAndRestoreViewController.h"

using namespace platform;

namespace {

void backupGalleryWriteFile(const std::filesystem::path& path, size_t size, int hoursAgo) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'b');
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::hours(hoursAgo));
}

// The backups the picture lists are the gallery's own, in a home kept for
// the rest of the run: never a person's Documents.
void backupGalleryUseOwnHome() {
    static auto* home = [] {
        auto* made = new TRScreenGalleryTemporaryHome("tervio-screens-backup-");
        const std::filesystem::path documents = paths::documents();
        backupGalleryWriteFile(documents / "20240131_153000.trr", 2400000, 2);
        backupGalleryWriteFile(documents / "Old" / "20231224_090000.trr", 1800000, 24 * 40);
        return made;
    }();
    (void)home;
}

} // namespace

namespace TRScreenGalleryBackup {

void estimating(View& root, TestDriver& driver) {
    backupGalleryUseOwnHome();
    // The walk reports a running sum and then holds until the screen goes,
    // so the picture shows the estimate in progress.
    TRBackupAndRestoreViewController::setSizeWalkerForTesting(
        [](const std::string&, const KSQuitFlag* quit, const KSDirectorySizeBlock& block) {
            const uint64_t sum = 13000000;
            block(sum);
            while (!quit->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sum;
        });
    auto screen = TRBackupAndRestoreViewController::viewController();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.settle();
    driver.advance(0.5);
    TRBackupAndRestoreViewController::setSizeWalkerForTesting(nullptr);
}

} // namespace TRScreenGalleryBackup
