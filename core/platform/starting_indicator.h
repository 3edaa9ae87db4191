// The sign that the client is starting. The login window shows only once its
// load is over, and one step of the load can wait long on the network (the
// version check, over a slow line): while it runs, the user sees that the
// client is starting instead of nothing at all.
#pragma once

#include <utility>

namespace landu {

class StartingIndicator {
 public:
  virtual ~StartingIndicator() = default;
  // A step that may take long begins. The sign appears only if the step is
  // still running a moment later, so a quick start shows nothing.
  virtual void Begin() = 0;
  // The step is over: the sign goes, or never appears. Returns once it is
  // gone, so that what the load shows next (a notice) is not shown beside it.
  virtual void End() = 0;
};

// Begin for the life of the scope, End at its end or before, when called.
// Without an indicator (null) nothing is shown.
class StartingScope {
 public:
  explicit StartingScope(StartingIndicator* indicator) : indicator_(indicator) {
    if (indicator_) indicator_->Begin();
  }
  StartingScope(const StartingScope&) = delete;
  StartingScope& operator=(const StartingScope&) = delete;
  ~StartingScope() { End(); }

  void End() {
    if (StartingIndicator* indicator = std::exchange(indicator_, nullptr)) indicator->End();
  }

 private:
  StartingIndicator* indicator_;
};

}  // namespace landu
