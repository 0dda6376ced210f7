/*
 * Opens shared libraries with dlopen and finds symbols in them, ending the process when either
 * step fails. LibraryOnFirstUse opens its whole list on construction. LibraryFunctionsOnFirstUse
 * puts that off until the first call of address, then keeps each address it finds in an atomic
 * slot, where null means not looked up yet.
 */
#include "platform/LibraryOnFirstUse.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

[[noreturn]] void libraryCannotBeUsed(const std::string& what, const char* reason) {
    std::fprintf(stderr, "tervio: %s: %s\n", what.c_str(), reason ? reason : "unknown reason");
    std::fflush(stderr);
    std::abort();
}

} // namespace

LibraryOnFirstUse::LibraryOnFirstUse(const char* sonames) {
    const std::string all = sonames ? sonames : "";
    // For "a.so::b.so", start goes 0, 5, 6 and then 11, which is past the length of 10 and ends
    // the loop; the empty part at 5 is skipped.
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        if (end > start)
            sonames_.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& soname : sonames_) {
        // Local: the library's symbols stay out of the global scope, so it
        // can never take the place of a symbol another library already
        // bound. Never unloaded: objects and types it registered live on.
        void* handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle)
            libraryCannotBeUsed("cannot open " + soname, dlerror());
        handles_.push_back(handle);
    }
}

void* LibraryOnFirstUse::symbol(const char* name) const {
    for (void* handle : handles_) {
        // Clears any older error, so that the message below reports this lookup.
        dlerror();
        if (void* address = dlsym(handle, name))
            return address;
    }
    std::string names;
    for (const std::string& soname : sonames_)
        names += (names.empty() ? "" : ", ") + soname;
    libraryCannotBeUsed(std::string("no ") + name + " in " + names, dlerror());
}

// Neither the text of sonames nor the array behind names is copied, so both must outlive this
// object.
LibraryFunctionsOnFirstUse::LibraryFunctionsOnFirstUse(const char* sonames,
                                                       std::span<const char* const> names)
    : sonames_(sonames), names_(names),
      addresses_(std::make_unique<std::atomic<void*>[]>(names.size())) {}

void* LibraryFunctionsOnFirstUse::address(size_t index) {
    void* known = addresses_[index].load(std::memory_order_acquire);
    if (known)
        return known;
    // Concurrent first callers wait here until one of them has opened the libraries, so library_
    // is set for all of them.
    std::call_once(opened_, [this] { library_ = std::make_unique<LibraryOnFirstUse>(sonames_); });
    void* found = library_->symbol(names_[index]);
    addresses_[index].store(found, std::memory_order_release);
    return found;
}

} // namespace platform
