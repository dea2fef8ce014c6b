// The program's version record.
#pragma once

namespace drelko {

inline constexpr char kFileVersion[] = "1.0.0.0";
inline constexpr char kProductVersion[] = "1.0";
inline constexpr char kProductName[] = "Drelko";
inline constexpr char kFileDescription[] = "Quorvel 用郵便番号ﾃﾞｰﾀｺﾝﾊﾞｰﾀ";

}  // namespace drelko
