// kestul-cli's runs with the SatNOGS DB: see satnogs_run.h.
#include "satnogs_run.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"
#include "archive_run.h"
#include "export/settings_file.h"
#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "load/load_target.h"
#include "publish/credentials.h"
#include "publish/satnogs_fetch.h"
#include "publish/satnogs_share.h"

namespace kestul::cli {
namespace {

// Set only by OnStop and reset by StopOnSignals; the share and the fetch poll it as their stop
// flag.
std::atomic<bool> g_stop{false};

// Only stores to the atomic flag.
extern "C" void OnStop(int) { g_stop = true; }

// SIGINT and SIGTERM end the run at its next step while it lives.
class StopOnSignals {
 public:
  // The flag is reset first, so a signal from an earlier run does not stop this one. The handler
  // is installed with an empty mask and no flags, and the previous actions are saved for the
  // destructor.
  StopOnSignals() {
    g_stop = false;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
  }
  // Restores the actions that were in place before, so signals behave as before once the run ends.
  ~StopOnSignals() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
};

// The folder of the running program, where a conf.ini beside it is looked for.
std::string ProgramFolder() {
  // /proc/self/exe exists on Linux. When it cannot be read, the folder is empty.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

// The command-line option wins over conf.ini, and the label names where the value came from. With
// neither, for example no --lat and no LATITUDE, the setting is empty, not given, and labelled
// "--lat or LATITUDE in conf.ini".
publish::SatnogsSettingText Setting(const std::optional<std::string>& option, const char* name,
                                    const std::optional<std::string>& file, const char* key) {
  publish::SatnogsSettingText setting;
  if (option) {
    setting = {*option, name, true};
  } else if (file) {
    setting = {*file, std::string(key) + " in conf.ini", true};
  } else {
    setting = {"", std::string(name) + " or " + key + " in conf.ini", false};
  }
  return setting;
}

// The token: KESTUL_SATNOGS_TOKEN, then the credentials file over it (--credentials, else the
// user's own beside conf.ini when there is one).
Status ReadToken(const Options& options, std::string& token) {
  // The environment is read first, so a credentials file, when one is read, sets the token over
  // it.
  publish::Credentials credentials = publish::CredentialsFromEnvironment(publish::kSatnogsPrefix);
  std::string path = options.credentialsPath.value_or("");
  // Without --credentials, a file named credentials in the folder of the user's conf.ini is used
  // only if it is a regular file. A path given with --credentials is always read, and failing to
  // read it fails the run.
  if (path.empty()) {
    const std::string conf = exporting::UserSettingsFilePath();
    if (!conf.empty()) {
      const std::string own = std::filesystem::path(conf).parent_path().string() + "/credentials";
      std::error_code error;
      if (std::filesystem::is_regular_file(own, error)) path = own;
    }
  }
  if (!path.empty()) {
    const Status read = publish::ReadCredentialsFile(path, publish::kSatnogsPrefix, credentials);
    if (!read) return Status::Failure("cannot read credentials: " + read.Reason());
  }
  token = credentials.token;
  return Status::Ok();
}

// Seconds become whole milliseconds, truncated: 1.5 gives 1500. Without the option, the timing
// keeps its defaults.
publish::ShareTiming TimingOf(const Options& options) {
  publish::ShareTiming timing;
  if (options.retryForSeconds) {
    timing.retryFor =
        std::chrono::milliseconds(static_cast<long long>(*options.retryForSeconds * 1000));
  }
  return timing;
}

}  // namespace

Status SatnogsStationOf(const Options& options, bool forSharing, publish::SatnogsStation& station) {
  // When there is no settings path or the file yields no settings, every file setting stays unset
  // and the options alone decide.
  const std::string path = exporting::SettingsFilePathFor(ProgramFolder());
  exporting::Settings file;
  if (!path.empty()) {
    const exporting::SettingsFileResult read = exporting::ReadSettingsFile(path);
    if (read.settings) file = *read.settings;
  }
  publish::SatnogsSettingTexts texts;
  texts.callsign = Setting(options.callsign, "--callsign", file.callsign, "CALLSIGN");
  texts.latitude = Setting(options.latitude, "--lat", file.latitude, "LATITUDE");
  texts.longitude = Setting(options.longitude, "--lon", file.longitude, "LONGITUDE");
  texts.locator = Setting(options.locator, "--locator", file.locator, "LOCATOR");
  texts.noradId = Setting(options.noradId, "--norad", file.noradId, "NORAD_ID");
  texts.url = Setting(options.satnogsUrl, "--satnogs-url", file.satnogsUrl, "SATNOGS_URL");
  texts.rate = Setting(options.shareRate, "--share-rate", file.shareRate, "SHARE_RATE");
  // A position given on the command line wins over any of conf.ini, whichever form it takes.
  if ((options.latitude || options.longitude) && !options.locator) texts.locator.given = false;
  if (options.locator && !options.latitude && !options.longitude) {
    texts.latitude.given = texts.longitude.given = false;
  }
  const Status resolved = publish::ResolveSatnogsStation(texts, forSharing, station);
  // The version is set even when resolving failed.
  station.version = std::string("kestul ") + KESTUL_CLI_VERSION;
  return resolved;
}

int RunShare(const Options& options, std::FILE* out, std::FILE* err) {
  (void)out;
  publish::SatnogsStation station;
  if (const Status settings = SatnogsStationOf(options, true, station); !settings) {
    std::fprintf(err, "%s: %s\n", kProgram, settings.Reason().c_str());
    // Exit code 2 for settings errors; 1 when the archive cannot be opened.
    return 2;
  }
  const std::string path = ArchivePathOf(options);
  const std::unique_ptr<ArchiveStore> store = OpenArchiveToRead(path, err);
  if (!store) return 1;
  // Signals are caught only while `signals` is in scope, which covers the share alone.
  StopOnSignals signals;
  const publish::ShareResult result = publish::ShareArchive(
      *store, station, TimingOf(options), g_stop,
      [err](const std::string& text) { std::fprintf(err, "%s: %s\n", kProgram, text.c_str()); });
  if (!result.failure) std::fprintf(err, "%s: %s\n", kProgram, result.failure.Reason().c_str());
  if (g_stop) std::fprintf(err, "%s: stopped\n", kProgram);
  std::fprintf(err, "%s: %s\n", kProgram, publish::FormatShareCounts(result.counts).c_str());
  // Exit code 0 needs no failure and nothing left waiting, so a stopped share with frames still
  // waiting exits 1.
  return result.failure.IsOk() && result.counts.waiting == 0 ? 0 : 1;
}

int RunFetch(const Options& options, std::FILE* out, std::FILE* err) {
  (void)out;
  publish::FetchRequest request;
  if (const Status settings = SatnogsStationOf(options, false, request.station); !settings) {
    std::fprintf(err, "%s: %s\n", kProgram, settings.Reason().c_str());
    return 2;
  }
  // A fetch needs no callsign or position, but it does need the token.
  if (const Status token = ReadToken(options, request.token); !token) {
    std::fprintf(err, "%s: %s\n", kProgram, token.Reason().c_str());
    return 2;
  }
  // Both range ends are dereferenced without a check, so a fetch must come with both set.
  request.fromMillis = *options.fromMillis;
  request.toMillis = *options.endMillis;
  request.timing = TimingOf(options);
  ArchiveImport archive(ArchivePathOf(options), err);
  if (archive.Destination() == nullptr) return 1;
  FrameBuffer frame;
  // Fetched frames pass through the frame buffer into the archive's destination.
  LoadTarget target{frame, *archive.Destination()};
  StopOnSignals signals;
  auto tell = [err](const std::string& text) {
    std::fprintf(err, "%s: %s\n", kProgram, text.c_str());
  };
  // reachedMillis is optional; "-" is printed until a time is reached.
  auto progress = [err](const publish::FetchProgress& p) {
    std::fprintf(
        err, "%s: SatNOGS DB: pages %d, frames %lld, reached %s\n", kProgram, p.pages,
        static_cast<long long>(p.frames),
        p.reachedMillis
            ? (UtcLabelFromMillis(static_cast<std::uint64_t>(*p.reachedMillis)) + " UTC").c_str()
            : "-");
  };
  publish::FetchProgress counts;
  const Status fetched =
      publish::FetchSatnogsFrames(request, target, g_stop, progress, tell, counts);
  if (!fetched) std::fprintf(err, "%s: %s\n", kProgram, fetched.Reason().c_str());
  // The summary line is built in parts: the optional counts appear only when nonzero, then the
  // newline ends it.
  std::fprintf(err, "%s: SatNOGS DB: %d pages, %lld frames, %lld telemetry frames", kProgram,
               counts.pages, static_cast<long long>(counts.frames),
               static_cast<long long>(counts.telemetryFrames));
  if (counts.otherFrames > 0) {
    std::fprintf(err, ", %lld other frames left aside", static_cast<long long>(counts.otherFrames));
  }
  if (counts.unreadable > 0) {
    std::fprintf(err, ", %lld unreadable", static_cast<long long>(counts.unreadable));
  }
  std::fprintf(err, "\n");
  // The archive is finished even when the fetch failed or was stopped.
  const int archived = archive.Finish(counts.telemetryFrames);
  return fetched.IsOk() && archived == 0 ? 0 : 1;
}

}  // namespace kestul::cli
