// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Follows the markup of an XML document as its bytes pass, before an XML reader parses them,
// and refuses a document whose shape no playlist has: elements nested deeper than kMaxDepth,
// an element with more than kMaxAttributes attributes, more than kMaxNamespaces namespace
// declarations in force at once, a document type that declares markup of its own, or an
// encoding whose bytes cannot be followed here. The XML reader keeps a record of every open
// element (about a hundred bytes each), compares each attribute of an element with every one
// before it, and looks namespace prefixes up through every declaration in force: counted here
// in one pass, with a few bytes of state per open element, those cost time and memory in
// proportion to the file, not to its square.
//
// The encoding is found as the XML reader finds it: from the first four bytes (a byte-order
// mark or the "<" of UTF-16 and UTF-32), then from the XML declaration's encoding, which must
// agree with them. UTF-8, UTF-16, UTF-32 and the single-byte encodings that keep ASCII as it
// is (Latin-1, the Windows code pages) are followed; any other (Shift_JIS, EBCDIC, UTF-7 ...)
// lets bytes that look like markup mean something else, and is refused.
class XmlShapeScanner
{
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttributes = 64;
    static constexpr int kMaxNamespaces = 64;

    // Takes the next bytes of the document; false once it passes a limit (problem() says which,
    // in words for the user: "it ..."). Bytes after that are not looked at.
    bool feed(const char* data, qint64 size);
    QString problem() const { return m_problem; }
    // Whether a reader's problem is one of this scanner's refusals.
    static bool isShapeProblem(const QString& problem);
    // The refusal of a document that declares entities of its own (which can multiply a few
    // bytes into gigabytes).
    static QString entitiesProblem();

private:
    enum class State {
        Text,
        Lt,            // after "<"
        StartName,     // the name of a start tag
        InTag,         // between attributes
        AttrName,
        AfterAttrName,
        AfterEq,
        Value,
        EmptyClose,    // after "/" in a start tag
        EndTag,
        Bang,          // after "<!"
        Skip,          // a comment, CDATA section or processing instruction, up to its terminator
        Doctype,
        DoctypeQuote,
        Subset,        // the document type's internal subset
        SubsetLt,
        SubsetBang,
        SubsetWord,
    };

    void decideEncoding();
    void unit(uchar byte);
    void step(char32_t c);
    void startSkip(const char* terminator, State after);
    void beginAttribute(char32_t c);
    void endAttributeName();
    void openElement();
    void closeEmptyElement();
    void closeElement();
    void declaration();
    void refuse(const QString& problem);

    QString m_problem;
    // The encoding: bytes per character and their order, once the first four bytes are known.
    QByteArray m_head;
    bool m_decided = false;
    int m_width = 1;
    bool m_bigEndian = false;
    int m_initialMib = 106;
    quint32 m_unit = 0;
    int m_unitBytes = 0;

    State m_state = State::Text;
    State m_afterSkip = State::Text;
    const char* m_terminator = nullptr;
    int m_matched = 0;
    char32_t m_quote = 0;
    QByteArray m_word;         // "<!" keyword, attribute name start (ASCII, bounded)
    int m_wordLength = 0;
    bool m_anyMarkup = false;  // an element, comment or declaration has been seen
    bool m_inDeclaration = false;
    QByteArray m_declaration;  // the XML declaration's text (bounded)

    int m_depth = 0;
    int m_attributes = 0;      // of the start tag being read
    int m_elementNamespaces = 0;
    int m_namespaces = 0;      // declarations in force
    std::vector<int> m_openNamespaces; // declarations of each open element
};
