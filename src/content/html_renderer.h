#pragma once

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

namespace vx {

// Remote HTML made into what the toolkit's rich text (QTextDocument) shows, with the app's own
// style sheet and no scripts:
//
//   contentStyleSheet(colors)                 the base sheet, one rule per selector, in order
//   mergeStyleRules(sheet, overrides)         an override replaces the rule of its selector whole
//   renderContentHtml(html, options)          the document to hand to Text.RichText
//   isOpenableContentLink(href)               whether a tapped link may be opened (http, https, mailto)
//
// The rendering parses the HTML and writes out only the elements and attributes it knows, their
// values decoded and checked; every other "<" reaches the toolkit as text. It drops scripts,
// styles, frames and hidden (".d-none") elements, turns ".alert" boxes into one-cell tables (the
// toolkit draws borders and padding on tables only), shows an image only when the resolver hands
// back a local copy of an http(s) address, and keeps no style that could load anything.
//
// The toolkit's layout time doubles with each level of nested tables and grows with the square
// of a list's length, so what is written is bounded: deeper or further structure is left out,
// its text kept.
inline constexpr int kContentMaxDepth = 24;        // nested elements
inline constexpr int kContentMaxTableDepth = 3;    // nested tables and ".alert" boxes
inline constexpr int kContentMaxElements = 1500;   // elements in all
inline constexpr int kContentMaxListItems = 300;   // items of one list
inline constexpr int kContentMaxTableSpan = 50;    // columns or rows one cell spans

struct StyleRule
{
    QString selector;
    QString declarations;   // CSS, "name: value; ..."
};
using StyleRules = QList<StyleRule>;

struct ContentThemeColors
{
    QColor primary;
    QColor primaryDark;
    QColor primaryLight;
};

StyleRules contentStyleSheet(const ContentThemeColors &colors);
StyleRules mergeStyleRules(StyleRules sheet, const StyleRules &overrides);

// A picture to show: its local address and size; an empty source shows nothing.
struct ContentImage
{
    QString source;
    QSize size;
};
using ContentImageResolver = std::function<ContentImage(const QUrl &remote)>;

struct ContentRenderOptions
{
    StyleRules sheet;
    ContentImageResolver images;   // none: no pictures
    int maxImageWidth = 0;         // wider pictures are scaled down to it; 0: as they are
    qreal baseFontPx = 16;         // what 1em is
};

QString renderContentHtml(const QString &html, const ContentRenderOptions &options);

bool isOpenableContentLink(const QString &href);

} // namespace vx
