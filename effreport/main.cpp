// effreport INPUT [OUTPUT]: the job efficiency report of an accounting
// listing, on standard output and, when OUTPUT is given, in that file too.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "file_io.h"
#include "report_run.h"

namespace {

void Say(std::string_view message) { effreport::WriteAll(STDOUT_FILENO, message); }

}  // namespace

int main(int argc, char** argv) {
  using effreport::kExitFailure;
  if (argc < 2) {
    Say("Insufficient command-line arguments\n");
    return kExitFailure;
  }
  const char* input_path = argv[1];
  const char* output_path = argc > 2 ? argv[2] : nullptr;

  if (output_path != nullptr && effreport::IsSameRegularFile(input_path, output_path)) {
    Say(std::string("Output file |") + output_path + "| is the input file\n");
    return kExitFailure;
  }

  // The OUTPUT file is opened first; when it cannot be, the report goes to
  // standard output alone, without a word.
  const int output_fd =
      output_path != nullptr ? ::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  const int input_fd = ::open(input_path, O_RDONLY | O_CLOEXEC);
  if (input_fd < 0) {
    Say(std::string("Can't open input file |") + input_path + "|\n");
    if (output_fd >= 0) ::close(output_fd);
    return kExitFailure;
  }

  const effreport::ReadInput read = [input_fd](char* buffer, std::size_t capacity) {
    return effreport::ReadSome(input_fd, buffer, capacity);
  };
  const effreport::WriteOutput to_stdout = [](std::string_view bytes) {
    effreport::WriteAll(STDOUT_FILENO, bytes);
  };
  effreport::WriteOutput to_file;
  if (output_fd >= 0) {
    to_file = [output_fd](std::string_view bytes) { effreport::WriteAll(output_fd, bytes); };
  }
  const int status = effreport::RunReport(read, to_stdout, to_file);
  ::close(input_fd);
  if (output_fd >= 0) ::close(output_fd);
  return status;
}
