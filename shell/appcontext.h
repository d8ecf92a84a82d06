#pragma once

#include "appconfig.h"

#include <QImage>
#include <functional>
#include <optional>

namespace wendox {

// The record the shell runs with: configuration, package information and the
// default window icon. The permission tables and the client's files are
// compiled in and need no building.
struct AppContext {
    AppConfig config;
    QString productName;
    QString version;
    QImage icon; // also the status-bar icon
};

// Builds the context from the build settings; throws when they cannot run
// (an unusable service address, an update key that is not a minisign key, no icon).
AppContext buildAppContext(const AppConfig &config);

// Runs `build` on its own thread with an 8 MiB stack and waits for it.
// A thread that cannot be created stops the process with "unable to create
// thread with 8MiB stack"; a build that throws gives nothing back.
std::optional<AppContext> createAppContextOnThread(const std::function<AppContext()> &build);

inline constexpr size_t contextThreadStackSize = 8 * 1024 * 1024;

} // namespace wendox
