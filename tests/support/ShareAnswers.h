#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace tervio::test {

// The member a share adds to its answer to "/export" and "/upload": the
// number the page then follows its action by.
inline constexpr const char* kShareActionMember = ", \"action\":";

// The action's number of a start answer; 0 when it names none.
inline uint64_t shareActionOfAnswer(const std::string& answer) {
    const size_t at = answer.find(kShareActionMember);
    if (at == std::string::npos)
        return 0;
    uint64_t number = 0;
    for (size_t i = at + std::string(kShareActionMember).size();
         i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i])); ++i)
        number = number * 10 + uint64_t(answer[i] - '0');
    return number;
}

// The answer with a positive action number taken out, so the rest is
// compared whole; unchanged when it names none.
inline std::string shareAnswerWithoutAction(const std::string& answer) {
    const size_t at = answer.find(kShareActionMember);
    if (at == std::string::npos || shareActionOfAnswer(answer) == 0)
        return answer;
    size_t end = at + std::string(kShareActionMember).size();
    while (end < answer.size() && std::isdigit(static_cast<unsigned char>(answer[end])))
        ++end;
    return answer.substr(0, at) + answer.substr(end);
}

} // namespace tervio::test
