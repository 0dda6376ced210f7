#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/xml/KSXMLParser.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

namespace tervio::test {

inline std::string homePath(const std::string& name) {
    return platform::paths::join(testHome(), name);
}

// Writes the text as the file's whole content, creating its folder.
inline void writeTextFile(const std::string& path, const std::string& text) {
    std::string folder = path.substr(0, path.find_last_of('/'));
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder, nullptr)) << folder;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

// A Style element from its text (the Style is the root of the tree).
inline KSXMLElementDataRef styleOf(const std::string& innerXML) {
    KSError error;
    auto style = KSXMLParser::parseUTF8String("<Style>" + innerXML + "</Style>", &error);
    EXPECT_TRUE(style) << error.description() << "\n" << innerXML;
    return style;
}

} // namespace tervio::test
