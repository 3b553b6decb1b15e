#include "httpblocking.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThread>

#include <future>
#include <mutex>

Q_LOGGING_CATEGORY(lcHttp, "tunora.http")

namespace BASS {

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace {

// A manager's own jar that passes every cookie on to the shared one, when there is one on this
// thread; otherwise it keeps the manager's cookies itself, as a plain jar does.
class ForwardingCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        if (QNetworkCookieJar *jar = shared())
            return jar->cookiesForUrl(url);
        return QNetworkCookieJar::cookiesForUrl(url);
    }

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        if (QNetworkCookieJar *jar = shared())
            return jar->setCookiesFromUrl(cookies, url);
        return QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    }

private:
    static QNetworkCookieJar *shared()
    {
        QNetworkCookieJar *jar = QHttpExt::settings().cookieJar.data();
        return jar && jar->thread() == QThread::currentThread() ? jar : nullptr;
    }
};

} // namespace

void HttpSettings::useSharedCookieJar(QNetworkAccessManager *manager)
{
    manager->setCookieJar(new ForwardingCookieJar(manager));
}

QString HttpSettings::effectiveUserAgent() const
{
    return userAgent.isEmpty() ? QLatin1String(FallbackUserAgent) : userAgent;
}

namespace {

// Reading the system store parses every certificate in it (a noticeable part of a second on a
// busy machine): once per process is enough, on a worker thread from the first moment it is
// known to be needed.
std::shared_future<QList<QSslCertificate>> &systemStoreReading()
{
    static std::once_flag started;
    static std::shared_future<QList<QSslCertificate>> store;
    std::call_once(started,
                   [] { store = std::async(std::launch::async, HttpSettings::readSystemStore).share(); });
    return store;
}

} // namespace

// The system store. Qt's own reading parses every certificate twice on the usual distributions
// (once from the hashed folder, once from the bundle made from the same files); the bundle alone
// holds them all and takes half the time. Without a bundle, Qt's reading.
QList<QSslCertificate> HttpSettings::readSystemStore()
{
    for (const char *bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                               "/etc/ssl/ca-bundle.pem"}) {
        QList<QSslCertificate> certificates = QSslCertificate::fromPath(QLatin1String(bundle), QSsl::Pem);
        if (!certificates.isEmpty())
            return certificates;
    }
    return QSslConfiguration::systemCaCertificates();
}

void HttpSettings::prefetchSystemStore() const
{
    if (caCertificates.isEmpty() && !extraCaCertificates.isEmpty())
        systemStoreReading();
}

void HttpSettings::applyTrust(QNetworkRequest &request) const
{
    if (request.url().scheme().toLower() != QLatin1String("https"))
        return;
    if (caCertificates.isEmpty() && extraCaCertificates.isEmpty())
        return;
    QSslConfiguration ssl = request.sslConfiguration();
    QList<QSslCertificate> cas = caCertificates.isEmpty() ? systemStoreReading().get() : caCertificates;
    cas += extraCaCertificates;
    ssl.setCaCertificates(cas);
    request.setSslConfiguration(ssl);
}

int showMessageBox(QWidget *parent, MessageKind kind, const QString &title, const QString &text,
                   QMessageBox::StandardButtons buttons, Qt::TextFormat format)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcHttp).noquote() << title << text;
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    }
    QMessageBox box(parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(title);
    box.setTextFormat(format);
    box.setText(text);
    box.setStandardButtons(buttons);
    switch (kind) {
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageKind::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageKind::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    return box.exec();
}

int HttpSettings::message(MessageKind kind, const QString &title, const QString &text,
                          QMessageBox::StandardButtons buttons) const
{
    if (messageHook)
        return messageHook(kind, title, text, buttons);
    return showMessageBox(QApplication::activeWindow(), kind, title, text, buttons, Qt::RichText);
}

int addressHash(QStringView address)
{
    quint32 h = 0;
    for (qsizetype i = address.size() - 1; i >= 0; --i)
        h = h * 33u + address[i].unicode();
    return h == 0 ? 1 : static_cast<int>(h);
}

QString maskedAddress(const QString &address)
{
    QString out = address;
    // Query values named pass or password.
    const qsizetype query = out.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        qsizetype pos = query + 1;
        while (pos < out.size()) {
            qsizetype end = out.indexOf(QLatin1Char('&'), pos);
            const qsizetype hash = out.indexOf(QLatin1Char('#'), pos);
            if (end < 0 || (hash >= 0 && hash < end))
                end = hash < 0 ? out.size() : hash;
            const qsizetype eq = out.indexOf(QLatin1Char('='), pos);
            if (eq >= 0 && eq < end) {
                const QStringView name = QStringView(out).mid(pos, eq - pos);
                if (name.compare(QLatin1String("pass"), Qt::CaseInsensitive) == 0 ||
                    name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
                    out.replace(eq + 1, end - eq - 1, QLatin1String("***"));
                    end = eq + 4;
                }
            }
            if (end >= out.size() || out.at(end) == QLatin1Char('#'))
                break;
            pos = end + 1;
        }
    }
    // A password in the user info: scheme://user:secret@host
    const qsizetype scheme = out.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype authority = scheme + 3;
        qsizetype authorityEnd = out.size();
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = out.indexOf(stop, authority);
            if (at >= 0 && at < authorityEnd)
                authorityEnd = at;
        }
        const qsizetype at = out.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
        if (at >= authority) {
            const qsizetype colon = out.indexOf(QLatin1Char(':'), authority);
            if (colon >= 0 && colon < at)
                out.replace(colon + 1, at - colon - 1, QLatin1String("***"));
        }
    }
    return out;
}

QString plainToHtml(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

QUrl parseHttpAddress(const QString &address, bool plainText)
{
    QUrl url =
        plainText ? QUrl(address, QUrl::TolerantMode) : QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

bool replyCutShort(QNetworkReply *reply, qint64 bodyBytes)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300 || reply->operation() == QNetworkAccessManager::HeadOperation)
        return false;
    // A compressed body is counted after decompression; its length cannot be compared.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && bodyBytes < length;
}

// ---------------------------------------------------------------------------------------------
// TransferWatchdog

TransferWatchdog::TransferWatchdog(QNetworkReply *reply, int timeoutMs, std::function<void()> onTimeout)
    : QObject(reply)
    , m_timer(new QTimer(this))
    , m_onTimeout(std::move(onTimeout))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(timeoutMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_expired = true;
        m_onTimeout();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferWatchdog::restart);
    connect(reply, &QNetworkReply::readyRead, this, &TransferWatchdog::restart);
    connect(reply, &QNetworkReply::uploadProgress, this, &TransferWatchdog::restart);
    connect(reply, &QNetworkReply::finished, m_timer, &QTimer::stop);
    m_timer->start();
}

void TransferWatchdog::restart()
{
    m_timer->start();
}

// ---------------------------------------------------------------------------------------------
// Where a download goes: a fresh download is written beside the target and renamed over it only
// when complete; a resumed one appends to the partial file, which is kept on failure.

class DownloadSink
{
public:
    DownloadSink(const QString &fileName, bool resume)
        : m_resume(resume)
    {
        if (resume)
            m_file = std::make_unique<QFile>(fileName);
        else
            m_file = std::make_unique<QSaveFile>(fileName);
    }

    bool open()
    {
        if (m_resume)
            return m_file->open(QIODevice::WriteOnly | QIODevice::Append);
        return m_file->open(QIODevice::WriteOnly);
    }
    QString errorString() const { return m_file->errorString(); }
    qint64 size() const { return m_file->size(); }

    // Every byte or the transfer fails: a short write (full disk) must never pass as success.
    bool write(const QByteArray &bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const qint64 n = m_file->write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // The server ignored the range and sends the whole file again.
    bool restart() { return m_file->resize(0) && m_file->seek(0); }

    bool commit()
    {
        if (auto *save = dynamic_cast<QSaveFile *>(m_file.get()))
            return save->commit();
        const bool ok = m_file->flush();
        m_file->close();
        return ok && m_file->error() == QFileDevice::NoError;
    }

    void discard()
    {
        if (auto *save = dynamic_cast<QSaveFile *>(m_file.get()))
            save->cancelWriting();
        else
            m_file->close();
    }

private:
    std::unique_ptr<QFileDevice> m_file;
    bool m_resume;
};

QHttpExt::httpInfo::httpInfo() = default;
QHttpExt::httpInfo::~httpInfo() = default;

// ---------------------------------------------------------------------------------------------
// QHttpExt

HttpSettings &QHttpExt::settings()
{
    static HttpSettings s;
    return s;
}

QString QHttpExt::networkErrorText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::NoError:
        return tr(
            "No error condition. Note: When the HTTP protocol returns a redirect no error will be reported. "
            "You can check if there is a redirect with the QNetworkRequest::RedirectionTargetAttribute "
            "attribute.");
    case QNetworkReply::ConnectionRefusedError:
        return tr("The remote server refused the connection (the server is not accepting requests)");
    case QNetworkReply::RemoteHostClosedError:
        return tr(
            "The remote server closed the connection prematurely, before the entire reply was received and "
            "processed");
    case QNetworkReply::HostNotFoundError:
        return tr("The remote host name was not found (invalid hostname)");
    case QNetworkReply::TimeoutError:
        return tr("The connection to the remote server timed out");
    case QNetworkReply::OperationCanceledError:
        return tr("The operation was canceled via calls to abort() or close() before it was finished.");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("The SSL/TLS handshake failed and the encrypted channel could not be established. The "
                  "sslErrors() "
                  "signal should have been emitted.");
    case QNetworkReply::ProxyConnectionRefusedError:
        return tr(
            "The connection to the proxy server was refused (the proxy server is not accepting requests)");
    case QNetworkReply::ProxyConnectionClosedError:
        return tr(
            "The proxy server closed the connection prematurely, before the entire reply was received and "
            "processed");
    case QNetworkReply::ProxyNotFoundError:
        return tr("The proxy host name was not found (invalid proxy hostname)");
    case QNetworkReply::ProxyTimeoutError:
        return tr(
            "The connection to the proxy timed out or the proxy did not reply in time to the request sent");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("The proxy requires authentication in order to honour the request but did not accept any "
                  "credentials offered (if any)");
    case QNetworkReply::ContentAccessDenied:
        return tr("The access to the remote content was denied (similar to HTTP error 401)");
    case QNetworkReply::ContentOperationNotPermittedError:
        return tr("The operation requested on the remote content is not permitted");
    case QNetworkReply::ContentNotFoundError:
        return tr("The remote content was not found at the server (similar to HTTP error 404)");
    case QNetworkReply::AuthenticationRequiredError:
        return tr(
            "The remote server requires authentication to serve the content but the credentials provided "
            "were not accepted (if any)");
    case QNetworkReply::ContentReSendError:
        return tr(
            "The request needed to be sent again, but this failed for example because the upload data could "
            "not be read a second time.");
    case QNetworkReply::ProtocolUnknownError:
        return tr("The Network Access API cannot honor the request because the protocol is not known.") +
               QLatin1Char('\n') +
               tr("Please go to settings and check 'Use old but compatible network library' if this problem "
                  "persists.");
    case QNetworkReply::ProtocolInvalidOperationError:
        return tr("The requested operation is invalid for this protocol");
    case QNetworkReply::UnknownNetworkError:
        return tr("An unknown network-related error was detected");
    case QNetworkReply::UnknownProxyError:
        return tr("An unknown proxy-related error was detected");
    case QNetworkReply::UnknownContentError:
        return tr("An unknown error related to the remote content was detected");
    case QNetworkReply::ProtocolFailure:
        return tr(
            "A breakdown in protocol was detected (parsing error, invalid or unexpected responses, etc.)");
    default:
        return QString();
    }
}

QHttpExt::QHttpExt(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    HttpSettings::useSharedCookieJar(m_manager);
}

QHttpExt::~QHttpExt()
{
    // Replies die with the manager; nothing may be reported from inside the destructor.
    for (const auto &info : m_transfers) {
        if (info->reply) {
            info->reply->disconnect(this);
            info->reply->abort();
        }
        if (info->sink)
            info->sink->discard();
    }
}

int QHttpExt::get(const QString &address, bool showErrors)
{
    return start(httpInfo::Get, address, QByteArray(), QString(), false, false, showErrors, false);
}

int QHttpExt::post(const QString &address, const QByteArray &body, bool xml)
{
    return start(httpInfo::Post, address, body, QString(), false, false, false, xml);
}

int QHttpExt::download(const QString &address, const QString &fileName, bool resume, bool ask)
{
    return start(httpInfo::Download, address, QByteArray(), fileName, resume, ask, true, false);
}

const QHttpExt::httpInfo *QHttpExt::info(int id) const
{
    for (const auto &info : m_transfers)
        if (info->id == id)
            return info.get();
    return nullptr;
}

bool QHttpExt::isRunning() const
{
    for (const auto &info : m_transfers)
        if (!info->done)
            return true;
    return false;
}

void QHttpExt::abort(int id)
{
    for (const auto &info : m_transfers)
        if (info->id == id && info->reply && !info->done)
            info->reply->abort();
}

void QHttpExt::abortAll()
{
    for (const auto &info : m_transfers)
        if (info->reply && !info->done)
            info->reply->abort();
}

void QHttpExt::dropFinished()
{
    std::erase_if(m_transfers, [](const std::unique_ptr<httpInfo> &info) { return info->reported; });
}

void QHttpExt::refreshTrust()
{
    // A kept-alive connection that was verified under other CAs would be reused without a new
    // check, so a change of trust empties the connection cache.
    const HttpSettings &s = settings();
    if (s.caCertificates != m_trustCa || s.extraCaCertificates != m_trustExtra) {
        m_manager->clearConnectionCache();
        m_trustCa = s.caCertificates;
        m_trustExtra = s.extraCaCertificates;
    }
}

int QHttpExt::start(httpInfo::Operation op, const QString &address, const QByteArray &body,
                    const QString &fileName, bool resume, bool ask, bool showErrors, bool xml)
{
    m_errorText.clear();
    dropFinished();

    const int addressMode = settings().addressMode;
    const bool plain = addressMode == 1 ? false : addressMode == 2 ? true : m_plainAddresses;
    const QUrl url = parseHttpAddress(address, plain);
    if (!url.isValid()) {
        m_errorText = tr("Invalid URL: %1").arg(maskedAddress(address));
        qCDebug(lcHttp).noquote() << "QHttpExt::get invalid address" << maskedAddress(address);
        if (showErrors)
            settings().message(MessageKind::Critical, tr("Http"), plainToHtml(m_errorText));
        return 0;
    }

    auto info = std::make_unique<httpInfo>();
    info->operation = op;
    info->url = url;
    info->id = addressHash(address);
    info->raw = m_raw;
    info->utf8 = m_utf8;
    info->body = body;
    info->xmlBody = xml;

    if (op == httpInfo::Download) {
        const bool exists = QFileInfo::exists(fileName);
        info->resume = resume && exists && QFileInfo(fileName).size() > 0;
        if (exists && !info->resume && ask) {
            const int answer = settings().message(
                MessageKind::Question, tr("Download"),
                plainToHtml(tr("There already exists a file called %1 in the current directory. Overwrite?")
                                .arg(fileName)),
                QMessageBox::Ok | QMessageBox::Cancel);
            if (answer != QMessageBox::Ok)
                return 0;
        }
        info->file = fileName;
        info->sink = std::make_unique<DownloadSink>(fileName, info->resume);
        if (!info->sink->open()) {
            m_errorText = info->sink->errorString();
            settings().message(MessageKind::Information, tr("Error"),
                               tr("Unable to save file.") + QLatin1String("<br><br>") +
                                   fileName.toHtmlEscaped() + QLatin1String("<br><br><b>") +
                                   m_errorText.toHtmlEscaped() + QLatin1String("</b>"));
            return 0;
        }
        if (info->resume)
            m_range = QStringLiteral("bytes=%1-").arg(info->sink->size());
    }

    httpInfo *raw = info.get();
    m_transfers.push_back(std::move(info));
    if (!send(raw)) {
        m_transfers.pop_back();
        return 0;
    }
    return raw->id;
}

bool QHttpExt::send(httpInfo *info)
{
    refreshTrust();
    QNetworkRequest request(info->url);
    request.setHeader(QNetworkRequest::UserAgentHeader, settings().effectiveUserAgent());
    if (!m_range.isEmpty()) {
        request.setRawHeader("Range", m_range.toLatin1());
        m_range.clear();
    }
    // Redirects are followed here, one transfer per hop, so that callers hear of each one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    settings().applyTrust(request);

    QNetworkReply *reply = nullptr;
    if (info->operation == httpInfo::Post) {
        if (info->xmlBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("text/xml;charset=utf-8"));
            request.setRawHeader("Accept-Type", "text/xml");
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/x-www-form-urlencoded;charset=utf-8"));
        }
        reply = m_manager->post(request, info->body);
    } else {
        reply = m_manager->get(request);
    }
    if (!reply) {
        m_errorText = networkErrorText(QNetworkReply::UnknownNetworkError);
        return false;
    }
    info->reply = reply;
    if (m_timeoutMs > 0)
        new TransferWatchdog(reply, m_timeoutMs, [this, info] {
            failLocally(info, networkErrorText(QNetworkReply::TimeoutError));
        });
    qCDebug(lcHttp).noquote() << "QHttpExt::slot_RequestStarted" << info->id
                              << maskedAddress(info->url.toString());
    connect(reply, &QNetworkReply::readyRead, this, &QHttpExt::slot_ReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &QHttpExt::slot_readProgress64);
    connect(reply, &QNetworkReply::errorOccurred, this, &QHttpExt::slot_Error);
    connect(reply, &QNetworkReply::sslErrors, this, &QHttpExt::slot_SSLErrors);
    connect(reply, &QNetworkReply::metaDataChanged, this, &QHttpExt::slot_metaData);
    // Queued, so that an abort() never reports the end from inside the caller's own call.
    connect(
        reply, &QNetworkReply::finished, this, [this, reply] { slot_replyFinished(reply); },
        Qt::QueuedConnection);
    return true;
}

QHttpExt::httpInfo *QHttpExt::infoFor(QNetworkReply *reply) const
{
    for (const auto &info : m_transfers)
        if (info->reply == reply)
            return info.get();
    return nullptr;
}

void QHttpExt::slot_metaData()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    httpInfo *info = infoFor(reply);
    if (!info || info->done)
        return;
    info->httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect = info->httpStatus >= 300 && info->httpStatus < 400 &&
                          reply->hasRawHeader("Location") && m_followRedirects;
    const bool success = info->httpStatus >= 200 && info->httpStatus < 300;
    // Only a successful body reaches a file: never a redirect page or an error page.
    info->discardBody = redirect || (info->sink && !success);
    if (info->sink && info->resume && info->httpStatus == 200 && !info->sink->restart())
        failLocally(info, tr("Unable to write to file %1: %2").arg(info->file, info->sink->errorString()));
    if (!info->started && !redirect) {
        info->started = true;
        emit sig_Started(info);
    }
}

void QHttpExt::failLocally(httpInfo *info, const QString &error)
{
    if (!info->localError.isEmpty())
        return;
    info->localError = error;
    if (info->reply)
        info->reply->abort();
}

void QHttpExt::takeData(httpInfo *info)
{
    if (!info->reply || !info->localError.isEmpty() || !info->reply->isOpen())
        return;
    const QByteArray bytes = info->reply->readAll();
    info->received += bytes.size();
    if (bytes.isEmpty() || info->discardBody)
        return;
    if (info->sink) {
        if (!info->sink->write(bytes))
            failLocally(info,
                        tr("Unable to write to file %1: %2").arg(info->file, info->sink->errorString()));
        return;
    }
    if (info->data.size() + bytes.size() > m_maxSize) {
        failLocally(info, tr("The reply is larger than %1 bytes.").arg(m_maxSize));
        return;
    }
    info->data += bytes;
}

void QHttpExt::slot_ReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (httpInfo *info = infoFor(reply))
        takeData(info);
}

void QHttpExt::slot_Error(QNetworkReply::NetworkError code)
{
    qCDebug(lcHttp).noquote() << "QHttpExt::slot_Error " << code;
}

void QHttpExt::slot_SSLErrors(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &e : errors)
        texts << e.errorString();
    qCDebug(lcHttp).noquote() << "QHttpExt::slot_sslErrors " << texts.join(QLatin1Char('\n'));
}

void QHttpExt::slot_readProgress64(qint64 received, qint64 total)
{
    emit sig_ReadProgress(received, total);
}

void QHttpExt::slot_replyFinished(QNetworkReply *reply)
{
    httpInfo *info = infoFor(reply);
    reply->deleteLater();
    if (!info || info->done)
        return;
    takeData(info);
    info->reply = nullptr;

    bool failed = false;
    QString error;
    if (!info->localError.isEmpty()) {
        failed = true;
        error = info->localError;
    } else if (reply->error() != QNetworkReply::NoError) {
        failed = true;
        error = networkErrorText(reply->error());
        if (error.isEmpty())
            error = reply->errorString();
    } else if (replyCutShort(reply, info->received)) {
        failed = true;
        error = networkErrorText(QNetworkReply::RemoteHostClosedError);
    }
    qCDebug(lcHttp).noquote() << "QHttpExt::requestFinished: " << info->id << failed
                              << maskedAddress(info->url.toString());

    if (!failed && m_followRedirects && info->httpStatus >= 300 && info->httpStatus < 400 &&
        reply->hasRawHeader("Location")) {
        const QUrl target = info->url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        const QString scheme = target.scheme().toLower();
        if (info->redirects >= m_maxRedirects) {
            failed = true;
            error = tr("Too many redirects (more than %1).").arg(m_maxRedirects);
        } else if (!target.isValid() ||
                   (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            failed = true;
            error = tr("Invalid URL: %1").arg(QString::fromLatin1(reply->rawHeader("Location")));
        } else {
            // The same transfer goes on under a new id; the old record is dropped unreported.
            auto next = std::make_unique<httpInfo>();
            next->operation = info->operation;
            next->url = target;
            next->id = addressHash(target.toString(QUrl::FullyEncoded));
            next->raw = info->raw;
            next->utf8 = info->utf8;
            next->body = info->body;
            next->xmlBody = info->xmlBody;
            next->file = info->file;
            next->resume = info->resume;
            next->redirects = info->redirects + 1;
            next->sink = std::move(info->sink);
            if (next->resume)
                m_range = QStringLiteral("bytes=%1-").arg(next->sink->size());
            const int oldId = info->id;
            httpInfo *raw = next.get();
            std::erase_if(m_transfers,
                          [info](const std::unique_ptr<httpInfo> &p) { return p.get() == info; });
            m_transfers.push_back(std::move(next));
            if (send(raw)) {
                emit sig_Redirect(oldId, raw->id);
                return;
            }
            info = raw;
            failed = true;
            error = m_errorText;
        }
    }

    // An answer that is not a success (a redirect that was not followed, no status at all) carries
    // no file:
    // the target stays as it was.
    if (info->sink && !failed && (info->httpStatus < 200 || info->httpStatus >= 300)) {
        failed = true;
        error = tr("The server answered %1 instead of the file.").arg(info->httpStatus);
    }

    if (info->sink) {
        if (!failed && !info->sink->commit()) {
            failed = true;
            error = tr("Unable to write to file %1: %2").arg(info->file, info->sink->errorString());
        }
        if (failed)
            info->sink->discard();
        info->sink.reset();
    } else if (!failed && !info->raw) {
        info->text = info->utf8 ? QString::fromUtf8(info->data) : QString::fromLatin1(info->data);
    }

    m_errorText = error;
    info->error = error;
    info->failed = failed;
    info->done = true;
    emit sig_Ready(info);
    emit sig_Finished(info);
    // Only now may a new request drop the record: receivers may start one from either signal.
    info->reported = true;
}

} // namespace BASS
