// HTTP for the SatNOGS DB through libcurl: one handle per client, so that its connection is
// kept and reused from request to request (a share of thousands of frames opens one). A client
// is used by one thread at a time. Nothing of a request (the token above all) is printed.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace kestul::publish {

struct HttpAnswer {
  bool answered = false;  // an HTTP answer came (any status)
  long status = 0;
  std::string body;        // at most kMostAnswerBytes
  std::string retryAfter;  // the Retry-After header, or empty
  std::string failure;     // why no answer came (timeout, refused, ...), when it did not
  bool stopped = false;    // the request was broken off by the stop flag
};

class SatnogsClient {
 public:
  // The longest body kept of an answer; a page of 25 frames needs a few kilobytes.
  static constexpr std::size_t kMostAnswerBytes = std::size_t{8} << 20;

  // `stop`, when given, breaks a request off as soon as it is set.
  explicit SatnogsClient(std::chrono::milliseconds timeout,
                         const std::atomic<bool>* stop = nullptr);
  ~SatnogsClient();
  SatnogsClient(const SatnogsClient&) = delete;
  SatnogsClient& operator=(const SatnogsClient&) = delete;

  // POST of a form (application/x-www-form-urlencoded).
  HttpAnswer PostForm(const std::string& url, const std::string& form);
  // GET with "Authorization: Token <token>".
  HttpAnswer GetWithToken(const std::string& url, const std::string& token);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kestul::publish
