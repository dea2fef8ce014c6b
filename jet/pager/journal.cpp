/*
 * Writes, checks and replays the rollback journal of a commit. JournalWriter gathers the header
 * and records in a buffer, flushes it in large pieces and syncs the file and then its folder in
 * Finish. On the way back, ReadHeader and ForEachRecord test checksums and lengths before anything
 * is believed; CheckJournal turns the outcome into a state, and ReplayJournal writes the original
 * pages into the database. The order of syncs carries the guarantee: the journal is durable before
 * Finish returns, and the restored database is durable before its journal is deleted.
 */
#include "jet/pager/journal.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <random>

#include "jet/pager/pager_error.h"

namespace drelko::jet {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'D', 'R', 'L', 'K', 'J', 'R', 'N', 'L'};
constexpr std::uint32_t kFormat = 1;
// Bytes 36 to 63 follow the checksum; they are written as zeros and not looked at when decoding.
constexpr std::size_t kHeaderSize = 64;
// Field offsets of the header; the header checksum covers the bytes before kCrcAt.
constexpr std::size_t kFormatAt = 8;
constexpr std::size_t kPageSizeAt = 12;
constexpr std::size_t kLengthAt = 16;
constexpr std::size_t kCountAt = 24;
constexpr std::size_t kSaltAt = 28;
constexpr std::size_t kCrcAt = 32;
// A record adds its page number before the page and its checksum after it.
constexpr std::size_t kRecordOverhead = 8;
// Bytes of records gathered before one write, and read at once when checking.
constexpr std::size_t kChunkBytes = 1 << 20;
// The CRC-32 of zlib and Ethernet (reflected polynomial).
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320;

// Slicing-by-8: table k gives the CRC of a byte followed by k zero bytes, so that eight bytes
// are folded in per step.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is worked out bit by bit. Each later table pushes the entry of the one before it through
// one more zero byte, which is a single lookup in table 0.
constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return t;
}

constexpr CrcTables kCrc = MakeCrcTables();

std::uint32_t GetU32(const std::uint8_t* in) {
  // The top byte is widened before its shift: as a promoted int, a value of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t{in[3]} << 24;
}

// Continues the CRC-32 `crc` (0 to start) over `bytes`.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // Inverting on entry undoes the inversion at the end of an earlier call, so Crc32(Crc32(0, a),
  // b) equals the checksum of a followed by b.
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    // The running checksum is folded into the first four bytes. The first byte has seven more
    // behind it in this step and therefore uses table 7, the last uses table 0.
    std::uint32_t lo = crc ^ GetU32(p);
    std::uint32_t hi = GetU32(p + 4);
    crc = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^
          kCrc[4][lo >> 24] ^ kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^
          kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
  }
  for (; n > 0; --n) crc = kCrc[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutU32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutU64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetU64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

struct Header {
  std::uint32_t pageSize = 0;
  std::uint64_t databaseLength = 0;
  std::uint32_t recordCount = 0;
  std::uint32_t salt = 0;

  std::size_t record_size() const { return pageSize + kRecordOverhead; }
  // Three records of 4096-byte pages give 64 + 3 * 4104 = 12376 bytes.
  std::uint64_t journal_size() const {
    return kHeaderSize + std::uint64_t{recordCount} * record_size();
  }

  void EncodeTo(std::uint8_t* out) const {
    std::fill(out, out + kHeaderSize, std::uint8_t{0});
    std::copy(kMagic.begin(), kMagic.end(), out);
    PutU32(out + kFormatAt, kFormat);
    PutU32(out + kPageSizeAt, pageSize);
    PutU64(out + kLengthAt, databaseLength);
    PutU32(out + kCountAt, recordCount);
    PutU32(out + kSaltAt, salt);
    // Comes last, since it covers the fields set above.
    PutU32(out + kCrcAt, Crc32(0, {out, kCrcAt}));
  }

  static std::optional<Header> DecodeFrom(std::span<const std::uint8_t, kHeaderSize> in) {
    if (!std::equal(kMagic.begin(), kMagic.end(), in.begin())) return std::nullopt;
    if (GetU32(&in[kCrcAt]) != Crc32(0, in.first(kCrcAt))) return std::nullopt;
    if (GetU32(&in[kFormatAt]) != kFormat) return std::nullopt;
    Header h;
    h.pageSize = GetU32(&in[kPageSizeAt]);
    h.databaseLength = GetU64(&in[kLengthAt]);
    h.recordCount = GetU32(&in[kCountAt]);
    h.salt = GetU32(&in[kSaltAt]);
    // Later code divides by sizes built from this value and allocates by it, so a header with an
    // unsupported page size is refused even if its checksum matches.
    if (!IsSupportedPageSize(h.pageSize)) return std::nullopt;
    return h;
  }
};

// Covering the salt and page number as well makes a record fail when its bytes are intact but
// belong to another journal or another page.
std::uint32_t RecordCrc(std::uint32_t salt, std::uint32_t page,
                        std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 8> prefix;
  PutU32(prefix.data(), salt);
  PutU32(prefix.data() + 4, page);
  return Crc32(Crc32(0, prefix), bytes);
}

// The journal open for reading, or no file when there is none.
File OpenForReading(const std::shared_ptr<FileIo>& io, const std::string& path) {
  int fd = io->Open(path, O_RDONLY, 0);
  if (fd >= 0) return File(io, path, fd);
  // Only a missing file counts as no journal. A journal that exists but cannot be opened must stop
  // the caller, or an interrupted commit would go unnoticed.
  if (errno == ENOENT) return File();
  throw PagerError("cannot open '" + path + "': " + ErrorText(errno));
}

// The header of a journal that is long enough for every record it announces.
std::optional<Header> ReadHeader(File& journal) {
  std::array<std::uint8_t, kHeaderSize> bytes;
  if (journal.ReadAt(0, bytes) != bytes.size()) return std::nullopt;
  std::optional<Header> header = Header::DecodeFrom(bytes);
  // Bytes beyond the announced records do no harm and are ignored.
  if (!header || journal.Size() < header->journal_size()) return std::nullopt;
  return header;
}

// Calls `visit(page, bytes)` for each record in order; false at the first record that does not
// check (the visits before it have happened).
template <typename Visit>
bool ForEachRecord(File& journal, const Header& header, Visit visit) {
  const std::size_t recordSize = header.record_size();
  // With 4096-byte pages a chunk holds 1048576 / 4104 = 255 records.
  const std::uint32_t perChunk =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, kChunkBytes / recordSize));
  std::vector<std::uint8_t> chunk(std::size_t{perChunk} * recordSize);
  for (std::uint32_t first = 0; first < header.recordCount; first += perChunk) {
    std::uint32_t count = std::min(perChunk, header.recordCount - first);
    std::span<std::uint8_t> bytes = std::span(chunk).first(count * recordSize);
    if (journal.ReadAt(kHeaderSize + std::uint64_t{first} * recordSize, bytes) != bytes.size()) {
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      std::span<const std::uint8_t> record = bytes.subspan(i * recordSize, recordSize);
      std::uint32_t page = GetU32(record.data());
      std::span<const std::uint8_t> original = record.subspan(4, header.pageSize);
      bool whole =
          GetU32(record.data() + 4 + header.pageSize) == RecordCrc(header.salt, page, original);
      // The page must begin before the old end of the database. For a length of 10000 and
      // 4096-byte pages, pages 0 to 2 pass and page 3, at 12288, is refused.
      if (!whole || std::uint64_t{page} * header.pageSize >= header.databaseLength) return false;
      visit(page, original);
    }
  }
  return true;
}

bool IsWhole(File& journal, const Header& header) {
  return ForEachRecord(journal, header, [](std::uint32_t, std::span<const std::uint8_t>) {});
}

}  // namespace

std::string JournalPath(const std::string& databasePath) {
  return databasePath + "-journal";
}

// Creates or empties the file, but the header only waits in the buffer until the first flush. It
// is not rewritten later, which is why the record count must be known here.
JournalWriter::JournalWriter(std::shared_ptr<FileIo> io, const std::string& path, mode_t mode,
                             std::uint32_t pageSize, std::uint64_t databaseLength,
                             std::uint32_t recordCount)
    : file_(File::Open(std::move(io), path, O_WRONLY | O_CREAT | O_TRUNC, mode)),
      path_(path),
      pageSize_(pageSize),
      salt_(std::random_device{}()),
      expected_(recordCount) {
  Header header{pageSize, databaseLength, recordCount, salt_};
  buffer_.resize(kHeaderSize);
  header.EncodeTo(buffer_.data());
}

JournalWriter::~JournalWriter() {
  if (finished_) return;
  FileIo& io = file_.io();
  file_.Close();
  io.Unlink(path_);
}

// `original` may be at most one page long. The resize fills the record with zeros, so a last page
// with 1808 of 4096 bytes is padded with 2288 zeros, and the checksum covers the padding too. On
// replay the final truncation cuts that padding off again.
void JournalWriter::Add(std::uint32_t page, std::span<const std::uint8_t> original) {
  std::size_t at = buffer_.size();
  buffer_.resize(at + pageSize_ + kRecordOverhead);
  std::uint8_t* record = buffer_.data() + at;
  PutU32(record, page);
  std::copy(original.begin(), original.end(), record + 4);
  std::span<const std::uint8_t> bytes(record + 4, pageSize_);
  PutU32(record + 4 + pageSize_, RecordCrc(salt_, page, bytes));
  ++added_;
  if (buffer_.size() >= kChunkBytes) Flush();
}

void JournalWriter::Finish() {
  // With too few records the journal would never check as whole and could not undo the commit.
  if (added_ != expected_) {
    throw PagerError("the journal '" + path_ + "' is missing records");
  }
  Flush();
  file_.Sync();
  if (file_.io().SyncFolder(FolderOf(path_)) != 0) {
    throw PagerError("cannot flush the folder of '" + path_ + "': " + ErrorText(errno));
  }
  file_.Close();
  // Set after everything that can throw, so that a failure on the way leaves the destructor to
  // remove the file.
  finished_ = true;
}

void JournalWriter::Flush() {
  file_.WriteAt(offset_, buffer_);
  offset_ += buffer_.size();
  buffer_.clear();
}

JournalState CheckJournal(const std::shared_ptr<FileIo>& io, const std::string& journalPath) {
  File journal = OpenForReading(io, journalPath);
  if (!journal.is_open()) return JournalState::Absent;
  std::optional<Header> header = ReadHeader(journal);
  // A damaged header or record means torn, whereas a read that fails with a system error throws.
  return header && IsWhole(journal, *header) ? JournalState::Hot : JournalState::Torn;
}

void ReplayJournal(const std::shared_ptr<FileIo>& io, const std::string& journalPath,
                   File& database) {
  File journal = OpenForReading(io, journalPath);
  std::optional<Header> header;
  if (journal.is_open()) header = ReadHeader(journal);
  // The whole journal is checked before the first write, because ForEachRecord visits good records
  // before it meets a bad one and would leave the database half restored.
  if (!header || !IsWhole(journal, *header)) {
    throw PagerError("the journal '" + journalPath + "' is not whole");
  }
  ForEachRecord(journal, *header, [&](std::uint32_t page, std::span<const std::uint8_t> bytes) {
    database.WriteAt(std::uint64_t{page} * header->pageSize, bytes);
  });
  // Cuts off pages the commit had appended. Until the journal is deleted, an interrupted replay
  // can be run again from the start, as it writes the same bytes to the same places.
  database.Truncate(header->databaseLength);
  database.Sync();
  journal.Close();
  DeleteJournal(io, journalPath);
}

void DeleteJournal(const std::shared_ptr<FileIo>& io, const std::string& journalPath) {
  if (io->Unlink(journalPath) != 0 && errno != ENOENT) {
    throw PagerError("cannot delete '" + journalPath + "': " + ErrorText(errno));
  }
  io->SyncFolder(FolderOf(journalPath));
}

}  // namespace drelko::jet
