#pragma once

#include "SupportKind.h"

#include <QString>
#include <QUrl>

// The support mail draft: its body and the "mailto" URL that hands it to the user's mail
// application. Pure functions.
namespace SupportMail {

// The maker's support address, fixed when the application is built.
QString address();

// The user's text as typed, an empty line and the facts under a "----" rule; only the rule and the
// facts when nothing was typed (text of only spaces or line feeds counts as typed).
QString fullBody(const QString &written, const QString &facts);

// mailto:<address>?subject=<subject>&body=<body>. Every byte outside the URL's unreserved characters
// (letters, digits, "-", ".", "_", "~") is percent-encoded as UTF-8, so "+", "&", "=", "#", "%", "?"
// and non-ASCII letters reach the mail application unchanged; "@" in the address stays as it is.
QUrl draftURL(const QString &address, const QString &subject, const QString &body);

} // namespace SupportMail
