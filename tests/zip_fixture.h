// Zip archives made by the tests themselves, with libzip, and the ways they get damaged.
#pragma once

#include <string>
#include <vector>

namespace drelko::testing {

struct ZipEntry {
  std::string name;  // a name ending in "/" is a folder
  std::string bytes;
};

enum class ZipMethod { kDeflated, kStored, kEncrypted };

// Writes an archive of `entries`, in their order, each file packed by `method`. An archive of no
// entries is the bare end record that such an archive consists of.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries,
              ZipMethod method = ZipMethod::kDeflated);

// The bytes of such an archive.
std::string ZipBytes(const std::vector<ZipEntry>& entries, ZipMethod method = ZipMethod::kDeflated);

// The offset of the first file's data in an archive's bytes: after its local header.
size_t FirstDataOffset(const std::string& archive);

}  // namespace drelko::testing
