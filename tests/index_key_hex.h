// Test support for the key tests: key bytes as the hexadecimal text their expectations are
// written in ("7F 4A 01 00 ").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace drelko::jet {

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(b, sizeof b, "%02X ", byte);
    s += b;
  }
  return s;
}

}  // namespace drelko::jet
