#include "support/modalhelper.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace zv::test {

namespace {
QList<QPointer<QTimer>>& pendingTimers()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}
} // namespace

void cancelPendingModals()
{
    for (const QPointer<QTimer>& timer : pendingTimers()) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    pendingTimers().clear();
}

void onNextModal(const QString& objectName, std::function<void(QWidget*)> act, int timeoutMs)
{
    auto timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, objectName, act, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == objectName && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    pendingTimers().append(timer);
    timer->start();
}

} // namespace zv::test
