#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Shared libraries the program opens when it first calls into them rather
// than at exec: the dynamic loader's work for a large library (the web
// engine, the GIS formats, the video codecs) costs a start-up a tenth of a
// second or more each, before the first window can be drawn, for features
// most starts never touch. Opened once, never closed; safe from any thread.
class LibraryOnFirstUse {
public:
    // `sonames`: the libraries' names the linker would record, ':' between
    // them; a symbol is looked for in each in turn (and in what each needs).
    explicit LibraryOnFirstUse(const char* sonames);

    // The address of the function or object `name`. A library that cannot be
    // opened, or lacks the symbol, is an installation fault the program
    // cannot go on from: the process ends with a message naming both.
    void* symbol(const char* name) const;

private:
    std::vector<std::string> sonames_;
    std::vector<void*> handles_;
};

// The functions a program calls in such libraries, by their index in
// `names`: the libraries are opened at the first call for any of them, each
// address looked up once.
class LibraryFunctionsOnFirstUse {
public:
    LibraryFunctionsOnFirstUse(const char* sonames, std::span<const char* const> names);

    void* address(size_t index);

private:
    const char* sonames_;
    std::span<const char* const> names_;
    std::once_flag opened_;
    std::unique_ptr<LibraryOnFirstUse> library_;
    std::unique_ptr<std::atomic<void*>[]> addresses_;
};

} // namespace platform

// Defines `void* function(Enum index)`: the address of the function of
// X-macro `list` (a list of names) at `index`, the libraries `sonames`
// opened on the first call. The names are spelled by the preprocessor's #,
// which never expands the names a header redirects to these addresses.
#define PLATFORM_LIBRARY_FUNCTION_NAME(name) #name,
#define PLATFORM_LIBRARY_FUNCTIONS_ON_FIRST_USE(function, Enum, count, list, sonames)             \
    void* function(Enum index) {                                                                   \
        static constexpr const char* names[] = {list(PLATFORM_LIBRARY_FUNCTION_NAME)};             \
        static_assert(std::size(names) == count);                                                  \
        /* Never destroyed: threads may still call in while the process exits. */                \
        static auto* functions = new ::platform::LibraryFunctionsOnFirstUse(sonames, names);       \
        return functions->address(index);                                                         \
    }
