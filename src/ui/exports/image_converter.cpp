// Finding the image converter: the program's own folder first, then its private helper
// folder, so that the converter built or installed with the program wins over another one on
// PATH. Running it: posix_spawn and a process file descriptor (or, where the system has none, a
// short poll) that tells when it ends.
#include "exports/image_converter.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>

extern char** environ;

#include "install_layout.h"

namespace kestul::ui {
namespace {

// How often a converter is looked at where the system gives no process file descriptor.
constexpr int kPollMs = 50;

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

}  // namespace

QString FindImageConverter(const QString& programFolder) {
  const QString name = QString::fromLatin1(kConverterName);
  if (!programFolder.isEmpty()) {
    const QString beside = QStandardPaths::findExecutable(name, {programFolder});
    if (!beside.isEmpty()) return beside;
    const QString installed =
        QStandardPaths::findExecutable(name, {PrivateToolFolder(programFolder)});
    if (!installed.isEmpty()) return installed;
  }
  return QStandardPaths::findExecutable(name);
}

std::vector<std::string> ConverterArguments(const std::string& bmpPath) {
  // Only a relative path can begin with "-"; "./" names the same file.
  const std::string file = !bmpPath.empty() && bmpPath.front() == '-' ? "./" + bmpPath : bmpPath;
  return {"-out", "png", "-colors", "256", "-quiet", "-D", file};
}

ConverterRun* ConverterRun::Start(const QString& program, const std::string& bmpPath,
                                  QObject* parent) {
  if (program.isEmpty()) return nullptr;
  const std::string programBytes = QFile::encodeName(program).toStdString();
  std::vector<std::string> arguments = ConverterArguments(bmpPath);
  arguments.insert(arguments.begin(), programBytes);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, programBytes.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return nullptr;
  return new ConverterRun(pid, bmpPath, parent);
}

ConverterRun::ConverterRun(pid_t pid, std::string bmpPath, QObject* parent)
    : QObject(parent), m_pid(pid), m_bmpPath(std::move(bmpPath)), m_pidFd(OpenPidFd(pid)) {
  if (m_pidFd >= 0) {
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_pidFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ConverterRun::Check);
  } else {
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &ConverterRun::Check);
    m_poll->start(kPollMs);
  }
}

ConverterRun::~ConverterRun() {
  // Nothing waits for a converter still at work and nothing stops it: it finishes its PNG on
  // its own.
  if (m_notifier != nullptr) m_notifier->setEnabled(false);
  if (m_pidFd >= 0) ::close(m_pidFd);
}

void ConverterRun::Check() {
  if (!m_running) return;
  int status = 0;
  const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
  if (done == 0) return;
  if (done < 0 && errno == EINTR) return;
  m_running = false;
  if (m_notifier != nullptr) m_notifier->setEnabled(false);
  if (m_poll != nullptr) m_poll->stop();
  // A converter that cannot be reaped any more has not told how it ended: not well.
  emit Ended(done == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool ConverterRun::WaitForEnd(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  Check();
  while (m_running) {
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0) break;
    if (m_pidFd >= 0) {
      pollfd item{m_pidFd, POLLIN, 0};
      ::poll(&item, 1, static_cast<int>(left));
    } else {
      QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 10)));
    }
    Check();
  }
  return !m_running;
}

}  // namespace kestul::ui
