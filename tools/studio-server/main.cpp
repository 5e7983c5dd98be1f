/*
 * Command line front end for the server. Options are parsed and checked before the server object
 * exists; then catalogue, state file, media folder and mail handler are set, and only after that
 * does it start listening. Exit code 2 means a bad option value, 1 that the server could not
 * start. After a successful start the main thread just runs the event loop.
 */
#include "StudioServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must come before the options are built, because the default state folder below includes the
    // application name.
    QCoreApplication::setApplicationName(QStringLiteral("studio-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local studio API server (version 1) on 127.0.0.1 for the demo."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("8642"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder of the data set's JSON files."),
                                        QStringLiteral("DIR"), StudioServer::defaultDataDir());
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("File that keeps issued sign-in tokens and changed passwords across runs."),
        QStringLiteral("FILE"),
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .filePath(QStringLiteral("state.json")));
    const QCommandLineOption mediaOption(
        QStringLiteral("media"), QStringLiteral("Folder of the media files served under /media/."),
        QStringLiteral("DIR"), StudioServer::defaultMediaDir());
    const QCommandLineOption generatedOption(
        QStringLiteral("generated-classes"),
        QStringLiteral("Serve N classes of the first studio made in memory in place of the data "
                       "set's catalogue (to try a large catalogue)."),
        QStringLiteral("N"));
    parser.addOptions({portOption, dataOption, stateOption, mediaOption, generatedOption});
    // Prints help or an unknown option's error and exits by itself, so the code below sees only
    // options that parsed.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt() rejects text and negative numbers; the range check catches values such as 70000,
    // which the cast to quint16 below would turn into 4464.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "studio-server: invalid port\n");
        return 2;
    }
    // Zero stands for "not asked for", so an explicit 0 is refused instead of being silently
    // ignored.
    int generated = 0;
    if (parser.isSet(generatedOption)) {
        generated = parser.value(generatedOption).toInt(&ok);
        if (!ok || generated <= 0) {
            std::fprintf(stderr, "studio-server: invalid number of generated classes\n");
            return 2;
        }
    }
    // A folder that fails to load does not stop the program here; start() returns false and its
    // message is printed.
    StudioServer server(parser.value(dataOption));
    if (generated > 0)
        server.setGeneratedCatalogue(generated, 1);
    server.data().setStateFile(parser.value(stateOption));
    server.setMediaDirectory(parser.value(mediaOption));
    // The demo has no mail service: a reset mail is delivered here, on the console.
    server.data().setResetMailHandler([](const StudioData::ResetMail& mail) {
        std::printf("studio-server: password-reset mail to %s: %s\n", qPrintable(mail.email),
                    qPrintable(mail.link));
        // Output to a pipe or file is buffered in blocks, so without the flush the line could stay
        // unseen while the server runs.
        std::fflush(stdout);
    });
    if (!server.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "studio-server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // Prints the base URL and not the option's value, so that port 0 shows the port really chosen.
    std::printf("studio-server: serving %s on %s\n", qPrintable(parser.value(dataOption)),
                qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);
    // The server is declared after the application object, so on return it stops its thread while
    // the application still exists.
    return QCoreApplication::exec();
}
