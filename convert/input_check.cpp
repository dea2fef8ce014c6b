/*
 * Tests the text of the path first, so the file system is consulted only for a non-empty path with
 * the expected extension.
 */
#include "convert/input_check.h"

#include "text/path.h"
#include "text/sjis.h"

namespace drelko::convert {

std::optional<std::string> InputFileProblem(const std::string& path, const std::string& label,
                                            const std::string& extension) {
  if (path.empty()) return label + " を入力して下さい.";
  // The dot is added here, so "CSV" accepts both "a.csv" and "a.CSV".
  if (text::UpperCase(text::ExtractFileExt(path)) != "." + text::UpperCase(extension)) {
    return "拡張子 " + extension + " のファイルを指定して下さい.";
  }
  if (!text::FileExists(path)) {
    return "入力された " + label + " は存在していません.\n" + label + " を再度入力して下さい.";
  }
  return std::nullopt;
}

}  // namespace drelko::convert
