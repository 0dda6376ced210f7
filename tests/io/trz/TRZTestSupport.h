#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/trz/TRTRZFileDAO.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

namespace tervio::test {

// One entry of a hand-made archive: its name and its text, or "@" and the
// path of a file whose bytes it holds.
using ZipEntry = std::pair<std::string, std::string>;

// Writes the archive with python3's zipfile, entries in the given order;
// answers what python printed ("ok" on success).
inline std::string writeZipWithPython(const std::string& zipPath,
                                      const std::vector<ZipEntry>& entries) {
    nlohmann::json input = {{"path", zipPath}, {"entries", nlohmann::json::array()}};
    for (const auto& [name, content] : entries)
        input["entries"].push_back({name, content});
    return runPythonInSharedSession(
        "import json, sys, zipfile\n"
        "job = json.load(sys.stdin)\n"
        "with zipfile.ZipFile(job['path'], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, content in job['entries']:\n"
        "        if content.startswith('@'):\n"
        "            z.writestr(name, open(content[1:], 'rb').read())\n"
        "        else:\n"
        "            z.writestr(name, content)\n"
        "print('ok')\n",
        input.dump());
}

// The text of a metadata document with the given elements, in order.
inline std::string metadataXML(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MetaData>\n";
    for (const auto& [name, text] : fields)
        xml += KSFormat("  <%@>%@</%@>\n", name, text, name);
    return xml + "</MetaData>\n";
}

inline std::string metadataEntry() {
    return KSFormat("%s/%s", TRTRZFileDAO::kMetadataFolderName, TRTRZFileDAO::kMetadataFileName);
}

inline std::string homePath(const std::string& name) {
    return platform::paths::join(testHome(), name);
}

// The work folders' parent of the package import.
inline std::string importFolderPath() {
    return platform::paths::join(platform::paths::temporary(), TRTRZFileDAO::kImportFolderName);
}

// Names in a folder (recursively, relative), "" when it does not exist.
inline std::string listingOf(const std::string& folder) {
    return runPythonInSharedSession(
        "import os, sys\n"
        "root = sys.stdin.read()\n"
        "names = []\n"
        "for d, subs, files in os.walk(root):\n"
        "    for n in subs + files:\n"
        "        names.append(os.path.relpath(os.path.join(d, n), root))\n"
        "print(' '.join(sorted(names)))\n",
        folder);
}

} // namespace tervio::test
