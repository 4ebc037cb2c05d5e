// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QProgressDialog>
#include <QUrl>

namespace {

// Largest answer taken for the version line and the digest line, in bytes.
constexpr qint64 kSmallAnswerLimit = 64 * 1024;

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
    // A moved file is followed only within the same host over HTTPS (replyRedirected): the
    // checksum and the image must come from the server that was asked.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    m_reply = m_manager->get(m_request);
    // The image is written to disk as it arrives; the reply holds no more than this at a time.
    m_reply->setReadBufferSize(1024 * 1024);
    connect(m_reply, &QNetworkReply::finished, this, &TLUpdater::serverResponce);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &TLUpdater::serverResponceProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &TLUpdater::serverResponceError);
    connect(m_reply, &QNetworkReply::redirected, this, &TLUpdater::replyRedirected);
    if (m_requestKind == kImage)
        connect(m_reply, &QNetworkReply::readyRead, this, &TLUpdater::replyData);
    // A server that stops sending, or sends a byte now and then, is given up (stallTimeout).
    m_progressMark = 0;
    m_stallTimer.start(m_stallMs);
}

// Replies of an earlier request (a check cancelled and started again) are not acted on.
bool TLUpdater::isCurrentReply() const
{
    return m_reply && sender() == m_reply;
}

// Ends the current request without its own signals and reports why.
void TLUpdater::abortWith(const QString& op, const QString& detail)
{
    m_stallTimer.stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        reply->disconnect(this);
        reply->abort();
    }
    dropImageFile();
    failWith(tluSourceName(__FILE__), __LINE__, op, detail, QStringLiteral("error"));
}

void TLUpdater::replyRedirected(const QUrl& url)
{
    if (!isCurrentReply())
        return;
    const QUrl from = m_reply->url();
    const QUrl to = from.resolved(url);
    if (!redirectAllowed(from, to)) {
        abortWith(QStringLiteral("replyRedirected"),
            QStringLiteral("The update server sent the request elsewhere (") + to.toDisplayString()
                + QStringLiteral("); only the same host over HTTPS is followed"));
        return;
    }
    emit m_reply->redirectAllowed();
}

void TLUpdater::stallTimeout()
{
    TLU_TRACE("stallTimeout");
    if (!m_reply || m_reply->isFinished())
        return;
    abortWith(QStringLiteral("stallTimeout"),
        QStringLiteral("The update server stopped sending: no progress for %1 s").arg(m_stallMs / 1000.0));
}

void TLUpdater::replyData()
{
    if (!isCurrentReply() || m_requestKind != kImage)
        return;
    if (!appendImageData(m_reply)) {
        // appendImageData has shown the message; the rest of the reply is not wanted.
        m_stallTimer.stop();
        QNetworkReply* reply = m_reply;
        reply->disconnect(this);
        reply->abort();
    }
}

void TLUpdater::serverResponce()
{
    TLU_TRACE("serverResponce");
    if (!isCurrentReply())
        return;
    m_stallTimer.stop();
    if (m_reply->error() != QNetworkReply::NoError) {
        // A failed reply has shown its message already, except a missing checksum, which is
        // allowed where the transport itself vouches for the image.
        if (m_requestKind == kDigest && m_digestMissing)
            checksumProcess();
        return;
    }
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
    if (m_requestKind == kDigest && code == QNetworkReply::ContentNotFoundError) {
        m_digestMissing = true; // decided when the reply has finished (checksumProcess)
        return;
    }
    m_stallTimer.stop();
    dropImageFile();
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
    const qint64 limit = m_requestKind == kImage ? m_maxImageBytes : kSmallAnswerLimit;
    if (received > limit || total > limit || (total > 0 && received > total)) {
        // A server that announces or sends more than is taken is cut off before it fills the disk.
        abortWith(QStringLiteral("serverResponceProgress"),
            QStringLiteral("The update server's answer is too large (") + QString::number(std::max(received, total))
                + QStringLiteral(" bytes)"));
        return;
    }
    if (received - m_progressMark >= kMinProgressBytes || (total > 0 && received == total)) {
        m_progressMark = received;
        m_stallTimer.start(m_stallMs);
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
