#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "support/TestHome.h"

namespace tervio::test {

// Runs a python3 script on an XML document written to the test home and
// answers what it prints (the script finds the file's path in sys.argv[1]).
inline std::string runPythonOnXML(const std::string& xml, const std::string& script) {
    std::string dir = testHome();
    std::ofstream(dir + "/check.xml", std::ios::binary) << xml;
    std::ofstream(dir + "/check.py") << script;
    std::string command = "python3 '" + dir + "/check.py' '" + dir + "/check.xml' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<no python>";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Every element of the document, depth-first, as "name{attr=value,...}:text"
// lines, read by python's minidom: an independent reader of what we write.
inline const char* kMinidomDump = R"PY(
import sys, json
from xml.dom import minidom
doc = minidom.parse(sys.argv[1])
def walk(e):
    attrs = [(a, e.getAttribute(a)) for a in e.attributes.keys()]
    text = ''.join(c.data for c in e.childNodes if c.nodeType in (c.TEXT_NODE, c.CDATA_SECTION_NODE))
    print(json.dumps([e.tagName, attrs, text], ensure_ascii=True))
    for c in e.childNodes:
        if c.nodeType == c.ELEMENT_NODE:
            walk(c)
walk(doc.documentElement)
)PY";

// Every element of the document, in document order, as
// "[tag, sorted attributes, text]" lines with names resolved to
// "{namespace}local", read by python's ElementTree, which refuses a prefix
// that no declaration binds ("unbound prefix").
inline const char* kNamespaceDump = R"PY(
import sys, json
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for e in root.iter():
    print(json.dumps([e.tag, sorted(e.attrib.items()), e.text or ''], ensure_ascii=True))
)PY";

} // namespace tervio::test
