#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vx {

// The modules of a QR code of text (error correction level L), one pixel each, black on white
// with no quiet zone; none when the text cannot be encoded (empty, or too long).
std::optional<QImage> encodeQrModules(const QString &text);

// A QR code of its text, square modules in black on white, filling the item's smaller side
// with a quiet zone of two modules. `valid` is false when the text cannot be encoded; the view
// then shows its own error state.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool valid() const { return m_modules.has_value(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    std::optional<QImage> m_modules;
};

} // namespace vx
