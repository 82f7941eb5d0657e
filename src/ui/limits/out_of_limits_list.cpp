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

#include "decode/record_table.h"
#include "export/number_format.h"
#include "frame/reception.h"
#include "limits/episode_report.h"
#include "limits/limit_check.h"

namespace kestul::ui {
namespace {

const QStringList kHeadings = {"Channel", "Level", "First (UTC)", "Last (UTC)",
                               "Samples", "Worst", "Limit"};
constexpr int kRecordRole = Qt::UserRole;

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The limit an episode's worst value crossed, in words ("below red 6.0 V").
QString LimitText(const Episode& episode, const LimitSet& limits) {
  if (episode.subject == EpisodeSubject::kLamp) return Utf8(DescribeLampCheck(episode.worstCheck));
  return Utf8(DescribeCheck(limits, episode.index, episode.worstCheck, episode.worst));
}

QString WorstText(const Episode& episode) {
  QString text = Utf8(FormatLimitNumber(episode.worst));
  if (episode.subject == EpisodeSubject::kChannel) {
    const std::string unit = UnitUtf8(episode.index);
    if (!unit.empty()) text += " " + Utf8(unit);
  }
  return text;
}

// Items that sort by the number they hold when they have one.
class SortItem : public QTableWidgetItem {
 public:
  using QTableWidgetItem::QTableWidgetItem;
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant a = data(Qt::UserRole + 1);
    const QVariant b = other.data(Qt::UserRole + 1);
    if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
    return QTableWidgetItem::operator<(other);
  }
};

QTableWidgetItem* Item(const QString& text, double number = 0, bool numeric = false) {
  auto* item = new SortItem(text);
  if (numeric) item->setData(Qt::UserRole + 1, number);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

QString CsvField(QString text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text;
  return "\"" + text.replace("\"", "\"\"") + "\"";
}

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
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table);
  layout->addWidget(buttons);
  resize(720, 360);
  connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) {
    const QTableWidgetItem* item = m_table->item(row, 0);
    if (item != nullptr) emit RecordChosen(item->data(kRecordRole).toInt());
  });
}

void OutOfLimitsList::ShowEpisodes(const RecordTable& table, const LimitSet& limits) {
  m_episodes.clear();
  EpisodeTracker tracker(limits, [this](const EpisodeEvent& event) {
    if (event.kind == EpisodeEventKind::kClosed) m_episodes.push_back(event.episode);
  });
  for (int n = 1; n <= table.RecordCount(); ++n) {
    const TlmRecord& record = table.Record(n);
    tracker.Feed(
        UtcMillisFromLabel(record.Timestamp), record.Values,
        static_cast<std::uint32_t>(exporting::RoundHalfEven32(record.Values[kSystemsOnChannel])));
  }
  tracker.Finish();

  m_table->setSortingEnabled(false);
  m_table->setRowCount(static_cast<int>(m_episodes.size()));
  for (int row = 0; row < static_cast<int>(m_episodes.size()); ++row) {
    const Episode& e = m_episodes[static_cast<std::size_t>(row)];
    QTableWidgetItem* channel = Item(QString::fromLatin1(EpisodeKey(e)));
    channel->setData(kRecordRole, static_cast<int>(e.firstRecord));
    m_table->setItem(row, 0, channel);
    m_table->setItem(row, 1, Item(QString::fromLatin1(LevelName(e.level))));
    m_table->setItem(row, 2, Item(Utf8(IsoUtc(e.firstUtcMillis))));
    m_table->setItem(row, 3, Item(Utf8(IsoUtc(e.lastUtcMillis))));
    m_table->setItem(row, 4,
                     Item(QString::number(e.samples), static_cast<double>(e.samples), true));
    m_table->setItem(row, 5, Item(WorstText(e), e.worst, std::isfinite(e.worst)));
    m_table->setItem(row, 6, Item(LimitText(e, limits)));
  }
  m_table->setSortingEnabled(true);
  m_table->resizeColumnsToContents();
}

QString OutOfLimitsList::CsvText() const {
  QString text = kHeadings.join(',') + "\n";
  for (int row = 0; row < m_table->rowCount(); ++row) {
    QStringList fields;
    for (int column = 0; column < m_table->columnCount(); ++column) {
      const QTableWidgetItem* item = m_table->item(row, column);
      fields << CsvField(item != nullptr ? item->text() : QString());
    }
    text += fields.join(',') + "\n";
  }
  return text;
}

bool OutOfLimitsList::WriteCsv(const QString& path, QString& error) const {
  QFile file(path);
  const QByteArray bytes = CsvText().toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    error = file.errorString();
    return false;
  }
  return true;
}

void OutOfLimitsList::ExportCsv() {
  const QString path = QFileDialog::getSaveFileName(this, "Export CSV", QString(), "CSV (*.csv)");
  if (path.isEmpty()) return;
  QString error;
  if (!WriteCsv(path, error)) QMessageBox::warning(this, "Export CSV", path + ": " + error);
}

}  // namespace kestul::ui
