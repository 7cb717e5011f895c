// The main window's side of the update check: the version record in the built ravelin, the
// start-up timer that asks a loopback server once per run (and never with the setting off), the
// question and the download page, and Help > Check For Updates. This executable carries a version
// record of its own, so the window checks it against the server as it checks ravelin.

#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "platform/ExePath.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"
#include "update/VersionInfo.h"
#include "update/net/UpdateCheck.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Stands in for the desktop's browser: the default action on a URL ends here.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& url) { Opened.push_back(url); }
};

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Serves one update file to every request on a loopback port and counts the requests.
class TUpdateServer {
public:
    explicit TUpdateServer(const QByteArray& body) {
        const QByteArray response =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&FServer, &QTcpServer::newConnection, [this, response] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                socket->setParent(&FServer);
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, response] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n")) return;
                    ++Requests;
                    FirstLines.push_back(request->left(request->indexOf("\r\n")));
                    socket->write(response);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    [[nodiscard]] QUrl Base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort())); }

    int Requests = 0;
    QList<QByteArray> FirstLines;

private:
    QTcpServer FServer;
};

// The update file with a line for this executable.
QByteArray Published(const char* version) {
    const QByteArray self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    return "ravelin.exe;9.9.9.9\r\n" + self + ";" + version + ";notes\r\n";
}

class UpdateTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path()));
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &Browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &Browser, "open");
    }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    static void SetCheckForUpdates(int value) { QSettings("Quorvane", "Ravelin").setValue("CheckForUpdates", value); }
    [[nodiscard]] static QVariant StoredCheckForUpdates() {
        return QSettings("Quorvane", "Ravelin").value("CheckForUpdates");
    }
    // A window whose check asks base, its timer shortened to intervalMs.
    void Show(const QUrl& base, int intervalMs) {
        Form = std::make_unique<TForm1>();
        EXPECT_EQ(Form->tmUpdate->interval(), 10000);
        EXPECT_FALSE(Form->tmUpdate->isActive());
        Form->tmUpdate->setInterval(intervalMs);
        ASSERT_TRUE(Form->UpdateCheck->SetBaseUrl(base));
        Form->show();
        QApplication::processEvents();
    }

    TTempDir SettingsDir;
    TScriptedDialogsScope Dialogs;
    TUrlCatcher Browser;
    std::unique_ptr<TForm1> Form;
};

TEST_F(UpdateTimerTest, ANewerVersionIsOfferedOnceAndYesOpensTheDownloadPage) {
    TUpdateServer server(Published("2.0.9.0"));
    Dialogs->QuestionAnswers.push_back(true);
    Show(server.Base(), 20);
    EXPECT_TRUE(Form->tmUpdate->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Browser.Opened.empty(); }, 10000));
    // Many intervals later, still one request, one question, one page.
    QTest::qWait(400);
    EXPECT_FALSE(Form->tmUpdate->isActive());
    EXPECT_EQ(server.Requests, 1);
    EXPECT_EQ(server.FirstLines.value(0), "GET /download/ver.txt HTTP/1.1");
    EXPECT_EQ(Dialogs->Log(), QStringList{"question: " + UpdateQuestionText()});
    EXPECT_EQ(Browser.Opened, QList<QUrl>{DownloadPageUrl(server.Base())});
    EXPECT_EQ(Browser.Opened.value(0).toString(), server.Base().toString() + "/?page_id=25");
}

TEST_F(UpdateTimerTest, NoAnswerOrNoNewerVersionOpensNothing) {
    const struct {
        const char* Published;
        bool Asked;
    } cases[] = {
        {"2.0.9.0", true},   // asked, answered No
        {"2.0.0.1", false},  // the same version
        {"1.9.9.999", false} // older
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Published);
        TUpdateServer server(Published(c.Published));
        Dialogs->Shown.clear();
        Dialogs->QuestionAnswers = {false};
        Show(server.Base(), 20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests > 0; }, 10000));
        QTest::qWait(400);
        EXPECT_EQ(server.Requests, 1);
        EXPECT_EQ(Dialogs->Log(), c.Asked ? QStringList{"question: " + UpdateQuestionText()} : QStringList{});
        EXPECT_TRUE(Browser.Opened.empty());
        Form->close();
        Form.reset();
    }
}

TEST_F(UpdateTimerTest, WithTheSettingOffTheSiteIsNeverAsked) {
    TUpdateServer server(Published("2.0.9.0"));
    SetCheckForUpdates(0);
    Show(server.Base(), 20);
    EXPECT_FALSE(Form->CheckForUpdates());
    EXPECT_FALSE(Form->CheckForUpdates1->isChecked());
    EXPECT_FALSE(Form->tmUpdate->isActive());
    QTest::qWait(400);
    EXPECT_EQ(server.Requests, 0);
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(UpdateTimerTest, TheMenuItemSwitchesTheSettingForTheNextStartOnly) {
    TUpdateServer server(Published("1.0.0.0"));
    Show(server.Base(), 10000);
    EXPECT_TRUE(Form->CheckForUpdates1->isEnabled());
    EXPECT_TRUE(Form->CheckForUpdates1->isCheckable());
    EXPECT_TRUE(Form->CheckForUpdates1->isChecked());
    for (const bool expected : {false, true, false}) {
        Form->CheckForUpdates1->trigger();
        EXPECT_EQ(Form->CheckForUpdates(), expected);
        EXPECT_EQ(Form->CheckForUpdates1->isChecked(), expected);
        EXPECT_TRUE(Form->tmUpdate->isActive()) << "the pending check of this run stays";
    }
    Form->close();
    EXPECT_EQ(StoredCheckForUpdates().toInt(), 0);
    Form.reset();

    // Off at start: switching it on starts no check now.
    Show(server.Base(), 20);
    EXPECT_FALSE(Form->CheckForUpdates1->isChecked());
    Form->CheckForUpdates1->trigger();
    EXPECT_TRUE(Form->CheckForUpdates());
    EXPECT_TRUE(Form->CheckForUpdates1->isChecked());
    EXPECT_FALSE(Form->tmUpdate->isActive());
    QTest::qWait(200);
    EXPECT_EQ(server.Requests, 0);
    Form->close();
    EXPECT_EQ(StoredCheckForUpdates().toInt(), 1);
}

TEST(RavelinVersionRecord, TheWindowProgramCarriesTheProjectVersion) {
    const TVersionInfo info(RAVELIN_GUI);
    EXPECT_EQ(info.FixedFileInfo().dwSignature, VersionFixedInfoSignature);
    EXPECT_EQ(VersionToStr(info.FileVersion()), RAVELIN_PROJECT_VERSION);
    EXPECT_GE(info.TranslationLength(), 4u);
#ifdef NDEBUG
    EXPECT_TRUE(info.FileFlags().empty());
#else
    EXPECT_EQ(info.FileFlags(), std::vector<std::string>{"DEBUG"});
#endif
    TFileVersion read;
    ASSERT_TRUE(GetQVFileVersion(RAVELIN_GUI, read.Major, read.Minor, read.Release, read.Build));
    EXPECT_EQ(read, info.FileVersion());
    // This test program carries the same record, which the window's check compares above.
    EXPECT_EQ(TVersionInfo(ExecutablePath()).FileVersion(), info.FileVersion());
}

} // namespace

#include "test_updatetimer.moc"
