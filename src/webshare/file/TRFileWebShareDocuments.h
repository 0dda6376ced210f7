#pragma once

#include <optional>
#include <string>

// The shared folder of the file share: "path" texts of requests name files
// and folders relative to it. A browser is a stranger, so every such text
// is kept inside the folder: ".." steps, absolute texts and symbolic links
// may not lead out of it.
namespace TRFileWebShareDocuments {

// The real path (links resolved) of the text taken relative to the shared
// folder; an absolute text counts as relative too, and an empty text names
// the folder itself. The last components need not exist yet. Nil when the
// result lies outside the folder or cannot be resolved.
std::optional<std::string> resolvedPathForText(const std::string& sharedFolder,
                                               const std::string& pathText);

// The listing of the folder the text names: { "items": [ { "name",
// "isfolder", "size" (files only) } ], "error": false }, folders first,
// then by name in the order of file browsers; hidden entries are left out.
// { "error": true } when the folder cannot be listed or lies outside.
std::string JSONForListOfPath(const std::string& sharedFolder, const std::string& pathText);

} // namespace TRFileWebShareDocuments
