// The image converter that turns a screenshot's BMP into a PNG of at most 256 colours and
// deletes the BMP: where the window finds it, the arguments it is started with, and one run
// of it, watched without blocking the window.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace kestul::ui {

inline constexpr const char* kConverterName = "nconvert";

// "nconvert" in `programFolder` when it is there and executable, else the one in the
// program's private helper folder (installed programs), else the one found on PATH; empty
// when there is none.
QString FindImageConverter(const QString& programFolder);

// The converter's arguments for one BMP; the path is one argument, whatever it holds, and a
// relative path that begins with "-" gets "./" in front, so that it is never an option.
std::vector<std::string> ConverterArguments(const std::string& bmpPath);

// One run of the converter on one BMP. It is started directly, without a shell, with standard
// input from /dev/null and its messages where the program's own go. The window hears when it
// ends; when the run object goes (the window closes) the converter is left to finish on its
// own, neither waited for nor stopped.
class ConverterRun : public QObject {
  Q_OBJECT
 public:
  // Starts `program` on `bmpPath`. Null when it cannot be started (not found, not executable).
  static ConverterRun* Start(const QString& program, const std::string& bmpPath, QObject* parent);
  ~ConverterRun() override;

  const std::string& BmpPath() const { return m_bmpPath; }
  bool IsRunning() const { return m_running; }
  // Waits at most `timeoutMs` for the converter to end, without letting events run; true when
  // it has ended (Ended has then been emitted).
  bool WaitForEnd(int timeoutMs);

 signals:
  // The converter has ended; `exitedWell` when it exited by itself with status 0.
  void Ended(bool exitedWell);

 private:
  ConverterRun(pid_t pid, std::string bmpPath, QObject* parent);
  // Reaps the converter if it has ended.
  void Check();

  pid_t m_pid;
  std::string m_bmpPath;
  bool m_running = true;
  int m_pidFd = -1;  // becomes readable when the converter ends; -1: polled instead
  QSocketNotifier* m_notifier = nullptr;
  QTimer* m_poll = nullptr;
};

}  // namespace kestul::ui
