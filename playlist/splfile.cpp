// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/splfile.h"

#include "base/configfile.h"
#include "playlist/playlistinput.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

bool SplFile::write(const QString& filePath, const QStringList& mediaPaths, QString* error)
{
    return write(filePath, mediaPaths, error, std::function<bool()>());
}

bool SplFile::write(const QString& filePath, const QStringList& mediaPaths, QString* error,
    const std::function<bool()>& mayCommit)
{
    return write(filePath, mediaPaths, error, mayCommit, std::function<bool(int)>());
}

bool SplFile::write(const QString& filePath, const QStringList& mediaPaths, QString* error,
    const std::function<bool()>& mayCommit, const std::function<bool(int entries)>& goOn)
{
    // The document is made in memory and written in one unbuffered write, so a short write
    // shows in its count: a buffered one can lose its tail at the commit without an error.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    bool ok = true;
    {
        QXmlStreamWriter xml(&buffer);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(QStringLiteral("spl"));
        xml.writeEmptyElement(QStringLiteral("head"));
        xml.writeStartElement(QStringLiteral("body"));
        int done = 0;
        for (const QString& path : mediaPaths) {
            if (goOn && done % 1024 == 0 && !goOn(done))
                return false; // nothing opened yet, nothing to undo
            ++done;
            xml.writeStartElement(QStringLiteral("media"));
            xml.writeAttribute(QStringLiteral("src"), path);
            xml.writeEndElement();
        }
        xml.writeEndElement(); // body
        xml.writeEndElement(); // spl; no line break follows it
        ok = !xml.hasError();
    }
    QSaveFile file(filePath);
    ok = ok && file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    ok = ok && file.write(document) == document.size();
    if (ok && mayCommit && !mayCommit()) {
        file.cancelWriting();
        file.commit(); // removes the partial file, replaces nothing
        return false;
    }
    if (!ok)
        file.cancelWriting();
    if (ok && file.commit())
        return true;
    // The system's reason, found by writing as much as the playlist needs beside it.
    if (error)
        *error = writeFailureReason(filePath, document.size());
    return false;
}

QStringList SplFile::read(const QString& filePath)
{
    return read(filePath, std::function<bool(int, qint64, qint64)>(), nullptr, nullptr);
}

QStringList SplFile::read(const QString& filePath,
    const std::function<bool(int entries, qint64 bytes, qint64 size)>& goOn, QString* error, bool* stopped)
{
    QStringList paths;
    if (stopped)
        *stopped = false;
    // Opening a pipe would wait for a writer that may never come; a device is no playlist.
    const QFileInfo info(filePath);
    if (info.exists() && !info.isFile()) {
        qDebug() << "TL playlist: not a file:" << filePath;
        if (error)
            *error = QStringLiteral("it is not a file");
        return paths;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "TL playlist: failed reading:" << filePath;
        if (error)
            *error = file.errorString();
        return paths;
    }
    const qint64 size = file.size();
    if (goOn && !goOn(0, 0, size)) {
        if (stopped)
            *stopped = true;
        return paths;
    }
    enum class State { Outside, InSpl, InHead, InBody };
    State state = State::Outside;
    PlaylistInput input(file, PlaylistInput::Content::Xml);
    QXmlStreamReader xml(&input);
    while (!xml.atEnd() && !xml.hasError()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (!input.tokenRead(xml))
            break;
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = xml.name();
            if (state == State::Outside && name == QLatin1String("spl")) {
                state = State::InSpl;
            } else if (state == State::InSpl && name == QLatin1String("head")) {
                state = State::InHead;
            } else if (state == State::InSpl && name == QLatin1String("body")) {
                state = State::InBody;
            } else if (state == State::InBody && name == QLatin1String("media")) {
                bool kept = true;
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("src")) {
                        paths.append(attribute.value().toString());
                        kept = kept && input.entryTaken(paths.constLast());
                    }
                }
                if (!kept)
                    break;
                if (goOn && paths.size() % 1024 == 0 && !paths.isEmpty() && !goOn(paths.size(), file.pos(), size)) {
                    if (stopped)
                        *stopped = true;
                    return paths;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringRef name = xml.name();
            if ((state == State::InHead && name == QLatin1String("head"))
                || (state == State::InBody && name == QLatin1String("body")))
                state = State::InSpl;
        }
    }
    // A file larger than any playlist is refused whole: what was read of it is no playlist either.
    if (input.refused()) {
        qDebug() << "TL playlist: refused:" << filePath << input.problem();
        if (error)
            *error = input.problem();
        return QStringList();
    }
    // A damaged file gives only the entries before the damage: whoever would write the list back
    // must know, or the entries after it are lost. An empty file is a new, empty playlist.
    if (xml.hasError() && size > 0 && error) {
        QString what = xml.errorString();
        if (what.endsWith(QLatin1Char('.')))
            what.chop(1);
        *error = QStringLiteral("it is damaged at line %1 (%2)").arg(xml.lineNumber()).arg(what);
    }
    return paths;
}

QString SplFile::withExtension(const QString& path)
{
    if (path.isEmpty())
        return path;
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (name.isEmpty() || (dot > 0 && dot < name.size() - 1))
        return path;
    return path + (dot > 0 ? QStringLiteral("spl") : QStringLiteral(".spl"));
}
