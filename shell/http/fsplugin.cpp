#include "fsplugin.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace wendox {

namespace {

namespace stdfs = std::filesystem;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

CommandResult failed(const QString &action, const QString &path, int error)
{
    return CommandResult::failure(
        QStringLiteral("Failed to %1 %2: %3").arg(action, path, systemError(error)));
}

bool isBelow(const QString &path, const QString &dir)
{
    return !dir.isEmpty() && (path == dir || path.startsWith(dir + u'/'));
}

QVariantMap optionsOf(const QVariantMap &args)
{
    return args.value(QStringLiteral("options")).toMap();
}

CommandResult writeFile(const QString &path, const QByteArray &data, const QVariantMap &options,
                        mode_t createMode)
{
    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    if (options.value(QStringLiteral("append")).toBool())
        flags |= O_APPEND;
    else
        flags |= O_TRUNC;
    if (options.value(QStringLiteral("createNew")).toBool())
        flags |= O_CREAT | O_EXCL;
    else if (options.value(QStringLiteral("create"), true).toBool())
        flags |= O_CREAT;

    const int fd = ::open(nativePath(path).constData(), flags, createMode);
    if (fd < 0)
        return failed(QStringLiteral("write"), path, errno);
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            const int error = errno;
            ::close(fd);
            return failed(QStringLiteral("write"), path, error);
        }
        cursor += written;
        left -= written;
    }
    if (::close(fd) != 0)
        return failed(QStringLiteral("write"), path, errno);
    return CommandResult::success();
}

CommandResult readFile(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("read"), path, errno);
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return failed(QStringLiteral("read"), path, error);
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return CommandResult::success(bytes);
}

CommandResult exists(const QString &path)
{
    struct stat info {};
    return CommandResult::success(::lstat(nativePath(path).constData(), &info) == 0);
}

CommandResult makeDirectory(const QString &path, const QVariantMap &options, mode_t mode)
{
    std::error_code error;
    const stdfs::path target(nativePath(path).toStdString());
    if (options.value(QStringLiteral("recursive")).toBool()) {
        stdfs::create_directories(target, error);
    } else if (::mkdir(target.c_str(), mode) != 0) {
        return failed(QStringLiteral("create the folder"), path, errno);
    }
    if (error)
        return failed(QStringLiteral("create the folder"), path, error.value());
    return CommandResult::success();
}

CommandResult remove(const QString &path, const QVariantMap &options)
{
    std::error_code error;
    const stdfs::path target(nativePath(path).toStdString());
    if (options.value(QStringLiteral("recursive")).toBool()) {
        // remove_all never follows a link: a link inside the tree goes, not its target.
        if (stdfs::remove_all(target, error) == 0 && !error)
            return failed(QStringLiteral("remove"), path, ENOENT);
    } else if (!stdfs::remove(target, error) && !error) {
        return failed(QStringLiteral("remove"), path, ENOENT);
    }
    if (error)
        return failed(QStringLiteral("remove"), path, error.value());
    return CommandResult::success();
}

CommandResult rename(const QString &from, const QString &to)
{
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        return failed(QStringLiteral("rename"), from, errno);
    return CommandResult::success();
}

qint64 milliseconds(const struct timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

CommandResult statOf(const QString &path)
{
    struct stat info {};
    if (::lstat(nativePath(path).constData(), &info) != 0)
        return failed(QStringLiteral("read the details of"), path, errno);
    return CommandResult::success(QVariantMap{
        {QStringLiteral("isFile"), S_ISREG(info.st_mode)},
        {QStringLiteral("isDirectory"), S_ISDIR(info.st_mode)},
        {QStringLiteral("isSymlink"), S_ISLNK(info.st_mode)},
        {QStringLiteral("size"), static_cast<qint64>(info.st_size)},
        {QStringLiteral("mtime"), milliseconds(info.st_mtim)},
        {QStringLiteral("atime"), milliseconds(info.st_atim)},
        {QStringLiteral("mode"), static_cast<uint>(info.st_mode)},
        {QStringLiteral("readonly"), (info.st_mode & S_IWUSR) == 0},
    });
}

// Runs blocking file work off the event loop's thread.
template <typename Work>
QCoro::Task<CommandResult> onWorker(Work work)
{
    QFuture<CommandResult> future = QtConcurrent::run(std::move(work));
    CommandResult result = co_await future;
    co_return result;
}

QCoro::Task<CommandResult> answer(CommandResult result)
{
    co_return result;
}

} // namespace

// The handlers are plain functions that hand back the worker's task: nothing
// is built inside a coroutine's co_await (GCC 12 destroys such temporaries twice).
CommandHandlers fsPlugin(QString appDataDir)
{
    const auto path = [](const CommandCall &call, const QString &name = QStringLiteral("path")) {
        return call.args.value(name).toString();
    };
    return {
        {QStringLiteral("write_file"),
         [path, appDataDir](CommandCall call) {
             const QString target = path(call);
             const std::optional<QByteArray> data = bytesArgument(call.args.value(QStringLiteral("data")));
             if (!data)
                 return answer(CommandResult::failure(QStringLiteral("Invalid file contents")));
             const mode_t mode = isBelow(target, appDataDir) ? 0600 : 0666;
             return onWorker([target, bytes = *data, options = optionsOf(call.args), mode] {
                 return writeFile(target, bytes, options, mode);
             });
         }},
        {QStringLiteral("read_file"),
         [path](CommandCall call) {
             return onWorker([target = path(call)] { return readFile(target); });
         }},
        {QStringLiteral("exists"),
         [path](CommandCall call) {
             return onWorker([target = path(call)] { return exists(target); });
         }},
        {QStringLiteral("mkdir"),
         [path, appDataDir](CommandCall call) {
             const QString target = path(call);
             const mode_t mode = isBelow(target, appDataDir) ? 0700 : 0777;
             return onWorker([target, options = optionsOf(call.args), mode] {
                 return makeDirectory(target, options, mode);
             });
         }},
        {QStringLiteral("remove"),
         [path](CommandCall call) {
             return onWorker(
                 [target = path(call), options = optionsOf(call.args)] { return remove(target, options); });
         }},
        {QStringLiteral("rename"),
         [path](CommandCall call) {
             return onWorker([from = path(call, QStringLiteral("oldPath")),
                              to = path(call, QStringLiteral("newPath"))] { return rename(from, to); });
         }},
        {QStringLiteral("stat"),
         [path](CommandCall call) {
             return onWorker([target = path(call)] { return statOf(target); });
         }},
    };
}

} // namespace wendox
