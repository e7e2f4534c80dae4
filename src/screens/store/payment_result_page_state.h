#pragma once

#include "core/translation.h"
#include "ui/page_state.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

class PageMoves;
class PaymentLinks;

// How a payment ended: paid, not received or still pending, with the way to the account and,
// when it did not succeed, the inquiry link.
class PaymentResultPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool success READ success CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool inquiryShown READ inquiryShown NOTIFY inquiryShownChanged)

public:
    // args: "status" (default "not_receive"), "link" and "success" as the route reads them.
    using Takes = PagePorts<PageMoves &, PaymentLinks &, const Translator &>;
    PaymentResultPageState(PageMoves &moves, PaymentLinks &links, const Translator &texts, const QVariantMap &args,
                           QObject *parent = nullptr);

    bool success() const { return m_success; }
    QString title() const { return text("title"); }
    QString message() const { return text("msg"); }
    QString description() const { return text("desc"); }
    bool inquiryShown() const { return m_inquiryShown; }

    Q_INVOKABLE void openAccount();
    Q_INVOKABLE void openInquiry();
    // The way back leads home, never to the payment page this one replaced.
    Q_INVOKABLE void goBack();

    QCoro::Task<> checkInquiryLink();

Q_SIGNALS:
    void inquiryShownChanged();

protected:
    void onStart() override;

private:
    QString text(const char *part) const;

    PageMoves &m_moves;
    PaymentLinks &m_links;
    const Translator &m_texts;
    QString m_status;
    QString m_link;
    bool m_success = false;
    bool m_inquiryShown = false;
};

} // namespace vx
