/*
 * Checks a configuration before the shell runs with it and wraps it in an AppContext. Any such
 * build can also run on a dedicated thread with a larger stack. The caller blocks until that
 * thread ends, so the build stays synchronous for it.
 */
#include "appcontext.h"

#include "updater/minisign.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <stdexcept>

namespace wendox {

AppContext buildAppContext(const AppConfig &config)
{
    const QUrl base = config.serviceBaseUrl;
    // Only http and https addresses with a host pass, so a file: URL is refused. An empty update
    // key is allowed and skips the minisign check.
    if (!base.isValid() || base.host().isEmpty() || (base.scheme() != u"https" && base.scheme() != u"http"))
        throw std::runtime_error("the service base URL is not a web address");
    if (!config.updatePublicKey.isEmpty() && !minisign::parsePublicKey(config.updatePublicKey))
        throw std::runtime_error("the update public key is not a minisign public key");
    AppContext context;
    context.config = config;
    context.productName = config.productName;
    context.version = config.version;
    context.icon = QImage(QStringLiteral(":/icons/wendox.svg"));
    if (context.icon.isNull())
        throw std::runtime_error("the application icon is missing");
    return context;
}

namespace {

struct ThreadJob {
    const std::function<AppContext()> *build;
    std::optional<AppContext> result;
};

void *runJob(void *arg)
{
    auto *job = static_cast<ThreadJob *>(arg);
    try {
        // Every exception is caught here so none leaves the thread; a failed build leaves the
        // result empty.
        job->result = (*job->build)();
    } catch (...) {
        job->result.reset();
    }
    return nullptr;
}

} // namespace

std::optional<AppContext> createAppContextOnThread(const std::function<AppContext()> &build)
{
    ThreadJob job{&build, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, contextThreadStackSize);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &runJob, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
#ifdef __linux__
    pthread_setname_np(thread, "context-create");
#endif
    // job lives in this stack frame and points at build, so joining before returning keeps both
    // alive while the thread uses them.
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

} // namespace wendox
