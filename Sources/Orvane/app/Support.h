#pragma once

#include "SupportKind.h"

#include <QObject>

#include <optional>

// App-wide object naming the support sheet to show. The Help menu sets `sheet` to a kind; the batch
// window presents the sheet while it is set and sets it back to none when the sheet closes.
// One per application run, main thread only.
class Support : public QObject
{
    Q_OBJECT

public:
    explicit Support(QObject *parent = nullptr);

    std::optional<SupportKind> sheet() const { return m_sheet; }
    // Notifies only when the value changes.
    void setSheet(std::optional<SupportKind> sheet);

signals:
    void sheetChanged();

private:
    std::optional<SupportKind> m_sheet;
};
