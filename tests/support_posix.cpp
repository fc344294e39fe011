// POSIX implementation of the platform-specific half of support.hpp.
#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace support {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
      throw_errno("pipe2");
    }
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read() {
    if (read_end >= 0) {
      ::close(read_end);
      read_end = -1;
    }
  }
  void close_write() {
    if (write_end >= 0) {
      ::close(write_end);
      write_end = -1;
    }
  }
};

// In the forked child: nothing that allocates or locks until exec.  The
// program is looked up in PATH when its name has no slash.
[[noreturn]] void exec_child(const Invocation& invocation, int in_fd, int out_fd, int err_fd, char* const* argv,
                             char* const* envp) {
  static_cast<void>(::signal(SIGPIPE, SIG_DFL));
  if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0) {
    ::_exit(127);
  }
  if (out_fd < 0) {
    ::close(STDOUT_FILENO);
  } else if (::dup2(out_fd, STDOUT_FILENO) < 0) {
    ::_exit(127);
  }
  if (::chdir(invocation.working_directory.c_str()) != 0) {
    ::_exit(127);
  }
  if (envp != nullptr) {
    ::execvpe(argv[0], argv, envp);
  } else {
    ::execvp(argv[0], argv);
  }
  ::_exit(127);
}

// Starts `invocation` as a child with the descriptors given as its standard
// streams (no standard output for -1), and returns its process ID.
pid_t start_child(const Invocation& invocation, int in_fd, int out_fd, int err_fd) {
  std::vector<std::string> argv_strings = invocation.argv;
  std::vector<char*> argv = pointers_to(argv_strings);
  std::vector<std::string> env_strings = invocation.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointers_to(env_strings);
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw_errno("fork");
  }
  if (pid == 0) {
    exec_child(invocation, in_fd, out_fd, err_fd, argv.data(), invocation.env ? envp.data() : nullptr);
  }
  return pid;
}

// Feeds `input` to `in` and reads `out` and `err` until both reach their end.
void exchange(const Invocation& invocation, Pipe& in, int out_fd, int err_fd, Outcome& outcome) {
  std::string_view input = invocation.input;
  std::array<pollfd, 3> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in.write_end, POLLOUT, 0}}};
  std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
  if (input.empty()) {
    in.close_write();
    fds[2].fd = -1;
  }
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw_errno("poll");
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0) {
        if (i == 0) {
          std::this_thread::sleep_for(invocation.read_pause);
        }
        std::array<char, 65536> buffer{};
        const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (got <= 0) {
          fds[i].fd = -1;
        } else if (i == 0 && invocation.on_output) {
          invocation.on_output({buffer.data(), static_cast<std::size_t>(got)});
        } else {
          sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(in.write_end, input.data(), input.size());
      if (put > 0) {
        input.remove_prefix(static_cast<std::size_t>(put));
      }
      if (put < 0 || input.empty()) {
        in.close_write();
        fds[2].fd = -1;
      }
    }
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw_errno("waitpid");
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

const std::string_view line_end = "\n";

std::optional<std::vector<std::string>> client_environment() { return std::vector<std::string>{"LC_ALL=C.UTF-8"}; }

bool can_start(const std::filesystem::path& /*program*/) { return true; }

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_symlink(target, link);
  return true;
}

namespace {

// The write end of a pipe to a process that, once every holder of that end
// has ended, however it ended, removes the temporary directories named to
// it ("+PATH") and not removed since ("-PATH"): a test killed in the
// middle, or stopped at the terminal with Ctrl-C, before its destructors
// ran, leaves none.  It ignores the signals of the terminal, and holds
// nothing of the test's but its standard error.
int temp_dir_watcher() {
  static const int watcher = [] {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
      throw_errno("pipe2");
    }
    const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid < 0) {
      throw_errno("fork");
    }
    if (pid == 0) {
      for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        static_cast<void>(::signal(signal, SIG_IGN));
      }
      if (::dup2(fds[0], STDIN_FILENO) >= 0 && ::dup2(null_device, STDOUT_FILENO) >= 0) {
        ::execl("/bin/sh", "sh", "-c",
                R"(awk '/^\+/ { held[substr($0, 2)] = 1 } /^-/ { delete held[substr($0, 2)] }
                        END { for (path in held) print path }' |
                   while IFS= read -r path; do rm -rf -- "$path"; done)",
                static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(fds[0]);
    ::close(null_device);
    // Were the watcher gone, a write to it must fail, not end the test.
    static_cast<void>(::signal(SIGPIPE, SIG_IGN));
    return fds[1];
  }();
  return watcher;
}

// Tells the watcher that `path` is held ('+') or removed ('-'); a line
// shorter than PIPE_BUF goes in one piece, whichever thread writes beside it.
void tell_watcher(char sign, const std::string& path) {
  std::string line(1, sign);
  line.append(path).append(1, '\n');
  ssize_t put = -1;
  do {
    put = ::write(temp_dir_watcher(), line.data(), line.size());
  } while (put < 0 && errno == EINTR);
  if (put != static_cast<ssize_t>(line.size())) {
    throw_errno("the watcher of the temporary directories");
  }
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/askpass-test.XXXXXX";
  static_cast<void>(temp_dir_watcher());
  if (::mkdtemp(name.data()) == nullptr) {
    throw_errno("mkdtemp " + name);
  }
  path_ = name;
  tell_watcher('+', name);
  std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  try {
    tell_watcher('-', path_.string());
  } catch (const std::system_error&) {
    // Removed already; a watcher that is gone has nothing left to do.
  }
}

Outcome run(const Invocation& invocation) {
  // A child that exits before taking all its input must not take the test
  // down with SIGPIPE; the child gets the default back before exec.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  Pipe in;
  Pipe out;
  Pipe err;
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int full_device = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int child_in = invocation.input.empty() ? null_device : in.read_end;
  int child_out = out.write_end;
  switch (invocation.output) {
    case Output::captured:
      break;
    case Output::closed:
      child_out = -1;
      break;
    case Output::full_device:
      child_out = full_device;
      break;
    case Output::broken_pipe:
      out.close_read();
      break;
    case Output::read_only:
      child_out = null_device;
      break;
    case Output::nonblocking:
      if (::fcntl(out.write_end, F_SETFL, ::fcntl(out.write_end, F_GETFL) | O_NONBLOCK) != 0) {
        throw_errno("fcntl");
      }
      break;
  }

  if (invocation.error_reader_gone) {
    err.close_read();
  }
  const pid_t pid = start_child(invocation, child_in, child_out, err.write_end);
  ::close(null_device);
  ::close(full_device);
  in.close_read();
  out.close_write();
  err.close_write();
  if (invocation.on_started) {
    invocation.on_started(pid);
  }

  Outcome outcome;
  exchange(invocation, in, out.read_end, err.read_end, outcome);
  outcome.status = wait_for(pid);
  return outcome;
}

Background::Background(const Invocation& invocation) : name_(invocation.argv.front()) {
  Pipe out;
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = start_child(invocation, null_device, out.write_end, STDERR_FILENO);
  ::close(null_device);
  out.close_write();
  out_ = std::exchange(out.read_end, -1);
}

Background::~Background() {
  ::kill(pid_, SIGTERM);
  // A program that ignores SIGTERM would hold the test until CTest's
  // timeout, which says nothing of why.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::cerr << name_ << ": still running ten seconds after SIGTERM; killed\n";
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(out_);
}

void Background::signal(int signal) const { ::kill(pid_, signal); }

std::string Background::read_line(std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  char c = 0;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{out_, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      throw_errno("poll");
    }
    if (ready == 0) {
      throw std::runtime_error(name_ + ": wrote no whole line within " + std::to_string(limit.count()) + " seconds");
    }
    if (::read(out_, &c, 1) != 1 || c == '\n') {
      return line;
    }
    line += c;
  }
}

std::set<std::string> entry_lines(const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  std::set<std::string> lines;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) {
      throw_errno("lstat " + entry.path().string());
    }
    std::ostringstream line;
    line << entry.path().lexically_relative(directory).string() << " mode=" << std::oct << status.st_mode << std::dec
         << " size=" << status.st_size;
    // A FIFO's times move with whoever feeds it.
    if (!S_ISFIFO(status.st_mode)) {
      line << " mtime=" << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec;
    }
    if (S_ISREG(status.st_mode) && ::access(entry.path().c_str(), R_OK) == 0) {
      line << " content=" << std::hash<std::string>{}(read_file(entry.path()));
    }
    lines.insert(line.str());
  }
  return lines;
}

Invocation without_terminal(const std::vector<std::string>& command, const std::filesystem::path& home,
                            const std::vector<std::string>& env) {
  Invocation how;
  how.argv = {"setsid", "-w", "timeout", "60"};
  how.argv.insert(how.argv.end(), command.begin(), command.end());
  const char* path = std::getenv("PATH");
  how.env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "HOME=" + home.string(), "LANG=C.UTF-8"};
  how.env->insert(how.env->end(), env.begin(), env.end());
  how.working_directory = home;
  return how;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

bool accepts_connection(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace support
