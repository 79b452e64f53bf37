// Windows body of keep_awake.h: one power request, set while a job runs.
#include <windows.h>

#include <QString>
#include <string>

#include "app/desktop/keep_awake.h"
#include "app/words/texts.h"

namespace {

class PowerRequest final : public KeepAwake {
 public:
  PowerRequest() {
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = reason_.data();
    const HANDLE request = PowerCreateRequest(&context);
    if (request != INVALID_HANDLE_VALUE) request_ = request;
  }
  ~PowerRequest() override {
    release();
    if (request_ != nullptr) CloseHandle(request_);
  }
  PowerRequest(const PowerRequest&) = delete;
  PowerRequest& operator=(const PowerRequest&) = delete;

  void hold() override {
    // Without a request (a system that refuses one) the job runs as before.
    if (held_ || request_ == nullptr) return;
    held_ = PowerSetRequest(request_, PowerRequestSystemRequired) != 0;
  }

  void release() override {
    if (!held_) return;
    PowerClearRequest(request_, PowerRequestSystemRequired);
    held_ = false;
  }

 private:
  // What `powercfg /requests` shows beside the program's name; our texts
  // are plain ASCII.
  std::wstring reason_ = QString::fromUtf8(texts::keep_awake_reason).toStdWString();
  HANDLE request_ = nullptr;
  bool held_ = false;
};

}  // namespace

std::unique_ptr<KeepAwake> system_keep_awake() { return std::make_unique<PowerRequest>(); }
