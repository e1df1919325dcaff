#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d);
double Median(std::vector<double> values);

/// Writes "<bench>: <what>" to standard error; returns 2, the benches'
/// exit status for a run that measured nothing.
int Fail(std::string_view bench, std::string_view what);

/// One measured figure beside its reference, as scripts/bench tabulates it.
struct Figure {
  enum class Verdict { Pass, Miss, Info };  // Info: no aim to hold it to
  std::string name;
  std::string ours;
  std::string reference;
  double ratio = 0;
  std::string aim;  // e.g. "<= 1.20x"; what the ratio is held to
  Verdict verdict = Verdict::Info;
};

/// Prints the figure as one tab-separated line starting with "figure",
/// which scripts/bench collects into its table. ASCII only, so the table's
/// columns line up by bytes.
void PrintFigure(const Figure& figure);

/// How much a peak grows per member, in bytes, held to a budget of
/// `budget` bytes per member.
[[nodiscard]] Figure GrowthFigure(std::string name, double per_member, double budget);

/// "1.234 s", "12.3 MB" and the like, for the figure's columns.
std::string FormatSeconds(double seconds);
std::string FormatMegabytes(double bytes);

}  // namespace bench
