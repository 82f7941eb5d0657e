// The chart of the mission history window, drawn with QPainter: one strip per shown channel
// (each with its value axis and unit, mode channels as steps with their names), a strip of the
// 26 lamps, and the UTC time axis under them. Each strip draws every pixel column's min..max,
// joined to the next and broken across gaps, so no frame is lost at any zoom.
//
// The data of a view is asked for once, just before the next paint, and kept until the view,
// the width, the channels or the gap change; painting itself only walks the kept columns.
//
// Mouse: the wheel zooms around the cursor, dragging pans, a box drawn with the right button
// (or Shift and the left button) zooms to it, hovering shows the nearest frame, a double click
// on a frame asks to open its pass. Keys: arrows pan, + and - zoom, Home shows the mission.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame/reception_times.h"
#include "history_source.h"
#include "strip_model.h"

namespace kestul::ui {

class HistoryPlot : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryPlot(HistorySource* source, QWidget* parent = nullptr);

  // The shortest view: a shorter one is widened to this.
  static constexpr std::int64_t kMinSpanMs = 5000;

  // The view: [fromMs, toMs) of UTC time across the plot's width.
  std::int64_t ViewFrom() const { return m_fromMs; }
  std::int64_t ViewTo() const { return m_toMs; }
  void SetView(std::int64_t fromMs, std::int64_t toMs);
  void ShowWholeMission();
  // Zooms by `factor` (< 1 zooms in) keeping the time at `anchorMs` where it is.
  void Zoom(double factor, std::int64_t anchorMs);
  // Pans by a fraction of the view's span (negative: towards older frames).
  void Pan(double fraction);

  // Channels in the order they are stacked, and whether the lamp strip is shown.
  void SetChannels(const std::vector<int>& channels);
  const std::vector<int>& Channels() const { return m_channels; }
  void SetLampsShown(bool shown);
  bool LampsShown() const { return m_lampsShown; }

  void SetGapMs(std::int64_t gapMs);
  std::int64_t GapMs() const { return m_gapMs; }
  void SetLimitLines(const std::array<LimitLines, kChannelCount>& lines);
  void SetDecimalSeparator(QChar separator);

  // The mission's extent, read again from the source; when the view's right edge was at the
  // newest frame, the view moves on with the new frames (same span; a view of the whole
  // mission grows to the whole mission again). Returns whether it moved. While the source
  // cannot be read (it has a Problem()) the extent read before is kept.
  bool FollowNewFrames();
  // Forgets the data of the view, so that the next paint asks the source again (the frames in
  // view changed without the view moving).
  void ReadAgain();
  const MissionExtent& Extent() const { return m_extent; }
  // Whether the view's right edge is at (or past) the newest frame.
  bool AtEnd() const;

  // Asks the source for whatever the current view lacks (done before each paint).
  void PrepareData();
  // The kept strip of a shown channel, after PrepareData; nullptr for a channel not shown.
  const StripData* Strip(int channel) const;
  const std::vector<LampColumn>& Lamps() const { return m_lamps; }
  // Times and places, as the painter uses them.
  QRect PlotArea() const;
  QRect StripRect(int channel) const;
  QRect LampRect() const;
  int ColumnCount() const;
  std::int64_t TimeAtX(double x) const;
  double XOfTime(std::int64_t ms) const;
  // The text of the hover tool tip at a point of the widget (empty where nothing is near).
  QString HoverText(const QPoint& at);
  // The pass around the frame nearest to a point, as a double click there opens it.
  std::optional<PassRange> PassAt(const QPoint& at);
  // While the view moves (zoom, pan, drag) the strips are a quick look from the source's
  // summaries; once it rests for kRestMs they are read exactly. Rest does that at once.
  void Rest();
  bool Moving() const { return m_moving; }
  static constexpr int kRestMs = 150;
  // The number of times the source was asked for strip data (for tests of the cache).
  int Queries() const { return m_queries; }

  QSize sizeHint() const override { return {900, 560}; }
  QSize minimumSizeHint() const override { return {320, 200}; }

 signals:
  void ViewChanged(std::int64_t fromMs, std::int64_t toMs);
  void OpenPassRequested(std::int64_t fromMs, std::int64_t toMs);
  // Home was pressed.
  void WholeMissionRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct ValueAxis {
    double low = 0;
    double high = 1;
  };
  void Invalidate();
  // SetView for a moving view: a quick look now, the exact strips when it rests.
  void MoveView(std::int64_t fromMs, std::int64_t toMs);
  void ClampView(std::int64_t& fromMs, std::int64_t& toMs) const;
  ValueAxis AxisOf(const StripData& strip) const;
  double YOf(const ValueAxis& axis, const QRect& rect, double value) const;
  int StripAt(const QPoint& at) const;  // channel index, kLampStrip, or -1
  void PaintStrip(class QPainter& painter, const StripData& strip, const QRect& rect, int slot);
  void PaintColumns(class QPainter& painter, const StripData& strip, const QRect& rect,
                    const ValueAxis& axis, const QColor& colour);
  void PaintLamps(class QPainter& painter, const QRect& rect);
  void PaintTimeAxis(class QPainter& painter);
  void BuildLampImage();
  QString NumberText(double value) const;

  static constexpr int kLampStrip = 1000;

  HistorySource* m_source;
  MissionExtent m_extent;
  std::int64_t m_fromMs = 0;
  std::int64_t m_toMs = 1;
  std::int64_t m_gapMs = kPassGapMillis;
  std::vector<int> m_channels;
  bool m_lampsShown = true;
  std::array<LimitLines, kChannelCount> m_limits{};
  QChar m_decimalSeparator = '.';
  mutable int m_lampLabelWidth = -1;  // widest lamp label in the small font, once measured

  // The data of the current view; m_dataValid is false once anything it depends on changed.
  bool m_dataValid = false;
  std::vector<StripData> m_strips;  // in the order of m_channels
  std::vector<LampColumn> m_lamps;
  QImage m_lampImage;
  int m_queries = 0;
  bool m_moving = false;
  bool m_lampsExact = true;  // false: m_lamps are a quick look
  QTimer m_restTimer;

  // Mouse state.
  enum class Drag { kNone, kPan, kBox };
  Drag m_drag = Drag::kNone;
  QPoint m_pressAt;
  QPoint m_dragAt;
  std::int64_t m_pressFromMs = 0;
  std::int64_t m_pressToMs = 0;
  std::optional<std::int64_t> m_hoverMs;
};

}  // namespace kestul::ui
