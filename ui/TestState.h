#pragma once
// The test mode: the state of the program's windows written to a file as JSON, for tests that
// drive the windows from outside the process. Started with --test-state=PATH.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

// Every 100 ms, and once at start, writes the state of frmMain, frmResult and every open
// message box to the file when it differs from the last one written. The file is replaced
// atomically, so a reader never sees half a document. While a file PATH.hold stands, a folder
// job waits before each file (or subfolder) of its walk but its first: a test holds a running
// job for as long as it needs.
class TestState : public QObject {
  Q_OBJECT
 public:
  explicit TestState(const QString& path, QObject* parent = nullptr);

  // The document as it would be written now, without its sequence number.
  static QJsonObject Snapshot();

 private:
  void Tick();

  QString FPath;
  QTimer FTimer;
  QByteArray FLast;
  int FSeq = 0;
  bool FFailing = false;
};

// The value of a --test-state=PATH argument, or an empty text when there is none.
QString TestStatePathFromArguments(int argc, char** argv);
