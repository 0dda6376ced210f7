#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options/TRCommandLineOption.h"

namespace {

struct ReadOptionCase {
    std::vector<std::string> arguments;
    TRCommandLineRead read;
    std::string name;
    std::string value;
    size_t indexAfter; // where the reader leaves the index
    bool help;
    std::string message;
};

// One word read with "--help"/"-h" as flags and "--size" as taking a value.
TEST(CommandLineOption, ReadsOneOptionAndItsValue) {
    using R = TRCommandLineRead;
    const ReadOptionCase cases[] = {
        {{"--size", "8x6", "--help"}, R::Valued, "--size", "8x6", 1, false, ""},
        {{"--size=8x6", "x"}, R::Valued, "--size", "8x6", 0, false, ""},
        // The value may be empty, and holds everything after the first "=".
        {{"--size="}, R::Valued, "--size", "", 0, false, ""},
        {{"--size=a=b"}, R::Valued, "--size", "a=b", 0, false, ""},
        // The next word is the value even when it looks like an option.
        {{"--size", "--help"}, R::Valued, "--size", "--help", 1, false, ""},
        {{"--help"}, R::Flag, "--help", "", 0, true, ""},
        {{"-h"}, R::Flag, "-h", "", 0, true, ""},
        {{"--help=yes"}, R::Failed, "", "", 0, false, "--help takes no value"},
        // Only words starting "--" split at "=".
        {{"-h=1"}, R::Failed, "", "", 0, false, "unknown argument -h=1"},
        {{"--sizes=1"}, R::Failed, "", "", 0, false, "unknown argument --sizes=1"},
        {{"--size"}, R::Failed, "", "", 0, false, "--size needs a value"},
        {{""}, R::Failed, "", "", 0, false, "unknown argument "},
    };
    for (const ReadOptionCase& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        size_t index = 0;
        bool help = false;
        std::string name;
        std::string value;
        std::string message;
        const TRCommandLineRead read = TRCommandLineReadOption(
            c.arguments, &index, {{"--help", &help}, {"-h", &help}}, {"--size"}, &name, &value,
            &message);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(help, c.help);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(index, c.indexAfter);
        if (read == R::Valued) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
    }
}

} // namespace
