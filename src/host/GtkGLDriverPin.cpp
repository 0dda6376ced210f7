// Under the leak checker the GL driver stays loaded for the whole process.
//
// Mesa's driver keeps blocks it allocated in its own static data. The
// toolkit loads it while opening the display (probing one GL interface,
// letting it go, then loading it again for another) and a web view's
// engine loads it for its own GL display; each unloads it again when it is
// done, also on the way out. Once the driver is unmapped its statics are
// no roots any more, so what they held is reported as leaked from a frame
// that no longer has a module: a report about the driver, not about us,
// that no suppression by library name can match. Loading the driver once
// more, never to be unloaded, before any of this keeps those blocks
// reachable as they are in a normal run; the leak check still sees every
// block of ours. The GL interface libraries the toolkit opens and closes
// around the driver (the dispatching front ends and Mesa's vendor libraries
// behind them, whose statics hold per-display data the same way) are kept
// so too: the web engine, loaded only when a page is first shown, no longer
// holds them from the start.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/GtkHostInternal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TERVIO_HOST_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TERVIO_HOST_LEAK_CHECKED 1
#endif

namespace platform::host {

namespace {

// The folders Mesa's loader takes its drivers from: those the environment
// names, else the system's own.
std::vector<std::string> glDriverFolders() {
    std::vector<std::string> folders;
    if (const char* named = std::getenv("LIBGL_DRIVERS_PATH"); named && *named) {
        std::string all = named;
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos)
                end = all.size();
            if (end > start)
                folders.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    folders.push_back(TERVIO_HOST_GL_DRIVER_FOLDER);
    return folders;
}

// The GL interface libraries: the dispatching front ends and the vendor
// libraries they load; those not installed are left out.
constexpr const char* kGLInterfaceLibraries[] = {"libEGL.so.1",      "libGLX.so.0",
                                                 "libGL.so.1",       "libEGL_mesa.so.0",
                                                 "libGLX_mesa.so.0", "libgbm.so.1"};

} // namespace

void hostKeepGLDriversLoaded() {
#if TERVIO_HOST_LEAK_CHECKED
    static bool done = false;
    if (done)
        return;
    done = true;
    // The drivers of one Mesa are links to one file: one load holds them all.
    std::set<std::pair<dev_t, ino_t>> loaded;
    for (const std::string& folder : glDriverFolders()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string path = entry.path().string();
            if (path.size() < 7 || path.compare(path.size() - 7, 7, "_dri.so") != 0)
                continue;
            struct stat info {};
            if (stat(path.c_str(), &info) != 0 || !loaded.insert({info.st_dev, info.st_ino}).second)
                continue;
            // Never closed: the handle stands for the process's own hold.
            dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        }
    }
    for (const char* library : kGLInterfaceLibraries)
        dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
#endif
}

} // namespace platform::host
