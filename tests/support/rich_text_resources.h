#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace vx::test {

// A rich text document that records every resource it is asked to load, and loads none.
class RecordingTextDocument : public QTextDocument
{
public:
    QList<QUrl> requested;

protected:
    QVariant loadResource(int, const QUrl &name) override
    {
        requested.append(name);
        return {};
    }
};

// What the toolkit asks for when it reads, lays out and paints the rich text as a view does.
inline QList<QUrl> resourcesAskedFor(const QString &richText)
{
    RecordingTextDocument document;
    document.setHtml(richText);
    document.setTextWidth(400);
    QImage canvas(400, 400, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    return document.requested;
}

} // namespace vx::test
