#pragma once
#include <QWidget>

// The result window: header, gauge and one row per processed file.
class TfrmResult : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmResult(QWidget* parent = nullptr);
};

// Created at start-up, hidden, and alive until the program ends.
extern TfrmResult* frmResult;
