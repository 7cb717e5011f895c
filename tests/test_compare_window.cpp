// File > Compare With driven through the window's actions: both trees aligned line for line, the
// differences coloured, F8 / Shift+F8, and a selection on one side followed on the other and in
// both dumps.

#include "app/CompareWindow.h"
#include "app/DumpPanel.h"
#include "app/Unit1.h"
#include "tests/AviBuilder.h"
#include "tests/ScriptedDialogs.h"
#include "tests/TempFile.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace avi;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Twelve frames of distinct sizes; B without frame 5 and with another width in avih.
std::string Clip(bool b) {
    TMainHeader main;
    main.TotalFrames = 12;
    main.Width = b ? 80 : 64;
    std::vector<std::string> frames;
    std::string idx1;
    uint32_t at = 4;
    for (int k = 0; k < 12; ++k) {
        if (b && k == 5) continue;
        frames.push_back(Chunk("00dc", std::string(static_cast<size_t>(50 + 8 * k), 'v')));
        idx1 += "00dc" + U32(0x10) + U32(at) + U32(static_cast<uint32_t>(50 + 8 * k));
        at += static_cast<uint32_t>(frames.back().size());
    }
    main.Streams = 1;
    return Riff("AVI ", {List("hdrl", {Avih(main), List("strl", {Strh(), StrfVideo()})}), List("movi", frames),
                         Chunk("idx1", idx1)});
}

// Video frames of distinct sizes, each followed by one audio chunk, and after frame 3 by two of one
// size; B lacks one of those two, and nothing can tell which.
std::string AudioPair(bool b) {
    TMainHeader main;
    main.Streams = 2;
    TStreamHeader audio;
    audio.Type = "auds";
    audio.SampleSize = 4;
    audio.Rate = 44100;
    std::vector<std::string> chunks;
    for (int k = 0; k < 6; ++k) {
        chunks.push_back(Chunk("00dc", std::string(static_cast<size_t>(50 + 8 * k), 'v')));
        chunks.push_back(Chunk("01wb", std::string(40, 'a')));
        if (k == 3 && !b) chunks.push_back(Chunk("01wb", std::string(40, 'a')));
    }
    return Riff("AVI ", {List("hdrl", {Avih(main), List("strl", {Strh(), StrfVideo()}),
                                       List("strl", {Strh(audio), StrfAudio()})}),
                         List("movi", chunks)});
}

// Both trees have the same lines below item and its partner.
void ExpectSameShape(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    ASSERT_EQ(a->childCount(), b->childCount()) << a->text(0).toStdString();
    for (int i = 0; i < a->childCount(); ++i) ExpectSameShape(a->child(i), b->child(i));
}

class CompareWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(SettingsDir.Path()));
        A = Dir.File("a.avi");
        B = Dir.File("b.avi");
        WriteWholeFile(A, Clip(false));
        WriteWholeFile(B, Clip(true));
        Form = std::make_unique<TForm1>();
        Form->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        if (Form) Form->close();
        Form.reset();
    }
    TCompareWindow* Compare(const std::string& with) {
        Dialogs->OpenAnswers.push_back(Q(with));
        Form->CompareWith1->trigger();
        QApplication::processEvents();
        return Form->findChild<TCompareWindow*>();
    }

    TTempDir SettingsDir, Dir;
    TScriptedDialogsScope Dialogs;
    std::string A, B;
    std::unique_ptr<TForm1> Form;
};

TEST_F(CompareWindowTest, MenuItemHasItsOwnAccessLetterAndNeedsALoadedFile) {
    EXPECT_EQ(Form->CompareWith1->text(), "Compare &With...");
    std::set<int> letters;
    for (QAction* action : Form->File1->actions()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
        if (!mnemonic.isEmpty()) {
            EXPECT_TRUE(letters.insert(mnemonic[0].toCombined()).second) << action->text().toStdString();
        }
    }
    Form->CompareWith1->trigger();
    EXPECT_EQ(Dialogs->Log(), QStringList{"error: There is no file loaded."});
    EXPECT_EQ(Form->findChild<TCompareWindow*>(), nullptr);
}

TEST_F(CompareWindowTest, TreesAlignLineForLineWithTheDifferencesColoured) {
    ASSERT_TRUE(Form->LoadFile(A));
    TCompareWindow* w = Compare(B);
    ASSERT_NE(w, nullptr) << Dialogs->Log().join('\n').toStdString();
    ASSERT_EQ(w->TreeA->topLevelItemCount(), w->TreeB->topLevelItemCount());
    for (int i = 0; i < w->TreeA->topLevelItemCount(); ++i)
        ExpectSameShape(w->TreeA->topLevelItem(i), w->TreeB->topLevelItem(i));

    int onlyInA = 0, changed = 0;
    for (size_t i = 0; i < w->Result().Rows.size(); ++i) {
        const TDiffRow& row = w->Result().Rows[i];
        QTreeWidgetItem* a = w->ItemA(static_cast<int32_t>(i));
        QTreeWidgetItem* b = w->ItemB(static_cast<int32_t>(i));
        ASSERT_NE(a, nullptr);
        if (row.Kind == TDiffKind::OnlyInA) {
            ++onlyInA;
            EXPECT_TRUE(a->text(0).contains("'00dc'"));
            EXPECT_TRUE(b->text(0).isEmpty()) << "an empty line where B has no chunk";
            EXPECT_NE(a->background(0), b->background(0));
            EXPECT_EQ(a->toolTip(0), "only here: stream 0 frame 5");
        } else if (row.Kind == TDiffKind::Changed) {
            ++changed;
            EXPECT_EQ(a->background(0), b->background(0));
            EXPECT_NE(a->background(0).style(), Qt::NoBrush);
        } else {
            EXPECT_EQ(a->background(0).style(), Qt::NoBrush) << a->text(0).toStdString();
        }
    }
    EXPECT_EQ(onlyInA, 1);
    EXPECT_GE(changed, 4); // RIFF, movi, avih, idx1
    // avih's differing field under its line on both sides.
    const auto found = w->TreeA->findItems("Width: 64 -> 80", Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(w->TreeB->findItems("Width: 64 -> 80", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}

TEST_F(CompareWindowTest, F8StepsThroughTheDifferencesAndSelectionsFollowOnBothSides) {
    ASSERT_TRUE(Form->LoadFile(A));
    TCompareWindow* w = Compare(B);
    ASSERT_NE(w, nullptr);
    std::vector<int32_t> differences;
    for (size_t i = 0; i < w->Result().Rows.size(); ++i)
        if (w->Result().Rows[i].Kind != TDiffKind::Equal && !w->Result().Rows[i].Inside)
            differences.push_back(static_cast<int32_t>(i));
    ASSERT_GE(differences.size(), 5u);
    EXPECT_EQ(w->NextDifference->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(w->PreviousDifference->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));
    // The window opens on the first difference.
    EXPECT_EQ(w->SelectedRow(), differences[0]);
    for (size_t k = 1; k < differences.size(); ++k) {
        const int32_t row = differences[k];
        w->NextDifference->trigger();
        EXPECT_EQ(w->SelectedRow(), row);
        EXPECT_EQ(w->TreeB->currentItem(), w->ItemB(row));
    }
    w->NextDifference->trigger(); // past the last: stays
    EXPECT_EQ(w->SelectedRow(), differences.back());
    w->PreviousDifference->trigger();
    EXPECT_EQ(w->SelectedRow(), differences[differences.size() - 2]);

    // A chunk picked on B's side: its partner on A's, each dump at its own chunk.
    for (size_t i = 0; i < w->Result().Rows.size(); ++i) {
        const TDiffRow& row = w->Result().Rows[i];
        if (row.A == nullptr || row.B == nullptr || row.A->ChunkOffset == row.B->ChunkOffset) continue;
        w->TreeB->setCurrentItem(w->ItemB(static_cast<int32_t>(i)));
        EXPECT_EQ(w->TreeA->currentItem(), w->ItemA(static_cast<int32_t>(i)));
        ASSERT_NE(w->DumpA->View(), nullptr);
        EXPECT_EQ(w->DumpA->View()->Offset(), row.A->ChunkOffset);
        EXPECT_EQ(w->DumpB->View()->Offset(), row.B->ChunkOffset);
        break;
    }
    w->close();
}

TEST_F(CompareWindowTest, AFileThatIsNoAviIsRefused) {
    ASSERT_TRUE(Form->LoadFile(A));
    const std::string text = Dir.File("notes.avi");
    WriteWholeFile(text, "just some text, long enough to be read\n");
    EXPECT_EQ(Compare(text), nullptr);
    EXPECT_EQ(Dialogs->Shown.back().Text, Q(text + ": Invalid AVI file."));
}

} // namespace

// A data line says where it stands in its stream; a chunk gone from a run of alike ones says it could
// be any of them, as the diff does, rather than name one.
TEST_F(CompareWindowTest, DataLinesTellTheirFrameOrTheRunTheyAreOneOf) {
    const std::string a = Dir.File("pair-a.avi"), b = Dir.File("pair-b.avi");
    WriteWholeFile(a, AudioPair(false));
    WriteWholeFile(b, AudioPair(true));
    ASSERT_TRUE(Form->LoadFile(a));
    TCompareWindow* w = Compare(b);
    ASSERT_NE(w, nullptr) << Dialogs->Log().join('\n').toStdString();
    QStringList tips;
    for (size_t i = 0; i < w->Result().Rows.size(); ++i)
        if (w->Result().Rows[i].Kind == TDiffKind::OnlyInA) tips << w->ItemA(static_cast<int32_t>(i))->toolTip(0);
    EXPECT_EQ(tips.join('\n').toStdString(),
              "only here: stream 1 one of frames 3-4 (alike in size and place: which one is gone cannot be told)");
}
