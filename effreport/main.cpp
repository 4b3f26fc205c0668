// effreport [OPTION]... QUERY-OPTION...: the job efficiency report of the
// jobs that sacct lists for the query, on standard output.
// effreport [OPTION]... INPUT [OUTPUT]: the job efficiency report of an
// accounting listing, on standard output and, when OUTPUT is given, in that
// file too.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "arguments.h"
#include "printable.h"
#include "program_run.h"
#include "query.h"
#include "report.h"

extern char** environ;

namespace {

using effreport::kExitFailure;

// Reads up to `capacity` bytes; retries when interrupted. Returns how many
// were read (0 at the end of the file), or -1 with errno set on a read error.
ssize_t ReadSome(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Writes all of `bytes`, retrying short and interrupted writes. Returns 0,
// or the errno of the write that failed; the bytes before it stay written.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// The status of the INPUT file: of what standard input reads for "-".
bool StatInput(const char* input, struct stat* in) {
  return (std::strcmp(input, "-") == 0 ? ::fstat(STDIN_FILENO, in) : ::stat(input, in)) == 0;
}

// True when OUTPUT names the INPUT file itself (same device and inode, so
// hard and symbolic links are seen through): a regular file, which opening
// OUTPUT for writing would empty before it is read, or a FIFO, whose
// opening for writing would wait for a reader that never comes.
bool IsSameFile(const char* input, const char* output) {
  struct stat in {};
  struct stat out {};
  if (!StatInput(input, &in) || ::stat(output, &out) != 0) return false;
  return (S_ISREG(in.st_mode) || S_ISFIFO(in.st_mode)) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// True when standard output writes to the regular file that INPUT is
// (`effreport big.txt >> big.txt`): the report would be read back as the
// listing's own lines.
bool StdoutIsInput(const char* input) {
  struct stat in {};
  struct stat out {};
  if (!StatInput(input, &in) || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes the place of standard output. False, with
// errno set, when that fails.
bool OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest closed descriptor is the one open hands out.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return false;
    if (null != fd) {
      ::close(null);
      errno = EBADF;
      return false;
    }
  }
  return true;
}

// How long, once a stop signal came, a write waits for its reader to take
// more before the program ends by that signal.
constexpr int kStoppingWaitMs = 2000;

// Writes all of `bytes` as WriteAll does, but gives up with ETIMEDOUT when
// the reader takes nothing for `wait_ms`: a PIPE_BUF at a time, each once
// poll says there is room for it, so that no write waits on its own.
int WriteWithin(int fd, std::string_view bytes, int wait_ms) {
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    const int got = ::poll(&ready, 1, wait_ms);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return ETIMEDOUT;
    const ssize_t put = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// Ends this program by `signal`, as the shell that sent it expects.
[[noreturn]] void EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);
}

// One output of the report. After its first failed write it takes nothing
// more; `error` keeps that write's errno for the message at the end.
struct Output {
  int fd = -1;
  int error = 0;
  bool written = false;  // something was handed to it
  // A stop signal that came (and was passed on to sacct): what is left is
  // written only to a reader that takes it, else the program ends by it.
  int stopping = 0;
};

void Write(Output& out, std::string_view bytes) {
  if (out.error != 0) return;
  out.written = true;
  if (out.stopping == 0) {
    out.error = WriteAll(out.fd, bytes);
    return;
  }
  out.error = WriteWithin(out.fd, bytes, kStoppingWaitMs);
  if (out.error == ETIMEDOUT) EndBy(out.stopping);
}

// Messages go to standard output; once that has failed, to standard error,
// the one place left where they can still be seen.
void Say(Output& out, std::string_view message) {
  Write(out, message);
  if (out.error != 0) WriteAll(STDERR_FILENO, message);
}

std::string Failure(const std::string& what, int error) { return what + ": " + std::strerror(error) + "\n"; }

// `what`, then a path from the command line as a message quotes it.
std::string Quoted(std::string_view what, const char* path) {
  std::string text(what);
  text += '|';
  text += jobtools::Printable(path);
  text += '|';
  return text;
}

constexpr std::string_view kOutOfMemory = "Out of memory\n";

// The OUTPUT file, for the out-of-memory handler, which has no other way to
// it: its message goes there too once the report has begun in it.
const Output* report_file = nullptr;

// The report of the jobs that sacct lists for `query`, on standard output
// alone: one sacct run, read as it comes. A failed sacct ends the report
// after the rows of what it listed, with its words.
int RunQuery(const effreport::ReportArguments& arguments, Output& out) {
  const effreport::Query& query = arguments.query;
  // Before sacct runs, so that a long wait shows what was asked.
  WriteAll(STDERR_FILENO, effreport::WindowNote(query));
  jobtools::Program program;
  program.argv = effreport::SacctArguments(query);
  program.environment = effreport::SacctEnvironment(environ);
  program.timeout = query.timeout;
  program.read_output = true;
  program.keep_errors = true;
  jobtools::ProgramRun sacct(program);

  effreport::ListingStart listing;
  // The first bytes are awaited before the report begins: a sacct that
  // fails before it lists anything gives its message alone, not the
  // message of an empty listing.
  char first[4096];
  std::size_t first_size = sacct.Read(first, sizeof first);
  const bool listed_nothing = first_size == 0 || first_size == jobtools::ProgramRun::kNotRead;
  std::string_view pending(first, listed_nothing ? 0 : first_size);
  const effreport::ReadInput read = [&](char* buffer, std::size_t capacity) -> std::size_t {
    // With no output left to write to, the rest of the listing is not read.
    if (out.error != 0) return 0;
    std::size_t got = 0;
    if (!pending.empty()) {
      got = std::min(capacity, pending.size());
      std::memcpy(buffer, pending.data(), got);
      pending.remove_prefix(got);
    } else {
      got = sacct.Read(buffer, capacity);
      if (got == jobtools::ProgramRun::kNotRead) return effreport::kReadFailed;
    }
    listing.Take(std::string_view(buffer, got));
    return got;
  };
  // A row's failure ends without a line feed; sacct's follows on a line
  // of its own.
  bool line_ended = true;
  const effreport::WriteOutput to_stdout = [&](std::string_view bytes) {
    if (!bytes.empty()) line_ended = bytes.back() == '\n';
    // A reader that reads nothing more (a pager stopped) keeps the write
    // waiting for ever: a stop signal meanwhile ends this program, and the
    // guard sacct. One that the run took while it waited for sacct (and
    // passed on to it) leaves the rest to a reader that still takes it.
    const jobtools::UnheldStopSignals unheld;
    out.stopping = sacct.StopSignal();
    Write(out, bytes);
  };
  std::string note;
  int status = effreport::kExitSuccess;
  jobtools::ProgramEnd end;
  if (listed_nothing) {
    end = sacct.Finish();
    // An empty listing from a sacct that did not fail is refused as an
    // empty INPUT is.
    if (effreport::SacctFailure(query, end, false).empty()) {
      status = effreport::RunReport([](char*, std::size_t) -> std::size_t { return 0; }, to_stdout, {},
                                    arguments.options, &note);
    }
  } else {
    status = effreport::RunReport(read, to_stdout, {}, arguments.options, &note);
    end = sacct.Finish();
  }
  out.stopping = end.stop_signal;
  const std::string failure = effreport::SacctFailure(query, end, listing.Listed());
  if (!failure.empty()) {
    Say(out, line_ended ? failure : "\n" + failure);
    status = effreport::kExitQueryFailed;
  } else if (!end.errors.empty()) {
    // What sacct said beside a listing it completed.
    WriteAll(STDERR_FILENO, effreport::SacctWarnings(end));
  }
  if (out.error != 0) {
    WriteAll(STDERR_FILENO, Failure("Can't write standard output", out.error));
    status = kExitFailure;
  }
  WriteAll(STDERR_FILENO, note);
  // An interrupt, passed on to sacct, ends this program too, as the shell
  // that sent it expects.
  if (end.stop_signal != 0) EndBy(end.stop_signal);
  return status;
}

int Run(int argc, char** argv) {
  Output out{STDOUT_FILENO};
  if (!OpenClosedStandardDescriptors()) {
    const int error = errno;
    Say(out, Failure("Can't open /dev/null", error));
    return kExitFailure;
  }
  // A reader that goes away (`| head`) makes writes fail with EPIPE instead
  // of ending the run, so that OUTPUT is still completed; a file size limit
  // (ulimit -f) makes them fail with EFBIG, which is then reported.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  effreport::ReportArguments arguments;
  std::string usage_error;
  if (!effreport::ReadArguments(argc, argv, &arguments, &usage_error)) {
    Say(out,
        usage_error + "\n" + (arguments.query.asked ? effreport::kQueryUsageLine : effreport::kUsageLine));
    return kExitFailure;
  }
  if (arguments.request != effreport::Request::kReport) {
    Say(out,
        arguments.request == effreport::Request::kHelp ? effreport::HelpText() : effreport::VersionText());
    if (out.error == 0) return effreport::kExitSuccess;
    WriteAll(STDERR_FILENO, Failure("Can't write standard output", out.error));
    return kExitFailure;
  }
  if (arguments.query.asked) return RunQuery(arguments, out);
  const char* input_path = arguments.input;
  const char* output_path = arguments.output;

  // Said on standard error: on standard output it would be written into
  // the listing itself.
  if (StdoutIsInput(input_path)) {
    WriteAll(STDERR_FILENO, "Output file |-| is the input file\n");
    return kExitFailure;
  }
  if (output_path != nullptr && IsSameFile(input_path, output_path)) {
    Say(out, Quoted("Output file ", output_path) + " is the input file\n");
    return kExitFailure;
  }

  const bool stdin_input = std::strcmp(input_path, "-") == 0;
  const int input_fd = stdin_input ? STDIN_FILENO : ::open(input_path, O_RDONLY | O_CLOEXEC);
  if (input_fd < 0) {
    Say(out, Quoted("Can't open input file ", input_path) + "\n");
    return kExitFailure;
  }
  // OUTPUT is created or emptied only once INPUT is open, so that a
  // mistyped INPUT leaves an earlier report as it was. When OUTPUT cannot
  // be opened, the report still goes to standard output, and the failure is
  // said at the end.
  Output file;
  int output_open_error = 0;
  if (output_path != nullptr) {
    file.fd = ::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file.fd < 0) output_open_error = errno;
  }
  report_file = &file;

  int read_error = 0;
  const effreport::ReadInput read = [&](char* buffer, std::size_t capacity) -> std::size_t {
    // With no output left to write to, the rest of the input is not read.
    if (out.error != 0 && (file.fd < 0 || file.error != 0)) return 0;
    const ssize_t got = ReadSome(input_fd, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    read_error = errno;
    return effreport::kReadFailed;
  };
  const effreport::WriteOutput to_stdout = [&](std::string_view bytes) { Write(out, bytes); };
  effreport::WriteOutput to_file;
  if (file.fd >= 0) to_file = [&](std::string_view bytes) { Write(file, bytes); };
  // What was left out, said after the report on standard error, so that
  // the report itself stays what its readers parse.
  std::string note;
  int status = effreport::RunReport(read, to_stdout, to_file, arguments.options, &note);
  if (!stdin_input) ::close(input_fd);

  // A read error ends the report like a line that cannot be parsed: once
  // the report has begun, its message follows the rows in both outputs.
  if (read_error != 0) {
    const std::string message = Failure(Quoted("Can't read input file ", input_path), read_error);
    if (file.written) Write(file, message);
    Say(out, message);
  }
  report_file = nullptr;
  if (file.fd >= 0 && ::close(file.fd) != 0 && file.error == 0) file.error = errno;
  if (output_open_error != 0) {
    Say(out, Failure(Quoted("Can't open output file ", output_path), output_open_error));
    status = kExitFailure;
  }
  if (file.error != 0) {
    Say(out, Failure(Quoted("Can't write output file ", output_path), file.error));
    status = kExitFailure;
  }
  if (out.error != 0) {
    WriteAll(STDERR_FILENO, Failure("Can't write standard output", out.error));
    status = kExitFailure;
  }
  WriteAll(STDERR_FILENO, note);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Out of memory, the run cannot go on. Said here, where the allocation
  // fails, rather than by an exception, which itself needs memory to be
  // thrown: short of it, the run would abort.
  // Like any other failure after the rows, it follows them in OUTPUT too.
  std::set_new_handler([] {
    if (report_file != nullptr && report_file->written && report_file->error == 0) {
      WriteAll(report_file->fd, kOutOfMemory);
    }
    if (WriteAll(STDOUT_FILENO, kOutOfMemory) != 0) WriteAll(STDERR_FILENO, kOutOfMemory);
    std::_Exit(kExitFailure);
  });
  return Run(argc, argv);
}
