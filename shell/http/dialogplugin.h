#pragma once

#include "bridge.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace wendox {

struct DialogFilter {
    QString name;
    QStringList extensions; // without the dot: "pdf", "jpeg"
};

struct SaveDialogOptions {
    QString title;
    QString defaultPath; // a file name, or a path
    QList<DialogFilter> filters;
};

struct OpenDialogOptions {
    QString title;
    QString defaultPath;
    QList<DialogFilter> filters;
    bool multiple = false;
    bool directory = false;
};

struct MessageDialogOptions {
    QString title;
    QString message;
    QString kind; // "info", "warning" or "error"
    QString okLabel;
};

// How dialogs are shown. The native ones use Qt's dialogs; tests pass hooks that answer at once.
struct DialogHooks {
    // The chosen path, or nothing when the user cancelled.
    std::function<QCoro::Task<std::optional<QString>>(SaveDialogOptions)> save;
    // The chosen paths (empty when the user cancelled).
    std::function<QCoro::Task<QStringList>(OpenDialogOptions)> open;
    std::function<QCoro::Task<>(MessageDialogOptions)> message;

    static DialogHooks native();
};

// The `dialog` plugin:
//   save {options: {title, defaultPath, filters: [{name, extensions}]}} -> path or null
//   open {options: {title, defaultPath, filters, multiple, directory}} -> path, paths or null
//   message {message, title, kind, okLabel}
// A path chosen in the save dialog may be written for the rest of the run: it
// is granted on the bridge's file scope.
CommandHandlers dialogPlugin(Bridge &bridge, DialogHooks hooks = DialogHooks::native());

// The filters as one list, "Name (*.a *.b)", for Qt's file dialogs.
QStringList nameFilters(const QList<DialogFilter> &filters);

} // namespace wendox
