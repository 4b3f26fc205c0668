#pragma once
// failure: why a run gives no answer; a step that fails returns false and fills a Failure.

#include <string>

namespace wallprobe {

enum class Ending {
  kUsage,         // the command line cannot be run: the message and the usage line, status 255
  kLocalFailure,  // this machine failed the run (a temporary file, standard output): status 255
  kNoAnswer,      // the scheduler or the clock gave nothing usable: status 2
  kStopped,       // a stop signal came: the run ends by that signal
};

struct Failure {
  Ending ending = Ending::kLocalFailure;
  std::string message;  // one line, without its line feed; empty for kStopped
  int signal = 0;       // the stop signal, for kStopped
};

}  // namespace wallprobe
