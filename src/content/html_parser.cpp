/*
 * Splits HTML into start tags, end tags and text, and turns character references into the
 * characters they name. HtmlTokenizer keeps one position, m_at, that only moves forward: next()
 * looks for markup from there, hands out the text before it first, and calls readTag or
 * readComment at the markup itself. The start tag of a raw-text element leaves its name in
 * m_rawUntil, and the following call takes the content through readRawText before it looks for
 * markup again. decodeHtmlEntities and isKnownHtmlEntity answer from one table, so they agree on
 * which names are known.
 */
#include "content/html_parser.h"

#include "core/latin1.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>

namespace vx {

namespace {

// Each new attribute name is compared with those kept, so this also bounds that work to 32
// comparisons per attribute, however long the tag.
constexpr qsizetype kMaxAttributes = 32;

const QHash<QString, QString> &namedEntities()
{
    static const QHash<QString, QString> table = {
        {latin1("amp"), latin1("&")},        {latin1("lt"), latin1("<")},
        {latin1("gt"), latin1(">")},         {latin1("quot"), latin1("\"")},
        {latin1("apos"), latin1("'")},       {latin1("nbsp"), QString(QChar(0x00A0))},
        {latin1("copy"), QString(QChar(0x00A9))},   {latin1("reg"), QString(QChar(0x00AE))},
        {latin1("trade"), QString(QChar(0x2122))},  {latin1("hellip"), QString(QChar(0x2026))},
        {latin1("mdash"), QString(QChar(0x2014))},  {latin1("ndash"), QString(QChar(0x2013))},
        {latin1("lsquo"), QString(QChar(0x2018))},  {latin1("rsquo"), QString(QChar(0x2019))},
        {latin1("ldquo"), QString(QChar(0x201C))},  {latin1("rdquo"), QString(QChar(0x201D))},
        {latin1("laquo"), QString(QChar(0x00AB))},  {latin1("raquo"), QString(QChar(0x00BB))},
        {latin1("bull"), QString(QChar(0x2022))},   {latin1("middot"), QString(QChar(0x00B7))},
        {latin1("times"), QString(QChar(0x00D7))},  {latin1("deg"), QString(QChar(0x00B0))},
        {latin1("euro"), QString(QChar(0x20AC))},   {latin1("yen"), QString(QChar(0x00A5))},
        {latin1("pound"), QString(QChar(0x00A3))},  {latin1("cent"), QString(QChar(0x00A2))},
        {latin1("ensp"), QString(QChar(0x2002))},   {latin1("emsp"), QString(QChar(0x2003))},
        {latin1("thinsp"), QString(QChar(0x2009))}, {latin1("zwj"), QString(QChar(0x200D))},
        {latin1("zwnj"), QString(QChar(0x200C))},
    };
    return table;
}

bool isHtmlSpace(QChar c)
{
    // QChar::isSpace would also take the no-break space and others, which are part of a name or an
    // unquoted value here.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

bool isHtmlLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Elements whose content is text up to their own end tag; for the first ones it is not decoded.
bool isRawTextElement(const QString &name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("xmp")
        || name == QLatin1String("iframe") || name == QLatin1String("noembed") || name == QLatin1String("noframes");
}

bool isEscapableRawTextElement(const QString &name)
{
    return name == QLatin1String("textarea") || name == QLatin1String("title");
}

} // namespace

bool HtmlTokenizer::next(HtmlToken &token)
{
    token = HtmlToken();
    // Set by the start tag read before. Empty content gives no token of its own, and the end tag
    // is read below in the same call.
    if (!m_rawUntil.isEmpty()) {
        readRawText(token);
        if (!token.text.isEmpty())
            return true;
    }
    const qsizetype size = m_html.size();
    qsizetype textStart = m_at;
    qsizetype from = m_at;
    while (from < size) {
        const qsizetype open = m_html.indexOf(QLatin1Char('<'), from);
        if (open < 0 || open + 1 >= size)
            break;
        const QChar after = m_html.at(open + 1);
        const bool markup = isHtmlLetter(after) || after == QLatin1Char('!') || after == QLatin1Char('?')
                            || (after == QLatin1Char('/') && open + 2 < size && isHtmlLetter(m_html.at(open + 2)));
        // The sign stays in the pending text, as textStart does not move: "a < b" comes out as one
        // token.
        if (!markup) {
            from = open + 1;
            continue;
        }
        if (open > textStart) {
            // The text before it first; the markup is read at the next call.
            m_at = open;
            token.kind = HtmlToken::Kind::Text;
            token.text = decodeHtmlEntities(m_html.mid(textStart, open - textStart));
            return true;
        }
        m_at = open;
        const bool read = after == QLatin1Char('!') || after == QLatin1Char('?') ? readComment() : readTag(token);
        if (!read) {
            // Unfinished at the end: the rest is text.
            m_at = size;
            // readTag may have filled in a name and attributes before it gave up. With m_at at the
            // end the rest is not scanned again, which keeps the pass linear for input such as a
            // long run of "<a".
            token = HtmlToken();
            token.text = decodeHtmlEntities(m_html.mid(open));
            return true;
        }
        if (after != QLatin1Char('!') && after != QLatin1Char('?'))
            return true;
        // A comment gives no token, so the loop goes on behind it; the text on its two sides comes
        // as two tokens.
        textStart = from = m_at;
    }
    m_at = size;
    if (textStart >= size)
        return false;
    token.kind = HtmlToken::Kind::Text;
    token.text = decodeHtmlEntities(m_html.mid(textStart));
    return true;
}

bool HtmlTokenizer::readComment()
{
    const qsizetype size = m_html.size();
    if (QStringView(m_html).mid(m_at, 4) == QLatin1String("<!--")) {
        const qsizetype end = m_html.indexOf(QLatin1String("-->"), m_at + 4);
        // An unclosed comment runs to the end.
        m_at = end < 0 ? size : end + 3;
        return true;
    }
    // Declarations such as "<!doctype html>" end at the first ">"; without one, next() makes the
    // rest text.
    const qsizetype end = m_html.indexOf(QLatin1Char('>'), m_at);
    if (end < 0)
        return false;
    m_at = end + 1;
    return true;
}

// Reads the tag at m_at, where next() has already seen a letter after "<" or "</". m_at moves only
// when the tag is complete; false means that the text ended inside it.
bool HtmlTokenizer::readTag(HtmlToken &token)
{
    const qsizetype size = m_html.size();
    qsizetype at = m_at + 1;
    const bool closing = m_html.at(at) == QLatin1Char('/');
    if (closing)
        ++at;
    const qsizetype nameStart = at;
    while (at < size && !isHtmlSpace(m_html.at(at)) && m_html.at(at) != QLatin1Char('/') && m_html.at(at) != QLatin1Char('>'))
        ++at;
    token.name = m_html.mid(nameStart, at - nameStart).toLower();
    if (closing) {
        const qsizetype end = m_html.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            return false;
        token.kind = HtmlToken::Kind::EndTag;
        m_at = end + 1;
        return true;
    }
    token.kind = HtmlToken::Kind::StartTag;
    bool slash = false;
    while (true) {
        while (at < size && (isHtmlSpace(m_html.at(at)) || m_html.at(at) == QLatin1Char('/'))) {
            // Only a slash directly before ">" counts: "<br/>" is self-closing, "<br/ >" is not.
            slash = m_html.at(at) == QLatin1Char('/');
            ++at;
        }
        if (at >= size)
            return false;
        if (m_html.at(at) == QLatin1Char('>'))
            break;
        slash = false;
        const qsizetype attributeStart = at;
        ++at;   // a name may start with "="
        while (at < size && !isHtmlSpace(m_html.at(at)) && m_html.at(at) != QLatin1Char('/') && m_html.at(at) != QLatin1Char('>')
               && m_html.at(at) != QLatin1Char('='))
            ++at;
        HtmlAttribute attribute{m_html.mid(attributeStart, at - attributeStart).toLower(), QString()};
        // Spaces may stand before the "=". They are looked past without moving at, so a name
        // without a value ends where it did and the next word starts an attribute of its own.
        qsizetype look = at;
        while (look < size && isHtmlSpace(m_html.at(look)))
            ++look;
        if (look < size && m_html.at(look) == QLatin1Char('=')) {
            at = look + 1;
            while (at < size && isHtmlSpace(m_html.at(at)))
                ++at;
            if (at >= size)
                return false;
            const QChar quote = m_html.at(at);
            if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
                const qsizetype end = m_html.indexOf(quote, at + 1);
                if (end < 0)
                    return false;
                attribute.value = decodeHtmlEntities(m_html.mid(at + 1, end - at - 1));
                at = end + 1;
            } else {
                const qsizetype valueStart = at;
                // A slash belongs to an unquoted value, so "<a href=x/>" has the value "x/" and is
                // not self-closing.
                while (at < size && !isHtmlSpace(m_html.at(at)) && m_html.at(at) != QLatin1Char('>'))
                    ++at;
                attribute.value = decodeHtmlEntities(m_html.mid(valueStart, at - valueStart));
            }
        }
        // A tag of thousands of attributes is read through, but only the first few are kept.
        bool seen = token.attributes.size() >= kMaxAttributes;
        for (const HtmlAttribute &earlier : std::as_const(token.attributes))
            seen = seen || earlier.name == attribute.name;
        if (!seen)
            token.attributes.append(std::move(attribute));
    }
    token.selfClosing = slash;
    m_at = at + 1;
    // A self-closed element has no content to wait for; the markup after it is read as usual.
    if (!token.selfClosing && (isRawTextElement(token.name) || isEscapableRawTextElement(token.name)))
        m_rawUntil = token.name;
    return true;
}

// Takes everything up to the element's own end tag, or to the end of the text when there is none.
// m_at is left at that end tag, which next() then reads as an ordinary one.
void HtmlTokenizer::readRawText(HtmlToken &token)
{
    const qsizetype size = m_html.size();
    const QString name = std::exchange(m_rawUntil, QString());
    qsizetype end = size;
    for (qsizetype from = m_at; from < size;) {
        const qsizetype close = m_html.indexOf(QLatin1String("</"), from);
        if (close < 0)
            break;
        const qsizetype after = close + 2 + name.size();
        // The name has to be followed by a delimiter: "</scripts>" does not end a script,
        // "</SCRIPT >" does.
        if (QStringView(m_html).mid(close + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (after >= size || isHtmlSpace(m_html.at(after)) || m_html.at(after) == QLatin1Char('/')
                || m_html.at(after) == QLatin1Char('>'))) {
            end = close;
            break;
        }
        from = close + 2;
    }
    const QString text = m_html.mid(m_at, end - m_at);
    token.kind = HtmlToken::Kind::Text;
    token.name = name;
    token.raw = isRawTextElement(name);
    token.text = token.raw ? text : decodeHtmlEntities(text);
    m_at = end;
}

// Replaces the references in one pass over the source, so what a reference yields is not decoded
// again: "&amp;lt;" becomes "&lt;" and not "<".
QString decodeHtmlEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    // The semicolon is required, so "&copy 1" stays as it is. The digit limits keep the number
    // within what toUInt can hold.
    static const QRegularExpression entity(latin1("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and numbers beyond Unicode become the replacement character;
            // "&#x41;" has code 65 and becomes "A".
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t point = code;
                out += QString::fromUcs4(&point, 1);
            } else {
                out += QChar(QChar::ReplacementCharacter);
            }
            continue;
        }
        const auto known = namedEntities().constFind(name);
        // An unknown name is copied with its "&" and ";", so that a caller can still find it in
        // the text.
        out += known != namedEntities().constEnd() ? *known : match.captured(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

bool isKnownHtmlEntity(const QString &name)
{
    return namedEntities().contains(name);
}

// Names are compared exactly and the tokenizer stores them in lower case, so name has to be lower
// case too. A missing attribute and an empty one look the same.
QString htmlAttribute(const QList<HtmlAttribute> &attributes, const QString &name)
{
    for (const HtmlAttribute &attribute : attributes)
        if (attribute.name == name)
            return attribute.value;
    return {};
}

} // namespace vx
