// The InfluxDB writer: batches, the spool, the background thread.
#include "publish/influx_writer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace kestul::publish {
namespace {

using Clock = std::chrono::steady_clock;

// Line protocol holds one point per line, so newlines count points; a last line without '\n' is
// not counted.
std::int64_t CountLines(std::string_view text) {
  return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
}

// libcurl's write callback. It keeps the beginning of the server's answer for notices: appending
// stops once 4096 bytes are held. Returning the full size tells libcurl that everything was taken,
// so the transfer goes on.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() < 4096) body->append(data, std::min<std::size_t>(size * count, 4096));
  return size * count;
}

// kStored: the server took the batch. kRejected: the batch was set aside and will not be sent
// again. kRetry: the points must wait for a later try.
enum class PostResult { kStored, kRejected, kRetry };

// Makes curl_global_init run once per process, on the first Start.
std::once_flag g_curlInit;

// Owners of what libcurl and the system hand out, so that the writer frees them however it ends.
struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// A file descriptor, closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : m_fd(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  // A move leaves the source at -1, so only one owner ever closes a descriptor.
  OwnedFd(OwnedFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  void Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// Appends a header to the list; false (the list as it was) when there is no memory for it.
bool AppendHeader(HeaderList& list, const std::string& header) {
  // curl_slist_append returns the list's head, which is the old pointer when the list already had
  // entries. Releasing before reset keeps the unique_ptr from freeing the list it is about to own
  // again.
  curl_slist* longer = curl_slist_append(list.get(), header.c_str());
  if (longer == nullptr) return false;
  (void)list.release();  // the same list, or a new head when it was empty
  list.reset(longer);
  return true;
}

}  // namespace

namespace {

// Tests plain ASCII only, whatever the locale.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The server part of a URL: a host name or IPv4 address, or an IPv6 address in brackets, then
// optionally ":" and a port 1..65535. Empty when it is well formed, else the reason.
std::string CheckServer(std::string_view authority) {
  // Reads authority.front(), so the caller must pass a non-empty authority; CheckInfluxUrl does.
  std::string_view port;
  // Bracketed form: the text between '[' and ']' must contain ':' and only letters, digits, ':',
  // '.' and '%'. "[::1]:8086" gives the address "::1" and the port ":8086".
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    const std::string_view address =
        authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    const bool addressChars = std::all_of(address.begin(), address.end(), [](char c) {
      return IsAsciiAlnum(c) || c == ':' || c == '.' || c == '%';
    });
    if (close == std::string_view::npos || address.find(':') == std::string_view::npos ||
        !addressChars) {
      return "the InfluxDB URL's IPv6 address is not written as [address]";
    }
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      return "the InfluxDB URL has \"" + std::string(after) + "\" after its IPv6 address";
    }
    port = after;
  } else {
    // Host form: the host is the text before the first colon, so "localhost:8086" gives
    // "localhost" and ":8086". A second colon stays in the port text and fails the number check.
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    const bool hostChars = std::all_of(host.begin(), host.end(), [](char c) {
      return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
    });
    if (host.empty() || !hostChars) {
      return "the InfluxDB URL's server \"" + std::string(host) +
             "\" is no host name or address (an IPv6 address goes in brackets)";
    }
    if (colon != std::string_view::npos) port = authority.substr(colon);
  }
  // No port is accepted.
  if (port.empty()) return {};
  port.remove_prefix(1);  // ":"
  int number = 0;
  const auto parsed = std::from_chars(port.data(), port.data() + port.size(), number);
  // An empty port catches "host:". from_chars must use up every character, so "8086x" fails, and
  // values out of int range fail through ec.
  if (port.empty() || parsed.ec != std::errc() || parsed.ptr != port.data() + port.size() ||
      number < 1 || number > 65535) {
    return "the InfluxDB URL's port \"" + std::string(port) + "\" is not a number 1..65535";
  }
  return {};
}

}  // namespace

// Returns the first reason the URL cannot be used, or an empty string. The checks run in order:
// scheme, a server present, no '@', server syntax, then precision.
std::string CheckInfluxUrl(std::string_view url) {
  std::string_view rest;
  if (url.substr(0, 7) == "http://") {
    rest = url.substr(7);
  } else if (url.substr(0, 8) == "https://") {
    rest = url.substr(8);
  } else {
    return "the InfluxDB URL must begin with http:// or https://";
  }
  // The authority runs to the first '/', '?' or '#', or to the end.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return "the InfluxDB URL names no server";
  if (authority.find('@') != std::string_view::npos) {
    return "the InfluxDB URL may not hold credentials; give them in the environment or a file";
  }
  if (std::string reason = CheckServer(authority); !reason.empty()) return reason;
  // Points carry their times in nanoseconds (records of one millisecond 1 ns apart): the
  // server must read them so, which it does when the URL names no other precision.
  std::string_view query = rest.substr(std::min(rest.find('?'), rest.size()));
  // The query runs from '?' to just before '#'. Without a '?', min gives rest.size(), so the query
  // is empty.
  query = query.substr(0, query.find('#'));
  // Each pass drops the leading '?' or '&' and takes one parameter. "?org=x&precision=ms" fails on
  // its second parameter; "precision=ns" and "precision=n" pass.
  while (!query.empty()) {
    query.remove_prefix(1);  // "?" or "&"
    const std::string_view parameter = query.substr(0, query.find('&'));
    query.remove_prefix(parameter.size());
    if (parameter.substr(0, 10) == "precision=" && parameter != "precision=ns" &&
        parameter != "precision=n") {
      return "the InfluxDB URL must ask for precision=ns (or name none): points carry their "
             "times in nanoseconds";
    }
  }
  return {};
}

// State is guarded by two mutexes: `mutex` for the batch, flags, stats and notices, and spoolMutex
// for the file and its offsets. Spool and SpoolSent take mutex while they hold spoolMutex, never
// the other way round. Run and Submit release mutex before calling any spool method, which keeps
// that order.
struct InfluxWriter::Impl {
  explicit Impl(InfluxOptions o) : options(std::move(o)) {}

  InfluxOptions options;
  // Runs Run from Start until Stop joins it.
  std::thread worker;
  HeaderList headers;  // before curl: freed after the handle that uses it
  // Used by the worker thread only, once Start has set it up.
  CurlHandle curl;

  mutable std::mutex mutex;  // everything below
  std::condition_variable wake;
  std::condition_variable idle;
  // Lines neither posted nor spooled yet. pendingSince is when the first of them came, which fixes
  // the batch's age.
  std::string pending;
  Clock::time_point pendingSince;
  bool stopping = false;
  // True while the worker posts or spools outside the lock; Submit then moves a large backlog to
  // the spool.
  bool sending = false;
  Clock::time_point stopDeadline;
  // A default time point lies in the past, so a spool left by an earlier run is tried at once.
  Clock::time_point retryAt;
  std::vector<std::string> notices;
  InfluxStats stats;
  bool outage = false;  // told once until the server takes points again
  // Set when a batch did not fit; it keeps the full-spool notice to one until SpoolSent clears it.
  bool spoolFull = false;

  std::mutex spoolMutex;  // the spool file and its offsets
  OwnedFd spool;
  // Bytes from spoolSent up to spoolSize are the points that still wait; the bytes before
  // spoolSent have been handled.
  std::uint64_t spoolSize = 0;
  std::uint64_t spoolSent = 0;

  std::string SpoolPath() const {
    return options.spoolFolder + "/" + options.spoolName + ".influx-spool.lp";
  }
  std::string RejectedPath() const {
    return options.spoolFolder + "/" + options.spoolName + ".influx-rejected.lp";
  }

  // Notices gather here until TakeNotices hands them out.
  void Tell(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back(std::move(text));
  }

  // Appends to the spool, or drops and counts what does not fit. Caller holds no lock.
  void Spool(std::string_view lines) {
    std::lock_guard<std::mutex> lock(spoolMutex);
    // All or nothing: a batch that would pass maxSpoolBytes is dropped whole, even when part of it
    // would fit, and its lines are counted as dropped points.
    if (spoolSize + lines.size() > options.maxSpoolBytes) {
      std::lock_guard<std::mutex> state(mutex);
      stats.droppedPoints += CountLines(lines);
      if (!spoolFull) {
        notices.push_back("InfluxDB: the spool " + SpoolPath() +
                          " is full; points are dropped until the server takes them again");
      }
      spoolFull = true;
      return;
    }
    std::string_view rest = lines;
    while (!rest.empty()) {
      // Writes at the counted size rather than at the file's offset, so the reads in SpoolChunk
      // never move where the next write lands.
      const ssize_t n =
          ::pwrite(spool.Get(), rest.data(), rest.size(), static_cast<off_t>(spoolSize));
      // On a failed write, the lines not yet written are counted as dropped, and the file is cut
      // back to the bytes already counted.
      if (n < 0) {
        // An interrupted write is tried again with the same bytes.
        if (errno == EINTR) continue;
        std::lock_guard<std::mutex> state(mutex);
        stats.droppedPoints += CountLines(rest);
        notices.push_back("InfluxDB: " + SpoolPath() + ": " + std::strerror(errno));
        if (::ftruncate(spool.Get(), static_cast<off_t>(spoolSize)) != 0) {
          notices.push_back("InfluxDB: " + SpoolPath() + ": a broken write stays at its end");
        }
        return;
      }
      spoolSize += static_cast<std::uint64_t>(n);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::fdatasync(spool.Get());
    std::lock_guard<std::mutex> state(mutex);
    // spooledBytes is what still waits: written minus sent.
    stats.spooledBytes = spoolSize - spoolSent;
  }

  // The oldest whole lines of the spool, at most maxBatchBytes (or one longer line).
  std::string SpoolChunk() {
    // Reads up to maxBatchBytes from spoolSent, then cuts after the last newline so a batch never
    // ends inside a line. With maxBatchBytes 1000 and 2500 bytes of 300-byte lines waiting, it
    // reads 1000 bytes, finds the last newline at 899 and returns 900 bytes.
    std::lock_guard<std::mutex> lock(spoolMutex);
    const std::uint64_t left = spoolSize - spoolSent;
    if (left == 0) return {};
    std::string chunk(
        static_cast<std::size_t>(std::min<std::uint64_t>(left, options.maxBatchBytes)), '\0');
    std::size_t got = 0;
    while (got < chunk.size()) {
      const ssize_t n = ::pread(spool.Get(), chunk.data() + got, chunk.size() - got,
                                static_cast<off_t>(spoolSent + got));
      // 0 means end of file; the chunk is then cut to what was read.
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    chunk.resize(got);
    const std::size_t lastEnd = chunk.rfind('\n');
    if (lastEnd != std::string::npos) {
      chunk.resize(lastEnd + 1);
    } else if (got < left) {
      chunk.clear();  // a line longer than a batch: read it whole
      chunk.resize(static_cast<std::size_t>(left));
      got = 0;
      while (got < chunk.size()) {
        const ssize_t n = ::pread(spool.Get(), chunk.data() + got, chunk.size() - got,
                                  static_cast<off_t>(spoolSent + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      chunk.resize(got);
    }
    return chunk;
  }

  // Advances past a chunk the server took or refused. Once nothing waits, the file is emptied and
  // both offsets return to 0, so the spool does not grow from one outage to the next. Clearing
  // spoolFull lets a later overflow notify again.
  void SpoolSent(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(spoolMutex);
    spoolSent += bytes;
    if (spoolSent >= spoolSize) {
      // Should the file keep its old bytes, new points are written over them from the start and
      // only the counted bytes are read; a later run would offer the rest again, which the
      // database stores over itself.
      if (::ftruncate(spool.Get(), 0) != 0) spoolSize = 0;
      ::fdatasync(spool.Get());
      spoolSize = spoolSent = 0;
    }
    std::lock_guard<std::mutex> state(mutex);
    stats.spooledBytes = spoolSize - spoolSent;
    spoolFull = false;
  }

  // True when no unsent bytes remain.
  bool SpoolEmpty() {
    std::lock_guard<std::mutex> lock(spoolMutex);
    return spoolSent >= spoolSize;
  }

  // Appends refused lines to the rejected file so they are neither lost nor sent again. They count
  // as rejected whether or not the write worked, and the notice says which it was.
  void SetAside(std::string_view lines, const std::string& message) {
    const std::string path = RejectedPath();
    bool written = false;
    {
      const OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
      written = fd.Valid();
      // When open failed, the empty view skips the loop and `written` stays false.
      std::string_view rest = fd.Valid() ? lines : std::string_view();
      while (!rest.empty()) {
        const ssize_t n = ::write(fd.Get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          written = false;
          break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    std::lock_guard<std::mutex> state(mutex);
    stats.rejectedPoints += CountLines(lines);
    notices.push_back(
        "InfluxDB refused " + std::to_string(CountLines(lines)) + " points: " + message +
        (written ? "; set aside in " + path : "; could not set them aside in " + path));
  }

  // Posts synchronously on the worker thread with the handle Start set up. Only the success and
  // outage branches take `mutex`; SetAside takes it itself.
  PostResult Post(std::string_view body) {
    std::string answer;
    // The size is given separately, so the body needs no terminating NUL; libcurl reads the bytes
    // during curl_easy_perform, while `body` is alive.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    // Any 2xx counts every line as sent, and the first success after an outage says so once.
    if (code == CURLE_OK && status >= 200 && status < 300) {
      std::lock_guard<std::mutex> state(mutex);
      stats.sentPoints += CountLines(body);
      if (outage) notices.push_back("InfluxDB takes points again");
      outage = false;
      return PostResult::kStored;
    }
    // 400 and 413 refuse the content itself, so sending the same lines again would fail again;
    // they are set aside, and the caller advances past them.
    if (code == CURLE_OK && (status == 400 || status == 413)) {
      SetAside(body, "HTTP " + std::to_string(status) + " " + answer);
      return PostResult::kRejected;
    }
    // Any other failure, a transfer error or another HTTP status, is taken as an outage: one
    // notice per outage, and the next try after retryInterval.
    const std::string reason = code != CURLE_OK ? std::string(curl_easy_strerror(code))
                                                : "HTTP " + std::to_string(status) + " " + answer;
    std::lock_guard<std::mutex> state(mutex);
    if (!outage) {
      notices.push_back("InfluxDB: " + reason + "; points wait in " + SpoolPath());
    }
    outage = true;
    retryAt = Clock::now() + options.retryInterval;
    return PostResult::kRetry;
  }

  // Each pass decides under `mutex` and does the slow work without it. The spool always goes
  // before new points.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // SpoolEmpty takes spoolMutex, so `mutex` is released around it to keep the lock order.
      const bool spoolWaiting = [&] {
        lock.unlock();
        const bool waiting = !SpoolEmpty();
        lock.lock();
        return waiting;
      }();
      const Clock::time_point now = Clock::now();
      // A batch is due when stopping, when it has reached maxBatchBytes, or when its first line is
      // maxBatchAge old.
      const bool batchDue =
          !pending.empty() && (stopping || pending.size() >= options.maxBatchBytes ||
                               now >= pendingSince + options.maxBatchAge);
      const bool retryDue = spoolWaiting && (now >= retryAt);
      // Ends at the deadline or once nothing is left. Pending lines then go to the spool unposted,
      // where a later run will find them.
      if (stopping && (now >= stopDeadline || (pending.empty() && !spoolWaiting))) {
        if (!pending.empty()) {
          std::string rest = std::move(pending);
          pending.clear();
          lock.unlock();
          Spool(rest);
          lock.lock();
        }
        break;
      }
      // While the spool holds anything, new batches are appended to it instead of posted, and only
      // the spool's oldest chunk is posted, and only when a retry is due.
      if (spoolWaiting && (retryDue || batchDue)) {
        // The spool goes first; new points join its end so the order is kept.
        std::string batch = std::move(pending);
        pending.clear();
        sending = true;
        lock.unlock();
        if (!batch.empty()) Spool(batch);
        if (retryDue) {
          const std::string chunk = SpoolChunk();
          // A stored or rejected chunk advances the spool; kRetry leaves it for the next retryAt.
          if (!chunk.empty() && Post(chunk) != PostResult::kRetry) SpoolSent(chunk.size());
        }
        lock.lock();
        sending = false;
        idle.notify_all();
        continue;
      }
      if (!spoolWaiting && batchDue) {
        std::string batch = std::move(pending);
        pending.clear();
        sending = true;
        lock.unlock();
        // A batch that could not be posted joins the spool, which then holds back later batches
        // until a retry succeeds.
        if (Post(batch) == PostResult::kRetry) Spool(batch);
        lock.lock();
        sending = false;
        idle.notify_all();
        continue;
      }
      // Sleeps at most a second, less when the batch's age, the retry time or the deadline comes
      // sooner; Submit and Stop wake it early.
      Clock::time_point until = now + std::chrono::seconds(1);
      if (!pending.empty()) until = std::min(until, pendingSince + options.maxBatchAge);
      // Waits until retryAt, but never for a time already past.
      if (spoolWaiting) until = std::min(until, std::max(retryAt, now));
      if (stopping) until = std::min(until, stopDeadline);
      wake.wait_until(lock, until);
    }
    idle.notify_all();
  }
};

InfluxWriter::InfluxWriter(InfluxOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

// Gives the worker 2 s to send or spool what it holds when Stop was not called.
InfluxWriter::~InfluxWriter() {
  // The handles and the spool are freed with the Impl, once the thread that uses them ended.
  if (m_impl->worker.joinable()) Stop(std::chrono::seconds(2));
}

// Checks the URL, opens the spool, notes any bytes left from an earlier run, sets up libcurl and
// then starts the worker. A failure returns before the thread exists, so Stop and the destructor
// then only look at the spool.
Status InfluxWriter::Start() {
  Impl& d = *m_impl;
  if (const std::string problem = CheckInfluxUrl(d.options.url); !problem.empty()) {
    return Status::Failure(problem);
  }
  const std::string spoolPath = d.SpoolPath();
  // O_CREAT without O_TRUNC keeps an earlier run's spool; 0600 keeps the file to its owner.
  d.spool = OwnedFd(::open(spoolPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!d.spool.Valid()) return Status::Failure(spoolPath + ": " + std::strerror(errno));
  struct stat info {};
  ::fstat(d.spool.Get(), &info);
  d.spoolSize = static_cast<std::uint64_t>(info.st_size);
  d.stats.spooledBytes = d.spoolSize;
  if (d.spoolSize > 0) {
    d.notices.push_back("InfluxDB: " + std::to_string(d.spoolSize) + " bytes of points from an " +
                        "earlier run wait in " + spoolPath);
  }

  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  d.curl.reset(curl_easy_init());
  if (!d.curl) return Status::Failure("libcurl could not start");
  CURL* curl = d.curl.get();
  curl_easy_setopt(curl, CURLOPT_URL, d.options.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which a program with several threads needs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(d.options.requestTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  const Credentials& c = d.options.credentials;
  // A token takes precedence: with one, no basic authentication is set even when a user is given.
  if (!AppendHeader(d.headers, "Content-Type: text/plain; charset=utf-8") ||
      (!c.token.empty() && !AppendHeader(d.headers, "Authorization: Token " + c.token))) {
    return Status::Failure("libcurl could not start");
  }
  if (c.token.empty() && !c.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, c.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, c.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, d.headers.get());
  // The thread holds a reference to the Impl, which the destructor keeps alive until Stop has
  // joined the thread.
  d.worker = std::thread([&d] { d.Run(); });
  return Status::Ok();
}

// Runs on the caller's thread. The worker is woken only once a batch's worth is pending; smaller
// amounts wait for maxBatchAge.
void InfluxWriter::Submit(std::string_view lines) {
  if (lines.empty()) return;
  Impl& d = *m_impl;
  bool overflow = false;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.pending.empty()) d.pendingSince = Clock::now();
    d.pending.append(lines);
    // While a request hangs, memory stays bounded: the excess goes to the spool.
    overflow = d.sending && d.pending.size() >= 8 * d.options.maxBatchBytes;
    if (d.pending.size() >= d.options.maxBatchBytes) d.wake.notify_one();
  }
  // Moves everything pending to the spool from the caller's thread; the worker then finds the
  // spool waiting, so these points keep their place before newer ones.
  if (overflow) {
    std::string batch;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      batch = std::move(d.pending);
      d.pending.clear();
    }
    d.Spool(batch);
    d.wake.notify_one();
  }
}

// Returns true when no points wait in the spool after the worker ended; pending lines were
// spooled, not posted, at the stop. Without a running worker it only reports the spool.
bool InfluxWriter::Stop(std::chrono::milliseconds timeout) {
  Impl& d = *m_impl;
  if (!d.worker.joinable()) return d.SpoolEmpty();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.stopping = true;
    d.stopDeadline = Clock::now() + timeout;
    // Makes a retry of the spool due at once.
    d.retryAt = Clock::now();  // one more try now
  }
  d.wake.notify_one();
  d.worker.join();
  return d.SpoolEmpty();
}

// The swap hands out every notice so far and leaves the list empty.
std::vector<std::string> InfluxWriter::TakeNotices() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::vector<std::string> out;
  out.swap(m_impl->notices);
  return out;
}

// A copy taken under the lock, so it is consistent while the worker goes on.
InfluxStats InfluxWriter::Stats() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->stats;
}

std::string InfluxWriter::SpoolPath() const { return m_impl->SpoolPath(); }
std::string InfluxWriter::RejectedPath() const { return m_impl->RejectedPath(); }

}  // namespace kestul::publish
