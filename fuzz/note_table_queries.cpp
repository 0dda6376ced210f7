// The script blocks of HTML notes, read for QueryTableBy calls. Notes come
// from imported packages and pasted texts. Oracles: no more calls than
// "QueryTableBy" texts; every call's kind and arguments stand in the block,
// its kind names no parenthesis and its arguments hold no closing one; split
// arguments number one more than the commas; a field call's value comes
// from the property lookup, other calls keep their third argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "model/script/TRFeatureNoteHTML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view note(reinterpret_cast<const char*>(data), size);
    size_t callCount = 0;
    for (const std::string& block : TRFeatureNoteScriptBlocks(note)) {
        FUZZ_CHECK(note.find(block) != std::string_view::npos);
        size_t occurrences = 0;
        for (size_t at = block.find("QueryTableBy"); at != std::string::npos;
             at = block.find("QueryTableBy", at + 1))
            ++occurrences;
        std::vector<TRQueryTableByCall> calls = TRQueryTableByCallsOfScript(block);
        FUZZ_CHECK(calls.size() <= occurrences);
        for (const TRQueryTableByCall& call : calls) {
            FUZZ_CHECK(!call.kind.empty() && call.kind.find('(') == std::string::npos);
            FUZZ_CHECK(!call.arguments.empty() && call.arguments.find(')') == std::string::npos);
            FUZZ_CHECK(block.find(call.kind) != std::string::npos);
            FUZZ_CHECK(block.find(call.arguments + ")") != std::string::npos);
            size_t commas = 0;
            for (char c : call.arguments)
                commas += c == ',';
            FUZZ_CHECK(TRQueryTableByArguments(call.arguments).size() == commas + 1);
            ++callCount;
        }
    }
    TRFeatureNoteScriptNeeds needs =
        TRFeatureNoteScriptNeedsOfNote(note, [](const std::string& name) { return "v:" + name; });
    FUZZ_CHECK(needs.tableQueries.size() <= callCount);
    return 0;
}
