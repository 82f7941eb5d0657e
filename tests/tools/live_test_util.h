// Helpers of the live-decoding tests: a child process with its output in files, a TCP server
// on 127.0.0.1 with a port of the system's choosing, and waiting for a file to grow.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kestul::livetest {

using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::size_t CountLines(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Polls `done` every 10 ms until it holds or `seconds` have passed.
inline bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A program run with its standard output and error going to files (and its working folder
// `workDir` when one is given). Killed (and reaped) at
// the latest when the object goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& out,
        const std::string& err, int stdinFd = -1, const std::string& workDir = "") {
    m_pid = fork();
    if (m_pid == 0) {
      if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0) _exit(126);
      dup2(o, 1);
      dup2(e, 2);
      if (stdinFd >= 0) dup2(stdinFd, 0);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return m_pid > 0; }
  void Signal(int signal) const {
    if (m_pid > 0 && !m_exited) kill(m_pid, signal);
  }
  // The exit code, or -1 when the program did not exit by itself within `seconds` (it is then
  // killed) or ended by a signal.
  int Wait(double seconds) {
    if (m_pid <= 0) return -1;
    int status = 0;
    const bool exited = WaitUntil(
        [&] {
          if (m_exited) return true;
          m_exited = waitpid(m_pid, &status, WNOHANG) == m_pid;
          return m_exited;
        },
        seconds);
    if (!exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_exited = true;
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_exited = false;
};

// A listening socket on 127.0.0.1 (or the IPv4 address given) and the one connection it
// accepted last.
class TestServer {
 public:
  explicit TestServer(const std::string& host = "127.0.0.1") : m_host(host) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const int one = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    m_bound = bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    listen(m_listener, 4);
    socklen_t size = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
  }
  ~TestServer() {
    CloseConnection();
    close(m_listener);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool Bound() const { return m_bound; }
  int Port() const { return m_port; }
  std::string Address() const { return m_host + ":" + std::to_string(m_port); }

  bool Accept(double seconds) {
    pollfd fd{m_listener, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    CloseConnection();
    m_connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return m_connection >= 0;
  }
  bool Send(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(m_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void CloseConnection() {
    if (m_connection >= 0) close(m_connection);
    m_connection = -1;
  }
  // Closes the connection with a reset (RST) instead of an orderly end.
  void ResetConnection() {
    if (m_connection < 0) return;
    const linger abort{1, 0};
    setsockopt(m_connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    CloseConnection();
  }

 private:
  std::string m_host;
  bool m_bound = false;
  int m_listener = -1;
  int m_connection = -1;
  int m_port = 0;
};

}  // namespace kestul::livetest
