// The command tree: rows of header patterns ("SOURce#:PATTern[:SELect]")
// and a lookup that turns a program unit's header into a row and the
// numeric suffixes it carries. Upper-case letters are a node's short form,
// [ ] an optional node, # a numeric suffix (1 when not sent).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/scpi_message.h"

namespace kxbertd::scpi {

struct PatternNode {
  std::string mnemonic;  // "PATTern"
  bool optional = false;
  bool takesSuffix = false;
};

std::vector<PatternNode> parsePattern(std::string_view pattern);

struct TreeMatch {
  std::size_t row = 0;
  std::vector<unsigned> suffixes;  // one per '#' node of the row, in order
  std::vector<Mnemonic> header;    // the header as resolved, from the root
};

class CommandTree {
 public:
  // Rows are looked up in the order added; common commands ("*IDN") are
  // rows like any other.
  std::size_t add(std::string_view pattern);

  // The row a header names. relativeTo is the path the previous unit of the
  // message left (its header without the last node): a header without a
  // leading colon is tried below it first, then from the root.
  // A suffix on a node that takes none matches no row (-113); the range
  // of a suffix that is taken is the handler's to check (-114).
  std::optional<TreeMatch> find(const ProgramUnit& unit, const std::vector<Mnemonic>& relativeTo) const;

 private:
  std::optional<TreeMatch> findFull(const std::vector<Mnemonic>& header, bool common) const;
  std::vector<std::vector<PatternNode>> rows_;
  std::vector<bool> common_;
};

}  // namespace kxbertd::scpi
