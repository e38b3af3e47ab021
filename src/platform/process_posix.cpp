// Child processes on POSIX systems: posix_spawnp with exact arguments, pipes for the two
// output streams, waitpid for the end.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <utility>

#include "platform/fs.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

const std::string_view kExecutableSuffix = "";

namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  return s;
}

// Owns the spawn attributes and file actions so every early return frees them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool have_actions = false;
  bool have_attr = false;
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

types::Result<Child> Child::spawn(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_pipes = [&] {
    close_fd(out_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[0]);
    close_fd(err_pipe[1]);
  };
  // O_CLOEXEC on all four ends: the child gets only the dup2'ed copies, and no other child
  // started meanwhile by another thread inherits a write end (which would hold off EOF).
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return types::fail(os_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close_pipes();
    return types::fail(os_error_text(e));
  }

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc == 0) {
    setup.have_actions = true;
    rc = posix_spawnattr_init(&setup.attr);
  }
  if (rc == 0) {
    setup.have_attr = true;
    if (options.null_stdin)
      rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
  if (rc == 0 && !options.cwd.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());
  if (rc == 0) {
    // The child starts with no blocked signals and SIGPIPE at its default, whatever this
    // process (or a library in it) has set for itself.
    sigset_t none, pipe_only;
    sigemptyset(&none);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    rc = posix_spawnattr_setsigmask(&setup.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &pipe_only);
    if (rc == 0)
      rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc != 0) {
    close_pipes();
    return types::fail(os_error_text(rc));
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_pipes();
    return types::fail(os_error_text(rc));
  }

  Child child;
  child.pid_ = pid;
  child.out_fd_ = out_pipe[0];
  child.err_fd_ = err_pipe[0];
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    close_fd(out_fd_);
    close_fd(err_fd_);
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = other.status_;
  }
  return *this;
}

Child::~Child() {
  close_fd(out_fd_);
  close_fd(err_fd_);
}

int Child::release_stdout() { return std::exchange(out_fd_, -1); }
int Child::release_stderr() { return std::exchange(err_fd_, -1); }

types::Result<std::optional<ExitStatus>> Child::try_wait() {
  if (reaped_) return std::optional<ExitStatus>(status_);
  if (pid_ < 0) return types::fail(os_error_text(ECHILD));
  for (;;) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == 0) return std::optional<ExitStatus>();
    if (r == pid_) {
      reaped_ = true;
      status_ = decode_status(raw);
      return std::optional<ExitStatus>(status_);
    }
    if (errno == EINTR) continue;
    return types::fail(os_error_text(errno));
  }
}

types::Status Child::kill() {
  // Once reaped the pid may belong to someone else: never signal it then.
  if (reaped_ || pid_ < 0) return types::ok_status();
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return types::fail(os_error_text(errno));
  return types::ok_status();
}

types::Result<ExitStatus> Child::wait() {
  if (reaped_) return status_;
  if (pid_ < 0) return types::fail(os_error_text(ECHILD));
  for (;;) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, 0);
    if (r == pid_) {
      reaped_ = true;
      status_ = decode_status(raw);
      return status_;
    }
    if (errno == EINTR) continue;
    return types::fail(os_error_text(errno));
  }
}

void Child::pause_until_exit(std::chrono::milliseconds timeout) {
  // The pid stays ours until it is reaped, so a pidfd made now names this child. The pidfd
  // becomes readable when the child ends; without pidfds the pause is a plain sleep.
  const int pidfd =
      (reaped_ || pid_ < 0) ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) {
    if (!reaped_) std::this_thread::sleep_for(timeout);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pidfd);
}

types::Result<CapturedRun> run_captured(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const SpawnOptions& options) {
  auto spawned = Child::spawn(program, args, options);
  if (!spawned) return spawned.failure();
  Child& child = spawned.value();

  CapturedRun run;
  std::array<int, 2> fds = {child.release_stdout(), child.release_stderr()};
  std::array<std::string*, 2> sinks = {&run.out, &run.err};
  std::array<char, 65536> buf;
  while (fds[0] >= 0 || fds[1] >= 0) {
    std::array<pollfd, 2> p;
    nfds_t n = 0;
    std::array<int, 2> which{};
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      p[n] = pollfd{fds[i], POLLIN, 0};
      which[n++] = i;
    }
    if (::poll(p.data(), n, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // cannot happen with valid descriptors; the wait below still reaps the child
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      int i = which[k];
      ssize_t got = ::read(fds[i], buf.data(), buf.size());
      if (got > 0) {
        sinks[i]->append(buf.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fds[i]);
      }
    }
  }
  close_fd(fds[0]);
  close_fd(fds[1]);

  auto status = child.wait();
  if (!status) return status.failure();
  run.status = *status;
  return run;
}

void read_all(int fd, std::size_t buffer_size, const std::function<void(std::string_view)>& sink) {
  // Closed on every way out: a reader that gives up must not leave the writer blocked on a
  // full pipe that nobody drains.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string buf(buffer_size == 0 ? 1 : buffer_size, '\0');
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got > 0) {
      sink(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

}  // namespace platform
