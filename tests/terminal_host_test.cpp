// The terminal's progress bar at every width: it never reaches the last column (a line that
// fills it wraps on many terminals), and what goes first where room runs out is the rate, then
// the time left, then the bar's width, then the bar; the counts stay while they fit.
#include <gtest/gtest.h>

#include <string>

#include "cli/terminal_host.h"

namespace drelko::cli {
namespace {

bool Has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST(ProgressLine, FitsTheTerminalAndDropsTheRateAndTheTimeLeftFirst) {
  const Progress progress{62315, 124629, 251234, "0:14"};
  struct Case {
    int columns;
    bool rate, left, bar;
  } cases[] = {
      {200, true, true, true},   {80, true, true, true},   {70, false, true, true},
      {60, false, false, true},  {40, false, false, true}, {32, false, false, false},
      {10, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string line = ProgressLine(progress, c.columns);
    EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns)) << c.columns << ": " << line;
    EXPECT_EQ(Has(line, "251234 lines/s"), c.rate) << c.columns << ": " << line;
    EXPECT_EQ(Has(line, "0:14 left"), c.left) << c.columns << ": " << line;
    EXPECT_EQ(Has(line, "#"), c.bar) << c.columns << ": " << line;
  }
  EXPECT_EQ(ProgressLine(progress, 80),
            "[###############...............] 62315 / 124629  50%  251234 lines/s  0:14 left");
  // Narrower than the counts: their start, cut.
  EXPECT_EQ(ProgressLine(progress, 10), "62315 / 1");
}

TEST(ProgressLine, NarrowsTheBarBeforeItGoes) {
  const Progress progress{124629, 124629, 0, "-:--"};
  const std::string line = ProgressLine(progress, 40);
  EXPECT_EQ(line, "[################] 124629 / 124629 100%");
  EXPECT_EQ(line.size(), 39u);
}

}  // namespace
}  // namespace drelko::cli
