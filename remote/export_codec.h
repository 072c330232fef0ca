// The bytes of one export call forwarded to kxbertd, and of its answer.
//
// A call carries the export's arguments after the instance number (the
// server calls its own instance of the board), in the order the header
// declares them: numbers as their bytes, little-endian; text as a 32-bit
// length and its bytes; an array (every pointer argument the export may
// write, and the arrays it reads) as a 32-bit count and its entries. A null
// pointer is the count 0xFFFFFFFF with nothing after it. The answer carries
// the instance's failure record after the call (its number and text), the
// export's result, then every array the export may have written, as sent.
//
// Both ends are built from the same headers; the reader refuses anything
// short, long or of an unexpected count rather than guessing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kxbert::exports {

static_assert(std::endian::native == std::endian::little, "the call bytes are the host's little-endian ones");

inline constexpr std::uint32_t kNullArray = 0xFFFFFFFFu;
// No export takes or hands back more than this many entries in one array
// (the parallel eye maps hold 131,072); a count beyond it is refused.
inline constexpr std::uint32_t kLongestArray = 131072;

class CallWriter {
 public:
  template <typename T>
  void number(T value) {
    static_assert(std::is_arithmetic_v<T>);
    append(&value, sizeof value);
  }

  void text(const char* value) {
    if (value == nullptr) return number(kNullArray);
    const std::size_t length = std::strlen(value);
    number(static_cast<std::uint32_t>(length));
    append(value, length);
  }

  template <typename T>
  void array(const T* values, std::size_t count) {
    static_assert(std::is_arithmetic_v<T>);
    if (values == nullptr) return number(kNullArray);
    number(static_cast<std::uint32_t>(count));
    append(values, count * sizeof(T));
  }

  template <typename T>
  void array(const std::optional<std::vector<T>>& values) {
    if (!values) return number(kNullArray);
    array(values->data(), values->size());
  }

  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  void append(const void* data, std::size_t size) {
    if (size > 0) bytes_.append(static_cast<const char*>(data), size);
  }

  std::string bytes_;
};

class CallReader {
 public:
  explicit CallReader(std::string_view bytes) : bytes_(bytes) {}

  // False once anything was missing, too long or of the wrong count.
  bool ok() const { return ok_; }
  // Everything read and nothing left over.
  bool complete() const { return ok_ && at_ == bytes_.size(); }

  template <typename T>
  T number() {
    static_assert(std::is_arithmetic_v<T>);
    T value{};
    if (!take(&value, sizeof value)) return T{};
    return value;
  }

  // Text of at most `longest` bytes; nothing for a null pointer.
  std::optional<std::string> text(std::size_t longest) {
    const auto length = number<std::uint32_t>();
    if (!ok_ || length == kNullArray) return std::nullopt;
    if (length > longest || length > bytes_.size() - at_) return fail<std::string>();
    std::string value(bytes_.substr(at_, length));
    at_ += length;
    // The library reads text up to its first zero, as C does.
    if (value.find('\0') != std::string::npos) return fail<std::string>();
    return value;
  }

  // An array of exactly `count` entries, or a null pointer.
  template <typename T>
  std::optional<std::vector<T>> array(std::size_t count) {
    static_assert(std::is_arithmetic_v<T>);
    const auto sent = number<std::uint32_t>();
    if (!ok_ || sent == kNullArray) return std::nullopt;
    if (sent != count || count > kLongestArray) return fail<std::vector<T>>();
    std::vector<T> values(count);
    if (!take(values.data(), count * sizeof(T))) return std::nullopt;
    return values;
  }

  // An array of the count it was sent with, at most kLongestArray entries;
  // the caller checks the count against the argument that gives it.
  template <typename T>
  std::optional<std::vector<T>> anyArray() {
    static_assert(std::is_arithmetic_v<T>);
    const auto sent = number<std::uint32_t>();
    if (!ok_ || sent == kNullArray) return std::nullopt;
    if (sent > kLongestArray) return fail<std::vector<T>>();
    std::vector<T> values(sent);
    if (!take(values.data(), sent * sizeof(T))) return std::nullopt;
    return values;
  }

  // The answer's copy of an array the caller passed: written back over it.
  // A null pointer stays null; a count other than the one sent is refused.
  template <typename T>
  void arrayInto(T* values, std::size_t count) {
    const auto sent = number<std::uint32_t>();
    if (!ok_) return;
    if (sent == kNullArray) {
      if (values != nullptr) ok_ = false;
      return;
    }
    if (values == nullptr || sent != count) {
      ok_ = false;
      return;
    }
    take(values, count * sizeof(T));
  }

 private:
  template <typename T>
  std::optional<T> fail() {
    ok_ = false;
    return std::nullopt;
  }

  bool take(void* data, std::size_t size) {
    if (!ok_ || size > bytes_.size() - at_) {
      ok_ = false;
      return false;
    }
    // An empty array has no storage to copy into.
    if (size == 0) return true;
    std::memcpy(data, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// A null pointer or the vector's entries.
template <typename T>
T* pointerTo(std::optional<std::vector<T>>& values) {
  return values ? values->data() : nullptr;
}

}  // namespace kxbert::exports
