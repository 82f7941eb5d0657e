// The SatNOGS DB stand-in: see satnogs_standin.h.
#include "support/satnogs_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

#include "frame/reception_times.h"

namespace kestul::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Fraction digits beyond three are erased before parsing, so ".123456" is read as ".123". Text
// without a dot goes to ParseUtcTime unchanged, and its result is returned as is.
std::optional<std::int64_t> TimeOf(std::string text) {
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // For six digits after the dot, end is dot + 7; three characters are erased from dot + 4,
    // leaving three digits.
    if (end - dot - 1 > 3) text.erase(dot + 4, end - dot - 4);
  }
  return ParseUtcTime(text);
}

// Used for header names and for the value of the connection header.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 429:
      return "Too Many Requests";
    // Any status not listed, 500 among them, gets the 500 phrase.
    default:
      return "Internal Server Error";
  }
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Only quote and backslash are escaped.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may accept only part of the data, so it loops until all of it is out. MSG_NOSIGNAL
    // makes a closed peer a failed send instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Decodes form text: pairs are split on '&', key and value on the first '=', and '+' becomes a
// space and %XX a byte. A pair without '=' maps its key to an empty value, empty pairs are
// skipped, and a later duplicate key overwrites an earlier one.
std::map<std::string, std::string> DecodeForm(const std::string& body) {
  std::map<std::string, std::string> fields;
  auto decode = [](const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size() &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::size_t start = 0;
  // The <= lets an empty body or a trailing '&' produce one last empty pair, which is skipped;
  // start then passes the size and the loop ends.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (!pair.empty()) {
      fields[decode(pair.substr(0, equals))] =
          equals == std::string::npos ? "" : decode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return fields;
}

SatnogsStandin::SatnogsStandin() = default;

SatnogsStandin::~SatnogsStandin() {
  Stop();
  // Stop shuts down the listener and the open connections, so each Serve thread's recv returns.
  // The thread list is swapped out under the lock and joined outside it, because every Serve
  // thread takes m_mutex on its way out.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    threads.swap(m_threads);
  }
  for (std::thread& t : threads) t.join();
}

bool SatnogsStandin::Start(int port) {
  // Port 0 takes m_port, so a Start after Stop binds the port used before; when m_port is 0 too,
  // bind gets a free port from the system, read back by getsockname.
  if (port == 0) port = m_port;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // m_listener is set before the acceptor thread starts, since AcceptLoop returns at once when it
  // reads -1.
  m_listener = fd;
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void SatnogsStandin::Stop() {
  // exchange lets only the first Stop close the listener. The shutdown makes a blocked accept in
  // AcceptLoop fail, and the loop then sees -1.
  const int fd = m_listener.exchange(-1);
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  if (m_acceptor.joinable()) m_acceptor.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  // Connections are only shut down here. Each Serve thread closes its own descriptor and removes
  // it from m_open.
  for (const int open : m_open) ::shutdown(open, SHUT_RDWR);
}

std::string SatnogsStandin::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void SatnogsStandin::AcceptLoop() {
  for (;;) {
    // The descriptor is read again on every round, so a Stop between accepts ends the loop.
    const int listener = m_listener.load();
    if (listener < 0) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A failed accept after Stop ends the loop; any other failure is retried.
      if (m_listener.load() < 0) return;
      continue;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard<std::mutex> lock(m_mutex);
    // This is checked again under the lock that Stop takes before shutting down m_open, so a
    // connection accepted during Stop is closed here and not left unserved.
    if (m_listener.load() < 0) {
      ::close(fd);
      return;
    }
    ++m_connections;
    m_open.insert(fd);
    // Each connection gets its own thread, kept in m_threads until the destructor joins it.
    m_threads.emplace_back([this, fd] { Serve(fd); });
  }
}

// Serves requests one after another on fd: it reads up to the blank line, parses the request line
// and headers, reads Content-Length bytes of body, and writes Answer's reply. Bytes past one
// request stay in buffer for the next. The loop ends on a closed or failed read, a bad request
// line, status 0 or Connection: close.
void SatnogsStandin::Serve(int fd) {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    // The head of a request.
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    {
      const std::string head = buffer.substr(0, headEnd);
      // The head and its blank line are removed, so buffer starts at the body.
      buffer.erase(0, headEnd + 4);
      const std::size_t lineEnd = head.find("\r\n");
      const std::string requestLine = head.substr(0, lineEnd);
      const std::size_t space1 = requestLine.find(' ');
      const std::size_t space2 = requestLine.find(' ', space1 + 1);
      if (space1 == std::string::npos || space2 == std::string::npos) goto done;
      const std::string method = requestLine.substr(0, space1);
      const std::string target = requestLine.substr(space1 + 1, space2 - space1 - 1);
      std::map<std::string, std::string> headers;
      // Header lines begin after the request line; a one-line head has none.
      std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          // Names are lower-cased so that any spelling of Content-Length matches; a repeated
          // header keeps its last value.
          headers[Lower(line.substr(0, colon))] = value;
        }
        at = end + 2;
      }
      // Without Content-Length the body is empty.
      std::size_t length = 0;
      if (headers.count("content-length") != 0) {
        length = static_cast<std::size_t>(std::stoul(headers["content-length"]));
      }
      while (buffer.size() < length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) goto done;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      const std::string body = buffer.substr(0, length);
      buffer.erase(0, length);

      std::string extra;
      std::string answerBody;
      const int status = Answer(method, target, headers, body, extra, answerBody);
      // Status 0 closes the connection with no answer at all.
      if (status == 0) goto done;
      // Every answer is labelled application/json, even a 405 with an empty body. extra holds
      // further header lines, each ending in CRLF, placed before the blank line.
      const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(answerBody.size()) + "\r\n" + extra + "\r\n" +
                                 answerBody;
      if (!SendAll(fd, answer)) goto done;
      if (Lower(headers["connection"]) == "close") goto done;
    }
  }
done:
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open.erase(fd);
  ::close(fd);
}

// Decides a request's status and body under m_mutex, checking in order: dropping, throttling, the
// every-nth failure, the path, then POST validation or the authenticated GET listing. Each outcome
// goes into m_requests with its status. The delay is read under the lock but slept outside it, so
// other connections are not held up.
int SatnogsStandin::Answer(const std::string& method, const std::string& target,
                           const std::map<std::string, std::string>& headers,
                           const std::string& body, std::string& extra, std::string& answerBody) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    delay = m_delay;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);

  std::lock_guard<std::mutex> lock(m_mutex);
  StandinRequest request;
  request.method = method;
  request.target = target;
  const auto auth = headers.find("authorization");
  if (auth != headers.end()) request.authorization = auth->second;
  request.body = body;
  request.at = Clock::now();
  auto answer = [&](int status) {
    request.status = status;
    m_requests.push_back(request);
    return status;
  };

  // m_count counts every request, dropped or throttled ones too, and FailEvery's modulus works on
  // it.
  ++m_count;
  if (m_drop > 0) {
    --m_drop;
    return answer(0);
  }
  if (m_throttleAfter > 0) {
    // While a window is open, each request gets 429 and is counted in m_tooEarly, without
    // advancing m_sinceThrottle.
    if (request.at < m_throttledUntil) {
      ++m_tooEarly;
      extra = "Retry-After: " + std::to_string(m_throttleSeconds) + "\r\n";
      answerBody = R"({"detail": "Request was throttled."})";
      return answer(429);
    }
    // With ThrottleAfter(2, 5), requests 1 and 2 pass. Request 3 gets 429 and opens a five-second
    // window in which every request gets 429. That third request is not counted in m_tooEarly.
    if (m_sinceThrottle >= m_throttleAfter) {
      m_sinceThrottle = 0;
      m_throttledUntil = request.at + std::chrono::seconds(m_throttleSeconds);
      extra = "Retry-After: " + std::to_string(m_throttleSeconds) + "\r\n";
      answerBody = R"({"detail": "Request was throttled."})";
      return answer(429);
    }
    ++m_sinceThrottle;
  }
  // With FailEvery(3), requests numbered 3, 6, 9 and so on get 500, unless they were dropped or
  // throttled first.
  if (m_failEvery > 0 && m_count % m_failEvery == 0) {
    answerBody = R"({"detail": "A server error occurred."})";
    return answer(500);
  }

  // The query string is ignored when matching; every other path gets 404.
  const std::string path = target.substr(0, target.find('?'));
  if (path != "/api/telemetry/") {
    answerBody = R"({"detail": "Not found."})";
    return answer(404);
  }
  if (method == "POST") {
    const std::map<std::string, std::string> fields = DecodeForm(body);
    auto field = [&](const char* name) {
      const auto it = fields.find(name);
      return it == fields.end() ? std::string() : it->second;
    };
    // The patterns are static so they compile once, and regex_match needs the whole field to
    // match.
    static const std::regex kNorad("[0-9]+");
    static const std::regex kLatitude("[0-9]{1,2}(\\.[0-9]+)?[NS]");
    static const std::regex kLongitude("[0-9]{1,3}(\\.[0-9]+)?[EW]");
    // The pattern takes whole pairs of digits, so an odd number of hex digits is refused.
    static const std::regex kHex("([0-9A-Fa-f]{2})+");
    std::string problem;
    if (!std::regex_match(field("noradID"), kNorad)) {
      problem = R"({"noradID": ["A valid integer is required."]})";
    } else if (!std::regex_match(field("latitude"), kLatitude) ||
               !std::regex_match(field("longitude"), kLongitude)) {
      problem = R"({"non_field_errors": ["Invalid position."]})";
    } else if (field("frame").empty() || !std::regex_match(field("frame"), kHex)) {
      problem = R"({"frame": ["This field may not be blank."]})";
    } else if (!TimeOf(field("timestamp"))) {
      problem = R"({"timestamp": ["Datetime has wrong format."]})";
    } else if (m_refused.count(field("frame")) != 0) {
      problem = R"({"frame": ["Frame refused by the test."]})";
    }
    if (!problem.empty()) {
      answerBody = problem;
      return answer(400);
    }
    // An accepted post keeps both its decoded fields and its raw body.
    m_stored.push_back(fields);
    m_storedBodies.push_back(body);
    return answer(201);
  }
  // POST needs no token. Any method other than POST and GET gets 405 with an empty body.
  if (method != "GET") return answer(405);

  // GET needs "Token " followed by the set token. With no token set, every GET gets 401.
  if (request.authorization != "Token " + m_token || m_token.empty()) {
    answerBody = request.authorization.empty()
                     ? R"({"detail": "Authentication credentials were not provided."})"
                     : R"({"detail": "Invalid token."})";
    return answer(401);
  }
  const std::string query =
      target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1);
  std::map<std::string, std::string> parameters = DecodeForm(query);
  // A missing or unreadable start or end leaves that side of the range open.
  const std::optional<std::int64_t> start = TimeOf(parameters["start"]);
  const std::optional<std::int64_t> end = TimeOf(parameters["end"]);
  // Pages count from 1.
  const int page = parameters.count("page") != 0 ? std::stoi(parameters["page"]) : 1;
  std::vector<const StandinFrame*> chosen;
  // Only frames of the configured satellite are listed, and another id gives no results. Frames
  // whose timestamps cannot be read are left out.
  if (parameters["satellite"] == std::to_string(m_norad)) {
    for (const StandinFrame& frame : m_frames) {
      const std::optional<std::int64_t> t = TimeOf(frame.timestamp);
      if (t && (!start || *t >= *start) && (!end || *t <= *end)) chosen.push_back(&frame);
    }
  }
  // Newest first; stable_sort keeps frames with equal timestamps in the order SetFrames gave them.
  std::stable_sort(chosen.begin(), chosen.end(), [](const StandinFrame* a, const StandinFrame* b) {
    return *TimeOf(a->timestamp) > *TimeOf(b->timestamp);
  });
  // A page past the end gives last below first, so results are empty and next is null.
  const std::size_t first = static_cast<std::size_t>(page - 1) * kPageSize;
  const std::size_t last = std::min(chosen.size(), first + kPageSize);
  // The links repeat the query with "&page=" and everything after it cut off, then append the new
  // page number.
  auto pageUrl = [&](int k) {
    std::string url = BaseUrl() + "/api/telemetry/?";
    std::string rest = query;
    const std::size_t at = rest.find("&page=");
    if (at != std::string::npos) rest.erase(at);
    return JsonText(url + rest + "&page=" + std::to_string(k));
  };
  answerBody = "{\"next\": " + (last < chosen.size() ? pageUrl(page + 1) : std::string("null")) +
               ", \"previous\": " + (page > 1 ? pageUrl(page - 1) : std::string("null")) +
               ", \"results\": [";
  for (std::size_t i = first; i < last; ++i) {
    const StandinFrame& f = *chosen[i];
    if (i > first) answerBody += ", ";
    // Besides its frame, observer, timestamp and station, each result has fixed fields, among them
    // a nested array of mixed values.
    answerBody += "{\"sat_id\": \"TEST-SAT\", \"norad_cat_id\": " + std::to_string(m_norad) +
                  ", \"transmitter\": null, \"app_source\": \"sids\", \"decoded\": \"\", "
                  "\"frame\": " +
                  JsonText(f.frameHex) + ", \"observer\": " + JsonText(f.observer) +
                  ", \"timestamp\": " + JsonText(f.timestamp) +
                  ", \"version\": \"1.0\", \"observation_id\": null, \"station_id\": " +
                  std::to_string(f.stationId) +
                  ", \"associated_satellites\": [{\"a\": [1, 2.5e3, "
                  "true]}]}";
  }
  answerBody += "]}";
  return answer(200);
}

void SatnogsStandin::SetToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_token = token;
}
// Replaces both the satellite id and the whole frame list.
void SatnogsStandin::SetFrames(int noradId, std::vector<StandinFrame> frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_norad = noradId;
  m_frames = std::move(frames);
}
// 0 turns the failures off.
void SatnogsStandin::FailEvery(int n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failEvery = n;
}
// Resets the count since the last throttle, but a window already open stays open; 0 turns
// throttling off.
void SatnogsStandin::ThrottleAfter(int n, int seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_throttleAfter = n;
  m_throttleSeconds = seconds;
  m_sinceThrottle = 0;
}
void SatnogsStandin::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_delay = delay;
}
// Replaces any drops still pending instead of adding to them.
void SatnogsStandin::DropNext(int n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_drop = n;
}
void SatnogsStandin::RefuseFrame(const std::string& hex) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refused.insert(hex);
}
// These getters return copies made under the lock, so tests can read them while Serve threads keep
// appending.
std::vector<std::map<std::string, std::string>> SatnogsStandin::Stored() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stored;
}
std::vector<std::string> SatnogsStandin::StoredBodies() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_storedBodies;
}
std::vector<StandinRequest> SatnogsStandin::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}
int SatnogsStandin::TooEarly() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tooEarly;
}
int SatnogsStandin::Connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

}  // namespace kestul::testsupport
