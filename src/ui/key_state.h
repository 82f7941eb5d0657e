// The state of the Shift key and of the right mouse button as the channel selection asks for
// it: down now, and pressed since the previous query. An application-wide event filter keeps
// both from the events that reach the program, so tests drive it with ordinary key and mouse
// events.
#pragma once

#include <QObject>
#include <cstdint>

namespace kestul::ui {

class KeyStateMonitor : public QObject {
  Q_OBJECT
 public:
  enum class Key { kShift, kRightButton };

  // Bit 15 set while the key is down, bit 0 set when it was pressed since the previous query.
  static constexpr std::int16_t kDownBit = static_cast<std::int16_t>(0x8000);
  static constexpr std::int16_t kPressedBit = 0x0001;
  // Down now and pressed since the previous query (hexadecimal 8001).
  static constexpr std::int16_t kDownAndPressed = static_cast<std::int16_t>(0x8001);

  explicit KeyStateMonitor(QObject* parent = nullptr);
  ~KeyStateMonitor() override;

  // Returns the state word and clears the key's "pressed since" flag.
  std::int16_t Query(Key key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct State {
    bool down = false;
    bool pressedSinceQuery = false;
  };
  State& StateOf(Key key) { return key == Key::kShift ? m_shift : m_right; }

  State m_shift;
  State m_right;
};

}  // namespace kestul::ui
