// The QPainter chart of the mission history window.
#include "history_plot.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "decode/channel_catalogue.h"
#include "time_axis.h"

namespace kestul::ui {
namespace {

// Milliseconds in a day.
constexpr std::int64_t kDayMs = 86400000;
constexpr int kRightMargin = 14;
constexpr int kTopMargin = 6;
constexpr int kStripSpacing = 10;
constexpr int kLampRowHeight = 9;
constexpr int kNearPx = 24;  // how far from a frame the mouse may be to hover or open it
constexpr int kTickSpacingPx = 110;

// Strip slot k is drawn in colour k mod 8, so colours repeat from the ninth strip on.
const std::array<QColor, 8> kTraceColours = {
    QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44), QColor(148, 103, 189),
    QColor(255, 127, 14), QColor(23, 190, 207), QColor(140, 86, 75), QColor(227, 119, 194)};
const QColor kLampOn(46, 160, 67);
const QColor kLampOff(208, 212, 218);
const QColor kLampMixed(240, 170, 30);
const QColor kGrid(228, 230, 234);
const QColor kTimeGrid(223, 225, 229);
const QColor kYellowLimit(215, 165, 0);
const QColor kRedLimit(210, 30, 30);

// These two channels are drawn as steps, with named integer ticks.
bool IsModeChannel(int channel) {
  return channel == kObcModeChannel || channel == kModeChangeChannel;
}

const char* ModeName(int channel, double value) {
  return channel == kObcModeChannel ? ObcModeName(value) : ModeChangeName(value);
}

QString Caption(int channel) {
  return QString::fromLatin1(ChannelCatalogue()[static_cast<std::size_t>(channel)].caption);
}

QString Unit(int channel) {
  return QString::fromLatin1(ChannelCatalogue()[static_cast<std::size_t>(channel)].unit);
}

// Rounds up to 1, 2, 5 or 10 times a power of ten. For example, 37 has magnitude 10 and fraction
// 3.7, giving 50. Zero, negative, NaN and infinite input give 1.
double NiceStep(double rough) {
  if (!(rough > 0) || !std::isfinite(rough)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const double fraction = rough / magnitude;
  const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  return nice * magnitude;
}

// Nine-pixel text, used for lamp labels and value ticks.
QFont SmallFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(9);
  return font;
}

}  // namespace

// The source is used from here on and must outlive the plot.
HistoryPlot::HistoryPlot(HistorySource* source, QWidget* parent)
    : QWidget(parent), m_source(source) {
  setObjectName("HistoryPlot");
  setAccessibleName("Mission history chart");
  setToolTip(
      "Wheel: zoom around the cursor. Drag: pan. Right-drag or Shift+drag: zoom to a box. "
      "Double-click a frame: open its pass. Arrows: pan, +/-: zoom, Home: whole mission.");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A single shot, restarted by each MoveView(), so Rest() runs kRestMs after the last move.
  m_restTimer.setSingleShot(true);
  m_restTimer.setInterval(kRestMs);
  connect(&m_restTimer, &QTimer::timeout, this, &HistoryPlot::Rest);
  m_extent = m_source->Extent();
  ShowWholeMission();
}

void HistoryPlot::Invalidate() {
  m_dataValid = false;
  update();
}

// The span is at least kMinSpanMs. With frames it is at most the larger of three mission spans and
// seven days, and the view's middle is clamped into the mission. For example, mission 0..1,000,000
// ms and view 2,000,000..4,000,000: the span of 2,000,000 stays, the middle 3,000,000 clamps to
// 1,000,000, and the result is 0..2,000,000. With an empty mission, only the lower bound applies
// and fromMs stays where it is.
void HistoryPlot::ClampView(std::int64_t& fromMs, std::int64_t& toMs) const {
  std::int64_t span = std::max(toMs - fromMs, kMinSpanMs);
  if (m_extent.frames > 0) {
    const std::int64_t missionSpan = m_extent.lastMs - m_extent.firstMs;
    span = std::min(span, std::max(missionSpan * 3, 7 * kDayMs));
    // Keep the view's middle within the mission, so that some of it is always in sight.
    std::int64_t middle = fromMs + (toMs - fromMs) / 2;
    middle = std::clamp(middle, m_extent.firstMs, m_extent.lastMs);
    fromMs = middle - span / 2;
  }
  toMs = fromMs + span;
}

// No update and no ViewChanged when clamping leaves the view as it was. The hover time is dropped
// because every x position changes.
void HistoryPlot::SetView(std::int64_t fromMs, std::int64_t toMs) {
  ClampView(fromMs, toMs);
  if (fromMs == m_fromMs && toMs == m_toMs) return;
  m_fromMs = fromMs;
  m_toMs = toMs;
  m_hoverMs.reset();
  Invalidate();
  emit ViewChanged(m_fromMs, m_toMs);
}

// Marks a move, so PrepareData() asks for quick-look detail and accepts quick-look strips until
// Rest().
void HistoryPlot::MoveView(std::int64_t fromMs, std::int64_t toMs) {
  m_moving = true;
  m_restTimer.start();
  SetView(fromMs, toMs);
}

// After a move, the view is read again only if a strip or the lamps still hold quick-look data.
void HistoryPlot::Rest() {
  m_restTimer.stop();
  if (!m_moving) return;
  m_moving = false;
  bool exact = m_lampsExact || !m_lampsShown;
  for (const StripData& strip : m_strips) exact = exact && strip.exact;
  if (!exact) Invalidate();
}

// An empty archive shows the last day up to now. Otherwise the mission is padded by 2% of its span
// on each side, at least 30 s. For example, a 10 h mission (36,000,000 ms) gets 720,000 ms of
// padding. The +1 puts the last frame inside the view.
void HistoryPlot::ShowWholeMission() {
  m_extent = m_source->Extent();
  if (m_extent.frames == 0) {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    SetView(now - kDayMs, now);
    return;
  }
  const std::int64_t span = m_extent.lastMs - m_extent.firstMs;
  const std::int64_t pad = std::max<std::int64_t>(span / 50, 30000);
  SetView(m_extent.firstMs - pad, m_extent.lastMs + pad + 1);
}

// The anchor stays at the same share of the width. For example, view 0..1000 with anchor 250
// (share 0.25) and factor 0.8 gives a new span of 800 and a view of 50..850. A factor below 1
// zooms in.
void HistoryPlot::Zoom(double factor, std::int64_t anchorMs) {
  const double span = static_cast<double>(m_toMs - m_fromMs);
  const double newSpan = std::max(span * factor, static_cast<double>(kMinSpanMs));
  const double share = static_cast<double>(anchorMs - m_fromMs) / span;
  const auto fromMs = anchorMs - static_cast<std::int64_t>(std::llround(share * newSpan));
  MoveView(fromMs, fromMs + static_cast<std::int64_t>(std::llround(newSpan)));
}

// Shifts by a fraction of the current span. Negative values move earlier.
void HistoryPlot::Pan(double fraction) {
  const auto shift =
      static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(m_toMs - m_fromMs)));
  MoveView(m_fromMs + shift, m_toMs + shift);
}

// m_strips is left as it is. PrepareData() reuses the strips that still match the view.
void HistoryPlot::SetChannels(const std::vector<int>& channels) {
  if (channels == m_channels) return;
  m_channels = channels;
  // Strips already read stay valid for the same view; only the new ones are asked for.
  m_dataValid = false;
  update();
}

void HistoryPlot::SetLampsShown(bool shown) {
  if (shown == m_lampsShown) return;
  m_lampsShown = shown;
  m_dataValid = false;
  update();
}

// Segments are split by the gap, so every kept strip is out of date.
void HistoryPlot::SetGapMs(std::int64_t gapMs) {
  if (gapMs == m_gapMs) return;
  m_gapMs = gapMs;
  m_strips.clear();
  Invalidate();
}

void HistoryPlot::SetLimitLines(const std::array<LimitLines, kChannelCount>& lines) {
  m_limits = lines;
  update();
}

void HistoryPlot::SetDecimalSeparator(QChar separator) {
  m_decimalSeparator = separator;
  update();
}

// True when the view reaches past the last frame, or there are no frames at all.
bool HistoryPlot::AtEnd() const { return m_extent.frames == 0 || m_toMs > m_extent.lastMs; }

void HistoryPlot::ReadAgain() {
  m_strips.clear();
  Invalidate();
}

// Returns true when the view was reset or moved. A read that finds no frames while the source
// reports a problem keeps the current view. Unchanged frame count and last time mean nothing to
// do.
bool HistoryPlot::FollowNewFrames() {
  const MissionExtent old = m_extent;
  const MissionExtent now = m_source->Extent();
  if (now.frames == 0 && !m_source->Problem().empty()) return false;
  if (now.frames == old.frames && now.lastMs == old.lastMs) return false;
  const bool atEnd = AtEnd();
  // "Whole mission" means the view started at or before the old first frame and reached past the
  // old last one.
  const bool wholeMission = m_fromMs <= old.firstMs && atEnd;
  m_extent = now;
  m_strips.clear();
  Invalidate();
  if (old.frames == 0 || wholeMission) {
    // The whole mission in view stays the whole mission.
    ShowWholeMission();
    return true;
  }
  // The view stays where it is, but listeners are still told, so they read the grown mission
  // again.
  if (!atEnd || now.lastMs <= old.lastMs) {
    emit ViewChanged(m_fromMs, m_toMs);
    return false;
  }
  // A view at the end follows the new frames. For example, a last frame 5000 ms later shifts the
  // view by 5000 ms.
  const std::int64_t shift = now.lastMs - old.lastMs;
  SetView(m_fromMs + shift, m_toMs + shift);
  return true;
}

// The widest lamp label is measured once and cached; -1 asks for it to be measured again. The left
// margin is at least 64 px. The bottom leaves room for two text lines: tick labels and date
// labels.
QRect HistoryPlot::PlotArea() const {
  if (m_lampLabelWidth < 0) {
    const QFontMetrics small(SmallFont(font()));
    m_lampLabelWidth = 0;
    for (const char* label : LampLabels())
      m_lampLabelWidth =
          std::max(m_lampLabelWidth, small.horizontalAdvance(QString::fromLatin1(label).trimmed()));
  }
  const int left = std::max(64, m_lampsShown ? m_lampLabelWidth + 10 : 0);
  const int bottom = 2 * fontMetrics().height() + 10;
  return QRect(left, kTopMargin, std::max(1, width() - left - kRightMargin),
               std::max(1, height() - kTopMargin - bottom));
}

// One column per pixel of plot width. Every query asks for this many columns.
int HistoryPlot::ColumnCount() const { return PlotArea().width(); }

// The lamp rows sit at the bottom of the plot area, one row of kLampRowHeight pixels per lamp.
QRect HistoryPlot::LampRect() const {
  if (!m_lampsShown) return {};
  const QRect area = PlotArea();
  const int h = kLampCount * kLampRowHeight;
  return QRect(area.left(), area.bottom() - h + 1, area.width(), h);
}

// Strips are stacked in m_channels order with equal heights of at least 20 px, so many strips can
// overflow the area. For example, a height of 400 with lamps off and 3 channels gives (400 - 20) /
// 3 = 126 px each, and slot 1 starts at top + 136.
QRect HistoryPlot::StripRect(int channel) const {
  const auto found = std::find(m_channels.begin(), m_channels.end(), channel);
  if (found == m_channels.end()) return {};
  const int slot = static_cast<int>(found - m_channels.begin());
  const int count = static_cast<int>(m_channels.size());
  const QRect area = PlotArea();
  int available = area.height();
  if (m_lampsShown) available -= kLampCount * kLampRowHeight + kStripSpacing;
  const int each = std::max(20, (available - (count - 1) * kStripSpacing) / count);
  return QRect(area.left(), area.top() + slot * (each + kStripSpacing), area.width(), each);
}

// The inverse of XOfTime(): a linear map from the plot area's left edge to m_fromMs.
std::int64_t HistoryPlot::TimeAtX(double x) const {
  const QRect area = PlotArea();
  const double share = (x - area.left()) / area.width();
  return m_fromMs +
         static_cast<std::int64_t>(std::llround(share * static_cast<double>(m_toMs - m_fromMs)));
}

double HistoryPlot::XOfTime(std::int64_t ms) const {
  const QRect area = PlotArea();
  return area.left() +
         static_cast<double>(ms - m_fromMs) * area.width() / static_cast<double>(m_toMs - m_fromMs);
}

// A strip is kept only when its channel, view and column count all match, and it is exact or the
// view is still moving, so quick-look data is accepted only during a move. All missing channels
// are read in one BuildStrips() call.
void HistoryPlot::PrepareData() {
  if (m_dataValid) return;
  const int columns = ColumnCount();
  // Strips of this very view are kept; the others are built with one query for all.
  std::vector<StripData> strips(m_channels.size());
  std::vector<int> missing;
  for (std::size_t k = 0; k < m_channels.size(); ++k) {
    auto kept = std::find_if(m_strips.begin(), m_strips.end(), [&](const StripData& strip) {
      return strip.channel == m_channels[k] && strip.fromMs == m_fromMs && strip.toMs == m_toMs &&
             strip.columns == columns && (strip.exact || m_moving);
    });
    if (kept != m_strips.end()) {
      strips[k] = std::move(*kept);
    } else {
      missing.push_back(m_channels[k]);
    }
  }
  // While the view moves, the lamps come from the same query as the strips: channel 13's
  // columns, whose least and greatest bits tell lit, dark and mixed.
  const bool quickLamps = m_lampsShown && m_moving && !missing.empty();
  bool lampsDone = false;
  if (!missing.empty()) {
    std::vector<int> asked = missing;
    // Appended last, so built.back() is this channel's strip.
    if (quickLamps) asked.push_back(kSystemsOnChannel);
    std::vector<StripData> built =
        BuildStrips(*m_source, asked, m_fromMs, m_toMs, columns, m_gapMs,
                    m_moving ? ViewDetail::kQuickLook : ViewDetail::kExact);
    if (quickLamps) {
      LampColumnsFromSummaries(built.back().columnSummaries, m_lamps);
      lampsDone = true;
    }
    m_queries += static_cast<int>(missing.size());
    std::size_t next = 0;
    for (std::size_t k = 0; k < m_channels.size(); ++k) {
      // `missing` is in m_channels order, so one running index pairs built[next] with its slot.
      // The columns check skips slots already filled by kept strips.
      if (next < missing.size() && missing[next] == m_channels[k] && strips[k].columns == 0) {
        strips[k] = std::move(built[next++]);
      }
    }
  }
  m_strips = std::move(strips);
  if (m_lampsShown) {
    if (!lampsDone) m_source->LampColumns(m_fromMs, m_toMs, columns, m_lamps);
    // Quick-look lamps leave m_lampsExact false, which makes Rest() read them again.
    m_lampsExact = !lampsDone;
    m_lamps.resize(static_cast<std::size_t>(columns));
    BuildLampImage();
  } else {
    m_lamps.clear();
  }
  m_dataValid = true;
}

const StripData* HistoryPlot::Strip(int channel) const {
  for (const StripData& strip : m_strips)
    if (strip.channel == channel) return &strip;
  return nullptr;
}

// A column with no data between two data columns copies the earlier one when their distance in
// time is within the gap. For example, at 100 ms per column with a 60,000 ms gap, up to 600
// columns are filled. The image has one pixel per column and one row per lamp.
void HistoryPlot::BuildLampImage() {
  const int columns = static_cast<int>(m_lamps.size());
  // Zoomed in, frames are pixels apart: a lamp keeps its state up to the next frame unless
  // the two are more than the gap apart.
  const double msPerColumn = static_cast<double>(m_toMs - m_fromMs) / std::max(columns, 1);
  int previous = -1;
  for (int i = 0; i < columns; ++i) {
    const LampColumn& lamp = m_lamps[static_cast<std::size_t>(i)];
    if (lamp.ones == 0 && lamp.zeros == 0) continue;
    if (previous >= 0 && i - previous > 1 &&
        (i - previous) * msPerColumn <= static_cast<double>(m_gapMs)) {
      for (int j = previous + 1; j < i; ++j)
        m_lamps[static_cast<std::size_t>(j)] = m_lamps[static_cast<std::size_t>(previous)];
    }
    previous = i;
  }
  m_lampImage = QImage(std::max(columns, 1), kLampCount, QImage::Format_ARGB32);
  m_lampImage.fill(Qt::transparent);
  for (int row = 0; row < kLampCount; ++row) {
    auto* line = reinterpret_cast<QRgb*>(m_lampImage.scanLine(row));
    const std::uint32_t bit = 1u << row;
    for (int i = 0; i < columns; ++i) {
      const LampColumn& lamp = m_lamps[static_cast<std::size_t>(i)];
      const bool on = (lamp.ones & bit) != 0;
      const bool off = (lamp.zeros & bit) != 0;
      // A bit seen both set and clear in a column is drawn as mixed. A bit seen neither way stays
      // transparent.
      if (on && off)
        line[i] = kLampMixed.rgba();
      else if (on)
        line[i] = kLampOn.rgba();
      else if (off)
        line[i] = kLampOff.rgba();
    }
  }
}

// Mode channels get half a unit above and below, so integer values sit mid-band. Other channels
// get 8% margins. Flat data uses max(10% of |max|, 1) as its span. For example, min = max = 20
// gives 18.16..21.84. Without data, the default axis is returned.
HistoryPlot::ValueAxis HistoryPlot::AxisOf(const StripData& strip) const {
  ValueAxis axis;
  if (!strip.hasData) return axis;
  if (IsModeChannel(strip.channel)) return {strip.min - 0.5, strip.max + 0.5};
  double span = strip.max - strip.min;
  if (span <= 0) span = std::max(std::abs(strip.max) * 0.1, 1.0);
  return {strip.min - span * 0.08, strip.max + span * 0.08};
}

// The value `low` maps to one pixel below rect.bottom(), and `high` maps to rect.top().
double HistoryPlot::YOf(const ValueAxis& axis, const QRect& rect, double value) const {
  const double share = (value - axis.low) / (axis.high - axis.low);
  return rect.bottom() + 1 - share * rect.height();
}

// Seven significant digits, with the configured decimal separator.
QString HistoryPlot::NumberText(double value) const {
  QString text = QString::number(value, 'g', 7);
  if (m_decimalSeparator != '.') text.replace('.', m_decimalSeparator);
  return text;
}

// The data is brought up to date before any painting, so one paint reads the source at most once
// per invalidation.
void HistoryPlot::paintEvent(QPaintEvent*) {
  PrepareData();
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area = PlotArea();
  if (m_extent.frames == 0 || (m_channels.empty() && !m_lampsShown)) {
    painter.fillRect(area, Qt::white);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(area, Qt::AlignCenter,
                     m_extent.frames == 0 ? "No frames in the archive yet"
                                          : "Tick channels in the list to show them");
    PaintTimeAxis(painter);
    return;
  }
  for (std::size_t slot = 0; slot < m_strips.size(); ++slot)
    PaintStrip(painter, m_strips[slot], StripRect(m_strips[slot].channel), static_cast<int>(slot));
  if (m_lampsShown) PaintLamps(painter, LampRect());
  PaintTimeAxis(painter);

  if (m_drag == Drag::kBox) {
    const int x0 = std::clamp(std::min(m_pressAt.x(), m_dragAt.x()), area.left(), area.right());
    const int x1 = std::clamp(std::max(m_pressAt.x(), m_dragAt.x()), area.left(), area.right());
    painter.fillRect(QRect(x0, area.top(), x1 - x0 + 1, area.height()), QColor(60, 120, 220, 50));
    painter.setPen(QColor(60, 120, 220));
    painter.drawRect(QRect(x0, area.top(), x1 - x0, area.height() - 1));
  }
  if (m_hoverMs && m_drag == Drag::kNone) {
    const double x = XOfTime(*m_hoverMs);
    painter.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
}

// Ticks outside the strip are skipped by tickLabel's bounds check.
void HistoryPlot::PaintStrip(QPainter& painter, const StripData& strip, const QRect& rect,
                             int slot) {
  painter.fillRect(rect, Qt::white);
  const ValueAxis axis = AxisOf(strip);
  const QFontMetrics metrics(font());
  const QFont small = SmallFont(font());
  const QFontMetrics smallMetrics(small);

  // Value grid and labels.
  painter.setFont(small);
  const auto tickLabel = [&](double value, const QString& text) {
    const double y = YOf(axis, rect, value);
    if (y < rect.top() - 0.5 || y > rect.bottom() + 1.5) return;
    painter.setPen(kGrid);
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(
        QRectF(0, y - smallMetrics.height() / 2.0, rect.left() - 5, smallMetrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, text);
  };
  if (strip.hasData && IsModeChannel(strip.channel)) {
    const int first = static_cast<int>(std::ceil(axis.low));
    const int last = static_cast<int>(std::floor(axis.high));
    // Labels are thinned so they fit. For example, values 0..9, a 11 px label height and a 50 px
    // strip give 10 × 11 / 50 + 1 = 3, so every third value is labelled.
    const int every = std::max(1, (last - first + 1) * smallMetrics.height() / rect.height() + 1);
    for (int value = first; value <= last; value += every) {
      const char* name = ModeName(strip.channel, value);
      tickLabel(value, name != nullptr ? QString("%1 %2").arg(QString::fromLatin1(name)).arg(value)
                                       : QString::number(value));
    }
  } else if (strip.hasData) {
    // About one tick per 24 px, with at least 2. A value within a billionth of a step of zero is
    // placed at exactly 0.
    const int wanted = std::max(2, rect.height() / 24);
    const double step = NiceStep((axis.high - axis.low) / wanted);
    for (double value = std::ceil(axis.low / step) * step; value <= axis.high; value += step)
      tickLabel(std::abs(value) < step * 1e-9 ? 0.0 : value, NumberText(value));
  }

  // Time grid: one-pixel fills (the rasteriser's plain fill path), under the trace.
  for (const TimeTick& tick : TimeTicks(m_fromMs, m_toMs, rect.width(), kTickSpacingPx)) {
    const int x = static_cast<int>(std::floor(XOfTime(tick.ms)));
    if (x >= rect.left() && x <= rect.right())
      painter.fillRect(QRect(x, rect.top() + 1, 1, rect.height() - 1), kTimeGrid);
  }

  // Limit lines, where they fall inside the strip.
  const LimitLines& limits = m_limits[static_cast<std::size_t>(strip.channel)];
  // Clipping keeps limit lines and the trace from spilling into neighbouring strips.
  painter.setClipRect(rect);
  const auto limitLine = [&](const std::optional<double>& value, const QPen& pen) {
    if (!value || !strip.hasData) return;
    const double y = YOf(axis, rect, *value);
    painter.setPen(pen);
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
  };
  limitLine(limits.yellowLow, QPen(kYellowLimit, 1.5, Qt::DashLine));
  limitLine(limits.yellowHigh, QPen(kYellowLimit, 1.5, Qt::DashLine));
  limitLine(limits.redLow, QPen(kRedLimit, 1.5, Qt::SolidLine));
  limitLine(limits.redHigh, QPen(kRedLimit, 1.5, Qt::SolidLine));

  // The trace.
  const QColor colour = kTraceColours[static_cast<std::size_t>(slot) % kTraceColours.size()];
  const bool steps = IsModeChannel(strip.channel);
  // Raw samples are antialiased and drawn with a 1.5 px pen. Column summaries use a cosmetic
  // 0-width pen.
  painter.setRenderHint(QPainter::Antialiasing, strip.raw);
  // Columns are drawn with a one-pixel cosmetic pen: the rasteriser's fast line path.
  QPen tracePen(colour, strip.raw ? 1.5 : 0.0);
  tracePen.setCosmetic(!strip.raw);
  painter.setPen(tracePen);
  std::vector<QPointF> points;
  const double left = rect.left();
  // Summarised non-mode strips are drawn as columns. Raw and mode strips are drawn as a polyline
  // per segment, with segments split at gaps.
  if (!strip.raw && !steps) {
    PaintColumns(painter, strip, rect, axis, colour);
  } else {
    for (const std::vector<TracePoint>& segment : strip.segments) {
      const std::vector<TraceVertex> line = TracePolyline(segment, steps);
      points.clear();
      for (const TraceVertex& vertex : line)
        points.emplace_back(left + vertex.x, YOf(axis, rect, vertex.value));
      if (points.size() >= 2) painter.drawPolyline(points.data(), static_cast<int>(points.size()));
      // Frames far apart, or alone between gaps, get a dot each so none goes unseen.
      const bool sparse =
          strip.raw &&
          (segment.size() == 1 ||
           (segment.back().x - segment.front().x) / static_cast<double>(segment.size()) > 6);
      if (sparse) {
        painter.setBrush(colour);
        for (const TracePoint& point : segment)
          painter.drawEllipse(QPointF(left + point.x, YOf(axis, rect, point.low)), 2.2, 2.2);
        painter.setBrush(Qt::NoBrush);
      } else if (segment.size() == 1) {
        painter.drawLine(QPointF(left + segment[0].x, YOf(axis, rect, segment[0].low)),
                         QPointF(left + segment[0].x + 1, YOf(axis, rect, segment[0].high)));
      }
    }
  }
  // Reset so the title and border below are drawn unclipped and unsmoothed.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setClipping(false);

  // Title: caption and unit, and a word when the range holds no frame.
  painter.setFont(font());
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  const QString unit = Unit(strip.channel);
  const QString title = unit.isEmpty() ? Caption(strip.channel)
                                       : QString("%1 [%2]").arg(Caption(strip.channel), unit);
  const QRect titleRect(rect.left() + 6, rect.top() + 3,
                        QFontMetrics(bold).horizontalAdvance(title) + 8, metrics.height() + 2);
  painter.fillRect(titleRect, QColor(255, 255, 255, 215));
  painter.setPen(colour.darker(130));
  painter.drawText(titleRect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
  painter.setFont(font());
  if (!strip.hasData) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect, Qt::AlignCenter, "No frames in this range");
  }
  painter.setPen(QColor(180, 184, 190));
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// pixelY clamps to one pixel beyond the strip, so fill heights stay bounded for values far off the
// axis.
void HistoryPlot::PaintColumns(QPainter& painter, const StripData& strip, const QRect& rect,
                               const ValueAxis& axis, const QColor& colour) {
  // Each column is a one-pixel-wide fill from its min to its max, reaching half way to its
  // neighbour's nearer end so that the line stays joined; columns further apart are joined by
  // a line. Plain fills keep a strip of thousands of columns cheap to draw.
  const auto pixelY = [&](double value) {
    return static_cast<int>(
        std::lround(std::clamp(YOf(axis, rect, value), rect.top() - 1.0, rect.bottom() + 1.0)));
  };
  for (const std::vector<TracePoint>& segment : strip.segments) {
    for (std::size_t k = 0; k < segment.size(); ++k) {
      const TracePoint& point = segment[k];
      const int x = rect.left() + static_cast<int>(point.x);
      int top = pixelY(point.high), bottom = pixelY(point.low);
      const auto reach = [&](const TracePoint& neighbour) {
        const int nearTop = pixelY(neighbour.high), nearBottom = pixelY(neighbour.low);
        // For example, top 40 and bottom 50 with a neighbour spanning 60..70: since 60 > 50,
        // bottom becomes (50 + 60 + 1) / 2 = 55.
        if (nearBottom < top) top = (top + nearBottom) / 2;
        if (nearTop > bottom) bottom = (bottom + nearTop + 1) / 2;
      };
      if (k > 0 && point.x - segment[k - 1].x <= 1.0) reach(segment[k - 1]);
      if (k + 1 < segment.size()) {
        const TracePoint& next = segment[k + 1];
        if (next.x - point.x <= 1.0) {
          reach(next);
        } else {
          painter.drawLine(QPointF(x + 0.5, YOf(axis, rect, (point.low + point.high) / 2)),
                           QPointF(rect.left() + static_cast<int>(next.x) + 0.5,
                                   YOf(axis, rect, (next.low + next.high) / 2)));
        }
      }
      painter.fillRect(QRect(x, top, 1, bottom - top + 1), colour);
    }
  }
}

// Each image row, one pixel per column, is stretched to the row's width. Odd rows get a light
// shading.
void HistoryPlot::PaintLamps(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, Qt::white);
  const QFont small = SmallFont(font());
  painter.setFont(small);
  const int columns = m_lampImage.width();
  for (int row = 0; row < kLampCount; ++row) {
    const QRect rowRect(rect.left(), rect.top() + row * kLampRowHeight, rect.width(),
                        kLampRowHeight - 1);
    if (row % 2 == 1) painter.fillRect(rowRect, QColor(246, 247, 249));
    painter.drawImage(rowRect, m_lampImage, QRect(0, row, columns, 1));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, rowRect.top() - 1, rect.left() - 5, kLampRowHeight + 1),
                     Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromLatin1(LampLabels()[static_cast<std::size_t>(row)]).trimmed());
  }
  painter.setFont(font());
  painter.setPen(QColor(180, 184, 190));
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// A tick's label and date label share one width, and are clamped to stay inside the widget. "UTC"
// is right-aligned to end 48 px left of the plot area.
void HistoryPlot::PaintTimeAxis(QPainter& painter) {
  const QRect area = PlotArea();
  const std::vector<TimeTick> ticks = TimeTicks(m_fromMs, m_toMs, area.width(), kTickSpacingPx);
  const QFontMetrics metrics(font());
  painter.setFont(font());
  for (const TimeTick& tick : ticks) {
    const double x = XOfTime(tick.ms);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(QPointF(x, area.bottom() + 1), QPointF(x, area.bottom() + 5));
    const int w =
        std::max(metrics.horizontalAdvance(tick.label), metrics.horizontalAdvance(tick.dateLabel)) +
        4;
    // Centred under the tick, but kept inside the widget at both ends.
    const double left = std::clamp(x - w / 2.0, 0.0, static_cast<double>(width() - w));
    const int top = area.bottom() + 6;
    painter.drawText(QRectF(left, top, w, metrics.height()), Qt::AlignCenter, tick.label);
    if (!tick.dateLabel.isEmpty())
      painter.drawText(QRectF(left, top + metrics.height(), w, metrics.height()), Qt::AlignCenter,
                       tick.dateLabel);
  }
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(QRect(0, area.bottom() + 6, area.left() - 48, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, "UTC");
}

// Returns a channel, kLampStrip, or -1 when the point lies over neither a strip nor the lamps.
int HistoryPlot::StripAt(const QPoint& at) const {
  for (const int channel : m_channels)
    if (StripRect(channel).contains(at)) return channel;
  if (m_lampsShown && LampRect().contains(at)) return kLampStrip;
  return -1;
}

// Text appears only when the nearest frame is within kNearPx pixels. The lamp strip reads the
// systems-on channel's value as bits and picks the bit from the row under the mouse. Milliseconds
// are shown only when the time is not a whole second.
QString HistoryPlot::HoverText(const QPoint& at) {
  const int strip = StripAt(at);
  if (strip < 0) return {};
  const int channel = strip == kLampStrip ? kSystemsOnChannel : strip;
  const std::optional<Sample> nearest = m_source->NearestFrame(channel, TimeAtX(at.x()));
  if (!nearest || std::abs(XOfTime(nearest->timeMs) - at.x()) > kNearPx) {
    m_hoverMs.reset();
    return {};
  }
  // Kept for the dashed hover line and for event()'s tool-tip check.
  m_hoverMs = nearest->timeMs;
  const QString when = FormatUtc(nearest->timeMs, nearest->timeMs % 1000 != 0) + " UTC";
  if (strip == kLampStrip) {
    const int row = std::clamp((at.y() - LampRect().top()) / kLampRowHeight, 0, kLampCount - 1);
    const auto bits = static_cast<std::uint32_t>(nearest->value);
    const bool on = ((bits >> row) & 1u) != 0;
    return QString("%1: %2\n%3")
        .arg(QString::fromLatin1(LampLabels()[static_cast<std::size_t>(row)]).trimmed(),
             on ? "on" : "off", when);
  }
  QString value = NumberText(nearest->value);
  if (IsModeChannel(channel)) {
    if (const char* name = ModeName(channel, nearest->value))
      value += QString(" (%1)").arg(QString::fromLatin1(name));
  } else if (!Unit(channel).isEmpty()) {
    value += " " + Unit(channel);
  }
  return QString("%1: %2\n%3").arg(Caption(channel), value, when);
}

// Uses the same nearness rule as the hover, then asks the source for the pass around that frame,
// using the current gap.
std::optional<PassRange> HistoryPlot::PassAt(const QPoint& at) {
  const int strip = StripAt(at);
  if (strip < 0) return std::nullopt;
  const int channel = strip == kLampStrip ? kSystemsOnChannel : strip;
  const std::optional<Sample> nearest = m_source->NearestFrame(channel, TimeAtX(at.x()));
  if (!nearest || std::abs(XOfTime(nearest->timeMs) - at.x()) > kNearPx) return std::nullopt;
  return m_source->PassAround(nearest->timeMs, m_gapMs);
}

// The column count may change. Qt repaints after a resize, and that paint reads the data again.
void HistoryPlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_dataValid = false;
}

// One wheel notch (120) scales the span by 0.8, and a notch back by 1.25. For example, 240 gives
// 0.64.
void HistoryPlot::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  Zoom(std::pow(0.8, delta / 120.0), TimeAtX(event->position().x()));
  event->accept();
}

// The view at press time is stored so a pan is measured from the press, not added up across move
// events. Right-drag or Shift+left-drag starts a box; a plain left press starts a pan. Other
// buttons leave the drag state as it was.
void HistoryPlot::mousePressEvent(QMouseEvent* event) {
  m_pressAt = m_dragAt = event->position().toPoint();
  m_pressFromMs = m_fromMs;
  m_pressToMs = m_toMs;
  if (event->button() == Qt::RightButton ||
      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
    m_drag = Drag::kBox;
  } else if (event->button() == Qt::LeftButton) {
    m_drag = Drag::kPan;
    setCursor(Qt::ClosedHandCursor);
  }
  QToolTip::hideText();
  update();
}

void HistoryPlot::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (m_drag == Drag::kPan) {
    // Milliseconds per pixel come from the span at press time, so the pan does not drift as the
    // view changes.
    const double msPerPx =
        static_cast<double>(m_pressToMs - m_pressFromMs) / std::max(1, ColumnCount());
    const auto shift = static_cast<std::int64_t>(std::llround((m_pressAt.x() - at.x()) * msPerPx));
    MoveView(m_pressFromMs + shift, m_pressToMs + shift);
    return;
  }
  if (m_drag == Drag::kBox) {
    m_dragAt = at;
    update();
    return;
  }
  const QString text = HoverText(at);
  if (text.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPosition().toPoint(), text, this);
  update();
}

void HistoryPlot::mouseReleaseEvent(QMouseEvent* event) {
  const Drag drag = m_drag;
  m_drag = Drag::kNone;
  unsetCursor();
  if (drag == Drag::kBox) {
    const int x0 = std::min(m_pressAt.x(), event->position().toPoint().x());
    const int x1 = std::max(m_pressAt.x(), event->position().toPoint().x());
    // A box narrower than 4 px is taken as a click and does not zoom.
    if (x1 - x0 >= 4) SetView(TimeAtX(x0), TimeAtX(x1));
  }
  update();
}

void HistoryPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const std::optional<PassRange> pass = PassAt(event->position().toPoint()))
    emit OpenPassRequested(pass->firstMs, pass->lastMs);
}

// Arrows pan by an eighth of the span. Zooming keeps the view's middle in place.
void HistoryPlot::keyPressEvent(QKeyEvent* event) {
  const std::int64_t middle = m_fromMs + (m_toMs - m_fromMs) / 2;
  switch (event->key()) {
    case Qt::Key_Left:
      Pan(-0.125);
      break;
    case Qt::Key_Right:
      Pan(0.125);
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
      Zoom(0.8, middle);
      break;
    case Qt::Key_Minus:
    case Qt::Key_Down:
      Zoom(1.25, middle);
      break;
    case Qt::Key_Home:
      // The window reads the archive again first.
      emit WholeMissionRequested();
      break;
    case Qt::Key_End:
      if (m_extent.frames > 0) {
        const std::int64_t span = m_toMs - m_fromMs;
        // Keeps the span and puts the last frame 2% of the span short of the right edge. For
        // example, a span of 100,000 ms leaves it 2000 ms before the end.
        SetView(m_extent.lastMs + span / 50 - span, m_extent.lastMs + span / 50);
      }
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

// The cached lamp-label width depends on the font, so it is measured again.
void HistoryPlot::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    m_lampLabelWidth = -1;
    Invalidate();
  }
  QWidget::changeEvent(event);
}

void HistoryPlot::leaveEvent(QEvent* event) {
  m_hoverMs.reset();
  update();
  QWidget::leaveEvent(event);
}

// Qt's own tool tip is suppressed while mouseMoveEvent's frame text is showing.
bool HistoryPlot::event(QEvent* event) {
  // The hover text follows the mouse; the widget's own tool tip is for the whole chart only
  // where no frame is near.
  if (event->type() == QEvent::ToolTip && m_hoverMs) return true;
  return QWidget::event(event);
}

}  // namespace kestul::ui
