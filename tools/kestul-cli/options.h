// kestul-cli's command line: the options, how they are read and the checks that they fit
// together, and the help and version texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestul::cli {

inline constexpr char kProgram[] = "kestul-cli";

// Seconds between two attempts to connect with --reconnect.
inline constexpr int kReconnectSeconds = 2;

// The most threads --threads takes.
inline constexpr int kMaxThreads = 8;

// kByFile: the reader that ChooseReader picks for each file.
enum class ReaderChoice { kByFile, kKiss, kSatnogs };

struct Options {
  std::vector<std::string> files;
  std::optional<std::string> csvPath;     // "-" for standard output
  std::int64_t reportRecord = 0;          // 0: no report
  std::optional<std::string> reportPath;  // default (and "-"): standard output
  bool log = false;
  ReaderChoice reader = ReaderChoice::kByFile;
  std::optional<char> decimalSeparator;  // default: the locale's
  std::int64_t maxRecords = -1;          // below 0: no limit
  // --threads: threads that decode and format (batch runs); 0: one per processor; 1: the run
  // stays on one thread.
  int threads = 0;
  bool help = false;
  bool version = false;
  bool listChannels = false;                    // print the channel keys and end
  bool listLamps = false;                       // print the lamp keys and end
  std::optional<std::string> kissTcp;           // live mode: HOST:PORT of a TNC's KISS port
  std::optional<std::string> capturePath;       // live mode: KISS capture of everything received
  bool reconnect = false;                       // live mode: connect again when the TNC goes
  std::optional<std::string> limitsPath;        // the limits file of --limits
  std::optional<std::string> limitsReportPath;  // the episode report ("-": standard output)
  std::optional<std::string> jsonlPath;         // JSON Lines export, "-" for standard output
  std::optional<std::string> lpPath;            // line protocol export, "-" for standard output
  std::optional<std::string> influxUrl;         // live mode: InfluxDB write URL
  std::optional<std::string> mqttAddress;       // live mode: HOST:PORT of an MQTT broker
  std::optional<std::string> mqttTopic;         // live mode: default kestul/telemetry
  std::optional<std::string> credentialsPath;   // live mode: NAME=value file of credentials
  std::optional<std::string> spoolDir;          // live mode: where InfluxDB points wait
  // The mission archive: --archive [PATH] imports what is read (an empty path: the default
  // archive); with --info it is described, with --from/--to a range of it is read.
  bool archive = false;
  std::string archivePath;
  bool archiveInfo = false;
  std::optional<std::int64_t> fromMillis;  // --from: UTC milliseconds, the first included
  // --to: UTC milliseconds of the end of the range, the first not included (ParseUtcRangeEnd:
  // the whole of the last second, minute or day written is included).
  std::optional<std::int64_t> endMillis;
  // The SatNOGS DB: --share sends the archive's frames (with --kiss-tcp: each live frame as it
  // arrives), --fetch-satnogs fetches a range (--from, --to) into the archive. The settings
  // below override conf.ini's; they are checked when the run begins.
  bool share = false;
  bool fetchSatnogs = false;
  std::optional<std::string> callsign;    // --callsign
  std::optional<std::string> latitude;    // --lat, decimal degrees, north positive
  std::optional<std::string> longitude;   // --lon, decimal degrees, east positive
  std::optional<std::string> locator;     // --locator, Maidenhead
  std::optional<std::string> noradId;     // --norad
  std::optional<std::string> satnogsUrl;  // --satnogs-url
  std::optional<std::string> shareRate;   // --share-rate, frames a second (0: no limit)
  std::optional<double> retryForSeconds;  // --retry-for: give up after so long without answer
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is usable
};

// A run that reads a range of the archive (--from or --to) instead of FILEs; with neither
// bound, no FILE and an output, the whole archive.
bool ReadsArchiveRange(const Options& options);

// Reads the arguments after the program name.
ParseResult ParseArguments(const std::vector<std::string>& args);

// "HOST:PORT" or "[IPv6]:PORT" with a port of 1 to 65535.
bool ParseHostPort(const std::string& text, std::string& host, std::string& port);

// The options that go with --kiss-tcp, checked as the command line is read: an error text, or
// empty when they fit together.
std::string CheckLiveOptions(const Options& options);

// The decimal point of the user's LC_NUMERIC locale as a single byte ('.' when it is none);
// the process's numeric locale is "C" again afterwards.
char LocaleDecimalPoint();
// The decimal separator of a run: --decimal, else the locale's.
char DecimalSeparator(const Options& options);

std::string HelpText();
std::string VersionText();

}  // namespace kestul::cli
