#pragma once

#include <string>
#include <string_view>

// The writers of XML text escape what they write: trees hold plain text (the
// parser decodes entities), so a tree read and written back stays the same
// document. Characters XML 1.0 forbids are dropped.
namespace ks_xml {

// Element text: & < > " ' as entities, a carriage return as "&#13;" (a
// reader would turn a raw one into a line feed).
std::string escapedText(std::string_view text);
// Attribute values: as text, plus tab, line feed and carriage return as
// character references (a reader would turn raw ones into blanks).
std::string escapedAttributeValue(std::string_view value);
// A namespace declaration as it stands in a start tag, after a blank:
// ' xmlns="uri"' for the default namespace (empty prefix), else
// ' xmlns:prefix="uri"'.
std::string namespaceDeclaration(std::string_view prefix, std::string_view uri);

} // namespace ks_xml
