// The window's decoding tools through its actions: Tools > Check Decoding lists a garbled frame and
// double-click leads to its chunk; the preview pane shows the picture of the selected video chunk and
// the waveform of an audio chunk, keeps up with moves through the chunks, and is hidden from View,
// which is remembered.

#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "decode/ui/DecodeCheckForm.h"
#include "decode/ui/PreviewPanel.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The clip is made and garbled once for the whole suite, while each test gets its own form and its
// own settings folder, so what one test changes in the window or its remembered settings cannot
// reach the next.
class DecodeWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by pointer in a static so the clip outlives every test; it is deleted only in
        // TearDownTestSuite.
        Dir = new TTempDir;
        Avi = Dir->File("clip.avi");
        std::string log;
        // One second at 25 frames per second gives 25 video chunks with key frames at most ten
        // apart, and the fourteenth of them is garbled below.
        ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                             "sine=r=44100 -t 1 -g 10 -c:v mpeg4 -c:a pcm_s16le '" +
                                 Avi + "' 2>&1",
                             &log),
                  0)
            << log;
        std::string bytes = ReadWholeFile(Avi);
        int seen = 0;
        // The id test comes first, so seen counts video chunks only and the match is the one at
        // index 13; its payload, past the 8-byte header, is overwritten and its offset kept in
        // Garbled.
        for (const TDataChunkAt& chunk : DataChunks(bytes)) {
            if (chunk.Id != "00dc" || seen++ != 13) continue;
            Garbled = chunk.Offset;
            // A fixed seed writes the same bytes on every run.
            std::mt19937 random(5);
            for (int64_t i = 0; i < chunk.Size; ++i)
                bytes[static_cast<size_t>(chunk.Offset + 8 + i)] = static_cast<char>(random());
        }
        // Written back once, after the loop; if there were no fourteenth video chunk, Garbled
        // would stay -1.
        WriteWholeFile(Avi, bytes);
    }
    static void TearDownTestSuite() { delete Dir; }
    void SetUp() override {
        // Settings are read from and written to this test's own temporary folder, so each form
        // starts from nothing remembered.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(Settings.Path()));
        Form = std::make_unique<TForm1>();
        Form->show();
        QApplication::processEvents();
        // The scripted open dialog answers the Open action with the clip's path.
        Dialogs->OpenAnswers.push_back(Q(Avi));
        Form->Open1->trigger();
        ASSERT_NE(Form->Reader(), nullptr);
    }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    // Pumps the event loop in 10 ms slices until the preview is idle or 20 s pass, then once more
    // so an answer already posted gets shown; a timeout is caught by the checks that follow, not
    // here.
    void WaitForPreview() {
        QElapsedTimer timer;
        timer.start();
        while (Form->Preview->IsBusy() && timer.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
    }

    static inline TTempDir* Dir = nullptr;
    static inline std::string Avi;
    static inline int64_t Garbled = -1;
    TTempDir Settings;
    TScriptedDialogsScope Dialogs;
    std::unique_ptr<TForm1> Form;
};

TEST_F(DecodeWindowTest, CheckDecodingListsTheGarbledFrameAndLeadsToItsChunk) {
    Form->CheckDecoding1->trigger();
    TDecodeCheckForm* check = Form->DecodeCheckForm;
    ASSERT_NE(check, nullptr);
    check->WaitForCheck();
    QApplication::processEvents();
    // Only the garbled frame may be listed; the summary is printed if the count differs.
    ASSERT_EQ(check->lvProblems->rowCount(), 1) << check->lbSummary->text().toStdString();
    EXPECT_EQ(check->lvProblems->item(0, 2)->text(), "13");
    char offset[24];
    // The offset column is 0x with 16 upper-case hex digits, e.g. offset 6828 shows as
    // 0x0000000000001AAC; 24 bytes hold those 18 characters and the terminator.
    std::snprintf(offset, sizeof offset, "0x%016llX", static_cast<unsigned long long>(Garbled));
    EXPECT_EQ(check->lvProblems->item(0, 4)->text(), offset);
    EXPECT_TRUE(check->lbSummary->text().contains("1 damaged")) << check->lbSummary->text().toStdString();

    // Emitting the signal runs whatever the table's double-click is connected to; the tree must
    // then select the chunk at the garbled offset.
    emit check->lvProblems->cellDoubleClicked(0, 3);
    const TChunkNodeData* selected = Form->TreeView1->SelectedChunk();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->ChunkOffset, Garbled);
    check->close();
}

TEST_F(DecodeWindowTest, PreviewShowsTheSelectedFrameAndAudioBlock) {
    ASSERT_TRUE(Form->PreviewDock->isVisible());
    // Through the movi list with the keys: every chunk asked for, only the last one answered.
    ASSERT_TRUE(Form->GoToChunkAt(DataChunks(ReadWholeFile(Avi)).front().Offset));
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(Form->TreeView1, Qt::Key_Down);
    }
    WaitForPreview();
    const TChunkNodeData* selected = Form->TreeView1->SelectedChunk();
    ASSERT_NE(selected, nullptr);
    const QString caption = Form->Preview->lbCaption->text();
    EXPECT_FALSE(caption.isEmpty());
    EXPECT_TRUE(Form->Preview->lbBusy->isHidden()) << "the answer is in: nothing is on its way";
    EXPECT_FALSE(Form->Preview->Shown().isNull()) << caption.toStdString();

    int video = 0;
    for (const TDataChunkAt& chunk : DataChunks(ReadWholeFile(Avi))) {
        // The eighth video chunk is frame 7, at 7 × 0.04 = 0.280 s at 25 frames per second.
        if (chunk.Id == "00dc" && video++ == 7) {
            ASSERT_TRUE(Form->GoToChunkAt(chunk.Offset));
            // Asked for directly too, so the wait that follows covers exactly this chunk.
            Form->Preview->ShowChunk(chunk.Offset);
            WaitForPreview();
            EXPECT_EQ(Form->Preview->lbCaption->text(), "Stream 0, frame 7 at 0.280 s, P picture, 160 x 120");
            EXPECT_EQ(Form->Preview->Shown().size(), QSize(160, 120));
        }
        // The loop stops at the first non-empty audio chunk, so the frame 7 check above runs only
        // when that video chunk comes earlier in the file.
        if (chunk.Id == "01wb" && chunk.Size > 0) {
            ASSERT_TRUE(Form->GoToChunkAt(chunk.Offset));
            Form->Preview->ShowChunk(chunk.Offset);
            WaitForPreview();
            EXPECT_TRUE(Form->Preview->lbCaption->text().startsWith("Stream 1, audio block 0 at 0.000 s"))
                << Form->Preview->lbCaption->text().toStdString();
            EXPECT_FALSE(Form->Preview->Shown().isNull());
            break;
        }
    }
}

TEST_F(DecodeWindowTest, PreviewHiddenFromViewIsRemembered) {
    // With fresh settings the dock starts shown, so one trigger hides it.
    Form->FramePreview1->trigger();
    EXPECT_FALSE(Form->PreviewDock->isVisible());
    Form->close();
    Form.reset();
    // The value is read after the form is destroyed, from the same per-test settings folder.
    EXPECT_EQ(QSettings("Quorvane", "Ravelin").value("FramePreview").toInt(), 0);
    // A new form reads the stored 0 back, so the dock starts hidden and the View action unchecked.
    Form = std::make_unique<TForm1>();
    Form->show();
    QApplication::processEvents();
    EXPECT_FALSE(Form->PreviewDock->isVisible());
    EXPECT_FALSE(Form->FramePreview1->isChecked());
}

} // namespace
