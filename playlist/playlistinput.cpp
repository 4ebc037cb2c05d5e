// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/playlistinput.h"

#include <QXmlStreamReader>

#include <algorithm>

using namespace playlistlimits;

namespace {

// Meters a playlist file's bytes to its reader. The reader pulls through readData, which adds to
// m_given and stops at m_allowedEnd; a piece reported through pieceRead or tokenRead moves that
// end forward. A limit that is passed fills m_problem, and that text is itself the refused state:
// nothing clears it, so the refusal is final.
const char kTooLarge[] = "; no playlist is that large";

} // namespace

bool PlaylistInput::isRefusal(const QString& problem)
{
    return problem.endsWith(QLatin1String(kTooLarge)) || XmlShapeScanner::isShapeProblem(problem);
}

PlaylistInput::PlaylistInput(QIODevice& file, Content content)
    : m_file(file)
{
    if (content == Content::Xml)
        m_shape = std::make_unique<XmlShapeScanner>();
    // Unbuffered, so that m_given counts what the reader asked for and not read-ahead by
    // QIODevice's own buffer.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void PlaylistInput::pieceRead()
{
    // With 10 MiB given so far, the next end is 14 MiB.
    if (!refused())
        m_allowedEnd = m_given + kMaxPieceBytes;
}

bool PlaylistInput::tokenRead(const QXmlStreamReader& xml)
{
    if (refused())
        return false;
    if (xml.tokenType() == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) {
        m_problem = XmlShapeScanner::entitiesProblem();
        return false;
    }
    pieceRead();
    return true;
}

bool PlaylistInput::entryTaken(const QString& entry)
{
    if (refused())
        return false;
    ++m_entries;
    m_entryChars += entry.size();
    // Entry 1,000,000 still passes; the next one is refused.
    if (m_entries > kMaxEntries)
        m_problem = QStringLiteral("it holds more than %1 entries").arg(kMaxEntries) + QLatin1String(kTooLarge);
    else if (m_entryChars > kMaxEntryChars)
        m_problem = QStringLiteral("its entries hold more than %1 MB of text").arg(kMaxEntryChars >> 20)
            + QLatin1String(kTooLarge);
    return !refused();
}

bool PlaylistInput::atEnd() const
{
    return refused() || m_file.atEnd();
}

qint64 PlaylistInput::readData(char* data, qint64 maxSize)
{
    if (refused())
        return 0;
    if (m_given >= m_allowedEnd) {
        // The reader wants more of a piece that is already as long as any may be.
        m_problem = QStringLiteral("it holds a single entry or run of text longer than %1 MB").arg(kMaxPieceBytes >> 20)
            + QLatin1String(kTooLarge);
        return 0;
    }
    // Cut to what the piece has left: 1 KiB before the end, a 16 KiB request gets at most 1 KiB.
    const qint64 n = m_file.read(data, std::min(maxSize, m_allowedEnd - m_given));
    if (n > 0) {
        m_given += n;
        // Bytes past a limit of the document's shape are not handed out at all.
        if (m_shape && !m_shape->feed(data, n)) {
            m_problem = m_shape->problem();
            return 0;
        }
    }
    return n;
}
