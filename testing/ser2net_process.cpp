/*
 * Runs a ser2net child and learns that it serves by finding its listening socket in /proc. Start
 * writes the configuration, forks and then polls ListeningPort, which matches the socket inodes of
 * the process against the kernel's TCP tables. The port found is stored in options_, so that a
 * later start asks for the same one. Ending the child sets pid_ to -1, after which ending it again
 * does nothing.
 */
#include "testing/ser2net_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace corvane::test {
namespace {

// Long enough for a loaded machine running sanitized builds in parallel.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);

std::set<std::string> SocketInodes(pid_t pid) {
  std::set<std::string> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return inodes;
  while (dirent* entry = ::readdir(dir)) {
    char target[128];
    // readlink adds no terminating zero, so the length it returns bounds the text. Entries that
    // are no links, such as "." and "..", fail here and are skipped.
    const ssize_t n = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<size_t>(n));
    // "socket:[12345]" has 14 characters; 8 before the number and 1 behind it leave 5, "12345".
    if (link.starts_with("socket:[") && link.ends_with("]")) inodes.insert(link.substr(8, link.size() - 9));
  }
  ::closedir(dir);
  return inodes;
}

// Waits for pid's end for at most wait; true when it was reaped.
bool Reap(pid_t pid, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    // waitpid has no timeout of its own, so it is asked without blocking every 5 ms.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

uint16_t ListeningPort(pid_t pid) {
  const std::set<std::string> inodes = SocketInodes(pid);
  if (inodes.empty()) return 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // The fields are split at blanks, and the inode is the tenth.
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state != "0A" || inodes.count(inode) == 0) continue;  // 0A: listening
      const size_t colon = local.rfind(':');
      // The port is in hexadecimal behind the last colon: "0100007F:0CEA" gives 0x0CEA = 3306.
      if (colon != std::string::npos) return static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    }
  }
  return 0;
}

std::string Ser2netProcess::Program() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

Ser2netProcess::Ser2netProcess(Ser2netOptions options) : options_(std::move(options)) { Start(); }

Ser2netProcess::~Ser2netProcess() { Stop(); }

std::string Ser2netProcess::url() const {
  return std::string(options_.telnet ? "rfc2217://" : "tcp://") + "127.0.0.1:" + std::to_string(port_);
}

std::string Ser2netProcess::failure() const {
  std::ifstream in(folder_.path() / "ser2net.log");
  std::stringstream log;
  log << in.rdbuf();
  return failure_ + "\n" + log.str();
}

void Ser2netProcess::Start() {
  failure_.clear();
  const std::string program = Program();
  if (program.empty()) {
    failure_ = "ser2net is not installed (scripts/install-deps.sh installs it)";
    return;
  }
  if (!folder_.ok()) {
    failure_ = "cannot make a folder: " + folder_.error().message();
    return;
  }
  const std::string config = (folder_.path() / "ser2net.yaml").string();
  {
    std::ofstream out(config);
    out << "%YAML 1.1\n---\n"
        << "connection: &reader\n"
        << "  accepter: " << (options_.telnet ? "telnet(rfc2217)," : "") << "tcp"
        << (options_.tcp_options.empty() ? "" : "(" + options_.tcp_options + ")") << ",127.0.0.1," << options_.port
        << "\n"
        << "  connector: serialdev," << options_.device << ",115200n81,local\n";
    if (!options_.connection_options.empty()) {
      out << "  options:\n";
      for (const std::string& option : options_.connection_options) out << "    " << option << "\n";
    }
  }
  const std::string log = (folder_.path() / "ser2net.log").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Appending keeps the output of earlier starts, so after a Restart failure() shows those as
    // well.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // -n: the foreground; -u: no UUCP lock files in the system's folders.
    ::execl(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    failure_ = std::string("cannot start ser2net: ") + std::strerror(errno);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + kStartWait;
  for (;;) {
    port_ = ListeningPort(pid_);
    // The first start with port 0 takes whatever port appears; a fixed port, or the one kept from
    // an earlier start, must match.
    if (port_ != 0 && (options_.port == 0 || port_ == options_.port)) break;
    port_ = 0;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its PID may be given to another process and must not be
      // signalled by Stop.
      pid_ = -1;
      failure_ = "ser2net ended before it listened";
      return;
    }
    if (std::chrono::steady_clock::now() >= until) {
      // The child is still running here. pid_ is kept so that Stop can end it, while port_ 0 makes
      // ok() false.
      failure_ = "ser2net did not listen within 10 s (a bad configuration, or the port taken)";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  options_.port = port_;
}

void Ser2netProcess::Stop() {
  // The guard matters beyond saving work: kill with PID -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!Reap(pid_, kStopWait)) {
    ::kill(pid_, SIGKILL);
    Reap(pid_, kStopWait);
  }
  pid_ = -1;
}

void Ser2netProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Reap(pid_, kStopWait);
  pid_ = -1;
  // options_.port still holds the number, so Restart can ask for the same port.
  port_ = 0;
}

bool Ser2netProcess::Restart() {
  Stop();
  // Start can return before it looks for a port, and port() would then still give the old one.
  port_ = 0;
  Start();
  return ok();
}

}  // namespace corvane::test
