/*
 * Builds the support mail's body and its mailto URL as pure functions; the sheet passes in the
 * user's text, the facts and the kind's subject, then hands the URL to the desktop.
 */
#include "SupportMail.h"

QString SupportMail::address()
{
    return QStringLiteral(ORVANE_SUPPORT_ADDRESS);
}

QString SupportMail::fullBody(const QString &written, const QString &facts)
{
    const QString rule = QStringLiteral("----\n");
    if (written.isEmpty())
        return rule + facts;
    return written + QStringLiteral("\n\n") + rule + facts;
}

QUrl SupportMail::draftURL(const QString &address, const QString &subject, const QString &body)
{
    // Example: a subject "A&B c" becomes "A%26B%20c".
    const QByteArray encoded = QByteArrayLiteral("mailto:") + address.toUtf8().toPercentEncoding("@")
                               + QByteArrayLiteral("?subject=") + subject.toUtf8().toPercentEncoding()
                               + QByteArrayLiteral("&body=") + body.toUtf8().toPercentEncoding();
    // StrictMode makes the URL invalid rather than repairing it, and the sheet then treats the
    // draft as failed.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}
