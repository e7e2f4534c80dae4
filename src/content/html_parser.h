#pragma once

#include <QList>
#include <QString>

namespace vx {

// Remote HTML read token by token, the way a browser's tokenizer splits it, in one pass over the
// text (no backtracking, whatever the input):
//
//   HtmlTokenizer(html).next(token)   start tags, end tags and text, in order; false at the end
//   decodeHtmlEntities(text)          character references made into the characters they name
//   isKnownHtmlEntity(name)           whether decodeHtmlEntities knows that named reference
//
// Comments, "<!...>" and "<?...>" are skipped. A "<" that opens no tag is text, and so is a tag
// left unfinished at the end: what follows it is never read as markup. The content of script,
// style and the other raw-text elements is one text token up to their own end tag. Text and
// attribute values come decoded; attribute names come as written, in lower case.

struct HtmlAttribute
{
    QString name;
    QString value;
};

struct HtmlToken
{
    enum class Kind { StartTag, EndTag, Text };
    Kind kind = Kind::Text;
    QString name;                     // tags: lower case; raw text: its element
    QList<HtmlAttribute> attributes;  // start tags: the first of each name, the first 32 names
    bool selfClosing = false;         // start tags written "<x ... />"
    QString text;                     // text, decoded (raw-text elements: as written)
    bool raw = false;                 // text of a raw-text element (script, style, ...)
};

class HtmlTokenizer
{
public:
    explicit HtmlTokenizer(const QString &html) : m_html(html) {}

    bool next(HtmlToken &token);

private:
    bool readTag(HtmlToken &token);
    bool readComment();
    void readRawText(HtmlToken &token);

    const QString &m_html;
    qsizetype m_at = 0;
    QString m_rawUntil;   // the raw-text element whose content comes next
};

QString decodeHtmlEntities(const QString &text);
bool isKnownHtmlEntity(const QString &name);

// An attribute's value, or an empty text.
QString htmlAttribute(const QList<HtmlAttribute> &attributes, const QString &name);

} // namespace vx
