#include "ui/U_Result.h"

TfrmResult* frmResult = nullptr;

TfrmResult::TfrmResult(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmResult");
  setWindowTitle("Mirvane");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(717, 442);
}
