// The out-of-limits list.
#include "limits/out_of_limits_list.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "decode/record_table.h"
#include "export/byte_sink.h"
#include "export/number_format.h"
#include "frame/reception.h"
#include "limits/episode_report.h"
#include "limits/limit_check.h"

namespace kestul::ui {
namespace {

// The list's columns, in the order the rows fill them.
const QStringList kHeadings = {"Channel", "Level", "First (UTC)", "Last (UTC)",
                               "Samples", "Worst", "Limit"};
// The CSV file has the worst value and its unit in fields of their own.
const QStringList kCsvHeadings = {"Channel", "Level", "First (UTC)", "Last (UTC)",
                                  "Samples", "Worst", "Unit",        "Limit"};
// The index of "First (UTC)" in kHeadings, the column the list is sorted by at first.
constexpr int kFirstColumn = 2;
// Three roles must stay distinct. kRecordRole holds the first record's number for RecordChosen.
// UserRole+1 holds the sort number that SortItem reads. kEpisodeRole holds the row's index into
// m_episodes, which stays valid after the user re-sorts.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kEpisodeRole = Qt::UserRole + 2;

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The limit an episode's worst value crossed, in words ("below red 6.0 V").
QString LimitText(const Episode& episode, const LimitSet& limits) {
  // Lamp episodes are described by their lamp check alone. Other episodes are described with the
  // limit set, channel index and worst value.
  if (episode.subject == EpisodeSubject::kLamp) return Utf8(DescribeLampCheck(episode.worstCheck));
  return Utf8(DescribeCheck(limits, episode.index, episode.worstCheck, episode.worst));
}

QString UnitText(const Episode& episode) {
  // A unit only for channel episodes. For others both the Worst column and the CSV Unit field get
  // no unit.
  return episode.subject == EpisodeSubject::kChannel ? Utf8(UnitUtf8(episode.index)) : QString();
}

// The worst value as its value box shows it ("139.06", a mode's name), with the unit.
QString WorstText(const Episode& episode, char decimalSeparator) {
  std::optional<std::string> shown;
  // The value box's text applies only to finite channel values. Other values, such as a NaN or a
  // lamp's, go through FormatLimitNumber.
  if (episode.subject == EpisodeSubject::kChannel && std::isfinite(episode.worst)) {
    shown = exporting::DisplayText(episode.index, episode.worst, decimalSeparator);
  }
  QString text = QString::fromLatin1(shown ? *shown : FormatLimitNumber(episode.worst));
  const QString unit = UnitText(episode);
  if (!unit.isEmpty()) text += " " + unit;
  return text;
}

// Items that sort by the number they hold when they have one.
class SortItem : public QTableWidgetItem {
 public:
  using QTableWidgetItem::QTableWidgetItem;
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant a = data(Qt::UserRole + 1);
    const QVariant b = other.data(Qt::UserRole + 1);
    // The comparison is numeric only when both items carry a number. For example, "9" sorts before
    // "10", which a text comparison would put first. Otherwise the text comparison is used.
    if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
    return QTableWidgetItem::operator<(other);
  }
};

QTableWidgetItem* Item(const QString& text, double number = 0, bool numeric = false) {
  auto* item = new SortItem(text);
  // An item made without `numeric` carries no sort number, so it sorts as text. Every item is
  // read-only.
  if (numeric) item->setData(Qt::UserRole + 1, number);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// A field as the program's CSV writes one: followed by ";". No text of the list holds a ";".
void AppendCsvField(QString& line, const QString& text) { line += text + ";"; }

}  // namespace

OutOfLimitsList::OutOfLimitsList(QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(0, static_cast<int>(kHeadings.size()), this)) {
  setObjectName("OutOfLimitsList");
  setWindowTitle("Out of Limits");
  m_table->setObjectName("OutOfLimitsTable");
  m_table->setHorizontalHeaderLabels(kHeadings);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->verticalHeader()->setVisible(false);
  m_table->horizontalHeader()->setStretchLastSection(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* exportButton = buttons->addButton("Export CSV...", QDialogButtonBox::ActionRole);
  exportButton->setObjectName("OutOfLimitsExport");
  connect(exportButton, &QPushButton::clicked, this, &OutOfLimitsList::ExportCsv);
  // Close only hides the dialog, so ShowEpisodeList can show the same one again.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table);
  layout->addWidget(buttons);
  resize(720, 360);
  connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) {
    // The record number comes from column 0's item. Items move with their rows when sorted, so the
    // clicked row's own episode is chosen.
    const QTableWidgetItem* item = m_table->item(row, 0);
    if (item != nullptr) emit RecordChosen(item->data(kRecordRole).toInt());
  });
}

void OutOfLimitsList::ShowEpisodes(const RecordTable& table, const LimitSet& limits,
                                   char decimalSeparator) {
  m_episodes.clear();
  // Copies of the limits and separator are kept so that CsvText later writes the same texts as the
  // rows.
  m_limits = limits;
  m_separator = decimalSeparator;
  EpisodeTracker tracker(limits, [this](const EpisodeEvent& event) {
    // Only closed episodes are collected; Finish closes those still open after the last record, so
    // they are listed too.
    if (event.kind == EpisodeEventKind::kClosed) m_episodes.push_back(event.episode);
  });
  // Record numbers run from 1 to RecordCount inclusive.
  for (int n = 1; n <= table.RecordCount(); ++n) {
    const TlmRecord& record = table.Record(n);
    tracker.Feed(
        UtcMillisFromLabel(record.Timestamp), record.Values,
        static_cast<std::uint32_t>(exporting::RoundHalfEven32(record.Values[kSystemsOnChannel])));
  }
  tracker.Finish();

  // Sorting is off while filling. With it on, a setItem could move its row, and the next setItem
  // for the same row index would land in another row.
  m_table->setSortingEnabled(false);
  m_table->setRowCount(static_cast<int>(m_episodes.size()));
  for (int row = 0; row < static_cast<int>(m_episodes.size()); ++row) {
    const Episode& e = m_episodes[static_cast<std::size_t>(row)];
    QTableWidgetItem* channel = Item(QString::fromLatin1(EpisodeKey(e)));
    // Column 0 carries both the record number and the episode index for clicks and CsvText.
    channel->setData(kRecordRole, static_cast<int>(e.firstRecord));
    channel->setData(kEpisodeRole, row);
    m_table->setItem(row, 0, channel);
    m_table->setItem(row, 1, Item(QString::fromLatin1(LevelName(e.level))));
    m_table->setItem(row, 2, Item(Utf8(IsoUtc(e.firstUtcMillis))));
    m_table->setItem(row, 3, Item(Utf8(IsoUtc(e.lastUtcMillis))));
    m_table->setItem(row, 4,
                     Item(QString::number(e.samples), static_cast<double>(e.samples), true));
    // A non-finite worst value carries no sort number, so against it the column compares as text.
    m_table->setItem(row, 5, Item(WorstText(e, decimalSeparator), e.worst, std::isfinite(e.worst)));
    m_table->setItem(row, 6, Item(LimitText(e, limits)));
  }
  // In time order, and the header's sort mark says so.
  m_table->horizontalHeader()->setSortIndicator(kFirstColumn, Qt::AscendingOrder);
  m_table->setSortingEnabled(true);
  m_table->resizeColumnsToContents();
}

QByteArray OutOfLimitsList::CsvText() const {
  QString text;
  for (const QString& heading : kCsvHeadings) AppendCsvField(text, heading);
  text += "\r\n";
  // Rows are read in their displayed order, and each episode is found through kEpisodeRole rather
  // than through the row number.
  for (int row = 0; row < m_table->rowCount(); ++row) {
    const QTableWidgetItem* item = m_table->item(row, 0);
    if (item == nullptr) continue;
    const Episode& e = m_episodes[static_cast<std::size_t>(item->data(kEpisodeRole).toInt())];
    AppendCsvField(text, QString::fromLatin1(EpisodeKey(e)));
    AppendCsvField(text, QString::fromLatin1(LevelName(e.level)));
    AppendCsvField(text, Utf8(IsoUtc(e.firstUtcMillis)));
    AppendCsvField(text, Utf8(IsoUtc(e.lastUtcMillis)));
    AppendCsvField(text, QString::number(e.samples));
    // The worst value is written through FormatGeneral15 rather than as the value box shows it,
    // and the unit goes in the next field.
    AppendCsvField(text, QString::fromLatin1(exporting::FormatGeneral15(e.worst, m_separator)));
    AppendCsvField(text, UnitText(e));
    AppendCsvField(text, LimitText(e, m_limits));
    text += "\r\n";
  }
  // toLatin1 turns any character outside Latin-1 into "?".
  return text.toLatin1();
}

// Written like every export of the program: the old file is replaced only by a complete one.
bool OutOfLimitsList::WriteCsv(const QString& path, QString& error) const {
  const QByteArray bytes = CsvText();
  exporting::ByteSink file;
  const Status written = file.WriteWhole(QFile::encodeName(path).toStdString(),
                                         std::string_view(bytes.constData(), bytes.size()));
  if (written) return true;
  // The reason comes from the sink's SystemReason, for the caller's message.
  error = QString::fromStdString(file.SystemReason());
  return false;
}

void OutOfLimitsList::ExportCsv() {
  const QString path = QFileDialog::getSaveFileName(this, "Export CSV", QString(), "CSV (*.csv)");
  // Cancel gives an empty path, and nothing is written. A failure shows "<path>: <reason>".
  if (path.isEmpty()) return;
  QString error;
  if (!WriteCsv(path, error)) QMessageBox::warning(this, "Export CSV", path + ": " + error);
}

}  // namespace kestul::ui
