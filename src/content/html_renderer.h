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
// The rendering drops scripts, styles, frames and hidden (".d-none") elements, turns ".alert"
// boxes into one-cell tables (the toolkit draws borders and padding on tables only), shows an
// image only when the resolver hands back a local copy of an http(s) address, and drops style
// that could load anything else.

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
