#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>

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

// The real path of `relative` (components below a resolved root, without
// ".", ".." or empty ones) when none of its components is a symbolic link,
// with what lstat says of the last, which is then what stat says. Nil when
// a component is a link or missing or the path is not plain: the caller
// resolves the whole path instead.
std::optional<std::string> plainPathBelowResolvedRoot(const std::string& resolvedRootWithSlash,
                                                      const std::string& relative,
                                                      struct stat* last);

// The same for a path already resolved.
bool isResolvedInsideRoot(const std::string& realPath, const std::string& resolvedRootWithSlash);

} // namespace HTTPRealPaths
