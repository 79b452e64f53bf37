// A JobSink that records the job's reports, for tests to compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "job/pack_job.h"

namespace testing_support {

class RecordingSink : public tolvane::JobSink {
 public:
  // Kept apart from `log`: how many there are depends on timing.
  void advanced(const tolvane::JobProgress& p) override {
    advances.push_back(p);
    advanced_after_outcome = advanced_after_outcome || !outcome.empty();
    if (on_advanced) on_advanced(p);
  }
  void cancelled() override {
    log.push_back("cancelled");
    outcome = "cancelled";
  }
  void empty() override {
    log.push_back("empty");
    outcome = "empty";
  }
  void failure(const tolvane::JobFailure& f) override {
    log.push_back("failure");
    outcome = "failure: " + f.system_text;
    failure_kind = f.kind;
    failure_text = f.system_text;
    failure_entry = f.entry_name;
    failure_limit = f.limit_nbytes;
    failure_seen = f;
  }
  void success(const tolvane::PackResult& r) override {
    log.push_back("success");
    outcome = "success";
    result = r;
  }

  std::vector<std::string> log;  // the outcomes, in order: one is right
  std::string outcome;           // "", "empty", "failure: <text>" or "success"
  tolvane::FailureKind failure_kind = tolvane::FailureKind::system;
  std::string failure_text;          // the failure's system_text
  std::string failure_entry;         // the failure's entry_name
  std::uint64_t failure_limit = 0;   // the failure's limit_nbytes
  tolvane::JobFailure failure_seen;  // the whole failure
  tolvane::PackResult result;
  std::vector<tolvane::JobProgress> advances;  // every `advanced` report, in order
  bool advanced_after_outcome = false;
  // Called with each `advanced` report, on the thread that made it.
  std::function<void(const tolvane::JobProgress&)> on_advanced;
};

}  // namespace testing_support
