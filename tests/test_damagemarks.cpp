// The damage marks of the tree and the findings pane under it: the reader's reports right after a
// load, the validator's findings once its run behind the window has ended, driven through the
// window's actions.

#include "app/FindingsPane.h"
#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"
#include "validation/ui/MediaValidationFrm.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace avi;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A stream header whose Length agrees with the chunks, for a file that only the named damage spoils.
std::string Header(uint32_t flags, uint32_t frames) {
    TMainHeader main;
    main.Flags = flags;
    main.TotalFrames = frames;
    main.Streams = 1;
    TStreamHeader video;
    video.Length = frames;
    return List("hdrl", {Avih(main), List("strl", {Strh(video), StrfVideo()})});
}

// Nothing the reader or the validator would find fault with.
std::string Clean() {
    return Riff("AVI ", {Header(0, 2), List("movi", {Chunk("00dc", std::string(10, 'v')), Chunk("00dc", "vv")})});
}

// The reader finds the second 00dc running past the end of the file (an Error on it, a Warning on
// movi, whose last chunk it is); the validator adds AVIF_HASINDEX without an idx1 (a Warning on avih)
// and repeats the reader's two.
std::string ReaderAndValidatorDamage() {
    const std::string movi = "00dc" + U32(100) + std::string(8, 'v');
    return Riff("AVI ", {Header(0x10, 2), List("movi", {Chunk("00dc", std::string(10, 'v')), movi})});
}

class DamageMarksTest : public ::testing::Test {
protected:
    DamageMarksTest() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path())); }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    void Show(const QString& plugin = QStringLiteral(CALDRITH)) {
        Form = std::make_unique<TForm1>();
        Form->show();
        Form->tmUpdate->stop();
        QApplication::processEvents();
        Form->SetPluginPath(plugin);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = Dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }
    // Waits for the validator's run behind the window to hand its findings over.
    void WaitForValidator() {
        const auto running = [this] {
            const int n = Form->FindingsPane1->count();
            return n > 0 && Form->FindingsPane1->item(n - 1)->text() == "Validating...";
        };
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 20000);
    }
    // The first chunk line whose id (after its offset) is id, at offset when one is given.
    [[nodiscard]] QTreeWidgetItem* Line(const QString& id, int64_t offset = -1) const {
        for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it) {
            const TChunkNodeData* data = TTreeWidgetNodes::ItemData(*it);
            if (data != nullptr && (*it)->text(0).mid(19).startsWith(id) && (offset < 0 || data->ChunkOffset == offset))
                return *it;
        }
        return nullptr;
    }
    [[nodiscard]] QStringList PaneLines() const {
        QStringList lines;
        for (int i = 0; i < Form->FindingsPane1->count(); ++i) lines.push_back(Form->FindingsPane1->item(i)->text());
        return lines;
    }
    [[nodiscard]] bool HasIcon(const QTreeWidgetItem* item, int32_t type) const {
        const QImage expected = FindingIcon(*Form->TreeView1, type).pixmap(16).toImage();
        return !item->icon(0).isNull() && item->icon(0).pixmap(16).toImage() == expected;
    }
    void DoubleClickPaneRow(int row) {
        QListWidget* pane = Form->FindingsPane1;
        pane->scrollToItem(pane->item(row));
        const QPoint at = pane->visualItemRect(pane->item(row)).center();
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(pane->viewport(), Qt::LeftButton, {}, at);
    }
    [[nodiscard]] int64_t Dump() const { return Form->HexView()->Offset(); }

    TTempDir SettingsDir;
    TScriptedDialogsScope Dialogs;
    TTempDir Dir;
    std::unique_ptr<TForm1> Form;
};

TEST_F(DamageMarksTest, ReaderReportsMarkAtOnceValidatorFindingsWhenItsRunEndsAndThePaneLeadsToThem) {
    Show();
    ASSERT_TRUE(Form->LoadFile(Write("damaged.avi", ReaderAndValidatorDamage())));
    QTreeWidgetItem* avih = Line("avih");
    QTreeWidgetItem* movi = Line("LIST", 0xD4);
    QTreeWidgetItem* cut = Line("00dc", 0xF2);
    ASSERT_TRUE(avih && movi && cut);

    // Right after the load: the reader's two, the validator still at work.
    EXPECT_TRUE(HasIcon(cut, REPORT_ERROR));
    EXPECT_EQ(cut->toolTip(0), "Incomplete chunk 00dc. Chunk size exceeds the file. Offset 0x000000f2");
    EXPECT_TRUE(HasIcon(movi, REPORT_WARNING));
    EXPECT_TRUE(avih->icon(0).isNull());
    EXPECT_TRUE(Form->FindingsPane1->isVisible());
    EXPECT_EQ(PaneLines().size(), 3);
    EXPECT_EQ(PaneLines().last(), "Validating...");

    WaitForValidator();
    // The validator's own finding marks avih; its repeats of the reader's reports add nothing.
    EXPECT_TRUE(HasIcon(avih, REPORT_WARNING));
    EXPECT_EQ(avih->toolTip(0), "'avih' at 0x0000000000000018: AVIF_HASINDEX is set, but the file has no 'idx1' index");
    EXPECT_TRUE(HasIcon(cut, REPORT_ERROR));
    EXPECT_EQ(Form->TreeView1->MarkedItems().size(), 3u);
    // The parents of a marked chunk carry no mark of their own.
    EXPECT_TRUE(Line("LIST", 12)->icon(0).isNull());
    EXPECT_TRUE(Form->TreeView1->topLevelItem(0)->icon(0).isNull());
    const QStringList lines = PaneLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("0x0000000000000018  'avih' at")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("0x00000000000000D4  Corrupted chunk LIST.")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("0x00000000000000F2  Incomplete chunk 00dc.")) << lines[2].toStdString();

    // Double-click and Enter select the chunk and move the dump to it, as the validation window does.
    DoubleClickPaneRow(2);
    EXPECT_EQ(Form->TreeView1->currentItem(), cut);
    EXPECT_EQ(Dump(), 0xF2);
    Form->FindingsPane1->setFocus();
    Form->FindingsPane1->setCurrentRow(0);
    QTest::keyClick(Form->FindingsPane1, Qt::Key_Return);
    EXPECT_EQ(Form->TreeView1->currentItem(), avih);
    EXPECT_EQ(Dump(), 0x18);
    EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Log().join('\n').toStdString();
}

TEST_F(DamageMarksTest, ACleanFileHasNoMarksAndANewLoadDropsTheRunOfTheOldOne) {
    Show();
    ASSERT_TRUE(Form->LoadFile(Write("damaged.avi", ReaderAndValidatorDamage())));
    // The damaged file's run is still going when the clean file replaces it: its findings never land.
    Form->UnLoadFile();
    ASSERT_TRUE(Form->LoadFile(Write("clean.avi", Clean())));
    WaitForValidator();
    QTest::qWait(200);
    EXPECT_TRUE(Form->TreeView1->MarkedItems().empty());
    for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it) EXPECT_TRUE((*it)->icon(0).isNull());
    EXPECT_EQ(PaneLines(), QStringList{"No findings."}) << PaneLines().join('\n').toStdString();

    // Closing the file hides the pane; View > Findings switches it, and that is kept.
    Form->UnLoadFile();
    EXPECT_FALSE(Form->FindingsPane1->isVisible());
    ASSERT_TRUE(Form->LoadFile(Write("clean.avi", Clean())));
    EXPECT_TRUE(Form->FindingsPane1->isVisible());
    Form->Findings1->trigger();
    EXPECT_FALSE(Form->FindingsPane1->isVisible());
    Form->close();
    EXPECT_EQ(QSettings("Quorvane", "Ravelin").value("FindingsPane").toInt(), 0);
    Show();
    EXPECT_FALSE(Form->Findings1->isChecked());
    ASSERT_TRUE(Form->LoadFile(Write("clean.avi", Clean())));
    EXPECT_FALSE(Form->FindingsPane1->isVisible());
}

TEST_F(DamageMarksTest, AFindingPastAListsCutOffMarksTheListAndLeadsToIt) {
    std::vector<std::string> chunks;
    for (int i = 0; i < 1500; ++i) chunks.push_back(Chunk(i == 1234 ? "02wb" : "00dc", "xy"));
    const std::string hdrl = Header(0, 1499);
    Show();
    ASSERT_TRUE(Form->LoadFile(Write("long.avi", Riff("AVI ", {hdrl, List("movi", chunks)}))));
    WaitForValidator();
    const int64_t moviAt = 12 + static_cast<int64_t>(hdrl.size());
    const int64_t strayAt = moviAt + 12 + 1234 * 10;
    QTreeWidgetItem* movi = Line("LIST", moviAt);
    ASSERT_NE(movi, nullptr);
    EXPECT_TRUE(HasIcon(movi, REPORT_ERROR));
    EXPECT_TRUE(movi->toolTip(0).contains("'02wb' at")) << movi->toolTip(0).toStdString();
    EXPECT_EQ(Form->TreeView1->MarkedItems(), std::vector<QTreeWidgetItem*>{movi});
    ASSERT_EQ(PaneLines().size(), 1);
    Form->TreeView1->setCurrentItem(Form->TreeView1->topLevelItem(0));
    DoubleClickPaneRow(0);
    EXPECT_EQ(Form->TreeView1->currentItem(), movi);
    EXPECT_EQ(Dump(), strayAt);
}

TEST_F(DamageMarksTest, WithoutThePlugInTheReaderStillMarksAndToolsValidationAddsItsFindings) {
    Show(QStringLiteral("/nonexistent/Caldrith.mvl"));
    ASSERT_TRUE(Form->LoadFile(Write("damaged.avi", ReaderAndValidatorDamage())));
    EXPECT_EQ(Form->TreeView1->MarkedItems().size(), 2u);
    EXPECT_EQ(PaneLines().last(), "The validator could not be loaded: only the reader's findings are listed.");
    QTest::qWait(100);
    EXPECT_TRUE(Line("avih")->icon(0).isNull());

    // Tools > Validation with the plug-in found: its findings refresh the marks once its window closes.
    Form->SetPluginPath(QStringLiteral(CALDRITH));
    QTimer timer;
    bool ran = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* form = dynamic_cast<TMediaValidationForm*>(QApplication::activeModalWidget());
        if (form == nullptr || !form->isVisible()) return;
        if (!ran) {
            ran = true;
            form->btnValidation->click();
        } else if (form->IsIdle()) {
            timer.stop();
            form->reject();
        }
    });
    timer.start(5);
    Form->Validation1->trigger();
    EXPECT_TRUE(HasIcon(Line("avih"), REPORT_WARNING));
    EXPECT_EQ(Form->TreeView1->MarkedItems().size(), 3u);
    EXPECT_EQ(PaneLines().size(), 3);
}

} // namespace
