#pragma once
#include "zorvane/platform/document.h"
#include <QPointer>
#include <QString>
#include <QVector>
#include <chrono>
#include <memory>

class QWebEnginePage;

namespace zv {

// The document of a page shown in this process, as a snapshot of its live DOM
// taken when asked: the elements of document.all in document order, with
// script-inserted elements, and the page's own OBJECT/EMBED markup where the
// Flash player replaced it. Tag names, the src attribute as written and the
// innerHTML of OBJECT elements are copied at once; the innerHTML of another
// element is read from the page on demand (that element object is kept).
class LiveDocument : public Document {
public:
    struct Element {
        QString tagName;
        QString src;           // the src attribute as written; empty when absent
        QString innerHTML;     // OBJECT elements only
        bool hasInnerHTML = false;
    };

    // Takes a snapshot of the page's main frame. Waits for the engine with a
    // local event loop (the caller's window keeps working) for at most
    // timeout. Throws zv::RuntimeError when the page is gone, the script
    // failed or the engine did not answer in time.
    static std::shared_ptr<LiveDocument> take(QWebEnginePage* page,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~LiveDocument() override;

    int allLength() const override;
    QString tagName(int index) const override;
    QString innerHTML(int index) const override;
    QString src(int index) const override;
    QString location() const override;
    QString baseHref() const; // overrides Document::baseHref where the port has it

    const QVector<Element>& elements() const { return m_elements; }

private:
    LiveDocument() = default;
    const Element& at(int index) const;

    QPointer<QWebEnginePage> m_page;
    int m_snapshotId = -1;
    QString m_location;
    QString m_baseHref;
    QVector<Element> m_elements;
    std::chrono::milliseconds m_timeout{0};
};

// Runs a script in one of the page's script worlds (by default its main
// world, the page's own) and waits for its result with a local event loop.
// Throws zv::RuntimeError when the page is gone or the engine does not answer
// within timeout.
QVariant runScriptAndWait(QWebEnginePage* page, const QString& script, std::chrono::milliseconds timeout,
                          quint32 worldId = 0);

} // namespace zv
