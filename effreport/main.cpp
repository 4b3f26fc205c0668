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
  const char* inputPath = argv[1];
  const char* outputPath = argc > 2 ? argv[2] : nullptr;

  if (outputPath != nullptr && effreport::IsSameRegularFile(inputPath, outputPath)) {
    Say(std::string("Output file |") + outputPath + "| is the input file\n");
    return kExitFailure;
  }

  // The OUTPUT file is opened first; when it cannot be, the report goes to
  // standard output alone, without a word.
  const int outputFd =
      outputPath != nullptr ? ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
  const int inputFd = ::open(inputPath, O_RDONLY | O_CLOEXEC);
  if (inputFd < 0) {
    Say(std::string("Can't open input file |") + inputPath + "|\n");
    if (outputFd >= 0) ::close(outputFd);
    return kExitFailure;
  }

  const effreport::ReadInput read = [inputFd](char* buffer, std::size_t capacity) {
    return effreport::ReadSome(inputFd, buffer, capacity);
  };
  const effreport::WriteOutput toStdout = [](std::string_view bytes) {
    effreport::WriteAll(STDOUT_FILENO, bytes);
  };
  effreport::WriteOutput toFile;
  if (outputFd >= 0) {
    toFile = [outputFd](std::string_view bytes) { effreport::WriteAll(outputFd, bytes); };
  }
  const int status = effreport::RunReport(read, toStdout, toFile);
  ::close(inputFd);
  if (outputFd >= 0) ::close(outputFd);
  return status;
}
