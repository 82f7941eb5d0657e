// The batch run: outputs checked and opened before any reading, every FILE read into the
// run's outputs, then the outputs completed (or abandoned) and the summary told.
#include "batch_run.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "archive_run.h"
#include "dashboard_outputs.h"
#include "export/byte_sink.h"
#include "export/csv_export.h"
#include "export/number_format.h"
#include "export/output_paths.h"
#include "export/record_streams.h"
#include "export/temporary_files.h"
#include "export/tlm_report.h"
#include "intake/reader_choice.h"
#include "limits/limit_check.h"
#include "limits_monitor.h"
#include "load/file_loads.h"
#include "load/file_order.h"
#include "load/load_target.h"
#include "load_progress.h"
#include "record_pipeline.h"
#include "run_summary.h"

namespace kestul::cli {
namespace {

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

// The outputs that a command line asks for, with the names their messages use.
std::vector<Destination> Destinations(const Options& options) {
  std::vector<Destination> outputs;
  if (options.csvPath) outputs.push_back({"the CSV export", *options.csvPath});
  if (options.jsonlPath) outputs.push_back({"the JSON Lines export", *options.jsonlPath});
  if (options.lpPath) outputs.push_back({"the line protocol export", *options.lpPath});
  if (options.reportRecord > 0) {
    outputs.push_back({"the report", options.reportPath.value_or("-")});
  }
  if (options.log) outputs.push_back({"the frame log", "-"});
  if (options.archive) outputs.push_back({"the archive", ArchivePathOf(options)});
  if (options.capturePath) outputs.push_back({"the capture", *options.capturePath});
  if (options.limitsReportPath) outputs.push_back({"the limits report", *options.limitsReportPath});
  return outputs;
}

}  // namespace

int CheckOutputsApart(const std::vector<std::string>& files, const Options& options, std::FILE* out,
                      std::FILE* err) {
  const std::vector<Destination> outputs = Destinations(options);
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
  return 0;
}

namespace {

// Reads every file in turn into `state`, telling each one that cannot be read.
LoadCounts ReadFiles(const std::vector<std::string>& files, ReaderChoice reader,
                     const LoadTarget& state, std::FILE* err) {
  // A person at a terminal sees how far a long read has come; a script sees nothing of it.
  LoadProgress observer(err, files.size(), IsTerminal(err));
  LoadCounts total;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    if (observer.Shown()) {
      const bool satnogs =
          reader == ReaderChoice::kSatnogs ||
          (reader == ReaderChoice::kByFile && ChooseReader(path) == InputKind::kSatnogs);
      observer.StartFile(i, path, satnogs);
    }
    LoadCounts counts;
    try {
      counts = reader == ReaderChoice::kByFile ? LoadFileOfItsKind(path, state, observer)
               : reader == ReaderChoice::kKiss ? LoadKissFile(path, state, observer)
                                               : LoadSatnogsFile(path, state, observer);
    } catch (const std::bad_alloc&) {
      counts = LoadCounts();
      ++counts.unreadableFiles;
      counts.problems.push_back({path, Status::Failure("not enough memory")});
    }
    observer.EndFile(counts.frames);
    for (const LoadProblem& problem : counts.problems) {
      std::fprintf(err, "%s: cannot read %s: %s\n", kProgram, problem.path.c_str(),
                   problem.status.Reason().c_str());
    }
    total += counts;
  }
  return total;
}

void PrintSummary(const LoadCounts& total, std::size_t fileCount, std::FILE* err) {
  std::fprintf(err,
               "%s: %lld of %zu files read, %lld frames, %lld telemetry frames, %lld records\n",
               kProgram, static_cast<long long>(total.files), fileCount,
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
}

// One batch run over its outputs: Open, Read, Finish. Every output is a byte sink: standard
// output for "-", else a file that replaces its target only when complete; the CSV export, the
// one long output, is written by a thread of its own while the frames are decoded.
class BatchRun {
 public:
  BatchRun(const Options& options, std::FILE* out, std::FILE* err)
      : m_options(options),
        m_out(out),
        m_err(err),
        m_separator(DecimalSeparator(options)),
        m_csv(false, m_separator),
        m_dashboard(options, false),
        m_stored(options.maxRecords, options.reportRecord) {}

  // Creates the outputs before any reading, so that an unwritable path is told first. False
  // after telling the one that could not be created.
  bool Open();
  // `archive`, when given, takes every telemetry frame after the stored records' outputs.
  LoadCounts Read(const std::vector<std::string>& files, RecordSink* archive,
                  const std::string& archivePath);
  LoadCounts ReadArchive(ArchiveStore& store, Status& failure);
  // Completes the outputs of a reading; an old file is replaced only when every FILE was read.
  // Returns the exit code.
  int Finish(bool allRead);

 private:
  bool OpenOutput(exporting::ByteSink& output, const std::string& path);
  void CannotWrite(const exporting::ByteSink& output);
  bool KeepsOldFile(const exporting::ByteSink& output, bool allRead);
  void FinishReport();
  bool OpenLimits();
  void FinishLimits(bool allRead);
  // Reads with `read(target)` into `sink`: on this thread, or through the pipeline.
  template <typename ReadInto>
  LoadCounts ReadThrough(RecordSink& sink, const std::string* archivePath, ReadInto read);

  const Options& m_options;
  std::FILE* m_out;
  std::FILE* m_err;
  char m_separator;
  exporting::CsvStream m_csv;
  exporting::ByteSink m_report;
  exporting::ByteSink m_log;
  exporting::ByteSink m_limitsReport;
  std::unique_ptr<LimitsMonitor> m_limits;
  DashboardOutputs m_dashboard;
  StoredFanOut m_stored;  // the limits, the CSV stream, then the dashboard exports
  FrameBuffer m_frame;
  FrameLog m_frameLog;
  LoadTarget m_state{m_frame, m_stored, nullptr};  // the frame log only with --log
  std::string m_logText;
  // With more than one thread: the threads that decode and format, set up by Open.
  std::unique_ptr<RecordPipeline> m_pipeline;
  int m_status = 0;
};

// The threads of a run that decode and format: --threads, else one per processor.
int ThreadsOf(const Options& options) {
  if (options.threads > 0) return options.threads;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool BatchRun::OpenOutput(exporting::ByteSink& output, const std::string& path) {
  const Status opened = output.Open(path, exporting::SinkKind::kWholeFile, m_out);
  if (!opened) std::fprintf(m_err, "%s: cannot write %s\n", kProgram, opened.Reason().c_str());
  return opened.IsOk();
}

bool BatchRun::Open() {
  if (m_options.csvPath) {
    std::string heading;
    exporting::AppendCsvHeading(heading, exporting::CatalogueCaptions());
    const Status opened =
        m_csv.Open(*m_options.csvPath, exporting::SinkKind::kWholeFileInBackground, heading, m_out);
    if (!opened) {
      std::fprintf(m_err, "%s: cannot write %s\n", kProgram, opened.Reason().c_str());
      return false;
    }
  }
  if (m_options.reportRecord > 0 && !OpenOutput(m_report, m_options.reportPath.value_or("-"))) {
    return false;
  }
  if (!OpenLimits()) return false;
  if (!m_dashboard.Open(m_out, m_err)) return false;
  std::vector<RecordSink*> sinks;
  if (m_limits) sinks.push_back(m_limits.get());
  if (m_options.csvPath) sinks.push_back(&m_csv);
  for (RecordSink* sink : m_dashboard.Destinations()) sinks.push_back(sink);
  const int threads = ThreadsOf(m_options);
  if (threads > 1) {
    // The streams' texts are made by the pipeline's workers; each stream takes them in order.
    std::vector<exporting::RecordStream*> streams;
    if (m_options.csvPath) streams.push_back(&m_csv);
    for (exporting::RecordStream* stream : m_dashboard.Streams()) streams.push_back(stream);
    m_pipeline = std::make_unique<RecordPipeline>(threads, m_options.maxRecords, streams);
    for (std::size_t i = 0; i < streams.size(); ++i) {
      std::replace(sinks.begin(), sinks.end(), static_cast<RecordSink*>(streams[i]),
                   &m_pipeline->StreamSink(i));
    }
  }
  m_stored.SetSinks(std::move(sinks));
  if (m_options.log) {
    m_state.log = &m_frameLog;
    static_cast<void>(m_log.Open("-", exporting::SinkKind::kWholeFile, m_out));  // cannot fail
    m_frameLog.SetSink([this](std::string_view text) {
      m_logText.append(text);
      if (m_logText.size() >= (std::size_t{1} << 20)) {
        static_cast<void>(m_log.Write(m_logText));  // a failure stays in m_log, told at the end
        m_logText.clear();
      }
    });
  }
  return true;
}

// The limits file is read before any FILE, its issues told; one that cannot be read at all
// ends the run as an input would. The report is created with the other outputs.
bool BatchRun::OpenLimits() {
  if (!m_options.limitsPath) return true;
  m_limits = LimitsMonitor::Load(*m_options.limitsPath, nullptr, m_err);
  if (!m_limits) return false;
  if (m_options.limitsReportPath) {
    if (!OpenOutput(m_limitsReport, *m_options.limitsReportPath)) return false;
    m_limits->SetReport(
        [this](std::string_view line) { return m_limitsReport.Write(line).IsOk(); });
  }
  m_state.step = &m_limits->Stage();
  return true;
}

// Closes the open episodes into the report, completes it and tells what was found.
void BatchRun::FinishLimits(bool allRead) {
  if (!m_limits) return;
  m_limits->Finish();
  std::fprintf(m_err, "%s: limits: %lld episodes, worst %s\n", kProgram,
               static_cast<long long>(m_limits->EpisodeCount()), LevelName(m_limits->WorstLevel()));
  if (m_options.limitsReportPath) {
    if (KeepsOldFile(m_limitsReport, allRead)) {
      m_limitsReport.Abandon();
    } else if (!m_limitsReport.Finish()) {
      CannotWrite(m_limitsReport);
    }
  }
  m_status = m_limits->ExitStatus(m_status);
}

template <typename ReadInto>
LoadCounts BatchRun::ReadThrough(RecordSink& sink, const std::string* archivePath, ReadInto read) {
  LoadTarget target{m_frame, sink, m_state.log, m_state.step, archivePath};
  if (!m_pipeline) return read(target);
  m_pipeline->Start(sink, m_state.step);
  target.handOff = m_pipeline.get();
  LoadCounts total = read(target);
  m_pipeline->Finish();
  return total;
}

LoadCounts BatchRun::Read(const std::vector<std::string>& files, RecordSink* archive,
                          const std::string& archivePath) {
  RecordFanOut both({&m_stored, archive});
  const LoadCounts total = ReadThrough(
      archive != nullptr ? static_cast<RecordSink&>(both) : m_state.sink,
      archive != nullptr ? &archivePath : nullptr,
      [&](const LoadTarget& target) { return ReadFiles(files, m_options.reader, target, m_err); });
  if (!m_logText.empty()) static_cast<void>(m_log.Write(m_logText));  // as above
  return total;
}

LoadCounts BatchRun::ReadArchive(ArchiveStore& store, Status& failure) {
  const LoadCounts total = ReadThrough(m_state.sink, nullptr, [&](const LoadTarget& target) {
    return ReadArchiveRange(store, m_options, target, failure);
  });
  if (!m_logText.empty()) static_cast<void>(m_log.Write(m_logText));  // as above
  return total;
}

// --archive PATH --from/--to: the archive's frames instead of FILEs, into the same outputs.
int RunArchiveRange(const Options& options, std::FILE* out, std::FILE* err) {
  if (CheckOutputsApart({}, options, out, err) != 0) return 2;
  const std::unique_ptr<ArchiveStore> store = OpenArchiveToRead(ArchivePathOf(options), err);
  if (!store) return 1;
  BatchRun run(options, out, err);
  if (!run.Open()) return 1;
  Status failure = Status::Ok();
  const LoadCounts total = run.ReadArchive(*store, failure);
  if (!failure) {
    std::fprintf(err, "%s: cannot read the archive %s\n", kProgram, failure.Reason().c_str());
  }
  const int status = run.Finish(failure.IsOk());
  std::fprintf(err, "%s: %s: %lld frames, %lld records\n", kProgram, store->Path().c_str(),
               static_cast<long long>(total.frames), static_cast<long long>(total.recordsStored));
  PrintSkipped(total, err);
  return status;
}

void BatchRun::CannotWrite(const exporting::ByteSink& output) {
  std::fprintf(m_err, "%s: cannot write %s\n", kProgram, output.Failure().Reason().c_str());
  m_status = 1;
}

// A file is replaced only by the outputs of a complete reading, so a mistyped name never
// costs a good export; standard output keeps what it has been given. True when the output is
// to be abandoned.
bool BatchRun::KeepsOldFile(const exporting::ByteSink& output, bool allRead) {
  if (allRead || output.ToStandardOutput()) return false;
  std::fprintf(m_err, "%s: %s not written: not every FILE could be read\n", kProgram,
               output.Where().c_str());
  return true;
}

void BatchRun::FinishReport() {
  if (!m_stored.ReportValues()) {
    m_report.Abandon();
    std::fprintf(m_err, "%s: no report: record %lld was not decoded (%lld records)\n", kProgram,
                 static_cast<long long>(m_options.reportRecord),
                 static_cast<long long>(m_stored.Records()));
    m_status = 1;
    return;
  }
  exporting::ChannelTexts values;
  for (int k = 0; k < kChannelCount; ++k) {
    // A value without a display text leaves its box empty, as after the start of a load.
    values[k] = exporting::DisplayText(k, (*m_stored.ReportValues())[k], m_separator).value_or("");
  }
  const std::string text =
      exporting::TlmReportText(exporting::CatalogueCaptions(), values, exporting::CatalogueUnits());
  if (!m_report.Write(text) || !m_report.Finish()) {
    m_report.Abandon();
    CannotWrite(m_report);
  }
}

int BatchRun::Finish(bool allRead) {
  m_status = allRead ? 0 : 1;
  if (m_options.csvPath) {
    if (KeepsOldFile(m_csv.Output(), allRead)) {
      m_csv.Abandon();
    } else if (!m_csv.Finish()) {
      CannotWrite(m_csv.Output());
    }
  }
  if (m_options.reportRecord > 0) {
    if (KeepsOldFile(m_report, allRead)) {
      m_report.Abandon();
    } else {
      FinishReport();
    }
  }
  if (!m_dashboard.Finish(allRead, m_err)) m_status = 1;
  if (m_options.log && !m_log.Finish()) CannotWrite(m_log);
  FinishLimits(allRead);
  return m_status;
}

}  // namespace

void SortLikeFileList(std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> keyed;  // absolute path, path as given
  keyed.reserve(paths.size());
  for (std::string& path : paths) keyed.emplace_back(AbsolutePath(path), std::move(path));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return ComesFirstInFileOrder(a.first, b.first);
  });
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(keyed[i].second);
}

int Run(const Options& options, std::FILE* out, std::FILE* err) {
  if (options.archiveInfo) return PrintArchiveInfo(options, out, err);
  if (ReadsArchiveRange(options)) return RunArchiveRange(options, out, err);
  std::vector<std::string> files = options.files;
  SortLikeFileList(files);
  if (CheckOutputsApart(files, options, out, err) != 0) return 2;
  BatchRun run(options, out, err);
  if (!run.Open()) return 1;
  std::optional<ArchiveImport> archive;
  const std::string archivePath = options.archive ? ArchivePathOf(options) : std::string();
  if (options.archive) archive.emplace(archivePath, err);
  const LoadCounts total = run.Read(files, archive ? archive->Destination() : nullptr, archivePath);
  int status = run.Finish(total.unreadableFiles == 0);
  PrintSummary(total, files.size(), err);
  if (archive && archive->Finish(total.telemetryFrames) != 0 && status == 0) status = 1;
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

}  // namespace kestul::cli
