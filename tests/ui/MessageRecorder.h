/*
 * Swaps in a message handler that appends each box to a list, and puts the previous handler back
 * when destroyed. Recorders that overlap must therefore end in the reverse order of their
 * creation.
 */
#pragma once
// Records the program's message boxes instead of showing them, for as long as it lives.
#include <QString>
#include <vector>

#include "ui/Dialogs.h"

class QWidget;

struct RecordedMessage {
  QWidget* owner;
  QString text;
  QString caption;
  mirvane::MessageIcon icon;
};

class MessageRecorder {
 public:
  MessageRecorder()
      : previous_(
            mirvane::SetMessageHandler([this](QWidget* owner, const QString& text,
                                              const QString& caption, mirvane::MessageIcon icon) {
              messages.push_back({owner, text, caption, icon});
            })) {}
  ~MessageRecorder() { mirvane::SetMessageHandler(previous_); }
  // The installed handler captures this object's address, so a copy would not be the one
  // recording, yet would restore the handler too.
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<RecordedMessage> messages;

 private:
  mirvane::MessageHandler previous_;
};
