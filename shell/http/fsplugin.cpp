/*
 * Implements the `fs` commands with POSIX calls, each running on a QtConcurrent worker and handed
 * back as a QCoro task. write_file either goes straight to an open descriptor (append or
 * createNew), or replaces the target through a Replacement: a temporary file in the same folder,
 * synced to disk and renamed over the target. Files written in parts share one Replacements table
 * owned jointly by the create, write and close handlers. create inserts a handle, write appends on
 * a worker while the entry is marked busy, and close takes the entry out and commits or drops it.
 * An uncommitted Replacement unlinks its temporary file when its last owner goes.
 */
#include "fsplugin.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace wendox {

namespace {

namespace stdfs = std::filesystem;

// Converts a path to the file-system encoding that the raw POSIX calls below expect.
QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The message has the form "Failed to remove /tmp/a: " followed by the system's text for the errno
// value.
CommandResult failed(const QString &action, const QString &path, int error)
{
    return CommandResult::failure(
        QStringLiteral("Failed to %1 %2: %3").arg(action, path, systemError(error)));
}

// The path must equal dir or continue with a slash, so "/data/app" does not cover
// "/data/application". An empty dir covers nothing.
bool isBelow(const QString &path, const QString &dir)
{
    return !dir.isEmpty() && (path == dir || path.startsWith(dir + u'/'));
}

QVariantMap optionsOf(const QVariantMap &args)
{
    return args.value(QStringLiteral("options")).toMap();
}

// Loops over short writes and retries on EINTR. On failure, error holds errno and some bytes may
// already be written. Empty data writes nothing and returns true.
bool writeAll(int fd, const QByteArray &data, int &error)
{
    const char *cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            error = errno;
            return false;
        }
        cursor += written;
        left -= written;
    }
    return true;
}

// A file being written beside its target, renamed over it once complete. The
// last owner closes it; an uncommitted one is removed then.
class Replacement {
public:
    // Takes ownership of fd; the destructor closes it unless commit already has.
    Replacement(QString target, QString temporary, int fd)
        : m_target(std::move(target))
        , m_temporary(std::move(temporary))
        , m_fd(fd)
    {}
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;
    ~Replacement()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Runs whenever the rename has not succeeded, including when fsync, close or rename fails
        // inside commit, so no temporary file stays behind.
        if (!m_committed)
            ::unlink(nativePath(m_temporary).constData());
    }

    // A new hidden file in the target's folder: the rename that puts it in place
    // then never crosses file systems. It takes the mode of the file it replaces.
    static std::shared_ptr<Replacement> begin(const QString &target, mode_t createMode, int &error)
    {
        // Zero-initialised so that st_mode stays 0 when the target is missing; replacing is
        // derived from that below.
        struct stat existing {};
        // lstat does not follow links: a symbolic link at the target is not a regular file and
        // fails with EINVAL, and a folder fails with EISDIR.
        if (::lstat(nativePath(target).constData(), &existing) == 0) {
            if (!S_ISREG(existing.st_mode)) {
                error = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
                return nullptr;
            }
        } else if (errno != ENOENT) {
            error = errno;
            return nullptr;
        }
        const bool replacing = existing.st_mode != 0;
        const QFileInfo info(target);
        // Long names would pass the file system's limit once the suffix is added.
        const QString stem = QFile::encodeName(info.fileName()).size() > 200 ? QString() : info.fileName();
        // Each attempt uses a new random 64-bit number in base 36; only a name collision (EEXIST)
        // leads to another try. After 8 collisions the call gives up with EEXIST.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QString temporary =
                QStringLiteral("%1/.%2.%3.part")
                    .arg(info.path(), stem, QString::number(QRandomGenerator::global()->generate64(), 36));
            // O_EXCL and O_NOFOLLOW mean an existing file or link is never opened. A replacing
            // file starts at 0600 and gets the old file's mode from fchmod; a new file gets
            // createMode, less the umask.
            const int fd = ::open(nativePath(temporary).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  replacing ? mode_t(0600) : createMode);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0) {
                error = errno;
                return nullptr;
            }
            // Built before fchmod so that a failing fchmod, by returning early, destroys it, which
            // closes and unlinks the temporary file.
            auto replacement = std::make_shared<Replacement>(target, temporary, fd);
            // 07777 keeps the permission bits of the replaced file, including setuid, setgid and
            // sticky.
            if (replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) {
                error = errno;
                return nullptr;
            }
            return replacement;
        }
        error = EEXIST;
        return nullptr;
    }

    bool append(const QByteArray &data, int &error) { return writeAll(m_fd, data, error); }

    // Flushed to disk before the rename, so the target never names a file whose
    // contents are still on their way.
    bool commit(int &error)
    {
        // fsync is retried on EINTR; any other error aborts before the rename, and the target
        // stays as it was.
        while (::fsync(m_fd) != 0) {
            if (errno != EINTR) {
                error = errno;
                return false;
            }
        }
        // m_fd becomes -1 before close, so the destructor never closes the descriptor a second
        // time, even when close fails.
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) {
            error = errno;
            return false;
        }
        // The rename stays within one folder and swaps the target in a single step; m_committed is
        // set only once it succeeds.
        if (::rename(nativePath(m_temporary).constData(), nativePath(m_target).constData()) != 0) {
            error = errno;
            return false;
        }
        m_committed = true;
        return true;
    }

    const QString &target() const { return m_target; }

private:
    const QString m_target;
    const QString m_temporary;
    int m_fd;
    bool m_committed = false;
};

CommandResult writeFile(const QString &path, const QByteArray &data, const QVariantMap &options,
                        mode_t createMode)
{
    const bool append = options.value(QStringLiteral("append")).toBool();
    const bool createNew = options.value(QStringLiteral("createNew")).toBool();
    int error = 0;
    // A plain write, with neither append nor createNew, replaces the whole file through a
    // temporary file.
    if (!append && !createNew) {
        // With create set to false, a missing path fails with the errno from access, and nothing
        // is written.
        if (!options.value(QStringLiteral("create"), true).toBool() &&
            ::access(nativePath(path).constData(), F_OK) != 0)
            return failed(QStringLiteral("write"), path, errno);
        const std::shared_ptr<Replacement> replacement = Replacement::begin(path, createMode, error);
        // On any failure the shared pointer is released on return, and the destructor removes the
        // temporary file.
        if (!replacement || !replacement->append(data, error) || !replacement->commit(error))
            return failed(QStringLiteral("write"), path, error);
        return CommandResult::success();
    }

    // Appending, or making a file that did not exist: no other file is at stake.
    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    if (append)
        flags |= O_APPEND;
    // createNew adds O_EXCL, so an existing path fails with EEXIST; create is ignored in that
    // case.
    if (createNew)
        flags |= O_CREAT | O_EXCL;
    else if (options.value(QStringLiteral("create"), true).toBool())
        flags |= O_CREAT;

    // createMode applies only when open creates the file.
    const int fd = ::open(nativePath(path).constData(), flags, createMode);
    if (fd < 0)
        return failed(QStringLiteral("write"), path, errno);
    if (!writeAll(fd, data, error)) {
        ::close(fd);
        // Only a file this call created is removed; an append that fails partway leaves the bytes
        // it already wrote.
        if (createNew)
            ::unlink(nativePath(path).constData());
        return failed(QStringLiteral("write"), path, error);
    }
    // A failing close is also reported as a failed write.
    if (::close(fd) != 0)
        return failed(QStringLiteral("write"), path, errno);
    return CommandResult::success();
}

CommandResult readFile(const QString &path)
{
    // O_NOFOLLOW makes a symbolic link at path fail instead of being read through.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("read"), path, errno);
    QByteArray bytes;
    // Reads 64 KiB at a time until end of file, retrying on EINTR.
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
    // lstat counts a dangling link as existing. Any error, including a permission error, gives
    // false rather than a failure.
    return CommandResult::success(::lstat(nativePath(path).constData(), &info) == 0);
}

CommandResult makeDirectory(const QString &path, const QVariantMap &options, mode_t mode)
{
    std::error_code error;
    const stdfs::path target(nativePath(path).toStdString());
    // The recursive branch uses create_directories with its default permissions, not mode, and an
    // existing folder there is not an error. mkdir fails with EEXIST instead.
    if (options.value(QStringLiteral("recursive")).toBool()) {
        stdfs::create_directories(target, error);
    } else if (::mkdir(target.c_str(), mode) != 0) {
        return failed(QStringLiteral("create the folder"), path, errno);
    }
    // Only the recursive branch sets error; mkdir reports through errno above.
    if (error)
        return failed(QStringLiteral("create the folder"), path, error.value());
    return CommandResult::success();
}

CommandResult remove(const QString &path, const QVariantMap &options)
{
    std::error_code error;
    const stdfs::path target(nativePath(path).toStdString());
    // When nothing exists at the path, both branches remove nothing and report no error; that case
    // is turned into ENOENT so a missing path is a failure.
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
    // POSIX rename replaces an existing newPath; the error message names the old path.
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        return failed(QStringLiteral("rename"), from, errno);
    return CommandResult::success();
}

qint64 milliseconds(const struct timespec &time)
{
    // tv_sec 2 and tv_nsec 345678901 give 2345: the sub-millisecond part is truncated.
    return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

CommandResult statOf(const QString &path)
{
    struct stat info {};
    // lstat describes a link itself, not what it points to, so isSymlink can be true. readonly
    // looks only at the owner's write bit.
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
    // The coroutine suspends until the worker's future is finished, then hands back its result.
    QFuture<CommandResult> future = QtConcurrent::run(std::move(work));
    CommandResult result = co_await future;
    co_return result;
}

// Wraps a result that is already known, so that every handler returns the same task type.
QCoro::Task<CommandResult> answer(CommandResult result)
{
    co_return result;
}

// The files being written in parts, by handle. Touched on the event loop's
// thread only; a handle's work runs on a worker, one command at a time.
struct Replacements {
    struct Entry {
        std::shared_ptr<Replacement> file;
        // True while a write for this handle runs on a worker; close and further writes are
        // refused meanwhile.
        bool busy = false;
    };
    QHash<qint64, Entry> handles;
    // Handles start at 1 and are never reused while the plugin lives. ridOf's -1 therefore never
    // matches one.
    qint64 nextRid = 1;
};

struct Begun {
    std::shared_ptr<Replacement> file;
    int error = 0;
};

// Outside the coroutines: GCC 12 miscompiles string literals and initializer
// lists inside coroutine bodies.
CommandResult writeFailed(const QString &path, int error)
{
    return failed(QStringLiteral("write"), path, error);
}

CommandResult invalidHandle()
{
    return CommandResult::failure(QStringLiteral("Invalid file handle"));
}

CommandResult busyHandle()
{
    return CommandResult::failure(QStringLiteral("The file is still being written"));
}

// A missing or non-numeric rid gives -1, which later fails as an invalid handle.
qint64 ridOf(const QVariantMap &args)
{
    bool ok = false;
    const qint64 rid = args.value(QStringLiteral("rid")).toLongLong(&ok);
    return ok ? rid : -1;
}

QCoro::Task<CommandResult> createReplacement(std::shared_ptr<Replacements> table, QString target, mode_t mode)
{
    QFuture<Begun> beginning = QtConcurrent::run([target, mode] {
        Begun begun;
        // begin runs on a worker because it touches the disk; its errno travels back in Begun.
        begun.file = Replacement::begin(target, mode, begun.error);
        return begun;
    });
    const Begun begun = co_await beginning;
    if (!begun.file)
        co_return writeFailed(target, begun.error);
    // A number is taken only after begin has succeeded, so a failed create uses none.
    const qint64 rid = table->nextRid++;
    Replacements::Entry entry;
    entry.file = begun.file;
    table->handles.insert(rid, entry);
    co_return CommandResult::success(rid);
}

QCoro::Task<CommandResult> writeReplacement(std::shared_ptr<Replacements> table, qint64 rid, QByteArray data)
{
    const auto found = table->handles.find(rid);
    if (found == table->handles.end())
        co_return invalidHandle();
    if (found->busy)
        co_return busyHandle();
    // Set before the await, so that a write or close for the same handle arriving meanwhile is
    // refused rather than using the descriptor at the same time.
    found->busy = true;
    // The worker lets go of the file before it answers, so a discard that
    // follows removes it at once.
    QFuture<CommandResult> writing = QtConcurrent::run([held = found->file, data]() mutable {
        const std::shared_ptr<Replacement> file = std::move(held);
        int error = 0;
        if (!file->append(data, error))
            return writeFailed(file->target(), error);
        // writeAll writes everything or fails, so the count is always the full size of data.
        return CommandResult::success(qint64(data.size()));
    });
    const CommandResult written = co_await writing;
    // The entry is looked up again because other commands may change the hash during the await,
    // which can invalidate the first iterator.
    if (const auto entry = table->handles.find(rid); entry != table->handles.end())
        entry->busy = false;
    co_return written;
}

QCoro::Task<CommandResult> closeReplacement(std::shared_ptr<Replacements> table, qint64 rid, bool discard)
{
    const auto found = table->handles.find(rid);
    if (found == table->handles.end())
        co_return invalidHandle();
    if (found->busy)
        co_return busyHandle();
    // Out of the table either way; the last owner removes a file that was not put in place.
    std::shared_ptr<Replacement> file = std::move(found->file);
    table->handles.erase(found);
    if (discard)
        co_return CommandResult::success();
    // The commit runs on a worker; the Replacement is destroyed there when the lambda ends,
    // whether or not the commit succeeded.
    QFuture<CommandResult> committing = QtConcurrent::run([held = std::move(file)]() mutable {
        const std::shared_ptr<Replacement> replacement = std::move(held);
        int error = 0;
        if (!replacement->commit(error))
            return writeFailed(replacement->target(), error);
        return CommandResult::success();
    });
    const CommandResult committed = co_await committing;
    co_return committed;
}

} // namespace

// The handlers are plain functions that hand back the worker's task: nothing
// is built inside a coroutine's co_await (GCC 12 destroys such temporaries twice).
FsPlugin fsPlugin(QString appDataDir)
{
    const auto path = [](const CommandCall &call, const QString &name = QStringLiteral("path")) {
        return call.args.value(name).toString();
    };
    // 0600 below the application data folder and 0666 elsewhere, both reduced by the umask; a
    // replaced file keeps its own mode instead.
    const auto fileMode = [appDataDir](const QString &target) {
        return isBelow(target, appDataDir) ? mode_t(0600) : mode_t(0666);
    };
    // A single table is shared by create, write and close. It lives as long as any handler or
    // running coroutine holds it, and dropping it destroys the uncommitted files.
    const auto table = std::make_shared<Replacements>();
    FsPlugin plugin;
    plugin.fs = {
        {QStringLiteral("write_file"),
         [path, fileMode](CommandCall call) {
             const QString target = path(call);
             const std::optional<QByteArray> data = bytesArgument(call.args.value(QStringLiteral("data")));
             // Data that cannot be turned into bytes fails at once, without a worker or any disk
             // access.
             if (!data)
                 return answer(CommandResult::failure(QStringLiteral("Invalid file contents")));
             // Everything the worker needs is captured by value, so the worker never refers back
             // to the command call.
             return onWorker([target, bytes = *data, options = optionsOf(call.args),
                              mode = fileMode(target)] { return writeFile(target, bytes, options, mode); });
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
             // This mode is used only for a non-recursive mkdir.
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
        {QStringLiteral("create"),
         [path, fileMode, table](CommandCall call) {
             const QString target = path(call);
             return createReplacement(table, target, fileMode(target));
         }},
        {QStringLiteral("write"),
         [table](CommandCall call) {
             const std::optional<QByteArray> data = bytesArgument(call.args.value(QStringLiteral("data")));
             if (!data)
                 return answer(CommandResult::failure(QStringLiteral("Invalid file contents")));
             // A missing rid becomes -1 and fails as an invalid handle inside writeReplacement.
             return writeReplacement(table, ridOf(call.args), *data);
         }},
    };
    plugin.resources = {
        {QStringLiteral("close"),
         [table](CommandCall call) {
             // discard defaults to false, so a plain close puts the file in place.
             return closeReplacement(table, ridOf(call.args),
                                     call.args.value(QStringLiteral("discard")).toBool());
         }},
    };
    return plugin;
}

} // namespace wendox
