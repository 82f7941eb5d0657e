// The real servers of the publishing tests: influxd and mosquitto started as child processes
// on 127.0.0.1 with a free port and a temporary folder, stopped (and started again) at will.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestul::testsupport {

// A port on 127.0.0.1 that nothing listens on now.
int FreePort();
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// A folder removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A child process with its output in a log file.
class ChildProcess {
 public:
  ~ChildProcess() { Stop(); }
  bool Start(const std::vector<std::string>& argv, const std::string& logPath);
  // SIGTERM, then SIGKILL after a while; waits for it.
  void Stop();
  // Waits until it ends by itself; false when it is still running after `timeout`.
  bool WaitExit(std::chrono::milliseconds timeout);
  bool Running() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

// influxd with its data, meta and WAL folders and its config in a temporary folder.
class InfluxServer {
 public:
  InfluxServer();
  bool Start();  // waits until /ping answers
  void Stop() { m_process.Stop(); }
  int Port() const { return m_port; }
  std::string WriteUrl(const std::string& database) const;
  // A query's answer as CSV (Accept: application/csv); empty on failure.
  std::string Query(const std::string& database, const std::string& query) const;
  bool CreateDatabase(const std::string& database) const;
  const std::string& Folder() const { return m_folder.Path(); }

 private:
  TempFolder m_folder;
  int m_port;
  int m_backupPort;
  ChildProcess m_process;
};

// mosquitto listening on 127.0.0.1:<port>, anonymous clients allowed.
class MosquittoServer {
 public:
  MosquittoServer();
  bool Start();
  void Stop() { m_process.Stop(); }
  int Port() const { return m_port; }
  const std::string& Folder() const { return m_folder.Path(); }

 private:
  TempFolder m_folder;
  int m_port;
  ChildProcess m_process;
};

// The rows of a CSV answer split into fields (the heading is the first row).
std::vector<std::vector<std::string>> CsvRows(const std::string& text);

}  // namespace kestul::testsupport
