#include "convert/run_host.h"

#include "text/sjis.h"

namespace drelko::convert {

const char* MessageCaption(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return "警告";
    case MessageKind::Error:
      return "エラー";
    case MessageKind::Information:
      return "情報";
    case MessageKind::Confirmation:
      return "確認";
  }
  return "";
}

std::string DefaultErrorText(std::string_view message) {
  std::string text(message);
  // Any byte of a multi-byte character is above "."; so is the lead byte that decides.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += ".";
  return text;
}

}  // namespace drelko::convert
