// Backup encoding and decoding and the Markdown export of 10,000 notes, each against a baseline
// of the same run that does only the unavoidable work:
//   encode  against  serialising the plaintext once and one AES-GCM pass over it
//   decode  against  one AES-GCM pass and parsing the plaintext once
//   export  against  writing the same entries into a ZIP directly
// The key derivation is left out of both sides (it is one fixed cost per file). Baseline and
// measured runs alternate so both see the same load of a shared machine; medians are printed.

#include "core/app_crypto.h"
#include "core/json.h"
#include "portability/backup_file.h"
#include "portability/export_archive.h"
#include "portability/zip_writer.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace marlix;

namespace {

constexpr int kNotes = 10'000;
constexpr int kRounds = 7;

std::vector<NoteRecord> makeNotes()
{
    std::vector<NoteRecord> notes;
    notes.reserve(kNotes);
    for (int i = 0; i < kNotes; ++i) {
        NoteRecord note;
        note.id = QStringLiteral("%1-0000-4000-8000-%2").arg(i, 8, 16, QChar(u'0')).arg(i, 12, 16, QChar(u'0'));
        note.title = QStringLiteral("Note %1 — ملاحظة").arg(i);
        note.body = QString(QStringLiteral("Some body text, with a line\nand another one. ")).repeated(8);
        note.bodyRuns = {{10, true, false, TextSizeLevel::normal}, {note.body.size() - 10, false, false, TextSizeLevel::normal}};
        note.createdAt = 1'700'000'000'000'000 + i * 1'000'000LL;
        note.updatedAt = note.createdAt + 5'000'000;
        note.tagIds = {QStringLiteral("t1")};
        notes.push_back(std::move(note));
    }
    return notes;
}

double secondsOf(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(const char *name, double limit, const std::function<void()> &baseline, const std::function<void()> &measured)
{
    std::vector<double> base, run;
    baseline();
    measured(); // warm both
    for (int i = 0; i < kRounds; ++i) {
        base.push_back(secondsOf(baseline));
        run.push_back(secondsOf(measured));
    }
    const double ratio = median(run) / median(base);
    std::printf("%-8s baseline %8.2f ms  measured %8.2f ms  ratio %.2f (limit %.1f) %s\n", name, median(base) * 1e3,
                median(run) * 1e3, ratio, limit, ratio <= limit ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto notes = makeNotes();
    const std::vector<TagRecord> tags = {{QStringLiteral("t1"), QStringLiteral("Work"), 0xffe05d5d}};
    const SecretBytes key(std::string(32, 'k'));
    const QByteArray salt(16, 's');
    const QByteArray nonce(12, 'n');

    QByteArray file;
    compare("encode", 1.5,
            [&] {
                auto plain = dumpJson(backupPlaintext(notes, tags));
                auto sealed = crypto::aesGcmEncryptWithNonce(QByteArrayView(plain.data(), qsizetype(plain.size())), key, nonce, {});
                (void)sealed;
            },
            [&] { file = encodeBackupFileWith(notes, tags, key, salt, nonce); });

    const auto plainText = dumpJson(backupPlaintext(notes, tags));
    const auto sealed = crypto::aesGcmEncryptWithNonce(QByteArrayView(plainText.data(), qsizetype(plainText.size())), key, nonce, {});
    compare("decode", 2.0,
            [&] {
                auto plain = crypto::aesGcmDecrypt(sealed.cipherText, key, sealed.nonce, sealed.mac, {});
                auto value = parseJson(std::string_view(plain.constData(), std::size_t(plain.size())));
                (void)value;
            },
            [&] {
                auto envelope = readBackupEnvelope(file);
                auto contents = readBackupPlaintext(AppCrypto::decryptJsonBoxNow(key, envelope.payload));
                if (contents.notes.size() != notes.size())
                    std::abort();
            });

    std::vector<ZipEntry> entries;
    {
        auto archive = buildExportArchive(notes, tags, QStringLiteral("Untitled note"));
        QSet<QString> used;
        QHash<QString, QString> names{{QStringLiteral("t1"), QStringLiteral("Work")}};
        for (const auto &note : notes)
            entries.push_back({exportNoteFileName(note.title, used), noteToMarkdown(note, note.title, names, {}).toUtf8(),
                               true, msFromUs(note.updatedAt) / 1000});
    }
    compare("export", 2.0, [&] { (void)writeZip(entries); },
            [&] { (void)buildExportArchive(notes, tags, QStringLiteral("Untitled note")); });
    std::printf("plaintext %.1f MB, backup file %.1f MB\n", double(plainText.size()) / 1e6, double(file.size()) / 1e6);
    return 0;
}
