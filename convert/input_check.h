// The checks a path passes before a run: not empty, the expected extension, an existing file.
#pragma once

#include <optional>
#include <string>

namespace drelko::convert {

// Labels and extensions of the two paths of a run.
inline constexpr char kDatabaseLabel[] = "郵便番号DB";
inline constexpr char kDatabaseExtension[] = "MDB";
inline constexpr char kDataFileLabel[] = "郵便番号ﾃﾞｰﾀ";
inline constexpr char kDataFileExtension[] = "CSV";

// The warning for the first check that the (trimmed) path fails, or nothing when it passes all
// three. `label` names the file in the messages; `extension` is expected without its dot,
// compared without regard to the case of a to z.
std::optional<std::string> InputFileProblem(const std::string& path, const std::string& label,
                                            const std::string& extension);

}  // namespace drelko::convert
