// The file readers: chunks and lines of a file holding the bytes. Oracle:
// the chunks are the file; the lines are the file with every line end (CR,
// LF or CR LF) written as one line feed, each line but the last ending in
// it, each NUL-terminated, numbered from 0.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "foundation/files/KSFileReaders.h"

using namespace tervio::fuzz;

namespace {

std::string withLineFeeds(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = writeScratchFile("input.txt", data, size);
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string chunks;
    KSError error;
    FUZZ_CHECK(KSFileReadInChunks(
        path, 1 + size % 97,
        [&](const platform::Bytes& chunk, KSError*) {
            chunks.append(chunk.begin(), chunk.end());
            return true;
        },
        nullptr, nullptr, &error));
    FUZZ_CHECK(chunks == input);

    std::string joined;
    int64_t expected = 0;
    bool ended = false; // a line without its line feed must be the last
    FUZZ_CHECK(KSFileEnumerateLines(
        path,
        [&](int64_t index, std::string_view line, KSError*) {
            FUZZ_CHECK(!ended);
            FUZZ_CHECK(index == expected++);
            FUZZ_CHECK(line.data()[line.size()] == '\0');
            std::string_view body = line;
            if (body.ends_with('\n'))
                body.remove_suffix(1);
            else
                ended = true;
            FUZZ_CHECK(body.find_first_of("\r\n") == std::string_view::npos);
            joined.append(line);
            return true;
        },
        nullptr, nullptr, &error));
    FUZZ_CHECK(ended);
    FUZZ_CHECK(joined == withLineFeeds(input));
    return 0;
}
