// The program under pressure: the secret replaced while it runs, the process
// stopped and continued mid-answer, and many copies at once.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "responder.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using responder::expect_answer;
using responder::Responder;
using support::Outcome;

// Called through syscall(): the C library of Debian 12 declares its own
// wrappers without C linkage.
int open_pidfd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void send_signal(int pidfd, int signal) {
  static_cast<void>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// `count` numbered lines of `text`, each ended by `line_end`.
std::string lines(int count, const std::string& text, const std::string& line_end) {
  std::string all;
  for (int i = 0; i < count; ++i) {
    all.append(std::to_string(i)).append(" ").append(text).append(line_end);
  }
  return all;
}

// A secret of `count` numbered lines of `text` with CR LF line ends, and the
// answer it gives.
struct CrLfSecret {
  std::string content;
  std::string answer;
};

CrLfSecret crlf_secret(int count, const std::string& text) {
  return {lines(count, text, "\r\n"), lines(count, text, "\n")};
}

TEST_F(Responder, SecretReplacedWhileAnsweringGivesOneWholeVersion) {
  const CrLfSecret secret_a = crlf_secret(2000, "alpha \xC3\xA4\xE2\x82\xAC");
  const std::string& a = secret_a.content;
  const std::string& answer_a = secret_a.answer;
  const std::string b = lines(300, "bravo \xE6\x97\xA5\xE6\x9C\xAC", "\n");
  const std::string& answer_b = b;
  write_secret(a);

  // Replaces the secret, atomically, by A and B in turn until told to stop.
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    const fs::path staged = install_dir / "staged";
    for (bool next_is_b = true; !stop; next_is_b = !next_is_b) {
      support::write_file(staged, next_is_b ? b : a);
      fs::rename(staged, secret);
    }
  });
  int answered_a = 0;
  int answered_b = 0;
  std::string fault;
  for (int run = 0; run < 1000 && fault.empty(); ++run) {
    const Outcome outcome = support::run(invocation(program));
    if (outcome.status == 0 && outcome.err.empty() && outcome.out == answer_a) {
      ++answered_a;
    } else if (outcome.status == 0 && outcome.err.empty() && outcome.out == answer_b) {
      ++answered_b;
    } else {
      fault = "run " + std::to_string(run) + ": status " + std::to_string(outcome.status) + ", " +
              std::to_string(outcome.out.size()) + " bytes that are neither A nor B, stderr: " + outcome.err;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(fault, "");
  // Both versions were seen, so the swaps did happen while it ran.
  EXPECT_GT(answered_a, 0);
  EXPECT_GT(answered_b, 0);
}

// A slow client, and the program stopped and continued again and again
// while it writes: a write cut short by the stop must be resumed where it
// stopped.  The answer (3 MiB) fills the pipe many times.
TEST_F(Responder, StoppedAndContinuedStillAnswersWhole) {
  const CrLfSecret secret = crlf_secret(100000, "p\xC3\xA4ss \xE2\x82\xAC stop and go");
  write_secret(secret.content);

  std::atomic<bool> done = false;
  std::atomic<int> stops = 0;
  std::thread stopper;
  support::Invocation how = invocation(program);
  how.read_pause = std::chrono::milliseconds(2);
  how.on_started = [&](int pid) {
    // Signals through a pidfd can't reach another process that reuses the
    // ID once the child is gone.
    const int pidfd = open_pidfd(pid);
    ASSERT_GE(pidfd, 0);
    stopper = std::thread([&, pidfd] {
      while (!done) {
        send_signal(pidfd, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        send_signal(pidfd, SIGCONT);
        ++stops;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      ::close(pidfd);
    });
  };
  const Outcome outcome = support::run(how);
  done = true;
  if (stopper.joinable()) {
    stopper.join();
  }
  expect_answer(outcome, secret.answer);
  EXPECT_GE(stops, 5) << "the run ended before it could be stopped often";
}

TEST_F(Responder, ManyCopiesAtOnceGiveTheSameAnswer) {
  constexpr int copies = 256;
  // Each run holds eight descriptors in this process while it lasts.
  constexpr rlim_t descriptors_needed = rlim_t{16} * copies;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < descriptors_needed) {
    files.rlim_cur = std::min(files.rlim_max, descriptors_needed);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  const CrLfSecret shared = crlf_secret(200, "all at once \xF0\x9F\x98\x80");
  write_secret(shared.content);

  std::vector<Outcome> outcomes(copies);
  std::latch ready(copies);
  std::vector<std::thread> threads;
  threads.reserve(copies);
  for (Outcome& outcome : outcomes) {
    threads.emplace_back([&] {
      ready.arrive_and_wait();
      outcome = support::run(invocation(program));
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  int wrong = 0;
  for (const Outcome& outcome : outcomes) {
    if (outcome.status != 0 || outcome.out != shared.answer || !outcome.err.empty()) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "first: status " << outcomes.front().status << ", stderr " << outcomes.front().err;
}

}  // namespace
