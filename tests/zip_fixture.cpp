/*
 * Builds real zip archives for tests through libzip, so that readers can be tried on stored,
 * deflated and encrypted entries. WriteZip does the work on a path, and ZipBytes wraps it to hand
 * back the content. FirstDataOffset then finds where the first entry's data begins in those bytes.
 */
#include "tests/zip_fixture.h"

#include <zip.h>

#include <cstdint>
#include <stdexcept>

#include "tests/test_support.h"

namespace drelko::testing {
namespace {

constexpr char kPassword[] = "secret";

// The end-of-central-directory record of an archive without entries: its signature and zeros.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

void Check(bool ok, zip_t* archive, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

// The casts keep bytes from 0x80 up from turning negative, and at() throws when the archive is too
// short. The bytes 0x34 0x12 give 0x1234.
std::uint16_t Little16(const std::string& bytes, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

}  // namespace

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries, ZipMethod method) {
  // libzip writes no file for an archive without entries, so the bare record is written directly.
  // Its length is passed because it holds zero bytes.
  if (entries.empty()) return WriteFile(path, std::string(kEmptyArchive, sizeof kEmptyArchive));
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open failed with " + std::to_string(code));
  for (const ZipEntry& entry : entries) {
    if (entry.name.ends_with("/")) {
      Check(zip_dir_add(archive, entry.name.c_str(), 0) >= 0, archive, "zip_dir_add");
      continue;
    }
    // The bytes stay in `entries`, which outlives zip_close, the moment they are read.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    Check(source != nullptr, archive, "zip_source_buffer");
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
    // libzip takes over the source only when the add succeeds; after a failure it must be freed
    // here, before Check throws.
    if (index < 0) zip_source_free(source);
    Check(index >= 0, archive, "zip_file_add");
    auto at = static_cast<zip_uint64_t>(index);
    Check(zip_set_file_compression(
              archive, at, method == ZipMethod::kStored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0,
          archive, "zip_set_file_compression");
    // Encrypted entries are deflated too, since only kStored selects plain storage above.
    if (method == ZipMethod::kEncrypted) {
      Check(zip_file_set_encryption(archive, at, ZIP_EM_AES_256, kPassword) == 0, archive,
            "zip_file_set_encryption");
    }
  }
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open and still owning its error text, so the text is
    // copied before zip_discard frees both.
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close: " + text);
  }
}

std::string ZipBytes(const std::vector<ZipEntry>& entries, ZipMethod method) {
  TempDir dir;
  WriteZip(dir.File("made.zip"), entries, method);
  return ReadFile(dir.File("made.zip"));
}

// A local file header: 30 bytes, the name's length at 26 and the extra field's at 28, then both.
size_t FirstDataOffset(const std::string& archive) {
  // A first name of 5 bytes with no extra field puts the data at 35. The archive must begin with a
  // local header; the 22-byte empty archive makes at() throw.
  return 30 + Little16(archive, 26) + Little16(archive, 28);
}

}  // namespace drelko::testing
