// RC4, the stream cipher that masks part of the database definition page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace drelko::jet {

// XORs `bytes` in place with the RC4 key stream of `key`; applying it twice restores them.
void Rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> bytes);

}  // namespace drelko::jet
