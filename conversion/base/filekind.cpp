// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/filekind.h"

#include <QCoreApplication>
#include <QFileInfo>

QString fileKindPhrase(const QString& path)
{
    const QString kind = QFileInfo(path).suffix().toUpper();
    if (kind.isEmpty())
        return QString();
    // "an" before a vowel sound: a vowel letter, or a letter whose name begins with one in a
    // kind that is spelled out letter by letter (one with a digit or without a vowel: M3U, MKV).
    static const QString vowels = QStringLiteral("AEIOU");
    bool spelled = true;
    for (const QChar c : kind) {
        if (c.isDigit()) {
            spelled = true;
            break;
        }
        if (vowels.contains(c))
            spelled = false;
    }
    const QChar first = kind.at(0);
    const bool an = vowels.contains(first) || (spelled && QStringLiteral("FHLMNRSX").contains(first));
    return an ? QCoreApplication::translate("FileKind", "an %1 file").arg(kind)
              : QCoreApplication::translate("FileKind", "a %1 file").arg(kind);
}
