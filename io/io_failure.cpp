/*
 * Maps errno values to a small set of failure codes, and codes to Japanese messages, for an
 * exception that carries both. A zero from the errno mapping means no match and is not itself a
 * code to report.
 */
#include "io/io_failure.h"

#include <cerrno>

namespace drelko::io {

std::string IoFailureMessage(int code) {
  switch (code) {
    case 2:
      return "ファイルが見つかりません";
    case 3:
      return "不正なファイル名です";
    case 4:
      return "オープンしたファイルが多すぎます";
    case 5:
      return "ファイルへのアクセスが拒否されました";
    case 100:
      return "ファイルの末尾以降を読み込みました";
    case 101:
      return "ディスクがいっぱいです";
    case 106:
      return "入力値が数値ではありません";
    default:
      return "I/O エラー (" + std::to_string(code) + ")";
  }
}

int IoFailureCode(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    default:
      return 0;
  }
}

IoFailure::IoFailure(int code) : IoFailure(code, IoFailureMessage(code)) {}

IoFailure::IoFailure(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

IoFailure IoFailure::FromErrno(int err) {
  int code = IoFailureCode(err);
  // Bypasses the message lookup, because a raw errno can equal an unrelated table code: EIO, 5 on
  // Linux, would read as access denied.
  if (code == 0) return IoFailure(err, "I/O エラー (" + std::to_string(err) + ")");
  return IoFailure(code);
}

}  // namespace drelko::io
