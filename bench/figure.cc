/*
 * Turns raw measurements into the text the benches report: durations and samples are reduced to
 * one number, formatted for a column, and printed as a tab-separated line whose verdict the caller
 * has already settled.
 */
#include "figure.h"

#include <algorithm>
#include <cstdio>

namespace bench {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sorts its own copy, so the caller's samples keep their order. An even count averages the middle
// two: {4, 1, 3, 2} gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

int Fail(std::string_view bench, std::string_view what) {
  // A string_view need not end in a null, so each length is passed as the precision.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(bench.size()), bench.data(),
               static_cast<int>(what.size()), what.data());
  return 2;
}

void PrintFigure(const Figure& figure) {
  const char* verdict = figure.verdict == Figure::Verdict::Pass   ? "PASS"
                        : figure.verdict == Figure::Verdict::Miss ? "MISS"
                                                                  : "INFO";
  std::printf("figure\t%s\t%s\t%s\t%.2fx\t%s\t%s\n", figure.name.c_str(), figure.ours.c_str(),
              figure.reference.c_str(), figure.ratio, figure.aim.c_str(), verdict);
  // Into a pipe stdout is block-buffered; flushing hands over each figure before the next long
  // measurement.
  std::fflush(stdout);
}

std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string FormatMegabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// `budget` must not be zero, as it divides: 250 against 200 gives 1.25x, a Miss. Negative growth
// passes.
Figure GrowthFigure(std::string name, double per_member, double budget) {
  char ours[32], reference[32];
  std::snprintf(ours, sizeof ours, "%.0f B/member", per_member);
  std::snprintf(reference, sizeof reference, "%.0f B/member budget", budget);
  return {.name = std::move(name),
          .ours = ours,
          .reference = reference,
          .ratio = per_member / budget,
          .aim = "<= 1.00x",
          .verdict = per_member <= budget ? Figure::Verdict::Pass : Figure::Verdict::Miss};
}

}  // namespace bench
