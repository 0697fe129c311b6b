// Opening a note with 30 photo attachments against opening the same note without them, each until
// the editor's first frame is painted. The thumbnail area must be laid out in that frame (every
// square in place) while no thumbnail has been decoded yet: decoding runs on worker threads.
//
// Prints the with/without ratio (target: at most 1.2). The two kinds alternate, so both see the
// same load of a shared machine; the photos are served from the blob cache, as after a first view.

#include "workspace/editor/attachment_widgets.h"
#include "workspace/editor/editor_attachments.h"
#include "workspace/editor/note_editor_screen.h"

#include "core/encryption_session.h"
#include "core/files_service.h"
#include "core/secret_bytes.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace marlix;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kPhotos = 30;

// A 1600x1200 JPEG at quality 85, drawn as a gradient under 40 translucent ellipses. Their hues
// and positions depend on the seed, so the 30 photos differ in content and size.
QByteArray photo(int seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((seed * 53 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv((seed * 11 + i * 29) % 360, 120, 240, 120));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF((i * 173 + seed * 31) % 1600, (i * 97 + seed * 17) % 1200), 40 + i * 3, 30 + i * 2);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

struct Fixture {
    std::vector<std::pair<AttachmentRecord, QByteArray>> photos;
    NoteRecord withPhotos;
    NoteRecord without;

    Fixture()
    {
        // Set once, before any blob is cached or any editor is opened.
        QCoro::waitFor(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
        for (int i = 0; i < kPhotos; ++i) {
            // Ids are i + 1 in hexadecimal, zero-padded to 32 characters. Photo 0 gets thirty-one
            // zeros then 1, and photo 9 ends in a.
            AttachmentRecord record{QStringLiteral("%1").arg(i + 1, 32, 16, QChar(u'0')), QStringLiteral("IMG_%1.jpg").arg(i),
                                    0, QString()};
            QByteArray bytes = photo(i);
            // The record carries the size of the encoded JPEG.
            record.size = bytes.size();
            photos.emplace_back(record, bytes);
        }
        without.id = QStringLiteral("bench-note");
        without.title = QStringLiteral("Holiday");
        without.body = QStringLiteral("Photos from the trip, and a few words about every day of it.");
        // The two notes share id, title and body and differ only in the attachment list.
        withPhotos = without;
        for (const auto &[record, bytes] : photos)
            withPhotos.attachments.push_back(record);
    }

    // Puts every photo into the blob cache again. Each benchmark iteration starts with it, so both
    // openings find the photos cached.
    void recache() const
    {
        for (const auto &[record, bytes] : photos)
            cacheBlob(record.id, bytes);
    }
};

// What one opening measured: seconds to the first frame, thumbnails visible at their size hint,
// and thumbnails no longer loading at that frame.
struct Opened {
    double seconds = 0;
    int placed = 0;
    int decodedAtFirstFrame = 0;
};

// From building the editor to its first painted frame.
Opened openOnce(const NoteRecord &note, bool waitForThumbnails)
{
    // The root owns the screen through the layout, so both are destroyed when the function
    // returns.
    QWidget root;
    root.resize(1000, 800);
    auto *layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto start = SteadyClock::now();
    NoteEditorOptions options;
    options.note = note;
    auto *screen = new NoteEditorScreen(options);
    layout->addWidget(screen);
    root.show();
    // repaint paints at once instead of scheduling a paint, so the clock stops after the first
    // frame is drawn.
    root.repaint();
    Opened opened;
    opened.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    for (auto *thumb : screen->attachments()->areaContent()->findChildren<AttachmentThumbnail *>()) {
        // A thumbnail shown at the size it asks for counts as a laid-out square. Any status other
        // than loading counts as decoded.
        if (thumb->isVisible() && thumb->size() == thumb->sizeHint())
            ++opened.placed;
        if (thumb->status() != AttachmentThumbnailController::Status::loading)
            ++opened.decodedAtFirstFrame;
    }
    if (waitForThumbnails) {
        // Let the workers finish before the next opening is timed.
        QElapsedTimer timer;
        timer.start();
        // True while any thumbnail still reports loading.
        auto pending = [&] {
            for (auto *thumb : screen->attachments()->areaContent()->findChildren<AttachmentThumbnail *>())
                if (thumb->status() == AttachmentThumbnailController::Status::loading)
                    return true;
            return false;
        };
        // Pumps events in 5 ms slices for at most 20 seconds. The note without photos skips this,
        // having no thumbnails.
        while (pending() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return opened;
}

void BM_OpenNoteWithPhotos(benchmark::State &state)
{
    // Built once, on the first call, after main has created the QApplication.
    static Fixture f;
    double withSeconds = 0, withoutSeconds = 0;
    int minPlaced = kPhotos, maxDecoded = 0;
    bool photosFirst = false;
    for (auto _ : state) {
        f.recache();
        for (int k = 0; k < 2; ++k) {
            // The order alternates. With photosFirst false, k = 0 opens the note without photos
            // and k = 1 the one with them. The next iteration swaps the order.
            if ((k == 0) == photosFirst) {
                auto opened = openOnce(f.withPhotos, true);
                withSeconds += opened.seconds;
                // Worst cases over all iterations: the fewest squares laid out and the most
                // thumbnails already decoded at the first frame.
                minPlaced = std::min(minPlaced, opened.placed);
                maxDecoded = std::max(maxDecoded, opened.decodedAtFirstFrame);
            } else {
                withoutSeconds += openOnce(f.without, false).seconds;
            }
            // Events left over from one opening are handled before the next opening is timed.
            QCoreApplication::processEvents();
        }
        photosFirst = !photosFirst;
    }
    // Each kind is opened once per iteration, so both sums divide by the same n and their ratio
    // equals the ratio of the averages.
    const double n = double(state.iterations());
    state.counters["with_ms"] = withSeconds / n * 1e3;
    state.counters["without_ms"] = withoutSeconds / n * 1e3;
    state.counters["ratio"] = withSeconds / withoutSeconds;
    std::printf("opening a note until its first frame: with %d photos %.1f ms, without %.1f ms, ratio %.2f (target <= 1.2); "
                "squares laid out in the first frame: at least %d of %d; decoded by then: at most %d\n",
                kPhotos, withSeconds / n * 1e3, withoutSeconds / n * 1e3, withSeconds / withoutSeconds, minPlaced, kPhotos,
                maxDecoded);
}

} // namespace

BENCHMARK(BM_OpenNoteWithPhotos)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    // A platform set in the environment is kept; otherwise the run goes offscreen and needs no
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
