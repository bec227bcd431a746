#include "testing/pcscd_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace corvane::test {
namespace {

// The namespace's mounts, then the daemon: $1 the private run folder, $2 the
// empty folder, then the daemon's command line. 77: a mount failed.
constexpr const char* kMountScript = R"(run=$1 empty=$2
shift 2
fail() { echo "pcscd's private namespace: $1" >&2; exit 77; }
if [ -d /run/pcscd ]; then
  mount --bind "$run" /run/pcscd || fail "cannot mount $run on /run/pcscd"
else
  mount -t tmpfs -o mode=0755 corvane-pcscd /run || fail "cannot mount a tmpfs on /run"
  mkdir /run/pcscd || fail "cannot make /run/pcscd"
  mount --bind "$run" /run/pcscd || fail "cannot mount $run on /run/pcscd"
fi
if [ -d /usr/lib/pcsc/drivers ]; then
  mount --bind "$empty" /usr/lib/pcsc/drivers || fail "cannot mount an empty folder on /usr/lib/pcsc/drivers"
fi
exec "$@"
)";
constexpr int kMountFailed = 77;

std::vector<std::string> UnshareCommand() {
  std::vector<std::string> command = {"unshare"};
  // An ordinary user may make a mount namespace inside a user namespace of
  // its own, in which it is root.
  if (::geteuid() != 0) {
    command.push_back("--user");
    command.push_back("--map-root-user");
  }
  command.push_back("--mount");
  command.push_back("--propagation");
  command.push_back("private");
  return command;
}

std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string PrivateNamespaceProblem() {
  const std::string unshare = FindProgram("unshare");
  if (unshare.empty()) return "no unshare program (util-linux) to make a mount namespace with";
  std::vector<std::string> args = UnshareCommand();
  args.erase(args.begin());
  args.push_back("true");
  ProgramOptions options;
  options.timeout_ms = 20000;
  const ProgramRun run = RunProgram(unshare, args, options);
  if (run.status == 0) return {};
  std::string why = run.err;
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return std::string("no private mount namespace can be made here") + (::geteuid() != 0 ? " by an ordinary user" : "") +
         " (" + (why.empty() ? "unshare exited with " + std::to_string(run.status) : why) + ")";
}

PcscdProcess::PcscdProcess(const PcscdOptions& options) {
  if (!folder_.ok()) {
    failure_ = "cannot make a folder for pcscd: " + folder_.error().message();
    return;
  }
  run_ = folder_.path() / "run";
  log_ = folder_.path() / "pcscd.log";
  const std::filesystem::path empty = folder_.path() / "no-usb-drivers";
  const std::filesystem::path config = folder_.path() / "reader.conf";
  std::error_code error;
  std::filesystem::create_directory(run_, error);
  if (!error) std::filesystem::create_directory(empty, error);
  if (error) {
    failure_ = "cannot make the folders for pcscd in " + folder_.path().string() + ": " + error.message();
    return;
  }
  // A tmpfs on /run would hide folders below it.
  if (folder_.path().string().rfind("/run/", 0) == 0) {
    unsupported_ = true;
    failure_ = "pcscd's folder " + folder_.path().string() +
               " lies under /run, which its namespace may cover: " + "set TMPDIR to a folder elsewhere";
    return;
  }
  const std::string problem = PrivateNamespaceProblem();
  if (!problem.empty()) {
    unsupported_ = true;
    failure_ = problem + ": pcscd cannot run apart from the system's";
    return;
  }
  const std::string pcscd = FindProgram("pcscd");
  if (pcscd.empty()) {
    failure_ = "no pcscd program (run scripts/install-deps.sh)";
    return;
  }
  {
    std::ofstream conf(config);
    conf << "FRIENDLYNAME \"" << options.friendly_name << "\"\n";
    if (options.channel_id) {
      conf << "CHANNELID " << *options.channel_id << "\n";
    } else {
      conf << "DEVICENAME " << options.device_name << "\n";
    }
    conf << "LIBPATH " << options.driver << "\n";
    if (!conf) {
      failure_ = "cannot write " + config.string();
      return;
    }
  }

  std::vector<std::string> args = UnshareCommand();
  args.insert(args.end(), {"sh", "-c", kMountScript, "sh", run_.string(), empty.string(), "env"});
  // The daemon's own environment, given to it alone: env takes what it
  // unsets before what it sets.
  for (const auto& [name, value] : options.env)
    if (!value) args.insert(args.end(), {"-u", name});
  for (const auto& [name, value] : options.env)
    if (value) args.push_back(name + "=" + *value);
  if (!options.sanitizer_preload.empty()) {
    args.push_back("LD_PRELOAD=" + options.sanitizer_preload);
    args.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
  }
  args.insert(args.end(), {pcscd, "-f", "-d", "-c", config.string()});
  if (options.log_apdus) args.push_back("-a");

  const std::string unshare = FindProgram("unshare");
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(unshare.c_str(), argv.data());
    _exit(127);
  }
  if (pid_ < 0) {
    failure_ = std::string("cannot start pcscd: ") + std::strerror(errno);
    return;
  }
  // Its serial readers are open once it says it is ready. Long enough for
  // a loaded machine running sanitized builds in parallel.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (ReadFile(log_).find("daemon ready") != std::string::npos) break;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (code == kMountFailed) unsupported_ = true;
      failure_ = "pcscd ended (status " + std::to_string(code) + ") before it was ready:\n" + ReadFile(log_);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      failure_ = "pcscd was not ready within 30 s:\n" + ReadFile(log_);
      Stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ok_ = true;
}

PcscdProcess::~PcscdProcess() { Stop(); }

void PcscdProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // It closes its readers (and with them the driver's port) on the way out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  ok_ = false;
}

std::string PcscdProcess::log() const { return ReadFile(log_); }

std::string PcscdProcess::sanitizer_report() const {
  const std::string text = log();
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) return text.substr(at, 4000);
  }
  return {};
}

bool PcscdProcess::WaitForLog(const std::string& text, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (log().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace corvane::test
