// Libraries opened at their first call: the functions are found in each of
// the libraries named, looked up once, from any thread; a library or
// function that is not there ends the process with a message naming it.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/LibraryOnFirstUse.h"

namespace {

using Crc32 = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);
using Cosine = double (*)(double);

constexpr const char* kLofuNames[] = {"crc32", "cos", "tervio_no_such_function"};

TEST(LibraryOnFirstUse, FindsEachFunctionInTheLibrariesNamed) {
    platform::LibraryFunctionsOnFirstUse functions("libz.so.1:libm.so.6", kLofuNames);
    // zlib's published check value: the CRC-32 of "123456789".
    const unsigned char digits[] = "123456789";
    auto crc32 = reinterpret_cast<Crc32>(functions.address(0));
    EXPECT_EQ(crc32(0, digits, 9), 0xCBF43926u);
    // Not in zlib: looked for in the next library named.
    auto cosine = reinterpret_cast<Cosine>(functions.address(1));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(LibraryOnFirstUse, ThreadsCallingAtOnceGetOneAddress) {
    platform::LibraryFunctionsOnFirstUse functions("libz.so.1", kLofuNames);
    std::vector<void*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = functions.address(0); });
    for (auto& thread : threads)
        thread.join();
    for (void* address : seen)
        EXPECT_EQ(address, seen.front());
    EXPECT_NE(seen.front(), nullptr);
}

TEST(LibraryOnFirstUse, WhatIsNotInstalledEndsTheProcessNamingIt) {
    EXPECT_DEATH(
        {
            platform::LibraryFunctionsOnFirstUse functions("libz.so.1", kLofuNames);
            functions.address(2);
        },
        "no tervio_no_such_function in libz.so.1");
    EXPECT_DEATH(
        {
            platform::LibraryFunctionsOnFirstUse functions("libtervio-not-installed.so.7",
                                                           kLofuNames);
            functions.address(0);
        },
        "cannot open libtervio-not-installed.so.7");
}

} // namespace
