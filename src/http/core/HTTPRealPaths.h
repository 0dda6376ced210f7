#pragma once

#include <optional>
#include <string>

// Whether a file a request names stays inside a document root once symbolic
// links are resolved: a lexical test cannot see a link inside the root that
// leads anywhere.
namespace HTTPRealPaths {

// The real path of a path whose last components may not exist yet: the
// deepest existing ancestor resolved, the rest appended. Nil when a
// component that exists cannot be resolved (a dangling or looping link).
std::optional<std::string> resolvedPath(const std::string& path);

// The resolved root ending with "/", as isInsideResolvedRoot takes it; nil
// when the root cannot be resolved.
std::optional<std::string> resolvedRootWithSlash(const std::string& rootPath);

// Whether the path resolves to the root itself or to something below it.
bool isInsideResolvedRoot(const std::string& path, const std::string& resolvedRootWithSlash);

// The same for a path already resolved.
bool isResolvedInsideRoot(const std::string& realPath, const std::string& resolvedRootWithSlash);

} // namespace HTTPRealPaths
