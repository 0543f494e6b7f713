/*
 * Checks how Layout finds what runs the engine and builds the child's command line and
 * environment, and how ResourceFolder finds the resource folder beside the program. Each test
 * builds a folder tree in a QTemporaryDir, then calls candidateRoots, resolve or locate, or a
 * Layout's own methods, and compares paths. The discovery test runs a table of cases, each in a
 * fresh folder through resolveIn, which turns a resolve failure into its text so that success rows
 * and failure rows share one loop.
 */
#include "Orvane/engine/Layout.h"
#include "Orvane/engine/ResourceFolder.h"
#include "ClientTestSupport.h"
#include "Orvane/engine/EngineError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file to create under the test root: its path relative to the root, and whether it is made
// executable.
struct Piece
{
    const char *path;
    bool executable;
};

// One row of the discovery table; expected paths are relative to the root so that they can be
// written before the temporary folder exists.
struct DiscoveryCase
{
    const char *name;
    std::vector<Piece> pieces;
    bool interpreter; // whether the one interpreter offered exists
    const char *python; // relative to the root, "@" for the interpreter; empty when discovery fails
    const char *bridge; // relative to the root, empty for none
    const char *engine; // relative to the root
    const char *notFound; // the failure's text
};

// Lays out the case under dir/root, then resolves that single root with two interpreter
// candidates. On an EngineError it records the description in failure and returns nullopt, so the
// caller compares texts instead of catching.
std::optional<Layout> resolveIn(const QTemporaryDir &dir, const DiscoveryCase &c, QString &failure)
{
    const QString root = dir.path() + QStringLiteral("/root");
    QDir().mkpath(root);
    for (const Piece &piece : c.pieces)
        makeFile(root, QString::fromUtf8(piece.path), piece.executable);
    // Offered to resolve whether or not it was made, so a row with interpreter false tests an
    // interpreter that is offered but missing.
    const QString interpreter = dir.path() + QStringLiteral("/python3");
    if (c.interpreter)
        makeFile(dir.path(), QStringLiteral("python3"), true);
    try {
        // The missing-python candidate never exists and comes first, so every row also checks that
        // resolve passes over an absent interpreter to the next one.
        return Layout::resolve({root}, {dir.path() + QStringLiteral("/missing-python"), interpreter});
    } catch (const EngineError &error) {
        EXPECT_EQ(error.kind(), EngineError::Kind::notFound);
        failure = error.description();
    }
    return std::nullopt;
}

} // namespace

TEST(Layout, FindsThePiecesOfARoot)
{
    // Reading the rows: an executable frozen bridge runs with no interpreter and no script. A
    // non-executable one leaves the running to dir/python3, with bridge.py as its script when
    // there is one. A python3 file inside the root is not taken as a bridge.
    const DiscoveryCase cases[] = {
        {"frozen bridge preferred when executable",
         {{"bridge.py", false}, {"engine/orvane.py", false}, {"orvane-bridge/orvane-bridge", true}},
         true,
         "orvane-bridge/orvane-bridge",
         "",
         "engine",
         ""},
        {"frozen bridge under Resources",
         {{"Resources/engine/orvane.py", false}, {"Resources/orvane-bridge/orvane-bridge", true}},
         false,
         "Resources/orvane-bridge/orvane-bridge",
         "",
         "Resources/engine",
         ""},
        {"frozen bridge not executable: the interpreter runs the script",
         {{"bridge.py", false}, {"engine/orvane.py", false}, {"orvane-bridge/orvane-bridge", false}},
         true,
         "@",
         "bridge.py",
         "engine",
         ""},
        {"a root found by its frozen bridge alone, no script",
         {{"engine/orvane.py", false}, {"orvane-bridge/orvane-bridge", false}},
         true,
         "@",
         "",
         "engine",
         ""},
        {"engine folder without orvane.py passed over",
         {{"bridge.py", false}, {"engine/other.py", false}, {"Resources/engine/orvane.py", false}},
         true,
         "@",
         "bridge.py",
         "Resources/engine",
         ""},
        {"only Resources/bridge.py and Resources/engine",
         {{"Resources/bridge.py", false}, {"Resources/engine/orvane.py", false}},
         true,
         "@",
         "Resources/bridge.py",
         "Resources/engine",
         ""},
        {"no engine folder, whatever runs it",
         {{"bridge.py", false}, {"orvane-bridge/orvane-bridge", true}},
         true,
         "",
         "",
         "",
         "Could not find engine/orvane.py (is the submodule checked out?)."},
        {"nothing that can run",
         {{"bridge.py", false}, {"engine/orvane.py", false}, {"orvane-bridge/orvane-bridge", false}},
         false,
         "",
         "",
         "",
         "Could not find a Python interpreter, and no bundled bridge."},
        {"no bridge at all",
         {{"engine/orvane.py", false}, {"python3", true}},
         true,
         "",
         "",
         "",
         "Could not find bridge.py or a bundled orvane-bridge."},
    };
    // Each case gets its own temporary folder, so no piece left by one case can satisfy another.
    for (const DiscoveryCase &c : cases) {
        QTemporaryDir dir;
        QString failure;
        const auto layout = resolveIn(dir, c, failure);
        const QString root = dir.path() + QStringLiteral("/root/");
        if (*c.notFound) {
            EXPECT_FALSE(layout) << c.name;
            EXPECT_EQ(failure, QString::fromUtf8(c.notFound)) << c.name;
            continue;
        }
        ASSERT_TRUE(layout) << c.name << ": " << failure.toStdString();
        // "@" stands for the interpreter resolveIn made at dir/python3, outside the root.
        const QString python = QString::fromUtf8(c.python) == QStringLiteral("@")
                                   ? dir.path() + QStringLiteral("/python3")
                                   : root + QString::fromUtf8(c.python);
        EXPECT_EQ(layout->python, python) << c.name;
        // An empty bridge in the table means none: the chosen program is started without a script.
        EXPECT_EQ(layout->bridge,
                  *c.bridge ? std::optional(root + QString::fromUtf8(c.bridge)) : std::nullopt)
            << c.name;
        EXPECT_EQ(layout->engine, root + QString::fromUtf8(c.engine)) << c.name;
        // binDir is expected to be root/bin in every row, although no row creates that folder.
        EXPECT_EQ(layout->binDir, root + QStringLiteral("bin")) << c.name;

        // Expected command line: the bridge script when there is one, then --engine and the engine
        // folder. For the row with a non-executable frozen bridge and bridge.py, that is
        // root/bridge.py, --engine, root/engine.
        QStringList arguments;
        if (layout->bridge)
            arguments << *layout->bridge;
        arguments << QStringLiteral("--engine") << layout->engine;
        EXPECT_EQ(layout->arguments(), arguments) << c.name;
    }
}

TEST(Layout, LooksFromTheResourceFolderThenSixFoldersUpFromTheRealExecutable)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // The program lives seven folders deep; a symbolic link to it elsewhere.
    const QString real = base + QStringLiteral("/a/b/c/d/e/f/g/bin");
    makeFile(real, QStringLiteral("orvane"), true);
    QDir().mkpath(base + QStringLiteral("/links"));
    const QString link = base + QStringLiteral("/links/orvane");
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/orvane"), link));

    // The link is followed first, so the roots climb from real, not from the links folder: real
    // itself, then g, f, e, d and c, six in all. Neither b nor a is among them.
    const QStringList roots = Layout::candidateRoots(std::nullopt, link);
    ASSERT_EQ(roots.size(), 6);
    EXPECT_EQ(roots.first(), real);
    EXPECT_EQ(roots.last(), base + QStringLiteral("/a/b/c"));

    const auto pieces = [](const QString &root) {
        makeFile(root, QStringLiteral("bridge.py"));
        makeFile(root, QStringLiteral("engine/orvane.py"));
    };
    // Seven folders above the executable's folder: out of reach.
    pieces(base + QStringLiteral("/a"));
    try {
        // No root reached holds any piece and no interpreter is offered, yet the failure reported
        // is the missing bridge.
        Layout::resolve(roots, {});
        ADD_FAILURE() << "found pieces seven folders up";
    } catch (const EngineError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Could not find bridge.py or a bundled orvane-bridge."));
    }
    // Three folders above: found, beside the real program rather than the link.
    makeFile(base, QStringLiteral("python3"), true);
    pieces(base + QStringLiteral("/a/b/c/d/e"));
    // base/a still holds pieces but is not a root, so they come from e, the fourth root.
    EXPECT_EQ(Layout::resolve(roots, {base + QStringLiteral("/python3")}).bridge,
              base + QStringLiteral("/a/b/c/d/e/bridge.py"));

    // The resource folder comes first.
    const QString resources = base + QStringLiteral("/share/orvane");
    pieces(resources);
    // Both the resource folder and e hold pieces here; the engine comes from the resource folder,
    // so it is tried before the roots climbed from the executable.
    EXPECT_EQ(
        Layout::resolve(Layout::candidateRoots(resources, link), {base + QStringLiteral("/python3")}).engine,
        resources + QStringLiteral("/engine"));

    // Above the file system's root, the root stands for its own parent.
    EXPECT_EQ(Layout::candidateRoots(std::nullopt, QStringLiteral("/orvane")),
              QStringList(6, QStringLiteral("/")));
}

TEST(Layout, TheResourceFolderIsFoundBesideTheRunningProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    QDir(base).mkpath(QStringLiteral("build/bin"));
    QDir(base).mkpath(QStringLiteral("prefix/bin"));
    makeFile(base + QStringLiteral("/build/bin"), QStringLiteral("orvane"), true);
    makeFile(base + QStringLiteral("/prefix/bin"), QStringLiteral("orvane"), true);

    // Neither place exists yet.
    EXPECT_FALSE(ResourceFolder::locate(base + QStringLiteral("/build/bin/orvane")));

    // Installed: the private folder under the program's own prefix.
    QDir(base).mkpath(QStringLiteral("prefix/lib/orvane"));
    // Once prefix/lib/orvane exists, the program in prefix/bin finds it beside its own bin folder.
    EXPECT_EQ(ResourceFolder::locate(base + QStringLiteral("/prefix/bin/orvane")),
              base + QStringLiteral("/prefix/lib/orvane"));

    // A build tree's own Resources/ wins over a private folder of the same prefix.
    QDir(base).mkpath(QStringLiteral("build/bin/Resources"));
    // Both the build tree's bin/Resources and its lib/orvane now exist, so the next check decides
    // which one is preferred.
    QDir(base).mkpath(QStringLiteral("build/lib/orvane"));
    EXPECT_EQ(ResourceFolder::locate(base + QStringLiteral("/build/bin/orvane")),
              base + QStringLiteral("/build/bin/Resources"));

    // A link to the program (as in a folder on PATH) leads to the real program's folder.
    QDir(base).mkpath(QStringLiteral("links"));
    // The link's own folder has no Resources or lib/orvane near it, so only following the link can
    // give the prefix's folder.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/prefix/bin/orvane"), base + QStringLiteral("/links/orvane")));
    EXPECT_EQ(ResourceFolder::locate(base + QStringLiteral("/links/orvane")),
              base + QStringLiteral("/prefix/lib/orvane"));
}

TEST(Layout, ChildEnvironmentReplacesThePathAndKeepsTheRest)
{
    // Fields in order python, bridge, engine, binDir: the frozen bridge with no script.
    const Layout layout {QStringLiteral("/X/orvane-bridge/orvane-bridge"),
                         std::nullopt,
                         QStringLiteral("/X/engine"),
                         QStringLiteral("/X/bin")};
    // The search path is binDir followed by fixed system folders; none of the caller's PATH is
    // carried over.
    EXPECT_EQ(layout.searchPath(), QStringLiteral("/X/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));

    // The base already has PATH and PYTHONUNBUFFERED=0. This shows that environment overwrites
    // these keys rather than only filling in missing ones.
    QProcessEnvironment base;
    base.insert(QStringLiteral("PATH"), QStringLiteral("/home/user/bin"));
    base.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("0"));
    base.insert(QStringLiteral("HOME"), QStringLiteral("/home/user"));
    const QProcessEnvironment env = layout.environment(base);
    EXPECT_EQ(env.value(QStringLiteral("PATH")), layout.searchPath());
    EXPECT_EQ(env.value(QStringLiteral("PYTHONUNBUFFERED")), QStringLiteral("1"));
    EXPECT_EQ(env.value(QStringLiteral("PYTHONDONTWRITEBYTECODE")), QStringLiteral("1"));
    EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/home/user"));
    // Exactly the three given keys plus PYTHONDONTWRITEBYTECODE; environment adds nothing else.
    EXPECT_EQ(env.keys().size(), 4);
}
