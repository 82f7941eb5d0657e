// Fetching frames from the SatNOGS DB: see satnogs_fetch.h.
#include "publish/satnogs_fetch.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "publish/satnogs_client.h"

namespace kestul::publish {
namespace {

using Clock = std::chrono::steady_clock;

// Sleeps in steps of at most 20 ms so a set stop flag ends the wait quickly. Returns true when the
// whole wait passed and false when stopped.
bool SleepFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) {
  const Clock::time_point until = Clock::now() + wait;
  while (!stop.load()) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
  return false;
}

// Builds a one-line summary: the transport failure, or "HTTP <status>" with at most 200 bytes of
// body, line breaks and tabs turned into spaces.
std::string Short(const HttpAnswer& answer) {
  if (!answer.answered) return answer.failure;
  std::string text = "HTTP " + std::to_string(answer.status);
  std::string body = answer.body.substr(0, 200);
  for (char& c : body) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (!body.empty()) text += " " + body;
  return text;
}

}  // namespace

Status FetchSatnogsFrames(const FetchRequest& request, const LoadTarget& target,
                          const std::atomic<bool>& stop,
                          const std::function<void(const FetchProgress&)>& progress,
                          const ShareNotice& tell, FetchProgress& counts) {
  // counts is reset, so even a fetch that ends early reports only its own work.
  counts = FetchProgress{};
  if (request.token.empty()) {
    return Status::Failure(
        "no SatNOGS DB token: set KESTUL_SATNOGS_TOKEN in the environment or "
        "in the credentials file");
  }
  const std::string first = FetchUrl(request.station.baseUrl, request.station.noradId,
                                     request.fromMillis, request.toMillis);
  SatnogsClient client(request.timing.requestTimeout, &stop);
  // The stage starts before the first request and always gets Done, with complete true only when
  // the fetch ended Ok.
  RecordStage stage(target);
  stage.Start(SourceInfo{SourceKind::kSatnogsFile, first});
  LoadCounts loadCounts;
  std::string url = first;
  Status result = Status::Ok();
  // pause is the last retry pause (0 after a page was read). lastAnswer marks the last page or 429
  // and starts the retryFor window.
  std::chrono::milliseconds pause{0};
  Clock::time_point lastAnswer = Clock::now();
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> frame;
  while (!url.empty()) {
    if (stop.load()) {
      result = Status::Failure("stopped");
      break;
    }
    const HttpAnswer answer = client.GetWithToken(url, request.token);
    if (answer.stopped) {
      result = Status::Failure("stopped");
      break;
    }
    if (answer.answered && answer.status == 200) {
      TelemetryPage page;
      std::string error;
      if (!ParseTelemetryPage(answer.body, page, error)) {
        result = Status::Failure("SatNOGS DB: page " + std::to_string(counts.pages + 1) +
                                 " is not a page of frames (" + error + ")");
        break;
      }
      // A page read ends any outage, so the next failure starts again from firstPause.
      pause = std::chrono::milliseconds(0);
      lastAnswer = Clock::now();
      ++counts.pages;
      for (const TelemetryEntry& entry : page.results) {
        ++counts.frames;
        const std::optional<std::int64_t> millis = ParseSatnogsTimestamp(entry.timestamp);
        if (!millis || !HexBytes(entry.frame, bytes)) {
          ++counts.unreadable;
          continue;
        }
        // As a SatNOGS export's line gives it: command byte 0, then the frame. A frame longer
        // than a frame buffer holds (513 bytes) is refused by it, and counted with the others.
        frame.assign(1, 0);
        // The stored frame is the 0 command byte followed by the frame's bytes.
        frame.insert(frame.end(), bytes.begin(), bytes.end());
        if (!target.frame.LoadFrame(frame.data(), frame.size()) ||
            !target.frame.IsTelemetryFrame()) {
          ++counts.otherFrames;
          continue;
        }
        ++counts.telemetryFrames;
        Reception reception;
        reception.utcMillis = *millis;
        reception.station = entry.observer;
        stage.Store(reception, loadCounts);
        // Keeps the oldest timestamp of any stored frame.
        counts.reachedMillis = std::min(counts.reachedMillis.value_or(*millis), *millis);
      }
      if (progress) progress(counts);
      if (!page.next) break;
      // The token goes with every request, so a next link to another scheme, host or port ends the
      // fetch instead.
      if (!SameServer(*page.next, request.station.baseUrl)) {
        result = Status::Failure("SatNOGS DB: the next page lies on another server (" + *page.next +
                                 "); not followed");
        break;
      }
      url = *page.next;
      continue;
    }
    if (answer.answered && (answer.status == 401 || answer.status == 403)) {
      result = Status::Failure("SatNOGS DB refused the token (" + Short(answer) +
                               "): check KESTUL_SATNOGS_TOKEN or the credentials file");
      break;
    }
    // Only transport failures, 429 and 5xx are retried; every other status ends the fetch.
    const bool again = !answer.answered || answer.status == 429 || answer.status >= 500;
    if (!again) {
      result = Status::Failure("SatNOGS DB answered " + Short(answer));
      break;
    }
    // The pause doubles from firstPause up to longestPause: with 2 s and 30 s it runs 2, 4, 8, 16,
    // 30, 30 s. A 429 also advances it, even when Retry-After replaces the wait.
    std::chrono::milliseconds wait = pause = pause.count() == 0
                                                 ? request.timing.firstPause
                                                 : std::min(pause * 2, request.timing.longestPause);
    if (answer.answered && answer.status == 429) {
      // Throttled: the server says how long; it answered, so this is no outage.
      lastAnswer = Clock::now();
      if (const std::optional<double> asked = RetryAfterSeconds(answer.retryAfter)) {
        // A Retry-After of "1.5" waits 1500 ms and is reported as 2 s, rounded up. A value that is
        // not a number keeps the doubled pause.
        wait = std::chrono::milliseconds(static_cast<std::int64_t>(*asked * 1000));
      }
      if (tell) {
        tell("SatNOGS DB: too many requests; waiting " +
             std::to_string((wait.count() + 999) / 1000) + " s as it asks");
      }
    } else {
      // A 5xx leaves lastAnswer where it was, so it counts toward the outage. Once retryFor has
      // passed since the last page or 429, the fetch ends with the last reason.
      if (Clock::now() - lastAnswer >= request.timing.retryFor) {
        result = Status::Failure("SatNOGS DB: " + Short(answer) + " for " +
                                 std::to_string(request.timing.retryFor.count() / 1000) + " s");
        break;
      }
      if (tell) tell("SatNOGS DB: " + Short(answer) + "; trying again");
    }
    if (!SleepFor(wait, stop)) {
      result = Status::Failure("stopped");
      break;
    }
  }
  SourceEnd end;
  end.complete = result.IsOk();
  stage.Done(end);
  return result;
}

}  // namespace kestul::publish
