#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A word of a command line that takes no value and sets a flag.
struct TRCommandLineFlag {
    std::string_view name;
    bool* set;
};

enum class TRCommandLineRead {
    Failed, // *message says why
    Flag,   // a flag was set
    Valued, // *name and *value hold an option and its value
};

// Reads the option at arguments[*index]: one of `flags`, or one of
// `valuedNames` with its value after "=" in the same word ("--size=8x6") or
// as the next word ("--size 8x6"), which *index then moves past. Only words
// starting "--" split at "="; a flag given a value, any other word, and a
// valued option at the end of the line fail.
TRCommandLineRead TRCommandLineReadOption(const std::vector<std::string>& arguments, size_t* index,
                                          std::initializer_list<TRCommandLineFlag> flags,
                                          std::initializer_list<std::string_view> valuedNames,
                                          std::string* name, std::string* value,
                                          std::string* message);
