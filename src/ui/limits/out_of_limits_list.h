// "Out of Limits...": the episodes found over the loaded records, one row each (channel, level,
// first and last UTC time, samples, worst value, the limit crossed), sortable by any column.
// A click on a row asks the window to show the episode's first record; the list can be
// written as a CSV file.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <vector>

#include "decode/record_table.h"
#include "limits/episode_tracker.h"
#include "limits/limit_set.h"

class QTableWidget;

namespace kestul::ui {

class OutOfLimitsList : public QDialog {
  Q_OBJECT
 public:
  explicit OutOfLimitsList(QWidget* parent = nullptr);

  // Finds the episodes of records 1..n of the table (the last ones closed at the end) and
  // lists them in time order, the worst values as the value boxes show them.
  void ShowEpisodes(const RecordTable& table, const LimitSet& limits, char decimalSeparator);
  const std::vector<Episode>& Episodes() const { return m_episodes; }
  QTableWidget* Table() const { return m_table; }

  // The list as CSV by the rules of the program's CSV export (every field followed by ";",
  // CR LF, numbers with the window's decimal separator, Latin-1): a heading, then one line per
  // row in the order shown, the worst value and its unit in fields of their own.
  QByteArray CsvText() const;
  // Writes CsvText to `path`; false with `error` when it could not be written.
  bool WriteCsv(const QString& path, QString& error) const;

 signals:
  // A row was chosen: the record number in the table.
  void RecordChosen(int record);

 private:
  void ExportCsv();

  QTableWidget* m_table;
  std::vector<Episode> m_episodes;
  LimitSet m_limits;
  char m_separator = '.';
};

}  // namespace kestul::ui
