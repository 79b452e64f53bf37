/*
 * Reduces a job's progress to weighted bytes: the same formula is applied to the totals and to the
 * counts done, and their quotient is the fraction. Whether the job is finished is settled first,
 * on the exact integer counts, so that the rounding of doubles cannot decide it.
 */
#include "app/tracker/work_done.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double file_nbytes = 2048.0;
constexpr double read_back_share = 1.0 / 8.0;
constexpr double entry_nbytes = 1024.0;

double weighed(std::size_t files, std::uint64_t input_nbytes, std::size_t entries,
               std::uint64_t checked_nbytes) {
  return static_cast<double>(files) * file_nbytes + static_cast<double>(input_nbytes) +
         static_cast<double>(entries) * entry_nbytes +
         static_cast<double>(checked_nbytes) * read_back_share;
}

bool finished(const tolvane::JobProgress& p) {
  return p.files_done == p.files_total && p.input_done_nbytes == p.input_total_nbytes &&
         p.checked_entries == p.check_total_entries && p.checked_nbytes == p.check_total_nbytes;
}

}  // namespace

double done_fraction(const tolvane::JobProgress& p) {
  if (finished(p)) return 1.0;
  // A job with nothing to do has already returned as finished, so 0/0 cannot arise here.
  const double total =
      weighed(p.files_total, p.input_total_nbytes, p.check_total_entries, p.check_total_nbytes);
  const double done =
      weighed(p.files_done, p.input_done_nbytes, p.checked_entries, p.checked_nbytes);
  // Rounding may bring a nearly finished job to 1: it is not done yet.
  return std::clamp(done / total, 0.0, std::nextafter(1.0, 0.0));
}

int bar_value(const tolvane::JobProgress& p, int maximum) {
  if (finished(p)) return maximum;
  // With a maximum of 1000, a fraction of 0.4567 gives 456.
  return std::min(maximum - 1, static_cast<int>(std::floor(done_fraction(p) * maximum)));
}

std::size_t files_shown(std::size_t files_done, std::size_t files_total) {
  // 13 of 22 shows 10, while 22 of 22 shows 22.
  return files_done == files_total ? files_total : files_done - files_done % 5;
}
