/*
 * Loads both files into readers of their own and compares their root chunks into a list of rows.
 * Both trees are built from those rows, with one line per row on each side, so they share one
 * shape and a line's index path finds its partner. Each line keeps its row index, while field and
 * summary lines keep -1. Selecting, opening, closing and scrolling in one tree are repeated in the
 * other, with FFollowing stopping the echo. FDifferences, filled in row order, is the sorted list
 * that F8 and Shift+F8 search.
 */
#include "app/CompareWindow.h"

#include "app/DumpPanel.h"
#include "compare/DiffFormats.h"
#include "validation/MediaValidatorControlInterface.h"
#include "widgets/ByteCells.h"
#include "widgets/Dialogs.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cinttypes>

namespace {

// Equal lines of a list shown before the rest is summed up in one line; differing ones always show.
constexpr int EqualLinesPerList = 1000;
// Field and entry lines under a changed chunk.
constexpr size_t DetailLinesPerRow = 200;
// A changed chunk opens at once only when it has from one to this many detail lines and is not a
// list.
constexpr size_t OpenDetailLines = 20;
// The line's index in FResult.Rows; -1 marks a line that stands for no row, such as a detail line
// or an "equal chunks not shown" line.
constexpr int RowRole = Qt::UserRole;

// OnlyHereColor paints the side that holds a chunk found on one side only, and AbsentColor paints
// the empty line facing it.
const QColor ChangedColor(0xFF, 0xF0, 0xB0);
const QColor OnlyHereColor(0xF8, 0xC4, 0xC4);
const QColor AbsentColor(0xE4, 0xE4, 0xE4);
const QColor MovedColor(0xC8, 0xDC, 0xFF);

// ChunkOffset 4096 with size 24 gives "0x0000000000001000 ", then the label, then " <24>". The
// 64-byte buffer holds those 19 characters and the terminator.
QString ChunkText(const TAVICommonChunk& c) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%016" PRIX64 " ", static_cast<uint64_t>(c.ChunkOffset));
    QString s = QString::fromLatin1(text) + QString::fromLatin1(DiffLabel(c).c_str());
    return s + QStringLiteral(" <%1>").arg(c.ChunkSize);
}

QString KindWords(TDiffKind kind, bool here) {
    switch (kind) {
    case TDiffKind::Changed: return QStringLiteral("changed");
    case TDiffKind::OnlyInA:
    case TDiffKind::OnlyInB: return here ? QStringLiteral("only here") : QString();
    case TDiffKind::Moved: return QStringLiteral("moved");
    case TDiffKind::Equal: break;
    }
    return QString();
}

// Colours the line of one side of a row.
void Paint(QTreeWidgetItem* item, TDiffKind kind, bool here) {
    switch (kind) {
    case TDiffKind::Changed: item->setBackground(0, ChangedColor); break;
    case TDiffKind::Moved: item->setBackground(0, MovedColor); break;
    case TDiffKind::OnlyInA:
    case TDiffKind::OnlyInB: item->setBackground(0, here ? OnlyHereColor : AbsentColor); break;
    case TDiffKind::Equal: break;
    }
}

QTreeWidget* MakeTree(QWidget* parent, const QString& name) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setFont(FixedPitchFontPixels(13));
    tree->setUniformRowHeights(true);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    return tree;
}

// The line at the same place in the other tree: both have the same shape.
QTreeWidgetItem* Partner(QTreeWidget* from, QTreeWidgetItem* item, QTreeWidget* other) {
    std::vector<int> path;
    for (QTreeWidgetItem* at = item; at != nullptr; at = at->parent())
        path.push_back(at->parent() != nullptr ? at->parent()->indexOfChild(at) : from->indexOfTopLevelItem(at));
    QTreeWidgetItem* partner = other->topLevelItem(path.back());
    for (auto it = std::next(path.rbegin()); it != path.rend() && partner != nullptr; ++it)
        partner = partner->child(*it);
    return partner;
}

} // namespace

TCompareWindow::TCompareWindow(QWidget* parent, const std::string& fileA, const std::string& fileB) : QDialog(parent) {
    setObjectName(QStringLiteral("CompareWindow"));
    setWindowTitle(QStringLiteral("Compare - %1 / %2")
                       .arg(QString::fromLocal8Bit(fileA.c_str()), QString::fromLocal8Bit(fileB.c_str())));
    resize(1200, 800);
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TreeA = MakeTree(this, QStringLiteral("TreeA"));
    TreeB = MakeTree(this, QStringLiteral("TreeB"));
    DumpA = new TDumpPanel(this);
    DumpB = new TDumpPanel(this);
    auto* trees = new QSplitter(Qt::Horizontal);
    trees->addWidget(TreeA);
    trees->addWidget(TreeB);
    auto* dumps = new QSplitter(Qt::Horizontal);
    dumps->addWidget(DumpA);
    dumps->addWidget(DumpB);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(trees);
    split->addWidget(dumps);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Summary);
    layout->addWidget(split);

    NextDifference = new QAction(QStringLiteral("Next Difference"), this);
    NextDifference->setObjectName(QStringLiteral("NextDifference"));
    NextDifference->setShortcut(QKeySequence(Qt::Key_F8));
    PreviousDifference = new QAction(QStringLiteral("Previous Difference"), this);
    PreviousDifference->setObjectName(QStringLiteral("PreviousDifference"));
    PreviousDifference->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    for (QAction* action : {NextDifference, PreviousDifference}) {
        // WindowShortcut makes F8 and Shift+F8 act only while this window is active, so they do
        // not clash with the main window's own F8.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(NextDifference, &QAction::triggered, this, [this] { StepDifference(+1); });
    connect(PreviousDifference, &QAction::triggered, this, [this] { StepDifference(-1); });

    // On a failed load the constructor stops here, with empty trees and no dumps opened; the
    // caller reads IsLoaded and LoadError.
    FLoaded = Load(fileA, fileB);
    if (!FLoaded) return;
    BuildTrees();
    // The trees are built before they are connected, so the lines BuildTrees opens on both sides
    // are not mirrored or followed during building.
    ConnectTrees();
    DumpA->Open(fileA);
    DumpB->Open(fileB);
    const TDiffCounts& c = FResult.Counts;
    Summary->setText(QStringLiteral("A: %1    B: %2\n%3 changed, %4 only in A, %5 only in B, %6 moved, %7 equal - F8 / "
                                    "Shift+F8: next / previous difference")
                         .arg(QString::fromLocal8Bit(fileA.c_str()), QString::fromLocal8Bit(fileB.c_str()))
                         .arg(c.Changed)
                         .arg(c.OnlyInA)
                         .arg(c.OnlyInB)
                         .arg(c.Moved)
                         .arg(c.Equal));
}

TCompareWindow::~TCompareWindow() {
    // The trees' lines point into the loads.
    TreeA->clear();
    TreeB->clear();
}

// Each reader is replaced before it loads. The first file that fails sets FLoadError and ends the
// load, so B is never read when A fails. LoadFile runs only for a file that exists and passes
// IsAVIFile.
bool TCompareWindow::Load(const std::string& fileA, const std::string& fileB) {
    TWaitCursor wait;
    for (const auto& [name, reader] : {std::pair{&fileA, &FReaderA}, std::pair{&fileB, &FReaderB}}) {
        *reader = std::make_unique<TAVIReader>();
        if (!FileExists(*name) || !IsAVIFile(*name) || (*reader)->LoadFile(*name) != S_OK) {
            FLoadError = QStringLiteral("%1: Invalid AVI file.").arg(QString::fromLocal8Bit(name->c_str()));
            return false;
        }
        // A load cut short by memory would show its missing chunks as differences.
        if ((*reader)->Incomplete) {
            FLoadError = QStringLiteral("%1: the file could not be read completely (out of memory).")
                             .arg(QString::fromLocal8Bit(name->c_str()));
            return false;
        }
    }
    // FResult is declared after the readers, so it is destroyed before the chunks its rows point
    // into.
    FResult = CompareStructure(*FReaderA->RootChunk, *FReaderB->RootChunk);
    return true;
}

void TCompareWindow::BuildTrees() {
    const auto& rows = FResult.Rows;
    FItemsA.assign(rows.size(), nullptr);
    FItemsB.assign(rows.size(), nullptr);
    // Slot 0 counts the top level and slot p + 1 counts the children of row p, so a row with
    // Parent 4 counts in slot 5.
    std::vector<int> equalShown(rows.size() + 1, 0); // by parent row + 1
    std::vector<int64_t> equalHidden(rows.size() + 1, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TDiffRow& row = rows[i];
        const size_t parentSlot = static_cast<size_t>(row.Parent + 1);
        QTreeWidgetItem* parentA = row.Parent >= 0 ? FItemsA[static_cast<size_t>(row.Parent)] : nullptr;
        QTreeWidgetItem* parentB = row.Parent >= 0 ? FItemsB[static_cast<size_t>(row.Parent)] : nullptr;
        // A parent's lines are looked up by its index, so a row must come after its parent. A row
        // under a parent that has no lines is skipped, and so are all of its descendants.
        if (row.Parent >= 0 && (parentA == nullptr || parentB == nullptr)) continue; // below a line not shown
        // Only equal rows without Inside count toward the cap. In a list of 1500 equal chunks, the
        // first 1000 are shown and the other 500 are counted for the summary line.
        if (row.Kind == TDiffKind::Equal && !row.Inside) {
            if (equalShown[parentSlot] >= EqualLinesPerList) {
                ++equalHidden[parentSlot];
                continue;
            }
            ++equalShown[parentSlot];
        }
        const auto make = [&](QTreeWidgetItem* parent, QTreeWidget* tree) {
            return parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        };
        QTreeWidgetItem* a = make(parentA, TreeA);
        QTreeWidgetItem* b = make(parentB, TreeB);
        // Both lines carry the row, so SelectedRow can read it from TreeA alone.
        a->setData(0, RowRole, static_cast<int>(i));
        b->setData(0, RowRole, static_cast<int>(i));
        QString words = QString::fromLatin1(PlaceText(FResult, static_cast<int32_t>(i)).c_str());
        if (row.Kind == TDiffKind::Changed)
            words += (words.isEmpty() ? QString() : QStringLiteral(": ")) +
                     QString::fromLatin1(ChangeText(FResult, static_cast<int32_t>(i)).c_str());
        // Each row gets a line on both sides, an empty one where that side has no chunk, which
        // keeps the trees line for line; here tells which side holds the chunk.
        for (auto [item, chunk, here] :
             {std::tuple{a, row.A, row.A != nullptr}, std::tuple{b, row.B, row.B != nullptr}}) {
            item->setText(0, chunk != nullptr ? ChunkText(*chunk) : QString());
            const QString kind = KindWords(row.Kind, here);
            const QString sep = kind.isEmpty() || words.isEmpty() ? QString() : QStringLiteral(": ");
            if (row.Kind != TDiffKind::Equal) item->setToolTip(0, kind + sep + words);
            Paint(item, row.Kind, here);
        }
        FItemsA[i] = a;
        FItemsB[i] = b;
        // Rows are visited in ascending order, so FDifferences stays sorted for the binary
        // searches in StepDifference. Rows marked Inside are left out.
        if (row.Kind != TDiffKind::Equal && !row.Inside) FDifferences.push_back(static_cast<int32_t>(i));
        if (row.Kind != TDiffKind::Changed) continue;
        const auto lines = DetailLines(FResult, static_cast<int32_t>(i));
        // At most 200 detail lines are added, each under both lines with row -1, so the two trees
        // keep the same shape.
        for (size_t k = 0; k < lines.size() && k < DetailLinesPerRow; ++k)
            for (QTreeWidgetItem* owner : {a, b}) {
                auto* line = new QTreeWidgetItem(owner);
                line->setText(0, QString::fromLatin1(lines[k].c_str()));
                line->setData(0, RowRole, -1);
            }
        // A few field lines show at once; a long list of index entries waits to be opened.
        if (!lines.empty() && lines.size() <= OpenDetailLines && !row.Any().IsList()) {
            a->setExpanded(true);
            b->setExpanded(true);
        }
    }
    // What is left out of a long list, summed up at its end on both sides.
    for (size_t slot = 0; slot < equalHidden.size(); ++slot) {
        if (equalHidden[slot] == 0) continue;
        const QString text = QStringLiteral("... %1 equal chunks not shown").arg(equalHidden[slot]);
        for (auto [items, tree] : {std::pair{&FItemsA, TreeA}, std::pair{&FItemsB, TreeB}}) {
            // Slot 0 puts the summary at the top level, and any other slot puts it under the line
            // of row slot - 1. That line exists, because a row is only counted after its parent
            // passed the check at the top of the loop.
            auto* line = slot == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem((*items)[slot - 1]);
            line->setText(0, text);
            line->setData(0, RowRole, -1);
        }
    }
    // The top level and the lists that hold a difference open.
    for (int32_t row : FDifferences)
        for (int32_t p = FResult.Rows[static_cast<size_t>(row)].Parent; p >= 0;
             p = FResult.Rows[static_cast<size_t>(p)].Parent) {
            // Every row in FDifferences was shown, so all of its parents have lines on both sides.
            FItemsA[static_cast<size_t>(p)]->setExpanded(true);
            FItemsB[static_cast<size_t>(p)]->setExpanded(true);
        }
}

void TCompareWindow::ConnectTrees() {
    for (auto [from, to] : {std::pair{TreeA, TreeB}, std::pair{TreeB, TreeA}}) {
        QTreeWidget* other = to;
        connect(from, &QTreeWidget::currentItemChanged, this,
                [this, from](QTreeWidgetItem* current, QTreeWidgetItem*) { Follow(from, current); });
        connect(from, &QTreeWidget::itemExpanded, this, [this, other, from](QTreeWidgetItem* item) {
            if (QTreeWidgetItem* partner = Partner(from, item, other); partner != nullptr) partner->setExpanded(true);
        });
        connect(from, &QTreeWidget::itemCollapsed, this, [this, other, from](QTreeWidgetItem* item) {
            if (QTreeWidgetItem* partner = Partner(from, item, other); partner != nullptr) partner->setExpanded(false);
        });
        // Lines stand side by side: scrolling one tree scrolls the other.
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, other->verticalScrollBar(),
                &QScrollBar::setValue);
    }
}

void TCompareWindow::Follow(QTreeWidget* from, QTreeWidgetItem* current) {
    // FFollowing stops the echo: setting the other tree's current line fires its
    // currentItemChanged, and the Follow call that triggers returns here at once.
    if (FFollowing || current == nullptr) return;
    FFollowing = true;
    QTreeWidget* other = from == TreeA ? TreeB : TreeA;
    if (QTreeWidgetItem* partner = Partner(from, current, other); partner != nullptr) {
        other->setCurrentItem(partner);
        other->scrollToItem(partner);
    }
    // The row is read once both trees are paired. A detail line gives -1 and leaves both dumps
    // where they were, and a side without a chunk keeps its dump in place.
    const int32_t row = SelectedRow();
    if (row >= 0) {
        const TDiffRow& r = FResult.Rows[static_cast<size_t>(row)];
        if (r.A != nullptr) DumpA->MoveTo(r.A->ChunkOffset);
        if (r.B != nullptr) DumpB->MoveTo(r.B->ChunkOffset);
    }
    FFollowing = false;
}

int32_t TCompareWindow::SelectedRow() const {
    const QTreeWidgetItem* item = TreeA->currentItem();
    // Reads TreeA only; Follow keeps TreeB's current line on the partner, so both trees give the
    // same row.
    return item != nullptr ? item->data(0, RowRole).toInt() : -1;
}

// Returns nullptr for an index out of range and for a row left out of the trees, whose slot stayed
// nullptr.
QTreeWidgetItem* TCompareWindow::ItemA(int32_t row) const {
    return row >= 0 && static_cast<size_t>(row) < FItemsA.size() ? FItemsA[static_cast<size_t>(row)] : nullptr;
}
QTreeWidgetItem* TCompareWindow::ItemB(int32_t row) const {
    return row >= 0 && static_cast<size_t>(row) < FItemsB.size() ? FItemsB[static_cast<size_t>(row)] : nullptr;
}

void TCompareWindow::SelectRow(int32_t row) {
    QTreeWidgetItem* item = ItemA(row);
    if (item == nullptr) return;
    // Only TreeA is set here. Its currentItemChanged runs Follow, which selects the partner in
    // TreeB and moves both dumps.
    TreeA->setCurrentItem(item);
    TreeA->scrollToItem(item);
}

void TCompareWindow::StepDifference(int direction) {
    if (FDifferences.empty()) return;
    // With nothing selected, both F8 and Shift+F8 go to the first difference.
    if (TreeA->currentItem() == nullptr) {
        SelectRow(FDifferences.front());
        return;
    }
    // From the selected line's row, or from the line above a field line.
    int32_t at = SelectedRow();
    // A detail line or a summary line under a row takes that row; a top-level summary line leaves
    // at at -1.
    if (at < 0 && TreeA->currentItem() != nullptr && TreeA->currentItem()->parent() != nullptr)
        at = TreeA->currentItem()->parent()->data(0, RowRole).toInt();
    // With FDifferences {3, 7, 12}, next from row 7 gives 12, and next from row 9, which does not
    // differ, also gives 12.
    auto it = std::upper_bound(FDifferences.begin(), FDifferences.end(), at);
    if (direction > 0) {
        if (it == FDifferences.end()) return; // past the last: stays
        SelectRow(*it);
        return;
    }
    // lower_bound finds the first difference not below at, and the entry before it is the previous
    // one: from 7 that is 3, from 9 it is 7. Nothing comes before a row that is below every
    // difference, or before -1.
    it = std::lower_bound(FDifferences.begin(), FDifferences.end(), at);
    if (at < 0 || it == FDifferences.begin()) return;
    SelectRow(*std::prev(it));
}

TCompareWindow* ShowCompareWindow(QWidget* parent, const std::string& fileA, const std::string& fileB) {
    // The window is built even when a load fails, so its error can be read before it is deleted;
    // WA_DeleteOnClose is set only on a window that stays.
    auto* window = new TCompareWindow(parent, fileA, fileB);
    if (!window->IsLoaded()) {
        Dialogs().ShowError(parent, window->LoadError());
        delete window;
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->TreeA->setFocus();
    // On the first difference, both dumps there.
    window->NextDifference->trigger();
    return window;
}
