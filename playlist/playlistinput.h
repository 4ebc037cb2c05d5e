// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlist/xmlshape.h"

#include <QIODevice>
#include <QString>

#include <memory>

class QXmlStreamReader;

// What a playlist reader holds in memory at most. Every reader of a playlist file (our own, a
// foreign one, an import's source) keeps to these limits and refuses a file that needs more,
// so that no file, however large or however made, can exhaust the program's memory.
namespace playlistlimits {

// The longest piece of a playlist read at once: one path, one name, one run of blanks between
// two entries. No path comes near it (the system's own limit is 4096 bytes).
constexpr qint64 kMaxPieceBytes = qint64(4) << 20;
// The most entries a playlist holds, and the most text all their paths hold together
// (64 Mi characters take 128 MiB).
constexpr int kMaxEntries = 1000000;
constexpr qint64 kMaxEntryChars = qint64(64) << 20;

} // namespace playlistlimits

// A playlist file as a reader takes it: the file's bytes, handed out only as far as the limits
// allow. A reader calls pieceRead after each piece it has taken (an XML token, a line) and
// entryTaken for each entry it keeps; once a limit is passed the input gives no more bytes and
// problem() says why, in words for the user ("it holds ..."). An XML document's bytes also pass
// an XmlShapeScanner before they are handed out, so that its nesting, attributes and
// declarations are bounded before the XML reader spends memory or time on them.
class PlaylistInput : public QIODevice
{
public:
    enum class Content { Text, Xml };

    // file is opened by the caller and outlives this.
    explicit PlaylistInput(QIODevice& file, Content content = Content::Text);

    // A piece has been read whole: the next may be up to kMaxPieceBytes long.
    void pieceRead();
    // The same for an XML reader after each token; a document that declares entities of its
    // own (which can multiply a few bytes into gigabytes) is refused here.
    bool tokenRead(const QXmlStreamReader& xml);
    // Counts an entry kept; false once the entries pass their limits.
    bool entryTaken(const QString& entry);

    // Why the reading stopped short of the file's end; empty while the limits are kept.
    QString problem() const { return m_problem; }
    bool refused() const { return !m_problem.isEmpty(); }
    // Whether a reader's problem is one of these refusals (not damage, not a failed open).
    static bool isRefusal(const QString& problem);

    bool isSequential() const override { return true; }
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_file;
    qint64 m_given = 0;
    qint64 m_allowedEnd = playlistlimits::kMaxPieceBytes;
    int m_entries = 0;
    qint64 m_entryChars = 0;
    QString m_problem;
    std::unique_ptr<XmlShapeScanner> m_shape;
};
