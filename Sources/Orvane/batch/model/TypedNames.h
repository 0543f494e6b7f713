#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The texts typed for the rows of a batch, per naming mode ("sws", "eif", "sony", "mov") and then per
// row id, with the rules of sequential numbering over them. Numbers are whole decimal 64-bit signed
// integers; sequential numbers are written to both number modes, "sws" and "eif", so that switching
// between the two formats keeps them. Plain value, main thread.
class TypedNames
{
public:
    // An optional "+" or "-" and one or more digits 0-9, nothing else, within the 64-bit range.
    static std::optional<qint64> readNumber(const QString &text);
    // Plain decimal digits, "-" for a negative value.
    static QString writeNumber(qint64 number);

    const QHash<QString, QHash<QString, QString>> &all() const { return m_values; }
    // The text stored for the row in this mode; empty without a mode or without a text.
    QString text(const std::optional<QString> &mode, const QString &id) const;
    // Stores the text unchanged (the mode's map is made when missing); true when something changed.
    bool set(const QString &mode, const QString &id, const QString &text);
    // Removes the ids' texts from every mode (emptied maps stay); true when something changed.
    bool forget(const QSet<QString> &ids);
    // Drops every mode; true when something was there.
    bool clear();
    // The ids whose text changed in any mode (stored, numbered, forgotten or cleared) since the last call,
    // which starts the next such list: a row's output name can have changed only if its id is there.
    QSet<QString> takeChanged();

    // When the first row's text in `mode` is exactly empty: stores the largest number among the rows'
    // texts plus 1 (1 when none holds a number) as the first row's number. A seed past the 64-bit range
    // is not stored. True when something changed.
    bool seedFirst(const QStringList &ids, const QString &mode);
    // When the first row's text in `mode` is a number n: the row k places below it gets n + k. Rows whose
    // number would pass the 64-bit range keep their texts. True when something changed.
    bool fillFromFirst(const QStringList &ids, const QString &mode);
    // Stores a number for the row in both number modes; true when something changed.
    bool setNumber(const QString &id, qint64 number);

private:
    QHash<QString, QHash<QString, QString>> m_values;
    QSet<QString> m_changed;
};
