// The tables of a code page are read from iconv once: every single byte and every two-byte
// sequence after a lead byte is decoded, and every character so found is encoded back. A byte
// that iconv calls an incomplete sequence is a lead byte. A character is held for encoding only
// when the bytes iconv gives for it decode to it again, which shuts out iconv's one-way
// mappings (U+301C WAVE DASH to the bytes of U+FF5E in code page 932, U+00A5 to 0x5C).
#include "text/code_page.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "text/unicode.h"

namespace drelko::text {
namespace {

constexpr char16_t kNoCharacter = 0xFFFF;  // a noncharacter: never a real mapping
// An encoding in the reverse table: none, one byte (kOneByte | byte) or two (kTwoBytes | pair).
constexpr std::uint32_t kNotHeld = 0;
// The flags lie above the 16 bits of the code itself, so the single byte 0x00 is held as 0x10000
// and stays distinct from kNotHeld.
constexpr std::uint32_t kOneByte = 0x10000;
constexpr std::uint32_t kTwoBytes = 0x20000;

std::string ConverterName(std::uint16_t number) {
  return "CP" + std::to_string(number);
}

// The cast to unsigned char matters: a negative char would print as 0xFFFFFF82 instead of 0x82.
// Two bytes come out as "0x82 0xA0".
std::string HexBytes(std::string_view bytes) {
  std::string s;
  char b[8];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%s0x%02X", s.empty() ? "" : " ", static_cast<unsigned char>(c));
    s += b;
  }
  return s;
}

// Control characters and lone surrogates get the number only, as the first would garble a message
// and the second have no UTF-8 form.
std::string CharacterName(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  std::string s = name;
  if (cp >= 0x20 && cp != 0x7F && !IsHighSurrogate(cp) && !IsLowSurrogate(cp)) {
    s += " \"";
    AppendUtf8(s, cp);
    s += "\"";
  }
  return s;
}

// One iconv converter, closed with the object.
class Converter {
 public:
  // A failed open does not throw; the caller must ask ok() before using Convert.
  Converter(const std::string& to, const std::string& from)
      : cd_(::iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  // A copy would close the same iconv descriptor a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  enum class Result { kDone, kIncomplete, kInvalid };

  // Converts the whole of `in`, from the initial state, flushing any state at the end.
  Result Convert(std::string_view in, std::string& out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Callers pass one character at a time, at most two bytes, so this is ample. A result that did
    // not fit would be reported as kInvalid.
    char buffer[32];
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // EINVAL is how iconv says that the input stops in the middle of a character, which is what
    // reveals a lead byte. Any other failure counts as invalid.
    if (::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return errno == EINVAL ? Result::kIncomplete : Result::kInvalid;
    if (::iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
      return Result::kInvalid;
    // `out` changes only on success, so after another result it still holds the text of an earlier
    // call and must not be read.
    out.assign(buffer, outPtr);
    return Result::kDone;
  }

 private:
  iconv_t cd_;
};

}  // namespace

// Both directions are plain lookups: `pairs` is indexed by first << 8 | second and `encodings` by
// the UTF-16 unit. The arrays are filled by ReadDecodings, then ReadEncodings, and are not changed
// after that.
struct CodePage::Tables {
  std::array<char16_t, 256> single{};
  std::array<bool, 256> lead{};
  std::vector<char16_t> pairs = std::vector<char16_t>(0x10000, kNoCharacter);
  std::vector<std::uint32_t> encodings = std::vector<std::uint32_t>(0x10000, kNotHeld);

  // The character that `bytes` (one or two) stand for, or kNoCharacter.
  char16_t CharacterOf(std::string_view bytes) const {
    // `bytes` must not be empty. A lone lead byte, or two bytes whose first is no lead byte, give
    // kNoCharacter.
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1) return lead[first] ? kNoCharacter : single[first];
    return lead[first] ? pairs[first << 8 | static_cast<unsigned char>(bytes[1])] : kNoCharacter;
  }

  void ReadDecodings(Converter& decoder, std::uint16_t number);
  void ReadEncodings(Converter& encoder);
  // Encodes `unit` and keeps the bytes if they read back as `unit`.
  void ReadEncoding(Converter& encoder, char16_t unit);
};

namespace {

// The single UTF-16 unit that `decoded` (UTF-16LE) holds, or kNoCharacter.
char16_t OneUnit(const std::string& decoded) {
  // A character beyond the Basic Multilingual Plane decodes to four bytes, a surrogate pair, and
  // is therefore treated as no character.
  if (decoded.size() != 2) return kNoCharacter;
  const auto unit = static_cast<char16_t>(static_cast<unsigned char>(decoded[0]) |
                                          static_cast<unsigned char>(decoded[1]) << 8);
  return unit == kNoCharacter || IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kNoCharacter
                                                                               : unit;
}

}  // namespace

// The lock covers the building as well as the lookup, so two threads asking for the same new
// number make it once. Each page sits behind its own pointer and is never erased, so the returned
// reference stays valid when others are added.
const CodePage& CodePage::Get(std::uint16_t number) {
  static std::mutex mutex;
  static std::map<std::uint16_t, std::unique_ptr<CodePage>> made;
  std::lock_guard lock(mutex);
  auto found = made.find(number);
  if (found != made.end()) return *found->second;
  const std::string name = ConverterName(number);
  // Naming the byte order keeps iconv from writing a byte order mark and fixes the low byte first,
  // as OneUnit and ReadEncoding expect.
  Converter decoder("UTF-16LE", name);
  Converter encoder(name, "UTF-16LE");
  if (!decoder.ok() || !encoder.ok()) {
    throw UnknownCodePage("code page " + std::to_string(number) +
                          " is unknown: the C library has no converter \"" + name + "\"");
  }
  auto tables = std::make_unique<Tables>();
  // The decodings must come first: ReadEncodings takes its characters from them and checks its
  // results against them. If either throws, nothing enters the map and a later call starts afresh.
  tables->ReadDecodings(decoder, number);
  tables->ReadEncodings(encoder);
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<CodePage> page(new CodePage(number, std::move(tables)));
  return *made.emplace(number, std::move(page)).first->second;
}

void CodePage::Tables::ReadDecodings(Converter& decoder, std::uint16_t number) {
  std::string decoded;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // The array starts as zeros, which would read as U+0000, so each entry is first marked as no
    // character; lead and invalid bytes keep that mark.
    single[b] = kNoCharacter;
    switch (decoder.Convert(std::string_view(&byte, 1), decoded)) {
      case Converter::Result::kDone:
        single[b] = OneUnit(decoded);
        break;
      case Converter::Result::kIncomplete:
        lead[b] = true;
        break;
      case Converter::Result::kInvalid:
        break;
    }
  }
  // Runs after the whole first pass, since it needs to know the lead bytes. Every second byte is
  // tried, because iconv and not a fixed range decides which are valid.
  for (int first = 0; first < 256; ++first) {
    if (!lead[first]) continue;
    for (int second = 0; second < 256; ++second) {
      const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
      const Converter::Result r = decoder.Convert(std::string_view(pair, 2), decoded);
      // Two bytes that are still incomplete mean a longer sequence, which a table indexed by 16
      // bits cannot hold, so the whole code page is refused.
      if (r == Converter::Result::kIncomplete) {
        throw UnknownCodePage("code page " + std::to_string(number) +
                              " has characters of more than two bytes, which are not held here");
      }
      if (r == Converter::Result::kDone) pairs[first << 8 | second] = OneUnit(decoded);
    }
  }
}

void CodePage::Tables::ReadEncoding(Converter& encoder, char16_t unit) {
  // Several byte sequences may decode to one character; the encoder is asked once and its own
  // choice of bytes is kept.
  if (unit == kNoCharacter || encodings[unit] != kNotHeld) return;
  const char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  std::string bytes;
  if (encoder.Convert(std::string_view(in, 2), bytes) != Converter::Result::kDone) return;
  // The emptiness test has to precede CharacterOf, which reads the first byte.
  if (bytes.empty() || bytes.size() > 2 || CharacterOf(bytes) != unit) return;
  const auto first = static_cast<unsigned char>(bytes[0]);
  // "A" is kept as 0x10041, and the pair 0x82 0xA0 as 0x282A0.
  encodings[unit] = bytes.size() == 1
                        ? kOneByte | first
                        : kTwoBytes | first << 8 | static_cast<unsigned char>(bytes[1]);
}

void CodePage::Tables::ReadEncodings(Converter& encoder) {
  for (char16_t unit : single) ReadEncoding(encoder, unit);
  for (char16_t unit : pairs) ReadEncoding(encoder, unit);
}

CodePage::CodePage(std::uint16_t number, std::unique_ptr<Tables> tables)
    : number_(number), tables_(std::move(tables)) {}

// Defined here because destroying the pointer needs the full definition of Tables, which the
// header only declares.
CodePage::~CodePage() = default;

// Characters are emitted as they are found, so `emit` may have run for the start of a text that
// then throws. The bytes it gets live only for the duration of the call.
template <typename Emit>
void CodePage::EncodeEach(std::u16string_view text, Emit emit) const {
  std::size_t position = 0;  // in characters, a surrogate pair counting once
  for (std::size_t i = 0; i < text.size(); ++i, ++position) {
    const char16_t unit = text[i];
    const std::uint32_t code = tables_->encodings[unit];
    // Surrogates are never held, so both halves of a pair also end up here. A complete pair is
    // joined first, so that the message names the real character, such as U+1F600, and not its
    // first half.
    if (code == kNotHeld) {
      char32_t cp = unit;
      if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        cp = JoinSurrogates(unit, text[i + 1]);
      else if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
        throw ConversionError("the text holds an unpaired surrogate " + CharacterName(unit) +
                              " at character " + std::to_string(position));
      throw ConversionError("the character " + CharacterName(cp) + " at character " +
                            std::to_string(position) + " cannot be stored in code page " +
                            std::to_string(number_));
    }
    // The mask drops the flag: 0x282A0 gives 0x82 0xA0, while 0x10041 gives 0x00 0x41, of which
    // only the second byte is emitted.
    const char bytes[2] = {static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code & 0xFF)};
    if (code & kOneByte)
      emit(bytes + 1, 1);
    else
      emit(bytes, 2);
  }
}

// Each turn of the loop moves on by the length of a character, or by one byte after a failure, so
// it ends for any input even when `invalid` returns.
template <typename Emit, typename Invalid>
void CodePage::DecodeEach(std::string_view bytes, Emit emit, Invalid invalid) const {
  const Tables& t = *tables_;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = t.lead[first] ? 2 : 1;
    // Checked before CharacterOf, because substr would shorten the pair without complaint and the
    // message could not say that the second byte is absent.
    if (i + length > bytes.size()) {
      invalid(ConversionError("the text ends inside a character: the lead byte " +
                              HexBytes(bytes.substr(i)) + " at byte " + std::to_string(i) +
                              " of code page " + std::to_string(number_) + " has no second byte"));
      ++i;
      continue;
    }
    const char16_t unit = t.CharacterOf(bytes.substr(i, length));
    if (unit == kNoCharacter) {
      invalid(ConversionError("the bytes " + HexBytes(bytes.substr(i, length)) + " at byte " +
                              std::to_string(i) + " are no character of code page " +
                              std::to_string(number_)));
      ++i;  // the next byte may start a character of its own
      continue;
    }
    emit(unit);
    i += length;
  }
}

namespace {
// Passed as `invalid` to make decoding strict: the throw leaves DecodeEach at the first bad byte,
// so no caller sees a partial result.
[[noreturn]] void Refuse(const ConversionError& error) {
  throw error;
}
}  // namespace

std::string CodePage::Encode(std::u16string_view text) const {
  std::string out;
  out.reserve(text.size());
  EncodeEach(text, [&](const char* b, std::size_t n) { out.append(b, n); });
  return out;
}

std::string CodePage::EncodeUtf8(std::string_view utf8) const {
  return Encode(Utf8ToUtf16(utf8));
}

std::u16string CodePage::Decode(std::string_view bytes) const {
  std::u16string out;
  // Enough for any input, since a byte yields at most one unit.
  out.reserve(bytes.size());
  DecodeEach(
      bytes, [&](char16_t unit) { out.push_back(unit); }, Refuse);
  return out;
}

std::string CodePage::DecodeToUtf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  // Units can be written one by one because the tables hold no surrogates, which makes each unit a
  // whole character.
  DecodeEach(
      bytes, [&](char16_t unit) { AppendUtf8(out, unit); }, Refuse);
  return out;
}

// What `utf8` already holds is kept. In code page 932 the unassigned pair 0x85 0x40 with "?" as
// replacement gives "?@": the first byte is replaced and the second is then read by itself.
void CodePage::AppendReadable(std::string_view bytes, char replacement, std::string& utf8) const {
  DecodeEach(
      bytes, [&](char16_t unit) { AppendUtf8(utf8, unit); },
      [&](const ConversionError&) { utf8.push_back(replacement); });
}

// Runs the same walk as Encode without storing the bytes, so the two cannot disagree. In code page
// 932 "aあ" measures 1 + 2 = 3.
std::size_t CodePage::EncodedLength(std::u16string_view text) const {
  std::size_t length = 0;
  EncodeEach(text, [&](const char*, std::size_t n) { length += n; });
  return length;
}

}  // namespace drelko::text
