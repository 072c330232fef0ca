#include "board/board_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kxsim {
namespace {

std::runtime_error memoryFileError(const std::string& path, const std::string& what) {
  return std::runtime_error("board memory file " + path + ": " + what);
}

std::runtime_error memoryFileErrno(const std::string& path, const std::string& what) {
  return memoryFileError(path, what + ": " + std::strerror(errno));
}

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
    volatileBytes_.assign(kSizeBytes, 0);
    bytes_ = volatileBytes_.data();
    return;
  }

  const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) throw memoryFileErrno(path, "cannot open");

  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw memoryFileErrno(path, "cannot stat");
  const auto existingBytes = static_cast<std::size_t>(status.st_size);
  if (existingBytes > kSizeBytes) {
    throw memoryFileError(path, "holds " + std::to_string(existingBytes) + " bytes, more than the board's " +
                                    std::to_string(kSizeBytes) + ": not a board memory file");
  }
  // An empty file (just created, or made by mktemp) has nothing to keep; a
  // short one is an older memory whose missing tail reads as zero.
  fresh_ = existingBytes == 0;
  if (existingBytes < kSizeBytes && ::ftruncate(file.get(), kSizeBytes) != 0) {
    throw memoryFileErrno(path, "cannot grow to the board's memory size");
  }

  void* mapping = ::mmap(nullptr, kSizeBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (mapping == MAP_FAILED) throw memoryFileErrno(path, "cannot map");
  bytes_ = static_cast<std::uint8_t*>(mapping);
  mapped_ = true;
}

BoardMemory::~BoardMemory() {
  if (mapped_) ::munmap(bytes_, kSizeBytes);
}

std::uint8_t BoardMemory::read(std::uint32_t address) const {
  return address < kSizeBytes ? bytes_[address] : 0;
}

void BoardMemory::write(std::uint32_t address, std::uint8_t value) {
  if (address < kSizeBytes) bytes_[address] = value;
}

}  // namespace kxsim
