/*
 * Checks for a directory with POSIX stat and creates one with mkdir, mode 0777 before the umask.
 */
#include "platform/filesystem.h"

#include <sys/stat.h>

namespace kxbert::platform {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

}  // namespace kxbert::platform
