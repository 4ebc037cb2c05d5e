// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/jsonparser.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

namespace QtJson {

namespace {

// The formats dates and date-times are written in (process-wide, empty at start); an empty
// format writes Qt's default text form.
QString dateTimeFormat;
QString dateFormat;

QByteArray escaped(const QString& s)
{
    QString t = s;
    // Backslashes have to be doubled first. Done later, this would also double the ones the other
    // replacements add, turning an escaped quote into an escaped backslash followed by a bare
    // quote.
    t.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    t.replace(QLatin1String("\""), QLatin1String("\\\""));
    t.replace(QLatin1String("\b"), QLatin1String("\\b"));
    t.replace(QLatin1String("\f"), QLatin1String("\\f"));
    t.replace(QLatin1String("\n"), QLatin1String("\\n"));
    t.replace(QLatin1String("\r"), QLatin1String("\\r"));
    t.replace(QLatin1String("\t"), QLatin1String("\\t"));
    return '"' + t.toUtf8() + '"';
}

// Appends to out as it walks the value and calls itself for nested ones. On false, out may hold
// half-written text, which serialize throws away.
bool write(const QVariant& v, QByteArray& out)
{
    // The order of the tests matters. Strings, doubles and booleans can also be converted to
    // qlonglong, so they have to be caught before the general integer branch, or text such as
    // "abc" would be written as a number.
    const int type = v.userType();
    if (!v.isValid()) {
        out += "null";
    } else if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        // A string list is converted to a variant list, so both types share one loop.
        const QVariantList list = v.toList();
        out += '[';
        for (int i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            if (!write(list.at(i), out))
                return false;
        }
        out += ']';
    } else if (type == QMetaType::QVariantHash || type == QMetaType::QVariantMap) {
        out += '{';
        bool first = true;
        // Shared by the hash and map loops. It captures first by reference, so the comma is left
        // out before the first pair only.
        auto pair = [&](const QString& key, const QVariant& value) {
            if (!first)
                out += ',';
            first = false;
            out += escaped(key) + ':';
            return write(value, out);
        };
        // A hash is walked in its own unspecified order, while a map comes out sorted by key.
        if (type == QMetaType::QVariantHash) {
            const QVariantHash h = v.toHash();
            for (auto it = h.cbegin(); it != h.cend(); ++it) {
                if (!pair(it.key(), it.value()))
                    return false;
            }
        } else {
            const QVariantMap m = v.toMap();
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                if (!pair(it.key(), it.value()))
                    return false;
            }
        }
        out += '}';
    } else if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        out += escaped(v.toString());
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        // Six significant digits: 0.1234567 is written as 0.123457.
        QByteArray n = QByteArray::number(v.toDouble(), 'g', 6);
        // A whole number such as 3.0 comes out of the conversion as "3". The added ".0" keeps it a
        // double when read back, because the reader chooses the type by looking for a dot.
        if (!n.contains('.') && !n.contains('e'))
            n += ".0";
        out += n;
    } else if (type == QMetaType::Bool) {
        out += v.toBool() ? "true" : "false";
    } else if (type == QMetaType::ULongLong) {
        // Has its own branch because values above 9223372036854775807 do not fit the signed
        // conversion used for the other integers.
        out += QByteArray::number(v.toULongLong());
    } else if (v.canConvert<qlonglong>() && type != QMetaType::QDateTime && type != QMetaType::QDate) {
        // The two date types are kept out of this branch so that they reach the ones that write
        // them as text.
        out += QByteArray::number(v.toLongLong());
    } else if (type == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        out += escaped(dateTimeFormat.isEmpty() ? dt.toString() : dt.toString(dateTimeFormat));
    } else if (type == QMetaType::QDate) {
        const QDate d = v.toDate();
        out += escaped(dateFormat.isEmpty() ? d.toString() : d.toString(dateFormat));
    } else if (v.canConvert<QString>()) {
        out += escaped(v.toString());
    } else {
        // A type with no text form fails the whole document, because each enclosing list or map
        // returns false as well.
        return false;
    }
    return true;
}

// A recursive-descent reader over the text; every failure clears `ok`.
class Reader
{
public:
    // Keeps a reference to the text, not a copy, so the string has to outlive the reader.
    explicit Reader(const QString& text)
        : m_t(text)
    { }

    // Picks the rule from the first character after blanks. Nested values come back here through
    // object and array, with m_i as the shared read position.
    QVariant value()
    {
        skipBlanks();
        if (m_i >= m_t.size())
            return fail();
        const QChar c = m_t.at(m_i);
        if (c == QLatin1Char('{'))
            return object();
        if (c == QLatin1Char('['))
            return array();
        if (c == QLatin1Char('"'))
            return string();
        if (c == QLatin1Char('-') || c.isDigit())
            return number();
        // midRef returns a shorter piece near the end of the text, which simply does not match, so
        // no length check is needed.
        if (m_t.midRef(m_i, 4) == QLatin1String("true")) {
            m_i += 4;
            return true;
        }
        if (m_t.midRef(m_i, 5) == QLatin1String("false")) {
            m_i += 5;
            return false;
        }
        if (m_t.midRef(m_i, 4) == QLatin1String("null")) {
            m_i += 4;
            // An invalid QVariant is also what fail returns; only ok tells a null in the text from
            // an error.
            return QVariant();
        }
        return fail();
    }

    bool ok = true;

private:
    // Nothing sets ok back to true, so an error deep inside is still seen by each caller on the
    // way out.
    QVariant fail()
    {
        ok = false;
        return QVariant();
    }

    // May stop at the end of the text, so callers check m_i before they read a character.
    void skipBlanks()
    {
        while (m_i < m_t.size()) {
            const QChar c = m_t.at(m_i);
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                break;
            ++m_i;
        }
    }

    // For {"a":1} the loop reads the key, steps over the colon, reads the value and returns at the
    // brace. An error inside drops the pairs read so far and gives an empty map.
    QVariant object()
    {
        ++m_i; // '{'
        QVariantMap map;
        for (;;) {
            skipBlanks();
            if (m_i >= m_t.size()) {
                ok = false;
                return QVariantMap();
            }
            const QChar c = m_t.at(m_i);
            // Commas are skipped wherever a key could start, so a trailing one before the brace is
            // accepted.
            if (c == QLatin1Char(',')) {
                ++m_i;
                continue;
            }
            if (c == QLatin1Char('}')) {
                ++m_i;
                return map;
            }
            const QVariant key = string();
            skipBlanks();
            // Covers a key that failed, a text that ends after the key and a missing colon.
            if (!ok || m_i >= m_t.size() || m_t.at(m_i) != QLatin1Char(':')) {
                ok = false;
                return QVariantMap();
            }
            ++m_i;
            const QVariant v = value();
            if (!ok)
                return QVariantMap();
            // A repeated key replaces the earlier value, so the last one wins.
            map.insert(key.toString(), v);
        }
    }

    QVariant array()
    {
        ++m_i; // '['
        QVariantList list;
        for (;;) {
            skipBlanks();
            if (m_i >= m_t.size()) {
                ok = false;
                return QVariantList();
            }
            const QChar c = m_t.at(m_i);
            if (c == QLatin1Char(',')) {
                ++m_i;
                continue;
            }
            if (c == QLatin1Char(']')) {
                ++m_i;
                return list;
            }
            // Elements may be of any kind, including further arrays and objects; a failure in one
            // discards the whole list.
            const QVariant v = value();
            if (!ok)
                return QVariantList();
            list.append(v);
        }
    }

    QVariant string()
    {
        ++m_i; // the opening quote (whatever character stands there)
        QString s;
        while (m_i < m_t.size()) {
            // The position moves past the character at once, so on the closing quote the reader
            // already stands behind the string.
            const QChar c = m_t.at(m_i++);
            if (c == QLatin1Char('"'))
                return s;
            if (c != QLatin1Char('\\')) {
                s += c;
                continue;
            }
            // A backslash as the last character. This break leaves the while loop and ends in
            // fail, unlike those in the switch, which go on with the next character.
            if (m_i >= m_t.size())
                break;
            const QChar e = m_t.at(m_i++);
            switch (e.unicode()) {
            case '"':
                s += QLatin1Char('"');
                break;
            case '\\':
                s += QLatin1Char('\\');
                break;
            case '/':
                s += QLatin1Char('/');
                break;
            case 'b':
                s += QLatin1Char('\b');
                break;
            case 'f':
                s += QLatin1Char('\f');
                break;
            case 'n':
                s += QLatin1Char('\n');
                break;
            case 'r':
                s += QLatin1Char('\r');
                break;
            case 't':
                s += QLatin1Char('\t');
                break;
            case 'u': {
                // m_i already stands on the first hex digit, so four more characters have to be
                // present.
                if (m_i + 4 > m_t.size())
                    return fail();
                bool hexOk = false;
                const ushort code = m_t.midRef(m_i, 4).toUShort(&hexOk, 16);
                if (!hexOk)
                    return fail();
                s += QChar(code);
                m_i += 4;
                break;
            }
            default:
                break; // other escapes are dropped
            }
        }
        return fail();
    }

    // Gathers the run of number characters, then lets its form choose the type: 42 becomes uint,
    // 5000000000 qulonglong, -5 int, -3000000000 qlonglong and 2.5 double. A run that does not
    // convert, such as 1-2, is returned as a string and leaves ok set.
    QVariant number()
    {
        static const QString kChars = QStringLiteral("0123456789+-.eE");
        const int start = m_i;
        while (m_i < m_t.size() && kChars.contains(m_t.at(m_i)))
            ++m_i;
        const QString run = m_t.mid(start, m_i - start);
        bool numOk = false;
        if (run.contains(QLatin1Char('.'))) {
            const double d = run.toDouble(&numOk);
            return numOk ? QVariant(d) : QVariant(run);
        }
        if (!run.startsWith(QLatin1Char('-'))) {
            const uint u = run.toUInt(&numOk);
            if (numOk)
                return u;
            const qulonglong ull = run.toULongLong(&numOk);
            return numOk ? QVariant(ull) : QVariant(run);
        }
        const int i = run.toInt(&numOk);
        if (numOk)
            return i;
        const qlonglong ll = run.toLongLong(&numOk);
        return numOk ? QVariant(ll) : QVariant(run);
    }

    const QString& m_t;
    int m_i = 0;
};

} // namespace

// Drops the flag, but failure can still be told: each value that can be written yields at least
// one byte, so an empty result means an error.
QByteArray serialize(const QVariant& data)
{
    bool ok;
    return serialize(data, ok);
}

QByteArray serialize(const QVariant& data, bool& success)
{
    QByteArray out;
    success = write(data, out);
    // Discards whatever was written before the type that could not be converted.
    if (!success)
        return QByteArray();
    return out;
}

QString serializeStr(const QVariant& data)
{
    bool ok;
    return serializeStr(data, ok);
}

QString serializeStr(const QVariant& data, bool& success)
{
    const QByteArray b = serialize(data, success);
    const int nul = b.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? b : b.left(nul));
}

QVariant parse(const QString& json)
{
    bool ok;
    return parse(json, ok);
}

QVariant parse(const QString& json, bool& success)
{
    success = true;
    // A null string counts as success with an invalid result, while an empty but non-null one goes
    // to the reader and fails there.
    if (json.isNull())
        return QVariant();
    Reader r(json);
    const QVariant v = r.value();
    // Callers should test this rather than the value: the text "{" returns an empty map, not an
    // invalid variant, along with false.
    success = r.ok;
    return v;
}

// Rebuilds maps level by level and turns hashes into maps, so the result has sorted keys. List
// elements are taken as they are, so a hash inside a list stays a hash.
QVariant clone(const QVariant& data)
{
    const int type = data.userType();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        QVariantMap out;
        if (type == QMetaType::QVariantHash) {
            const QVariantHash h = data.toHash();
            for (auto it = h.cbegin(); it != h.cend(); ++it)
                out.insert(it.key(), clone(it.value()));
        } else {
            const QVariantMap m = data.toMap();
            for (auto it = m.cbegin(); it != m.cend(); ++it)
                out.insert(it.key(), clone(it.value()));
        }
        return out;
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return data.toList();
    return data;
}

void insert(QVariant& v, const QString& key, const QVariant& value)
{
    // Anything other than a QVariantMap, a hash included, is replaced by an empty map, and its
    // former content is gone.
    if (v.userType() != QMetaType::QVariantMap)
        v = QVariantMap();
    // toMap returns a copy, so the changed map has to be stored back into v.
    QVariantMap m = v.toMap();
    m.insert(key, clone(value));
    v = m;
}

void append(QVariant& v, const QVariant& value)
{
    // A QStringList does not count as a variant list here and is replaced by an empty one too.
    if (v.userType() != QMetaType::QVariantList)
        v = QVariantList();
    QVariantList l = v.toList();
    // The value goes in as given, without the hash-to-map conversion that insert gets from clone.
    l.append(value);
    v = l;
}

// Takes effect for later serialize calls in the whole process. The variable has no lock, so it
// should not be set while another thread is writing.
void setDateTimeFormat(const QString& format)
{
    dateTimeFormat = format;
}

void setDateFormat(const QString& format)
{
    dateFormat = format;
}

QString getDateTimeFormat()
{
    return dateTimeFormat;
}

QString getDateFormat()
{
    return dateFormat;
}

} // namespace QtJson
