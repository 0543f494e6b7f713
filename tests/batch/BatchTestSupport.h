#pragma once

#include "ClientTestSupport.h"
#include "QtPrinters.h"

#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/platform/SettingsStore.h"
#include "TestWait.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Runs a task without a value to its end in a nested event loop (the client's runTask for values).
void runTask(QCoro::Task<> task);
// Waits, running the event loop, until `done` holds; false when it still does not after TestWait::hangMs.
bool waitFor(const std::function<bool()> &done);
// Runs the event loop for a moment, so that replies and queued jobs already under way are applied.
void settleEvents(int ms = 150);
// Waits, running the event loop, until the model's run has ended. A run of full-size outputs on a busy
// machine may take minutes, so the wait goes on for as long as the run keeps reporting (a row started or
// ended, progress, a log line); it gives up (false) only after `quietMs` without a word from the run,
// many times what one row takes even under load: only a hang is that quiet.
bool waitForRunEnd(ConversionModel &model, int quietMs = TestWait::hangMs);
// Starts a run and waits for its end as waitForRunEnd() does; false when the run fell silent.
bool convertAndWait(ConversionModel &model);

// The wire form of a scanned row and of a "scan" result, as a JSON text for the fake engine's scripts.
QString itemJson(const QString &id,
                 const QString &kind = QStringLiteral("clip"),
                 qint64 frames = 10,
                 bool hasAudio = false);
QString scanJson(const QStringList &items, const QString &inputType);
QString validationJson(const QStringList &codes, const QStringList &problems = {});

// A batch model on a settings file of its own and the scripted fake engine, with a fixed destination.
class ModelFixture
{
public:
    explicit ModelFixture(const QString &script);

    ConversionModel &model() { return *m_model; }
    SettingsStore &settings() { return *m_settings; }
    FakeTree &tree() { return m_tree; }
    QString destination() const { return m_folder.path() + QStringLiteral("/out"); }
    // The requests of one command that the fake engine has read, in order.
    QList<QJsonObject> requests(const QString &cmd) const;
    // Adds sources and waits until the add has ended.
    void add(const QStringList &paths);
    // Typed texts of every row in the current mode, in table order.
    QStringList raws() const;

private:
    QTemporaryDir m_folder;
    FakeTree m_tree;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ConversionModel> m_model;
};
