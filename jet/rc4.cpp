/*
 * Shuffles a 256-byte permutation with the key, then XORs each byte with one drawn from it; the
 * state is local, so each call starts the key stream afresh.
 */
#include "jet/rc4.h"

#include <array>
#include <utility>

namespace drelko::jet {

void Rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> bytes) {
  std::array<std::uint8_t, 256> state;
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < state.size(); ++i) {
    // The key repeats over the 256 steps and must not be empty.
    j = static_cast<std::uint8_t>(j + state[i] + key[i % key.size()]);
    std::swap(state[i], state[j]);
  }
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  for (std::uint8_t& byte : bytes) {
    x = static_cast<std::uint8_t>(x + 1);
    y = static_cast<std::uint8_t>(y + state[x]);
    std::swap(state[x], state[y]);
    byte ^= state[static_cast<std::uint8_t>(state[x] + state[y])];
  }
}

}  // namespace drelko::jet
