#include "updater/src/TLUpdater.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QProgressDialog>
#include <QUrl>

namespace {

// Longest pause in a transfer before the request is given up, in milliseconds.
constexpr int kStallTimeoutMs = 30000;

// Largest answer taken for each request kind, in bytes: a version line, a digest line, an image.
qint64 answerLimit(int kind)
{
    return kind == 1 ? qint64(2) * 1024 * 1024 * 1024 : qint64(64) * 1024;
}

} // namespace

void TLUpdater::serverRequest(const QStringList& pieces)
{
    TLU_TRACE("serverRequest");
    const QString address = (m_requestBase + pieces).join(QLatin1Char('/'));
    qDebug().noquote() << "REQUEST" << pieces;

    // One manager per request; the previous one goes, taking any unfinished reply with it.
    if (m_manager)
        m_manager->deleteLater();
    m_manager = new QNetworkAccessManager(this);
    m_request.setUrl(QUrl(address));
    // A moved file is followed, but never from https to http. A server that stops sending ends
    // the request with an error; otherwise the run would wait, windowless, once the pacifier
    // has counted out.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_request.setTransferTimeout(kStallTimeoutMs);
    m_reply = m_manager->get(m_request);
    connect(m_reply, &QNetworkReply::finished, this, &TLUpdater::serverResponce);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &TLUpdater::serverResponceProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &TLUpdater::serverResponceError);
}

// Replies of an earlier request (a check cancelled and started again) are not acted on.
bool TLUpdater::isCurrentReply() const
{
    return m_reply && sender() == m_reply;
}

void TLUpdater::serverResponce()
{
    TLU_TRACE("serverResponce");
    if (!isCurrentReply() || m_reply->error() != QNetworkReply::NoError)
        return; // a failed reply has shown its message already
    switch (m_requestKind) {
    case kVersionFile:
        versionProcess();
        break;
    case kDigest:
        checksumProcess();
        break;
    case kImage:
        fileProcess();
        break;
    default:
        break;
    }
}

void TLUpdater::serverResponceError(QNetworkReply::NetworkError code)
{
    TLU_TRACE("serverResponceError");
    if (!isCurrentReply())
        return;
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    TLU_ERROR("serverResponceError") << (name ? name : "?") << m_reply->errorString();
    m_errorDetail
        = QStringLiteral("error code #") + QString::number(int(code)) + QLatin1Char('\n') + m_reply->errorString();
    messageBoxShow(QStringLiteral("error"));
}

void TLUpdater::serverResponceProgress(qint64 received, qint64 total)
{
    if (!isCurrentReply())
        return;
    if (received > answerLimit(m_requestKind)) {
        // A server that sends far more than asked for is cut off before it fills memory.
        QNetworkReply* reply = m_reply;
        reply->disconnect(this);
        reply->abort();
        TLU_FAIL("serverResponceProgress",
            QStringLiteral("The update server's answer is too large (") + QString::number(received)
                + QStringLiteral(" bytes)"),
            QStringLiteral("error"));
        return;
    }
    if (m_requestKind != kImage || total <= 0)
        return;
    const int percent = int(received * 100.0 / double(total));
    TLU_TRACE("serverResponceProgress") << percent;
    if (m_progress)
        m_progress->setValue(percent);
}

void TLUpdater::failWith(const char* file, int line, const QString& op, const QString& detail, const QString& key)
{
    qCritical().noquote() << "!!! ERROR:" << file << line << op + QLatin1Char(':') << detail;
    m_errorDetail = detail;
    messageBoxShow(key);
}
