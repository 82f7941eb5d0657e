// HTTP for the SatNOGS DB: see satnogs_client.h.
#include "publish/satnogs_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace kestul::publish {
namespace {

std::once_flag g_curlInit;

// Keeps at most kMostAnswerBytes of the body and drops the rest. It still returns the full count,
// because any other value makes libcurl abort the transfer. body never grows past the limit, so
// room never wraps.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<HttpAnswer*>(user);
  const std::size_t bytes = size * count;
  const std::size_t room = SatnogsClient::kMostAnswerBytes - answer->body.size();
  answer->body.append(data, std::min(bytes, room));
  return bytes;
}

// Called once per header line, CRLF included. A line starting with "retry-after:" in any case has
// its value trimmed and stored, and a later such line overwrites it.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* answer = static_cast<HttpAnswer*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size()) {
    bool same = true;
    for (std::size_t i = 0; i < kName.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
    }
    if (same) {
      std::string value(line.substr(kName.size()));
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.pop_back();
      }
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) {
        value.erase(0, 1);
      }
      answer->retryAfter = value;
    }
  }
  // A new answer (after a redirect or 100 Continue) begins with its status line.
  if (line.rfind("HTTP/", 0) == 0) answer->retryAfter.clear();
  return size * count;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which Perform reports as
// stopped.
int CheckStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(stop);
  return flag != nullptr && flag->load() ? 1 : 0;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

struct SatnogsClient::Impl {
  CURL* curl = nullptr;
  const std::atomic<bool>* stop = nullptr;

  // Runs one request on the shared handle after the caller has set the URL and method. The
  // callbacks write into the local answer. The header list is unset afterwards because the caller
  // frees it on return.
  HttpAnswer Perform(curl_slist* headers) {
    HttpAnswer answer;
    if (curl == nullptr) {
      answer.failure = "libcurl could not start";
      return answer;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (code == CURLE_OK) {
      answer.answered = true;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
      answer.stopped = code == CURLE_ABORTED_BY_CALLBACK;
      answer.failure = curl_easy_strerror(code);
    }
    return answer;
  }
};

SatnogsClient::SatnogsClient(std::chrono::milliseconds timeout, const std::atomic<bool>* stop)
    : m_impl(std::make_unique<Impl>()) {
  // Runs curl_global_init once per process, before the first handle is made.
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  m_impl->stop = stop;
  CURL* curl = curl_easy_init();
  m_impl->curl = curl;
  if (curl == nullptr) return;
  // NOSIGNAL stops libcurl from using signals for its timeouts, which matters when other threads
  // run.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Connecting gets at most 5 s of the whole timeout: 30000 ms allows 5000 ms to connect and 30000
  // ms in all, while 2000 ms allows 2000 ms for both.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long long>(timeout.count(), 5000)));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "kestul");
  // The progress callback, and with it CheckStop, is turned on only when a stop flag is given.
  if (stop != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
  }
}

SatnogsClient::~SatnogsClient() {
  if (m_impl->curl != nullptr) curl_easy_cleanup(m_impl->curl);
}

HttpAnswer SatnogsClient::PostForm(const std::string& url, const std::string& form) {
  CURL* curl = m_impl->curl;
  if (curl != nullptr) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // POSTFIELDS does not copy the text; form stays alive until Perform returns within this call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  }
  std::unique_ptr<curl_slist, SlistFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  // No "Expect: 100-continue" round trip before the body.
  if (headers) curl_slist_append(headers.get(), "Expect:");
  return m_impl->Perform(headers.get());
}

HttpAnswer SatnogsClient::GetWithToken(const std::string& url, const std::string& token) {
  CURL* curl = m_impl->curl;
  if (curl != nullptr) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Needed because the handle is reused: without it, a GET after PostForm would still post.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  // The token is sent only in this header.
  const std::string authorization = "Authorization: Token " + token;
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, authorization.c_str()));
  if (headers) curl_slist_append(headers.get(), "Accept: application/json");
  return m_impl->Perform(headers.get());
}

}  // namespace kestul::publish
