#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

namespace zv {

// Fetches a movie for the player's host page, which may only read local
// files: an http(s) address is downloaded with QtNetwork into a private
// temporary folder (mode 0700, its copies 0600), a file address is used in
// place. One fetch at a time; starting another abandons the one running. The
// copy of an address is kept until the next fetch of that address replaces
// it whole, and goes with the fetcher. A movie larger than maxBytes() fails
// as one that could not be fetched, and is not read further.
class MovieFetch : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString url;       // the movie address as given
        QString localFile; // file: address of the bytes, empty when none
        int status = 0;    // HTTP status (200 for a local file); 0 when it could not be fetched
    };

    explicit MovieFetch(QObject* parent = nullptr);
    ~MovieFetch() override;

    // Always answers through finished(), never from inside start().
    void start(const QString& url);

    static constexpr qint64 kDefaultMaxBytes = 128LL * 1024 * 1024;
    qint64 maxBytes() const { return m_maxBytes; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

signals:
    void finished(const zv::MovieFetch::Result& result);

private:
    void finish(Result result, quint64 serial);
    void onReplyFinished(QNetworkReply* reply, const QString& url, quint64 serial);

    QNetworkAccessManager* m_net = nullptr; // created with the first download
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryDir> m_dir;
    quint64 m_serial = 0;
    qint64 m_maxBytes = kDefaultMaxBytes;
    bool m_tooLarge = false; // the running download passed m_maxBytes
};

} // namespace zv
