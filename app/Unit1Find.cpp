// Find, Go to Frame, and the dump's marks that link the tree's lines to their bytes.

#include "app/BackgroundWork.h"
#include "app/DumpMarks.h"
#include "app/DumpPanel.h"
#include "app/FindBar.h"
#include "app/ProcessingFormU.h"
#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "hex/HexViewUtils.h"
#include "platform/ByteSearch.h"
#include "platform/ExceptionGuard.h"
#include "presentation/FrameLocate.h"
#include "widgets/ByteCells.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <variant>

namespace {

// Files at least this large are searched behind the processing indicator.
constexpr int64_t IndicatorBytes = int64_t{64} << 20;

// While a search runs: Escape stops it, and nothing else the user does reaches the windows.
class TFindInput : public QObject {
public:
    // The stop flag is held by reference: in FindAgain it is declared before the filter, so it
    // outlives it.
    explicit TFindInput(std::atomic<bool>& stop) : FStop(stop) {}
    // Every key press is swallowed, and Escape also raises the stop flag. The listed mouse, wheel,
    // shortcut and drop events are swallowed too, while all others, paint and timers among them,
    // pass on so the windows still redraw during the run.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) FStop.store(true);
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop: return true;
        default: return false;
        }
    }

private:
    std::atomic<bool>& FStop;
};

// The chunk of the model a chunk line of the tree stands for.
const TAVICommonChunk* ChunkOfItem(const TAVIReader& reader, const QTreeWidgetItem* item) {
    // Null when the line carries no chunk data or the reader has no root. A top-level line is the
    // root itself, and any other line is looked up by its chunk offset.
    const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item);
    if (data == nullptr || !reader.RootChunk) return nullptr;
    if (item->parent() == nullptr) return reader.RootChunk.get();
    return ChunkStartingAt(*reader.RootChunk, data->ChunkOffset);
}

// Whether line `line` of a chunk's field lines is in the tree (index lists are cut short there).
bool ShowsFieldLine(const QTreeWidgetItem* chunkItem, size_t line) {
    // Field lines are counted as child positions. A position past the children, a child that is
    // itself a chunk line, or one of the two trailer lines that mark an index list's cut-off all
    // count as not shown.
    if (line >= static_cast<size_t>(chunkItem->childCount())) return false;
    const QTreeWidgetItem* child = chunkItem->child(static_cast<int>(line));
    if (TTreeWidgetNodes::ItemData(child) != nullptr) return false;
    const QString text = child->text(0);
    return text != BytesToCells(TrailerEllipsis) && text != BytesToCells(TrailerUseExport);
}

// The 8 bytes of RIFF id and size plus the body, with a negative size taken as 0: offset 0x100 and
// size 20 give the span {0x100, 28}.
TByteSpan ExtentOf(const TChunkNodeData& data) { return {data.ChunkOffset, 8 + std::max<int64_t>(data.ChunkSize, 0)}; }

// The explicit length keeps any zero bytes, and each byte becomes one character.
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

// Adds the find and frame items to the View menu and builds the find bar and the dump marks, so
// Control1, ListBox1, TreeView1 and FDump must already exist when this runs.
void TForm1::CreateFind() {
    Control1->addSeparator();
    Find1 = Control1->addAction(QStringLiteral("&Find..."));
    Find1->setObjectName(QStringLiteral("Find1"));
    Find1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    FindNext1 = Control1->addAction(QStringLiteral("Find &Next"));
    FindNext1->setObjectName(QStringLiteral("FindNext1"));
    FindNext1->setShortcut(QKeySequence(Qt::Key_F3));
    FindPrevious1 = Control1->addAction(QStringLiteral("Find &Previous"));
    FindPrevious1->setObjectName(QStringLiteral("FindPrevious1"));
    FindPrevious1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    GoToFrame1 = Control1->addAction(QStringLiteral("Go to F&rame..."));
    GoToFrame1->setObjectName(QStringLiteral("GoToFrame1"));
    GoToFrame1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));

    // The bar sits at the bottom and starts hidden, and its toggle action is hidden so no menu
    // offers it. Find1Click shows it; the find bar inside is shown once here so that showing the
    // bar is enough.
    auto* bar = new QToolBar(QStringLiteral("Find"), this);
    bar->setObjectName(QStringLiteral("FindToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    FindBar1 = new TFindBar(bar);
    bar->addWidget(FindBar1);
    FindBar1->show();
    bar->hide();
    addToolBar(Qt::BottomToolBarArea, bar);
    FindBar1->OnFind = [this](bool forward) { FindAgain(forward); };
    // Closing hides the whole toolbar, not only the find bar in it.
    FindBar1->OnClose = [bar] { bar->hide(); };

    DumpMarks1 = new TDumpMarks(ListBox1);
    // A click on a byte in the dump selects the line that owns that byte.
    DumpMarks1->OnByteClicked = [this](int64_t offset) { SelectByteOwner(offset); };
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeSelectionChanged(); });

    connect(Find1, &QAction::triggered, this, [this] { Find1Click(); });
    connect(FindNext1, &QAction::triggered, this, [this] { FindAgain(true); });
    connect(FindPrevious1, &QAction::triggered, this, [this] { FindAgain(false); });
    connect(GoToFrame1, &QAction::triggered, this, [this] { GoToFrame1Click(); });
}

void TForm1::Find1Click() {
    GuardedVoid("TForm1.Find1Click", [&] {
        // The toolbar is shown before Open, since the find bar inside it cannot be seen while the
        // toolbar is hidden.
        FindBar1->parentWidget()->show();
        FindBar1->Open();
    });
}

// ---- the marks

void TForm1::TreeSelectionChanged() {
    GuardedVoid("TForm1.TreeSelectionChanged", [&] {
        QTreeWidgetItem* item = TreeView1->currentItem();
        // Moving the selection off the last hit's line forgets that hit, so FindAnchor falls back
        // to the selected line.
        if (item != FLastHitItem) FLastHitItem = nullptr;
        if (item == nullptr || !FReader) {
            DumpMarks1->SetMarks({}, {});
            return;
        }
        // A chunk line marks its extent and no field.
        if (const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item)) {
            // The file's own node would shade every byte: it marks nothing.
            DumpMarks1->SetMarks(item->parent() != nullptr ? ExtentOf(*data) : TByteSpan{}, {});
            return;
        }
        // Any other line is a field line: its parent is the chunk, and its child position is the
        // field line's number.
        const QTreeWidgetItem* owner = item->parent();
        const TChunkNodeData* ownerData = TTreeWidgetNodes::ItemData(owner);
        const TAVICommonChunk* chunk = ChunkOfItem(*FReader, owner);
        if (ownerData == nullptr || chunk == nullptr) {
            DumpMarks1->SetMarks({}, {});
            return;
        }
        const auto span = FieldLineSpan(*chunk, static_cast<size_t>(owner->indexOfChild(item)));
        // With no span for the line, only the chunk's extent is marked.
        DumpMarks1->SetMarks(ExtentOf(*ownerData), span.value_or(TByteSpan{}));
        if (!span || span->Size <= 0 || HexView() == nullptr) return;
        // A field off the page brings the dump to it; one on the page leaves the page where it is.
        const int64_t page = HexView()->Offset() - HexView()->Offset() % DumpBytesPerLine;
        const int64_t shown = int64_t{DumpBytesPerLine} * ListBox1->count();
        if (span->Offset < page || span->Offset - page >= shown) FDump->MoveTo(span->Offset);
    });
}

bool TForm1::SelectByteOwner(int64_t offset) {
    return Guarded("TForm1.SelectByteOwner", false, [&] {
        // False only when no file is loaded or no chunk holds offset. Otherwise true, even when
        // the selection stays on the chunk line because no shown field line covers offset.
        if (!FReader || !TreeView1->SelectChunkAt(offset)) return false;
        QTreeWidgetItem* item = TreeView1->currentItem();
        const TAVICommonChunk* chunk = ChunkOfItem(*FReader, item);
        if (chunk == nullptr) return true;
        const auto line = FieldLineAt(*chunk, offset);
        if (line && ShowsFieldLine(item, *line)) {
            item->setExpanded(true);
            QTreeWidgetItem* field = item->child(static_cast<int>(*line));
            TreeView1->setCurrentItem(field);
            TreeView1->scrollToItem(field);
        }
        return true;
    });
}

// ---- Find

int64_t TForm1::FindAnchor(bool forward) const {
    QTreeWidgetItem* item = TreeView1->currentItem();
    // When the last hit is still selected, the search goes on from the hit's own offset rather
    // than from the start of its line.
    if (item != nullptr && item == FLastHitItem) return FLastHitOffset;
    // Nothing selected, or the file's own node: from the start or the end of the file.
    const int64_t none = forward ? -1 : FReader->Stream->Size();
    if (item == nullptr || item->parent() == nullptr) return none;
    if (const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item)) return data->ChunkOffset;
    const TAVICommonChunk* chunk = ChunkOfItem(*FReader, item->parent());
    if (chunk == nullptr) return none;
    const auto span = FieldLineSpan(*chunk, static_cast<size_t>(item->parent()->indexOfChild(item)));
    return span ? span->Offset : none;
}

void TForm1::ShowHit(const TFindHit& hit) {
    TreeView1->SelectChunkAt(hit.ChunkOffset);
    QTreeWidgetItem* item = TreeView1->currentItem();
    const TChunkNodeData* data = TTreeWidgetNodes::ItemData(item);
    // The search descends to the field line only when SelectChunkAt landed on the hit's own chunk,
    // not on a list cut short, and that line is in the tree.
    if (hit.Line && data != nullptr && data->ChunkOffset == hit.ChunkOffset && ShowsFieldLine(item, *hit.Line)) {
        item->setExpanded(true);
        item = item->child(static_cast<int>(*hit.Line));
        TreeView1->setCurrentItem(item);
        TreeView1->scrollToItem(item);
    }
    FDump->MoveTo(hit.Bytes.Offset);
    // The extent stays as the selection change set it, and the found bytes replace the field's
    // mark.
    DumpMarks1->SetMarks(DumpMarks1->Extent(), hit.Bytes);
    // This is set only after the selection changes above, because those changes run
    // TreeSelectionChanged, which clears FLastHitItem.
    FLastHitItem = TreeView1->currentItem();
    FLastHitOffset = hit.Bytes.Offset;
}

bool TForm1::FindAgain(bool forward) {
    return Guarded("TForm1.FindAgain", false, [&] {
        if (!FReader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return false;
        }
        // An empty query opens the find bar instead of searching.
        if (FindBar1->FindEdit1->text().trimmed().isEmpty()) {
            Find1Click();
            return false;
        }
        // The parse yields either an error text, which is shown in the bar, or a query.
        const auto parsed = ParseFindQuery(FindBar1->FindEdit1->text().toStdString(), FindBar1->As());
        if (const auto* error = std::get_if<std::string>(&parsed)) {
            FindBar1->SetStatus(QString::fromStdString(*error), true);
            return false;
        }
        const TFindQuery& query = std::get<TFindQuery>(parsed);
        const int64_t from = FindAnchor(forward);
        // The name and the root are taken once here for the search closure; stop, found and
        // bytesFailed are its results, read after the run.
        const std::string fileName = FCurrentFileName;
        const TAVICommonChunk& root = *FReader->RootChunk;
        std::atomic<bool> stop{false};
        TStructureFind found;
        bool bytesFailed = false;
        const auto search = [&](const TBackgroundWork::TReport& report) {
            // Any query kind other than Bytes looks through the structure first. Raw bytes are
            // searched only for a Bytes query, or when the query allows bytes after no chunk was
            // found.
            if (query.Kind != TFindQuery::TKind::Bytes) found = FindInStructure(root, query, from, forward, &stop);
            if (found.Hit || found.Stopped) return;
            if (query.Kind != TFindQuery::TKind::Bytes && !query.BytesIfNoChunk) return;
            TFileByteSearch bytes;
            if (!bytes.Open(fileName)) {
                bytesFailed = true;
                return;
            }
            const int64_t size = bytes.Size();
            TByteSearchControl control;
            control.Stop = &stop;
            // The reported progress is a percentage of the file: 32 MiB looked at out of 128 MiB
            // gives 25. An empty file reports 100 and so never divides by zero.
            control.Looked = [&](int64_t done) { report(size > 0 ? static_cast<int>(done * 100 / size) : 100); };
            const std::string_view needle = query.Bytes;
            const int64_t n = static_cast<int64_t>(needle.size());
            // The first pass runs from the anchor to the end forward, or below the anchor
            // backward. When it finds nothing, the second pass covers the rest of the file and the
            // hit is marked as wrapped.
            TByteSearchResult r =
                forward ? bytes.First(needle, from + 1, size, control) : bytes.Last(needle, 0, from, control);
            bool wrapped = false;
            if (r.End == TByteSearchEnd::NotFound) {
                wrapped = true;
                r = forward ? bytes.First(needle, 0, from + 1, control) : bytes.Last(needle, from, size, control);
            }
            found.Stopped = r.End == TByteSearchEnd::Stopped;
            bytesFailed = r.End == TByteSearchEnd::Failed;
            if (r.End != TByteSearchEnd::Found) return;
            const TAVICommonChunk* owner = DeepestChunkAt(root, r.Offset);
            found.Hit =
                TFindHit{owner != nullptr && owner != &root ? owner->ChunkOffset : 0, std::nullopt, {r.Offset, n}};
            found.Wrapped = wrapped;
        };
        TFindInput input(stop);
        // At IndicatorBytes (64 MiB) and above, the processing indicator is shown for as long as
        // the block lasts.
        const bool large = FReader->Stream->Size() >= IndicatorBytes;
        {
            std::unique_ptr<TProcessing> processing;
            if (large) {
                processing = std::make_unique<TProcessing>(this);
                ShowProcessingText(QStringLiteral("Finding... (Esc stops)"));
            }
            // As the connection's context object, it is destroyed at the end of the block and
            // takes the connection with it, so progress from any later work never rewrites the
            // indicator's text.
            const QObject shownWhileRunning;
            connect(FWork, &TBackgroundWork::Progress, &shownWhileRunning,
                    [](int percent) { ShowProcessingText(QStringLiteral("Finding... %1% (Esc stops)").arg(percent)); });
            FWork->Run(search, input);
        }
        const QString what = Latin1(query.Describe());
        // A stop is told before a read failure, and a failure before not found.
        if (found.Stopped) {
            FindBar1->SetStatus(QStringLiteral("Stopped."), true);
            return false;
        }
        if (bytesFailed) {
            FindBar1->SetStatus(QStringLiteral("The file could not be read."), true);
            return false;
        }
        if (!found.Hit) {
            // When a chunk search could fall back to bytes, the message also names the text that
            // was looked for as bytes.
            const QString text =
                query.BytesIfNoChunk ? QStringLiteral(", nor the text ") + Latin1(query.Bytes) : QString();
            FindBar1->SetStatus(QStringLiteral("Not found: %1%2.").arg(what, text), true);
            return false;
        }
        ShowHit(*found.Hit);
        // The offset is shown in upper-case hex: 4096 becomes "0x1000".
        QString status = QStringLiteral("Found %1 at 0x%2.")
                             .arg(what)
                             .arg(QString::number(static_cast<qulonglong>(found.Hit->Bytes.Offset), 16).toUpper());
        if (found.Wrapped)
            status += forward ? QStringLiteral(" Went on from the start.") : QStringLiteral(" Went on from the end.");
        FindBar1->SetStatus(status, false);
        return true;
    });
}

// ---- Go to Frame

void TForm1::GoToFrame1Click() {
    GuardedVoid("TForm1.GoToFrame1Click", [&] {
        if (!FReader) {
            Dialogs().ShowError(this, QStringLiteral("There is no file loaded."));
            return;
        }
        const auto answer = Dialogs().AskText(
            this, QStringLiteral("Go to Frame"),
            QStringLiteral("Frame, from 0, of stream 0; or stream:frame (1:250 is frame 250 of stream 1):"));
        if (!answer) return;
        const QString typed = answer->trimmed();
        // "1:250" splits into stream 1, frame 250, and a bare "250" keeps stream 0.
        const QStringList parts = typed.split(QLatin1Char(':'));
        int64_t stream = 0, frame = 0;
        // More than one colon, a part that is no number, or a stream above 99 is refused.
        const bool ok = parts.size() <= 2 && ParseDumpNumber(parts.back().trimmed().toStdString(), frame) &&
                        (parts.size() == 1 || ParseDumpNumber(parts.front().trimmed().toStdString(), stream)) &&
                        stream <= 99;
        if (!ok) {
            Dialogs().ShowError(this,
                                QStringLiteral("\"%1\" is no frame: type a frame number, or stream:frame.").arg(typed));
            return;
        }
        const TFrameLocation at = LocateFrame(*FReader->RootChunk, static_cast<int>(stream), frame);
        // Frames 0 means the stream has no frames, and a negative chunk offset means the frame is
        // out of range. For 300 frames the message reads "0 to 299", with the source the count
        // came from.
        if (at.Frames == 0) {
            Dialogs().ShowError(this, QStringLiteral("Stream %1 has no frames.").arg(stream));
            return;
        }
        if (at.ChunkOffset < 0) {
            Dialogs().ShowError(this, QStringLiteral("Stream %1 has %2 frame(s) (0 to %3, by %4).")
                                          .arg(stream)
                                          .arg(at.Frames)
                                          .arg(at.Frames - 1)
                                          .arg(Latin1(FrameSourceName(at.Source))));
            return;
        }
        if (!GoToChunkAt(at.ChunkOffset)) {
            Dialogs().ShowError(this, QStringLiteral("Frame %1 of stream %2 lies at 0x%3, where no chunk is.")
                                          .arg(frame)
                                          .arg(stream)
                                          .arg(QString::number(static_cast<qulonglong>(at.ChunkOffset), 16).toUpper()));
            return;
        }
        // Focus goes to the dump once the frame's chunk is selected.
        ListBox1->setFocus();
    });
}
