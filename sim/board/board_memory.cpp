/*
 * Gives the board its 128 KiB of memory, either as a zeroed vector when no path is given or as a
 * shared mapping of a file of exactly that size. The constructor maps an existing file in place,
 * growing a short one. For a missing or empty file it maps a temporary file beside it instead,
 * which publish() later renames over the path and the destructor unlinks if that never happened.
 * read and write index the mapping directly and ignore addresses past the end.
 */
#include "board/board_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace kxsim {
namespace {

std::runtime_error memoryFileError(const std::string& path, const std::string& what) {
  return std::runtime_error("board memory file " + path + ": " + what);
}

// Reads errno when called, so call it straight after the failing system call.
std::runtime_error memoryFileErrno(const std::string& path, const std::string& what) {
  return memoryFileError(path, what + ": " + std::strerror(errno));
}

// Closes only a non-negative descriptor, so a failed open can be wrapped as well. The descriptor
// closes when the constructor returns, and the shared mapping stays usable after close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

BoardMemory::BoardMemory(const std::string& path) {
  if (path.empty()) {
    // No file: fresh_ keeps its default true and mapped_ stays false, so the destructor has
    // nothing to unmap or unlink.
    volatileBytes_.assign(kSizeBytes, 0);
    bytes_ = volatileBytes_.data();
    return;
  }

  path_ = path;
  // Without O_CREAT a missing file fails with ENOENT, which counts as size 0. Any other open error
  // throws.
  const FileDescriptor existing(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (existing.get() < 0 && errno != ENOENT) throw memoryFileErrno(path, "cannot open");
  std::size_t existingBytes = 0;
  if (existing.get() >= 0) {
    struct stat status {};
    if (::fstat(existing.get(), &status) != 0) throw memoryFileErrno(path, "cannot stat");
    existingBytes = static_cast<std::size_t>(status.st_size);
  }
  // A file of, say, 200000 bytes is refused rather than mapped in part.
  if (existingBytes > kSizeBytes) {
    throw memoryFileError(path, "holds " + std::to_string(existingBytes) + " bytes, more than the board's " +
                                    std::to_string(kSizeBytes) + ": not a board memory file");
  }
  // A missing or empty file (made by mktemp, say) has nothing to keep: the
  // memory is built in a temporary file of full size that replaces it on
  // publish(). A short one is an older memory whose missing tail reads as
  // zero; growing it is a single step.
  fresh_ = existingBytes == 0;
  int fd = existing.get();
  std::optional<FileDescriptor> created;
  if (fresh_) {
    // The process id keeps the temporary names of concurrent processes apart.
    pendingPath_ = path + ".new-" + std::to_string(::getpid());
    created.emplace(::open(pendingPath_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (created->get() < 0) throw memoryFileErrno(pendingPath_, "cannot create");
    fd = created->get();
  }
  // Grows either file to full size, zero-filled. A file already at kSizeBytes skips this step.
  if (existingBytes < kSizeBytes && ::ftruncate(fd, kSizeBytes) != 0) {
    // Unlinks only the temporary file, and only for a fresh memory; a short existing file is left
    // as it was.
    discardPending();
    throw memoryFileErrno(path, "cannot grow to the board's memory size");
  }

  void* mapping = ::mmap(nullptr, kSizeBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    discardPending();
    throw memoryFileErrno(path, "cannot map");
  }
  bytes_ = static_cast<std::uint8_t*>(mapping);
  mapped_ = true;
}

// A no-op for volatile memory and for an existing file. The rename replaces the path in one step,
// and the mapping follows the renamed file.
void BoardMemory::publish() {
  if (pendingPath_.empty()) return;
  if (::rename(pendingPath_.c_str(), path_.c_str()) != 0) throw memoryFileErrno(path_, "cannot take its name");
  pendingPath_.clear();
}

void BoardMemory::discardPending() {
  if (!pendingPath_.empty()) ::unlink(pendingPath_.c_str());
  pendingPath_.clear();
}

BoardMemory::~BoardMemory() {
  if (mapped_) ::munmap(bytes_, kSizeBytes);
  discardPending();  // a memory never published was never the board's
}

// Reads past the end return 0 without touching the mapping.
std::uint8_t BoardMemory::read(std::uint32_t address) const {
  return address < kSizeBytes ? bytes_[address] : 0;
}

void BoardMemory::write(std::uint32_t address, std::uint8_t value) {
  if (address < kSizeBytes) bytes_[address] = value;
}

}  // namespace kxsim
