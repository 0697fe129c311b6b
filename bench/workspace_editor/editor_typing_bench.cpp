// One typed character in a 100 KiB body styled by 1,000 runs: the editor's body field (runs
// realigned, the changed paragraph highlighted again, the field repainted) against the same
// insert and repaint in a plain text field over the same text without runs.
//
// Prints the editor/plain ratio (target: at most 2). Plain and editor batches alternate, so both
// see the same load of a shared machine. Also prints realignRuns alone against the bare document
// insert, for reference.

#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/editor/rich_text_controller.h"
#include "workspace/editor/text_runs.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace marlix;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kBodyUnits = 100 * 1024;
constexpr int kRuns = 1000;
constexpr int kBatch = 20;

// Repeats one sentence with a newline after every third copy, then cuts the text to exactly
// kBodyUnits (102,400) UTF-16 units, so the body is many short paragraphs.
QString makeBody()
{
    QString line = QStringLiteral("The quick brown fox jumps over the lazy dog while the notes keep their styles ");
    QString text;
    text.reserve(kBodyUnits);
    int n = 0;
    while (text.size() < kBodyUnits) {
        text += line;
        if (++n % 3 == 0)
            text += u'\n';
    }
    text.truncate(kBodyUnits);
    return text;
}

TextRuns makeRuns()
{
    TextRuns runs;
    // 102,400 / 1,000 gives runs of 102 units. The last run takes the rest, 102,400 - 102 x 999 =
    // 502, so the runs cover the body exactly.
    const int length = kBodyUnits / kRuns;
    for (int i = 0; i < kRuns; ++i) {
        TextRun run;
        run.length = i + 1 == kRuns ? kBodyUnits - length * (kRuns - 1) : length;
        // Bold, italic and size change on periods of 2, 3 and 5, so neighbouring runs differ in
        // style.
        run.bold = i % 2 == 1;
        run.italic = i % 3 == 1;
        run.size = i % 5 == 2 ? TextSizeLevel::large : i % 5 == 4 ? TextSizeLevel::small : TextSizeLevel::normal;
        runs.push_back(run);
    }
    return runs;
}

struct Fixture {
    // Declared first because the controller below is built from it, and members are initialised in
    // declaration order.
    QString body = makeBody();
    // The plain field: same text, same widget class, no runs.
    QTextDocument plainDocument;
    QTextEdit plain;
    // The editor's body.
    RichTextController controller{body, makeRuns()};
    RichTextBody editor{&controller};

    Fixture()
    {
        plainDocument.setPlainText(body);
        plainDocument.documentLayout();
        plain.setDocument(&plainDocument);
        // Same font as the editor's field, so both lay out comparable lines.
        plain.setFont(editor.field()->font());
        for (QWidget *w : {static_cast<QWidget *>(&plain), static_cast<QWidget *>(&editor)}) {
            w->resize(700, 800);
            w->show();
        }
        placeCursor(&plain);
        placeCursor(editor.field());
        // Lets both widgets finish showing and laying out before anything is timed.
        QApplication::processEvents();
    }

    static void placeCursor(QTextEdit *edit)
    {
        auto cursor = edit->textCursor();
        // The cursor sits in the middle, at unit 51,200, and is scrolled into view so every
        // repaint draws the edited paragraph.
        cursor.setPosition(kBodyUnits / 2);
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
    }

    static double typeBatch(QTextEdit *edit)
    {
        const auto start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            // Each insert moves the cursor past the new x, so a batch types 20 characters in a row
            // and the text grows by that much.
            edit->textCursor().insertText(QStringLiteral("x"));
            // repaint draws synchronously, so the cost of painting falls inside the timing.
            edit->viewport()->repaint();
        }
        return std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
};

Fixture &fixture()
{
    // Built on first use, once QApplication exists. The same widgets stay shown across all
    // iterations.
    static Fixture f;
    return f;
}

void BM_TypeOneCharacter(benchmark::State &state)
{
    auto &f = fixture();
    double plainSeconds = 0, editorSeconds = 0;
    bool editorFirst = false;
    for (auto _ : state) {
        if (editorFirst) {
            editorSeconds += Fixture::typeBatch(f.editor.field());
            plainSeconds += Fixture::typeBatch(&f.plain);
        } else {
            plainSeconds += Fixture::typeBatch(&f.plain);
            editorSeconds += Fixture::typeBatch(f.editor.field());
        }
        editorFirst = !editorFirst;
    }
    // 40 iterations of 20 characters, so each field is timed over 800 characters, and the
    // per-character figures divide by that.
    const double count = double(state.iterations()) * kBatch;
    state.counters["plain_us"] = plainSeconds / count * 1e6;
    state.counters["editor_us"] = editorSeconds / count * 1e6;
    state.counters["ratio"] = editorSeconds / plainSeconds;
    std::printf("typing into %d units with %d runs: editor %.1f us, plain %.1f us per character, ratio %.2f (target <= 2)\n",
                kBodyUnits, kRuns, editorSeconds / count * 1e6, plainSeconds / count * 1e6, editorSeconds / plainSeconds);
}

void BM_RealignAgainstDocumentInsert(benchmark::State &state)
{
    const QString body = makeBody();
    const TextRuns runs = makeRuns();
    QTextDocument document;
    document.setPlainText(body);
    // before and after stay fixed, so realignRuns sees the same one-character insertion in every
    // batch. Meanwhile the document below grows by 20 characters per batch.
    QString before = body;
    QString after = body;
    after.insert(kBodyUnits / 2, u'x');
    double insertSeconds = 0, realignSeconds = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            // A fresh cursor for each insert, placed at the same middle unit.
            QTextCursor cursor(&document);
            cursor.setPosition(kBodyUnits / 2);
            cursor.insertText(QStringLiteral("x"));
        }
        insertSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(realignRuns(runs, before, after));
        realignSeconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
    state.counters["ratio"] = realignSeconds / insertSeconds;
    std::printf("realignRuns alone %.1f us, bare document insert %.1f us, ratio %.2f (for reference)\n",
                realignSeconds / (double(state.iterations()) * kBatch) * 1e6,
                insertSeconds / (double(state.iterations()) * kBatch) * 1e6, realignSeconds / insertSeconds);
}

} // namespace

BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_RealignAgainstDocumentInsert)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv)
{
    // A platform set in the environment is kept; otherwise the run goes offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
