#include "support/TestHome.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tervio::test {

std::string testHome() {
    const char* h = std::getenv("TERVIO_HOME");
    return h ? h : "";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace tervio::test
