// Reading kestul-cli's command line and checking that the options fit together.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "frame/reception_times.h"
#include "publish/influx_writer.h"
#include "publish/mqtt_publisher.h"

namespace kestul::cli {
namespace {

// Parses the whole of `text` as a decimal integer at least `minimum`. A sign other than a leading
// '-', blanks or trailing characters fail: "12x" stops before the 'x' and is refused, "" fails. A
// number beyond the int64 range fails too. On failure `value` may still have been written, so
// callers must report an error and not use it.
bool ParseCount(std::string_view text, std::int64_t minimum, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end && value >= minimum;
}

// A separator must keep numbers readable and fields apart: one byte that is no digit, no sign,
// no exponent letter, no control character and not the field separator.
bool UsableSeparator(std::string_view text) {
  // Exactly one byte. A multi-byte UTF-8 character such as a non-ASCII comma has several bytes and
  // is refused here, so `o.decimalSeparator` always holds a single char.
  if (text.size() != 1) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  // Bytes below 0x20 and DEL are control characters. Bytes from 0x80 up pass this check and the
  // next one.
  if (c < 0x20 || c == 0x7F) return false;
  // ';' is listed because it is the field separator, and "+-Ee" because they appear inside numbers
  // written in exponent form. Such a separator would make a number like 1E-3 ambiguous.
  return std::string_view("0123456789;+-Ee").find(static_cast<char>(c)) == std::string_view::npos;
}

// One option as given: "--name=value" or "--name value" or a flag.
struct OptionWord {
  // The option as typed, without any "=value" part. For a short option the whole argument is kept,
  // so "-o=x" stays the name "-o=x" and is later unknown.
  std::string name;
  std::string value;
};

// The names ApplyValueOption passes on to ApplyDashboardOption. A name added here also takes a
// value through TakesValue, so it must be handled there too.
bool IsDashboardOption(const std::string& name) {
  return name == "--jsonl" || name == "--lp" || name == "--influx" || name == "--mqtt" ||
         name == "--mqtt-topic" || name == "--credentials" || name == "--spool-dir";
}

// The names ApplyValueOption passes on to ApplySatnogsOption. Like the dashboard names, each one
// takes a value through TakesValue.
bool IsSatnogsOption(const std::string& name) {
  return name == "--callsign" || name == "--lat" || name == "--lon" || name == "--locator" ||
         name == "--norad" || name == "--satnogs-url" || name == "--share-rate" ||
         name == "--retry-for";
}

// Decides whether ReadOptionWord takes a value for the name. Any name not listed is a flag, and a
// "=value" given to a flag is an error. --archive is missing from the list because ParseArguments
// reads it before this point.
bool TakesValue(const std::string& name) {
  return name == "-o" || name == "--csv" || name == "--report" || name == "--report-out" ||
         name == "--decimal" || name == "--max-records" || name == "--kiss-tcp" ||
         name == "--capture" || name == "--from" || name == "--to" || name == "--limits" ||
         name == "--limits-report" || name == "--threads" || IsDashboardOption(name) ||
         IsSatnogsOption(name);
}

// Whether the argument after a bare --archive is its PATH: a name ending in .sqlite, .sqlite3
// or .db (any letter case), or an existing SQLite database. Anything else (an option, a
// capture, an export) is a FILE, and the default archive is used.
bool LooksLikeArchivePath(const std::string& arg) {
  // A word that starts with '-' is always taken as an option, even if it ends in ".db". An empty
  // argument is a FILE.
  if (arg.empty() || arg[0] == '-') return false;
  std::string lower;
  // The suffix test ignores letter case, so "Data.DB" counts. Each byte is lowered on its own as
  // unsigned char, which keeps bytes above 0x7F away from tolower.
  for (const char c : arg) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string_view suffix : {".sqlite", ".sqlite3", ".db"}) {
    // The name must be longer than the suffix. A bare ".db" has no name part and falls through to
    // the header check.
    if (lower.size() > suffix.size() &&
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  // Read while the options are parsed, before the program opens any archive: no connection
  // of this process can lose its locks when this descriptor closes.
  char header[16] = {};
  // A path that cannot be opened or is shorter than 16 bytes reads fewer bytes, so gcount fails
  // the test and the word is taken as a FILE.
  std::ifstream in(arg, std::ios::binary);
  in.read(header, sizeof header);
  // The literal has 15 visible characters. Its terminating NUL makes the 16th byte compared, which
  // is the fixed header of an SQLite database file.
  return in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
}

// --archive, --archive=PATH or --archive PATH (see LooksLikeArchivePath). An error text, or
// empty.
std::string ReadArchiveOption(const std::vector<std::string>& args, std::size_t& i, Options& o) {
  // Any form of --archive turns archiving on. Without a PATH, `archivePath` is left as it was, so
  // the default archive is meant.
  o.archive = true;
  const std::string& arg = args[i];
  const std::size_t equals = arg.find('=');
  if (equals != std::string::npos) {
    // "--archive=PATH" always takes what follows '='. This is the only form that can name a path
    // that neither ends in an SQLite suffix nor exists yet.
    o.archivePath = arg.substr(equals + 1);
    return o.archivePath.empty() ? "--archive= needs a path" : "";
  }
  // The next argument is taken only when it looks like an archive. `i` then moves past it, so the
  // loop in ParseArguments does not also read it as a FILE. Example: "--archive run.kss" leaves
  // "run.kss" as a FILE.
  if (i + 1 < args.size() && LooksLikeArchivePath(args[i + 1])) o.archivePath = args[++i];
  return "";
}

// Reads the option at args[i] and its value (which may be the next argument, then i moves on
// to it). An error text, or empty.
std::string ReadOptionWord(const std::vector<std::string>& args, std::size_t& i, OptionWord& word) {
  const std::string& arg = args[i];
  word.name = arg;
  std::optional<std::string> inlineValue;
  // "=value" is split off only for long options. rfind with position 0 is a prefix test.
  if (arg.rfind("--", 0) == 0) {
    const std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      word.name = arg.substr(0, equals);
      // An empty inline value ("--csv=") is still a value. It is kept empty, and the Apply
      // functions reject it with their own message.
      inlineValue = arg.substr(equals + 1);
    }
  }
  if (TakesValue(word.name)) {
    if (inlineValue) {
      word.value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like. "--csv -" gives "-", and "--csv --log"
      // gives the path "--log". `i` moves on so the loop skips it.
      word.value = args[++i];
    } else {
      return "option " + word.name + " needs a value";
    }
  } else if (inlineValue) {
    return "option " + word.name + " takes no value";
  }
  return "";
}

// The reader options, apart until both have been seen.
struct ForcedReader {
  // Both flags are collected apart so that giving both can be reported once all arguments are
  // read. ParseArguments then turns them into `o.reader`.
  bool kiss = false;
  bool satnogs = false;
};

// --jsonl, --lp and the live publishing options. An error text, or empty.
std::string ApplyDashboardOption(const OptionWord& word, Options& o) {
  const std::string& name = word.name;
  // Every dashboard option needs a non-empty value. --jsonl and --lp get a message that mentions
  // "-", because unlike the publishing options they can write to standard output.
  if (word.value.empty()) {
    return "option " + name +
           (name == "--jsonl" || name == "--lp" ? " needs a path (\"-\" for standard output)"
                                                : " needs a value");
  }
  if (name == "--jsonl") {
    o.jsonlPath = word.value;
  } else if (name == "--lp") {
    o.lpPath = word.value;
  } else if (name == "--influx") {
    o.influxUrl = word.value;
  } else if (name == "--mqtt") {
    o.mqttAddress = word.value;
  } else if (name == "--mqtt-topic") {
    o.mqttTopic = word.value;
  } else if (name == "--credentials") {
    o.credentialsPath = word.value;
  } else if (name == "--spool-dir") {
    o.spoolDir = word.value;
  }
  return "";
}

// The SatNOGS DB's settings; their values are checked when the run begins (conf.ini may give
// them too). An error text, or empty.
std::string ApplySatnogsOption(const OptionWord& word, Options& o) {
  const std::string& name = word.name;
  const std::string& value = word.value;
  // Only emptiness is checked here for most settings. Their form is checked when the run begins,
  // so a bad --lat is not a usage error at this point.
  if (value.empty()) return "option " + name + " needs a value";
  if (name == "--callsign") {
    o.callsign = value;
  } else if (name == "--lat") {
    o.latitude = value;
  } else if (name == "--lon") {
    o.longitude = value;
  } else if (name == "--locator") {
    o.locator = value;
  } else if (name == "--norad") {
    o.noradId = value;
  } else if (name == "--satnogs-url") {
    o.satnogsUrl = value;
  } else if (name == "--share-rate") {
    o.shareRate = value;
  } else if (name == "--retry-for") {
    std::int64_t seconds = 0;
    // --retry-for is the one SatNOGS setting parsed now. Whole seconds from 1 on, e.g. "90" gives
    // 90.0. "0" or "1.5" is refused.
    if (!ParseCount(value, 1, seconds)) {
      return "--retry-for needs a number of seconds from 1 on, not \"" + value + "\"";
    }
    o.retryForSeconds = static_cast<double>(seconds);
  }
  return "";
}

// The options that take a value. An error text, or empty.
std::string ApplyValueOption(const OptionWord& word, Options& o) {
  const std::string& name = word.name;
  const std::string& value = word.value;
  // Dashboard and SatNOGS names are handed off first. The chain below covers only the remaining
  // value options.
  if (IsDashboardOption(name)) return ApplyDashboardOption(word, o);
  if (IsSatnogsOption(name)) return ApplySatnogsOption(word, o);
  if (name == "-o" || name == "--csv") {
    // An empty path is refused here. "-" is accepted and means standard output, which the later
    // checks count.
    if (value.empty()) return "option " + name + " needs a path (\"-\" for standard output)";
    o.csvPath = value;
  } else if (name == "--report") {
    // --report is parsed straight into `o.reportRecord`. A value of 0 there means no report in
    // CheckBatchOptions and AnyRunOption, which is why the minimum here is 1.
    if (!ParseCount(value, 1, o.reportRecord)) {
      return "--report needs a record number from 1 on, not \"" + value + "\"";
    }
  } else if (name == "--report-out") {
    if (value.empty()) return "--report-out needs a path (\"-\" for standard output)";
    o.reportPath = value;
  } else if (name == "--decimal") {
    if (!UsableSeparator(value)) {
      return "--decimal needs one character that is no digit, sign, E or \";\", not \"" + value +
             "\"";
    }
    // UsableSeparator has ensured the value is exactly one byte, so value[0] is the whole of it.
    o.decimalSeparator = value[0];
  } else if (name == "--max-records") {
    // 0 is allowed: "--max-records 0" stores no record. AnyRunOption and the checks treat any
    // value from 0 on as given.
    if (!ParseCount(value, 0, o.maxRecords)) {
      return "--max-records needs a whole number from 0 on, not \"" + value + "\"";
    }
  } else if (name == "--threads") {
    std::int64_t threads = 0;
    // Both ends are checked. "0", "-2" and anything above kMaxThreads are refused, so the
    // narrowing cast below cannot overflow.
    if (!ParseCount(value, 1, threads) || threads > kMaxThreads) {
      return "--threads needs a whole number from 1 to " + std::to_string(kMaxThreads) +
             ", not \"" + value + "\"";
    }
    o.threads = static_cast<int>(threads);
  } else if (name == "--kiss-tcp") {
    // The HOST:PORT form is not checked here. CheckLiveOptions parses it with ParseHostPort once
    // all options are read.
    o.kissTcp = value;
  } else if (name == "--capture") {
    // An empty or "-" capture path is refused later by CheckLiveOptions, and only when --kiss-tcp
    // is given.
    o.capturePath = value;
  } else if (name == "--from" || name == "--to") {
    const std::optional<std::int64_t> millis =
        name == "--from" ? ParseUtcTime(value) : ParseUtcRangeEnd(value);
    if (!millis) {
      return name +
             " needs a UTC time such as 2024-05-14T06:31:12Z or \"2024-05-14 06:31:12\", not \"" +
             value + "\"";
    }
    (name == "--from" ? o.fromMillis : o.endMillis) = millis;
  } else if (name == "--limits" || name == "--limits-report") {
    // Both paths must be non-empty. Whether --limits-report comes with --limits is checked in
    // ParseArguments after all options.
    if (value.empty()) return "option " + name + " needs a path";
    (name == "--limits" ? o.limitsPath : o.limitsReportPath) = value;
  }
  return "";
}

// Every option. An error text, or empty.
std::string ApplyOption(const OptionWord& word, Options& o, ForcedReader& forced) {
  const std::string& name = word.name;
  // A value option has already had its value read by ReadOptionWord. Below are only flags, which
  // ReadOptionWord has ensured carry no "=value".
  if (TakesValue(name)) return ApplyValueOption(word, o);
  if (name == "-h" || name == "--help") {
    o.help = true;
  } else if (name == "--version") {
    o.version = true;
  } else if (name == "--list-channels") {
    o.listChannels = true;
  } else if (name == "--list-lamps") {
    o.listLamps = true;
  } else if (name == "--log") {
    o.log = true;
  } else if (name == "--kiss") {
    forced.kiss = true;
  } else if (name == "--satnogs") {
    forced.satnogs = true;
  } else if (name == "--reconnect") {
    o.reconnect = true;
  } else if (name == "--info") {
    o.archiveInfo = true;
  } else if (name == "--share") {
    o.share = true;
  } else if (name == "--fetch-satnogs") {
    o.fetchSatnogs = true;
  } else {
    // Reached for any name not listed, including a short option with '=' such as "-o=x".
    return "unknown option " + name;
  }
  return "";
}

// How many of the CSV, JSON Lines and line protocol exports go to standard output.
int StreamsToStdOut(const Options& o) {
  int count = 0;
  // Only outputs written as "-" are counted. A second output named "/dev/stdout" is not counted
  // here.
  for (const auto* path : {&o.csvPath, &o.jsonlPath, &o.lpPath}) {
    if (*path && **path == "-") ++count;
  }
  return count;
}

// The JSON Lines and line protocol files of a live run apart from each other and from the
// CSV and the capture. An error text, or empty.
std::string CheckLiveStreamsApart(const Options& o) {
  // The order matters: index 0 is the CSV and index 1 the capture. The loop below skips their
  // pair, which CheckLiveOptions tests with its own message.
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"the CSV export", &o.csvPath},
      {"the capture", &o.capturePath},
      {"the JSON Lines export", &o.jsonlPath},
      {"the line protocol export", &o.lpPath}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    // With j from max(i+1, 2) the pairs tested are CSV/JSON Lines, CSV/line protocol, capture/JSON
    // Lines, capture/line protocol and JSON Lines/line protocol: five of the six.
    for (std::size_t j = std::max<std::size_t>(i + 1, 2); j < std::size(outputs); ++j) {
      const auto& a = *outputs[i].second;
      const auto& b = *outputs[j].second;
      // Equal text only, so "a.csv" and "./a.csv" pass here. "-" is left to the count of
      // standard-output streams, and "/dev/null" may take several outputs.
      if (a && b && *a == *b && *a != "-" && *a != "/dev/null") {
        return std::string(outputs[i].first) + " and " + outputs[j].first + " cannot both go to " +
               *a;
      }
    }
  }
  return "";
}

// The checks of the publishing options of a live run. An error text, or empty.
std::string CheckPublishOptions(const Options& o) {
  // Without --kiss-tcp every publishing option is an error. With it, the dependencies between
  // these options are checked below.
  if (!o.kissTcp) {
    if (o.influxUrl || o.mqttAddress || o.mqttTopic || o.credentialsPath || o.spoolDir) {
      return "--influx, --mqtt, --mqtt-topic, --credentials and --spool-dir go with --kiss-tcp";
    }
    return "";
  }
  if (o.mqttTopic && !o.mqttAddress) return "--mqtt-topic goes with --mqtt";
  if (o.spoolDir && !o.influxUrl) return "--spool-dir goes with --influx";
  // --credentials serves both publishers, so one of them must be given. The SatNOGS fetch also
  // takes --credentials, but that run returns from ParseArguments before these checks.
  if (o.credentialsPath && !o.influxUrl && !o.mqttAddress) {
    return "--credentials goes with --influx or --mqtt";
  }
  if (o.influxUrl) {
    const std::string reason = publish::CheckInfluxUrl(*o.influxUrl);
    if (!reason.empty()) return "--influx: " + reason;
  }
  publish::MqttOptions mqtt;
  // Parsed into a local only to validate it. The parsed result is thrown away, and the address
  // text stays in `o.mqttAddress`.
  if (o.mqttAddress && !publish::ParseMqttAddress(*o.mqttAddress, mqtt)) {
    return "--mqtt needs HOST:PORT, not \"" + *o.mqttAddress + "\"";
  }
  // '+' and '#' are the MQTT topic wildcards, which a publish topic may not contain.
  if (o.mqttTopic && (o.mqttTopic->find_first_of("+#") != std::string::npos)) {
    return "--mqtt-topic cannot hold + or #";
  }
  return "";
}

// Whether any option of a batch or live run's outputs or inputs was given: none goes with a
// share of the archive or a fetch.
bool AnyRunOption(const Options& o) {
  // Everything that makes a batch or live run. --from and --to are left out because
  // --fetch-satnogs needs them, and --share of the archive tests them through ReadsArchiveRange
  // instead. Here `maxRecords >= 0` and a set `decimalSeparator` count as given.
  return !o.files.empty() || o.csvPath || o.reportRecord > 0 || o.reportPath || o.log ||
         o.reader != ReaderChoice::kByFile || o.decimalSeparator || o.maxRecords >= 0 ||
         o.capturePath || o.reconnect || o.limitsPath || o.limitsReportPath || o.jsonlPath ||
         o.lpPath || o.influxUrl || o.mqttAddress || o.mqttTopic || o.spoolDir || o.archiveInfo;
}

// --share and --fetch-satnogs, and the settings that go with them. Both keep what they do in
// the archive: without --archive, the default archive. An error text, or empty.
std::string CheckSatnogsOptions(Options& o) {
  // Any station or server setting given. With neither --share nor --fetch-satnogs, these are an
  // error.
  const bool settings = o.callsign || o.latitude || o.longitude || o.locator || o.noradId ||
                        o.satnogsUrl || o.shareRate || o.retryForSeconds;
  if (o.fetchSatnogs) {
    if (o.share) return "--share and --fetch-satnogs cannot both be given";
    if (!o.fromMillis || !o.endMillis) return "--fetch-satnogs needs --from and --to";
    // The exceptions left over are what a fetch takes: --norad, --satnogs-url, --credentials and
    // --retry-for. --credentials is absent from AnyRunOption, so it passes here.
    if (AnyRunOption(o) || o.kissTcp || o.callsign || o.latitude || o.longitude || o.locator ||
        o.shareRate) {
      return "--fetch-satnogs takes only --from, --to, --archive, --norad, --satnogs-url, "
             "--credentials and --retry-for";
    }
    // A fetch always writes into an archive. Setting `archive` without a path selects the default
    // when --archive was not given.
    o.archive = true;
    return "";
  }
  if (o.share && !o.kissTcp) {
    // A share of the archive reads frames from the archive only. A --from or --to bound therefore
    // makes ReadsArchiveRange true and is refused, and so is --credentials.
    if (AnyRunOption(o) || ReadsArchiveRange(o) || o.credentialsPath) {
      return "--share without --kiss-tcp sends the archive's frames: it takes only --archive, "
             "--callsign, --lat, --lon, --locator, --norad, --satnogs-url, --share-rate and "
             "--retry-for";
    }
    o.archive = true;
    return "";
  }
  if (o.share) {
    // With --kiss-tcp the share runs alongside the live decode. There --retry-for has no meaning,
    // while the other station settings stay allowed.
    if (o.retryForSeconds) return "--retry-for goes with --share of the archive or a fetch";
    o.archive = true;
    return "";
  }
  if (settings) {
    return "--callsign, --lat, --lon, --locator, --norad, --satnogs-url, --share-rate and "
           "--retry-for go with --share or --fetch-satnogs";
  }
  return "";
}

// The checks of a batch run's options, once all are read. An error text, or empty.
std::string CheckBatchOptions(const Options& o) {
  // A batch run needs input: FILEs, or an archive range that ReadsArchiveRange accepts. Naming
  // --archive alone gives the longer hint about reading the whole archive.
  if (o.files.empty() && !ReadsArchiveRange(o)) {
    return o.archive ? "no FILE given (without one, -o, --jsonl, --lp, --report or --log read "
                       "the whole archive)"
                     : "no FILE given";
  }
  if (o.reportPath && o.reportRecord == 0) return "--report-out needs --report N";
  // A report number above the record cap could never be reached. Example: "--report 50
  // --max-records 10" is refused.
  if (o.reportRecord > 0 && o.maxRecords >= 0 && o.reportRecord > o.maxRecords) {
    return "--report " + std::to_string(o.reportRecord) + " lies beyond --max-records " +
           std::to_string(o.maxRecords);
  }
  // The report goes to standard output both without --report-out and with "--report-out -".
  const bool reportToStdOut = o.reportRecord > 0 && (!o.reportPath || *o.reportPath == "-");
  // Each stream to standard output counts as 1. "--csv - --log" gives 1 + 0 + 1 = 2 and is
  // refused, while "--csv - --report-out r.txt --report 3" gives 1.
  if (StreamsToStdOut(o) + static_cast<int>(reportToStdOut) + static_cast<int>(o.log) > 1) {
    return "only one of --csv -, --jsonl -, --lp -, --report and --log can use standard output "
           "(see --report-out)";
  }
  const bool limitsToStdOut = o.limitsReportPath && *o.limitsReportPath == "-";
  // The limits report is tested apart because the message differs. Any other use of standard
  // output clashes with "--limits-report -".
  if (limitsToStdOut && (StreamsToStdOut(o) > 0 || reportToStdOut || o.log)) {
    return "--limits-report - cannot share standard output with --csv -, --jsonl -, --lp -, "
           "--report or --log";
  }
  return "";
}

// The archive's options fit together. An error text, or empty.
std::string CheckArchiveOptions(const Options& o) {
  const bool range = ReadsArchiveRange(o);
  // An explicit bound always makes ReadsArchiveRange true, so --from or --to without --archive is
  // caught here.
  if (!o.archive && (range || o.archiveInfo)) return "--from, --to and --info go with --archive";
  // --info stands alone. Any FILE, range, output or live option alongside it is refused.
  if (o.archiveInfo && (range || !o.files.empty() || o.csvPath || o.reportRecord > 0 || o.log ||
                        o.kissTcp || o.capturePath || o.maxRecords >= 0)) {
    return "--archive --info takes no FILE and no other option";
  }
  if (range && (!o.files.empty() || o.kissTcp)) {
    return "--from and --to read the archive: no FILE and no --kiss-tcp";
  }
  // Equal bounds are refused too. Both are milliseconds, the end from ParseUtcRangeEnd.
  if (o.fromMillis && o.endMillis && *o.fromMillis >= *o.endMillis) return "--from lies after --to";
  return "";
}

}  // namespace

// True for a batch run that reads the archive instead of FILEs. Callers therefore rely on it both
// in the checks and, through the header, when the run is chosen.
bool ReadsArchiveRange(const Options& options) {
  // Either bound alone means a range, with or without --archive. CheckArchiveOptions then refuses
  // it when --archive is missing.
  if (options.fromMillis || options.endMillis) return true;
  // Neither bound: the whole archive, when it is asked for something and there is no FILE.
  const bool output = options.csvPath || options.jsonlPath || options.lpPath ||
                      options.reportRecord > 0 || options.log;
  // Without bounds the whole archive is read, and only when an output asks for records, no FILE is
  // named, no live run is asked for and --info is not set.
  return options.archive && output && options.files.empty() && !options.kissTcp &&
         !options.archiveInfo;
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  ForcedReader forced;
  bool optionsEnded = false;
  // One pass over the arguments. Helpers may advance `i` past a consumed value, and the first
  // error returns at once with the options read so far.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", and for every word that is empty or does not start with '-', the argument is a
    // FILE. So "--" lets a file named "-x" be given.
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    // A lone "-" is refused as an input. It is accepted only as the value of an option such as
    // "--csv -".
    if (arg == "-") {
      result.error = "reading standard input is not supported; name the FILE";
      return result;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --archive is read before ReadOptionWord because its value is optional and TakesValue cannot
    // express that.
    if (arg == "--archive" || arg.rfind("--archive=", 0) == 0) {
      result.error = ReadArchiveOption(args, i, o);
      if (!result.error.empty()) return result;
      continue;
    }
    OptionWord word;
    result.error = ReadOptionWord(args, i, word);
    if (result.error.empty()) result.error = ApplyOption(word, o, forced);
    if (!result.error.empty()) return result;
  }
  // --help, --version and the list options skip every later check, so they work even next to
  // options that would clash.
  if (o.help || o.version || o.listChannels || o.listLamps) return result;

  if (forced.kiss && forced.satnogs) {
    result.error = "--kiss and --satnogs cannot both be given";
    return result;
  }
  o.reader = forced.kiss      ? ReaderChoice::kKiss
             : forced.satnogs ? ReaderChoice::kSatnogs
                              : ReaderChoice::kByFile;
  // A limits report without a limits file would have nothing to report.
  if (o.limitsReportPath && !o.limitsPath) {
    result.error = "--limits-report needs --limits FILE";
    return result;
  }
  result.error = CheckSatnogsOptions(o);
  // The checks run from the narrowest mode to the broadest. A fetch, or a share of the archive, is
  // complete after CheckSatnogsOptions, and --info after the archive check.
  if (!result.error.empty() || o.fetchSatnogs || (o.share && !o.kissTcp)) return result;
  result.error = CheckArchiveOptions(o);
  if (!result.error.empty() || o.archiveInfo) return result;
  result.error = CheckLiveOptions(o);
  if (result.error.empty()) result.error = CheckPublishOptions(o);
  // A live run stops after the live and publishing checks. CheckBatchOptions would wrongly demand
  // a FILE for it.
  if (!result.error.empty() || o.kissTcp) return result;
  result.error = CheckBatchOptions(o);
  return result;
}

// Splits at the last ':', so the port is always what follows it. Example: "[::1]:8001" gives host
// "[::1]", then "::1", and port "8001". "localhost:8001" needs no brackets.
bool ParseHostPort(const std::string& text, std::string& host, std::string& port) {
  const std::size_t colon = text.rfind(':');
  // A colon at position 0 means the host is empty (":8001"), so it is refused.
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.front() == '[') {
    // "[]" is shorter than 3 characters and refused. "[::1" lacks the closing bracket and is
    // refused too.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // "::1:8001" splits into host "::1" and port "8001". The remaining colons in the host are what
    // is refused here.
    return false;  // an IPv6 address needs its brackets
  }
  int number = 0;
  const auto parsed = std::from_chars(port.data(), port.data() + port.size(), number);
  // The port must be all digits and from 1 to 65535. Example: "0", "65536", "80x" and an empty
  // port after a trailing ':' all fail.
  return !port.empty() && parsed.ec == std::errc() && parsed.ptr == port.data() + port.size() &&
         number >= 1 && number <= 65535;
}

std::string CheckLiveOptions(const Options& o) {
  if (!o.kissTcp) {
    // Without --kiss-tcp, --capture and --reconnect have nothing to act on.
    if (o.capturePath || o.reconnect) return "--capture and --reconnect go with --kiss-tcp";
    return "";
  }
  std::string host;
  std::string port;
  if (!ParseHostPort(*o.kissTcp, host, port)) {
    return "--kiss-tcp needs HOST:PORT (an IPv6 address in brackets), not \"" + *o.kissTcp + "\"";
  }
  if (!o.files.empty()) return "--kiss-tcp reads no FILE";
  // Batch-only options are refused: the report, the log, a forced reader and the record cap. The
  // message lists what a live run takes.
  if (o.reportRecord > 0 || o.reportPath || o.log || o.reader != ReaderChoice::kByFile ||
      o.maxRecords >= 0) {
    return "--kiss-tcp takes only -o, --jsonl, --lp, --capture, --decimal, --reconnect, --limits, "
           "--limits-report, --archive, --share and the publishing options";
  }
  if (StreamsToStdOut(o) > 1) {
    return "only one of --csv -, --jsonl - and --lp - can use standard output";
  }
  if (StreamsToStdOut(o) > 0 && o.limitsReportPath && *o.limitsReportPath == "-") {
    return "--limits-report - cannot share standard output with --csv -, --jsonl - or --lp -";
  }
  // The capture must be a real file path. It is never standard output.
  if (o.capturePath && (o.capturePath->empty() || *o.capturePath == "-")) {
    return "--capture needs the path of a file";
  }
  if (o.capturePath && o.csvPath && *o.capturePath == *o.csvPath) {
    return "the CSV export and the capture cannot both go to " + *o.csvPath;
  }
  return CheckLiveStreamsApart(o);
}

char LocaleDecimalPoint() {
  char point = '.';
  // Adopts the user's LC_NUMERIC only long enough to read its decimal point. If the locale cannot
  // be set, '.' is used.
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    const char* text = std::localeconv()->decimal_point;
    // Only a one-byte decimal point is taken. An empty or multi-byte point leaves '.'.
    if (text != nullptr && text[0] != '\0' && text[1] == '\0') point = text[0];
  }
  // Always set back to "C", so later number formatting and parsing in the process keep using '.'.
  std::setlocale(LC_NUMERIC, "C");
  return point;
}

// An explicit --decimal wins. Otherwise the locale's point is looked up, and that changes
// LC_NUMERIC as above on every call.
char DecimalSeparator(const Options& options) {
  return options.decimalSeparator ? *options.decimalSeparator : LocaleDecimalPoint();
}

std::string HelpText() {
  // One long text built from two raw strings joined around the reconnect interval, so the
  // --reconnect line always shows the same number of seconds as kReconnectSeconds.
  return R"(Usage: kestul-cli [options] FILE...
   or: kestul-cli --archive [PATH] [options] FILE...
   or: kestul-cli --archive PATH [--from TIME] [--to TIME] [-o CSV] [--jsonl PATH] [--lp PATH]
   or: kestul-cli --archive PATH [--from TIME] [--to TIME] [--report N | --log] [options]
   or: kestul-cli --archive PATH --info
   or: kestul-cli --kiss-tcp HOST:PORT [-o CSV] [--jsonl PATH] [--lp PATH] [--capture FILE]
   or: kestul-cli --kiss-tcp HOST:PORT [--decimal C] [--reconnect] [--archive [PATH]] [--share]
   or: kestul-cli --kiss-tcp HOST:PORT [--limits FILE [--limits-report PATH]]
   or: kestul-cli --kiss-tcp HOST:PORT [--influx URL [--spool-dir DIR]] [--credentials FILE]
   or: kestul-cli --kiss-tcp HOST:PORT [--mqtt HOST:PORT [--mqtt-topic TOPIC]]
   or: kestul-cli --share [--archive PATH] [--callsign CALL] [--lat DEG --lon DEG]
   or: kestul-cli --share [--archive PATH] [--locator GRID] [--norad ID] [--satnogs-url URL]
   or: kestul-cli --share [--archive PATH] [--share-rate N] [--retry-for S]
   or: kestul-cli --fetch-satnogs --from TIME --to TIME [--archive PATH] [--norad ID]
   or: kestul-cli --fetch-satnogs [--satnogs-url URL] [--credentials FILE] [--retry-for S]
The options of the --kiss-tcp lines go together in one run, and so do those of the --share
lines and of the --fetch-satnogs lines; --kiss-tcp with --share also takes the --share lines'
station options.

Decodes the telemetry of the KESTUL cubesat from KISS capture files and SatNOGS CSV exports.
A file whose first byte is FEND (0xC0) is read as a KISS capture whatever its name; otherwise
a name ending in .kss or .kiss (any letter case) is a KISS capture and any other name a
SatNOGS export ("time|HEX" lines, possibly with more "|" fields after the frame). Files are
read in the order of their full paths, letter case not counting, as the window reads a
selection. Every telemetry frame becomes a record: unlike the window there is no limit of
1000 records.

Options:
  -o, --csv PATH       write the CSV export to PATH ("-": standard output). A file is
                       replaced only once it has been written completely.
  --jsonl PATH         write the records as JSON Lines to PATH ("-": standard output), one
                       object a line with the channel keys of --list-channels
  --lp PATH            write the records as InfluxDB line protocol to PATH ("-": standard
                       output); records without a UTC time, or with one before 1677-09-22 or
                       after 2262-04-11 (beyond nanoseconds), are left out and counted
  --report N           write the TLM report of record N (1 is the first record read), with
                       the values as the window shows them
  --report-out PATH    where the report goes (default, and "-": standard output)
  --log                print the frame log on standard output
  --kiss               read every FILE as a KISS capture, whatever it begins with
  --satnogs            read every FILE as a SatNOGS CSV export, whatever it begins with
  --decimal C          decimal separator of the numbers (default: the one of the locale,
                       LC_NUMERIC)
  --max-records N      store at most N records; later telemetry frames are counted as
                       skipped (default: no limit)
  --threads N          decode and format the records of FILEs on N threads beside the one
                       that reads and the one that writes (default: the number of
                       processors); 1 does everything on one thread. The outputs are the
                       same whatever N. A live run (--kiss-tcp) always uses one thread.
  --list-channels      print the channels: index, key, caption and unit, one a line
                       (tab-separated); the keys name the channels in other files
  --list-lamps         print the status lamps: bit of channel 13, key and label
  --limits FILE        check the values against the limits file FILE (see docs/limits.md);
                       its bad lines are told with their line numbers and the rest applies
  --limits-report PATH
                       write one JSON object per line for every episode outside the limits
                       ("-": standard output)
  -h, --help           show this help
  --version            show the version

Live decoding from a TNC's KISS TCP port (Dire Wolf, soundmodem, gr-satellites):
  --kiss-tcp HOST:PORT
                       connect to the TNC (an IPv6 address in brackets: [::1]:8001) and
                       decode frames as they arrive. A telemetry frame is labelled with the
                       timestamp frame the TNC sent just before it, else with its arrival
                       time (UTC). -o writes the CSV heading, then each line as its frame
                       arrives; nothing is written before the first line, and an existing
                       CSV export is appended to (any other file is refused). The run ends
                       when the TNC closes the connection or on Ctrl-C (SIGINT) or SIGTERM,
                       with the summary.
  --capture FILE       append every frame received to the KISS capture FILE, each with its
                       arrival time, flushed at once; the capture reads back with the same
                       records and labels
  --reconnect          when the connection cannot be made or is lost, try again every )" +
         std::to_string(kReconnectSeconds) + R"( s
                       until stopped
  With --limits, every episode is told on standard error as it opens and as it ends.
  --jsonl, --lp        as in a batch run, each record written as it arrives; a file
                       appears when the run ends

Live publishing to dashboards (with --kiss-tcp):
  --influx URL         POST line protocol to InfluxDB, for example
                       http://127.0.0.1:8086/write?db=kestul&precision=ns, in batches at most
                       1 s old. While the server is away, points wait in a spool file
                       (kestul.influx-spool.lp, at most 256 MiB) and are sent when it is back;
                       points the spool cannot take (full, or its disk is) are lost and
                       counted; points the server refuses as bad data go to
                       kestul.influx-rejected.lp.
  --spool-dir DIR      the folder of the spool (default: the capture's folder with --capture,
                       else $XDG_CACHE_HOME/kestul or ~/.cache/kestul)
  --mqtt HOST:PORT     publish each record as one JSON Lines message, QoS 1, to an MQTT broker;
                       connects again when the broker goes away
  --mqtt-topic TOPIC   the topic (default: kestul/telemetry)
  --credentials FILE   read credentials from FILE (lines NAME=value), over those of the
                       environment: KESTUL_INFLUX_USER, KESTUL_INFLUX_PASSWORD,
                       KESTUL_INFLUX_TOKEN, KESTUL_MQTT_USER, KESTUL_MQTT_PASSWORD. Credentials
                       are never taken from the command line and never printed.

The mission archive (an SQLite file; default $XDG_DATA_HOME/kestul/archive.sqlite, else
~/.local/share/kestul/archive.sqlite) keeps every telemetry frame with a UTC time once:
  --archive [PATH]     also put every frame read (from FILEs or --kiss-tcp, each live frame
                       committed as it arrives) into the archive, and tell how many were new.
                       PATH is taken as --archive=PATH, or as the next argument when that
                       ends in .sqlite, .sqlite3 or .db or is an SQLite database; otherwise
                       the next argument is a FILE and the default archive is used.
  --from TIME, --to TIME
                       read the archive's frames from TIME up to and including the second
                       TIME, oldest first, instead of FILEs: -o, --jsonl, --lp, --report and
                       --log as for FILEs. Either bound may be left out; with neither, those
                       outputs take the whole archive. TIME is UTC, 2024-05-14T06:31:12Z
                       or "2024-05-14 06:31:12" (also with milliseconds, an offset such as
                       +02:00, or fewer parts: --to includes the whole of its last part).
  --info               print the archive's frames, first and last time, sources, stations
                       and size

Sharing with the SatNOGS DB (Simple Downlink Share convention). Frames go as received
(without the KISS command byte) with their UTC time, the station's callsign and position;
each frame once: its submission is kept in the archive. Settings not given here come from
conf.ini (CALLSIGN, LATITUDE, LONGITUDE, LOCATOR, NORAD_ID, SATNOGS_URL, SHARE_RATE):
  --share              send every frame of the archive (--archive PATH, else the default) that
                       this station received (from KISS captures and live connections, never
                       the frames SatNOGS brought) and that was not sent yet, oldest first.
                       With --kiss-tcp: each frame as it arrives, archived too. A 201 marks a
                       frame sent; a timeout, 5xx or 429 leaves it waiting (tried again after
                       a pause, as long as Retry-After says); a 400 sets it aside as refused,
                       told once. Ends with "shared: N sent, M waiting, K refused".
  --callsign CALL      the station's callsign
  --lat DEG, --lon DEG the station's position in decimal degrees, north and east positive
  --locator GRID       the position as a Maidenhead locator (JN58td) instead
  --norad ID           the satellite's NORAD ID; nothing is sent or fetched without it
  --satnogs-url URL    the DB (default https://db.satnogs.org)
  --share-rate N       frames a second at most (default 2; 0: no limit)
  --retry-for S        a share of the archive or a fetch gives up when the server took
                       nothing for S seconds (default 120)
  --fetch-satnogs      fetch the frames of --norad heard from --from to --to by every station
                       into the archive, with each frame's observer as its station; a range
                       fetched again stores nothing twice. Needs the DB's API token in
                       KESTUL_SATNOGS_TOKEN or the credentials file (--credentials FILE, else
                       $XDG_CONFIG_HOME/kestul/credentials), never on the command line.

At most one of --csv -, --jsonl -, --lp -, --report and --log may use standard output. No
output is ever written over one of the FILEs, and no two outputs may reach one file, however
it is named (only /dev/null takes several). When a FILE cannot be read, no output file is
written and an old one stays as it was. A summary of what was read (files, frames, telemetry
frames, records, what was skipped and why) goes to standard error; while FILEs are read, a
terminal there shows which file, the frames so far and their rate, on one line.

Exit status: 0 success; 1 a FILE could not be read, an output could not be written, the
report's record was not decoded, the TNC could not be reached (or broke the connection off),
frames could not be archived or points or messages of --influx or --mqtt were lost (the other
outputs are still written), frames were left waiting by a share of the archive or a fetch broke
off;
2 a usage error, an output over a FILE, two outputs to one file or a live -o on a file that
is no CSV export. Otherwise, with --limits: 3 the worst episode was yellow, 4 it was red.
)";
}

// The program name, a space, the version from KESTUL_CLI_VERSION and a newline.
std::string VersionText() { return std::string(kProgram) + " " + KESTUL_CLI_VERSION + "\n"; }

}  // namespace kestul::cli
