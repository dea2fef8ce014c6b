// Text keys of a sort order this engine has no rules for, learned from an index that holds them.
// Access writes a text key as codes for the characters, fixed bytes after them and an end byte;
// for an order whose codes are not known here (Spanish 1034, Thai 1054, ...), the codes of the
// characters an index already holds can be read off its entries. Promises:
//   - a text an entry holds gets that entry's key (Access's key is a function of the text);
//   - codes are learned only when they are the one reading of the entries: every character's
//     code and the fixed bytes follow from them without a choice, and re-encoding every entry
//     gives its bytes exactly;
//   - any other text gets a key only from learned codes of characters the entries showed; it is
//     refused with a JetError otherwise, never given a guessed key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jet/pager/pager.h"
#include "jet/sort_order.h"
#include "jet/table_definition.h"

namespace drelko::jet {

// One text of an index and the bytes its key gives it: the ascending form, without the flag
// byte before and the end byte (00) after.
struct TextKeySample {
  std::u16string text;  // as the key holds it (see KeyText)
  std::vector<std::uint8_t> bytes;
};

// The part of `text` a key holds: its first kMaxKeyTextUnits units without trailing spaces.
std::u16string_view KeyText(std::u16string_view text);

class LearnedTextKeys {
 public:
  // The samples' keys, and the one table of codes and fixed bytes that reproduces every sample.
  // Nothing when there is no sample or one text has two keys; no codes (`why` gets the reason,
  // and so does every refusal of a new text) when the samples allow none or more than one table,
  // or when working it out takes too long.
  static std::optional<LearnedTextKeys> Learn(std::span<const TextKeySample> samples,
                                              std::string& why);

  // The first unit of KeyText(text) that no sample showed, or nothing.
  std::optional<char16_t> FirstUnseen(std::u16string_view text) const;
  // Appends the key of `text` as AppendGeneralTextKey does for General. Throws JetError, leaving
  // `out` as it was, for a text with a unit no sample showed.
  void Append(std::u16string_view text, bool ascending, std::vector<std::uint8_t>& out) const;

  std::size_t known_units() const { return codes_.size(); }
  // Whether codes were learned, so that texts no entry holds can have keys.
  bool has_codes() const { return unsettled_.empty(); }

 private:
  bool LearnCodes(const std::vector<TextKeySample>& samples, std::string& why);

  std::unordered_map<std::u16string, std::vector<std::uint8_t>> texts_;
  std::unordered_map<char16_t, std::vector<std::uint8_t>> codes_;
  std::vector<std::uint8_t> tail_;
  std::string unsettled_;  // why no codes were learned; empty when they were
};

// The name Windows gives the sort order of `lcid` ("Spanish", "Thai", ...), or "unnamed".
std::string SortOrderName(std::uint16_t lcid);

// What an index's existing entries teach about the text columns whose order has no rules here:
// for each column of the index, a learned table (those columns) or nothing (the others).
struct LearnedIndexKeys {
  std::vector<std::optional<LearnedTextKeys>> parts;
  // The learned tables as AppendIndexKey's columns take them.
  std::vector<const LearnedTextKeys*> Pointers() const;
};

// Whether `column` is Jet 4 text in an order whose keys are not known here, and whether `index`
// has such a column. Jet 3 keys are computed or refused, never learned.
bool NeedsLearnedKeys(const ColumnDescription& column);
bool NeedsLearnedKeys(const TableDefinition& table, const PhysicalIndex& index);

// Learns the keys of `index` from its entries and the rows they stand for. Nothing, with the
// reason in `why`, when an entry's bytes do not split into the columns' parts, the texts do not
// determine one table, or the table does not give back every entry byte for byte; and, before
// reading any entry, for a text column of a Jet 3 file (Access 97 lays its keys out otherwise).
std::optional<LearnedIndexKeys> LearnIndexKeys(Pager& pager, const TableDefinition& table,
                                               const PhysicalIndex& index, std::string& why);

}  // namespace drelko::jet
