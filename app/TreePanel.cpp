/*
 * Shows a file's chunk structure as a tree widget whose lines carry TChunkNodeData records. The
 * tree owns these records, and ClearStructure must release them before the items go. ShowStructure
 * builds a new tree below a detached root, then inserts it. Selection helpers find chunk lines by
 * offset or by a saved place, so a line can be picked again after a rebuild. MarkFindings puts a
 * warning or error icon with a tooltip on the deepest chunk line holding each finding.
 */
#include "app/TreePanel.h"

#include "app/FindingsPane.h"
#include "app/TreeWidgetNodes.h"
#include "platform/ExceptionGuard.h"
#include "presentation/TreeBuilder.h"
#include "widgets/ByteCells.h"
#include "widgets/FileNames.h"

#include <QStyle>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

constexpr qsizetype ChunkLabelIdEnd = 23; // "0x" + 16 hex digits + " " + the 4 characters of the id

TChunkPlace PlaceOf(const QTreeWidgetItem* item) {
    const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item);
    if (data == nullptr) return {};
    // Root flag, offset and label up to the chunk id: enough to find the same line in a rebuilt
    // tree.
    return {item->parent() == nullptr, data->ChunkOffset, item->text(0).left(ChunkLabelIdEnd)};
}

QTreeWidgetItem* FindChunkItem(const QTreeWidget* tree, const TChunkPlace& place) {
    QTreeWidgetItem* root = tree->topLevelItem(0);
    if (place.Offset < 0 || root == nullptr) return nullptr;
    if (place.Root) return root;
    // A pre-order walk; the first non-root line with the same offset and label wins, and the root
    // matches on its flag alone.
    for (QTreeWidgetItemIterator it(root); *it; ++it) {
        const TChunkNodeData* data = TTreeWidgetNodes::ItemData(*it);
        if (data != nullptr && data->ChunkOffset == place.Offset && (*it)->parent() != nullptr &&
            (*it)->text(0).left(ChunkLabelIdEnd) == place.Label)
            return *it;
    }
    return nullptr;
}

} // namespace

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("TreeView1"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setMinimumHeight(10);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setFont(FixedPitchFontPixels(11));
    // A damage mark fits the line, as tall as its text.
    setIconSize(QSize(fontMetrics().height(), fontMetrics().height()));
}

TTreeView::~TTreeView() { ClearStructure(); }

void TTreeView::ShowStructure(const TAVIReader& reader, const std::string& fileName) {
    // The previous tree's records are released before the new tree is built.
    ClearStructure();
    TTreeWidgetNodes nodes(this);
    auto rootData = std::make_unique<TChunkNodeData>();
    rootData->ListType = 0;
    rootData->ChunkSize = reader.Stream->Size();
    rootData->ChunkOffset = 0;
    // The root goes into the widget only when the tree below it is built: items added to a detached
    // parent cost no view updates.
    auto* root = new QTreeWidgetItem(QStringList{DisplayName(fileName)});
    // Attaches the root's record to the not yet inserted root item.
    TTreeWidgetNodes detached(nullptr);
    detached.SetData(TTreeWidgetNodes::Handle(root), rootData.release());
    try {
        UpdateTreeView(&nodes, TTreeWidgetNodes::Handle(root), 0, TStructureLineProc(), *reader.RootChunk);
    } catch (...) {
        // Whatever was added stays in the tree, so that clearing it releases its records.
        insertTopLevelItem(0, root);
        throw;
    }
    insertTopLevelItem(0, root);
    root->setExpanded(true);
    // The root and its first child start open.
    if (root->childCount() > 0) root->child(0)->setExpanded(true);
}

void TTreeView::ClearStructure() noexcept {
    // The marked items are about to be deleted, so their list is emptied.
    FMarked.clear();
    GuardedVoid("TForm1.FreeTreeRecords", [this] {
        if (topLevelItemCount() == 0) return;
        TTreeWidgetNodes nodes(this);
        const TTreeNode root = TTreeWidgetNodes::Handle(topLevelItem(0));
        // Records below the root are freed first, then the root's own.
        FreeChunkNodeData(&nodes, root);
        delete nodes.Data(root);
        nodes.SetData(root, nullptr);
    });
    // Items are deleted only after their records are released.
    clear();
}

const TChunkNodeData* TTreeView::SelectedChunk() const { return TTreeWidgetNodes::ItemData(currentItem()); }

bool TTreeView::SelectChunkAt(int64_t offset) {
    if (topLevelItemCount() == 0) return false;
    const TTreeWidgetNodes nodes(this);
    QTreeWidgetItem* item =
        TTreeWidgetNodes::Item(FindChunkNode(nodes, TTreeWidgetNodes::Handle(topLevelItem(0)), offset));
    if (item == nullptr) return false;
    // Every ancestor is opened so the line can be shown and scrolled to.
    for (QTreeWidgetItem* parent = item->parent(); parent != nullptr; parent = parent->parent())
        parent->setExpanded(true);
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}

namespace {
// The selected line if it is a chunk's, else the chunk line it stands under.
const QTreeWidgetItem* ChunkLineOf(const QTreeWidgetItem* item) {
    // A line without a record is a detail line, so its parent is the chunk line.
    if (item != nullptr && TTreeWidgetNodes::ItemData(item) == nullptr) return item->parent();
    return item;
}
} // namespace

const TChunkNodeData* TTreeView::SelectedOrOwningChunk() const {
    return TTreeWidgetNodes::ItemData(ChunkLineOf(currentItem()));
}

TChunkPlace TTreeView::SelectedPlace() const { return PlaceOf(ChunkLineOf(currentItem())); }

void TTreeView::SelectPlace(const TChunkPlace& place) {
    if (QTreeWidgetItem* again = FindChunkItem(this, place)) {
        setCurrentItem(again);
        scrollToItem(again);
    }
}

QString TTreeView::SelectedOffsetText() const {
    const TChunkNodeData* data = SelectedChunk();
    if (data == nullptr) return {};
    const QString digits = QString::number(static_cast<qulonglong>(data->ChunkOffset), 16).toUpper();
    // Example: offset 255 gives 0x00000000000000FF; no selected chunk gives an empty string.
    return QStringLiteral("0x") + digits.rightJustified(16, QLatin1Char('0'));
}

void TTreeView::keyReleaseEvent(QKeyEvent* event) {
    // The base class runs first so callbacks see the selection already changed.
    QTreeWidget::keyReleaseEvent(event);
    if (OnKeyUp) OnKeyUp();
}

void TTreeView::mousePressEvent(QMouseEvent* event) {
    QTreeWidget::mousePressEvent(event);
    if (OnMouseDown) OnMouseDown();
}

namespace {
// Messages a mark's tooltip lists before it says how many more there are.
constexpr int TooltipMessages = 5;

// Worst keeps the greatest finding Type, Count counts every finding, and Messages keeps at most
// TooltipMessages texts.
struct TMark {
    int32_t Worst = REPORT_NONE;
    int64_t Count = 0;
    QStringList Messages;
};
using TMarks = std::unordered_map<QTreeWidgetItem*, TMark>;
using TFindingIt = std::vector<const TDamageFinding*>::const_iterator;

bool Holds(const TChunkNodeData* data, int64_t offset) {
    // A chunk holds its 8 header bytes plus ChunkSize, e.g. offset 100 and size 20 hold 100 to
    // 127.
    return data != nullptr && offset >= data->ChunkOffset && offset - data->ChunkOffset < 8 + data->ChunkSize;
}

void AddMark(TMarks& marks, std::vector<QTreeWidgetItem*>& order, QTreeWidgetItem* item, const TDamageFinding& f) {
    const auto [at, added] = marks.try_emplace(item);
    // order records lines in first-marked order, and MarkFindings applies the marks in that order.
    if (added) order.push_back(item);
    TMark& mark = at->second;
    mark.Worst = std::max(mark.Worst, f.Type);
    ++mark.Count;
    if (mark.Messages.size() < TooltipMessages)
        mark.Messages.push_back(QString::fromUtf8(f.Text.data(), static_cast<qsizetype>(f.Text.size())));
}

// Hands each finding of [first, last), sorted by offset, to the line FindChunkNode would find from
// item: the last chunk child starting at or before the offset when that child holds it (and so on
// down), else item. One walk over the children of each line that holds findings, not a search each.
void Assign(QTreeWidgetItem* item, TFindingIt first, TFindingIt last, TMarks& marks,
            std::vector<QTreeWidgetItem*>& order) {
    const int count = item->childCount();
    // next and the candidate persist across findings, so sorted offsets scan each child list once.
    int next = 0;
    QTreeWidgetItem* candidate = nullptr;
    const TChunkNodeData* candidateData = nullptr;
    while (first != last) {
        int64_t nextStart = std::numeric_limits<int64_t>::max();
        for (; next < count; ++next) {
            const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item->child(next));
            if (data == nullptr) continue;
            if (data->ChunkOffset > (*first)->Offset) {
                nextStart = data->ChunkOffset;
                break;
            }
            candidate = item->child(next);
            candidateData = data;
        }
        // When the last child starting at or before the offset does not hold it, the finding stays
        // on this line.
        if (!Holds(candidateData, (*first)->Offset)) {
            AddMark(marks, order, item, **first++);
            continue;
        }
        TFindingIt end = first;
        while (end != last && (*end)->Offset < nextStart && Holds(candidateData, (*end)->Offset)) ++end;
        Assign(candidate, first, end, marks, order);
        first = end;
    }
}
} // namespace

void TTreeView::MarkFindings(const std::vector<const TDamageFinding*>& findings) {
    for (QTreeWidgetItem* item : FMarked) {
        item->setIcon(0, QIcon());
        item->setToolTip(0, QString());
    }
    FMarked.clear();
    // Old marks are removed even when there is nothing new to mark.
    if (topLevelItemCount() == 0 || findings.empty()) return;
    TMarks marks;
    std::vector<QTreeWidgetItem*> order;
    // Assign needs the findings sorted by offset.
    Assign(topLevelItem(0), findings.begin(), findings.end(), marks, order);
    const QIcon warning = FindingIcon(*this, REPORT_WARNING);
    const QIcon error = FindingIcon(*this, REPORT_ERROR);
    for (QTreeWidgetItem* item : order) {
        const TMark& mark = marks[item];
        QString tip = mark.Messages.join(QLatin1Char('\n'));
        // Example: 8 findings on one line list 5 messages and then "and 3 more".
        if (mark.Count > mark.Messages.size())
            tip += QStringLiteral("\nand %1 more").arg(mark.Count - mark.Messages.size());
        item->setIcon(0, mark.Worst == REPORT_ERROR ? error : warning);
        item->setToolTip(0, tip);
    }
    FMarked = std::move(order);
}
