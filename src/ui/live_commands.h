// The window's part of live decoding: the File menu command that connects to a KISS TNC or
// disconnects, the question before files are opened while connected, and the view that
// follows the records as they arrive.
#pragma once

#include <QObject>
#include <memory>

#include "user_dialogs.h"

namespace kestul::ui {

class Form1;
class LiveSource;
class LoadController;

class LiveCommands : public QObject {
  Q_OBJECT
 public:
  LiveCommands(Form1& form, UserDialogs& dialogs, LoadController& loads);
  ~LiveCommands() override;

  // The menu command: the connect dialog, or disconnecting while connected.
  void Toggle();
  // Opens the capture file, empties the table as a load does and connects. A capture file
  // that cannot be written is told in Text4 and nothing else changes.
  void Connect(const LiveSettings& settings);
  void Disconnect();
  // While connected, asks to disconnect. False when the user keeps the connection.
  bool EndBeforeOpen();
  // The live source while connected (or trying to connect), else null.
  LiveSource* Source() const { return m_source.get(); }

 private:
  // New frames: the table's new records into the view, which follows the newest record
  // unless the scroll bar was moved away from the end.
  void ShowNewRecords();
  // The slow part, at a limited rate: the chart on display grows.
  void RedrawChart();

  Form1& m_form;
  UserDialogs& m_dialogs;
  LoadController& m_loads;
  std::unique_ptr<LiveSource> m_source;
};

}  // namespace kestul::ui
