// View > Streams driven through the window: opened from the menu and remembered, the chart's zoom,
// pan and keys, a click on a frame of the second RIFF part selecting its chunk (or its list past the
// tree's cut-off) and moving the dump, the tree's selection marked, findings marked.

#include "app/StreamsPanel.h"
#include "app/TreePanel.h"
#include "app/Unit1.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {
using namespace avi;

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int FirstPartFrames = 10;
constexpr int SecondPartFrames = 1100; // past the tree's cut-off of a list

uint32_t FrameSize(int i) { return static_cast<uint32_t>(20 + i % 7); }
std::string Frame(int i) { return Chunk("00dc", std::string(FrameSize(i), static_cast<char>(i))); }

// OpenDML: a RIFF AVI of a few MJPEG frames with idx1, then a RIFF AVIX whose movi holds many.
std::string TwoParts() {
    TStreamHeader video;
    video.Handler = "MJPG";
    video.Length = FirstPartFrames + SecondPartFrames;
    TMainHeader main;
    main.Streams = 1;
    const std::string hdrl = List("hdrl", {Avih(main), List("strl", {Strh(video), StrfVideo(64, 48, "MJPG")})});
    std::vector<std::string> first, second;
    std::string idx1;
    uint32_t at = 4;
    for (int i = 0; i < FirstPartFrames; ++i) {
        first.push_back(Frame(i));
        idx1 += "00dc" + U32(0x10) + U32(at) + U32(FrameSize(i));
        at += static_cast<uint32_t>(first.back().size());
    }
    for (int i = FirstPartFrames; i < FirstPartFrames + SecondPartFrames; ++i) second.push_back(Frame(i));
    return Riff("AVI ", {hdrl, List("movi", first), Chunk("idx1", idx1)}) + Riff("AVIX", {List("movi", second)});
}

class StreamsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path()));
        Avi = Dir.File("parts.avi");
        WriteWholeFile(Avi, TwoParts());
    }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    void Show() {
        Form = std::make_unique<TForm1>();
        Form->resize(1000, 700);
        Form->show();
        QApplication::processEvents();
    }
    void Open() {
        Dialogs->OpenAnswers.push_back(Q(Avi));
        Form->Open1->trigger();
        QApplication::processEvents();
    }
    [[nodiscard]] TStreamsChart* Chart() const { return Form->StreamsPanel1->Chart; }
    // Zooms in until a frame is several pixels wide, then brings frame into view.
    void ShowFrame(int64_t frame) {
        for (int i = 0; i < 40; ++i) Chart()->ZoomAt(0, 0.5);
        Chart()->GoHome();
        Chart()->PanBy(static_cast<double>(frame - 3) / Chart()->ViewScale());
        QApplication::processEvents();
    }
    void ClickFrame(int64_t frame) {
        ShowFrame(frame);
        const QPoint at = Chart()->PointOf({0, frame});
        ASSERT_FALSE(at.isNull()) << frame;
        ASSERT_EQ(Chart()->FrameAt(at).Frame, frame);
        QTest::mouseClick(Chart(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    [[nodiscard]] int64_t FrameOffset(int64_t frame) const {
        return Form->StreamsPanel1->Data()->Streams[0].Frames[static_cast<size_t>(frame)].Offset;
    }

    TTempDir SettingsDir;
    TTempDir Dir;
    TScriptedDialogsScope Dialogs;
    std::string Avi;
    std::unique_ptr<TForm1> Form;
};

TEST_F(StreamsViewTest, OpenedFromTheViewMenuWithAnAccessLetterOfItsOwnAndRemembered) {
    Show();
    EXPECT_FALSE(Form->StreamsPanel1->isVisible());
    EXPECT_TRUE(Form->Control1->actions().contains(Form->Streams1));
    QSet<QChar> letters;
    for (const QAction* action : Form->Control1->actions()) {
        const qsizetype amp = action->text().indexOf('&');
        if (amp < 0) continue;
        const QChar key = action->text().at(amp + 1).toUpper();
        EXPECT_FALSE(letters.contains(key)) << action->text().toStdString();
        letters.insert(key);
    }
    EXPECT_TRUE(letters.contains('S'));
    Open();
    EXPECT_EQ(Form->StreamsPanel1->Data(), nullptr) << "nothing is made while the view is closed";
    Form->Streams1->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(Form->StreamsPanel1->isVisible());
    ASSERT_NE(Form->StreamsPanel1->Data(), nullptr);
    const TStreamTable& s = Form->StreamsPanel1->Data()->Streams[0];
    EXPECT_EQ(s.Summary.Frames, FirstPartFrames + SecondPartFrames);
    EXPECT_EQ(s.Summary.KeyFrames, FirstPartFrames + SecondPartFrames);
    EXPECT_EQ(s.Summary.KeysFromData, FirstPartFrames + SecondPartFrames) << "MJPEG: every picture by the codec";
    EXPECT_TRUE(Form->StreamsPanel1->Summary->text().contains("Stream 0: vids MJPG"));

    Form->close();
    EXPECT_EQ(QSettings("Quorvane", "Ravelin").value("StreamsView").toInt(), 1);
    Form.reset();
    Show();
    EXPECT_TRUE(Form->StreamsPanel1->isVisible());
    Open();
    EXPECT_NE(Form->StreamsPanel1->Data(), nullptr) << "a file loaded into the open view is shown at once";
    Form->Close1->trigger();
    EXPECT_EQ(Form->StreamsPanel1->Data(), nullptr);
    Form->Streams1->trigger();
    Form->close();
    EXPECT_EQ(QSettings("Quorvane", "Ravelin").value("StreamsView").toInt(), 0);
}

TEST_F(StreamsViewTest, AClickOnAFrameOfTheSecondPartSelectsItsChunkOrItsListAndMovesTheDump) {
    Show();
    Open();
    Form->Streams1->trigger();
    QApplication::processEvents();
    ASSERT_NE(Form->StreamsPanel1->Data(), nullptr);

    // Early in the AVIX part: the chunk itself.
    const int64_t near = FirstPartFrames + 2;
    ClickFrame(near);
    const TChunkNodeData* selected = Form->TreeView1->SelectedChunk();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->ChunkOffset, FrameOffset(near));
    EXPECT_EQ(Form->HexView()->Offset(), FrameOffset(near));
    EXPECT_EQ(Chart()->Selected().Frame, near);

    // Near its end, past the list's cut-off on screen: the AVIX part's movi list.
    const int64_t far = FirstPartFrames + SecondPartFrames - 5;
    ClickFrame(far);
    selected = Form->TreeView1->SelectedChunk();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->ListType, MakeFourCC("movi"));
    EXPECT_LT(selected->ChunkOffset, FrameOffset(far));
    EXPECT_GT(selected->ChunkOffset, FrameOffset(FirstPartFrames - 1));
    EXPECT_EQ(Form->HexView()->Offset(), FrameOffset(far));
    EXPECT_EQ(Chart()->Selected().Frame, far) << "the list holds the frame: its mark stays";

    // A chunk the tree selects is marked in the chart; one that is no frame clears the mark.
    ASSERT_TRUE(Form->GoToChunkAt(FrameOffset(3)));
    EXPECT_EQ(Chart()->Selected().Frame, 3);
    ASSERT_TRUE(Form->GoToChunkAt(20));
    EXPECT_EQ(Chart()->Selected().Stream, -1);
}

TEST_F(StreamsViewTest, WheelZoomsAroundThePointerDragPansAndHomeEndGoToTheEnds) {
    Show();
    Open();
    Form->Streams1->trigger();
    QApplication::processEvents();
    TStreamsChart* chart = Chart();
    const double whole = chart->ViewScale();
    const QPointF at(chart->width() / 2.0, chart->height() / 3.0);
    const double under = chart->ViewStart() + (at.x() - 120) * chart->ViewScale();
    QWheelEvent wheel(at, chart->mapToGlobal(at), {}, {0, 120 * 3}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_LT(chart->ViewScale(), whole);
    EXPECT_NEAR(chart->ViewStart() + (at.x() - 120) * chart->ViewScale(), under, 1e-6) << "the pointer's frame stays";

    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_End);
    const double end = chart->ViewStart();
    EXPECT_GT(end, 0);
    QTest::keyClick(chart, Qt::Key_Home);
    EXPECT_EQ(chart->ViewStart(), 0);
    // A drag to the left shows later frames and selects nothing.
    QTest::mousePress(chart, Qt::LeftButton, {}, at.toPoint());
    QMouseEvent move(QEvent::MouseMove, at - QPointF(200, 0), chart->mapToGlobal(at - QPointF(200, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, (at - QPointF(200, 0)).toPoint());
    EXPECT_NEAR(chart->ViewStart(), 200 * chart->ViewScale(), 1e-6);
    EXPECT_EQ(chart->Selected().Stream, -1);

    // The time axis spans the same file.
    Form->StreamsPanel1->Axis->setCurrentIndex(1);
    EXPECT_TRUE(chart->TimeAxis());
    EXPECT_EQ(chart->ViewStart(), 0);
    EXPECT_TRUE(chart->FrameAt({chart->width() - 2, 10}).Frame > FirstPartFrames) << "the last frames at the right";
}

TEST_F(StreamsViewTest, FindingsThatNameAnOffsetAreMarkedOnTheirFrames) {
    Show();
    Open();
    Form->Streams1->trigger();
    QApplication::processEvents();
    Form->StreamsPanel1->ShowFindings({{FrameOffset(4) + 9, "Error in frame 4"}, {12, "header"}});
    EXPECT_TRUE(Form->StreamsPanel1->Summary->text().contains("outside the frames: 1"));
    ShowFrame(4);
    EXPECT_TRUE(Chart()->Describe({0, 4}).contains("Error in frame 4"));
    EXPECT_FALSE(Chart()->Describe({0, 5}).contains("Error"));
    // Another file has findings of its own.
    Form->Close1->trigger();
    Open();
    EXPECT_FALSE(Chart()->Describe({0, 4}).contains("Error"));
}

// A header that starts the stream some 140 million years in: the time axis zoomed in as far as it
// goes at the stream's end still paints, its ticks finer than the numbers there can tell apart.
TEST_F(StreamsViewTest, TheTimeAxisZoomedInFarFromZeroStillPaints) {
    TStreamHeader video;
    video.Handler = "MJPG";
    video.Scale = 1 << 20;
    video.Rate = 1;
    video.Start = 0xFFFFFFFF;
    video.Length = 4;
    TMainHeader main;
    main.Streams = 1;
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(Frame(i));
    WriteWholeFile(Avi,
                   Riff("AVI ", {List("hdrl", {Avih(main), List("strl", {Strh(video), StrfVideo(64, 48, "MJPG")})}),
                                 List("movi", frames)}));
    Show();
    Open();
    Form->Streams1->trigger();
    Form->StreamsPanel1->Axis->setCurrentIndex(1);
    QApplication::processEvents();
    TStreamsChart* chart = Chart();
    for (int i = 0; i < 80; ++i) chart->ZoomAt(0, 0.5);
    chart->GoEnd();
    EXPECT_GT(chart->ViewStart(), 1e15);
    chart->repaint();
    EXPECT_FALSE(chart->grab().isNull());
}

} // namespace
