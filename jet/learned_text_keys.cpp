// Learning a text key table from samples is a search: the codes of the units are unknown byte
// strings of one to kMaxCodeLength bytes, and each sample says that the codes of its units, one
// after the other, followed by the fixed bytes, are its bytes. The search fixes, in the sample
// with the fewest unknown units, the code of its leftmost unknown unit (its start is known, so
// only its length is a choice), checks every sample holding that unit, and goes on; it looks
// for a second reading after the first, since a table is accepted only when it is the only one.
#include "jet/learned_text_keys.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "jet/index_key.h"
#include "jet/index_reader.h"
#include "jet/jet_error.h"
#include "jet/row_key.h"
#include "jet/table_scan.h"

namespace drelko::jet {
namespace {

// No known order gives a character more than four bytes of primary weight; six leaves room.
constexpr std::size_t kMaxCodeLength = 6;
// Steps of the search before it gives up and the index is refused.
constexpr std::size_t kSearchBudget = 200000;

std::string UnitName(char16_t unit) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  return name;
}

using Code = std::vector<std::uint8_t>;

class CodeSearch {
 public:
  CodeSearch(std::span<const TextKeySample> samples, std::size_t tailLength)
      : samples_(samples), tailLength_(tailLength) {
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      for (char16_t unit : samples_[i].text) {
        auto& holders = holders_[unit];
        if (holders.empty() || holders.back() != i) holders.push_back(i);
      }
    }
  }

  // 0, 1 or 2 (two or more) readings; `exhausted` when the budget ran out first.
  int Run() {
    Search();
    return readings_;
  }
  bool exhausted() const { return steps_ > kSearchBudget; }
  const std::unordered_map<char16_t, Code>& first() const { return first_; }

 private:
  std::size_t BodyLength(std::size_t sample) const {
    return samples_[sample].bytes.size() - tailLength_;
  }

  // Whether the codes known so far fit `sample`: from the left and from the right up to the first
  // unknown unit, and with room for what is unknown between them.
  bool Fits(std::size_t sample) const {
    const TextKeySample& s = samples_[sample];
    const std::size_t length = BodyLength(sample);
    std::size_t left = 0, i = 0;
    for (; i < s.text.size(); ++i) {
      auto code = codes_.find(s.text[i]);
      if (code == codes_.end()) break;
      const Code& c = code->second;
      if (left + c.size() > length || !std::equal(c.begin(), c.end(), s.bytes.begin() + left))
        return false;
      left += c.size();
    }
    if (i == s.text.size()) return left == length;
    std::size_t right = length, j = s.text.size();
    for (; j > i; --j) {
      auto code = codes_.find(s.text[j - 1]);
      if (code == codes_.end()) break;
      const Code& c = code->second;
      if (right < left + c.size() ||
          !std::equal(c.begin(), c.end(), s.bytes.begin() + (right - c.size())))
        return false;
      right -= c.size();
    }
    const std::size_t unknown = j - i;
    return right - left >= unknown && right - left <= unknown * kMaxCodeLength;
  }

  // The sample with the fewest unknown units, or samples_.size() when every unit is known.
  std::size_t Choose() const {
    std::size_t best = samples_.size(), fewest = SIZE_MAX;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      std::size_t unknown = 0;
      for (char16_t unit : samples_[i].text) unknown += codes_.count(unit) == 0;
      if (unknown > 0 && unknown < fewest) {
        fewest = unknown;
        best = i;
      }
    }
    return best;
  }

  void Search() {
    if (readings_ > 1 || ++steps_ > kSearchBudget) return;
    const std::size_t sample = Choose();
    if (sample == samples_.size()) {
      if (++readings_ == 1) first_ = codes_;
      return;
    }
    const TextKeySample& s = samples_[sample];
    std::size_t start = 0, i = 0;
    while (codes_.count(s.text[i]) != 0) start += codes_.at(s.text[i++]).size();
    const char16_t unit = s.text[i];
    const std::size_t room = BodyLength(sample) - start;
    for (std::size_t length = 1; length <= std::min(kMaxCodeLength, room); ++length) {
      codes_[unit] = Code(s.bytes.begin() + start, s.bytes.begin() + start + length);
      const auto& holders = holders_.at(unit);
      if (std::all_of(holders.begin(), holders.end(), [&](std::size_t h) { return Fits(h); }))
        Search();
      codes_.erase(unit);
      if (readings_ > 1 || exhausted()) return;
    }
  }

  std::span<const TextKeySample> samples_;
  std::size_t tailLength_;
  std::unordered_map<char16_t, std::vector<std::size_t>> holders_;
  std::unordered_map<char16_t, Code> codes_;
  std::unordered_map<char16_t, Code> first_;
  int readings_ = 0;
  std::size_t steps_ = 0;
};

// The longest run of bytes that ends every sample.
std::size_t CommonTail(std::span<const TextKeySample> samples) {
  std::size_t common = samples.front().bytes.size();
  for (const TextKeySample& s : samples) {
    const Code& a = samples.front().bytes;
    std::size_t n = 0;
    while (n < common && n < s.bytes.size() &&
           a[a.size() - 1 - n] == s.bytes[s.bytes.size() - 1 - n])
      ++n;
    common = n;
  }
  return common;
}

}  // namespace

std::u16string_view KeyText(std::u16string_view text) {
  text = text.substr(0, kMaxKeyTextUnits);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

std::optional<LearnedTextKeys> LearnedTextKeys::Learn(std::span<const TextKeySample> given,
                                                      std::string& why) {
  // One sample per text; two keys for one text mean the order is not a table of codes.
  std::map<std::u16string, Code> byText;
  for (const TextKeySample& s : given) {
    auto [at, added] = byText.emplace(s.text, s.bytes);
    if (!added && at->second != s.bytes) {
      why = "one text has two different keys in the index";
      return std::nullopt;
    }
  }
  if (byText.empty()) {
    why = "the index holds no text to learn the codes from";
    return std::nullopt;
  }
  std::vector<TextKeySample> samples;
  for (auto& [text, bytes] : byText) samples.push_back({text, bytes});

  LearnedTextKeys learned;
  learned.texts_.insert(byText.begin(), byText.end());
  if (!learned.LearnCodes(samples, learned.unsettled_)) why = learned.unsettled_;
  return learned;
}

bool LearnedTextKeys::LearnCodes(const std::vector<TextKeySample>& samples, std::string& why) {
  // The fixed bytes: an empty text shows them alone; else they are some end of the common tail.
  std::size_t longest = CommonTail(samples), shortest = 0;
  if (samples.front().text.empty()) shortest = longest = samples.front().bytes.size();
  bool found = false;
  for (std::size_t tail = shortest; tail <= longest; ++tail) {
    CodeSearch search(samples, tail);
    const int readings = search.Run();
    if (search.exhausted()) {
      why = "the index's " + std::to_string(samples.size()) + " texts take too long to work out";
      return false;
    }
    if (readings == 0) continue;
    if (readings > 1 || found) {
      why = "the index's texts allow more than one reading of the codes";
      codes_.clear();
      tail_.clear();
      return false;
    }
    found = true;
    codes_ = search.first();
    const Code& any = samples.front().bytes;
    tail_.assign(any.end() - static_cast<std::ptrdiff_t>(tail), any.end());
  }
  if (!found) why = "the index's keys are not codes of the characters followed by fixed bytes";
  return found;
}

std::optional<char16_t> LearnedTextKeys::FirstUnseen(std::u16string_view text) const {
  if (texts_.count(std::u16string(KeyText(text)))) return std::nullopt;
  for (char16_t unit : KeyText(text)) {
    if (codes_.count(unit) == 0) return unit;
  }
  return std::nullopt;
}

void LearnedTextKeys::Append(std::u16string_view text, bool ascending,
                             std::vector<std::uint8_t>& out) const {
  const std::size_t start = out.size();
  auto known = texts_.find(std::u16string(KeyText(text)));
  if (known != texts_.end()) {
    out.insert(out.end(), known->second.begin(), known->second.end());
  } else if (!unsettled_.empty()) {
    throw JetError(
        "a text that none of the index's entries holds needs the codes of its "
        "characters, and " +
        unsettled_);
  } else if (std::optional<char16_t> unseen = FirstUnseen(text)) {
    throw JetError("a text holds " + UnitName(*unseen) +
                   ", which none of the index's entries shows");
  } else {
    for (char16_t unit : KeyText(text)) {
      const Code& code = codes_.at(unit);
      out.insert(out.end(), code.begin(), code.end());
    }
    out.insert(out.end(), tail_.begin(), tail_.end());
  }
  if (!ascending) {
    out.push_back(kEndOfKey);
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
  out.push_back(kEndOfKey);
}

std::string SortOrderName(std::uint16_t lcid) {
  // Windows' names of the orders that Access offers, by locale id.
  static const std::map<std::uint16_t, const char*> kNames = {
      {1025, "Arabic"},
      {1026, "Bulgarian"},
      {1028, "Chinese (Taiwan)"},
      {1029, "Czech"},
      {1030, "Danish"},
      {1032, "Greek"},
      {1033, "General"},
      {1034, "Spanish"},
      {1035, "Finnish"},
      {1037, "Hebrew"},
      {1038, "Hungarian"},
      {1039, "Icelandic"},
      {1041, "Japanese"},
      {1042, "Korean"},
      {1043, "Dutch"},
      {1044, "Norwegian"},
      {1045, "Polish"},
      {1048, "Romanian"},
      {1049, "Cyrillic"},
      {1050, "Croatian"},
      {1051, "Slovak"},
      {1053, "Swedish"},
      {1054, "Thai"},
      {1055, "Turkish"},
      {1060, "Slovenian"},
      {1061, "Estonian"},
      {1062, "Latvian"},
      {1063, "Lithuanian"},
      {1066, "Vietnamese"},
      {2052, "Chinese (PRC)"},
      {3082, "Spanish (modern)"},
  };
  auto found = kNames.find(lcid);
  return found == kNames.end() ? "unnamed" : found->second;
}

std::vector<const LearnedTextKeys*> LearnedIndexKeys::Pointers() const {
  std::vector<const LearnedTextKeys*> pointers;
  for (const auto& part : parts) pointers.push_back(part ? &*part : nullptr);
  return pointers;
}

namespace {

bool IsText(const ColumnDescription& column) {
  return column.type == ColumnType::kText || column.type == ColumnType::kMemo;
}

// Why the keys of `column`, text of a Jet 3 file, are not learned: the learning reads a key as
// the characters' codes followed by fixed bytes, Access 2000's layout. Access 97's text key
// carries an accent code per character after the characters' codes, and its descending form has
// no end byte; and no Access 97 file shows a key of any order but General, whose keys are
// computed here (or refused, text by text, by the key functions).
std::string Jet3Refusal(const ColumnDescription& column) {
  return "column " + column.name + " is text of an Access 97 (Jet 3) database in sort order " +
         std::to_string(column.sortOrder) +
         ", whose keys are not learned from an index: Access 97 lays its text keys out otherwise "
         "than Access 2000 (accent codes after the characters' codes, no end byte in a "
         "descending key), and no Access 97 file shows the keys of an order other than General";
}

// Splits the entries of one row's key into the columns' parts: the parts with known rules must
// be the row's exact bytes, the others give a sample each.
class EntrySplitter {
 public:
  EntrySplitter(Pager& pager, const TableDefinition& table, const PhysicalIndex& index)
      : pager_(pager), table_(table), index_(index), samples_(index.columns.size()) {}

  bool Split(const std::vector<std::uint8_t>& key, const RowView& row) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index_.columns.size(); ++i) {
      const ColumnDescription& column = *table_.ColumnByNumber(index_.columns[i].columnNumber);
      const IndexKeyColumn keyColumn = RowKeyColumn(column, index_.columns[i].ascending);
      const IndexKeyValue value = RowKeyValue(pager_, column, row);
      if (!NeedsLearnedKeys(column) || std::holds_alternative<std::monostate>(value)) {
        part_.clear();
        if (NeedsLearnedKeys(column)) {
          part_.push_back(keyColumn.ascending ? kAscendingNull : kDescendingNull);
        } else {
          AppendIndexKey(value, keyColumn, part_);
        }
        if (key.size() - at < part_.size() ||
            !std::equal(part_.begin(), part_.end(), key.begin() + at))
          return false;
        at += part_.size();
        continue;
      }
      if (!SplitText(key, at, keyColumn.ascending, std::get<std::u16string>(value), samples_[i]))
        return false;
    }
    return at == key.size();
  }

  std::vector<std::vector<TextKeySample>>& samples() { return samples_; }

 private:
  // An ascending text part is 7F, the key bytes, 00; a descending one 80, the inverted key
  // bytes, FF, 00. Key bytes never hold 00 (before their end byte), so the first 00 (FF) ends them.
  static bool SplitText(const std::vector<std::uint8_t>& key, std::size_t& at, bool ascending,
                        const std::u16string& text, std::vector<TextKeySample>& samples) {
    if (at >= key.size() || key[at] != (ascending ? kAscendingFlag : kDescendingFlag)) return false;
    const std::uint8_t end = ascending ? kEndOfKey : static_cast<std::uint8_t>(~kEndOfKey);
    auto stop = std::find(key.begin() + static_cast<std::ptrdiff_t>(at) + 1, key.end(), end);
    if (stop == key.end()) return false;
    TextKeySample sample{std::u16string(KeyText(text)), Code(key.begin() + at + 1, stop)};
    if (!ascending) {
      for (std::uint8_t& b : sample.bytes) b = static_cast<std::uint8_t>(~b);
      if (++stop == key.end() || *stop != kEndOfKey) return false;
    }
    at = static_cast<std::size_t>(stop - key.begin()) + 1;
    samples.push_back(std::move(sample));
    return true;
  }

  Pager& pager_;
  const TableDefinition& table_;
  const PhysicalIndex& index_;
  std::vector<std::vector<TextKeySample>> samples_;
  std::vector<std::uint8_t> part_;
};

struct Entry {
  std::vector<std::uint8_t> key;
  bool matched = false;
};

}  // namespace

bool NeedsLearnedKeys(const ColumnDescription& column) {
  return IsText(column) && !column.textInCodePage &&
         !CanEncodeTextKeys(RowKeyColumn(column, true).sortOrder);
}

bool NeedsLearnedKeys(const TableDefinition& table, const PhysicalIndex& index) {
  return std::any_of(index.columns.begin(), index.columns.end(), [&](const IndexColumn& part) {
    const ColumnDescription* column = table.ColumnByNumber(part.columnNumber);
    return column && NeedsLearnedKeys(*column);
  });
}

std::optional<LearnedIndexKeys> LearnIndexKeys(Pager& pager, const TableDefinition& table,
                                               const PhysicalIndex& index, std::string& why) {
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription* column = table.ColumnByNumber(part.columnNumber);
    if (column && column->textInCodePage && IsText(*column)) {
      why = Jet3Refusal(*column);
      return std::nullopt;
    }
  }
  std::map<RowLocation, Entry> entries;
  IndexReader(pager, table, index).ForEach([&](const IndexEntry& entry, const IndexPage&) {
    entries[entry.row].key = entry.key;
  });
  EntrySplitter splitter(pager, table, index);
  for (TableScan scan(pager, table); scan.Next();) {
    auto entry = entries.find(scan.home());
    if (entry == entries.end()) continue;
    entry->second.matched = true;
    if (!splitter.Split(entry->second.key, scan.row())) {
      why = "the entry for " + entry->first.ToString() + " does not agree with its row";
      return std::nullopt;
    }
  }
  LearnedIndexKeys learned;
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const ColumnDescription& column = *table.ColumnByNumber(index.columns[i].columnNumber);
    if (!NeedsLearnedKeys(column)) {
      learned.parts.emplace_back();
      continue;
    }
    learned.parts.push_back(LearnedTextKeys::Learn(splitter.samples()[i], why));
    if (!learned.parts.back()) return std::nullopt;
  }
  // The table is taken only if it gives back every entry as it stands.
  const std::vector<const LearnedTextKeys*> pointers = learned.Pointers();
  std::vector<std::uint8_t> key;
  for (TableScan scan(pager, table); scan.Next();) {
    auto entry = entries.find(scan.home());
    if (entry == entries.end()) continue;
    RowIndexKeyInto(pager, table, index, scan.row(), key, pointers);
    if (key != entry->second.key) {
      why = "the learned codes do not give back the entry for " + entry->first.ToString();
      return std::nullopt;
    }
  }
  for (const auto& [row, entry] : entries) {
    if (!entry.matched) {
      why = "the index's entry for " + row.ToString() + " stands for no row";
      return std::nullopt;
    }
  }
  return learned;
}

}  // namespace drelko::jet
