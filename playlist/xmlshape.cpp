// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/xmlshape.h"

#include <QRegularExpression>
#include <QTextCodec>

#include <cstring>

namespace {

// Runs a character-by-character state machine over the raw bytes of an XML document and stops at
// the first thing it refuses. feed() holds back four bytes so that decideEncoding() can settle the
// character width and byte order, unit() joins bytes into characters, and step() moves between
// states and calls the element and attribute helpers that keep the counts. The state lives in
// members, so the document may arrive in pieces of any size. Each refusal is built from the texts
// below, by which isShapeProblem() later recognises it.
const char kTooDeep[] = "; no playlist is nested that deep";
const char kTooManyAttributes[] = "; no playlist element has that many";
const char kTooManyNamespaces[] = "; no playlist declares that many";
const char kOwnMarkup[] = "it declares markup of its own, which no playlist uses";
const char kEntities[] = "it declares entities of its own, which no playlist uses";
const char kEncoding[] = ", which no playlist is written in";
const char kEncodingMismatch[] = "; a playlist is written in the encoding it declares";

// The longest keyword, attribute name start or XML declaration kept.
constexpr int kMaxWord = 16;
constexpr int kMaxDeclaration = 256;

bool isSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the codec reads every byte below 0x80 as that ASCII character, alone and in every
// company: no multi-byte sequences, no shifts ("ESC $ B", "+...-", "~{").
bool keepsAscii(QTextCodec* codec)
{
    // Holds each byte value once, in rising order. A codec that joins bytes into one character
    // returns a length other than 256, and the upper 128 values may decode to anything.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString decoded = codec->toUnicode(all);
    if (decoded.size() != 256)
        return false;
    for (int i = 0; i < 128; ++i) {
        if (decoded.at(i).unicode() != i)
            return false;
    }
    // In the table above a byte is followed only by its successor, so no escape sequence forms
    // there. This string puts "<" and ">" between shift sequences, and "+AD4-" is ">" in UTF-7; a
    // codec that acts on one of them does not give the same text back.
    const QByteArray shifts("\x1b$B<>\x1b(B+AD4-~{<>~}\x0e<>\x0f");
    return codec->toUnicode(shifts) == QLatin1String(shifts);
}

} // namespace

// Most refusals begin with a number or an encoding name, so they are recognised by their fixed
// ending; the two fixed messages are compared whole. An empty problem gives false. A new refusal
// text has to be added here as well.
bool XmlShapeScanner::isShapeProblem(const QString& problem)
{
    return problem.endsWith(QLatin1String(kTooDeep)) || problem.endsWith(QLatin1String(kTooManyAttributes))
        || problem.endsWith(QLatin1String(kTooManyNamespaces)) || problem == QLatin1String(kOwnMarkup)
        || problem == QLatin1String(kEntities) || problem.endsWith(QLatin1String(kEncoding))
        || problem.endsWith(QLatin1String(kEncodingMismatch));
}

QString XmlShapeScanner::entitiesProblem()
{
    return QLatin1String(kEntities);
}

// The first refusal stays. One character can lead to two, as when the ">" that ends a namespace
// name also opens an element that is too deep.
void XmlShapeScanner::refuse(const QString& problem)
{
    if (m_problem.isEmpty())
        m_problem = problem;
}

bool XmlShapeScanner::feed(const char* data, qint64 size)
{
    // The problem is tested before each byte, so a call made after a refusal reads nothing and
    // returns false again.
    for (qint64 i = 0; i < size && m_problem.isEmpty(); ++i) {
        if (m_decided) {
            unit(uchar(data[i]));
            continue;
        }
        m_head.append(data[i]);
        // A document that ends before its fourth byte stays in m_head and is never stepped
        // through; feed() returns true for it.
        if (m_head.size() < 4)
            continue;
        decideEncoding();
        m_decided = true;
        // The held bytes are markup too, for instance "<?xm", so they go through unit() once the
        // width is known. A byte-order mark among them arrives in the Text state, which passes
        // over everything but "<".
        for (const char b : qAsConst(m_head))
            unit(uchar(b));
        m_head.clear();
    }
    return m_problem.isEmpty();
}

// The four-byte patterns are tested before the two-byte ones because they share beginnings: ff fe
// 00 00 would otherwise be taken for the two-byte mark ff fe, and 3c 00 00 00 for 3c 00. When
// nothing matches, the member defaults stay: one byte per character and MIB 106.
void XmlShapeScanner::decideEncoding()
{
    // As the XML reader decides before it reads the declaration.
    const auto b = [this](int i) { return uchar(m_head.at(i)); };
    if (b(0) == 0 && b(1) == 0 && b(2) == 0xfe && b(3) == 0xff) {
        m_width = 4, m_bigEndian = true, m_initialMib = 1017;
    } else if (b(0) == 0xff && b(1) == 0xfe && b(2) == 0 && b(3) == 0) {
        m_width = 4, m_bigEndian = false, m_initialMib = 1017;
    } else if (b(0) == 0x3c && b(1) == 0 && b(2) == 0 && b(3) == 0) {
        m_width = 4, m_bigEndian = false, m_initialMib = 1019;
    } else if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == 0x3c) {
        m_width = 4, m_bigEndian = true, m_initialMib = 1018;
    } else if (b(0) == 0xfe && b(1) == 0xff) {
        m_width = 2, m_bigEndian = true, m_initialMib = 1015;
    } else if (b(0) == 0xff && b(1) == 0xfe) {
        m_width = 2, m_bigEndian = false, m_initialMib = 1015;
    } else if (b(0) == 0x3c && b(1) == 0) {
        m_width = 2, m_bigEndian = false, m_initialMib = 1014;
    } else if (b(0) == 0 && b(1) == 0x3c) {
        m_width = 2, m_bigEndian = true, m_initialMib = 1013;
    }
}

// Bytes of a multi-byte UTF-8 character and the halves of a UTF-16 surrogate pair reach step() one
// by one. They are all 0x80 or above, so none can equal a markup character.
void XmlShapeScanner::unit(uchar byte)
{
    if (m_width == 1) {
        step(byte);
        return;
    }
    // Both orders give the same character: 00 3c shifts up to 0x3c, and 3c 00 places 0x3c in the
    // low byte and 0 above it.
    if (m_bigEndian)
        m_unit = (m_unit << 8) | byte;
    else
        m_unit |= quint32(byte) << (8 * m_unitBytes);
    // An unfinished character waits in m_unit, so a piece passed to feed() may end in the middle
    // of one.
    if (++m_unitBytes < m_width)
        return;
    const quint32 c = m_unit;
    m_unit = 0;
    m_unitBytes = 0;
    step(c);
}

// Keeps the pointer, not a copy, so the terminator must outlive the skip; the callers pass string
// literals.
void XmlShapeScanner::startSkip(const char* terminator, State after)
{
    m_terminator = terminator;
    m_matched = 0;
    m_afterSkip = after;
    m_state = State::Skip;
}

// Takes the first character of a name, which is already part of it. The 65th attribute of a start
// tag is refused before its name is read.
void XmlShapeScanner::beginAttribute(char32_t c)
{
    if (++m_attributes > kMaxAttributes) {
        refuse(QStringLiteral("it holds an element with more than %1 attributes").arg(kMaxAttributes)
            + QLatin1String(kTooManyAttributes));
        return;
    }
    m_word.clear();
    m_word.append(c < 0x80 ? char(c) : '?');
    m_wordLength = 1;
    m_state = State::AttrName;
}

// m_word is cut at kMaxWord characters while m_wordLength counts them all. "xmlns:a" has length 7
// and counts; a bare "xmlns:" has 6 and does not, nor does "xmlnsfoo".
void XmlShapeScanner::endAttributeName()
{
    // "xmlns" and "xmlns:prefix" declare a namespace for the element and all inside it.
    if (m_word == "xmlns" || (m_word.startsWith("xmlns:") && m_wordLength > 6)) {
        // Counted per element as well as in total, so that closing the element can take back
        // exactly what it declared.
        ++m_elementNamespaces;
        if (++m_namespaces > kMaxNamespaces)
            refuse(QStringLiteral("it declares more than %1 namespaces at once").arg(kMaxNamespaces)
                + QLatin1String(kTooManyNamespaces));
    }
}

// Runs at the ">" of a start tag, when its declarations are all counted. Each level of m_depth has
// one entry in m_openNamespaces, which closeElement() relies on; the 257th level is refused before
// its entry is pushed.
void XmlShapeScanner::openElement()
{
    m_anyMarkup = true;
    if (++m_depth > kMaxDepth) {
        refuse(QStringLiteral("it nests elements more than %1 deep").arg(kMaxDepth) + QLatin1String(kTooDeep));
        return;
    }
    m_openNamespaces.push_back(m_elementNamespaces);
    m_attributes = 0;
    m_elementNamespaces = 0;
    m_state = State::Text;
}

// An element such as "<a/>" never enters m_depth or m_openNamespaces, so its declarations go out
// of force here.
void XmlShapeScanner::closeEmptyElement()
{
    m_anyMarkup = true;
    m_namespaces -= m_elementNamespaces;
    m_attributes = 0;
    m_elementNamespaces = 0;
    m_state = State::Text;
}

// Names are not compared. An end tag with nothing open is passed over, which keeps back() and
// pop_back() off an empty vector.
void XmlShapeScanner::closeElement()
{
    if (m_depth > 0) {
        --m_depth;
        m_namespaces -= m_openNamespaces.back();
        m_openNamespaces.pop_back();
    }
    m_state = State::Text;
}

// Gets the text after "<?", terminator included. The pattern wants white space after "xml", so
// another instruction such as "<?xml-stylesheet" does not match.
void XmlShapeScanner::declaration()
{
    static const QRegularExpression encoding(QStringLiteral("^xml\\s.*encoding\\s*=\\s*([\"'])([^\"']*)\\1"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(m_declaration));
    // With no encoding declared, the choice made from the first four bytes stands.
    if (!match.hasMatch())
        return;
    const QString name = match.captured(2);
    QTextCodec* codec = QTextCodec::codecForName(name.toLatin1());
    if (!codec)
        return; // the XML reader refuses it itself
    const int mib = codec->mibEnum();
    if (mib == m_initialMib)
        return; // the reader goes on with the codec it has
    int width = 1;
    bool bigEndian = false;
    switch (mib) {
    case 1013: width = 2, bigEndian = true; break;
    case 1014: width = 2; break;
    case 1018: width = 4, bigEndian = true; break;
    case 1019: width = 4; break;
    case 1015:
    case 1017:
        // Read on without a byte-order mark, in an order this scanner cannot know.
        width = 0;
        break;
    default:
        // MIB 106 skips the test: the multi-byte sequences of UTF-8 use only bytes from 0x80 up.
        // Other codecs that reach this branch must keep ASCII.
        if (mib != 106 && !keepsAscii(codec)) {
            refuse(QStringLiteral("it is written in the encoding %1").arg(name) + QLatin1String(kEncoding));
            return;
        }
    }
    // A width of 0 equals no m_width, so it is always refused here. A document that begins 3c 00
    // and declares UTF-16 takes this path, while one that begins ff fe already has MIB 1015 and
    // returned above.
    if (width != m_width || (width > 1 && bigEndian != m_bigEndian))
        refuse(QStringLiteral("it declares the encoding %1 but is not written in it").arg(name)
            + QLatin1String(kEncodingMismatch));
}

// Takes one character. Where a character ends one state and also matters to the next, the branch
// changes the state and calls step() again with it; the states entered that way, InTag and
// Doctype, do not call step() themselves, so the nesting stops at one.
void XmlShapeScanner::step(char32_t c)
{
    switch (m_state) {
    case State::Text:
        if (c == '<')
            m_state = State::Lt;
        return;
    case State::Lt:
        if (c == '/') {
            m_state = State::EndTag;
        } else if (c == '?') {
            // The XML declaration comes first; its encoding is read.
            m_inDeclaration = !m_anyMarkup;
            // Set after m_inDeclaration is derived from it, so only an instruction that precedes
            // all other markup is read as the declaration.
            m_anyMarkup = true;
            m_declaration.clear();
            startSkip("?>", State::Text);
        } else if (c == '!') {
            m_anyMarkup = true;
            m_word.clear();
            m_state = State::Bang;
        } else {
            m_attributes = 0;
            m_elementNamespaces = 0;
            m_state = State::StartName;
        }
        return;
    case State::StartName:
        if (isSpace(c))
            m_state = State::InTag;
        else if (c == '>')
            openElement();
        else if (c == '/')
            m_state = State::EmptyClose;
        return;
    case State::InTag:
        if (isSpace(c))
            return;
        if (c == '>')
            openElement();
        else if (c == '/')
            m_state = State::EmptyClose;
        else if (c == '"' || c == '\'')
            m_quote = c, m_state = State::Value;
        else if (c == '=')
            m_state = State::AfterEq;
        else
            beginAttribute(c);
        return;
    case State::AttrName:
        if (c == '=' || isSpace(c) || c == '>' || c == '/') {
            // Must come before the character is handled: a ">" stepped through InTag opens the
            // element, which stores the namespace count.
            endAttributeName();
            if (c == '=')
                m_state = State::AfterEq;
            else if (isSpace(c))
                m_state = State::AfterAttrName;
            else
                m_state = State::InTag, step(c);
        } else {
            if (m_word.size() < kMaxWord)
                m_word.append(c < 0x80 ? char(c) : '?');
            ++m_wordLength;
        }
        return;
    case State::AfterAttrName:
        if (c == '=')
            m_state = State::AfterEq;
        else if (!isSpace(c))
            m_state = State::InTag, step(c);
        return;
    case State::AfterEq:
        if (c == '"' || c == '\'')
            m_quote = c, m_state = State::Value;
        else if (!isSpace(c))
            m_state = State::InTag, step(c);
        return;
    case State::Value:
        // Only the quote that opened the value ends it, so ">", "/" and the other quote inside are
        // plain text.
        if (c == m_quote)
            m_state = State::InTag;
        return;
    case State::EmptyClose:
        if (c == '>')
            closeEmptyElement();
        else
            m_state = State::InTag, step(c);
        return;
    case State::EndTag:
        if (c == '>')
            closeElement();
        return;
    case State::Bang:
        // "<!--" a comment, "<![CDATA[" a section of text, "<!DOCTYPE" the document type.
        if (m_word.isEmpty() && c == '-') {
            m_word.append('-');
        } else if (m_word == "-") {
            if (c == '-')
                startSkip("-->", State::Text);
            else
                m_state = State::Text; // damaged: the XML reader stops there
        } else if (c == '[' && (m_word.isEmpty() || m_word == "[CDATA")) {
            m_word.append('[');
            if (m_word == "[CDATA[")
                startSkip("]]>", State::Text);
        } else if (m_word.startsWith('[') && m_word.size() < 7 && c < 0x80) {
            m_word.append(char(c));
        } else {
            // The "D" of "<!DOCTYPE" arrives here. The character is stepped again because a quote,
            // "[" or ">" has a meaning in the Doctype state.
            m_state = State::Doctype;
            step(c);
        }
        return;
    case State::Skip: {
        if (m_inDeclaration && m_declaration.size() < kMaxDeclaration)
            m_declaration.append(c < 0x80 ? char(c) : '?');
        const int length = int(std::strlen(m_terminator));
        // With "-->" and the text "--->", two dashes bring m_matched to 2, the third keeps it
        // there, and ">" completes the match.
        if (c == char32_t(uchar(m_terminator[m_matched]))) {
            if (++m_matched == length) {
                m_state = m_afterSkip;
                if (m_inDeclaration) {
                    m_inDeclaration = false;
                    declaration();
                }
            }
        } else if (c != char32_t(uchar(m_terminator[0]))) {
            // Every terminator ("?>", "-->", "]]>") repeats its first character up to its last,
            // so a repeat of it keeps what has matched.
            m_matched = 0;
        }
        return;
    }
    case State::Doctype:
        // Quoted identifiers may hold "[" or ">", which must not open the subset or end the
        // document type.
        if (c == '"' || c == '\'')
            m_quote = c, m_state = State::DoctypeQuote;
        else if (c == '[')
            m_state = State::Subset;
        else if (c == '>')
            m_state = State::Text;
        return;
    case State::DoctypeQuote:
        if (c == m_quote)
            m_state = State::Doctype;
        return;
    case State::Subset:
        // Comments and processing instructions are the markup let through in the subset; each
        // returns here after its terminator.
        if (c == '<')
            m_state = State::SubsetLt;
        else if (c == ']')
            m_state = State::Doctype;
        else if (c == '%')
            refuse(QLatin1String(kOwnMarkup)); // a parameter entity
        return;
    case State::SubsetLt:
        if (c == '!')
            m_word.clear(), m_state = State::SubsetBang;
        else if (c == '?')
            startSkip("?>", State::Subset);
        else
            m_state = State::Subset;
        return;
    case State::SubsetBang:
        if (m_word.isEmpty() && c == '-') {
            m_word.append('-');
        } else if (m_word == "-") {
            if (c == '-')
                startSkip("-->", State::Subset);
            else
                refuse(QLatin1String(kOwnMarkup));
        } else {
            m_word.append(c < 0x80 ? char(c) : '?');
            m_state = State::SubsetWord;
        }
        return;
    case State::SubsetWord:
        // Entities (which can multiply a few bytes into gigabytes) and attribute defaults
        // (which every element of the name is checked against): no playlist declares any.
        if (c >= 'A' && c <= 'Z' && m_word.size() < kMaxWord) {
            m_word.append(char(c));
        } else {
            // Reached at the first character that is not a capital, or when the word is full. The
            // space after "<!ENTITY" gives the entity refusal before the entity's name or value is
            // read, and "<!ELEMENT" gives the general one.
            refuse(QLatin1String(m_word == "ENTITY" ? kEntities : kOwnMarkup));
        }
        return;
    }
}
