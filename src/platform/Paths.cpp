/*
 * Works out the program's folders from environment variables and from the place of the executable.
 * The data folders build on one another: caches and preferences on library, and library, documents
 * and temporary on home. Their variables are read again on every call, so a change takes effect at
 * the next one, while the result of the search for the bundle folder is kept.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::paths {

namespace {

std::string ensured(const std::string& path) {
    std::error_code ec;
    // The error goes unreported: the path is returned even when the folder could not be made.
    fs::create_directories(path, ec);
    return path;
}

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

} // namespace

std::string join(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    bool aSlash = a.back() == '/';
    bool bSlash = b.front() == '/';
    // Joining "/a/" and "/b" drops one of the two slashes and gives "/a/b".
    if (aSlash && bSlash)
        return a + b.substr(1);
    if (aSlash || bSlash)
        return a + b;
    return a + "/" + b;
}

std::string home() {
    std::string h = envOrEmpty("TERVIO_HOME");
    if (h.empty()) {
        std::string xdg = envOrEmpty("XDG_DATA_HOME");
        if (xdg.empty()) {
            std::string user = envOrEmpty("HOME");
            // Without HOME the folder is relative to the working directory:
            // "./.local/share/tervio".
            xdg = join(user.empty() ? "." : user, ".local/share");
        }
        h = join(xdg, "tervio");
    }
    // The size test keeps a home of "/" from being trimmed to nothing.
    while (h.size() > 1 && h.back() == '/')
        h.pop_back();
    return ensured(h);
}

std::string documents() {
    return ensured(join(home(), "Documents"));
}
std::string library() {
    return ensured(join(home(), "Library"));
}
std::string caches() {
    return ensured(join(library(), "Caches"));
}
std::string preferences() {
    return ensured(join(library(), "Preferences"));
}
std::string temporary() {
    return ensured(join(home(), "tmp"));
}

std::string executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path(ec).string();
    return exe.parent_path().string();
}

namespace {

std::string searchBundleBesideExecutable() {
    fs::path dir = executableDirectory();
    // Looks in the executable's own folder and at most five levels above it.
    for (int i = 0; i < 6 && !dir.empty(); ++i) {
        std::error_code ec;
        if (fs::exists(dir / "resources" / "Info.json", ec))
            return (dir / "resources").string();
        // The root folder is its own parent, so the climb ends there.
        if (dir == dir.parent_path())
            break;
        dir = dir.parent_path();
    }
    // Nothing was found: the answer is the folder beside the executable, whether or not it exists.
    return (fs::path(executableDirectory()) / "resources").string();
}

} // namespace

std::string bundle() {
    std::string b = envOrEmpty("TERVIO_BUNDLE");
    if (!b.empty())
        return b;
    // The executable does not move while it runs: search once. Never
    // destroyed: tasks still loading images while the process exits read it.
    static const std::string* found = new std::string(searchBundleBesideExecutable());
    return *found;
}

} // namespace platform::paths
