// The batch decoder: options, file order, the streaming run and its summary.
#include "cli.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "csv_stream_sink.h"
#include "export/csv_export.h"
#include "export/file_writer.h"
#include "export/number_format.h"
#include "export/output_paths.h"
#include "export/temporary_files.h"
#include "export/tlm_report.h"
#include "intake/reader_choice.h"
#include "live_run.h"
#include "load/file_loads.h"
#include "load/file_order.h"

namespace kestul::cli {
namespace {

constexpr char kProgram[] = "kestul-cli";

bool ParseCount(std::string_view text, std::int64_t minimum, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end && value >= minimum;
}

// A separator must keep numbers readable and fields apart: one byte that is no digit, no sign,
// no exponent letter, no control character and not the field separator.
bool UsableSeparator(std::string_view text) {
  if (text.size() != 1) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7F) return false;
  return std::string_view("0123456789;+-Ee").find(static_cast<char>(c)) == std::string_view::npos;
}

// Standard output or a file that replaces its target only when complete. The first failure
// stays: every later step fails with it, and Error() tells it at the end.
class Output {
 public:
  explicit Output(std::FILE* stdOut) : m_stdOut(stdOut) {}
  bool Open(const std::string& path) {
    m_path = path;
    m_toStdOut = path == "-";
    if (!m_toStdOut) m_status = m_file.Open(path);
    return m_status.IsOk();
  }
  bool Write(std::string_view bytes) {
    if (!m_status) return false;
    if (!m_toStdOut) {
      m_status = m_file.Write(bytes);
      return m_status.IsOk();
    }
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_stdOut) == bytes.size()) return true;
    m_status = Status::Failure(std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  bool Finish() {
    if (!m_toStdOut) {
      m_status = m_file.Commit();
      return m_status.IsOk();
    }
    if (!m_status) return false;
    errno = 0;
    // A write that failed inside the stream's buffer shows only in its error flag.
    if (std::fflush(m_stdOut) != 0 || std::ferror(m_stdOut) != 0) {
      m_status = Status::Failure(std::strerror(errno != 0 ? errno : EIO));
    }
    return m_status.IsOk();
  }
  void Abandon() {
    if (!m_toStdOut) m_file.Abandon();
  }
  bool ToStdOut() const { return m_toStdOut; }
  std::string Where() const { return m_toStdOut ? "standard output" : m_path; }
  const std::string& Error() const { return m_status.Reason(); }

 private:
  std::FILE* m_stdOut;
  exporting::AtomicFileWriter m_file;
  std::string m_path;
  Status m_status = Status::Ok();
  bool m_toStdOut = false;
};

// One output of a run with the name its messages use.
struct Destination {
  const char* what;
  std::string path;  // "-" for standard output
};

std::string Shown(const std::string& path) { return path == "-" ? "standard output" : path; }

// A temporary file of an output is removed before a signal ends the run; the signal then ends
// it as it would have without this handler.
extern "C" void RemoveTemporariesAndEnd(int signalNumber) {
  exporting::RemoveRecordedTemporaries();
  std::raise(signalNumber);  // the handler was reset to the default action on entry
}

void PrintCount(std::string& text, std::int64_t count, const char* what) {
  if (count == 0) return;
  if (!text.empty()) text += ", ";
  text += std::to_string(count);
  text += ' ';
  text += what;
}

}  // namespace

void PrintSkipped(const LoadCounts& total, std::FILE* err) {
  std::string skipped;
  PrintCount(skipped, total.framesTooLong, "frames longer than 513 bytes");
  PrintCount(skipped, total.linesTooLong, "SatNOGS lines with a frame longer than 512 bytes");
  PrintCount(skipped, total.linesUnreadable, "SatNOGS lines with a pair that is not hexadecimal");
  PrintCount(skipped, total.droppedTableFull, "telemetry frames beyond --max-records");
  if (!skipped.empty()) {
    std::fprintf(err, "%s: skipped %lld: %s\n", kProgram, static_cast<long long>(total.Skipped()),
                 skipped.c_str());
  }
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  bool forcedKiss = false;
  bool forcedSatnogs = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "-") {
      result.error = "reading standard input is not supported; name the FILE";
      return result;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" or "--name value"
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        inlineValue = arg.substr(equals + 1);
      }
    }
    const bool takesValue = name == "-o" || name == "--csv" || name == "--report" ||
                            name == "--report-out" || name == "--decimal" ||
                            name == "--max-records" || name == "--kiss-tcp" || name == "--capture";
    std::string value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        result.error = "option " + name + " needs a value";
        return result;
      }
    } else if (inlineValue) {
      result.error = "option " + name + " takes no value";
      return result;
    }

    if (name == "-h" || name == "--help") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "-o" || name == "--csv") {
      if (value.empty()) {
        result.error = "option " + name + " needs a path (\"-\" for standard output)";
        return result;
      }
      o.csvPath = value;
    } else if (name == "--report") {
      if (!ParseCount(value, 1, o.reportRecord)) {
        result.error = "--report needs a record number from 1 on, not \"" + value + "\"";
        return result;
      }
    } else if (name == "--report-out") {
      if (value.empty()) {
        result.error = "--report-out needs a path (\"-\" for standard output)";
        return result;
      }
      o.reportPath = value;
    } else if (name == "--log") {
      o.log = true;
    } else if (name == "--kiss") {
      forcedKiss = true;
    } else if (name == "--satnogs") {
      forcedSatnogs = true;
    } else if (name == "--decimal") {
      if (!UsableSeparator(value)) {
        result.error = "--decimal needs one character that is no digit, sign, E or \";\", not \"" +
                       value + "\"";
        return result;
      }
      o.decimalSeparator = value[0];
    } else if (name == "--max-records") {
      if (!ParseCount(value, 0, o.maxRecords)) {
        result.error = "--max-records needs a whole number from 0 on, not \"" + value + "\"";
        return result;
      }
    } else if (name == "--kiss-tcp") {
      o.kissTcp = value;
    } else if (name == "--capture") {
      o.capturePath = value;
    } else if (name == "--reconnect") {
      o.reconnect = true;
    } else {
      result.error = "unknown option " + name;
      return result;
    }
  }
  if (o.help || o.version) return result;

  if (forcedKiss && forcedSatnogs) {
    result.error = "--kiss and --satnogs cannot both be given";
    return result;
  }
  o.reader = forcedKiss      ? ReaderChoice::kKiss
             : forcedSatnogs ? ReaderChoice::kSatnogs
                             : ReaderChoice::kByFile;
  result.error = CheckLiveOptions(o);
  if (!result.error.empty() || o.kissTcp) return result;
  if (o.files.empty()) {
    result.error = "no FILE given";
    return result;
  }
  if (o.reportPath && o.reportRecord == 0) {
    result.error = "--report-out needs --report N";
    return result;
  }
  if (o.reportRecord > 0 && o.maxRecords >= 0 && o.reportRecord > o.maxRecords) {
    result.error = "--report " + std::to_string(o.reportRecord) + " lies beyond --max-records " +
                   std::to_string(o.maxRecords);
    return result;
  }
  const bool csvToStdOut = o.csvPath && *o.csvPath == "-";
  const bool reportToStdOut = o.reportRecord > 0 && (!o.reportPath || *o.reportPath == "-");
  if (static_cast<int>(csvToStdOut) + static_cast<int>(reportToStdOut) + static_cast<int>(o.log) >
      1) {
    result.error =
        "only one of --csv -, --report and --log can use standard output (see --report-out)";
    return result;
  }
  return result;
}

std::string HelpText() {
  return R"(Usage: kestul-cli [options] FILE...
       kestul-cli --kiss-tcp HOST:PORT [-o CSV] [--capture FILE] [--decimal C] [--reconnect]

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
  -h, --help           show this help
  --version            show the version

Live decoding from a TNC's KISS TCP port (Dire Wolf, soundmodem, gr-satellites):
  --kiss-tcp HOST:PORT connect to the TNC (an IPv6 address in brackets: [::1]:8001) and
                       decode frames as they arrive. A telemetry frame is labelled with the
                       timestamp frame the TNC sent just before it, else with its arrival
                       time (UTC). -o writes the CSV heading, then each line as its frame
                       arrives. The run ends when the TNC closes the connection or on
                       Ctrl-C (SIGINT) or SIGTERM, with the summary.
  --capture FILE       append every frame received to the KISS capture FILE, each with its
                       arrival time, flushed at once; the capture reads back with the same
                       records and labels
  --reconnect          when the connection cannot be made or is lost, try again every )" +
         std::to_string(kReconnectSeconds) + R"( s
                       until stopped

At most one of --csv -, --report and --log may use standard output. No output is ever
written over one of the FILEs, and no two outputs may reach one file, however it is named
(only /dev/null takes several). When a FILE cannot be read, no output file is written and an
old one stays as it was. A summary of what was read (files, frames, telemetry frames,
records, what was skipped and why) goes to standard error.

Exit status: 0 success; 1 a FILE could not be read, an output could not be written, the
report's record was not decoded or the TNC could not be reached (or broke the connection off);
2 a usage error, an output over a FILE or two outputs to one file.
)";
}

std::string VersionText() { return std::string(kProgram) + " " + KESTUL_CLI_VERSION + "\n"; }

void SortLikeFileList(std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> keyed;  // absolute path, path as given
  keyed.reserve(paths.size());
  for (std::string& path : paths) keyed.emplace_back(AbsolutePath(path), std::move(path));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return ComesFirstInFileOrder(a.first, b.first);
  });
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

char LocaleDecimalPoint() {
  char point = '.';
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    const char* text = std::localeconv()->decimal_point;
    if (text != nullptr && text[0] != '\0' && text[1] == '\0') point = text[0];
  }
  std::setlocale(LC_NUMERIC, "C");
  return point;
}

int Run(const Options& options, std::FILE* out, std::FILE* err) {
  std::vector<std::string> files = options.files;
  SortLikeFileList(files);

  const bool wantReport = options.reportRecord > 0;
  const std::string reportPath = options.reportPath.value_or("-");
  std::vector<Destination> outputs;
  if (options.csvPath) outputs.push_back({"the CSV export", *options.csvPath});
  if (wantReport) outputs.push_back({"the report", reportPath});
  if (options.log) outputs.push_back({"the frame log", "-"});
  // Files are compared, not names: "./a.csv", a link to it and /dev/stdout when standard output
  // is a.csv all reach one file. Only the null device may take several outputs.
  const auto identity = [out](const std::string& path) {
    return path == "-" ? exporting::IdentityOfDescriptor(fileno(out))
                       : exporting::IdentityOfPath(path);
  };
  for (const std::string& input : files) {
    const exporting::FileIdentity inputFile = exporting::IdentityOfPath(input);
    for (const Destination& output : outputs) {
      const exporting::FileIdentity outputFile = identity(output.path);
      if (!outputFile.nullDevice && exporting::SameFile(outputFile, inputFile)) {
        std::fprintf(err, "%s: refusing to write over the input file %s\n", kProgram,
                     input.c_str());
        return 2;
      }
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const exporting::FileIdentity first = identity(outputs[i].path);
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (!first.nullDevice && exporting::SameFile(first, identity(outputs[j].path))) {
        std::fprintf(err, "%s: %s and %s cannot both go to %s\n", kProgram, outputs[i].what,
                     outputs[j].what, Shown(outputs[j].path).c_str());
        return 2;
      }
    }
  }
  const char separator =
      options.decimalSeparator ? *options.decimalSeparator : LocaleDecimalPoint();

  // The outputs are created first, so that an unwritable path is told before any reading.
  Output csv(out);
  if (options.csvPath && !csv.Open(*options.csvPath)) {
    std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, options.csvPath->c_str(),
                 csv.Error().c_str());
    return 1;
  }
  Output report(out);
  if (wantReport && !report.Open(reportPath)) {
    std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, reportPath.c_str(),
                 report.Error().c_str());
    return 1;
  }

  CsvStreamSink::Writer writer;
  if (options.csvPath) writer = [&csv](std::string_view bytes) { return csv.Write(bytes); };
  CsvStreamSink sink(writer, separator, options.maxRecords, options.reportRecord);
  if (options.csvPath) {
    std::string heading;
    exporting::AppendCsvHeading(heading, exporting::CatalogueCaptions());
    sink.Append(heading);
  }

  FrameBuffer frame;
  FrameLog frameLog;
  const LoadTarget state{frame, sink, options.log ? &frameLog : nullptr};
  Output log(out);
  if (options.log) log.Open("-");
  std::string logText;
  if (options.log) {
    frameLog.SetSink([&logText, &log](std::string_view text) {
      logText.append(text);
      if (logText.size() >= (std::size_t{1} << 20)) {
        log.Write(logText);  // a failure stays in `log` and is told at the end
        logText.clear();
      }
    });
  }

  LoadObserver observer;  // nothing to show between files
  LoadCounts total;
  for (const std::string& path : files) {
    const bool kiss = options.reader == ReaderChoice::kByFile
                          ? ChooseReader(path) == InputKind::kKiss
                          : options.reader == ReaderChoice::kKiss;
    LoadCounts counts;
    try {
      counts = kiss ? LoadKissFile(path, state, observer) : LoadSatnogsFile(path, state, observer);
    } catch (const std::bad_alloc&) {
      counts = LoadCounts();
      ++counts.unreadableFiles;
      counts.problems.push_back({path, Status::Failure("not enough memory")});
    }
    for (const LoadProblem& problem : counts.problems) {
      std::fprintf(err, "%s: cannot read %s: %s\n", kProgram, problem.path.c_str(),
                   problem.status.Reason().c_str());
    }
    total += counts;
  }
  if (!logText.empty()) log.Write(logText);

  const bool allRead = total.unreadableFiles == 0;
  int status = allRead ? 0 : 1;
  const auto cannotWrite = [&](const Output& output) {
    std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, output.Where().c_str(),
                 output.Error().c_str());
    status = 1;
  };
  // A file is replaced only by the outputs of a complete reading, so a mistyped name never
  // costs a good export; standard output keeps what it has been given.
  const auto keepsOldFile = [&](Output& output) {
    if (allRead || output.ToStdOut()) return false;
    output.Abandon();
    std::fprintf(err, "%s: %s not written: not every FILE could be read\n", kProgram,
                 output.Where().c_str());
    return true;
  };
  if (options.csvPath && !keepsOldFile(csv)) {
    if (!sink.Flush() || !csv.Finish()) {
      csv.Abandon();
      cannotWrite(csv);
    }
  }
  if (wantReport && !keepsOldFile(report)) {
    if (!sink.ReportValues()) {
      report.Abandon();
      std::fprintf(err, "%s: no report: record %lld was not decoded (%lld records)\n", kProgram,
                   static_cast<long long>(options.reportRecord),
                   static_cast<long long>(sink.Records()));
      status = 1;
    } else {
      exporting::ChannelTexts values;
      for (int k = 0; k < kChannelCount; ++k) {
        // A value without a display text leaves its box empty, as after the start of a load.
        values[k] = exporting::DisplayText(k, (*sink.ReportValues())[k], separator).value_or("");
      }
      const std::string text = exporting::TlmReportText(exporting::CatalogueCaptions(), values,
                                                        exporting::CatalogueUnits());
      if (!report.Write(text) || !report.Finish()) {
        report.Abandon();
        cannotWrite(report);
      }
    }
  }
  if (options.log && !log.Finish()) cannotWrite(log);

  std::fprintf(err,
               "%s: %lld of %zu files read, %lld frames, %lld telemetry frames, %lld records\n",
               kProgram, static_cast<long long>(total.files), files.size(),
               static_cast<long long>(total.frames), static_cast<long long>(total.telemetryFrames),
               static_cast<long long>(total.recordsStored));
  PrintSkipped(total, err);
  if (total.headingsSetAside > 0) {
    std::fprintf(err, "%s: first lines set aside as headings: %lld\n", kProgram,
                 static_cast<long long>(total.headingsSetAside));
  }
  if (total.unreadableFiles > 0) {
    std::fprintf(err, "%s: files that could not be read: %lld\n", kProgram,
                 static_cast<long long>(total.unreadableFiles));
  }
  return status;
}

void InstallTemporaryCleanup() {
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    struct sigaction previous {};
    if (sigaction(signalNumber, &action, &previous) != 0) continue;
    // A signal ignored by whoever started the program (a background job) stays ignored.
    if (previous.sa_handler == SIG_IGN) sigaction(signalNumber, &previous, nullptr);
  }
}

int Main(int argc, char** argv) {
  try {
    return MainUnguarded(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: not enough memory\n", kProgram);
    return 1;
  }
}

int MainUnguarded(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParseResult parsed = ParseArguments(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 parsed.error.c_str(), kProgram);
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.kissTcp) return RunLive(parsed.options, stdout, stderr);
  InstallTemporaryCleanup();
  return Run(parsed.options, stdout, stderr);
}

}  // namespace kestul::cli
