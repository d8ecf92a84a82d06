#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct sqlite3;

namespace wendox {

// The client's key-value store on this machine ("theme",
// "sidebar-search-recent", screen copies...): one SQLite file in the
// application data folder, created 0600. Writes never raise: a failure is
// logged and reported as false, and a corrupt file is set aside and started
// afresh. Without a file (tests, no data folder) it keeps values in memory.
class LocalStore {
public:
    explicit LocalStore(const QString &filePath = {});
    ~LocalStore();
    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    std::optional<QString> value(const QString &key) const;
    QString value(const QString &key, const QString &fallback) const;
    bool setValue(const QString &key, const QString &value);
    bool remove(const QString &key);
    QStringList keys(const QString &prefix = {}) const;

    // The store the application installed; an in-memory one until then.
    static LocalStore &instance();
    static void install(std::shared_ptr<LocalStore> store);

private:
    bool open(const QString &filePath);
    sqlite3 *m_db = nullptr;
};

} // namespace wendox
