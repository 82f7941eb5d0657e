// Starting and stopping the real servers of the publishing tests.
#include "servers.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kestul::testsupport {
namespace {

using namespace std::chrono_literals;

// This is the libcurl write callback. It appends each chunk to the string given as WRITEDATA and
// reports the full size, because a shorter count makes libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// An HTTP request to the server; the answer's status (0 when none) and body.
long Http(const std::string& url, const std::string& post, const char* accept, std::string& body) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  if (accept != nullptr) headers = curl_slist_append(headers, accept);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // NOSIGNAL keeps libcurl's timeouts from raising signals in the multithreaded test process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The 30 s bound turns a hung server into a failed check instead of a blocked test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A non-empty body makes the request a form POST. An empty one leaves it a GET.
  if (!post.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.c_str());
  long status = 0;
  // The status stays 0 when the transfer fails, for example when nothing listens yet.
  // InfluxServer::Start treats that as not ready.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

std::string UrlEncode(const std::string& text) {
  CURL* curl = curl_easy_init();
  char* encoded = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  // The result is copied into a std::string before curl_free releases libcurl's buffer.
  std::string out = encoded;
  curl_free(encoded);
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick an unused loopback port, read back with getsockname. The socket is
  // closed so the server can bind that port later.
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // Each try uses a fresh socket. A successful connect means something listens on the port, and
    // the polling repeats every 50 ms.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestul_publish_XXXXXX").string();
  // On failure the path stays empty, so the destructor removes nothing.
  m_path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<char*> args;
  // execvp needs a null-terminated array of mutable char pointers. These point into argv, which is
  // still alive when the child calls exec.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // In the child, stdout and stderr are appended to the log. If open fails, the child keeps its
    // inherited streams. If exec fails, the child exits with 127 without running the parent's exit
    // handlers.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  m_pid = pid;
  return true;
}

void ChildProcess::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // SIGTERM is followed by up to 300 polls of 50 ms, 15 s in all. After that comes SIGKILL and a
  // blocking reap. A pid of -1 marks that no child is left.
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

bool ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
    int status = 0;
    // The child is reaped without blocking. The result is true when there is no child or it exited
    // before the timeout.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_pid = -1;
    std::this_thread::sleep_for(20ms);
  }
  return m_pid <= 0;
}

// Two free ports are taken: the HTTP API and the separate bind address. The config keeps all data
// inside the temporary folder and turns off reporting, logging, monitoring and continuous queries.
InfluxServer::InfluxServer() : m_port(FreePort()), m_backupPort(FreePort()) {
  const std::string& f = m_folder.Path();
  std::ofstream(f + "/influxd.conf")
      << "reporting-disabled = true\n"
      << "bind-address = \"127.0.0.1:" << m_backupPort << "\"\n"
      << "[meta]\n  dir = \"" << f << "/meta\"\n"
      << "[data]\n  dir = \"" << f << "/data\"\n  wal-dir = \"" << f << "/wal\"\n"
      << "  query-log-enabled = false\n"
      << "[http]\n  bind-address = \"127.0.0.1:" << m_port << "\"\n  log-enabled = false\n"
      << "[monitor]\n  store-enabled = false\n"
      << "[continuous_queries]\n  enabled = false\n";
}

bool InfluxServer::Start() {
  if (!m_process.Start({"influxd", "-config", Folder() + "/influxd.conf"}, Folder() + "/log.txt")) {
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    std::string body;
    // A 204 from /ping means influxd is ready. It is polled every 100 ms for up to 60 s.
    if (Http("http://127.0.0.1:" + std::to_string(m_port) + "/ping", "", nullptr, body) == 204) {
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string InfluxServer::WriteUrl(const std::string& database) const {
  // precision=ns makes influxd read line-protocol timestamps as nanoseconds.
  return "http://127.0.0.1:" + std::to_string(m_port) + "/write?db=" + database + "&precision=ns";
}

std::string InfluxServer::Query(const std::string& database, const std::string& query) const {
  std::string body;
  // The Accept header asks for CSV, so CsvRows can split the answer. Any status other than 200
  // gives an empty string.
  const long status = Http("http://127.0.0.1:" + std::to_string(m_port) + "/query?db=" + database +
                               "&q=" + UrlEncode(query),
                           "", "Accept: application/csv", body);
  return status == 200 ? body : std::string();
}

bool InfluxServer::CreateDatabase(const std::string& database) const {
  std::string body;
  // The statement goes as the form field q of a POST, and 200 means it was accepted.
  return Http("http://127.0.0.1:" + std::to_string(m_port) + "/query",
              "q=" + UrlEncode("CREATE DATABASE \"" + database + "\""), nullptr, body) == 200;
}

MosquittoServer::MosquittoServer() : m_port(FreePort()) {
  // persistence false keeps no messages across restarts. allow_anonymous lets clients connect
  // without credentials.
  std::ofstream(Folder() + "/mosquitto.conf")
      << "listener " << m_port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
}

bool MosquittoServer::Start() {
  // The broker counts as ready once its listener accepts a TCP connection, within 60 s.
  return m_process.Start({"mosquitto", "-c", Folder() + "/mosquitto.conf"},
                         Folder() + "/log.txt") &&
         WaitForPort(m_port, 60s);
}

// Quoted fields may hold commas, line ends and doubled quotes. LF, CR and CRLF each end a row. For
// example, a,"b""c" gives the fields a and b"c.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
    } else {
      field += c;
    }
  }
  // A last row without a line end is still added. Text that ends in a line end adds no empty row.
  if (!field.empty() || !row.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kestul::testsupport
