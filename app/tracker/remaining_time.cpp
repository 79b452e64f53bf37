#include "app/tracker/remaining_time.h"

#include <algorithm>
#include <cmath>

void RemainingTime::add(double elapsed_s, double done) {
  const double dt_s = elapsed_s - taken_s_;
  // A hair's tolerance: a second made of sums of tenths may fall short.
  if (dt_s < step_s - 1e-9) return;
  const double sample_rate = (done - taken_done_) / dt_s;
  if (!rate_) {
    rate_ = done / elapsed_s;  // the average since the start
  } else {
    // The weight a sample gets grows with the time it spans, so that the
    // smoothing does not depend on how often samples come.
    const double weight = 1.0 - std::exp(-dt_s / smoothing_s);
    rate_ = *rate_ + weight * (sample_rate - *rate_);
  }
  taken_s_ = elapsed_s;
  taken_done_ = done;
  if (elapsed_s < shown_from_s || !(*rate_ > 0.0)) return;
  const double left_s = std::max(0.0, (1.0 - done) / *rate_);
  if (!shown_ && elapsed_s + left_s <= shown_for_jobs_over_s) return;
  shown_ = left_s;
}
