#pragma once
// The look-up of a newer published version on the product web site. The request runs in the
// background of the event loop with a time limit, so a window that starts it never freezes; the
// answer comes back through a callback.

#include "update/UpdateFile.h"
#include "update/VersionInfo.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

class QNetworkAccessManager;

// Host of the product web site, a build setting (CMake cache variable WebSiteHost).
[[nodiscard]] QString WebSiteHost();
// "https://" and WebSiteHost.
[[nodiscard]] QUrl DefaultWebSiteBase();
// The update file, "/download/ver.txt" on the site at base.
[[nodiscard]] QUrl UpdateFileUrl(const QUrl& base);
// The download page, "/?page_id=25" on the site at base.
[[nodiscard]] QUrl DownloadPageUrl(const QUrl& base = DefaultWebSiteBase());
// "A new version of Ravelin is available on <WebSiteHost>. Do you want to update to the latest version?"
[[nodiscard]] QString UpdateQuestionText();
// HTTPS anywhere; plain HTTP only to a loopback address (a local test or mirror server).
[[nodiscard]] bool IsAcceptedWebSiteBase(const QUrl& base);

inline constexpr std::chrono::milliseconds UpdateCheckTimeLimit{15000};
// Redirects followed for one look-up; each must lead to an address IsAcceptedWebSiteBase takes, and
// never from HTTPS to plain HTTP.
inline constexpr int UpdateCheckMaxRedirects = 5;

// found: a line for the name was found and its version read into published.
using TPublishedVersionResult = std::function<void(bool found, const TFileVersion& published)>;
// needUpdate: published is newer than the executable's own version.
using TNeedUpdateResult = std::function<void(bool needUpdate, const TFileVersion& published)>;

// Runs update look-ups. Each result callback is called exactly once, from the event loop, never
// from inside the call that started it; destroying the object cancels what is pending without
// calling back.
class TUpdateCheck : public QObject {
public: // life cycle
    explicit TUpdateCheck(QObject* parent = nullptr);
    ~TUpdateCheck() override;

public: // settings
    // The site to ask; false (and no change) for a base that IsAcceptedWebSiteBase refuses.
    bool SetBaseUrl(const QUrl& base);
    [[nodiscard]] QUrl BaseUrl() const { return FBaseUrl; }
    // A request not finished by then is given up.
    void SetTimeLimit(std::chrono::milliseconds limit) { FTimeLimit = limit; }
    // Sent as the user agent; when empty, the application name of QCoreApplication.
    void SetUserAgent(const QString& userAgent) { FUserAgent = userAgent; }

public: // look-ups
    // Fetches the update file and reads the version published for appName.
    void GetQVUpdateInternetFile(const std::string& appName, TPublishedVersionResult done);
    // Compares the version published for the executable's file name with the executable's own.
    void NeedToQVUpdate(const std::string& executablePath, TNeedUpdateResult done);
    // The same for the running executable.
    void NeedToQVUpdate(TNeedUpdateResult done);

    // The whole offer the window makes once per run: NeedToQVUpdate for the running executable; when a
    // newer version is published, ask(UpdateQuestionText()), and on a yes open(the download page on
    // BaseUrl()). ask and open are the window's question box and the desktop's default URL action.
    void OfferUpdate(std::function<bool(const QString& question)> ask, std::function<void(const QUrl& page)> open);
    // The same for a given executable.
    void OfferUpdate(const std::string& executablePath, std::function<bool(const QString& question)> ask,
                     std::function<void(const QUrl& page)> open);

private:
    QNetworkAccessManager* FManager;
    QUrl FBaseUrl;
    std::chrono::milliseconds FTimeLimit = UpdateCheckTimeLimit;
    QString FUserAgent;
};
