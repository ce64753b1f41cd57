#include "app/gui_message_pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "host/message_pump.h"

namespace {

void DispatchPending() {
  // Called once per small unit of work; serving events every few
  // milliseconds keeps the windows responsive without making the work slow.
  static QElapsedTimer since;
  if (since.isValid() && since.elapsed() < 10) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  since.restart();
}

void WaitServing(int64_t milliseconds) {
  if (milliseconds <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, &loop,
                     &QEventLoop::quit);
  loop.exec();
}

const MessagePump kGuiPump{&DispatchPending, &WaitServing};

}  // namespace

void InstallGuiMessagePump() { SetThreadMessagePump(&kGuiPump); }
