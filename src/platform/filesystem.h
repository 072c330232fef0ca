// The little the library does to the file system besides reading and
// writing its own files.
#pragma once

#include <string>

namespace kxbert::platform {

bool isDirectory(const std::string& path);
// Creates one directory level; its parent must exist.
bool createDirectory(const std::string& path);

}  // namespace kxbert::platform
