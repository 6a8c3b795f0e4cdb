#pragma once

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/LongWorkWait.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tirelo::test {

// The widgets and the network need an application; the offscreen platform serves.
QApplication& application();

// Runs the event loop until `done` holds or `limit` passes (as long as long work may take);
// returns `done()`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(longWorkWaitMs));

// Runs the event loop for `pause`.
void pump(std::chrono::milliseconds pause);

// A throw-away Ed25519 key pair, in Base64.
struct KeyPair {
    QString publicKey;
    QByteArray secretKey;
    static KeyPair make();
    QString sign(const QByteArray& content) const;
};

// `body` behind an ELF header of the running program's own class, byte order and machine, with one
// segment loaded from the whole file: a program the updater takes as one this machine runs.
QByteArray programForThisMachine(const QByteArray& body);

// One member of a test archive; `type` is the ustar type flag.
struct Member {
    std::string name;
    std::string content;
    char type = '0';
    int mode = 0644;
};
QByteArray tarGz(const std::vector<Member>& members);

// The manifest text of a self-contained copy: version, build, then each file as given.
QByteArray manifestText(const QString& version, const QString& build,
                        const std::vector<std::tuple<QString, int, qint64>>& files);
// `members` with the marker member listing their regular files, as the install step writes it.
std::vector<Member> withManifest(std::vector<Member> members, const QString& version, const QString& build);
// Writes the marker of `folder` listing every regular file in it, with its actual mode and size.
void writeManifest(const QString& folder, const QString& version, const QString& build);

// One answer of the loopback server.
struct Answer {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool silent = false;  // never answers
    int delayMs = 0;      // answers after this pause
};

// An HTTP/1.1 server over TLS on 127.0.0.1 with a self-signed certificate for that address, made
// when it starts; one request per connection.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    LoopbackServer();
    ~LoopbackServer() override;

    QUrl url(const QString& path) const;
    quint16 port() const { return server_.serverPort(); }
    void route(const QString& path, Answer answer) { routes_[path] = std::move(answer); }
    // The certificate to trust.
    QList<QSslCertificate> authorities() const { return {certificate_}; }

    int connections = 0;
    QStringList paths;
    QList<QByteArray> userAgents;

private:
    void serve(QTcpSocket* socket);

    QSslServer server_;
    QSslCertificate certificate_;
    std::map<QString, Answer> routes_;
};

// An appcast with one item per (version, short version, url, length, signature).
struct FeedItem {
    QString version;
    QString shortVersion;
    QString url;
    qint64 length;
    QString signature;
};
QByteArray appcast(const QList<FeedItem>& items);

}  // namespace tirelo::test
