// A launch of the application reduced to its single-instance part, for the
// hand-over tests: the rendezvous path comes from WENDOX_TEST_INSTANCE.
// Exit code 0 when handed over, 3 when failed; the first instance prints
// "primary", then one JSON line per second launch it receives.
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    wendox::SingleInstance instance(qEnvironmentVariable("WENDOX_TEST_INSTANCE"));
    switch (instance.start(QCoreApplication::arguments(), QDir::currentPath())) {
    case wendox::SingleInstance::Role::HandedOver:
        return 0;
    case wendox::SingleInstance::Role::Failed:
        return 3;
    case wendox::SingleInstance::Role::Primary:
        break;
    }
    QObject::connect(&instance, &wendox::SingleInstance::secondLaunch, &app,
                     [](const QStringList &arguments, const QString &workingDirectory) {
                         const QJsonObject line{
                             {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                             {QStringLiteral("workingDirectory"), workingDirectory}};
                         std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
                         std::fflush(stdout);
                     });
    std::printf("primary\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
