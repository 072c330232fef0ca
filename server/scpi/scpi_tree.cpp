/*
 * Turns pattern strings into node lists and matches header mnemonics against them by backtracking.
 * add records each row's nodes and whether it began with '*'. find searches common or non-common
 * rows, trying a relative header joined to the previous path before the header from the root. The
 * first row in insertion order that matches wins, together with its suffixes.
 */
#include "scpi/scpi_tree.h"

namespace kxbertd::scpi {

namespace {

// Matches header[at...] against nodes[node...], skipping optional nodes;
// the suffixes of '#' nodes are appended in order.
bool matchFrom(const std::vector<Mnemonic>& header, std::size_t at, const std::vector<PatternNode>& nodes,
               std::size_t node, std::vector<unsigned>& suffixes) {
  // Once every node is used, the match holds only if the header is used up too, so a header with
  // extra nodes fails.
  if (node == nodes.size()) return at == header.size();
  const PatternNode& pattern = nodes[node];
  // mark lets each failed branch remove the suffixes it pushed before the next branch is tried.
  const std::size_t mark = suffixes.size();
  if (at < header.size() && mnemonicMatches(header[at].name, pattern.mnemonic) &&
      (pattern.takesSuffix || !header[at].suffix)) {
    // A suffix-taking node sent without a number counts as 1, so SOUR:PATT gives suffixes {1}.
    if (pattern.takesSuffix) suffixes.push_back(header[at].suffix.value_or(1));
    if (matchFrom(header, at + 1, nodes, node + 1, suffixes)) return true;
    suffixes.resize(mark);
  }
  // Skipping is tried only after consuming fails, so a header node goes to an optional node
  // whenever it can. A skipped '#' node still adds 1, keeping one suffix per '#' node.
  if (pattern.optional) {
    if (pattern.takesSuffix) suffixes.push_back(1);
    if (matchFrom(header, at, nodes, node + 1, suffixes)) return true;
    suffixes.resize(mark);
  }
  return false;
}

}  // namespace

std::vector<PatternNode> parsePattern(std::string_view pattern) {
  std::vector<PatternNode> nodes;
  // The '*' only marks the row as common, which add records; the nodes hold the name without it.
  if (!pattern.empty() && pattern.front() == '*') pattern.remove_prefix(1);
  std::size_t at = 0;
  bool optional = false;
  PatternNode node;
  auto flush = [&] {
    if (!node.mnemonic.empty()) nodes.push_back(node);
    node = PatternNode{};
  };
  while (at < pattern.size()) {
    const char c = pattern[at++];
    if (c == '[') {
      flush();
      optional = true;
    } else if (c == ']') {
      // "SOURce#:PATTern[:SELect]" gives SOURce with a suffix, PATTern, and an optional SELect.
      // The ':' inside the brackets flushes an empty node, which flush drops.
      node.optional = optional;
      flush();
      optional = false;
    } else if (c == ':') {
      node.optional = optional;
      flush();
    } else if (c == '#') {
      node.takesSuffix = true;
    } else {
      node.mnemonic += c;
    }
  }
  node.optional = optional;
  flush();
  return nodes;
}

std::size_t CommandTree::add(std::string_view pattern) {
  common_.push_back(!pattern.empty() && pattern.front() == '*');
  rows_.push_back(parsePattern(pattern));
  return rows_.size() - 1;
}

std::optional<TreeMatch> CommandTree::findFull(const std::vector<Mnemonic>& header, bool common) const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (common_[row] != common) continue;
    // match.header is the header as tried, so a relative hit returns the joined path from the
    // root.
    TreeMatch match{row, {}, header};
    if (matchFrom(header, 0, rows_[row], 0, match.suffixes)) return match;
  }
  return std::nullopt;
}

std::optional<TreeMatch> CommandTree::find(const ProgramUnit& unit, const std::vector<Mnemonic>& relativeTo) const {
  if (unit.common) return findFull(unit.header, true);
  // An absolute header, or the first unit with an empty path, goes straight to the root lookup.
  // The root lookup also runs when the relative try fails.
  if (!unit.absolute && !relativeTo.empty()) {
    std::vector<Mnemonic> full = relativeTo;
    full.insert(full.end(), unit.header.begin(), unit.header.end());
    if (auto match = findFull(full, false)) return match;
  }
  return findFull(unit.header, false);
}

}  // namespace kxbertd::scpi
