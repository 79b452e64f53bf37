// How much of a job's work its progress facts say is done: one number for
// the bar and for the time left, from files, bytes read and bytes read back;
// and the count of files the status line shows.
//
// Weights, in bytes of input that take as long: each file costs about 2 KiB
// more than its bytes (opening it, its headers), and the read-back about an
// eighth of the bytes it inflates plus 1 KiB an entry (its reads). Measured
// on the benchmark corpora (bench/README.md): 100 000 small files spend about
// as long on files as on bytes, and the read-back adds 9 % to a folder of
// documents and 30 % to the small files. The weights only have to keep the
// bar moving at an even pace, not to be exact.
// Pure; safe from any thread.
#pragma once

#include <cstddef>

#include "job/reports/job_reports.h"

// The fraction of the work done, from 0 to 1; exactly 1 only once every
// count has reached its total (a job with nothing to do is done).
double done_fraction(const tolvane::JobProgress& progress);

// The bar's value for `progress` on a bar from 0 to `maximum`: the fraction
// done rounded down, so that `maximum` is reached only at the end.
int bar_value(const tolvane::JobProgress& progress, int maximum);

// The number of files the status line counts as handled: the last multiple
// of five reached, or every file once all are done; 0 before the fifth
// (the line then shows no count of its own). A count in steps of five reads
// calmly however fast the files go by.
std::size_t files_shown(std::size_t files_done, std::size_t files_total);
