// ravelin-bench-find: Find's costs.
//   big FILE NEEDLE          writes a RIFF AVI of 1 GiB: a JUNK chunk of varied bytes, then a chunk
//                            holding NEEDLE as its last bytes
//   many FILE COUNT          writes COUNT small data chunks in a movi and an idx1 over them
//   bytes FILE NEEDLE [RUNS] the byte search through the whole file, best and median of RUNS
//   structure FILE [RUNS]    loads FILE, then finds a chunk id past the list's cut-off (idx1 after the
//                            movi) and a field value no chunk or entry has (every one looked at)
//   window FILE              the window, offscreen, on FILE: a chunk id past the cut-off found with
//                            Shift+F3 and its list selected; field line to bytes and byte to field line,
//                            per selection change
//   window-bytes FILE NEEDLE the window finds NEEDLE (at the end of FILE) through the find bar
// Prints key=value figures on one line.

#include "app/DumpMarks.h"
#include "app/FindBar.h"
#include "app/TreePanel.h"
#include "app/TreeWidgetNodes.h"
#include "app/Unit1.h"
#include "bench/BenchFixtures.h"
#include "platform/ByteSearch.h"
#include "presentation/Find.h"
#include "tests/AviBuilder.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Processor time of this process so far: on a busy machine, what the work itself cost.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

int Big(const std::string& file, const std::string& needle) {
    constexpr uint64_t total = uint64_t{1} << 30;
    const std::string tail = avi::Chunk("00dc", needle);
    const uint64_t junk = total - 12 - 8 - tail.size();
    avi::TFileWriter out(file);
    out.Write("RIFF" + avi::U32(static_cast<uint32_t>(total - 8)) + "AVI ");
    out.Write("JUNK" + avi::U32(static_cast<uint32_t>(junk)));
    // Varied bytes, as video is: a search meets its first byte now and then, never the whole needle.
    std::string block(size_t{1} << 20, '\0');
    uint64_t x = 88172645463325252ULL;
    for (char& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    for (uint64_t left = junk; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.Write(std::string_view(block).substr(0, n));
        left -= n;
    }
    out.Write(tail);
    return out.Close() ? 0 : 1;
}

int Bytes(const std::string& file, const std::string& needle, int runs) {
    TFileByteSearch search;
    if (!search.Open(file)) return 1;
    std::vector<double> times, cpu;
    int64_t found = -1;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const double cpu0 = CpuSeconds();
        found = search.First(needle, 0, search.Size()).Offset;
        cpu.push_back(CpuSeconds() - cpu0);
        times.push_back(Seconds(start));
    }
    const double best = *std::min_element(times.begin(), times.end());
    const double bestCpu = *std::min_element(cpu.begin(), cpu.end());
    std::printf(
        "bytes size=%lld found=%lld runs=%d best_s=%.4f median_s=%.4f gbps=%.2f best_cpu_s=%.4f cpu_gbps=%.2f\n",
        static_cast<long long>(search.Size()), static_cast<long long>(found), runs, best, Percentile(times, 0.5),
        static_cast<double>(search.Size()) / best / 1e9, bestCpu, static_cast<double>(search.Size()) / bestCpu / 1e9);
    // The needle ends its chunk, a pad byte after it when it is odd.
    return found >= search.Size() - static_cast<int64_t>(needle.size()) - 1 ? 0 : 1;
}

int Structure(const std::string& file, int runs) {
    TAVIReader reader;
    if (reader.LoadFile(file) != 0) return 1;
    size_t chunks = 0;
    for (const auto& riff : reader.RootChunk->SubChunks)
        for (const auto& list : riff->SubChunks) chunks += 1 + list->SubChunks.size();
    const auto time = [&](const char* typed, bool expectHit) {
        const TFindQuery q = std::get<TFindQuery>(ParseFindQuery(typed, TFindAs::Anything));
        std::vector<double> times;
        bool ok = true;
        for (int run = 0; run < runs; ++run) {
            const auto start = Clock::now();
            const TStructureFind f = FindInStructure(*reader.RootChunk, q, -1, true);
            times.push_back(Seconds(start));
            ok = ok && f.Hit.has_value() == expectHit;
        }
        return std::make_pair(Percentile(times, 0.5), ok);
    };
    const auto [chunk, chunkOk] = time("idx1", true);
    const auto [field, fieldOk] = time("Width = 12345", false);
    std::printf("structure chunks=%zu runs=%d chunk_median_s=%.4f field_median_s=%.4f ok=%d\n", chunks, runs, chunk,
                field, chunkOk && fieldOk ? 1 : 0);
    return chunkOk && fieldOk ? 0 : 1;
}

std::unique_ptr<TForm1> OpenWindow(const std::string& file) {
    auto form = std::make_unique<TForm1>();
    form->show();
    form->tmUpdate->stop();
    QApplication::processEvents();
    if (!form->LoadFile(file)) return nullptr;
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) return nullptr;
    return form;
}

void FindTyped(TForm1& form, const QString& text, bool forward) {
    form.Find1->trigger();
    form.FindBar1->FindEdit1->setText(text);
    QTest::keyClick(form.FindBar1->FindEdit1, Qt::Key_Return, forward ? Qt::NoModifier : Qt::ShiftModifier);
}

int Window(const std::string& file) {
    const auto form = OpenWindow(file);
    if (!form) return 1;
    // Nothing selected: Shift+F3 starts from the end, past the movi list's cut-off.
    form->TreeView1->setCurrentItem(nullptr);
    const auto start = Clock::now();
    FindTyped(*form, QStringLiteral("01wb"), false);
    const double findS = Seconds(start);
    const QTreeWidgetItem* current = form->TreeView1->currentItem();
    const bool listSelected = current != nullptr && current->text(0).endsWith(QStringLiteral("movi"));
    const int64_t hit = form->DumpMarks1->Bytes().Offset;
    const bool dumpOnHit = form->HexView()->Offset() == hit;

    // Field lines: the idx1's entries shown in the tree, one selection change each.
    QTreeWidgetItem* idx1 = nullptr;
    for (QTreeWidgetItemIterator it(form->TreeView1); *it; ++it)
        if ((*it)->text(0).mid(19).startsWith(QStringLiteral("idx1"))) idx1 = *it;
    if (idx1 == nullptr) return 1;
    idx1->setExpanded(true);
    std::vector<double> toBytes, toField;
    std::vector<int64_t> offsets;
    for (int i = 0; i < idx1->childCount() - 2; ++i) {
        const auto t0 = Clock::now();
        form->TreeView1->setCurrentItem(idx1->child(i));
        toBytes.push_back(Seconds(t0) * 1e3);
        offsets.push_back(form->DumpMarks1->Bytes().Offset + 5);
    }
    for (const int64_t at : offsets) {
        const auto t0 = Clock::now();
        form->SelectByteOwner(at);
        toField.push_back(Seconds(t0) * 1e3);
    }
    const bool linked = form->TreeView1->currentItem() == idx1->child(static_cast<int>(offsets.size()) - 1);
    std::printf(
        "window find_s=%.4f list_selected=%d dump_on_hit=%d hit=%lld changes=%zu field_to_bytes_median_ms=%.4f "
        "field_to_bytes_p90_ms=%.4f byte_to_field_median_ms=%.4f byte_to_field_p90_ms=%.4f linked=%d\n",
        findS, listSelected ? 1 : 0, dumpOnHit ? 1 : 0, static_cast<long long>(hit), toBytes.size(),
        Percentile(toBytes, 0.5), Percentile(toBytes, 0.9), Percentile(toField, 0.5), Percentile(toField, 0.9),
        linked ? 1 : 0);
    return listSelected && dumpOnHit && linked ? 0 : 1;
}

int WindowBytes(const std::string& file, const std::string& needle) {
    const auto form = OpenWindow(file);
    if (!form) return 1;
    const auto start = Clock::now();
    FindTyped(*form, QString::fromStdString(needle), true);
    const double findS = Seconds(start);
    const int64_t at = form->HexView()->Offset();
    const bool ok = form->DumpMarks1->Bytes().Offset == at && at > (int64_t{1} << 30) - 64;
    std::printf("window-bytes find_s=%.4f at=%lld ok=%d status=\"%s\"\n", findS, static_cast<long long>(at), ok ? 1 : 0,
                form->FindBar1->StatusLabel1->text().toStdString().c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto runsAt = [&](size_t i) { return args.size() > i ? std::max(1, std::atoi(args[i].c_str())) : 5; };
    if (args.size() == 3 && args[0] == "big") return Big(args[1], args[2]);
    if (args.size() == 3 && args[0] == "many")
        return bench::WriteManyChunks(args[1], static_cast<uint32_t>(std::strtoul(args[2].c_str(), nullptr, 10)), true)
                   ? 0
                   : 1;
    if (args.size() >= 3 && args[0] == "bytes") return Bytes(args[1], args[2], runsAt(3));
    if (args.size() >= 2 && args[0] == "structure") return Structure(args[1], runsAt(2));
    if (args.size() >= 2 && args[0].starts_with("window")) {
        QApplication app(argc, argv);
        // Settings go to a folder of their own, not the user's.
        QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        if (args[0] == "window") return Window(args[1]);
        if (args[0] == "window-bytes" && args.size() == 3) return WindowBytes(args[1], args[2]);
    }
    std::fputs("usage: ravelin-bench-find big|many|bytes|structure|window|window-bytes FILE [NEEDLE|COUNT] [RUNS]\n",
               stderr);
    return 2;
}
