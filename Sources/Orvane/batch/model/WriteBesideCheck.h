#pragma once

#include "Orvane/batch/model/WriteBeside.h"
#include "Orvane/engine/Item.h"
#include "Orvane/engine/OutputFormat.h"
#include "Orvane/engine/SizeEstimate.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Decides whether writing the outputs beside the sources can work now: one folder beside all sources,
// writable, on a drive with room for the engine's size estimate of the whole batch. The outcome is
// `issue`, which blocks Convert while it is set. Lives on the main thread with its owner (the batch
// window's model), which starts run() for every change the outcome depends on: the switch, the number
// of rows, the format, the standard and "Ignore key".
//
// Checks may overlap (each awaits one estimate per row). Every run takes a generation number; after each
// await a run that is no longer the newest, or that finds the switch off or other rows, stops without
// touching `issue`, so the newest run alone decides it and a stale run never brings a message back
// after the switch was turned off.
class WriteBesideCheck : public QObject
{
    Q_OBJECT

public:
    // What a check reads of its owner, afresh at the start and after every await.
    struct Inputs
    {
        bool writeBeside = false;
        QList<Item> items;
        OutputFormat format = OutputFormat::kahunaSWS;
        QString standard;
        bool ignoreKey = false;
    };
    using Reader = std::function<Inputs()>;
    // The engine's "estimate": format (stored text), standard, frames, source rate, hasKey.
    using Estimator = std::function<QCoro::Task<SizeEstimate>(
        QString format, QString standard, qint64 frames, double sourceFps, bool hasKey)>;

    WriteBesideCheck(Reader read,
                     Estimator estimate,
                     WriteBeside::FileSystem fs = WriteBeside::system(),
                     QObject *parent = nullptr);

    std::optional<QString> issue() const { return m_issue; }

    // Runs one check and sets `issue` unless a newer check has started meanwhile. Never throws; an
    // estimate that fails leaves its row out of the total.
    QCoro::Task<void> run();

    static QString differentDrives();
    static QString cannotWrite(const QString &commonFolderPath);
    static QString notEnoughRoom(const QString &commonFolderName, qint64 free, qint64 need);

signals:
    void issueChanged();

private:
    void setIssue(const std::optional<QString> &issue);

    Reader m_read;
    Estimator m_estimate;
    WriteBeside::FileSystem m_fs;
    std::optional<QString> m_issue;
    quint64 m_generation = 0;
};
