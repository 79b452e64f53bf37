// A JobSink that records the job's reports, for tests to compare.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "job/pack_job.h"

namespace testing_support {

class RecordingSink : public tolvane::JobSink {
 public:
  void progress_setup(std::size_t total) override {
    log.push_back("setup " + std::to_string(total));
  }
  void progress(std::size_t i, std::size_t total) override {
    log.push_back(std::to_string(i) + "/" + std::to_string(total));
    progress_seen.push_back(i);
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
  }
  void success(const tolvane::PackResult& r) override {
    log.push_back("success");
    outcome = "success";
    result = r;
  }

  std::vector<std::string> log;            // every report: "setup N", "i/N", then the outcome
  std::vector<std::size_t> progress_seen;  // the i of each progress report
  std::string outcome;                     // "", "empty", "failure: <text>" or "success"
  tolvane::FailureKind failure_kind = tolvane::FailureKind::system;
  std::string failure_text;   // the failure's system_text
  std::string failure_entry;  // the failure's entry_name
  tolvane::PackResult result;
};

}  // namespace testing_support
