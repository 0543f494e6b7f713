/*
 * Implements the batch tests' helpers: running QCoro tasks and the event loop to an end, JSON
 * texts for the fake engine's scripted replies, and ModelFixture. A test builds a ModelFixture
 * from a script, which starts the fake engine tree, a settings file in a temporary folder and a
 * ConversionModel. The test then drives the model through add() or convertAndWait(), which return
 * only when the model's work has ended, and it reads back what the engine received through
 * requests().
 */
#include "BatchTestSupport.h"
#include "EventWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Gives a task without a value a bool result, so that the value-taking runTask can run it.
QCoro::Task<bool> toValue(QCoro::Task<> task)
{
    co_await task;
    co_return true;
}

} // namespace

void runTask(QCoro::Task<> task)
{
    runTask(toValue(std::move(task)));
}

bool waitFor(const std::function<bool()> &done)
{
    return EventWait::until(done);
}

void settleEvents(int ms)
{
    QTest::qWait(ms);
}

bool waitForRunEnd(ConversionModel &model, int quietMs)
{
    // Counts every signal of the run. The counter is passed to EventWait::until as its sign of
    // life, so silence is measured from the last signal rather than from the start.
    qint64 words = 0;
    // The connections are tied to this object, so they are dropped when the function returns and
    // no lambda outlives the counter it refers to.
    QObject listener;
    for (const auto signal : {&ConversionModel::rowStatusChanged,
                              &ConversionModel::progressChanged,
                              &ConversionModel::lastLogChanged})
        QObject::connect(&model, signal, &listener, [&words] { ++words; });
    return EventWait::until([&] { return !model.converting(); }, quietMs, [&words] { return words; });
}

bool convertAndWait(ConversionModel &model)
{
    // The run must be started before the wait, which watches converting() fall back to false.
    auto run = model.convert();
    if (!waitForRunEnd(model))
        return false;
    // The run's last act is the step that ends converting, so its task has ended too.
    runTask(std::move(run));
    return true;
}

QString itemJson(const QString &id, const QString &kind, qint64 frames, bool hasAudio)
{
    // The name is the text after the last slash: "/desk/1.SWS" gives "1.SWS". An id without a
    // slash is taken whole, since lastIndexOf gives -1.
    const QString name = id.mid(id.lastIndexOf(QLatin1Char('/')) + 1);
    const QJsonObject item {{QStringLiteral("id"), id},
                            {QStringLiteral("kind"), kind},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("path"), id},
                            {QStringLiteral("detail"), QString()},
                            {QStringLiteral("frames"), frames},
                            {QStringLiteral("fps"), 25.0},
                            {QStringLiteral("fileCount"), 1},
                            {QStringLiteral("duration"), QStringLiteral("00:00:00:10")},
                            {QStringLiteral("hasAudio"), hasAudio}};
    return QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
}

QString scanJson(const QStringList &items, const QString &inputType)
{
    // The items are joined as they are, so each must already be a JSON text such as one from
    // itemJson().
    return QStringLiteral("{\"items\":[%1],\"inputType\":\"%2\",\"hasAudio\":false,\"hasTgaSeq\":false}")
        .arg(items.join(QLatin1Char(',')), inputType);
}

QString validationJson(const QStringList &codes, const QStringList &problems)
{
    const QJsonObject reply {{QStringLiteral("codes"), QJsonArray::fromStringList(codes)},
                             {QStringLiteral("problems"), QJsonArray::fromStringList(problems)},
                             {QStringLiteral("names"), QJsonArray()}};
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

ModelFixture::ModelFixture(const QString &script)
    : m_tree(script)
{
    m_settings = std::make_unique<SettingsStore>(m_folder.path() + QStringLiteral("/settings.ini"));
    // The model is built on the settings and is declared after them, so it is destroyed before
    // them.
    m_model = std::make_unique<ConversionModel>(*m_settings, m_tree.locator());
    m_model->setDestination(destination());
}

QList<QJsonObject> ModelFixture::requests(const QString &cmd) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &request : m_tree.requests())
        if (request.value(QLatin1String("cmd")).toString() == cmd)
            found << request;
    return found;
}

void ModelFixture::add(const QStringList &paths)
{
    runTask(m_model->add(paths));
}

QStringList ModelFixture::raws() const
{
    QStringList texts;
    for (const Item &item : m_model->items())
        texts << m_model->raw(item);
    return texts;
}
