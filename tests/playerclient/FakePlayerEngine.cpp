// A stand-in for the engine's player service, so that the player clip's faults can be staged. Started like
// the engine ("--engine <folder>"), it reads "<folder>/script" (a JSON object, below), appends every
// request line it reads to "<folder>/requests" and answers the requests one at a time in arrival order, as
// the engine's player worker does. Each start appends the process id to "<folder>/pids", so that a test can
// kill the engine outright.
//
//   "opens": a list, one entry per "player_open" in order (the last one serves any further opens):
//       {"error": text}                           the open fails with that message, or
//       the clip's reply fields ("kind", "width", "height", "frames", "fps", "hasKey", "hasAudio",
//       "detail", "name", "duration", "slots", "slotBytes"), with defaults for those left out, and
//       "fileBytes" (the size of the buffer file made; slots × slotBytes when left out),
//       "openDelay" (ms before the reply), "frameDelay" (ms before each frame's reply),
//       "failFrames" (frame indices whose request fails), "alpha" (of every pixel, 255 when left out),
//       "dies": true (the process ends abruptly on reading the open, without an answer, as a crash would),
//       "levels" (the "player_audio" levels; one [-6, -12] per frame when left out), "wav" (its path).
//
// Frame n of the k-th open (counting from 1) fills its slot with R = k × 40, G = n mod 256, B = n / 256 and
// the clip's alpha, as far as the file reaches.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

QString g_folder;
QJsonObject g_script;
QJsonObject g_clip; // the reply of the last successful open, with its staging fields
int g_opens = 0;

void reply(const QJsonValue &id, const QJsonObject &result)
{
    const QJsonObject line {
        {QStringLiteral("id"), id}, {QStringLiteral("ok"), true}, {QStringLiteral("result"), result}};
    std::cout << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
}

void fail(const QJsonValue &id, const QString &message)
{
    const QJsonObject line {
        {QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
    std::cout << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
}

void pause(const QJsonObject &spec, const char *key)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(spec.value(QLatin1String(key)).toInt()));
}

void open(const QJsonValue &id)
{
    const QJsonArray opens = g_script.value(QStringLiteral("opens")).toArray();
    const QJsonObject spec = opens.at(std::min<qsizetype>(g_opens, opens.size() - 1)).toObject();
    ++g_opens;
    g_clip = {};
    if (spec.value(QStringLiteral("dies")).toBool())
        std::_Exit(3);
    pause(spec, "openDelay");
    if (spec.contains(QStringLiteral("error")))
        return fail(id, spec.value(QStringLiteral("error")).toString());

    QJsonObject clip {{QStringLiteral("kind"), QStringLiteral("mov")},
                      {QStringLiteral("width"), 4},
                      {QStringLiteral("height"), 2},
                      {QStringLiteral("frames"), 5},
                      {QStringLiteral("fps"), 25.0},
                      {QStringLiteral("hasKey"), true},
                      {QStringLiteral("hasAudio"), false},
                      {QStringLiteral("detail"), QStringLiteral("4×2 · 25 fps")},
                      {QStringLiteral("name"), QStringLiteral("clip.mov")},
                      {QStringLiteral("duration"), QStringLiteral("00:00:00:05")},
                      {QStringLiteral("slots"), 8}};
    for (auto it = spec.begin(); it != spec.end(); ++it)
        clip.insert(it.key(), it.value());
    if (!clip.contains(QStringLiteral("slotBytes")))
        clip.insert(QStringLiteral("slotBytes"),
                    clip.value(QStringLiteral("width")).toInteger()
                        * clip.value(QStringLiteral("height")).toInteger() * 4);
    const qint64 fileBytes = clip.contains(QStringLiteral("fileBytes"))
                                 ? clip.value(QStringLiteral("fileBytes")).toInteger()
                                 : clip.value(QStringLiteral("slots")).toInteger()
                                       * clip.value(QStringLiteral("slotBytes")).toInteger();
    const QString path = QStringLiteral("%1/fb%2.rgba").arg(g_folder).arg(g_opens);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.resize(std::max<qint64>(fileBytes, 0));
    clip.insert(QStringLiteral("bufferPath"), path);
    g_clip = clip;
    g_clip.insert(QStringLiteral("open"), g_opens);

    QJsonObject answer;
    for (const char *key : {"kind",
                            "width",
                            "height",
                            "frames",
                            "fps",
                            "hasKey",
                            "hasAudio",
                            "detail",
                            "name",
                            "duration",
                            "bufferPath",
                            "slots",
                            "slotBytes"})
        answer.insert(QLatin1String(key), clip.value(QLatin1String(key)));
    reply(id, answer);
}

void frame(const QJsonValue &id, const QJsonObject &args)
{
    if (g_clip.isEmpty())
        return fail(id, QStringLiteral("No clip is open."));
    pause(g_clip, "frameDelay");
    const qint64 index = args.value(QStringLiteral("index")).toInteger();
    const qint64 slot = args.value(QStringLiteral("slot")).toInteger();
    if (g_clip.value(QStringLiteral("failFrames")).toArray().contains(QJsonValue(index)))
        return fail(id, QStringLiteral("Frame %1 could not be decoded.").arg(index));
    const qint64 pixels = g_clip.value(QStringLiteral("width")).toInteger()
                          * g_clip.value(QStringLiteral("height")).toInteger();
    const qint64 slotBytes = g_clip.value(QStringLiteral("slotBytes")).toInteger();
    const int alpha
        = g_clip.contains(QStringLiteral("alpha")) ? g_clip.value(QStringLiteral("alpha")).toInt() : 255;
    const char px[4] = {char(g_clip.value(QStringLiteral("open")).toInt() * 40),
                        char(index & 0xff),
                        char(index >> 8),
                        char(alpha)};
    QByteArray bytes;
    for (qint64 i = 0; i < pixels; ++i)
        bytes.append(px, 4);
    QFile file(g_clip.value(QStringLiteral("bufferPath")).toString());
    file.open(QIODevice::ReadWrite);
    const qint64 start = slot * slotBytes;
    if (start < file.size()) {
        file.seek(start);
        file.write(bytes.left(file.size() - start));
    }
    file.close();
    reply(id, {{QStringLiteral("index"), index}, {QStringLiteral("slot"), slot}});
}

void audio(const QJsonValue &id)
{
    if (g_clip.isEmpty())
        return fail(id, QStringLiteral("No clip is open."));
    QJsonObject answer;
    if (g_clip.contains(QStringLiteral("levels"))) {
        answer.insert(QStringLiteral("levels"), g_clip.value(QStringLiteral("levels")));
    } else {
        QJsonArray levels;
        for (qint64 i = 0; i < g_clip.value(QStringLiteral("frames")).toInteger(); ++i)
            levels.append(QJsonArray {-6.0, -12.0});
        answer.insert(QStringLiteral("levels"), levels);
    }
    if (g_clip.contains(QStringLiteral("wav")))
        answer.insert(QStringLiteral("wav"), g_clip.value(QStringLiteral("wav")));
    reply(id, answer);
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--engine")
            g_folder = QString::fromLocal8Bit(argv[i + 1]);
    QFile script(g_folder + QStringLiteral("/script"));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fake player engine: no script in %s\n", qPrintable(g_folder));
        return 2;
    }
    g_script = QJsonDocument::fromJson(script.readAll()).object();
    QFile pids(g_folder + QStringLiteral("/pids"));
    pids.open(QIODevice::Append);
    pids.write(QByteArray::number(qint64(::getpid())) + '\n');
    pids.close();

    std::string line;
    while (std::getline(std::cin, line)) {
        QFile log(g_folder + QStringLiteral("/requests"));
        log.open(QIODevice::Append);
        log.write(QByteArray::fromStdString(line) + '\n');
        log.close();
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QJsonValue id = request.value(QStringLiteral("id"));
        const QString cmd = request.value(QStringLiteral("cmd")).toString();
        const QJsonObject args = request.value(QStringLiteral("args")).toObject();
        if (cmd == QLatin1String("player_open"))
            open(id);
        else if (cmd == QLatin1String("player_frame"))
            frame(id, args);
        else if (cmd == QLatin1String("player_audio"))
            audio(id);
        else if (cmd == QLatin1String("player_close")) {
            const bool wasOpen = !g_clip.isEmpty();
            g_clip = {};
            reply(id, {{QStringLiteral("closed"), wasOpen}});
        } else
            fail(id, QStringLiteral("Unknown command %1.").arg(cmd));
    }
    return 0;
}
