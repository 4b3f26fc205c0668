#include "run_command.h"

#include <cstdlib>

namespace wallprobe {

void RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  static_cast<void>(status);
}

}  // namespace wallprobe
