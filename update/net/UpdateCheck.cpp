#include "update/net/UpdateCheck.h"

#include "platform/ExceptionGuard.h"
#include "platform/ExePath.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

#ifndef RAVELIN_WEB_SITE_HOST
#error "RAVELIN_WEB_SITE_HOST comes from the WebSiteHost build setting"
#endif

namespace {
bool IsLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The system's proxy settings, except for loopback addresses, which a proxy could not reach.
class TProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (IsLoopbackHost(query.peerHostName())) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

QUrl OnSite(const QUrl& base, const QString& path, const QString& query = QString()) {
    QUrl url = base;
    url.setPath(path);
    url.setQuery(query.isEmpty() ? QString() : query);
    url.setFragment(QString());
    return url;
}

// What one request has gathered so far.
struct TRequestState {
    QByteArray Body;
    bool Finished = false;
    bool TimedOut = false;
    int Redirects = 0;
};
} // namespace

QString WebSiteHost() { return QStringLiteral(RAVELIN_WEB_SITE_HOST); }

QUrl DefaultWebSiteBase() {
    QUrl base;
    base.setScheme(QStringLiteral("https"));
    base.setHost(WebSiteHost());
    return base;
}

QUrl UpdateFileUrl(const QUrl& base) { return OnSite(base, QStringLiteral("/download/ver.txt")); }

QUrl DownloadPageUrl(const QUrl& base) { return OnSite(base, QStringLiteral("/"), QStringLiteral("page_id=25")); }

QString UpdateQuestionText() {
    return QStringLiteral("A new version of Ravelin is available on ") + WebSiteHost() +
           QStringLiteral(". Do you want to update to the latest version?");
}

bool IsAcceptedWebSiteBase(const QUrl& base) {
    if (!base.isValid() || base.host().isEmpty()) return false;
    if (base.scheme() == QLatin1String("https")) return true;
    return base.scheme() == QLatin1String("http") && IsLoopbackHost(base.host());
}

TUpdateCheck::TUpdateCheck(QObject* parent)
    : QObject(parent), FManager(new QNetworkAccessManager(this)), FBaseUrl(DefaultWebSiteBase()) {
    FManager->setProxyFactory(new TProxyFactory);
}

TUpdateCheck::~TUpdateCheck() {
    // Pending replies go with the manager; their handlers are bound to this object and never run.
    const auto replies = FManager->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
    }
}

bool TUpdateCheck::SetBaseUrl(const QUrl& base) {
    if (!IsAcceptedWebSiteBase(base)) return false;
    FBaseUrl = base;
    return true;
}

void TUpdateCheck::GetQVUpdateInternetFile(const std::string& appName, TPublishedVersionResult done) {
    QNetworkRequest request(UpdateFileUrl(FBaseUrl));
    const QString agent = FUserAgent.isEmpty() ? QCoreApplication::applicationName() : FUserAgent;
    request.setHeader(QNetworkRequest::UserAgentHeader, agent.isEmpty() ? QString::fromStdString(appName) : agent);
    // Each redirect target is checked below, by the rule the base address itself passed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(UpdateCheckMaxRedirects);
    QNetworkReply* reply = FManager->get(request);
    // Whatever the server sends beyond the part that is read is left in the socket, not in memory.
    reply->setReadBufferSize(static_cast<qint64>(UpdateFileMaxBytes));
    auto state = std::make_shared<TRequestState>();
    auto timer = new QTimer(reply);
    timer->setSingleShot(true);

    // Runs once per request: hands the result on and lets the reply go.
    auto finish = [state, reply, timer, done, appName](bool opened) {
        if (state->Finished) return;
        state->Finished = true;
        timer->stop();
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
        TFileVersion published;
        const bool found = opened && ReadPublishedVersion(state->Body.toStdString(), appName, published);
        // Nothing thrown by the receiver may unwind into the event loop.
        GuardedVoid("GetQVUpdateInternetFile", [&] { done(found, published); });
    };

    connect(timer, &QTimer::timeout, this, [state, reply] {
        state->TimedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::redirected, this, [state, reply](const QUrl& target) {
        // Counted here too, so the bound holds however the network layer counts its own.
        const QUrl from = reply->url();
        const bool downgrade = from.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        if (++state->Redirects <= UpdateCheckMaxRedirects && IsAcceptedWebSiteBase(target) && !downgrade)
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [state, reply, finish] {
        if (state->Finished) return;
        state->Body += reply->read(static_cast<qint64>(UpdateFileMaxBytes) - state->Body.size());
        // The rest of a long file is never looked at.
        if (state->Body.size() >= static_cast<qsizetype>(UpdateFileMaxBytes)) finish(true);
    });
    connect(reply, &QNetworkReply::finished, this, [state, reply, finish, limit = FTimeLimit] {
        if (state->Finished) return;
        if (state->TimedOut) {
            DebugError("GetQVUpdateInternetFile",
                       ("no answer within " + std::to_string(limit.count()) + " ms").c_str());
            finish(false);
            return;
        }
        // An error page is searched like any other text; only a request that got no answer at all
        // (no connection, no TLS, cancelled) fails here.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            finish(false);
            return;
        }
        // A refused redirect aborts the reply, which leaves nothing to read.
        if (reply->isOpen()) state->Body += reply->read(static_cast<qint64>(UpdateFileMaxBytes) - state->Body.size());
        finish(true);
    });
    timer->start(FTimeLimit);
}

void TUpdateCheck::NeedToQVUpdate(const std::string& executablePath, TNeedUpdateResult done) {
    const auto slash = executablePath.rfind('/');
    const std::string appName = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    GetQVUpdateInternetFile(appName, [executablePath, done](bool found, const TFileVersion& published) {
        const bool newer = found && Guarded("NeedToQVUpdate", false, [&] {
                               TFileVersion own;
                               if (!GetQVFileVersion(executablePath, own.Major, own.Minor, own.Release, own.Build))
                                   return false;
                               return IsNewerVersion(published, own);
                           });
        GuardedVoid("NeedToQVUpdate", [&] { done(newer, published); });
    });
}

void TUpdateCheck::NeedToQVUpdate(TNeedUpdateResult done) { NeedToQVUpdate(ExecutablePath(), std::move(done)); }

void TUpdateCheck::OfferUpdate(const std::string& executablePath, std::function<bool(const QString&)> ask,
                               std::function<void(const QUrl&)> open) {
    NeedToQVUpdate(executablePath, [page = DownloadPageUrl(FBaseUrl), ask, open](bool needUpdate, const TFileVersion&) {
        if (needUpdate && ask(UpdateQuestionText())) open(page);
    });
}

void TUpdateCheck::OfferUpdate(std::function<bool(const QString&)> ask, std::function<void(const QUrl&)> open) {
    OfferUpdate(ExecutablePath(), std::move(ask), std::move(open));
}
