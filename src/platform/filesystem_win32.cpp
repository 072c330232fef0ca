/*
 * Checks for a directory through its Win32 file attributes and creates one with CreateDirectoryA,
 * using default security.
 */
#include "platform/filesystem.h"

#include <windows.h>

namespace kxbert::platform {

bool isDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createDirectory(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }

}  // namespace kxbert::platform
