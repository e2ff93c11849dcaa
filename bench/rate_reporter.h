#pragma once
// A console reporter that remembers each benchmark's bytes per second (the mean when there are
// repetitions) and prints a measured rate beside its baseline from the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace aruv::bench {

class RateReporter : public benchmark::ConsoleReporter {
 public:
  // `baseline` and `measured` are benchmark function names; `target_mb` the rate aimed at.
  RateReporter(std::string baseline, std::string baseline_label, std::string measured, std::string measured_label,
               double target_mb)
      : baseline_(std::move(baseline)),
        baseline_label_(std::move(baseline_label)),
        measured_(std::move(measured)),
        measured_label_(std::move(measured_label)),
        target_mb_(target_mb) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (mean || (run.run_type == Run::RT_Iteration && !means_.count(run.run_name.function_name)))
        rates_[run.run_name.function_name] = it->second.value;
      if (mean) means_.insert(run.run_name.function_name);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    double base = rates_[baseline_], measured = rates_[measured_];
    if (base <= 0 || measured <= 0) return;
    std::printf("%-20s %10.1f MB/s\n", (baseline_label_ + ":").c_str(), base / 1e6);
    std::printf("%-20s %10.1f MB/s (target >= %.0f MB/s)\n", (measured_label_ + ":").c_str(), measured / 1e6, target_mb_);
    std::printf("%-20s %10.4f\n", "ratio:", measured / base);
  }

 private:
  std::string baseline_, baseline_label_, measured_, measured_label_;
  double target_mb_;
  std::map<std::string, double> rates_;
  std::set<std::string> means_;
};

}  // namespace aruv::bench
