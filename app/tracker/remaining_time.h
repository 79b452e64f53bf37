// Estimates how long a job has left, from samples of how far it has come,
// for the status line. Pure: it is fed the samples and reads no clock.
//
// Units: elapsed and remaining times in seconds since the job started;
// `done` is the fraction of the job's work done, from 0 to 1. The elapsed
// time is the job's own working time: the caller leaves out the time the
// job spent waiting for files in the cloud (JobProgress::cloud_wait), which
// says nothing of how fast it works.
//
// How: samples closer than a second to the last one taken are passed over,
// so the estimate changes at most once a second. The rate of work is
// smoothed exponentially over the samples taken (time constant
// smoothing_s), starting from the average since the start, so that a burst
// of small files or a slow stretch moves it gradually. The time left is the
// work left at that rate.
// When: nothing in the first shown_from_s seconds (too little to go on),
// nor for a job that will take less than about shown_for_jobs_over_s in all;
// once shown, it stays until the job ends, so that it does not blink.
// Thread rules: a plain value; one thread at a time.
#pragma once

#include <optional>

class RemainingTime {
 public:
  static constexpr double step_s = 1.0;
  static constexpr double smoothing_s = 15.0;
  static constexpr double shown_from_s = 3.0;
  static constexpr double shown_for_jobs_over_s = 10.0;

  // A sample: `done` of the work at `elapsed_s`. Samples come in order of
  // time; `done` never goes back.
  void add(double elapsed_s, double done);

  // The time left to show, in seconds, or nothing (see the head of the file).
  std::optional<double> seconds_left() const { return shown_; }

 private:
  double taken_s_ = 0.0;  // the last sample taken; the job starts at (0, 0)
  double taken_done_ = 0.0;
  std::optional<double> rate_;  // smoothed, in work per second
  std::optional<double> shown_;
};
