/*
 * Builds the signed packages, feeds and manifests that the update tests serve, and runs the event
 * loop while they wait. KeyPair signs bytes, tarGz packs members into a gzip archive, withManifest
 * adds the list of files, and appcast announces the result; LoopbackServer then hands these out
 * over TLS and records what was asked of it. The server works from signals and timers, so an
 * answer goes out only while waitUntil, pump or other code processes events. One QApplication is
 * shared by the tests: application() makes it on first use and the test environment deletes it at
 * the end.
 */
#include "tests/app/updates/Support.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Tirelo/updates/InstallManifest.h"

namespace tirelo::test {

namespace {

// Null until application() is first called and again after TearDown, so a run that needed no
// application deletes a null pointer, which does nothing.
QApplication* app = nullptr;

// The application ends after the last test and before the statics: Qt's own statics made while
// it ran would otherwise be gone when its clean-up runs.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete app;
        app = nullptr;
    }
};

// Initialising this pointer registers the environment before main runs. GoogleTest owns the object
// from then on and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

QApplication& application() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // be static rather than locals of the first call.
    static int argc = 1;
    static char name[] = "test_app_updates";
    static char* argv[] = {name, nullptr};
    if (!app) app = new QApplication(argc, argv);
    return *app;
}

// Both sleep between events; the timer wakes them for the deadline and for a condition another
// thread changes without posting anything.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    QTimer wake;
    wake.start(5);
    // The condition is tested before the deadline, so one that already holds returns true without
    // handling an event, and one that comes true during the last wait still counts even if the
    // limit has passed.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pump(std::chrono::milliseconds pause) {
    QDeadlineTimer deadline(pause);
    QTimer wake;
    wake.start(5);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

namespace {

QString base64(const unsigned char* bytes, size_t size) {
    // The encoded length includes the closing NUL: a 32-byte public key takes 44 characters plus
    // one, 45 in all. Reading the buffer back through c_str() drops that last byte.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    return QString::fromLatin1(text.c_str());
}

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory. The QByteArray copies it, so the caller may
    // free the BIO afterwards.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

}  // namespace

KeyPair KeyPair::make() {
    // sodium_init returns 1 when the library is already initialised, which is fine for a second
    // key pair; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // The secret key stays as raw bytes, as sign() passes it straight to libsodium; the public key
    // alone is turned into Base64, the form the feed settings carry.
    QByteArray sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(sk.data()));
    return {base64(pk, sizeof pk), sk};
}

QString KeyPair::sign(const QByteArray& content) const {
    unsigned char sig[crypto_sign_BYTES];
    // A detached signature leaves the content as it is. Its 64 bytes become 88 Base64 characters,
    // which appcast places in the enclosure.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.constData()),
                         static_cast<unsigned long long>(content.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return base64(sig, sizeof sig);
}

QByteArray programForThisMachine(const QByteArray& body) {
    // The running test program supplies the identification bytes and the machine number, so the
    // result suits whatever architecture the tests were built for.
    ElfW(Ehdr) own{};
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, &own, sizeof own, 0) != static_cast<ssize_t>(sizeof own))
        throw std::runtime_error("own header");
    ::close(fd);
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, own.e_ident, EI_NIDENT);
    header.e_type = ET_DYN;
    header.e_machine = own.e_machine;
    header.e_version = EV_CURRENT;
    // The single program header follows the ELF header directly, so its offset equals the header's
    // size.
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = 1;
    ElfW(Phdr) segment{};
    segment.p_type = PT_LOAD;
    segment.p_flags = PF_R | PF_X;
    // The segment starts at offset 0 and spans both headers and the body. With 64-bit headers and
    // a 17-byte body that is 64 + 56 + 17 = 137 bytes, exactly the file's length; a shortened copy
    // therefore no longer holds its whole segment.
    segment.p_filesz = sizeof header + sizeof segment + static_cast<std::size_t>(body.size());
    segment.p_memsz = segment.p_filesz;
    segment.p_align = 4096;
    QByteArray program(reinterpret_cast<const char*>(&header), sizeof header);
    program.append(reinterpret_cast<const char*>(&segment), sizeof segment);
    return program + body;
}

QByteArray tarGz(const std::vector<Member>& members) {
    std::string tar;
    for (const Member& m : members) {
        char header[512] = {};
        // The name field has 100 bytes. A longer name is cut to 99 characters, which leaves room
        // for the NUL.
        std::snprintf(header, 100, "%s", m.name.substr(0, 99).c_str());
        // Numbers in a tar header are octal text filling the field up to its NUL: mode 0644 is
        // written as 0000644.
        std::snprintf(header + 100, 8, "%07o", m.mode);
        std::snprintf(header + 108, 8, "%07o", 0);
        std::snprintf(header + 116, 8, "%07o", 0);
        std::snprintf(header + 124, 12, "%011lo", static_cast<unsigned long>(m.content.size()));
        std::snprintf(header + 136, 12, "%011lo", 0ul);
        // The checksum is defined over the header with its own field filled with spaces, so they
        // must be in place before the sum is taken.
        std::memset(header + 148, ' ', 8);
        header[156] = m.type;
        // Six bytes take the NUL after the magic word along, while the version that follows is two
        // characters without one.
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        unsigned sum = 0;
        for (unsigned char c : header) sum += c;
        // Six octal digits and a NUL replace seven of the eight spaces and the last one stays, the
        // usual form of this field. The largest possible sum, 512 times 255, still fits in six
        // digits.
        std::snprintf(header + 148, 8, "%06o", sum);
        tar.append(header, 512);
        tar += m.content;
        // Content is padded to whole 512-byte blocks: 17 bytes get 495 zeros. The outer remainder
        // turns 512 into 0, so empty content or an exact multiple gets no extra block.
        tar.append((512 - m.content.size() % 512) % 512, '\0');
    }
    // Two blocks of zeros mark the end of a tar archive.
    tar.append(1024, '\0');

    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can reach, so a single call with Z_FINISH
    // completes the stream; the buffer is then cut to what was written.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, tar.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(tar.data());
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray manifestText(const QString& version, const QString& build,
                        const std::vector<std::tuple<QString, int, qint64>>& files) {
    QByteArray text = "tirelo-manifeste 1\nversion " + version.toUtf8() + "\nbuild " + build.toUtf8() + "\n";
    // Modes are in octal and sizes in decimal, with the path last: a 17-byte program of mode 0755
    // gives "fichier 755 17 bin/tirelo".
    for (const auto& [path, mode, size] : files)
        text += "fichier " + QByteArray::number(mode, 8) + " " + QByteArray::number(size) + " " +
                path.toUtf8() + "\n";
    return text;
}

std::vector<Member> withManifest(std::vector<Member> members, const QString& version, const QString& build) {
    std::vector<std::tuple<QString, int, qint64>> files;
    for (const Member& m : members) {
        // Folders and other special members are left out of the list, as are their names.
        if (m.type != '0') continue;
        QString name = QString::fromStdString(m.name);
        // A leading "./" is dropped, so the manifest holds the same relative path whichever way
        // the archive spells it.
        if (name.startsWith("./")) name.remove(0, 2);
        files.emplace_back(name, m.mode, static_cast<qint64>(m.content.size()));
    }
    // The marker is appended after the list is complete and so does not list itself. It takes the
    // defaults of Member: a regular file of mode 0644.
    members.push_back({UpdateInstall::marqueurAutonome, manifestText(version, build, files).toStdString()});
    return members;
}

void writeManifest(const QString& folder, const QString& version, const QString& build) {
    std::vector<std::tuple<QString, int, qint64>> files;
    // Hidden and System bring in dot files and entries such as broken links, which the lstat below
    // then sorts out.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QString marker = folder + "/" + UpdateInstall::marqueurAutonome;
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link is skipped even when it leads to a
        // regular file. A marker from an earlier call is skipped too and then overwritten.
        if (path == marker || ::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        files.emplace_back(QDir(folder).relativeFilePath(path), static_cast<int>(info.st_mode & 07777),
                           static_cast<qint64>(info.st_size));
    }
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly) || file.write(manifestText(version, build, files)) < 0)
        throw std::runtime_error("manifest");
}

LoopbackServer::LoopbackServer() {
    // A fresh P-256 key and a certificate for 127.0.0.1 signed by itself, valid for a day.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The value 2 means X.509 version 3, which the subject alternative name extension needs.
    X509_set_version(cert, 2);
    unsigned char serial[8];
    randombytes_buf(serial, sizeof serial);
    // Two random bytes plus one give a serial from 1 to 65536, never zero.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(serial[0] | (serial[1] << 8)) + 1);
    // Starting an hour in the past leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert, key, EVP_sha256());

    BIO* certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    certificate_ = QSslCertificate(bioBytes(certBio), QSsl::Pem);
    const QSslKey sslKey(bioBytes(keyBio), QSsl::Ec, QSsl::Pem);
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (certificate_.isNull() || sslKey.isNull()) throw std::runtime_error("test certificate");

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate_);
    tls.setPrivateKey(sslKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server asks no client certificate
    server_.setSslConfiguration(tls);
    server_.setHandshakeTimeout(5000);
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
    // Counted when the handshake starts, so a client that then rejects the certificate still shows
    // here although its request never reaches paths.
    connect(&server_, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket*) { ++connections; });
    // Port 0 lets the system choose a free port; url() reads the chosen one back through port().
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("listen");
}

LoopbackServer::~LoopbackServer() = default;

QUrl LoopbackServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackServer::serve(QTcpSocket* socket) {
    socket->setParent(this);
    // A request may arrive in pieces. The buffer is shared with the handler and keeps them until
    // the blank line that ends the headers.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        buffer->clear();
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(request.value(1));
        // Recorded before the route is looked up, so paths also holds requests that get a 404 or
        // no answer.
        paths.append(path);
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:")) userAgents.append(line.mid(11).trimmed());
        const auto route = routes_.find(path);
        Answer answer = route == routes_.end() ? Answer{404, "absent", {}, false} : route->second;
        if (answer.silent) return;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Statut\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : answer.headers) {
            response += name + ": " + value + "\r\n";
            hasLength = hasLength || name.toLower() == "content-length";
        }
        // A Content-Length given by the route wins; otherwise the body's real size is announced.
        if (!hasLength) response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n" + answer.body;
        // The socket is the timer's context, so a delayed answer is dropped if the socket goes
        // first. disconnectFromHost sends what is still waiting to be written before it closes.
        QTimer::singleShot(answer.delayMs, socket, [socket, response] {
            socket->write(response);
            socket->disconnectFromHost();
        });
    });
}

// Values go into the XML unescaped, so callers pass text free of markup characters; Base64
// signatures and the addresses used here qualify.
QByteArray appcast(const QList<FeedItem>& items) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
        "<channel><title>Tirelo</title>\n";
    for (const FeedItem& item : items) {
        xml += "<item><title>Tirelo " + item.shortVersion.toUtf8() +
               "</title>"
               "<sparkle:version>" +
               item.version.toUtf8() +
               "</sparkle:version>"
               "<sparkle:shortVersionString>" +
               item.shortVersion.toUtf8() +
               "</sparkle:shortVersionString>"
               "<enclosure url=\"" +
               item.url.toUtf8() + "\" length=\"" + QByteArray::number(item.length) +
               "\" type=\"application/gzip\" sparkle:edSignature=\"" + item.signature.toUtf8() +
               "\"/></item>\n";
    }
    xml += "</channel></rss>\n";
    return xml;
}

}  // namespace tirelo::test
