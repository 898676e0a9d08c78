/*
 * Polls every 10 ms for the active modal widget with the given object name and, once it is
 * visible, runs the caller's action on it. The timer deletes itself after acting or once timeoutMs
 * has passed without a match.
 */
#include "modalhelper.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace zv::test {

void onNextModal(const QString& objectName, std::function<void(QWidget*)> act, int timeoutMs)
{
    auto timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, objectName, act, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == objectName && modal->isVisible()) {
            // The timer is stopped before act runs, so a nested event loop inside act cannot make
            // it fire and act again.
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace zv::test
