/*
 * Reads one option of a command line per call: it splits the word, tries the flags, then the
 * valued names, and reports a failure through the message. The caller steps *index on between
 * calls.
 */
#include "app/options/TRCommandLineOption.h"

#include <optional>

#include "platform/Format.h"

TRCommandLineRead TRCommandLineReadOption(const std::vector<std::string>& arguments, size_t* index,
                                          std::initializer_list<TRCommandLineFlag> flags,
                                          std::initializer_list<std::string_view> valuedNames,
                                          std::string* name, std::string* value,
                                          std::string* message) {
    // *index must be within the arguments; it isn't checked here.
    const std::string& word = arguments[*index];
    *name = word;
    std::optional<std::string> given;
    // "--size=8x6" gives the name "--size" and the value "8x6". "--size=" gives an empty value,
    // which still counts as given.
    if (size_t equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos) {
        given = word.substr(equals + 1);
        name->resize(equals);
    }
    for (const auto& flag : flags) {
        if (*name != flag.name)
            continue;
        if (given) {
            *message = KSFormat("%@ takes no value", *name);
            return TRCommandLineRead::Failed;
        }
        *flag.set = true;
        return TRCommandLineRead::Flag;
    }
    bool known = false;
    for (std::string_view valued : valuedNames)
        known = known || *name == valued;
    if (!known) {
        *message = KSFormat("unknown argument %@", word);
        return TRCommandLineRead::Failed;
    }
    if (!given) {
        if (*index + 1 >= arguments.size()) {
            *message = KSFormat("%@ needs a value", *name);
            return TRCommandLineRead::Failed;
        }
        // Leaves *index on the value's word, whatever that word looks like, even one starting with
        // "--".
        given = arguments[++*index];
    }
    *value = std::move(*given);
    return TRCommandLineRead::Valued;
}
