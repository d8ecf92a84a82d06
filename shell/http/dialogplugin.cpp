/*
 * Turns the bridge's `save`, `open` and `message` commands into dialogs the caller awaits as
 * coroutines. Each handler reads its arguments into an options struct, passes it to a DialogHooks
 * function (the native ones by default), awaits the answer and turns it into a CommandResult. The
 * native hooks create a parentless Qt dialog, show it with open(), await QDialog::finished with no
 * timeout, read the answer, then schedule the dialog's deletion. A QPointer on each dialog covers
 * the case where the dialog is destroyed while it is awaited. Only `save` touches the bridge
 * afterwards, to grant the chosen path on its file scope.
 */
#include "dialogplugin.h"

#include <QAbstractButton>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

namespace wendox {

Q_LOGGING_CATEGORY(lcDialog, "wendox.dialog")

namespace {

// The dialogs are deleted only after their answer has been read, never while it is awaited.
constexpr std::chrono::milliseconds noTimeout{-1};

// A value that is not a list gives no filters. An entry without extensions is dropped, so a filter
// with only a name never reaches the dialog; {name: "PDF", extensions: ["pdf"]} is kept.
QList<DialogFilter> filtersOf(const QVariant &value)
{
    QList<DialogFilter> filters;
    for (const QVariant &entry : value.toList()) {
        const QVariantMap map = entry.toMap();
        DialogFilter filter{map.value(QStringLiteral("name")).toString(),
                            map.value(QStringLiteral("extensions")).toStringList()};
        if (!filter.extensions.isEmpty())
            filters.append(filter);
    }
    return filters;
}

// A bare file name opens in the documents folder.
QString startPath(const QString &defaultPath)
{
    // An empty or absolute path is returned unchanged. A relative one, such as "report.pdf" or
    // "a/b.txt", is joined to the writable documents folder.
    if (defaultPath.isEmpty() || QDir::isAbsolutePath(defaultPath))
        return defaultPath;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(defaultPath);
}

QCoro::Task<std::optional<QString>> nativeSave(SaveDialogOptions options)
{
    // The QPointer becomes null if the dialog is destroyed during the await; that is checked
    // before the dialog is read again.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, options.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!options.filters.isEmpty())
        dialog->setNameFilters(nameFilters(options.filters));
    const QString start = startPath(options.defaultPath);
    if (!start.isEmpty())
        dialog->selectFile(start);
    // open() returns at once, unlike exec(); the answer arrives through the finished signal
    // awaited below.
    dialog->open();
    QCoro::Task<std::optional<int>> answered = qCoro(dialog.data(), &QDialog::finished, noTimeout);
    const std::optional<int> result = co_await std::move(answered);
    // A dialog that has already been destroyed has nothing left to read, so it counts as a cancel.
    if (!dialog)
        co_return std::nullopt;
    // The selection is read before deletion is scheduled.
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    // An empty optional counts as Rejected. Any answer other than Accepted, or an accept with no
    // file, gives nullopt. In AnyFile mode the first selected file is the answer.
    if (result.value_or(QDialog::Rejected) != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

QCoro::Task<QStringList> nativeOpen(OpenDialogOptions options)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, options.title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // directory wins over multiple: with both set, the dialog picks a folder.
    dialog->setFileMode(options.directory  ? QFileDialog::Directory
                        : options.multiple ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
    if (!options.filters.isEmpty())
        dialog->setNameFilters(nameFilters(options.filters));
    if (!options.defaultPath.isEmpty())
        dialog->setDirectory(startPath(options.defaultPath));
    dialog->open();
    QCoro::Task<std::optional<int>> answered = qCoro(dialog.data(), &QDialog::finished, noTimeout);
    const std::optional<int> result = co_await std::move(answered);
    if (!dialog)
        co_return QStringList();
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    // A cancel gives an empty list, the same value as choosing nothing; an accept returns every
    // selected path.
    if (result.value_or(QDialog::Rejected) != QDialog::Accepted)
        co_return QStringList();
    co_return chosen;
}

QCoro::Task<> nativeMessage(MessageDialogOptions options)
{
    // Any kind other than "error" or "warning", including an empty one, shows the Information
    // icon.
    const QMessageBox::Icon icon = options.kind == u"error"     ? QMessageBox::Critical
                                   : options.kind == u"warning" ? QMessageBox::Warning
                                                                : QMessageBox::Information;
    QPointer<QMessageBox> box = new QMessageBox(icon, options.title, options.message, QMessageBox::Ok);
    if (!options.okLabel.isEmpty())
        box->button(QMessageBox::Ok)->setText(options.okLabel);
    box->open();
    QCoro::Task<std::optional<int>> answered = qCoro(box.data(), &QDialog::finished, noTimeout);
    // The result is ignored; this only waits until the box is closed.
    co_await std::move(answered);
    if (box)
        box->deleteLater();
}

} // namespace

DialogHooks DialogHooks::native()
{
    return {nativeSave, nativeOpen, nativeMessage};
}

// {name: "Images", extensions: ["png", "jpeg"]} gives "Images (*.png *.jpeg)". A filter without
// extensions would give "Name ()", but filtersOf never passes one on.
QStringList nameFilters(const QList<DialogFilter> &filters)
{
    QStringList result;
    for (const DialogFilter &filter : filters) {
        QStringList patterns;
        for (const QString &extension : filter.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        result.append(QStringLiteral("%1 (%2)").arg(filter.name, patterns.join(u' ')));
    }
    return result;
}

CommandHandlers dialogPlugin(Bridge &bridge, DialogHooks hooks)
{
    // The save coroutine can resume after the bridge is gone, so the handler holds a QPointer and
    // checks it before granting.
    const QPointer<Bridge> target(&bridge);
    return {
        {QStringLiteral("save"),
         [target, hooks](CommandCall call) -> QCoro::Task<CommandResult> {
             // save and open read their fields from a nested "options" map; message reads its
             // fields from the top-level arguments.
             const QVariantMap map = call.args.value(QStringLiteral("options")).toMap();
             SaveDialogOptions options{map.value(QStringLiteral("title")).toString(),
                                       map.value(QStringLiteral("defaultPath")).toString(),
                                       filtersOf(map.value(QStringLiteral("filters")))};
             QCoro::Task<std::optional<QString>> asking = hooks.save(std::move(options));
             const std::optional<QString> chosen = co_await std::move(asking);
             // A cancel or an empty path is a success with a null value, not a failure.
             if (!chosen || chosen->isEmpty())
                 co_return CommandResult::success(QVariant());
             // Without the bridge the path cannot be granted, so the handler returns a failure
             // rather than a path that cannot be written.
             if (!target)
                 co_return CommandResult::failure(QStringLiteral("The window has closed"));
             // The user's choice is the permission to write there, for this run only.
             target->fileScope().grant(*chosen);
             qCDebug(lcDialog) << "save path granted";
             co_return CommandResult::success(*chosen);
         }},
        {QStringLiteral("open"),
         [hooks](CommandCall call) -> QCoro::Task<CommandResult> {
             const QVariantMap map = call.args.value(QStringLiteral("options")).toMap();
             OpenDialogOptions options{map.value(QStringLiteral("title")).toString(),
                                       map.value(QStringLiteral("defaultPath")).toString(),
                                       filtersOf(map.value(QStringLiteral("filters"))),
                                       map.value(QStringLiteral("multiple")).toBool(),
                                       map.value(QStringLiteral("directory")).toBool()};
             // multiple is copied because the options are moved into the hook.
             const bool multiple = options.multiple;
             QCoro::Task<QStringList> asking = hooks.open(std::move(options));
             const QStringList chosen = co_await std::move(asking);
             if (chosen.isEmpty())
                 co_return CommandResult::success(QVariant());
             // With multiple the answer is the list of paths; otherwise it is the first path as a
             // single string.
             co_return CommandResult::success(multiple ? QVariant(chosen) : QVariant(chosen.constFirst()));
         }},
        {QStringLiteral("message"),
         [hooks](CommandCall call) -> QCoro::Task<CommandResult> {
             MessageDialogOptions options{call.args.value(QStringLiteral("title")).toString(),
                                          call.args.value(QStringLiteral("message")).toString(),
                                          call.args.value(QStringLiteral("kind")).toString(),
                                          call.args.value(QStringLiteral("okLabel")).toString()};
             QCoro::Task<> showing = hooks.message(std::move(options));
             co_await std::move(showing);
             co_return CommandResult::success();
         }},
    };
}

} // namespace wendox
