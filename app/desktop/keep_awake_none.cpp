// keep_awake.h where the platform offers nothing the window can use (a
// build without QtDBus): the job runs as it always did.
#include "app/desktop/keep_awake.h"

namespace {

class NoKeepAwake final : public KeepAwake {
 public:
  void hold() override {}
  void release() override {}
};

}  // namespace

std::unique_ptr<KeepAwake> system_keep_awake() { return std::make_unique<NoKeepAwake>(); }
